#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "app/operationlog/ledgers/ThumbnailFileFailure.h"
#include "app/scan/reading/OperationLogEvents.h"

namespace ovelmere {

// What one thumbnail build could not make or keep: a count per reason and the first files of
// each list, named one by one.
struct ThumbnailFilesWithoutThumbnail {
    static constexpr size_t listLimit = 200;

    struct Entry {
        std::string filePath{};
        ThumbnailFileFailure reason = ThumbnailFileFailure::stateNotSettled;
        std::optional<int32_t> systemError{};
        bool operator==(const Entry&) const = default;
    };

    std::map<ThumbnailFileFailure, int64_t> counts{};
    std::vector<Entry> listedSetAside{};    // set-aside reasons
    std::vector<Entry> listedNotReached{};  // not-reached reasons and thumbnails not saved

    // Counts the file; lists it while its list holds fewer than 200 entries.
    void record(std::string filePath, ThumbnailFileFailure reason, std::optional<int32_t> systemError = std::nullopt);

    int64_t count(ThumbnailFileFailure reason) const;
    int64_t withoutThumbnailCount() const;  // every reason but thumbnailNotSaved
    int64_t notReachedCount() const;
    int64_t notSavedCount() const;
    int64_t setAsideCount() const;
    // "code count" for each reason of the class with a count ("thumbnail_file_empty 2"), joined with ", ".
    std::string setAsideByReason() const;
    std::string notReachedByReason() const;

    bool operator==(const ThumbnailFilesWithoutThumbnail&) const = default;
};

// The ledger of one build, recorded into from several build lanes. Any thread may call.
class ThumbnailFileFailureLedger {
public:
    void record(std::string filePath, ThumbnailFileFailure reason, std::optional<int32_t> systemError = std::nullopt);
    // A copy taken under the lock: the end-of-build texts are built from it.
    ThumbnailFilesWithoutThumbnail snapshot() const;

private:
    mutable std::mutex m_mutex;
    ThumbnailFilesWithoutThumbnail m_state;
};

// The build's one summary line for the "Thumbnails" log category; it counts only the thumbnails
// this build made.
std::string buildEndedLine(bool stopped, int64_t checked, int64_t made, const ThumbnailFilesWithoutThumbnail& files);

// The operation-log events at the end of a build: the class summaries, then each listed file,
// then for each list that left files out one event counting them.
std::vector<OperationLogEvent> buildEndedEvents(const ThumbnailFilesWithoutThumbnail& files);

}  // namespace ovelmere
