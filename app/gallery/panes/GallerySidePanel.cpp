/*
 * Draws a rounded panel on a darker backdrop and switches it between an open column and a narrow
 * strip. One vertical layout holds the header, the content and a trailing spacer; `setCollapsed`
 * moves the toggle button between that layout and the header's row, and `fitStretch` decides
 * whether content or spacer takes the free height. A click changes nothing here: it emits
 * `collapseRequested`, and the panel follows when `setCollapsed` is called.
 */
#include "app/gallery/panes/GallerySidePanel.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/gallery/panes/GalleryPanelLayout.h"

namespace ovelmere {

GallerySidePanel::GallerySidePanel(const QString& title, SidePanelFace face, QWidget* parent)
    : QWidget(parent)
    , m_title(title)
{
    setAccessibleName(title);
    const int gap = static_cast<int>(GalleryPanelLayout::panelFloatGap);
    m_column = new QVBoxLayout(this);
    // Margins count from the widget's edge, so 8 points of backdrop plus 4 keep the content inside
    // the painted panel.
    m_column->setContentsMargins(gap + 4, gap + 4, gap + 4, gap + 4);
    m_column->setSpacing(6);
    m_header = new QWidget(this);
    auto* row = new QHBoxLayout(m_header);
    row->setContentsMargins(0, 0, 0, 0);
    m_titleLabel = new QLabel(title, m_header);
    m_titleLabel->setAccessibleName(title);
    QPalette text = m_titleLabel->palette();
    text.setColor(QPalette::WindowText, Qt::white);  // 7.9:1 on the panel grey
    m_titleLabel->setPalette(text);
    m_toggle = new QToolButton(this);
    giveSidePanelFace(*m_toggle, face);
    row->addWidget(m_titleLabel, 1);
    m_column->addWidget(m_header);
    m_column->addWidget(m_toggle, 0, Qt::AlignTop | Qt::AlignHCenter);
    m_stretch = new QSpacerItem(0, 0, QSizePolicy::Minimum, QSizePolicy::Expanding);
    m_column->addItem(m_stretch);
    connect(m_toggle, &QToolButton::clicked, this, [this] { emit collapseRequested(!m_collapsed); });
    // Comes last because it uses the header, toggle and spacer made above; it also sets the
    // toggle's name and tooltip.
    setCollapsed(true);
}

// The title's contrast with white depends on this grey.
const QColor& GallerySidePanel::panelGrey()
{
    static const QColor grey(81, 81, 81);
    return grey;
}

const QColor& GallerySidePanel::backdropGrey()
{
    static const QColor grey(26, 26, 26);
    return grey;
}

void GallerySidePanel::setContent(QWidget* content)
{
    // The panel owns its content: the widget replaced is deleted once control returns to the event
    // loop. Null just empties the panel.
    if (m_content)
        m_content->deleteLater();
    m_content = content;
    if (content) {
        content->setParent(this);
        // Inserted ahead of the spacer, which stays the last item.
        m_column->insertWidget(m_column->indexOf(m_stretch), content, 1);
        content->setVisible(!m_collapsed);
    }
    fitStretch();
}

void GallerySidePanel::fitStretch()
{
    // An open panel gives its content the whole height; the spacer only keeps the collapsed
    // strip's button at the top.
    const bool open = !m_collapsed && m_content;
    m_stretch->changeSize(0, 0, QSizePolicy::Minimum, open ? QSizePolicy::Fixed : QSizePolicy::Expanding);
    // Qt does not notice a spacer's `changeSize` by itself; the layout has to be invalidated to
    // use the new policy.
    m_column->invalidate();
}

void GallerySidePanel::setTitleFont(const QFont& font)
{
    m_titleLabel->setFont(font);
}

void GallerySidePanel::setCollapsed(bool collapsed)
{
    // Stored first, since `fitStretch` reads it below.
    m_collapsed = collapsed;
    m_header->setVisible(!collapsed);
    if (m_content)
        m_content->setVisible(!collapsed);
    // The button sits beside the title when open, and alone in the strip when collapsed: 10 points
    // under the panel's top edge, 6 above the space below.
    const int gap = static_cast<int>(GalleryPanelLayout::panelFloatGap);
    if (collapsed)
        m_column->setContentsMargins(gap, gap + 10, gap, gap);
    else
        m_column->setContentsMargins(gap + 4, gap + 4, gap + 4, gap + 4);
    const QString action = (collapsed ? QStringLiteral("Show ") : QStringLiteral("Hide ")) + m_title;
    m_toggle->setAccessibleName(action);
    m_toggle->setToolTip(action);
    // The button is in one of the two layouts, and removing it from the other does nothing. Taking
    // it out of both lets the same state be set twice without a second entry.
    m_column->removeWidget(m_toggle);
    m_header->layout()->removeWidget(m_toggle);
    // Inserting also reparents the button. In the strip it must belong to the panel itself, as the
    // header is hidden along with its children.
    if (collapsed)
        m_column->insertWidget(0, m_toggle, 0, Qt::AlignTop | Qt::AlignHCenter);
    else
        qobject_cast<QHBoxLayout*>(m_header->layout())->addWidget(m_toggle);
    fitStretch();
    update();
}

void GallerySidePanel::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), backdropGrey());
    painter.setRenderHint(QPainter::Antialiasing);
    const double gap = GalleryPanelLayout::panelFloatGap;
    QPainterPath panel;
    // A widget 320 wide gets a panel from x 8 to 312.
    panel.addRoundedRect(QRectF(rect()).adjusted(gap, gap, -gap, -gap), GalleryPanelLayout::panelCornerRadius,
                         GalleryPanelLayout::panelCornerRadius);
    painter.fillPath(panel, panelGrey());
}

}  // namespace ovelmere
