#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <QObject>
#include <QUuid>
#include <qcoro/qcorotask.h>

#include "app/ovelmerecore/OvelmereCoreRecords.h"
#include "app/scan/records/FileImportJobRecords.h"
#include "app/scan/records/FileImportRecords.h"

namespace ovelmere {

namespace platform {
class Preferences;
}
class CatalogueBindingRegistry;
class FileImportCarryOnStatus;

// What carried-on File Import jobs owe the library's thumbnails once their intake is done: the
// durable record of a whole-library thumbnail hand-off, the build it starts and its completion,
// the retries of a failed whole-library check, the settle that removes the record, and the
// analysis passes owed afterwards. Main thread; only the preference writes run on the blocking
// file queue.
class FileImportThumbnailHandoff : public QObject {
    Q_OBJECT
public:
    static constexpr const char* kKeyPrefix = "fileImportThumbnailVerification.";
    static constexpr int kTriesBeforeStop = 6;

    // The facts of one carried-on job this unit reads.
    struct CarryOnFacts {
        int64_t runId = 0;
        bool live = false;  // still the registered carry-on of its run, under the same binding
        std::optional<uint64_t> legacyCoverageCount{};
        FileImportStage processingStage = FileImportStage::intake;
        bool needsProcessing = false;
    };
    // The follow-up intent of the carried-on jobs.
    struct FollowUpIntent {
        bool thumbnailBuildInProgress = false;
        bool owesAnalysis = false;
        bool owesFaceIndex = false;
        bool readFromPreferences = false;
        bool operator==(const FollowUpIntent&) const = default;
    };
    // The passes still owed after the thumbnails were handed over.
    struct OwedFollowUps {
        bool thumbnails = false;
        bool culling = false;
        bool faceIndex = false;
        bool searchIndex = false;
        bool operator==(const OwedFollowUps&) const = default;
    };

    // The analysis passes the hand-off waits for and starts once it has settled; an empty
    // question answers no, an empty start does nothing.
    struct AnalysisPasses {
        std::function<bool()> cullingAnalyzing{};
        std::function<bool()> faceIndexBuilding{};
        std::function<void()> startCulling{};
        std::function<void()> startFaceIndex{};
        std::function<bool()> searchIndexPausedByUser{};
        std::function<void()> resumeSearchIndex{};
        std::function<void()> resumeNegatives{};
        // The process's one flag of the face index model retry, shared with the launch's owed
        // passes so that the retry starts once per process; none: this object's own.
        bool* faceModelRetryStarted = nullptr;
    };

    struct Services {
        platform::Preferences* preferences = nullptr;
        const CatalogueBindingRegistry* bindings = nullptr;
        std::function<bool()> quitAccepted{};
        std::function<bool(const FileImportReservation&)> isCurrentReservation{};
        // Whether other work holds the library; empty: no check was registered.
        std::function<bool(const FileImportReservation&)> libraryBusy{};
        // Every photo and video of the catalogue; nothing when the inventory cannot be verified.
        std::function<QCoro::Task<std::optional<std::vector<coreapi::ImageRecord>>>()> loadWholeLibraryRecords{};
        // Starts one thumbnail build of these records; `completion` runs when it has finished.
        std::function<void(std::vector<coreapi::ImageRecord> records, std::function<void()> completion)>
            startThumbnailBuild{};
        std::function<void(const FileImportReservation&)> releaseAndScheduleCarryOnPass{};
        std::function<std::vector<CarryOnFacts>()> carryOns{};
        std::function<void(int64_t runId)> clearNeedsProcessing{};
        std::function<bool()> anyNeedsProcessing{};
        std::function<void(std::vector<int64_t> legacyRunIDs)> settleLegacyCoverage{};
        std::function<void()> startResume{};  // the carry-on pass's resume task
        std::function<void()> refreshWaitingLines{};
        AnalysisPasses analysis{};
    };

    explicit FileImportThumbnailHandoff(Services services, QObject* parent = nullptr);
    // The passes installed after the hand-off was made.
    void setAnalysisPasses(AnalysisPasses passes) { m_services.analysis = std::move(passes); }

    // "fileImportThumbnailVerification." + Base64(incarnation) + "." + Base64(file identity).
    static std::string thumbnailVerificationKey(const ScanCatalogueBindingValue& binding);
    // Adopts the first binding asked about (loading whether a hand-off record exists for it);
    // true for that binding, false for any other until `resetBinding`.
    bool verificationBindingMatches(const ScanCatalogueBindingValue& binding);
    void resetBinding();
    // "File Import finished. ..." when a carried run left items out and logged every one of them.
    static void announceSkippedItems(int64_t runId, const std::map<QUuid, std::pair<bool, bool>>& passSkips,
                                     const std::set<int64_t>& carriedRunIDs, FileImportCarryOnStatus& status);

    // A failed whole-library check: retries after 1, 2, 4, 8 and 16 s, then stops until a reset.
    void scheduleThumbnailCheckRetry(bool afterHandoffFailure);
    void resetThumbnailCheckRetries();

