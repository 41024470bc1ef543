#include "app/gallery/faces/GalleryFaceSearch.h"

#include <map>
#include <set>

#include <gtest/gtest.h>

#include "app/gallery/faces/tests/GalleryFaceSearchFixture.h"

using namespace ovelmere;
using ovelmere::testing::GalleryFaceSearchFixture;
using ovelmere::testing::oneDetectedFace;

TEST_F(GalleryFaceSearchFixture, NamesAreNotSavedWhileABackupRunsAndTheTitleSaysSo)
{
    m_backup = {.isBackingUp = true, .busyEpoch = m_backup.busyEpoch + 1};
    ovelmere::testing::AlertAnswerer answers({});
    auto saving = search().naming().saveFaceSearchNames(
        {{seeds(1, 4, FaceGroupSeed{std::nullopt, "Dana", false}, true), {{0, 1, 1, 0, 0.9}}}}, std::nullopt, 0.58);
    const FaceSearchNamesSaved saved = QCoro::waitFor(saving);
    EXPECT_TRUE(saved.refused);
    EXPECT_TRUE(saved.saved.empty());

    // A run whose names were refused titles a subject it did not match by its face, not the typed name.
    ASSERT_TRUE(run({seeds(1, 4, FaceGroupSeed{std::nullopt, "Dana", false}, true)}, FaceRecognitionMatchMode::any));
    EXPECT_EQ(m_view->tabState().faceSearchTitle, "All Photos \u00B7 Selected Face \u00B7 4 photos");
    EXPECT_EQ(m_lease.activeClaimCount(), 0);
}

TEST_F(GalleryFaceSearchFixture, NamesAreSavedOnlyWhereAGroupHasOneAndACoreRefusalIsShown)
{
    ovelmere::testing::AlertAnswerer answers({});
    const std::vector<coreapi::FaceSearchMatchRecord> matches{{m_ids[0], 999, 999, 0, 0.9}};
    auto save = [&](std::vector<FaceSearchGroupResult> groups, std::optional<std::string> typed) {
        auto saving = search().naming().saveFaceSearchNames(std::move(groups), std::move(typed), 0.58);
        return QCoro::waitFor(saving);
    };
    // Two groups without a name of their own: the name typed for the search names neither.
    FaceSearchNamesSaved saved = save({{seeds(1, 1), matches}, {seeds(2, 2), matches}}, "Dana");
    EXPECT_TRUE(saved.saved.empty());
    // One group and a name of blanks only.
    saved = save({{seeds(1, 1), matches}}, " \n ");
    EXPECT_FALSE(saved.refused);
    EXPECT_TRUE(saved.saved.empty());
    // A named group without matches is skipped too.
    saved = save({{seeds(1, 1, FaceGroupSeed{std::nullopt, "Dana", false}, true), {}}}, std::nullopt);
    EXPECT_TRUE(answers.seen().empty()) << "nothing reached the core";

    // The core refuses: matches of faces it does not hold. The user reads its reason.
    saved = save({{seeds(1, 1), matches}}, "  Dana ");
    EXPECT_TRUE(saved.saved.empty());
    EXPECT_FALSE(saved.refused);
    ASSERT_EQ(answers.seen().size(), 1u);
    EXPECT_EQ(answers.seen()[0].title, "Could not save face-search name");
    EXPECT_EQ(answers.seen()[0].informativeText, "No persisted face observations were found for the search matches.");
    EXPECT_EQ(answers.seen()[0].buttons, QStringList{"OK"});

    auto one = search().naming().saveFaceSearchName(matches, "Dana", 0.58, {});
    EXPECT_TRUE(QCoro::waitFor(one).saved.empty());
    EXPECT_EQ(answers.seen().size(), 2u) << "the one-name save shows the same alert";
    EXPECT_EQ(m_lease.activeClaimCount(), 0) << "every claim is given back";
}

