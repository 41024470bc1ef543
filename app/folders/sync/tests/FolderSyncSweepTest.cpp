/*
 * Drives FolderSyncSweep with hand-written paths and integer times, so these tests need neither a
 * disk nor a clock. A test loads the baseline, feeds folder times to ingestObservations, which
 * answers with the folders that need a diff, and hands the outcome to recordDiff; the count
 * queries then read it back. Baseline, recorded changes and owed first comparisons live in one
 * sweep object, so the order of calls within a test matters. Later tests cover what departs from
 * the plain two-sighting rule: the application's own writes, and a first comparison still owed
 * under a generation.
 */
#include "app/folders/sync/FolderSyncSweep.h"

#include <gtest/gtest.h>

using namespace ovelmere;

namespace {

// The paths do not depend on the folder being diffed, so two folders can both record /new/0.jpg.
// The totals expected below are therefore sums over folders, not the size of a merged set.
FolderSyncDirectoryDiff diffWith(int adds, int removals)
{
    FolderSyncDirectoryDiff diff;
    for (int index = 0; index < adds; ++index)
        diff.adds.insert("/new/" + std::to_string(index) + ".jpg");
    for (int index = 0; index < removals; ++index)
        diff.removals.insert("/gone/" + std::to_string(index) + ".jpg");
    return diff;
}

// A sweep whose folder /a is changed with the given counts.
void markChanged(FolderSyncSweep& sweep, const std::string& folder, int adds, int removals)
{
    // The first sighting only makes the folder a candidate; the second at the same time settles
    // it. The baseline must already be loaded with a time other than 500 for the folder.
    sweep.ingestObservations({{folder, 500}}, {}, {});
    const auto toDiff = sweep.ingestObservations({{folder, 500}}, {}, {});
    // A failed ASSERT leaves only this helper, so the calling test would go on without the
    // recorded diff.
    ASSERT_EQ(toDiff.size(), 1u) << folder;
    sweep.recordDiff(folder, 500, diffWith(adds, removals), 0);
}

}  // namespace

TEST(FolderSyncSweep, TheFirstBatchOfALaunchSeedsAnEmptyBaselineOnce)
{
    FolderSyncSweep sweep;
    sweep.loadBaseline({}, {"/unreadable"});
    EXPECT_TRUE(sweep.ingestObservations({{"/a", 10}, {"/unreadable", 10}}, {}, {}).empty());
    EXPECT_EQ(sweep.takeSeededTimes(), (std::vector<DirectoryMtimeObservation>{{"/a", 10}}));
    EXPECT_TRUE(sweep.takeSeededTimes().empty());
    EXPECT_EQ(sweep.baseline(), (std::map<std::string, int64_t>{{"/a", 10}}));
    // The stored state of /unreadable could not be read: it is never compared this launch.
    for (int pass = 0; pass < 3; ++pass)
        EXPECT_TRUE(sweep.ingestObservations({{"/unreadable", 99}}, {}, {}).empty());
}

TEST(FolderSyncSweep, AnUnreadableStoredStateDropsTheFolderFromTheBaseline)
{
    FolderSyncSweep sweep;
    // A time is supplied for /b, yet its place in the unreadable set wins: it gets no baseline,
    // and a later diff with three additions is dropped without reaching the totals.
    sweep.loadBaseline({{"/a", 1}, {"/b", 1}}, {"/b"});
    EXPECT_EQ(sweep.baseline(), (std::map<std::string, int64_t>{{"/a", 1}}));
    EXPECT_EQ(sweep.unknownRowDirs(), std::set<std::string>{"/b"});
    EXPECT_EQ(sweep.recordDiff("/b", 5, diffWith(3, 0), 0), DiffOutcome::dropped);
    EXPECT_FALSE(sweep.changeTotals());
}

TEST(FolderSyncSweep, UnwatchedFoldersAreNeverMarkedChanged)
{
    FolderSyncSweep sweep;
    sweep.loadBaseline({{"/a", 1}});
    const auto unwatched = [](const std::string&) { return false; };
    // Two equal sightings of 5 against a baseline of 1 would settle a change if the predicate let
    // the folder through.
    EXPECT_TRUE(sweep.ingestObservations({{"/a", 5}}, {}, unwatched).empty());
    EXPECT_TRUE(sweep.ingestObservations({{"/a", 5}}, {}, unwatched).empty());
    // With false as the last argument the outcome is still changed, but nothing enters the totals.
    EXPECT_EQ(sweep.recordDiff("/a", 5, diffWith(2, 0), 0, false), DiffOutcome::changed);
    EXPECT_FALSE(sweep.changeTotals());
}

