/*
 * Works out which sidebar row a context menu belongs to and publishes it, in two layers. The latch
 * is plain state: a hover marks a row, a secondary click copies it to a pending path, and the
 * start of menu tracking promotes that to the target. The state object filters the application's
 * events, keeps the list of open menus and passes only the first show and the last close to the
 * latch. After either one it copies the latch's target and signals if it differs.
 */
#include "app/folders/sidebar/SourcesMenuRing.h"

#include <algorithm>
#include <chrono>
#include <cmath>

#include <QCoreApplication>
#include <QEvent>
#include <QMenu>

namespace ovelmere {
namespace {

// Compares each axis on its own. A shift of exactly the tolerance still counts as still: 0.005 on
// both axes has not moved, 0.02 on one axis has.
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
    // A click that hits no hovered row also cancels an earlier click, so the menu it opens cannot
    // claim that older row.
    pendingPath.reset();
    pendingTimestamp.reset();
}

void SourcesMenuRingLatch::menuDidBeginTracking(double now)
{
    // A click at 10.0 with a menu at 10.8 sets the target; a menu at 11.2, or one timed before the
    // click, does not. The pending click is used up either way.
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

SourcesMenuRingState::SourcesMenuRingState(QObject* parent)
    : QObject(parent)
{
    if (QCoreApplication* app = QCoreApplication::instance())
        app->installEventFilter(this);
}

bool SourcesMenuRingState::eventFilter(QObject* watched, QEvent* event)
{
    const QEvent::Type type = event->type();
    if ((type == QEvent::Show || type == QEvent::Hide) && watched->isWidgetType()) {
        if (auto* menu = qobject_cast<QMenu*>(watched)) {
            if (type == QEvent::Show)
                menuShown(menu);
            else
                menuClosed(menu);
        }
    }
    // The filter only observes; returning true would keep the event from the menu.
    return false;
}

void SourcesMenuRingState::menuShown(QMenu* menu)
{
    std::erase_if(m_openMenus, [](const QPointer<QMenu>& open) { return open.isNull(); });
    if (std::find(m_openMenus.begin(), m_openMenus.end(), menu) != m_openMenus.end())
        return;
    const bool begins = m_openMenus.empty();
    m_openMenus.emplace_back(menu);
    // A menu destroyed while open sends no hide.
    connect(menu, &QObject::destroyed, this, &SourcesMenuRingState::menuClosed, Qt::UniqueConnection);
    if (begins)
        menuDidBeginTracking(sourcesUptimeSeconds());
}

void SourcesMenuRingState::menuClosed(QObject* menu)
{
    const size_t before = m_openMenus.size();
    std::erase_if(m_openMenus, [menu](const QPointer<QMenu>& open) { return open.isNull() || open == menu; });
    // A menu that hides and is later destroyed arrives here twice. The size check makes the second
    // call do nothing once the entry is gone.
    if (m_openMenus.size() < before && m_openMenus.empty())
        menuDidEndTracking();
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
