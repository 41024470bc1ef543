/*
 * Shows a scaled image and gathers brush strokes painted over it. A press starts a stroke, capture
 * thins the points that follow, and the release empties the list, converts it to fractions of the
 * layer's size and hands it to the model. paintEvent draws from m_strokePoints and m_hover, so the
 * handlers that change them also ask for a repaint. The brush radius is read from the model
 * whenever it is needed and is not stored here.
 */
#include "app/editor/canvas/EditorHealLayer.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include <QMouseEvent>
#include <QPainter>

#include "app/editor/model/FloatingImageEditorModel.h"

namespace ovelmere {

namespace {

// Stroke points closer than this fraction of the brush radius (and never closer than 3 points)
// add nothing.
constexpr double kSpacingFactor = 0.6;
constexpr double kMinimumSpacing = 3;

}  // namespace

EditorHealLayer::EditorHealLayer(FloatingImageEditorModel& model, QWidget* parent) : QWidget(parent), m_model(model)
{
    setObjectName(QStringLiteral("editorHealLayer"));
    setAccessibleName(QStringLiteral("Photo being healed"));
    setAccessibleDescription(QStringLiteral("Paint over dust and scratches to heal them"));
    setMouseTracking(true);
    setCursor(Qt::CrossCursor);
    // The ring follows a size changed by the keys or the inline slider at once.
    connect(&model, &FloatingImageEditorModel::healBrushRadiusChanged, this, qOverload<>(&QWidget::update));
}

void EditorHealLayer::setImage(const QImage& image, QSize shown)
{
    // The cache key identifies image data without comparing pixels, so an equal image built
    // separately is scaled again.
    if (!m_pixmap.isNull() && image.cacheKey() == m_imageKey && m_pixmap.size() == shown)
        return;
    m_imageKey = image.cacheKey();
    m_pixmap = QPixmap::fromImage(image.scaled(shown, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
    setFixedSize(shown);
    update();
}

void EditorHealLayer::capture(QPointF at)
{
    const QRectF area(QPointF(0, 0), QSizeF(size()));
    // Outside the layer the ring disappears and no point is added, but the stroke stays open and
    // continues if the pointer comes back with the button still held.
    m_hover = area.contains(at) ? std::optional(at) : std::nullopt;
    if (!m_hover) {
        update();
        return;
    }
    // The first point skips the spacing test, so a single click is enough for a stroke.
    if (!m_strokePoints.empty()) {
        // A radius of 20 asks for steps of 12 points; a radius of 4 would give 2.4 and is raised
        // to 3.
        const double spacing = std::max(kSpacingFactor * m_model.healBrushRadius(), kMinimumSpacing);
        const QPointF last = m_strokePoints.back();
        if (std::hypot(at.x() - last.x(), at.y() - last.y()) < spacing) {
            update();
            return;
        }
    }
    m_strokePoints.push_back(at);
    update();
}

void EditorHealLayer::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    m_painting = true;
    capture(event->position());
}

void EditorHealLayer::mouseMoveEvent(QMouseEvent* event)
{
    if (m_painting) {
        capture(event->position());
        return;
    }
    const QRectF area(QPointF(0, 0), QSizeF(size()));
    m_hover = area.contains(event->position()) ? std::optional(event->position()) : std::nullopt;
    update();
}

void EditorHealLayer::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || !m_painting) {
        QWidget::mouseReleaseEvent(event);
        return;
    }
    m_painting = false;
    // Empties the member before the model is called, so a repaint set off by the new stroke no
    // longer shows the painted dots.
    const std::vector<QPointF> taken = std::exchange(m_strokePoints, {});
    update();
    if (taken.empty() || width() < 1 || height() < 1)
        return;
    std::vector<editing::PointD> points;
    points.reserve(taken.size());
    // On a layer 800 by 600, a point at (200, 300) becomes (0.25, 0.5) and a radius of 20 becomes
    // 0.025. The guard above keeps the divisors from being zero.
    for (const QPointF& p : taken)
        points.push_back({p.x() / width(), p.y() / height()});
    m_model.addHealStroke(points, m_model.healBrushRadius() / width());
}

void EditorHealLayer::leaveEvent(QEvent* event)
{
    m_hover.reset();
    update();
    QWidget::leaveEvent(event);
}

void EditorHealLayer::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.drawPixmap(rect(), m_pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    const double radius = m_model.healBrushRadius();
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(255, 255, 255, 64));
    for (const QPointF& p : m_strokePoints)
        painter.drawEllipse(p, radius, radius);
    if (!m_hover)
        return;
    painter.setBrush(Qt::NoBrush);
    // The dark ring goes first and is wider, leaving 0.75 points of it on each side of the light
    // one, so the brush shows on bright and dark areas.
    for (const auto& [colour, width] : {std::pair(QColor(0, 0, 0, 153), 3.0), std::pair(QColor(255, 255, 255, 230), 1.5)}) {
        QPen ring(colour, width, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
        ring.setMiterLimit(10);
        painter.setPen(ring);
        painter.drawEllipse(*m_hover, radius, radius);
    }
}

}  // namespace ovelmere
