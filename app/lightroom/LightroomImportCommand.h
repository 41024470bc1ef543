#pragma once

#include <functional>
#include <memory>

#include <QObject>
#include <QPointer>
#include <QThreadPool>

#include "app/infrastructure/queues/PollingWriterAdmission.h"
#include "app/infrastructure/queues/WriterActivity.h"
#include "app/lightroom/LightroomCatalogueWriter.h"
#include "app/lightroom/LightroomImportCoordinator.h"
#include "app/lightroom/LightroomImportRun.h"
#include "app/lightroom/LightroomPreviewLift.h"

class QWidget;

namespace ovelmere {

class CloudMaterializeTriggerRegistry;
class LightroomImportSheet;
class OperationLogRecorder;

// File > Import Lightroom Catalog…: picks a catalog, owns the application's one import
// coordinator, starts each run and shows the sheet while the coordinator asks for it.
class LightroomImportCommand : public QObject {
    Q_OBJECT
public:
    // `downloads` is the process's one book of cloud download requests.
    LightroomImportCommand(OperationLogRecorder& recorder, std::function<QWidget*()> window,
                           std::shared_ptr<CloudMaterializeTriggerRegistry> downloads, QObject* parent = nullptr);
    ~LightroomImportCommand() override;

    LightroomImportCoordinator& coordinator() { return *m_coordinator; }
    // Other catalogue writers (editor saves) that an import waits behind.
    void setOtherWritersBusy(std::function<bool()> busy) { m_admission.setOthersBusy(std::move(busy)); }
    // The admission a deferred start waits for.
    PollingWriterAdmission& writerAdmission() { return m_admission; }

    // The import's state as the writer-busy and menu rules read it.
    ImportPhase writerPhase() const;

    // Where a photo's thumbnail file lives, for the preview lift.
    void setThumbnailFileFor(ThumbnailFileFor thumbnailFileFor) { m_thumbnailFileFor = std::move(thumbnailFileFor); }

    // How a run asks for access to the catalog's folder when its previews cannot be read.
    void setFolderAccessRequest(LightroomImportRun::FolderAccessRequest request)
    {
        m_folderAccessRequest = std::move(request);
    }

    // The open panel, limited to catalog files; the chosen catalog is imported.
    void chooseAndImport();

private:
    void launch(LightroomImportRequest request);
    void presentSheetIfAsked();

    OperationLogRecorder& m_recorder;
    std::function<QWidget*()> m_window;
    PollingWriterAdmission m_admission;
    LightroomCatalogueWriter m_writer;
    QThreadPool m_pool;
    LightroomImportCoordinator* m_coordinator = nullptr;
    QPointer<LightroomImportSheet> m_sheet;
    ThumbnailFileFor m_thumbnailFileFor{};
    std::shared_ptr<CloudMaterializeTriggerRegistry> m_downloads;
    LightroomImportRun::FolderAccessRequest m_folderAccessRequest{};
};

}  // namespace ovelmere
