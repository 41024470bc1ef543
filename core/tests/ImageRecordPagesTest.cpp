// Id-cursor walks, lookups by id, folder reads, RAW+JPEG translations, counterparts and
// value menus on a real catalogue, including rows that cannot be read.
#include "queries/ImageRecordPages.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "GalleryCatalogueFixture.h"
#include "catalogue/GalleryReadFailure.h"
#include "queries/CatalogueLookups.h"
#include "support/FailureCounters.h"

namespace ovelmere::core {
namespace {

using Ids = std::vector<int64_t>;

class ImageRecordPages : public ::testing::Test {
protected:
    // Adds `n` photos in /w; the ones whose index is in `unreadable` lose their rotation,
    // which every image record requires.
    Ids addWalk(int n, const std::vector<int>& unreadable = {})
    {
        Ids added;
        for (int i = 0; i < n; ++i) {
            // Ids come back in the order of insertion, so ids[i] belongs to the photo with index i
            // and later tests can slice the list.
            added.push_back(db.add("/w/p" + std::to_string(i) + ".jpg"));
            if (std::find(unreadable.begin(), unreadable.end(), i) != unreadable.end())
                db.run("UPDATE images SET rotation = NULL WHERE id = ?", {added.back()});
        }
        return added;
    }

    // Keeps the order of the records, so comparing its result also checks the order in which a
    // read returned them.
    static Ids idsOf(const std::vector<ImageRecord>& records)
    {
        Ids ids;
        for (const ImageRecord& record : records)
            ids.push_back(record.id);
        return ids;
    }

