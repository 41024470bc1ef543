/*
 * Computes where everything in the grid and within a tile goes, from the tile's side and a few
 * fixed distances. The grid methods place whole tiles; the others give rectangles relative to the
 * tile's own corner, and nearly all of them hang from imageBox, so moving that box moves the
 * image, overlays, name and stars together. Nothing is stored or changed here.
 */
#include "app/gallery/grid/GalleryTileGeometry.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace ovelmere {

int GalleryTileGeometry::columnCount(double width) const
{
    // Written as negated comparisons so that a NaN side or width also ends in one column.
    if (!(m_side > 0) || !(width > m_side + 2 * spacing))
        return 1;
    // Fits the most columns k for which k sides and k + 1 spacings go into the width.
    return std::max(1, static_cast<int>(std::floor((width - spacing) / (m_side + spacing))));
}

QRectF GalleryTileGeometry::tileRect(int index, int columns) const
{
    columns = std::max(1, columns);
    // With 3 columns, index 7 lands in row 2, column 1, both counted from zero.
    const int row = index / columns;
    const int column = index % columns;
    return {inset + column * (m_side + spacing), inset + row * (tileHeight() + spacing), m_side, tileHeight()};
}

double GalleryTileGeometry::contentHeight(int count, int columns) const
{
    if (count <= 0)
        return 0;
    columns = std::max(1, columns);
    // Rounds up, so a part-filled row counts: 7 tiles in 3 columns give 9 / 3 = 3 rows with 2 gaps
    // between them.
    const int rows = (count + columns - 1) / columns;
    return 2 * inset + rows * tileHeight() + (rows - 1) * spacing;
}

QRectF GalleryTileGeometry::imageBox(bool stacked) const
{
    const double h = imageHeight();
    const double w = stacked ? std::max(h - 12, 0.0) : h;
    return {6, 40, w, h};
}

QRectF GalleryTileGeometry::displayedImageRect(QSizeF imageSize, bool stacked) const
{
    const QRectF box = imageBox(stacked);
    // An empty image or box counts as square, which avoids dividing by zero.
    const double a = imageSize.width() > 0 && imageSize.height() > 0 ? imageSize.width() / imageSize.height() : 1;
    const double b = box.width() > 0 && box.height() > 0 ? box.width() / box.height() : 1;
    // The wider shape fills the box's width, the taller its height: 300 by 200 in a box of 150 by
    // 150 becomes 150 by 100, moved down 25. Small images are enlarged too.
    const QSizeF shown = a >= b ? QSizeF(box.width(), box.width() / a) : QSizeF(a * box.height(), box.height());
    const QPointF origin = box.topLeft() + QPointF((box.width() - shown.width()) * 0.5, (box.height() - shown.height()) * 0.5);
    return {origin, shown};
}

QRectF GalleryTileGeometry::nameRect(bool stacked) const
{
    return {0, imageBox(stacked).bottom() + 4, m_side, nameHeight()};
}

QRectF GalleryTileGeometry::flagRect(bool stacked) const
{
    const QRectF box = imageBox(stacked);
    return {box.left() + 4, box.top() + 4, 22, 22};
}

QRectF GalleryTileGeometry::swatchRect(bool stacked) const
{
    const QRectF box = imageBox(stacked);
    return {box.right() - 4 - 12, box.top() + 4, 12, 12};
}

QRectF GalleryTileGeometry::stackPillRect(uint32_t count, bool stacked) const
{
    const QRectF box = imageBox(stacked);
    const double digits = static_cast<double>(std::to_string(count).size());
    // One digit would give 33 and is raised to 34; three give 45. paintStackPill's text box
    // depends on this width.
    const double width = std::max(6 * digits + 27, 34.0);
    return {box.right() - 4 - width, box.top() + 4, width, 17};
}

QRectF GalleryTileGeometry::rotateLeftRect(bool stacked) const
{
    const QRectF box = imageBox(stacked);
    return {box.left() + 4, box.bottom() - 4 - 22, 22, 22};
}

QRectF GalleryTileGeometry::rotateRightRect(bool stacked) const
{
    const QRectF box = imageBox(stacked);
    return {box.right() - 4 - 22, box.bottom() - 4 - 22, 22, 22};
}

QRectF GalleryTileGeometry::cloudBadgeRect(bool stacked) const
{
    const QRectF box = imageBox(stacked);
    return {box.center().x() - 10, box.bottom() - 4 - 20, 20, 20};
}

QRectF GalleryTileGeometry::starRect(int star, bool stacked) const
{
    // The row is 5 stars of 12 and 4 gaps of 4, hence 76; star counts from 1. On a side of 200 the
    // first starts at 62 and the last ends at 138.
    return {(m_side - 76) * 0.5 + 16 * (star - 1), nameRect(stacked).bottom() + 4, 12, 12};
}

// A point in the gap between two stars gives 0, so such a click counts as one on the tile.
int GalleryTileGeometry::starAt(QPointF point, bool stacked) const
{
    for (int star = 1; star <= 5; ++star)
        if (starRect(star, stacked).contains(point))
            return star;
    return 0;
}

}  // namespace ovelmere
