/*
 * Runs the backfill that gives cached thumbnail files the dates their catalogue records hold,
 * using temporary folders, a fake catalogue and a fake operation log. A test seeds records, and
 * sometimes preferences, runs one or more launches to their end and then reads back the stored
 * keys, the file stamps and the log. Between launches only the preferences carry the progress,
 * because each launch gets a new backfill object. The stamper can be swapped, so refusals need no
 * special file system.
 */
#include "app/thumbnails/cache/ThumbnailStampBackfill.h"

#include <fstream>
#include <set>

#include <gtest/gtest.h>

#include "app/thumbnails/cache/ThumbnailCacheBuilder.h"
#include "app/thumbnails/cache/ThumbnailFileStamps.h"
#include "app/thumbnails/testing/FakeThumbnailServices.h"
#include "platform/prefs/Preferences.h"
#include "platform/testing/TempDir.h"

using namespace ovelmere;
using Backfill = ThumbnailStampBackfill;

namespace {

// The member order matters: preferences is initialised from folders.root(), so folders must be
// declared first. Backfills made here read backupRunning through a captured this, so the fixture
// must outlive them, and a later change of the flag is seen.
struct Fixture {
    ovelmere::testing::IsolatedUserFolders folders;
    platform::Preferences preferences{folders.root() / "preferences.json"};
    ovelmere::testing::FakeThumbnailCatalogue catalogue;
    ovelmere::testing::FakeThumbnailOperationLog log;
    bool backupRunning = false;

    Fixture() { ovelmere::testing::ensureCoreApplication(); }

    std::unique_ptr<Backfill> backfill(Backfill::Stamper stamper = &Backfill::stampChunk)
    {
        return std::make_unique<Backfill>(preferences, catalogue, log, [this] { return backupRunning; }, stamper);
    }
    // Stands for one application launch. waitFor returns once the coroutine has ended, so checks
    // made after it see the final state.
    void launch(Backfill::Stamper stamper = &Backfill::stampChunk)
    {
        auto run = backfill(stamper);
        QCoro::waitFor(run->startIfNeeded());
        EXPECT_FALSE(run->isRunning());
    }
    // The file keeps the time of writing as its stamp, far from the dates the tests put in the
    // catalogue, so a changed stamp shows that the backfill reached it.
    void cache(const std::string& path)
    {
        std::filesystem::create_directories(ThumbnailCacheBuilder::cacheFolder());
        std::ofstream(ThumbnailCacheBuilder::cacheURL(path)) << "png";
    }
};

// Stamps like the real one but refuses the given ids, as a file system that cannot store the date.
Backfill::Stamper refusing(std::set<int64_t> ids)
{
    // The ids are captured by copy because the stamper is used after this function has returned.
    // It only counts and touches no file.
    return [ids](const std::vector<coreapi::ImageRecord>& chunk) {
        Backfill::ChunkOutcome outcome;
        for (const auto& record : chunk) {
            if (ids.contains(record.id)) {
                // Ends the chunk at the first refused id. For ids 1 to 10 with 4 refused, the
                // outcome is 3 stamped and 4 as the first unhandled id.
                outcome.firstUnhandledID = record.id;
                return outcome;
            }
            ++outcome.stamped;
        }
        return outcome;
    };
}

}  // namespace

