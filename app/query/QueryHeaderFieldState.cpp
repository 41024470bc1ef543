/*
 * Each setter with a signal returns early on an unchanged value and stores a new one before
 * emitting, so a handler reads the new state and can write it back without a loop.
 */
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
    m_isDirty = dirty;
}

void QueryHeaderFieldState::setFocusRequest(int request)
{
    if (request == m_focusRequest)
        return;
    m_focusRequest = request;
    emit focusRequestChanged(request);
}

void QueryHeaderFieldState::setCompactPopoverShown(bool shown)
{
    if (shown == m_compactPopoverShown)
        return;
    m_compactPopoverShown = shown;
    emit compactPopoverShownChanged(shown);
}

void QueryHeaderFieldState::refreshDraft(const QString& looksLikeWords, bool keepingEdits)
{
    if (keepingEdits) {
        // A dirty draft stays as typed and stays dirty; the given words are dropped.
        if (!m_isDirty)
            setDraft(looksLikeWords);
        return;
    }
    setDraft(looksLikeWords);
    setDirty(false);
}

}  // namespace ovelmere
