#pragma once

#include <optional>
#include <string>
#include <vector>

#include <QObject>
#include <QPointF>
#include <QPointer>

class QMenu;

namespace ovelmere {

// Which sidebar row a context menu belongs to: the row under a still pointer when a secondary
// click came, made the target only if a menu begins within one second of the click. Times are
// uptime seconds, points global.
struct SourcesMenuRingLatch {
    static constexpr double kTolerance = 0.01;
    static constexpr double kArmingSeconds = 1.0;

    std::optional<std::string> hovered{};
    std::optional<QPointF> hoveredPointer{};
    std::optional<std::string> pendingPath{};
    std::optional<double> pendingTimestamp{};
    std::optional<std::string> target{};

    void hoverBegan(const std::string& path, QPointF pointer);
    // The row's hover ended; a still pointer (a menu opened over it) keeps the row hovered.
    void hoverEnded(const std::string& path, QPointF pointer);
    void scrolled();
    void clearHover();
    void secondaryClick(QPointF pointer, double now);
    void menuDidBeginTracking(double now);
    void menuDidEndTracking();
    bool operator==(const SourcesMenuRingLatch&) const = default;
};

// The shared latch and the published target the rows draw their ring for. Every menu of the
// application is watched: a menu session begins when the first menu shows and ends when the last
// open one (a submenu's parent) hides. Main thread.
class SourcesMenuRingState : public QObject {
    Q_OBJECT
public:
    explicit SourcesMenuRingState(QObject* parent = nullptr);

    SourcesMenuRingLatch& latch() { return m_latch; }
    const std::optional<std::string>& target() const { return m_target; }
    void menuDidBeginTracking(double now);
    void menuDidEndTracking();

signals:
    void targetChanged();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void menuShown(QMenu* menu);
    void menuClosed(QObject* menu);
    void publish();

    SourcesMenuRingLatch m_latch;
    std::optional<std::string> m_target;
    std::vector<QPointer<QMenu>> m_openMenus;
};

// Seconds since an arbitrary fixed point; clock changes do not move it.
double sourcesUptimeSeconds();

}  // namespace ovelmere
