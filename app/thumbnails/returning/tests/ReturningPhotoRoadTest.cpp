/*
 * Runs the whole pass that brings a saved scan's returning photos back: fetch a page of tickets,
 * read the photos a few at a time, settle them with the catalogue, build thumbnails for the
 * restored ones, and record how the pass ended. The fixture scripts the pages and settlement
 * answers in a fake catalogue and gives the road callbacks that note what they were handed. The
 * pass answers with a text when it fails or leaves work behind and with nothing when no work is
 * left, so the cases check the recorded outcome separately. Reads run on several threads at once,
 * which is why the read bookkeeping is atomic or locked.
 */
#include "app/thumbnails/returning/ReturningPhotoRoad.h"

#include <atomic>
#include <condition_variable>
#include <mutex>

#include <gtest/gtest.h>

#include "app/thumbnails/lanes/ThumbnailLaneScheduler.h"
#include "app/thumbnails/testing/FakeThumbnailServices.h"
#include "platform/log/Logger.h"
#include "platform/testing/TempDir.h"

using namespace ovelmere;
using Disposition = coreapi::ScanReturnDisposition;

namespace {

// The default job equals the one `run` asks for; another job makes the page fail its check. The
// tickets share one source key, whose root /mnt/Disk is what restored photos are later built with.
coreapi::PendingScanReturn ticket(int64_t number, const std::string& path, const std::string& job = "job")
{
    return {.ticket = number, .scanId = job, .sourceKey = "[\"/mnt/Disk\",\"uuid\"]", .filePath = path};
}

// Holds everything the road touches and what its callbacks observed. The callbacks keep `this`, so
// a fixture must outlive the pass it started.
struct Fixture {
    ovelmere::testing::IsolatedUserFolders folders;
    ovelmere::testing::FakeThumbnailCatalogue catalogue;
    ThumbnailLaneScheduler scheduler;
    std::vector<std::pair<size_t, std::string>> recorded;  // events, outcome
    std::vector<std::map<int64_t, std::string>> restoredBuilds;
    // The answer of the thumbnail build, which the closing text counts as thumbnails still to
    // make.
    int64_t thumbnailsNotMade = 0;
    int wholeChecks = 0;
    // Reads running at this moment; `mostReading` keeps the highest value this ever reached.
    std::atomic<int> reading{0};
    std::atomic<int> mostReading{0};
    std::vector<std::string> reads;
    // Guards `reads` while reads overlap. The cases look at `reads` after the pass has returned.
    std::mutex readsLock;

    Fixture() { ovelmere::testing::ensureCoreApplication(); }

    // Each call makes a new road, so a case can swap one callback before starting it.
    ReturningPhotoRoad road()
    {
        return {.catalogue = catalogue,
                .scheduler = scheduler,
                .readPhoto = [this](const coreapi::PendingScanReturn& ticket) {
                    const int now = ++reading;
                    int seen = mostReading.load();
                    // Raises the maximum without a lock. A failed exchange loads the current value
                    // into `seen`: with now = 3 and seen = 1, if another thread stored 2
                    // meanwhile, `seen` becomes 2 and the loop tries again; it ends once the
                    // stored value is at least `now`.
                    while (now > seen && !mostReading.compare_exchange_weak(seen, now)) {
                    }
                    // Stretches each read so that reads overlap; without it they could end too
                    // quickly for a broken limit to show in `mostReading`.
                    std::this_thread::sleep_for(std::chrono::milliseconds(5));
                    {
                        std::lock_guard lock(readsLock);
                        reads.push_back(ticket.filePath);
                    }
                    // Lowered only after the path is noted, so the whole of the callback's work
                    // counts as running.
                    --reading;
                    // An empty read gives an observation without looks or label. The outcomes
                    // depend on the scripted settlement alone.
                    return ThumbnailReturnRead{};
                },
                .buildRestored = [this](std::map<int64_t, std::string> restored) { return build(std::move(restored)); },
                .recordEvents = [this](std::vector<OperationLogEvent> events, std::string outcome) {
                    return record(std::move(events), std::move(outcome));
                },
                .wholeLibraryCheckOwed = [this] { ++wholeChecks; }};
    }
    // The map is a by-value parameter, so it lives in the coroutine frame and does not depend on
    // the lambda that made the call.
    QCoro::Task<std::optional<int64_t>> build(std::map<int64_t, std::string> restored)
    {
        restoredBuilds.push_back(restored);
        co_return thumbnailsNotMade;
    }
    QCoro::Task<void> record(std::vector<OperationLogEvent> events, std::string outcome)
    {
        // The number of events and the outcome word are enough for the cases; the events
        // themselves are dropped.
        recorded.emplace_back(events.size(), outcome);
        co_return;
    }
    // Blocks until the pass is done while Qt events keep running.
    std::optional<std::string> run()
    {
        return QCoro::waitFor(bringBackReturningPhotos(road(), "job", {.incarnation = "i", .fileIdentity = "f"}));
    }
};

}  // namespace

