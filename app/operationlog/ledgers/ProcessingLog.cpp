/*
 * Turns the results of the long passes into text and sends it to the system log, one category per
 * pass, at the error or the notice level. The functions that build a line return a string and
 * touch no shared state; the functions that log build the line first and hand it to `write`, which
 * picks the logger. `CullingSkippedListing` is separate and keeps counters for one run: `admit`
 * decides which paths get their own entry, `addPending` queues those entries, and `drain` hands
 * them over with a count of the rest.
 */
#include "app/operationlog/ledgers/ProcessingLog.h"

#include <algorithm>

#include "platform/log/Logger.h"

namespace ovelmere {
namespace {

// The category is matched by its text, and a name that matches none of the first four goes to the
// search logger. A new category therefore needs both a static logger and a branch here, or its
// lines end up under "SearchIndex".
void write(const char* category, const std::string& message, platform::LogLevel level)
{
    // Created once per category; Logger itself is safe from any thread.
    static const platform::Logger thumbnails(std::string(platform::kAppLogSubsystem), "Thumbnails");
    // The first call builds all five loggers, whichever one it needs. C++ runs the setup of a
    // function's static variables once even when several threads arrive together, so no lock is
    // needed here.
    static const platform::Logger scan(std::string(platform::kAppLogSubsystem), "Scan");
    static const platform::Logger culling(std::string(platform::kAppLogSubsystem), "Culling");
    static const platform::Logger faces(std::string(platform::kAppLogSubsystem), "FaceIndex");
    static const platform::Logger search(std::string(platform::kAppLogSubsystem), "SearchIndex");
    const std::string_view name(category);
    const platform::Logger& logger = name == "Thumbnails" ? thumbnails
                                   : name == "Scan"       ? scan
                                   : name == "Culling"    ? culling
                                   : name == "FaceIndex"  ? faces
                                                          : search;
    logger.write(level, message);
}

// Notice is the lowest level a default launch logs: these lines need no debug switch.
platform::LogLevel levelOf(bool isError)
{
    return isError ? platform::LogLevel::error : platform::LogLevel::notice;
}

const char* flag(bool value)
{
    return value ? "true" : "false";
}

}  // namespace

void logThumbnailMessage(const std::string& message, bool isError) { write("Thumbnails", message, levelOf(isError)); }
void logScanMessage(const std::string& message, bool isError) { write("Scan", message, levelOf(isError)); }
void logCullingMessage(const std::string& message, bool isError) { write("Culling", message, levelOf(isError)); }
void logFaceIndexMessage(const std::string& message, bool isError) { write("FaceIndex", message, levelOf(isError)); }
void logSearchIndexMessage(const std::string& message, bool isError) { write("SearchIndex", message, levelOf(isError)); }

// Builds the line without writing it. The run's own counts come from `ended`, while the owed flag
// is passed in separately because the account does not hold it.
std::string cullingEndedLine(const CullingEnded& ended, bool wholeCatalogPassOwed)
{
    std::string outcome;
    // A failed stage decides the wording even for a cancelled run: stage "x" with `cancelled` set
    // gives "stopped, with a failure at stage x", without it "failed at stage x". The plain
    // endings apply when no stage failed.
    if (ended.failureStage)
        outcome = (ended.cancelled ? "stopped, with a failure at stage " : "failed at stage ") + *ended.failureStage;
    else
        outcome = ended.cancelled ? "stopped before finishing" : "finished";
    std::string owed = std::string("wholeCatalogPassOwedAtNextLaunch=") + flag(wholeCatalogPassOwed);
    // The note is added when a pass is owed and the run followed an editor save; with either one
    // false the flag stands alone.
    if (wholeCatalogPassOwed && ended.afterEditorSave)
        owed += " (after an editor save: the flag can still be cleared once the save's record is written)";
    // The first part is a sentence and "scope=whole catalog" holds a space of its own, so
    // splitting the finished line at spaces does not give these parts back.
    const std::vector<std::string> parts = {
        "Intelligent Culling ended: " + outcome + ".",
        owed,
        std::string("scope=") + (ended.wholeCatalog ? "whole catalog" : "selection"),
        "analyzed=" + std::to_string(ended.analyzed),
        "skipped=" + std::to_string(ended.skipped),
        "failed=" + std::to_string(ended.failed),
        "total=" + std::to_string(ended.total),
        "similarSetAside=" + std::to_string(ended.similarSetAside),
        std::string("cancelled=") + flag(ended.cancelled),
        "detail=" + ended.detail.value_or("none"),
    };
    std::string line;
    // The space goes in front of a part once the line has text, which leaves none at the start or
    // the end.
    for (const std::string& part : parts)
        line += (line.empty() ? "" : " ") + part;
    return line;
}

void logCullingEnded(const CullingEnded& ended, bool wholeCatalogPassOwed)
{
    // The level follows the failed stage alone. A cancelled run, or one with `failed` above zero
    // but no failed stage, is still a notice.
    write("Culling", cullingEndedLine(ended, wholeCatalogPassOwed), levelOf(ended.failureStage.has_value()));
}

// An absent state and `missing` are different answers: the first says nobody knows what the cache
// held, the second that it was looked at and had nothing. Callers must not swap one for the other.
std::string cullingSkippedMessage(std::optional<CachedThumbnailState> cachedThumbnail)
{
    const std::string head = "Intelligent Culling skipped this photo: it found nothing to analyze. ";
    const std::string tail = " The photo is offered again on a later run.";
    // The 3 is part of the text and is not read from a constant, so a change to the number of
    // checks has to be made here by hand too.
    if (!cachedThumbnail)
        return head + "What the thumbnail cache held for it was not checked: the check did not finish, or this run had "
                      "stopped checking after 3 checks that did not finish." + tail;
    switch (*cachedThumbnail) {
    case CachedThumbnailState::missing:
        return head + "When this entry was written, the thumbnail cache had no thumbnail for it." + tail;
    case CachedThumbnailState::unreadable:
        return head + "When this entry was written, the thumbnail cache had a thumbnail file for it that did not open "
                      "as a picture." + tail;
    case CachedThumbnailState::readable:
        return head + "When this entry was written, the thumbnail cache had a thumbnail for it that opens as a picture, "
                      "so the cause was something else: too small to measure, no focus measure could be computed, or "
                      "the thumbnail changed in between." + tail;
    }
    return head + tail;
}

// Splits the paths at the room left under the limit and counts both sides. With 4990 already
// listed and 25 paths, the room is 10: the first 10 come back, the listed count becomes 5000 and
// 15 are added to the unlisted count.
std::vector<std::string> CullingSkippedListing::admit(const std::vector<std::string>& paths)
{
    const int64_t room = std::max<int64_t>(0, limit - m_listedCount);
    const auto admitted = static_cast<size_t>(std::min<int64_t>(room, static_cast<int64_t>(paths.size())));
    m_listedCount += static_cast<int64_t>(admitted);
    m_notListedCount += static_cast<int64_t>(paths.size() - admitted);
    return {paths.begin(), paths.begin() + static_cast<std::ptrdiff_t>(admitted)};
}

// Empties the queue and the unlisted count but leaves the listed count alone, since the limit
// holds for the whole run and a drain must not make new room.
std::vector<OperationLogEvent> CullingSkippedListing::drain()
{
    std::vector<OperationLogEvent> events = std::move(m_pending);
    // A moved-from vector is valid but its content is not specified, so clearing it makes sure no
    // event is handed out twice.
    m_pending.clear();
    if (m_notListedCount > 0) {
        events.push_back({.severity = OperationLogSeverity::warning, .filePath = std::nullopt,
                          .reasonCode = "culling_skipped_not_listed",
                          .message = std::to_string(m_notListedCount)
                                   + " more skipped photo(s) are not listed one by one: this run lists the first "
                                   + std::to_string(limit) + " and counts the rest.",
                          .readsFileFacts = true});
        // Without this reset the next drain would report the same photos again.
        m_notListedCount = 0;
    }
    return events;
}

std::string searchIndexRunEndedLine(const SearchIndexSummary& summary)
{
    // Any outcome other than clean or cancelled reads "failed" here, while the level in
    // `logSearchIndexRunEnded` tests for `failed` by name. A new outcome needs both places changed
    // to stay consistent.
    const char* outcome = summary.outcome == SearchIndexRunOutcome::clean       ? "clean"
                        : summary.outcome == SearchIndexRunOutcome::cancelled ? "cancelled"
                                                                               : "failed";
    return std::string("Search index run ended: outcome=") + outcome + "."
         + " candidates=" + std::to_string(summary.candidateCount)
         + " attempted=" + std::to_string(summary.attemptedCount)
         + " stored=" + std::to_string(summary.storedCount)
         + " missingThumbnail=" + std::to_string(summary.missingThumbnailCount)
         + " unreadableThumbnail=" + std::to_string(summary.unreadableThumbnailCount)
         + " embeddingFailed=" + std::to_string(summary.embeddingFailedCount)
         + " droppedRemoved=" + std::to_string(summary.droppedRemovedCount)
         + " failureMessage=" + summary.failureMessage.value_or("none");
}

void logSearchIndexRunEnded(const SearchIndexSummary& summary)
{
    write("SearchIndex", searchIndexRunEndedLine(summary), levelOf(summary.outcome == SearchIndexRunOutcome::failed));
}

}  // namespace ovelmere
