// The downloads of cloud-only files the user agreed to, one drive's files at a time.
#include "app/wholemachine/ingest/WholeMachineGeneralIngest.h"

#include <cmath>
#include <filesystem>

#include <QPointer>
#include <QtConcurrent/QtConcurrentRun>
#include <qcoro/qcorofuture.h>

#include <sys/stat.h>

#include "app/cloud/CloudFileClass.h"
#include "app/infrastructure/queues/BlockingFileQueues.h"
#include "app/savedscan/SavedScanQueue.h"
#include "app/scan/service/ScanService.h"
#include "platform/log/Logger.h"

namespace ovelmere {

namespace {

// Apart from kNoDownloads, which is the error of a single file, each of these texts becomes
// downloadHaltedReason. Once that is set, batches that come later download nothing.
constexpr const char* kCloudStateUnknown =
    "Downloading stopped because Ovelmere could not tell whether a file was still in the cloud. No download was "
    "started for it, and it can be retried.";
constexpr const char* kChangedSinceMeasured =
    "Downloading stopped because a file in the cloud changed after the scan measured it. That file was not "
    "downloaded. Start a New Scan to get a new download estimate to approve.";
constexpr const char* kOutOfRoom =
    "Downloading stopped because the drive was running out of room. Everything downloaded before that is in your "
    "library; free some space and run Scan Everything again to get the rest.";
constexpr const char* kRoomUnreadable =
    "Downloading stopped because Ovelmere could no longer read how much room the drive had. Everything downloaded "
    "before that is in your library; run Scan Everything again to get the rest.";
constexpr const char* kSourceChanged =
    "Downloading stopped because a drive or folder changed after the scan was saved. The details are in View > "
    "Logging.";
// This text and the timeout one below are used only in a run for missing thumbnails; an ordinary
// run goes on to the next file after a timeout.
constexpr const char* kProviderStalled =
    "Downloads for missing thumbnails stopped because a cloud provider is still stalled.";
constexpr const char* kProviderTimedOut = "Downloads for missing thumbnails stopped after a cloud provider timed out.";
constexpr const char* kNoDownloads = "Downloading files that are only in the cloud is not available on this system.";

// What a file is just before its download.
struct FileFacts {
    // Stays 0 when stat fails, so a file that cannot be measured is handled like an empty one and
    // is not downloaded.
    int64_t logicalSizeBytes = 0;
    RoomAnswer disk = RoomAnswer::unknown;
    CloudFileClass currentClass = CloudFileClass::absent;
};

// Without limits every size passes. With limits, a file must have one and may have shrunk but not
// grown: against a saved 100 bytes, 80 and 100 pass, while 101, 0 or a path missing from the map
// fail.
bool withinSavedLimits(const std::optional<std::map<std::string, int64_t>>& limits, const std::string& path,
                       int64_t size)
{
    if (!limits)
        return true;
    const auto found = limits->find(path);
    return found != limits->end() && found->second > 0 && size > 0 && size <= found->second;
}

// Gives the end of a sentence that starts "The download failed: ". The provider's own error comes
// first, then the refusal of an empty file, then a general reason.
std::string failureText(const CloudMaterializeOutcome& outcome)
{
    if (outcome.error)
        return *outcome.error;
    if (outcome.refusal == CloudMaterializeRefusal::damagedZeroByte)
        return "the file in the cloud is empty or was never uploaded.";
    return "its cloud state could not be read.";
}

}  // namespace

// A path counts as lacking a thumbnail unless its cached picture really decodes. If the services
// are missing altogether, every path is returned. The tests run in this order so that neither
// function is called before it is known to be set. Decoding may block, so the caller runs this on
// a worker queue.
std::vector<std::string> WholeMachineGeneralIngest::pathsWithoutThumbnail(
    const std::vector<std::string>& paths, const std::optional<ScanThumbnailServices>& thumbnails)
{
    std::vector<std::string> without;
    for (const std::string& path : paths)
        if (!thumbnails || !thumbnails->cacheURL || !thumbnails->decodes ||
            !thumbnails->decodes(thumbnails->cacheURL(path)))
            without.push_back(path);
    return without;
}

// Returns nothing when the file may be downloaded, otherwise the text of the first problem found:
// no saved drive, a different drive at that root, or a changed path.
std::optional<std::string> WholeMachineGeneralIngest::savedSourceProblem(const ScanWorklistStore& store,
                                                                         const std::string& driveRoot,
                                                                         const std::string& path)
{
    // The file's own drive: the one its group came from, else the deepest saved drive holding the
    // path. Drives mounted below another ("/" holds them all) must not be judged as that one.
    const WholeMachineDiscoveryRoot* drive = nullptr;
    for (const WholeMachineDiscoveryRoot& root : store.header().roots) {
        const std::string& r = root.rootPath;
        // An exact match with the group's own root ends the search, even if a deeper saved root
        // also holds the path.
        if (r == driveRoot) {
            drive = &root;
            break;
        }
        // The added slash keeps "/media/u/Cards/x" from matching "/media/u/Card". "/" is used as
        // it is, since "//" would match no ordinary path. Among the roots that match the longest
        // wins, so a file on the card is judged by "/media/u/Card" and not by "/".
        if ((path == r || path.starts_with(r == "/" ? r : r + "/")) && (!drive || r.size() > drive->rootPath.size()))
            drive = &root;
    }
    if (!drive)
        return std::string("The file no longer lies under a drive the scan saved.");
    // The drive is confirmed before the path, because a matching path on another drive mounted at
    // the same root would prove nothing about the saved file.
    if (const auto failure = store.confirmSameDrive(drive->rootPath))
        return failure->description();
    if (const auto failure = ScanWorklistStore::revalidateSavedPath(path, drive->rootPath))
        return failure->description();
    return std::nullopt;
}

// Adds a row to the operation log for one file. Nothing is kept without a log run, and after
// kRowCap rows further failures are only counted as suppressed. The drive's tally is kept by the
// caller, so its numbers do not depend on this cap.
void WholeMachineGeneralIngest::recordMaterializeFailure(const std::string& path, const std::string& message)
{
    if (!m_state.materializeLogRunId)
        return;
    if (m_state.materializeFailureRowsWritten >= int64_t(kRowCap)) {
        ++m_state.materializeFailureRowsSuppressed;
        return;
    }
    ++m_state.materializeFailureRowsWritten;
    m_state.materializeLogEvents.push_back({.severity = OperationLogSeverity::error,
                                            .filePath = path,
                                            .reasonCode = "materialize_failed",
                                            .message = message,
                                            .readsFileFacts = true});
}

// Takes one drive's cloud-only files through choosing, waiting for the turn, downloading, reading
// and storing, then counts what stayed in the cloud. The tally and the sets behind the pointers
// must outlive the coroutine, which uses them after suspending; only thumbnailDownloads is tested
// for null.
QCoro::Task<void> WholeMachineGeneralIngest::bringDownCloudFiles(std::vector<WholeMachineCandidate> candidates,
                                                                 bool consented, std::vector<std::string> cloudOnly,
                                                                 WholeMachineIngestDriveTally* tally,
                                                                 std::shared_ptr<WholeMachineDiscoveryCancelToken> token,
                                                                 std::vector<WholeMachineFileFailure>* failures,
                                                                 std::set<std::string>* cloudOnlyPaths,
                                                                 std::set<std::string>* thumbnailDownloads)
{
    // The object can be destroyed while the coroutine is suspended. After each co_await this
    // pointer is tested before any member is touched, and a new await needs the same test.
    QPointer self(this);
    // Cloud-only files the user agreed to download are brought down one at a time, then read and
    // added like the rest. The others stay in the cloud for a later run, as do, for missing
    // thumbnails, the files whose thumbnail is usable.
    if (!consented) {
        cloudOnlyPaths->insert(cloudOnly.begin(), cloudOnly.end());
        tally->skippedCloudOnly += int64_t(cloudOnly.size());
        co_return;
    }
    std::vector<std::string> toDownload = cloudOnly;
    if (m_state.materializeForMissingThumbnails && !cloudOnly.empty()) {
        // Works on copies of the paths and services, so the worker never reaches into this object.
        auto choosing = QtConcurrent::run(&blockingWholeMachineScanQueue(),
                                          [paths = cloudOnly, thumbnails = m_services.thumbnails] {
                                              return pathsWithoutThumbnail(paths, thumbnails);
                                          });
        toDownload = co_await std::move(choosing);
        if (!self)
            co_return;
        // Files with a usable thumbnail are noted as staying in the cloud. They are also part of
        // the skipped count at the end, which starts from the full cloudOnly list.
        const std::set<std::string> without(toDownload.begin(), toDownload.end());
        for (const std::string& path : cloudOnly)
            if (!without.contains(path))
                cloudOnlyPaths->insert(path);
    }
    // An earlier batch may have halted downloading. Clearing the list here also avoids waiting for
    // a turn that would not be used.
    if (m_state.downloadHaltedReason || m_state.metadataStopReason)
        toDownload.clear();
    CloudDownloads brought;
    int64_t stillOnline = 0;
    // One drive downloads at a time: the turn is held until its files are stored.
    std::shared_ptr<InMemoryTurn> turn;
    if (!toDownload.empty()) {
        // The shared copy keeps the turn alive even if this object goes away while waiting.
        turn = m_downloadTurn;
        auto waiting = turn->acquire();
        co_await std::move(waiting);
        if (!self)
            co_return;
    }
    // A shared_ptr runs its deleter even when it holds null, so from here on each way out of the
    // coroutine gives the turn back. The early returns below rely on this.
    const std::shared_ptr<void> releasing(nullptr, [turn](void*) {
        if (turn)
            turn->release();
    });
    // The halt is tested again because another drive may have set it while this one waited for its
    // turn.
    if (!toDownload.empty() && !m_state.downloadHaltedReason && !m_state.metadataStopReason) {
        // The sizes the walk measured for the placeholders it saw are the ones the user approved;
        // a walk that measured none sets no limits.
        std::map<std::string, int64_t> limits;
        if (!m_state.materializeForMissingThumbnails)
            for (const WholeMachineCandidate& candidate : candidates)
                if (candidate.placeholderClass == WholeMachineCandidate::PlaceholderClass::placeholder &&
                    candidate.logicalSizeBytes > 0)
                    limits[candidate.path] = candidate.logicalSizeBytes;
        // An empty map would refuse every file, so it is turned into "no limits". The limits sit
        // in the shared state, where downloadCloudFiles reads them; holding the turn keeps another
        // drive from replacing them.
        m_state.savedCloudLimits = limits.empty() ? std::nullopt : std::optional(std::move(limits));
        auto downloading = downloadCloudFiles(toDownload, tally, token);
        brought = co_await std::move(downloading);
        if (!self)
            co_return;
        // Cleared before the turn is given up, so these limits cannot be applied to the next
        // drive.
        m_state.savedCloudLimits.reset();
        if (thumbnailDownloads && m_state.materializeForMissingThumbnails)
            thumbnailDownloads->insert(brought.local.begin(), brought.local.end());
    }
    if (!brought.local.empty()) {
        // The usual number of lanes, or the set limit if that is lower; the call below raises
        // anything under 1 to a single lane.
        const int64_t lanes = std::min(kDownloadedReadingLanes, m_laneLimit.value_or(kDownloadedReadingLanes));
        auto reading = readBatch(brought.local, std::max<int64_t>(lanes, 1));
        RawBatchResult downloaded = co_await std::move(reading);
        if (!self)
            co_return;
        tally->extracted += int64_t(downloaded.entries.size());
        recordMetadataFailures(downloaded.failures, *tally);
        noteReadFailures(downloaded, failures);
        auto unreadableAgain = recordUnreadableFiles(downloaded.unreadable, tally);
        co_await std::move(unreadableAgain);
        if (!self)
            co_return;
        // The download reported these files as local, but reading found them to be placeholders
        // still. They go back into the skipped count below.
        stillOnline = int64_t(downloaded.placeholders.size());
        tally->downloadStillPlaceholder += stillOnline;
        // Files just brought down are stored whatever the cancel token says.
        const int64_t readCount = int64_t(downloaded.entries.size());
        auto storingDownloaded = storeReadFiles(std::move(downloaded.entries), tally, token, false);
        const int64_t handed = co_await std::move(storingDownloaded);
        if (!self)
            co_return;
        noteVideoSubstitutions(downloaded.videoNotes, std::min(handed, readCount));
    }
    // Everything not brought down counts as skipped, including files that failed, timed out or
    // were never tried. With 10 cloud-only files, 1 empty, 6 brought down and 1 of those still
    // online, 10 - 1 - (6 - 1) gives 4.
    tally->skippedCloudOnly += std::max<int64_t>(
        0, int64_t(cloudOnly.size()) - brought.zeroBytes - (int64_t(brought.local.size()) - stillOnline));
}

// Downloads the files strictly one after another, checking each just before it starts. An empty
// file is passed over, while any other failed check ends the loop, because it casts doubt on the
// files that follow too. What was brought down before a stop is still returned, so the caller can
// store it.
QCoro::Task<WholeMachineGeneralIngest::CloudDownloads> WholeMachineGeneralIngest::downloadCloudFiles(
    std::vector<std::string> paths, WholeMachineIngestDriveTally* tally,
    std::shared_ptr<WholeMachineDiscoveryCancelToken> token)
{
    QPointer self(this);
    CloudDownloads result;
    // Only records the reason; each use has to be followed by a break. The second argument says
    // whether the progress text is refreshed at once.
    const auto stop = [this](const char* reason, bool posts) {
        m_state.downloadHaltedReason = reason;
        if (posts)
            refreshProgressText();
    };
    const auto hasRoom = m_services.hasRoom;
    for (const std::string& path : paths) {
        if (isCancelled(token))
            break;
        // Measured anew for each file, since every download uses up room and the file may have
        // changed since the walk. It runs on the blocking queue because stat on an absent drive
        // can hang.
        auto measuring = QtConcurrent::run(&blockingWholeMachineScanQueue(), [path, hasRoom] {
            FileFacts facts;
            struct stat status {};
            if (::stat(path.c_str(), &status) == 0)
                facts.logicalSizeBytes = int64_t(status.st_size);
            facts.disk = hasRoom ? hasRoom(facts.logicalSizeBytes, path) : DiskSpace::hasRoom(facts.logicalSizeBytes, path);
            facts.currentClass = classifyCloudFile(path);
            return facts;
        });
        const FileFacts facts = co_await std::move(measuring);
        if (!self)
            co_return result;
        // Must come before the limit check, which refuses a size of 0 and would halt the whole run
        // over one empty file.
        if (facts.logicalSizeBytes < 1) {
            ++tally->skippedDamaged;
            ++result.zeroBytes;
            continue;
        }
        // A file that has become local in the meantime goes on as well and is counted as brought
        // down if the download reports that it is no placeholder.
        if (facts.currentClass != CloudFileClass::local && facts.currentClass != CloudFileClass::placeholder) {
            stop(kCloudStateUnknown, true);
            break;
        }
        if (!withinSavedLimits(m_state.savedCloudLimits, path, facts.logicalSizeBytes)) {
            stop(kChangedSinceMeasured, true);
            break;
        }
        // Lacking room and not knowing the room both stop the run, but with different advice to
        // the user.
        if (facts.disk == RoomAnswer::noRoom) {
            stop(kOutOfRoom, true);
            break;
        }
        if (facts.disk == RoomAnswer::unknown) {
            stop(kRoomUnreadable, true);
            break;
        }
        // Only a run with a saved scan has something to compare against. The store is copied, so
        // the check on the other queue does not use the member.
        if (const std::optional<ScanWorklistStore> store = m_bulkScanStore) {
            auto validating = runOnSavedScanQueue<std::optional<std::string>>(
                [store = *store, drive = tally->rootPath, path] { return savedSourceProblem(store, drive, path); });
            const std::optional<std::string> change = co_await std::move(validating);
            if (!self)
                co_return result;
            if (change) {
                // Unlike the other stops before a download, this one also keeps a detail text,
                // logs it and adds a failure row for the file.
                m_state.downloadHaltedReason = kSourceChanged;
                m_state.downloadHaltedDetail = "The saved source changed before downloading: " + *change;
                platform::Logger(std::string(platform::kAppLogSubsystem), "Scan")
                    .error("Scan: downloading stopped. " + *m_state.downloadHaltedDetail);
                recordMaterializeFailure(path, *m_state.downloadHaltedDetail);
                break;
            }
        }
        // Asked again because the awaits above may have taken a while, and a cancelled scan should
        // not start another download.
        if (isCancelled(token))
            break;
        if (m_state.materializeForMissingThumbnails && m_services.cloudProviderStalled &&
            m_services.cloudProviderStalled()) {
            stop(kProviderStalled, false);
            break;
        }

        // Counted only after all checks have passed, so a file that stopped the run is not among
        // the attempts.
        ++tally->downloadAttempted;
        m_state.downloadCurrentName = std::filesystem::path(path).filename().string();
        refreshProgressText();
        // The time allowed, in seconds, depends on the size of the file and reappears in the
        // timeout message.
        const double limit = cloudDownloadTimeout(facts.logicalSizeBytes);
        // This failure stands when there is no download service, so the file is still counted and
        // logged like any other failed one.
        CloudMaterializeOutcome outcome{.kind = CloudMaterializeOutcome::Kind::failed, .error = kNoDownloads};
        if (m_services.downloadCloudFile) {
            auto downloading = m_services.downloadCloudFile(path, limit, [token] { return isCancelled(token); });
            outcome = co_await std::move(downloading);
            if (!self)
                co_return result;
        }
        // Progress moves on whatever the outcome, including failures; downloadBytesHealed below
        // grows only for files that are now local.
        ++m_state.downloadProcessed;
        m_state.downloadBytesDone = saturatingAdd(m_state.downloadBytesDone, facts.logicalSizeBytes);
        using Kind = CloudMaterializeOutcome::Kind;
        switch (outcome.kind) {
        case Kind::materialized:
        case Kind::notPlaceholder:
            ++tally->downloadHealed;
            tally->downloadBytesHealed = saturatingAdd(tally->downloadBytesHealed, facts.logicalSizeBytes);
            result.local.push_back(path);
            break;
        case Kind::cancelled:
            ++tally->downloadCancelled;
            break;
        // A timeout is not final: the provider may finish later. In a run for missing thumbnails
        // it halts everything, otherwise the loop carries on with the next file.
        case Kind::timedOut:
            if (m_state.materializeForMissingThumbnails)
                m_state.downloadHaltedReason = kProviderTimedOut;
            ++tally->downloadTimedOut;
            recordMaterializeFailure(path, "Still in the cloud after waiting " + std::to_string(std::lround(limit)) +
                                               " seconds. The download may still be finishing in the background — "
                                               "running Scan Everything again will pick it up once it is local.");
            break;
        case Kind::failed:
            ++tally->downloadFailed;
            recordMaterializeFailure(path, "The download failed: " + failureText(outcome));
            break;
        }
        refreshProgressText();
        // The breaks inside the switch leave only the switch, so a halt set there has to be acted
        // on here.
        if (m_state.materializeForMissingThumbnails && m_state.downloadHaltedReason)
            break;
    }
    m_state.downloadCurrentName.clear();
    co_return result;
}

}  // namespace ovelmere
