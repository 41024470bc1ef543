#pragma once

#include <functional>

#include <QWidget>

class QLabel;
class QPainter;
class QSpacerItem;
class QToolButton;
class QVBoxLayout;

namespace ovelmere {

// One side column of the Photos tab (sources, dates, the photo's details) drawn as a floating
// panel: its content on the panel grey with rounded corners, 8 points inside the darker
// backdrop. Collapsed, it is a narrow strip with the button that opens it and the panel's title
// written down the strip. The areas that own
// a panel's content put it in with `setContent`. Main thread.
class GallerySidePanel : public QWidget {
    Q_OBJECT
public:
    GallerySidePanel(const QString& title, QWidget* parent = nullptr);

    void setContent(QWidget* content);
    QWidget* content() const { return m_content; }
    void setCollapsed(bool collapsed);
    bool isCollapsed() const { return m_collapsed; }
    // Gives the toggle a face of its own, open and collapsed alike, in place of the arrows; the
    // collapsed strip then shows the button alone.
    void keepToggleFace(const std::function<void(QToolButton&)>& face);

    static const QColor& panelGrey();
    static const QColor& backdropGrey();

signals:
    // The user asked to open (false) or collapse (true) the panel.
    void collapseRequested(bool collapsed);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void fitStretch();
    void paintStripTitle(QPainter& painter) const;

private:
    QString m_title;
    bool m_collapsed = true;
    bool m_keepsToggleFace = false;
    QWidget* m_content = nullptr;
    QWidget* m_header = nullptr;
    QLabel* m_titleLabel = nullptr;
    QToolButton* m_toggle = nullptr;
    QVBoxLayout* m_column = nullptr;
    QSpacerItem* m_stretch = nullptr;  // holds the collapsed strip's button at the top
};

}  // namespace ovelmere