// Ticket 1 is restaged, tickets 2 to 4 stay pending and ticket 5 is restored. The second page
// names 1.jpg again under ticket 8, which is passed over, and ticket 9 is restored.
TEST(ReturningPhotoRoad, PagesAreReadThreeAtATimeSettledAndWhatIsLeftKeepsTheScansWork)
{
    Fixture fixture;
    coreapi::PendingReturnPage first{.nextAfterTicket = 5};
    for (int64_t number = 1; number <= 5; ++number)
        first.tickets.push_back(ticket(number, "/mnt/Disk/" + std::to_string(number) + ".jpg"));
    coreapi::PendingReturnPage second{.nextAfterTicket = 9};
    second.tickets = {ticket(8, "/mnt/Disk/1.jpg"), ticket(9, "/mnt/Disk/9.jpg")};
    fixture.catalogue.pages = {first, second};
    fixture.catalogue.settle = [](const std::vector<coreapi::ObservedScanReturn>& slice) {
        coreapi::PendingReturnResult answer;
        for (const auto& observation : slice) {
            // Chosen by path ending, so just tickets 2, 3 and 4 of these two pages match.
            const bool keep = observation.filePath.ends_with("2.jpg") || observation.filePath.ends_with("3.jpg") ||
                              observation.filePath.ends_with("4.jpg");
            answer.outcomes.push_back({.ticket = observation.ticket,
                                       .disposition = observation.ticket == 1 ? Disposition::restaged
                                                      : keep                  ? Disposition::readPending
                                                                              : Disposition::restored,
                                       .imageId = observation.ticket * 10});
        }
        return answer;
    };
    // The 4 are the restaged ticket 1 and the pending tickets 2, 3 and 4. Ticket 8 repeats a
    // restaged path and adds nothing to the count.
    EXPECT_EQ(fixture.run(), "Returning photos still to check: 4. Thumbnails still to make for returned photos: 0. The "
                             "saved scan keeps this work.");
    // Each request starts from the cursor of the page before. The request after 9 gets the fake's
    // empty page, which ends the loop.
    EXPECT_EQ(fixture.catalogue.pageCursors, (std::vector<int64_t>{0, 5, 9}));
    EXPECT_LE(fixture.mostReading.load(), 3) << "at most three reads at a time";
    EXPECT_EQ(std::count(fixture.reads.begin(), fixture.reads.end(), "/mnt/Disk/1.jpg"), 1)
        << "a photo the core restaged is not read again in a later page";
    // Thumbnails are built page by page: image 50 comes from ticket 5 on the first page, and the
    // second build belongs to ticket 9.
    ASSERT_EQ(fixture.restoredBuilds.size(), 2u);
    EXPECT_EQ(fixture.restoredBuilds[0], (std::map<int64_t, std::string>{{50, "/mnt/Disk"}}));
    // A pass that leaves photos pending is still recorded as completed; the remaining work is told
    // only in the returned text.
    EXPECT_EQ(fixture.recorded, (std::vector<std::pair<size_t, std::string>>{{0, "completed"}}));
}

TEST(ReturningPhotoRoad, TheNextReadStartsOnceAnyRunningOneHasEndedAndResultsKeepTheirOrder)
{
    Fixture fixture;
    coreapi::PendingReturnPage page{.nextAfterTicket = 4};
    for (int64_t number = 1; number <= 4; ++number)
        page.tickets.push_back(ticket(number, "/mnt/Disk/" + std::to_string(number) + ".jpg"));
    fixture.catalogue.pages = {page};
    std::vector<int64_t> settledOrder;
    fixture.catalogue.settle = [&](const std::vector<coreapi::ObservedScanReturn>& slice) {
        // The answer below has no outcomes, so the settlement retries with smaller slices. Later
        // calls would add tickets a second time.
        if (settledOrder.empty())  // the first settlement sees the whole page
            for (const auto& observation : slice)
                settledOrder.push_back(observation.ticket);
        return coreapi::PendingReturnResult{};
    };
    std::mutex lock;
    std::condition_variable started;
    bool fourthStarted = false;
    bool firstSawTheFourth = false;
    ReturningPhotoRoad road = fixture.road();
    road.readPhoto = [&](const coreapi::PendingScanReturn& ticket) {
        // The wait releases this lock while it sleeps; otherwise the fourth read could not enter
        // and set the flag.
        std::unique_lock held(lock);
        if (ticket.ticket == 4) {
            // With three reads at a time, the fourth can begin only after the second or third has
            // ended, while the first is still waiting.
            fourthStarted = true;
            started.notify_all();
        } else if (ticket.ticket == 1) {
            // The first read is slow: it ends once the fourth has begun (the bound only keeps a
            // road that waits for the oldest read from hanging).
            firstSawTheFourth = started.wait_for(held, std::chrono::seconds(30), [&] { return fourthStarted; });
        }
        return ThumbnailReturnRead{};
    };
    QCoro::waitFor(bringBackReturningPhotos(road, "job", {.incarnation = "i", .fileIdentity = "f"}));
    EXPECT_TRUE(firstSawTheFourth) << "the fourth read began while the first still ran";
    // The first read outlasts others, yet the observations are settled in ticket order, which the
    // settlement relies on to match outcomes to photos.
    EXPECT_EQ(settledOrder, (std::vector<int64_t>{1, 2, 3, 4}));
}

