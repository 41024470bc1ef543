/*
 * Checks the small pure functions that word a face search and prepare its input: titles, photo
 * counts, threshold help, seed batches, name keys and the photo ids of a match list. No catalogue
 * or view is needed, since each function is called with values and its return value compared. The
 * cases sit on the edges of the rules: no groups, one group, blank names, a short last batch and
 * repeated photos.
 */
#include "app/gallery/faces/FaceSearchValues.h"

#include <QLocale>
#include <gtest/gtest.h>

using namespace ovelmere;

namespace {

// Holds a single seed face whatever the test, so a title saying "5 Faces" can only have its number
// from the count passed in.
FaceRecognitionSeedGroup group(bool named, FaceSearchSubjectSeed seed)
{
    return {.seedFaceObservationIDs = {1}, .isNamedPerson = named, .subjectSeed = std::move(seed),
            .explicitSeedFaceObservationIDs = {1}};
}

}  // namespace

TEST(FaceSearchValues, SubjectsTitleCountsPeopleOrFaces)
{
    const auto anna = group(true, FaceGroupSeed{"Anna", std::nullopt, true});
    const auto ben = group(true, FaceGroupSeed{std::nullopt, "Ben", false});
    const auto cleo = group(true, FaceGroupSeed{"Cleo", "Cleo", true});
    const auto stranger = group(false, FaceGroupSeed{});
    EXPECT_EQ(faceSearchSubjectsTitle({}, 4, true, false), "Selected Face");
    EXPECT_EQ(faceSearchSubjectsTitle({ben}, 1, true, false), "Ben") << "one group: its own title, no suffix";
    EXPECT_EQ(faceSearchSubjectsTitle({anna, ben, cleo}, 3, true, false), "3 People \u00B7 All Together");
    // One unnamed group is enough to turn "People" into "Faces", and the number is then the 5
    // faces passed, not the 2 groups.
    EXPECT_EQ(faceSearchSubjectsTitle({anna, stranger}, 5, false, false), "5 Faces \u00B7 Any Selected");
    EXPECT_EQ(faceSearchSubjectsTitle({anna, ben}, 2, true, true), "2 Faces \u00B7 All Together")
        << "with naming refused, Ben was matched to no existing person";
    EXPECT_EQ(faceSearchSubjectsTitle({anna, stranger}, 1200, false, false), "1200 Faces \u00B7 Any Selected");
}

TEST(FaceSearchValues, TitleCountReplacesWhatFollowsTheLastSeparator)
{
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    EXPECT_EQ(faceSearchTitleWithCount("All Photos \u00B7 3 People \u00B7 All Together \u00B7 12 photos", 1),
              "All Photos \u00B7 3 People \u00B7 All Together \u00B7 1 photo");
    EXPECT_EQ(faceSearchTitleWithCount("Anna", 1204), "Anna \u00B7 1,204 photos");
    // The base already contains a separator, and "Anna" after it has to stay, so the count is
    // appended here and replaces nothing.
    EXPECT_EQ(faceSearchTitleForBase("All Photos \u00B7 Anna", 0), "All Photos \u00B7 Anna \u00B7 0 photos");
}

TEST(FaceSearchValues, ThresholdHelpStatesTheThresholdTheSearchUses)
{
    EXPECT_EQ(faceSearchThresholdHelp(FaceRecognitionSearchBreadth::wide), "Cosine threshold 0.93");
    EXPECT_EQ(faceSearchThresholdHelp(FaceRecognitionSearchBreadth::medium), "Cosine threshold 0.95");
    EXPECT_EQ(faceSearchThresholdHelp(FaceRecognitionSearchBreadth::narrow), "Cosine threshold 0.975");
}

TEST(FaceSearchValues, SeedBatchesHoldAtMostTwentyFiveFaces)
{
    std::vector<int64_t> ids(60);
    for (size_t index = 0; index < ids.size(); ++index)
        ids[index] = static_cast<int64_t>(index);
    // 60 ids split into 25, 25 and 10, so the third batch starts at id 50.
    const auto batches = referenceFaceBatches(ids);
    ASSERT_EQ(batches.size(), 3u);
    EXPECT_EQ(batches[0].size(), 25u);
    EXPECT_EQ(batches[2].size(), 10u);
    EXPECT_EQ(batches[2].front(), 50);
    EXPECT_TRUE(referenceFaceBatches({}).empty());
}

TEST(FaceSearchValues, NamesCompareByTheirWordsWithoutCase)
{
    EXPECT_EQ(personNameKey("  Anna \t  Maria\nLopez "), "anna maria lopez");
    EXPECT_EQ(personNameKey("Anna\u00A0Maria"), "anna maria") << "a no-break space separates words too";
    EXPECT_EQ(trimmedName(std::string(" \n ")), std::nullopt);
    EXPECT_EQ(trimmedName(std::string("  Anna ")), "Anna");
    std::vector<coreapi::FaceSearchMatchRecord> matches = {{5, 1, 1, 0, 0.9}, {3, 2, 1, 0, 0.8}, {5, 3, 1, 1, 0.7}};
    // Photo 5 matched twice and is kept at its first place; the ids are not sorted.
    EXPECT_EQ(uniqueImageIDs(matches), (std::vector<int64_t>{5, 3}));
}