TEST(ThumbnailStampBackfill, StampsTheCatalogueInChunksAndFinishesOnce)
{
    Fixture fixture;
    // 4500 records give two full chunks of 2000 and a rest of 500, hence the expected last ids
    // 2000, 4000 and 4500.
    for (int64_t id = 1; id <= 4500; ++id)
        fixture.catalogue.add(id, "/photos/" + std::to_string(id) + ".jpg", 1'600'000'000 + id);
    for (int64_t id : {1, 2500, 4500})
        fixture.cache("/photos/" + std::to_string(id) + ".jpg");

    std::vector<int64_t> lastIds;
    // The last id is removed when the run completes, so its intermediate values can only be caught
    // as they are written. The hasStoredValue test leaves out the removal.
    fixture.preferences.addObserver([&](const std::string& key) {
        if (key == Backfill::kLastIdKey && fixture.preferences.hasStoredValue(key))
            lastIds.push_back(fixture.preferences.integerValue(key));
    });
    auto backfill = fixture.backfill();
    EXPECT_FALSE(backfill->hasStamped(1));
    QCoro::waitFor(backfill->startIfNeeded());

    EXPECT_EQ(lastIds, (std::vector<int64_t>{2000, 4000, 4500}));
    for (int64_t id : {1, 2500, 4500})
        EXPECT_EQ(fileStamp(ThumbnailCacheBuilder::cacheURL("/photos/" + std::to_string(id) + ".jpg")), 1'600'000'000 + id);
    EXPECT_TRUE(fixture.preferences.boolValue(Backfill::kDoneKey));
    EXPECT_FALSE(fixture.preferences.hasStoredValue(Backfill::kLastIdKey));
    EXPECT_FALSE(fixture.preferences.hasStoredValue(Backfill::kStampedKey));
    // Once the run is done, the answer is yes even for an id the catalogue never held.
    EXPECT_TRUE(backfill->hasStamped(1'000'000));

    std::atomic<int> calls = 0;
    fixture.launch([&](const auto&) {
        ++calls;
        return Backfill::ChunkOutcome{};
    });
    EXPECT_EQ(calls, 0) << "once done it never runs again";
}

TEST(ThumbnailStampBackfill, ResumesAfterTheLastIdAndCountsOnlyCachedFiles)
{
    Fixture fixture;
    for (int64_t id = 1; id <= 5000; ++id)
        fixture.catalogue.add(id, "/p/" + std::to_string(id), 100);
    fixture.cache("/p/4001");
    fixture.cache("/p/10");
    // Looks like an earlier launch that got as far as id 4000, which leaves 1000 records for a
    // single chunk.
    fixture.preferences.setInteger(Backfill::kLastIdKey, 4000);

    std::vector<size_t> chunkSizes;
    // Starts at -1 so that a count that was never written cannot pass for a count of 0.
    int64_t stamped = -1;
    fixture.preferences.addObserver([&](const std::string& key) {
        if (key == Backfill::kStampedKey && fixture.preferences.hasStoredValue(key))
            stamped = fixture.preferences.integerValue(key);
    });
    fixture.launch([&](const std::vector<coreapi::ImageRecord>& chunk) {
        chunkSizes.push_back(chunk.size());
        return Backfill::stampChunk(chunk);
    });
    EXPECT_EQ(chunkSizes, std::vector<size_t>{1000});
    EXPECT_EQ(stamped, 1) << "records without a cached thumbnail are passed over";
    EXPECT_EQ(fileStamp(ThumbnailCacheBuilder::cacheURL("/p/4001")), 100);
    EXPECT_NE(fileStamp(ThumbnailCacheBuilder::cacheURL("/p/10")), 100) << "ids already covered are not touched";
}

TEST(ThumbnailStampBackfill, ARefusedStampStallsTwoLaunchesAndIsSkippedOnTheThird)
{
    Fixture fixture;
    for (int64_t id = 1; id <= 10; ++id)
        fixture.catalogue.add(id, "/p/" + std::to_string(id), 42);
    const auto stamper = refusing({4});

    // Ids 1 to 3 are covered by the first launch, so the second one meets the refusal at its first
    // record. The last id stays at 3 while the strikes go from 1 to 2.
    for (int64_t launch = 1; launch <= 2; ++launch) {
        fixture.launch(stamper);
        EXPECT_EQ(fixture.preferences.integerValue(Backfill::kStalledIdKey), 4);
        EXPECT_EQ(fixture.preferences.integerValue(Backfill::kStalledStrikesKey), launch);
        EXPECT_EQ(fixture.preferences.integerValue(Backfill::kLastIdKey), 3);
        EXPECT_FALSE(fixture.preferences.boolValue(Backfill::kDoneKey));
    }
    EXPECT_TRUE(fixture.log.runs.empty());

    // The third strike passes over id 4, so ids 5 to 10 are handled and the run can complete. Only
    // now does the log get an entry.
    fixture.launch(stamper);
    EXPECT_TRUE(fixture.preferences.boolValue(Backfill::kDoneKey));
    EXPECT_FALSE(fixture.preferences.hasStoredValue(Backfill::kStalledIdKey));
    ASSERT_EQ(fixture.log.runs.size(), 1u);
    const auto& run = fixture.log.runs[0];
    EXPECT_EQ(run.kind, "sync");
    EXPECT_EQ(run.outcome, "completed");
    EXPECT_EQ(run.skipped, 1);
    EXPECT_EQ(run.summary, "One cached thumbnail could not be date-stamped.");
    ASSERT_EQ(run.events.size(), 1u);
    EXPECT_EQ(run.events[0].reasonCode, "thumbnail_stamp_unstampable");
    EXPECT_EQ(run.events[0].filePath, "/p/4");
    EXPECT_NE(run.events[0].message.find("after 3 launches (the catalog records this file's date as 42,"), std::string::npos);
}

TEST(ThumbnailStampBackfill, SkipsAtMostOneRecordPerRun)
{
    Fixture fixture;
    for (int64_t id = 1; id <= 10; ++id)
        fixture.catalogue.add(id, "/p/" + std::to_string(id));
    // The state two stalled launches on id 1 would leave, so the coming refusal is its third
    // strike.
    fixture.preferences.setInteger(Backfill::kStalledIdKey, 1);
    fixture.preferences.setInteger(Backfill::kStalledStrikesKey, 2);

    // Id 1 is skipped and 2 to 5 are stamped. The refusal of 6 then stalls the run at last id 5.
    fixture.launch(refusing({1, 6}));
    EXPECT_EQ(fixture.log.runs.size(), 1u);
    EXPECT_EQ(fixture.preferences.integerValue(Backfill::kStalledIdKey), 6);
    EXPECT_EQ(fixture.preferences.integerValue(Backfill::kStalledStrikesKey), 1) << "the second record starts its own count";
    EXPECT_EQ(fixture.preferences.integerValue(Backfill::kLastIdKey), 5);
}

TEST(ThumbnailStampBackfill, StartsOnlyWhenNothingForbidsIt)
{
    Fixture fixture;
    fixture.backupRunning = true;
    fixture.launch();
    EXPECT_FALSE(fixture.preferences.boolValue(Backfill::kDoneKey)) << "no run during a backup";

    // The refused start did not set the done key, so a later launch can still do the work.
    fixture.backupRunning = false;
    fixture.launch();
    EXPECT_TRUE(fixture.preferences.boolValue(Backfill::kDoneKey)) << "an empty catalogue completes at once";
}
