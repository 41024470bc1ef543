#pragma once

#include <functional>

#include <QPointer>

#include "app/wholemachine/WholeMachineSheetModel.h"

namespace ovelmere {

class WholeMachineDrivesCoordinator;

// The sheet's model over the drives coordinator as it stands: drives, choices, Go, the walk's
// progress and report, Stop and the window's presentation. What the coordinator does not keep
// yet (access results, catalog searches, the library import, the adding worker, the cloud
// offer) reads as settled and empty: every listable drive counts as readable, the catalog
// search as finished. Main thread.
class WholeMachineCoordinatorSheetModel : public WholeMachineSheetModel {
    Q_OBJECT
public:
    // `textSize` reads the preference "textSizePreference"; none reads as the smallest size.
    WholeMachineCoordinatorSheetModel(WholeMachineDrivesCoordinator& coordinator, std::function<int64_t()> textSize,
                                      QObject* parent = nullptr);

    WholeMachineSheetState state() const override;

    void setDriveChoice(WholeMachineDriveChoice choice, const std::string& root) override;
    void refreshDrives(const std::string& runID) override;
    void grantAccessAgain() override {}
    void setMaterializeForMissingThumbnails(bool) override {}
    void setCatalog(const std::string&, bool) override {}
    void setAllCatalogsSelected(bool) override {}
    void setCloudDownloadConsented(bool value) override;

    std::optional<std::string> startAcceptedRun() override;
    void stopRun(const std::string& runID) override;
    void requestPresentation(const std::string& runID, bool takesFocus) override;
    void endPresentation(const std::string& runID) override;
    void cancelChoosing(const std::string& runID) override;
    void startNewScan(const std::string& runID) override;
    void resumeSavedScan() override;
    void retryFailedSavedFiles() override {}

private:
    bool isCurrent(const std::string& runID) const { return runID == m_runID; }

    QPointer<WholeMachineDrivesCoordinator> m_coordinator;
    std::function<int64_t()> m_textSize;
    std::string m_runID;
};

}  // namespace ovelmere
