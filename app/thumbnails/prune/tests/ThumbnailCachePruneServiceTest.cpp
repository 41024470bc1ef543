/*
 * Runs whole prunes through the service, with a fake catalogue and log but real cache files under
 * isolated user folders. A test arranges the catalogue and files, prunes, then checks the disk,
 * the single logged run, the questions asked and the alerts shown. Changes in mid-run come through
 * two hooks: answer runs while the confirmation is open, and whileReadingPaths runs during the
 * catalogue read. The service is built on first use, so whether a busy check is installed must be
 * decided before that.
 */
#include "app/thumbnails/prune/ThumbnailCachePruneService.h"

#include <fstream>

#include <gtest/gtest.h>

#include "app/thumbnails/cache/ThumbnailCacheBuilder.h"
#include "app/thumbnails/testing/FakeThumbnailServices.h"
#include "platform/testing/TempDir.h"

using namespace ovelmere;

namespace {

struct Shown {
    std::string title;
    std::string message;
};

class Fixture {
public:
    ovelmere::testing::IsolatedUserFolders folders;
    ovelmere::testing::FakeThumbnailCatalogue catalogue;
    ovelmere::testing::FakeThumbnailOperationLog log;
    QObject notifications;  // stands in for the catalogue-change notifications
    bool writersBusy = false;
    bool writersCheckInstalled = true;
    std::vector<Shown> alerts;
    std::vector<Shown> questions;
    // Agrees to the deletion unless a test replaces it. It is looked up when the question is
    // asked, so it can be set at any time before that.
    std::function<bool()> answer = [] { return true; };

    // QCoro::waitFor spins a Qt event loop, which needs an application object to exist.
    Fixture() { ovelmere::testing::ensureCoreApplication(); }

    // Writes a cache file under the name the builder gives this photo path; the photo itself need
    // not exist. The cache folder is created only here, so a fixture that never calls this has
    // none.
    std::filesystem::path cached(const std::string& path, const std::string& bytes = std::string(3000, 'p'))
    {
        std::filesystem::create_directories(ThumbnailCacheBuilder::cacheFolder());
        const auto file = ThumbnailCacheBuilder::cacheURL(path);
        std::ofstream(file) << bytes;
        return file;
    }

    ThumbnailCachePruneService& service()
    {
        if (!m_service) {
            std::vector<ThumbnailCachePruneCatalogueWatch::Source> sources;
            // Every watched name is tied to the same signal, so one change of the object's name
            // notifies all of them.
            for (const std::string& name : ThumbnailCachePruneService::watchedNotificationNames())
                sources.push_back({name, [this](std::function<void()> notify) {
                                       return QObject::connect(&notifications, &QObject::objectNameChanged, notify);
                                   }});
            // Left empty when no check is installed, which is how the service learns that it
            // cannot tell whether a writer is running. When installed, the check reads writersBusy
            // at each call, so later changes to that field count.
            ThumbnailCachePruneService::WritersBusy busy;
            if (writersCheckInstalled)
                busy = [this] { return writersBusy; };
            m_service = std::make_unique<ThumbnailCachePruneService>(catalogue, log, busy, sources);
        }
        return *m_service;
    }

    // Waits for one prune to finish and checks what holds after any outcome: the service is idle,
    // its status text is empty and exactly one run is logged. The log keeps its runs, so this
    // works once per fixture.
    void prune()
    {
        QCoro::waitFor(service().prune(
            [this](const std::string& title, const std::string& message) {
                questions.push_back({title, message});
                return answer();
            },
            [this](const std::string& title, const std::string& message) { alerts.push_back({title, message}); }));
        EXPECT_FALSE(service().isRunning());
        EXPECT_EQ(service().statusText(), "");
        ASSERT_EQ(log.runs.size(), 1u);
        EXPECT_EQ(log.runs[0].kind, "thumbnail_cache_prune");
    }

    void close() { m_service.reset(); }  // as at quit

private:
    // Declared last so that it is destroyed first, while the catalogue, log and notifications
    // handed to it still exist.
    std::unique_ptr<ThumbnailCachePruneService> m_service;
};

}  // namespace

