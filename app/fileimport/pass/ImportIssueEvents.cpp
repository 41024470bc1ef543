/*
 * Turns the issue lists of an import into sentences for the report, into events for the operation
 * log and, when that log could not save them, into system log lines. The functions keep no state
 * between calls: most build a new value from what they are given, while appendStorageIssueEvents
 * and removeAncestorFolders change the container passed in. Lookup issues are worded in two
 * halves, those worth another try and those left out for good, which lookupIssueSummary joins and
 * the report uses separately. Both halves rely on the same counting rule: the total includes the
 * left-out entries, and those include the folder links.
 */
#include "app/fileimport/pass/ImportIssueEvents.h"

#include <QString>
#include <QThreadPool>

#include "app/scan/pass/ChosenFileRead.h"
#include "app/scan/pass/FileImportSelections.h"
#include "app/scan/pass/PendingReceiptSettlement.h"
#include "platform/log/Logger.h"

namespace ovelmere {
namespace {

// Exactly 1 takes the singular and every other number the plural, so 1 gives "1 place" and 4 gives
// "4 places".
std::string counted(int64_t n, const char* one, const char* many)
{
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

}  // namespace

std::string retryableLookupSummary(const ImportLookupIssues& issues)
{
    std::vector<std::string> sentences;
    if (issues.chosenItemCount >= 1)
        sentences.push_back(counted(issues.chosenItemCount, "chosen item", "chosen items") + " could not be opened.");
    if (issues.slowDriveCount == 1)
        sentences.push_back("1 chosen item is waiting for a drive that did not answer in time.");
    else if (issues.slowDriveCount >= 2)
        sentences.push_back(std::to_string(issues.slowDriveCount) +
                            " chosen items are waiting for a drive that did not answer in time.");
    // Unreadable places have no counter of their own: they are what remains of the total once the
    // other kinds are taken off. With a count of 10, 2 chosen items, 1 on a slow drive and 3 left
    // out, 4 places remain. A new kind of issue added to the count must be subtracted here too, or
    // it would be reported as a place.
    const int64_t places =
        issues.count - issues.chosenItemCount - issues.slowDriveCount - int64_t(issues.leftOut.size());
    if (places >= 1)
        sentences.push_back(counted(places, "place", "places") + " in the chosen folders could not be read.");
    // The space goes in only between sentences, so a single sentence has none around it and no
    // issues give an empty string.
    std::string summary;
    for (const std::string& sentence : sentences)
        summary += (summary.empty() ? "" : " ") + sentence;
    return summary;
}

LeftOutLookupSentences leftOutLookupSentences(const ImportLookupIssues& issues)
{
    LeftOutLookupSentences sentences;
    // Folder links are also entries of leftOut, so the names are the remainder: 5 left out with 2
    // links means 3 bad names and 2 links.
    const int64_t links = int64_t(issues.folderLinks.size());
    const int64_t names = int64_t(issues.leftOut.size()) - links;
    if (names == 1)
        sentences.names = "1 item in the chosen folders was left out because its name is not valid UTF-8, which the "
                          "library cannot hold.";
    else if (names >= 2)
        sentences.names = std::to_string(names) + " items in the chosen folders were left out because their names are "
                                                  "not valid UTF-8, which the library cannot hold.";
    if (links == 1)
        sentences.folderLinks = "1 symbolic link to a folder was left out, because no link is followed inside a chosen "
                                "folder.";
    else if (links >= 2)
        sentences.folderLinks = std::to_string(links) + " symbolic links to folders were left out, because no link is "
                                                        "followed inside a chosen folder.";
    return sentences;
}

std::string lookupIssueSummary(const ImportLookupIssues& issues)
{
    std::string summary = retryableLookupSummary(issues);
    const LeftOutLookupSentences leftOut = leftOutLookupSentences(issues);
    // Either sentence may be empty; skipping it keeps a stray space out of the summary. The
    // pointers refer to the local leftOut, which outlives the loop.
    for (const std::string* sentence : {&leftOut.names, &leftOut.folderLinks})
        if (!sentence->empty())
            summary += (summary.empty() ? "" : " ") + *sentence;
    return summary;
}

std::vector<std::string> lookupReportLines(const ImportLookupIssues& issues)
{
    std::vector<std::string> lines = issues.samples;
    // A count of 12 with 10 samples kept adds "2 more lookup failures."; when every failure has a
    // sample, no closing line is added.
    const int64_t more = issues.count - int64_t(issues.samples.size());
    if (more == 1)
        lines.push_back("1 more lookup failure.");
    else if (more >= 2)
        lines.push_back(std::to_string(more) + " more lookup failures.");
    return lines;
}

void appendStorageIssueEvents(const FileImportStorageIssues& issues, bool keptForAnotherTry,
                              std::vector<OperationLogEvent>& events)
{
    // Adds the current size because the caller's list may already hold events, and new ones go
    // after them.
    events.reserve(events.size() + issues.unconfirmed.size() + issues.unattempted.size() + issues.unsent.size());
    // The closing sentence tells the user who acts next: a kept item is tried again, while one
    // that was left needs a new import. The unattempted events below make the same choice within
    // their own sentence.
    const std::string kept = keptForAnotherTry ? "It was kept for another try." : "It was left for another import.";
    for (const std::string& path : issues.unconfirmed)
        events.push_back({.severity = OperationLogSeverity::error, .filePath = path,
                          .reasonCode = "library_storage_unconfirmed",
                          .message = "The library could not confirm this photo was stored."});
    for (const std::string& path : issues.unattempted)
        events.push_back({.severity = OperationLogSeverity::warning, .filePath = path,
                          .reasonCode = "library_check_not_finished",
                          .message = std::string("The library check did not finish. This item was ") +
                                     (keptForAnotherTry ? "kept for another try." : "left for another import.")});
    for (const std::string& path : issues.unsent)
        events.push_back({.severity = OperationLogSeverity::warning, .filePath = path,
                          .reasonCode = "library_write_not_sent",
                          .message = "This photo was not sent to the library, because an earlier write could not "
                                     "be confirmed. " + kept});
}

std::vector<OperationLogEvent> metadataFailureEvents(const std::vector<ImportMetadataFailure>& failures)
{
    std::vector<OperationLogEvent> events;
    events.reserve(failures.size());
    for (const ImportMetadataFailure& failure : failures) {
        std::string message = failure.failure.message;
        // The detail goes into the event only; the report's section on metadata failures shows the
        // message without it.
        if (!failure.failure.detail.empty())
            message += " " + failure.failure.detail;
        events.push_back({.severity = OperationLogSeverity::error, .filePath = failure.path,
                          .reasonCode = failure.failure.stopsImport ? "metadata_reader_unavailable" : "metadata_read_failed",
                          .message = std::move(message), .readsFileFacts = true});
    }
    return events;
}

std::vector<OperationLogEvent> lookupSampleEvents(const std::vector<std::string>& lines)
{
    std::vector<OperationLogEvent> events;
    events.reserve(lines.size());
    for (const std::string& line : lines)
        events.push_back({.severity = OperationLogSeverity::warning, .reasonCode = "source_lookup_failed",
                          .message = line, .readsFileFacts = true});
    return events;
}

std::string verificationFailureSentence(bool isFolder)
{
    return isFolder ? "Ovelmere could not confirm that this is still the folder you chose, so not every photo in it "
                      "was imported. It was kept for another try."
                    : "Ovelmere could not confirm that this is still the file you chose, so it was not imported. "
                      "It was kept for another try.";
}

std::vector<OperationLogEvent> verificationFailureEvents(const std::vector<FileImportVerificationFailure>& failures)
{
    std::vector<OperationLogEvent> events;
    events.reserve(failures.size());
    // The path is put into the message text, on a line of its own, and filePath is not set. If the
    // event has to go to the system log, unsavedImportDetailLine turns that line break into " | ".
    for (const FileImportVerificationFailure& failure : failures)
        events.push_back({.severity = OperationLogSeverity::warning, .reasonCode = "selection_verification_failed",
                          .message = failure.path + "\n" + verificationFailureSentence(failure.isFolder)});
    return events;
}

std::optional<ImportMetadataFailure> firstReaderStop(const std::vector<ImportMetadataFailure>& failures)
{
    for (const ImportMetadataFailure& failure : failures)
        if (failure.failure.stopsImport)
            return failure;
    return std::nullopt;
}

std::optional<std::string> readerStopMessage(const ImportResult& result)
{
    return firstStoppingFailureMessage(result.metadataFailures);
}

std::string unsavedImportDetailLine(const OperationLogEvent& event)
{
    // Line breaks are replaced before the message is cut, so the limit of 1000 applies to the
    // finished line. Each break grows from one character to three, which makes a message with many
    // breaks lose slightly more of its end.
    QString message = QString::fromStdString(event.message);
    message.replace(QLatin1Char('\n'), QStringLiteral(" | "));
    return "File Import detail not saved to Logging [" + event.reasonCode + "] " +
           (event.filePath ? loggedPath(*event.filePath) : std::string()) + " " + cutToCharacters(message.toStdString(), 1000);
}

void logUnsavedImportDetails(std::vector<OperationLogEvent> events)
{
    if (events.empty())
        return;
    // The events are moved into the task, so the worker owns them and the caller may discard its
    // result at once.
    QThreadPool::globalInstance()->start([events = std::move(events)] {
        const platform::Logger log(std::string(platform::kAppLogSubsystem), "Scan");
        // Gives the number of lines to expect, so that a reader of the system log can tell whether
        // all the details arrived.
        log.error("File Import: Logging could not save " + std::to_string(events.size()) +
                  " import detail(s). They follow, one per line.");
        for (const OperationLogEvent& event : events)
            log.error(unsavedImportDetailLine(event));
    });
}

void removeAncestorFolders(const std::vector<std::string>& paths, std::set<std::string>& folders)
{
    // The walk starts at the parent, so an entry equal to the path itself stays. For "/a/b/c.jpg"
    // it erases "/a/b", "/a" and "/". Folders are matched by their exact text, so both arguments
    // must spell them alike.
    for (const std::string& path : paths) {
        // With no folder left to remove, the remaining paths cannot change the result.
        if (folders.empty())
            return;
        std::string folder = parentFolderText(path);
        while (!folder.empty()) {
            folders.erase(folder);
            // The root is erased first and then ends the walk, so the loop does not depend on what
            // the parent of "/" would be. A path without a leading "/" ends it through an empty
            // parent instead.
            if (folder == "/")
                break;
            folder = parentFolderText(folder);
        }
    }
}

// One unfinished root is enough; an empty list counts as finished.
bool anyRootUnfinished(const std::vector<FileImportRootResult>& roots)
{
    for (const FileImportRootResult& root : roots)
        if (root.disposition == FileImportRootResult::Disposition::unfinished)
            return true;
    return false;
}

}  // namespace ovelmere
