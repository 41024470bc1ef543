/*
 * Picks the header's step by adding up widths. Text is measured at the full scale while fixed
 * parts stop growing at 1.25, and queryHeaderStep adds the owner's trailing width and tests the
 * full step before the middle one. No state is kept between calls.
 */
#include "app/query/QueryHeaderLayout.h"

#include <algorithm>
#include <cmath>

#include <QFont>
#include <QFontMetricsF>
#include <QGuiApplication>

namespace ovelmere {

namespace {

double clamped(double scale)
{
    return std::min(scale, 1.25);
}

}  // namespace

double QueryHeaderTrailingWidths::rowWidth(const std::vector<double>& widths, double scale)
{
    double sum = 0;
    for (const double width : widths)
        sum += width;
    // Three items of 50 at scale 1 give 150 + 10 * 2 = 170. The cast comes before the subtraction,
    // so an empty row counts -1 gaps instead of wrapping an unsigned size.
    return sum + 10 * scale * (static_cast<double>(widths.size()) - 1);
}

double queryHeaderTextWidth(const QString& text, double scale)
{
    QFont font = QGuiApplication::font();
    font.setPointSizeF(13 * scale);
    font.setWeight(QFont::Normal);
    return std::ceil(QFontMetricsF(font).horizontalAdvance(text));
}

double fullStepWidth(double scale, double trailingWidth)
{
    return trailingWidth + 812 * clamped(scale) + queryHeaderTextWidth(QStringLiteral("Description Search"), scale) +
           queryHeaderTextWidth(QStringLiteral("Breadth"), scale) + queryHeaderTextWidth(QStringLiteral("Order"), scale);
}

double middleStepWidth(double scale, double trailingWidth)
{
    return trailingWidth + 650 * clamped(scale) + queryHeaderTextWidth(QStringLiteral("Description Search"), scale) +
           queryHeaderTextWidth(QStringLiteral("Search Options"), scale);
}

QueryHeaderStep queryHeaderStep(double availableWidth, double scale, QueryHeaderTrailingWidths trailing,
                                double mediaControlWidth)
{
    const double m = clamped(scale);
    double need = fullStepWidth(scale, trailing.full);
    // Only the excess over 190 * m is added: at scale 1 a control of 220 adds 30.
    if (const double extra = mediaControlWidth - 190 * m; extra >= 0)
        need += extra;
    if (need <= availableWidth)
        return QueryHeaderStep::full;
    need = middleStepWidth(scale, trailing.middle);
    if (const double extra = mediaControlWidth - 150 * m; extra >= 0)
        need += extra;
    if (need <= availableWidth)
        return QueryHeaderStep::middle;
    return QueryHeaderStep::compact;
}

}  // namespace ovelmere
