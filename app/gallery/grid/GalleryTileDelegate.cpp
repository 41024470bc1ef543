/*
 * Draws a tile in layers and maps clicks back to the same rectangles. Painting and hit-testing
 * both work in coordinates relative to the tile's top-left corner and take their rectangles from a
 * GalleryTileGeometry built on the spot from the current width and text scale, so what is seen and
 * what is hit stay aligned. The record, image, badge and selection are read from GalleryGridModel
 * on each paint; the delegate keeps none of them. The helpers set whatever pen and brush they need
 * and do not put the old ones back, so each drawing step must set its own.
 */
#include "app/gallery/grid/GalleryTileDelegate.h"

#include <cmath>
#include <map>
#include <optional>
#include <tuple>
#include <string>
#include <utility>

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

#include "app/gallery/grid/GalleryGridModel.h"
#include "app/gallery/grid/GalleryTileGeometry.h"
#include "app/ovelmerecore/OvelmereCoreRecords.h"
#include "app/thumbnails/photo/OnePhotoThumbnail.h"

namespace ovelmere {

namespace {

const QColor kTileGrey(146, 146, 146);
const QColor kSelectedGrey(203, 203, 203);
const QColor kNameGrey(42, 42, 42);
const QColor kStarGold(212, 160, 80);
const QColor kStarGrey(85, 85, 85);
const QColor kOnlineBlue(59, 160, 255);
const QColor kSystemRed(255, 59, 48);

// Matches the exact lower-case names; a label with another spelling counts as no label, so the
// tile gets neither border nor swatch.
std::optional<QColor> labelColour(const std::optional<std::string>& label)
{
    if (!label)
        return std::nullopt;
    if (*label == "red") return QColor(255, 59, 48);
    if (*label == "yellow") return QColor(255, 204, 0);
    if (*label == "green") return QColor(52, 199, 89);
    if (*label == "blue") return QColor(0, 122, 255);
    if (*label == "purple") return QColor(175, 82, 222);
    return std::nullopt;
}

// A five-pointed star filling a 12-point box at the origin; made once.
const QPainterPath& starPath()
{
    static const QPainterPath path = [] {
        QPainterPath star;
        const QRectF box(0, 0, 12, 12);
        const QPointF centre = box.center();
        const double outer = box.width() / 2;
        const double inner = outer * 0.45;
        // Ten corners 36 degrees apart, starting straight up at -90; even ones lie on the outer
        // radius of 6, odd ones on the inner radius of 2.7.
        for (int point = 0; point < 10; ++point) {
            const double radius = point % 2 == 0 ? outer : inner;
            const double angle = -M_PI / 2 + point * M_PI / 5;
            const QPointF at(centre.x() + radius * std::cos(angle), centre.y() + radius * std::sin(angle));
            point == 0 ? star.moveTo(at) : star.lineTo(at);
        }
        star.closeSubpath();
        return star;
    }();
    return path;
}

void paintCard(QPainter& painter, const QRectF& card, bool selected)
{
    painter.fillRect(card, selected ? kSelectedGrey : kTileGrey);
    // Inner highlight on the top and left edges, inner shade on the bottom and right.
    painter.setPen(QPen(QColor(255, 255, 255, 56), 2));
    // The strokes are 2 wide, so running them 1 inside the edge keeps them within the card. The
    // shade is drawn after the highlight and therefore lies on top where they meet, at the
    // bottom-left and top-right corners.
    painter.drawLine(card.topLeft() + QPointF(1, 1), card.topRight() + QPointF(-1, 1));
    painter.drawLine(card.topLeft() + QPointF(1, 1), card.bottomLeft() + QPointF(1, -1));
    painter.setPen(QPen(QColor(0, 0, 0, 115), 2));
    painter.drawLine(card.bottomLeft() + QPointF(1, -1), card.bottomRight() + QPointF(-1, -1));
    painter.drawLine(card.topRight() + QPointF(-1, 1), card.bottomRight() + QPointF(-1, -1));
}

// Two card edges above and to the right of the shown image, the back one fainter.
void paintStackDeck(QPainter& painter, const QRectF& shown)
{
    constexpr double t = 3;
    const QRectF back(shown.left() + 3, shown.top() - 3 - t, shown.width() + 3 + t, shown.height() + 3 + t);
    const QRectF front(shown.left(), shown.top() - t, shown.width() + t, shown.height() + t);
    for (const auto& [edge, alpha] : {std::pair{back, 56}, std::pair{front, 97}}) {
        painter.fillRect(QRectF(edge.left(), edge.top(), edge.width(), t), QColor(0, 0, 0, alpha));
        painter.fillRect(QRectF(edge.right() - t, edge.top(), t, edge.height()), QColor(0, 0, 0, alpha));
    }
}

void paintStackPill(QPainter& painter, const QRectF& pill, uint32_t count, const QFont& base)
{
    painter.setPen(QPen(QColor(255, 255, 255, 46), 0.5));
    painter.setBrush(QColor(0, 0, 0, 184));
    painter.drawRoundedRect(pill, 8, 8);
    // The stack symbol: three offset squares.
    painter.setPen(QPen(Qt::white, 1));
    painter.setBrush(Qt::NoBrush);
    for (int layer = 0; layer < 3; ++layer)
        painter.drawRect(QRectF(pill.left() + 5 + 2 * layer, pill.top() + 3 + 4 - 2 * layer, 6, 6));
    QFont font = base;
    font.setPixelSize(9);
    font.setBold(true);
    painter.setFont(font);
    // Uses the white pen left from the squares. The 21 taken off the width is the 17 before the
    // text and 4 after it, so a three-digit pill 45 wide leaves 24 for the digits.
    painter.drawText(QRectF(pill.left() + 17, pill.top() + 1, pill.width() - 21, 15), Qt::AlignCenter,
                     QString::number(count));
}

void paintFlag(QPainter& painter, const QRectF& disc, const std::string& flag)
{
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0, 0, 0, 153));
    painter.drawEllipse(disc);
    const QRectF glyph = disc.adjusted(6, 5, -6, -5);
    QPainterPath banner;
    banner.moveTo(glyph.topLeft());
    banner.lineTo(glyph.right(), glyph.top() + glyph.height() * 0.3);
    banner.lineTo(glyph.left(), glyph.top() + glyph.height() * 0.6);
    banner.closeSubpath();
    painter.setBrush(Qt::white);
    painter.drawPath(banner);
    painter.setPen(QPen(Qt::white, 1.5));
    painter.drawLine(glyph.topLeft(), glyph.bottomLeft());
    // Whatever is not "reject" is drawn as a plain flag; paint lets only "pick" and "reject" come
    // here. The stroke reuses the white pen of the flagpole.
    if (flag == "reject")
        painter.drawLine(disc.topLeft() + QPointF(5, 5), disc.bottomRight() - QPointF(5, 5));
}

