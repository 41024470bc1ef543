#include "app/infrastructure/widgets/StablePanelSplit.h"

#include <algorithm>
#include <cmath>

#include <QMouseEvent>
#include <QPainter>

namespace ovelmere {
namespace {

constexpr double kAllDividers = 3 * kPanelDividerWidth;

double sourcesWidth(const StablePanelSplitConfiguration& c, double requested)
{
    return c.sourcesCollapsed ? c.collapsedWidth
                              : std::min(std::max(requested, c.sourcesDragMinimumWidth), c.sidebarMaximumWidth);
}

double datesWidth(const StablePanelSplitConfiguration& c, double requested)
{
    return c.datesCollapsed ? c.collapsedWidth
                            : std::min(std::max(requested, c.sidebarMinimumWidth), c.sidebarMaximumWidth);
}

double detailWidth(const StablePanelSplitConfiguration& c, double requested)
{
    return c.detailCollapsed ? c.collapsedWidth
                             : std::min(std::max(requested, c.detailMinimumWidth), c.detailMaximumWidth);
}

// A draggable divider: reports how far the mouse moved since it went down.
class PanelDivider : public QWidget {
public:
    PanelDivider(std::function<void()> began, std::function<void(double)> dragged, QWidget* parent)
        : QWidget(parent)
        , m_began(std::move(began))
        , m_dragged(std::move(dragged))
    {
    }

    void setDragEnabled(bool enabled)
    {
        m_enabled = enabled;
        // A divider that cannot be dragged takes no mouse and shows no resize cursor.
        if (enabled)
            setCursor(Qt::SizeHorCursor);
        else
            unsetCursor();
        setAttribute(Qt::WA_TransparentForMouseEvents, !enabled);
    }

protected:
    void mousePressEvent(QMouseEvent* event) override
    {
        if (!m_enabled)
            return;
        m_originX = event->scenePosition().x();
        m_began();
    }

    void mouseMoveEvent(QMouseEvent* event) override
    {
        if (m_enabled)
            m_dragged(event->scenePosition().x() - m_originX);
    }

    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.fillRect(QRectF(std::floor((width() - 1) * 0.5), 0, 1, height()), palette().color(QPalette::Mid));
    }

private:
    std::function<void()> m_began;
    std::function<void(double)> m_dragged;
    bool m_enabled = false;
    double m_originX = 0;
};

}  // namespace

StablePanelWidths layoutStablePanels(const StablePanelSplitConfiguration& c, double totalWidth,
                                     double requestedSources, double requestedDates, double requestedDetail)
{
    StablePanelWidths w;
    w.sources = sourcesWidth(c, requestedSources);
    w.dates = datesWidth(c, requestedDates);
    w.gallery = std::max(totalWidth - kAllDividers, 0.0) - w.sources - w.dates;
    if (c.detailCollapsed) {
        w.gallery -= c.collapsedWidth;
    } else {
        double detail = detailWidth(c, requestedDetail);
        w.gallery -= detail;
        if (w.gallery < c.galleryHardMinimumWidth) {
            const double give = std::min(std::max(detail - c.detailMinimumWidth, 0.0), c.galleryHardMinimumWidth - w.gallery);
            detail -= give;
            w.gallery += give;
        }
    }
    if (w.gallery < c.galleryHardMinimumWidth && !c.datesCollapsed) {
        const double give = std::min(std::max(w.dates - c.sidebarMinimumWidth, 0.0), c.galleryHardMinimumWidth - w.gallery);
        w.dates -= give;
        w.gallery += give;
    }
    if (w.gallery < c.galleryHardMinimumWidth && !c.sourcesCollapsed) {
        const double give =
            std::min(std::max(w.sources - c.sidebarMinimumWidth, 0.0), c.galleryHardMinimumWidth - w.gallery);
        w.sources -= give;
        w.gallery += give;
    }
    w.gallery = std::max(w.gallery, 0.0);
    // The detail panel takes whatever is left to the right edge.
    const double detailX = w.sources + w.dates + w.gallery + kAllDividers;
    w.detail = std::max(totalWidth - detailX, 0.0);
    return w;
}

double sidebarDragMaximum(const StablePanelSplitConfiguration& c, double totalWidth, double otherSidebarWidth,
                          double requestedDetail)
{
    const double maximum = totalWidth - kAllDividers - otherSidebarWidth - detailWidth(c, requestedDetail)
                           - c.galleryHardMinimumWidth;
    return std::max(std::min(maximum, c.sidebarMaximumWidth), c.sidebarMinimumWidth);
}

double detailDragMaximum(const StablePanelSplitConfiguration& c, double totalWidth, double requestedSources,
                         double requestedDates)
{
    const double maximum = totalWidth - kAllDividers - sourcesWidth(c, requestedSources)
                           - datesWidth(c, requestedDates) - c.galleryHardMinimumWidth;
    return std::max(std::min(maximum, c.detailMaximumWidth), c.detailMinimumWidth);
}

