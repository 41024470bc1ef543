#include "app/export/CopyService.h"

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <coroutine>
#include <cstring>
#include <mutex>
#include <set>
#include <span>
#include <thread>
#include <utility>
#include <variant>

#include <QPointer>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>
#include <QtConcurrent/qtconcurrenttask.h>
#include <qcoro/qcorofuture.h>
#include <qcoro/qcorosignal.h>

#include "app/export/CopyAttempt.h"
#include "app/export/SourceSkips.h"
#include "app/export/StagedWrite.h"
#include "app/infrastructure/queues/AdmissionDeadline.h"
#include "app/infrastructure/queues/BlockingFileQueues.h"
#include "app/operationlog/records/OperationLogRecorder.h"
#include "platform/files/FileMoves.h"

namespace ovelmere {

namespace fs = std::filesystem;

namespace {

OperationLogEvent failureEvent(const CopyFailureRecord& record)
{
    OperationLogEvent event{.severity = OperationLogSeverity::error,
                            .filePath = record.path,
                            .reasonCode = failureReasonCode(record.reason),
                            .message = std::string("Copy failed — ") + failureReasonWords(record.reason) + ".",
                            .readsFileFacts = true};
    if (record.reason == FailureReason::destinationOccupied && record.destinationPath) {
        event.filePath = record.destinationPath;
        event.message = "Not copied — a file already exists here, so '" + record.path +
                        "' was left where it was. Nothing was overwritten.";
    }
    return event;
}

// What one group's slots came to.
struct GroupOutcome {
    std::vector<CopiedPair> pairs{};
    std::vector<CopyFailureRecord> failures{};
    std::vector<std::string> onlineOnlyFiles{};
    std::vector<std::string> errors{};
    std::optional<std::string> lastError{};
    int64_t partialCount = 0;
    std::vector<fs::path> writtenFolders{};
};

// Fills a group's slots in order from its candidates, one attempt at a time, so that the caller
// can ask the editor saves about each destination just before its attempt: each slot from the
// first candidate left that copies; a failed attempt or a source passed over stays pending for a
// later slot that runs out of candidates; an occupied destination or an editor save's
// reservation ends the slot.
class GroupFiller {
public:
    struct Request {
        fs::path destinationFile{};
        std::string candidate{};
    };

    GroupFiller(const CopyGroup& group, const fs::path& destination) : m_group(group), m_destination(destination) {}

    // The attempt the current slot needs; none once every slot has ended. Slots that have no
    // candidate left end here.
    std::optional<Request> next()
    {
        while (m_slot < m_group.destinationRelativePaths.size()) {
            if (m_cursor < m_group.candidates.size())
                return Request{destinationFile(), m_group.candidates[m_cursor]};
            // No candidate left for this slot: the oldest problem of the group stands for it.
            if (!m_pendingOnlineOnly.empty()) {
                skipSlot();
            } else if (!m_pending.empty()) {
                CopyFailureRecord record = m_pending.front();
                m_pending.erase(m_pending.begin());
                failSlot(std::move(record));
            } else {
                failSlot({.path = candidateAtSlot(), .reason = FailureReason::unknown});
            }
        }
        return std::nullopt;
    }

    // An editor save owns the current slot's destination: the slot fails, the cursor stays.
    void reserved()
    {
        m_outcome.errors.push_back("Skipped '" + destinationFile().string() +
                                   "' because an editor save still owns that destination.");
        failSlot({.path = candidateAtSlot(), .reason = FailureReason::destinationError});
    }

