/*
 * Lays out and paints the pill and turns the slider's continuous value into whole steps. A drag
 * arrives through the valueChanged handler, is snapped to the pill's own range and reaches
 * listeners as thumbnailSizeChanged only once it lies on a step. The slider holds the one copy of
 * the size, so reads go back to it. Layout measures are computed afresh from m_scale, so a scale
 * change needs no memory of the earlier one.
 */
#include "app/gallery/grid/GalleryThumbnailSizePill.h"

#include <algorithm>
#include <cmath>

#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QStyle>

#include "app/infrastructure/widgets/TextScale.h"
#include "app/launch/BeveledSizeSlider.h"

namespace ovelmere {

namespace {

const QColor kPillFill(81, 81, 81);
const QColor kPillOutline(26, 26, 26);

}  // namespace

GalleryThumbnailSizePill::Range GalleryThumbnailSizePill::tableRange()
{
    return {32, 256, 8, QStringLiteral("Thumbnail size: drag to make the thumbnails larger or smaller")};
}

GalleryThumbnailSizePill::GalleryThumbnailSizePill(bool compact, double textScale, QWidget* parent)
    : GalleryThumbnailSizePill(compact, textScale, parent, Range{})
{
}

// The body must read m_range, not range: m_range is declared last, so the slider has taken its
// limits by then, but the help text has been moved out of range.
GalleryThumbnailSizePill::GalleryThumbnailSizePill(bool compact, double textScale, QWidget* parent, Range range)
    : QWidget(parent)
    , m_slider(new BeveledSizeSlider(range.minimum, range.maximum, range.step, this))
    , m_row(new QHBoxLayout(this))
    , m_compact(compact)
    , m_scale(textScale)
    , m_range(std::move(range))
{
    setObjectName(compact ? QStringLiteral("galleryThumbnailSizePillCompact") : QStringLiteral("galleryThumbnailSizePill"));
    setAccessibleName(QStringLiteral("Thumbnail size"));
    m_slider->setTrackHeight(6);
    m_slider->setKnobDiameter(18);
    m_slider->setAccessibleName(QStringLiteral("Thumbnail size"));
    m_slider->setToolTip(m_range.help);

    if (compact) {
        m_lead = new QLabel(this);
        m_lead->setToolTip(QStringLiteral("Thumbnail size"));
        m_lead->setAccessibleName(QStringLiteral("Thumbnail size"));
    } else {
        m_lead = new QLabel(QStringLiteral("Size"), this);
        m_lead->setAccessibleName(QStringLiteral("Size"));
        QPalette palette = m_lead->palette();
        palette.setColor(QPalette::WindowText, Qt::white);
        m_lead->setPalette(palette);
    }
    m_row->addWidget(m_lead);
    m_row->addWidget(m_slider);
    // Dereferences m_lead, so the label must exist by now in either form.
    applyScale();
    connect(m_slider, &BeveledSizeSlider::valueChanged, this, [this](double value) {
        // On the gallery range 143.7 rounds to 144 and snaps to 140; that differs from the value,
        // so the slider is corrected and nothing is emitted until the second pass finds 140 equal
        // to 140.
        const int step = snap(static_cast<int>(std::lround(value)));
        if (step != value) {
            m_slider->setValue(step);  // comes back here with the snapped value
            return;
        }
        emit thumbnailSizeChanged(step);
    });
}

void GalleryThumbnailSizePill::setTextScale(double textScale)
{
    if (textScale == m_scale)
        return;
    m_scale = textScale;
    applyScale();
    // The inset and corners are painted from m_scale, so a repaint is needed even if the layout
    // keeps the widget's size.
    update();
}

void GalleryThumbnailSizePill::applyScale()
{
    // At scale 1.5 the regular slider is 220 * 1.25 = 275 wide, while the spacing grows in full to
    // 12.
    const double capped = std::min(m_scale, 1.25);
    const int side = static_cast<int>(std::lround((m_compact ? 12 : 16) * m_scale));
    // The slider's room for its knob's shadow counts in the pill's padding; the label and the
    // symbol keep the same room, so that each sits where the padding alone would put it.
    const int vertical = static_cast<int>(std::lround(6 * m_scale + 8 * m_scale));
    // Capping the room at the padding keeps the row's vertical margins from going negative.
    const int room = std::min(vertical, BeveledSizeSlider::kShadowRoom);
    m_row->setContentsMargins(side, vertical - room, side, vertical - room);
    m_slider->setShadowRoom(room);
    m_row->setSpacing(static_cast<int>(std::lround(8 * m_scale)));
    m_lead->setContentsMargins(0, room, 0, room);
    if (m_compact) {
        const int symbolSize = static_cast<int>(std::lround(13 * capped));
        const QIcon glyph =
            QIcon::fromTheme(QStringLiteral("image-x-generic"), style()->standardIcon(QStyle::SP_FileDialogContentsView));
        m_lead->setPixmap(glyph.pixmap(symbolSize, symbolSize));
        m_slider->setMinimumWidth(static_cast<int>(std::lround(40 * capped)));
        m_slider->setMaximumWidth(static_cast<int>(std::lround(110 * capped)));
    } else {
        m_lead->setFont(scaledFont(TextStyle::body, m_scale));
        m_slider->setFixedWidth(static_cast<int>(std::lround(220 * capped)));
    }
}

int GalleryThumbnailSizePill::snapped(int size)
{
    const int clamped = std::clamp(size, kMinimumSize, kMaximumSize);
    return kMinimumSize + (clamped - kMinimumSize + kStep / 2) / kStep * kStep;
}

// Rounds to the nearest step counted from the minimum, halves upwards: in the table range 45 gives
// (13 + 4) / 8 * 8 = 16, so 48. The step must not be zero, and the span must be a multiple of it
// (224 = 28 * 8), or the result could pass the maximum.
int GalleryThumbnailSizePill::snap(int size) const
{
    const int clamped = std::clamp(size, m_range.minimum, m_range.maximum);
    return m_range.minimum + (clamped - m_range.minimum + m_range.step / 2) / m_range.step * m_range.step;
}

int GalleryThumbnailSizePill::thumbnailSize() const
{
    return static_cast<int>(std::lround(m_slider->value()));
}

void GalleryThumbnailSizePill::setThumbnailSize(int size)
{
    m_slider->setValue(snap(size));
}

void GalleryThumbnailSizePill::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const double outer = 8 * m_scale;
    // This inset is the outer 8 of the 6 + 8 vertical padding in applyScale; changing one without
    // the other shifts the contents within the painted pill.
    const QRectF pill = QRectF(rect()).adjusted(0, outer, 0, -outer);
    const double radius = 11 * m_scale;
    QPainterPath shape;
    shape.addRoundedRect(pill, radius, radius);
    painter.fillPath(shape, kPillFill);
    painter.setPen(QPen(kPillOutline, 1));
    // Moved in by half a unit so that the one-wide outline falls inside the filled shape.
    painter.drawRoundedRect(pill.adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
}

}  // namespace ovelmere
