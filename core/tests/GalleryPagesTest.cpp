// Gallery counts, pages and id lists on a real catalogue: they agree with each other under
// every presentation option, and each option shows the photos it promises.
#include "queries/GalleryQuery.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "GalleryCatalogueFixture.h"
#include "catalogue/GalleryReadFailure.h"
#include "queries/PredicateCompiler.h"
#include "queries/ScopedGalleryQueries.h"
#include "queries/SemanticResultKey.h"

namespace ovelmere::core {
namespace {

using Names = std::vector<std::string>;

// Each test runs against its own small catalogue, filled by SetUp with photos whose format,
// folder, capture time and rating are chosen to make one rule visible at a time. The helpers turn
// query results into id or name lists, so that a test can compare whole ordered lists. Filters and
// orders come from the query builders as SQL fragments and go to the execute functions together
// with the gallery options; the scoped functions take predicates instead. Many expected numbers
// follow from the 16 rows of SetUp, so a row added there changes counts in several tests, while
// rows added inside a test stay with that test.
class GalleryPages : public ::testing::Test {
protected:
    // Adds 3 IMG_1 files, 2 copies, 5 stacked photos, 3 with tied times, 2 undated and 1 video, 16
    // rows in all. The insertion order matters: ids break ties, and the tests expect t1, t2, t3
    // and the first of two RAWs in that order.
    void SetUp() override
    {
        // A RAW+JPEG pair, and a RAW of the same stem in another folder.
        raw = db.add("/g/A/IMG_1.CR3", {{"capture_datetime", "2024:05:01 10:00:00"}, {"rating", 2}});
        jpeg = db.add("/g/A/IMG_1.JPG", {{"capture_datetime", "2024:05:01 10:00:00"}, {"rating", 4}});
        db.add("/g/B/IMG_1.CR3", {{"capture_datetime", "2024:05:02 10:00:00"}});
        // Two copies of one photo (the stem differs in case); the smaller path names the group.
        const std::vector<testing::Column> copy = {{"capture_datetime", "2024:04:01 09:00:00"}, {"camera_model", "X100"},
                                          {"pixel_width", 6000}, {"pixel_height", 4000}};
        dupFirst = db.add("/g/A/dup.jpg", copy);
        dupSecond = db.add("/g/C/DUP.jpg", copy);
        // Stack of a RAW, a HEIF and a PNG; stack of two RAWs.
        const int64_t s1 = db.add("/g/S/s1.CR3", {{"capture_datetime", "2024:03:01 08:00:00"}});
        heif = db.add("/g/S/s2.HEIC", {{"capture_datetime", "2024:03:01 08:00:01"}});
        const int64_t s3 = db.add("/g/S/s3.png", {{"capture_datetime", "2024:03:01 08:00:02"}});
        const int64_t r1 = db.add("/g/S/r1.NEF", {{"capture_datetime", "2024:03:02 08:00:00"}});
        const int64_t r2 = db.add("/g/S/r2.NEF", {{"capture_datetime", "2024:03:02 08:00:00"}});
        // The HEIF sits in the middle of its stack by id and by capture time, so a rule that took
        // the first, the earliest or the latest member would not pick it.
        stack(heif, {s1, heif, s3});
        stack(r1, {r1, r2});
        // Ties on capture time and creation time; undated photos; a video.
        db.add("/g/T/t1.jpg", {{"capture_datetime", "2024:01:01 00:00:00"}});
        db.add("/g/T/t2.jpg", {{"capture_datetime", "2024:01:01 00:00:00"}});
        db.add("/g/T/t3.jpg", {{"capture_datetime", "2024:01:01 00:00:00"}});
        db.add("/g/U/undated1.jpg", {{"created_timestamp", int64_t{1600000000}}});
        db.add("/g/U/undated2.jpg", {{"created_timestamp", int64_t{1650000000}}});
        db.add("/g/V/clip.mov", {{"is_video", true}, {"capture_datetime", "2024:06:01 12:00:00"}});
    }

