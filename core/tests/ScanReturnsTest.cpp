// Scan names and pending scan returns on a real catalogue file: parking returns, paging
// them, settling observations.
#include "ingest/PendingScanReturns.h"
#include "ingest/ScanNames.h"

#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "IngestCatalogueFixture.h"
#include "ingest/MetadataIngest.h"
#include "support/FailureCounters.h"

namespace ovelmere::core {
namespace {

// The returns are parked under this binding and scan id, and paging has to name both to find them;
// "other:binding" in the paging test gets an empty page.
constexpr const char* kBinding = "incarnation-1:device:42";
constexpr const char* kScan = "scan-1";
// The space after the comma is deliberate input: the stored key has none, so the key read back
// differs from this text while naming the same source.
constexpr const char* kSource = R"(["/Volumes/A", "vol-uuid-1"])";

// The helpers call the Impl functions on db() directly, not through the catalogue worker. No test
// here saves a job for scan-1, so these calls do not depend on a current saved scan.
class ScanReturns : public testing::IngestCatalogue {
protected:
    // A failure is recorded and an empty result returned, so the failed Expected is not
    // dereferenced and the count checks that follow still run.
    ScanNameBatchResult ingest(const std::vector<ImageMetadata>& records, const std::string& source = kSource)
    {
        Expected<ScanNameBatchResult> result = ingestScanNamesImpl(db(), kBinding, kScan, source, records);
        EXPECT_TRUE(result.ok()) << result.error();
        return result.ok() ? *result : ScanNameBatchResult{};
    }

    // One page of up to 1000 rows from ticket 0 is enough, as no test here parks more than nine
    // returns. The order is ascending by ticket, which several tests use for indexing.
    std::vector<PendingScanReturn> allPending()
    {
        const PendingReturnPage page = pendingScanReturnsAfterImpl(db(), kBinding, kScan, 0, 1000);
        EXPECT_FALSE(page.errorMessage) << page.errorMessage.value_or("");
        return page.tickets;
    }

    static ScanReturnFileFacts facts(uint64_t size, const std::string& identity = "vol-uuid-1")
    {
        return {.sourceIdentity = identity, .objectId = "inode-7", .fileSize = size,
                .createdTimestamp = 1'600'000'000, .modifiedTimestamp = 1'600'000'100};
    }

