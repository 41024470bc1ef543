#include "app/fileimport/unfinished/UnfinishedJobs.h"

#include <algorithm>

#include <QPointer>
#include <qcoro/qcorotimer.h>

#include "app/fileimport/unfinished/UnfinishedJobsSupport.h"
#include "platform/threading/BootClock.h"

// Reservations of the library, the saved job's control read and written, and the menu import's attempt.

namespace ovelmere {

using namespace unfinishedjobs;

namespace {

bool stageMoveAllowed(FileImportStage from, FileImportStage to)
{
    return from == to || (from == FileImportStage::intake && to == FileImportStage::thumbnail) ||
           (from == FileImportStage::thumbnail && to == FileImportStage::cullingHandoff);
}

bool keepsAll(const std::set<QUuid>& now, const std::set<QUuid>& before)
{
    return std::includes(now.begin(), now.end(), before.begin(), before.end());
}

// A change that is saved whatever it did.
std::function<bool(FileImportJobControl&)> alwaysSaved(std::function<void(FileImportJobControl&)> change)
{
    return [change = std::move(change)](FileImportJobControl& control) {
        if (change)
            change(control);
        return true;
    };
}

}  // namespace

// Reservations -------------------------------------------------------------------------------

std::optional<std::pair<std::shared_ptr<FileImportCarryOn>, QUuid>> UnfinishedJobs::carriedOnItem(
    const FileImportPick& chosen) const
{
    const auto present = [](const std::optional<std::string>& bytes) { return bytes && !bytes->empty(); };
    for (const std::shared_ptr<FileImportCarryOn>& job : m_carryOns) {
        if (!isCurrent(*job))
            continue;
        for (const FileImportCarryOn::Item& item : job->items) {
            if (item.path != chosen.path || item.state == State::done)
                continue;
            if (item.state == State::unverified || item.state == State::reselect) {
                if (!item.pick || !present(item.pick->volumeIdentity) ||
                    (present(chosen.volumeIdentity) && chosen.volumeIdentity == item.pick->volumeIdentity) ||
                    (present(chosen.olderVolumeIdentity) && chosen.olderVolumeIdentity == item.pick->volumeIdentity))
                    return std::make_pair(job, item.id);
                continue;
            }
            if (item.pick && chosen.matchesTarget(item.pick, true))
                return std::make_pair(job, item.id);
        }
    }
    for (const std::shared_ptr<FileImportCarryOn>& job : m_carryOns) {
        if (!isCurrent(*job))
            continue;
        for (const FileImportCarryOn::Item& item : job->items)
            if (item.state != State::done && item.state != State::unverified && item.state != State::reselect &&
                item.pick && item.pick->kind == FileImportPick::Kind::directory && item.path != chosen.path &&
                item.pick->covers(chosen.path) && chosen.matchesTarget(item.pick, false))
                return std::make_pair(job, item.id);
    }
    return std::nullopt;
}

UnfinishedJobs::MenuReservation UnfinishedJobs::reserveMenuImport()
{
    if (m_quitAccepted)
        return MenuRefusal::quitting;
    if (m_services.backupOrRestore && m_services.backupOrRestore())
        return MenuRefusal::backupOrRestore;
    // A binding being invalidated, or one with no baseline, names no library to save the choices in.
    if (!m_services.bindings || m_services.bindings->isInvalidating() || !m_services.bindings->baseline())
        return MenuRefusal::libraryUnavailable;
    if (m_reservation)
        return MenuRefusal::anotherImport;
    if (m_passRunning || (m_services.isScanning && m_services.isScanning()))
        return MenuRefusal::anotherImport;
    m_reservation = FileImportReservation{.token = QUuid::createUuid(), .proposedJobID = QUuid::createUuid()};
    return *m_reservation;
}

std::optional<FileImportReservation> UnfinishedJobs::reserveLibrary()
{
    if (m_reservation || m_quitAccepted)
        return std::nullopt;
    // Other library work comes first; without a test of it or of scanning installed nothing is
    // reserved.
    if (!m_services.isScanning || m_services.isScanning() || !m_isLibraryBusy || m_isLibraryBusy(std::nullopt))
        return std::nullopt;
    m_reservation = FileImportReservation{.token = QUuid::createUuid(), .proposedJobID = QUuid::createUuid()};
    return m_reservation;
}

void UnfinishedJobs::releaseLibrary(const FileImportReservation& reservation)
{
    if (m_reservation != reservation)
        return;
    // A slot that began a job may leave bookmarks of picks no saved job took.
    if (m_intakeRequest && std::holds_alternative<IntakeBeginning>(*m_intakeRequest))
        scheduleImportBookmarkPrune();
    m_reservation.reset();
    m_intakeRequest.reset();
    m_libraryBusyReservation.reset();
    // Nothing carries on until carried-on jobs may go on. A pass step's own release leaves
    // deferred items to the pass's wait for other work, so that a read put off is not tried
    // again at once.
    if (!m_carryOnAllowed && m_releasedRunIDs.empty())
        return;
    if (!m_passRunning)
        wakeDeferredItems();
    scheduleResume();
}

// Items of the current jobs that waited for the library check again, and stages that waited
// for it are due again.
void UnfinishedJobs::wakeDeferredItems()
{
    ++m_carryOnGeneration;
    for (const std::shared_ptr<FileImportCarryOn>& job : m_carryOns) {
        if (!isCurrent(*job))
            continue;
        for (FileImportCarryOn::Item& item : job->items)
            if (item.state == State::deferred)
                startItemCheck(job, item);
    }
    for (const std::shared_ptr<FileImportCarryOn>& job : m_carryOns)
        if (job->waitsForProcessingRelease && isCurrent(*job)) {
            job->waitsForProcessingRelease = false;
            job->needsProcessing = true;
        }
}

bool UnfinishedJobs::attemptMayProceed(std::optional<QUuid> itemID, const FileImportAttempt& attempt,
                                       const FileImportJobControl& control) const
{
    if (!itemID)
        return control.stage != FileImportStage::intake || isHeld(attempt.owner);
    return isHeld(attempt.owner) && !m_quitAccepted;
}

QCoro::Task<bool> UnfinishedJobs::waitForLibrary(FileImportReservation reservation)
{
    QPointer self(this);
    const auto deadline = platform::BootClock::now() + std::chrono::seconds(5);
    while (self && isHeld(reservation) && !m_quitAccepted) {
        if (m_isLibraryBusy && !m_isLibraryBusy(reservation))
            co_return true;
        if (platform::BootClock::now() >= deadline)
            co_return false;
        co_await QCoro::sleepFor(std::chrono::milliseconds(100));
    }
    co_return false;
}

// Saved-job access ---------------------------------------------------------------------------

QCoro::Task<std::optional<UnfinishedJobs::SavedJob>> UnfinishedJobs::savedJob(int64_t runId)
{
    auto reading = m_services.catalogue.openCarryOnJobs();
    const coreapi::CarryOnJobsResult jobs = co_await std::move(reading);
    if (!jobs.ok)
        co_return std::nullopt;
    for (const coreapi::CarryOnJob& job : jobs.jobs) {
        if (job.runId != runId)
            continue;
        std::optional<FileImportSavedControl> saved = decodeSavedJob(job);
        if (!saved)
            co_return std::nullopt;
        co_return SavedJob{.job = job, .saved = std::move(*saved)};
    }
    co_return std::nullopt;
}

QCoro::Task<std::optional<UnfinishedJobs::SavedJob>> UnfinishedJobs::currentSavedJob(
    std::shared_ptr<FileImportCarryOn> job)
{
    QPointer self(this);
    if (!isCurrent(*job))
        co_return std::nullopt;
    auto admitting = admitted(job->binding);
    std::optional<std::shared_ptr<void>> admission = co_await std::move(admitting);
    if (!self || !admission || !isCurrent(*job))
        co_return std::nullopt;
    auto reading = savedJob(job->runId);
    std::optional<SavedJob> found = co_await std::move(reading);
    // Only while its choice is the very text the job was read from, and its binding the job's.
    if (!self || !found || !isCurrent(*job) || found->job.choiceJson != job->choiceJSON ||
        (!found->saved.legacy && found->saved.choice.binding != job->binding))
        co_return std::nullopt;
    found->admission = std::move(*admission);
    co_return found;
}

QCoro::Task<std::optional<std::shared_ptr<void>>> UnfinishedJobs::admitted(ScanCatalogueBindingValue binding)
{
    QPointer self(this);
    if (!m_services.admitBinding)
        co_return std::shared_ptr<void>();
    auto admitting = m_services.admitBinding(std::move(binding));
    const std::optional<QUuid> admission = co_await std::move(admitting);
    if (!self || !admission)
        co_return std::nullopt;
    co_return std::shared_ptr<void>(this, [self, id = *admission](void*) {
        if (self && self->m_services.releaseBinding)
            self->m_services.releaseBinding(id);
    });
}

QCoro::Task<std::optional<coreapi::CarryOnJob>> UnfinishedJobs::readBackJob(QUuid jobID)
{
    FileImportCatalogue catalogue;
    catalogue.openCarryOnJobs = m_services.catalogue.openCarryOnJobs;
    auto reading = savedCarryOnJob(jobID, std::move(catalogue));
    co_return co_await std::move(reading);
}

QCoro::Task<bool> UnfinishedJobs::saveControl(const FileImportJobControl& control, const coreapi::CarryOnJob& job)
{
    const std::optional<std::string> text = encodedJobRecordJSON(control);
    if (!text)
        co_return false;
    auto saving = saveControlText(*text, job);
    co_return co_await std::move(saving);
}

QCoro::Task<bool> UnfinishedJobs::saveControlText(std::string text, coreapi::CarryOnJob job)
{
    QPointer self(this);
    auto writing = m_services.catalogue.setCarryOnControl(job.runId, text);
    co_await std::move(writing);  // the read-back decides
    if (!self)
        co_return false;
    auto reading = m_services.catalogue.openCarryOnJobs();
    const coreapi::CarryOnJobsResult jobs = co_await std::move(reading);
    if (!jobs.ok)
        co_return false;
    co_return std::any_of(jobs.jobs.begin(), jobs.jobs.end(), [&](const coreapi::CarryOnJob& open) {
        return open.runId == job.runId && open.kind == job.kind && open.choiceJson == job.choiceJson &&
               open.controlJson == text;
    });
}

QCoro::Task<std::optional<FileImportJobControl>> UnfinishedJobs::changeControl(std::shared_ptr<FileImportCarryOn> job,
                                                                               ControlChange change,
                                                                               std::optional<FileImportAttempt> attempt)
{
    QPointer self(this);
    auto body = [this, self, job, change = std::move(change),
                 attempt]() -> QCoro::Task<std::optional<FileImportJobControl>> {
        auto reading = currentSavedJob(job);
        const std::optional<SavedJob> found = co_await std::move(reading);
        if (!self || !found || found->saved.legacy)
            co_return std::nullopt;
        const coreapi::CarryOnJob* row = &found->job;
        const FileImportSavedControl* saved = &found->saved;
        const FileImportJobControl& old = saved->control;
        if (attempt && (attempt->jobID != saved->choice.jobID || attempt->attemptID != old.attemptID ||
                        attempt->cullingRequestID != old.cullingRequestID || !isHeld(attempt->owner)))
            co_return std::nullopt;
        FileImportJobControl copy = old;
        if (!change(*row, saved->choice, copy))
            co_return std::nullopt;
        if (!stageMoveAllowed(old.stage, copy.stage) || !keepsAll(copy.settledItemIDs, old.settledItemIDs) ||
            !keepsAll(copy.forgottenItemIDs, old.forgottenItemIDs) || !copy.isConsistent(saved->choice, job->runId))
            co_return std::nullopt;
        copy.revision = QUuid::createUuid();
        auto saving = saveControl(copy, *row);
        const bool confirmed = co_await std::move(saving);
        if (!self || !confirmed || !isCurrent(*job))
            co_return std::nullopt;
        co_return copy;
    };
    auto running = m_gate.withControlAccess(ControlQueue::forRow(job->runId), std::move(body));
    co_return co_await std::move(running);
}

QCoro::Task<std::optional<FileImportJobControl>> UnfinishedJobs::updateAttemptControl(
    FileImportAttempt attempt, std::optional<QUuid> newAttemptID, QUuid revision, std::optional<QUuid> intakeItemID,
    std::function<void(FileImportJobControl&)> change)
{
    auto running = m_gate.withControlAccess(
        ControlQueue::forRow(attempt.runId), [=, this, change = alwaysSaved(std::move(change))] {
            return updateAttemptControlHeld(attempt, newAttemptID, revision, intakeItemID, change);
        });
    co_return co_await std::move(running);
}

QCoro::Task<std::optional<FileImportJobControl>> UnfinishedJobs::updateFileImportControl(
    FileImportAttempt attempt, std::function<void(FileImportJobControl&)> change)
{
    // The revision is taken once the key is held: a save of this attempt queued ahead (a beat of
    // its heartbeat, one still saving when the heartbeat stopped) is its own, and any other
    // writer's save since still refuses the change.
    auto running = m_gate.withControlAccess(
        ControlQueue::forRow(attempt.runId), [=, this, change = alwaysSaved(std::move(change))] {
            return updateAttemptControlHeld(attempt, std::nullopt, m_revisions[attempt.attemptID], std::nullopt,
                                            change);
        });
    co_return co_await std::move(running);
}

QCoro::Task<std::optional<FileImportJobControl>> UnfinishedJobs::currentFileImportControl(FileImportAttempt attempt)
{
    QPointer self(this);
    auto body = [this, self, attempt]() -> QCoro::Task<std::optional<FileImportJobControl>> {
        const auto bound = [this, &attempt] {
            return m_services.bindings && !m_services.bindings->isInvalidating() &&
                   m_services.bindings->baseline() == attempt.binding;
        };
        if (!bound())
            co_return std::nullopt;
        auto reading = savedJob(attempt.runId);
        const std::optional<SavedJob> found = co_await std::move(reading);
        // A catalogue switched while the jobs were read is caught here.
        if (!self || !bound() || !found || found->saved.legacy || found->saved.choice.jobID != attempt.jobID ||
            found->saved.choice.binding != attempt.binding || found->saved.control.attemptID != attempt.attemptID ||
            found->saved.control.cullingRequestID != attempt.cullingRequestID)
            co_return std::nullopt;
        co_return found->saved.control;
    };
    auto running = m_gate.withControlAccess(ControlQueue::forRow(attempt.runId), std::move(body));
    co_return co_await std::move(running);
}

QCoro::Task<std::optional<FileImportJobControl>> UnfinishedJobs::updateAttemptControlHeld(
    FileImportAttempt attempt, std::optional<QUuid> newAttemptID, std::optional<QUuid> revision,
    std::optional<QUuid> intakeItemID, std::function<bool(FileImportJobControl&)> change)
{
    QPointer self(this);
    if (newAttemptID) {
        if (!isHeld(attempt.owner) || m_quitAccepted)
            co_return std::nullopt;
        if (!m_isLibraryBusy || m_isLibraryBusy(attempt.owner)) {
            m_libraryBusyReservation = attempt.owner;
            co_return std::nullopt;
        }
    }
    const auto bindingHolds = [&] {
        return m_services.bindings && !m_services.bindings->isInvalidating() &&
               m_services.bindings->baseline() == attempt.binding;
    };
    if (!bindingHolds())
        co_return std::nullopt;
    // The catalogue cannot be replaced between the read and the confirmed write.
    auto admitting = admitted(attempt.binding);
    const std::optional<std::shared_ptr<void>> admission = co_await std::move(admitting);
    if (!self || !admission || !bindingHolds())
        co_return std::nullopt;
    auto reading = savedJob(attempt.runId);
    const std::optional<SavedJob> found = co_await std::move(reading);
    if (!self || !found || found->saved.legacy || !bindingHolds())
        co_return std::nullopt;
    const FileImportJobChoice& choice = found->saved.choice;
    const FileImportJobControl& old = found->saved.control;
    // The control must still be this attempt's, at the revision the caller read.
    if (choice.jobID != attempt.jobID || choice.binding != attempt.binding || old.attemptID != attempt.attemptID ||
        old.cullingRequestID != attempt.cullingRequestID || (revision && old.revision != *revision) ||
        !attemptMayProceed(newAttemptID, attempt, old))
        co_return std::nullopt;
    FileImportJobControl next = old;
    if (change && !change(next))
        co_return old;
    // Failures a change counted in are counted on from the run's own failed count when that is
    // larger: the run may have logged failures the control never saw.
    if (const uint64_t before = old.settledFailureCount.value_or(0), after = next.settledFailureCount.value_or(0);
        after > before) {
        next.settledFailureCount = old.settledFailureCount;
        addSettledFailures(next, after - before, found->job.failedCount);
    }
    if (next.jobID != old.jobID || next.attemptID != old.attemptID || next.revision != old.revision ||
        next.cullingRequestID != old.cullingRequestID)
        co_return std::nullopt;
    if (intakeItemID) {
        const bool chosen = std::any_of(choice.picks.begin(), choice.picks.end(),
                                        [&](const FileImportPick& pick) { return pick.itemID == *intakeItemID; });
        if (!newAttemptID || !chosen || old.settledItemIDs.contains(*intakeItemID) ||
            old.forgottenItemIDs.contains(*intakeItemID))
            co_return std::nullopt;
        // The old stage's try ends here without counting against it.
        if (old.stage != FileImportStage::intake) {
            if (std::optional<FileImportTries> tries = old.tries(old.stage); tries && tries->evidence) {
                tries->finishTry(bestOf(*tries), false);
                next.setTries(*tries, old.stage);
            }
            next.cullingRequestID = QUuid::createUuid();
        } else if (const auto intake = old.triesByStage.find("intake");
                   intake != old.triesByStage.end() && intake->second.running) {
            FileImportTries tries = intake->second;
            tries.finishTry(bestOf(tries), false);
            next.triesByStage["intake"] = tries;
        }
        if (old.intakeItemID &&
            (old.settledItemIDs.contains(*old.intakeItemID) || old.forgottenItemIDs.contains(*old.intakeItemID))) {
            if (!next.intakeTriesByItem)
                next.intakeTriesByItem.emplace();
            next.intakeTriesByItem->erase(uuidRecordText(*old.intakeItemID));
        }
        next.intakeItemID = *intakeItemID;
        next.stage = FileImportStage::intake;
    } else if (!stageMoveAllowed(old.stage, next.stage)) {
        co_return std::nullopt;
    }
    if (newAttemptID)
        next.attemptID = *newAttemptID;
    if (!keepsAll(next.settledItemIDs, old.settledItemIDs) || !keepsAll(next.forgottenItemIDs, old.forgottenItemIDs) ||
        !next.isConsistent(choice, attempt.runId))
        co_return std::nullopt;
    next.revision = QUuid::createUuid();
    const std::optional<std::string> text = encodedJobRecordJSON(next);
    if (!text)
        co_return std::nullopt;
    auto writing = m_services.catalogue.setCarryOnControl(attempt.runId, *text);
    co_await std::move(writing);
    if (!self)
        co_return std::nullopt;
    auto confirming = m_services.catalogue.openCarryOnJobs();
    const coreapi::CarryOnJobsResult jobs = co_await std::move(confirming);
    if (!self || !jobs.ok || !bindingHolds() || !attemptMayProceed(newAttemptID, attempt, old))
        co_return std::nullopt;
    const auto row = std::find_if(jobs.jobs.begin(), jobs.jobs.end(), [&](const coreapi::CarryOnJob& open) {
        return open.runId == attempt.runId && open.kind == "file_import";
    });
    if (row == jobs.jobs.end() || row->controlJson != *text)
        co_return std::nullopt;
    const std::optional<FileImportSavedControl> readBack = decodeSavedJob(*row);
    if (!readBack || readBack->legacy || readBack->choice != choice)
        co_return std::nullopt;
    // A save made on the record as it stands (the heartbeat's) moves the attempt's revision on
    // only past the attempt's own last save, so a runner behind it still meets another writer's.
    if (revision || m_revisions[attempt.attemptID] == old.revision)
        m_revisions[next.attemptID] = next.revision;
    co_return next;
}

// The menu import ----------------------------------------------------------------------------

QCoro::Task<std::optional<FileImportAttempt>> UnfinishedJobs::beginFileImportAttempt(std::vector<FileImportPick> picks,
                                                                               FileImportReservation reservation)
{
    QPointer self(this);
    if (!isHeld(reservation) || (m_services.backupOrRestore && m_services.backupOrRestore()))
        co_return std::nullopt;
    if (!m_services.bindings || m_services.bindings->isInvalidating() || !m_services.bindings->baseline())
        co_return std::nullopt;
    const ScanCatalogueBindingValue baseline = *m_services.bindings->baseline();
    // The binding's admission is held until the end, so that the catalogue cannot be replaced
    // while the job is begun.
    std::optional<QUuid> admission;
    if (m_services.admitBinding) {
        auto admitting = m_services.admitBinding(baseline);
        admission = co_await std::move(admitting);
        if (!self)
            co_return std::nullopt;
        if (!admission)
            co_return std::nullopt;
    }
    const auto release = [this, admission] {
        if (admission && m_services.releaseBinding)
            m_services.releaseBinding(*admission);
    };
    if (!isHeld(reservation) || m_quitAccepted) {
        release();
        co_return std::nullopt;
    }
    // A begin while the same picks' new job is being saved takes that job's records and run.
    std::optional<FileImportJobChoice> choice;
    std::optional<FileImportJobControl> control;
    bool reused = false;
    if (m_intakeRequest) {
        const auto* beginning = std::get_if<IntakeBeginning>(&*m_intakeRequest);
        if (!beginning || beginning->choice.picks != picks || beginning->choice.binding != baseline) {
            release();
            co_return std::nullopt;
        }
        choice = beginning->choice;
        control = beginning->control;
        reused = true;
    } else {
        choice = FileImportJobChoice{.jobID = reservation.proposedJobID.value_or(QUuid::createUuid()),
                                     .binding = baseline,
                                     .picks = picks};
        if (!choice->isWellFormed()) {
            release();
            co_return std::nullopt;
        }
        control = FileImportJobControl::fresh(choice->jobID);
    }
    const std::optional<std::string> choiceText = encodedJobRecordJSON(*choice);
    const std::optional<std::string> controlText = encodedJobRecordJSON(*control);
    if (!choiceText || !controlText) {
        release();
        co_return std::nullopt;
    }
    m_intakeRequest = IntakeBeginning{.choice = *choice, .control = *control};
    std::optional<int64_t> runId;
    if (!reused) {
        // Under the bookmarks' key: a prune reads the open jobs either before the picks' grants
        // are written into one or after the new job is there to keep them.
        auto begin = [this, reservation, baseline, choice = *choiceText, control = *controlText] {
            return beginFileImportRun(reservation, baseline, choice, control);
        };
        auto beginning = m_gate.withControlAccess(ControlQueue::forBookmarks(), std::move(begin));
        runId = co_await std::move(beginning);
        if (!self)
            co_return std::nullopt;
    }
    std::optional<coreapi::CarryOnJob> found;
    bool read = true;
    try {
        auto reading = readBackJob(choice->jobID);
        found = co_await std::move(reading);
    } catch (const LookupError&) {
        read = false;
    }
    if (!self)
        co_return std::nullopt;
    release();
    const bool accepted = read && found && isHeld(reservation) && !m_quitAccepted && m_services.bindings &&
                          !m_services.bindings->isInvalidating() && m_services.bindings->baseline() == baseline &&
                          (!runId || found->runId == *runId) && found->choiceJson == *choiceText &&
                          found->controlJson == *controlText;
    if (!accepted) {
        // Bookmarks stored for picks that no open job uses go.
        scheduleImportBookmarkPrune();
        co_return std::nullopt;
    }
    m_revisions[control->attemptID] = control->revision;
    co_return FileImportAttempt{.runId = found->runId, .jobID = choice->jobID, .attemptID = control->attemptID,
                                .binding = baseline, .owner = reservation,
                                .cullingRequestID = control->cullingRequestID};
}

QCoro::Task<std::optional<int64_t>> UnfinishedJobs::beginFileImportRun(FileImportReservation reservation,
                                                                        ScanCatalogueBindingValue binding,
                                                                        std::string choiceText, std::string controlText)
{
    QPointer self(this);
    if (!isHeld(reservation) || m_quitAccepted || !m_services.bindings || m_services.bindings->isInvalidating() ||
        m_services.bindings->baseline() != binding)
        co_return std::nullopt;
    // A quit accepted meanwhile does not end this wait: the acceptance after it refuses the job.
    if (m_services.waitForNewJobAdmission) {
        auto admitting = m_services.waitForNewJobAdmission();
        co_await std::move(admitting);
        if (!self)
            co_return std::nullopt;
    }
    auto beginning = m_services.catalogue.beginCarryOnJob("file_import", choiceText, controlText);
    const std::optional<int64_t> runId = co_await std::move(beginning);
    if (self && runId)
        emit operationLogDidChange();
    co_return runId;
}

QCoro::Task<UnfinishedJobs::MenuBegin> UnfinishedJobs::beginFromMenu(std::vector<FileImportPick> picks,
                                                                     FileImportReservation reservation)
{
    QPointer self(this);
    auto starting = beginFileImportAttempt(picks, reservation);
    std::optional<FileImportAttempt> attempt = co_await std::move(starting);
    if (!self)
        co_return MenuRefusal::anotherImport;
    if (attempt) {
        m_attemptRunIDs.insert(attempt->runId);
        co_return *attempt;
    }
    if (!isHeld(reservation) || m_quitAccepted)
        co_return m_quitAccepted ? MenuRefusal::quitting : MenuRefusal::anotherImport;
    if (!m_intakeRequest || !std::holds_alternative<IntakeBeginning>(*m_intakeRequest)) {
        const bool busy = (m_services.backupOrRestore && m_services.backupOrRestore()) ||
                          (m_services.bindings && m_services.bindings->isInvalidating());
        co_return busy ? MenuRefusal::backupOrRestore : MenuRefusal::libraryUnavailable;
    }
    // The new job's save may have reached the catalogue all the same: it is looked for by its id.
    using std::chrono::milliseconds;
    const QUuid jobID = std::get<IntakeBeginning>(*m_intakeRequest).choice.jobID;
    for (const milliseconds wait : {milliseconds(500), milliseconds(1000), milliseconds(2000)}) {
        bool read = true;
        std::optional<coreapi::CarryOnJob> found;
        try {
            auto reading = readBackJob(jobID);
            found = co_await std::move(reading);
        } catch (const LookupError&) {
            read = false;
        }
        if (!self)
            co_return MenuRefusal::uncertain;
        if (read && !found)
            co_return MenuRefusal::notSaved;
        if (read) {
            auto again = beginFileImportAttempt(picks, reservation);
            attempt = co_await std::move(again);
            if (!self)
                co_return MenuRefusal::uncertain;
            if (attempt) {
                m_attemptRunIDs.insert(attempt->runId);
                co_return *attempt;
            }
            if (!isHeld(reservation) || m_quitAccepted)
                break;
        }
        auto pausing = pause(wait);
        co_await std::move(pausing);
        if (!self)
            co_return MenuRefusal::uncertain;
    }
    scanLog().error("File Import could not confirm that its new job was saved. It will be looked for again and "
                    "carries on by itself if it was.");
    m_requestedJobIDs.insert(jobID);
    scheduleReadRetry();
    co_return MenuRefusal::uncertain;
}

QCoro::Task<UnfinishedJobs::MenuImportOutcome> UnfinishedJobs::beginMenuImport(std::vector<Selection> selections,
                                                                               FileImportReservation reservation,
                                                                               MenuRelease release)
{
    QPointer self(this);
    MenuImportOutcome outcome;
    std::vector<FileImportPick> picks;
    std::set<std::string> handled;
    for (const Selection& selection : selections) {
        if (!selection.second) {
            outcome.notCaptured.push_back(selection.first);
            continue;
        }
        const FileImportPick& pick = *selection.second;
        if (!handled.insert(pick.path).second)
            continue;
        // A chosen item that a carried-on job waits for goes back to that job.
        const std::optional<std::pair<std::shared_ptr<FileImportCarryOn>, QUuid>> carried = carriedOnItem(pick);
        if (!carried) {
            picks.push_back(pick);
            continue;
        }
        const std::shared_ptr<FileImportCarryOn> waiting = carried->first;
        const QUuid itemID = carried->second;
        const State before = waiting->item(itemID)->state;
        if (before == State::editing) {
            outcome.notReselected.push_back(selection.first);
            continue;
        }
        // The item takes the new pick where its state allows; where it does not (a held or
        // failed item that knows its place, a file chosen inside a missing folder), the choice
        // asks for one more try of the pick it has.
        auto rechecking = recheckItem(waiting->runId, itemID, pick);
        const bool taken = co_await std::move(rechecking);
        if (!self)
            co_return outcome;
        // A taken pick may have given the item a new id (a job begun in the version 1 form).
        QUuid now = itemID;
        if (taken)
            for (const FileImportCarryOn::Item& moved : waiting->items)
                if (moved.pick && moved.pick->itemID == pick.itemID)
                    now = moved.id;
        if (!taken && before != State::checking && before != State::ready && before != State::reading &&
            before != State::deferred) {
            auto retrying = tryAgain(waiting->runId, itemID);
            co_await std::move(retrying);
            if (!self)
                co_return outcome;
        }
        FileImportCarryOn::Item* item = waiting->item(now);
        if (item && (item->state == State::checking || item->state == State::ready || item->state == State::reading ||
                     item->state == State::deferred))
            ++outcome.reselected;
        else
            outcome.notReselected.push_back(selection.first);
    }
    if (picks.empty()) {
        if (outcome.reselected == 0 && outcome.notReselected.empty())
            outcome.refusal = MenuRefusal::nothingCaptured;
        endMenuHandOver(reservation, release);
        co_return outcome;
    }
    auto beginning = beginFromMenu(picks, reservation);
    const MenuBegin begun = co_await std::move(beginning);
    if (!self)
        co_return outcome;
    if (const auto* refusal = std::get_if<MenuRefusal>(&begun)) {
        outcome.refusal = *refusal;
        endMenuHandOver(reservation, release);
        co_return outcome;
    }
    const std::optional<FileImportAttempt> attempt = std::get<FileImportAttempt>(begun);
    auto waiting = waitForLibrary(reservation);
    const bool free = co_await std::move(waiting);
    if (!self)
        co_return outcome;
    if (free && m_itemReader) {
        // The intake's try is marked running first, so that a crash during it is counted.
        const FileImportTries::Progress none{};
        auto marking = updateFileImportControl(*attempt, [this, attempt, none](FileImportJobControl& control) {
            FileImportTries tries =
                FileImportTries::reconciled(control.tries(FileImportStage::intake), attempt->runId, none);
            control.setTries(startedTry(tries, none, m_services.underDebugger()), FileImportStage::intake);
        });
        co_await std::move(marking);
        if (!self)
            co_return outcome;
        m_quitReceipt = QuitReceipt{.jobID = attempt->jobID, .attemptID = attempt->attemptID,
                                    .stage = FileImportStage::intake, .binding = attempt->binding};
        startHeartbeat(*attempt, FileImportStage::intake);
        std::vector<std::string> urls;
        for (const FileImportPick& pick : picks)
            urls.push_back(pick.path);
        auto reading = m_itemReader(urls, *attempt, {});
        ImportResult result = co_await std::move(reading);
        if (!self)
            co_return outcome;
        stopHeartbeat();
        if (result.admissionDeferred) {
            m_quitReceipt.reset();
            outcome.waitsForOtherWork = !m_quitAccepted;
        } else {
            outcome.result = std::move(result);
        }
    } else {
        outcome.waitsForOtherWork = !m_quitAccepted;
    }
    // The job is read back so that what is left of it carries on by itself, under the binding
    // it was begun under; nothing of the pass is settled under another.
    const auto bound = [this, &attempt] {
        return m_services.bindings && !m_services.bindings->isInvalidating() &&
               m_services.bindings->baseline() == attempt->binding &&
               (!m_handoff->jobBinding() || m_handoff->verificationBindingMatches(attempt->binding));
    };
    bool readBack = false;
    bool settledBefore = false;  // some item of the job was settled before this pass
    if (bound()) {
        try {
            auto looking = readBackJob(attempt->jobID);
            const std::optional<coreapi::CarryOnJob> row = co_await std::move(looking);
            const std::optional<FileImportSavedControl> saved = row ? decodeSavedJob(*row) : std::nullopt;
            readBack = row && row->runId == attempt->runId && saved && !saved->legacy;
            settledBefore = readBack && !saved->control.settledItemIDs.empty();
        } catch (const LookupError&) {
            readBack = false;
        }
        if (!self)
            co_return outcome;
    }
    if (outcome.result) {
        // The receipt stays until the try's end is recorded (a quit meanwhile leaves it on disk).
        // The finished items are settled in up to four tries, the later ones 0.5, 1 and 2 s apart,
        // while the menu holds the library and the job's catalogue stays open.
        if (readBack) {
            using std::chrono::milliseconds;
            bool recorded = false;
            for (const milliseconds wait : {milliseconds(0), milliseconds(500), milliseconds(1000), milliseconds(2000)}) {
                if (wait.count() > 0) {
                    if (!isHeld(reservation) || !bound())
                        break;
                    auto pausing = pause(wait);
                    co_await std::move(pausing);
                    if (!self)
                        co_return outcome;
                }
                auto recording = recordIntakeResult(*attempt, *outcome.result, picks);
                recorded = co_await std::move(recording);
                if (!self)
                    co_return outcome;
                if (recorded)
                    break;
            }
            if (!recorded)
                scanLog().error("File Import could not save which chosen items of job " + std::to_string(attempt->runId) +
                                " are finished. They wait for Try Again or the next opening.");
        }
        m_quitReceipt.reset();
        if (outcome.result->imported > 0)
            emit catalogueDidChange();
    }
    // What the pass made of each item: a pass that gave no result reached none, and a finished
    // item stays failed unless the read finds it settled.
    std::map<QUuid, State> passStates;
    const bool stopped = outcome.result && passStopped(*outcome.result, m_quitAccepted);
    for (const FileImportPick& pick : picks) {
        const State verdict = outcome.result ? passVerdict(*outcome.result, pick, stopped) : State::deferred;
        passStates[pick.itemID] = verdict == State::done ? State::failed : verdict;
    }
    m_attemptRunIDs.erase(attempt->runId);
    m_releasedRunIDs.insert(attempt->runId);
    m_requestedJobIDs.insert(attempt->jobID);
    // The job is begun: the read takes it over as a carried-on job, which it skips while the
    // intake is still beginning it. The prune the release would schedule for it follows the read.
    m_intakeRequest.reset();
    // A catalogue replaced while the items were settled is caught here too. The job is then read
    // again later, when its catalogue may be open again, rather than under this one.
    if (!readBack || !bound()) {
        scanLog().error("File Import could not read back job " + std::to_string(attempt->runId) +
                        " after its pass. It will be read again and carries on by itself.");
        scheduleReadRetry();
        scheduleImportBookmarkPrune();
        scheduleResume();
        endMenuHandOver(reservation, release);
        co_return outcome;
    }
    // The items of an earlier carry-on of the run keep the access grant they last handled.
    std::map<QUuid, std::optional<uint64_t>> lastReconnects;
    if (const std::shared_ptr<FileImportCarryOn> earlier = carryOn(attempt->runId))
        for (const FileImportCarryOn::Item& item : earlier->items)
            lastReconnects[item.id] = item.lastReconnect;
    m_passStates[attempt->runId] = std::move(passStates);
    auto readingBack = readSavedJobs();
    co_await std::move(readingBack);
    if (!self)
        co_return outcome;
    m_passStates.erase(attempt->runId);
    scheduleImportBookmarkPrune();
    // An item left missing or to verify is checked at once when access to its place came back
    // since it was last looked at.
    if (const std::shared_ptr<FileImportCarryOn> job = carryOn(attempt->runId); job && isCurrent(*job)) {
        for (FileImportCarryOn::Item& item : job->items) {
            if (!item.pick || (item.state != State::missing && item.state != State::unverified))
                continue;
            const auto last = lastReconnects.find(item.id);
            item.lastReconnect = last == lastReconnects.end() ? std::nullopt : last->second;
            if (const std::optional<uint64_t> stamp = reconnectStamp(item); stamp != item.lastReconnect) {
                item.lastReconnect = stamp;
                startItemCheck(job, item);
            }
        }
        refreshWaitingLines();
    }
    // The whole job read in this one pass: its run will say how many files the pass discovered.
    if (const std::shared_ptr<FileImportCarryOn> job = carryOn(attempt->runId); job && outcome.result) {
        // What the pass added owes thumbnails, though the job's row may not have counted it yet.
        if (outcome.result->imported > 0 || outcome.result->savedAddedCount.value_or(0) > 0)
            job->needsProcessing = true;
        auto raising = raiseRunCountsAfterPass(job, *outcome.result);
        co_await std::move(raising);
        if (!self)
            co_return outcome;
        if (job->allItemsDone() && !settledBefore)
            job->discoveredInOnePass = outcome.result->discovered;
        for (const FileImportPick& pick : picks)
            job->notePassSkips(*outcome.result, pick);
        if (job->allItemsDone()) {
            auto closing = closeIfFinished(job);
            co_await std::move(closing);
            if (!self)
                co_return outcome;
        }
    }
    endMenuHandOver(reservation, release);
    co_return outcome;
}

void UnfinishedJobs::endMenuHandOver(const FileImportReservation& reservation, MenuRelease release)
{
    if (release == MenuRelease::atHandOver) {
        releaseLibrary(reservation);
        return;
    }
    if (!isHeld(reservation))
        return;
    // The read of the saved jobs no longer skips a job this intake was beginning (one whose save
    // was in doubt is looked for again), though the caller still holds the slot.
    if (m_intakeRequest && std::holds_alternative<IntakeBeginning>(*m_intakeRequest))
        scheduleImportBookmarkPrune();
    m_intakeRequest.reset();
}

QCoro::Task<bool> UnfinishedJobs::recordIntakeResult(FileImportAttempt attempt, ImportResult result,
                                                     std::vector<FileImportPick> items)
{
    auto change = [this, result, items](FileImportJobControl& control) {
        // A job whose intake was moved on meanwhile settles nothing, and its intake try is not
        // this pass's to end.
        if (control.stage != FileImportStage::intake)
            return false;
        const bool stopped = passStopped(result, m_quitAccepted);
        for (const FileImportPick& pick : items) {
            if (control.forgottenItemIDs.contains(pick.itemID) || passVerdict(result, pick, stopped) != State::done)
                continue;
            if (control.settledItemIDs.insert(pick.itemID).second)
                addSettledFailures(control, settledFailures(result, *passRoot(result, pick), pick));
            if (control.intakeTriesByItem)
                control.intakeTriesByItem->erase(uuidRecordText(pick.itemID));
            if (control.retryItemID == pick.itemID)
                control.retryItemID.reset();
        }
        if (std::optional<FileImportTries> tries = control.tries(FileImportStage::intake); tries && tries->running) {
            FileImportTries::Progress progress = bestOf(*tries);
            progress.settledItems = std::max<uint64_t>(progress.settledItems, control.settledItemIDs.size());
            progress.committedInserts += result.imported;
            // A try an accepted quit may have cut short does not count.
            tries->finishTry(progress, !m_quitAccepted);
            control.setTries(*tries, FileImportStage::intake);
        }
        return true;
    };
    // At the revision the attempt saved last, taken once the key is held (see `updateFileImportControl`).
    auto updating = m_gate.withControlAccess(ControlQueue::forRow(attempt.runId), [=, this] {
        return updateAttemptControlHeld(attempt, std::nullopt, m_revisions[attempt.attemptID], std::nullopt, change);
    });
    const std::optional<FileImportJobControl> saved = co_await std::move(updating);
    co_return saved.has_value();
}

}  // namespace ovelmere
