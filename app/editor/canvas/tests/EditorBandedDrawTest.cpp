#include <string>

#include <QImage>
#include <QPaintEngine>
#include <QPainter>
#include <QRandomGenerator>
#include <QTest>
#include <QWidget>
#include <gtest/gtest.h>

#include "app/editor/canvas/EditorBandedDraw.h"
#include "app/infrastructure/testing/ModalAlerts.h"

using namespace ovelmere;

namespace {

// A preview-like source: random channels, opaque or with every seventh pixel translucent.
QImage sourceImage(QSize size, bool translucent)
{
    QImage image(size, QImage::Format_RGBA8888);
    QRandomGenerator random(11);
    for (int y = 0; y < size.height(); ++y) {
        uchar* line = image.scanLine(y);
        for (int x = 0; x < size.width(); ++x, line += 4) {
            line[0] = uchar(random.bounded(256));
            line[1] = uchar(random.bounded(256));
            line[2] = uchar(random.bounded(256));
            line[3] = translucent && (x + y) % 7 == 0 ? uchar(random.bounded(256)) : 255;
        }
    }
    return image;
}

struct Case {
    const char* name;
    QImage::Format device;
    QSize deviceSize;
    QPoint offset;      // the widget's place in its window
    QRect systemClip;   // the region being painted, in device pixels; none when empty
    QSize sourceSize;
    QRectF target;
    bool translucent;
    double turnDegrees;
};

const QColor kGround(64, 64, 64);

// How the image reaches the device: by one painter over its ground, in bands over it, or in bands
// that fill their rows of the ground themselves.
enum class Drawing { onePainter, bands, bandsOnGround };

// The device as the canvas leaves it: grey ground, then the image.
QImage painted(const Case& c, const QImage& source, Drawing drawing)
{
    QImage device(c.deviceSize, c.device);
    device.fill(Qt::red);
    if (!c.systemClip.isEmpty())
        device.paintEngine()->setSystemClip(QRegion(c.systemClip));
    QPainter painter(&device);
    painter.translate(c.offset);
    const QRect ground(QPoint(0, 0), c.deviceSize);
    if (drawing != Drawing::bandsOnGround)
        painter.fillRect(ground, kGround);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    if (c.turnDegrees != 0) {
        painter.translate(c.target.center());
        painter.rotate(c.turnDegrees);
        painter.translate(-c.target.center());
    }
    switch (drawing) {
    case Drawing::onePainter: painter.drawImage(c.target, source); break;
    case Drawing::bands: drawImageInBands(painter, c.target, source); break;
    case Drawing::bandsOnGround: drawImageOnGroundInBands(painter, ground, kGround, c.target, source); break;
    }
    painter.end();
    return device;
}

// A widget that draws the image as the canvas does, on the window's own backing store, and keeps
// a copy of the whole device it drew on.
class DrawingProbe : public QWidget {
public:
    explicit DrawingProbe(QWidget* parent) : QWidget(parent) { setAttribute(Qt::WA_OpaquePaintEvent); }

    QImage source;
    QRectF target;
    Drawing drawing = Drawing::onePainter;
    int deviceType = 0;
    QImage device;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        if (drawing != Drawing::bandsOnGround)
            painter.fillRect(rect(), kGround);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        switch (drawing) {
        case Drawing::onePainter: painter.drawImage(target, source); break;
        case Drawing::bands: drawImageInBands(painter, target, source); break;
        case Drawing::bandsOnGround: drawImageOnGroundInBands(painter, rect(), kGround, target, source); break;
        }
        QPaintDevice* drawn = painter.paintEngine()->paintDevice();
        deviceType = drawn->devType();
        if (deviceType == QInternal::Image)
            device = static_cast<QImage*>(drawn)->copy();
    }
};

}  // namespace

