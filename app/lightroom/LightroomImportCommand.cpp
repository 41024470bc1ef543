/*
 * Takes a catalog import from the file panel to a running task and its sheet. The chosen path goes
 * to the coordinator, which calls launch() once it accepts the start, and its changed() signal
 * decides here whether the sheet is up. Thumbnail and folder access settings are handed to a run
 * at launch, so they must be set before it.
 */
#include "app/lightroom/LightroomImportCommand.h"

#include <limits>

#include "app/cloud/CloudMaterializeEngine.h"
#include "app/cloud/CloudMaterializeTriggerRegistry.h"
#include "app/cloud/CloudPreviewDownloadQuestion.h"
#include "app/infrastructure/notices/LibraryImportPanels.h"
#include "app/lightroom/LightroomImportRun.h"
#include "app/lightroom/LightroomImportSheet.h"

namespace ovelmere {

LightroomImportCommand::LightroomImportCommand(OperationLogRecorder& recorder, std::function<QWidget*()> window,
                                               std::shared_ptr<CloudMaterializeTriggerRegistry> downloads,
                                               QObject* parent)
    : QObject(parent)
    , m_recorder(recorder)
    , m_window(std::move(window))
    , m_downloads(std::move(downloads))
{
    m_pool.setMaxThreadCount(1);  // one run reads its catalog at a time
    m_coordinator = new LightroomImportCoordinator(
        m_admission, [this](LightroomImportRequest request) { launch(std::move(request)); }, this);
    connect(m_coordinator, &LightroomImportCoordinator::changed, this, &LightroomImportCommand::presentSheetIfAsked);
}

LightroomImportCommand::~LightroomImportCommand() = default;

void LightroomImportCommand::chooseAndImport()
{
    QWidget* window = m_window ? m_window() : nullptr;
    const std::optional<std::filesystem::path> chosen = chooseLightroomCatalog(window);
    if (!chosen)
        return;
    // Only the catalog is set: there is no stop token, and both option flags stay false.
    m_coordinator->startImport({.catalog = *chosen});
}

// Thumbnail preparation after an import is not reflected: the phase is already done then, and done
// is what this returns.
ImportPhase LightroomImportCommand::writerPhase() const
{
    const LightroomImportPhase& phase = m_coordinator->phase();
    if (phase.isRunning())
        return ImportPhase::running;
    // The working phases have returned above, so default stands for idle.
    switch (phase.kind) {
    case LightroomImportPhaseKind::done: return ImportPhase::done;
    case LightroomImportPhaseKind::cancelled: return ImportPhase::cancelled;
    case LightroomImportPhaseKind::failed: return ImportPhase::failed;
    default: return ImportPhase::idle;
    }
}

void LightroomImportCommand::launch(LightroomImportRequest request)
{
    auto run = std::make_shared<LightroomImportRun>(*m_coordinator, m_recorder, m_writer, m_pool);
    run->setThumbnailFileFor(m_thumbnailFileFor);
    run->setFolderAccessRequest(m_folderAccessRequest);
    std::shared_ptr<CloudMaterializeTriggerRegistry> downloads = m_downloads;
    // The callbacks capture copies of the window function and the registry pointer, not this
    // command. The window is looked up when the question is asked, and the registry lives as long
    // as the callback.
    run->setPreviewDownloads(
        {.ask = [window = m_window](int64_t count, uint64_t bytes) {
             // The cap comes before the cast, since a count above the signed maximum, such as
             // 2^63, would turn negative.
             const auto shown = static_cast<int64_t>(std::min<uint64_t>(bytes, std::numeric_limits<int64_t>::max()));
             return askToDownloadCloudPreviews(window ? window() : nullptr, count, shown, false);
         },
         .download = [downloads](std::filesystem::path file, double maxWaitSeconds) {
             return materializeCloudPlaceholder(*downloads, std::move(file), maxWaitSeconds, {});
         }});
    LightroomImportRun::start(std::move(run), std::move(request));
}

// Runs on every changed(), which also fires for plain counter updates, so repeated calls must do
// no harm.
void LightroomImportCommand::presentSheetIfAsked()
{
    if (!m_coordinator->showsImportSheet()) {
        if (m_sheet) {
            // Not close(): the sheet refuses to be dismissed while the import is active.
            m_sheet->hide();
            // Deletion waits for the event loop, because this runs inside a signal that may have
            // begun in the sheet's own code.
            m_sheet->deleteLater();
        }
        return;
    }
    if (m_sheet)
        return;
    m_sheet = new LightroomImportSheet(*m_coordinator, m_window ? m_window() : nullptr);
    // A closed sheet deletes itself, and the QPointer then turns null without a reset by hand.
    m_sheet->setAttribute(Qt::WA_DeleteOnClose);
    m_sheet->show();
}

}  // namespace ovelmere
