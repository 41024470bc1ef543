/*
 * Checks which sidebar row is marked as the target while a context menu is open. The latch is fed
 * hover, scroll, click and menu events with explicit points and times; the state object wraps a
 * latch, signals changes of the target and follows real QMenu objects. The order of events
 * matters: a hover names the row, a secondary click over it makes it pending, and a menu that
 * begins tracking soon enough turns it into the target.
 */
#include "app/folders/sidebar/SourcesMenuRing.h"

#include <QMenu>

#include <gtest/gtest.h>

#include "app/infrastructure/testing/ModalAlerts.h"

using namespace ovelmere;

TEST(SourcesMenuRingLatch, ARowIsRingedOnlyWhenAMenuOpensSoonAfterASecondaryClickOverAStillPointer)
{
    struct Case {
        const char* name;
        QPointF clickAt;
        double menuAfter;
        bool scrolled;
        std::optional<std::string> target;
    };
    const Case cases[] = {
        {"menu after 0.3 s", {10, 10}, 0.3, false, "/a"},
        {"menu after 1.5 s", {10, 10}, 1.5, false, std::nullopt},
        {"pointer moved 2 points", {12, 10}, 0.3, false, std::nullopt},
        {"scrolled before the click", {10, 10}, 0.3, true, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SourcesMenuRingLatch latch;
        latch.hoverBegan("/a", {10, 10});
        // Scrolling moves the rows under a still pointer, so the path hovered before may no longer
        // be the one below it.
        if (c.scrolled)
            latch.scrolled();
        latch.secondaryClick(c.clickAt, 100);
        latch.menuDidBeginTracking(100 + c.menuAfter);
        EXPECT_EQ(latch.target, c.target);
        // The pending path is used up even when the menu came too late, so a later menu cannot
        // pick up an old click.
        EXPECT_FALSE(latch.pendingPath);
        latch.menuDidEndTracking();
        EXPECT_FALSE(latch.target);
    }
}

TEST(SourcesMenuRingLatch, AHoverEndingUnderAStillPointerKeepsTheRowAndALateMenuKeepsTheTarget)
{
    SourcesMenuRingLatch latch;
    latch.hoverBegan("/a", {10, 10});
    latch.hoverEnded("/a", {10, 10});  // a menu covered the row
    EXPECT_EQ(latch.hovered, std::optional<std::string>("/a"));
    latch.secondaryClick({10, 10}, 0);
    latch.menuDidBeginTracking(0.5);
    latch.secondaryClick({10, 10}, 1);
    latch.menuDidBeginTracking(5);  // too late: the earlier target stays
    EXPECT_EQ(latch.target, std::optional<std::string>("/a"));
    // The same event with the pointer 30 points away is a real exit and clears the hover.
    latch.hoverEnded("/a", {40, 10});
    EXPECT_FALSE(latch.hovered);
}

TEST(SourcesMenuRingState, PublishesTheTargetOnlyWhenItChanges)
{
    SourcesMenuRingState state;
    int changes = 0;
    QObject::connect(&state, &SourcesMenuRingState::targetChanged, [&] { ++changes; });
    state.latch().hoverBegan("/a", {1, 1});
    state.latch().secondaryClick({1, 1}, 10);
    state.menuDidBeginTracking(10.2);
    EXPECT_EQ(state.target(), std::optional<std::string>("/a"));
    state.menuDidBeginTracking(10.3);
    state.menuDidEndTracking();
    state.menuDidEndTracking();
    // One signal is for the target set at 10.2, the other for the first end of tracking. The menu
    // at 10.3 leaves the target as it was, and the second end finds nothing to clear.
    EXPECT_EQ(changes, 2);
}

TEST(SourcesMenuRingState, AnyMenuOfTheApplicationOpensTheSessionAndItEndsWhenTheLastOpenMenuCloses)
{
    ovelmere::testing::ensureApplication();
    SourcesMenuRingState state;
    state.latch().hoverBegan("/a", {1, 1});
    // A real popup is timed by the running clock, so the click has to carry a time from the same
    // clock to count as recent.
    state.latch().secondaryClick({1, 1}, sourcesUptimeSeconds());
    QMenu menu;
    menu.addAction(QStringLiteral("Show in Files"));
    QMenu* submenu = menu.addMenu(QStringLiteral("More"));
    submenu->addAction(QStringLiteral("Rename…"));
    menu.popup({20, 20});
    EXPECT_EQ(state.target(), std::optional<std::string>("/a"));
    submenu->popup({60, 20});
    submenu->hide();
    EXPECT_EQ(state.target(), std::optional<std::string>("/a")) << "the menu it belongs to is still open";
    menu.hide();
    EXPECT_FALSE(state.target());

    // The hover outlived the first menu, so a new click is enough to make the row pending again.
    state.latch().secondaryClick({1, 1}, sourcesUptimeSeconds());
    auto* doomed = new QMenu;
    doomed->popup({20, 20});
    EXPECT_EQ(state.target(), std::optional<std::string>("/a"));
    delete doomed;
    EXPECT_FALSE(state.target()) << "a menu destroyed while open ends the session";
}
