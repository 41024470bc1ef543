#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "app/operationlog/processingstatus/ProcessingServiceStates.h"

namespace ovelmere {

// Every sentence the processing status shows for the background passes: counts and states in,
// English text out, counts in the user's locale. Pure functions.
namespace ProcessingStatusWording {

enum class IdleStep { thumbnails, culling, faces, search, negatives };
inline constexpr IdleStep kAllIdleSteps[] = {IdleStep::thumbnails, IdleStep::culling, IdleStep::faces,
                                             IdleStep::search, IdleStep::negatives};

enum class EarlierEnding { none, finished, stopped, problem };

// The last recorded run of one step; `when` is empty when `ending` is none.
struct EarlierRun {
    EarlierEnding ending = EarlierEnding::none;
    std::string when{};
    int64_t total = 0;
    int64_t done = 0;
    int64_t skipped = 0;
    int64_t failed = 0;
    int64_t found = 0;
    bool operator==(const EarlierRun&) const = default;
};

// What an idle pass owes: 0 nothing, 1 still has work, 2 waits for thumbnails, 3 for Intelligent
// Culling, 4 for the search index, 5 for an unfinished Scan Everything.
using IdleWaiting = uint8_t;

struct FaceBuildFacts {
    bool wasCancelled = false;
    bool workSetUnreadable = false;
    int unreadablePart = 2;
    bool saveFailed = false;
    bool workSetIncomplete = false;
    bool upToDate = false;
    bool recordsLeftOut = false;
    int64_t embeddedCount = 0;
    int64_t failedCount = 0;
    int64_t readyCount = 0;
    int64_t modelUnavailableCount = 0;
};

struct SearchActivityFacts {
    bool isCancelling = false;
    std::optional<std::string> pausedFor{};
    bool finding = false;
    bool loadingModel = false;
    std::string progress{};
};

struct SearchIdleFacts {
    bool hasProblem = false;
    bool descriptionSearchUnavailable = false;
    int outcome = 3;  // 0 finished, 1 paused, 2 stopped on a problem, 3 no result since launch
    int64_t added = 0;
    int64_t leftOut = 0;
    int64_t failed = 0;
    bool waitingForOtherJobs = false;
    bool stillHasWork = false;
};

struct Titled {
    std::string title{};
    std::string detail{};
    bool operator==(const Titled&) const = default;
};

std::string stepKey(IdleStep step);
std::optional<std::string> idleWaitingText(IdleWaiting waiting);
std::string earlierRunLine(IdleStep step, const EarlierRun& run);
std::string earlierCounts(IdleStep step, const EarlierRun& run);
// The idle detail of a step: the waiting text, or for 0 the earlier-run line.
std::string idleDetail(IdleStep step, IdleWaiting waiting, const EarlierRun& run);

Titled thumbnailActivity(const std::string& progress, int64_t made, int64_t ofAbout, int64_t notSaved);
Titled thumbnailIdle(const std::optional<std::string>& lastProblem, IdleWaiting waiting, const EarlierRun& run);
Titled thumbnailCacheActivity(const std::string& progress, int64_t made);
Titled cullingLastResult(const CullingSummary& summary);
Titled faceLastResult(const FaceBuildFacts& facts);
Titled searchActivity(const SearchActivityFacts& facts);
Titled searchLastResult(int outcome, int64_t added, int64_t leftOut, int64_t failed);
Titled searchIdle(const SearchIdleFacts& facts, const EarlierRun& run);
std::string lightroomPhaseTitle(LightroomPhase phase);
std::string applePhotosPhaseTitle(ApplePhotosPhase phase);
// Empty when nothing failed.
std::string thumbnailFailureSentence(int64_t unopenable, int64_t notOnThisComputer, int64_t unreachable);

// The end time as shown: abbreviated month and day in the locale's order, hour and minute, the
// year only when it is not the current one; in the user's locale and time zone.
std::string whenText(int64_t endedSecondsSince1970, int64_t nowSecondsSince1970);

}  // namespace ProcessingStatusWording

// A count in the user's locale, a negative count as 0.
std::string countText(int64_t count);
// "Total not yet available" below a total of 1, else done (at least 0) " of " total.
std::string doneOfTotalText(int64_t done, int64_t total);

}  // namespace ovelmere
