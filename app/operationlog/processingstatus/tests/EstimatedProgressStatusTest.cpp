/*
 * Pins down how an estimated progress bar turns elapsed time and an estimate into a bar fraction,
 * a time text and a label. The first test feeds plain numbers to two free functions, with zero,
 * negative, NaN and infinite values among them. The second builds the widget with a start time one
 * minute in the past, so an overrun is there at once and nothing has to wait for it.
 */
#include "app/operationlog/processingstatus/EstimatedProgressStatus.h"

#include <cmath>
#include <limits>

#include <QLabel>
#include <gtest/gtest.h>

#include "app/infrastructure/testing/ModalAlerts.h"

namespace ovelmere {
namespace {

// Ordered comparisons with NaN are false, so a check such as estimate <= 0 does not catch it by
// itself.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInfinity = std::numeric_limits<double>::infinity();

TEST(EstimatedProgressStatus, TheBarFillsToNineTenthsAtTheEstimateAndTheTimeTextCountsUpTo99Hours)
{
    struct Fill {
        double elapsed;
        double estimate;
        bool complete;
        double fraction;
    };
    // Up to the estimate the fraction is 0.9 times elapsed over estimate, so 5 of 10 s gives 0.45.
    // Completion gives 1 even with an estimate of 0.
    const Fill fills[] = {{5, 10, false, 0.45}, {10, 10, false, 0.9}, {60, 10, false, 0.9}, {0, 10, true, 1},
                          {5, 0, false, 0},     {5, -3, false, 0},    {5, kNaN, false, 0},  {5, kInfinity, false, 0},
                          {-2, 10, false, 0},   {kNaN, 10, false, 0}, {5, 0, true, 1}};
    for (const Fill& f : fills)
        EXPECT_EQ(estimatedProgressValue(f.elapsed, f.estimate, f.complete), f.fraction)
            << f.elapsed << " s of " << f.estimate << " s, complete " << f.complete;

    // Seconds are cut, not rounded, so 65.9 gives 1:05. 400000 s would be 111:06:40 and is held at
    // 99:59:59.
    const std::pair<double, const char*> times[] = {{0.5, "0:00"},       {65.9, "1:05"}, {3600, "1:00:00"},
                                                    {400000, "99:59:59"}, {-1, "0:00"},   {kNaN, "0:00"}};
    for (const auto& [seconds, text] : times)
        EXPECT_EQ(estimatedProgressTimeText(seconds), QString::fromLatin1(text)) << seconds;
}

// The label says how long the work has run once a real estimate is overrun, and never for an
// estimate that is zero, negative or unknown.
TEST(EstimatedProgressStatus, OnlyAnOverrunEstimateAddsTheRunningTime)
{
    ovelmere::testing::ensureApplication();
    // One minute overruns the 10 s estimate but not the 3600 s one.
    const QDateTime minuteAgo = QDateTime::currentDateTimeUtc().addSecs(-60);
    struct Case {
        double estimate;
        bool complete;
        QString label;
    };
    const Case cases[] = {
        {10, false, QStringLiteral("Finding Stacks Still working (1:00)")},
        {3600, false, QStringLiteral("Finding Stacks")},
        {10, true, QStringLiteral("Finding Stacks")},
        {0, false, QStringLiteral("Finding Stacks")},
        {-5, false, QStringLiteral("Finding Stacks")},
        {kNaN, false, QStringLiteral("Finding Stacks")},
        {kInfinity, false, QStringLiteral("Finding Stacks")},
    };
    for (const Case& c : cases) {
        EstimatedProgressStatus status(QStringLiteral("Finding Stacks"), c.estimate, Qt::Horizontal, 120, 6, minuteAgo);
        status.setComplete(c.complete);
        EXPECT_EQ(status.labelText(), c.label) << c.estimate;
    }
    // Without a label it is the bar alone: an overrun adds no running time, and a label given
    // later shows with its suffix.
    EstimatedProgressStatus bar(QString(), 10, Qt::Horizontal, 120, 6, minuteAgo);
    EXPECT_EQ(bar.labelText(), QString());
    // The parent is not shown here, so isVisible would be false either way; isHidden tells the
    // label's own state.
    EXPECT_TRUE(bar.labelView()->isHidden());
    EXPECT_DOUBLE_EQ(bar.value(), 0.9);
    bar.setLabel(QStringLiteral("Downloading"));
    EXPECT_EQ(bar.labelText(), QStringLiteral("Downloading Still working (1:00)"));
    EXPECT_FALSE(bar.labelView()->isHidden());
}

}  // namespace
}  // namespace ovelmere
