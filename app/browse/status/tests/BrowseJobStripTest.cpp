/*
 * Checks that a BrowseJobStrip shows what its BrowseJobProgress reports, and that a stop request
 * travels the other way. The jobs are driven in two ways: start, workerProgress and finish for a
 * run with its own worker, and follow for a run another service reports. The tests then read the
 * strip's visibility, text, bar and button. Tests that expect digit grouping set the default
 * locale first and put it back at the end.
 */
#include "app/browse/status/BrowseJobStrip.h"

#include <thread>

#include <QCoreApplication>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <gtest/gtest.h>

#include "app/browse/status/BrowseJobProgress.h"
#include "app/infrastructure/widgets/TextScale.h"
#include "app/infrastructure/testing/ModalAlerts.h"

using namespace ovelmere;

TEST(BrowseJobStrip, FollowsItsJobFromAWorkerAndCarriesTheStopRequest)
{
    ovelmere::testing::ensureApplication();
    BrowseJobProgress job(QStringLiteral("Copying"));
    BrowseJobStrip strip(job);
    EXPECT_TRUE(strip.isHidden()) << "no job, no strip";

    job.start(3);
    EXPECT_FALSE(strip.isHidden());
    const auto progress = job.workerProgress();
    bool goOn = false;
    std::thread worker([&] { goOn = progress(2, 3); });
    // Joining first makes goOn readable here without a race, as the worker writes it.
    worker.join();
    EXPECT_TRUE(goOn);
    // The report came from another thread, so the main thread handles its pending events before
    // the job and the strip are read.
    QCoreApplication::processEvents();
    EXPECT_EQ(job.processed(), 2);
    EXPECT_EQ(strip.text(), QStringLiteral("Copying\u2026 2 of 3"));

    job.requestCancel();
    // This is the callback taken before the cancel, so a worker already under way learns of the
    // request through its next return value.
    std::thread stopped([&] { goOn = progress(3, 3); });
    stopped.join();
    EXPECT_FALSE(goOn) << "the worker reads the stop request";
    job.finish();
    EXPECT_TRUE(strip.isHidden());

    job.start(5);
    EXPECT_TRUE(job.workerProgress()(1, 5)) << "a new run forgets the old stop request";
    job.finish();
}

// A job another service runs (Materialize): the strip follows the counts it reports and its
// Cancel reaches that service.
TEST(BrowseJobStrip, FollowsAServiceRunAndPassesItsCancelOn)
{
    ovelmere::testing::ensureApplication();
    BrowseJobProgress job(QStringLiteral("Materializing"));
    BrowseJobStrip strip(job);
    int cancels = 0;
    // The lambda is connected without a context object, so it runs inside requestCancel and the
    // count can be checked right after it.
    QObject::connect(&job, &BrowseJobProgress::cancelAsked, [&cancels] { ++cancels; });
    // A run whose total is still unknown shows its strip at once, with "0 of 0" as text.
    job.follow(true, 0, 0);
    EXPECT_FALSE(strip.isHidden());
    EXPECT_EQ(strip.text(), QStringLiteral("Materializing\u2026 0 of 0"));
    job.follow(true, 3, 10);
    EXPECT_EQ(strip.text(), QStringLiteral("Materializing\u2026 3 of 10"));
    job.requestCancel();
    EXPECT_EQ(cancels, 1);
    job.follow(false, 3, 10);
    EXPECT_TRUE(strip.isHidden());
}

// A strip built with a text scale uses it for its bar and its text: 190 times 1.5 gives the 285
// expected here.
TEST(BrowseJobStrip, GrowsWithTheTextScale)
{
    ovelmere::testing::ensureApplication();
    BrowseJobProgress job(QStringLiteral("Zipping"));
    BrowseJobStrip strip(job, nullptr, 1.5);
    job.start(4);
    auto* bar = strip.findChild<QProgressBar*>();
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(bar->width(), 285) << "190 points at the text scale";
    QLabel* text = nullptr;
    // The strip's label is found by the text it carries, so the job must be started before the
    // search.
    for (QLabel* label : strip.findChildren<QLabel*>())
        if (label->text() == strip.text())
            text = label;
    ASSERT_NE(text, nullptr);
    EXPECT_DOUBLE_EQ(text->font().pointSizeF(), scaledFontPointSize(TextStyle::callout, 1.5));
    job.finish();
}

