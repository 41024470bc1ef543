#pragma once

#include <cstdint>
#include <limits>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace ovelmere::negatives {

inline const std::string kNegativeJobKind = "negative_detection";
inline const std::string kWholeCatalogueScope = "whole_catalogue";
inline const std::string kSelectionScope = "selection";

// Clamps an unsigned count from the core to the largest signed 64-bit value.
inline int64_t clampedCount(uint64_t value)
{
    constexpr auto largest = static_cast<uint64_t>(std::numeric_limits<int64_t>::max());
    return static_cast<int64_t>(value > largest ? largest : value);
}

// What a request covers. Only "whole_catalogue" is the whole catalogue; any other kind is a selection.
struct NegativeDetectionScope {
    std::string jobScopeKind = kWholeCatalogueScope;
    std::optional<std::string> scopeValue{};  // the selected ids, ascending, joined with ","
    std::optional<std::vector<int64_t>> ids{};

    bool isWholeCatalogue() const { return jobScopeKind == kWholeCatalogueScope; }
    static NegativeDetectionScope wholeCatalogue() { return {}; }
    // Nothing for an empty selection; ids are sorted and duplicates dropped.
    static std::optional<NegativeDetectionScope> selection(std::vector<int64_t> ids);
    bool operator==(const NegativeDetectionScope&) const = default;
};

// One scored photo handed to the detection lanes.
struct NegativeDetectionInput {
    int64_t id = 0;
    std::string filePath{};
    std::optional<std::string> cameraMake{};
    std::optional<std::string> cameraModel{};
    double probeScore = 0;
};

// The outcome of one photo, before it becomes a catalogue result.
struct NegativeDetectionDraft {
    int64_t id = 0;
    std::string status{};  // "complete", "unreadable" or "failed"
    std::optional<double> confidence{};
    std::optional<std::string> kind{};
    std::optional<std::string> signalsJSON{};
    std::vector<std::string> keywords{};
    bool timedOut = false;
    std::optional<std::string> errorDescription{};
    double decodeMilliseconds = 0;
    double analyzeMilliseconds = 0;
    bool operator==(const NegativeDetectionDraft&) const = default;
};

// A running total, maximum and count of durations in milliseconds.
struct TimingSeries {
    double total = 0;
    double maximum = 0;
    int64_t count = 0;

    void add(double milliseconds);
    // "mean %.1f/max %.1f ms ×%d"
    std::string summaryText() const;
};

struct NegativeDetectionTimings {
    TimingSeries decode{};
    TimingSeries analyze{};
    TimingSeries pageAnalysis{};
    TimingSeries resultBuild{};
    TimingSeries writeback{};
    TimingSeries pageFetch{};
    TimingSeries probeFetch{};
    TimingSeries countQuery{};
    TimingSeries mainHops{};
    int64_t mainHopCount = 0;
};

// A failure that ends a pass; its reason code is an operation-log reason code.
struct NegativeDetectionRunFailure {
    std::string stage{};
    std::string reasonCode{};
    std::string diagnostic{};
    std::optional<std::string> sourceFilePath{};
    bool operator==(const NegativeDetectionRunFailure&) const = default;
};

// The writer task's running outcome; the batch writes update it.
struct NegativeWriterOutcome {
    int64_t completeCount = 0;
    int64_t unreadableCount = 0;
    int64_t failedCount = 0;
    int64_t detectedCount = 0;
    int64_t timeoutCount = 0;
    int64_t detectorErrorCount = 0;
    std::optional<std::string> firstDetectorError{};
    int64_t writebackWarningCount = 0;
    uint64_t keywordsAdded = 0;
    uint64_t keywordsRetracted = 0;
    int64_t rollAdoptedCount = 0;   // film-roll frames are not read here: always 0
    int64_t rollReleasedCount = 0;  // likewise
    int64_t skippedStaleCount = 0;
    std::optional<NegativeDetectionRunFailure> failure{};
    NegativeDetectionTimings timings{};
};

// Photos analysed at this moment, and the most seen at once. Any thread.
struct NegativeDetectionConcurrencyProbe {
    std::mutex lock;
    int current = 0;
    int peak = 0;

    void enter();
    void leave();
    int peakNow();
};

// How often and how long a pass gave way to other passes.
struct NegativeDetectionContention {
    uint64_t lastIdleCheck = 0;
    std::optional<uint64_t> overlapEarliestStart{};
    std::optional<uint64_t> overlapDetectedAt{};
    double overlapMaxSeconds = 0;
    double overlapMinSeconds = 0;
    double chainWaitSeconds = 0;
    int64_t pauseCount = 0;
    std::set<std::string> pausedFor{};

    // "contention=no", or "contention=yes[A+B] overlap=min–maxs chainWait=…s pauses=n".
    std::string text() const;
};

// What the run publishes to the service.
struct NegativeDetectionRunnerProgress {
    int64_t completeCount = 0;
    int64_t unreadableCount = 0;
    int64_t failedCount = 0;
    int64_t detectedCount = 0;
    int64_t totalCandidateCount = 0;
    std::optional<std::string> pausedFor{};
    bool operator==(const NegativeDetectionRunnerProgress&) const = default;
};

// The result of a run.
struct NegativeDetectionRunnerCompletion {
    int64_t completeCount = 0;
    int64_t unreadableCount = 0;
    int64_t failedCount = 0;
    int64_t detectedCount = 0;
    int64_t totalCandidateCount = 0;
    bool wasCancelled = false;
    std::optional<NegativeDetectionRunFailure> failure{};
    int64_t waitingReindexCount = 0;
    int64_t unreadableVectorCount = 0;
};

// The queue size: the core's work count, field for field.
struct NegativeDetectionQueueSize {
    bool queryOk = false;
    std::optional<std::string> queryError{};
    uint64_t withVector = 0;
    uint64_t withoutVector = 0;
    uint64_t withoutVectorUnchecked = 0;
    uint64_t withoutVectorStale = 0;
};

// Which passes count as being in the way.
enum class BlockingPassMode { automatic = 0, userRequest = 1, userRun = 2 };

// The monotonic clock in nanoseconds.
uint64_t uptimeNanoseconds();
// Milliseconds from `start` to now; 0 when the clock reads earlier.
double millisecondsSince(uint64_t start);
// "%.1f" of a value.
std::string oneDecimal(double value);

}  // namespace ovelmere::negatives