TEST(FolderSyncSweep, ChangeCountsSumWholeFoldersUnderARoot)
{
    FolderSyncSweep sweep;
    sweep.loadBaseline({{"/", 1}, {"/A", 1}, {"/A/x", 1}, {"/AB", 1}});
    markChanged(sweep, "/A", 1, 2);
    markChanged(sweep, "/A/x", 3, 0);
    markChanged(sweep, "/AB", 5, 0);
    // /A yields 1 + 3 additions and 2 + 0 removals, because /A/x lies below it. /AB shares the
    // letters but not the path component, so its 5 additions stay out.
    EXPECT_EQ(sweep.changeCounts("/A"), (SyncDiff{.adds = 4, .removals = 2}));
    EXPECT_EQ(sweep.changeCounts("/"), std::nullopt);  // "/" is no wildcard here
    markChanged(sweep, "/", 0, 0);  // settles: nothing to add or remove
    EXPECT_EQ(sweep.changeCounts("/"), std::nullopt);
    // The additions are 1 + 3 + 5 = 9 over /A, /A/x and /AB. The root was diffed too, but an empty
    // diff does not count as a changed directory.
    EXPECT_EQ(sweep.changeTotals(), (FolderSyncSweep::ChangeTotals{.directories = 3, .adds = 9, .removals = 2}));
    EXPECT_EQ(sweep.changedDirectories({"/A"}), (std::vector<std::string>{"/A", "/A/x"}));
}

TEST(FolderSyncSweep, ReseedAndReleaseOfAWatchedRoot)
{
    FolderSyncSweep sweep;
    sweep.loadBaseline({{"/r/a", 1}, {"/r/b", 1}, {"/other", 1}}, {});
    sweep.setCataloguedDirectories({"/r/a", "/r/b", "/other", "/rx"});
    markChanged(sweep, "/r/a", 2, 0);
    markChanged(sweep, "/other", 2, 0);
    EXPECT_EQ(sweep.cataloguedDirectories("/r"), (std::vector<std::string>{"/r/a", "/r/b"}));

    // Recorded changes under /r go even for a folder whose time is absent from the map, but that
    // folder keeps its old baseline time, so a later sweep can still compare against it.
    const auto rows = sweep.reseedRoot("/r", {{"/r/a", 700}});  // /r/b could not be read
    EXPECT_EQ(rows, (std::vector<DirectoryMtimeObservation>{{"/r/a", 700}}));
    EXPECT_EQ(sweep.baseline().at("/r/a"), 700);
    EXPECT_EQ(sweep.baseline().at("/r/b"), 1);
    EXPECT_TRUE(sweep.changedDirectories({"/r"}).empty());
    EXPECT_EQ(sweep.changeCounts("/other"), (SyncDiff{.adds = 2, .removals = 0}));

    sweep.stopWatchingRoot("/other");
    EXPECT_FALSE(sweep.changeTotals());
    EXPECT_EQ(sweep.baseline().at("/other"), 1);  // releasing keeps the baseline
}

TEST(FolderSyncSweep, TheApplicationsOwnWritesAreAcceptedUnlessSomethingElseChanged)
{
    const int64_t now = 2'000'000'000;
    FolderSyncSweep sweep;
    // /quiet still shows its baseline time, and /off differs but is not watched, so both are
    // accepted. /new and /unread have no baseline to contradict. /unknown is neither accepted nor
    // diffed.
    sweep.loadBaseline({{"/quiet", 10}, {"/moved", 10}, {"/off", 10}}, {"/unknown"});
    const auto watched = [](const std::string& directory) { return directory != "/off"; };
    // /unread/b was written into but its time could not be read.
    const auto recorded = sweep.recordCataloguedTimes(
        {"/quiet", "/moved", "/off", "/new", "/unknown", "/unread", "/unread/b"},
        {{"/quiet", 10}, {"/moved", 20}, {"/off", 20}, {"/new", 30}, {"/unknown", 40}, {"/unread", 50}},
        {{"/new/a/b", {30, now - 86'400}}, {"/elsewhere/c", {30, now}}, {"/unread/b/c", {50, now - 86'400}}},
        watched, now);
    // /moved shows a time its baseline does not explain: diffed, not accepted.
    EXPECT_EQ(recorded.toDiff, (std::vector<DirectoryMtimeObservation>{{"/moved", 20}}));
    // /new's empty folder is watched instead of its time being accepted; /unread/b/c belongs to
    // the unread /unread/b, so /unread is accepted.
    EXPECT_EQ(recorded.accepted,
              (std::vector<DirectoryMtimeObservation>{{"/quiet", 10}, {"/off", 20}, {"/unread", 50}}));
    // An empty folder hangs on its nearest ancestor among the folders passed in: /new, since
    // /new/a is not in that list. /elsewhere/c has no such ancestor and is ignored.
    EXPECT_EQ(sweep.ledger().childParentMap(), (std::map<std::string, std::string>{{"/new/a/b", "/new"}}));
    EXPECT_EQ(sweep.ledger().heldParents().at("/new"), 30);
    EXPECT_FALSE(sweep.baseline().contains("/unknown"));
}

