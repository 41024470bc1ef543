// The gallery page read top-first answers exactly what the whole-catalogue window statement
// answers, on a catalogue with duplicates, RAW+JPEG pairs, videos, undated photos and ties.
#include "queries/GalleryQuery.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "GalleryCatalogueFixture.h"
#include "queries/CatalogueSummaries.h"

namespace ovelmere::core {
namespace {

// Every column of every row of a statement, as text.
std::vector<std::string> rowsOf(Connection& connection, const SqlFragment& statement)
{
    std::vector<std::string> rows;
    Expected<Rows> read = connection.query("SELECT CAST(r AS VARCHAR) FROM ( " + statement.text + " ) r",
                                           std::vector<SqlParam>(statement.params.begin(), statement.params.end()));
    EXPECT_TRUE(read.ok()) << (read.ok() ? "" : read.error());
    while (read.ok() && read->next()) {
        Expected<std::string> row = read->row().get<std::string>(0);
        rows.push_back(row.ok() ? *row : "<unreadable>");
    }
    return rows;
}

// The record columns and the duplicate group of every row of a page statement, as text; the
// statements that hide rows carry working columns after these.
std::vector<std::string> pageRowsOf(Connection& connection, const SqlFragment& statement)
{
    return rowsOf(connection,
                  SqlFragment{.text = "SELECT COLUMNS(c -> c NOT IN ('focus_score', 'similar_group_id', "
                                      "'similar_image_kind', 'similar_visible_id')) FROM ( " +
                                      statement.text + " )",
                              .params = statement.params});
}

// "<id> <duplicate group or ->" for every row of a page statement.
std::vector<std::string> idsAndGroupsOf(Connection& connection, const SqlFragment& statement)
{
    std::vector<std::string> rows;
    Expected<Rows> read = connection.query("SELECT CAST(id AS VARCHAR) || ' ' || COALESCE(CAST(duplicate_group_id AS "
                                           "VARCHAR), '-') FROM ( " + statement.text + " )",
                                           std::vector<SqlParam>(statement.params.begin(), statement.params.end()));
    EXPECT_TRUE(read.ok()) << (read.ok() ? "" : read.error());
    while (read.ok() && read->next())
        rows.push_back(read->row().get<std::string>(0).ok() ? *read->row().get<std::string>(0) : "<unreadable>");
    return rows;
}

// "<id> <duplicate group or ->" for every row of a page the gallery's read answers.
std::vector<std::string> idsAndGroupsRead(Connection& connection, const SqlFragment& order, const SqlFragment& filter,
                                          const GalleryOptions& options, int64_t limit, int64_t offset,
                                          int64_t topRowsReach)
{
    std::vector<std::string> read;
    for (const ImageRecord& record :
         executeImageRecordQuery(connection, order, filter, options, limit, offset, topRowsReach))
        read.push_back(std::to_string(record.id) + " " +
                       (record.duplicateGroupId ? std::to_string(*record.duplicateGroupId) : "-"));
    return read;
}

SqlFragment referencePage(const SqlFragment& order, const SqlFragment& filter, const GalleryOptions& options,
                          int64_t limit, int64_t offset)
{
    SqlFragment reference = query::gallerySelect(order, filter, options, false);
    reference.params.emplace_back(limit);
    reference.params.emplace_back(offset);
    return reference;
}

// One page through the gallery's read, with the rows it may read around it, against the windowed statement's.
void expectPageEqualsReference(Connection& connection, const SqlFragment& order, const SqlFragment& filter,
                               const GalleryOptions& options, int64_t limit, int64_t offset, int64_t topRowsReach)
{
    EXPECT_EQ(idsAndGroupsRead(connection, order, filter, options, limit, offset, topRowsReach),
              idsAndGroupsOf(connection, referencePage(order, filter, options, limit, offset)))
        << "limit " << limit << " offset " << offset;
}

int64_t referenceCount(Connection& connection, const SqlFragment& filter, const GalleryOptions& options)
{
    const SqlFragment ids = query::gallerySelect(SqlFragment{.text = "id"}, filter, options, true);
    Expected<int64_t> count = connection.queryValue<int64_t>("SELECT COUNT(*) FROM ( " + ids.text + " )",
                                                              std::vector<SqlParam>(ids.params.begin(), ids.params.end()));
    EXPECT_TRUE(count.ok());
    return count.ok() ? *count : -1;
}

// Duplicates, RAW+JPEG pairs, stacks, videos, undated photos, focus scores and creation-time ties.
void fillMixedCatalogue(testing::GalleryCatalogue& db)
{
    int serial = 0;
    const auto photo = [&](const std::string& folder, const std::string& name, std::vector<testing::Column> columns) {
        columns.push_back({"created_timestamp", int64_t{1'700'000'000 + (serial % 5)}});  // ties
        if (serial % 4 != 0)
            columns.push_back({"focus_score", 0.1 * (serial % 7)});
        ++serial;
        return db.add("/lib/" + folder + "/" + name, std::move(columns));
    };
    for (int day = 1; day <= 12; ++day) {
        const std::string when = "2024:05:" + std::string(day < 10 ? "0" : "") + std::to_string(day) + " 10:00:00";
        const std::string stem = "IMG_" + std::to_string(day);
        // A RAW+JPEG pair, a copy of the JPEG in another folder (a duplicate group), one in another
        // case of its stem (the same group), and a photo of another camera at the same time.
        const int64_t raw = photo("A", stem + ".CR3", {{"capture_datetime", when}, {"camera_model", "R5"}, {"rating", day % 5}});
        const int64_t jpeg = photo("A", stem + ".JPG", {{"capture_datetime", when}, {"camera_model", "R5"}, {"pixel_width", 6000}});
        photo("B", stem + ".JPG", {{"capture_datetime", when}, {"camera_model", "R5"}, {"pixel_width", 6000}});
        photo("C", "img_" + std::to_string(day) + ".jpg", {{"capture_datetime", when}, {"camera_model", "R5"}, {"pixel_width", 6000}});
        const int64_t other = photo("D", stem + ".JPG", {{"capture_datetime", when}, {"camera_model", "Z9"}});
        photo("V", "clip" + std::to_string(day) + ".MOV", {{"capture_datetime", when}, {"is_video", true}});
        photo("U", "undated" + std::to_string(day) + ".JPG", {{"rating", day % 3}});  // no capture time
        if (day % 3 == 0) {  // a stack of the pair and the other camera's photo, in two algorithm versions
            for (const int64_t member : {raw, jpeg, other})
                db.run("INSERT INTO similar_photo_group_member (image_id, group_id, representative_id, member_rank, "
                       "algorithm_version, threshold) VALUES (?, ?, ?, 0, ?, 0.5)",
                       {member, int64_t{day}, other, std::string(day % 2 == 0 ? "v2" : "v1")});
        }
    }
}

std::vector<GalleryOptions> everyOptionSet()
{
    std::vector<GalleryOptions> sets;
    for (bool duplicates : {false, true})
        for (bool collapse : {false, true})
            for (MediaType media : {MediaType::both, MediaType::stillsOnly, MediaType::videosOnly})
                sets.push_back({.applyDuplicateFilter = duplicates, .applyRawJpegCollapse = collapse, .mediaType = media});
    sets.push_back({.applySimilarPhotoCollapse = true, .similarAlgorithmVersion = "v1"});
    sets.push_back({.applyDuplicateFilter = true, .applySimilarPhotoCollapse = true, .similarAlgorithmVersion = "v2"});
    sets.push_back({.applyRawJpegCollapse = true, .applySimilarPhotoCollapse = true, .similarAlgorithmVersion = "v2",
                    .mediaType = MediaType::stillsOnly});
    return sets;
}

std::string describe(const SqlFragment& filter, const SqlFragment& order, const GalleryOptions& options)
{
    return filter.text + " | " + order.text + " | duplicates " + std::to_string(options.applyDuplicateFilter) +
           " collapse " + std::to_string(options.applyRawJpegCollapse) + " stacks " +
           options.similarAlgorithmVersion + " media " + std::to_string(static_cast<int>(options.mediaType));
}

SqlFragment inFolder(const std::string& folder)
{
    SqlFragment condition{.text = "directory_path = "};
    condition.bind(folder);
    return condition;
}

// Filters, each with an order: newest first, by rating, by focus score.
const std::vector<std::pair<SqlFragment, SqlFragment>>& everyFilterAndOrder()
{
    const std::string newest(query::kNewestCaptureFirst);
    static const std::vector<std::pair<SqlFragment, SqlFragment>> pairs = {
        {SqlFragment{}, SqlFragment{.text = newest}},
        {SqlFragment{.text = "rating >= 1"}, SqlFragment{.text = "rating DESC NULLS LAST, " + newest}},
        {inFolder("/lib/A"), SqlFragment{.text = "focus_score DESC NULLS LAST, " + newest}},
        {SqlFragment{}, SqlFragment{.text = "focus_score DESC NULLS LAST, " + newest}},
    };
    return pairs;
}

// The last one, past the dated rows of the newest-first order, holds undated rows only.
const std::vector<std::pair<int64_t, int64_t>> kPages = {{7, 0}, {7, 14}, {50, 0}, {5, 40}, {7, 74}};

TEST(GalleryPageForms, TopRowsPagesEqualTheWindowedStatement)
{
    testing::GalleryCatalogue db;
    fillMixedCatalogue(db);
    for (const auto& [filter, order] : everyFilterAndOrder())
        for (const GalleryOptions& options : everyOptionSet())
            for (const auto& [limit, offset] : kPages) {
                SCOPED_TRACE(describe(filter, order, options) + " | limit " + std::to_string(limit) + " offset " +
                             std::to_string(offset));
                const std::vector<std::string> expected =
                    pageRowsOf(db.connection(), referencePage(order, filter, options, limit, offset));
                // Enough candidates for any hiding: the very page.
                EXPECT_EQ(pageRowsOf(db.connection(),
                                     query::galleryPageSelect(order, filter, options, limit, offset, 1000)),
                          expected);
                // The same page in two steps, from the candidates' ids.
                const SqlFragment chosen = query::galleryCandidatesSelect(order, filter, options, limit, offset, 1000);
                std::vector<query::Candidate> read;
                Expected<Rows> candidates = db.connection().query(chosen.text, sqlParams(chosen));
                ASSERT_TRUE(candidates.ok());
                while (candidates->next())
                    read.push_back({*candidates->row().get<int64_t>(0),
                                    *candidates->row().get<std::optional<std::string>>(1)});
                if (!read.empty())
                    EXPECT_EQ(pageRowsOf(db.connection(),
                                         query::galleryPageOfCandidates(read, order, filter, options, limit, offset)),
                              expected);
                else
                    EXPECT_TRUE(expected.empty());
                // Barely enough: a full page is the page, a short one is short only for want of candidates.
                const std::vector<std::string> tight = pageRowsOf(
                    db.connection(), query::galleryPageSelect(order, filter, options, limit, offset, limit + offset));
                if (static_cast<int64_t>(tight.size()) == limit) {
                    EXPECT_EQ(tight, expected);
                } else {
                    ASSERT_LE(tight.size(), expected.size());
                    EXPECT_EQ(tight, std::vector<std::string>(expected.begin(), expected.begin() + tight.size()));
                }
            }
}

TEST(GalleryPageForms, RowsOfListedIdsEqualTheWindowedStatement)
{
    testing::GalleryCatalogue db;
    fillMixedCatalogue(db);
    for (const auto& [filter, order] : everyFilterAndOrder())
        for (const GalleryOptions& options : everyOptionSet()) {
            SCOPED_TRACE(describe(filter, order, options));
            Expected<std::vector<int64_t>> ids = executeOrderedIdQuery(db.connection(), order, filter, options, std::nullopt);
            ASSERT_TRUE(ids.ok());
            std::vector<std::string> listed;
            for (const int64_t id : *ids)
                listed.push_back("{'id': " + std::to_string(id) + "}");
            EXPECT_EQ(listed, rowsOf(db.connection(), query::gallerySelect(order, filter, options, true)));
            for (const auto& [limit, offset] : kPages) {
                if (offset >= static_cast<int64_t>(ids->size()))
                    continue;
                const auto first = ids->begin() + offset;
                const std::vector<int64_t> slice(first, first + std::min<int64_t>(limit, ids->end() - first));
                EXPECT_EQ(pageRowsOf(db.connection(), query::galleryRowsSelect(slice, filter, options)),
                          pageRowsOf(db.connection(), referencePage(order, filter, options, limit, offset)));
            }
            }
}

// Every page through the gallery's read, from the top rows or from the kept list, and every count,
// equals the windowed statement's, also after each kind of change to the catalogue.
TEST(GalleryPageForms, PagesAndCountsStayEqualAcrossCatalogueChanges)
{
    testing::GalleryCatalogue db;
    fillMixedCatalogue(db);
    Connection& connection = db.connection();
    const auto compareAll = [&](const std::string& after) {
        for (const auto& [filter, order] : {everyFilterAndOrder()[0], everyFilterAndOrder()[1], everyFilterAndOrder()[2]})
            for (const GalleryOptions& options : everyOptionSet()) {
                SCOPED_TRACE(after + " | " + describe(filter, order, options));
                const int64_t count = referenceCount(connection, filter, options);
                EXPECT_EQ(static_cast<int64_t>(executeImageCountQuery(connection, filter, options)), count);
                // Asked again with nothing changed, the count is the one kept.
                EXPECT_EQ(static_cast<int64_t>(executeImageCountQuery(connection, filter, options)), count);
                // The first page once more at the end: the list a deeper page kept now serves it.
                std::vector<std::pair<int64_t, int64_t>> pages = kPages;
                pages.emplace_back(7, 0);
                for (const auto& [limit, offset] : pages)
                    expectPageEqualsReference(connection, order, filter, options, limit, offset, 10);
            }
    };
    compareAll("as filled");
    const int64_t added = db.add("/lib/B/IMG_5.CR3", {{"capture_datetime", "2024:05:05 10:00:00"}, {"camera_model", "R5"}});
    compareAll("after an insert");
    db.run("UPDATE images SET rating = 5 WHERE file_name LIKE 'undated%'");
    compareAll("after an update");
    db.run("DELETE FROM images WHERE id = ?", {added});
    db.run("DELETE FROM images WHERE file_path = '/lib/A/IMG_7.JPG'");
    compareAll("after deletes");
    db.run("BEGIN TRANSACTION");
    db.run("UPDATE images SET capture_datetime = NULL WHERE directory_path = '/lib/B'");
    compareAll("inside a transaction");
    db.run("ROLLBACK");
    compareAll("after a rollback");
    ASSERT_TRUE(connection.execute("UPDATE images SET rating = NULL WHERE rating = 1").ok());
    compareAll("after an executed update");
}

// Pages and folder counts read while the catalogue is still empty, then again once it is filled: each
// record carries its own row's texts, read afresh (a plan DuckDB made for the empty table's
// statistics gives texts of the wrong length when run on the rows added since).
TEST(GalleryPageForms, ReadsBeforeAnyPhotoWasCataloguedCarryTheRowsAddedSince)
{
    testing::GalleryCatalogue db;
    Connection& connection = db.connection();
    const SqlFragment newest{.text = std::string(query::kNewestCaptureFirst)};
    for (const GalleryOptions& options : everyOptionSet())
        EXPECT_TRUE(executeImageRecordQuery(connection, newest, {}, options, 50, 0).empty());
    EXPECT_TRUE(directoryImageCounts(connection, MediaType::both).empty());
    fillMixedCatalogue(db);
    for (const GalleryOptions& options : everyOptionSet()) {
        SCOPED_TRACE(describe({}, newest, options));
        expectPageEqualsReference(connection, newest, {}, options, 50, 0, kTopRowsReach);
        for (const ImageRecord& record : executeImageRecordQuery(connection, newest, {}, options, 50, 0)) {
            Expected<std::string> path =
                connection.queryValue<std::string>("SELECT file_path FROM images WHERE id = ?", {record.id});
            ASSERT_TRUE(path.ok());
            EXPECT_EQ(record.filePath, *path);
            EXPECT_EQ(record.fileName, path->substr(path->rfind('/') + 1));
        }
    }
    std::vector<DirectoryImageCount> expected;
    Expected<Rows> rows = connection.query(
        "SELECT directory_path, COUNT(*) FROM images WHERE directory_path IS NOT NULL GROUP BY 1 ORDER BY 1");
    ASSERT_TRUE(rows.ok());
    while (rows->next())
        expected.push_back({*rows->row().get<std::string>(0), *rows->row().get<int64_t>(1)});
    EXPECT_FALSE(expected.empty());
    EXPECT_EQ(directoryImageCounts(connection, MediaType::both), expected);
}

// A deep page of the newest-first order is cut from the rows of the capture days it falls in: every
// offset, across day boundaries, beside capture times that share a day's first characters or are
// shorter than a day.
TEST(GalleryPageForms, DeepNewestFirstPagesEqualTheWindowedStatement)
{
    testing::GalleryCatalogue db;
    fillMixedCatalogue(db);
    int serial = 0;
    for (const char* time : {"2024:05:03", "2024:05", "2024", "2024:05:03 09:00:00", "2024:05:031", "2024:05:03 10:00:00",
                             "2024-05-03 10:00:00", "2024:05:0~ 1", "2024:05:0\u00e9 1", ""})
        db.add("/lib/E/odd" + std::to_string(serial++) + ".JPG", {{"capture_datetime", std::string(time)}, {"rating", 2}});
    Connection& connection = db.connection();
    const SqlFragment newest{.text = std::string(query::kNewestCaptureFirst)};
    for (const SqlFragment& filter : {SqlFragment{}, SqlFragment{.text = "rating >= 1"}})
        for (MediaType media : {MediaType::both, MediaType::stillsOnly}) {
            const GalleryOptions options{.mediaType = media};
            SCOPED_TRACE(describe(filter, newest, options));
            const int64_t count = referenceCount(connection, filter, options);
            for (int64_t limit : {1, 7})
                for (int64_t offset = 8; offset <= count + 1; ++offset)
                    expectPageEqualsReference(connection, newest, filter, options, limit, offset, 7);
        }
}

// A page of the newest-first order is read with the rows around it, its duplicate groups counted
// among those; beside a run of one capture time longer than those rows (a burst of RAW+JPEG pairs
// with copies), the page is read with more rows around it, or another way. Every page across the
// runs, each way of hiding rows, with stacks whose members lie far from the page or hide behind
// their partners.
TEST(GalleryPageForms, PagesBesideALongRunOfOneCaptureTimeEqualTheWindowedStatement)
{
    testing::GalleryCatalogue db;
    const auto at = [](int minute, const char* hour = "11") {
        return "2024:06:01 " + std::string(hour) + ":" + (minute < 10 ? "0" : "") + std::to_string(minute) + ":00";
    };
    // Newest first: 20 photos, the burst, then the rest.
    for (int n = 0; n < 20; ++n)
        db.add("/lib/before/IMG_" + std::to_string(n) + ".JPG", {{"capture_datetime", at(59 - n, "13")}, {"rating", n % 2}});
    db.add("/lib/before/RAW_1.NEF", {{"capture_datetime", at(50, "13")}, {"rating", 1}});
    for (int n = 0; n < 170; ++n) {
        const std::string stem = "/lib/burst/BST_" + std::to_string(n);
        // The RAW alone is rated, so a filter on rating keeps it and not the JPEG it hides behind.
        db.add(stem + ".CR3", {{"capture_datetime", std::string("2024:06:01 12:00:00")}, {"rating", 1}});
        db.add(stem + ".JPG", {{"capture_datetime", std::string("2024:06:01 12:00:00")}});
    }
    // Copies added last sort far after the photos they copy.
    for (int n = 0; n < 170; n += 10)
        db.add("/lib/copy/BST_" + std::to_string(n) + ".JPG", {{"capture_datetime", std::string("2024:06:01 12:00:00")}});
    for (int n = 0; n < 20; ++n) {
        db.add("/lib/after/IMG_" + std::to_string(n) + ".JPG", {{"capture_datetime", at(n)}, {"rating", 1}});
        db.add("/lib/after/IMG_" + std::to_string(n) + ".NEF", {{"capture_datetime", at(n)}, {"rating", 1}});
    }
    // A shorter burst: longer than the few rows a page is first read with, shorter than the wider read.
    for (int n = 0; n < 13; ++n) {
        const std::string stem = "/lib/short/SHT_" + std::to_string(n);
        db.add(stem + ".NEF", {{"capture_datetime", std::string("2024:06:01 10:30:00")}, {"rating", n % 2}});
        db.add(stem + ".JPG", {{"capture_datetime", std::string("2024:06:01 10:30:00")}, {"rating", 1}});
    }
    db.add("/lib/copy/SHT_4.JPG", {{"capture_datetime", std::string("2024:06:01 10:30:00")}});
    db.add("/lib/undated/a.JPG");
    // Stacks: a RAW of the burst hidden behind its JPEG with a RAW that has no partner (both rated,
    // the hidden one the lower id); a RAW among the first photos with a JPEG among the last, which
    // the stack shows; a photo of the last rows with one of the first.
    const int64_t lone = db.add("/lib/lone/L_1.CR3", {{"capture_datetime", at(30)}, {"rating", 1}});
    const auto stack = [&](int64_t group, const std::vector<std::string>& paths) {
        for (const std::string& path : paths)
            db.run("INSERT INTO similar_photo_group_member (image_id, group_id, representative_id, member_rank, "
                   "algorithm_version, threshold) SELECT id, ?, ?, 0, 'v1', 0.5 FROM images WHERE file_path = ?",
                   {group, lone, path});
    };
    stack(1, {"/lib/burst/BST_0.CR3", "/lib/lone/L_1.CR3"});
    stack(2, {"/lib/before/IMG_3.JPG", "/lib/after/IMG_5.JPG", "/lib/after/IMG_5.NEF"});
    stack(3, {"/lib/before/RAW_1.NEF", "/lib/after/IMG_9.JPG"});
    Connection& connection = db.connection();
    const SqlFragment newest{.text = std::string(query::kNewestCaptureFirst)};
    const std::vector<GalleryOptions> sets = {
        {},
        {.applyDuplicateFilter = true},
        {.applyRawJpegCollapse = true},
        {.applyDuplicateFilter = true, .applyRawJpegCollapse = true, .mediaType = MediaType::stillsOnly},
        {.applyRawJpegCollapse = true, .applySimilarPhotoCollapse = true, .similarAlgorithmVersion = "v1"},
        {.applyDuplicateFilter = true, .applySimilarPhotoCollapse = true, .similarAlgorithmVersion = "v1"}};
    for (const SqlFragment& filter : {SqlFragment{}, SqlFragment{.text = "rating >= 1"}})
        for (const GalleryOptions& options : sets) {
            SCOPED_TRACE(describe(filter, newest, options));
            const int64_t count = referenceCount(connection, filter, options);
            for (int64_t limit : {7, 50})
                for (int64_t offset = 0; offset <= count; offset += 9)
                    expectPageEqualsReference(connection, newest, filter, options, limit, offset, 500);
        }
}

TEST(GalleryPageForms, AnOrderedIdListIsKeptOnlyWhileNothingChanges)
{
    testing::GalleryCatalogue db;
    fillMixedCatalogue(db);
    Connection& connection = db.connection();
    const SqlFragment order{.text = std::string(query::kNewestCaptureFirst)};
    const GalleryOptions options{.mediaType = MediaType::stillsOnly};
    ASSERT_TRUE(executeOrderedIdQuery(connection, order, {}, options, std::nullopt).ok());
    const uint64_t before = connection.changeCount();
    ASSERT_TRUE(connection.query("SELECT COUNT(*) FROM images").ok());
    executeImageRecordQuery(connection, order, {}, options, 5, 20, 10);
    EXPECT_EQ(connection.changeCount(), before);  // reads change nothing

    Expected<std::vector<int64_t>> capped = executeOrderedIdQuery(connection, order, {}, options, 3);
    Expected<std::vector<int64_t>> whole = executeOrderedIdQuery(connection, order, {}, options, std::nullopt);
    ASSERT_TRUE(capped.ok() && whole.ok());
    EXPECT_EQ(*capped, std::vector<int64_t>(whole->begin(), whole->begin() + 3));

    ASSERT_TRUE(connection.run("UPDATE images SET rating = 2 WHERE id = ?", {whole->front()}).ok());
    EXPECT_GT(connection.changeCount(), before);
    db.run("DELETE FROM images WHERE id = ?", {whole->front()});
    Expected<std::vector<int64_t>> after = executeOrderedIdQuery(connection, order, {}, options, std::nullopt);
    ASSERT_TRUE(after.ok());
    EXPECT_EQ(*after, std::vector<int64_t>(whole->begin() + 1, whole->end()));
}

TEST(GalleryPageForms, FolderCountsEqualThoseOfTheFoldersTheirPathsName)
{
    // The empty folder holds a root path beside paths without a "/" in the first catalogue, and
    // only paths without one (which count nowhere) in the second.
    const std::vector<std::vector<std::string>> catalogues = {
        {"/x.jpg", "plain.jpg", "a/rel.jpg", "/a/1.jpg", "/a/b/2.jpg", "/a/b/3.JPG", "/a/b/c/4.mov", "/a b/'q'/5.jpg",
         "/a/b/c/d/6.heic"},
        {"plain.jpg", "other.mov", "/a/1.jpg", "/a/2.mov"},
    };
    for (const std::vector<std::string>& paths : catalogues) {
        testing::GalleryCatalogue db;
        for (const std::string& path : paths)
            db.add(path, {{"is_video", path.ends_with(".mov")}});
        for (MediaType media : {MediaType::both, MediaType::stillsOnly, MediaType::videosOnly}) {
            SCOPED_TRACE(paths.front() + " " + std::to_string(static_cast<int>(media)));
            std::vector<DirectoryImageCount> expected;
            std::string sql = "SELECT SUBSTRING(file_path, 1, LENGTH(file_path) - INSTR(REVERSE(file_path), '/')) AS "
                              "folder, COUNT(*) FROM images WHERE INSTR(file_path, '/') > 0";
            if (!mediaCondition(media).empty())
                sql += " AND " + std::string(mediaCondition(media));
            Expected<Rows> rows = db.connection().query(sql + " GROUP BY folder ORDER BY folder ASC");
            ASSERT_TRUE(rows.ok());
            while (rows->next())
                expected.push_back({*rows->row().get<std::string>(0), *rows->row().get<int64_t>(1)});
            EXPECT_FALSE(expected.empty());
            EXPECT_EQ(directoryImageCounts(db.connection(), media), expected);
        }
    }
}

TEST(GalleryPageForms, RawsHideBehindTheSamePartnersAsTheRowByRowCheck)
{
    testing::GalleryCatalogue db;
    // Pairs, a RAW alone, a RAW whose partner is in another folder or differs in case, a HEIF partner, a RAW with no
    // stem, a JPEG with no stem and an unknown kind.
    for (const std::string path : {"/a/IMG_1.CR3", "/a/IMG_1.JPG", "/a/IMG_2.NEF", "/a/IMG_3.DNG", "/b/IMG_3.JPG",
                                   "/a/IMG_4.ARW", "/a/img_4.jpg", "/a/IMG_5.CR3", "/a/IMG_5.HEIC", "/a/IMG_6.MOV"})
        db.add(path);
    db.add("/a/nostem.CR3", {{"file_stem", SqlParam()}});
    db.add("/a/nostem.JPG", {{"file_stem", SqlParam()}});
    db.add("/a/odd.xyz", {{"image_kind", SqlParam()}});
    const SqlFragment rowByRow{
        .text = "SELECT id FROM images WHERE NOT (image_kind = 'raw' AND EXISTS ( SELECT 1 FROM images j WHERE "
                "j.image_kind IN ('jpeg', 'heif') AND j.file_stem = images.file_stem AND j.directory_path = "
                "images.directory_path )) ORDER BY id"};
    const std::vector<std::string> expected = rowsOf(db.connection(), rowByRow);
    EXPECT_EQ(rowsOf(db.connection(), "SELECT id FROM images " + query::baseWhere({}, true, MediaType::both) + " ORDER BY id"),
              expected);
    EXPECT_EQ(expected.size(), 11u);  // of 13: IMG_1.CR3 and IMG_5.CR3 are hidden
    // The gallery's page matches the partners in its own read.
    std::vector<std::string> paged;
    for (const ImageRecord& record :
         executeImageRecordQuery(db.connection(), SqlFragment{.text = std::string(query::kNewestCaptureFirst)}, {},
                                 {.applyRawJpegCollapse = true}, 50, 0))
        paged.push_back("{'id': " + std::to_string(record.id) + "}");
    std::sort(paged.begin(), paged.end(), [](const std::string& a, const std::string& b) {
        return std::stoll(a.substr(7)) < std::stoll(b.substr(7));
    });
    EXPECT_EQ(paged, expected);
}

}  // namespace
}  // namespace ovelmere::core
