/*
 * Compares the texts and bar positions shown while drives are walked or scanned, the headline of a
 * run that only looks, and the first size of the details window. The functions are given their
 * inputs as values, including the current time in seconds, so elapsed times come out the same on
 * each run. Count and duration formatting is checked first, because the longer texts contain the
 * same forms.
 */
#include "app/wholemachine/ingest/WholeMachineProgressText.h"

#include <cmath>
#include <limits>

#include <QLocale>
#include <gtest/gtest.h>

#include "app/wholemachine/coordinator/WholeMachineDetailsWindow.h"

using namespace ovelmere;

TEST(WholeMachineProgressText, CountsAndDurations)
{
    EXPECT_EQ(wholeMachineCountText(0), "0");
    EXPECT_EQ(wholeMachineCountText(1234567), "1,234,567");
    // The largest value is where saturating sums stop, so it is worded as a lower bound and not as
    // an exact count.
    EXPECT_EQ(wholeMachineCountText(std::numeric_limits<int64_t>::max()), "at least 9,223,372,036,854,775,807");
    {
        // Counts follow the user's grouping.
        const QLocale before;
        // The default locale is shared by the process and is put back right after the check,
        // because the other expectations use the comma.
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
        EXPECT_EQ(wholeMachineCountText(1234567), "1.234.567");
        QLocale::setDefault(before);
    }
    // Below one second the text is in milliseconds, then in seconds with one decimal. From a
    // minute on it uses whole units: 3723 = 3600 + 2 * 60 + 3. A zero in the smaller unit is kept,
    // as in "1 m 0 s".
    EXPECT_EQ(wholeMachineTechnicalDurationText(0.25), "250 ms");
    EXPECT_EQ(wholeMachineTechnicalDurationText(4.24), "4.2 s");
    EXPECT_EQ(wholeMachineTechnicalDurationText(3723), "1 h 2 m 3 s");
    EXPECT_EQ(wholeMachineTechnicalDurationText(60), "1 m 0 s");
    // A negative or non-finite duration has no meaningful units, so a word is returned in place of
    // numbers.
    EXPECT_EQ(wholeMachineTechnicalDurationText(-1), "unknown");
    EXPECT_EQ(wholeMachineTechnicalDurationText(NAN), "unknown");
    EXPECT_EQ(wholeMachineTechnicalDurationText(INFINITY), "unknown");
    EXPECT_EQ(wholeMachineTechnicalDurationText(1e300), "unknown") << "past a 64-bit count of seconds";
    EXPECT_EQ(wholeMachineTechnicalDurationText(291), "4 m 51 s");
}

TEST(WholeMachineProgressText, LiveWalkText)
{
    WholeMachineDiscoveryLiveSnapshot snapshot{.currentRootName = "Card",
                                               .currentRootIsBoot = false,
                                               .rootsCompleted = 1,
                                               .directoriesVisited = 1,
                                               .filesSeen = 2,
                                               .mediaCandidates = 1,
                                               .startedAt = 100,
                                               .currentRootStartedAt = 150};
    // The time given is 145.5 s after the current drive began, which the estimate takes as half a
    // drive: (1 + 0.5) / 2 = 0.75. The text counts from the start of the run instead, 295.5 - 100
    // = 195.5 s, rounded to 3 m 16 s.
    const WholeMachineWalkProgress progress = wholeMachineWalkProgress(snapshot, 2, true, 150 + 291.0 * 0.5);
    EXPECT_DOUBLE_EQ(progress.fraction, 0.75);
    EXPECT_EQ(progress.text,
              "Drive 2 of 2: Card\n1 folder  \u00b7  2 files  \u00b7  1 photo or video  \u00b7  3 m 16 s  \u00b7  "
              "estimate based on the startup disk\u2019s speed\nStopping at the end of this folder\u2026");

    // With both drives completed the next number would be 3; the text stays at drive 2 of 2 and
    // the bar is full.
    snapshot.rootsCompleted = 2;
    snapshot.currentRootIsBoot = true;
    const WholeMachineWalkProgress done = wholeMachineWalkProgress(snapshot, 2, false, 100.5);
    EXPECT_DOUBLE_EQ(done.fraction, 1.0);
    EXPECT_TRUE(done.text.starts_with("Drive 2 of 2: Card\n")) << done.text;
    // With no drives to count there is no text.
    EXPECT_TRUE(wholeMachineWalkProgress(snapshot, 0, false, 0).text.empty());
}

TEST(WholeMachineProgressText, DriveLines)
{
    using Phase = InMemoryDriveLine::Phase;
    // Each case is given 1200 added. The waiting and not scanned lines leave the count out; the
    // other phases show it.
    const struct {
        Phase phase;
        const char* text;
    } cases[] = {{Phase::waiting, "Card: waiting"},
                 {Phase::scanning, "Card: scanning, 1,200 added"},
                 {Phase::finished, "Card: finished, 1,200 added"},
                 {Phase::stopped, "Card: stopped, 1,200 added"},
                 {Phase::notFinished, "Card: not finished, 1,200 added"},
                 {Phase::notScanned, "Card: not scanned"}};
    for (const auto& c : cases)
        EXPECT_EQ(wholeMachineDriveLineText({.name = "Card", .phase = c.phase, .added = 1200}), c.text);
}

