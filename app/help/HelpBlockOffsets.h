#pragma once

#include <cstdint>
#include <map>
#include <optional>

namespace ovelmere::help {

// The reading position of a topic page from the top edges of its blocks (block -1 is the top
// anchor), measured in points from the top of the scroll view.
struct HelpBlockOffsets {
    static constexpr double kReadingLine = 24.0;

    // The block whose top last reached the reading line; else the first block below it; none
    // when no offset compares with the line (empty, or not numbers). Ties keep the smaller index.
    static std::optional<int64_t> currentBlock(const std::map<int64_t, double>& offsets);
};

}  // namespace ovelmere::help
