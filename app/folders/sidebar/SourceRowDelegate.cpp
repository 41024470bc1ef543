/*
 * Paints each sidebar row by hand from the SourceRowItem behind its index. Painting closes in from
 * both edges: a left position moves past the disclosure box and icons, a right limit moves back
 * past the sync badge and the count, and the name is elided into what remains. The libraries
 * header is drawn apart and ends early. The disclosure geometry lives in one function, so painting
 * and click testing can share it. An index without a SourceRowItem paints nothing.
 */
#include "app/folders/sidebar/SourceRowDelegate.h"

#include <QApplication>
#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>
#include <QStyle>

#include "app/folders/sidebar/SourceRowsModel.h"
#include "app/folders/sidebar/SyncBadgeChip.h"

namespace ovelmere {
namespace {

const QColor kPrimaryText(236, 236, 236);
const QColor kSecondaryText(170, 170, 170);  // 4.5:1 and more on the sidebar grey

// The size never falls below 6 points. That floor also catches a base font set in pixels, whose
// point size reads as -1. For example, 13 pt at 0.78 gives 10.14 pt. Weight is set outright, so a
// bold base becomes regular unless asked otherwise.
QFont scaled(const QFont& base, double factor, bool bold = false)
{
    QFont font = base;
    font.setPointSizeF(std::max(6.0, base.pointSizeF() * factor));
    font.setBold(bold);
    return font;
}

// The strokes are offsets from the centre of the box, so the chevron keeps its size whatever the
// box measures. It points down when expanded and right when collapsed.
void drawChevron(QPainter& painter, const QRect& box, bool expanded)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    QPen pen(kSecondaryText, 1.6);
    pen.setCapStyle(Qt::RoundCap);
    painter.setPen(pen);
    const QPointF c = QRectF(box).center();
    if (expanded)
        painter.drawPolyline(QPolygonF{{c.x() - 3.5, c.y() - 1.5}, {c.x(), c.y() + 2}, {c.x() + 3.5, c.y() - 1.5}});
    else
        painter.drawPolyline(QPolygonF{{c.x() - 1.5, c.y() - 3.5}, {c.x() + 2, c.y()}, {c.x() - 1.5, c.y() + 3.5}});
    painter.restore();
}

void drawWarning(QPainter& painter, const QRect& box, const QColor& colour)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath triangle;
    const QRectF r = QRectF(box).adjusted(1, 2, -1, -2);
    triangle.moveTo(r.center().x(), r.top());
    triangle.lineTo(r.right(), r.bottom());
    triangle.lineTo(r.left(), r.bottom());
    triangle.closeSubpath();
    painter.fillPath(triangle, colour);
    painter.setPen(QPen(QColor(30, 30, 30), 1.4));
    painter.drawLine(QPointF(r.center().x(), r.top() + 3), QPointF(r.center().x(), r.bottom() - 4));
    painter.drawPoint(QPointF(r.center().x(), r.bottom() - 2));
    painter.restore();
}

// drawPath also fills with the painter's current brush, so the folder is a bare outline only while
// no brush is set; paint sets none before calling this.
void drawFolder(QPainter& painter, const QRect& box, const QColor& colour)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF r = QRectF(box).adjusted(1, 3, -1, -3);
    QPainterPath folder;
    folder.moveTo(r.left(), r.top() + 2);
    folder.lineTo(r.left() + r.width() * 0.4, r.top() + 2);
    folder.lineTo(r.left() + r.width() * 0.5, r.top() + 4);
    folder.lineTo(r.right(), r.top() + 4);
    folder.lineTo(r.right(), r.bottom());
    folder.lineTo(r.left(), r.bottom());
    folder.closeSubpath();
    painter.setPen(QPen(colour, 1.2));
    painter.drawPath(folder);
    painter.restore();
}

}  // namespace

// With the row at left 0 and depth 2, x is 6 + 2 * 10 = 26, and the box covers pixels 26 to 37. A
// change here moves the chevron, the text after it and the clickable area together.
QRect SourceRowDelegate::disclosureRect(const QRect& row, int depth)
{
    const int x = row.left() + kRowPaddingX + depth * kIndentPx;
    return {x, row.center().y() - kDisclosurePx / 2, kDisclosurePx, kDisclosurePx};
}

QSize SourceRowDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const auto* model = qobject_cast<const SourceRowsModel*>(index.model());
    const SourceRowItem* item = model ? model->item(index) : nullptr;
    const int line = QFontMetrics(option.font).height();
    // The header gets 4 px more than other rows because paint insets its text by 6 px at the top.
    if (item && item->kind == SourceRowItem::Kind::librariesHeader)
        return {option.rect.width(), line + 10};
    return {option.rect.width(), line + 6};
}

void SourceRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const auto* model = qobject_cast<const SourceRowsModel*>(index.model());
    const SourceRowItem* item = model ? model->item(index) : nullptr;
    if (!item)
        return;
    painter->save();
    const QRect row = option.rect;
    const QColor accent = option.palette.color(QPalette::Highlight);
    // The tint is translucent and goes down first, so everything drawn later stays at full
    // strength above it.
    if (item->selected) {
        QColor tint = accent;
        tint.setAlphaF(0.18f);
        painter->fillRect(row, tint);
    }
    const QFont subheadline = option.font;
    const QFont caption = scaled(option.font, 0.85);
    const QFont caption2 = scaled(option.font, 0.78);

    // This branch returns early and so must restore the painter itself, to balance the save above.
    if (item->kind == SourceRowItem::Kind::librariesHeader) {
        painter->setFont(scaled(option.font, 0.85, true));
        painter->setPen(kSecondaryText);
        painter->drawText(row.adjusted(10, 6, -10, -2), Qt::AlignLeft | Qt::AlignVCenter, item->name);
        painter->restore();
        return;
    }

    int x = row.left() + kRowPaddingX;
    int right = row.right() - kRowPaddingX;
    if (item->kind == SourceRowItem::Kind::folder) {
        const QRect disclosure = disclosureRect(row, item->depth);
        if (item->hasChildren)
            drawChevron(*painter, disclosure, item->expanded);
        // QRect::right() is the last pixel inside the box, so + 1 steps out of it and + 2 is the
        // gap. At depth 0 and left 0 the box ends at 17 and the content starts at 20.
        x = disclosure.right() + 1 + 2;
    } else if (item->kind == SourceRowItem::Kind::allSources) {
        // Reserves an empty disclosure box, so the name starts where the content of a top-level
        // folder does: 6 + 12 + 2 = 20.
        x += kDisclosurePx + 2;
    } else {
        painter->setPen(kSecondaryText);
        painter->drawText(QRect(x + 4, row.top(), 16, row.height()), Qt::AlignCenter, QStringLiteral("▣"));
        x += 16 + 6;
    }

    // An inherited status colours the folder icon and name too; only a folder whose status is its
    // own also gets the triangle.
    const std::optional<QColor> statusColour =
        item->status ? std::optional(sourceStatusColor(item->status->status)) : std::nullopt;
    const int icon = QFontMetrics(caption).height();
    if (item->kind == SourceRowItem::Kind::folder) {
        if (item->status && item->status->own) {
            drawWarning(*painter, QRect(x, row.center().y() - icon / 2, icon, icon), *statusColour);
            x += icon + 4;
        }
        drawFolder(*painter, QRect(x, row.center().y() - icon / 2, icon, icon), statusColour.value_or(kSecondaryText));
        x += icon + 4;
    }

    // The chip is offered all the room still free and returns the width it used. Zero means
    // nothing was drawn, and then no gap is taken either.
    if (item->pending) {
        const SyncBadgeChip chip{*item->pending};
        const int width = chip.paint(*painter, QRect(x, row.top(), right - x + 1, row.height()), caption2);
        if (width > 0)
            right -= width + 4;
    }
    // "All Sources" shows no count while it is unknown or zero, whereas a folder shows "(...)"
    // until its count arrives.
    const bool showCount = item->kind != SourceRowItem::Kind::allSources || (item->count && *item->count >= 1);
    if (showCount) {
        // A library shows its bare number; folders and "All Sources" put theirs in parentheses.
        const QString count = item->kind == SourceRowItem::Kind::library ? sourceLibraryCountText(item->count)
                                                                          : sourceRowCountText(item->count);
        painter->setFont(item->kind == SourceRowItem::Kind::library ? caption : caption2);
        painter->setPen(kSecondaryText);
        const int width = QFontMetrics(painter->font()).horizontalAdvance(count);
        // Since right is an inclusive pixel, a count 30 px wide with right at 200 starts at 171.
        // The next item must then end at 166, which leaves a 4 px gap.
        painter->drawText(QRect(right - width + 1, row.top(), width, row.height()), Qt::AlignRight | Qt::AlignVCenter,
                          count);
        right -= width + 4;
    }
    painter->setFont(subheadline);
    QColor nameColour = statusColour.value_or(kPrimaryText);
    // Only the name fades during a removal; icon, count and badge keep their strength.
    if (item->removing)
        nameColour.setAlphaF(0.5f);
    painter->setPen(nameColour);
    // Eliding in the middle keeps both ends of a long name readable. In a narrow sidebar the badge
    // and count can use up the row, so the width is clamped to zero rather than going negative.
    const QString name =
        QFontMetrics(subheadline).elidedText(item->name, Qt::ElideMiddle, std::max(0, right - x + 1));
    painter->drawText(QRect(x, row.top(), std::max(0, right - x + 1), row.height()), Qt::AlignLeft | Qt::AlignVCenter,
                      name);

    if (item->ringed) {
        painter->setRenderHint(QPainter::Antialiasing);
        QPen ring(accent, 2);
        ring.setJoinStyle(Qt::MiterJoin);
        ring.setCapStyle(Qt::FlatCap);
        painter->setPen(ring);
        painter->setBrush(Qt::NoBrush);
        // A 2 px pen reaches 1 px to either side of its path, so the 1 px inset keeps the whole
        // ring inside the row.
        painter->drawRoundedRect(QRectF(row).adjusted(1, 1, -1, -1), 5, 5);
    }
    painter->restore();
}

}  // namespace ovelmere
