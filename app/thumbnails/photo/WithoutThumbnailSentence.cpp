#include "app/thumbnails/photo/WithoutThumbnailSentence.h"

#include "app/infrastructure/notices/ChosenItemNotices.h"

namespace ovelmere {

std::string withoutThumbnailSentence(int64_t count, const std::string& reason)
{
    const bool single = count == 1;
    return formattedCount(count) + " of them " + (single ? "has" : "have") + " " + reason + ", so " +
           (single ? "it has" : "they have") + " no thumbnail here yet.";
}

}  // namespace ovelmere
