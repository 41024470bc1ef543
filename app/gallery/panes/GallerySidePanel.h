#pragma once

#include <QFont>
#include <QWidget>

#include "app/infrastructure/widgets/SidePanelFace.h"

class QLabel;
class QSpacerItem;
class QToolButton;
class QVBoxLayout;

namespace ovelmere {

// One side column of the Photos tab (sources, dates, the photo's details) drawn as a floating
// panel: its content on the panel grey with rounded corners, 8 points inside the darker
// backdrop. Collapsed, it is a narrow strip holding only the button that opens it. The areas
// that own a panel's content put it in with `setContent`. Main thread.
class GallerySidePanel : public QWidget {
    Q_OBJECT
public:
    GallerySidePanel(const QString& title, SidePanelFace face, QWidget* parent = nullptr);

    void setContent(QWidget* content);
    QWidget* content() const { return m_content; }
    void setCollapsed(bool collapsed);
    // The title's font (the headline of the user's text size for the sidebars).
    void setTitleFont(const QFont& font);
    bool isCollapsed() const { return m_collapsed; }

    static const QColor& panelGrey();
    static const QColor& backdropGrey();

signals:
    // The user asked to open (false) or collapse (true) the panel.
    void collapseRequested(bool collapsed);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void fitStretch();

private:
    QString m_title;
    bool m_collapsed = true;
    QWidget* m_content = nullptr;
    QWidget* m_header = nullptr;
    QLabel* m_titleLabel = nullptr;
    QToolButton* m_toggle = nullptr;
    QVBoxLayout* m_column = nullptr;
    QSpacerItem* m_stretch = nullptr;  // holds the collapsed strip's button at the top
};

}  // namespace ovelmere