// A cloud outline filling `box`.
QPainterPath cloudPath(const QRectF& box)
{
    QPainterPath cloud;
    const double w = box.width();
    const double h = box.height();
    cloud.addEllipse(QRectF(box.left(), box.top() + h * 0.4, w * 0.45, h * 0.5));
    cloud.addEllipse(QRectF(box.left() + w * 0.2, box.top() + h * 0.1, w * 0.5, h * 0.65));
    cloud.addEllipse(QRectF(box.left() + w * 0.5, box.top() + h * 0.3, w * 0.5, h * 0.6));
    cloud.addRect(QRectF(box.left() + w * 0.2, box.top() + h * 0.6, w * 0.6, h * 0.3));
    // Merges the three ellipses and the base into one outline; stroked without this, the cloud
    // would show the edges of its parts crossing inside it.
    return cloud.simplified();
}

void paintWarningTriangle(QPainter& painter, const QRectF& box, const QColor& colour)
{
    QPainterPath triangle;
    triangle.moveTo(box.center().x(), box.top());
    triangle.lineTo(box.right(), box.bottom());
    triangle.lineTo(box.left(), box.bottom());
    triangle.closeSubpath();
    painter.setPen(Qt::NoPen);
    painter.setBrush(colour);
    painter.drawPath(triangle);
    // The mark's thickness follows the box: 3 for the placeholder's triangle, which is 30 wide,
    // and 1.2 for the badge's, which is 12 wide.
    painter.setPen(QPen(Qt::black, std::max(1.0, box.width() / 10)));
    const double x = box.center().x();
    painter.drawLine(QPointF(x, box.top() + box.height() * 0.35), QPointF(x, box.top() + box.height() * 0.68));
    painter.drawPoint(QPointF(x, box.top() + box.height() * 0.84));
}

