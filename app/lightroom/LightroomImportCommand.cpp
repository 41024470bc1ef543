#include "app/lightroom/LightroomImportCommand.h"


#include "app/lightroom/LightroomImportRun.h"
#include "app/lightroom/LightroomImportSheet.h"
#include "app/infrastructure/LibraryImportPanels.h"

namespace ovelmere {

LightroomImportCommand::LightroomImportCommand(OperationLogRecorder& recorder, std::function<QWidget*()> window,
                                               QObject* parent)
    : QObject(parent)
    , m_recorder(recorder)
    , m_window(std::move(window))
{
    m_pool.setMaxThreadCount(1);  // one run reads its catalog at a time
    m_coordinator = new LightroomImportCoordinator(
        m_admission, [this](LightroomImportRequest request) { launch(std::move(request)); }, this);
    connect(m_coordinator, &LightroomImportCoordinator::changed, this, &LightroomImportCommand::presentSheetIfAsked);
}

void LightroomImportCommand::chooseAndImport()
{
    QWidget* window = m_window ? m_window() : nullptr;
    const std::optional<std::filesystem::path> chosen = chooseLightroomCatalog(window);
    if (!chosen)
        return;
    m_coordinator->startImport({.catalog = *chosen});
}

ImportPhase LightroomImportCommand::writerPhase() const
{
    const LightroomImportPhase& phase = m_coordinator->phase();
    if (phase.isRunning())
        return ImportPhase::running;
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
    LightroomImportRun::start(std::move(run), std::move(request));
}

void LightroomImportCommand::presentSheetIfAsked()
{
    if (!m_coordinator->showsImportSheet()) {
        if (m_sheet) {
            // Not close(): the sheet refuses to be dismissed while the import is active.
            m_sheet->hide();
            m_sheet->deleteLater();
        }
        return;
    }
    if (m_sheet)
        return;
    m_sheet = new LightroomImportSheet(*m_coordinator, m_window ? m_window() : nullptr);
    m_sheet->setAttribute(Qt::WA_DeleteOnClose);
    m_sheet->show();
}

}  // namespace ovelmere
