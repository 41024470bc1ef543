#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "sql/Connection.h"
#include "support/Expected.h"

namespace ovelmere::core {

// A keyword path is its segments from the root joined by U+001F; a photo carries it as one
// `keyword` row per level.
inline constexpr char kKeywordSeparator = '\x1f';

struct KeywordLevel {
    std::string label{};  // the level's own (trimmed) segment
    std::string path{};   // the trimmed segments from the root down to this level

    friend bool operator==(const KeywordLevel&, const KeywordLevel&) = default;
};

// One level per segment, root first; empty when there are no segments or any segment is
// empty after trimming Unicode white space or holds U+001F.
std::vector<KeywordLevel> keywordMaterializedRows(const std::vector<std::string>& segments);

// A segment is valid when it is not empty after trimming and holds no U+001F.
bool isValidKeywordSegment(const std::string& segment);

// Puts the path on one photo with an origin bit, inside the caller's transaction: a level
// without an active row gets one (is_video from the photo, FALSE when it is missing); an
// active level lacking the bit gains it. Hidden rows of the path stay hidden. Answers the
// rows inserted or changed.
Expected<uint64_t> insertOrMergeActiveKeywordForImage(Connection& connection, int64_t imageId,
                                                      const std::vector<std::string>& segments, int32_t origin);
// As insertOrMergeActiveKeywordForImage for every photo of `imageIds` at once (two statements a
// level); a photo named twice counts once.
Expected<uint64_t> insertOrMergeActiveKeywordForImages(Connection& connection, const std::vector<int64_t>& imageIds,
                                                       const std::vector<std::string>& segments, int32_t origin);

}  // namespace ovelmere::core
