#include "app/editor/canvas/EditorSplitCompare.h"

#include <algorithm>
#include <cmath>

#include <QCoreApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QShowEvent>
#include <QTimer>
#include <QWheelEvent>

#include "app/editor/common/EditorButtonStyles.h"
#include "app/editor/common/EditorWindowGeometry.h"
#include "app/editor/model/FloatingImageEditorModel.h"

namespace ovelmere {

namespace {

constexpr double kMinimumDrag = 2;
constexpr double kHandleWidth = 26;

// The photo drawn at the canvas's fitted rectangle for its output aspect.
QRectF fittedFor(const FloatingImageEditorModel& model, const QImage& image, QSizeF area)
{
    const std::optional<editing::SizeD> output = model.canvasPixelSize();
    return canvasFittedRect(output ? QSizeF(output->width, output->height) : QSizeF(image.size()), area);
}

// Hands `bar` the wheel turn of `event` along one axis, so the bar converts it to lines as it
// does any wheel turn. Sent, not posted: Qt does not pass a sent wheel event on to parents.
void turnWheelAlong(QScrollBar* bar, const QWheelEvent& event, QPoint angleDelta)
{
    QWheelEvent along(event.position(), event.globalPosition(), QPoint(), angleDelta, event.buttons(),
                      event.modifiers(), event.phase(), event.inverted(), event.source(), event.pointingDevice());
    QCoreApplication::sendEvent(bar, &along);
}

}  // namespace

double EditorSplitCompare::handleWidth() const
{
    return kHandleWidth * std::min(editorTextScale(this), 1.25);
}

namespace {

void drawTag(QPainter& painter, const QFont& caption2, const QString& text, QPointF corner, bool alignRight)
{
    QFont font = caption2;
    font.setWeight(QFont::DemiBold);
    painter.setFont(font);
    const QSizeF size = QFontMetricsF(font).size(0, text) + QSizeF(12, 6);
    const QRectF box(alignRight ? corner.x() - size.width() : corner.x(), corner.y(), size.width(), size.height());
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(45, 45, 45, 204));
    painter.drawRoundedRect(box, 4, 4);
    painter.setPen(QColor(181, 181, 181));
    painter.drawText(box, Qt::AlignCenter, text);
}

}  // namespace

EditorSplitCompare::EditorSplitCompare(FloatingImageEditorModel& model, QWidget* parent)
    : QWidget(parent), m_model(model)
{
    setObjectName(QStringLiteral("editorSplitCompare"));
    setAccessibleName(QStringLiteral("Split comparison"));
    setMouseTracking(true);
    connect(&m_model, &FloatingImageEditorModel::displayImageChanged, this, qOverload<>(&QWidget::update));
    connect(&m_model, &FloatingImageEditorModel::originalImageChanged, this, qOverload<>(&QWidget::update));
}

double EditorSplitCompare::positionFor(double x, double width)
{
    double ratio = width > 0 ? x / width : 0.5;
    if (ratio <= 0.05)
        ratio = 0.05;
    if (ratio > 0.95)
        ratio = 0.95;
    return ratio;
}

bool EditorSplitCompare::showsDivider() const
{
    return !m_model.originalImage().isNull() && !m_model.displayImage().isNull();
}

void EditorSplitCompare::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.fillRect(rect(), QColor(64, 64, 64));
    const QImage& edited = m_model.displayImage();
    const QImage& original = m_model.originalImage();
    if (!showsDivider()) {
        const QImage& alone = edited.isNull() ? original : edited;
        if (!alone.isNull())
            painter.drawImage(fittedFor(m_model, alone, size()), alone);
        return;
    }
    const double x = width() * m_model.splitPosition();
    painter.drawImage(fittedFor(m_model, edited, size()), edited);
    painter.save();
    painter.setClipRect(QRectF(0, 0, std::max(x, 0.0), height()));
    painter.drawImage(fittedFor(m_model, original, size()), original);
    painter.restore();
    painter.fillRect(QRectF(x - 0.5, 0, 1, height()), QColor(224, 224, 224, 217));
    const QFont caption2 = editorFont(this, TextStyle::caption2);
    drawTag(painter, caption2, QStringLiteral("ORIG"), QPointF(12, 12), false);
    drawTag(painter, caption2, QStringLiteral("EDIT"), QPointF(width() - 12, 12), true);
}

void EditorSplitCompare::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton && showsDivider())
        m_pressAt = event->position();
}

