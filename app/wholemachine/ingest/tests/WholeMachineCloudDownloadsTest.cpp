/*
 * Runs the general ingest over folders that stand in for drives, with files marked as cloud-only
 * by an extended attribute while their bytes stay on disk. Stubbed services decide how a download
 * answers, how much room there is and whether a provider has stalled; a stub that brings a file
 * down does so by removing the mark. Most tests create a worklist, run the ingest to its end on
 * the test's event loop and then compare the tallies, the reason the downloads halted and the
 * operation log. The others call one step directly: closing the download log, checking a file's
 * source drive, or ingesting a single group.
 */
#include "app/wholemachine/ingest/WholeMachineGeneralIngest.h"

#include <sys/xattr.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <map>
#include <memory>

#include <QJsonArray>
#include <QJsonObject>
#include <gtest/gtest.h>

#include "app/cloud/CloudMaterializeEngine.h"
#include "app/wholemachine/ingest/WholeMachineInMemoryRun.h"
#include "app/wholemachine/ingest/WholeMachineIngestTexts.h"
#include "app/wholemachine/ingest/tests/IngestFixture.h"
#include "platform/files/CloudPlaceholderMark.h"

using namespace ovelmere;
using namespace ovelmere::ingesttesting;

// A cloud provider that has left a download request unanswered past its allowance stops the
// downloads for missing thumbnails before the first file, and the run says why.
TEST_F(IngestFixture, AStalledCloudProviderStopsTheDownloadsForMissingThumbnails)
{
    // Both passes share the fixture's catalogue and differ in the provider's answer. Each has its
    // own drive folder and job ID, so that the photos and the worklist of the first do not affect
    // the counts of the second.
    for (const bool stalled : {false, true}) {
        SCOPED_TRACE(stalled ? "stalled" : "answering");
        const fs::path drive = m_folders.root() / (stalled ? "DriveStalled" : "DriveAnswering");
        writeJpeg(drive / "DCIM/IMG_1.jpg");
        const fs::path online = drive / "DCIM/IMG_2.jpg";
        writeJpeg(online);
        // The attribute alone makes the file count as cloud-only. It is set after the JPEG is
        // written, and a file system that refuses it makes the test skip, since the ingest would
        // then see an ordinary local photo.
        if (::setxattr(online.c_str(), platform::kProviderPlaceholderAttribute, "1", 1, 0) != 0)
            GTEST_SKIP() << "the test folder takes no extended attributes";
        auto created = ScanWorklistStore::create(m_core, m_binding->incarnation, m_binding->fileIdentity,
                                                 {{.rootPath = drive.string(), .displayName = "D"}},
                                                 stalled ? "JOB-S" : "JOB-A", {}, {}, {});
        ASSERT_TRUE(created.value);
        // No download stub is given, so nothing in the test takes the mark off the file. That is
        // why it counts as left in the cloud in both passes, and the attempts tell them apart: 1
        // when the provider answers, 0 when it is stalled.
        auto ingest = std::make_shared<WholeMachineGeneralIngest>(
            WholeMachineIngestServices{.scanService = &m_scan,
                                       .operationLog = &m_recorder,
                                       .cloudProviderStalled = [stalled] { return stalled; },
                                       .hasRoom = [](int64_t, const std::string&) { return RoomAnswer::room; },
                                       .walkContext = WholeMachineWalkContext{.userName = "u"}});
        // The empty optional stands where a download plan would go, and true asks for the
        // missing-thumbnail mode. The photo has no thumbnail, so this mode is what makes it a
        // candidate for download.
        const auto answer = QCoro::waitFor(ingest->runInMemory(*created.value, std::nullopt, true,
                                                               std::make_shared<WholeMachineDiscoveryCancelToken>(),
                                                               std::make_shared<WholeMachineDiscoveryRelay>(), {}));
        ASSERT_TRUE(std::holds_alternative<InMemoryRunResult>(answer));
        const WholeMachineIngestState& state = ingest->state();
        EXPECT_EQ(state.sum(&Tally::skippedCloudOnly), 1) << "the file stays in the cloud either way";
        if (stalled) {
            EXPECT_EQ(state.sum(&Tally::downloadAttempted), 0);
            EXPECT_EQ(state.downloadHaltedReason,
                      "Downloads for missing thumbnails stopped because a cloud provider is still stalled.");
        } else {
            EXPECT_EQ(state.sum(&Tally::downloadAttempted), 1);
            EXPECT_FALSE(state.downloadHaltedReason);
        }
    }
}

