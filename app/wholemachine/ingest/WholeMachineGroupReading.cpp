// The reading of a group's new files: the reading lanes, the remote-volume memo, the records made
// from the walk's facts and what a reading tells the run.
#include "app/wholemachine/ingest/WholeMachineGeneralIngest.h"

#include <chrono>

#include <QPointer>
#include <QThread>
#include <QtConcurrent/QtConcurrentRun>
#include <qcoro/qcorofuture.h>

#include "app/infrastructure/queues/BlockingFileQueues.h"
#include "app/scan/records/FileFactsRecords.h"
#include "app/scan/service/ScanService.h"
#include "platform/volumes/MountTable.h"

namespace ovelmere {

namespace {

using Clock = std::chrono::steady_clock;

// Days from 1 January 1970 to 1 January 2001: 31 * 365 + 8 leap days = 11,323, times 86,400
// seconds. `readChecked` adds it to the walk's dates, which count from 2001, so a date of 0
// becomes 978,307,200.
constexpr double kSecondsFrom1970To2001 = 978'307'200;

bool alwaysRead(const std::string& extension)
{
    // The comparison is exact, so the extension must come in lower case and without its dot; "MOV"
    // or ".mov" would not match.
    return extension == "mov" || extension == "mp4" || extension == "m4v" || extension == "mxf";
}

// A drive is remote when the mount holding it is a network file system.
bool mountedFromNetwork(const std::string& root)
{
    // A root that no mount holds counts as local.
    const auto mount = platform::mountContaining(platform::currentMounts(), root);
    return mount && platform::isNetworkFileSystem(mount->fsType);
}

}  // namespace

int64_t WholeMachineGeneralIngest::readingLanes(bool remoteVolume) const
{
    // `m_laneLimit` is a drive's share while the in-memory run reads several drives at once;
    // without one, only the volume and the processor count decide.
    const int64_t processors = m_services.processors ? m_services.processors() : QThread::idealThreadCount();
    return WholeMachineIngestPacing::readingLanes(remoteVolume, processors, m_laneLimit);
}

QCoro::Task<bool> WholeMachineGeneralIngest::liesOnRemoteVolume(std::string root)
{
    // A remembered answer comes back without a trip to the queue, so only a root's first group
    // pays for the question.
    if (const auto known = m_remoteVolumes.find(root); known != m_remoteVolumes.end())
        co_return known->second;
    // The service can go while the question is out. The task therefore works on copies of the root
    // and the test, and `self` is checked before the memo is written.
    QPointer self(this);
    auto measuring = QtConcurrent::run(&blockingWholeMachineScanQueue(), [root, test = m_services.remoteVolume] {
        return test ? test(root) : mountedFromNetwork(root);
    });
    const bool remote = co_await std::move(measuring);
    // `emplace` keeps the entry already there when two lanes asked about the same root at the same
    // time.
    if (self)
        m_remoteVolumes.emplace(root, remote);
    co_return remote;
}

QCoro::Task<RawBatchResult> WholeMachineGeneralIngest::readBatch(std::vector<std::string> paths, int64_t lanes)
{
    // Nothing to read gives an empty result without calling any reader.
    if (paths.empty())
        co_return RawBatchResult{};
    if (m_services.readFiles) {
        auto reading = m_services.readFiles(std::move(paths), lanes);
        co_return co_await std::move(reading);
    }
    if (!m_services.scanService)
        co_return RawBatchResult{};
    auto reading = m_services.scanService->extractRawBatch(std::move(paths), lanes, true, false, false);
    co_return co_await std::move(reading);
}

void WholeMachineGeneralIngest::noteVideoSubstitutions(const std::vector<VideoNote>& notes, int64_t storedCount)
{
    // `position` ties each note to its record in the reading, which is what `storedCount` is
    // compared with; a note's place in `notes` would not do, since only some records are videos.
    std::vector<PendingBatchVideo> videos;
    videos.reserve(notes.size());
    for (const VideoNote& note : notes)
        videos.push_back({.position = note.entryIndex, .path = note.path, .substitutions = note.substitutions});
    m_state.videoSubstitutionWarnings.append(videoSubstitutionWarnings(videos, storedCount));
}

void WholeMachineGeneralIngest::noteReadFailures(const RawBatchResult& raw,
                                                 std::vector<WholeMachineFileFailure>* failures)
{
    if (!failures)
        return;
    // A metadata failure that stops the import leaves its file pending; the unreadable files below
    // keep the default and do not.
    for (const ImportMetadataFailure& failure : raw.failures)
        failures->push_back({.path = failure.path,
                             .reason = failure.failure.message,
                             .keepsPending = failure.failure.stopsImport});
    for (const std::string& path : raw.unreadable) {
        // A missing reason and an empty one both get the general sentence, so no failure goes out
        // without a text.
        const auto reason = raw.unreadableReasons.find(path);
        failures->push_back({.path = path,
                             .reason = reason != raw.unreadableReasons.end() && !reason->second.empty()
                                           ? reason->second
                                           : std::string("The file could not be read.")});
    }
}

QCoro::Task<WholeMachineGeneralIngest::GroupRead> WholeMachineGeneralIngest::readChecked(
    GroupRead read, WholeMachineIngestDriveTally* tally, std::vector<WholeMachineFileFailure>* failures)
{
    QPointer self(this);
    // `read` is held by value in the coroutine's frame, so these references stay valid across the
    // awaits below.
    const Group& group = read.group;
    const std::vector<std::string>& fresh = read.fresh;

    // Files whose size and dates the walk measured are catalogued from those facts unread;
    // videos are always read.
    std::map<std::string, FinderFileFacts> measured;
    // A file without dates, with a size below 1 byte or with a video extension stays out of
    // `measured` and is therefore read.
    for (const WholeMachineCandidate& candidate : group.candidates)
        if (candidate.plainFileDates && candidate.logicalSizeBytes >= 1 && !alwaysRead(candidate.extensionLowered))
            measured[candidate.path] = {.path = candidate.path,
                                        .sizeBytes = uint64_t(candidate.logicalSizeBytes),
                                        .created = candidate.plainFileDates->created + kSecondsFrom1970To2001,
                                        .modified = candidate.plainFileDates->modified + kSecondsFrom1970To2001};
    std::vector<FinderFileFacts> facts;
    std::vector<std::string> toRead;
    // Going through `fresh`, not the candidates, leaves out files that are already catalogued and
    // keeps the order in both lists.
    for (const std::string& path : fresh) {
        if (const auto found = measured.find(path); found != measured.end())
            facts.push_back(found->second);
        else
            toRead.push_back(path);
    }

    bool remote = false;
    // The volume question can block on its queue, so it is asked only when something has to be
    // read.
    if (!toRead.empty()) {
        auto measuring = liesOnRemoteVolume(group.rootPath);
        remote = co_await std::move(measuring);
        if (!self)
            co_return read;
    }
    const auto readStarted = Clock::now();
    RawBatchResult& raw = read.raw;
    if (!toRead.empty()) {
        auto reading = readBatch(std::move(toRead), readingLanes(remote));
        raw = co_await std::move(reading);
    }
    // No member is used between the reading and this step, so one check of `self` after both is
    // enough.
    auto making = factOnlyRecords(std::move(facts));
    read.factRecords = co_await std::move(making);
    if (!self)
        co_return read;
    // Pace is kept only for runs with a saved scan; the time covers the reading and the making of
    // the fact records.
    if (m_bulkScanStore)
        paceEntry(group.rootPath).reading += std::chrono::duration<double>(Clock::now() - readStarted).count();

    // Both kinds count as extracted: 40 entries read and 10 records from facts add 50.
    tally->extracted += int64_t(raw.entries.size() + read.factRecords.size());
    recordMetadataFailures(raw.failures, *tally);
    noteReadFailures(raw, failures);
    // Set even when every reading failed, because `storeGroup` also records the unreadable and the
    // cloud-only files.
    read.stores = true;
    co_return read;
}

}  // namespace ovelmere