    // Writes one row per member and uses the representative's id as the group id as well. The rank
    // is 0 for each member, so it cannot decide which one is shown. The version 'v4' must equal
    // the similarAlgorithmVersion of a query for the stack to collapse.
    void stack(int64_t representative, const std::vector<int64_t>& members)
    {
        for (int64_t member : members)
            db.run("INSERT INTO similar_photo_group_member (image_id, group_id, representative_id, member_rank, "
                   "algorithm_version, threshold, origin) VALUES (?, ?, ?, 0, 'v4', 0.5, 2)",
                   {member, representative, representative});
    }

    // Walks the gallery page by page and joins the ids, so that gaps or repeats at page borders
    // show up against the one-shot id list. pageSize must be above zero, or the loop would never
    // end.
    std::vector<int64_t> pagedIds(const SqlFragment& order, const SqlFragment& filter, const GalleryOptions& options,
                                  int64_t pageSize)
    {
        std::vector<int64_t> ids;
        for (int64_t offset = 0;; offset += pageSize) {
            const auto page = executeImageRecordQuery(db.connection(), order, filter, options, pageSize, offset);
            for (const ImageRecord& record : page)
                ids.push_back(record.id);
            // A short page marks the end. When the total is a multiple of the page size, one more
            // empty page is read: 16 rows at size 2 give eight full pages, then an empty one at
            // offset 16. A failed read also comes back empty and so ends the walk.
            if (static_cast<int64_t>(page.size()) < pageSize)
                return ids;
        }
    }

    Names pageNames(const GalleryOptions& options, const SqlFragment& filter = {},
                    const SqlFragment& order = {.text = std::string(query::kNewestCaptureFirst)})
    {
        Names names;
        // The limit of 1000 lies far above the fixture's 16 rows, so one page holds the whole
        // result.
        for (const ImageRecord& record : executeImageRecordQuery(db.connection(), order, filter, options, 1000, 0))
            names.push_back(record.fileName);
        return names;
    }

