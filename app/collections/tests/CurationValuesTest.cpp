/*
 * Pins down how catalogue text becomes color labels and photo flags and back, and which title a
 * face search subject shows. The first two tests cover reading and writing of the tokens, where an
 * absent value stands for no label or no flag. The last one builds subjects from two kinds of
 * seed, a face group and a manual region, and checks the title with and without a refusal.
 */
#include "app/collections/CurationLabels.h"
#include "app/collections/FaceSearchSubject.h"

#include <gtest/gtest.h>

using namespace ovelmere;

TEST(CurationLabelsTest, ReadTheCatalogueTokensExactly)
{
    struct Case {
        std::optional<std::string> token;
        ColorLabel label;
        PhotoFlag flag;
    };
    // Each token goes through both readers, so a label word must leave the flag alone and the
    // other way round: "reject" sets the flag and gives no label.
    const Case cases[] = {
        {"purple", ColorLabel::purple, PhotoFlag::unflagged},
        {"Purple", ColorLabel::none, PhotoFlag::unflagged},
        {" red", ColorLabel::none, PhotoFlag::unflagged},
        {"orange", ColorLabel::none, PhotoFlag::unflagged},
        {"", ColorLabel::none, PhotoFlag::unflagged},
        {std::nullopt, ColorLabel::none, PhotoFlag::unflagged},
        {"reject", ColorLabel::none, PhotoFlag::reject},
        {"rejected", ColorLabel::none, PhotoFlag::unflagged},
        {"pick", ColorLabel::none, PhotoFlag::pick},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.token.value_or("(absent)"));
        EXPECT_EQ(colorLabelFromCatalogueToken(c.token), c.label);
        EXPECT_EQ(photoFlagFromCatalogueToken(c.token), c.flag);
    }
}

TEST(CurationLabelsTest, WriteNoValueForNoLabelAndRoundTripTheRest)
{
    EXPECT_EQ(catalogueToken(ColorLabel::none), std::nullopt) << "absent, never an empty text";
    EXPECT_EQ(catalogueToken(PhotoFlag::unflagged), std::nullopt);
    // The empty values take part too: none is written as absent, and absent reads back as none.
    for (ColorLabel label : {ColorLabel::none, ColorLabel::red, ColorLabel::yellow, ColorLabel::green, ColorLabel::blue,
                             ColorLabel::purple})
        EXPECT_EQ(colorLabelFromCatalogueToken(catalogueToken(label)), label);
    for (PhotoFlag flag : {PhotoFlag::unflagged, PhotoFlag::pick, PhotoFlag::reject})
        EXPECT_EQ(photoFlagFromCatalogueToken(catalogueToken(flag)), flag);
}

TEST(FaceSearchSubjectTest, TitlesFollowTheSeedAndTheRefusal)
{
    struct Case {
        const char* what;
        FaceSearchSubjectSeed seed;
        bool refused;
        std::string title;
    };
    // A stored name wins over the assigned person, but a blank one does not count. With a refusal,
    // " Dana " is shown only when the seed's last field is true; otherwise the title falls back to
    // "Selected Face".
    const Case cases[] = {
        {"stored name, trimmed", FaceGroupSeed{std::nullopt, "  Dana \n", false}, false, "Dana"},
        {"refused, no existing person", FaceGroupSeed{std::nullopt, " Dana ", false}, true, "Selected Face"},
        {"refused, existing person", FaceGroupSeed{std::nullopt, " Dana ", true}, true, "Dana"},
        {"blank name, assigned person as stored", FaceGroupSeed{"Ravi ", "   ", false}, false, "Ravi "},
        {"no names", FaceGroupSeed{}, false, "Selected Face"},
        {"typed region name", ManualRegionSeed{"  Kim "}, false, "Kim"},
        {"typed region name, refused", ManualRegionSeed{"Kim"}, true, "Manual Face"},
        {"blank region name", ManualRegionSeed{" "}, false, "Manual Face"},
        {"no region name", ManualRegionSeed{}, false, "Manual Face"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ((FaceSearchSubjectQuery{c.seed, c.refused}.displayTitle()), c.title);
    }
    // Equality looks at the raw text: both seeds would be titled "Kim", yet they differ by one
    // leading space.
    EXPECT_NE(FaceSearchSubjectSeed(ManualRegionSeed{"Kim"}), FaceSearchSubjectSeed(ManualRegionSeed{" Kim"}));
}
