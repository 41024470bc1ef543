/*
 * Builds small Photos databases with a fixture, opens them with the reader and compares the text
 * of its schema report. Each test closes the fixture before opening the reader and then checks the
 * report as lines or as a whole. Many expectations name a line by its position, so adding,
 * removing or reordering report lines means adjusting those numbers.
 */
#include "app/applephotos/ApplePhotosLibraryReader.h"

#include <sstream>

#include <gtest/gtest.h>

#include "app/applephotos/testing/PhotosLibraryFixture.h"
#include "platform/testing/TempDir.h"

namespace ovelmere {
namespace {

using testing::FixtureAsset;
using testing::PhotosLibraryFixture;

// A newline at the end of the text yields no extra empty line, so back() is the last line with its
// text; blank lines in between are kept.
std::vector<std::string> linesOf(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream stream(text);
    for (std::string line; std::getline(stream, line);)
        lines.push_back(line);
    return lines;
}

TEST(ApplePhotosSchemaReport, DescribesResolvedColumnsTablesAndExclusion)
{
    testing::TempDir dir;
    PhotosLibraryFixture library(dir.path());
    library.addAsset({.pk = 1, .fileName = "a.jpg"});
    // The slash makes instr return 2 instead of 0, so this asset fails the predicate and is the
    // one excluded. The first asset keeps the fixture's default directory and stays eligible.
    library.addAsset({.pk = 2, .directory = "A/B", .fileName = "b.jpg"});
    library.close();
    auto opening = ApplePhotosLibraryReader::open(library.library());
    ASSERT_TRUE(opening.reader);
    const auto lines = linesOf(opening.reader->schemaReport());
    ASSERT_GE(lines.size(), 10u);
    EXPECT_EQ(lines[0], "[applePhotos schema] enrichment columns resolved:");
    EXPECT_EQ(lines[1], "    tz_offset \u2190 aaa.\"ZTIMEZONEOFFSET\"");
    EXPECT_EQ(lines[5], "    focal_length \u2190 ext.\"ZFOCALLENGTH\"");
    EXPECT_EQ(lines[12], "[applePhotos schema] ZKEYWORD (2): ZTITLE, Z_PK");
    EXPECT_EQ(lines[14], "[applePhotos schema] join Z_1KEYWORDS: Z_1ASSETATTRIBUTES, Z_52KEYWORDS");
    EXPECT_EQ(lines[15], "[applePhotos schema] join Z_28ASSETS: Z_28ALBUMS, Z_3ASSETS");
    EXPECT_EQ(lines[16], "[applePhotos schema] shared-album exclusion: 1 eligible, 1 excluded (multi-component "
                         "ZDIRECTORY), predicate: instr(ZASSET.ZDIRECTORY, '/') = 0");
    EXPECT_EQ(lines.back(), "[applePhotos schema] discriminator probe: no ZSAVEDASSETTYPE and no scope-like ZASSET "
                            "column in this schema \u2014 shape is the only signal available.");
}

TEST(ApplePhotosSchemaReport, ListsAtMostFortyDiscriminatorCombinations)
{
    testing::TempDir dir;
    PhotosLibraryFixture library(dir.path());
    library.exec("ALTER TABLE ZASSET ADD COLUMN ZSAVEDASSETTYPE INTEGER");
    library.exec("ALTER TABLE ZASSET ADD COLUMN ZLIBRARYSCOPE INTEGER");
    for (int i = 1; i <= 45; ++i)
        library.addAsset({.pk = i, .fileName = "p" + std::to_string(i) + ".jpg"});
    // The primary keys 1 to 45 are unique, so this makes 45 combinations of one asset each, five
    // more than the report lists. That is why a combination line ends in a count of 1.
    library.exec("UPDATE ZASSET SET ZSAVEDASSETTYPE = Z_PK, ZLIBRARYSCOPE = NULL");
    library.close();
    auto opening = ApplePhotosLibraryReader::open(library.library());
    ASSERT_TRUE(opening.reader);
    const auto lines = linesOf(opening.reader->schemaReport());
    size_t probeAt = 0;
    // The bound lets a missing probe line end in the assertion below instead of a read past the
    // end.
    while (probeAt < lines.size() && lines[probeAt].find("discriminator probe columns") == std::string::npos)
        ++probeAt;
    ASSERT_LT(probeAt, lines.size());
    EXPECT_EQ(lines[probeAt], "[applePhotos schema] discriminator probe columns: ZSAVEDASSETTYPE, ZLIBRARYSCOPE");
    EXPECT_TRUE(lines[probeAt + 1].starts_with("[applePhotos schema]     single-component \u00b7 ZSAVEDASSETTYPE="));
    EXPECT_TRUE(lines[probeAt + 1].ends_with(" ZLIBRARYSCOPE=NULL \u00b7 1"));
    // The lines before the probe, its heading, forty combinations and the closing note about the
    // omitted ones.
    EXPECT_EQ(lines.size(), probeAt + 1 + 40 + 1);
    EXPECT_EQ(lines.back(), "[applePhotos schema]     \u2026 further combinations omitted");
    // Stopping at the limit with rows left over must not be taken for a failed read.
    EXPECT_FALSE(opening.reader->hadReadFailure());
}

TEST(ApplePhotosSchemaReport, CountsZeroForAnEmptyLibrary)
{
    testing::TempDir dir;
    PhotosLibraryFixture library(dir.path());
    // With this column the probe has something to cross. Without it the report would end in the
    // "no ZSAVEDASSETTYPE" line, as in the first test.
    library.exec("ALTER TABLE ZASSET ADD COLUMN ZSAVEDASSETTYPE INTEGER");
    library.close();
    auto opening = ApplePhotosLibraryReader::open(library.library());
    ASSERT_TRUE(opening.reader);
    const std::string report = opening.reader->schemaReport();
    EXPECT_NE(report.find("shared-album exclusion: 0 eligible, 0 excluded"), std::string::npos);
    EXPECT_EQ(linesOf(report).back(), "[applePhotos schema]     (no eligible assets to cross)");
}

}  // namespace
}  // namespace ovelmere
