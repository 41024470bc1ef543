// The saved-scan ingest operations through the catalogue worker: only the current saved scan
// of the open catalogue may add names, page and settle returns.
#include "ingest/ScanReturnOperations.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "catalogue/CatalogueLock.h"
#include "catalogue_incarnation/CatalogueIncarnation.h"
#include "catalogue_worker/CatalogueOpening.h"
#include "platform/testing/TempDir.h"
#include "runtime/CoreRuntime.h"

namespace ovelmere::core {
namespace {

// The source key is a JSON array of the root path and the source's identity. The photo paths used
// below lie under that root, and the file facts repeat "vol-1".
constexpr const char* kSource = R"(["/Volumes/A","vol-1"])";

// The size and capture date equal those of the tombstone inserted below, and the size and
// timestamps equal those in the file facts. Change one of them alone and the returning photo no
// longer matches what was saved.
ImageMetadata photo(const std::string& path)
{
    ImageMetadata record;
    record.filePath = path;
    record.fileSize = 1000;
    record.fileName = path.substr(path.rfind('/') + 1);
    record.createdTimestamp = 1;
    record.modifiedTimestamp = 2;
    record.captureDatetime = "2020:01:01 00:00:00";
    record.captureDateWasRead = true;
    return record;
}

TEST(ScanReturnOperations, AnswerNotOpenWithoutACatalogue)
{
    // This test stays outside the fixture because the fixture's SetUp opens a catalogue. The
    // binding "a:b" has both halves, so its form gives no reason for a refusal.
    EXPECT_EQ(ingestScanNames(coreRuntime().workers(), "a:b", "s", kSource, {}).wait().errorMessage,
              std::optional<std::string>("The library is not open"));
    EXPECT_EQ(pendingScanReturnsAfter(coreRuntime().workers(), "a:b", "s", 0, 10).wait().errorMessage,
              std::optional<std::string>("The library is not open"));
    EXPECT_EQ(finishScanReturnsOperation(coreRuntime().workers(), "a:b", {}).wait().errorMessage,
              std::optional<std::string>("The library is not open"));
}

class ScanReturnOperationsOpen : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(coreRuntime().openCatalogue((m_folders.root() / "data" / "catalogue.db").string()).wait());
        // The incarnation and file identity are read from the open catalogue, so this has to
        // follow openCatalogue.
        const CatalogueIncarnationResult incarnation = catalogueIncarnation(coreRuntime().workers()).wait();
        ASSERT_FALSE(incarnation.error) << *incarnation.error;
        m_incarnation = incarnation.incarnation;
        m_identity = incarnation.fileIdentity;
        m_binding = m_incarnation + ":" + m_identity;
    }

    // A failed ASSERT here leaves only this helper, and the calling test runs on. The guard goes
    // out of scope on return, before the test asks for its next operation.
    void exec(const std::string& sql, const std::vector<SqlParam>& params = {})
    {
        CatalogueGuard guard = lockCatalogue();
        Expected<uint64_t> done = guard.connection().run(sql, params);
        ASSERT_TRUE(done.ok()) << sql << ": " << done.error();
    }

    // A job is tied to its catalogue in two places: the incarnation column of its own row and a
    // state row holding the file identity. The job saved last is the current one.
    void saveScanJob(const std::string& jobId)
    {
        exec("INSERT INTO scan_worklist_jobs (job_id, incarnation, payload) VALUES (?, ?, '{}')", {jobId, m_incarnation});
        exec("INSERT INTO scan_worklist_state (job_id, key, value) VALUES (?, 'catalogFileIdentity', ?)",
             {jobId, m_identity});
    }

    ovelmere::testing::IsolatedUserFolders m_folders;
    std::string m_incarnation{};
    std::string m_identity{};
    std::string m_binding{};
};

TEST_F(ScanReturnOperationsOpen, OnlyTheNewestSavedScanMayWrite)
{
    saveScanJob("scan-old");
    saveScanJob("scan-new");
    exec("INSERT INTO removed_image_tombstone (file_path, file_size, capture_datetime, rating, capture_date_was_read) "
         "VALUES ('/Volumes/A/back.jpg', 1000, '2020:01:01 00:00:00', 3, TRUE)");

    const ScanNameBatchResult stale
        = ingestScanNames(coreRuntime().workers(), m_binding, "scan-old", kSource, {photo("/Volumes/A/x.jpg")}).wait();
    EXPECT_FALSE(stale.ok);
    EXPECT_EQ(stale.errorMessage, std::optional<std::string>("The scan is no longer current"));
    EXPECT_EQ(pendingScanReturnsAfter(coreRuntime().workers(), m_binding, "scan-old", 0, 10).wait().errorMessage,
              std::optional<std::string>("The scan is no longer current"));
    EXPECT_EQ(ingestScanNames(coreRuntime().workers(), "no-colon", "scan-new", kSource, {}).wait().errorMessage,
              std::optional<std::string>("Expected the catalogue incarnation and file identity"));

    // x.jpg counts as inserted, so the refused call under scan-old left no row for it. back.jpg
    // has a tombstone and is staged instead.
    const ScanNameBatchResult batch = ingestScanNames(coreRuntime().workers(), m_binding, "scan-new", kSource,
                                                      {photo("/Volumes/A/x.jpg"), photo("/Volumes/A/back.jpg")}).wait();
    EXPECT_TRUE(batch.ok) << batch.errorMessage.value_or("");
    EXPECT_EQ(batch.insertedCount, 1u);
    EXPECT_EQ(batch.stagedCount, 1u);

    const PendingReturnPage page = pendingScanReturnsAfter(coreRuntime().workers(), m_binding, "scan-new", 0, 10).wait();
    ASSERT_FALSE(page.errorMessage);
    ASSERT_EQ(page.tickets.size(), 1u);
    const PendingScanReturn& pending = page.tickets[0];

    // The same facts serve as before and after, which says that the file did not change while it
    // was read.
    const ScanReturnFileFacts facts{.sourceIdentity = "vol-1", .objectId = "o", .fileSize = 1000,
                                    .createdTimestamp = 1, .modifiedTimestamp = 2};
    const ObservedScanReturn stillOld{.ticket = pending.ticket, .scanId = "scan-old", .sourceKey = kSource,
                                      .filePath = pending.filePath, .before = facts, .after = facts,
                                      .label = photo(pending.filePath)};
    // Both observations carry the same ticket and differ only in the scan id. The outdated one
    // goes first, so its mismatch must leave the ticket usable for the second.
    ObservedScanReturn current = stillOld;
    current.scanId = "scan-new";
    const PendingReturnResult settled
        = finishScanReturnsOperation(coreRuntime().workers(), m_binding, {stillOld, current}).wait();
    ASSERT_FALSE(settled.errorMessage) << *settled.errorMessage;
    ASSERT_EQ(settled.outcomes.size(), 2u);
    EXPECT_EQ(settled.outcomes[0].disposition, ScanReturnDisposition::ticketMismatch);
    EXPECT_EQ(settled.outcomes[1].disposition, ScanReturnDisposition::restored);
    EXPECT_TRUE(settled.outcomes[1].imageId);
    // Paging again from 0 finds nothing, because settling the return also took it off the pending
    // list.
    EXPECT_TRUE(pendingScanReturnsAfter(coreRuntime().workers(), m_binding, "scan-new", 0, 10).wait().tickets.empty());
}

}  // namespace
}  // namespace ovelmere::core
