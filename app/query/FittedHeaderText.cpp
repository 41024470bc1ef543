/*
 * Fits one line of header text into a given width, for a label and a flat button that share the
 * same rules. fitHeaderText measures the text, shrinks the font step by step and cuts the tail
 * only at the smallest size. Both widgets call it afresh in each paint through fitted(), so text()
 * and font() keep their full values and a wider widget shows the whole text again. leastTextRoom
 * feeds their minimum size hints, which tell the layout how far they may be squeezed.
 */
#include "app/query/FittedHeaderText.h"

#include <algorithm>
#include <cmath>

#include <QFontMetricsF>
#include <QPainter>
#include <QStyleOptionButton>
#include <QStylePainter>

namespace ovelmere {

namespace {

QFont scaledBy(const QFont& font, double factor)
{
    // pointSizeF() is -1 for a font sized in pixels, so such a font is scaled by its pixel size,
    // which stays at least 1.
    QFont scaled = font;
    if (font.pointSizeF() > 0)
        scaled.setPointSizeF(font.pointSizeF() * factor);
    else
        scaled.setPixelSize(std::max(1, static_cast<int>(std::lround(font.pixelSize() * factor))));
    return scaled;
}

// The room a text keeps before it is cut: its whole width in the smallest font, at most `least`,
// and never less than an ellipsis.
int leastTextRoom(const QString& text, const QFont& font, int least)
{
    const int ellipsis = QFontMetrics(font).horizontalAdvance(QStringLiteral("…"));
    if (least <= 0)
        return ellipsis;
    const QFont smallest = scaledBy(font, kHeaderTextMinimumScale);
    const int whole = static_cast<int>(std::ceil(QFontMetricsF(smallest).horizontalAdvance(text)));
    // With a least of 120, a text 80 wide in the smallest font keeps 80 and one 200 wide keeps
    // 120.
    return std::max(ellipsis, std::min(whole, least));
}

}  // namespace

FittedHeaderText fitHeaderText(const QString& text, const QFont& font, int roomPx)
{
    const qreal whole = QFontMetricsF(font).horizontalAdvance(text);
    if (whole <= roomPx)
        return {font, text};
    // Widths follow the size closely but not exactly (hinting), so the first guess steps down until
    // the text fits or the floor is reached.
    double factor = std::max(kHeaderTextMinimumScale, roomPx / whole);
    // A text 200 wide in a room of 180 starts at factor 0.90, then tries 0.89 and so on down to
    // 0.85.
    QFont smaller = scaledBy(font, factor);
    while (QFontMetricsF(smaller).horizontalAdvance(text) > roomPx) {
        // Exact comparison works because std::max hands back the constant itself once the floor is
        // reached.
        if (factor == kHeaderTextMinimumScale)
            return {smaller, QFontMetrics(smaller).elidedText(text, Qt::ElideRight, std::max(0, roomPx))};
        factor = std::max(kHeaderTextMinimumScale, factor - 0.01);
        smaller = scaledBy(font, factor);
    }
    return {smaller, text};
}

void FittedHeaderLabel::setLeastTextWidth(int px)
{
    m_leastTextWidth = px;
    updateGeometry();
}

QSize FittedHeaderLabel::minimumSizeHint() const
{
    const int frame = width() - contentsRect().width();
    return {frame + leastTextRoom(text(), font(), m_leastTextWidth), QLabel::minimumSizeHint().height()};
}

FittedHeaderText FittedHeaderLabel::fitted() const
{
    return fitHeaderText(text(), font(), contentsRect().width());
}

void FittedHeaderLabel::paintEvent(QPaintEvent*)
{
    const FittedHeaderText shown = fitted();
    QPainter painter(this);
    painter.setPen(palette().color(foregroundRole()));
    painter.setFont(shown.font);
    painter.drawText(contentsRect(), static_cast<int>(alignment()), shown.text);
}

FittedHeaderLink::FittedHeaderLink()
{
    // QPushButton's own horizontal policy, Minimum, would forbid any width below the size hint;
    // Preferred lets the layout squeeze the link.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

void FittedHeaderLink::setLeastTextWidth(int px)
{
    m_leastTextWidth = px;
    updateGeometry();
}

QSize FittedHeaderLink::minimumSizeHint() const
{
    return {chromeWidth() + leastTextRoom(text(), font(), m_leastTextWidth), QPushButton::minimumSizeHint().height()};
}

FittedHeaderText FittedHeaderLink::fitted() const
{
    return fitHeaderText(text(), font(), std::max(0, width() - chromeWidth()));
}

void FittedHeaderLink::paintEvent(QPaintEvent*)
{
    const FittedHeaderText shown = fitted();
    QStylePainter painter(this);
    painter.setFont(shown.font);
    QStyleOptionButton option;
    initStyleOption(&option);
    option.fontMetrics = QFontMetrics(shown.font);
    option.text = shown.text;
    painter.drawControl(QStyle::CE_PushButton, option);
}

int FittedHeaderLink::chromeWidth() const
{
    // Asks the style for the size of a button whose contents are 0 wide; the width that comes back
    // is what the style adds.
    QStyleOptionButton option;
    initStyleOption(&option);
    option.text.clear();
    option.icon = QIcon();
    return style()->sizeFromContents(QStyle::CT_PushButton, &option, QSize(0, fontMetrics().height()), this).width();
}

}  // namespace ovelmere