    testing::GalleryCatalogue db;
};

// Walks with limits 3 and 5 over long runs of unreadable rows. A call must not stop at a window
// without readable rows, or its caller would take an empty page for the end.
TEST_F(ImageRecordPages, CheckedWalkSetsUnreadableRowsAsideAndAlwaysMovesOn)
{
    // Rows 0-2 unreadable, 3-4 readable, then 25 unreadable, then the last one readable.
    std::vector<int> bad = {0, 1, 2};
    for (int i = 5; i < 30; ++i)
        bad.push_back(i);
    const Ids ids = addWalk(31, bad);
    // The counter may already hold failures from earlier tests, so the test compares against this
    // starting value.
    const uint64_t counted = failureCount("image_records_after_checked");

    // With a limit of 3 the first window is rows 0-2 and the second is rows 3-5, which gives two
    // records and four skipped ids.
    auto first = imageRecordsAfterCheckedImpl(db.connection(), 0, 3, MediaType::both);
    ASSERT_TRUE(first.ok()) << first.error();
    // The first window held only unreadable rows: the walk went on in the same call, and
    // the unreadable row of the second window is set aside beside its readable ones.
    EXPECT_EQ(idsOf(first->records), (Ids{ids[3], ids[4]}));
    EXPECT_EQ(first->skippedCount, 4u);
    EXPECT_EQ(first->skippedIds, (Ids{ids[0], ids[1], ids[2], ids[5]}));
    // The cursor rests on the last row examined, not on the last one returned, so unreadable row 5
    // is not met again.
    EXPECT_EQ(first->nextAfterId, ids[5]);

    // From row 6 in windows of 5, four windows hold nothing readable (6-25) and the fifth (26-30)
    // ends with the readable row. Rows 6-29 make 24 skipped.
    auto second = imageRecordsAfterCheckedImpl(db.connection(), first->nextAfterId, 5, MediaType::both);
    ASSERT_TRUE(second.ok());
    EXPECT_EQ(idsOf(second->records), Ids{ids[30]});
    EXPECT_EQ(second->skippedCount, 24u);
    // The list of ids stops at 20 while the count carries on to 24, so callers must take the total
    // from skippedCount.
    EXPECT_EQ(second->skippedIds, Ids(ids.begin() + 6, ids.begin() + 26));  // the first 20
    EXPECT_EQ(second->nextAfterId, ids[30]);
    // 4 from the first call and 24 from the second: each skipped row is counted, including those
    // left out of the id list.
    EXPECT_EQ(failureCount("image_records_after_checked"), counted + 28);

    auto end = imageRecordsAfterCheckedImpl(db.connection(), ids[30], 5, MediaType::both);
    ASSERT_TRUE(end.ok());
    EXPECT_TRUE(end->records.empty());
    EXPECT_EQ(end->skippedCount, 0u);
    // At the end the cursor stays where it was, so asking again is harmless and finds rows added
    // later.
    EXPECT_EQ(end->nextAfterId, ids[30]);

    EXPECT_EQ(imageRecordsAfterCheckedImpl(db.connection(), 0, 0, MediaType::both).error(), "invalid page limit");
}

// Nothing readable remains after the cursor, yet the rows that were passed over are still reported
// and the cursor moves beyond them.
TEST_F(ImageRecordPages, CheckedWalkEndingInUnreadableRowsReportsThemPastTheEnd)
{
    const Ids ids = addWalk(4, {2, 3});
    auto page = imageRecordsAfterCheckedImpl(db.connection(), ids[1], 10, MediaType::both);
    ASSERT_TRUE(page.ok());
    EXPECT_TRUE(page->records.empty());
    EXPECT_EQ(page->skippedIds, (Ids{ids[2], ids[3]}));
    EXPECT_EQ(page->nextAfterId, ids[3]);

    // The unchecked walk drops them and counts them under its own label.
    const uint64_t dropped = failureCount("image_records_after");
    // The plain walk has no place to report skipped rows, so the counter is the one trace they
    // leave.
    auto plain = imageRecordsAfterImpl(db.connection(), 0, 10, MediaType::both);
    EXPECT_EQ(idsOf(*plain), (Ids{ids[0], ids[1]}));
    EXPECT_EQ(failureCount("image_records_after"), dropped + 2);
    // The plain walk treats a limit of 0 as an empty success, where the checked one returns an
    // error.
    EXPECT_TRUE(imageRecordsAfterImpl(db.connection(), 0, 0, MediaType::both)->empty());
}

TEST_F(ImageRecordPages, WalksKeepToTheirMediaType)
{
    const int64_t still = db.add("/m/a.jpg");
    const int64_t video = db.add("/m/b.mov", {{"is_video", true}});
    EXPECT_EQ(idsOf(*imageRecordsAfterImpl(db.connection(), 0, 10, MediaType::videosOnly)), Ids{video});
    EXPECT_EQ(idsOf(imageRecordsAfterCheckedImpl(db.connection(), 0, 10, MediaType::stillsOnly)->records),
              Ids{still});
}

TEST_F(ImageRecordPages, LookupsByIdReturnEachRowOnceAndEveryUnreadableId)
{
    // The lambda is called on the spot to list indexes 0-24, which leaves 25-29 readable.
    const Ids ids = addWalk(30, [] {
        std::vector<int> bad;
        for (int i = 0; i < 25; ++i)
            bad.push_back(i);
        return bad;
    }());
    // A repeated id yields one record, and an id without a row is neither returned nor counted as
    // skipped.
    auto repeated = imageRecordsByIdsCheckedImpl(db.connection(), {ids[26], ids[26], 999999});
    ASSERT_TRUE(repeated.ok());
    EXPECT_EQ(idsOf(repeated->records), Ids{ids[26]});
    EXPECT_EQ(repeated->skippedCount, 0u);

    auto all = imageRecordsByIdsCheckedImpl(db.connection(), ids);
    ASSERT_TRUE(all.ok());
    EXPECT_EQ(all->records.size(), 5u);
    EXPECT_EQ(all->skippedCount, 25u);
    Ids skipped = all->skippedIds;
    std::sort(skipped.begin(), skipped.end());
    // All 25 ids are listed: a lookup does not cut the list at 20 as the walk does, so the caller
    // can account for every id it asked about.
    EXPECT_EQ(skipped, Ids(ids.begin(), ids.begin() + 25));
    EXPECT_TRUE(imageRecordsByIdsCheckedImpl(db.connection(), {})->records.empty());
}

// The quote in the folder name would break SQL that pasted it in unescaped, and the photo in Trip
// would show up if the folder were matched as a mere prefix.
TEST_F(ImageRecordPages, FolderReadsTakeExactlyThatFolder)
{
    const int64_t inside = db.add("/Photos/O'Brien/a.jpg");
    db.add("/Photos/O'Brien/Trip/b.jpg");
    db.add("/Photos/O'Brien/c.mov", {{"is_video", true}});
    EXPECT_EQ(idsOf(imageRecordsInDirectoryImpl(db.connection(), "/Photos/O'Brien", MediaType::stillsOnly)),
              Ids{inside});
    EXPECT_EQ(imageRecordsInDirectoryImpl(db.connection(), "/Photos/O'Brien", MediaType::both).size(), 2u);
    // An empty folder name matches nothing; it does not stand for the whole catalogue.
    EXPECT_TRUE(imageRecordsInDirectoryImpl(db.connection(), "", MediaType::both).empty());

    auto paths = filePathsInDirectoryImpl(db.connection(), "/Photos/O'Brien");
    ASSERT_TRUE(paths.ok());
    // The path read takes no media type, so the photo and the video both count.
    EXPECT_EQ(paths->size(), 2u);
    EXPECT_TRUE(filePathsInDirectoryImpl(db.connection(), "")->empty());
}

// The groups cover a RAW with both JPEG and HEIC, a lone RAW, a RAW with HEIC alone, and a RAW
// with two JPEGs.
TEST_F(ImageRecordPages, VisibleIdsStandInForHiddenRawFiles)
{
    const int64_t raw = db.add("/v/A.CR3");
    const int64_t jpeg = db.add("/v/A.JPG");
    db.add("/v/A.HEIC");
    const int64_t lone = db.add("/v/B.CR3");
    const int64_t heifOnlyRaw = db.add("/v/C.NEF");
    const int64_t heif = db.add("/v/C.heic");
    const int64_t twoJpegsRaw = db.add("/v/D.CR3");
    const int64_t firstJpeg = db.add("/v/D.JPEG");
    db.add("/v/D.jpg");
    // The JPEG is chosen over the HEIC beside it, and appears once although it was also asked for
    // by its own id.
    EXPECT_EQ(projectRawJpegVisibleIdsImpl(db.connection(), {raw, jpeg}, true), Ids{jpeg});
    // A RAW without a partner stays visible, the HEIC stands in where there is no JPEG, and the
    // unknown id is dropped.
    EXPECT_EQ(projectRawJpegVisibleIdsImpl(db.connection(), {lone, heifOnlyRaw, 424242}, true), (Ids{lone, heif}));
    // Of two JPEGs one is chosen: D.JPEG, which was added first and also sorts first by name.
    EXPECT_EQ(projectRawJpegVisibleIdsImpl(db.connection(), {twoJpegsRaw}, true), Ids{firstJpeg});
    // With the flag off the list comes back as given, unknown id included.
    EXPECT_EQ(projectRawJpegVisibleIdsImpl(db.connection(), {raw, jpeg, 424242}, false), (Ids{raw, jpeg, 424242}));
}

TEST_F(ImageRecordPages, ProjectionFailuresAnswerEmptyTheirOwnWay)
{
    db.add("/f/a.jpg");
    // The unknown column makes the statement fail when it is prepared, before any row is read.
    const SqlFragment broken{.text = "no_such_column = 1"};
    const uint64_t before = catalogueReadFailureCount();
    // This query returns a bare list, so it answers a failure with no records and leaves the
    // reason in the shared read-failure record.
    EXPECT_TRUE(executeImageRecordProjectionQuery(db.connection(), broken, false, false, MediaType::both).empty());
    EXPECT_EQ(catalogueReadFailureCount(), before + 1);
    EXPECT_EQ(catalogueLastReadFailure()->rfind("the photos of a page could not be prepared: ", 0), 0u);

    auto paths = executeFilePathProjectionQuery(db.connection(), broken, true, false, MediaType::both);
    ASSERT_FALSE(paths.ok());
    EXPECT_EQ(paths.error().rfind("prepare failed: ", 0), 0u);
    // The path query gives its error to the caller and leaves the shared counter alone, so the
    // total is still one above the start.
    EXPECT_EQ(catalogueReadFailureCount(), before + 1);

    // The text stops after the equals sign and bind completes it, so the value travels as a
    // parameter.
    SqlFragment bound{.text = "file_name = "};
    bound.bind(std::string("a.jpg"));
    EXPECT_EQ(*executeFilePathProjectionQuery(db.connection(), bound, true, true, MediaType::stillsOnly),
              std::vector<std::string>{"/f/a.jpg"});
}

TEST_F(ImageRecordPages, PathsAndSizesWalkInIdOrder)
{
    // 5000000000 does not fit in 32 bits; a narrowed size would read back as 705032704.
    const int64_t a = db.add("/s/a.jpg", {{"file_size", int64_t{5000000000}}});
    const int64_t b = db.add("/s/b.jpg");
    auto entries = imagePathsAndSizesAfterImpl(db.connection(), 0, 1);
    ASSERT_EQ(entries->size(), 1u);
    EXPECT_EQ((*entries)[0].id, a);
    EXPECT_EQ((*entries)[0].fileSize, 5000000000u);
    // The cursor is exclusive, so starting from a's id gives b first.
    EXPECT_EQ((*imagePathsAndSizesAfterImpl(db.connection(), a, 10))[0].id, b);
    EXPECT_TRUE(imagePathsAndSizesAfterImpl(db.connection(), 0, 0)->empty());
}

// A pair needs the same folder, the same stem with the same case, and one JPEG and one RAW. The
// sidecar, the lower-case stem and the file in /elsewhere each miss one of these.
TEST_F(ImageRecordPages, CounterpartsPairJpegAndRawOfOneStem)
{
    const int64_t jpeg = db.add("/c/IMG_1.JPG");
    const int64_t cr2 = db.add("/c/IMG_1.CR2");
    db.add("/c/IMG_1.xmp");
    db.add("/c/IMG_1.NEF");
    db.add("/c/img_1.cr3");
    db.add("/elsewhere/IMG_1.ARW");
    EXPECT_EQ(findCounterpartImageImpl(db.connection(), "/c/IMG_1.JPG")->id, cr2);  // CR2 sorts before NEF
    EXPECT_EQ(findCounterpartImageImpl(db.connection(), "/c/IMG_1.CR2")->id, jpeg);
    EXPECT_EQ(findCounterpartImageImpl(db.connection(), "/c/IMG_1.png"), std::nullopt);
    EXPECT_EQ(findCounterpartImageImpl(db.connection(), "/c/IMG_1"), std::nullopt);
    // Without a folder in the path there is no place to look for a partner, even though the file
    // name exists in /c.
    EXPECT_EQ(findCounterpartImageImpl(db.connection(), "IMG_1.JPG"), std::nullopt);
}

TEST_F(ImageRecordPages, ManyPathsGetTheirCounterpartsInOneReadAsEachWouldAlone)
{
    const int64_t cr2 = db.add("/c/IMG_1.CR2");
    db.add("/c/IMG_1.JPG");
    db.add("/c/IMG_1.NEF");
    const int64_t second = db.add("/c/IMG_2.ARW");
    db.add("/c/IMG_2.JPG");
    db.add("/c/IMG_3.JPG");                   // no RAW beside it
    const int64_t moved = db.add("/d/IMG_3.NEF");  // the stem asked, in another folder asked
    db.add("/d/IMG_3.JPG");
    db.add("/e/IMG_1.JPG");  // a folder and a stem that were asked, but never together
    // The first path is asked twice and the PNG cannot pair. /e/IMG_1.JPG has no RAW beside it, so
    // a read that matched folders and stems separately must not give it the RAW from /c.
    const std::vector<std::string> paths = {"/c/IMG_1.JPG", "/c/IMG_2.JPG", "/c/IMG_3.JPG", "/d/IMG_3.JPG",
                                            "/c/IMG_1.JPG", "/c/IMG_1.png", "/e/IMG_1.JPG", "/c/IMG_1.CR2"};
    const std::vector<CounterpartImage> found = findCounterpartImagesImpl(db.connection(), paths);
    std::vector<std::pair<std::string, int64_t>> pairs;
    for (const CounterpartImage& match : found)
        pairs.emplace_back(match.filePath, match.counterpart.id);
    // The RAW at the end of the request pairs in the other direction, with its JPEG. That id comes
    // from the single lookup because the test did not keep it.
    const std::vector<std::pair<std::string, int64_t>> expected = {
        {"/c/IMG_1.JPG", cr2}, {"/c/IMG_2.JPG", second}, {"/d/IMG_3.JPG", moved},
        {"/c/IMG_1.CR2", findCounterpartImageImpl(db.connection(), "/c/IMG_1.CR2")->id}};
    EXPECT_EQ(pairs, expected) << "in the order asked, each path once, none for a path without one";
    // Repeats each path through the single lookup, so the two routes cannot drift apart in whether
    // a partner exists or which one wins.
    for (const std::string& path : paths) {
        const auto alone = findCounterpartImageImpl(db.connection(), path);
        const auto inBatch = std::find_if(found.begin(), found.end(), [&](const auto& m) { return m.filePath == path; });
        EXPECT_EQ(alone.has_value(), inBatch != found.end()) << path;
        // Both sides are dereferenced next; a disagreement has already been reported by the check
        // above.
        if (alone && inBatch != found.end()) {
            EXPECT_EQ(alone->id, inBatch->counterpart.id) << path;
        }
    }
    EXPECT_TRUE(findCounterpartImagesImpl(db.connection(), {}).empty());
}

TEST_F(ImageRecordPages, ValueMenusListDistinctValuesOfKnownFieldsOnly)
{
    db.add("/d/1.jpg", {{"camera_make", "Canon"}, {"iso", 100}, {"aperture", 2.8}});
    // 2.8 stored by way of a float widens to about 2.79999995, which must share one menu entry
    // with the exact 2.8.
    db.add("/d/2.jpg", {{"camera_make", "canon"}, {"iso", 100}, {"aperture", static_cast<double>(2.8f)}});
    db.add("/d/3.jpg", {{"camera_make", ""}, {"aperture", 4.0}});
    db.add("/d/4.jpg");
    auto makes = distinctImageValues(db.connection(), "camera_make");
    std::sort(makes.begin(), makes.end());
    // Makes that differ in case stay separate, while the empty make and the missing one are left
    // out.
    EXPECT_EQ(makes, (std::vector<std::string>{"Canon", "canon"}));
    EXPECT_TRUE(distinctImageValues(db.connection(), "lens").empty());
    // Names are compared whole: a trailing space, or SQL appended to a real column name, leaves a
    // name that is not known and gets an empty menu.
    EXPECT_TRUE(distinctImageValues(db.connection(), "camera_make ").empty());
    EXPECT_TRUE(distinctImageValues(db.connection(), "file_path; DROP TABLE images").empty());
    EXPECT_EQ(distinctNumericValues(db.connection(), "iso"), std::vector<double>{100});
    // Not sorted by the test, so the ascending order is part of what is checked.
    EXPECT_EQ(distinctNumericValues(db.connection(), "aperture"), (std::vector<double>{2.8, 4.0}));
    EXPECT_TRUE(distinctNumericValues(db.connection(), "Aperture").empty());
}

TEST_F(ImageRecordPages, PairExpansionAddsOnlyHiddenRawHalves)
{
    const int64_t raw = db.add("/e/A.CR3");
    const int64_t jpeg = db.add("/e/A.JPG");
    db.add("/e/A.HEIC");
    db.add("/e/A.dng");
    const int64_t otherRaw = db.add("/e/A.NEF");
    db.add("/f/A.CR3");
    const auto sorted = [](Ids ids) {
        std::sort(ids.begin(), ids.end());
        return ids;
    };
    // The JPEG brings in both RAW files of its stem in the same folder. The HEIC, the dng and the
    // RAW in /f stay out.
    EXPECT_EQ(sorted(expandCollapseGroupIds(db.connection(), {jpeg})), sorted({raw, jpeg, otherRaw}));
    // Starting from a RAW adds the other RAW but not the visible JPEG, and the unknown id
    // disappears because at least one id was found.
    EXPECT_EQ(sorted(expandCollapseGroupIds(db.connection(), {raw, 77777})), sorted({raw, otherRaw}));
    // When none of the ids is known, the list comes back as it was given.
    EXPECT_EQ(expandCollapseGroupIds(db.connection(), {77777, 88888}), (Ids{77777, 88888}));
    EXPECT_TRUE(expandCollapseGroupIds(db.connection(), {}).empty());
    // A long list (read through a scratch table) answers as a short one.
    Ids many(1500, 77777);
    // One real id among 1499 unknown ones; the repeats must not multiply the result.
    many[700] = jpeg;
    EXPECT_EQ(sorted(expandCollapseGroupIds(db.connection(), many)), sorted({raw, jpeg, otherRaw}));
}

TEST_F(ImageRecordPages, VideoDetailsAndSourceIdsBelongToTheirRowOnly)
{
    const int64_t still = db.add("/x/a.jpg", {{"external_source_id", "ABC-1"}});
    const int64_t video = db.add("/x/b.mov", {{"is_video", true}, {"duration_seconds", 3.5}});
    // A still has no video details at all, which differs from a video whose details hold no
    // values.
    EXPECT_EQ(getVideoDetails(db.connection(), still), std::nullopt);
    EXPECT_EQ(getVideoDetails(db.connection(), video), VideoDetails{.durationSeconds = 3.5});
    EXPECT_EQ(getExternalSourceId(db.connection(), still), "ABC-1");
    // A row without a source id and an id without a row both answer nullopt, so a caller cannot
    // tell them apart by this call.
    EXPECT_EQ(getExternalSourceId(db.connection(), video), std::nullopt);
    EXPECT_EQ(getExternalSourceId(db.connection(), 987654), std::nullopt);
}

}  // namespace
}  // namespace ovelmere::core
