#pragma once

#include <cstdint>

#include <QRectF>
#include <QSizeF>

namespace ovelmere {

// Where a tile and its parts sit for a tile width s (points): the image box is s − 12 tall,
// 40 below the tile's top, with 48 under it for the name and the stars, so a tile is s + 76
// tall. The name follows the user's text scale: its line, 16 high at the smallest scale (1.1),
// grows with the scale and pushes the stars and the tile's bottom down by as much. Tiles flow
// left to right with 6 points between them and around the grid. Plain arithmetic; any thread.
class GalleryTileGeometry {
public:
    static constexpr double spacing = 6;
    static constexpr double inset = 6;
    static constexpr double smallestTextScale = 1.1;

    explicit GalleryTileGeometry(double tileWidth, double textScale = smallestTextScale)
        : m_side(tileWidth < 0 ? 0 : tileWidth)
        , m_nameGrowth(textScale > smallestTextScale ? textScale / smallestTextScale : 1)
    {
    }

    double tileWidth() const { return m_side; }
    double imageHeight() const { return m_side > 12 ? m_side - 12 : 0; }
    double tileHeight() const { return imageHeight() + 40 + 32 + nameHeight(); }
    QSizeF tileSize() const { return {m_side, tileHeight()}; }
    // The name's pixel size: 11 at the smallest text scale, grown with it.
    double namePixelSize() const { return 11 * m_nameGrowth; }
    double nameHeight() const { return 16 * m_nameGrowth; }

    // Columns that fit a viewport `width` wide; at least 1.
    int columnCount(double width) const;
    // Tile `index` in content coordinates for `columns` columns.
    QRectF tileRect(int index, int columns) const;
    // Height of the content that holds `count` tiles in `columns` columns (0 for no tile).
    double contentHeight(int count, int columns) const;

    // Parts in tile coordinates (origin at the tile's top left). `stacked` narrows the image
    // box by 12 to leave room for the stack deck.
    QRectF imageBox(bool stacked = false) const;
    // Where an image of `imageSize` is drawn: fitted into the box and centred; the box's origin
    // with zero size when the box is empty.
    QRectF displayedImageRect(QSizeF imageSize, bool stacked = false) const;
    QRectF nameRect(bool stacked = false) const;
    QRectF flagRect(bool stacked = false) const;
    QRectF swatchRect(bool stacked = false) const;
    // The pill that shows a stack's photo count in the image box's top right corner: wider
    // for longer counts.
    QRectF stackPillRect(uint32_t count, bool stacked = true) const;
    // The two rotate buttons in the image box's bottom corners, 22 points square.
    QRectF rotateLeftRect(bool stacked = false) const;
    QRectF rotateRightRect(bool stacked = false) const;
    // The disc of the cloud badge, centred under the image box's bottom edge.
    QRectF cloudBadgeRect(bool stacked = false) const;
    // Star 1…5, left to right, the five spanning 76 points centred under the card.
    QRectF starRect(int star, bool stacked = false) const;
    // The star (1…5) under a point in tile coordinates, 0 when none.
    int starAt(QPointF point, bool stacked = false) const;

private:
    double m_side;
    double m_nameGrowth;
};

}  // namespace ovelmere