    testing::GalleryCatalogue db;
    int64_t raw = 0, jpeg = 0, dupFirst = 0, dupSecond = 0, heif = 0;
};

// Takes its argument by value, so the caller's list keeps its order.
Names sorted(Names names)
{
    std::sort(names.begin(), names.end());
    return names;
}

TEST_F(GalleryPages, CountsPagesAndIdListsAgreeUnderEveryOption)
{
    // No filter, one folder, one name prefix, and two predicates joined by or. The last takes the
    // two rated IMG_1 files plus the five stacked photos captured in March 2024.
    const std::vector<QueryPredicate> filters[] = {
        {},
        {{.kind = "path_prefix", .value = "/g/S"}},
        {{.kind = "filename_starts", .value = "IMG_1"}},
        {{.kind = "rating", .op = "gte", .stars = 1}, {.kind = "capture_prefix", .value = "2024:03"}},
    };
    const std::vector<Connector> orConnector = {Connector::or_};
    for (const auto& predicates : filters) {
        // The low three bits switch the three collapse options and bits / 8 + 1 picks media type
        // 1, 2 or 3, which makes 8 x 3 = 24 cases. For example 13 is 8 + 4 + 1: duplicates and
        // similar stacks on, RAW+JPEG off, media type 2.
        for (int bits = 0; bits < 24; ++bits) {
            const GalleryOptions options{.applyDuplicateFilter = (bits & 1) != 0,
                                         .applyRawJpegCollapse = (bits & 2) != 0,
                                         .applySimilarPhotoCollapse = (bits & 4) != 0,
                                         .similarAlgorithmVersion = "v4",
                                         .mediaType = static_cast<MediaType>(bits / 8 + 1)};
            SCOPED_TRACE(std::to_string(predicates.size()) + " predicates, options " + std::to_string(bits));
            // The filter builder gets the same RAW+JPEG flag as the options, so both halves of the
            // query describe the same view.
            const SqlFragment filter =
                query::buildFilterPredicateForView(predicates, orConnector, options.applyRawJpegCollapse);
            const SqlFragment order = query::orderByForFilter(predicates);
            const uint64_t count = executeImageCountQuery(db.connection(), filter, options);
            const auto ordered = executeOrderedIdQuery(db.connection(), order, filter, options, std::nullopt);
            // Stops the test here on failure, because the lines below read the list itself.
            ASSERT_TRUE(ordered.ok()) << ordered.error();
            EXPECT_EQ(ordered->size(), count);
            EXPECT_EQ(pagedIds(order, filter, options, 2), *ordered);
            // This list carries no order to check, so both sides are sorted and compared as sets
            // of ids. The ordered list is copied first, since its original order is needed again
            // for the capped check.
            auto unordered = executeIdProjectionQuery(db.connection(), filter, options);
            std::sort(unordered.begin(), unordered.end());
            auto expected = *ordered;
            std::sort(expected.begin(), expected.end());
            EXPECT_EQ(unordered, expected);
            const auto capped = executeOrderedIdQuery(db.connection(), order, filter, options, 2);
            // A limit must cut the same order, not choose other rows. The smaller of 2 and the
            // count covers short results: videos under /g/S give 0, so an empty list is expected.
            EXPECT_EQ(*capped, std::vector<int64_t>(ordered->begin(), ordered->begin() + std::min<size_t>(2, count)));
        }
    }
}

TEST_F(GalleryPages, EachOptionShowsThePhotosItPromises)
{
    const Names everything = pageNames({});
    EXPECT_EQ(everything.size(), 16u);

    // RAW+JPEG collapse hides only the RAW whose JPEG lies in its own folder.
    const Names collapsed = pageNames({.applyRawJpegCollapse = true});
    EXPECT_EQ(collapsed.size(), 15u);
    // The one left is /g/B/IMG_1.CR3, which has no JPEG beside it; the one in /g/A gives way to
    // IMG_1.JPG.
    EXPECT_EQ(std::count(collapsed.begin(), collapsed.end(), "IMG_1.CR3"), 1);

    // Duplicates: the copy with the smaller path stays.
    const auto page = executeImageRecordQuery(db.connection(), {.text = "id"}, {}, {.applyDuplicateFilter = true},
                                              100, 0);
    EXPECT_EQ(page.size(), 15u);
    EXPECT_TRUE(std::any_of(page.begin(), page.end(), [&](const ImageRecord& r) { return r.id == dupFirst; }));
    EXPECT_FALSE(std::any_of(page.begin(), page.end(), [&](const ImageRecord& r) { return r.id == dupSecond; }));
    // Every page row carries its group, whether or not the filter is on.
    const auto all = executeImageRecordQuery(db.connection(), {.text = "id"}, {}, {}, 100, 0);
    for (const ImageRecord& record : all)
        EXPECT_EQ(record.duplicateGroupId,
                  record.id == dupFirst || record.id == dupSecond ? std::optional<int64_t>(dupFirst) : std::nullopt);

    // Similar stacks: the HEIF stands for RAW+HEIF+PNG, the lower id for two RAWs.
    const Names stacked = pageNames({.applySimilarPhotoCollapse = true, .similarAlgorithmVersion = "v4"},
                                    query::pathPrefixPredicate("/g/S"));
    // r1 comes first because it was captured on 2 March, a day after the other stack. The page
    // thus keeps the capture order after collapsing.
    EXPECT_EQ(stacked, (Names{"r1.NEF", "s2.HEIC"}));
    // Another version's stacks, or a blank version, collapse nothing.
    EXPECT_EQ(pageNames({.applySimilarPhotoCollapse = true, .similarAlgorithmVersion = "v3"}).size(), 16u);
    // The rows of SetUp are stored under v4, so neither value finds a stack and all 16 photos
    // stay.
    EXPECT_EQ(pageNames({.applySimilarPhotoCollapse = true, .similarAlgorithmVersion = "  "}).size(), 16u);

    EXPECT_EQ(pageNames({.mediaType = MediaType::videosOnly}), Names{"clip.mov"});
    EXPECT_EQ(pageNames({.mediaType = MediaType::stillsOnly}).size(), 15u);
}

TEST_F(GalleryPages, StackMemberFailingTheFilterHandsOverToTheNextOne)
{
    const GalleryOptions options{.applySimilarPhotoCollapse = true, .similarAlgorithmVersion = "v4"};
    const std::vector<QueryPredicate> notHeif = {{.kind = "path_prefix", .value = "/g/S"},
                                                 {.kind = "extension_is", .value = "png"}};
    // With and_, a photo must lie under /g/S and be a png as well. The filter has to apply before
    // a stack picks its winner: if the HEIF were picked first and then filtered out, the whole
    // stack would vanish.
    const std::vector<Connector> orNone = {Connector::and_};
    // Only the PNG of the first stack passes: it is shown, though the HEIF would win.
    EXPECT_EQ(pageNames(options, query::buildFilterPredicateForView(notHeif, orNone, false)), Names{"s3.png"});
}

TEST_F(GalleryPages, OrdersByCaptureThenCreationThenIdWithUndatedLast)
{
    const Names names = pageNames({.mediaType = MediaType::stillsOnly}, query::pathPrefixPredicate("/g/T"));
    EXPECT_EQ(names, (Names{"t1.jpg", "t2.jpg", "t3.jpg"}));
    const Names undated = pageNames({});
    // Without a capture time the creation time decides, newest first: 1650000000 (undated2)
    // precedes 1600000000 (undated1), which therefore ends the list.
    EXPECT_EQ(undated.back(), "undated1.jpg");
    EXPECT_EQ(undated[undated.size() - 2], "undated2.jpg");
    EXPECT_EQ(undated.front(), "clip.mov");

    const std::vector<QueryPredicate> byRating = {{.kind = "rating", .op = "gte", .stars = 1}};
    const SqlFragment order = query::orderByForFilter(byRating);
    // The last predicate here is a rating, so rating leads the order and the capture and creation
    // times only break its ties. The exact text is pinned, so a change of wording in the builder
    // fails here too.
    EXPECT_EQ(order.text, "rating DESC NULLS LAST, capture_datetime DESC NULLS LAST, created_timestamp DESC");
    const auto rated = executeImageRecordQuery(db.connection(), order, {}, {}, 2, 0);
    ASSERT_EQ(rated.size(), 2u);
    // Both files share a capture time, so the ratings, 4 against 2, tell them apart.
    EXPECT_EQ(rated[0].id, jpeg);
    EXPECT_EQ(rated[1].id, raw);
}

TEST_F(GalleryPages, ScopedQueriesJoinScopeByAndAndKeepTheQueryOrder)
{
    const GalleryOptions none{};
    EXPECT_EQ(countQueryImagesScopedGalleryImpl(db.connection(), {}, none), 16u);

    const ScopedQuery scopeOnly{.scopePredicates = {{.kind = "path_prefix", .value = "/g/A"}}};
    // The folder holds IMG_1.CR3, IMG_1.JPG and dup.jpg; adding the rating predicate below leaves
    // the first two.
    EXPECT_EQ(countQueryImagesScopedGalleryImpl(db.connection(), scopeOnly, none), 3u);

    ScopedQuery both = scopeOnly;
    both.predicates = {{.kind = "rating", .op = "gte", .stars = 1}};
    const auto page = queryImagesScopedGalleryImpl(db.connection(), both, 10, 0, none);
    ASSERT_EQ(page.size(), 2u);
    EXPECT_EQ(page[0].id, jpeg);  // rating order from the query, not the scope
    const auto ids = queryImageIdsScopedGalleryImpl(db.connection(), both, none);
    EXPECT_EQ(*ids, (std::vector<int64_t>{jpeg, raw}));

    // Limit 0 or an offset past the end: an empty page, and no read failure.
    const uint64_t failures = catalogueReadFailureCount();
    EXPECT_TRUE(queryImagesScopedGalleryImpl(db.connection(), both, 0, 0, none).empty());
    EXPECT_TRUE(queryImagesScopedGalleryImpl(db.connection(), both, 10, 50, none).empty());
    EXPECT_EQ(catalogueReadFailureCount(), failures);
}

TEST_F(GalleryPages, FailedReadsAreRecordedAndAnswerEmpty)
{
    // Without the semantic work tables a search cannot be prepared.
    const std::vector<QueryPredicate> search = {{.kind = "looks_like", .op = "wide", .value = "a cat"}};
    const SqlFragment filter = query::buildFilterPredicateForView(search, {}, false);
    const uint64_t before = catalogueReadFailureCount();

    // A failed count answers 0, just as an empty gallery would; the failure count is what tells
    // the two apart.
    EXPECT_EQ(executeImageCountQuery(db.connection(), filter, {}), 0u);
    EXPECT_EQ(catalogueReadFailureCount(), before + 1);
    // rfind with position 0 looks only at the start of the text, so a result of 0 means "starts
    // with". The rest of the message is left open.
    EXPECT_EQ(catalogueLastReadFailure()->rfind("the count of photos could not be read: ", 0), 0u);

    EXPECT_TRUE(executeImageRecordQuery(db.connection(), query::orderByForFilter(search), filter, {}, 10, 0).empty());
    EXPECT_EQ(catalogueReadFailureCount(), before + 2);
    EXPECT_EQ(catalogueLastReadFailure()->rfind("the page of photos could not be prepared: ", 0), 0u);
    // A page past the top rows, read from the ordered id list, says so alike.
    EXPECT_TRUE(executeImageRecordQuery(db.connection(), query::orderByForFilter(search), filter, {}, 10, 30, 20).empty());
    // Only a rise is required, as this path may record more than one failure. The baseline is
    // therefore taken anew below.
    EXPECT_GT(catalogueReadFailureCount(), before + 2);
    EXPECT_EQ(catalogueLastReadFailure()->rfind("the page of photos could not be prepared: ", 0), 0u);
    const uint64_t afterPages = catalogueReadFailureCount();

    // Id lists report their failure to the caller instead.
    const auto ids = executeOrderedIdQuery(db.connection(), {.text = "id"}, filter, {}, std::nullopt);
    ASSERT_FALSE(ids.ok());
    EXPECT_EQ(ids.error().rfind("prepare ", 0), 0u);
    EXPECT_TRUE(executeIdProjectionQuery(db.connection(), filter, {}).empty());
    EXPECT_EQ(catalogueReadFailureCount(), afterPages);
}

TEST_F(GalleryPages, SemanticOrderCapsTheIdListOnlyWhenTheSearchEndsTheQuery)
{
    db.run("CREATE TEMP SEQUENCE semantic_seq START 1");
    db.run("CREATE TEMP TABLE semantic_key (key_id INTEGER PRIMARY KEY DEFAULT nextval('semantic_seq'), key TEXT "
           "UNIQUE, result_id BIGINT, rows BIGINT, last_used TIMESTAMP)");
    db.run("CREATE TEMP TABLE semantic_match (result_id BIGINT, image_id BIGINT, score DOUBLE)");
    // range(10005) yields 0 to 10004, five rows more than the 10000 the capped list may hold. Each
    // is a still rated 3, so the rating predicates below let them all pass.
    db.run("INSERT INTO images (file_path, file_size, file_name, file_extension, file_stem, image_kind, "
           "directory_path, created_timestamp, modified_timestamp, is_video, rating) SELECT '/many/' || i || '.jpg', "
           "1, i || '.jpg', 'jpg', CAST(i AS VARCHAR), 'jpeg', '/many', 0, 0, FALSE, 3 FROM range(10005) t(i)");
    const QueryPredicate search{.kind = "similar_to", .op = "wide", .value = "1"};
    // The key must be built from the same kind, value and mode as the search predicate. It leads
    // to result_id 1, under which the matches below are stored.
    const std::string key = *semanticResultKey("similar_to", "1", "wide");
    db.run("INSERT INTO semantic_key (key, result_id, rows) VALUES (?, 1, 10005)", {key});
    // The score grows with the id, so no two rows tie: id 500 scores 0.005 and id 600 scores
    // 0.006.
    db.run("INSERT INTO semantic_match SELECT 1, id, id / 100000.0 FROM images WHERE directory_path = '/many'");

    const ScopedQuery alone{.predicates = {search}};
    const auto capped = queryImageIdsScopedGalleryImpl(db.connection(), alone, {});
    ASSERT_TRUE(capped.ok());
    ASSERT_EQ(capped->size(), 10000u);
    EXPECT_GT(capped->front(), capped->back());  // best score (highest id here) first
    // The cap belongs to the id list alone; the count still reports every match.
    EXPECT_EQ(countQueryImagesScopedGalleryImpl(db.connection(), alone, {}), 10005u);

    // Here a rating follows the search, so the list is not capped although the same 10005 photos
    // match.
    const ScopedQuery followed{.predicates = {search, {.kind = "rating", .op = "gte", .stars = 3}}};
    EXPECT_EQ(queryImageIdsScopedGalleryImpl(db.connection(), followed, {})->size(), 10005u);
    const ScopedQuery orJoined{.predicates = {{.kind = "rating", .op = "gte", .stars = 3}, search},
                               .connectors = {Connector::or_}};
    // The or-joined rating also takes the rated JPEG of the fixture.
    EXPECT_EQ(queryImageIdsScopedGalleryImpl(db.connection(), orJoined, {})->size(), 10006u);
    const ScopedQuery andJoined{.predicates = {{.kind = "rating", .op = "gte", .stars = 3}, search}};
    // The same two predicates joined by and: the search ends the query, so the cap applies again.
    EXPECT_EQ(queryImageIdsScopedGalleryImpl(db.connection(), andJoined, {})->size(), 10000u);
}

TEST_F(GalleryPages, SameBasenameFindsStillsInAnyCaseInIdOrder)
{
    // The apostrophe checks that a name containing an SQL quote is matched as plain text. The
    // video carries the same name and would make three records if it were not left out.
    db.add("/h/O'Neil.JPG");
    db.add("/i/o'neil.jpg");
    db.add("/v/O'Neil.jpg", {{"is_video", true}});
    const auto records = imageRecordsWithSameBasenameImpl(db.connection(), "o'NEIL.jpg");
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].filePath, "/h/O'Neil.JPG");
    EXPECT_EQ(records[1].filePath, "/i/o'neil.jpg");
    EXPECT_TRUE(imageRecordsWithSameBasenameImpl(db.connection(), "").empty());
}

