// The ingest and File Import operations through the catalogue worker and the process-wide
// catalogue: closed first, then open with its incarnation binding.
#include "ingest/IngestOperations.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <future>
#include <stdexcept>
#include <string>
#include <vector>

#include "OperationBodyRunner.h"
#include "boundary/CoreOperationBodies.h"
#include "catalogue/CatalogueLock.h"
#include "catalogue_incarnation/CatalogueIncarnation.h"
#include "catalogue_worker/CatalogueOpening.h"
#include "ingest/LabelFill.h"
#include "ingest/PathRelocation.h"
#include "vector_records/ImageVectorStaleMarks.h"
#include "platform/log/testing/LogLines.h"
#include "platform/testing/TempDir.h"
#include "runtime/CoreRuntime.h"
#include "support/FailureCounters.h"

namespace ovelmere::core {
namespace {

ImageMetadata photo(const std::string& path)
{
    ImageMetadata record;
    record.filePath = path;
    record.fileSize = 1000;
    record.fileName = path.substr(path.rfind('/') + 1);
    record.fileExtension = "jpg";
    record.createdTimestamp = 1;
    record.modifiedTimestamp = 2;
    return record;
}

// Runs first: nothing has opened the process's catalogue yet.
TEST(IngestOperations, AnswerTheirNotOpenValuesWithoutACatalogue)
{
    EXPECT_EQ(ingestMetadata({photo("/a/x.jpg")}), 0u);
    EXPECT_EQ(ingestMetadataWithResult({photo("/a/x.jpg")}).insertedCount, 0u);
    const IngestBulkResult bulk = ingestMetadataBulk(coreRuntime().workers(), {photo("/a/x.jpg")}).wait();
    EXPECT_FALSE(bulk.ok);
    EXPECT_EQ(bulk.errorMessage, std::optional<std::string>("The library is not open."));
    const FileImportBatchResult batch
        = ingestFileImportBatch(coreRuntime().workers(), "a:b", 1, "x", {photo("/a/x.jpg")}).wait();
    EXPECT_FALSE(batch.ok);
    EXPECT_TRUE(batch.outcomeKnown);
    EXPECT_EQ(batch.errorMessage, std::optional<std::string>("The library is not open."));
    platform::testing::startLogLines();
    EXPECT_EQ(fileImportAddedPhotos(coreRuntime().workers(), "a:b", 1).wait().errorMessage,
              std::optional<std::string>("The library is not open."));
    EXPECT_EQ(platform::testing::takeLogLines(), "");
    platform::testing::startLogLines();
    EXPECT_EQ(markImageVectorsStale({1}).error, std::optional<std::string>("The catalogue is not initialized."));
    EXPECT_EQ(platform::testing::takeLogLines(), "mark_image_vectors_stale: The catalogue is not initialized.\n");
    const FilePathsResult filtered = filterUncataloguedPaths(coreRuntime().workers(), {"/a/x.jpg"}).wait();
    EXPECT_FALSE(filtered.ok);
    EXPECT_EQ(filtered.errorMessage, std::optional<std::string>("catalogue not initialized"));
    EXPECT_EQ(relocateFilePathPrefix("/a", "/b").message, "Catalogue not initialized");
    EXPECT_EQ(fillMissingImageLabels(coreRuntime().workers(), {photo("/a/x.jpg")}).wait().errorMessage,
              std::optional<std::string>("The library is not open."));
}

class IngestOperationsOpen : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(coreRuntime().openCatalogue((m_folders.root() / "data" / "catalogue.db").string()).wait());
        const CatalogueIncarnationResult incarnation = catalogueIncarnation(coreRuntime().workers()).wait();
        ASSERT_FALSE(incarnation.error) << *incarnation.error;
        m_binding = incarnation.incarnation + ":" + incarnation.fileIdentity;
    }