// The large symbol in place of a thumbnail: a cloud for an original that is not here, a red
// triangle for an empty or damaged file.
void paintPlaceholder(QPainter& painter, const QRectF& imageBox, GalleryTilePlaceholder placeholder)
{
    const QRectF symbol(imageBox.center().x() - 17, imageBox.center().y() - 17, 34, 34);
    if (placeholder == GalleryTilePlaceholder::cloudOriginal) {
        painter.setPen(QPen(QColor(128, 128, 128, 153), 2));  // white 0.5 at alpha 0.6
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(cloudPath(symbol.adjusted(0, 6, 0, -6)));
    } else if (placeholder == GalleryTilePlaceholder::damaged) {
        QColor red = kSystemRed;
        red.setAlphaF(0.6);
        paintWarningTriangle(painter, symbol.adjusted(2, 3, -2, -3), red);
    }
}

// The last branch takes every badge that is neither damaged nor onlineOnly, so the caller must
// filter out none, which would otherwise get a white cloud outline.
void paintCloudBadge(QPainter& painter, const QRectF& disc, GalleryCloudBadge badge)
{
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0, 0, 0, 153));
    painter.drawEllipse(disc);
    const QRectF glyph = disc.adjusted(4, 6, -4, -5);
    if (badge == GalleryCloudBadge::damaged) {
        paintWarningTriangle(painter, disc.adjusted(4, 4, -4, -5), kSystemRed);
    } else if (badge == GalleryCloudBadge::onlineOnly) {
        // The pen is still off from the disc, so this cloud is a plain blue fill without an
        // outline.
        painter.setBrush(kOnlineBlue);
        painter.drawPath(cloudPath(glyph));
    } else {
        painter.setPen(QPen(Qt::white, 1.2));
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(cloudPath(glyph));
    }
}

// A round dark button with a quarter-turn arrow; dimmed when it cannot be used. Drawn once per
// kind and pixel ratio: tiles only copy it, which keeps scrolling within a frame.
void paintRotateButton(QPainter& painter, const QRectF& button, bool left, bool enabled)
{
    const qreal ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    static std::map<std::tuple<bool, bool, qreal>, QPixmap> drawn;
    // A first use inserts a null pixmap, which the block below fills in place through the
    // reference. Anything that changes the look must be part of the key, or a tile would copy a
    // picture made for another state.
    QPixmap& glyph = drawn[{left, enabled, ratio}];
    if (glyph.isNull()) {
        // Allocated in device pixels and then given the ratio, so the drawing below keeps to a 22
        // by 22 box whatever the screen: at ratio 2 the pixmap is 44 by 44.
        glyph = QPixmap(QSize(22, 22) * ratio);
        glyph.setDevicePixelRatio(ratio);
        glyph.fill(Qt::transparent);
        QPainter draw(&glyph);
        draw.setRenderHint(QPainter::Antialiasing);
        draw.setPen(Qt::NoPen);
        draw.setBrush(QColor(0, 0, 0, enabled ? 153 : 77));
        draw.drawRoundedRect(QRectF(0, 0, 22, 22), 11, 11);
        QColor ink = Qt::white;
        ink.setAlphaF(enabled ? 1.0 : 0.4);
        draw.setPen(QPen(ink, 1.6, Qt::SolidLine, Qt::RoundCap));
        const QRectF arc(6, 7, 10, 10);
        // An arc over the top, the arrow pointing down at the side it turns towards.
        draw.drawArc(arc, 0, 180 * 16);
        const QPointF tip = left ? QPointF(arc.left(), arc.center().y() + 3) : QPointF(arc.right(), arc.center().y() + 3);
        draw.drawLine(tip, tip + QPointF(-3, -3));
        draw.drawLine(tip, tip + QPointF(3, -3));
    }
    painter.drawPixmap(button.topLeft(), glyph);
}

}  // namespace