    // The outcome of the attempt `next` asked for.
    void attempted(const CopyService::Attempt& attempt)
    {
        const std::string candidate = m_group.candidates[m_cursor++];
        const bool lastCandidate = m_cursor >= m_group.candidates.size();
        if (!attempt.stagedWriteUsed)
            ++m_outcome.partialCount;
        switch (attempt.kind) {
        case CopyService::Attempt::Kind::copied:
            m_outcome.pairs.push_back({.sourcePath = candidate, .destinationRelativePath = relativePath()});
            m_outcome.writtenFolders.push_back(destinationFile().parent_path());
            endSlot();
            break;
        case CopyService::Attempt::Kind::destinationOccupied:
            m_outcome.errors.push_back(attempt.message);
            m_outcome.lastError = attempt.message;
            failSlot({.path = candidate,
                      .reason = FailureReason::destinationOccupied,
                      .destinationPath = destinationFile().string()});
            break;
        case CopyService::Attempt::Kind::directoryFailed:
        case CopyService::Attempt::Kind::copyFailed:
            m_outcome.errors.push_back(attempt.message);
            m_outcome.lastError = attempt.message;
            m_pending.push_back({.path = candidate, .reason = attempt.reason});
            m_attemptFailed = true;
            if (lastCandidate)
                failWithLatestPending();
            break;
        case CopyService::Attempt::Kind::onlineOnlyPlaceholder:
            m_pendingOnlineOnly.push_back(candidate);
            if (!lastCandidate)
                break;
            if (m_attemptFailed && !m_pending.empty())
                failWithLatestPending();
            else
                skipSlot();
            break;
        }
    }

    GroupOutcome take() { return std::move(m_outcome); }

private:
    const std::string& relativePath() const { return m_group.destinationRelativePaths[m_slot]; }
    fs::path destinationFile() const { return m_destination / relativePath(); }
    std::string candidateAtSlot() const
    {
        return m_slot < m_group.candidates.size() ? m_group.candidates[m_slot] : std::string();
    }
    void endSlot()
    {
        ++m_slot;
        m_attemptFailed = false;
    }
    void failSlot(CopyFailureRecord record)
    {
        m_outcome.failures.push_back(std::move(record));
        endSlot();
    }
    void failWithLatestPending()
    {
        CopyFailureRecord record = m_pending.back();
        m_pending.pop_back();
        failSlot(std::move(record));
    }
    void skipSlot()
    {
        m_outcome.onlineOnlyFiles.push_back(m_pendingOnlineOnly.front());
        m_pendingOnlineOnly.erase(m_pendingOnlineOnly.begin());
        endSlot();
    }

