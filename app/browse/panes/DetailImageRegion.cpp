/*
 * Paints one photo scaled into the widget with its badges set against the picture's own edges, or
 * a centred text where no picture is drawn. The setters store their values and paintEvent works
 * out the whole drawing anew from them, so they can be called in any order. pictureRect() decides
 * between picture and text and gives the badges their coordinates; being public, it also lets
 * overlays be lined up with the picture.
 */
#include "app/browse/panes/DetailImageRegion.h"

#include <algorithm>
#include <map>
#include <utility>

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

#include "app/gallery/grid/GalleryTileMarks.h"
#include "app/infrastructure/widgets/TextScale.h"

namespace ovelmere {

namespace {

// The stars of the rating capsule, in the system yellow the colour labels use too.
const QColor kBadgeStarYellow(255, 214, 10);

}  // namespace

QColor colourLabelColour(const std::optional<std::string>& token)
{
    static const std::map<std::string, QColor> colours{{"red", QColor(255, 69, 58)},    {"yellow", QColor(255, 214, 10)},
                                                       {"green", QColor(48, 209, 88)},   {"blue", QColor(10, 132, 255)},
                                                       {"purple", QColor(191, 90, 242)}};
    // A missing token takes the same end() as an unknown one, so both give an invalid colour,
    // which paintEvent tests before it draws the border and swatch.
    const auto found = token ? colours.find(*token) : colours.end();
    return found == colours.end() ? QColor() : found->second;
}

DetailImageRegion::DetailImageRegion(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("detailImage"));
    setAccessibleName(QStringLiteral("Picture"));
    setMinimumHeight(100);  // the smallest picture the panel gives it, dragged or on a short body
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    setFont(scaledFont(TextStyle::caption, m_textScale));
}

void DetailImageRegion::setImage(QImage image)
{
    m_image = std::move(image);
    update();
}

void DetailImageRegion::setBadges(std::optional<std::string> flag, std::optional<std::string> colorLabel,
                                  std::optional<uint8_t> rating)
{
    m_flag = std::move(flag);
    m_colorLabel = std::move(colorLabel);
    m_rating = rating;
    // The description is built from the stored marks, so it has to follow the assignments above.
    setAccessibleDescription(badgeDescription());
    update();
}

void DetailImageRegion::setPlaceholder(const QString& text)
{
    m_placeholder = text;
    update();
}

void DetailImageRegion::setOverlayText(const QString& text)
{
    m_overlay = text;
    update();
}

void DetailImageRegion::setPictureShown(bool shown)
{
    // exchange stores the new value and hands back the old one, so an unchanged value causes no
    // repaint.
    if (std::exchange(m_pictureShown, shown) != shown)
        update();
}

void DetailImageRegion::setTextScale(double textScale)
{
    m_textScale = textScale;
    setFont(scaledFont(TextStyle::caption, textScale));  // the placeholder and the stars
}

QRectF DetailImageRegion::pictureRect() const
{
    if (m_image.isNull() || !m_pictureShown)
        return {};
    // The picture is enlarged as well as shrunk until one side fits, then centred. An image of 600
    // by 300 in a region of 400 by 300 becomes 400 by 200, with its top at (300 - 200) / 2 = 50.
    QSizeF size = m_image.size();
    size.scale(QSizeF(rect().size()), Qt::KeepAspectRatio);
    return {(width() - size.width()) / 2, (height() - size.height()) / 2, size.width(), size.height()};
}

QString DetailImageRegion::badgeDescription() const
{
    return photoMarksDescription(m_flag, m_colorLabel, m_rating);
}