TEST(ThumbnailCachePruneService, DeletesOnlyOrphansAndKeepsOneRewrittenAfterMeasuring)
{
    Fixture fixture;
    fixture.catalogue.add(1, "/photos/kept.jpg");
    const auto kept = fixture.cached("/photos/kept.jpg");
    const auto orphan = fixture.cached("/photos/deleted-long-ago.jpg");
    const auto rewritten = fixture.cached("/photos/back-again.jpg");
    std::ofstream(ThumbnailCacheBuilder::cacheFolder() / "notes.txt") << "mine";

    // The new file has the same 3000 bytes as the measured one, so its size does not give the
    // replacement away.
    fixture.answer = [&] {
        // The gallery writes a fresh thumbnail for a returning photo while the question is open.
        std::ofstream(rewritten.string() + ".staging") << std::string(3000, 'n');
        std::filesystem::rename(rewritten.string() + ".staging", rewritten);
        return true;
    };
    fixture.prune();

    EXPECT_TRUE(std::filesystem::exists(kept));
    EXPECT_FALSE(std::filesystem::exists(orphan));
    EXPECT_TRUE(std::filesystem::exists(rewritten));
    EXPECT_TRUE(std::filesystem::exists(ThumbnailCacheBuilder::cacheFolder() / "notes.txt"));
    ASSERT_EQ(fixture.questions.size(), 1u);
    // The question is worded before the rewrite, so it counts both unused files although only one
    // gets deleted.
    EXPECT_EQ(fixture.questions[0].title, "Delete 2 unused thumbnails?");

    const auto& run = fixture.log.runs[0];
    EXPECT_EQ(run.outcome, "completed");
    // The four items are the kept, orphaned and rewritten thumbnails and notes.txt: 1 succeeded
    // plus 3 skipped.
    EXPECT_EQ(run.total, 4);
    EXPECT_EQ(run.succeeded, 1);
    EXPECT_EQ(run.skipped, 3) << "the live one, the unrecognised item and the one changed since measuring";
    std::vector<std::string> codes;
    for (const auto& event : run.events)
        codes.push_back(event.reasonCode);
    EXPECT_EQ(codes, (std::vector<std::string>{"thumbnail_cache_unrecognised_item", "thumbnail_cache_changed_since_measure"}));
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    // The reclaimed size after the prefix is left open.
    EXPECT_EQ(fixture.service().lastSummary().value_or("").rfind("Removed 1 unused thumbnail \u00B7 ", 0), 0u);
    EXPECT_TRUE(fixture.alerts.empty());
}

