// The gallery page read top-first answers exactly what the whole-catalogue window statement
// answers, on a catalogue with duplicates, RAW+JPEG pairs, videos, undated photos and ties.
#include "lib/GalleryQuery.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "GalleryCatalogueFixture.h"
#include "lib/CatalogueSummaries.h"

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

TEST(GalleryPageForms, TheTopFirstPageEqualsTheWindowedStatement)
{
    testing::GalleryCatalogue db;
    int serial = 0;
    const auto photo = [&](const std::string& folder, const std::string& name, std::vector<testing::Column> columns) {
        columns.push_back({"created_timestamp", int64_t{1'700'000'000 + (serial++ % 5)}});  // ties
        db.add("/lib/" + folder + "/" + name, std::move(columns));
    };
    for (int day = 1; day <= 12; ++day) {
        const std::string when = "2024:05:" + std::string(day < 10 ? "0" : "") + std::to_string(day) + " 10:00:00";
        const std::string stem = "IMG_" + std::to_string(day);
        // A RAW+JPEG pair, a copy of the JPEG in another folder (a duplicate group), one in another
        // case of its stem (the same group), and a photo of another camera at the same time.
        photo("A", stem + ".CR3", {{"capture_datetime", when}, {"camera_model", "R5"}, {"rating", day % 5}});
        photo("A", stem + ".JPG", {{"capture_datetime", when}, {"camera_model", "R5"}, {"pixel_width", 6000}});
        photo("B", stem + ".JPG", {{"capture_datetime", when}, {"camera_model", "R5"}, {"pixel_width", 6000}});
        photo("C", "img_" + std::to_string(day) + ".jpg", {{"capture_datetime", when}, {"camera_model", "R5"}, {"pixel_width", 6000}});
        photo("D", stem + ".JPG", {{"capture_datetime", when}, {"camera_model", "Z9"}});
        photo("V", "clip" + std::to_string(day) + ".MOV", {{"capture_datetime", when}, {"is_video", true}});
        photo("U", "undated" + std::to_string(day) + ".JPG", {{"rating", day % 3}});  // no capture time
    }
    const std::vector<SqlFragment> filters = {
        SqlFragment{},
        SqlFragment{.text = "rating >= 1"},
        [] {
            SqlFragment folder{.text = "directory_path = "};
            folder.bind(std::string("/lib/A"));
            return folder;
        }(),
    };
    const std::vector<SqlFragment> orders = {
        SqlFragment{.text = std::string(query::kNewestCaptureFirst)},
        SqlFragment{.text = "rating DESC NULLS LAST, " + std::string(query::kNewestCaptureFirst)},
    };
    std::vector<GalleryOptions> optionSets;
    for (bool collapse : {false, true})
        for (MediaType media : {MediaType::both, MediaType::stillsOnly, MediaType::videosOnly})
            optionSets.push_back({.applyRawJpegCollapse = collapse, .mediaType = media});
    optionSets.push_back({.applyDuplicateFilter = true});

    for (const SqlFragment& filter : filters)
        for (const SqlFragment& order : orders)
            for (const GalleryOptions& options : optionSets)
                for (const auto& [limit, offset] : std::vector<std::pair<int64_t, int64_t>>{{7, 0}, {7, 14}, {50, 0}, {5, 80}}) {
                    SCOPED_TRACE(filter.text + " | " + order.text + " | limit " + std::to_string(limit) + " offset " +
                                 std::to_string(offset) + " | collapse " + std::to_string(options.applyRawJpegCollapse) +
                                 " media " + std::to_string(static_cast<int>(options.mediaType)) + " duplicates " +
                                 std::to_string(options.applyDuplicateFilter));
                    SqlFragment reference = query::gallerySelect(order, filter, options, false);
                    reference.params.emplace_back(limit);
                    reference.params.emplace_back(offset);
                    const std::vector<std::string> expected = rowsOf(db.connection(), reference);
                    EXPECT_EQ(rowsOf(db.connection(), query::galleryPageSelect(order, filter, options, limit, offset)), expected);
                }
}

TEST(GalleryPageForms, FolderCountsEqualThoseOfTheFoldersTheirPathsName)
{
    testing::GalleryCatalogue db;
    for (const std::string path : {"/x.jpg", "/a/1.jpg", "/a/b/2.jpg", "/a/b/3.JPG", "/a/b/c/4.mov", "/a b/'q'/5.jpg",
                                    "/a/b/c/d/6.heic"})
        db.add(path, {{"is_video", path.ends_with(".mov")}});
    for (MediaType media : {MediaType::both, MediaType::stillsOnly, MediaType::videosOnly}) {
        std::vector<DirectoryImageCount> expected;
        std::string sql = "SELECT SUBSTRING(file_path, 1, LENGTH(file_path) - INSTR(REVERSE(file_path), '/')) AS folder, "
                          "COUNT(*) FROM images WHERE INSTR(file_path, '/') > 0";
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
}

}  // namespace
}  // namespace ovelmere::core
