#include "app/gallery/EditorSaveDestinationCoordinator.h"

namespace ovelmere {

EditorSaveDestinationCoordinator::EditorSaveDestinationCoordinator(QObject* parent)
    : QObject(parent)
{
}

std::optional<EditorSaveDestinationCoordinator::ExternalCatalogueMutation>
EditorSaveDestinationCoordinator::beginExternalCatalogueMutation()
{
    if (m_current || m_catalogueBusy)
        return std::nullopt;
    m_current = m_nextID++;
    return ExternalCatalogueMutation{*m_current};
}

void EditorSaveDestinationCoordinator::endExternalCatalogueMutation(const ExternalCatalogueMutation& token)
{
    if (m_current == token.id)
        m_current.reset();
}

}  // namespace ovelmere
