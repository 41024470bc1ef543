#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <QObject>
#include <QPointer>
#include <qcoro/qcorotask.h>

#include "app/applephotos/ApplePhotosImportCoordinator.h"
#include "app/infrastructure/queues/PollingWriterAdmission.h"

class QWidget;

namespace ovelmere {

class AdmissionCancellationToken;
class ApplePhotosImportSheet;
class CloudMaterializeTriggerRegistry;

// The modal question before shared-album records are removed: true only for its confirm button.
// "Cancel" is the default and the Escape button. Main thread.
bool confirmSharedAlbumRemoval(const ApplePhotosExclusionSummary::Confirmation& question);

// File ▸ Import Apple Photos Library…: chooses a library package, starts the shared coordinator and
// shows its sheet. Main thread.
class ApplePhotosImportCommands : public QObject {
    Q_OBJECT
public:
    // `downloads` is the process's one book of cloud download requests.
    ApplePhotosImportCommands(std::function<QWidget*()> window, std::shared_ptr<CloudMaterializeTriggerRegistry> downloads,
                              QObject* parent = nullptr);

    ~ApplePhotosImportCommands() override;

    ApplePhotosImportCoordinator& coordinator() { return *m_coordinator; }
    // Other catalogue writers (editor saves) that an import waits behind.
    void setOtherWritersBusy(std::function<bool()> busy) { m_admission.setOthersBusy(std::move(busy)); }
    // The admission a deferred start waits for.
    PollingWriterAdmission& writerAdmission() { return m_admission; }
    void chooseAndImport();
    // Imports that library and shows the import sheet once the import starts (Import Again of an
    // interrupted import); a start deferred behind an editor save shows it when it is admitted.
    void importLibrary(const std::filesystem::path& library);
    // Where a photo's cached thumbnail lives; without it the library's previews are not used.
    void setThumbnailFileFor(std::function<std::filesystem::path(const std::string&)> thumbnailFileFor)
    {
        m_thumbnailFileFor = std::move(thumbnailFileFor);
    }
    // Starts, without waiting, the deletion of the cached thumbnails of removed records' paths.
    void setRemoveCachedThumbnails(std::function<void(std::vector<std::string>)> remove)
    {
        m_removeCachedThumbnails = std::move(remove);
    }
    // What a run waits for before it opens its operation-log run; without it a run never waits. The
    // wait also returns once the given cancellation (none for a wait that is never cut short) is cancelled.
    using NewJobAdmissionWait = std::function<QCoro::Task<void>(std::shared_ptr<AdmissionCancellationToken>)>;
    void setNewJobAdmission(NewJobAdmissionWait wait) { m_waitForNewJobAdmission = std::move(wait); }

private:
    QCoro::Task<void> waitForNewJobAdmission(std::shared_ptr<AdmissionCancellationToken> cancellation);
    void showSheet();

    std::function<QWidget*()> m_window;
    std::function<std::filesystem::path(const std::string&)> m_thumbnailFileFor;
    std::function<void(std::vector<std::string>)> m_removeCachedThumbnails;
    NewJobAdmissionWait m_waitForNewJobAdmission;
    std::shared_ptr<CloudMaterializeTriggerRegistry> m_downloads;
    PollingWriterAdmission m_admission;
    ApplePhotosImportCoordinator* m_coordinator = nullptr;
    QPointer<ApplePhotosImportSheet> m_sheet;
    bool m_sheetWhenStarted = false;  // the menu asked for an import that has not started yet
};

}  // namespace ovelmere
