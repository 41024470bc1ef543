/*
 * Tests the embedding work from the bottom up: how groups are shared out over lanes, what
 * embedGroup() makes of one group and one thumbnail, and how runEmbeddingPass() joins the lanes
 * into a draft. The fixture maps photos to thumbnails in a temporary folder, and a TinyFaceModel
 * provides a net whose output each test chooses. What matters throughout is the bookkeeping: each
 * face ends as an embedding or under a reason for its loss, except after a cancel.
 */
#include "app/faces/FaceEmbeddingPass.h"

#include <fstream>

#include <gtest/gtest.h>

#include "app/faces/tests/FaceTestSupport.h"
#include "app/infrastructure/queues/AdmissionDeadline.h"

namespace ovelmere::faces {
namespace {

// `image` is the photo the face belongs to and `analyzed` the one it was found in; they are mostly
// equal, but the lane test below uses a pair that differs.
FaceIndexObservationSnapshot face(int64_t id, int64_t image, int64_t analyzed, uint32_t index, double x = 0.3)
{
    return {.id = id, .imageID = image, .analyzedImageID = analyzed, .faceIndex = index,
            .boundingBox = QRectF(x, 0.4, 0.2, 0.25)};
}

FaceIndexWorkGroup group(int64_t analyzed, std::vector<FaceIndexObservationSnapshot> faces)
{
    return {analyzed, std::move(faces)};
}

class FaceEmbeddingPassTest : public ::testing::Test {
protected:
    // QCoro::waitFor() spins a Qt event loop, which needs an application object; the lane tests
    // above the fixture's own do without one.
    void SetUp() override { testing::ensureApplication(); }

    FaceEmbeddingPassEnvironment environment(testing::TinyFaceModel& model)
    {
        // Only a raw pointer to the state is passed on, so the model has to outlive any pass
        // started with this environment.
        return {.modelState = model.state.get(),
                .thumbnailPath = [root = m_thumbnails.path()](const std::string& photo) {
                    // Must build the same name as thumbnailOf(), or the tests would write
                    // thumbnails where the pass does not look. Only the file name counts:
                    // "/photos/a.jpg" becomes "a.jpg.png" in the temporary folder.
                    return root / (std::filesystem::path(photo).filename().string() + ".png");
                },
                .activeProcessors = 4};
    }
    std::filesystem::path thumbnailOf(const std::string& photo) const
    {
        return m_thumbnails / (std::filesystem::path(photo).filename().string() + ".png");
    }

