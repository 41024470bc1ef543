#include "app/thumbnails/photo/WithoutThumbnailSentence.h"

namespace ovelmere {

std::string withoutThumbnailSentence(int64_t count, const std::string& reason)
{
    const bool single = count == 1;
    return std::to_string(count) + " of them " + (single ? "has" : "have") + " " + reason + ", so " +
           (single ? "it has" : "they have") + " no thumbnail here yet.";
}

}  // namespace ovelmere
