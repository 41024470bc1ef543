#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <tuple>
#include <vector>

namespace ovelmere {

// The numbers of the thumbnail timing log: where a build's time goes, by lane, by group of
// files and for the slowest files. Plain values; all nanosecond sums saturate.

enum class ThumbnailTimingLane { wide = 0, heavy = 1 };
enum class ThumbnailTimingResult { made, alreadyThere, notMade };

struct ThumbnailEmbeddedPreview {
    enum class Kind { notTried, none, tooSmall, used };
    Kind kind = Kind::notTried;
    int64_t longEdge = 0;  // for tooSmall and used
    bool operator==(const ThumbnailEmbeddedPreview&) const = default;
};

inline constexpr int kThumbnailTimingSteps = 8;
// Report labels of the steps 0…7.
inline constexpr const char* kThumbnailTimingStepLabels[kThumbnailTimingSteps] = {
    "waiting for a turn", "checks", "opening", "embedded preview", "full decode", "video frame", "saving",
    "the rest, to its end"};
using ThumbnailTimingSteps = std::array<uint64_t, kThumbnailTimingSteps>;

uint64_t saturatingAdd(uint64_t a, uint64_t b);
// Steps 1 to 7: step 0 is waiting, not work.
uint64_t thumbnailWorkNanoseconds(const ThumbnailTimingSteps& steps);

struct ThumbnailTimingSample {
    ThumbnailTimingLane lane = ThumbnailTimingLane::wide;
    std::string path{};
    uint64_t fileBytes = 0;
    ThumbnailTimingResult result = ThumbnailTimingResult::made;
    ThumbnailTimingSteps stepNanoseconds{};
    ThumbnailEmbeddedPreview embedded{};
    bool operator==(const ThumbnailTimingSample&) const = default;
};

struct ThumbnailTimingSlowFile {
    ThumbnailTimingSample sample{};
    uint64_t workNanoseconds = 0;
    bool operator==(const ThumbnailTimingSlowFile&) const = default;
};

struct ThumbnailTimingBucketKey {
    ThumbnailTimingLane lane = ThumbnailTimingLane::wide;
    std::string volume{};
    std::string kind{};
    bool operator==(const ThumbnailTimingBucketKey&) const = default;
    bool operator<(const ThumbnailTimingBucketKey& other) const
    {
        return std::tie(lane, volume, kind) < std::tie(other.lane, other.volume, other.kind);
    }
    // "/media/ann/Card" for a file on a removable volume, else "startup disk"; the extension
    // in upper case, else "(no extension)".
    static ThumbnailTimingBucketKey of(ThumbnailTimingLane lane, const std::string& path);
};

struct ThumbnailTimingBucket {
    int64_t made = 0;
    uint64_t bytes = 0;
    ThumbnailTimingSteps stepNanoseconds{};
    uint64_t longestWorkNanoseconds = 0;
    int64_t embeddedUsed = 0;
    int64_t embeddedNone = 0;
    int64_t embeddedTooSmallUnder400 = 0;
    int64_t embeddedTooSmall400AndOver = 0;
    int64_t fullDecodes = 0;
    int64_t alreadyThere = 0;
    uint64_t alreadyThereNanoseconds = 0;
    int64_t notMade = 0;
    uint64_t notMadeNanoseconds = 0;
    bool operator==(const ThumbnailTimingBucket&) const = default;
};

struct ThumbnailTimingLaneCount {
    int64_t made = 0;
    uint64_t waitingNanoseconds = 0;
    uint64_t workNanoseconds = 0;
    uint64_t busyNanoseconds = 0;
    uint64_t activeNanoseconds = 0;
    uint64_t spanNanoseconds = 0;
    bool operator==(const ThumbnailTimingLaneCount&) const = default;
};

struct ThumbnailTimingTotals {
    std::map<ThumbnailTimingBucketKey, ThumbnailTimingBucket> buckets{};
    std::vector<ThumbnailTimingSlowFile> slowest{};  // at most 20, largest work first
    int64_t alreadyThere = 0;
    uint64_t alreadyThereNanoseconds = 0;
    int64_t notMade = 0;
    uint64_t notMadeNanoseconds = 0;
    std::array<ThumbnailTimingLaneCount, 2> lanes{};
};

}  // namespace ovelmere