    int64_t beginImportRun()
    {
        CatalogueGuard guard = lockCatalogue();
        Expected<int64_t> id = guard.connection().queryValue<int64_t>(
            "INSERT INTO operation_log (kind, total_count, succeeded_count, skipped_count, failed_count, work_binding, "
            "work_attempt, file_import_stage, file_import_added_count) VALUES ('file_import', 0, 0, 0, 0, ?, "
            "'ATTEMPT', 'intake', 0) RETURNING id",
            {m_binding});
        EXPECT_TRUE(id.ok());
        return id.ok() ? *id : -1;
    }

    ovelmere::testing::IsolatedUserFolders m_folders;
    std::string m_binding{};
};

TEST_F(IngestOperationsOpen, IngestsThroughEveryRoad)
{
    EXPECT_EQ(ingestMetadata({photo("/a/1.jpg"), photo("/a/2.jpg")}), 2u);
    const IngestMetadataResult withIds = ingestMetadataWithResult({photo("/a/2.jpg"), photo("/a/3.jpg")});
    EXPECT_EQ(withIds.insertedCount, 1u);
    EXPECT_EQ(withIds.imageIds.size(), 1u);
    const IngestBulkResult bulk
        = ingestMetadataBulk(coreRuntime().workers(), {photo("/a/3.jpg"), photo("/a/4.jpg"), photo("/a/4.jpg")}).wait();
    EXPECT_TRUE(bulk.ok);
    EXPECT_EQ(bulk.insertedCount, 1u);
    EXPECT_EQ(bulk.alreadyPresentCount, 2u);

    const FilePathsResult fresh
        = filterUncataloguedPaths(coreRuntime().workers(), {"/a/6.jpg", "/a/1.jpg", "/a/5.jpg", "/a/6.jpg"}).wait();
    EXPECT_TRUE(fresh.ok);
    EXPECT_EQ(fresh.paths, (std::vector<std::string>{"/a/6.jpg", "/a/5.jpg"}));
    const FilePathsResult none = filterUncataloguedPaths(coreRuntime().workers(), {}).wait();
    EXPECT_TRUE(none.ok);
    EXPECT_TRUE(none.paths.empty());

    ImageMetadata reading = photo("/a/1.jpg");
    reading.cameraModel = "Model";
    EXPECT_EQ(fillMissingImageLabels(coreRuntime().workers(), {reading}).wait().matchedCount, 1u);

    const RelocateResult moved = relocateFilePathPrefix("/a", "/b");
    EXPECT_TRUE(moved.ok);
    EXPECT_EQ(moved.updated, 4u);
}

