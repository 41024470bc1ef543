/*
 * Picks the block the reader is at in one pass that tracks the nearest block on each side of the
 * reading line.
 */
#include "app/help/HelpBlockOffsets.h"

namespace ovelmere::help {

std::optional<int64_t> HelpBlockOffsets::currentBlock(const std::map<int64_t, double>& offsets)
{
    std::optional<std::pair<int64_t, double>> above;
    std::optional<std::pair<int64_t, double>> below;
    for (const auto& [index, offset] : offsets) {
        if (offset <= kReadingLine) {
            if (!above || offset > above->second)
                above = std::pair{index, offset};
        } else if (offset > kReadingLine) {
            if (!below || offset < below->second)
                below = std::pair{index, offset};
        }
    }
    // With tops at -300, 10 and 180 for blocks 0, 1 and 2, the answer is 1: 10 is the largest not
    // past 24.
    if (above)
        return above->first;
    if (below)
        return below->first;
    return std::nullopt;
}

}  // namespace ovelmere::help
