/*
 * Turns the counts of a preview lift into report sentences: the package issue first, then one for
 * each listed reason whose count is above zero. Without either, the list is empty.
 */
#include "app/lightroom/LightroomImportSummaries.h"

#include <utility>

#include "app/thumbnails/photo/WithoutThumbnailSentence.h"

namespace ovelmere {

std::vector<std::string> PreviewLiftSummary::noThumbnailLines() const
{
    std::vector<std::string> lines;
    if (packageIssue)
        lines.push_back(*packageIssue);
    // The order here is the order in the report.
    const std::pair<int64_t, const char*> reasons[] = {
        {onlineOnly, "a Lightroom preview that is only in the cloud"},
        {damaged, "a Lightroom preview that is empty or cannot be reached"},
        {readFail, "a Lightroom preview that could not be read"},
    };
    for (const auto& [count, reason] : reasons)
        if (count > 0)
            lines.push_back(withoutThumbnailSentence(count, reason));
    return lines;
}

}  // namespace ovelmere
