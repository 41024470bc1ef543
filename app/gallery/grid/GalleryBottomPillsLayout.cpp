/*
 * Places two pills in one row: the trailing pill gets its width first, then the page pill is
 * fitted into what is left. Sizes are worked out from the items' own hints on each call, so the
 * setters only store a changed value and call invalidate(). The layout owns its items from addItem
 * until takeAt hands them out.
 */
#include "app/gallery/grid/GalleryBottomPillsLayout.h"

#include <algorithm>
#include <cmath>

namespace ovelmere {

GalleryBottomPillsLayout::GalleryBottomPillsLayout(double gap, double minimumGap, bool keepsPageCentered,
                                                   QWidget* parent)
    : QLayout(parent)
    , m_gap(gap)
    , m_minimumGap(minimumGap)
    , m_keepsPageCentered(keepsPageCentered)
{
    setContentsMargins(0, 0, 0, 0);
}

GalleryBottomPillsLayout::~GalleryBottomPillsLayout()
{
    // QLayout leaves deleting the items to its subclass. takeAt(0) returns null once the list is
    // empty, which ends the loop.
    while (QLayoutItem* item = takeAt(0))
        delete item;
}

void GalleryBottomPillsLayout::addItem(QLayoutItem* item)
{
    m_items.append(item);
}

QLayoutItem* GalleryBottomPillsLayout::itemAt(int index) const
{
    return index >= 0 && index < m_items.size() ? m_items[index] : nullptr;
}

QLayoutItem* GalleryBottomPillsLayout::takeAt(int index)
{
    return index >= 0 && index < m_items.size() ? m_items.takeAt(index) : nullptr;
}

void GalleryBottomPillsLayout::setGaps(double gap, double minimumGap)
{
    if (gap == m_gap && minimumGap == m_minimumGap)
        return;
    m_gap = gap;
    m_minimumGap = minimumGap;
    invalidate();
}

void GalleryBottomPillsLayout::setKeepsPageCentered(bool keeps)
{
    if (keeps == m_keepsPageCentered)
        return;
    m_keepsPageCentered = keeps;
    invalidate();
}

QSize GalleryBottomPillsLayout::sizeHint() const
{
    if (m_items.size() != 2)
        return {0, 0};
    const QSize trailing = m_items[0]->sizeHint();
    const QSize page = m_items[1]->sizeHint();
    // Centring needs the trailing pill's room on both sides: widths 120 and 100 with a gap of 12
    // give 2 * 132 + 100 = 364, against 232 without centring.
    const double natural = m_keepsPageCentered ? 2 * (trailing.width() + m_gap) + page.width()
                                               : trailing.width() + m_gap + page.width();
    const QMargins margins = contentsMargins();
    return {static_cast<int>(std::ceil(natural)) + margins.left() + margins.right(),
            std::max(trailing.height(), page.height()) + margins.top() + margins.bottom()};
}

QSize GalleryBottomPillsLayout::minimumSize() const
{
    if (m_items.size() != 2)
        return {0, 0};
    // Width 0 lets the row become narrower than its natural width; setGeometry then shares out
    // what there is.
    return {0, sizeHint().height()};
}

void GalleryBottomPillsLayout::setGeometry(const QRect& rect)
{
    QLayout::setGeometry(rect);
    if (m_items.size() != 2)
        return;
    const QRectF bounds(rect.marginsRemoved(contentsMargins()));
    const double ideal0 = m_items[0]->sizeHint().width();
    const double min0 = m_items[0]->minimumSize().width();
    const double w1 = m_items[1]->sizeHint().width();
    // The trailing pill gives way before the gap does. With hints 120 and 100, a minimum of 60 and
    // gaps 12 and 6, a row of 200 gives width0 88 and gap 12; a row of 166 gives 60 and 6.
    const double width0 = std::min(ideal0, std::max(min0, bounds.width() - w1 - m_gap));
    const double gap = std::min(m_gap, std::max(m_minimumGap, bounds.width() - w1 - width0));
    m_items[0]->setGeometry(QRectF(bounds.right() - width0, bounds.top(), width0, bounds.height()).toRect());
    // The left edge is applied last, so it wins when the row is too narrow for both pills.
    const double x = std::max(bounds.left(), std::min(bounds.center().x() - w1 / 2, bounds.right() - width0 - gap - w1));
    m_items[1]->setGeometry(QRectF(x, bounds.top(), w1, bounds.height()).toRect());
}

}  // namespace ovelmere
