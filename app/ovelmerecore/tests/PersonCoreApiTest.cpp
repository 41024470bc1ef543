// The person and face-cluster operations called as the application calls them: records go
// through the core boundary both ways, on a real catalogue file.
#include <string>
#include <vector>

#include <QCoreApplication>
#include <gtest/gtest.h>
#include <qcoro/qcorotask.h>

#include "app/ovelmerecore/OvelmereCoreApi.h"
#include "platform/testing/TempDir.h"

using namespace ovelmere::coreapi;

namespace {

// Gives the tests the Qt application object that must exist while QCoro::waitFor runs an event
// loop for a coroutine's result.
class PersonCoreApi : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // QCoreApplication keeps references to argc and argv, so they must live as long as it
        // does. Making all of them static also means that the application is built once and stays
        // for the whole process.
        static int argc = 1;
        static char name[] = "PersonCoreApiTest";
        static char* argv[] = {name, nullptr};
        static QCoreApplication app(argc, argv);
    }
};

// Fills in enough metadata for a photo to be ingested. The path is built from the name, so
// different names give different photos; no file is created at that path.
ImageMetadata photo(const std::string& name)
{
    ImageMetadata metadata;
    metadata.filePath = "/people/" + name;
    metadata.fileSize = 1000;
    metadata.fileName = name;
    metadata.fileExtension = "jpg";
    metadata.createdTimestamp = 1700000000;
    metadata.modifiedTimestamp = 1700000000;
    return metadata;
}

}  // namespace

// Runs first: nothing has opened the process's catalogue yet.
TEST_F(PersonCoreApi, AnswersTheNotOpenValuesBeforeACatalogueIsOpen)
{
    // Without a catalogue a read answers with an empty list, while the naming call reports its
    // refusal through status and message. Neither throws.
    auto summaries = personSummaries();
    EXPECT_TRUE(QCoro::waitFor(summaries).empty());
    auto naming = assignFaceObservationsToPerson({1}, "Ann");
    const PersonClusterAcceptResult refused = QCoro::waitFor(naming);
    EXPECT_EQ(refused.status, "failed");
    EXPECT_EQ(refused.message, "Catalogue not initialized.");
}

TEST_F(PersonCoreApi, AcceptsAStoredClusterAsAPersonAndReadsItBack)
{
    // Declared before the catalogue is opened, so that the database file lies under this test's
    // own folder.
    ovelmere::testing::IsolatedUserFolders folders;
    auto opening = initializeCatalogue((folders.root() / "catalogue.db").string());
    ASSERT_TRUE(QCoro::waitFor(opening));
    auto ingest = ingestMetadataWithResult({photo("a.jpg"), photo("b.jpg")});
    const std::vector<int64_t> photos = QCoro::waitFor(ingest).imageIds;
    // This has to be an ASSERT: the records below index photos[0] and photos[1].
    ASSERT_EQ(photos.size(), 2u);

    const FaceClusterRunRecord run{.runId = "run-1", .faceAlgorithmVersion = "faces-v1", .modelVersion = "m1",
                                   .preprocessingVersion = "p1", .threshold = 0.6, .clusterCount = 1,
                                   .memberCount = 2};
    // Two faces on two photos form cluster 1. The counts repeated in the run and in each member
    // agree with this list: one cluster of two members.
    const std::vector<FaceClusterMemberRecord> members{
        {.runId = "run-1", .clusterId = 1, .faceObservationId = 11, .imageId = photos[0],
         .analyzedImageId = photos[0], .faceIndex = 0, .memberRank = 0, .clusterSize = 2,
         .nearestNeighborFaceObservationId = 12, .nearestNeighborCosine = 0.8},
        {.runId = "run-1", .clusterId = 1, .faceObservationId = 12, .imageId = photos[1],
         .analyzedImageId = photos[1], .faceIndex = 0, .memberRank = 1, .clusterSize = 2}};
    auto replacing = replaceFaceClusterRun(run, members);
    EXPECT_EQ(QCoro::waitFor(replacing), 2u);

    // The stray spaces are deliberate. The run is still found under "run-1", and the name is
    // stored trimmed with its inner spaces reduced to one.
    auto accepting = acceptFaceClusterAsPerson(" run-1 ", 1, "  Ann   Lee ");
    const PersonClusterAcceptResult accepted = QCoro::waitFor(accepting);
    ASSERT_EQ(accepted.status, "accepted") << accepted.message;
    EXPECT_EQ(accepted.personName, "Ann Lee");
    EXPECT_EQ(accepted.assignedFaceCount, 2u);
    // The literal is split in two because a hex escape takes as many hex digits as follow, and the
    // A of "Ann" would be read as one.
    EXPECT_EQ(accepted.keywordPath, "People\x1f" "Ann Lee");

    auto summaries = personSummaries();
    EXPECT_EQ(QCoro::waitFor(summaries),
              (std::vector<PersonSummaryRecord>{
                  {.personId = accepted.personId, .personName = "Ann Lee", .assignedFaceCount = 2, .imageCount = 2}}));
    // Observation 13 belongs to no stored member, so it yields no row instead of an empty one.
    auto owners = personAssignmentsForFaceObservations({12, 13});
    EXPECT_EQ(QCoro::waitFor(owners),
              (std::vector<PersonFaceAssignmentRecord>{{.faceObservationId = 12, .personId = accepted.personId,
                                                         .personName = "Ann Lee", .imageId = photos[1]}}));
    auto faces = personFaceObservationIds(accepted.personId);
    EXPECT_EQ(QCoro::waitFor(faces), (std::vector<int64_t>{11, 12}));

    // No face was detected on these photos: their menu states count none.
    auto menu = faceRecognitionMenuStates({photos[1], photos[0]}, "faces-v1", "m1", "p1");
    // The states come back in the order the photos were asked for, here the second photo first.
    EXPECT_EQ(QCoro::waitFor(menu), (std::vector<FaceRecognitionMenuState>{{.imageId = photos[1]},
                                                                            {.imageId = photos[0]}}));

    // A name made only of the keyword path separator leaves nothing to use as a name, so the call
    // is refused with a message.
    auto invalid = assignFaceSearchMatchesToPerson({{.faceObservationId = 11, .cosine = 0.9}}, "\x1f", "m1", "p1", 0.5,
                                                   {});
    EXPECT_EQ(QCoro::waitFor(invalid).message, "A non-empty person name is required.");
}
