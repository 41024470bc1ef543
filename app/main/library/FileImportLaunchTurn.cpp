#include "app/main/library/FileImportLaunchTurn.h"

#include <chrono>
#include <memory>
#include <vector>

#include <qcoro/qcorotimer.h>

#include "app/fileimport/unfinished/UnfinishedJobs.h"
#include "app/main/passes/SavedScanFollowUpInstallation.h"
#include "app/wholemachine/coordinator/WholeMachineDrivesCoordinator.h"
#include "app/wholemachine/coordinator/WholeMachineWriterGates.h"

namespace ovelmere {

QCoro::Task<bool> takeFileImportLaunchTurn(QPointer<SavedScanFollowUpInstallation> savedScan,
                                           QPointer<WholeMachineDrivesCoordinator> drives,
                                           QPointer<UnfinishedJobs> jobs, bool mayTakeOver)
{
    std::vector<std::shared_ptr<FileImportCarryOn>> carried;
    if (jobs) {
        auto resuming = jobs->resumeAtLaunch(true);
        carried = co_await std::move(resuming);
    }
    if (savedScan) {
        auto asking = savedScan->askWhetherSavedScanCarriesOn();
        if (co_await std::move(asking))
            co_return mayTakeOver;  // the saved scan started again and owns the follow-up work
    }
    if (!mayTakeOver || !jobs || (drives && drives->holdsFileImport()))
        co_return false;
    co_return jobs->takeOverOwedPasses(carried);
}

QCoro::Task<void> letFileImportCarryOn(QPointer<WholeMachineDrivesCoordinator> drives, QPointer<UnfinishedJobs> jobs)
{
    if (drives && jobs && drives->holdsFileImport()) {
        FileImportCarryOnStatus* status = &jobs->status();
        noteFileImportWaitingForSavedScan(
            !jobs->carryOns().empty(), drives->holdsFileImport(), false,
            {.shownMessage = [status] { return status->shownMessage(); },
             .setTransientNotice = [status](std::optional<std::string> notice, bool answersClick) {
                 status->setTransientNotice(std::move(notice), answersClick);
             }});
        while (drives && drives->holdsFileImport())
            co_await QCoro::sleepFor(std::chrono::seconds(1));
    }
    if (jobs)
        jobs->allowCarryOn();
}

}  // namespace ovelmere