bool GalleryTileDelegate::showsRotateButtons(const std::string& filePath)
{
    return !isVideoExtension(lowercaseExtension(filePath));
}

GalleryTileDelegate::GalleryTileDelegate(QObject* parent)
    : QAbstractItemDelegate(parent)
{
}

// Draws nothing when the index belongs to another kind of model or the row has no record. Later
// layers cover earlier ones, so the card comes first and the badges and buttons follow the image.
void GalleryTileDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const auto* model = qobject_cast<const GalleryGridModel*>(index.model());
    const coreapi::ImageRecord* record = model ? model->recordAt(index.row()) : nullptr;
    if (!record)
        return;
    const GalleryTileGeometry geometry = tileGeometry();
    painter->save();
    // The geometry's rectangles start at the tile's own corner; save and restore keep this shift,
    // and the fonts and pens set below, from reaching the next tile.
    painter->translate(option.rect.topLeft());
    paintCard(*painter, QRectF(QPointF(0, 0), geometry.tileSize()), model->isSelected(index.row()));
    painter->setRenderHint(QPainter::Antialiasing);

    const uint32_t stack = model->stackCount(index.row());
    const bool stacked = stack > 1;
    const QImage image = model->thumbnail(index.row());
    // Stays empty without a thumbnail; the placeholder and the label's border both depend on that.
    std::optional<QRectF> shown;
    if (!image.isNull()) {
        shown = geometry.displayedImageRect(image.size(), stacked);
        if (stacked)
            paintStackDeck(*painter, *shown);
        painter->setRenderHint(QPainter::SmoothPixmapTransform);
        painter->drawImage(*shown, image);
    }
    const GalleryTileAppearance look = model->appearance(index.row());
    if (!shown)
        paintPlaceholder(*painter, geometry.imageBox(stacked), look.placeholder);
    if (const std::optional<QColor> colour = labelColour(record->colorLabel)) {
        if (shown) {
            painter->setPen(QPen(*colour, 3));
            painter->setBrush(Qt::NoBrush);
            // Half the pen's width inwards, so that the 3-wide border lies wholly on the image.
            // Without an image only the swatch below carries the colour.
            painter->drawRect(shown->adjusted(1.5, 1.5, -1.5, -1.5));
        }
        painter->setPen(QPen(QColor(255, 255, 255, 204), 0.5));
        painter->setBrush(*colour);
        painter->drawRoundedRect(geometry.swatchRect(stacked), 2, 2);
    }
    if (record->flag && (*record->flag == "pick" || *record->flag == "reject"))
        paintFlag(*painter, geometry.flagRect(stacked), *record->flag);
    if (stacked)
        paintStackPill(*painter, geometry.stackPillRect(stack, stacked), stack, option.font);
    if (look.badge != GalleryCloudBadge::none)
        paintCloudBadge(*painter, geometry.cloudBadgeRect(stacked), look.badge);
    if (model->showsRotateButtons(index.row())) {
        // The buttons stay visible but dimmed while the photo materializes; editorEvent makes the
        // same check before it reports a turn.
        const bool enabled = !model->isMaterializing(index.row());
        paintRotateButton(*painter, geometry.rotateLeftRect(stacked), true, enabled);
        paintRotateButton(*painter, geometry.rotateRightRect(stacked), false, enabled);
    }

    // Set before the name is shortened, because the elision below measures with the painter's
    // current font.
    painter->setFont(nameFont(option.font));
    painter->setPen(kNameGrey);
    // The stacked flag can be left out here and for the stars: it changes the image box's width
    // only, and these hang from its bottom edge.
    const QRectF nameBox = geometry.nameRect();
    const QString name = index.data(Qt::DisplayRole).toString();
    // Cutting in the middle keeps the start of the name and its extension readable.
    painter->drawText(nameBox, Qt::AlignHCenter | Qt::AlignTop,
                      painter->fontMetrics().elidedText(name, Qt::ElideMiddle, static_cast<int>(nameBox.width())));

    // An unrated photo counts as 0 and gets five outlines; a rating of 3 fills stars 1 to 3.
    const int rating = record->rating.value_or(0);
    for (int star = 1; star <= 5; ++star) {
        const QPainterPath path = starPath().translated(geometry.starRect(star).topLeft());
        if (star <= rating) {
            painter->setPen(Qt::NoPen);
            painter->setBrush(kStarGold);
        } else {
            painter->setPen(QPen(kStarGrey, 1));
            painter->setBrush(Qt::NoBrush);
        }
        painter->drawPath(path);
    }
    painter->restore();
}

