#include "app/gallery/header/GalleryQueryHeaderStatus.h"

#include <QLocale>
#include <gtest/gtest.h>

using namespace ovelmere;

namespace {

coreapi::ImageRecord photo(int64_t id, std::string path)
{
    coreapi::ImageRecord record;
    record.id = id;
    record.filePath = std::move(path);
    return record;
}

}  // namespace

TEST(GalleryQueryHeaderStatus, CountsCapsAndNouns)
{
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    QueryHeaderInputs inputs{.uncappedMatchCount = 900, .matchDisplayCap = 300, .mediaType = coreapi::MediaType::stillsOnly};
    QueryHeaderStatus status = queryHeaderStatus(inputs);
    EXPECT_EQ(status.countPhrase, "best 300 of 900 photos");
    EXPECT_EQ(status.countCapHelp, "Showing the best 300 of 900 matches.");

    inputs.matchDisplayCap = 900;
    status = queryHeaderStatus(inputs);
    EXPECT_EQ(status.countPhrase, "900 photos") << "a cap at the count is no cap";
    EXPECT_TRUE(status.countCapHelp.isEmpty());

    struct Case { uint64_t count; coreapi::MediaType media; const char* phrase; };
    const Case cases[] = {
        {1, coreapi::MediaType::stillsOnly, "1 photo"},
        {1, coreapi::MediaType::both, "1 photo or video"},
        {1204, coreapi::MediaType::videosOnly, "1,204 photos and videos"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.phrase);
        EXPECT_EQ(queryHeaderStatus({.uncappedMatchCount = c.count, .mediaType = c.media}).countPhrase, c.phrase);
    }
    EXPECT_FALSE(queryHeaderStatus({}).countPhrase);
}

TEST(GalleryQueryHeaderStatus, SeedOnlyWhenTheResultsAreTheSeedAndItsPartner)
{
    QueryHeaderInputs inputs{.similarMembershipCount = 2, .similarSeedID = 7};
    inputs.pageImages = {photo(7, "/p/IMG_1.CR3"), photo(8, "/p/IMG_1.JPG")};
    EXPECT_TRUE(queryHeaderStatus(inputs).seedOnly);

    inputs.pageImages[1] = photo(8, "/p/IMG_2.JPG");
    EXPECT_FALSE(queryHeaderStatus(inputs).seedOnly) << "another name";

    inputs.pageImages = {photo(8, "/p/IMG_1.JPG")};
    inputs.similarMembershipCount = 1;
    EXPECT_FALSE(queryHeaderStatus(inputs).seedOnly) << "seed path unknown";
    inputs.seedPathsByID[7] = "/p/IMG_1.CR3";
    EXPECT_TRUE(queryHeaderStatus(inputs).seedOnly) << "the stored seed path serves";

    inputs.faceSearchTitle = "All Photos · Anna · 1 photo";
    inputs.faceSearchResultIDs = {8};
    inputs.similarStackSummaries[8] = {.imageId = 8, .groupId = 1, .logicalCount = 3, .physicalCount = 3};
    EXPECT_FALSE(queryHeaderStatus(inputs).seedOnly) << "a page photo heads a stack of several";
}

TEST(GalleryQueryHeaderStatus, TheSeedIsThatOfTheLastSemanticCondition)
{
    const coreapi::QueryPredicate similar{.kind = "similar_to", .value = std::string("7")};
    const coreapi::QueryPredicate words{.kind = "looks_like", .value = std::string("red car")};
    const coreapi::QueryPredicate flag{.kind = "flag", .value = std::string("pick")};
    EXPECT_EQ(similarSeedOf({words, similar, flag}), std::optional<int64_t>(7));
    EXPECT_EQ(similarSeedOf({similar, words}), std::nullopt) << "a later description search decides";
    EXPECT_EQ(similarSeedOf({similar, {.kind = "similar_to"}}), std::nullopt) << "the last one names no seed";
    EXPECT_EQ(similarSeedOf({{.kind = "similar_to", .value = std::string("seven")}}), std::nullopt);
}