// The download run's close: its summary, the overflow row past the 500 listed failures and the
// counts, once; a second flush finds nothing to close.
TEST_F(IngestFixture, TheDownloadRunClosesWithItsSummaryAndOverflowRowOnce)
{
    // No scan takes place here. The state that a run would have built up is written by hand, so
    // the operation log is the one service needed.
    WholeMachineGeneralIngest ingest(WholeMachineIngestServices{.operationLog = &m_recorder});
    WholeMachineIngestState& state = ingest.mutableState();
    // The outcomes add up to the attempts: 7 healed + 2 failed + 1 still a placeholder = 10. The
    // summary names the last two apart, whereas the run's failed count joins them.
    state.tallies = {{.rootPath = "/media/u/Card",
                      .displayName = "Card",
                      .downloadAttempted = 10,
                      .downloadHealed = 7,
                      .downloadFailed = 2,
                      .downloadStillPlaceholder = 1}};
    // Failures counted but not listed as rows of their own. The figure is independent of the
    // tallies above, so the overflow row can be checked by its own number, 1200.
    state.materializeFailureRowsSuppressed = 1200;
    // The run is begun through the recorder so that the log holds a real open run for the flush to
    // close, under the same id that the state carries.
    state.materializeLogRunId = QCoro::waitFor(m_recorder.beginOperationLogRun(OperationLogRunKind::materialize));
    ASSERT_TRUE(state.materializeLogRunId);
    const int64_t runId = *state.materializeLogRunId;

    QCoro::waitFor(ingest.flushDownloadLog());
    const auto run = lastRunOfKind("materialize");
    ASSERT_TRUE(run);
    EXPECT_EQ(run->id, runId);
    EXPECT_EQ(run->outcome, std::optional<std::string>("completed"));
    EXPECT_EQ(run->summary, std::optional<std::string>("Downloaded 7 of 10 \u00b7 2 failed \u00b7 1 still in the cloud afterwards"));
    EXPECT_EQ(run->totalCount, 10u);
    EXPECT_EQ(run->succeededCount, 7u);
    // 2 failed and 1 still in the cloud make 3, and with the 7 that succeeded they account for the
    // total of 10.
    EXPECT_EQ(run->failedCount, 3u);
    const auto entries = QCoro::waitFor(coreapi::operationLogEntries(runId, std::nullopt, 100, 0));
    // No single failure was logged in this test, so the overflow row is the one entry.
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].reasonCode, "materialize_failed_overflow");
    EXPECT_TRUE(entries[0].message.starts_with("1200 further file(s) also failed to download")) << entries[0].message;
    // Closing takes the run id out of the state. The second flush below therefore has no open run,
    // and the entry count must stay at 1 instead of growing by another overflow row.
    EXPECT_FALSE(ingest.state().materializeLogRunId);

    QCoro::waitFor(ingest.flushDownloadLog());
    EXPECT_EQ(QCoro::waitFor(coreapi::operationLogEntries(runId, std::nullopt, 100, 0)).size(), 1u) << "closed once";
}

