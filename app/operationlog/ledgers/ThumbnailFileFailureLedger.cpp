/*
 * Tallies the files a thumbnail build left without a saved thumbnail and words the result for the
 * log and the operation log. The ledger takes its mutex and passes each failure to a plain struct,
 * which raises a count for the reason and keeps the file's name while its list has room. A
 * snapshot of that struct then feeds buildEndedLine and buildEndedEvents, which need no lock
 * because they read a copy. Totals come from the counts and not from the lists, so they stay right
 * once a list is full; the gap between the two becomes the event about files not listed.
 */
#include "app/operationlog/ledgers/ThumbnailFileFailureLedger.h"

#include <cstring>

namespace ovelmere {
namespace {

// Reasons appear in the order of kAllThumbnailFileFailures, not by size or time of recording, so
// equal counts give equal text. One empty file and one iCloud original give "thumbnail_file_empty
// 1, thumbnail_original_only_in_icloud 1". The result is empty when no reason of the class has a
// count.
std::string byReason(const ThumbnailFilesWithoutThumbnail& files, ThumbnailFailureClass wanted)
{
    std::string text;
    for (ThumbnailFileFailure reason : kAllThumbnailFileFailures) {
        if (failureClass(reason) != wanted)
            continue;
        const int64_t count = files.count(reason);
        if (count <= 0)
            continue;
        if (!text.empty())
            text += ", ";
        text += std::string(reasonCode(reason)) + " " + std::to_string(count);
    }
    return text;
}

// Sets readsFileFacts for a listed file. Of the set-aside reasons onlyInICloud is left out, since
// that original is not on this computer and has no local file to read facts from.
bool fileIsThere(ThumbnailFileFailure reason)
{
    return reason == ThumbnailFileFailure::notAPicture || reason == ThumbnailFileFailure::pictureNotDecoded
        || reason == ThumbnailFileFailure::videoFrameNotMade || reason == ThumbnailFileFailure::emptyFile;
}

// Each note starts with a space because it is appended straight after the reason's sentence.
std::string classNote(ThumbnailFileFailure reason)
{
    switch (failureClass(reason)) {
    case ThumbnailFailureClass::notReached:
        return " The file is marked as not reachable and set aside: it is counted, it does not keep the work that "
               "follows from going on, and a later build tries it again.";
    case ThumbnailFailureClass::setAside:
        return " A file in this state is set aside: it is counted, it does not fail a thumbnail step, and a later "
               "build tries it again.";
    case ThumbnailFailureClass::notSaved:
        return " A later build makes this thumbnail again.";
    }
    // Reached only for a value outside the enum's named classes; the message then goes without a
    // note.
    return {};
}

OperationLogEvent summaryEvent(OperationLogSeverity severity, std::string code, std::string text)
{
    return {.severity = severity, .filePath = std::nullopt, .reasonCode = std::move(code),
            .message = std::move(text), .readsFileFacts = true};
}

// The total is the number of failures recorded for this list, including those that found it full.
// It must cover the same reasons as the list, or the not-listed event gives a wrong number or is
// left out.
void appendList(std::vector<OperationLogEvent>& events, const std::vector<ThumbnailFilesWithoutThumbnail::Entry>& list,
                int64_t total, bool setAsideList)
{
    // Severity follows the list and not the single reason, so a thumbnail that was not saved is an
    // error like an unreachable file.
    const OperationLogSeverity severity = setAsideList ? OperationLogSeverity::warning : OperationLogSeverity::error;
    for (const auto& entry : list) {
        std::string text(message(entry.reason));
        // Present only when the caller of record passed an error number; otherwise the sentence is
        // left out.
        if (entry.systemError)
            text += " The system reported: " + std::string(std::strerror(*entry.systemError)) + " (error "
                  + std::to_string(*entry.systemError) + ").";
        text += classNote(entry.reason);
        events.push_back({.severity = severity, .filePath = entry.filePath,
                          .reasonCode = std::string(reasonCode(entry.reason)), .message = std::move(text),
                          .readsFileFacts = fileIsThere(entry.reason)});
    }
    const auto listed = static_cast<int64_t>(list.size());
    // With 201 recorded and 200 listed the code goes on and reports 1 more; with 2 and 2, or 0 and
    // 0, it ends here.
    if (total <= listed)
        return;
    // A warning for both lists, even where the entries above it are errors.
    events.push_back(summaryEvent(
        OperationLogSeverity::warning,
        setAsideList ? "thumbnail_files_set_aside_not_listed" : "thumbnail_files_not_reached_not_listed",
        std::to_string(total - listed) + " more file(s) "
            + (setAsideList ? "set aside" : "that could not be reached, or whose thumbnail could not be saved,")
            + " are not listed one by one: this list shows the first " + std::to_string(listed) + "."));
}

}  // namespace

// Paths are not compared, so a file recorded twice counts twice and can take two places in its
// list.
void ThumbnailFilesWithoutThumbnail::record(std::string filePath, ThumbnailFileFailure reason,
                                            std::optional<int32_t> systemError)
{
    // Counted before the limit is checked, so file 201 still raises the total. A reason seen for
    // the first time starts from zero.
    ++counts[reason];
    // Unsaved thumbnails share the not-reached list and its 200 places, which is why
    // buildEndedEvents adds both counts for that list.
    std::vector<Entry>& list = failureClass(reason) == ThumbnailFailureClass::setAside ? listedSetAside : listedNotReached;
    // The earliest entries stay and later ones are dropped. With several lanes, which came first
    // depends on who got the ledger's lock.
    if (list.size() < listLimit)
        list.push_back({std::move(filePath), reason, systemError});
}

// Uses find and not the index operator, which would add a zero entry and make two otherwise equal
// tallies compare as different.
int64_t ThumbnailFilesWithoutThumbnail::count(ThumbnailFileFailure reason) const
{
    const auto found = counts.find(reason);
    return found == counts.end() ? 0 : found->second;
}

int64_t ThumbnailFilesWithoutThumbnail::withoutThumbnailCount() const
{
    int64_t total = 0;
    for (ThumbnailFileFailure reason : kAllThumbnailFileFailures)
        if (reason != ThumbnailFileFailure::thumbnailNotSaved)
            total += count(reason);
    return total;
}

int64_t ThumbnailFilesWithoutThumbnail::notReachedCount() const
{
    int64_t total = 0;
    for (ThumbnailFileFailure reason : kAllThumbnailFileFailures)
        if (failureClass(reason) == ThumbnailFailureClass::notReached)
            total += count(reason);
    return total;
}

int64_t ThumbnailFilesWithoutThumbnail::notSavedCount() const
{
    return count(ThumbnailFileFailure::thumbnailNotSaved);
}

// Works by subtraction, so it relies on each reason other than thumbnailNotSaved being either set
// aside or not reached. With one empty file, one iCloud original and one disconnected drive it is
// 3 - 1 = 2.
int64_t ThumbnailFilesWithoutThumbnail::setAsideCount() const
{
    return withoutThumbnailCount() - notReachedCount();
}

std::string ThumbnailFilesWithoutThumbnail::setAsideByReason() const
{
    return byReason(*this, ThumbnailFailureClass::setAside);
}

std::string ThumbnailFilesWithoutThumbnail::notReachedByReason() const
{
    return byReason(*this, ThumbnailFailureClass::notReached);
}

void ThumbnailFileFailureLedger::record(std::string filePath, ThumbnailFileFailure reason,
                                        std::optional<int32_t> systemError)
{
    // Held across the count and the list entry, so a snapshot cannot show one without the other.
    const std::lock_guard lock(m_mutex);
    m_state.record(std::move(filePath), reason, systemError);
}

ThumbnailFilesWithoutThumbnail ThumbnailFileFailureLedger::snapshot() const
{
    const std::lock_guard lock(m_mutex);
    // The returned copy is made before the lock is released.
    return m_state;
}

// The numbers checked and made are printed as given and are not compared with the tally.
std::string buildEndedLine(bool stopped, int64_t checked, int64_t made, const ThumbnailFilesWithoutThumbnail& files)
{
    const int64_t setAside = files.setAsideCount();
    const int64_t notReached = files.notReachedCount();
    std::string line = "Thumbnail build " + std::string(stopped ? "stopped before finishing" : "finished") + ": "
                     + std::to_string(checked) + " file(s) checked, " + std::to_string(made) + " thumbnail(s) made, "
                     + std::to_string(setAside) + " file(s) set aside with no picture a thumbnail can be made from";
    // At zero the reason text is empty, and the line would otherwise show a bare pair of brackets.
    if (setAside >= 1)
        line += " (" + files.setAsideByReason() + ")";
    line += ", " + std::to_string(notReached) + " file(s) set aside as not reachable";
    if (notReached >= 1)
        line += " (" + files.notReachedByReason() + ")";
    line += ", " + std::to_string(files.notSavedCount()) + " thumbnail(s) made and not saved.";
    return line;
}

// Summaries come first because their texts refer to the entries that follow. An empty tally gives
// no events.
std::vector<OperationLogEvent> buildEndedEvents(const ThumbnailFilesWithoutThumbnail& files)
{
    const int64_t setAside = files.setAsideCount();
    const int64_t notReached = files.notReachedCount();
    const int64_t notSaved = files.notSavedCount();
    const std::string limit = std::to_string(ThumbnailFilesWithoutThumbnail::listLimit);
    std::vector<OperationLogEvent> events;
    if (setAside >= 1) {
        // Splits the set-aside total in two for the sentence: with 2 set aside, 1 of them in
        // iCloud, it says 1 could not be opened and 1 is not on this computer.
        const int64_t elsewhere = files.count(ThumbnailFileFailure::onlyInICloud);
        events.push_back(summaryEvent(
            OperationLogSeverity::warning, "thumbnail_build_files_set_aside",
            "This thumbnail build set aside " + std::to_string(setAside)
                + " file(s): no thumbnail could be made for them, and they do not keep the build from counting as "
                  "finished. "
                + std::to_string(setAside - elsewhere)
                + " could not be opened or decoded as a picture or video although the file is on its drive and the "
                  "app read it, and "
                + std::to_string(elsewhere)
                + " are Apple Photos originals that are not on this computer (normally because Apple Photos keeps them "
                  "in iCloud). By reason: "
                + files.setAsideByReason() + ". The files are named in the entries that follow, the first " + limit
                + " one by one."));
    }
    if (notReached >= 1)
        events.push_back(summaryEvent(
            OperationLogSeverity::error, "thumbnail_build_files_not_reached",
            std::to_string(notReached)
                + " file(s) could not be reached, so no thumbnail was made for them. They are marked as not reachable: "
                  "counted here and on screen, and set aside, so they do not keep the build or a saved Scan Everything "
                  "job from going on with the photos that do have a thumbnail. By reason: "
                + files.notReachedByReason()
                + ". A later thumbnail build tries them again, for example File > Build Thumbnail Cache once the drive "
                  "or the files are back. The files are named in the entries that follow, the first "
                + limit + " of them and of any thumbnails not saved, one by one."));
    // Names no reasons, since this class has a single one.
    if (notSaved >= 1)
        events.push_back(summaryEvent(
            OperationLogSeverity::error, "thumbnail_build_thumbnails_not_saved",
            std::to_string(notSaved)
                + " thumbnail(s) were made and could not be saved to the thumbnail folder, or did not read back. This "
                  "says nothing about the photos themselves. A later build makes them again; when many cannot be saved "
                  "the build stops and says so."));
    appendList(events, files.listedSetAside, setAside, true);
    // Both counts belong to this list. With 150 not reached and 60 not saved, 200 are listed and
    // the event reports 10 more; notReached alone would give 150, below the list size, and the
    // event would be missing.
    appendList(events, files.listedNotReached, notReached + notSaved, false);
    return events;
}

}  // namespace ovelmere