// The already-catalogued question over more paths than one statement takes: each catalogued
// path is found wherever it falls, a repeated one answered once, and a path that is
// not text is refused rather than taken for new.
TEST_F(IngestOperationsOpen, TheAlreadyCataloguedQuestionTakesAnyNumberOfPaths)
{
    const std::vector<std::string> catalogued = {"/d/0.jpg", "/d/8191.jpg", "/d/8192.jpg", "/d/O'Brien \u00e9t\u00e9.jpg",
                                                 "/d/9999.jpg"};
    std::vector<ImageMetadata> records;
    for (const std::string& path : catalogued)
        records.push_back(photo(path));
    ASSERT_EQ(ingestMetadata(records), catalogued.size());

    std::vector<std::string> asked;
    for (int i = 0; i < 10'000; ++i)
        asked.push_back("/d/" + std::to_string(i) + ".jpg");
    asked.push_back(catalogued[3]);
    asked.push_back("/d/5.jpg");
    const FilePathsResult fresh = filterUncataloguedPaths(coreRuntime().workers(), asked).wait();
    ASSERT_TRUE(fresh.ok) << fresh.errorMessage.value_or("");
    std::vector<std::string> expected;  // in the order asked, each once
    for (const std::string& path : asked)
        if (std::find(catalogued.begin(), catalogued.end(), path) == catalogued.end() &&
            std::find(expected.begin(), expected.end(), path) == expected.end())
            expected.push_back(path);
    EXPECT_EQ(fresh.paths, expected);

    const FilePathsResult notText = filterUncataloguedPaths(coreRuntime().workers(), {"/d/1.jpg", "/d/\xff.jpg"}).wait();
    EXPECT_FALSE(notText.ok);
    EXPECT_TRUE(notText.paths.empty());
}

TEST_F(IngestOperationsOpen, FileImportOperationsCheckTheBinding)
{
    const int64_t run = beginImportRun();
    struct Case { const char* name; std::string binding; const char* error; };
    const Case refusals[] = {
        {"no colon", "no-colon", "Expected the catalogue incarnation and file identity"},
        {"another catalogue", "0000:" + m_binding.substr(m_binding.find(':') + 1),
         "The saved scan belongs to a different catalogue incarnation or file"},
    };
    for (const Case& c : refusals) {
        SCOPED_TRACE(c.name);
        const FileImportBatchResult batch
            = ingestFileImportBatch(coreRuntime().workers(), c.binding, run, "attempt", {photo("/i/a.jpg")}).wait();
        EXPECT_FALSE(batch.ok);
        EXPECT_TRUE(batch.outcomeKnown);
        EXPECT_EQ(batch.errorMessage, std::optional<std::string>(c.error));
        EXPECT_EQ(fileImportAddedPhotos(coreRuntime().workers(), c.binding, run).wait().errorMessage,
                  std::optional<std::string>(c.error));
    }
    EXPECT_FALSE(filterUncataloguedPaths(coreRuntime().workers(), {"/i/a.jpg"}).wait().paths.empty());

    const FileImportBatchResult batch
        = ingestFileImportBatch(coreRuntime().workers(), m_binding, run, "attempt", {photo("/i/a.jpg")}).wait();
    EXPECT_TRUE(batch.ok) << batch.errorMessage.value_or("");
    EXPECT_EQ(batch.insertedCount, 1u);
    const FileImportAddedPhotosResult added = fileImportAddedPhotos(coreRuntime().workers(), m_binding, run).wait();
    ASSERT_TRUE(added.ok);
    ASSERT_EQ(added.photos.size(), 1u);
    EXPECT_EQ(added.photos[0].filePath, "/i/a.jpg");
    EXPECT_EQ(fileImportAddedPhotosAfter(coreRuntime().workers(), m_binding, run, 0, 0).wait().errorMessage,
              std::optional<std::string>("invalid page limit"));
    EXPECT_EQ(
        fileImportAddedPhotosAfter(coreRuntime().workers(), m_binding, run, added.photos[0].imageId, 10).wait().photos.size(),
        0u);
}

TEST_F(IngestOperationsOpen, AFaultWhileListingAddedPhotosAnswersItsOwnText)
{
    const std::string key = "file_import_added_photos.panic.query_failed";
    const uint64_t faults = failureCount(key);
    platform::testing::startLogLines();
    const FileImportAddedPhotosResult faulted = guardFileImportAddedPhotos(
        [](Connection&) -> FileImportAddedPhotosResult { throw std::runtime_error("index out of range"); });
    EXPECT_EQ(platform::testing::takeLogLines(), key + ": a panic was caught at the FFI boundary: index out of range\n");
    EXPECT_FALSE(faulted.ok);
    EXPECT_EQ(faulted.errorMessage, std::optional<std::string>("index out of range"));
    EXPECT_EQ(failureCount(key), faults + 1);
}

TEST_F(IngestOperationsOpen, ABulkIngestCancelledBeforeItsJobRunsWritesNothing)
{
    std::promise<void> release;
    std::promise<void> entered;
    WorkerFuture<int> busy = coreRuntime().workers().submit<int>([&entered, wait = release.get_future().share()] {
        entered.set_value();
        wait.wait();
        return 0;
    });
    entered.get_future().wait();
    auto* anchor = new testing::WakeCounter;
    {
        const boundary::Waker waker(anchor);
        boundary::OperationPtr<IngestBulkResult> body = api::bodies::ingest_metadata_bulk({photo("/c/cancelled.jpg")});
        EXPECT_FALSE(body->poll(waker));
    }  // the application cancels the call while its job waits
    anchor->release();
    release.set_value();
    EXPECT_EQ(filterUncataloguedPaths(coreRuntime().workers(), {"/c/cancelled.jpg"}).wait().paths,
              std::vector<std::string>{"/c/cancelled.jpg"});
}

}  // namespace
}  // namespace ovelmere::core