TEST(ReturningPhotoRoad, SetAsideEntriesAreRecordedAndAPageOutOfOrderFails)
{
    Fixture fixture;
    coreapi::PendingReturnPage page;
    // These entries have a ticket but no path, so the log can identify them by number alone.
    for (int64_t number = 1; number <= 25; ++number)
        page.skippedTickets.push_back({.ticket = number});
    // This entry has a path, so it counts among the 26 recorded events but not among the 25 in the
    // log line.
    page.skippedTickets.push_back({.filePath = "/mnt/Disk/x.jpg"});
    fixture.catalogue.pages = {page};
    std::vector<std::string> lines;
    // The capture must be in place before the pass runs, and `lines` is declared earlier so that
    // it outlives the capture.
    platform::ScopedLogCapture capture([&](const platform::LogMessage& message) { lines.push_back(message.text); });
    EXPECT_EQ(fixture.run(), std::nullopt);
    EXPECT_EQ(fixture.recorded, (std::vector<std::pair<size_t, std::string>>{{26, "completed"}}));
    // The line lists the first 20 ticket numbers and ends with "and more" for the other five.
    EXPECT_NE(std::find(lines.begin(), lines.end(),
                        "Scan Everything: the library could not read the saved records of 25 returning photo(s), "
                        "including where they are. Their tickets: 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, "
                        "17, 18, 19, 20 and more."),
              lines.end());

    Fixture disordered;
    // Ticket 2 follows ticket 3. Tickets must rise within a page, or the page is refused and the
    // pass is recorded as failed.
    disordered.catalogue.pages = {coreapi::PendingReturnPage{.tickets = {ticket(3, "/a"), ticket(2, "/b")}}};
    EXPECT_EQ(disordered.run(), "The library could not verify the next page of returning photos.");
    EXPECT_EQ(disordered.recorded, (std::vector<std::pair<size_t, std::string>>{{0, "failed"}}));

    Fixture otherJob;
    // The ticket belongs to job "another" while the pass asked for "job", which is refused with
    // the same text as a wrong order.
    otherJob.catalogue.pages = {coreapi::PendingReturnPage{.tickets = {ticket(1, "/a", "another")}}};
    EXPECT_EQ(otherJob.run(), "The library could not verify the next page of returning photos.");

    Fixture unreadable;
    // An error that arrives with the page is handed on word for word.
    unreadable.catalogue.pages = {coreapi::PendingReturnPage{.errorMessage = "The page could not be read."}};
    EXPECT_EQ(unreadable.run(), "The page could not be read.");
}

TEST(ReturningPhotoRoad, AnObservationCarriesItsLabelOnlyWhenTheFileWasSeenAfterTheRead)
{
    const coreapi::PendingScanReturn returning = ticket(4, "/mnt/Disk/a.jpg");
    ThumbnailReturnRead read;
    // Values alone are not enough: without a look before and after, nothing shows which file they
    // came from.
    read.values = PhotoLabelValues{.pixelWidth = 640};
    EXPECT_FALSE(observationFor(returning, read).label.has_value());
    // The same source serves as both looks, so the read counts as steady and its identity and
    // object id carry over into the observation.
    read.before = read.after = ThumbnailReturnRead::Source{.identity = "uuid", .facts = {.size = 9, .objectID = "o"}};
    const coreapi::ObservedScanReturn observed = observationFor(returning, read);
    ASSERT_TRUE(observed.label.has_value());
    EXPECT_EQ(observed.label->pixelWidth, 640u);
    EXPECT_EQ(observed.before->objectId, "o");
    EXPECT_EQ(observed.after->sourceIdentity, "uuid");
}