TEST(WholeMachineProgressText, StreamingTextAddsUpTheDrivesAndItsBarOnlyMovesForward)
{
    using Phase = InMemoryDriveLine::Phase;
    const std::vector<InMemoryDriveLine> lines = {{.name = "A", .phase = Phase::scanning, .added = 3, .share = 0.5},
                                                  {.name = "B", .phase = Phase::finished, .added = 1, .share = 1.0}};
    const std::vector<WholeMachineIngestDriveTally> tallies = {
        {.rootPath = "/a", .skippedAlreadyCatalogued = 2, .inserted = 3}, {.rootPath = "/b", .inserted = 1}};
    const WholeMachineWalkProgress progress =
        wholeMachineStreamingProgress(lines, tallies, 1, 100, true, 104.24, 0.8);
    EXPECT_EQ(progress.text, "4 added  \u00b7  2 already in your library  \u00b7  1 with problems  \u00b7  4.2 s\n\n"
                             "A: scanning, 3 added\nB: finished, 1 added\nStopping\u2026");
    EXPECT_DOUBLE_EQ(progress.fraction, 0.8) << "a mean of 0.75 does not move the bar back";

    const struct {
        const char* name;
        std::vector<double> shares;
        double shown;
        // The mean of the shares is held to 0.99 and then used only if it is above the fraction
        // already shown. Shares of 0.5 and 0.7 move the bar from 0.2 to 0.6; without lines there
        // is no mean and 0.3 stays.
        double fraction;
    } fractions[] = {{"the mean", {0.5, 0.7}, 0.2, 0.6},
                     {"short of the whole", {1.0, 1.0}, 0.8, 0.99},
                     {"no lines", {}, 0.3, 0.3}};
    for (const auto& c : fractions) {
        SCOPED_TRACE(c.name);
        std::vector<InMemoryDriveLine> shared;
        for (double share : c.shares)
            shared.push_back({.name = "D", .phase = Phase::scanning, .share = share});
        EXPECT_DOUBLE_EQ(wholeMachineStreamingProgress(shared, {}, 0, 0, false, 0, c.shown).fraction, c.fraction);
    }
    EXPECT_EQ(wholeMachineStreamingProgress({{.name = "A"}}, {}, 0, 0, false, 0.5, 0).text,
              "0 added  \u00b7  500 ms\n\nA: waiting")
        << "nothing known and no problems: those parts are left out";
}

TEST(WholeMachineProgressText, LookOnlyHeadline)
{
    // Builds the result for one drive. The walked flag decides whether the drive counts as read,
    // apart from how many photos it held.
    const auto root = [](bool walked, int64_t photos, int64_t folders, bool disappeared = false) {
        return WholeMachineRootDiscovery{.walked = walked,
                                         .becameUnreachableDuringWalk = disappeared,
                                         .directoriesVisited = folders,
                                         .mediaCandidates = photos};
    };
    const std::string none = "None of the drives you selected could be read, so there was nothing to look through. "
                             "The report below names each one and why.";
    struct Case {
        const char* name;
        WholeMachineDiscoveryResult result;
        std::string headline;
    };
    // A run in which no drive was walked gets the same headline as one without drives. Otherwise
    // the drives are added up, 1500 + 2 = 1,502 photos and 2 + 1 = 3 folders, and a stop or a lost
    // drive changes the opening words.
    const Case cases[] = {
        {"no drives", {}, none},
        {"no drive walked", {.roots = {root(false, 0, 0), root(false, 0, 0)}}, none},
        {"finished, one of each",
         {.roots = {root(true, 1, 1)}, .overallElapsedSeconds = 3.2},
         "1 photo or video found in 1 folder (3.2 s). Nothing was cataloged, this run only looked."},
        {"stopped, over two drives",
         {.roots = {root(true, 1500, 2), root(true, 2, 1)}, .overallElapsedSeconds = 4.24, .cancelled = true},
         "Stopped early, 1,502 photos and videos found in 3 folders so far (4.2 s). Nothing was cataloged."},
        {"a drive disappeared",
         {.roots = {root(true, 0, 5, true)}, .overallElapsedSeconds = 0.25},
         "Incomplete: a drive disappeared while it was being read, 0 photos and videos found in 5 folders so far "
         "(250 ms). Nothing was cataloged."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(wholeMachineLookOnlyHeadline(c.result), c.headline);
    }
}

TEST(WholeMachineDetailsWindow, FirstSizeFollowsTheScreen)
{
    EXPECT_EQ(WholeMachineDetailsWindow::contentSize(1920, 1080), QSize(840, 700));
    // On a small screen the window leaves 40 across and 60 down: 500 - 40 = 460 and 400 - 60 =
    // 340. A size of zero by zero gives a fixed 820 by 650, not a negative size.
    EXPECT_EQ(WholeMachineDetailsWindow::contentSize(500, 400), QSize(460, 340));
    EXPECT_EQ(WholeMachineDetailsWindow::contentSize(0, 0), QSize(820, 650));
}
