/*
 * Copies photos from a chosen source into a destination folder, then catalogues the copies and
 * reports the outcome. requestImport admits one run and holds the running flag around
 * performImport, a coroutine that lists files, reads their facts, plans, copies, catalogues and
 * shows alerts in that order. File reading is awaited on the blocking metadata queue, and the
 * service may be gone when an await returns, so a QPointer is checked before a member is used
 * again. The remembered destination is a bookmark in the preferences; numbered look-ups keep an
 * overtaken answer from replacing a newer shown path.
 */
#include "app/fileimport/removable/RemovableStorageImportService.h"

#include <cmath>
#include <limits>
#include <memory>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QPointer>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>
#include <qcoro/qcorofuture.h>

#include "app/cloud/CaptureDateText.h"
#include "app/fileimport/pass/ChosenItemsImport.h"
#include "app/fileimport/pass/FileListIngest.h"
#include "app/fileimport/pass/ImportIssueEvents.h"
#include "app/fileimport/pass/ImportSummaryReport.h"
#include "app/fileimport/removable/RemovableImportAlerts.h"
#include "app/infrastructure/queues/BlockingFileQueues.h"
#include "app/operationlog/records/OperationLogNotifier.h"
#include "app/operationlog/records/OperationLogRecorder.h"
#include "app/scan/common/CompletionInbox.h"
#include "app/scan/reading/FolderListing.h"
#include "app/scan/reading/ScanFolderNotes.h"
#include "platform/bookmarks/Bookmark.h"
#include "platform/prefs/Preferences.h"

