#pragma once

#include <QObject>
#include <QString>

namespace ovelmere {

// The state of one tab's Description Search field: the text shown, whether the user has typed
// since the field was last synchronised with the query, the count of focus requests and whether
// the compact popover is open. The owning tab keeps it, so it outlives the bar's layouts. The draft,
// focus request and popover notify only when they change; the dirty flag is read, never followed.
// Main thread.
class QueryHeaderFieldState : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    const QString& draft() const { return m_draft; }
    bool isDirty() const { return m_isDirty; }
    // Every increment asks the tab's field for the keyboard focus.
    int focusRequest() const { return m_focusRequest; }
    // The compact step's Description Search popover is open.
    bool compactPopoverShown() const { return m_compactPopoverShown; }
    void setCompactPopoverShown(bool shown);

    void setDraft(const QString& draft);
    void setDirty(bool dirty);
    void setFocusRequest(int request);

    // Copies the query's looks-like words into the draft after a Description Search change.
    // Keeping edits, a draft the user is typing in stays; otherwise the draft takes the words and
    // is no longer dirty.
    void refreshDraft(const QString& looksLikeWords, bool keepingEdits);

signals:
    void draftChanged(const QString& draft);
    void focusRequestChanged(int request);
    void compactPopoverShownChanged(bool shown);

private:
    QString m_draft{};
    bool m_isDirty = false;
    int m_focusRequest = 0;
    bool m_compactPopoverShown = false;
};

}  // namespace ovelmere
