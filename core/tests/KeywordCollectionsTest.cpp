// Collection and colour-label switches on keyword rows, keyed by label at any level.
#include "keywords/KeywordCollections.h"

#include <gtest/gtest.h>

#include "CurationCatalogueFixture.h"
#include "keywords/KeywordReads.h"

namespace ovelmere::core {
namespace {

using V = std::vector<std::string>;

class KeywordCollections : public testing::CurationCatalogue {};

TEST_F(KeywordCollections, AddSwitchesAnExistingRowOrMakesARootRow)
{
    const int64_t seven = photo("/p/7.jpg");
    const int64_t hiddenOnly = photo("/p/h.jpg");
    keywordRow(seven, "Travel");
    keywordRow(seven, "Travel/Trips");
    keywordRow(hiddenOnly, "Trips", 0);

    // The labels clean to Trips once.
    EXPECT_EQ(addImagesToCollections({seven}, {"Trips", " Trips ", "", "a\x1f" "b"}), 1u);
    EXPECT_EQ(count("SELECT COUNT(*) FROM keyword WHERE image_id = ?", {seven}), 2);
    EXPECT_EQ(collectionLabels(), V{"Trips"});
    EXPECT_EQ(addImagesToCollections({seven}, {"Trips"}), 0u);

    EXPECT_EQ(addImagesToCollections({hiddenOnly}, {"Trips"}), 1u);
    EXPECT_EQ(rowsOf(hiddenOnly), (V{"Trips:0:1", "Trips:1:1"}));
    EXPECT_TRUE(value<bool>("SELECT collection FROM keyword WHERE image_id = ? AND status = 1", {hiddenOnly}));

    EXPECT_EQ(addImagesToCollections({}, {"Trips"}), 0u);
    EXPECT_EQ(addImagesToCollections({seven}, {"  "}), 0u);
}

TEST_F(KeywordCollections, RemoveClearsTheSwitchButKeepsTheKeyword)
{
    const int64_t seven = photo("/p/7.jpg");
    EXPECT_EQ(addImagesToCollections({seven}, {"Trips", "Best"}), 2u);
    exec("UPDATE keyword SET status = 0 WHERE label = 'Best'");
    // Listing ignores status: a hidden member still names its collection.
    EXPECT_EQ(collectionLabels(), (V{"Best", "Trips"}));
    EXPECT_EQ(removeImagesFromCollections({seven}, {"Trips", "Best"}), 2u);
    EXPECT_TRUE(collectionLabels().empty());
    ASSERT_EQ(keywordsForImage(seven).size(), 1u);
    EXPECT_EQ(keywordsForImage(seven)[0].label, "Trips");
}

TEST_F(KeywordCollections, ColourLabelsFollowTheSameRules)
{
    const int64_t a = photo("/p/a.jpg");
    const int64_t b = photo("/p/b.jpg");
    const int64_t video = photo("/p/v.mov", "other", true);
    keywordRow(a, "Labels/Rot");
    EXPECT_EQ(assignColorKeywordForIds({a, b}, " Rot "), 2u);
    EXPECT_EQ(rowsOf(b), (V{"Rot:1:1"}));
    EXPECT_EQ(count("SELECT COUNT(*) FROM keyword WHERE color AND label = 'Rot'"), 2);
    EXPECT_EQ(assignColorKeywordForIds({a, b}, "Rot"), 0u);

    keywordRow(video, "Rot", 0);
    EXPECT_EQ(assignColorKeywordForIds({video}, "Rot"), 1u);
    EXPECT_TRUE(value<bool>("SELECT is_video FROM keyword WHERE image_id = ? AND status = 1", {video}));

    EXPECT_EQ(assignColorKeywordForIds({a}, "R\x1fot"), 0u);
    EXPECT_EQ(assignColorKeywordForIds({a}, "   "), 0u);
    EXPECT_EQ(count("SELECT COUNT(*) FROM keyword"), 4);
}

}  // namespace
}  // namespace ovelmere::core