void EditorSplitCompare::mouseMoveEvent(QMouseEvent* event)
{
    const double x = width() * m_model.splitPosition();
    setCursor(showsDivider() && std::abs(event->position().x() - x) <= handleWidth() / 2 ? Qt::SplitHCursor : Qt::ArrowCursor);
    if (!m_pressAt)
        return;
    const QPointF moved = event->position() - *m_pressAt;
    m_dragging = m_dragging || std::hypot(moved.x(), moved.y()) >= kMinimumDrag;
    if (!m_dragging)
        return;
    m_model.setSplitPosition(positionFor(event->position().x(), width()));
    update();
}

void EditorSplitCompare::mouseReleaseEvent(QMouseEvent*)
{
    m_pressAt.reset();
    m_dragging = false;
}

EditorPermanentScrollView::EditorPermanentScrollView(QWidget* parent)
    : QScrollArea(parent)
{
    setObjectName(QStringLiteral("editorActualSize"));
    setAccessibleName(QStringLiteral("Photo at actual size"));
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // The document sits at the origin: one smaller than the view is drawn at the top left.
    setAlignment(Qt::AlignLeft | Qt::AlignTop);
    setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
    m_document = new QWidget;
    m_document->setAttribute(Qt::WA_TransparentForMouseEvents);
    setWidget(m_document);
}

QSize EditorPermanentScrollView::documentSize() const { return m_document->size(); }

void EditorPermanentScrollView::setDocument(const QImage& image, QSizeF documentSize)
{
    const QSize size = documentSize.toSize().expandedTo(QSize(1, 1));
    const bool resized = size != m_document->size();
    m_image = image;
    m_document->setFixedSize(size);
    QPalette palette = m_document->palette();
    QImage scaled = image.scaled(size * devicePixelRatioF(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    scaled.setDevicePixelRatio(devicePixelRatioF());
    palette.setBrush(QPalette::Window, QBrush(scaled));
    m_document->setPalette(palette);
    m_document->setAutoFillBackground(true);
    if (resized)
        QTimer::singleShot(0, this, &EditorPermanentScrollView::centerDocument);
}

void EditorPermanentScrollView::showEvent(QShowEvent* event)
{
    QScrollArea::showEvent(event);
    if (!event->spontaneous())  // not the window coming back from being minimised
        QTimer::singleShot(0, this, &EditorPermanentScrollView::centerDocument);
}

void EditorPermanentScrollView::centerDocument()
{
    horizontalScrollBar()->setValue(std::max(0, (m_document->width() - viewport()->width()) / 2));
    verticalScrollBar()->setValue(std::max(0, (m_document->height() - viewport()->height()) / 2));
}

void EditorPermanentScrollView::wheelEvent(QWheelEvent* event)
{
    // Qt gives a wheel event to one bar only, the one of its larger axis. With Shift, Control
    // or Alt held the bars' own meaning (page steps, the platform's axis swap) is kept.
    if (event->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier)) {
        QScrollArea::wheelEvent(event);
        return;
    }
    const QPoint pixels = event->pixelDelta();
    if (!pixels.isNull()) {  // a trackpad: follow the fingers exactly
        horizontalScrollBar()->setValue(horizontalScrollBar()->value() - pixels.x());
        verticalScrollBar()->setValue(verticalScrollBar()->value() - pixels.y());
    } else {
        const QPoint angle = event->angleDelta();
        if (angle.x() != 0)
            turnWheelAlong(horizontalScrollBar(), *event, QPoint(angle.x(), 0));
        if (angle.y() != 0)
            turnWheelAlong(verticalScrollBar(), *event, QPoint(0, angle.y()));
    }
    event->accept();
}

QSizeF actualSizeDocument(const QImage& reference, double scale)
{
    if (reference.isNull() || scale <= 0)
        return {};
    return QSizeF(reference.width() / scale, reference.height() / scale);
}

const QImage& editorFittedPhoto(EditorCompareMode compare, const QImage& original, const QImage& edited)
{
    return compare == EditorCompareMode::original && !original.isNull() ? original : edited;
}

EditorCanvasView editorCanvasView(EditorCompareMode compare, EditorZoomMode zoom, const QImage& original, const QImage& edited)
{
    using Kind = EditorCanvasView::Kind;
    if (compare == EditorCompareMode::split)
        return {original.isNull() && edited.isNull() ? Kind::none : Kind::split};
    if (zoom == EditorZoomMode::actual) {
        const QImage& reference = original.isNull() ? edited : original;
        const QImage& photo = compare == EditorCompareMode::original ? reference : edited;
        if (reference.isNull() || photo.isNull())
            return {};
        return {Kind::actual, photo, reference};
    }
    const QImage& photo = editorFittedPhoto(compare, original, edited);
    if (photo.isNull())
        return {};
    return {Kind::fitted, photo};
}

}  // namespace ovelmere
