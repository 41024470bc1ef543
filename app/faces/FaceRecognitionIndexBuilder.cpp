/*
 * Runs face index builds one at a time and records in preferences whether a pass is still owed. A
 * request goes from start through request, with a wait in admissionWait while the catalogue is
 * being changed, to beginRun and runTask; concludeBuild ends the run, starts a queued pass and
 * settles the verified follow-ups. kFaceIndexPassPending is set on every request and cleared here
 * only after an uncancelled, sound build with no pass queued behind it. The coroutines share the
 * services and may outlive the builder, so admissionWait and runTask check a QPointer before they
 * touch it after a suspension.
 */
#include "app/faces/FaceRecognitionIndexBuilder.h"

#include <algorithm>
#include <utility>

#include <QPointer>

#include "app/infrastructure/queues/AdmissionDeadline.h"
#include "platform/log/Logger.h"
#include "platform/prefs/Preferences.h"

namespace ovelmere::faces {
namespace {

std::string flag(bool value)
{
    return value ? "true" : "false";
}

}  // namespace

// Held by shared_ptr so that a run or an admission wait still has its services after the builder
// is destroyed.
FaceRecognitionIndexBuilder::FaceRecognitionIndexBuilder(FaceIndexBuilderServices services, QObject* parent)
    : QObject(parent)
    , m_services(std::make_shared<FaceIndexBuilderServices>(std::move(services)))
{
}

FaceRecognitionIndexBuilder::~FaceRecognitionIndexBuilder()
{
    // A run still under way stops at its next check; its end then finds no builder.
    m_services->ownerGone = true;
    if (m_cancellationToken)
        m_cancellationToken->cancel();
}

double FaceRecognitionIndexBuilder::progress() const
{
    // No faces counts as finished, which also avoids dividing by zero. 3 of 4 gives 0.75, and a
    // processed count above the total is held at 1.0.
    if (m_totalFaces < 1)
        return 1.0;
    return std::min(double(m_processedFaces) / double(m_totalFaces), 1.0);
}

void FaceRecognitionIndexBuilder::log(const std::string& message, bool error) const
{
    if (m_services->log) {
        m_services->log(message, error);
        return;
    }
    static const platform::Logger logger(std::string(platform::kAppLogSubsystem), "FaceIndex");
    if (error)
        logger.error(message);
    else
        logger.notice(message);
}

void FaceRecognitionIndexBuilder::setBuilding(bool building)
{
    if (m_isBuilding == building)
        return;
    m_isBuilding = building;
    emit changed();
}

void FaceRecognitionIndexBuilder::setFollowUpPassQueued(bool queued)
{
    if (m_followUpPassQueued == queued)
        return;
    m_followUpPassQueued = queued;
    emit changed();
}

void FaceRecognitionIndexBuilder::setCounts(int64_t total, int64_t processed, int64_t embedded, int64_t lanes)
{
    if (m_totalFaces == total && m_processedFaces == processed && m_embeddedFaces == embedded && m_laneCount == lanes)
        return;
    m_totalFaces = total;
    m_processedFaces = processed;
    m_embeddedFaces = embedded;
    m_laneCount = lanes;
    emit changed();
}

void FaceRecognitionIndexBuilder::start(FaceIndexCompletion completion)
{
    request(std::move(completion), false);
}

// Every path marks the pass as pending, so it stays owed even when no build starts. The completion
// goes with the run that this request starts; a request that is turned away or queued does not
// call it.
void FaceRecognitionIndexBuilder::request(FaceIndexCompletion completion, bool admitted)
{
    platform::Preferences& preferences = m_services->preferences;
    if (m_services->backupOrRestoreInProgress && m_services->backupOrRestoreInProgress()) {
        preferences.setBool(kFaceIndexPassPending, true);
        if (m_isBuilding) {
            setFollowUpPassQueued(true);
        } else {
            failVerifiedFollowUps("Face indexing could not start during backup or restore.", false);
        }
        return;
    }
    // Requests during a run collapse into one further pass: the flag is a bool, so five of them
    // still queue one.
    if (m_isBuilding) {
        setFollowUpPassQueued(true);
        preferences.setBool(kFaceIndexPassPending, true);
        return;
    }
    preferences.setBool(kFaceIndexPassPending, true);
    // Skipped when admissionWait calls back with admitted set, so a request waits for admission at
    // most once.
    if (!admitted && m_services->catalogueMutationInProgress && m_services->catalogueMutationInProgress()) {
        admissionWait(std::move(completion));
        return;
    }
    beginRun(std::move(completion));
}

QCoro::Task<void> FaceRecognitionIndexBuilder::admissionWait(FaceIndexCompletion completion)
{
    QPointer self(this);
    // Kept apart from the builder, so an admission granted after it is gone is still given back.
    const std::shared_ptr<FaceIndexBuilderServices> services = m_services;
    // Without an admission service this random id stands, so the wait passes at once and the
    // request goes ahead.
    std::optional<QUuid> admission = QUuid::createUuid();
    if (services->acquireWriterAdmission) {
        auto waiting = services->acquireWriterAdmission();
        admission = co_await waiting;
    }
    if (!admission) {
        if (self && !m_isBuilding)
            failVerifiedFollowUps("Face indexing stopped waiting for another catalog writer.", false);
        co_return;
    }
    // The admission only lets the request in; the run itself never holds it.
    if (self)
        request(std::move(completion), true);
    if (services->releaseWriterAdmission)
        services->releaseWriterAdmission(*admission);
}

// The run's state is set before runTask, because a QCoro task starts at once: a build that never
// suspends would reach concludeBuild before this call returns.
void FaceRecognitionIndexBuilder::beginRun(FaceIndexCompletion completion)
{
    m_isBuilding = true;
    m_totalFaces = m_processedFaces = m_embeddedFaces = m_laneCount = 0;
    m_lastSummary.reset();
    m_cancellationToken = std::make_shared<AdmissionCancellationToken>();
    m_taskCancelled = false;
    m_task = ++m_generation;
    emit changed();
    runTask(m_cancellationToken, m_generation, std::move(completion));
}

QCoro::Task<void> FaceRecognitionIndexBuilder::runTask(std::shared_ptr<AdmissionCancellationToken> token,
                                                       uint64_t generation, FaceIndexCompletion completion)
{
    QPointer self(this);
    auto progress = [self](int64_t processed, int64_t embedded) {
        if (self)
            self->setCounts(self->m_totalFaces, processed, embedded, self->m_laneCount);
    };
    auto lanes = [self](int64_t count) {
        if (self)
            self->setCounts(self->m_totalFaces, self->m_processedFaces, self->m_embeddedFaces, count);
    };
    auto totals = [self](int64_t count) {
        if (self)
            self->setCounts(count, self->m_processedFaces, self->m_embeddedFaces, self->m_laneCount);
    };
    auto running = runIndexBuild(m_services, token,
                                 {.totalFaces = std::move(totals), .laneCount = std::move(lanes),
                                  .progress = std::move(progress)});
    FaceRecognitionIndexSummary summary = co_await running;
    if (!self)
        co_return;
    // m_taskCancelled catches a cancel() that came too late for the build to notice; the
    // generation test keeps the flag from counting against another run.
    const bool cancelled = summary.wasCancelled || (m_task == generation && m_taskCancelled);
    concludeBuild(std::move(summary), cancelled, std::move(completion));
}

// This only asks: m_isBuilding stays true until the build returns and concludeBuild runs. Without
// a run both tests fail and nothing happens.
void FaceRecognitionIndexBuilder::cancel()
{
    if (m_cancellationToken)
        m_cancellationToken->cancel();
    if (m_task)
        m_taskCancelled = true;
}

void FaceRecognitionIndexBuilder::concludeBuild(FaceRecognitionIndexSummary summary, bool cancelled,
                                                FaceIndexCompletion completion)
{
    platform::Preferences& preferences = m_services->preferences;
    m_lastSummary = summary;
    const int64_t failures = summary.failureTotal();
    const bool sound = isSoundStoreStatus(summary.storeStatus);
    log("Face recognition index build ended: storeStatus=" + summary.storeStatus + " cancelled=" + flag(cancelled)
            + ". candidates=" + std::to_string(summary.candidateCount) + " embedded="
            + std::to_string(summary.embeddedCount) + " missingThumbnail=" + std::to_string(summary.missingThumbnailCount)
            + " missingSource=" + std::to_string(summary.missingSourceCount) + " decodeFailed="
            + std::to_string(summary.decodeFailedCount) + " cropFailed=" + std::to_string(summary.cropFailedCount)
            + " embeddingFailed=" + std::to_string(summary.embeddingFailedCount) + " lanes="
            + std::to_string(summary.laneCount) + " stored=" + std::to_string(summary.storedCount) + " totalStored="
            + std::to_string(summary.totalStoredCount) + " workSetVerified=" + flag(summary.workSetVerified)
            + " storeMessage=" + summary.storeMessage,
        failures > 0 || !sound);
    if (m_services->recordProcessingResult)
        m_services->recordProcessingResult(cancelled, !(sound && summary.workSetVerified), summary.candidateCount,
                                           summary.embeddedCount, failures);
    // Both take the candidate count, so progress() reads 1.0 once a run has ended, even a stopped
    // one.
    m_totalFaces = m_processedFaces = summary.candidateCount;
    m_embeddedFaces = summary.embeddedCount;
    m_laneCount = summary.laneCount;
    // Cleared before start() below, which would otherwise see a running build and merely queue
    // another pass.
    m_isBuilding = false;
    m_task.reset();
    m_taskCancelled = false;
    m_cancellationToken.reset();
    // A stop drops the queued pass as well but leaves kFaceIndexPassPending set, so the work is
    // still owed.
    if (cancelled) {
        m_followUpPassQueued = false;
    } else {
        if (!m_followUpPassQueued && sound)
            preferences.setBool(kFaceIndexModelRetryOwed, summary.modelUnavailableFaceCount > 0);
        if (m_followUpPassQueued) {
            m_followUpPassQueued = false;
            start();
        } else if (sound) {
            // The search index pass is marked as owed before the face pass is cleared, so if the
            // app ends in between, work is repeated rather than lost.
            preferences.setBool(kSearchIndexPassPending, true);
            if (m_services->requestSearchIndexPass)
                m_services->requestSearchIndexPass();
            preferences.setBool(kFaceIndexPassPending, false);
        }
    }
    emit changed();
    emit faceRecognitionIndexDidChange();
    // The completion may delete the builder, so no member may be touched between that call and the
    // check after it.
    QPointer self(this);
    if (completion)
        completion(summary);
    if (!self)
        return;
    settleVerifiedFollowUps(summary);
    reportBuildFailure(summary);
}

QCoro::Task<void> FaceRecognitionIndexBuilder::reportBuildFailure(FaceRecognitionIndexSummary summary)
{
    if (isSoundStoreStatus(summary.storeStatus) || !m_services->recordReport)
        co_return;
    // Negative counts become 0 before the unsigned cast, which would make -1 a huge number. With
    // 10 candidates and 7 embedded, 3 failed; more embedded than candidates gives 0 instead of a
    // wrapped difference.
    const auto total = uint64_t(std::max<int64_t>(summary.candidateCount, 0));
    const auto succeeded = uint64_t(std::max<int64_t>(summary.embeddedCount, 0));
    FaceIndexLogReport report{.outcome = FaceIndexLogReport::Outcome::failed,
                              .total = total,
                              .succeeded = succeeded,
                              .failed = succeeded < total ? total - succeeded : 0};
    if (summary.storeStatus == "work_set_unreadable") {
        report.summary = "Face recognition index couldn't be built";
        report.entries.push_back(
            {FaceIndexLogReport::Severity::error, "face_index_work_set_unreadable", summary.storeMessage});
    } else {
        report.summary = "Face recognition index build could not finish";
        report.entries.push_back({FaceIndexLogReport::Severity::error, "face_index_store_failed",
                                  "Vector store status: " + summary.storeStatus + ". " + summary.storeMessage});
    }
    // The run has ended and its token with it: nothing withdraws this report.
    auto record = m_services->recordReport;
    co_await record(std::move(report), nullptr);
}

void FaceRecognitionIndexBuilder::startVerifiedFollowUp(FaceIndexCompletion completed,
                                                        std::function<void(const std::string&, bool)> incomplete)
{
    // Registered before start(), which can fail the follow-ups or even finish a build before it
    // returns. If a build is already running, start() queues another, and the follow-up waits for
    // that one.
    m_verifiedFollowUps.push_back({std::move(completed), std::move(incomplete)});
    emit changed();
    start();
}

// Entries stay in m_verifiedFollowUps with incomplete emptied: each is told of a failure at most
// once, yet its completed can still run after a later verified build. The callbacks are first
// moved to a local list, since one of them may register a new follow-up and so reallocate the
// vector.
void FaceRecognitionIndexBuilder::failVerifiedFollowUps(const std::string& reason, bool nothingOwed)
{
    std::vector<std::function<void(const std::string&, bool)>> told;
    for (VerifiedFollowUp& followUp : m_verifiedFollowUps)
        if (followUp.incomplete)
            told.push_back(std::exchange(followUp.incomplete, {}));
    emit changed();
    for (auto& incomplete : told)
        incomplete(reason, nothingOwed);
}

void FaceRecognitionIndexBuilder::settleVerifiedFollowUps(const FaceRecognitionIndexSummary& summary)
{
    if (m_isBuilding || m_followUpPassQueued)
        return;
    // Read afresh, as a completion may have asked for another pass since. If nothing is pending
    // but the summary is not verified complete, the follow-ups are told that nothing is owed.
    const bool pending = m_services->preferences.boolValue(kFaceIndexPassPending);
    if (pending || !summary.isVerifiedComplete()) {
        failVerifiedFollowUps(summary.wasCancelled ? "Face indexing was paused."
                                                   : "Face indexing did not finish verification.",
                              !pending);
        return;
    }
    // Taken out of the member before any call, so a follow-up registered by one of these callbacks
    // lands in the emptied list and is not called by this loop.
    std::vector<VerifiedFollowUp> waiting = std::exchange(m_verifiedFollowUps, {});
    emit changed();
    for (VerifiedFollowUp& followUp : waiting)
        if (followUp.completed)
            followUp.completed(summary);
}

}  // namespace ovelmere::faces
