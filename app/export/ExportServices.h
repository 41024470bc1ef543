#pragma once

#include <QObject>

namespace ovelmere {

class CopyCatalogueImporter;
class CopyService;
class CopyToDestinationService;
class OperationLogRecorder;
class ResizedExportService;
class ZipExportService;
namespace platform {
class Preferences;
}

// The application's one instance of each copy and export service, created together and handed
// to the views. Main thread.
class ExportServices : public QObject {
    Q_OBJECT
public:
    ExportServices(platform::Preferences& preferences, OperationLogRecorder& recorder, QObject* parent = nullptr);

    CopyCatalogueImporter& importer() const { return *m_importer; }
    CopyService& copy() const { return *m_copy; }
    ZipExportService& zip() const { return *m_zip; }
    ResizedExportService& resized() const { return *m_resized; }
    CopyToDestinationService& copyToDefault() const { return *m_copyToDefault; }

    // Whether any of the three services is writing files now.
    bool isBusy() const;

private:
    CopyCatalogueImporter* m_importer = nullptr;
    CopyService* m_copy = nullptr;
    ZipExportService* m_zip = nullptr;
    ResizedExportService* m_resized = nullptr;
    CopyToDestinationService* m_copyToDefault = nullptr;
};

}  // namespace ovelmere
