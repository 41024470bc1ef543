/*
 * Checks the estimated progress twice: the pure fraction function against a table of elapsed and
 * estimated times, then the widget's value through completion and restart.
 */
#include "app/editor/EstimatedProgressStatus.h"

#include <QApplication>
#include <gtest/gtest.h>

using namespace ovelmere;

TEST(EstimatedProgressStatus, FillsAgainstTheEstimateWithoutEverFinishingByItself)
{
    struct Case { double elapsed; double estimate; double low; double high; };
    // Up to 0.9 the fraction is elapsed over estimate, so 1.8 of 2 gives exactly 0.9. Past that it
    // creeps on but stays at or under 0.99, even at 1000 of 2. A zero estimate gives 0.99 at once.
    const Case cases[] = {
        {0, 2, 0, 0},
        {1, 2, 0.5, 0.5},
        {1.8, 2, 0.9, 0.9},
        {4, 2, 0.9, 0.99},
        {1000, 2, 0.98, 0.99},
        {1, 0, 0.99, 0.99},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.elapsed) + " of " + std::to_string(c.estimate));
        const double fraction = EstimatedProgressStatus::fractionAfter(c.elapsed, c.estimate);
        EXPECT_GE(fraction, c.low - 1e-9);
        EXPECT_LE(fraction, c.high + 1e-9);
    }

    // QApplication keeps references to argc and argv, so they are static and outlive this test.
    static int argc = 1;
    static char name[] = "EstimatedProgressStatusTest";
    static char* argv[] = {name, nullptr};
    static QApplication* application = new QApplication(argc, argv);
    (void)application;
    EstimatedProgressStatus status("Checking\u2026", 60, 90);
    EXPECT_EQ(status.accessibleName(), "Checking\u2026");
    status.setComplete();
    EXPECT_EQ(status.value(), 1000);
    status.restart(60);
    EXPECT_EQ(status.value(), 0) << "a new run starts from empty";
}