    // Records a hand-off try durably, starts one build of the whole library and, when it ends
    // under the same try, marks the jobs processed. Always hands the library back.
    QCoro::Task<void> handOffThumbnails(FileImportReservation reservation, std::vector<int64_t> carryOnRunIDs);
    void thumbnailHandoffFinished(QUuid tryID, ScanCatalogueBindingValue binding, std::string key,
                                  std::vector<int64_t> carryOnRunIDs, bool analysisOwed, std::vector<int64_t> legacyRunIDs);
    static bool recordHandoffTry(platform::Preferences& preferences, const QUuid& tryID, const std::string& key);
    // Records the hand-off as made (the analysis passes it owes included) and starts its settle.
    void commitThumbnailHandoff(QUuid tryID, ScanCatalogueBindingValue binding, bool analysisOwed);
    // True from the start of a hand-off's build until its completion came back.
    bool thumbnailBuildInFlight() const { return m_buildInFlight; }

    // Removes the hand-off record once culling is marked pending when owed; retries with a
    // doubling wait (at most 60 s) until the write sticks or the hand-off is no longer current.
    QCoro::Task<void> settleThumbnailHandoff(QUuid handoffID, ScanCatalogueBindingValue binding, bool markCullingPending);
    static bool writeThumbnailHandoff(platform::Preferences& preferences, const std::string& key, const QUuid& handoffID,
                                      bool markCullingPending);

    // While the handed-over thumbnails are still being made or verified, looks again after 1, 2,
    // 4 ... and then every 60 s, and schedules the carry-on pass once they are not. One at a time.
    void waitForThumbnails();
    // Thumbnails File Import handed over, or owes, are not settled yet.
    bool thumbnailsStillOwed() const;
    bool thumbnailWaitPending() const { return m_thumbnailWaitPending; }

    // What the last run still owed, from the preferences (the search index is always owed).
    static OwedFollowUps readOwedFollowUps(const platform::Preferences* preferences);
    // Starts the analysis passes owed once the thumbnails have settled.
    void runOwedFollowUps(OwedFollowUps flags, bool stillSettling);
    void dropFollowUpsAlreadyRunning(OwedFollowUps& flags, bool keepCulling) const;

    // State, read by the carry-on pass and tests.
    const std::optional<ScanCatalogueBindingValue>& jobBinding() const { return m_jobBinding; }
    // The catalogue the jobs were read under is still the open one: the memo equals the baseline
    // (both absent counting as equal); while a catalogue is being replaced, only no memo stands.
    bool jobBindingStands() const;
    bool handoffStarted() const { return m_handoffStarted; }
    const std::optional<QUuid>& currentHandoffTry() const { return m_currentHandoffTry; }
    bool handoffCompletionHandled() const { return m_handoffCompletionHandled; }
    std::optional<FollowUpIntent>& followUpIntent() { return m_followUpIntent; }
    std::optional<OwedFollowUps>& owedFollowUps() { return m_owedFollowUps; }
    std::optional<QUuid>& thumbnailHandoffID() { return m_thumbnailHandoffID; }
    bool thumbnailVerificationOwed() const { return m_thumbnailVerificationOwed; }
    void setThumbnailVerificationOwed(bool owed) { m_thumbnailVerificationOwed = owed; }
    bool thumbnailHandoffInFlight() const { return m_thumbnailHandoffInFlight; }
    void setThumbnailHandoffInFlight(bool inFlight) { m_thumbnailHandoffInFlight = inFlight; }
    int thumbnailCheckTries() const { return m_checkTries; }
    std::chrono::seconds thumbnailCheckRetryWait() const { return m_checkRetryWait; }
    bool thumbnailCheckStopped() const { return m_checkStopped; }
    bool thumbnailCheckRetryPending() const { return m_checkRetryPending; }
    const std::vector<int64_t>& thumbnailCheckWaitingRuns() const { return m_checkWaitingRuns; }
    const QUuid& thumbnailCheckStopToken() const { return m_checkStopToken; }
    bool carryOnResumeScheduled() const { return m_resumeScheduled; }
    // The resume task ran: a later retry may schedule another.
    void resumeRan() { m_resumeScheduled = false; }

    // Retry waits, shortened by tests.
    std::chrono::milliseconds secondUnit{1000};

private:
    bool bindingHolds(const ScanCatalogueBindingValue& binding) const;
    bool gateOpen(const FileImportReservation& reservation) const;
    void scheduleResume();
    QCoro::Task<void> waitThenResume(std::chrono::seconds wait, uint64_t generation);
    QCoro::Task<void> thumbnailWait();

    Services m_services;
    std::optional<ScanCatalogueBindingValue> m_jobBinding;
    bool m_handoffStarted = false;
    std::optional<QUuid> m_currentHandoffTry;
    bool m_handoffCompletionHandled = false;
    bool m_buildInFlight = false;
    bool m_thumbnailWaitPending = false;
    std::optional<FollowUpIntent> m_followUpIntent;
    std::optional<OwedFollowUps> m_owedFollowUps;
    std::optional<QUuid> m_thumbnailHandoffID;
    bool m_thumbnailVerificationOwed = false;
    bool m_thumbnailHandoffInFlight = false;
    int m_checkTries = 0;
    std::chrono::seconds m_checkRetryWait{1};
    bool m_checkStopped = false;
    bool m_checkRetryPending = false;
    uint64_t m_checkRetryGeneration = 0;
    std::vector<int64_t> m_checkWaitingRuns;
    QUuid m_checkStopToken;
    bool m_resumeScheduled = false;
    bool m_faceModelRetryStarted = false;
};

}  // namespace ovelmere
