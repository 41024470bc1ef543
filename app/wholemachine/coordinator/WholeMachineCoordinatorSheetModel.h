#pragma once

#include <cstdint>
#include <functional>

#include <QPointer>

#include "app/wholemachine/sheet/WholeMachineSheetModel.h"

namespace ovelmere {

namespace platform {
class Preferences;
}

class WholeMachineDrivesCoordinator;

// The sheet's model over the drives coordinator as it stands: drives, choices and their access
// checks, the catalog searches and the ticked libraries, Go, the walk's progress and report,
// Stop, Resume and Retry, and the window's presentation. Main thread.
class WholeMachineCoordinatorSheetModel : public WholeMachineSheetModel {
    Q_OBJECT
public:
    // `textSize` reads the preference "textSizePreference"; none reads as the smallest size.
    WholeMachineCoordinatorSheetModel(WholeMachineDrivesCoordinator& coordinator, std::function<int64_t()> textSize,
                                      QObject* parent = nullptr);
    // Follows the preference "textSizePreference" of `preferences` (which outlives the model):
    // a change is shown at once, not at the coordinator's next change.
    WholeMachineCoordinatorSheetModel(WholeMachineDrivesCoordinator& coordinator, platform::Preferences& preferences,
                                      QObject* parent = nullptr);
    ~WholeMachineCoordinatorSheetModel() override;

    WholeMachineSheetState state() const override;

    void setDriveChoice(WholeMachineDriveChoice choice, const std::string& root) override;
    void refreshDrives(const std::string& runID) override;
    void grantAccessAgain() override;
    void setMaterializeForMissingThumbnails(bool value) override;
    void setCatalog(const std::string& path, bool selected) override;
    void setAllCatalogsSelected(bool selected) override;
    void setCloudDownloadConsented(bool value) override;

    std::optional<std::string> startAcceptedRun() override;
    void stopRun(const std::string& runID) override;
    void requestPresentation(const std::string& runID, bool takesFocus) override;
    void endPresentation(const std::string& runID) override;
    void cancelChoosing(const std::string& runID) override;
    void startNewScan(const std::string& runID) override;
    void resumeSavedScan() override;
    void retryFailedSavedFiles() override;

private:
    bool isCurrent(const std::string& runID) const { return runID == m_runID; }

    QPointer<WholeMachineDrivesCoordinator> m_coordinator;
    std::function<int64_t()> m_textSize;
    std::string m_runID;
    platform::Preferences* m_preferences = nullptr;
    uint64_t m_textSizeWatch = 0;
};

}  // namespace ovelmere