// Files only in the cloud come down one at a time and are then added like the rest; in the
// missing-thumbnail mode a time-out stops the downloads with its row, and a disk whose room
// cannot be read starts none.
TEST_F(IngestFixture, CloudOnlyFilesAreDownloadedThenAddedAndAStopReasonEndsTheDownloads)
{
    using Kind = CloudMaterializeOutcome::Kind;
    // One answer from the provider and one from the room check, with the counts and the halt
    // reason they must lead to. The counts concern a single cloud-only file, so each is 0 or 1.
    struct Case {
        const char* name;
        Kind answer;
        RoomAnswer room;
        int64_t attempted;
        int64_t healed;
        int64_t timedOut;
        std::optional<std::string> halted;
    };
    // The third case keeps the answer "materialized" although it expects no attempt: the room
    // check comes first and stops the downloads, so the download stub is not reached.
    const Case cases[] = {
        {"downloaded", Kind::materialized, RoomAnswer::room, 1, 1, 0, std::nullopt},
        {"timed out", Kind::timedOut, RoomAnswer::room, 1, 0, 1,
         "Downloads for missing thumbnails stopped after a cloud provider timed out."},
        {"room unreadable", Kind::materialized, RoomAnswer::unknown, 0, 0, 0,
         "Downloading stopped because Ovelmere could no longer read how much room the drive had. Everything "
         "downloaded before that is in your library; run Scan Everything again to get the rest."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path drive = m_folders.root() / (std::string("Cloud ") + c.name);
        writeJpeg(drive / "DCIM/IMG_1.jpg");
        const fs::path online = drive / "DCIM/IMG_2.jpg";
        writeJpeg(online);
        if (::setxattr(online.c_str(), platform::kProviderPlaceholderAttribute, "1", 1, 0) != 0)
            GTEST_SKIP() << "the test folder takes no extended attributes";
        auto created = ScanWorklistStore::create(m_core, m_binding->incarnation, m_binding->fileIdentity,
                                                 {{.rootPath = drive.string(), .displayName = "D"}},
                                                 std::string("JOB-") + c.name, {}, {}, {});
        ASSERT_TRUE(created.value);
        // The allowance passed to each download call, which also shows how many calls were made.
        std::vector<double> waits;
        auto ingest = std::make_shared<WholeMachineGeneralIngest>(WholeMachineIngestServices{
            .scanService = &m_scan,
            .operationLog = &m_recorder,
            .downloadCloudFile = [&c, &waits](std::string path, double maxWaitSeconds,
                                              std::function<bool()>) -> QCoro::Task<CloudMaterializeOutcome> {
                // The lambda's captures refer to the loop's case and to waits. Both outlive the
                // run, because waitFor below returns after the run has answered.
                waits.push_back(maxWaitSeconds);
                // Only a file reported as brought down loses its mark. After a time-out it stays a
                // placeholder, as a file would that has not arrived yet, and is counted as left in
                // the cloud.
                if (c.answer == Kind::materialized)
                    ::removexattr(path.c_str(), platform::kProviderPlaceholderAttribute);
                // The stub answers at once even for a time-out, so the case does not really wait
                // two minutes.
                co_return CloudMaterializeOutcome{.kind = c.answer};
            },
            .hasRoom = [&c](int64_t, const std::string&) { return c.room; },
            .walkContext = WholeMachineWalkContext{.userName = "u"}});
        const auto answer = QCoro::waitFor(ingest->runInMemory(*created.value, std::nullopt, true,
                                                               std::make_shared<WholeMachineDiscoveryCancelToken>(),
                                                               std::make_shared<WholeMachineDiscoveryRelay>(), {}));
        ASSERT_TRUE(std::holds_alternative<InMemoryRunResult>(answer));
        const WholeMachineIngestState& state = ingest->state();
        EXPECT_EQ(state.sum(&Tally::downloadAttempted), c.attempted);
        EXPECT_EQ(state.sum(&Tally::downloadHealed), c.healed);
        EXPECT_EQ(state.sum(&Tally::downloadTimedOut), c.timedOut);
        // Comparing the optionals also checks the absence of a reason: the case that downloads its
        // file must end with none.
        EXPECT_EQ(state.downloadHaltedReason, c.halted);
        // The name of the file coming down must be cleared however the downloads end, or the
        // progress would go on naming a file after the work is over.
        EXPECT_TRUE(state.downloadCurrentName.empty());
        // A healed file moves from the cloud-only count to the catalogue. With one such file the
        // two always offset each other: healed 1 gives 0 skipped, healed 0 gives 1.
        EXPECT_EQ(state.sum(&Tally::skippedCloudOnly), c.healed == 1 ? 0 : 1);
        EXPECT_EQ(uncatalogued({online.string()}).empty(), c.healed == 1) << "a file brought down is added";
        if (c.attempted == 1) {
            // Asserted before the index below, since waits would be empty if the stub had not been
            // called.
            ASSERT_EQ(waits.size(), 1u);
            // The part that grows with size is tiny for this small JPEG: 1,000 bytes add about
            // 0.0003 s. The tolerance of 0.01 s would cover a file of roughly 33,000 bytes.
            EXPECT_NEAR(waits[0], 120.0, 0.01) << "120 s plus 300 s a gigabyte";
        }
        // The time-out is the case that leaves two rows, so the order is checked as well: the
        // file's own failure comes first and the reason for stopping after it.
        if (c.timedOut == 1) {
            const auto run = lastRunOfKind("materialize");
            ASSERT_TRUE(run);
            const auto rows = QCoro::waitFor(coreapi::operationLogEntries(run->id, std::nullopt, 100, 0));
            ASSERT_EQ(rows.size(), 2u) << "the file's row, then the reason the downloads stopped";
            EXPECT_EQ(rows[1].reasonCode, "materialize_disk_gate");
            // Dereferencing the optional relies on the table: the case with a time-out also has a
            // halt reason.
            EXPECT_EQ(rows[1].message, *c.halted);
            EXPECT_EQ(rows[0].reasonCode, "materialize_failed");
            EXPECT_EQ(rows[0].message, "Still in the cloud after waiting 120 seconds. The download may still be "
                                       "finishing in the background — running Scan Everything again will pick it up "
                                       "once it is local.");
        }
    }
}

// While a group's files come down, the published progress text names the file being downloaded
// and counts the files and bytes done so far against the plan; once the last is done it counts
// them all.
TEST_F(IngestFixture, TheProgressTextNamesEachDownloadAndCountsTheFilesDone)
{
    const fs::path drive = m_folders.root() / "CloudPlan";
    // This photo keeps no mark and is local from the start, so it must not be counted among the 3
    // files to download.
    writeJpeg(drive / "DCIM/IMG_0.jpg");
    // Also serves as the counter for the padding below. It holds 0, 1 and 2 entries as the files
    // are made, so they grow by 0, 1000 and 2000 bytes; each size is recorded after its padding is
    // written.
    std::map<std::string, int64_t> sizes;
    for (const char* name : {"IMG_1.jpg", "IMG_2.jpg", "IMG_3.jpg"}) {
        const fs::path online = drive / "DCIM" / name;
        writeJpeg(online);
        // Each its own size, so that the bytes done tell which files are counted.
        std::ofstream(online, std::ios::app) << std::string(size_t(1000 * sizes.size()), '\0');
        if (::setxattr(online.c_str(), platform::kProviderPlaceholderAttribute, "1", 1, 0) != 0)
            GTEST_SKIP() << "the test folder takes no extended attributes";
        sizes[online.string()] = int64_t(fs::file_size(online));
    }
    int64_t expectedBytes = 0;
    for (const auto& [path, size] : sizes)
        expectedBytes += size;
    auto created = ScanWorklistStore::create(m_core, m_binding->incarnation, m_binding->fileIdentity,
                                             {{.rootPath = drive.string(), .displayName = "D"}}, "JOB-PLAN", {}, {}, {});
    ASSERT_TRUE(created.value);

    // The text's lines after "Cataloging: …", as they read after `done` files with `current` coming down.
    const auto downloadLines = [&](int64_t done, int64_t bytesDone, const std::string& current) {
        // The totals, 3 files and expectedBytes, are fixed by the plan, and only the files and
        // bytes done change. The sizes go through the ingest's own formatter, so the test does not
        // repeat its rounding.
        std::string lines = "Downloading from the cloud: " + std::to_string(done) + " of 3 files  \u00b7  " +
                            WholeMachineIngestTexts::byteSizeText(bytesDone) + " of " +
                            WholeMachineIngestTexts::byteSizeText(expectedBytes);
        // Without a current file there is no trailing line break either, which lets the same
        // helper describe the text once the downloads are over.
        return current.empty() ? lines : lines + "\n" + current;
    };
    // Drops the "Cataloging" line, whose content is not under test here. A text of one line gives
    // an empty string, so it cannot match the download lines.
    const auto afterFirstLine = [](const std::string& text) {
        const size_t end = text.find('\n');
        return end == std::string::npos ? std::string() : text.substr(end + 1);
    };
    // The successive progress texts, the text that stood when each download began, and the order
    // in which the files came down. They are declared before the ingest because its stub and the
    // signal handler refer to them.
    std::vector<std::string> published;
    std::vector<std::string> seenWhileDownloading;
    std::vector<std::string> order;
    auto ingest = std::make_shared<WholeMachineGeneralIngest>(WholeMachineIngestServices{
        .scanService = &m_scan,
        .operationLog = &m_recorder,
        .downloadCloudFile = [&](std::string path, double, std::function<bool()>) -> QCoro::Task<CloudMaterializeOutcome> {
            order.push_back(path);
            // Taken before the mark is removed, so it is the text a user would see while this file
            // is still on its way: its name is shown, but it is not yet counted as done.
            seenWhileDownloading.push_back(published.empty() ? std::string() : afterFirstLine(published.back()));
            ::removexattr(path.c_str(), platform::kProviderPlaceholderAttribute);
            co_return CloudMaterializeOutcome{.kind = CloudMaterializeOutcome::Kind::materialized};
        },
        .hasRoom = [](int64_t, const std::string&) { return RoomAnswer::room; },
        .walkContext = WholeMachineWalkContext{.userName = "u"}});
    // Connected before the run starts, so that the early texts are caught too. The signal may come
    // for changes that leave the text alone, and such repeats are dropped.
    QObject::connect(ingest.get(), &WholeMachineGeneralIngest::changed, [&] {
        if (published.empty() || published.back() != ingest->state().progressText)
            published.push_back(ingest->state().progressText);
    });
    // This test downloads by consent to a plan and not for missing thumbnails, hence the false in
    // the call below. The drive has to be among the consented roots for its files to be fetched.
    const WholeMachineCloudDownloadPlan plan{.consentedRoots = {drive.string()}, .expectedFiles = 3,
                                             .expectedBytes = expectedBytes};
    const auto answer = QCoro::waitFor(ingest->runInMemory(*created.value, plan, false,
                                                           std::make_shared<WholeMachineDiscoveryCancelToken>(),
                                                           std::make_shared<WholeMachineDiscoveryRelay>(), {}));
    ASSERT_TRUE(std::holds_alternative<InMemoryRunResult>(answer));
    ASSERT_EQ(order.size(), 3u);
    int64_t bytesDone = 0;
    // Follows the order in which the files really came down, so the test does not fix one. If
    // IMG_2 came first, the second text must read "1 of 3 files" with the bytes of IMG_2 alone.
    for (size_t done = 0; done < order.size(); ++done) {
        SCOPED_TRACE(order[done]);
        EXPECT_EQ(seenWhileDownloading[done], downloadLines(int64_t(done), bytesDone, fs::path(order[done]).filename()));
        bytesDone += sizes[order[done]];
    }
    // A passing state: all three are counted while the last name is still shown. The final text no
    // longer has the name, so this one must be looked for among those published.
    const std::string allDone = downloadLines(3, expectedBytes, fs::path(order.back()).filename());
    EXPECT_TRUE(std::any_of(published.begin(), published.end(),
                            [&](const std::string& text) { return afterFirstLine(text) == allDone; }))
        << "the last file's end is published with all three counted";
    EXPECT_EQ(afterFirstLine(ingest->state().progressText), downloadLines(3, expectedBytes, ""))
        << "no name once the downloads are over";
    EXPECT_EQ(ingest->state().sum(&Tally::downloadHealed), 3);
}

// A drive mounted inside another saved drive's folders (a card below "/") is replaced just before
// a download: the check before the download judges the file by its own drive and stops the
// downloads; the drive it is mounted in is still the same one. A path whose group names none of
// the scan's drives is judged by the deepest drive that holds it.
TEST_F(IngestFixture, TheCheckBeforeADownloadJudgesTheFileByItsOwnDrive)
{
    // The card's folder lies inside the other drive's folder, so a path on the card begins with
    // both roots. This is what makes a choice between the two drives necessary.
    const fs::path outer = m_folders.root() / "System";
    const fs::path card = outer / "media/u/Card";
    writeJpeg(outer / "DCIM/IMG_1.jpg");
    const fs::path online = card / "DCIM/IMG_2.jpg";
    writeJpeg(online);
    if (::setxattr(online.c_str(), platform::kProviderPlaceholderAttribute, "1", 1, 0) != 0)
        GTEST_SKIP() << "the test folder takes no extended attributes";
    // Held by shared ownership because m_core is a member of the fixture and keeps its copy of the
    // function after the test body, with its local variables, has ended.
    const auto replaced = std::make_shared<std::atomic<bool>>(false);
    // Only the card changes its identity when the flag is set, by the added "|another card"; the
    // outer drive gives the same answer before and after. The function is put in place before the
    // store is created from m_core.
    m_core.driveIdentity = [replaced, card = card.string()](const std::string& root) -> std::optional<std::string> {
        return "drive|" + root + (*replaced && root == card ? "|another card" : "");
    };
    // Created while the flag is still false, so the scan begins with the card's first identity,
    // against which the later checks find the difference.
    auto created = ScanWorklistStore::create(m_core, m_binding->incarnation, m_binding->fileIdentity,
                                             {{.rootPath = outer.string(), .displayName = "System"},
                                              {.rootPath = card.string(), .displayName = "Card"}},
                                             "JOB-CARD", {}, {}, {});
    ASSERT_TRUE(created.value);
    const ScanWorklistStore store = *created.value;

    struct Case {
        const char* name;
        std::string driveRoot;
        std::string path;
        std::optional<std::string> problem;  // after the card was replaced
    };
    const std::string notConfirmed =
        "Ovelmere could not confirm that " + card.string() + " is the same drive the scan began with, so it was not read.";
    // The first two cases ask about the same file, once under the card's root and once under no
    // drive. In the second, both saved roots contain the path, and the deeper one, the card, has
    // to be chosen: the outer drive is unchanged and would report no problem.
    const Case cases[] = {
        {"the card's own file", card.string(), online.string(), notConfirmed},
        {"a group of no saved drive", WholeMachineInMemoryRun::kUnmatched, online.string(), notConfirmed},
        {"a file of the drive the card is mounted in", outer.string(), (outer / "DCIM/IMG_1.jpg").string(), std::nullopt},
        {"a file under no saved drive", WholeMachineInMemoryRun::kUnmatched, (m_folders.root() / "Elsewhere/IMG_3.jpg").string(),
         "The file no longer lies under a drive the scan saved."},
    };
    *replaced = true;
    // The check is called here without a run, with the card already replaced. The flag goes back
    // to false afterwards, because the run below needs the card to pass its first checks.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(WholeMachineGeneralIngest::savedSourceProblem(store, c.driveRoot, c.path), c.problem);
    }
    *replaced = false;

    // The run: the card passes its checks before the walk and before its group, and is replaced
    // while its cloud-only file is measured for the download.
    auto ingest = std::make_shared<WholeMachineGeneralIngest>(WholeMachineIngestServices{
        .scanService = &m_scan,
        .operationLog = &m_recorder,
        .hasRoom = [replaced](int64_t, const std::string&) {
            *replaced = true;
            // There is room, so a lack of it cannot be what stops the download. What remains is
            // the check of the source drive that follows this call.
            return RoomAnswer::room;
        },
        .walkContext = WholeMachineWalkContext{.userName = "u"}});
    const auto answer = QCoro::waitFor(ingest->runInMemory(store, std::nullopt, true,
                                                           std::make_shared<WholeMachineDiscoveryCancelToken>(),
                                                           std::make_shared<WholeMachineDiscoveryRelay>(), {}));
    ASSERT_TRUE(std::holds_alternative<InMemoryRunResult>(answer));
    const WholeMachineIngestState& state = ingest->state();
    EXPECT_EQ(state.sum(&Tally::downloadAttempted), 0) << "no download from a drive that is no longer the card";
    EXPECT_EQ(state.downloadHaltedReason, std::optional<std::string>(
                                              "Downloading stopped because a drive or folder changed after the scan "
                                              "was saved. The details are in View > Logging."));
    // The general reason is meant for the user, while the detail names the drive. It carries the
    // same text that the direct check gave above for the card's own file.
    EXPECT_EQ(state.downloadHaltedDetail, "The saved source changed before downloading: " + notConfirmed);
    EXPECT_FALSE(uncatalogued({online.string()}).empty()) << "the file stays in the cloud";
}

