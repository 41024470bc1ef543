#pragma once

#include <map>
#include <optional>
#include <string>

#include <QDateTime>
#include <QObject>

#include "app/wholemachine/sheet/WholeMachineSheetState.h"

namespace ovelmere {

// What the "Scan Everything" sheet and strip read and call. Every call that names a run acts
// only while that run is current; the owner decides whether a change is allowed. Main thread.
class WholeMachineSheetModel : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    virtual WholeMachineSheetState state() const = 0;

    virtual void setDriveChoice(WholeMachineDriveChoice choice, const std::string& root) = 0;
    virtual void refreshDrives(const std::string& runID) = 0;
    virtual void grantAccessAgain() = 0;
    virtual void setMaterializeForMissingThumbnails(bool value) = 0;
    virtual void setCatalog(const std::string& path, bool selected) = 0;
    virtual void setAllCatalogsSelected(bool selected) = 0;
    virtual void setCloudDownloadConsented(bool value) = 0;

    // Starts the run the user accepted with Go; its id, or none when nothing started.
    virtual std::optional<std::string> startAcceptedRun() = 0;
    virtual void stopRun(const std::string& runID) = 0;
    virtual void requestPresentation(const std::string& runID, bool takesFocus) = 0;
    virtual void endPresentation(const std::string& runID) = 0;
    virtual void cancelChoosing(const std::string& runID) = 0;
    virtual void startNewScan(const std::string& runID) = 0;
    virtual void resumeSavedScan() = 0;
    virtual void retryFailedSavedFiles() = 0;

    // When a drive's estimated activity line was first shown, so a rebuilt row keeps its bar.
    // `line` tells the lines of one drive apart; a drive's time is forgotten once it shows none.
    QDateTime activityLineShownAt(const std::string& root, const std::string& line);
    void forgetActivityLine(const std::string& root) { m_activityLinesShownAt.erase(root); }

signals:
    void changed();

private:
    std::map<std::string, std::pair<std::string, QDateTime>> m_activityLinesShownAt;
};

}  // namespace ovelmere
