/*
 * Carries a whole-library thumbnail build from its request to the analysis passes that follow it,
 * with a preference record that outlives the process while the hand-off is open. handOffThumbnails
 * loads the records, saves the try's id under a key made from the catalogue binding and starts the
 * build; thumbnailHandoffFinished checks that id and queues the commit; the settle removes the
 * record and schedules the carry-on pass. Failed checks and thumbnail waits lead back to that same
 * pass. The coroutines can wake to a destroyed object or a changed catalogue, so after a wait they
 * test a QPointer before they touch any member.
 */
#include "app/fileimport/unfinished/FileImportThumbnailHandoff.h"

#include <algorithm>

#include <QByteArray>
#include <QPointer>

#include "app/fileimport/unfinished/FileImportCarryOnStatus.h"
#include "app/infrastructure/queues/BlockingFileQueues.h"
#include "app/scan/common/BootClockWait.h"
#include "app/scan/records/CatalogueBindingRegistry.h"
#include "platform/log/Logger.h"
#include "platform/prefs/Preferences.h"

namespace ovelmere {

namespace {

// Caps the doubling waits of the settle and the thumbnail wait, which run 1, 2, 4, 8, 16, 32, 60,
// 60 s. The check retry shares the cap but stops before reaching it.
constexpr auto kLongestWait = std::chrono::seconds(60);
// These texts are the names under which the flags are stored, so changing one loses sight of
// whatever an earlier run saved under it.
constexpr const char* kCullingPending = "cullingPassPending";
constexpr const char* kGroupingPending = "similarGroupingBackstopPending";
constexpr const char* kThumbnailBuildInProgress = "thumbnailBuildInProgress";
constexpr const char* kFaceIndexPending = "faceIndexPassPending";
constexpr const char* kFaceModelRetryOwed = "faceIndexModelRetryOwed";
constexpr const char* kHandoffNotSaved = "File Import could not save the thumbnail handoff. It will try again.";

platform::Logger scanLog()
{
    return platform::Logger(std::string(platform::kAppLogSubsystem), "Scan");
}

std::string base64(const std::string& text)
{
    return QByteArray::fromStdString(text).toBase64().toStdString();
}

// The saved record is compared with this text character by character, so the writer and the checks
// must all use this one form: upper case, without braces.
std::string uuidText(const QUuid& id)
{
    return id.toString(QUuid::WithoutBraces).toUpper().toStdString();
}

}  // namespace

FileImportThumbnailHandoff::FileImportThumbnailHandoff(Services services, QObject* parent)
    : QObject(parent)
    , m_services(std::move(services))
{
}

// The record's key and the binding memo -------------------------------------------------------

std::string FileImportThumbnailHandoff::thumbnailVerificationKey(const ScanCatalogueBindingValue& binding)
{
    // Base64 has no "." in its alphabet, so the dot keeps the two parts apart and different
    // bindings cannot produce the same key.
    return std::string(kKeyPrefix) + base64(binding.incarnation) + "." + base64(binding.fileIdentity);
}

bool FileImportThumbnailHandoff::verificationBindingMatches(const ScanCatalogueBindingValue& binding)
{
    // Two fields decide whether a binding is the same; a mismatch leaves the memo as it was.
    if (m_jobBinding)
        return m_jobBinding->incarnation == binding.incarnation && m_jobBinding->fileIdentity == binding.fileIdentity;
    // The presence of a record is enough here, whatever id it holds: it means a hand-off for this
    // catalogue was begun and not settled. Without preferences the answer is no.
    m_handoffStarted = m_services.preferences && m_services.preferences->value(thumbnailVerificationKey(binding)).has_value();
    m_jobBinding = binding;
    return true;
}

void FileImportThumbnailHandoff::resetBinding()
{
    m_jobBinding.reset();
    m_handoffStarted = false;
}

void FileImportThumbnailHandoff::announceSkippedItems(int64_t runId, const std::map<QUuid, std::pair<bool, bool>>& passSkips,
                                                      const std::set<int64_t>& carriedRunIDs, FileImportCarryOnStatus& status)
{
    if (!carriedRunIDs.contains(runId))
        return;
    // In each pair, first says that the item was left out and second that it was logged. The pairs
    // (true, true) and (false, true) give the notice; (true, true) and (false, false) do not,
    // because one entry is still unlogged. An empty map gives none, since any_of is false for it.
    const bool skipped = std::any_of(passSkips.begin(), passSkips.end(), [](const auto& entry) { return entry.second.first; });
    const bool allLogged = std::all_of(passSkips.begin(), passSkips.end(), [](const auto& entry) { return entry.second.second; });
    if (!skipped || !allLogged)
        return;
    status.setTransientNotice("File Import finished. Some files or folders could not be imported; they are listed in "
                              "View > Logging.",
                              false);
}

// Retries of the whole-library check ------------------------------------------------------------

void FileImportThumbnailHandoff::scheduleResume()
{
    // Requests made before resumeRan clears the flag fold into one. The flag is set ahead of the
    // call so that a resume task running at once can clear it again.
    if (m_resumeScheduled)
        return;
    m_resumeScheduled = true;
    if (m_services.startResume)
        m_services.startResume();
}

void FileImportThumbnailHandoff::scheduleThumbnailCheckRetry(bool afterHandoffFailure)
{
    // One failure is counted per wait: calls made while a retry is pending, or after the stop,
    // change nothing.
    if (m_checkRetryPending || m_checkStopped)
        return;
    // Tries 1 to 5 each schedule a wait; the sixth falls through to the stop. The fifth waits 16 s
    // and leaves 32 s in m_checkRetryWait, which goes unused.
    ++m_checkTries;
    if (m_checkTries < kTriesBeforeStop) {
        scanLog().error(afterHandoffFailure ? kHandoffNotSaved : "File Import: the thumbnail inventory could not be verified.");
        const std::chrono::seconds wait = m_checkRetryWait;
        m_checkRetryWait = std::min(2 * m_checkRetryWait, kLongestWait);
        m_checkRetryPending = true;
        waitThenResume(wait, ++m_checkRetryGeneration);
        return;
    }
    // From here thumbnailsStillOwed no longer counts the owed verification, so other work is not
    // held up by a check that has given up. The new token tells this stop from an earlier one.
    m_checkStopped = true;
    m_checkStopToken = QUuid::createUuid();
    m_checkWaitingRuns.clear();
    // Collects the live jobs that have a legacy coverage count and still need processing at
    // intake. The list must be complete before refreshWaitingLines is called.
    if (m_services.carryOns)
        for (const CarryOnFacts& job : m_services.carryOns())
            if (job.live && job.legacyCoverageCount && job.processingStage == FileImportStage::intake && job.needsProcessing)
                m_checkWaitingRuns.push_back(job.runId);
    scanLog().error("File Import stopped retrying the whole-library thumbnail check after " + std::to_string(m_checkTries) +
                    " tries that could not be verified. It waits for Try Again or the next opening.");
    if (m_services.refreshWaitingLines)
        m_services.refreshWaitingLines();
    // The pass is scheduled even though retrying has ended, so that it runs once more with the
    // stop in place.
    scheduleResume();
}

QCoro::Task<void> FileImportThumbnailHandoff::waitThenResume(std::chrono::seconds wait, uint64_t generation)
{
    QPointer self(this);
    // The wait is a plain count multiplied by secondUnit: 4 s is 4000 ms at the default unit, and
    // 4 ms when the unit is 1 ms.
    auto sleeping = sleepOnBootClock(secondUnit * wait.count());
    co_await std::move(sleeping);
    // The object is tested first because the other two operands read its members. The generation
    // ties a wake-up to the wait that was scheduled last.
    if (!self || generation != m_checkRetryGeneration || !m_checkRetryPending)
        co_return;
    m_checkRetryPending = false;
    scheduleResume();
}

void FileImportThumbnailHandoff::resetThumbnailCheckRetries()
{
    // A wait that is already sleeping is not cancelled by this; it still wakes and schedules the
    // pass.
    m_checkTries = 0;
    m_checkRetryWait = std::chrono::seconds(1);
    m_checkStopped = false;
    m_checkWaitingRuns.clear();
}

// The hand-off after intake ----------------------------------------------------------------------

bool FileImportThumbnailHandoff::bindingHolds(const ScanCatalogueBindingValue& binding) const
{
    // A missing registry, a catalogue being replaced and an absent baseline all count as not
    // holding.
    const CatalogueBindingRegistry* registry = m_services.bindings;
    return registry && !registry->isInvalidating() && registry->baseline() &&
           registry->baseline()->incarnation == binding.incarnation &&
           registry->baseline()->fileIdentity == binding.fileIdentity;
}

bool FileImportThumbnailHandoff::jobBindingStands() const
{
    const CatalogueBindingRegistry* registry = m_services.bindings;
    if (!registry || registry->isInvalidating())
        return !m_jobBinding;
    const std::optional<ScanCatalogueBindingValue>& baseline = registry->baseline();
    if (!baseline || !m_jobBinding)
        return !baseline && !m_jobBinding;
    return bindingHolds(*m_jobBinding);
}

bool FileImportThumbnailHandoff::gateOpen(const FileImportReservation& reservation) const
{
    // The services differ in what an empty one means: without quitAccepted the gate can still
    // open, but without isCurrentReservation or libraryBusy it stays shut.
    if (m_services.quitAccepted && m_services.quitAccepted())
        return false;
    if (!m_services.isCurrentReservation || !m_services.isCurrentReservation(reservation))
        return false;
    return m_services.libraryBusy && !m_services.libraryBusy(reservation);
}

bool FileImportThumbnailHandoff::recordHandoffTry(platform::Preferences& preferences, const QUuid& tryID,
                                                  const std::string& key)
{
    // Runs on the blocking queue, hence static and limited to its arguments. Success needs both a
    // good synchronize and the same id read back.
    preferences.setString(key, uuidText(tryID));
    if (!preferences.synchronize().ok())
        return false;
    return preferences.stringValue(key) == uuidText(tryID);
}

QCoro::Task<void> FileImportThumbnailHandoff::handOffThumbnails(FileImportReservation reservation,
                                                                std::vector<int64_t> carryOnRunIDs)
{
    QPointer self(this);
    // Reads m_services through this object, so it must not be called once self is null; the early
    // returns after a wait therefore leave without it.
    const auto handBack = [&] {
        if (m_services.releaseAndScheduleCarryOnPass)
            m_services.releaseAndScheduleCarryOnPass(reservation);
    };
    if (!gateOpen(reservation) || !m_services.loadWholeLibraryRecords || !m_services.preferences) {
        handBack();
        co_return;
    }
    std::optional<std::vector<coreapi::ImageRecord>> records = co_await m_services.loadWholeLibraryRecords();
    if (!self)
        co_return;
    // Only a missing list is a failed check. An empty list is a valid inventory and goes on to the
    // build.
    if (!records) {
        scheduleThumbnailCheckRetry(false);
        handBack();
        co_return;
    }
    // A hand-off whose build has finished owns the record until its settle; the settle asks
    // for the pass again.
    const auto stillGoing = [&] {
        // Evaluated again after each wait, since a quit, a catalogue change or the end of a job
        // may have come in between. A single run that is no longer live calls off the whole
        // hand-off.
        if (m_thumbnailHandoffInFlight || !gateOpen(reservation) || !m_jobBinding || !bindingHolds(*m_jobBinding))
            return false;
        const std::vector<CarryOnFacts> facts = m_services.carryOns ? m_services.carryOns() : std::vector<CarryOnFacts>{};
        return std::all_of(carryOnRunIDs.begin(), carryOnRunIDs.end(), [&](int64_t runId) {
            return std::any_of(facts.begin(), facts.end(), [&](const CarryOnFacts& job) { return job.runId == runId && job.live; });
        });
    };
    if (!stillGoing()) {
        handBack();
        co_return;
    }
    std::vector<int64_t> legacy;
    for (const CarryOnFacts& job : m_services.carryOns())
        if (job.legacyCoverageCount &&
            std::find(carryOnRunIDs.begin(), carryOnRunIDs.end(), job.runId) != carryOnRunIDs.end())
            legacy.push_back(job.runId);
    const QUuid tryID = QUuid::createUuid();
    const ScanCatalogueBindingValue binding = *m_jobBinding;
    const std::string key = thumbnailVerificationKey(binding);
    // Taken before owesAnalysis is set to true below, so it tells whether analysis was already
    // owed before this hand-off. The completion needs that older answer.
    const bool analysisOwed = m_followUpIntent && m_followUpIntent->owesAnalysis &&
                              (m_services.preferences->boolValue(kCullingPending) ||
                               m_services.preferences->boolValue(kGroupingPending));
    m_handoffStarted = true;
    platform::Preferences* preferences = m_services.preferences;
    // The lambda copies the pointer, the id and the key instead of capturing this, so the write
    // can finish even if the object goes away; the preferences must outlive it.
    auto recording = runOnBlockingMetadataQueue([preferences, tryID, key] { return recordHandoffTry(*preferences, tryID, key); });
    const bool recorded = co_await std::move(recording);
    if (!self)
        co_return;
    if (!recorded) {
        scheduleThumbnailCheckRetry(true);
        handBack();
        co_return;
    }
    if (!stillGoing()) {
        handBack();
        co_return;
    }
    // The try becomes current only once its record is saved. A completion that arrives from an
    // earlier build then carries a different id and is turned away.
    m_currentHandoffTry = tryID;
    if (!m_followUpIntent)
        m_followUpIntent = FollowUpIntent{};
    m_followUpIntent->thumbnailBuildInProgress = false;
    m_followUpIntent->owesAnalysis = true;
    if (m_services.startThumbnailBuild) {
        QPointer<FileImportThumbnailHandoff> weak(this);
        // Set before the call: if the build finished before startThumbnailBuild returned, setting
        // it afterwards would leave it true for good.
        m_buildInFlight = true;
        m_services.startThumbnailBuild(std::move(*records), [weak, tryID, binding, key, carryOnRunIDs, analysisOwed, legacy] {
            if (weak)
                weak->thumbnailHandoffFinished(tryID, binding, key, carryOnRunIDs, analysisOwed, legacy);
        });
    }
    // The library is given back once the build has been started; the completion relies on the try
    // id and the binding, not on the reservation.
    handBack();
}

void FileImportThumbnailHandoff::thumbnailHandoffFinished(QUuid tryID, ScanCatalogueBindingValue binding, std::string key,
                                                          std::vector<int64_t> carryOnRunIDs, bool analysisOwed,
                                                          std::vector<int64_t> legacyRunIDs)
{
    // A late completion of an older try must not clear the flag of the newer build.
    if (m_currentHandoffTry == tryID)
        m_buildInFlight = false;
    // A completion that fails its checks leaves the record: the pass decides again.
    if (m_handoffCompletionHandled || m_currentHandoffTry != tryID || !bindingHolds(binding) || !m_services.preferences ||
        m_services.preferences->stringValue(key) != uuidText(tryID)) {
        scheduleResume();
        return;
    }
    const std::vector<CarryOnFacts> facts = m_services.carryOns ? m_services.carryOns() : std::vector<CarryOnFacts>{};
    for (int64_t runId : carryOnRunIDs) {
        const bool live = std::any_of(facts.begin(), facts.end(),
                                      [&](const CarryOnFacts& job) { return job.runId == runId && job.live; });
        if (live && m_services.clearNeedsProcessing)
            m_services.clearNeedsProcessing(runId);
    }
    // Asked after the flags above are cleared, so it sees the jobs that remain. While any still
    // needs processing, the intent is left untouched for a later hand-off.
    const bool anyNeeds = m_services.anyNeedsProcessing && m_services.anyNeedsProcessing();
    if (!anyNeeds && m_followUpIntent) {
        // Passes already running take over what they would have been started for.
        if (m_services.analysis.cullingAnalyzing && m_services.analysis.cullingAnalyzing()) {
            m_followUpIntent->owesAnalysis = false;
            m_followUpIntent->owesFaceIndex = false;
        } else if (m_services.analysis.faceIndexBuilding && m_services.analysis.faceIndexBuilding()) {
            // A running face index build covers itself. It also cancels the analysis, unless that
            // was owed before this hand-off: with analysisOwed true, owesAnalysis stays true and
            // culling is marked pending in the settle.
            m_followUpIntent->owesFaceIndex = false;
            if (!analysisOwed)
                m_followUpIntent->owesAnalysis = false;
        }
    }
    const bool owesAnalysis = m_followUpIntent && m_followUpIntent->owesAnalysis;
    // Refuses a second completion of the same try until the settle resets it. The in-flight flag
    // is raised now, not in the queued call, so no new hand-off or thumbnail wait can slip in
    // between.
    m_handoffCompletionHandled = true;
    m_thumbnailHandoffInFlight = true;
    QPointer<FileImportThumbnailHandoff> weak(this);
    QMetaObject::invokeMethod(
        this,
        [weak, tryID, binding, owesAnalysis, legacyRunIDs] {
            if (!weak)
                return;
            weak->commitThumbnailHandoff(tryID, binding, owesAnalysis);
            // The commit returns as soon as the settle first suspends, so this runs without
            // waiting for the record to be removed.
            if (weak->m_services.settleLegacyCoverage)
                weak->m_services.settleLegacyCoverage(legacyRunIDs);
        },
        Qt::QueuedConnection);
}

// The settle ---------------------------------------------------------------------------------------

void FileImportThumbnailHandoff::commitThumbnailHandoff(QUuid tryID, ScanCatalogueBindingValue binding, bool analysisOwed)
{
    m_thumbnailHandoffID = tryID;
    m_thumbnailHandoffInFlight = true;
    // The right side is built before the assignment, so the face index and search index flags
    // carry over from the old value; with no old value they are false.
    m_owedFollowUps = OwedFollowUps{.thumbnails = false,
                                    .culling = true,
                                    .faceIndex = m_owedFollowUps && m_owedFollowUps->faceIndex,
                                    .searchIndex = m_owedFollowUps && m_owedFollowUps->searchIndex};
    settleThumbnailHandoff(tryID, std::move(binding), analysisOwed);
}

bool FileImportThumbnailHandoff::writeThumbnailHandoff(platform::Preferences& preferences, const std::string& key,
                                                       const QUuid& handoffID, bool markCullingPending)
{
    if (const std::optional<nlohmann::json> stored = preferences.value(key);
        stored && stored->is_string() && stored->get<std::string>() != uuidText(handoffID))
        return false;  // another hand-off owns the key
    // The culling flag must be on disk before the record goes. If the process ends between the two
    // steps, the record is still there; in the other order, the owed analysis could be lost
    // without a trace.
    if (markCullingPending) {
        preferences.setBool(kCullingPending, true);
        if (!preferences.synchronize().ok() || !preferences.boolValue(kCullingPending))
            return false;
    }
    preferences.remove(key);
    if (!preferences.synchronize().ok())
        return false;
    // A key that was already absent also counts as success, so a retry after a half-finished write
    // can complete.
    return !preferences.value(key).has_value();
}

QCoro::Task<void> FileImportThumbnailHandoff::settleThumbnailHandoff(QUuid handoffID, ScanCatalogueBindingValue binding,
                                                                     bool markCullingPending)
{
    QPointer self(this);
    const std::string key = thumbnailVerificationKey(binding);
    std::chrono::seconds wait{1};
    // Tested before and after the write: a settle whose catalogue has changed or whose id was
    // replaced must not reset state that belongs to another hand-off.
    const auto current = [&] { return bindingHolds(binding) && m_thumbnailHandoffID == handoffID; };
    for (;;) {
        if ((m_services.quitAccepted && m_services.quitAccepted()) || !current() || !m_services.preferences)
            co_return;
        platform::Preferences* preferences = m_services.preferences;
        auto writing = runOnBlockingMetadataQueue(
            [preferences, key, handoffID, markCullingPending] {
                return writeThumbnailHandoff(*preferences, key, handoffID, markCullingPending);
            });
        const bool written = co_await std::move(writing);
        if (!self || !current())
            co_return;
        if (written)
            break;
        scanLog().error(kHandoffNotSaved);
        auto sleeping = sleepOnBootClock(secondUnit * wait.count());
        co_await std::move(sleeping);
        if (!self || (m_services.quitAccepted && m_services.quitAccepted()))
            co_return;
        wait = std::min(2 * wait, kLongestWait);
    }
    // Everything is cleared before the pass is scheduled, so that the pass finds no hand-off under
    // way. The binding memo stays, and the next hand-off can use it.
    m_thumbnailHandoffID.reset();
    m_thumbnailVerificationOwed = false;
    m_thumbnailHandoffInFlight = false;
    // A later hand-off in this process starts from a clean slate.
    m_currentHandoffTry.reset();
    m_handoffStarted = false;
    m_handoffCompletionHandled = false;
    resetThumbnailCheckRetries();
    scheduleResume();
}

// The wait for thumbnails ----------------------------------------------------------------------------

bool FileImportThumbnailHandoff::thumbnailsStillOwed() const
{
    return (m_thumbnailVerificationOwed && !m_checkStopped) ||
           (m_services.preferences && m_services.preferences->boolValue(kThumbnailBuildInProgress)) ||
           (m_services.anyNeedsProcessing && m_services.anyNeedsProcessing());
}

void FileImportThumbnailHandoff::waitForThumbnails()
{
    if (m_thumbnailHandoffInFlight || m_thumbnailWaitPending)
        return;  // the settle schedules the pass itself
    m_thumbnailWaitPending = true;
    thumbnailWait();
}

QCoro::Task<void> FileImportThumbnailHandoff::thumbnailWait()
{
    QPointer self(this);
    std::chrono::seconds delay{1};
    for (;;) {
        auto sleeping = sleepOnBootClock(secondUnit * delay.count());
        co_await std::move(sleeping);
        if (!self)
            co_return;
        // Ends without scheduling the pass, as there is nothing left to resume for these jobs. The
        // pending flag is cleared so that a later wait can start.
        if ((m_services.quitAccepted && m_services.quitAccepted()) || !jobBindingStands()) {
            m_thumbnailWaitPending = false;
            co_return;
        }
        const bool building = m_services.preferences && m_services.preferences->boolValue(kThumbnailBuildInProgress);
        // A hand-off that is settling ends the wait even while jobs still need processing,
        // provided the build flag is off; with the flag on, the wait goes on.
        if (!thumbnailsStillOwed() || (m_thumbnailHandoffID && !building))
            break;
        delay = std::min(2 * delay, kLongestWait);
    }
    // Cleared first, so that the resumed pass may start a new wait.
    m_thumbnailWaitPending = false;
    scheduleResume();
}

// Follow-up passes -----------------------------------------------------------------------------------

void FileImportThumbnailHandoff::dropFollowUpsAlreadyRunning(OwedFollowUps& flags, bool keepCulling) const
{
    // A running culling pass covers both follow-ups. A running face index build covers itself, and
    // drops culling too unless keepCulling is set.
    if (m_services.analysis.cullingAnalyzing && m_services.analysis.cullingAnalyzing()) {
        flags.culling = false;
        flags.faceIndex = false;
    }
    if (m_services.analysis.faceIndexBuilding && m_services.analysis.faceIndexBuilding()) {
        flags.faceIndex = false;
        if (!keepCulling)
            flags.culling = false;
    }
}

FileImportThumbnailHandoff::OwedFollowUps FileImportThumbnailHandoff::readOwedFollowUps(
    const platform::Preferences* preferences)
{
    // With null preferences each lookup is false, which leaves only the search index owed.
    const auto preference = [preferences](const char* key) { return preferences && preferences->boolValue(key); };
    return {.thumbnails = preference(kThumbnailBuildInProgress),
            .culling = preference(kCullingPending) || preference(kGroupingPending),
            .faceIndex = preference(kFaceIndexPending) || preference(kFaceModelRetryOwed),
            .searchIndex = true};
}

void FileImportThumbnailHandoff::runOwedFollowUps(OwedFollowUps flags, bool stillSettling)
{
    platform::Preferences* preferences = m_services.preferences;
    const auto preference = [preferences](const char* key) { return preferences && preferences->boolValue(key); };
    // The caller's flag alone is not enough: one of the stored flags must still be set, so culling
    // that has been done since is not started again.
    const bool cullingOwed = flags.culling && (preference(kCullingPending) || preference(kGroupingPending));
    bool runFaceIndex = false;
    if (!cullingOwed && !m_thumbnailVerificationOwed) {
        // While settling, only the search index is crossed off, since it is handled at the end of
        // this call; the face index stays owed for the pass that follows the settle.
        if (stillSettling) {
            if (m_owedFollowUps)
                m_owedFollowUps->searchIndex = false;
        } else {
            m_owedFollowUps.reset();
            runFaceIndex = true;
        }
    } else {
        const bool pending = (m_thumbnailVerificationOwed && !m_checkStopped) || preference(kThumbnailBuildInProgress) ||
                             (m_services.anyNeedsProcessing && m_services.anyNeedsProcessing());
        if (pending || stillSettling) {
            if (m_owedFollowUps) {
                m_owedFollowUps->searchIndex = false;
                // The face index stays owed only when the settle is the sole thing being waited
                // for; anything else pending clears it.
                if (!(stillSettling && !pending))
                    m_owedFollowUps->faceIndex = false;
            }
            if (!stillSettling)
                waitForThumbnails();
        } else {
            m_owedFollowUps.reset();
            // Without owed culling, this point is reached only when the verification is owed but
            // its check has stopped. The face index then goes ahead instead of waiting for it.
            if (cullingOwed) {
                if (m_services.analysis.startCulling)
                    m_services.analysis.startCulling();
            } else {
                runFaceIndex = true;
            }
        }
    }
    if (runFaceIndex && flags.faceIndex) {
        if (preference(kFaceIndexPending)) {
            if (m_services.analysis.startFaceIndex)
                m_services.analysis.startFaceIndex();
        } else if (bool& retryStarted = m_services.analysis.faceModelRetryStarted
                                            ? *m_services.analysis.faceModelRetryStarted
                                            : m_faceModelRetryStarted;
                   !retryStarted && preference(kFaceModelRetryOwed)) {
            // The reference writes through to the shared flag when one was supplied, otherwise to
            // this object's own. It is set before the start, so a later call cannot begin a second
            // retry.
            retryStarted = true;
            if (m_services.analysis.startFaceIndex)
                m_services.analysis.startFaceIndex();
        }
    }
    // Runs on every path above, even while thumbnails are pending. A pause by the user holds back
    // resumeSearchIndex but not resumeNegatives.
    if (flags.searchIndex) {
        if (!(m_services.analysis.searchIndexPausedByUser && m_services.analysis.searchIndexPausedByUser()) && m_services.analysis.resumeSearchIndex)
            m_services.analysis.resumeSearchIndex();
        if (m_services.analysis.resumeNegatives)
            m_services.analysis.resumeNegatives();
    }
}

}  // namespace ovelmere
