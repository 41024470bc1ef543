#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QObject>
#include <QUuid>
#include <qcoro/qcorotask.h>

#include "app/faces/FaceEmbeddingPass.h"
#include "app/faces/FaceIndexReports.h"
#include "app/faces/FaceRecognitionIndexSummary.h"
#include "app/ovelmerecore/OvelmereCoreRecords.h"

namespace ovelmere {
class AdmissionCancellationToken;
namespace platform {
class Preferences;
}
}  // namespace ovelmere

namespace ovelmere::faces {

// Preferences this builder owns (Booleans).
inline constexpr char kFaceIndexPassPending[] = "faceIndexPassPending";
inline constexpr char kFaceIndexModelRetryOwed[] = "faceIndexModelRetryOwed";
inline constexpr char kCanonicalFaceEmbeddingCleanupDone[] = "canonicalFaceEmbeddingCleanupDone";
inline constexpr char kSearchIndexPassPending[] = "searchIndexPassPending";
// The face detection whose faces the index embeds.
inline constexpr char kFaceDetectionAlgorithmVersion[] = "multi-subject-laplacian-v7";

// The core operations a build calls; the core's own by default, replaceable by tests.
struct FaceIndexCore {
    std::function<QCoro::Task<coreapi::FaceVectorDeleteRetryResult>()> retryPendingFaceVectorDeletes{};
    std::function<QCoro::Task<coreapi::CanonicalizeFaceEmbeddingsResult>()> canonicalizeFaceEmbeddings{};
    std::function<QCoro::Task<coreapi::FaceObservationWorkSet>(std::string algorithmVersion, std::string modelVersion,
                                                               std::string preprocessingVersion, uint32_t limit)>
        faceEmbeddingMissingObservationPage{};
    std::function<QCoro::Task<std::vector<coreapi::ImageRecord>>(std::vector<int64_t> ids)> getImagesForIds{};
    std::function<QCoro::Task<coreapi::FaceEmbeddingStoreResult>(std::vector<coreapi::FaceEmbeddingVectorRecord>)>
        upsertFaceEmbeddings{};
    std::function<QCoro::Task<uint64_t>(std::string modelVersion, std::string preprocessingVersion)>
        faceEmbeddingCount{};

    static FaceIndexCore core();
};

// What the builder uses of other areas. Empty hooks stand for a service this build lacks: it is
// idle, grants admission at once and records nothing.
struct FaceIndexBuilderServices {
    platform::Preferences& preferences;
    FaceIndexCore core = FaceIndexCore::core();
    // Records a report as an operation-log run of kind "face_index". A cancelled token withdraws
    // a report still waiting for new-job admission: nothing is written.
    std::function<QCoro::Task<void>(FaceIndexLogReport, std::shared_ptr<AdmissionCancellationToken>)>
        recordReport{};
    std::function<bool()> backupOrRestoreInProgress{};
    std::function<bool()> catalogueMutationInProgress{};
    // Waits (at most 300 s) until editor saves and catalogue writers are idle; none when refused.
    std::function<QCoro::Task<std::optional<QUuid>>()> acquireWriterAdmission{};
    std::function<void(QUuid)> releaseWriterAdmission{};
    // The processing status's last result of the face step.
    std::function<void(bool cancelled, bool failed, int64_t total, int64_t done, int64_t failedCount)>
        recordProcessingResult{};
    // Asks the search index builder for a pass after a sound run.
    std::function<void()> requestSearchIndexPass{};
    FaceEmbeddingPassEnvironment passEnvironment{};
    // The "FaceIndex" log (error or default level) and standard output; empty: the real ones.
    std::function<void(const std::string& message, bool error)> log{};
    std::function<void(const std::string& line)> standardOutput{};
    // Set as the builder goes. The preferences and hooks above belong to the application, which
    // goes with it: a run still under way touches none of them again and ends as cancelled.
    bool ownerGone = false;
};

using FaceIndexCompletion = std::function<void(const FaceRecognitionIndexSummary&)>;

// A caller that waits for a face index that is verified complete.
struct VerifiedFollowUp {
    FaceIndexCompletion completed{};
    std::function<void(const std::string& reason, bool nothingOwed)> incomplete{};
};

// Brings the face index up to date in one background run at a time: admission behind other
// catalogue writers, refusal during backup or restore, one follow-up folded in while a run is
// under way, the owed-pass flag, and callers waiting for a verified index. Main thread.
class FaceRecognitionIndexBuilder : public QObject {
    Q_OBJECT
public:
    explicit FaceRecognitionIndexBuilder(FaceIndexBuilderServices services, QObject* parent = nullptr);
    ~FaceRecognitionIndexBuilder() override;

