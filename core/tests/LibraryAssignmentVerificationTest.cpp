// Proof that keyword, collection and colour assignments and RAW+JPEG mirrors are committed.
#include "saved_work/LibraryAssignmentVerification.h"
#include "support/UnicodeText.h"

#include <gtest/gtest.h>

#include "OpenCatalogueFixture.h"

namespace ovelmere::core {
namespace {

// Joins the levels of a keyword path. A label that contains it is refused, because it could not be
// told from two levels.
const std::string kSep = "\x1f";

class LibraryAssignments : public testing::OpenCatalogue {
protected:
    void photo(int64_t id, const std::string& stem, const std::string& kind)
    {
        // All photos share one folder, so the same stem with kinds raw and jpeg makes a mirrored
        // pair.
        addPhoto({.path = "/a/" + stem + "." + kind, .kind = kind, .id = id});
    }
    void keyword(int64_t image, const std::string& label, const std::string& path, int status = 1, bool collection = false)
    {
        exec("INSERT INTO keyword (image_id, label, path, status, collection) VALUES (?, ?, ?, ?, ?)",
            {image, label, path, status, collection});
    }
};

TEST_F(LibraryAssignments, KeywordPathsNeedEveryAncestorOnEveryPhoto)
{
    photo(5, "a", "jpeg");
    photo(7, "b", "jpeg");
    for (int64_t id : {5, 7}) {
        keyword(id, "People", "People");
        keyword(id, "Anna", "People" + kSep + "Anna");
    }
    // For a keyword path the labels are successive levels, not separate keywords: each photo needs
    // the rows People and People\x1fAnna. The repeated id 5 and the spaces around Anna make no
    // difference.
    EXPECT_TRUE(verifyLibraryAssignments({5, 5, 7}, {"People", "  Anna "}, LibraryAssignmentKind::keywordPath).verified);
    // With no photos there is nothing to prove, so even an empty label list passes. With a photo,
    // the same empty list is an error, as the cases below show.
    EXPECT_TRUE(verifyLibraryAssignments({}, {}, LibraryAssignmentKind::color).verified);

    // Photo 7 keeps its leaf row and photo 5 keeps both rows, so a single missing ancestor on one
    // photo is enough to fail the whole check.
    exec("DELETE FROM keyword WHERE image_id = 7 AND path = 'People'");
    const auto missing = verifyLibraryAssignments({5, 7}, {"People", "Anna"}, LibraryAssignmentKind::keywordPath);
    EXPECT_FALSE(missing.verified);
    EXPECT_EQ(missing.error, "Some library assignments are missing from committed catalog state");

    struct Case { std::vector<std::string> labels; LibraryAssignmentKind kind; const char* error; };
    const Case invalid[] = {
        {{"People", "   "}, LibraryAssignmentKind::keywordPath, "Keyword path is empty or invalid"},
        {{}, LibraryAssignmentKind::keywordPath, "Keyword path is empty or invalid"},
        {{" "}, LibraryAssignmentKind::collection, "Assignment labels are empty or invalid"},
        {{"a" + kSep + "b"}, LibraryAssignmentKind::color, "Assignment labels are empty or invalid"},
    };
    for (const Case& c : invalid)
        EXPECT_EQ(verifyLibraryAssignments({5}, c.labels, c.kind).error, c.error);
}

// A row must be active and marked as a collection at once: Hidden lacks the first condition and
// Plain the second.
TEST_F(LibraryAssignments, CollectionsCountOnlyActiveCollectionRows)
{
    photo(1, "a", "jpeg");
    keyword(1, "Trip", "Trip", 1, true);
    keyword(1, "Hidden", "Hidden", 0, true);
    keyword(1, "Plain", "Plain", 1, false);
    EXPECT_TRUE(verifyLibraryAssignments({1}, {"Trip"}, LibraryAssignmentKind::collection).verified);
    EXPECT_FALSE(verifyLibraryAssignments({1}, {"Hidden"}, LibraryAssignmentKind::collection).verified);
    EXPECT_FALSE(verifyLibraryAssignments({1}, {"Plain"}, LibraryAssignmentKind::collection).verified);
}

TEST_F(LibraryAssignments, MirroredPairsCountHiddenRowsAndLookAtPartnersOutsideTheList)
{
    photo(1, "img", "raw");
    photo(2, "img", "jpeg");
    photo(3, "other", "jpeg");
    keyword(1, "Trip", "Trip");
    keyword(2, "Trip", "Trip", 0);
    keyword(3, "Solo", "Solo");
    // Photo 2 is not in the list but is looked up as the partner of photo 1. Its hidden Trip row
    // still counts as mirrored.
    EXPECT_TRUE(verifyMirroredKeywordPairs({1}).verified);
    keyword(1, "Extra", "Extra");
    const auto unmirrored = verifyMirroredKeywordPairs({1});
    EXPECT_FALSE(unmirrored.verified);
    EXPECT_EQ(unmirrored.error, "Some RAW/JPEG keyword pairs remain unmirrored");
    // Extra is on photo 1, yet asking about photo 2 fails too, so the pair is compared in both
    // directions.
    EXPECT_FALSE(verifyMirroredKeywordPairs({2}).verified);
    // A photo without a partner has nothing to mirror and passes.
    EXPECT_TRUE(verifyMirroredKeywordPairs({3}).verified);
}

TEST(TrimUnicodeWhiteSpace, TrimsBothEndsOnly)
{
    // The ends hold a no-break space (U+00A0), a tab and an ideographic space (U+3000), which span
    // several UTF-8 bytes in two cases. The space inside the name stays.
    EXPECT_EQ(trimUnicodeWhiteSpace("\xc2\xa0 Anna Lee\t\xe3\x80\x80"), "Anna Lee");
    EXPECT_EQ(trimUnicodeWhiteSpace("   "), "");
    EXPECT_EQ(trimUnicodeWhiteSpace("\xe2\x80\x8b"), "\xe2\x80\x8b");  // zero-width space is not white space
}

}  // namespace
}  // namespace ovelmere::core
