/*
 * Follows the end states shown after copy, zip and resized exports: which results stay until
 * dismissed or replaced, which hide after a delay, and which reveal their destination. Each test
 * passes results to GalleryExportEndStates and reads back its visibility flags and notes. A
 * Recorder stands behind the two services, supplying counts of skipped photos and collecting the
 * revealed paths. The hiding depends on the event loop, so the tests wait with QTest functions
 * that keep it running.
 */
#include "app/gallery/panes/GalleryExportEndStates.h"

#include <chrono>
#include <map>
#include <vector>

#include <QCoreApplication>
#include <QTest>
#include <gtest/gtest.h>

#include "app/infrastructure/testing/ModalAlerts.h"

using namespace ovelmere;

namespace {

// Holds what the services read and write. The closures from services() capture `this`, so a
// Recorder must outlive, and not move away from, the GalleryExportEndStates using it; the tests
// declare it first.
struct Recorder {
    std::vector<std::string> revealed{};
    // Keyed by the Kind's integer value and the destination. The entry seeded with 0 in the first
    // test is found only because a copy result asks with the Kind whose value is 0.
    std::map<std::pair<int, std::string>, int64_t> ledger{};

    GalleryExportEndStates::Services services()
    {
        return {.takeSkippedRawOnly =
                    [this](GalleryExportEndStates::Kind kind, const std::string& destination) {
                        const auto key = std::pair{static_cast<int>(kind), destination};
                        const int64_t count = ledger.contains(key) ? ledger[key] : 0;
                        // Taking removes the entry, so a second request for the same kind and
                        // destination gets 0.
                        ledger.erase(key);
                        return count;
                    },
                .reveal = [this](const std::string& path) { revealed.push_back(path); }};
    }
};

}  // namespace

TEST(GalleryExportEndStates, AResultThatWentWellShowsBrieflyAndOneWithFailuresStays)
{
    ovelmere::testing::ensureApplication();
    Recorder recorder;
    recorder.ledger[{0, "/out/copies"}] = 4;
    GalleryExportEndStates states(recorder.services());

    states.copyResultDidChange(GalleryExportResult{.id = "c1", .doneCount = 3, .destination = "/out/copies"});
    EXPECT_TRUE(states.copyEndStateVisible());
    ASSERT_TRUE(states.copySkippedRawOnly());
    EXPECT_EQ(states.copySkippedRawOnly()->count, 4);
    // The note carries the id of the result it belongs to, so a line for another result can tell
    // that it is not its own.
    EXPECT_EQ(states.copySkippedRawOnly()->resultID, "c1");
    EXPECT_TRUE(recorder.revealed.empty()) << "a copy never reveals its folder";

    states.resizedResultDidChange(
        GalleryExportResult{.id = "r1", .doneCount = 2, .hasFailures = true, .destination = "/out/resized"});
    EXPECT_EQ(recorder.revealed, std::vector<std::string>{"/out/resized"}) << "revealed although some failed";

    // The 10 seconds are only an upper limit; the wait ends as soon as the state hides, and it
    // runs the event loop so that timers can fire.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !states.copyEndStateVisible(); }, 10000));
    // The resized result came slightly after the copy result. The extra time would let a hide
    // started with it take effect too, so the next check does not pass merely by being early.
    QTest::qWait(100);
    EXPECT_TRUE(states.resizedEndStateVisible()) << "failures keep the end state until the next result";

    states.copyResultDidChange(std::nullopt);
    EXPECT_FALSE(states.copyEndStateVisible());
    EXPECT_TRUE(states.copySkippedRawOnly()) << "the note is left as it was";
}

TEST(GalleryExportEndStates, OnlyAFinishedZipWithPhotosIsRevealedAndHidden)
{
    ovelmere::testing::ensureApplication();
    Recorder recorder;
    GalleryExportEndStates states(recorder.services());
    // Each case fails one condition for revealing: not completed, finalizing failed, or no photos
    // done. Members left out keep their defaults, and the result "good" below is revealed without
    // setting `completed`, so that default counts as completed.
    const GalleryExportResult cases[] = {
        {.id = "cancelled", .completed = false, .doneCount = 5, .destination = "/out/a.zip"},
        {.id = "broken", .doneCount = 5, .destination = "/out/b.zip", .finalizeFailed = true},
        {.id = "empty", .doneCount = 0, .destination = "/out/c.zip"},
    };
    for (const GalleryExportResult& result : cases) {
        SCOPED_TRACE(result.id);
        states.zipResultDidChange(result);
        EXPECT_TRUE(states.zipEndStateVisible());
        EXPECT_EQ(states.zipSkippedRawOnly()->count, 0) << "no ledger entry";
    }
    EXPECT_TRUE(recorder.revealed.empty());
    // Waits 200 ms beyond the hide delay, counted from the last result, so a hide begun by any of
    // the three would have happened by now.
    QTest::qWait(GalleryExportEndStates::autoHideMilliseconds + 200);
    EXPECT_TRUE(states.zipEndStateVisible()) << "none of them hides itself";

    states.zipResultDidChange(GalleryExportResult{.id = "good", .doneCount = 5, .destination = "/out/d.zip"});
    EXPECT_EQ(recorder.revealed, std::vector<std::string>{"/out/d.zip"});
    EXPECT_TRUE(QTest::qWaitFor([&] { return !states.zipEndStateVisible(); }, 10000));
}

// The job row's dismiss button hides every end state that shows, also those kept for their failures.
TEST(GalleryExportEndStates, DismissHidesTheCopyZipAndResizedEndStatesTogether)
{
    ovelmere::testing::ensureApplication();
    Recorder recorder;
    GalleryExportEndStates states(recorder.services());
    // The three results are chosen to stay: copy and resized have failures and the zip holds no
    // photos. None hides by itself, so only the dismissal can clear them.
    states.copyResultDidChange(GalleryExportResult{.id = "c", .doneCount = 1, .hasFailures = true});
    states.zipResultDidChange(GalleryExportResult{.id = "z", .doneCount = 0, .destination = "/out/a.zip"});
    states.resizedResultDidChange(GalleryExportResult{.id = "r", .doneCount = 1, .hasFailures = true});
    ASSERT_TRUE(states.copyEndStateVisible() && states.zipEndStateVisible() && states.resizedEndStateVisible());
    int changes = 0;
    // Connected after the results are set, so that only signals from the dismissal are counted.
    QObject::connect(&states, &GalleryExportEndStates::changed, [&] { ++changes; });

    states.dismissEndStates();
    EXPECT_FALSE(states.copyEndStateVisible());
    EXPECT_FALSE(states.zipEndStateVisible());
    EXPECT_FALSE(states.resizedEndStateVisible());
    // Three states close with a single signal, so a listener updates once.
    EXPECT_EQ(changes, 1);
}
