/*
 * Formats the pending sync counts as text and paints them as one capsule at the right end of a
 * row. The measuring and the painting share the same semibold font, spacing and padding, so the
 * width reserved for the chip matches what is drawn. Both must change together.
 */
#include "app/folders/sidebar/SyncBadgeChip.h"

#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>

#include "app/folders/actions/SourceCountFormatter.h"

namespace ovelmere {
namespace {

constexpr int kSpacing = 3;
constexpr int kPaddingX = 5;
constexpr QChar kMinus(0x2212);

QFont badgeFont(QFont font)
{
    font.setWeight(QFont::DemiBold);
    return font;
}

}  // namespace

QString SyncBadgeChip::addsText() const
{
    return diff.adds >= 1 ? QStringLiteral("+") + SourceCountFormatter::shared().string(diff.adds) : QString();
}

QString SyncBadgeChip::removalsText() const
{
    return diff.removals >= 1 ? QString(kMinus) + SourceCountFormatter::shared().string(diff.removals) : QString();
}

QString SyncBadgeChip::helpText() const
{
    SourceCountFormatter& counts = SourceCountFormatter::shared();
    return counts.string(diff.adds) + QStringLiteral(" new, ") + counts.string(diff.removals) +
           QStringLiteral(" missing since last sync");
}

int SyncBadgeChip::widthFor(const QFont& font) const
{
    // Without this check an empty chip would still be as wide as its padding.
    if (isEmpty())
        return 0;
    const QFontMetrics metrics(badgeFont(font));
    const QString adds = addsText();
    const QString removals = removalsText();
    int width = metrics.horizontalAdvance(adds) + metrics.horizontalAdvance(removals);
    if (!adds.isEmpty() && !removals.isEmpty())
        width += kSpacing;
    // With both parts shown the total is the two text widths plus 3 between them plus 5 on each
    // side; with one part the gap is left out.
    return width + 2 * kPaddingX;
}

int SyncBadgeChip::paint(QPainter& painter, const QRect& bounds, const QFont& font) const
{
    const int width = widthFor(font);
    // Zero means an empty chip, because any other chip has at least 10 pixels of padding.
    if (width == 0)
        return 0;
    const QFont bold = badgeFont(font);
    const QFontMetrics metrics(bold);
    const int height = metrics.height() + 2;
    // QRect::right() is left + width - 1, hence the + 1. In bounds from 0 to 99 a chip 30 wide
    // starts at 70 and ends at 99.
    const QRect chip(bounds.right() - width + 1, bounds.center().y() - height / 2, width, height);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath capsule;
    capsule.addRoundedRect(chip, height / 2.0, height / 2.0);
    painter.fillPath(capsule, QColor(52, 199, 89));
    painter.setFont(bold);
    int x = chip.left() + kPaddingX;
    const QString adds = addsText();
    if (!adds.isEmpty()) {
        painter.setPen(QColor::fromRgbF(0.06f, 0.11f, 0.52f));
        painter.drawText(QRect(x, chip.top(), metrics.horizontalAdvance(adds), height), Qt::AlignCenter, adds);
        // Moves past the first part by the same amount that widthFor() counted for it.
        x += metrics.horizontalAdvance(adds) + kSpacing;
    }
    const QString removals = removalsText();
    if (!removals.isEmpty()) {
        painter.setPen(QColor::fromRgbF(0.93f, 0.11f, 0.14f));
        painter.drawText(QRect(x, chip.top(), metrics.horizontalAdvance(removals), height), Qt::AlignCenter, removals);
    }
    painter.restore();
    return width;
}

QString syncBadgeSummary(int64_t adds, int64_t removals)
{
    const SyncBadgeChip chip{{adds, removals}};
    QStringList parts;
    if (adds >= 1)
        parts << chip.addsText();
    if (removals >= 1)
        parts << chip.removalsText();
    // Joining a list avoids a stray space when only one count is shown.
    return parts.join(QLatin1Char(' '));
}

}  // namespace ovelmere