// A resumed scan made by Go carries on in drive lanes and downloads, on each drive, a cloud-only
// photo that has no thumbnail. Once catalogued, those photos (and only they) have their
// thumbnails made again: one is usable by then; the other cannot be made from a drive that is a
// folder, not a mounted volume, and the completion report counts and lists it.
TEST_F(IngestFixture, ALaneMakesAgainTheThumbnailsOfThePhotosItDownloadedForThem)
{
    const TwoDrives drives(m_folders.root());
    // One cloud-only photo on each drive, so that both lanes have a download to make and both
    // contribute to the tallies.
    const fs::path unmade = drives.a / "DCIM/100/IMG_2.jpg";
    const fs::path madeMeanwhile = drives.b / "Photos/x.jpg";
    for (const fs::path& online : {unmade, madeMeanwhile})
        if (::setxattr(online.c_str(), platform::kProviderPlaceholderAttribute, "1", 1, 0) != 0)
            GTEST_SKIP() << "the test folder takes no extended attributes";
    // The choice saved with the scan turns on downloads for missing thumbnails. The resumed run
    // takes it from the worklist, as the call to resume below does not pass it.
    const QJsonObject choices{{"version", 1}, {"libraryPaths", QJsonArray()}, {"materializeForMissingThumbnails", true}};
    const ScanWorklistStore store = savedGoScan(m_core, *m_binding, drives, false, choices);

    // Thumbnails kept in a cache folder of their own; one decodes when its file is there.
    const fs::path cache = m_folders.root() / "Thumbnails";
    // The name is built from the file name alone: "Photos/x.jpg" gives "x.jpg.thumb". Photos of
    // the same name in different folders would share a cache file, so those compared here need
    // distinct names.
    const auto cacheFile = [cache](const std::string& path) {
        return cache / (fs::path(path).filename().string() + ".thumb");
    };
    Coordinator::Services withDownloads = services(volumesOf({drives.a, drives.b}));
    // A thumbnail counts as usable as soon as its file exists. The rebuild stub reports success
    // but writes nothing, so a usable thumbnail can come only from the download stub below.
    withDownloads.ingest.thumbnails = ScanThumbnailServices{
        .cacheURL = cacheFile,
        .decodes = [](const fs::path& file) { return fs::exists(file); },
        .rebuild = [](const coreapi::ImageRecord&) { return true; }};
    withDownloads.ingest.downloadCloudFile = [&](std::string path, double,
                                                 std::function<bool()>) -> QCoro::Task<CloudMaterializeOutcome> {
        ::removexattr(path.c_str(), platform::kProviderPlaceholderAttribute);
        // Writes this photo's thumbnail during its download. By the time the run comes to make
        // thumbnails again it already decodes, and so it needs no repair.
        if (path == madeMeanwhile.string())
            writeText(cacheFile(path), "thumbnail");
        co_return CloudMaterializeOutcome{.kind = CloudMaterializeOutcome::Kind::materialized};
    };
    withDownloads.ingest.hasRoom = [](int64_t, const std::string&) { return RoomAnswer::room; };
    Coordinator coordinator(withDownloads, m_pool);
    QCoro::waitFor(coordinator.resumeSavedScan(false));
    // The resumed scan may have ended by the time the call returns. Waiting is for the case where
    // it is still under way, since the end of the run would otherwise already have passed.
    if (coordinator.phase() != Coordinator::Phase::finished && coordinator.phase() != Coordinator::Phase::failed)
        waitForRunEnd(coordinator);

    ASSERT_TRUE(coordinator.lastIngestOutcome()) << coordinator.phaseMessage().toStdString();
    const WholeMachineIngestOutcome& outcome = *coordinator.lastIngestOutcome();
    // One download on each drive, summed over the tallies of both lanes.
    EXPECT_EQ(wholeMachineTallySum(outcome.tallies, &Tally::downloadHealed), 2);
    EXPECT_TRUE(uncatalogued(drives.photos).empty()) << "both downloaded photos are added";
    EXPECT_EQ(outcome.outcome, OperationLogOutcome::failed) << "a thumbnail left to make again fails the run";
    const std::string& report = outcome.completionReportText;
    EXPECT_NE(report.find("Thumbnails that could not be made and will be tried again: 1."), std::string::npos)
        << report;
    EXPECT_NE(report.find(unmade.string() + ": The original is no longer on its approved source for thumbnail repair."),
              std::string::npos)
        << report;
    // The report writes a failure as the path, a colon and the reason, so the path followed by ":
    // " finds such a line. The test writes a cached thumbnail for x.jpg alone; the other photos
    // were not downloaded, and they must not be listed for lacking one.
    for (const std::string& path : drives.photos)
        if (path != unmade.string()) {
            EXPECT_EQ(report.find(path + ": "), std::string::npos) << path << " was not to be made again\n" << report;
        }
}