    const CopyGroup& m_group;
    const fs::path& m_destination;
    GroupOutcome m_outcome{};
    std::vector<CopyFailureRecord> m_pending{};
    std::vector<std::string> m_pendingOnlineOnly{};
    size_t m_slot = 0;
    size_t m_cursor = 0;
    bool m_attemptFailed = false;  // an attempt for the current slot failed
};

// Copies a group without asking anyone. Blocks.
GroupOutcome copyGroupNow(const CopyGroup& group, const fs::path& destination, StagedWrite::StagingFolders& staging)
{
    GroupFiller filler(group, destination);
    while (const std::optional<GroupFiller::Request> request = filler.next())
        filler.attempted(CopyService::copyFileOperation(request->candidate, request->destinationFile, &staging));
    return filler.take();
}

// Files copied at once. Each flush waits on the disk, so several in flight let the file system
// commit them together instead of one after another.
constexpr int kParallelCopies = 16;

// Attempts a run keeps in flight: their copies are written while no flush runs, then flushed and
// named together, as many at once as the copy queue has threads. On ext4 without a journal,
// making files while others are being flushed costs several times the processor time of making
// them apart. Each waiting copy holds a descriptor, so the lanes take a quarter of the process's
// allowance (never fewer than kParallelCopies). A Stop passes over the copies still queued.
constexpr size_t kCopyLanes = 1024;

// Bytes of waiting copies that start a flush at once, while others are still being written.
constexpr int64_t kFlushBytes = int64_t(256) << 20;
// About how long a written copy waits for a flush while others are still being written.
constexpr std::chrono::milliseconds kFlushDelay{250};

size_t copyLanes()
{
    rlimit files{};
    if (::getrlimit(RLIMIT_NOFILE, &files) != 0 || files.rlim_cur == RLIM_INFINITY)
        return kCopyLanes;
    return std::clamp<size_t>(static_cast<size_t>(files.rlim_cur / 4), kParallelCopies, kCopyLanes);
}

// Flushes the folders that received files, and the folders above them up to `destination`, so
// that the new names survive a power cut too. Blocks.
void flushWrittenFolders(const std::set<fs::path>& written, const fs::path& destination)
{
    fs::path root = destination.lexically_normal();
    if (!root.has_filename())
        root = root.parent_path();
    std::set<fs::path> folders;
    for (const fs::path& each : written) {
        fs::path folder = each.lexically_normal();
        while (folders.insert(folder).second && folder != root && folder.parent_path() != folder)
            folder = folder.parent_path();
    }
    for (const fs::path& folder : folders)
        (void)platform::fsyncFolder(folder);  // the files are in place either way
}

// Copies the groups of a batch, several at a time, and returns their outcomes in order. Each
// file is flushed before it gets its name; the batch's folders are flushed once at the end. Blocks.
std::vector<GroupOutcome> copyGroupBatch(std::span<const CopyGroup> groups, const fs::path& destination)
{
    std::vector<GroupOutcome> outcomes(groups.size());
    std::mutex claiming;
    size_t next = 0;
    auto work = [&] {
        // A staging folder per worker, so that the workers do not queue on one folder's lock.
        StagedWrite::StagingFolders staging;
        for (;;) {
            size_t index = 0;
            {
                std::lock_guard lock(claiming);
                if (next >= groups.size())
                    return;
                index = next++;
            }
            outcomes[index] = copyGroupNow(groups[index], destination, staging);
        }
    };
    const int workers = static_cast<int>(std::min<size_t>(groups.size(), kParallelCopies));
    std::vector<std::thread> threads;
    for (int worker = 1; worker < workers; ++worker)
        threads.emplace_back(work);
    work();
    for (std::thread& thread : threads)
        thread.join();
    std::set<fs::path> written;
    for (const GroupOutcome& outcome : outcomes)
        written.insert(outcome.writtenFolders.begin(), outcome.writtenFolders.end());
    flushWrittenFolders(written, destination);
    return outcomes;
}

// Slots per batch: a batch is copied at once and reported when it ends, so it grows while its
// runs are short and shrinks when they are long, to keep the progress moving about four times a
// second.
class BatchSizer {
public:
    // The end of the batch that begins at group `from`.
    size_t batchEnd(const std::vector<CopyGroup>& groups, size_t from)
    {
        m_started = std::chrono::steady_clock::now();
        m_batchSlots = 0;
        size_t end = from;
        while (end < groups.size() && m_batchSlots < m_slots)
            m_batchSlots += std::max<size_t>(1, groups[end++].destinationRelativePaths.size());
        return end;
    }
    void batchDone()
    {
        const auto elapsed = std::chrono::steady_clock::now() - m_started;
        if (elapsed < std::chrono::milliseconds(250) && m_batchSlots >= m_slots)
            m_slots = std::min<size_t>(m_slots * 2, 2048);
        else if (elapsed > std::chrono::seconds(1))
            m_slots = std::max<size_t>(m_slots / 2, kParallelCopies);
    }

private:
    size_t m_slots = 2 * kParallelCopies;
    size_t m_batchSlots = 0;
    std::chrono::steady_clock::time_point m_started{};
};

}  // namespace

struct CopyService::Run : std::enable_shared_from_this<CopyService::Run> {
    std::vector<CopyGroup> groups{};
    int64_t totalSelected = 0;
    fs::path destination{};
    int64_t identicalSkipped = 0;
    std::vector<std::string> identicalFiles{};
    bool copyAndImport = false;
    std::vector<coreapi::ImageRecord> sourceRecords{};
    // Copy and Import's curation claim: no backup or restore starts until its copies are catalogued.
    std::optional<CatalogueCurationLease::Claim> claim{};

    std::shared_ptr<AdmissionCancellationToken> cancellation = std::make_shared<AdmissionCancellationToken>();
    AdmissionSettleSignal done{};
    bool ended = false;

    // The copying lanes' shared state, on the main thread: the next group to claim, each
    // group's outcome once it is done, and the staging folder sets the lanes share.
    size_t nextGroup = 0;
    int lanesRunning = 0;
    std::vector<std::optional<GroupOutcome>> outcomes{};
    std::vector<std::shared_ptr<StagedWrite::StagingFolders>> staging{};

