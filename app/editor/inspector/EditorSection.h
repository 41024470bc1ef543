#pragma once

#include <QPointer>
#include <QWidget>

class QPropertyAnimation;
class QToolButton;
class QVBoxLayout;

namespace ovelmere {

class EditorSectionExpansion;

// A collapsible group of the inspector: a header button with a chevron and the title, the
// controls while open, a divider. Open state lives in the window's expansion set, or in the
// section itself when it has none.
class EditorSection : public QWidget {
    Q_OBJECT
public:
    EditorSection(QString title, QString key, EditorSectionExpansion* expansion, QWidget* parent = nullptr);

    // The layout the owner fills with the section's controls.
    QVBoxLayout* contentLayout() const { return m_contentLayout; }
    bool isExpanded() const;
    void toggle();
    QToolButton* header() const { return m_header; }
    // Opening or closing is still under way.
    bool isAnimating() const;
    const QString& key() const { return m_key; }

private:
    void refresh();
    // The content's height once open, at the section's width.
    int openHeight() const;

    QString m_title;
    QString m_key;
    QPointer<EditorSectionExpansion> m_expansion;
    bool m_fallbackExpanded = false;
    QToolButton* m_header = nullptr;
    QWidget* m_content = nullptr;
    QVBoxLayout* m_contentLayout = nullptr;
    QPropertyAnimation* m_animation = nullptr;
    bool m_contentOpen = true;  // the state the content shows or is on its way to
};

}  // namespace ovelmere
