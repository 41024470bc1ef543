#include "app/editor/canvas/EditorBandedDraw.h"

#include <algorithm>
#include <optional>
#include <thread>
#include <utility>

#include <QPaintEngine>
#include <QRegion>

#include "EditingCore/Image/Parallel.h"

namespace ovelmere {

namespace {

constexpr int kMaximumBands = 16;
constexpr int kMinimumBandRows = 64;  // below this a band costs more to set up than it draws

// One band per core, up to kMaximumBands.
int bandLimit()
{
    static const int limit = std::clamp(int(std::thread::hardware_concurrency()), 2, kMaximumBands);
    return limit;
}

// The image the painter writes to, when it draws straight onto one with nothing the bands could
// not repeat; else none.
QImage* bandableDevice(QPainter& painter)
{
    QPaintEngine* engine = painter.paintEngine();
    if (!engine || engine->type() != QPaintEngine::Raster || painter.hasClipping() || painter.opacity() != 1.0 ||
        painter.compositionMode() != QPainter::CompositionMode_SourceOver ||
        painter.deviceTransform().type() > QTransform::TxScale)
        return nullptr;
    QPaintDevice* device = engine->paintDevice();
    if (!device || device->devType() != QInternal::Image)
        return nullptr;
    auto* image = static_cast<QImage*>(device);
    return image->isNull() ? nullptr : image;
}

// The one painter's fill of the ground, when there is one, and its draw.
void drawAtOnce(QPainter& painter, const std::optional<std::pair<QRect, QColor>>& ground, const QRectF& target, const QImage& image)
{
    if (ground)
        painter.fillRect(ground->first, ground->second);
    painter.drawImage(target, image);
}

void drawInBands(QPainter& painter, const std::optional<std::pair<QRect, QColor>>& ground, const QRectF& target, const QImage& image)
{
    QImage* device = bandableDevice(painter);
    const QRegion systemClip = device ? painter.paintEngine()->systemClip() : QRegion();
    if (!device || systemClip.rectCount() > 1) {
        drawAtOnce(painter, ground, target, image);
        return;
    }
    const QRect clip = systemClip.isEmpty() ? device->rect() : systemClip.boundingRect();
    const QTransform transform = painter.deviceTransform();
    QRect drawn = transform.mapRect(target).toAlignedRect();
    if (ground)
        drawn |= transform.mapRect(QRectF(ground->first)).toAlignedRect();
    const QRect rows = drawn.intersected(clip);
    const int bands = std::min(bandLimit(), rows.height() / kMinimumBandRows);
    if (bands < 2) {
        drawAtOnce(painter, ground, target, image);
        return;
    }
    // Each band's painter wraps the device's pixels in an image of its own (one painter per image),
    // without copying: the device is not read or written by its own painter meanwhile.
    uchar* const bits = const_cast<uchar*>(device->constBits());
    const QSize size = device->size();
    const qsizetype bytesPerLine = device->bytesPerLine();
    const QImage::Format format = device->format();
    const QPainter::RenderHints hints = painter.renderHints();
    editing::parallelItems(bands, [&](int band) {
        const int top = rows.top() + rows.height() * band / bands;
        const int bottom = rows.top() + rows.height() * (band + 1) / bands;
        QImage pixels(bits, size.width(), size.height(), bytesPerLine, format);
        QPainter bandPainter(&pixels);
        bandPainter.setRenderHints(hints);
        bandPainter.setClipRect(QRect(clip.left(), top, clip.width(), bottom - top));
        bandPainter.setTransform(transform);
        if (ground)
            bandPainter.fillRect(ground->first, ground->second);
        bandPainter.drawImage(target, image);
    });
}

}  // namespace

void drawImageInBands(QPainter& painter, const QRectF& target, const QImage& image)
{
    drawInBands(painter, std::nullopt, target, image);
}

void drawImageOnGroundInBands(QPainter& painter, const QRect& ground, const QColor& colour, const QRectF& target, const QImage& image)
{
    drawInBands(painter, std::pair(ground, colour), target, image);
}

}  // namespace ovelmere
