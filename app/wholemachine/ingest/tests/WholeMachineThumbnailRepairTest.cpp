/*
 * Checks how missing thumbnails are made again for photos already in the catalogue: the repair
 * pass called directly, the lookup of a photo's record by path, a saved run that uses the pass,
 * and the report that gathers its failures. The pass answers with a map from path to reason, and a
 * photo absent from that map either needed nothing or came after a stop. Fake thumbnail services
 * decide by file name which thumbnails decode, and a counter shows whether a rebuild was tried. A
 * cancelled token stays cancelled, so the tests that share one cancel it last.
 */
#include "app/wholemachine/ingest/WholeMachineThumbnailRepair.h"

#include <filesystem>
#include <stdexcept>

#include <gtest/gtest.h>

#include "app/ovelmerecore/OvelmereCoreApi.h"
#include "app/wholemachine/ingest/WholeMachineGeneralIngest.h"
#include "app/wholemachine/ingest/tests/SavedRunFixture.h"

using namespace ovelmere;
using ovelmere::ingesttesting::SavedRunFixture;
namespace fs = std::filesystem;
using Tally = WholeMachineIngestDriveTally;

namespace {

// Thumbnails in a cache beside the photos: "<photo>.thumb" decodes only for the photos named
// `good…`; a build is counted and succeeds.
ScanThumbnailServices thumbnails(int* builds)
{
    // Nothing is written to this cache: `decodes` looks at the name alone, so "good.jpg.thumb"
    // passes although no such file was made. The counter is held by pointer and must outlive the
    // services.
    return {.cacheURL = [](const std::string& path) { return fs::path(path + ".thumb"); },
            .decodes = [](const fs::path& file) { return file.filename().string().starts_with("good"); },
            .rebuild = [builds](const coreapi::ImageRecord&) {
                ++*builds;
                return true;
            }};
}

}  // namespace

// Takes one store and one token through four passes: no paths, a mix of paths, a decoder that
// throws, and a cancelled token. Each pass returns its own map, so failures of an earlier pass
// don't carry over.
TEST_F(SavedRunFixture, ARepairPassListsWhatItCouldNotMakeAgainAndStopsWithTheToken)
{
    const fs::path drive = m_folders.root() / "DriveP";
    const std::vector<std::string> photos = cataloguedPhotos(drive, {"bad.jpg", "good.jpg"});
    const ScanWorklistStore store = worklist(drive, "JOB-P", false);
    // Under the same drive but never catalogued, so its failure comes from the record lookup and
    // not from the drive.
    const std::string missing = (drive / "DCIM/never.jpg").string();
    int builds = 0;
    const auto token = std::make_shared<WholeMachineDiscoveryCancelToken>();
    using WholeMachineThumbnailRepair::repairSavedThumbnails;

    EXPECT_TRUE(QCoro::waitFor(repairSavedThumbnails({}, drive.string(), store, token, thumbnails(&builds), nullptr)).empty());
    const std::map<std::string, std::string> failures = QCoro::waitFor(repairSavedThumbnails(
        {photos[0], photos[1], missing}, drive.string(), store, token, thumbnails(&builds), nullptr));
    std::string listed;
    for (const auto& [path, text] : failures)
        listed += path + ": " + text + "\n";
    // Fatal on purpose: `at` below throws for a key that isn't in the map.
    ASSERT_EQ(failures.size(), 2u) << "a thumbnail that decodes needs nothing\n" << listed;
    EXPECT_EQ(failures.at(missing), WholeMachineThumbnailRepair::kNotFound);
    // The test drive is a folder, not a mounted volume: its photos are refused as off their source.
    EXPECT_EQ(failures.at(photos[0]), "The original is no longer on its approved source for thumbnail repair.");
    // The refusal of bad.jpg comes before the rebuild call, and good.jpg never needs one.
    EXPECT_EQ(builds, 0);

    // A library call that throws is that photo's entry, in its words; the pass goes on.
    ScanThumbnailServices throwing = thumbnails(&builds);
    // Only the decoder is replaced; the cache path and the rebuild stay as they were.
    throwing.decodes = [](const fs::path& file) -> bool {
        if (file.filename().string().starts_with("bad"))
            throw std::runtime_error("the cache could not be read.");
        return true;
    };
    const std::map<std::string, std::string> thrown = QCoro::waitFor(
        repairSavedThumbnails({photos[0], missing}, drive.string(), store, token, throwing, nullptr));
    ASSERT_EQ(thrown.size(), 2u);
    EXPECT_EQ(thrown.at(photos[0]), "the cache could not be read.");
    EXPECT_EQ(thrown.at(missing), WholeMachineThumbnailRepair::kNotFound);

    token->cancel();
    EXPECT_TRUE(QCoro::waitFor(repairSavedThumbnails({photos[0], missing}, drive.string(), store, token,
                                                     thumbnails(&builds), nullptr))
                    .empty())
        << "a stop leaves the photos after it without an entry";
}

