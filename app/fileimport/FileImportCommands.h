#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <QObject>
#include <qcoro/qcorotask.h>

#include "app/fileimport/ImportAlert.h"
#include "app/scan/FileImportRecords.h"

class QWidget;

namespace ovelmere {

namespace platform {
class Preferences;
}
class CopyService;
class ImportServicesReaders;
class OperationLogRecorder;
class RemovableStorageImportService;
class CatalogueBindingRegistry;
class ScanService;

// The import side of the application object: the metadata readers, the scan service, the copy
// service and the removable-storage import, and the File menu's import commands over them.
// Main thread.
class FileImportCommands : public QObject {
    Q_OBJECT
public:
    // `workerPath`: the metadata worker program; empty: the one beside the running program.
    FileImportCommands(platform::Preferences& preferences, OperationLogRecorder& operationLog,
                       std::function<QWidget*()> window, std::filesystem::path workerPath = {},
                       QObject* parent = nullptr);
    ~FileImportCommands() override;

    ScanService& scan() const;
    // The saved-scan binding's registry, which File Import passes read; none: no baseline.
    void setCatalogueBindings(const CatalogueBindingRegistry* bindings);
    RemovableStorageImportService& removableImport() const { return *m_removable; }

    // File > Import…: asks for files and folders (window-modal, returns at once), imports them
    // and shows the report.
    void chooseAndImport();
    // Imports the chosen items with the plain pass and shows the report when worth showing.
    QCoro::Task<ImportResult> importItems(std::vector<std::string> items);
    // Import from Removable Storage…: asks for the destination when none is remembered, then
    // for the source, starting at the removable mount roots. Returns at once.
    void chooseAndImportFromRemovableStorage(bool includeDuplicates);
    // Set Removable-Import Destination…; returns at once.
    void chooseRemovableImportDestination();

signals:
    // A pass of the scan service ended; its user info names the new rows.
    void scanDidComplete();

private:
    QCoro::Task<void> runChooseAndImport();
    QCoro::Task<void> runRemovableImport(bool includeDuplicates);
    QCoro::Task<void> runChooseDestination();
    // A folder chosen in a window-modal panel; empty when the panel was cancelled.
    QCoro::Task<std::string> askForFolder(QString title, QString start);

    std::function<QWidget*()> m_window;
    OperationLogRecorder& m_operationLog;
    const CatalogueBindingRegistry* m_bindings = nullptr;
    std::unique_ptr<ImportServicesReaders> m_readers;
    CopyService* m_copy = nullptr;
    RemovableStorageImportService* m_removable = nullptr;
};

}  // namespace ovelmere