    ovelmere::testing::TempDir m_thumbnails;
    AdmissionCancellationToken m_running;
};

TEST(FaceEmbeddingLanes, LeaveTwoProcessorsFreeAndNeverOutnumberTheGroups)
{
    struct Case {
        int64_t processors;
        size_t groups;
        int64_t lanes;
    };
    // Processors minus two, at least one, and no more than the groups: 10 processors allow 8
    // lanes, which 3 groups reduce to 3. With 1 or 2 processors one lane remains, and without
    // groups there is none.
    for (const Case& c : {Case{10, 3, 3}, Case{10, 50, 8}, Case{2, 5, 1}, Case{1, 5, 1}, Case{16, 0, 0}})
        EXPECT_EQ(embeddingLaneCount(c.processors, c.groups), c.lanes) << c.processors << " / " << c.groups;
}

TEST(FaceEmbeddingLanes, GroupsGoRoundRobin)
{
    std::vector<FaceIndexWorkGroup> groups;
    for (int64_t id : {10, 20, 30, 40, 50})
        groups.push_back(group(id, {face(id, id, id, 0)}));
    // Dealt out in turn, lane 0 gets 10, 30 and 50 and lane 1 gets 20 and 40.
    const auto lanes = distributeGroups(groups, 2);
    ASSERT_EQ(lanes.size(), 2U);
    EXPECT_EQ(lanes[0].size(), 3U);
    EXPECT_EQ(lanes[0][2].analyzedID, 50);
    EXPECT_EQ(lanes[1][0].analyzedID, 20);
    EXPECT_EQ(lanes[1][1].analyzedID, 40);
    EXPECT_EQ(distributeGroups(groups, 8).size(), 5U) << "empty lanes are dropped";
}

TEST_F(FaceEmbeddingPassTest, EmbedsEveryFaceOfAGroupFromOneThumbnail)
{
    testing::TinyFaceModel model;
    testing::writeThumbnail(thumbnailOf("/photos/a.jpg"));
    const FaceIndexGroupOutcome outcome =
        embedGroup(group(1, {face(1, 1, 1, 0, 0.1), face(2, 1, 1, 1, 0.5), face(3, 1, 1, 2, 0.0)}), "/photos/a.jpg",
                   m_running, environment(model));
    ASSERT_EQ(outcome.embeddings.size(), 3U);
    EXPECT_EQ(outcome.embeddings[1].observation.id, 2);
    EXPECT_EQ(outcome.embeddings[0].vector.size(), 128U);
    EXPECT_NEAR(outcome.embeddings[0].l2Norm, 1.0, 1e-5);
    // Each pair is faces processed and faces embedded; here every face reports its own step, which
    // keeps progress moving inside a large group.
    EXPECT_EQ(outcome.advances, (std::vector<FaceIndexGroupOutcome::Advance>{{1, 1}, {1, 1}, {1, 1}}));
}

TEST_F(FaceEmbeddingPassTest, AGroupCountsItsLossesByReason)
{
    testing::TinyFaceModel model;
    const auto four = group(7, {face(1, 7, 7, 0), face(2, 7, 7, 1), face(3, 7, 7, 2), face(4, 7, 7, 3)});
    const FaceIndexGroupOutcome missing = embedGroup(four, "/photos/none.jpg", m_running, environment(model));
    EXPECT_EQ(missing.missingThumbnail, 4);
    // Without a thumbnail no face can be tried, so the group advances once by all four faces with
    // none embedded.
    EXPECT_EQ(missing.advances, (std::vector<FaceIndexGroupOutcome::Advance>{{4, 0}}));

    // The file exists but holds no image, which must count as a decoding failure and not as a
    // missing thumbnail.
    std::ofstream(thumbnailOf("/photos/broken.jpg")) << "not a picture";
    EXPECT_EQ(embedGroup(four, "/photos/broken.jpg", m_running, environment(model)).decodeFailed, 4);

    testing::writeThumbnail(thumbnailOf("/photos/b.jpg"));
    auto withEmptyBox = four;
    // A box without width spoils only its own face; the other three are still cut and embedded.
    withEmptyBox.observations[1].boundingBox = QRectF(0.5, 0.5, 0, 0.2);
    const FaceIndexGroupOutcome cropped = embedGroup(withEmptyBox, "/photos/b.jpg", m_running, environment(model));
    EXPECT_EQ(cropped.cropFailed, 1);
    EXPECT_EQ(cropped.embeddings.size(), 3U);
}

TEST_F(FaceEmbeddingPassTest, ANetThatStopsAnsweringGivesUpTheRestOfTheGroup)
{
    // An output of 127 values makes the first face fail and the probe after it fail too. The
    // remaining faces are then given up untried, and all three count both as failed and as model
    // unavailable.
    testing::TinyFaceModel model(true, 127);
    testing::writeThumbnail(thumbnailOf("/photos/c.jpg"));
    const FaceIndexGroupOutcome outcome =
        embedGroup(group(3, {face(1, 3, 3, 0), face(2, 3, 3, 1), face(3, 3, 3, 2)}), "/photos/c.jpg", m_running,
                   environment(model));
    EXPECT_TRUE(outcome.embeddings.empty());
    EXPECT_EQ(outcome.embeddingFailed, 3);
    EXPECT_EQ(outcome.modelUnavailable, 3);
    EXPECT_EQ(outcome.advances, (std::vector<FaceIndexGroupOutcome::Advance>{{3, 0}}));
}

TEST_F(FaceEmbeddingPassTest, AnAllZeroEmbeddingIsNeverStoredAndTheFaceStaysOwed)
{
    testing::TinyFaceModel model(true, 128, 0.0f, 0.0f);
    testing::writeThumbnail(thumbnailOf("/photos/d.jpg"));
    const FaceIndexGroupOutcome outcome =
        embedGroup(group(4, {face(1, 4, 4, 0), face(2, 4, 4, 1)}), "/photos/d.jpg", m_running, environment(model));
    EXPECT_TRUE(outcome.embeddings.empty());
    EXPECT_EQ(outcome.embeddingFailed, 2) << "the net still answers the probe: one failure per face";
    EXPECT_EQ(outcome.modelUnavailable, 0);
    // Because the probe succeeds, the group goes on after each failure and reports the faces one
    // at a time, unlike the single step of three above.
    EXPECT_EQ(outcome.advances, (std::vector<FaceIndexGroupOutcome::Advance>{{1, 0}, {1, 0}}));
}

TEST_F(FaceEmbeddingPassTest, ThePassSpreadsGroupsOverLanesAndCountsMissingSources)
{
    testing::TinyFaceModel model;
    testing::writeThumbnail(thumbnailOf("/photos/one.jpg"));
    testing::writeThumbnail(thumbnailOf("/photos/two.jpg"));
    // Photo 30 has no record, but its face belongs to photo 2: it is cut from that thumbnail.
    const std::vector<FaceIndexObservationSnapshot> faces{face(1, 1, 1, 0), face(2, 1, 1, 1), face(3, 2, 30, 0),
                                                          face(4, 9, 9, 0)};
    std::vector<std::pair<int64_t, int64_t>> reports;
    // A value no pass reports, so a callback that was not called cannot be mistaken for 0 lanes.
    int64_t lanes = -1;
    auto running = runEmbeddingPass(
        faces, {{1, "/photos/one.jpg"}, {2, "/photos/two.jpg"}}, std::make_shared<AdmissionCancellationToken>(),
        [&](int64_t processed, int64_t embedded) { reports.emplace_back(processed, embedded); },
        [&](int64_t count) { lanes = count; }, environment(model));
    // The callbacks write to locals by reference, so the pass has to finish here, before those go
    // out of scope.
    const FaceIndexBuildDraft draft = QCoro::waitFor(running);
    EXPECT_EQ(lanes, 2) << "4 processors leave 2 lanes for 3 groups";
    EXPECT_EQ(draft.laneCount, 2);
    EXPECT_EQ(draft.embeddings.size(), 3U);
    // Face 4 names photo 9 both as its own and as the analysed one, and neither is in the path
    // list.
    EXPECT_EQ(draft.missingSourceCount, 1);
    ASSERT_FALSE(reports.empty());
    // Progress is cumulative over all lanes and includes the face without a source: 4 processed, 3
    // embedded.
    EXPECT_EQ(reports.back(), std::make_pair(int64_t(4), int64_t(3)));

    // An empty pass accepts a null token and an empty progress callback, and still announces its 0
    // lanes.
    auto empty = runEmbeddingPass({}, {}, {}, {}, [&](int64_t count) { lanes = count; }, environment(model));
    EXPECT_EQ(QCoro::waitFor(empty).laneCount, 0);
    EXPECT_EQ(lanes, 0);
}

TEST_F(FaceEmbeddingPassTest, AMissingNetCountsEveryFaceOfTheLaneAsModelUnavailable)
{
    testing::TinyFaceModel model(false);
    testing::writeThumbnail(thumbnailOf("/photos/one.jpg"));
    auto running = runEmbeddingPass({face(1, 1, 1, 0), face(2, 1, 1, 1)}, {{1, "/photos/one.jpg"}}, {}, {}, {},
                                    environment(model));
    const FaceIndexBuildDraft draft = QCoro::waitFor(running);
    EXPECT_EQ(draft.embeddingFailedCount, 2);
    EXPECT_EQ(draft.modelUnavailableCount, 2);
    // The load failure is logged once, not once per face.
    EXPECT_EQ(model.logged.size(), 1U);
}

TEST_F(FaceEmbeddingPassTest, ACancelledPassCountsNothingItDidNotReach)
{
    testing::TinyFaceModel model;
    auto cancelled = std::make_shared<AdmissionCancellationToken>();
    cancelled->cancel();
    // No thumbnail was written for this photo, so a pass that ignored the cancel would count one
    // as missing and fail the sum below.
    auto running = runEmbeddingPass({face(1, 1, 1, 0)}, {{1, "/photos/one.jpg"}}, cancelled, {}, {}, environment(model));
    const FaceIndexBuildDraft draft = QCoro::waitFor(running);
    EXPECT_TRUE(draft.embeddings.empty());
    EXPECT_EQ(draft.missingThumbnailCount + draft.embeddingFailedCount + draft.missingSourceCount, 0);
}

}  // namespace
}  // namespace ovelmere::faces