namespace ovelmere {
namespace {

// Cuts the fraction towards zero: 1.9 gives 1 and -1.9 gives -1. The range is checked first
// because converting a double that does not fit the integer type is undefined behaviour.
int64_t wholeSeconds(double seconds)
{
    // NaN would pass both comparisons below and reach the conversion, so it is caught here;
    // infinities give 0 too, not a limit.
    if (!std::isfinite(seconds))
        return 0;
    if (seconds <= -9.223372036854775808e18)
        return std::numeric_limits<int64_t>::min();
    // The bound is 2^63, one above the largest int64_t. That largest value has no exact double, so
    // the test is >= against 2^63.
    if (seconds >= 9.223372036854775808e18)
        return std::numeric_limits<int64_t>::max();
    return int64_t(seconds);
}

// Records an issue before returning no draft, so a file left out of the copy still counts in the
// source alert. A missing capture date does not cost the file its draft.
std::optional<RemovableImportRecordDraft> makeRecordDraft(const std::string& path, ImportLookupIssueCollector& issues)
{
    struct statx facts{};
    if (::statx(AT_FDCWD, path.c_str(), 0, STATX_SIZE | STATX_BTIME | STATX_MTIME, &facts) != 0) {
        issues.record(path, "Reading file details before copying", errno, std::nullopt,
                      ImportLookupIssueCollector::Kind::folderEntry);
        return std::nullopt;
    }
    // A statx call can succeed and still not fill in a field the file system lacks, so the mask is
    // tested. Size is required; either of the two times will do.
    if (!(facts.stx_mask & STATX_SIZE) || !(facts.stx_mask & (STATX_BTIME | STATX_MTIME))) {
        issues.record(path, "Reading file size and creation date before copying", 0, std::nullopt,
                      ImportLookupIssueCollector::Kind::folderEntry);
        return std::nullopt;
    }
    // Where the file system keeps no birth time, the modification time stands in.
    const statx_timestamp created = (facts.stx_mask & STATX_BTIME) ? facts.stx_btime : facts.stx_mtime;
    const size_t slash = path.rfind('/');
    return RemovableImportRecordDraft{
        .filePath = path,
        .fileSize = facts.stx_size,
        .fileName = slash == std::string::npos ? path : path.substr(slash + 1),
        .createdTimestamp = wholeSeconds(double(created.tv_sec) + double(created.tv_nsec) / 1e9),
        .captureDatetime = exifCaptureDateText(path)};
}

}  // namespace

std::vector<std::string> listRecognizedFiles(const std::string& source, ImportLookupIssueCollector& issues)
{
    return listMediaFiles(source, {.issues = &issues});
}

std::vector<RemovableImportRecordDraft> makeRecordDrafts(const std::vector<std::string>& files,
                                                         ImportLookupIssueCollector& issues)
{
    std::vector<RemovableImportRecordDraft> drafts;
    for (const std::string& file : files)
        if (std::optional<RemovableImportRecordDraft> draft = makeRecordDraft(file, issues))
            drafts.push_back(std::move(*draft));
    return drafts;
}

coreapi::ImageRecord copyRecord(const RemovableImportRecordDraft& draft)
{
    coreapi::ImageRecord record{};
    record.id = -1;
    record.filePath = draft.filePath;
    record.fileSize = draft.fileSize;
    record.fileName = draft.fileName;
    record.createdTimestamp = draft.createdTimestamp;
    record.modifiedTimestamp = 0;
    record.captureDatetime = draft.captureDatetime;
    record.rotation = 0;
    return record;
}

// Adds the counts and joins the lists in the order of `results`. Fields not named here keep their
// defaults, so a deferral does not reach the merged report; performImport tells it separately.
ImportResult mergeRemovableImportResults(const std::vector<ImportResult>& results, bool foldersCatalogued)
{
    ImportResult merged;
    for (const ImportResult& result : results) {
        merged.imported += result.imported;
        merged.discovered += result.discovered;
        merged.processed += result.processed;
        merged.unreadablePaths.insert(merged.unreadablePaths.end(), result.unreadablePaths.begin(),
                                      result.unreadablePaths.end());
        merged.unsavedLogEvents.insert(merged.unsavedLogEvents.end(), result.unsavedLogEvents.begin(),
                                       result.unsavedLogEvents.end());
        merged.scanLogCloseUnconfirmed = merged.scanLogCloseUnconfirmed || result.scanLogCloseUnconfirmed;
        merged.metadataFailures.insert(merged.metadataFailures.end(), result.metadataFailures.begin(),
                                       result.metadataFailures.end());
    }
    // These two fields come from the folder pass alone, so its result has to be the first when
    // `foldersCatalogued` is true.
    if (foldersCatalogued && !results.empty()) {
        merged.lookupIssues = results.front().lookupIssues;
        merged.storageIssues = results.front().storageIssues;
    }
    merged.unreadAfterStopAdvice = "The copied photos not yet read are safe on disk but not in your library. To add "
                                   "them, choose File > Import on your import destination.";
    return merged;
}

RemovableStorageImportService::RemovableStorageImportService(Services services, QObject* parent)
    : QObject(parent), m_services(std::move(services))
{
}

// The value is stored before the signal goes out, so a slot reading the property sees the new one.
// Setting the same value again is silent.
void RemovableStorageImportService::setIsRunning(bool value)
{
    if (std::exchange(m_isRunning, value) != value)
        emit isRunningChanged();
}

void RemovableStorageImportService::setIsCardImportCataloging(bool value)
{
    if (std::exchange(m_isCardImportCataloging, value) != value)
        emit isCardImportCatalogingChanged();
}

void RemovableStorageImportService::setDestinationDisplayPath(std::string value)
{
    if (m_destinationDisplayPath == value)
        return;
    m_destinationDisplayPath = std::move(value);
    emit destinationDisplayPathChanged();
}

// A modal alert runs an event loop in which the service can be deleted, so a caller that uses
// members afterwards checks first that it still exists.
void RemovableStorageImportService::show(const ImportAlert& alert)
{
    if (m_services.showAlert)
        m_services.showAlert(alert);
    else
        showImportAlert(alert, nullptr);
}

void RemovableStorageImportService::refreshDestinationDisplayPath()
{
    const std::optional<std::vector<uint8_t>> data = m_services.preferences.dataValue(kRemovableImportDestinationKey);
    if (!data) {
        setDestinationDisplayPath({});
        return;
    }
    // Taking a number makes a look-up still running on the queue the older one, and its answer is
    // then dropped.
    ++m_destinationLookups;
    applyDestinationResolution(platform::resolveBookmark(*data));
}

QCoro::Task<void> RemovableStorageImportService::refreshDestinationDisplayPathOffMainThread()
{
    // One look-up at a time: on a hung drive each showing would hold one more pool thread.
    // A showing meanwhile asks for one more turn once the running one answers.
    if (m_destinationLookupRunning) {
        m_destinationLookupAgain = true;
        co_return;
    }
    QPointer self(this);
    do {
        m_destinationLookupAgain = false;
        // Read again on each turn, since the destination may have been changed or forgotten during
        // the previous look-up.
        std::optional<std::vector<uint8_t>> data = m_services.preferences.dataValue(kRemovableImportDestinationKey);
        if (!data) {
            setDestinationDisplayPath({});
            co_return;
        }
        const uint64_t lookup = ++m_destinationLookups;
        m_destinationLookupRunning = true;
        auto resolving = runOnBlockingMetadataQueue([data = *data] { return platform::resolveBookmark(data); });
        const platform::BookmarkResolution resolved = co_await std::move(resolving);
        if (!self)
            co_return;
        m_destinationLookupRunning = false;
        // The number catches a newer look-up: if this one is 4 and a direct refresh took 5, the
        // answer is dropped. Remembering or forgetting a destination takes no number, so the
        // stored bytes are compared as well.
        if (lookup == m_destinationLookups && m_services.preferences.dataValue(kRemovableImportDestinationKey) == data)
            applyDestinationResolution(resolved);
    } while (m_destinationLookupAgain);
}

void RemovableStorageImportService::applyDestinationResolution(const platform::BookmarkResolution& resolved)
{
    // Only a destination that moved is forgotten here; one on a drive that is away is kept
    // for when the drive comes back, and shown again then.
    if (resolved.state == platform::BookmarkState::stale)
        forgetDestination();
    setDestinationDisplayPath(resolved.state == platform::BookmarkState::fresh ? resolved.path : std::string());
}

std::optional<std::string> RemovableStorageImportService::resolvedDestination()
{
    const std::optional<std::vector<uint8_t>> data = m_services.preferences.dataValue(kRemovableImportDestinationKey);
    if (!data)
        return std::nullopt;
    const platform::BookmarkResolution resolved = platform::resolveBookmark(*data);
    // Never re-minted: a destination that moved is asked for again.
    if (resolved.state != platform::BookmarkState::fresh) {
        forgetDestination();
        return std::nullopt;
    }
    return resolved.path;
}

std::optional<std::string> RemovableStorageImportService::rememberedDestination()
{
    const std::optional<std::string> path = resolvedDestination();
    // When access fails the bookmark stays stored, so a folder that cannot be entered now can be
    // used later without being chosen again.
    if (!path || !platform::startAccess(*path).ok())
        return std::nullopt;
    return path;
}

// When no bookmark can be made, the earlier destination and its shown path stay as they were.
bool RemovableStorageImportService::rememberDestination(const std::string& folder)
{
    const platform::MintedBookmark minted = platform::mintBookmark(folder);
    if (!minted.ok())
        return false;
    m_services.preferences.setData(kRemovableImportDestinationKey, minted.data);
    setDestinationDisplayPath(minted.record.path);
    return true;
}

void RemovableStorageImportService::forgetDestination()
{
    m_services.preferences.remove(kRemovableImportDestinationKey);
    setDestinationDisplayPath({});
}

// The strings are taken by value because the coroutine outlives the call that started it. The
// running flag stays false while the request waits for admission.
QCoro::Task<void> RemovableStorageImportService::requestImport(std::string source, std::string destination,
                                                               bool includeDuplicates)
{
    if (m_isRunning)
        co_return;
    // Deleted at quit while the import waits: each resumption checks before touching a member.
    QPointer self(this);
    if (m_services.writerAdmission) {
        auto admitting = m_services.writerAdmission();
        const bool admitted = co_await std::move(admitting);
        if (!self)
            co_return;
        if (!admitted) {
            // The user chose source and destination: a start that never comes is said once.
            show(importAdmissionRefusedAlert());
            co_return;
        }
        // Two requests can wait for admission together, as the flag is still clear then. The first
        // to resume starts its run; the other ends here without an alert.
        if (m_isRunning)
            co_return;
    }
    // Set before performImport is called, because a QCoro task runs at once up to its first
    // suspension and the flag has to cover that part too.
    setIsRunning(true);
    auto running = performImport(std::move(source), std::move(destination), includeDuplicates);
    co_await std::move(running);
    if (!self)
        co_return;
    setIsRunning(false);
    setIsCardImportCataloging(false);
}

// Yields the next finished copy's result, or nothing once `copyWait` has passed. Nothing means
// that the waiting ended, not the copy: it is not stopped and may still be writing.
QCoro::Task<std::optional<CopyResult>> RemovableStorageImportService::waitForCopyResult()
{
    auto inbox = std::make_shared<CompletionInbox<std::optional<CopyResult>>>();
    // Context of both the connection and the timer. It lives in the coroutine frame, so both end
    // with the wait and a later copy cannot deliver into this inbox.
    QObject watch;
    connect(&m_services.copy, &CopyService::runFinished, &watch,
            [inbox](const CopyResult& result) { inbox->deliver(result); });
    QTimer::singleShot(m_services.copyWait, &watch, [inbox] { inbox->deliver(std::nullopt); });
    std::optional<CopyResult> result = co_await inbox->next();
    co_return result;
}

QCoro::Task<void> RemovableStorageImportService::performImport(std::string source, std::string destination,
                                                               bool includeDuplicates)
{
    QPointer self(this);
    // Shared with the worker lambdas, which may still run after the service has gone. Listing and
    // drafting record into the same collector, so one alert covers both.
    auto issues = std::make_shared<ImportLookupIssueCollector>(false);
    auto listing = runOnBlockingMetadataQueue([source, issues] { return listRecognizedFiles(source, *issues); });
    const std::vector<std::string> files = co_await std::move(listing);
    if (!self)
        co_return;
    if (files.empty()) {
        const ImportLookupIssues seen = issues->snapshot();
        // No files and no problems means an empty source. No files but some problems means that
        // parts could not be read, and the user is told that instead.
        show(seen.count == 0 ? noImagesFoundAlert(source) : sourceLookupAlert(seen, false));
        co_return;
    }
    auto drafting = runOnBlockingMetadataQueue([files, issues] { return makeRecordDrafts(files, *issues); });
    const std::vector<RemovableImportRecordDraft> drafts = co_await std::move(drafting);
    if (!self)
        co_return;
    if (drafts.empty()) {
        if (const ImportLookupIssues seen = issues->snapshot(); seen.count >= 1)
            show(sourceLookupAlert(seen, false));
        co_return;
    }

    std::vector<coreapi::ImageRecord> records;
    for (const RemovableImportRecordDraft& draft : drafts)
        records.push_back(copyRecord(draft));
    // Planned as every copy is: names taken at the destination are numbered and, without
    // duplicates, a photo whose identical file is already there is left out.
    const bool byDate = m_services.preferences.boolValue(kCopyOrganizeByDateKey);
    auto planning = CopyPlanner::plan(records, destination, byDate,
                                      includeDuplicates ? CopyPlanner::CopyMode::withDuplicates
                                                        : CopyPlanner::CopyMode::withoutDuplicates);
    CopyPlanner::Plan plan = co_await std::move(planning);
    if (!self)
        co_return;
    // Both lists must be taken before the groups are moved into the copy. A copy at
    // "2024/05_may/06/a.jpg" is catalogued through its folder, one at "a.jpg" as a single file;
    // importing the destination folder itself would also take in whatever was there before.
    const std::vector<std::string> folders = cataloguingFolders(plan.groups, destination);
    const std::vector<std::string> topFiles = cataloguingTopLevelFiles(plan.groups, destination);
    // Listening before the start: a run with nothing to copy finishes inside it.
    auto waiting = waitForCopyResult();
    const auto selected = static_cast<int64_t>(records.size());
    m_services.copy.start(std::move(plan.groups), selected, destination, plan.identicalAtDestinationSkipped,
                          std::move(plan.identicalAtDestinationFiles), false, records);
    const std::optional<CopyResult> copied = co_await std::move(waiting);
    if (!self)
        co_return;

    std::vector<std::string> existing;
    // The list holds what was planned, not what was written: a copy may have failed or the wait
    // run out. Files not on disk are dropped before the ingest sees them.
    if (!topFiles.empty()) {
        auto checking = runOnBlockingMetadataQueue([topFiles] {
            std::vector<std::string> present;
            for (const std::string& file : topFiles)
                if (struct stat status{}; ::lstat(file.c_str(), &status) == 0)
                    present.push_back(file);
            return present;
        });
        existing = co_await std::move(checking);
        if (!self)
            co_return;
    }
    std::vector<ImportResult> results;
    // The pass writes its rows past the recorder; the Logging window hears of them.
    const std::function<void()> logChanged = [log = QPointer(m_services.operationLog)] {
        if (log)
            log->notifier().postDidChange();
    };
    if (!folders.empty() || !existing.empty()) {
        setIsCardImportCataloging(true);
        if (!folders.empty()) {
            auto importing = importChosenItems(m_services.scan, folders,
                                               {.operationLog = m_services.operationLog,
                                                .pass = {.bindings = m_bindings, .operationLogDidChange = logChanged},
                                                .reservationHeldElsewhere = m_services.fileImportReserved,
                                                .statDirectories = m_services.recordDirectories,
                                                .writerAdmission = m_services.passWriterAdmission});
            results.push_back(co_await std::move(importing));
            if (!self)
                co_return;
        }
        // After a folder pass that was deferred or whose reader stopped, the top-level files are
        // not tried, and their copies stay on disk uncatalogued.
        if (!existing.empty() &&
            (results.empty() || (!results.back().admissionDeferred && !readerStopMessage(results.back())))) {
            auto ingesting = ingestFiles(m_services.scan, existing,
                                         {.operationLog = m_services.operationLog,
                                          .reservationHeldElsewhere = m_services.fileImportReserved,
                                          .statDirectories = m_services.recordDirectories,
                                          .writerAdmission = m_services.passWriterAdmission});
            results.push_back(co_await std::move(ingesting));
            if (!self)
                co_return;
        }
        setIsCardImportCataloging(false);
    }
    // A finished copy with nothing to catalogue gives no report, for example when the plan left
    // out every photo as already at the destination.
    if (!results.empty() || !copied) {
        if (!results.empty() && results.back().admissionDeferred)
            show(cataloguingDeferredAlert());
        const ImportResult merged = mergeRemovableImportResults(results, !folders.empty());
        std::optional<ImportSkipAlertContent> content = importReportContent(merged);
        if (!copied) {
            // Cataloguing began before the copy ended: the report must not read as complete.
            if (!content)
                content = ImportSkipAlertContent{.title = "The copy had not finished",
                                                 .countLine = "Imported " + std::to_string(merged.imported) + " of " +
                                                              std::to_string(merged.discovered) +
                                                              " discovered files."};
            // The text is built anew from the count line and all advice lines, with a blank line
            // between them; without this the advice just added would be missing from it.
            content->adviceLines.push_back(copyUnfinishedAdvice());
            content->informativeText = content->countLine;
            for (const std::string& line : content->adviceLines)
                content->informativeText += "\n\n" + line;
        }
        if (content)
            show(importReportAlert(*content));
    }
    if (!self)  // an alert may run an event loop of its own
        co_return;
    // Shown last, once the copies have been reported; `true` selects the advice for a source that
    // has already been copied from.
    if (const ImportLookupIssues seen = issues->snapshot(); seen.count >= 1)
        show(sourceLookupAlert(seen, true));
}

}  // namespace ovelmere