void DetailImageRegion::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // An empty rectangle covers both a null image and a picture that is not to be shown.
    if (pictureRect().isEmpty()) {
        painter.setPen(palette().color(QPalette::PlaceholderText));
        painter.drawText(rect(), Qt::AlignCenter | Qt::TextWordWrap, m_placeholder);
    } else {
        const QRectF picture = pictureRect();
        painter.drawImage(picture, m_image);
        const QColor label = colourLabelColour(m_colorLabel);
        if (label.isValid()) {
            QPen border(label, 3);
            border.setJoinStyle(Qt::MiterJoin);
            border.setCapStyle(Qt::FlatCap);
            painter.setPen(border);
            painter.setBrush(Qt::NoBrush);
            // The pen is centred on the line it draws, so moving in by half its width of 3 keeps
            // the border inside the picture.
            painter.drawRect(picture.adjusted(1.5, 1.5, -1.5, -1.5));
            // The swatch: a 16-point rounded square in the label's colour, a faint white edge
            // and a soft shadow under it.
            const QRectF swatch(picture.right() - 8 - 16, picture.top() + 8, 16, 16);
            painter.setPen(Qt::NoPen);
            // The shadow reaches one point beyond the swatch on each side and has to be drawn
            // first, or it would darken the swatch.
            painter.setBrush(QColor(0, 0, 0, 84));
            painter.drawRoundedRect(swatch.adjusted(-1, -1, 1, 1), 4, 4);
            painter.setBrush(label);
            painter.setPen(QPen(QColor(255, 255, 255, 204), 0.5));
            painter.drawRoundedRect(swatch, 3, 3);
        }
        // Other flag tokens draw no disc.
        if (m_flag && (*m_flag == "pick" || *m_flag == "reject")) {
            const QFont flagFont = scaledFont(TextStyle::callout, m_textScale);
            painter.setFont(flagFont);
            const QFontMetricsF metrics(flagFont);
            const QString glyph = *m_flag == "pick" ? QStringLiteral("\u2691") : QStringLiteral("\u2690");
            // The larger measure serves for both sides, so the disc stays a circle; the 12 leaves
            // 6 points around the glyph.
            const double side = std::max(metrics.horizontalAdvance(glyph), metrics.height()) + 12;
            const QRectF disc(picture.left() + 8, picture.top() + 8, side, side);
            painter.setPen(Qt::NoPen);
            painter.setBrush(QColor(0, 0, 0, 153));
            painter.drawEllipse(disc);
            painter.setPen(Qt::white);
            painter.drawText(disc, Qt::AlignCenter, glyph);
        }
        if (m_rating && *m_rating > 0) {
            // One yellow star per point, 2 points apart, on a dark capsule at the lower left.
            painter.setFont(font());
            const QFontMetricsF metrics(font());
            const QString star(QChar(0x2605));
            const double starWidth = metrics.horizontalAdvance(star);
            const int count = static_cast<int>(*m_rating);
            const double height = metrics.height() + 6;
            // The width is the stars, the gaps between them and 6 points at each end. Three stars
            // 10 wide need 30 + 4 + 12 = 46, and start at 6, 18 and 30 inside the capsule.
            const QRectF box(picture.left() + 8, picture.bottom() - 8 - height,
                             count * starWidth + (count - 1) * 2 + 12, height);
            painter.setPen(Qt::NoPen);
            painter.setBrush(QColor(0, 0, 0, 140));
            painter.drawRoundedRect(box, height / 2, height / 2);
            painter.setPen(kBadgeStarYellow);
            for (int index = 0; index < count; ++index)
                painter.drawText(QRectF(box.left() + 6 + index * (starWidth + 2), box.top(), starWidth, box.height()),
                                 Qt::AlignCenter, star);
        }
    }
    if (!m_overlay.isEmpty()) {
        // The pill is placed from the region, not the picture, so it also appears over the
        // placeholder. Its lower edge is 44 - 28 = 16 points above the region's.
        const QRectF pill(width() / 2.0 - 120, height() - 44, 240, 28);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(0, 0, 0, 170));
        painter.drawRoundedRect(pill, 14, 14);
        painter.setPen(Qt::white);
        painter.drawText(pill, Qt::AlignCenter, m_overlay);
    }
}

void DetailImageRegion::mouseDoubleClickEvent(QMouseEvent* event)
{
    // The button is not tested, so a double click with any button emits the signal.
    QWidget::mouseDoubleClickEvent(event);
    emit doubleClicked();
}

}  // namespace ovelmere
