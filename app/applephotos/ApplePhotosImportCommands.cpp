/*
 * Connects the import coordinator to the application: its windows, the cloud downloads, the
 * thumbnail cache and the queue of catalogue writers. The constructor builds the catalogue table
 * and the follow-up steps, whose callbacks read this object's members only when called, so the
 * setters may be used after construction. A menu import goes from the library chooser through
 * importLibrary to the coordinator. The sheet is opened from the coordinator's changed signal and
 * not by the command, because a start can be deferred.
 */
#include "app/applephotos/ApplePhotosImportCommands.h"

#include <QMessageBox>
#include <QPushButton>

#include "app/applephotos/ApplePhotosImportSheet.h"
#include "app/applephotos/ApplePhotosPreviewLift.h"
#include "app/applephotos/ApplePhotosSharedAlbumCleanup.h"
#include "app/cloud/CloudMaterializeTriggerRegistry.h"
#include "app/cloud/CloudPreviewDownloadQuestion.h"
#include "app/infrastructure/notices/LibraryImportPanels.h"
#include "app/infrastructure/process/ConsoleLine.h"
#include "app/thumbnails/lanes/ThumbnailLaneScheduler.h"

namespace ovelmere {

// Runs a modal box with its own event loop, so other main-thread work can happen before it
// returns. The title doubles as the accessible name.
bool confirmSharedAlbumRemoval(const ApplePhotosExclusionSummary::Confirmation& question)
{
    QMessageBox box;
    box.setIcon(QMessageBox::Warning);
    box.setText(QString::fromStdString(question.title));
    box.setInformativeText(QString::fromStdString(question.message));
    box.setAccessibleName(QString::fromStdString(question.title));
    QPushButton* cancel = box.addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
    QPushButton* remove = box.addButton(QString::fromStdString(question.button), QMessageBox::DestructiveRole);
    // Return must not remove records, whatever order the platform gives the buttons.
    box.setDefaultButton(cancel);
    box.setEscapeButton(cancel);
    box.exec();
    // Compares the button itself, so Escape or closing the box counts as a refusal.
    return box.clickedButton() == remove;
}

namespace {

// A coroutine that takes its arguments by value: they live in its frame across the suspensions,
// where references to the caller's temporaries would dangle.
QCoro::Task<ApplePhotosLiftSummary> liftPreviews(std::filesystem::path library,
                                                 std::map<std::string, ApplePhotosLiftAsset> assets, bool unattended,
                                                 ApplePhotosImportCoordinator* coordinator,
                                                 std::function<std::filesystem::path(const std::string&)> thumbnailFileFor,
                                                 CloudMaterializeTriggerRegistry* downloads,
                                                 std::function<QWidget*()> window)
{
    // Without a place to put thumbnails there is nothing to lift to, so the step ends with an
    // empty summary and asks for no download.
    if (!thumbnailFileFor)
        co_return ApplePhotosLiftSummary{};
    applephotoslift::Services services{
        .thumbnailFileFor = std::move(thumbnailFileFor),
        .askToDownload = [window](int64_t count, int64_t bytes) {
            // The window is looked up when the question is asked, not when the lift starts, so the
            // box gets the parent that is current then.
            return askToDownloadCloudPreviews(window(), count, bytes, true);
        },
        .download = [downloads](std::filesystem::path file, double maxWait) {
            return materializeCloudPlaceholder(*downloads, std::move(file), maxWait, {});
        },
        .console = [](const std::string& line) { printConsoleLine(line); },
        .scheduler = &ThumbnailLaneScheduler::shared()};
    co_return co_await applephotoslift::lift(std::move(library), std::move(assets), unattended, coordinator,
                                             std::move(services));
}

}  // namespace

ApplePhotosImportCommands::~ApplePhotosImportCommands() = default;

ApplePhotosImportCommands::ApplePhotosImportCommands(std::function<QWidget*()> window,
                                                     std::shared_ptr<CloudMaterializeTriggerRegistry> downloads,
                                                     QObject* parent)
    : QObject(parent)
    , m_window(std::move(window))
    , m_downloads(std::move(downloads))
{
    ApplePhotosImportFollowUps followUps;
    // The cleanup step asks through the modal box above; the cached thumbnails are dropped only if
    // a remover has been set by then.
    followUps.removeSharedAlbumRecords = sharedAlbumCleanupStep(
        {.confirm = &confirmSharedAlbumRemoval, .removeCachedThumbnails = [this](std::vector<std::string> paths) {
             if (m_removeCachedThumbnails)
                 m_removeCachedThumbnails(std::move(paths));
         }});
    // Thumbnails from the library's own previews; what has none is built from the originals later.
    followUps.liftThumbnails = [this](std::filesystem::path library, std::map<std::string, ApplePhotosLiftAsset> assets,
                                      bool unattended, ApplePhotosImportCoordinator* coordinator) {
        // The thumbnail function is copied at this moment, so setting another one affects the next
        // lift and not one under way.
        return liftPreviews(std::move(library), std::move(assets), unattended, coordinator, m_thumbnailFileFor,
                            m_downloads.get(), m_window);
    };
    ApplePhotosImportCatalogue catalogue = ApplePhotosImportCatalogue::core();
    // Both waits end in the same method; this one passes no cancellation and so cannot be cut
    // short.
    catalogue.waitForNewJobAdmission = [this] { return waitForNewJobAdmission(nullptr); };
    catalogue.waitForNewJobAdmissionUnlessCancelled = [this](std::shared_ptr<AdmissionCancellationToken> cancellation) {
        return waitForNewJobAdmission(std::move(cancellation));
    };
    m_coordinator = new ApplePhotosImportCoordinator(std::move(catalogue), std::move(followUps), this);
    m_coordinator->setWriterAdmission(m_admission);
    // A start deferred behind another catalogue writer shows its sheet once it actually starts.
    connect(m_coordinator, &ApplePhotosImportCoordinator::changed, this, [this] {
        // Other phase changes pass through here too; only the first busy phase after a menu
        // request counts.
        if (!m_sheetWhenStarted || !isBusy(m_coordinator->phase()))
            return;
        // Cleared before the sheet is shown, so later changes in the same run do not open it again
        // once the user has closed it. An orchestrated run uses up the request without a sheet.
        m_sheetWhenStarted = false;
        if (!m_coordinator->isOrchestrated())
            showSheet();
    });
}

QCoro::Task<void> ApplePhotosImportCommands::waitForNewJobAdmission(
    std::shared_ptr<AdmissionCancellationToken> cancellation)
{
    // Copied before the first suspension: the run keeps its catalogue table, not this object.
    const NewJobAdmissionWait wait = m_waitForNewJobAdmission;
    if (wait)
        co_await wait(std::move(cancellation));
}

void ApplePhotosImportCommands::chooseAndImport()
{
    // Spares the user the chooser during a run. importLibrary checks again, since an import may
    // have begun while the panel was open.
    if (isBusy(m_coordinator->phase()))
        return;
    if (const std::optional<std::filesystem::path> chosen = chooseApplePhotosLibrary(m_window()))
        importLibrary(*chosen);
}

void ApplePhotosImportCommands::importLibrary(const std::filesystem::path& library)
{
    if (isBusy(m_coordinator->phase()))
        return;
    // Set before the start because the changed handler that reads it can run inside startImport.
    // If the start is deferred, the request stays set until the run becomes busy.
    m_sheetWhenStarted = true;
    m_coordinator->startImport(library);
}

void ApplePhotosImportCommands::showSheet()
{
    // The sheet deletes itself on close, which empties the QPointer; the next call then builds a
    // new one, while a sheet that still exists is reused.
    if (!m_sheet) {
        m_sheet = new ApplePhotosImportSheet(*m_coordinator, m_window ? m_window() : nullptr);
        m_sheet->setAttribute(Qt::WA_DeleteOnClose);
    }
    m_sheet->open();
}

}  // namespace ovelmere