QSize GalleryTileDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const
{
    return tileGeometry().tileSize().toSize();
}

QFont GalleryTileDelegate::nameFont(QFont base) const
{
    base.setPixelSize(qRound(tileGeometry().namePixelSize()));
    return base;
}

// Acts on the press, not the release, and returns true for every left press or double click on a
// valid index. Buttons are tried first, then stars, and the rest of the tile last, which is why
// the first two never select.
bool GalleryTileDelegate::editorEvent(QEvent* event, QAbstractItemModel* itemModel, const QStyleOptionViewItem& option,
                                      const QModelIndex& index)
{
    if (event->type() != QEvent::MouseButtonPress && event->type() != QEvent::MouseButtonDblClick)
        return false;
    const auto* mouse = static_cast<QMouseEvent*>(event);
    if (mouse->button() != Qt::LeftButton || !index.isValid())
        return false;
    // Undoes the translation made in paint, so the geometry's rectangles can be tested directly.
    const QPointF inTile = mouse->position() - QPointF(option.rect.topLeft());
    const auto* model = qobject_cast<const GalleryGridModel*>(itemModel);
    const coreapi::ImageRecord* record = model ? model->recordAt(index.row()) : nullptr;
    const GalleryTileGeometry geometry = tileGeometry();
    if (record && model->showsRotateButtons(index.row())) {
        const bool stacked = model->stackCount(index.row()) > 1;
        for (const bool left : {true, false}) {
            if (!(left ? geometry.rotateLeftRect(stacked) : geometry.rotateRightRect(stacked)).contains(inTile))
                continue;
            // The button takes the click; a disabled one does nothing with it.
            if (event->type() == QEvent::MouseButtonPress && !model->isMaterializing(index.row()))
                emit rotateClicked(index.row(), left);
            return true;
        }
    }
    // Zero means no star was hit. Both presses of a double click on a star report the same rating.
    if (const int star = geometry.starAt(inTile)) {
        emit starClicked(index.row(), star);
        return true;
    }
    Click click = Click::plain;
    // A double click is reported as twice whatever keys are held, and comes after the click
    // already reported for its first press.
    if (event->type() == QEvent::MouseButtonDblClick)
        click = Click::twice;
    else if (mouse->modifiers() & Qt::ShiftModifier)  // shift wins over Ctrl
        click = Click::shift;
    else if (mouse->modifiers() & Qt::ControlModifier)
        click = Click::command;
    emit tileClicked(index.row(), click);
    return true;
}

}  // namespace ovelmere
