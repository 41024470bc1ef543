/*
 * Turns the menu action and the selection command into passes of the detection service, and reads
 * its state back to enable them and to show the last summary. The action's enabled flag is pushed
 * by refresh() on stateChanged, while the selection command's is worked out each time it is asked
 * for.
 */
#include "app/negatives/NegativeDetectionCommands.h"

#include <QAction>

#include "app/negatives/NegativeDetectionService.h"

namespace ovelmere::negatives {

NegativeDetectionCommands::NegativeDetectionCommands(NegativeDetectionService& service, QObject* parent)
    : QObject(parent), m_service(service), m_find(new QAction(findTitle(), this))
{
    m_find->setObjectName(QStringLiteral("findFilmNegatives"));
    m_find->setToolTip(QStringLiteral("Check the whole catalogue for scanned film negatives"));
    connect(m_find, &QAction::triggered, this,
            [this] { m_service.start(NegativeDetectionScope::wholeCatalogue(), true); });
    connect(&m_service, &NegativeDetectionService::stateChanged, this, &NegativeDetectionCommands::refresh);
    // Sets the flag for the state that holds before the first signal.
    refresh();
}

void NegativeDetectionCommands::refresh()
{
    m_find->setEnabled(!m_service.isRunning() && !m_service.userFaceIndexBuildRunning());
}

bool NegativeDetectionCommands::selectionCommandEnabled(size_t count) const
{
    return count > 0 && !m_service.isRunning() && !m_service.userFaceIndexBuildRunning();
}

void NegativeDetectionCommands::detectInSelection(std::vector<int64_t> ids)
{
    // selection() can give no scope, and then no pass starts.
    if (std::optional<NegativeDetectionScope> scope = NegativeDetectionScope::selection(std::move(ids)))
        m_service.start(std::move(*scope), true);
}

std::optional<QString> NegativeDetectionCommands::statusText() const
{
    if (!m_service.lastSummary())
        return std::nullopt;
    return QString::fromStdString(m_service.lastSummary()->statusText());
}

void NegativeDetectionCommands::dismissStatus() { m_service.setLastSummary(std::nullopt); }

}  // namespace ovelmere::negatives
