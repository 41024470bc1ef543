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
    const int side = static_cast<int>(m_side + 0.5);
    return {side + 8, side + 4};
}

void BrowseThumbnailDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                    const QModelIndex& index) const
{
    QStyleOptionViewItem background = option;
    initStyleOption(&background, index);
    background.text.clear();
    background.icon = {};
    QApplication::style()->drawControl(QStyle::CE_ItemViewItem, &background, painter, option.widget);

    painter->save();
    painter->setClipRect(option.rect);
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    const double side = m_side;
    const QRectF square(option.rect.left() + 4, option.rect.top() + (option.rect.height() - side) / 2, side, side);
    QColor tint = option.palette.color(QPalette::Text);
    tint.setAlphaF(0.12f);
    painter->setPen(Qt::NoPen);
    painter->setBrush(tint);
    painter->drawRoundedRect(square, 3, 3);

    const QImage image = index.data(BrowseTableModel::thumbnailRole).value<QImage>();
    if (!image.isNull()) {
        QSizeF size = image.size();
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
            font.setPixelSize(std::max(1, glyphSide));
            painter->setFont(font);
            painter->setPen(option.palette.color(QPalette::Text));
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
        QFont font = option.font;
        font.setWeight(QFont::DemiBold);
        font.setPointSizeF(std::max(0.18 * side, 8.0) * 0.75);
        const QString text = QStringLiteral("\u29C9 %1").arg(stackCount);
        const QFontMetricsF metrics(font);
        const QSizeF textSize(metrics.horizontalAdvance(text), metrics.height());
        const QRectF badge(square.right() - 2 - textSize.width() - 8, square.bottom() - 2 - textSize.height() - 4,
                           textSize.width() + 8, textSize.height() + 4);
        painter->setBrush(QColor(0, 0, 0, static_cast<int>(0.72 * 255)));
        painter->setPen(QPen(QColor(255, 255, 255, static_cast<int>(0.18 * 255)), 0.5));
        painter->drawRoundedRect(badge.adjusted(0.25, 0.25, -0.25, -0.25), 4, 4);
        painter->setFont(font);
        painter->setPen(Qt::white);
        painter->drawText(badge, Qt::AlignCenter, text);
    }
    painter->restore();
}

}  // namespace ovelmere
