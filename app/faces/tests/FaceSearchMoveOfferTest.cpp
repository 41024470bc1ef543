/*
 * Covers the offer to move faces that already carry another person's name to the person being
 * named, and the helpers that group owners, word the message and merge saved people. The offer
 * filters the chosen faces against their owner records, then the remaining owners are counted and
 * listed in the message. Most checks pass an explicit locale, while ownerGroups takes none and
 * follows the default one.
 */
#include "app/faces/FaceSearchMoveOffer.h"

#include <QLocale>
#include <gtest/gtest.h>

namespace ovelmere::faces {
namespace {

// Fixed so that the expected text, such as 1,234 with its comma, does not depend on the machine's
// settings.
const QLocale kEnglish(QLocale::English, QLocale::UnitedStates);

TEST(FaceSearchMoveOffer, OffersTheFacesLeftWithOtherPeopleNamingTheirOwners)
{
    // Face 13 already belongs to target 7 and drops out. That leaves 11, 12 and 14, hence Move 3,
    // with two for Bob and one for Cy.
    const auto offer = makeFaceSearchMoveOffer(
        7, "Ann", {11, 12, 13, 14}, {{11, 3, "Bob"}, {12, 3, "Bob"}, {13, 7, "Ann"}, {14, 5, "Cy"}}, {}, kEnglish);
    ASSERT_TRUE(offer);
    EXPECT_EQ(offer->faceObservationIDs, (std::vector<int64_t>{11, 12, 14}));
    EXPECT_EQ(offer->messageText, "3 of these faces are already named as someone else (Bob 2, Cy 1).");
    EXPECT_EQ(offer->moveButtonTitle, "Move 3 to Ann");

    const auto one = makeFaceSearchMoveOffer(7, "Ann", {21}, {{21, 3, "Bob"}}, {}, kEnglish);
    ASSERT_TRUE(one);
    EXPECT_EQ(one->messageText, "1 of these faces is already named as someone else (Bob 1).");
    EXPECT_EQ(one->moveButtonTitle, "Move 1 to Ann");
}

TEST(FaceSearchMoveOffer, SkipsExplicitFacesFacesWithoutOwnersAndTheTargetsOwn)
{
    // Face 1 has no owner record and face 2 is in the explicit list, so nothing is left and no
    // offer is made.
    EXPECT_FALSE(makeFaceSearchMoveOffer(7, "Ann", {1, 2}, {{2, 3, "Bob"}}, {2}, kEnglish));
    // A positive target id: another person of the same name is offered; the target's own face is not.
    const auto byID = makeFaceSearchMoveOffer(7, "Ann", {1, 2}, {{1, 9, "Ann"}, {2, 7, "Ann"}}, {}, kEnglish);
    ASSERT_TRUE(byID);
    EXPECT_EQ(byID->faceObservationIDs, std::vector<int64_t>{1});
    // No stored target: names compare by key.
    EXPECT_FALSE(makeFaceSearchMoveOffer(0, "Ann Lee", {1}, {{1, 4, "  ann   LEE "}}, {}, kEnglish));
    // Two owner records for one face: the first counts.
    const auto first = makeFaceSearchMoveOffer(7, "Ann", {1}, {{1, 3, "Bob"}, {1, 7, "Ann"}}, {}, kEnglish);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->messageText, "1 of these faces is already named as someone else (Bob 1).");
}

TEST(FaceSearchMoveOffer, OwnerGroupsAndLongLists)
{
    // Larger groups come first and ties go by name, which puts Ann before Cy although Cy is listed
    // earlier.
    EXPECT_EQ(ownerGroups({{1, 1, "Cy"}, {2, 2, "Bob"}, {3, 2, "Bob"}, {4, 2, "Bob"}, {5, 3, "Ann"}}),
              (std::vector<std::pair<std::string, int64_t>>{{"Bob", 3}, {"Ann", 1}, {"Cy", 1}}));
    // Digits compare as numbers, so Face 2 precedes Face 10.
    EXPECT_EQ(ownerGroups({{1, 1, "Face 10"}, {2, 2, "Face 2"}}),
              (std::vector<std::pair<std::string, int64_t>>{{"Face 2", 1}, {"Face 10", 1}}));
    // Groups follow the person id: ids 9 and 4 share a name but stay two entries.
    EXPECT_EQ(ownerGroups({{1, 9, "Ann"}, {2, 4, "Ann"}}),
              (std::vector<std::pair<std::string, int64_t>>{{"Ann", 1}, {"Ann", 1}}));
    // Names in the locale's order: an accented name sorts with its letter.
    const QLocale before;
    // The default locale is process-wide, so it is put back below to keep other tests unaffected.
    QLocale::setDefault(QLocale(QLocale::French, QLocale::France));
    EXPECT_EQ(ownerGroups({{1, 1, "Zoe"}, {2, 2, "\u00c9mile"}, {3, 3, "face 10"}, {4, 4, "Face 9"}}),
              (std::vector<std::pair<std::string, int64_t>>{{"\u00c9mile", 1}, {"Face 9", 1}, {"face 10", 1}, {"Zoe", 1}}));
    QLocale::setDefault(before);

    std::vector<std::pair<std::string, int64_t>> owners;
    for (int index = 0; index < 12; ++index)
        owners.emplace_back("P" + std::to_string(index), 1);
    // Uses the first count owners with one face each, so the total equals the number of owners.
    const auto listed = [&](size_t count) {
        return moveOfferMessage(int64_t(count), {owners.begin(), owners.begin() + long(count)}, kEnglish);
    };
    // Six owners are listed in full. From seven on, five are named and the rest counted: 7 - 5 = 2
    // more, 12 - 5 = 7 more.
    EXPECT_EQ(listed(6), "6 of these faces are already named as someone else (P0 1, P1 1, P2 1, P3 1, P4 1, P5 1).");
    EXPECT_TRUE(listed(7).ends_with("P4 1, and 2 more)."));
    EXPECT_TRUE(listed(12).ends_with("and 7 more)."));
    EXPECT_EQ(moveOfferMessage(1234, {{"Bob", 1234}}, kEnglish),
              "1,234 of these faces are already named as someone else (Bob 1,234).");
}

TEST(FaceSearchMoveOffer, MergesSavedPeopleByNameKey)
{
    // The key is lower case and trimmed, and runs of white space, including tabs and the no-break
    // space, become one space.
    EXPECT_EQ(personNameKey("  Ann \t  LEE\u00A0x "), "ann lee x");
    // The entry with id 0 gives way to the id and spelling of the stored person, and face 2,
    // present in both, appears once.
    EXPECT_EQ(mergeSavedPeopleByName({{0, "Ann", {1, 2}}, {9, "ann", {2, 3}}}),
              (std::vector<FaceSearchSavedPerson>{{9, "ann", {1, 2, 3}}}));
    // When both entries have a positive id, the result here keeps 9 and Ann from the first. The
    // entry with a blank name is dropped along with its face.
    EXPECT_EQ(mergeSavedPeopleByName({{9, "Ann", {1}}, {4, "ANN", {5}}, {0, "   ", {8}}}),
              (std::vector<FaceSearchSavedPerson>{{9, "Ann", {1, 5}}}));
    // The second argument holds name keys, not display names: "bob" keeps Bob, and an empty set
    // keeps nobody.
    EXPECT_TRUE(keepSavedPeople({{9, "Ann", {1}}}, {}).empty());
    EXPECT_EQ(keepSavedPeople({{9, "Ann", {1}}, {3, "Bob", {2}}}, {"bob"}).size(), 1U);
}

}  // namespace
}  // namespace ovelmere::faces
