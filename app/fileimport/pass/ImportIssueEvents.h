#pragma once

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/scan/records/FileImportRecords.h"

namespace ovelmere {

// The summary of a run's lookup issues, a sentence for each kind: chosen items that could not
// be opened, chosen items waiting for a slow drive, places inside chosen folders that could not
// be read, entries left out for their names and links to folders left out; empty when nothing
// was counted.
std::string lookupIssueSummary(const ImportLookupIssues& issues);
// Its sentences for the issues another try may read better (all but the entries left out).
std::string retryableLookupSummary(const ImportLookupIssues& issues);
// Its sentences for the entries left out for good; empty where there are none of a kind.
struct LeftOutLookupSentences {
    std::string names{};        // names that are not valid UTF-8
    std::string folderLinks{};  // symbolic links to folders
};
LeftOutLookupSentences leftOutLookupSentences(const ImportLookupIssues& issues);

// The kept sample lines, then "1 more lookup failure." or "<n> more lookup failures." when
// more were counted than kept (plain digits).
std::vector<std::string> lookupReportLines(const ImportLookupIssues& issues);

// One event per path: the unconfirmed (error), then the unattempted and the unsent (warnings).
void appendStorageIssueEvents(const FileImportStorageIssues& issues, bool keptForAnotherTry,
                              std::vector<OperationLogEvent>& events);

// "metadata_reader_unavailable" for a failure that stopped the import, else "metadata_read_failed".
std::vector<OperationLogEvent> metadataFailureEvents(const std::vector<ImportMetadataFailure>& failures);
// "source_lookup_failed", one per line, without a file path.
std::vector<OperationLogEvent> lookupSampleEvents(const std::vector<std::string>& lines);
// "selection_verification_failed", the path and the file or folder sentence.
std::vector<OperationLogEvent> verificationFailureEvents(const std::vector<FileImportVerificationFailure>& failures);
// The sentence that follows a chosen item's path when it could not be confirmed.
std::string verificationFailureSentence(bool isFolder);

// The first failure that stopped the import, in list order.
std::optional<ImportMetadataFailure> firstReaderStop(const std::vector<ImportMetadataFailure>& failures);
// Its message, for a finished run.
std::optional<std::string> readerStopMessage(const ImportResult& result);

// Writes the events the operation log could not save to the system log, one line each, on a
// worker thread; returns at once. Nothing for an empty list.
void logUnsavedImportDetails(std::vector<OperationLogEvent> events);
// The system-log line of one unsaved event (paths cut at 1024 characters, messages on one
// line cut at 1000).
std::string unsavedImportDetailLine(const OperationLogEvent& event);

// Removes from `folders` the parent folder of every path and each folder above it, up to "/".
void removeAncestorFolders(const std::vector<std::string>& paths, std::set<std::string>& folders);
bool anyRootUnfinished(const std::vector<FileImportRootResult>& roots);

}  // namespace ovelmere
