/*
 * Runs a Materialize request from the question to the log entry. A request's paths are classified
 * on the worker pool, the records are split into lists, the user is asked, and the downloads then
 * run one at a time while the counters and the cancel flag feed the status display. Events for
 * skipped and failed files are gathered in memory and written once the loop has ended, before the
 * log run is finished. The same classification also answers whether a selection, folder or date
 * holds placeholders. Catalogue, download and dialogs are reached through replaceable functions,
 * which the constructor fills in where the caller left them empty.
 */
#include "app/fileimport/materialize/MaterializeService.h"

#include <algorithm>
#include <limits>
#include <utility>

#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QtConcurrent/QtConcurrentRun>
#include <qcoro/qcorofuture.h>

#include "app/cloud/CloudMaterializeTriggerRegistry.h"
#include "app/infrastructure/files/FileByteCount.h"
#include "app/operationlog/records/OperationLogRecorder.h"
#include "app/ovelmerecore/OvelmereCoreApi.h"
#include "app/scan/common/PhotosLibraryPaths.h"

namespace ovelmere {
namespace {

using Records = std::vector<coreapi::ImageRecord>;

constexpr char kDamagedMessage[] =
    "Skipped \u2014 the file is 0 bytes on disk. There is nothing stored in the cloud to download.";
constexpr char kUnreadableMessage[] =
    "Skipped \u2014 Ovelmere could not read this file\u2019s status on disk, so it was left alone.";
constexpr char kFailedMessage[] = "The download did not heal the file at its cataloged location.";
constexpr char kProviderMessage[] = "The cloud provider isn't responding, so Ovelmere stopped here and left this file "
                                    "and the rest in the cloud.";

OperationLogEvent fileEvent(OperationLogSeverity severity, const std::string& path, const char* reason,
                            const char* message)
{
    return {.severity = severity, .filePath = path, .reasonCode = reason, .message = message, .readsFileFacts = true};
}

// Puts the separator only between parts: {"a", "b"} gives "a · b", and an empty list gives an
// empty string.
std::string joined(const std::vector<std::string>& parts)
{
    std::string text;
    for (const std::string& part : parts)
        text += (text.empty() ? "" : " \u00B7 ") + part;
    return text;
}

// A count of zero adds no part, so 2 damaged and 0 unreadable give the single part "2 empty or
// damaged", and two zeros give an empty list.
std::vector<std::string> skippedParts(size_t damaged, size_t unreadable)
{
    std::vector<std::string> parts;
    if (damaged > 0)
        parts.push_back(std::to_string(damaged) + " empty or damaged");
    if (unreadable > 0)
        parts.push_back(std::to_string(unreadable) + " unchecked");
    return parts;
}

// The engine's answer counts as healed only when the file's bytes are proven on the disk.
QCoro::Task<MaterializeService::DownloadResult> engineDownload(CloudMaterializeTriggerRegistry* registry,
                                                               std::filesystem::path file, double timeoutSeconds,
                                                               std::function<bool()> cancelled)
{
    using Result = MaterializeService::DownloadResult;
    auto downloading = materializeCloudPlaceholder(*registry, file, timeoutSeconds, cancelled);
    const CloudMaterializeOutcome outcome = co_await std::move(downloading);
    switch (outcome.kind) {
    case CloudMaterializeOutcome::Kind::materialized: co_return Result::healed;
    case CloudMaterializeOutcome::Kind::cancelled: co_return Result::cancelled;
    case CloudMaterializeOutcome::Kind::notPlaceholder:
        // Local by now (someone else fetched it) heals it; a missing file does not.
        co_return classifyCloudFile(file.string()) == CloudFileClass::local ? Result::healed : Result::failed;
    case CloudMaterializeOutcome::Kind::timedOut:
    case CloudMaterializeOutcome::Kind::failed: co_return Result::failed;
    }
    // Reached only for a kind that the switch does not name; it counts as a failure, so an unknown
    // answer is never taken for healed.
    co_return Result::failed;
}

// Answers the position of the chosen button in prompt.buttons. The first button is the refusing
// one and is both default and escape button, so Enter and Escape answer 0 unless the user moves to
// another button. If the prompt has no buttons of its own, nothing can match and the answer is -1.
int askWithMessageBox(QWidget* parent, const CloudPromptText& prompt)
{
    QMessageBox box(QMessageBox::Warning, QString::fromStdString(prompt.title), QString(), QMessageBox::NoButton,
                    parent);
    box.setText(QString::fromStdString(prompt.title));
    box.setInformativeText(QString::fromStdString(prompt.message));
    box.setAccessibleName(QString::fromStdString(prompt.title));
    std::vector<QPushButton*> buttons;
    for (const std::string& title : prompt.buttons)
        buttons.push_back(box.addButton(QString::fromStdString(title),
                                        buttons.empty() ? QMessageBox::RejectRole : QMessageBox::AcceptRole));
    if (!buttons.empty()) {
        box.setDefaultButton(buttons.front());
        box.setEscapeButton(buttons.front());
    }
    // exec runs a nested event loop, so other events of the application are still handled while
    // the box is open.
    box.exec();
    for (size_t index = 0; index < buttons.size(); ++index)
        if (box.clickedButton() == buttons[index])
            return int(index);
    return -1;
}

void informWithMessageBox(QWidget* parent, const std::string& title, const std::string& message)
{
    QMessageBox box(QMessageBox::Information, QString::fromStdString(title), QString(), QMessageBox::Ok, parent);
    box.setText(QString::fromStdString(title));
    box.setInformativeText(QString::fromStdString(message));
    box.setAccessibleName(QString::fromStdString(title));
    box.exec();
}

}  // namespace

// The recorder and the registry are held by reference and must outlive the service. Defaults
// replace only the functions that are empty; isNonLocalVolume, buildThumbnails and alertParent get
// none and may stay empty, so code that calls them has to check first or, as with
// isNonLocalVolume, hand them to code that does.
MaterializeService::MaterializeService(OperationLogRecorder& recorder, CloudMaterializeTriggerRegistry& registry,
                                       Services services, QObject* parent)
    : QObject(parent)
    , m_recorder(recorder)
    , m_registry(registry)
    , m_services(std::move(services))
{
    // With one thread, batches queue up behind each other, so two requests never probe the disk at
    // the same time through this pool.
    m_probe.setMaxThreadCount(1);
    m_probe.setObjectName(QStringLiteral("materializeProbe"));
    if (!m_services.imagesForIds)
        m_services.imagesForIds = [](std::vector<int64_t> ids) { return coreapi::getImagesForIds(std::move(ids)); };
    if (!m_services.newestPage)
        m_services.newestPage = [](int64_t limit, std::string pathPrefix, std::string datePrefix) {
            return coreapi::getImagesPageForFilters(limit, 0, std::move(pathPrefix), std::move(datePrefix), false,
                                                    false, coreapi::MediaType::both);
        };
    if (!m_services.readScope)
        m_services.readScope = fetchScopeRecords;
    // The lambda takes the registry's address and not the service, so a download does not reach
    // back into the service through it.
    if (!m_services.download)
        m_services.download = [registry = &m_registry](std::filesystem::path file, double timeout,
                                                       std::function<bool()> cancelled) {
            return engineDownload(registry, std::move(file), timeout, std::move(cancelled));
        };
    if (!m_services.providerNotResponding)
        m_services.providerNotResponding = [registry = &m_registry] { return registry->hasLapsedEntry(); };
    // The parent widget is looked up at each prompt and not stored, so the box gets the window
    // that is current at that moment, or no parent.
    if (!m_services.ask)
        m_services.ask = [this](const CloudPromptText& prompt) {
            return askWithMessageBox(m_services.alertParent ? m_services.alertParent() : nullptr, prompt);
        };
    if (!m_services.inform)
        m_services.inform = [this](const std::string& title, const std::string& message) {
            informWithMessageBox(m_services.alertParent ? m_services.alertParent() : nullptr, title, message);
        };
}

MaterializeService::~MaterializeService()
{
    // Blocks until the classification work handed to the pool has ended; a long batch delays
    // destruction by that much.
    m_probe.waitForDone();
}

// State ------------------------------------------------------------------------------------------

void MaterializeService::setMaterializing(bool value)
{
    // exchange stores the new value and returns the old one. The signal therefore goes out only on
    // a real change, and its receivers already read the new value. The three setters below work
    // the same way.
    if (std::exchange(m_isMaterializing, value) != value)
        emit stateChanged();
}

void MaterializeService::setProcessedCount(int64_t value)
{
    if (std::exchange(m_processedCount, value) != value)
        emit stateChanged();
}

void MaterializeService::setTotalCount(int64_t value)
{
    if (std::exchange(m_totalCount, value) != value)
        emit stateChanged();
}

void MaterializeService::setCancelRequested(bool value)
{
    if (std::exchange(m_cancelRequested, value) != value)
        emit stateChanged();
}

double MaterializeService::downloadTimeout(uint64_t catalogSize)
{
    // A size above the signed maximum would turn negative in the cast below, so it gets the
    // one-hour limit directly.
    if (catalogSize > uint64_t(std::numeric_limits<int64_t>::max()))
        return 3600;
    return cloudDownloadTimeout(int64_t(catalogSize));
}

std::string MaterializeService::byteSentence(int64_t byteTotal)
{
    // partitionRecords gives 0 both for no bytes and for a sum too large to hold, so the sentence
    // is left out in either case.
    if (byteTotal <= 0)
        return {};
    return "About " + fileByteCountText(byteTotal) + " will be downloaded from the cloud to this computer. ";
}

// The request -----------------------------------------------------------------------------------

QCoro::Task<Records> MaterializeService::materialize(Records records)
{
    // Only this function checks and sets the flag; runMaterialize does not look at it.
    if (m_runInFlight) {
        m_services.inform("Materialize is already running",
                          "Ovelmere is still downloading the files from the Materialize you started. Wait for it to "
                          "finish, or press Cancel in the status bar, and then choose Materialize again.");
        co_return {};
    }
    // Set before the first suspension, so a second request is already refused while this one is
    // still classifying files or waiting for the user's answer.
    m_runInFlight = true;
    // The service can be destroyed while this coroutine is suspended. The QPointer then turns
    // null, which is checked before members are used again after the classification.
    QPointer self(this);
    auto partitioning = partitionForMaterialize(std::move(records));
    MaterializePartition partition = co_await std::move(partitioning);
    if (!self)
        co_return {};
    const CloudPromptText prompt =
        materializePrompt(int64_t(partition.downloadable.size()), byteSentence(partition.byteTotal),
                          int64_t(partition.damaged.size()), int64_t(partition.unreadable.size()));
    const int answer = m_services.ask(prompt);
    Records healed;
    // Index 1 is the button after the refusing one. offersDownload is tested as well, because
    // index 1 means a download only in a prompt that offers one. Declining still leads to the
    // other branch, so damaged and unreadable files are logged even when nothing is downloaded.
    if (prompt.offersDownload && answer == 1) {
        auto running = runMaterialize(std::move(partition.downloadable), std::move(partition.damaged),
                                      std::move(partition.unreadable));
        healed = co_await std::move(running);
    } else {
        auto logging = logUndownloadableFiles(std::move(partition.damaged), std::move(partition.unreadable));
        co_await std::move(logging);
    }
    // Cleared only after the run or the logging has ended, which keeps new requests out until the
    // log is written.
    if (self)
        m_runInFlight = false;
    co_return healed;
}

// The run ---------------------------------------------------------------------------------------

std::vector<OperationLogEvent> MaterializeService::skippedFileEvents(const Records& damaged, const Records& unreadable)
{
    // One event for each record, damaged files first. runMaterialize relies on the size of this
    // list to tell skipped files from failed ones.
    std::vector<OperationLogEvent> events;
    for (const coreapi::ImageRecord& record : damaged)
        events.push_back(
            fileEvent(OperationLogSeverity::warning, record.filePath, "materialize_damaged", kDamagedMessage));
    for (const coreapi::ImageRecord& record : unreadable)
        events.push_back(fileEvent(OperationLogSeverity::warning, record.filePath, "materialize_status_unreadable",
                                   kUnreadableMessage));
    return events;
}

// Downloads the files in list order and answers the healed ones. The steps are: reset the visible
// state, open the log run, download, append the events, finish the log run, then announce the
// healed files. If the service is destroyed at a suspension, the coroutine ends with an empty list
// and touches no member afterwards.
QCoro::Task<Records> MaterializeService::runMaterialize(Records downloadable, Records damaged, Records unreadable)
{
    QPointer self(this);
    // The cancel flag and the counters are reset before the run is shown as active, so a receiver
    // of stateChanged never sees a new run with the old run's progress, and an earlier cancel
    // cannot stop this one.
    setCancelRequested(false);
    setProcessedCount(0);
    setTotalCount(int64_t(downloadable.size()));
    setMaterializing(true);
    auto beginning = m_recorder.beginOperationLogRun(OperationLogRunKind::materialize);
    // The id may be empty. The downloads go ahead regardless, and the id is handed on to the
    // recorder as it is.
    const std::optional<int64_t> runId = co_await std::move(beginning);
    if (!self)
        co_return {};

    std::vector<OperationLogEvent> events = skippedFileEvents(damaged, unreadable);
    // Remembered here because failures are later counted as the events added on top of these.
    const size_t skipEvents = events.size();
    // Captures the QPointer and not the service itself, so it can still be called after the
    // service is gone. It then answers true, which tells a running download to stop.
    const std::function<bool()> cancelled = [self] { return !self || self->m_cancelRequested; };
    Records healed;
    std::optional<std::string> stopPath;
    for (const coreapi::ImageRecord& record : downloadable) {
        // Checked before each file, so a cancel that arrives between two downloads takes effect
        // without starting the next one.
        if (m_cancelRequested)
            break;
        DownloadResult result = DownloadResult::failed;
        if (pathIsInsidePhotosLibrary(record.filePath)) {
            // An original inside a photo library comes back only through that library's own
            // download service, which this system does not have: it fails and is recorded.
            result = DownloadResult::failed;
        } else {
            // Asked again before each download, since the provider can stop answering midway
            // through a run. The file at hand is not started and not counted as processed; its
            // path is kept for the log event and the loop ends.
            if (m_services.providerNotResponding()) {
                stopPath = record.filePath;
                break;
            }
            auto downloading = m_services.download(record.filePath, downloadTimeout(record.fileSize), cancelled);
            result = co_await std::move(downloading);
            if (!self)
                co_return {};
        }
        // Healed and failed files both count as processed, so the progress can reach the total
        // even when some fail. A cancelled file is not counted, which places it among the skipped
        // files in the final numbers.
        switch (result) {
        case DownloadResult::healed:
            setProcessedCount(m_processedCount + 1);
            healed.push_back(record);
            break;
        case DownloadResult::cancelled: break;
        case DownloadResult::failed:
            setProcessedCount(m_processedCount + 1);
            events.push_back(
                fileEvent(OperationLogSeverity::error, record.filePath, "materialize_failed", kFailedMessage));
            break;
        }
    }

    // Read before the log is written. A cancel pressed during the suspensions below no longer
    // changes the outcome of a run whose downloads are done.
    const bool wasCancelled = m_cancelRequested;
    // Must be computed before the provider event is added. With 2 skipped and 3 failed files there
    // are 5 events, and 5 - 2 gives 3; one step later the same sum would give 4.
    const size_t failures = events.size() - skipEvents;
    if (stopPath)
        events.push_back(fileEvent(OperationLogSeverity::warning, *stopPath, "cloud_provider_not_responding",
                                   kProviderMessage));
    auto appending = m_recorder.appendOperationLogEvents(runId, std::move(events));
    co_await std::move(appending);
    if (!self)
        co_return {};

    // Builds the summary from the parts that apply, for example "Materialized 3 of 5 · 2 failed ·
    // 1 unchecked". The 5 counts only downloadable files; skipped ones appear as their own parts.
    std::vector<std::string> parts{"Materialized " + std::to_string(healed.size()) + " of " +
                                   std::to_string(downloadable.size())};
    if (failures > 0)
        parts.push_back(std::to_string(failures) + " failed");
    if (stopPath)
        parts.push_back("stopped \u2014 the cloud provider isn't responding");
    for (std::string& part : skippedParts(damaged.size(), unreadable.size()))
        parts.push_back(std::move(part));
    // A stop because of the provider is logged with the same outcome as a cancel by the user.
    const bool cancelledOutcome = wasCancelled || stopPath.has_value();
    const auto downloadCount = int64_t(downloadable.size());
    const auto skippedCount = int64_t(damaged.size() + unreadable.size());
    // After an early stop the files that were never processed count as skipped too. With 10
    // downloadable files, 3 undownloadable ones and a cancel after 4 processed, skipped is 3 + 6 =
    // 9; with the 4 healed or failed files that makes the logged total of 13.
    const int64_t skipped =
        skippedCount + (cancelledOutcome ? std::max<int64_t>(0, downloadCount - m_processedCount) : 0);
    auto finishing = m_recorder.finishOperationLogRun(
        runId, cancelledOutcome ? OperationLogOutcome::cancelled : OperationLogOutcome::completed,
        downloadCount + skippedCount, int64_t(healed.size()), skipped, int64_t(failures), joined(parts));
    co_await std::move(finishing);
    if (!self)
        co_return {};

    // Done after the log run is finished, and only if something came back. The thumbnail build is
    // called before the signal goes out.
    if (!healed.empty()) {
        if (m_services.buildThumbnails)
            m_services.buildThumbnails(healed);
        emit materializeDidComplete();
    }
    // Last step of the run, so the status shows it as active until the log is written and the
    // healed files are announced. The counters keep their final values until the next run resets
    // them.
    setMaterializing(false);
    co_return healed;
}

QCoro::Task<void> MaterializeService::logUndownloadableFiles(Records damaged, Records unreadable)
{
    // Leaves before a log run is opened, so a request with nothing to report adds no empty entry
    // to the log.
    if (damaged.empty() && unreadable.empty())
        co_return;
    QPointer self(this);
    auto beginning = m_recorder.beginOperationLogRun(OperationLogRunKind::materialize);
    const std::optional<int64_t> runId = co_await std::move(beginning);
    // Without a run id there is nothing to attach the events to and no download to carry on with,
    // so the work ends here, unlike in runMaterialize.
    if (!self || !runId)
        co_return;
    auto appending = m_recorder.appendOperationLogEvents(runId, skippedFileEvents(damaged, unreadable));
    co_await std::move(appending);
    if (!self)
        co_return;
    // Every file here is skipped, so the count serves as both total and skipped, with 0 healed and
    // 0 failed. For 2 damaged and 1 unreadable files the summary reads "Nothing downloadable · 2
    // empty or damaged · 1 unchecked" and both counts are 3.
    const auto skipped = int64_t(damaged.size() + unreadable.size());
    const std::string summary = "Nothing downloadable \u00B7 " + joined(skippedParts(damaged.size(), unreadable.size()));
    auto finishing =
        m_recorder.finishOperationLogRun(runId, OperationLogOutcome::completed, skipped, 0, skipped, 0, summary);
    co_await std::move(finishing);
}

QCoro::Task<std::optional<Records>> MaterializeService::recordsForScope(std::vector<std::string> folders,
                                                                        std::vector<std::string> dates)
{
    // An empty list means that nothing was asked for. It differs from nullopt, which callers get
    // when the records could not be gathered in full.
    if (folders.empty() && dates.empty())
        co_return Records{};
    QPointer self(this);
    PagedScopeAccumulator accumulator;
    // Folders and dates are read as separate scopes, each with the other prefix empty. The result
    // is therefore the records of the folders together with those of the dates, not only the
    // records that match both.
    for (const std::string& folder : folders) {
        auto reading = m_services.readScope(folder, std::string(), false);
        accumulator.merge(co_await std::move(reading));
    }
    for (const std::string& date : dates) {
        auto reading = m_services.readScope(std::string(), date, false);
        accumulator.merge(co_await std::move(reading));
    }
    if (!self)
        co_return std::nullopt;
    // Holds a value only when the scopes were read completely; a partial result is never handed
    // out as if it were the whole.
    if (std::optional<Records> records = accumulator.completeRecords())
        co_return records;
    QWidget* parent = m_services.alertParent ? m_services.alertParent() : nullptr;
    // The report is awaited before nullopt is returned, so the caller does not need to tell the
    // user again.
    auto reporting = reportSelectionShortfall(m_recorder, parent, std::move(accumulator), ShortfallKind::materialize);
    co_await std::move(reporting);
    co_return std::nullopt;
}

// Classification ---------------------------------------------------------------------------------

CloudFileClass MaterializeService::cloudFileClass(const std::string& path) const
{
    // Touches the disk on the calling thread; for more than a single path, classify does the same
    // work on the worker.
    return materializeFileClass(path, m_services.isNonLocalVolume);
}

// Answers one entry for each distinct path, so a path given twice is probed twice but appears
// once. The volume test is copied into the work and called on the worker thread, so a function
// supplied as isNonLocalVolume must be able to run there.
QCoro::Task<std::map<std::string, CloudFileClass>> MaterializeService::classify(std::vector<std::string> paths)
{
    // The worker gets copies, never `this`.
    auto work = QtConcurrent::run(&m_probe, [paths = std::move(paths), test = m_services.isNonLocalVolume] {
        std::map<std::string, CloudFileClass> classes;
        for (const std::string& path : paths)
            classes[path] = materializeFileClass(path, test);
        return classes;
    });
    co_return co_await work;
}

// The records stay in this coroutine while only their paths go to the worker. The two are joined
// again by path afterwards, so the order of the records is not affected by the map.
QCoro::Task<MaterializePartition> MaterializeService::partitionForMaterialize(Records records)
{
    std::vector<std::string> paths;
    paths.reserve(records.size());
    for (const coreapi::ImageRecord& record : records)
        paths.push_back(record.filePath);
    auto classifying = classify(std::move(paths));
    const std::map<std::string, CloudFileClass> classes = co_await std::move(classifying);
    co_return partitionRecords(records, classes);
}

QCoro::Task<int64_t> MaterializeService::cloudPlaceholderCount(Records records)
{
    std::vector<std::string> paths;
    for (const coreapi::ImageRecord& record : records)
        paths.push_back(record.filePath);
    // Passes a copy, because the paths are walked again below to count. The count is of records
    // and not of distinct paths: two records that share one placeholder path count as 2.
    auto classifying = classify(paths);
    const std::map<std::string, CloudFileClass> classes = co_await std::move(classifying);
    int64_t count = 0;
    for (const std::string& path : paths)
        if (const auto found = classes.find(path); found != classes.end() && found->second == CloudFileClass::placeholder)
            ++count;
    co_return count;
}

QCoro::Task<bool> MaterializeService::hasCloudPlaceholders(std::vector<int64_t> ids, int64_t limit)
{
    // Cuts the list before the catalogue is asked, which bounds both the query and the disk
    // probes. With 500 ids and a limit of 200 the first 200 remain; a negative limit is raised to
    // 0 and leaves none, so the answer is false without a query.
    if (limit < int64_t(ids.size()))
        ids.resize(size_t(std::max<int64_t>(0, limit)));
    if (ids.empty())
        co_return false;
    QPointer self(this);
    auto reading = m_services.imagesForIds(std::move(ids));
    Records records = co_await std::move(reading);
    if (!self)
        co_return false;
    auto counting = cloudPlaceholderCount(std::move(records));
    // The whole batch is classified before the count is compared, so a placeholder at the front
    // does not shorten the work.
    co_return co_await std::move(counting) > 0;
}

QCoro::Task<bool> MaterializeService::hasMaterializableFiles(std::vector<std::string> folders,
                                                             std::vector<std::string> dates, int64_t limit)
{
    // Scopes are asked one after another and the first hit ends the search, so later scopes cost
    // nothing. The limit applies to each scope: with 3 folders and a limit of 200, up to 600
    // photos may be probed. No scopes at all give false.
    QPointer self(this);
    for (const std::string& folder : folders) {
        auto asking = scopeHasCloudPlaceholders(folder, std::string(), limit);
        if (co_await std::move(asking))
            co_return true;
        // Checked before the next round, which calls a member function again.
        if (!self)
            co_return false;
    }
    for (const std::string& date : dates) {
        auto asking = scopeHasCloudPlaceholders(std::string(), date, limit);
        if (co_await std::move(asking))
            co_return true;
        if (!self)
            co_return false;
    }
    co_return false;
}

QCoro::Task<bool> MaterializeService::scopeHasCloudPlaceholders(std::string pathPrefix, std::string datePrefix,
                                                                int64_t limit)
{
    // Callers pass one prefix and leave the other empty. The limit goes to the catalogue
    // unchanged, so a placeholder beyond that page is not noticed and the answer is false.
    QPointer self(this);
    auto reading = m_services.newestPage(limit, std::move(pathPrefix), std::move(datePrefix));
    Records page = co_await std::move(reading);
    if (!self)
        co_return false;
    auto counting = cloudPlaceholderCount(std::move(page));
    co_return co_await std::move(counting) > 0;
}

}  // namespace ovelmere