// The materializing strip writes its counts in the locale's grouping on a 180-point bar with a
// borderless Cancel; the ZIP strip groups its counts too; the copy strip writes plain digits.
TEST(BrowseJobStrip, EachJobWritesItsCountsAndDrawsItsStripItsOwnWay)
{
    ovelmere::testing::ensureApplication();
    // A default-constructed QLocale is the current default, kept here to be restored. The default
    // is shared by the whole process and would otherwise leak into later tests.
    const QLocale before;
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    BrowseJobProgress materializing(QStringLiteral("Materializing"), nullptr,
                                    {.groupsDigits = true, .barWidth = 180, .borderlessCancel = true});
    BrowseJobProgress zipping(QStringLiteral("Zipping"), nullptr, {.groupsDigits = true});
    BrowseJobProgress copying(QStringLiteral("Copying"));
    BrowseJobStrip materializeStrip(materializing);
    BrowseJobStrip copyStrip(copying);
    materializing.follow(true, 1234, 5000);
    // This job has no strip; its line is read from the job itself.
    zipping.follow(true, 1234, 5000);
    copying.follow(true, 1234, 5000);
    EXPECT_EQ(materializeStrip.text(), QStringLiteral("Materializing\u2026 1,234 of 5,000"));
    EXPECT_EQ(zipping.text(), QStringLiteral("Zipping\u2026 1,234 of 5,000"));
    EXPECT_EQ(copyStrip.text(), QStringLiteral("Copying\u2026 1234 of 5000"));
    EXPECT_EQ(materializeStrip.findChild<QProgressBar*>()->width(), 180);
    EXPECT_EQ(copyStrip.findChild<QProgressBar*>()->width(), 190);
    EXPECT_TRUE(materializeStrip.findChild<QPushButton*>()->isFlat());
    EXPECT_FALSE(copyStrip.findChild<QPushButton*>()->isFlat());
    // The checks above are EXPECTs, which go on after a failure, so this line is still reached. An
    // ASSERT would return before it.
    QLocale::setDefault(before);
}

// A job that reports more files than it planned shows its counts as they are; its bar stops full.
TEST(BrowseJobStrip, ShowsTheCountsAsReportedAndHoldsOnlyTheBarToTheTotal)
{
    ovelmere::testing::ensureApplication();
    const QLocale before;
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    struct Case {
        const char* verb;
        BrowseJobLook look;
        const char* text;
    };
    // Each case reports 5200 files of 5000. The text must keep 5200, grouped or plain as the job's
    // look says, while the bar ends at its maximum.
    const Case cases[] = {
        {"Materializing", {.groupsDigits = true, .barWidth = 180, .borderlessCancel = true}, "Materializing… 5,200 of 5,000"},
        {"Copying", {}, "Copying… 5200 of 5000"},
        {"Zipping", {.groupsDigits = true}, "Zipping… 5,200 of 5,000"},
        {"Exporting resized copies", {}, "Exporting resized copies… 5200 of 5000"},
    };
    for (const Case& c : cases) {
        // Names the verb in a failure message, as the cases share the same check lines.
        SCOPED_TRACE(c.verb);
        BrowseJobProgress job(QString::fromUtf8(c.verb), nullptr, c.look);
        BrowseJobStrip strip(job);
        job.follow(true, 5200, 5000);
        EXPECT_EQ(strip.text(), QString::fromUtf8(c.text));
        auto* bar = strip.findChild<QProgressBar*>();
        EXPECT_EQ(bar->value(), bar->maximum());
    }
    QLocale::setDefault(before);
}
