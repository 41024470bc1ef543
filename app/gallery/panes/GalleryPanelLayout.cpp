/*
 * Holds the collapse flags and widths of three side panels and derives from them the window width
 * they need. A collapse switch computes the coming configuration, sends it through `fitFor` to
 * `fitWindow`, and only then stores the flags and emits `changed`, so listeners read the final
 * state after the window was fitted. A drag of the detail panel's edge sets
 * `m_aspectResizeActive`, which makes `fitFor` do nothing until the release timer, started at the
 * drag's end, clears it.
 */
#include "app/gallery/panes/GalleryPanelLayout.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include <QScreen>
#include <QTimer>
#include <QWidget>

namespace ovelmere {

namespace {

// Landscape by the stored size, turned by the stored rotation; a square is not.
bool storedLandscape(const coreapi::ImageRecord& record)
{
    if (!record.pixelWidth || !record.pixelHeight || *record.pixelWidth == 0 || *record.pixelHeight == 0)
        return false;
    // `%` keeps the sign in C++, so -90 stays -90 here and becomes 270 below; 450 becomes 90.
    int rotation = record.rotation % 360;
    if (rotation < 0)
        rotation += 360;
    // A quarter turn swaps the sides: 4000 × 3000 stored with rotation 90 shows as 3000 × 4000, so
    // it is not landscape.
    if (rotation == 90 || rotation == 270)
        return *record.pixelWidth < *record.pixelHeight;
    return *record.pixelHeight < *record.pixelWidth;
}

double clampedPanelWidth(double width)
{
    return std::min(std::max(width, GalleryPanelLayout::detailPanelMinWidth), GalleryPanelLayout::detailPanelMaxWidth);
}

}  // namespace

GalleryPanelLayout::GalleryPanelLayout(QObject* parent)
    : QObject(parent)
    , m_aspectRelease(new QTimer(this))
{
    m_aspectRelease->setSingleShot(true);
    m_aspectRelease->setInterval(500);
    // `changed` is sent because the flag is readable from outside and nothing else announces its
    // end.
    connect(m_aspectRelease, &QTimer::timeout, this, [this] {
        m_aspectResizeActive = false;
        emit changed();
    });
}

void GalleryPanelLayout::setSourcesPanelCollapsed(bool collapsed)
{
    // Opening this panel closes the dates panel, so the fit must count dates as a strip. With the
    // initial values, opening sources needs 320 + 44 + 560 + 44 + 12 = 980.
    const bool dates = collapsed ? m_datesCollapsed : true;
    fitFor(collapsed, dates, currentDetailWidth());
    if (!collapsed)
        m_datesCollapsed = true;
    m_sourcesCollapsed = collapsed;
    emit changed();
}

void GalleryPanelLayout::setDatesPanelCollapsed(bool collapsed)
{
    const bool sources = collapsed ? m_sourcesCollapsed : true;
    fitFor(sources, collapsed, currentDetailWidth());
    if (!collapsed)
        m_sourcesCollapsed = true;
    m_datesCollapsed = collapsed;
    emit changed();
}

void GalleryPanelLayout::setDetailPanelCollapsed(bool collapsed)
{
    double width = collapsedStripWidth;
    if (!collapsed) {
        // The flag is lowered just long enough for `currentDetailWidth` to give the open width,
        // and is put back before anything is emitted.
        const bool was = std::exchange(m_detailCollapsed, false);
        width = currentDetailWidth();
        m_detailCollapsed = was;
    }
    fitFor(m_sourcesCollapsed, m_datesCollapsed, width);
    // `changed` goes out on every call, the second signal only when the flag really flips.
    const bool wasCollapsed = std::exchange(m_detailCollapsed, collapsed);
    emit changed();
    if (wasCollapsed != collapsed)
        emit detailPanelCollapsedChanged(collapsed);
}

void GalleryPanelLayout::splitDetailWidthChanged(double width)
{
    m_widthOverride = clampedPanelWidth(width);
    emit changed();
}

void GalleryPanelLayout::setDetailRecord(std::optional<coreapi::ImageRecord> record, std::optional<QSize> decodedSize)
{
    m_record = std::move(record);
    m_decodedSize = decodedSize;
    emit changed();
}

bool GalleryPanelLayout::detailPanelIsLandscape() const
{
    // The decoded size wins over the record's stored size and rotation, and needs no record at
    // all.
    if (m_decodedSize)
        return m_decodedSize->height() < m_decodedSize->width();
    return m_record && storedLandscape(*m_record);
}

double GalleryPanelLayout::preferredDetailPanelWidth(const coreapi::ImageRecord& record)
{
    return storedLandscape(record) ? detailPanelLandscapeWidth : detailPanelDefaultWidth;
}

double GalleryPanelLayout::currentDetailWidth() const
{
    return m_detailCollapsed ? collapsedStripWidth : openDetailWidth();
}

double GalleryPanelLayout::openDetailWidth() const
{
    if (m_widthOverride)
        return *m_widthOverride;
    return detailPanelIsLandscape() ? detailPanelLandscapeWidth : detailPanelDefaultWidth;
}

void GalleryPanelLayout::detailPanelPreferredWidthChanged(double width)
{
    // A release still pending from the previous drag would clear the flag in the middle of this
    // one.
    m_aspectRelease->stop();
    m_aspectResizeActive = true;
    m_widthOverride = clampedPanelWidth(width);
    ++m_widthRequestToken;
    emit changed();
}

void GalleryPanelLayout::detailPanelPreferredWidthChangeEnded()
{
    // Calls `fitWindow` directly: the flag is still set, so `fitFor` would skip the fit.
    fitWindow(currentRequiredWindowWidth());
    m_aspectRelease->start();
}

void GalleryPanelLayout::resetDetailPanelSizing()
{
    m_aspectRelease->stop();
    m_aspectResizeActive = false;
    m_imageRegionHeight = -1;
    m_widthOverride.reset();
    ++m_widthRequestToken;
    emit changed();
}

void GalleryPanelLayout::keepDetailPanelWidth()
{
    if (m_widthOverride)
        return;
    // Freezes the width as an override: a landscape photo's 612 then also holds for a portrait one
    // that follows, instead of falling to 456.
    m_widthOverride = openDetailWidth();
    emit changed();
}

double GalleryPanelLayout::requiredWindowWidth(bool sourcesCollapsed, bool datesCollapsed, double panelWidth) const
{
    const double s = m_textScale;
    // An open panel counts with at least 240 points times the text scale, even if it was dragged
    // narrower.
    const double sources = sourcesCollapsed ? collapsedStripWidth : std::max(m_sourcesOpenWidth, 240 * s);
    const double dates = datesCollapsed ? collapsedStripWidth : std::max(m_datesOpenWidth, 240 * s);
    // The grid's share stops growing at scale 1.25, so at scale 2 it is 700, not 1120.
    const double grid = 560 * std::min(s, 1.25);
    return sources + dates + grid + panelWidth + splitDividerAllowance;
}

double GalleryPanelLayout::currentRequiredWindowWidth() const
{
    return requiredWindowWidth(m_sourcesCollapsed, m_datesCollapsed, currentDetailWidth());
}

void GalleryPanelLayout::fitFor(bool sourcesCollapsed, bool datesCollapsed, double panelWidth) const
{
    if (!m_aspectResizeActive)
        fitWindow(requiredWindowWidth(sourcesCollapsed, datesCollapsed, panelWidth));
}

QRect GalleryPanelLayout::fittedFrame(const QRect& frame, double chrome, double contentWidth, const QRect& visible)
{
    const double needed = contentWidth + std::max(chrome, 0.0);
    // Rounded up so that a fraction of a point is not cut off the content.
    const int width = std::min(std::max(frame.width(), static_cast<int>(std::ceil(needed))), visible.width());
    const int height = std::min(frame.height(), visible.height());
    QRect fitted(frame.topLeft(), QSize(width, height));
    // The size is already limited to the visible area, so these moves cannot undo one another. A
    // frame at x 1000 widened to 980 on a visible area 1920 wide ends at 1979 and is moved left to
    // x 940.
    if (fitted.right() > visible.right())
        fitted.moveRight(visible.right());
    if (fitted.left() < visible.left())
        fitted.moveLeft(visible.left());
    if (fitted.bottom() > visible.bottom())
        fitted.moveBottom(visible.bottom());
    if (fitted.top() < visible.top())
        fitted.moveTop(visible.top());
    return fitted;
}

void GalleryPanelLayout::fitWindow(double width) const
{
    QWidget* window = m_window ? m_window->window() : nullptr;
    if (!window || !window->isVisible() || window->isFullScreen())
        return;
    QScreen* screen = window->screen();
    if (!screen)
        return;
    const QRect frame = window->frameGeometry();
    // Frame width minus content width gives the decoration of both sides together.
    const double chrome = frame.width() - window->width();
    const QRect fitted = fittedFrame(frame, chrome, width, screen->availableGeometry());
    if (fitted == frame)
        return;
    // The frame moves; the content keeps its offsets inside it.
    window->setGeometry(window->geometry().translated(fitted.topLeft() - frame.topLeft())
                            .adjusted(0, 0, fitted.width() - frame.width(), fitted.height() - frame.height()));
}

}  // namespace ovelmere
