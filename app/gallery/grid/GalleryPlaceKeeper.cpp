/*
 * Turns two signals from the watched view into either a recorded place or a restored one. A
 * scroll-bar change is recorded only while the viewport and item size still equal the settled
 * geometry, since a change that comes with a resize is not the user's. A viewport resize that
 * alters the geometry goes to the restore path instead, which re-anchors the layout, scrolls and
 * then settles on the new geometry. While a restore runs, m_isMoving makes both handlers return
 * early, so the keeper does not record its own half-finished positions.
 */
#include "app/gallery/grid/GalleryPlaceKeeper.h"

#include <algorithm>
#include <cmath>

#include <QAbstractScrollArea>
#include <QEvent>
#include <QScrollBar>

namespace ovelmere {

GalleryPlaceKeeper::GalleryPlaceKeeper(GalleryAnchoredFlowLayout& layout, std::function<void()> relayout,
                                       QObject* parent)
    : QObject(parent)
    , m_layout(layout)
    , m_relayout(std::move(relayout))
{
}

void GalleryPlaceKeeper::attach(QAbstractScrollArea* view)
{
    // Lets go of the earlier view first, or its scrolls and resizes would still reach the keeper.
    // The recorded place is kept across the switch.
    if (m_view) {
        m_view->viewport()->removeEventFilter(this);
        disconnect(m_view->verticalScrollBar(), nullptr, this, nullptr);
    }
    m_view = view;
    if (!view)
        return;
    view->viewport()->installEventFilter(this);
    connect(view->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { clipBoundsDidChange(); });
    m_settled = currentGeometry();
}

std::optional<GalleryPlaceKeeper::Geometry> GalleryPlaceKeeper::currentGeometry() const
{
    if (!m_view)
        return std::nullopt;
    return Geometry{QSizeF(m_view->viewport()->size()), m_layout.itemSize};
}

QRectF GalleryPlaceKeeper::visibleRect() const
{
    return QRectF(0, m_view->verticalScrollBar()->value(), m_view->viewport()->width(), m_view->viewport()->height());
}

void GalleryPlaceKeeper::recordPlace()
{
    // With no items there is nothing to hold on to, so the place falls back to the top.
    if (!m_view || m_layout.itemCount() < 1) {
        m_place = Place{};
        return;
    }
    const QRectF visible = visibleRect();
    const std::vector<std::pair<int, QRectF>> cells = m_layout.itemsIn(visible);
    const auto [columns, gap] = m_layout.columnsAndGap(m_layout.viewportWidth());
    (void)columns;

    std::vector<std::pair<int, QRectF>> band;
    for (const auto& cell : cells)
        if (isSelected(cell.first) && visible.top() <= cell.second.center().y() &&
            cell.second.center().y() <= visible.bottom())
            band.push_back(cell);
    // Selected cells whose centres are in view win over the middle cell, and even over the top
    // position tested below.
    if (!band.empty()) {
        const auto [low, high] = std::minmax_element(band.begin(), band.end(), [](const auto& a, const auto& b) {
            return a.second.top() < b.second.top();
        });
        // The selection counts only if its tops lie within one row step. With height 100 and gap
        // 10, tops 110 apart pass; tops 220 apart fall through to the choices below.
        if (high->second.top() - low->second.top() <= m_layout.itemSize.height() + gap + 0.5) {
            std::stable_sort(band.begin(), band.end(), [](const auto& a, const auto& b) {
                if (a.second.top() != b.second.top())
                    return a.second.top() < b.second.top();
                return a.second.left() < b.second.left();
            });
            // The first cell in reading order is the anchor; the rest become companions that a
            // restore tries to keep in view with it.
            if (const std::optional<QString> key = keyOfItem(band.front().first)) {
                Place place{false, *key, band.front().second.left(), band.front().second.center().y() - visible.top(),
                            true, {}};
                for (std::size_t i = 1; i < band.size(); ++i)
                    if (const std::optional<QString> companion = keyOfItem(band[i].first))
                        place.companions.push_back(*companion);
                m_place = place;
                return;
            }
        }
    }
    if (visible.top() <= 0.5) {
        m_place = Place{};
        return;
    }
    // The previous place stays when no cell is in view.
    if (cells.empty())
        return;
    const double middle = visible.center().y();
    auto distance = [middle](const QRectF& f) {
        if (f.top() <= middle && middle <= f.bottom())
            return 0.0;
        return std::min(std::abs(f.top() - middle), std::abs(f.bottom() - middle));
    };
    std::size_t best = 0;
    double bestDistance = distance(cells[0].second);
    for (std::size_t i = 1; i < cells.size(); ++i) {
        const double d = distance(cells[i].second);
        // A cell crossing the middle has distance 0. Distances within half a pixel count as equal,
        // and the leftmost of those cells wins.
        if (d < bestDistance - 0.5 ||
            (std::abs(d - bestDistance) <= 0.5 && cells[i].second.left() < cells[best].second.left())) {
            best = i;
            bestDistance = d;
        }
    }
    if (const std::optional<QString> key = keyOfItem(cells[best].first))
        m_place = Place{false, *key, cells[best].second.left(), cells[best].second.center().y() - visible.top(),
                        false, {}};
}

void GalleryPlaceKeeper::restorePlace()
{
    if (!m_view)
        return;
    // Relayout and scrolling below can fire valueChanged, so this must be set first and cleared on
    // both ways out.
    m_isMoving = true;
    auto clearAnchor = [this] {
        m_layout.anchor.reset();
        m_layout.bottomPadding = 0;
        m_relayout();
    };
    double y = 0;
    if (m_place.isTop) {
        clearAnchor();
    } else {
        const std::optional<int> item = itemForKey(m_place.key);
        // The item is gone: the anchor is dropped without scrolling, but m_place is kept, so a
        // later restore can still find the key.
        if (!item || *item < 0 || *item >= m_layout.itemCount()) {
            clearAnchor();
            m_isMoving = false;
            m_settled = currentGeometry();
            return;
        }
        const auto [columns, gap] = m_layout.columnsAndGap(m_layout.viewportWidth());
        const double pitch = gap + m_layout.itemSize.width();
        // Turns the recorded left edge back into a column: with gap 10 and width 100, an edge at
        // 230 gives (230 - 10) / 110 = 2. The next line caps it at the last column when fewer fit
        // now.
        const int64_t wanted = pitch > 0 ? std::max<int64_t>(0, std::llround((m_place.minX - gap) / pitch)) : 0;
        m_layout.anchor = GalleryAnchoredFlowLayout::Anchor{*item, std::min<int64_t>(wanted, columns - 1)};
        m_layout.bottomPadding = 0;
        m_relayout();
        // Read only after the relayout, because the new anchor can move the item.
        const QRectF f = m_layout.frame(*item);
        const double vh = m_view->viewport()->height();
        const double target = f.center().y() - m_place.midY;
        y = target;
        if (m_place.keepWhole) {
            QRectF united = f;
            for (const QString& companion : m_place.companions) {
                const std::optional<int> index = itemForKey(companion);
                if (index && *index >= 0 && *index < m_layout.itemCount())
                    united = united.united(m_layout.frame(*index));
            }
            // If the whole selection and its margins are taller than the viewport, only the anchor
            // item is kept whole.
            const QRectF band = united.height() + 2 * wholeMargin <= vh ? united : f;
            if (band.height() + 2 * wholeMargin <= vh) {
                // Moves y just enough to clear both margins. For a band from 500 to 700, height
                // 400 and target 520, y becomes 494; the lower bound, 306, changes nothing. The
                // fit test above ensures that the second step cannot undo the first.
                y = std::min(target, band.top() - wholeMargin);
                y = std::max(y, band.bottom() + wholeMargin - vh);
            }
        }
        y = std::max(y, 0.0);
        // Pads the bottom when the view at y would reach past the content: height 600 at y 900
        // over content of 1300 needs 200 more.
        const double extra = vh + y - m_layout.contentHeight();
        if (extra > 0) {
            m_layout.bottomPadding = extra;
            m_relayout();
        }
    }
    scrollToY(y);
    m_isMoving = false;
    m_settled = currentGeometry();
}

void GalleryPlaceKeeper::scrollToY(double y)
{
    if (!m_view)
        return;
    QScrollBar* bar = m_view->verticalScrollBar();
    const double maxY = std::max(m_layout.totalHeight() - m_view->viewport()->height(), 0.0);
    const double wanted = std::min(maxY, std::max(y, 0.0));
    // The bar clamps to its own range, so the relayout must come before this call.
    if (std::abs(wanted - bar->value()) >= 0.5)
        bar->setValue(static_cast<int>(std::lround(wanted)));
}

void GalleryPlaceKeeper::keep(const QString& key)
{
    // Away from the top, the new key takes over the old one's column and height. At the top, a
    // place in the first row and column is built: gap 10, height 100 and scroll 0 put the centre
    // at 60.
    if (!m_place.isTop) {
        m_place.key = key;
    } else if (m_view) {
        const double gap = m_layout.columnsAndGap(m_layout.viewportWidth()).second;
        m_place = Place{false, key, gap, gap + m_layout.itemSize.height() * 0.5 - m_view->verticalScrollBar()->value(),
                        false, {}};
    }
    restorePlace();
}

std::optional<QString> GalleryPlaceKeeper::currentKey() const
{
    if (!m_place.isTop)
        return m_place.key;
    if (m_layout.itemCount() > 0)
        return keyOfItem(0);
    return std::nullopt;
}

void GalleryPlaceKeeper::trimBottomPadding()
{
    if (!m_view || m_layout.bottomPadding <= 0)
        return;
    if (visibleRect().bottom() <= m_layout.contentHeight() + 0.5) {
        // Zeroed before the relayout, so a scroll change it sets off finds no padding left and
        // does not trim again.
        m_layout.bottomPadding = 0;
        m_relayout();
    }
}

void GalleryPlaceKeeper::recordPlaceIfSettled()
{
    if (!m_isMoving && currentGeometry() && m_settled && *m_settled == *currentGeometry())
        recordPlace();
}

void GalleryPlaceKeeper::clipBoundsDidChange()
{
    const std::optional<Geometry> geometry = currentGeometry();
    if (m_isMoving || !geometry)
        return;
    if (!m_settled)
        m_settled = geometry;
    if (*geometry == *m_settled) {
        recordPlace();
        trimBottomPadding();
    }
}

void GalleryPlaceKeeper::clipFrameDidChange()
{
    const std::optional<Geometry> geometry = currentGeometry();
    if (m_isMoving || !geometry)
        return;
    // With no settled geometry there is nothing to compare against, so the present position is
    // taken as the place.
    if (!m_settled) {
        m_settled = geometry;
        recordPlace();
        return;
    }
    if (*geometry != *m_settled)
        restorePlace();
}

bool GalleryPlaceKeeper::eventFilter(QObject* watched, QEvent* event)
{
    if (m_view && watched == m_view->viewport() && event->type() == QEvent::Resize)
        clipFrameDidChange();
    // The event is only observed; the base result lets the viewport handle it as usual.
    return QObject::eventFilter(watched, event);
}

}  // namespace ovelmere