TEST(FolderSyncSweep, UnreadableStateMessageNamesTwentyFoldersInOrder)
{
    const std::string format = "Could not read %count% folder(s): %list%.";
    EXPECT_EQ(unreadableSavedStateMessage({"/b", "/a"}, format), "Could not read 2 folder(s): /a, /b.");
    // Numbering from 1000 keeps each name at four digits, so the set's string order matches the
    // numeric order.
    std::set<std::string> many;
    for (int index = 0; index < 125; ++index)
        many.insert("/d" + std::to_string(1000 + index));
    const std::string message = unreadableSavedStateMessage(many, format);
    EXPECT_TRUE(message.starts_with("Could not read 125 folder(s): /d1000, /d1001, "));
    EXPECT_TRUE(message.ends_with(", /d1019, and 105 more."));
    // Removing the 105 lowest names leaves /d1105 to /d1124, exactly the twenty that fit, so the
    // message ends without a remainder.
    many.erase(many.begin(), std::next(many.begin(), 105));
    EXPECT_TRUE(unreadableSavedStateMessage(many, format).ends_with("/d1124."));
}

TEST(FolderSyncSweep, AnOwedFirstComparisonIsDiffedWhenDueWithoutASecondSighting)
{
    const int64_t now = 1'000'000;
    struct Case {
        const char* name;
        FirstComparison owed;
        int64_t observed;
        bool due;
    };
    // The baseline and the observed time are both 50, so only the owed comparison can make a diff
    // due. A wait ends once now reaches retryAfter, equality included, or earlier if the folder's
    // time differs from the one that failed. A failure without a time has nothing to differ from,
    // so its wait stands.
    const Case cases[] = {
        {"never tried", {.generation = "G"}, 50, true},
        {"settled at this time", {.generation = "G", .settledAtMtime = 50}, 50, false},
        {"settled, moved since", {.generation = "G", .settledAtMtime = 40}, 50, true},
        {"failed, waiting", {.generation = "G", .retryAfter = now + 10, .failedAtMtime = 50}, 50, false},
        {"failed, moved since", {.generation = "G", .retryAfter = now + 10, .failedAtMtime = 40}, 50, true},
        {"failed, wait over", {.generation = "G", .retryAfter = now, .failedAtMtime = 50}, 50, true},
        {"failed unread, waiting", {.generation = "G", .retryAfter = now + 10}, 50, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FolderSyncSweep sweep;
        sweep.loadBaseline({{"/a", 50}, {"/seeded", 1}}, {}, {{"/a", "G"}});
        sweep.oweFirstComparison("/a", "G");
        // A non-empty diff under the owed generation settles the comparison at that time but
        // leaves it owed.
        if (c.owed.settledAtMtime)
            sweep.recordDiff("/a", *c.owed.settledAtMtime, diffWith(1, 0), now, true, std::string("G"));
        if (c.owed.retryAfter) {
            // A first failure adds 15 to the time passed in, so retryAfter - 15 lands on the
            // wanted value: now - 5 gives now + 10.
            sweep.noteFirstComparisonFailure("/a", "G", c.owed.failedAtMtime, *c.owed.retryAfter - 15);
        }
        const auto toDiff = sweep.ingestObservations({{"/a", c.observed}}, {}, {}, now);
        EXPECT_EQ(toDiff.size(), c.due ? 1u : 0u);
    }
}

TEST(FolderSyncSweep, FirstComparisonFailuresBackOffAndAReloadKeepsThemPerGeneration)
{
    FolderSyncSweep sweep;
    sweep.loadBaseline({{"/a", 1}}, {}, {{"/a", "G"}});
    std::vector<int64_t> waits;
    for (int failure = 0; failure < 7; ++failure) {
        sweep.noteFirstComparisonFailure("/a", "G", 9, 1000);
        waits.push_back(*sweep.firstComparisons().at("/a").retryAfter - 1000);
    }
    // The wait doubles from 15 up to 240; the next step would be 480 and is capped at 300.
    EXPECT_EQ(waits, (std::vector<int64_t>{15, 30, 60, 120, 240, 300, 300}));
    sweep.noteFirstComparisonFailure("/a", "OTHER", 9, 1000);  // another generation: ignored
    EXPECT_EQ(sweep.firstComparisons().at("/a").failures, 7);

    sweep.loadBaseline({{"/a", 1}}, {}, {{"/a", "G"}});
    EXPECT_EQ(sweep.firstComparisons().at("/a").failures, 7);
    // A different generation is a new comparison, so the failure count and the wait start afresh.
    sweep.loadBaseline({{"/a", 1}}, {}, {{"/a", "H"}});
    EXPECT_EQ(sweep.firstComparisons().at("/a"), FirstComparison{.generation = "H"});
}

TEST(FolderSyncSweep, ADiffDecidesWhatAnOwedFirstComparisonBecomes)
{
    FolderSyncSweep sweep;
    sweep.loadBaseline({{"/a", 1}}, {}, {{"/a", "G"}});
    ASSERT_TRUE(sweep.beginDiff("/a", 5));
    EXPECT_FALSE(sweep.beginDiff("/a", 6));  // one diff per folder at a time
    // A diff that carries no generation cannot settle the comparison owed under G, so it asks for
    // a recheck.
    EXPECT_EQ(sweep.recordDiff("/a", 5, diffWith(0, 0), 0, true, std::nullopt), DiffOutcome::recheck);
    EXPECT_EQ(sweep.recordDiff("/a", 5, diffWith(0, 0), 0, true, std::string("G")),
              DiffOutcome::completeFirstComparison);
    EXPECT_EQ(sweep.baseline().at("/a"), 1);  // the catalogue's answer moves it, not the diff
    EXPECT_EQ(sweep.recordDiff("/a", 5, diffWith(2, 0), 0, true, std::string("G")), DiffOutcome::changed);
    EXPECT_EQ(sweep.firstComparisons().at("/a").settledAtMtime, std::optional<int64_t>(5));
    EXPECT_EQ(sweep.changeCounts("/a"), (SyncDiff{.adds = 2, .removals = 0}));
    EXPECT_FALSE(sweep.beginDiff("/a", 6)) << "recorded, but what follows the diff has not finished";
    // recordDiff does not free the folder; only finishDiff with the number of the current run
    // does. The number keeps a late end of run one from releasing the mark that run two has since
    // taken.
    const uint64_t first = sweep.diffRun("/a");
    sweep.finishDiff("/a", first);
    EXPECT_TRUE(sweep.beginDiff("/a", 6));
    sweep.finishDiff("/a", first);  // the earlier run's own end, after it let its mark go
    EXPECT_FALSE(sweep.beginDiff("/a", 7)) << "an earlier run's end left the later run's mark";

    // Completion removes the owed entry, moves the baseline to the time given here, not the diffed
    // 5, and clears the recorded change.
    sweep.completeFirstComparison("/a", 4);
    EXPECT_FALSE(sweep.firstComparisons().contains("/a"));
    EXPECT_EQ(sweep.baseline().at("/a"), 4);
    EXPECT_FALSE(sweep.changeTotals());

    // Another writer replaced or retired the stored comparison.
    sweep.oweFirstComparison("/a", "G");
    // The return value tells whether anything changed: the same generation G does not, H replaces
    // it, and an absent one retires it and moves the baseline to 8. Retiring it again changes
    // nothing.
    EXPECT_FALSE(sweep.adoptStoredComparison("/a", 4, std::string("G")));
    EXPECT_TRUE(sweep.adoptStoredComparison("/a", 4, std::string("H")));
    EXPECT_TRUE(sweep.adoptStoredComparison("/a", 8, std::nullopt));
    EXPECT_EQ(sweep.baseline().at("/a"), 8);
    EXPECT_FALSE(sweep.adoptStoredComparison("/a", 8, std::nullopt));
}

TEST(FolderSyncSweep, WhatTheSweepLearnedWhileTheStoredStatesLoadedWins)
{
    FolderSyncSweep sweep;
    // Opens the span in which newer knowledge is kept, so that the stored rows arriving later fill
    // only the gaps.
    sweep.beginBaselineLoad();
    sweep.acceptTime("/a", 9);
    sweep.oweFirstComparison("/b", "NEW");
    sweep.oweFirstComparison("/c", "OLD");
    sweep.completeFirstComparison("/c", 7);
    sweep.loadBaseline({{"/a", 1}, {"/b", 1}, {"/c", 1}, {"/d", 1}}, {}, {{"/b", "STORED"}, {"/c", "OLD"}, {"/d", "D"}});
    // /b takes its stored time because only its comparison was learned meanwhile. /c was
    // completed, so its stored OLD must not come back as owed.
    EXPECT_EQ(sweep.baseline(), (std::map<std::string, int64_t>{{"/a", 9}, {"/b", 1}, {"/c", 7}, {"/d", 1}}));
    EXPECT_EQ(sweep.firstComparisonGeneration("/b"), std::optional<std::string>("NEW"));
    EXPECT_EQ(sweep.firstComparisonGeneration("/c"), std::nullopt);
    EXPECT_EQ(sweep.firstComparisonGeneration("/d"), std::optional<std::string>("D"));
}