    // A complete observation of a parked return whose file did not change.
    static ObservedScanReturn observed(const PendingScanReturn& pending, std::optional<std::string> captureDate)
    {
        ImageMetadata label = photo(pending.filePath, pending.fileSize);
        label.captureDatetime = std::move(captureDate);
        label.rating = 1;  // never taken from the scan
        // Ticket, path and size are copied from the parked row, so the observation agrees with it
        // by default. Tests then spoil one aspect to reach a particular disposition.
        return {.ticket = pending.ticket, .scanId = kScan, .sourceKey = kSource, .filePath = pending.filePath,
                .before = facts(pending.fileSize), .after = facts(pending.fileSize), .label = label};
    }
};

TEST_F(ScanReturns, ParksTombstonedPathsAndIngestsTheRest)
{
    tombstone("/Volumes/A/gone.jpg", 1000, "2020:09:13 12:26:40", true, 4, "pick", std::nullopt, 0, {"Kept"});
    ImageMetadata undated = photo("/Volumes/A/new.jpg");
    undated.captureDateWasRead = std::nullopt;  // a still's date is only kept when it was read
    // The video has no captureDateWasRead either, but unlike the still it keeps its capture date.
    ImageMetadata video = photo("/Volumes/A/clip.mov");
    video.isVideo = true;
    video.captureDateWasRead = std::nullopt;
    // This is the path of the first record with 1001 bytes instead of 1000. It is counted as
    // unproved, and the return parked for the first record keeps its size of 1000.
    ImageMetadata conflicting = photo("/Volumes/A/gone.jpg", 1001);

    // The four records split into two inserted (new.jpg and clip.mov), one staged (gone.jpg) and
    // one unproved (the second gone.jpg).
    const ScanNameBatchResult result = ingest({photo("/Volumes/A/gone.jpg"), undated, video, conflicting});

    EXPECT_TRUE(result.ok);
    EXPECT_EQ(result.insertedCount, 2u);
    EXPECT_EQ(result.stagedCount, 1u);
    EXPECT_EQ(result.unprovedCount, 1u);
    EXPECT_EQ(result.alreadyPresentCount, 0u);
    EXPECT_EQ(count("SELECT COUNT(*) FROM images WHERE file_path = '/Volumes/A/gone.jpg'"), 0);
    // Joining a NULL with || gives NULL, so COALESCE is needed to make the missing date visible as
    // text.
    EXPECT_EQ(text("SELECT COALESCE(capture_datetime, 'none') || '/' || CAST(capture_date_was_read AS VARCHAR) "
                   "FROM images WHERE file_path = '/Volumes/A/new.jpg'"),
              "none/false");
    EXPECT_EQ(text("SELECT capture_datetime FROM images WHERE file_path = '/Volumes/A/clip.mov'"),
              "2020:09:13 12:26:40");
    const std::vector<PendingScanReturn> pending = allPending();
    ASSERT_EQ(pending.size(), 1u);
    EXPECT_EQ(pending[0].filePath, "/Volumes/A/gone.jpg");
    EXPECT_EQ(pending[0].fileSize, 1000u);
    EXPECT_EQ(pending[0].sourceKey, R"(["/Volumes/A","vol-uuid-1"])");
}

TEST_F(ScanReturns, ARescanKeepsUnchangedTicketsAndReissuesChangedOnes)
{
    tombstone("/Volumes/A/a.jpg", 1000, std::nullopt, true, 1, std::nullopt, std::nullopt, 0);
    tombstone("/Volumes/A/b.jpg", 1000, std::nullopt, true, 1, std::nullopt, std::nullopt, 0);
    ingest({photo("/Volumes/A/a.jpg"), photo("/Volumes/A/b.jpg")});
    const std::vector<PendingScanReturn> first = allPending();
    ASSERT_EQ(first.size(), 2u);

    // a.jpg is unchanged and b.jpg has grown from 1000 to 2000 bytes. Both count as staged,
    // although a.jpg merely keeps the ticket it had.
    const ScanNameBatchResult again = ingest({photo("/Volumes/A/a.jpg"), photo("/Volumes/A/b.jpg", 2000)});
    EXPECT_EQ(again.stagedCount, 2u);
    const std::vector<PendingScanReturn> second = allPending();
    ASSERT_EQ(second.size(), 2u);
    EXPECT_EQ(second[0].ticket, first[0].ticket);
    EXPECT_EQ(second[0].filePath, "/Volumes/A/a.jpg");
    // The list still has two entries, so the new ticket for b.jpg replaced the old one. Tickets
    // grow, which lets a reader tell a reissued return from the one it saw before.
    EXPECT_GT(second[1].ticket, first[1].ticket);
    EXPECT_EQ(second[1].fileSize, 2000u);
}

TEST_F(ScanReturns, RefusesSourcesAndPathsThatAreNotExact)
{
    struct Case { const char* name; const char* source; const char* path; const char* scan; const char* error; };
    // Each case has one thing wrong. "/Volumes/AB/x.jpg" starts with the text "/Volumes/A", so a
    // bare prefix test would let it through, and the dot-dot path starts inside the root but leads
    // out of it.
    const Case cases[] = {
        {"outside the root", kSource, "/Volumes/AB/x.jpg", kScan,
         "Scan names require a scan ID and exact paths inside the approved source"},
        {"dot-dot inside the root", kSource, "/Volumes/A/../B/x.jpg", kScan,
         "Scan names require a scan ID and exact paths inside the approved source"},
        {"no scan id", kSource, "/Volumes/A/x.jpg", "",
         "Scan names require a scan ID and exact paths inside the approved source"},
        {"relative root", R"(["Volumes/A", "id"])", "/Volumes/A/x.jpg", kScan,
         "Expected an approved absolute source root and its stable identity"},
        {"empty identity", R"(["/Volumes/A", ""])", "/Volumes/A/x.jpg", kScan,
         "Expected an approved absolute source root and its stable identity"},
        {"dot component in the root", R"(["/Volumes/./A", "id"])", "/Volumes/A/x.jpg", kScan,
         "Expected an approved absolute source root and its stable identity"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Expected<ScanNameBatchResult> result = ingestScanNamesImpl(db(), kBinding, c.scan, c.source, {photo(c.path)});
        ASSERT_FALSE(result.ok());
        EXPECT_EQ(result.error(), c.error);
    }
    // The record list is empty here, so the refusal comes from the source key alone: an array with
    // a root and no identity is not enough.
    EXPECT_FALSE(ingestScanNamesImpl(db(), kBinding, kScan, "[\"/Volumes/A\"]", {}).ok());
    EXPECT_EQ(count("SELECT COUNT(*) FROM images"), 0);
}

TEST_F(ScanReturns, ReadsSourceKeysAsJson)
{
    Expected<ScanSource> source = checkScanSource(R"( [ "/Volumes/Caf\u00e9 \"x\"" , "id\\1" ] )");
    ASSERT_TRUE(source.ok()) << source.error();
    EXPECT_EQ(source->root, "/Volumes/Caf\xC3\xA9 \"x\"");
    EXPECT_EQ(source->identity, "id\\1");
    // The stored form drops the spaces, keeps the accented letter as its two UTF-8 bytes and
    // escapes only the quotes and the backslash, so different spellings of one source end in the
    // same key.
    EXPECT_EQ(storedSourceKey(*source), "[\"/Volumes/Caf\xC3\xA9 \\\"x\\\"\",\"id\\\\1\"]");
    // In turn: no text, no elements, one element, three elements, a number as the identity, and
    // text after the closing bracket.
    for (const char* bad : {"", "[]", "[\"/a\"]", "[\"/a\",\"b\",\"c\"]", "[\"/a\",1]", "[\"/a\",\"b\"] x"})
        EXPECT_FALSE(checkScanSource(bad).ok()) << bad;
}

TEST_F(ScanReturns, PagesReturnsInTicketOrderAndSetsAsideUnreadableRows)
{
    std::vector<ImageMetadata> names;
    for (int i = 0; i < 8; ++i) {
        const std::string path = "/Volumes/A/r" + std::to_string(i) + ".jpg";
        tombstone(path, 1000, std::nullopt, true, 1, std::nullopt, std::nullopt, 0);
        names.push_back(photo(path));
    }
    ingest(names);
    const std::vector<PendingScanReturn> all = allPending();
    ASSERT_EQ(all.size(), 8u);
    // The first three rows can no longer be converted: a negative size does not fit.
    exec("UPDATE scan_pending_return SET file_size = -1 WHERE ticket <= ?", {all[2].ticket});

    // The count may already hold failures from earlier work in this process, so the check below
    // compares the difference.
    const uint64_t countedBefore = failureCount("pending_scan_returns_after");
    // The limit counts rows read, not tickets returned: the three unreadable rows and the first
    // readable one use up all four, and the page holds one ticket.
    const PendingReturnPage page = pendingScanReturnsAfterImpl(db(), kBinding, kScan, 0, 4);
    EXPECT_FALSE(page.errorMessage);
    ASSERT_EQ(page.tickets.size(), 1u);
    EXPECT_EQ(page.tickets[0].ticket, all[3].ticket);
    EXPECT_EQ(page.skippedCount, 3u);
    ASSERT_EQ(page.skippedTickets.size(), 3u);
    EXPECT_EQ(page.skippedTickets[1].ticket, std::optional<int64_t>(all[1].ticket));
    EXPECT_EQ(page.skippedTickets[1].filePath, std::optional<std::string>(all[1].filePath));
    // The cursor lies past the skipped rows too, so unreadable rows do not stop a caller from
    // reaching the rest.
    EXPECT_EQ(page.nextAfterTicket, all[3].ticket);
    EXPECT_EQ(failureCount("pending_scan_returns_after") - countedBefore, 3u);

    // A page of only unreadable rows is read past within the same call.
    const PendingReturnPage past = pendingScanReturnsAfterImpl(db(), kBinding, kScan, 0, 3);
    ASSERT_EQ(past.tickets.size(), 3u);
    EXPECT_EQ(past.tickets[0].ticket, all[3].ticket);
    EXPECT_EQ(past.skippedCount, 3u);

    // With nothing after the last ticket the cursor stays where it was. Falling back to 0 would
    // make a caller start again from the beginning.
    const PendingReturnPage end = pendingScanReturnsAfterImpl(db(), kBinding, kScan, all[7].ticket, 5000);
    EXPECT_TRUE(end.tickets.empty());
    EXPECT_EQ(end.skippedCount, 0u);
    EXPECT_EQ(end.nextAfterTicket, all[7].ticket);
    EXPECT_TRUE(pendingScanReturnsAfterImpl(db(), "other:binding", kScan, 0, 10).tickets.empty());
}

TEST_F(ScanReturns, RefusesInvalidPagesWithoutADetail)
{
    // Each entry breaks one rule: an empty scan id, a negative cursor, a limit of zero. The first
    // spells out the tuple type because the list's element type cannot be deduced from the bare
    // braces of the others.
    for (const auto& [scan, after, limit] :
         {std::tuple<const char*, int64_t, uint32_t>{"", 0, 5}, {kScan, -1, 5}, {kScan, 0, 0}}) {
        const PendingReturnPage page = pendingScanReturnsAfterImpl(db(), kBinding, scan, after, limit);
        EXPECT_EQ(page.errorMessage, std::optional<std::string>("Invalid scan return page"));
        EXPECT_FALSE(page.errorDetail);
    }
    // Without its table the query cannot be prepared. Unlike a refused page, this failure carries
    // a detail, which starts with the step that failed, while the message stays general.
    exec("DROP TABLE scan_pending_return");
    const PendingReturnPage failed = pendingScanReturnsAfterImpl(db(), kBinding, kScan, 0, 5);
    EXPECT_EQ(failed.errorMessage,
              std::optional<std::string>("The returning photos could not be read, so the saved scan is not finished yet."));
    ASSERT_TRUE(failed.errorDetail);
    EXPECT_EQ(failed.errorDetail->rfind("prepare: ", 0), 0u) << *failed.errorDetail;
}

TEST_F(ScanReturns, SettlesEachObservationByWhatWasSeen)
{
    using D = ScanReturnDisposition;
    // The order matters: tickets are issued in this order, so the same index finds a name, its
    // pending return, its observation and its outcome.
    const std::vector<std::string> names = {"same", "other", "undated", "pending", "changed", "restage",
                                            "present", "gone", "mismatch"};
    std::vector<ImageMetadata> batch;
    for (const std::string& name : names) {
        const std::string path = "/Volumes/A/" + name + ".jpg";
        // This tombstone has neither a capture date nor a note whether one was read, so the photo
        // seen cannot be compared with it and the outcome is savedDateUnknown.
        if (name == "undated")
            tombstone(path, 1000, std::nullopt, std::nullopt, 3, std::nullopt, std::nullopt, 0);
        else
            tombstone(path, 1000, "2020:09:13 12:26:40", true, 5, "pick", "red", 90, {"Kept " + name});
        batch.push_back(photo(path));
    }
    // Restoring same.jpg must also clear this entry, which the count on unreadable_file checks
    // further down.
    exec("INSERT INTO unreadable_file VALUES ('/Volumes/A/same.jpg', 1000, 1, 1, 1, 'x')");
    ingest(batch);
    const std::vector<PendingScanReturn> pending = allPending();
    ASSERT_EQ(pending.size(), names.size());
    // Meanwhile: another road catalogued present.jpg, and gone.jpg's tombstone went away.
    ASSERT_EQ(ingestMetadataWithResultImpl(db(), {photo("/Volumes/A/present.jpg")}).insertedCount, 1u);
    exec("DELETE FROM removed_image_tombstone WHERE file_path = '/Volumes/A/gone.jpg'");

    std::vector<ObservedScanReturn> observations;
    // Each observation starts out matching, with the capture date that the dated tombstones hold,
    // and the lines below then change single ones by index.
    for (const PendingScanReturn& p : pending)
        observations.push_back(observed(p, "2020:09:13 12:26:40"));
    observations[1].label->captureDatetime = "2001:01:01 00:00:00";  // other: another photograph
    observations[3].after.reset();                                     // pending: not read yet
    observations[4].after->modifiedTimestamp += 5;                     // changed while it was read
    // Before and after agree with each other but not with the 1000 bytes that were parked, so the
    // return gets a new ticket. For changed.jpg the two readings differ from each other, and its
    // ticket stays.
    observations[5].before->fileSize = 1234;                           // restage: the file grew since parked
    observations[5].after->fileSize = 1234;
    observations[8].filePath = "/Volumes/A/elsewhere.jpg";             // mismatch
    // The ticket is the one that the first observation settles in the same call. The foreign scan
    // id still gives ticketMismatch, whereas a ticket that no row has gives superseded.
    ObservedScanReturn oldScan = observed(pending[0], std::nullopt);
    oldScan.scanId = "scan-0";
    observations.push_back(oldScan);
    ObservedScanReturn unknownTicket = observed(pending[0], std::nullopt);
    unknownTicket.ticket = 999'999;
    observations.push_back(unknownTicket);

    Expected<std::vector<ScanReturnOutcome>> outcomes = finishScanReturns(db(), kBinding, kScan, observations);
    ASSERT_TRUE(outcomes.ok()) << outcomes.error();
    std::vector<D> dispositions;
    for (const ScanReturnOutcome& outcome : *outcomes)
        dispositions.push_back(outcome.disposition);
    EXPECT_EQ(dispositions, (std::vector<D>{D::restored, D::differentPhoto, D::savedDateUnknown, D::readPending,
                                            D::sourceChanged, D::restaged, D::alreadyPresent, D::superseded,
                                            D::ticketMismatch, D::ticketMismatch, D::superseded}));
    // Only the first three outcomes add a photo, so only they carry an image id; alreadyPresent
    // brings none.
    for (std::size_t i = 0; i < outcomes->size(); ++i)
        EXPECT_EQ((*outcomes)[i].imageId.has_value(), i < 3) << i;

    // The rating is the saved 5 and not the 1 in the observation's label; flag, colour label and
    // rotation come from the tombstone as well.
    EXPECT_EQ(text("SELECT CAST(rating AS VARCHAR) || flag || color_label || CAST(rotation AS VARCHAR) FROM images "
                   "WHERE file_path = '/Volumes/A/same.jpg'"),
              "5pickred90");
    EXPECT_EQ(count("SELECT COUNT(*) FROM keyword WHERE path = 'Kept same'"), 1);
    // A different photograph under the same path is added without the saved rating, and its
    // tombstone stays in place.
    EXPECT_EQ(text("SELECT COALESCE(CAST(rating AS VARCHAR), 'none') FROM images WHERE file_path = "
                   "'/Volumes/A/other.jpg'"),
              "none");
    EXPECT_EQ(count("SELECT COUNT(*) FROM removed_image_tombstone WHERE file_path = '/Volumes/A/other.jpg'"), 1);
    EXPECT_EQ(count("SELECT COUNT(*) FROM unreadable_file"), 0);
    // Tickets still pending: readPending, sourceChanged, the re-issued one and the mismatch.
    std::vector<std::string> left;
    // A ticket above the highest one parked at the start was issued during settling, and by ticket
    // order it comes last.
    for (const PendingScanReturn& p : allPending())
        left.push_back(p.filePath + (p.ticket > pending.back().ticket ? " new ticket" : ""));
    EXPECT_EQ(left, (std::vector<std::string>{"/Volumes/A/pending.jpg", "/Volumes/A/changed.jpg",
                                              "/Volumes/A/mismatch.jpg", "/Volumes/A/restage.jpg new ticket"}));
}

TEST_F(ScanReturns, SettlingIsAllOrNothing)
{
    // The saved date of a.jpg differs from the one observed, so it is added as a different photo
    // and needs no keyword rows. b.jpg matches its tombstone and does need them.
    tombstone("/Volumes/A/a.jpg", 1000, "1999:01:01 00:00:00", true, 5, std::nullopt, std::nullopt, 0);
    tombstone("/Volumes/A/b.jpg", 1000, "2020:09:13 12:26:40", true, 5, std::nullopt, std::nullopt, 0);
    ingest({photo("/Volumes/A/a.jpg"), photo("/Volumes/A/b.jpg")});
    const std::vector<PendingScanReturn> pending = allPending();
    ASSERT_EQ(pending.size(), 2u);
    // a.jpg is another photograph and is added plainly; b.jpg's re-attach then fails.
    exec("DROP TABLE removed_image_tombstone_keyword");

    // a.jpg comes first, so its insert has to be undone when b.jpg fails after it.
    Expected<std::vector<ScanReturnOutcome>> outcomes = finishScanReturns(
        db(), kBinding, kScan,
        {observed(pending[0], "2020:09:13 12:26:40"), observed(pending[1], "2020:09:13 12:26:40")});

    ASSERT_FALSE(outcomes.ok());
    EXPECT_EQ(outcomes.error().rfind("re-attaching keyword rows failed: ", 0), 0u) << outcomes.error();
    EXPECT_EQ(count("SELECT COUNT(*) FROM images"), 0);
    // Both tickets are still there, so the same observations can be settled again later.
    EXPECT_EQ(count("SELECT COUNT(*) FROM scan_pending_return"), 2);
}

}  // namespace
}  // namespace ovelmere::core
