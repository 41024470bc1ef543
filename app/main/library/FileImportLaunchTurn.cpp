/*
 * Settles at launch whether the saved scan or the unfinished file imports take on the owed
 * follow-up passes, and holds the imports back while the drives coordinator claims them. The turn
 * reads the jobs, asks the saved scan, and only then offers the passes to the imports. Objects are
 * held through guarded pointers and checked again after a wait, because they can be destroyed
 * while a coroutine is suspended.
 */
#include "app/main/library/FileImportLaunchTurn.h"

#include <chrono>
#include <memory>
#include <vector>

#include <qcoro/qcorotimer.h>

#include "app/fileimport/unfinished/UnfinishedJobs.h"
#include "app/launch/LaunchSequence.h"
#include "app/main/passes/SavedScanFollowUpInstallation.h"
#include "app/wholemachine/coordinator/WholeMachineDrivesCoordinator.h"
#include "app/wholemachine/coordinator/WholeMachineWriterGates.h"

namespace ovelmere {
namespace {

QCoro::Task<void> readResumableFileImports(QPointer<UnfinishedJobs> jobs)
{
    if (jobs)
        co_await jobs->resumeAtLaunch(true);
}

}  // namespace

QCoro::Task<bool> takeFileImportLaunchTurn(QPointer<SavedScanFollowUpInstallation> savedScan,
                                           QPointer<WholeMachineDrivesCoordinator> drives,
                                           QPointer<UnfinishedJobs> jobs, FileImportLaunchTurn turn)
{
    // Stays empty when the jobs are not read in this turn; the takeover below is still tried with
    // the empty list.
    std::vector<std::shared_ptr<FileImportCarryOn>> carried;
    if (jobs && turn.readJobs) {
        auto resuming = jobs->resumeAtLaunch(true);
        carried = co_await std::move(resuming);
    }
    if (savedScan && turn.askSavedScan) {
        auto asking = savedScan->askWhetherSavedScanCarriesOn();
        const bool carriesOn = co_await std::move(asking);
        // While maintenance is held the scan does not start; it stays owed for a later start.
        if (carriesOn && !turn.mayTakeOver)
            co_return false;
        // The pointer is tested again because the question above suspended. If the scan wants to
        // carry on but does not start, control falls through and the imports may take the passes
        // instead.
        if (carriesOn && savedScan && savedScan->startSavedScanByItself())
            co_return true;  // the saved scan started again and owns the follow-up work
    }
    // A missing coordinator holds nothing, and an unset review callback means no review is needed.
    // Nothing suspends between these checks and the takeover, so their answers still stand when it
    // runs.
    if (!turn.mayTakeOver || !jobs || (turn.reviewNeeded && turn.reviewNeeded()) || (drives && drives->holdsFileImport()))
        co_return false;
    co_return jobs->takeOverOwedPasses(carried);
}

AdditiveImportRestartServices fileImportRestartServices(QPointer<UnfinishedJobs> jobs,
                                                        QPointer<WholeMachineDrivesCoordinator> drives)
{
    return {
        .savedScanUnreadable = [drives] { return drives && drives->holdsFileImport(); },
        .readResumableFileImports = [jobs]() -> QCoro::Task<void> { return readResumableFileImports(jobs); },
        // The launch's read found the jobs: they may carry on once the carry-on is let go.
        .carryOnOwed = [jobs] { return jobs && jobs->launchSettled(); },
        .carryOnRunning = [jobs] { return jobs && jobs->carryOnAllowed(); },
        .startCarryOn = [jobs] {
            if (jobs)
                jobs->allowCarryOn();
        },
    };
}

QCoro::Task<void> letFileImportCarryOn(QPointer<WholeMachineDrivesCoordinator> drives, QPointer<UnfinishedJobs> jobs)
{
    if (drives && jobs && drives->holdsFileImport()) {
        FileImportCarryOnStatus* status = &jobs->status();
        noteFileImportWaitingForSavedScan(
            !jobs->carryOns().empty(), drives->holdsFileImport(), editorSaveRecoveryBlocksMaintenance,
            {.shownMessage = [status] { return status->shownMessage(); },
             .setTransientNotice = [status](std::optional<std::string> notice, bool answersClick) {
                 status->setTransientNotice(std::move(notice), answersClick);
             }});
        // Polls once a second, so a hold released after 2.3 seconds is noticed at about 3. The
        // loop also ends if the coordinator is destroyed, which keeps the imports from waiting on
        // it forever.
        while (drives && drives->holdsFileImport())
            co_await QCoro::sleepFor(std::chrono::seconds(1));
    }
    if (jobs)
        jobs->allowCarryOn();
}

}  // namespace ovelmere
