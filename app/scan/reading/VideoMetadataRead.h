#pragma once

#include <optional>
#include <string>
#include <variant>

#include "app/scan/reading/ScanRecords.h"
#include "platform/video/VideoFacts.h"

namespace ovelmere {

// The file-system facts a video read starts from.
struct VideoPreflightFacts {
    uint64_t fileSize = 0;
    double creationDate = 0;      // seconds since 1970
    double modificationDate = 0;
    bool operator==(const VideoPreflightFacts&) const = default;
};

struct VideoPreflightOutcome {
    enum class Kind { proceed, skipUnreadable, skipPlaceholder };
    Kind kind = Kind::skipUnreadable;
    VideoPreflightFacts facts{};                              // proceed, and skipUnreadable with a detail
    ImportSkipReason reason = ImportSkipReason::unreadable;   // skipUnreadable
    std::string detail{};                                     // skipUnreadable: why, when known
};

// Size and dates from the file system and the file's cloud class; never opens the
// contents. Blocks: run on a blocking-work lane.
VideoPreflightOutcome checkVideoPreflight(const std::string& file);

// The catalogue's video record from the container's facts: range rules, rotation and the
// substitution bits. Pure.
ScanRawOutcome videoOutcomeFromFacts(const std::string& file, const VideoPreflightFacts& preflight,
                                     const platform::VideoFacts& facts);

// Reads a video's facts (from `readingFrom` when given) into a `video` outcome, or a skip.
// Blocks on the file: run on a blocking-work lane. Never throws.
ScanRawOutcome readVideoMetadata(const std::string& file, const std::optional<std::string>& readingFrom,
                                 const VideoPreflightFacts& preflight);

}  // namespace ovelmere