    // The run's merge step, while it waits for a lane; it is resumed from the event loop, once
    // per wait however many lanes report meanwhile, and looks at every outcome when it resumes.
    QObject wakeContext{};
    std::coroutine_handle<> merger{};
    struct LaneReport {
        Run& run;
        bool await_ready() const noexcept { return false; }
        void await_suspend(std::coroutine_handle<> waiting) noexcept { run.merger = waiting; }
        void await_resume() const noexcept {}
    };
    LaneReport laneReport() { return {*this}; }

    // The flush gate, on the main thread: the copies written without a name that wait for their
    // flush and their bytes, how many attempts are still writing, and how many flushes are under
    // way. A flush starts once nothing is being written and no other flush runs, and its lanes
    // write again only once it has ended; or at once when the copies waiting hold kFlushBytes;
    // or, while others are still being written (a long video), once a copy has waited about
    // kFlushDelay (longer when a flush is under way), so that finished copies do not pile up
    // unnamed behind it and the progress of the groups before it goes on.
    struct WaitingCopy {
        std::shared_ptr<StagedWrite::PendingFile> file{};
        std::string source{};
        Attempt* result = nullptr;
        std::coroutine_handle<> lane{};
    };
    std::vector<WaitingCopy> waiting{};
    int64_t waitingBytes = 0;
    int writing = 0;
    int flushing = 0;
    struct FlushWait {
        Run& run;
        WaitingCopy entry;
        Attempt attempt{};
        bool await_ready() const noexcept { return false; }
        void await_suspend(std::coroutine_handle<> lane)
        {
            entry.lane = lane;
            entry.result = &attempt;
            run.waiting.push_back(std::move(entry));
            run.flushWhenIdle();
            run.startFlushDelay();
        }
        Attempt await_resume() { return std::move(attempt); }
    };
    FlushWait flushed(PreparedCopy prepared, std::string source)
    {
        waitingBytes += prepared.bytes;
        return {*this, {.file = std::move(prepared.file), .source = std::move(source)}};
    }
    // Checked from the event loop, never inside a lane's own suspension.
    void flushWhenIdle()
    {
        QMetaObject::invokeMethod(&wakeContext, [this] {
            if (!waiting.empty() && ((flushing == 0 && writing == 0) || waitingBytes >= kFlushBytes))
                flushWaiting(shared_from_this());
        }, Qt::QueuedConnection);
    }
    // The delay runs while copies wait; when it ends they are flushed, or, with a flush under
    // way, the delay starts again once that flush ends.
    QTimer flushDelay{};
    void startFlushDelay()
    {
        if (!flushDelay.isActive() && !waiting.empty())
            flushDelay.start();
    }

