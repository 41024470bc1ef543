/*
 * Resumes File Import's unfinished jobs at launch, after the saved scan has been asked whether it
 * carries on and has stopped holding File Import. The objects are held weakly and tested again
 * after a suspension, because any of them may be destroyed in the meantime.
 */
#include "app/main/FileImportLaunchTurn.h"

#include <chrono>

#include <qcoro/qcorotimer.h>

#include "app/fileimport/UnfinishedJobs.h"
#include "app/main/SavedScanFollowUpInstallation.h"
#include "app/wholemachine/WholeMachineDrivesCoordinator.h"
#include "app/wholemachine/WholeMachineWriterGates.h"

namespace ovelmere {

QCoro::Task<void> resumeFileImportAfterSavedScan(QPointer<SavedScanFollowUpInstallation> savedScan,
                                                 QPointer<WholeMachineDrivesCoordinator> drives,
                                                 QPointer<UnfinishedJobs> jobs)
{
    if (savedScan) {
        auto asking = savedScan->askWhetherSavedScanCarriesOn();
        co_await std::move(asking);
    }
    if (drives && jobs && drives->holdsFileImport()) {
        // The saved jobs are read before the notice is decided, since the notice depends on
        // whether there are jobs to carry on.
        auto reading = jobs->readSavedJobs();
        co_await std::move(reading);
        if (drives && jobs) {
            FileImportCarryOnStatus* status = &jobs->status();
            noteFileImportWaitingForSavedScan(
                !jobs->carryOns().empty(), drives->holdsFileImport(), false,
                {.shownMessage = [status] { return status->shownMessage(); },
                 .setTransientNotice = [status](std::optional<std::string> notice, bool answersClick) {
                     status->setTransientNotice(std::move(notice), answersClick);
                 }});
        }
        // The hold is polled once a second, and the wait also ends when the coordinator is
        // destroyed.
        while (drives && drives->holdsFileImport())
            co_await QCoro::sleepFor(std::chrono::seconds(1));
    }
    if (jobs)
        jobs->resumeAtLaunch();
}

}  // namespace ovelmere
