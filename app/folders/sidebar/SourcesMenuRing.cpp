#include "app/folders/sidebar/SourcesMenuRing.h"

#include <chrono>
#include <cmath>

#include <QMenu>

namespace ovelmere {
namespace {

bool moved(QPointF from, QPointF to)
{
    return std::abs(from.x() - to.x()) > SourcesMenuRingLatch::kTolerance ||
           std::abs(from.y() - to.y()) > SourcesMenuRingLatch::kTolerance;
}

}  // namespace

double sourcesUptimeSeconds()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

void SourcesMenuRingLatch::hoverBegan(const std::string& path, QPointF pointer)
{
    hovered = path;
    hoveredPointer = pointer;
}

void SourcesMenuRingLatch::hoverEnded(const std::string& path, QPointF pointer)
{
    if (hovered == path && hoveredPointer && moved(*hoveredPointer, pointer))
        clearHover();
}

void SourcesMenuRingLatch::scrolled()
{
    clearHover();
}

void SourcesMenuRingLatch::clearHover()
{
    hovered.reset();
    hoveredPointer.reset();
}

void SourcesMenuRingLatch::secondaryClick(QPointF pointer, double now)
{
    if (hovered && hoveredPointer && !moved(*hoveredPointer, pointer)) {
        pendingPath = hovered;
        pendingTimestamp = now;
        return;
    }
    pendingPath.reset();
    pendingTimestamp.reset();
}

void SourcesMenuRingLatch::menuDidBeginTracking(double now)
{
    if (pendingPath && pendingTimestamp && now - *pendingTimestamp >= 0 && now - *pendingTimestamp <= kArmingSeconds)
        target = pendingPath;
    pendingPath.reset();
    pendingTimestamp.reset();
}

void SourcesMenuRingLatch::menuDidEndTracking()
{
    target.reset();
    pendingPath.reset();
    pendingTimestamp.reset();
}

void SourcesMenuRingState::follow(QMenu& menu)
{
    connect(&menu, &QMenu::aboutToShow, this, [this] { menuDidBeginTracking(sourcesUptimeSeconds()); });
    connect(&menu, &QMenu::aboutToHide, this, [this] { menuDidEndTracking(); });
}

void SourcesMenuRingState::menuDidBeginTracking(double now)
{
    m_latch.menuDidBeginTracking(now);
    publish();
}

void SourcesMenuRingState::menuDidEndTracking()
{
    m_latch.menuDidEndTracking();
    publish();
}

void SourcesMenuRingState::publish()
{
    if (m_target == m_latch.target)
        return;
    m_target = m_latch.target;
    emit targetChanged();
}

}  // namespace ovelmere
