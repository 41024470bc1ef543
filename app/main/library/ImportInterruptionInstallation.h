#pragma once

#include <functional>
#include <vector>

#include <QObject>
#include <qcoro/qcorotask.h>

#include "app/operationlog/records/ImportInterruptionNotice.h"
#include "app/ovelmerecore/OvelmereCoreRecords.h"

class QWidget;

namespace ovelmere {

class ApplePhotosImportCommands;
class FolderAccessGrant;
class LightroomImportCommand;
class OperationLogRecorder;

// The notice of a library import a quit cut short, as the application holds it: the launch
// closes such runs and raises the notice, the status bar shows it with Import Again, and a new
// import of the same kind clears it. The importers are looked up when needed (the File menu
// makes them after the launch sequence). Main thread.
class ImportInterruptionInstallation : public QObject {
    Q_OBJECT
public:
    struct Parts {
        platform::Preferences* preferences = nullptr;
        OperationLogRecorder* recorder = nullptr;
        std::function<FolderAccessGrant*()> folderAccess{};
        std::function<ApplePhotosImportCommands*()> applePhotos{};
        std::function<LightroomImportCommand*()> lightroom{};
        std::function<QWidget*()> window{};
    };
    explicit ImportInterruptionInstallation(Parts parts, QObject* parent = nullptr);

    ImportInterruptionNotice& notice() { return m_notice; }
    // The launch's step over the runs it listed.
    QCoro::Task<void> settle(std::vector<coreapi::OperationLogRun> runs);
    // The status-strip item; its container shows it while a notice is pending.
    QWidget* makeStatus(double textScale, QWidget* parent);
    // Clears the notice once an importer of its kind runs; call after the importers exist.
    void watchImporters();
    void importAgain();
    // Clears the notice, held and saved; true when none is pending afterwards.
    bool clearNotice();

private:
    Parts m_parts;
    ImportInterruptionNotice m_notice;
};

}  // namespace ovelmere