    Run()
    {
        flushDelay.setSingleShot(true);
        flushDelay.setInterval(kFlushDelay);
        QObject::connect(&flushDelay, &QTimer::timeout, &wakeContext, [this] {
            if (!waiting.empty() && flushing == 0)
                flushWaiting(shared_from_this());
        });
    }
    void wakeMerger()
    {
        if (std::coroutine_handle<> waiting = std::exchange(merger, {}))
            QMetaObject::invokeMethod(&wakeContext, [waiting] { waiting.resume(); }, Qt::QueuedConnection);
    }
};

CopyService::CopyService(Services services, QObject* parent) : QObject(parent), m_services(std::move(services)) {}

CopyService::~CopyService()
{
    if (m_current) {
        m_current->cancellation->cancel();
        // The lease's count is the main thread's: the claim goes here, not with the last lane.
        if (m_current->claim)
            m_current->claim->release();
    }
}

void CopyService::publish(const CopyServiceState& state)
{
    CopyServiceState next = state;
    next.isPreparing = m_state.isPreparing;  // only callers that load a scope change it
    if (next == m_state)
        return;
    m_state = std::move(next);
    emit stateChanged();
}

void CopyService::setPreparing(bool preparing)
{
    if (m_state.isPreparing == preparing)
        return;
    m_state.isPreparing = preparing;
    emit stateChanged();
}

void CopyService::cancel()
{
    if (m_current)
        m_current->cancellation->cancel();
}

void CopyService::start(std::vector<CopyGroup> groups, int64_t totalSelected, fs::path destination,
                        int64_t identicalAtDestinationSkipped, std::vector<std::string> identicalAtDestinationFiles,
                        bool copyAndImport, std::vector<coreapi::ImageRecord> sourceRecords)
{
    if (!m_services.writerAdmission) {
        startAdmitted(std::move(groups), totalSelected, std::move(destination), identicalAtDestinationSkipped,
                      std::move(identicalAtDestinationFiles), copyAndImport, std::move(sourceRecords));
        return;
    }
    startWhenAdmitted(std::move(groups), totalSelected, std::move(destination), identicalAtDestinationSkipped,
                      std::move(identicalAtDestinationFiles), copyAndImport, std::move(sourceRecords));
}

QCoro::Task<void> CopyService::startWhenAdmitted(std::vector<CopyGroup> groups, int64_t totalSelected,
                                                 fs::path destination, int64_t identicalAtDestinationSkipped,
                                                 std::vector<std::string> identicalAtDestinationFiles,
                                                 bool copyAndImport, std::vector<coreapi::ImageRecord> sourceRecords)
{
    QPointer self(this);
    // The admission only orders the start behind an editor save or a catalogue change in
    // progress; the run itself waits for new-job admission.
    auto admitting = m_services.writerAdmission();
    const bool admitted = co_await std::move(admitting);
    if (!self || !admitted)
        co_return;
    startAdmitted(std::move(groups), totalSelected, std::move(destination), identicalAtDestinationSkipped,
                  std::move(identicalAtDestinationFiles), copyAndImport, std::move(sourceRecords));
}

void CopyService::startAdmitted(std::vector<CopyGroup> groups, int64_t totalSelected, fs::path destination,
                                int64_t identicalAtDestinationSkipped, std::vector<std::string> identicalAtDestinationFiles,
                                bool copyAndImport, std::vector<coreapi::ImageRecord> sourceRecords)
{
    std::optional<CatalogueCurationLease::Claim> claim;
    if (copyAndImport && m_services.curationClaim) {
        claim = m_services.curationClaim();
        if (!claim)
            return;
    }
    auto run = std::make_shared<Run>();
    run->claim = std::move(claim);
    run->groups = std::move(groups);
    run->totalSelected = totalSelected;
    run->destination = std::move(destination);
    run->identicalSkipped = identicalAtDestinationSkipped;
    run->identicalFiles = std::move(identicalAtDestinationFiles);
    run->copyAndImport = copyAndImport;
    run->sourceRecords = std::move(sourceRecords);
    std::shared_ptr<Run> previous = std::move(m_current);
    if (previous)
        previous->cancellation->cancel();
    m_current = run;
    m_state.isPreparing = false;
    CopyServiceState next = m_state;
    next.isCopying = true;
    publish(next);
    execute(run, previous);
}

CopyService::Attempt CopyService::copyFileOperation(const fs::path& source, const fs::path& destination,
                                                    StagedWrite::StagingFolders* staging)
{
    StagedWrite::StagingFolders ownStaging;
    PreparedCopy prepared = prepareCopyAttempt(source, destination, staging ? *staging : ownStaging);
    if (!prepared.file)
        return prepared.attempt;
    return finishCopyAttempt(*prepared.file, source);
}

CopyService::Counts CopyService::copyGroupsNow(const std::vector<CopyGroup>& groups, const fs::path& destination,
                                               const std::function<bool(int, int)>& progress)
{
    int total = 0;
    for (const CopyGroup& group : groups)
        total += static_cast<int>(group.destinationRelativePaths.size());
    Counts counts;
    int done = 0;
    BatchSizer sizer;
    for (size_t next = 0; next < groups.size();) {
        const size_t end = sizer.batchEnd(groups, next);
        const std::vector<GroupOutcome> outcomes =
            copyGroupBatch(std::span(groups).subspan(next, end - next), destination);
        sizer.batchDone();
        next = end;
        for (const GroupOutcome& outcome : outcomes) {
            counts.copied += static_cast<int>(outcome.pairs.size());
            counts.failed += static_cast<int>(outcome.failures.size());
            counts.onlineOnlySkipped += static_cast<int>(outcome.onlineOnlyFiles.size());
            done += static_cast<int>(outcome.pairs.size() + outcome.failures.size() + outcome.onlineOnlyFiles.size());
        }
        if (progress && !progress(done, total))
            return counts;
    }
    return counts;
}

std::string CopyService::summaryLine(int64_t copied, int64_t totalSelected, const fs::path& destination,
                                     int64_t duplicatesSkipped, int64_t identicalSkipped, int64_t failures,
                                     const CloudSkipCounts& skips)
{
    std::string line = "Copied " + std::to_string(copied) + " of " + std::to_string(totalSelected) + " to “" +
                       destination.filename().string() + "”";
    if (duplicatesSkipped > 0)
        line += " · " + std::to_string(duplicatesSkipped) + " duplicates collapsed";
    if (identicalSkipped > 0)
        line += " · " + std::to_string(identicalSkipped) + " already there";
    line += cloudSkipSummaryParts(skips);
    if (failures > 0)
        line += " · " + std::to_string(failures) + " failed";
    return line;
}

QCoro::Task<void> CopyService::copyLane(std::shared_ptr<Run> run, size_t lane)
{
    QPointer self(this);
    // Shared by a few lanes only, so that they do not queue on one folder's lock.
    std::shared_ptr<StagedWrite::StagingFolders> staging = run->staging[lane % run->staging.size()];
    // Cancellation is observed between groups: a group that has begun is finished, and the groups
    // claimed are always the leading ones. A group claimed but not yet begun when the run is
    // cancelled (its first copy still queued behind the others) is passed over as the groups
    // never claimed are, with an empty outcome, so that a Stop ends the copying at once.
    while (!run->cancellation->isCancelled() && run->nextGroup < run->groups.size()) {
        const size_t index = run->nextGroup++;
        GroupFiller filler(run->groups[index], run->destination);
        bool begun = false;
        bool passedOver = false;
        while (const std::optional<GroupFiller::Request> request = filler.next()) {
            if (!begun && run->cancellation->isCancelled()) {
                passedOver = true;
                break;
            }
            // Asked just before the attempt, so that a save that reserved meanwhile is seen.
            if (m_services.editorSaveOwns) {
                auto asking = m_services.editorSaveOwns(request->destinationFile.string());
                const bool owned = co_await std::move(asking);
                if (!self) {
                    run->wakeMerger();  // the run then ends too
                    co_return;
                }
                if (owned) {
                    filler.reserved();
                    begun = true;
                    continue;
                }
            }
            auto preparing = QtConcurrent::run(&blockingCopyQueue(), [request = *request, staging, begun,
                                                                      cancellation = run->cancellation]() -> std::optional<PreparedCopy> {
                if (!begun && cancellation->isCancelled())
                    return std::nullopt;
                return prepareCopyAttempt(request.candidate, request.destinationFile, *staging);
            });
            ++run->writing;
            std::optional<PreparedCopy> prepared = co_await preparing;
            --run->writing;
            run->flushWhenIdle();
            if (!self) {
                run->wakeMerger();  // a copy left unnamed is freed with it
                co_return;
            }
            if (!prepared) {
                passedOver = true;
                break;
            }
            begun = true;
            Attempt attempt = std::move(prepared->attempt);
            if (prepared->file) {
                attempt = co_await run->flushed(std::move(*prepared), request->candidate);
                if (!self) {
                    run->wakeMerger();
                    co_return;
                }
            }
            filler.attempted(attempt);
        }
        run->outcomes[index] = passedOver ? GroupOutcome{} : filler.take();
        run->wakeMerger();
    }
    --run->lanesRunning;
    run->wakeMerger();
}

QCoro::Task<void> CopyService::flushWaiting(std::shared_ptr<Run> run)
{
    ++run->flushing;
    run->flushDelay.stop();
    auto batch = std::make_shared<std::vector<Run::WaitingCopy>>(std::exchange(run->waiting, {}));
    run->waitingBytes = 0;
    auto attempts = std::make_shared<std::vector<Attempt>>(batch->size());
    const size_t parts = std::min<size_t>(batch->size(), std::max(blockingCopyQueue().maxThreadCount(), 1));
    // Ahead of the copies still queued to be written, so that those written are named and
    // reported however many wait behind them.
    std::vector<QFuture<void>> flushes;
    for (size_t part = 0; part < parts; ++part)
        flushes.push_back(QtConcurrent::task([batch, attempts, part, parts] {
                              for (size_t index = part; index < batch->size(); index += parts)
                                  (*attempts)[index] = finishCopyAttempt(*(*batch)[index].file, (*batch)[index].source);
                          })
                              .onThreadPool(blockingCopyQueue())
                              .withPriority(1)
                              .spawn());
    for (QFuture<void>& flush : flushes)
        co_await flush;
    --run->flushing;
    for (size_t index = 0; index < batch->size(); ++index) {
        *(*batch)[index].result = std::move((*attempts)[index]);
        (*batch)[index].lane.resume();
    }
    run->flushWhenIdle();
    run->startFlushDelay();
}

QCoro::Task<void> CopyService::execute(std::shared_ptr<Run> run, std::shared_ptr<Run> previous)
{
    QPointer self(this);
    if (previous && !previous->ended)
        co_await qCoro(&previous->done, &AdmissionSettleSignal::settled);
    previous.reset();
    if (!self)
        co_return;

    int64_t totalSlots = 0;
    for (const CopyGroup& group : run->groups)
        totalSlots += static_cast<int64_t>(group.destinationRelativePaths.size());
    const int64_t duplicatesUnclamped = run->totalSelected - totalSlots - run->identicalSkipped;

    CopyServiceState state = m_state;
    state.isCopying = true;
    state.totalFiles = totalSlots;
    state.processedFiles = 0;
    state.currentDestination = run->destination;
    state.lastError.reset();
    state.errors.clear();
    state.totalSelected = run->totalSelected;
    state.dedupedCount = static_cast<int64_t>(run->groups.size());
    state.duplicatesSkipped = std::max<int64_t>(0, duplicatesUnclamped);
    state.copiedCount = 0;
    state.failedCount = 0;
    state.identicalAtDestinationSkipped = run->identicalSkipped;
    state.sourceOnlineOnlySkipped = 0;
    m_failedFiles.clear();
    m_lastResult.reset();
    publish(state);

    OperationLogRecorder* recorder = m_services.recorder;
    std::optional<int64_t> logRun;
    if (recorder && !run->cancellation->isCancelled()) {
        auto beginning = recorder->beginOperationLogRun(OperationLogRunKind::copy, run->cancellation);
        logRun = co_await beginning;
        if (!self)
            co_return;
    }

    std::vector<CopiedPair> pairs;
    std::vector<CopyFailureRecord> failures;
    std::vector<std::string> onlineOnlyFiles;
    int64_t partialCount = 0;
    int64_t processed = 0;
    // Several groups are copied at once, each by a lane that fills its slots one attempt at a
    // time; the outcomes are taken in group order and published after each group.
    std::set<fs::path> writtenFolders;
    run->outcomes.resize(run->groups.size());
    const size_t lanes = std::min(run->groups.size(), copyLanes());
    for (size_t set = 0; set < std::min<size_t>(lanes, kParallelCopies); ++set)
        run->staging.push_back(std::make_shared<StagedWrite::StagingFolders>());
    run->lanesRunning = static_cast<int>(lanes);
    for (size_t lane = 0; lane < lanes; ++lane)
        copyLane(run, lane);
    for (size_t merged = 0;;) {
        for (; merged < run->outcomes.size() && run->outcomes[merged]; ++merged) {
            GroupOutcome outcome = std::move(*run->outcomes[merged]);
            run->outcomes[merged].reset();
            state.errors.insert(state.errors.end(), outcome.errors.begin(), outcome.errors.end());
            if (outcome.lastError)
                state.lastError = outcome.lastError;
            pairs.insert(pairs.end(), outcome.pairs.begin(), outcome.pairs.end());
            state.copiedCount += static_cast<int64_t>(outcome.pairs.size());
            failures.insert(failures.end(), outcome.failures.begin(), outcome.failures.end());
            m_failedFiles.insert(m_failedFiles.end(), outcome.failures.begin(), outcome.failures.end());
            state.failedCount += static_cast<int64_t>(outcome.failures.size());
            onlineOnlyFiles.insert(onlineOnlyFiles.end(), outcome.onlineOnlyFiles.begin(), outcome.onlineOnlyFiles.end());
            state.sourceOnlineOnlySkipped += static_cast<int64_t>(outcome.onlineOnlyFiles.size());
            partialCount += outcome.partialCount;
            writtenFolders.insert(outcome.writtenFolders.begin(), outcome.writtenFolders.end());
            processed += static_cast<int64_t>(outcome.pairs.size() + outcome.failures.size() +
                                              outcome.onlineOnlyFiles.size());
            state.processedFiles = processed;
            publish(state);
        }
        if (run->lanesRunning == 0)
            break;
        co_await run->laneReport();
        if (!self)
            co_return;
    }
    // Each file was flushed before it got its name; now the names themselves.
    auto flushing = QtConcurrent::run(&blockingCopyQueue(), [run, folders = std::move(writtenFolders)] {
        flushWrittenFolders(folders, run->destination);
        run->staging.clear();
    });
    co_await flushing;
    if (!self)
        co_return;

    const bool cancelled = run->cancellation->isCancelled();
    // Classified again: a source may have changed since its slot passed it over.
    auto classifying = classifyAllCloudFiles(onlineOnlyFiles);
    const std::vector<CloudFileClass> skippedClasses = co_await classifying;
    if (!self)
        co_return;
    const CloudSkipCounts skips = cloudSkipCounts(skippedClasses);

    // The result is in place before the closing steps are announced, so a view that sees them sees it.
    CopyResult result;
    result.termination = cancelled ? CopyResult::Termination::cancelled : CopyResult::Termination::completed;
    result.copiedCount = state.copiedCount;
    result.totalSlots = totalSlots;
    result.failures = failures;
    result.destination = run->destination;
    result.identicalAtDestinationSkipped = run->identicalSkipped;
    result.identicalAtDestinationFiles = run->identicalFiles;
    result.sourceOnlineOnlySkipped = static_cast<int64_t>(onlineOnlyFiles.size());
    result.sourceOnlineOnlyFiles = onlineOnlyFiles;
    result.sourceSkippedOnlineOnly = skips.onlineOnly;
    result.sourceSkippedDamaged = skips.damaged;
    result.sourceSkippedUnchecked = skips.unchecked;
    result.summary = summaryLine(state.copiedCount, run->totalSelected, run->destination, duplicatesUnclamped,
                                 run->identicalSkipped, static_cast<int64_t>(failures.size()), skips);
    m_lastResult = result;
    state.isFinishing = true;
    if (m_current == run)
        state.isCopying = false;
    publish(state);

    if (recorder && logRun) {
        std::vector<OperationLogEvent> events;
        for (const CopyFailureRecord& record : failures)
            events.push_back(failureEvent(record));
        for (size_t index = 0; index < onlineOnlyFiles.size() && index < skippedClasses.size(); ++index)
            events.push_back(skippedSourceEvent(onlineOnlyFiles[index], skippedClasses[index], "copying"));
        if (partialCount > 0)
            events.push_back({.severity = OperationLogSeverity::warning,
                              .filePath = run->destination.string(),
                              .reasonCode = "staging_unavailable",
                              .message = "A temporary staging area could not be created on the destination volume; "
                                         "files were written beside their destination as .partial and renamed into "
                                         "place. Nothing was overwritten. (" +
                                         std::to_string(partialCount) + " of " + std::to_string(totalSlots) + ")",
                              .readsFileFacts = true});
        co_await recorder->appendOperationLogEvents(logRun, events);
        co_await recorder->finishOperationLogRun(
            logRun, cancelled ? OperationLogOutcome::cancelled : OperationLogOutcome::completed, run->totalSelected,
            state.copiedCount,
            std::max<int64_t>(0, duplicatesUnclamped) + run->identicalSkipped + result.sourceOnlineOnlySkipped,
            static_cast<int64_t>(failures.size()), result.summary);
        if (!self)
            co_return;
    }

    if (run->copyAndImport && !pairs.empty() && m_services.importer) {
        QPointer<CopyCatalogueImporter> importer(m_services.importer);
        co_await importer->catalogue(std::move(pairs), run->destination, run->sourceRecords);
        if (!self)
            co_return;
    }
    if (run->claim)
        run->claim->release();

    state.isFinishing = false;
    publish(state);
    run->ended = true;
    emit run->done.settled();
    if (m_current == run)
        m_current.reset();
    emit runFinished(result);
}

}  // namespace ovelmere