TEST(DrawImageInBands, GivesThePixelsOfTheOnePaintersDraw)
{
    const Case cases[] = {
        {"reduced by 1.6, fractional target", QImage::Format_RGB32, {1290, 950}, {}, {}, {2048, 1365}, {3.3, 44.7, 1283.4, 855.6}, false, 0},
        {"in a window, premultiplied device", QImage::Format_ARGB32_Premultiplied, {1400, 1000}, {13, 57}, {}, {2048, 1365},
         {3.3, 44.7, 1283.4, 855.6}, false, 0},
        {"reduced by 3.5", QImage::Format_RGB32, {700, 500}, {}, {}, {2048, 1365}, {24, 30.5, 585.1, 390}, false, 0},
        {"enlarged", QImage::Format_RGB32, {900, 700}, {5, 5}, {}, {300, 200}, {10.25, 20.75, 870, 580}, false, 0},
        {"translucent pixels", QImage::Format_ARGB32_Premultiplied, {1290, 950}, {}, {}, {2048, 1365}, {3.3, 44.7, 1283.4, 855.6}, true, 0},
        {"inside the painted region", QImage::Format_RGB32, {1400, 1000}, {13, 57}, {QRect(13, 57, 1290, 900)}, {2048, 1365},
         {3.3, 44.7, 1283.4, 855.6}, false, 0},
        {"region cutting the image", QImage::Format_RGB32, {1290, 950}, {}, {QRect(100, 200, 700, 300)}, {2048, 1365},
         {3.3, 44.7, 1283.4, 855.6}, false, 0},
        {"turned while cropping", QImage::Format_RGB32, {1290, 950}, {}, {}, {2048, 1365}, {3.3, 44.7, 1283.4, 855.6}, false, 4.5},
        {"too few rows for bands", QImage::Format_RGB32, {400, 100}, {}, {}, {2048, 1365}, {0, 0, 120, 80}, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QImage source = sourceImage(c.sourceSize, c.translucent);
        const QImage plain = painted(c, source, Drawing::onePainter);
        EXPECT_TRUE(painted(c, source, Drawing::bands) == plain);
        if (c.turnDegrees == 0) {  // a turned painter would turn the ground too
            EXPECT_TRUE(painted(c, source, Drawing::bandsOnGround) == plain);
        }
    }
}

TEST(DrawImageInBands, LeavesPixelsOutsideAClipOfTwoRectanglesAsTheOnePainterDoes)
{
    const QImage source = sourceImage({2048, 1365}, false);
    const auto paint = [&source](Drawing drawing) {
        QImage device(1290, 950, QImage::Format_RGB32);
        device.fill(Qt::red);
        device.paintEngine()->setSystemClip(QRegion(0, 0, 600, 400) + QRegion(700, 500, 500, 400));
        QPainter painter(&device);
        const QRect ground(0, 0, 1290, 950);
        if (drawing != Drawing::bandsOnGround)
            painter.fillRect(ground, kGround);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        const QRectF target(3.3, 44.7, 1283.4, 855.6);
        switch (drawing) {
        case Drawing::onePainter: painter.drawImage(target, source); break;
        case Drawing::bands: drawImageInBands(painter, target, source); break;
        case Drawing::bandsOnGround: drawImageOnGroundInBands(painter, ground, kGround, target, source); break;
        }
        painter.end();
        return device;
    };
    const QImage plain = paint(Drawing::onePainter);
    EXPECT_TRUE(paint(Drawing::bands) == plain);
    EXPECT_TRUE(paint(Drawing::bandsOnGround) == plain);
    EXPECT_EQ(plain.pixel(650, 450), QColor(Qt::red).rgb());  // between the two rectangles
}

TEST(DrawImageInBands, DrawsAWidgetInsideItsWindowAsTheOnePainterDoes)
{
    // The widget's place in the window reaches the painter as the device transform, not as a
    // translation of its own; a band drawn without it would land at the window's corner.
    ovelmere::testing::ensureApplication();
    QWidget window;
    window.resize(1400, 1000);
    auto* probe = new DrawingProbe(&window);
    probe->setGeometry(37, 53, 1290, 900);
    probe->source = sourceImage({2048, 1365}, false);
    probe->target = QRectF(3.3, 22.7, 1283.4, 855.6);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

    probe->drawing = Drawing::onePainter;
    probe->repaint();
    ASSERT_EQ(probe->deviceType, int(QInternal::Image));  // the backing store: the bands' path
    const QImage plain = probe->device;
    for (const Drawing drawing : {Drawing::bands, Drawing::bandsOnGround}) {
        SCOPED_TRACE(drawing == Drawing::bands ? "bands" : "bands on their ground");
        probe->drawing = drawing;
        probe->repaint();
        EXPECT_TRUE(probe->device == plain);
    }
}