// Every photo of a folder is found, also those past the first two pages of 32, and only by its
// exact bytes: a name that differs only in how its accent is written is another photo.
TEST_F(SavedRunFixture, ThePhotosRecordIsFoundPageByPageByItsExactPath)
{
    std::vector<std::string> names;
    // With the accented name below this makes 71 photos: two pages of 32 and a third with 7.
    for (int i = 0; i < 70; ++i)
        names.push_back("IMG_" + std::to_string(i) + ".jpg");
    names.push_back("Caf\u00e9.jpg");
    const std::vector<std::string> photos = cataloguedPhotos(m_folders.root() / "DriveF", names);
    const auto token = std::make_shared<WholeMachineDiscoveryCancelToken>();
    for (const std::string& path : photos) {
        SCOPED_TRACE(path);
        const auto record = QCoro::waitFor(WholeMachineThumbnailRepair::catalogueRecord(path, token));
        ASSERT_TRUE(record);
        EXPECT_EQ(record->filePath, path);
    }
    // Here the accent is an e followed by a combining mark, while the catalogued name has the
    // single character U+00E9. They look alike but differ in their UTF-8 bytes.
    const std::string decomposed = (m_folders.root() / "DriveF/DCIM/Cafe\u0301.jpg").string();
    EXPECT_FALSE(QCoro::waitFor(WholeMachineThumbnailRepair::catalogueRecord(decomposed, token)));
    // This path was found in the loop above, so an empty answer now can only come from the token.
    token->cancel();
    EXPECT_FALSE(QCoro::waitFor(WholeMachineThumbnailRepair::catalogueRecord(photos[0], token)));
}

// Photos an earlier run attempted and that are in the catalogue now: with downloads for missing
// thumbnails, a thumbnail that cannot be made again keeps its photo listed to try again and
// makes the run fail; without, both are reconciled.
TEST_F(SavedRunFixture, MissingThumbnailsOfPhotosAttemptedBeforeAreMadeAgainOnlyForMissingThumbnailDownloads)
{
    for (const bool materialize : {false, true}) {
        SCOPED_TRACE(materialize ? "missing thumbnails" : "plain");
        const fs::path drive = m_folders.root() / (materialize ? "DriveT" : "DriveU");
        const std::vector<std::string> photos = cataloguedPhotos(drive, {"bad.jpg", "good.jpg"});
        const ScanWorklistStore store = worklist(drive, materialize ? "JOB-T" : "JOB-U", true);
        // Both photos lie in one folder and come back as one step, so marking that step's
        // candidates marks both as attempted.
        const auto listed = store.pendingStep(0, 2048, std::vector<std::string>{drive.string()}, 256);
        ASSERT_TRUE(listed.value);
        ASSERT_EQ(listed.value->size(), 1u);
        using Operation = coreapi::ScanWorklistOperation;
        ASSERT_FALSE(store.performExpectingDone(
            Operation{.value = Operation::MarkAttempt{.candidateIds = listed.value->front().candidateIDs}}));

        int builds = 0;
        auto ingest = std::make_shared<WholeMachineGeneralIngest>(WholeMachineIngestServices{});
        // Set before the run starts, so the run sees the fake services.
        ingest->services().thumbnails = thumbnails(&builds);
        const auto failure = QCoro::waitFor(ingest->runIngest(store, 0, std::nullopt, materialize, nullptr, nullptr, {}));
        ASSERT_FALSE(failure) << failure->description();
        const ScanWorklistStore::Counts counts = *store.counts().value;
        EXPECT_EQ(counts.pending, 0);
        // The two photos split as 1 retryable and 1 acknowledged with downloads for missing
        // thumbnails, or 0 and 2 without.
        EXPECT_EQ(counts.retryable, materialize ? 1 : 0);
        EXPECT_EQ(counts.acknowledged, materialize ? 1 : 2);
        // Both count as already catalogued either way; a failed thumbnail changes the receipt and
        // the outcome, not this tally.
        EXPECT_EQ(ingest->state().sum(&Tally::skippedAlreadyCatalogued), 2);
        EXPECT_EQ(ingest->lastOutcome(), materialize ? OperationLogOutcome::failed : OperationLogOutcome::completed);
        const std::string& report = ingest->state().completionReportText;
        // With downloads, the first "Thumbnails" in the report must be the start of this line;
        // without, the line must be absent.
        EXPECT_EQ(report.find("Thumbnails that could not be made and will be tried again: 1."),
                  materialize ? report.find("Thumbnails") : std::string::npos)
            << report;
        if (materialize) {
            EXPECT_NE(report.find(photos[0] + ": The original is no longer on its approved source for thumbnail repair."),
                      std::string::npos)
                << report;
        }
        EXPECT_EQ(builds, 0);
    }
}

// Fills the report in three steps: nothing, ten failures when only four lines are free, then three
// more when it is full.
TEST(SavedThumbnailRepairReport, CountsEveryFailureAndKeepsLinesForTheFirst24)
{
    const auto failures = [](int count) {
        std::map<std::string, std::string> map;
        // Names run backwards from z, so ten failures give z down to q. The map sorts them, which
        // puts q first.
        for (int i = 0; i < count; ++i)
            map["/d/" + std::string(1, char('z' - i)) + ".jpg"] = "no";
        return map;
    };
    SavedThumbnailRepairReport report;
    report.absorb({});
    EXPECT_EQ(report.count, 0);
    // Starting at 20 lines leaves room for q, r, s and t; the other six, u to z, only raise the
    // count to 30.
    report.details.assign(20, "earlier");
    report.count = 20;
    report.absorb(failures(10));
    EXPECT_EQ(report.count, 30);
    ASSERT_EQ(report.details.size(), 24u);
    EXPECT_EQ(report.details[20], "/d/q.jpg: no") << "the new paths in plain text order";
    EXPECT_EQ(report.details[23], "/d/t.jpg: no");
    report.absorb(failures(3));
    EXPECT_EQ(report.count, 33);
    EXPECT_EQ(report.details.size(), 24u) << "a full report only counts";
}