TEST_F(GalleryPages, BrowseFilterMatchesWholeFoldersAndLiteralPrefixes)
{
    db.add("/b/Photos/a.jpg", {{"capture_datetime", "2024-05-17 10:00:00"}});
    db.add("/b/Photos Backup/b.jpg", {{"capture_datetime", "2024-05-18 10:00:00"}});
    // A photo inside a library package is found when the path names the package itself, but not
    // when it names the folder around it, as the first and third cases show.
    db.add("/b/Photos/Lib.photoslibrary/originals/c.heic");
    db.add("/b/10%_off/d.jpg");
    // In a LIKE pattern % and _ are wildcards, so an unescaped 10%_off would match 10XXoff too.
    // This photo must not appear in the case for that folder.
    db.add("/b/10XXoff/e.jpg");
    db.add("/b/O'Brien/f.jpg", {{"capture_datetime", "2023-01-01 00:00:00"}});
    struct Case {
        const char* path;
        const char* date;
        Names expected;
    };
    // The name "Photos Backup" begins with "Photos" and must still stay out of the Photos cases,
    // while "/b/Phot" names no whole folder and finds nothing. A date may be cut short: 2024-05
    // takes both the 17th and the 18th.
    const Case cases[] = {
        {"/b/Photos", "", {"a.jpg"}},
        {"/b/Photos/", "", {"a.jpg"}},
        {"/b/Photos/Lib.photoslibrary", "", {"c.heic"}},
        {"/b/10%_off", "", {"d.jpg"}},
        {"/b/O'Brien", "", {"f.jpg"}},
        {"/b", "2024-05", {"a.jpg", "b.jpg"}},
        {"", "2024-05-18", {"b.jpg"}},
        {"/b/Phot", "", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.path) + " | " + c.date);
        // The expected names are sorted here, so a case may list them in any order.
        EXPECT_EQ(db.namesWhere(query::buildPathDatePredicate(c.path, c.date)), sorted(c.expected));
    }
}

}  // namespace
}  // namespace ovelmere::core
