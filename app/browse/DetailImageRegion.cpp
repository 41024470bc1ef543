/*
 * Draws one picture scaled to fit, with its label frame, flag and rating on top, or placeholder
 * text when there is no image. The setters store a value and ask for a repaint; paintEvent reads
 * all of them and holds no state of its own. The overlay text is independent of the image and is
 * drawn last, so it also shows over the placeholder. Marks are placed relative to pictureRect, not
 * the widget, so they stay on the picture when there are empty margins.
 */
#include "app/browse/DetailImageRegion.h"

#include <map>

#include <QPainter>
#include <QPainterPath>

#include "app/gallery/GalleryTileMarks.h"

namespace ovelmere {

QColor colourLabelColour(const std::optional<std::string>& token)
{
    static const std::map<std::string, QColor> colours{{"red", QColor(255, 69, 58)},    {"yellow", QColor(255, 214, 10)},
                                                       {"green", QColor(48, 209, 88)},   {"blue", QColor(10, 132, 255)},
                                                       {"purple", QColor(191, 90, 242)}};
    // A missing or unknown token gives an invalid colour, which paintEvent takes as no frame and
    // no dot.
    const auto found = token ? colours.find(*token) : colours.end();
    return found == colours.end() ? QColor() : found->second;
}

DetailImageRegion::DetailImageRegion(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("detailImage"));
    setAccessibleName(QStringLiteral("Picture"));
    setMinimumHeight(120);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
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
    // Must follow the assignments above, since the description is made from the stored marks.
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

// Fits the image inside the widget, keeping its proportions, and centres it. A 4000 by 3000 image
// in an 800 by 800 widget becomes 800 by 600 at (0, 100). Small images are enlarged too; a null
// image gives an empty rectangle.
QRectF DetailImageRegion::pictureRect() const
{
    if (m_image.isNull())
        return {};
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
    if (m_image.isNull()) {
        painter.setPen(palette().color(QPalette::PlaceholderText));
        painter.drawText(rect(), Qt::AlignCenter | Qt::TextWordWrap, m_placeholder);
    } else {
        const QRectF picture = pictureRect();
        painter.drawImage(picture, m_image);
        const QColor label = colourLabelColour(m_colorLabel);
        if (label.isValid()) {
            painter.setPen(QPen(label, 3));
            painter.setBrush(Qt::NoBrush);
            // A 3 wide pen is centred on its line, so the 1.5 inset keeps the whole frame within
            // the picture.
            painter.drawRect(picture.adjusted(1.5, 1.5, -1.5, -1.5));
            painter.setPen(Qt::NoPen);
            painter.setBrush(label);
            painter.drawEllipse(QRectF(picture.right() - 22, picture.top() + 8, 14, 14));
        }
        QFont badgeFont = font();
        badgeFont.setPointSizeF(12);
        painter.setFont(badgeFont);
        auto capsule = [&](const QRectF& box, const QString& text) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(QColor(0, 0, 0, 150));
            painter.drawRoundedRect(box, box.height() / 2, box.height() / 2);
            painter.setPen(Qt::white);
            painter.drawText(box, Qt::AlignCenter, text);
        };
        // Other flag values draw nothing.
        if (m_flag && (*m_flag == "pick" || *m_flag == "reject"))
            capsule(QRectF(picture.left() + 8, picture.top() + 8, 24, 20),
                    *m_flag == "pick" ? QStringLiteral("\u2691") : QStringLiteral("\u2690"));
        if (m_rating && *m_rating > 0) {
            const QString stars(static_cast<int>(*m_rating), QChar(0x2605));
            // The capsule is sized to the measured stars plus 14 for padding, so it widens with
            // the rating. Zero, like no rating, draws none.
            const double textWidth = QFontMetricsF(badgeFont).horizontalAdvance(stars);
            capsule(QRectF(picture.left() + 8, picture.bottom() - 28, textWidth + 14, 20), stars);
        }
    }
    if (!m_overlay.isEmpty()) {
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
    QWidget::mouseDoubleClickEvent(event);
    emit doubleClicked();
}

}  // namespace ovelmere