TEST(ThumbnailCachePruneService, NeverTakesADoubtfulCatalogueForAnEmptyOne)
{
    struct Case {
        const char* name;
        std::function<void(ovelmere::testing::FakeThumbnailCatalogue&)> setUp;
        std::string logged;
    };
    // In each case the catalogue's answer cannot be relied on as complete. Treating it as the full
    // list would make thumbnails of photos it left out look unused.
    const Case cases[] = {
        {"empty", [](auto&) {}, "The catalog reported no entries, so Ovelmere could not confirm which thumbnails are in use."},
        {"short read",
         [](auto& catalogue) {
             catalogue.add(1, "/a.jpg");
             // One path is read but two entries are reported, and the mismatch alone must stop the
             // run.
             catalogue.reportedCount = 2;
         },
         "The catalog reported 2 entries but 1 were read, so the list of photos and videos in use could not be confirmed."},
        {"failed read",
         [](auto& catalogue) {
             catalogue.add(1, "/a.jpg");
             catalogue.pathsResult = coreapi::FilePathsResult{.ok = false, .errorMessage = "disk I/O error"};
         },
         "The list of catalog entries could not be read: disk I/O error"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new fixture for each case gives it an empty log and its own folders, which the
        // single-run check in prune needs.
        Fixture fixture;
        c.setUp(fixture.catalogue);
        const auto orphan = fixture.cached("/gone.jpg");
        fixture.prune();
        EXPECT_TRUE(std::filesystem::exists(orphan));
        // The refusal comes before the confirmation, so the user is alerted but never asked to
        // approve a deletion.
        EXPECT_TRUE(fixture.questions.empty());
        const auto& run = fixture.log.runs[0];
        EXPECT_EQ(run.outcome, "failed");
        EXPECT_EQ(run.summary.rfind("The thumbnail cache was not changed.", 0), 0u);
        ASSERT_EQ(run.events.size(), 1u);
        EXPECT_EQ(run.events[0].reasonCode, "thumbnail_cache_catalogue_unreadable");
        EXPECT_EQ(run.events[0].message, c.logged);
        ASSERT_EQ(fixture.alerts.size(), 1u);
        EXPECT_EQ(fixture.alerts[0].title, "Ovelmere couldn't read the catalog");
    }
}

TEST(ThumbnailCachePruneService, RefusesWhileAWriterRunsOrCannotBeRuledOut)
{
    // In the second pass no check is installed, so writersBusy is never read and the refusal comes
    // from the missing check alone.
    for (const bool installed : {true, false}) {
        SCOPED_TRACE(installed ? "writer busy" : "no busy check");
        Fixture fixture;
        fixture.writersCheckInstalled = installed;
        fixture.writersBusy = true;
        fixture.catalogue.add(1, "/a.jpg");
        const auto orphan = fixture.cached("/gone.jpg");
        fixture.prune();
        EXPECT_TRUE(std::filesystem::exists(orphan));
        EXPECT_EQ(fixture.log.runs[0].outcome, "failed");
        EXPECT_EQ(fixture.log.runs[0].summary, "The thumbnail cache was not changed.");
        EXPECT_EQ(fixture.log.runs[0].events.at(0).reasonCode, "thumbnail_cache_prune_refused_busy");
        EXPECT_EQ(fixture.alerts.at(0).title, "Ovelmere is busy");
        // A refused run leaves no summary behind, so nothing suggests that the cache was checked.
        EXPECT_FALSE(fixture.service().lastSummary().has_value());
    }
}

TEST(ThumbnailCachePruneService, ACatalogueChangeWhileMeasuringDeletesNothing)
{
    Fixture fixture;
    fixture.catalogue.add(1, "/a.jpg");
    const auto orphan = fixture.cached("/gone.jpg");
    // The change arrives while the catalogue's paths are being read, so the list in hand may
    // already be out of date when the read returns.
    fixture.catalogue.whileReadingPaths = [&] { fixture.notifications.setObjectName("changed"); };
    fixture.prune();
    EXPECT_TRUE(std::filesystem::exists(orphan));
    EXPECT_TRUE(fixture.questions.empty());
    const auto& run = fixture.log.runs[0];
    EXPECT_EQ(run.outcome, "cancelled");
    // The message names the first notification to report, even though all watched sources fire on
    // this one change.
    EXPECT_EQ(run.events.at(0).message,
              "The catalog changed while the thumbnail cache was being checked (catalogueDidChange), so nothing was deleted.");
    EXPECT_EQ(fixture.alerts.at(0).title, "Ovelmere is busy");
}

TEST(ThumbnailCachePruneService, DecliningOrFindingNothingLeavesEveryFile)
{
    Fixture declined;
    declined.catalogue.add(1, "/a.jpg");
    const auto orphan = declined.cached("/gone.jpg");
    declined.answer = [] { return false; };
    declined.prune();
    EXPECT_TRUE(std::filesystem::exists(orphan));
    // Declining is logged as cancelled, not failed. It raises no alert, since the user made the
    // choice, and sets no last summary.
    EXPECT_EQ(declined.log.runs[0].outcome, "cancelled");
    EXPECT_NE(declined.log.runs[0].summary.find("could be removed; you chose not to this time."), std::string::npos);
    EXPECT_FALSE(declined.service().lastSummary().has_value());
    EXPECT_TRUE(declined.alerts.empty());

    Fixture nothing;  // the cache folder was never made
    nothing.catalogue.add(1, "/a.jpg");
    nothing.prune();
    // An absent cache folder counts as an empty one: the run completes with 0 thumbnails checked.
    EXPECT_EQ(nothing.log.runs[0].outcome, "completed");
    EXPECT_EQ(nothing.service().lastSummary(), "Checked 0 cached thumbnails \u2014 none to remove.");
    EXPECT_EQ(nothing.alerts.at(0).title, "Nothing to prune");
}

TEST(ThumbnailCachePruneService, AServiceThatGoesWhileItAsksDeletesNothingAndTouchesNothing)
{
    Fixture fixture;
    fixture.catalogue.add(1, "/photos/kept.jpg");
    fixture.cached("/photos/kept.jpg");
    const auto orphan = fixture.cached("/photos/deleted-long-ago.jpg");
    // Calls the service directly because the fixture's prune asks for the service again
    // afterwards, which would build a new one, and also expects a logged run.
    auto pruning = fixture.service().prune(
        [&fixture](const std::string&, const std::string&) {
            // The service is destroyed inside its own callback and the answer is still yes. The
            // coroutine must notice this before it touches its members, deletes a file or shows an
            // alert.
            fixture.close();  // the application quits while the question is open
            return true;
        },
        [&fixture](const std::string& title, const std::string& message) { fixture.alerts.push_back({title, message}); });
    QCoro::waitFor(std::move(pruning));
    EXPECT_TRUE(std::filesystem::exists(orphan));
    EXPECT_TRUE(fixture.alerts.empty());
}
