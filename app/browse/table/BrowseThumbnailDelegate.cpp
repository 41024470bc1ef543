/*
 * Draws the photo cell in layers: the style's own row background, a tinted square, then a
 * thumbnail or a glyph, and last the stack badge. What to draw is read from the model's roles at
 * paint time, and the first match wins: an image, then the cloud for an online-only file, then the
 * photo glyph once a load has ended; otherwise the bare tint remains. The side length drives both
 * the size hint and the painted geometry, and setting it notifies nobody, so the view has to be
 * told to lay out and repaint.
 */
#include "app/browse/table/BrowseThumbnailDelegate.h"

#include <algorithm>

#include <QApplication>
#include <QPainter>
#include <QPainterPath>

#include "app/browse/table/BrowseTableModel.h"

namespace ovelmere {

BrowseThumbnailDelegate::BrowseThumbnailDelegate(QObject* parent)
    : QStyledItemDelegate(parent)
{
}

QSize BrowseThumbnailDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const
{
    // Rounds to the nearest whole point and adds the margins around the square: a side of 64 gives
    // a cell of 72 by 68.
    const int side = static_cast<int>(m_side + 0.5);
    return {side + 8, side + 4};
}

void BrowseThumbnailDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                    const QModelIndex& index) const
{
    QStyleOptionViewItem background = option;
    initStyleOption(&background, index);
    // With the text and icon left in, the style would draw them itself; without them it draws the
    // row's background, such as the selection highlight.
    background.text.clear();
    background.icon = {};
    QApplication::style()->drawControl(QStyle::CE_ItemViewItem, &background, painter, option.widget);

    painter->save();
    painter->setClipRect(option.rect);
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    const double side = m_side;
    const bool rightToLeft = option.direction == Qt::RightToLeft;
    const QRectF cell(option.rect);
    // QRectF's right() is left plus width, unlike QRect's, so no correction by one is needed. In a
    // cell 72 wide that starts at 0, a side of 64 begins at 0, or at 8 in a right-to-left layout.
    const QRectF square(rightToLeft ? cell.right() - side : cell.left(), cell.top() + (cell.height() - side) / 2, side,
                        side);
    // The square's tint and the cloud glyph are in the secondary text colour; on a selected row in
    // the selection's own text colour, which the highlight keeps readable.
    const QColor secondary = option.palette.color(
        option.state.testFlag(QStyle::State_Selected) ? QPalette::HighlightedText : QPalette::PlaceholderText);
    QColor tint = secondary;
    tint.setAlphaF(0.12f);
    painter->setPen(Qt::NoPen);
    painter->setBrush(tint);
    painter->drawRoundedRect(square, 3, 3);

    const QImage image = index.data(BrowseTableModel::thumbnailRole).value<QImage>();
    if (!image.isNull()) {
        QSizeF size = image.size();
        // Fits the whole image in and enlarges small ones too: 300 by 200 in a side of 64 becomes
        // 64 by about 42.7, and 10 by 10 fills the square.
        size.scale(square.size(), Qt::KeepAspectRatio);
        const QRectF target(square.center().x() - size.width() / 2, square.center().y() - size.height() / 2,
                            size.width(), size.height());
        painter->drawImage(target, image);
    } else if (index.data(BrowseTableModel::onlineOnlyRole).toBool()) {
        const int glyphSide = static_cast<int>(side * 0.42);
        const QRect glyphRect(static_cast<int>(square.center().x()) - glyphSide / 2,
                              static_cast<int>(square.center().y()) - glyphSide / 2, glyphSide, glyphSide);
        const QIcon cloud = QIcon::fromTheme(QStringLiteral("cloud-download"));
        if (!cloud.isNull()) {
            cloud.paint(painter, glyphRect, Qt::AlignCenter);
        } else {
            QFont font = option.font;
            // setPixelSize needs a value above zero, and a side of 2 already truncates the glyph's
            // side to 0.
            font.setPixelSize(std::max(1, glyphSide));
            painter->setFont(font);
            painter->setPen(secondary);
            painter->drawText(glyphRect, Qt::AlignCenter, QStringLiteral("\u2601"));
        }
    } else if (index.data(BrowseTableModel::attemptedRole).toBool()) {
        const QIcon glyph = QIcon::fromTheme(QStringLiteral("image-x-generic"));
        const int glyphSide = static_cast<int>(side * 0.42);
        const QRect glyphRect(static_cast<int>(square.center().x()) - glyphSide / 2,
                              static_cast<int>(square.center().y()) - glyphSide / 2, glyphSide, glyphSide);
        if (!glyph.isNull()) {
            glyph.paint(painter, glyphRect, Qt::AlignCenter, QIcon::Disabled);
        } else {
            painter->setPen(QPen(option.palette.color(QPalette::PlaceholderText), 1.5));
            painter->setBrush(Qt::NoBrush);
            painter->drawRoundedRect(glyphRect, 2, 2);
        }
    }

    const uint stackCount = index.data(BrowseTableModel::stackCountRole).toUInt();
    if (stackCount > 0) {
        // The stack symbol and the count, each in its own size, 2 apart and centred on one line.
        QFont symbolFont = option.font;
        symbolFont.setWeight(QFont::DemiBold);
        // A side of 64 gives 0.16 * 64 * 0.75 = 7.68 points for the symbol and 8.64 for the count;
        // in small squares the floors hold them at 5.25 and 6 points.
        symbolFont.setPointSizeF(std::max(0.16 * side, 7.0) * 0.75);
        QFont countFont = symbolFont;
        countFont.setPointSizeF(std::max(0.18 * side, 8.0) * 0.75);
        const QString symbol = QStringLiteral("\u29C9");
        const QString count = QString::number(stackCount);
        const QFontMetricsF symbolMetrics(symbolFont);
        const QFontMetricsF countMetrics(countFont);
        const QSizeF symbolSize(symbolMetrics.horizontalAdvance(symbol), symbolMetrics.height());
        const QSizeF countSize(countMetrics.horizontalAdvance(count), countMetrics.height());
        const double rowWidth = symbolSize.width() + 2 + countSize.width();
        const double rowHeight = std::max(symbolSize.height(), countSize.height());
        const double badgeWidth = rowWidth + 8;
        const double badgeHeight = rowHeight + 4;
        const QRectF badge(rightToLeft ? square.left() + 2 : square.right() - 2 - badgeWidth,
                           square.bottom() - 2 - badgeHeight, badgeWidth, badgeHeight);
        painter->setBrush(QColor(0, 0, 0, static_cast<int>(0.72 * 255)));
        painter->setPen(QPen(QColor(255, 255, 255, static_cast<int>(0.18 * 255)), 0.5));
        // The inset of 0.25 is half the pen's width, so the outline's outer edge falls on the
        // badge's bounds and not past them.
        painter->drawRoundedRect(badge.adjusted(0.25, 0.25, -0.25, -0.25), 4, 4);
        // The symbol leads: on the left, or on the right in a right-to-left layout.
        const double rowLeft = badge.left() + 4;
        const double symbolLeft = rightToLeft ? rowLeft + countSize.width() + 2 : rowLeft;
        const double countLeft = rightToLeft ? rowLeft : rowLeft + symbolSize.width() + 2;
        const double rowTop = badge.top() + 2;
        painter->setPen(Qt::white);
        painter->setFont(symbolFont);
        painter->drawText(QRectF(symbolLeft, rowTop, symbolSize.width(), rowHeight), Qt::AlignCenter, symbol);
        painter->setFont(countFont);
        painter->drawText(QRectF(countLeft, rowTop, countSize.width(), rowHeight), Qt::AlignCenter, count);
    }
    // Hands the painter back without this cell's clip, pen, brush, font and hints, which would
    // otherwise carry over into whatever is painted next.
    painter->restore();
}

}  // namespace ovelmere