    bool isBuilding() const { return m_isBuilding; }
    int64_t totalFaces() const { return m_totalFaces; }
    int64_t processedFaces() const { return m_processedFaces; }
    int64_t embeddedFaces() const { return m_embeddedFaces; }
    int64_t laneCount() const { return m_laneCount; }
    const std::optional<FaceRecognitionIndexSummary>& lastSummary() const { return m_lastSummary; }
    bool followUpPassQueued() const { return m_followUpPassQueued; }
    size_t verifiedFollowUpCount() const { return m_verifiedFollowUps.size(); }
    // 1 without faces, else processed / total, at most 1.
    double progress() const;

    // Starts a run, folds the request into the run under way, waits for writer admission, or is
    // refused during backup or restore. Only a request that begins a run gets its completion.
    void start(FaceIndexCompletion completion = {});
    // Stops the run under way at its next check; nothing when idle.
    void cancel();
    void startVerifiedFollowUp(FaceIndexCompletion completed,
                               std::function<void(const std::string&, bool)> incomplete = {});
    void failVerifiedFollowUps(const std::string& reason, bool nothingOwed);
    void settleVerifiedFollowUps(const FaceRecognitionIndexSummary& summary);

    // What a run reports while it goes.
    struct RunHooks {
        std::function<void(int64_t)> totalFaces{};
        std::function<void(int64_t)> laneCount{};
        FaceIndexProgress progress{};
    };
    // One run without the builder's state; every failure ends in the summary. Main thread.
    static QCoro::Task<FaceRecognitionIndexSummary> runIndexBuild(
        std::shared_ptr<FaceIndexBuilderServices> services, std::shared_ptr<AdmissionCancellationToken> cancellation,
        RunHooks hooks);

signals:
    void changed();
    // The end of every run.
    void faceRecognitionIndexDidChange();

private:
    void request(FaceIndexCompletion completion, bool admitted);
    void beginRun(FaceIndexCompletion completion);
    QCoro::Task<void> runTask(std::shared_ptr<AdmissionCancellationToken> token, uint64_t generation,
                              FaceIndexCompletion completion);
    QCoro::Task<void> admissionWait(FaceIndexCompletion completion);
    void concludeBuild(FaceRecognitionIndexSummary summary, bool cancelled, FaceIndexCompletion completion);
    QCoro::Task<void> reportBuildFailure(FaceRecognitionIndexSummary summary);
    void setCounts(int64_t total, int64_t processed, int64_t embedded, int64_t lanes);
    void setBuilding(bool building);
    void setFollowUpPassQueued(bool queued);
    void log(const std::string& message, bool error) const;

    std::shared_ptr<FaceIndexBuilderServices> m_services;
    bool m_isBuilding = false;
    int64_t m_totalFaces = 0;
    int64_t m_processedFaces = 0;
    int64_t m_embeddedFaces = 0;
    int64_t m_laneCount = 0;
    std::optional<FaceRecognitionIndexSummary> m_lastSummary{};
    std::optional<uint64_t> m_task{};  // the generation of the run under way
    uint64_t m_generation = 0;
    bool m_taskCancelled = false;
    std::shared_ptr<AdmissionCancellationToken> m_cancellationToken{};
    bool m_followUpPassQueued = false;
    std::vector<VerifiedFollowUp> m_verifiedFollowUps{};
};

}  // namespace ovelmere::faces
