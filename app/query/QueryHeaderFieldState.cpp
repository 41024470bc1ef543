#include "app/query/QueryHeaderFieldState.h"

namespace ovelmere {

void QueryHeaderFieldState::setDraft(const QString& draft)
{
    if (draft == m_draft)
        return;
    m_draft = draft;
    emit draftChanged(m_draft);
}

void QueryHeaderFieldState::setDirty(bool dirty)
{
    if (dirty == m_isDirty)
        return;
    m_isDirty = dirty;
}

void QueryHeaderFieldState::setCompactPopoverShown(bool shown)
{
    if (shown == m_compactPopoverShown)
        return;
    m_compactPopoverShown = shown;
    emit compactPopoverShownChanged(shown);
}

void QueryHeaderFieldState::synchronize(bool applied, const QString& descriptionWords)
{
    if (applied) {
        if (!m_isDirty)
            setDraft(descriptionWords);
        return;
    }
    setDraft(descriptionWords);
    setDirty(false);
}

}  // namespace ovelmere