// One group of two cloud-only files (a photo and a video) through the download step. Files
// brought down are read again with 3 lanes, or fewer under a lower lane limit, and the run learns
// of that reading as of any other: its metadata failure joins the run's failures, its video's
// substitutions a warning row. Only files left in the cloud on purpose (no agreement, a remote
// drive) are kept as cloud-only; a file whose download failed is tried again by a later run. The
// drive is measured as remote or not once.
TEST_F(IngestFixture, FilesBroughtDownAreReadAgainAndWhatIsNotBroughtDownIsLeftToTryAgain)
{
    using Kind = CloudMaterializeOutcome::Kind;
    // One group's circumstances and what must follow from them. The attempts are 2 or 0, because
    // the group's two files are treated alike.
    struct Case {
        const char* name;
        bool consented;
        bool remote;
        Kind answer;
        // Empty means that no limit is set, which is not the same as a limit of some number of
        // lanes.
        std::optional<int64_t> laneLimit;
        int64_t readLanes;
        int64_t rereadLanes;  // 0: not read again
        bool leftInCloud;
        int64_t attempted;
    };
    // With 2 processors reported, the first reading is 8 lanes wide on a local drive and 16 on a
    // remote one. A limit lowers a width but does not raise it: under 2 the readings use 2 and 2,
    // under 8 they use 8 and 3.
    const Case cases[] = {
        {"downloaded", true, false, Kind::materialized, std::nullopt, 8, 3, false, 2},
        {"downloaded under a lane limit of 2", true, false, Kind::materialized, 2, 2, 2, false, 2},
        {"downloaded under a lane limit of 8", true, false, Kind::materialized, 8, 8, 3, false, 2},
        {"download failed", true, false, Kind::failed, std::nullopt, 8, 0, false, 2},
        {"not agreed to", false, false, Kind::materialized, std::nullopt, 8, 0, true, 0},
        {"on a remote drive", true, true, Kind::materialized, std::nullopt, 16, 0, true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path drive = m_folders.root() / (std::string("Again ") + c.name);
        const fs::path photo = drive / "DCIM/IMG_1.jpg";
        const fs::path video = drive / "DCIM/clip.mov";
        std::vector<WholeMachineCandidate> candidates;
        // The video holds JPEG bytes under a .mov name. This is enough because the stub for
        // reading files supplies the metadata and does not look at the content.
        for (const fs::path& online : {photo, video}) {
            writeJpeg(online);
            if (::setxattr(online.c_str(), platform::kProviderPlaceholderAttribute, "1", 1, 0) != 0)
                GTEST_SKIP() << "the test folder takes no extended attributes";
            candidates.push_back({.path = online.string(),
                                  .extensionLowered = online.extension().string().substr(1),
                                  .logicalSizeBytes = int64_t(fs::file_size(online)),
                                  .placeholderClass = WholeMachineCandidate::PlaceholderClass::placeholder});
        }
        // The first reading finds both in the cloud; once brought down, the photo's metadata fails
        // and the video is read with a substituted rotation.
        std::vector<int64_t> lanes;
        // Counts how often the drive is measured. With two files in the group, a measurement for
        // each file would show as 2.
        int64_t remoteAsked = 0;
        auto ingest = std::make_shared<WholeMachineGeneralIngest>(WholeMachineIngestServices{
            .processors = [] { return int64_t(2); },
            .downloadCloudFile = [&c](std::string path, double,
                                      std::function<bool()>) -> QCoro::Task<CloudMaterializeOutcome> {
                ::removexattr(path.c_str(), platform::kProviderPlaceholderAttribute);
                // The mark is removed even in the case that answers "failed". That case still
                // expects no second reading and both files counted as left in the cloud, so the
                // outcome reported by the download decides and not the state of the file.
                co_return CloudMaterializeOutcome{.kind = c.answer, .error = "no connection"};
            },
            .hasRoom = [](int64_t, const std::string&) { return RoomAnswer::room; },
            .remoteVolume = [&c, &remoteAsked](const std::string&) {
                ++remoteAsked;
                return c.remote;
            },
            .readFiles = [&](std::vector<std::string> paths, int64_t width) -> QCoro::Task<RawBatchResult> {
                lanes.push_back(width);
                RawBatchResult raw;
                // The number of calls tells the two readings apart. The first returns every path
                // as a placeholder and no entries, which sends the group to the download step; a
                // later one returns what was read from the files brought down.
                if (lanes.size() == 1) {
                    raw.placeholders = paths;
                    co_return raw;
                }
                // The record is filled in as a real reading would do it, because this video goes
                // on to the catalogue and must come out as the one inserted file.
                ImageMetadata clip;
                clip.filePath = video.string();
                clip.fileName = video.filename().string();
                clip.fileExtension = "mov";
                clip.fileSize = fs::file_size(video);
                clip.isVideo = true;
                raw.entries = {clip};
                // The note points to its video by position, so the index 0 holds only while the
                // clip is the first of the entries.
                raw.videoNotes = {{.entryIndex = 0,
                                   .path = video.string(),
                                   .substitutions = {VideoMetadataSubstitutions::rotation}}};
                // The photo appears as a failure and not among the entries, so each file of the
                // group has exactly one result in this reading.
                raw.failures = {{.path = photo.string(), .failure = {.message = "The metadata could not be read."}}};
                co_return raw;
            }});
        // Set before the group starts, since even the first reading must keep to it.
        ingest->setLaneLimit(c.laneLimit);
        // The caller owns the tally, the list of failures and the set of cloud-only paths.
        // ingestGroup adds to them through pointers, so they are new for each case and are read
        // after it has finished.
        Tally tally{.rootPath = drive.string()};
        std::vector<WholeMachineFileFailure> failures;
        std::set<std::string> cloudOnly;
        QCoro::waitFor(ingest->ingestGroup(
            {.rootPath = drive.string(), .candidates = candidates, .downloadsConsented = c.consented}, &tally,
            std::make_shared<WholeMachineDiscoveryCancelToken>(), &failures, &cloudOnly, nullptr));
        const WholeMachineIngestState& state = ingest->state();
        EXPECT_EQ(remoteAsked, 1) << "the drive is measured once";
        // Guards the index, so that a case without a reading fails with a count of 0 instead of
        // reading past the end. The second reading is treated the same way below.
        EXPECT_EQ(lanes.empty() ? 0 : lanes[0], c.readLanes);
        EXPECT_EQ(lanes.size() > 1 ? lanes[1] : 0, c.rereadLanes) << "the reading of the files brought down";
        EXPECT_EQ(tally.downloadAttempted, c.attempted);
        const std::set<std::string> both{photo.string(), video.string()};
        EXPECT_EQ(cloudOnly, c.leftInCloud ? both : std::set<std::string>());
        // A download that simply fails does not stop the others: in that case both files are
        // attempted and no halt reason is set.
        EXPECT_EQ(state.downloadHaltedReason, std::nullopt);
        // Three cases end here: failed, not agreed to and remote. Their files still count as
        // skipped, but a failed download does not join the run's file failures; it differs from
        // the other two by leaving cloudOnly empty.
        if (c.rereadLanes == 0) {
            EXPECT_EQ(tally.skippedCloudOnly, 2);
            EXPECT_TRUE(failures.empty());
            continue;
        }
        EXPECT_EQ(tally.skippedCloudOnly, 0);
        // The two files part ways after the second reading: the video is inserted and the photo is
        // a metadata failure, 1 + 1 for the two brought down.
        EXPECT_EQ(tally.inserted, 1);
        EXPECT_EQ(tally.metadataFailures, 1);
        // Reduced to path and reason, so the whole list can be compared at once and an extra
        // failure would be noticed as well as a missing one.
        std::vector<std::pair<std::string, std::string>> reasons;
        for (const WholeMachineFileFailure& failure : failures)
            reasons.emplace_back(failure.path, failure.reason);
        EXPECT_EQ(reasons, (std::vector<std::pair<std::string, std::string>>{
                               {photo.string(), "The metadata could not be read."}}))
            << "the photo's failure reaches the run";
        // The substitution does not keep the video out of the catalogue. It leaves a warning row
        // that carries the video's path, next to the insertion counted above.
        const std::vector<OperationLogEvent>& warnings = state.videoSubstitutionWarnings.events;
        EXPECT_TRUE(std::any_of(warnings.begin(), warnings.end(),
                                [&](const OperationLogEvent& row) { return row.filePath == video.string(); }))
            << "the video's note reaches the run";
    }
}