TEST_F(GalleryFaceSearchFixture, FacesNamedAsSomeoneElseMoveOnlyWhenTheUserSaysSo)
{
    // One detected face on each of photos 0-3; Dana holds the first two.
    std::vector<coreapi::FocusAnalysisResult> analysed;
    for (size_t index = 0; index < 4; ++index)
        analysed.push_back(oneDetectedFace(m_ids[index]));
    ASSERT_EQ(QCoro::waitFor(coreapi::updateFocusAnalysisResults(analysed)).updated, 4u);
    const std::vector<int64_t> photos(m_ids.begin(), m_ids.begin() + 4);
    std::map<int64_t, int64_t> faceOf;
    for (const coreapi::FaceObservationRecord& face :
         QCoro::waitFor(coreapi::faceObservationsForImageIds(photos, kFaceAnalysisVersion)))
        faceOf[face.imageId] = face.id;
    ASSERT_EQ(faceOf.size(), 4u);
    const std::vector<int64_t> faces{faceOf[m_ids[0]], faceOf[m_ids[1]], faceOf[m_ids[2]], faceOf[m_ids[3]]};
    ASSERT_EQ(QCoro::waitFor(coreapi::assignFaceObservationsToPerson({faces[0], faces[1]}, "Dana")).status, "assigned");
    // The owners' names in the order of `faces`.
    auto ownerNames = [&] {
        std::map<int64_t, std::string> owners;
        for (const coreapi::PersonFaceAssignmentRecord& owner :
             QCoro::waitFor(coreapi::personAssignmentsForFaceObservations(faces)))
            owners[owner.faceObservationId] = owner.personName;
        std::vector<std::string> names;
        for (int64_t face : faces)
            names.push_back(owners[face]);
        return names;
    };

    // A search seeded by the fourth face names its matches Erin; Dana's two stay hers for now.
    std::vector<coreapi::FaceSearchMatchRecord> matches;
    for (size_t index = 0; index < 4; ++index)
        matches.push_back({m_ids[index], faces[index], faces[3], 0, 0.99});
    FaceSearchNamesSaved saved;
    {
        ovelmere::testing::AlertAnswerer answers({});
        auto saving = search().naming().saveFaceSearchName(matches, "Erin", 0.58, {faces[3]});
        saved = QCoro::waitFor(saving);
        EXPECT_TRUE(answers.seen().empty());
    }
    ASSERT_EQ(saved.saved.size(), 1u);
    ASSERT_EQ(saved.saved[0].leftWithOtherPeopleFaces.size(), 2u);
    EXPECT_EQ(ownerNames(), (std::vector<std::string>{"Dana", "Dana", "Erin", "Erin"}));
    auto offer = [&](std::set<std::string> nameKeys) {
        auto offering = search().naming().offerToMoveFacesNamedAsOthers(saved.saved, {}, std::move(nameKeys), 0.58);
        QCoro::waitFor(offering);
    };

    // A name the user did not type is offered nothing.
    {
        ovelmere::testing::AlertAnswerer answers({});
        offer({"zoe"});
        EXPECT_TRUE(answers.seen().empty());
    }
    // "Leave Them" is the default and moves nothing.
    {
        ovelmere::testing::AlertAnswerer answers({"Leave Them"});
        offer({"erin"});
        ASSERT_EQ(answers.seen().size(), 1u);
        EXPECT_EQ(answers.seen()[0].title, "2 of these faces are already named as someone else (Dana 2).");
        QStringList buttons = answers.seen()[0].buttons;
        buttons.sort();
        EXPECT_EQ(buttons, (QStringList{"Leave Them", "Move 2 to Erin"}));
        EXPECT_EQ(answers.seen()[0].defaultButton, "Leave Them");
        EXPECT_EQ(ownerNames(), (std::vector<std::string>{"Dana", "Dana", "Erin", "Erin"}));
    }
    // While a backup runs the move is refused and said so.
    {
        m_backup = {.isBackingUp = true, .busyEpoch = m_backup.busyEpoch + 1};
        ovelmere::testing::AlertAnswerer answers({"Move 2 to Erin"});
        offer({"erin"});
        // The lease's own notice of the running backup may come first.
        ASSERT_GE(answers.seen().size(), 2u);
        EXPECT_EQ(answers.seen().back().title, "Faces not moved");
        EXPECT_EQ(answers.seen().back().informativeText,
                  "A backup or restore is running, so these faces keep their current names.");
        EXPECT_EQ(ownerNames(), (std::vector<std::string>{"Dana", "Dana", "Erin", "Erin"}));
        m_backup = {.isBackingUp = false, .busyEpoch = m_backup.busyEpoch + 1};
    }
    // Moving gives Erin the faces.
    {
        ovelmere::testing::AlertAnswerer answers({"Move 2 to Erin"});
        offer({"erin"});
        EXPECT_EQ(answers.seen().size(), 1u);
        EXPECT_EQ(ownerNames(), (std::vector<std::string>{"Erin", "Erin", "Erin", "Erin"}));
    }
    EXPECT_EQ(m_lease.activeClaimCount(), 0);
}