StablePanelSplitView::StablePanelSplitView(QWidget* sources, QWidget* dates, QWidget* gallery, QWidget* detail,
                                           QWidget* parent)
    : QWidget(parent)
    , m_panels{sources, dates, gallery, detail}
{
    for (QWidget* panel : m_panels)
        panel->setParent(this);
    const char* names[3] = {"Sources panel divider", "Dates panel divider", "Detail panel divider"};
    for (int divider = 0; divider < 3; ++divider) {
        m_dividers[divider] = new PanelDivider([this, divider] { beginDrag(divider); },
                                               [this, divider](double dx) { dragBy(divider, dx); }, this);
        m_dividers[divider]->setAccessibleName(QString::fromLatin1(names[divider]));
    }
    setConfiguration(m_configuration);
    m_configuredByOwner = false;
}

void StablePanelSplitView::setConfiguration(const StablePanelSplitConfiguration& configuration)
{
    // The owner's first configuration sets the remembered widths, whatever the construction chose.
    const bool first = !m_configuredByOwner;
    m_configuredByOwner = true;
    const bool sourcesExpanded = m_configuration.sourcesCollapsed && !configuration.sourcesCollapsed;
    const bool detailRequested = configuration.detailWidthRequestToken != m_configuration.detailWidthRequestToken;
    m_configuration = configuration;
    if (first) {
        m_requestedSources = configuration.sourcesPreferredWidth;
        m_requestedDates = configuration.datesPreferredWidth;
        m_requestedDetail = configuration.detailPreferredWidth;
    }
    if (sourcesExpanded)
        m_requestedSources = std::max(configuration.sourcesPreferredWidth, configuration.sidebarMinimumWidth);
    if (detailRequested)
        m_requestedDetail = configuration.detailPreferredWidth;
    static_cast<PanelDivider*>(m_dividers[0])->setDragEnabled(!configuration.sourcesCollapsed);
    static_cast<PanelDivider*>(m_dividers[1])->setDragEnabled(!configuration.datesCollapsed);
    static_cast<PanelDivider*>(m_dividers[2])->setDragEnabled(!configuration.detailCollapsed);
    relayout();
}

StablePanelWidths StablePanelSplitView::currentWidths() const
{
    return layoutStablePanels(m_configuration, width(), m_requestedSources, m_requestedDates, m_requestedDetail);
}

double StablePanelSplitView::limitedSources() const
{
    return sourcesWidth(m_configuration, m_requestedSources);
}

double StablePanelSplitView::limitedDates() const
{
    return datesWidth(m_configuration, m_requestedDates);
}

void StablePanelSplitView::beginDrag(int divider)
{
    const double requested[3] = {m_requestedSources, m_requestedDates, m_requestedDetail};
    m_dragStart[divider] = requested[divider];
}

void StablePanelSplitView::dragBy(int divider, double dx)
{
    const StablePanelSplitConfiguration& c = m_configuration;
    if (divider == 0 && !c.sourcesCollapsed) {
        const double maximum = sidebarDragMaximum(c, width(), limitedDates(), m_requestedDetail);
        m_requestedSources = std::min(std::max(c.sourcesDragMinimumWidth, m_dragStart[0] + dx), maximum);
        emit sourcesWidthChanged(m_requestedSources);
    } else if (divider == 1 && !c.datesCollapsed) {
        const double maximum = sidebarDragMaximum(c, width(), limitedSources(), m_requestedDetail);
        m_requestedDates = std::min(std::max(c.sidebarMinimumWidth, m_dragStart[1] + dx), maximum);
        emit datesWidthChanged(m_requestedDates);
    } else if (divider == 2 && !c.detailCollapsed) {
        // Moving right narrows the detail.
        const double maximum = detailDragMaximum(c, width(), m_requestedSources, m_requestedDates);
        m_requestedDetail = std::min(std::max(c.detailMinimumWidth, m_dragStart[2] - dx), maximum);
        emit detailWidthChanged(m_requestedDetail);
    } else {
        return;
    }
    relayout();
}

void StablePanelSplitView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    relayout();
}

void StablePanelSplitView::relayout()
{
    const StablePanelWidths w = currentWidths();
    const double widths[4] = {w.sources, w.dates, w.gallery, w.detail};
    double x = 0;
    for (int index = 0; index < 4; ++index) {
        m_panels[index]->setGeometry(static_cast<int>(std::lround(x)), 0, static_cast<int>(std::lround(widths[index])),
                                     height());
        x += widths[index];
        if (index < 3) {
            m_dividers[index]->setGeometry(static_cast<int>(std::lround(x)), 0, static_cast<int>(kPanelDividerWidth),
                                           height());
            x += kPanelDividerWidth;
        }
    }
}

}  // namespace ovelmere
