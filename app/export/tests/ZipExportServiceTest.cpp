/*
 * Checks zip export at two levels. The first tests call planning and building directly, which
 * return a ZipOutcome, and look at entry names, compression, replacement, fallback, cancellation
 * and progress. The fixture tests run the whole service: they connect to its signals, start it,
 * wait for runFinished, and then compare the result, the published state and the recorded log. The
 * archives are read back with libzip, so expectations rest on what reached the disk and not on the
 * counts alone. A separate test covers the question asked before a large export.
 */
#include "app/export/ZipExportService.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <QLocale>

#include <algorithm>
#include <map>

#include "app/export/tests/ExportCatalogueFixture.h"
#include "app/export/tests/ZipReadBack.h"

// POSIX leaves the declaration of this variable to the program; it is handed to posix_spawn so
// that the child gets the same environment.
extern char** environ;

using namespace ovelmere;
using namespace ovelmere::testing;
namespace fs = std::filesystem;

namespace {

// An output stream does not create folders, so the parents are made first; tests can then name
// nested paths directly.
void writeBytes(const fs::path& file, const std::string& bytes)
{
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << bytes;
}

// The exit status of a program started with an argument list; its output is dropped.
int runProgram(std::vector<std::string> arguments)
{
    // These pointers lead into the strings of `arguments`, which is taken by value so that they
    // are writable and outlive the spawn. The list must end with a null pointer.
    std::vector<char*> argv;
    for (std::string& argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Descriptor 1 alone is redirected; what the program writes to descriptor 2 still appears with
    // the test's own output.
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    pid_t child = 0;
    const int started = ::posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // posix_spawn returns the error number itself. Without a child there is nothing to wait for,
    // and -1 cannot be mistaken for an exit status, which lies between 0 and 255.
    if (started != 0)
        return -1;
    int status = 0;
    ::waitpid(child, &status, 0);
    // A child ended by a signal has no exit status and also counts as -1.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Plans and builds in one call, with the archive's stem as the top folder: "out/Trip.zip" puts its
// entries under "Trip/". `existed` stands for the user's agreement to replace a file already
// there. No progress callback is passed.
ZipOutcome buildAll(const std::vector<coreapi::ImageRecord>& records, const fs::path& archive, bool existed = false,
                    std::function<bool()> cancelled = [] { return false; })
{
    return ZipExportService::build(ZipExportService::planEntries(records, true), archive.stem().string(), archive,
                                   existed, cancelled, {});
}

}  // namespace

TEST(ZipExport, EntriesSitUnderTheArchiveNameStoredOrDeflatedByKind)
{
    TempDir folder;
    const std::string day = "2023:05:14 09:00:00";
    writeBytes(folder / "a/IMG_1.JPG", std::string(100, 'a'));
    writeBytes(folder / "b/IMG_1.JPG", std::string(120, 'b'));  // same name and day, other size
    writeBytes(folder / "c/clip.MOV", std::string(3000, 'c'));
    writeBytes(folder / "c/photo.cr3", std::string(3000, 'r'));
    const fs::path archive = folder / "out/Trip.zip";
    fs::create_directories(archive.parent_path());
    // The two IMG_1.JPG records share name and day but differ in size (100 and 120 bytes), so both
    // must be kept, the second under a version prefix. The other two have no day passed and land
    // in "Undated".
    const ZipOutcome outcome = buildAll({recordAt(folder / "a/IMG_1.JPG", day), recordAt(folder / "b/IMG_1.JPG", day),
                                         recordAt(folder / "c/clip.MOV"), recordAt(folder / "c/photo.cr3")},
                                        archive);
    EXPECT_EQ(outcome.zippedCount, 4);
    EXPECT_FALSE(outcome.finalizeError);
    const auto entries = readZipEntries(archive);
    ASSERT_EQ(entries.size(), 4u);
    EXPECT_EQ(entries.at("Trip/2023/05_may/14/IMG_1.JPG").second.size(), 100u) << "the smaller path sorts first";
    EXPECT_EQ(entries.at("Trip/2023/05_may/14/01_version_IMG_1.JPG").second, std::string(120, 'b'));
    // Both files are 3,000 repeated bytes and would shrink equally well, so the differing methods
    // show that the kind of file decides and not its content.
    EXPECT_EQ(entries.at("Trip/Undated/photo.cr3").first, ZIP_CM_STORE);
    EXPECT_EQ(entries.at("Trip/Undated/clip.MOV").first, ZIP_CM_DEFLATE);
    EXPECT_EQ(entries.at("Trip/Undated/clip.MOV").second, std::string(3000, 'c'));
    EXPECT_EQ(fs::directory_iterator(archive.parent_path())->path(), archive) << "nothing else left beside it";

    // Other readers accept it too.
    if (fs::exists("/usr/bin/unzip")) {
        // With -t unzip tests the entries without extracting them, and status 0 means it found no
        // error.
        EXPECT_EQ(runProgram({"/usr/bin/unzip", "-tq", archive.string()}), 0);
    }
}

TEST(ZipExport, NeverOverwritesWithoutAgreementAndDiscardsCancelledOrEmptyArchives)
{
    TempDir folder;
    writeBytes(folder / "IMG_2.JPG", "photo");
    const std::vector<coreapi::ImageRecord> records{recordAt(folder / "IMG_2.JPG")};
    const fs::path archive = folder / "Taken.zip";

    // A file that appeared after the save dialog: refused, untouched.
    writeBytes(archive, "not mine");
    ZipOutcome outcome = buildAll(records, archive, false);
    ASSERT_TRUE(outcome.finalizeError);
    EXPECT_NE(outcome.finalizeError->find("changed at that location"), std::string::npos);
    EXPECT_EQ(readText(archive), "not mine");

    // Cancelled: nothing installed, the file the user agreed to replace is still the old one.
    outcome = buildAll(records, archive, true, [] { return true; });
    // The cancel callback answers true from its first call, and although `existed` is true the old
    // file has to survive: agreement to replace takes effect only with a completed archive.
    EXPECT_TRUE(outcome.wasCancelled);
    EXPECT_FALSE(outcome.finalizeError);
    EXPECT_EQ(readText(archive), "not mine");

    // Agreed in the dialog: replaced.
    outcome = buildAll(records, archive, true);
    EXPECT_EQ(outcome.zippedCount, 1);
    EXPECT_EQ(readZipEntries(archive).size(), 1u);

    // Nothing readable: no archive at all.
    const fs::path empty = folder / "Empty.zip";
    outcome = buildAll({recordAt(folder / "missing.jpg")}, empty);
    // A source that cannot be read is a failure of that file, not of the archive, so finalizeError
    // stays unset even though no zip results.
    EXPECT_EQ(outcome.zippedCount, 0);
    EXPECT_EQ(outcome.failedFiles.size(), 1u);
    EXPECT_FALSE(outcome.finalizeError);
    EXPECT_FALSE(fs::exists(empty));
}

TEST(ZipExport, AnUnreadableCandidateFallsBackToTheNext)
{
    TempDir folder;
    const std::string day = "2024:01:01 00:00:00";
    writeBytes(folder / "b/IMG_3.JPG", "same bytes");
    fs::create_directories(folder / "a");
    fs::create_symlink(folder / "b/IMG_3.JPG", folder / "a/IMG_3.JPG");  // never followed
    coreapi::ImageRecord first = recordAt(folder / "a/IMG_3.JPG", day);
    // "same bytes" is 10 bytes long. With name, day and size equal, the two records count as the
    // same photo and become candidates for one entry, the link coming first.
    first.fileSize = 10;
    const fs::path archive = folder / "Pick.zip";
    const ZipOutcome outcome = buildAll({first, recordAt(folder / "b/IMG_3.JPG", day)}, archive);
    EXPECT_EQ(outcome.zippedCount, 1);
    // The refused link leaves a message in `errors`, but the photo itself did get in through the
    // second candidate, so it is not listed as a failed file.
    EXPECT_TRUE(outcome.failedFiles.empty());
    EXPECT_EQ(outcome.errors.size(), 1u);
    EXPECT_EQ(readZipEntries(archive).at("Pick/2024/01_january/01/IMG_3.JPG").second, "same bytes");
}

TEST(ZipExport, AFileGoneBeforeItsTurnFailsAloneWhileProgressFollowsTheWrites)
{
    TempDir folder;
    std::vector<coreapi::ImageRecord> records;
    for (int index = 0; index < 40; ++index) {
        const fs::path file = folder / "roll" / ("IMG_" + std::to_string(100 + index) + ".jpg");
        // Sizes run from 50 to 89 bytes and names from IMG_100 to IMG_139, so no two records can
        // be taken for the same photo.
        writeBytes(file, std::string(50 + static_cast<size_t>(index), 'p'));
        records.push_back(recordAt(file));
    }
    writeBytes(folder / "roll/EMPTY.jpg", "");  // passed over: nothing on the disk to read
    records.push_back(recordAt(folder / "roll/EMPTY.jpg"));
    // Planned with false, the entries sit directly under the top folder, as "Roll/IMG_100.jpg"
    // below shows. 40 photos and the empty file make 41 groups.
    const std::vector<CopyGroup> groups = ZipExportService::planEntries(records, false);
    ASSERT_EQ(groups.size(), 41u);
    // A file planned near the end, removed once the export is under way.
    const auto late = std::find_if(groups.rbegin(), groups.rend(), [](const CopyGroup& group) {
        return fs::path(group.candidates.front()).filename() != "EMPTY.jpg";
    });
    const fs::path gone = late->candidates.front();
    const fs::path archive = folder / "out/Roll.zip";
    fs::create_directories(archive.parent_path());

    std::vector<ZipProgress> sent;
    const ZipOutcome outcome = ZipExportService::build(
        groups, "Roll", archive, false, [] { return false; }, [&](const ZipProgress& counts) {
            // The first report comes after 16 slots, so the file was there when the groups were
            // planned and is gone by the time its own slot comes up.
            if (sent.empty())
                fs::remove(gone);
            sent.push_back(counts);
        });

    EXPECT_FALSE(outcome.finalizeError);
    EXPECT_EQ(outcome.zippedCount, 39);
    ASSERT_EQ(outcome.failedFiles.size(), 1u);
    EXPECT_EQ(outcome.failedFiles[0].path, gone.string());
    EXPECT_EQ(outcome.failedFiles[0].reason, FailureReason::unreadableSource);
    ASSERT_EQ(outcome.errors.size(), 1u);
    // rfind with position 0 is a test for the beginning of the string; the system's own wording
    // after the colon is left open.
    EXPECT_EQ(outcome.errors[0].rfind("Failed to add '" + gone.filename().string() + "' to the zip: ", 0), 0u)
        << outcome.errors[0];
    EXPECT_EQ(outcome.lastError, outcome.errors[0]);
    // The empty file is listed here and not among the failures, so it adds neither to failedFiles
    // nor to errors.
    EXPECT_EQ(outcome.onlineOnlyFiles, std::vector<std::string>{(folder / "roll/EMPTY.jpg").string()});
    const auto entries = readZipEntries(archive);
    EXPECT_EQ(entries.size(), 39u);
    EXPECT_FALSE(entries.contains("Roll/" + gone.filename().string()));
    EXPECT_EQ(entries.at("Roll/IMG_100.jpg").second, std::string(50, 'p'));

    // Every 16 slots, each handled slot written, failed or skipped; the last once the archive is in place.
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(sent[0].processed, 16);
    EXPECT_EQ(sent[1].processed, 32);
    for (const ZipProgress& counts : {sent[0], sent[1]})
        EXPECT_EQ(counts.zipped + counts.failed + counts.onlineOnlySkipped, counts.processed);
    // 39 written, 1 failed and 1 passed over add up to the 41 planned.
    EXPECT_EQ(sent[2], (ZipProgress{.processed = 41, .zipped = 39, .failed = 1, .onlineOnlySkipped = 1}));

    // Cancelled after the first 16: what was streamed is discarded with the archive and counts for nothing.
    const fs::path cancelledArchive = folder / "out/Stopped.zip";
    bool stop = false;
    sent.clear();
    const ZipOutcome cancelled = ZipExportService::build(
        groups, "Stopped", cancelledArchive, false, [&] { return stop; }, [&](const ZipProgress& counts) {
            // Raised inside the first report, so the next time the build asks, it stops with 16
            // slots already handled.
            stop = true;
            sent.push_back(counts);
        });
    EXPECT_TRUE(cancelled.wasCancelled);
    EXPECT_EQ(cancelled.zippedCount, 0);
    EXPECT_FALSE(fs::exists(cancelledArchive));
    // The second report is the closing one. Its zipped count falls back to 0, so a listener must
    // not expect that number to only grow.
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].processed, 16);
    EXPECT_EQ(sent[1].zipped, 0);
}

TEST(ZipExport, AsksBeforeZippingMoreThanAThousandPhotosWithCancelAsDefault)
{
    // The confirmation is a widget dialog, which needs an application object before it is created.
    ensureApplication();
    std::vector<coreapi::ImageRecord> records(1000);
    for (coreapi::ImageRecord& record : records)
        record.fileSize = 24'000;
    {
        // Exactly 1,000 photos is still below the question: the answerer is given no answer and
        // must see no dialog.
        AlertAnswerer answerer({});
        EXPECT_TRUE(ZipExportService::confirmLargeExport(nullptr, records));
        EXPECT_TRUE(answerer.seen().empty());
    }
    // The 1,001st record crosses the limit, and from here on each call asks.
    records.push_back(records.back());
    // Both buttons are tried, since the return value has to follow the answer: Cancel stops the
    // export, Create Zip lets it go on.
    for (const auto& [answer, goesOn] : {std::pair{QStringLiteral("Cancel"), false}, {QStringLiteral("Create Zip"), true}}) {
        AlertAnswerer answerer({answer});
        EXPECT_EQ(ZipExportService::confirmLargeExport(nullptr, records), goesOn);
        ASSERT_EQ(answerer.seen().size(), 1u);
        EXPECT_EQ(answerer.seen()[0].title, QStringLiteral("Zip 1,001 photos?"));
        EXPECT_EQ(answerer.seen()[0].defaultButton, QStringLiteral("Cancel"));
        // Listed by role; the dialog box lays Cancel out first.
        EXPECT_EQ(answerer.seen()[0].buttons.size(), 2);
        EXPECT_TRUE(answerer.seen()[0].buttons.contains(QStringLiteral("Create Zip")));
        EXPECT_TRUE(answerer.seen()[0].informativeText.startsWith(QStringLiteral("Copy to Zip streams all 1,001 files (~")));
    }
    // The size in the decimal units file sizes are given in everywhere else.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    EXPECT_TRUE(ZipExportService::confirmationInformativeText(records).startsWith(
        QStringLiteral("Copy to Zip streams all 1,001 files (~24 MB) into a single archive.")))
        << ZipExportService::confirmationInformativeText(records).toStdString();
    // The default locale belongs to the whole process, so it is put back for the tests that
    // follow.
    QLocale::setDefault(QLocale::system());
    // Adding this to the other sizes exceeds 64 bits. The text must then leave the size out and
    // not show a wrapped-around total.
    records.back().fileSize = UINT64_MAX;
    EXPECT_TRUE(ZipExportService::confirmationInformativeText(records).startsWith(
        QStringLiteral("Copy to Zip streams all 1,001 files into a single archive.")));
}

class ZipServiceFixture : public ExportCatalogueFixture {};

TEST_F(ZipServiceFixture, ARunRecordsItsOutcomeAndProblems)
{
    const std::vector<coreapi::ImageRecord> records = addPhotos({"2024:05:17 10:00:00", ""}, "ZIP");
    // The extra record points to a file that was never created, so the run has one failure among
    // three sources.
    std::vector<coreapi::ImageRecord> withMissing = records;
    withMissing.push_back(recordAt(folder("roll") / "gone.jpg"));
    const fs::path archive = folder("out") / "Holiday.zip";
    ZipExportService service(&m_recorder);
    std::optional<ZipResult> finished;
    // Connected before start() so that the signal cannot be missed; the result is copied because
    // the reference is valid only during the call.
    QObject::connect(&service, &ZipExportService::runFinished, [&](const ZipResult& result) { finished = result; });
    service.start(withMissing, archive, false);
    ASSERT_TRUE(waitUntil([&] { return finished.has_value(); }));
    // One unreadable file does not change how the run ended: it counts as completed, and the
    // summary carries the failure.
    EXPECT_EQ(finished->termination, ZipResult::Termination::completed);
    EXPECT_EQ(finished->zippedCount, 2);
    EXPECT_EQ(finished->summary, "Zipped 2 of 3 to “Holiday.zip” · 1 failed");
    EXPECT_EQ(readZipEntries(archive).size(), 2u);
    const auto runs = logRuns("zip");
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].outcome, "completed");
    const auto entries = logEntries("zip");
    // Three sources but one log entry: the photos that went in leave none, so the log lists
    // problems only.
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].reasonCode, "unreadable_source");
    EXPECT_EQ(entries[0].message, "Could not be added to the zip — unreadable source.");

    // The problems stay published for the status bar and the report.
    const ZipServiceState& state = service.state();
    ASSERT_EQ(state.failedFiles.size(), 1u);
    EXPECT_EQ(state.failedFiles[0].path, (folder("roll") / "gone.jpg").string());
    ASSERT_EQ(state.errors.size(), 1u);
    EXPECT_EQ(state.errors[0].rfind("Failed to add 'gone.jpg' to the zip: ", 0), 0u) << state.errors[0];
    EXPECT_EQ(state.lastError, state.errors.back());
}

TEST_F(ZipServiceFixture, SourcesNotWholeOnDiskArePassedOverCountedAndLogged)
{
    const std::vector<coreapi::ImageRecord> records = addPhotos({"2024:05:17 10:00:00"}, "ZIP");
    const fs::path empty = folder("roll") / "EMPTY.jpg";
    // Opening the stream for writing is enough to create the file, which stays at zero bytes.
    std::ofstream(empty).flush();
    const fs::path archive = folder("out") / "Trip.zip";
    ZipExportService service(&m_recorder);
    std::optional<ZipResult> finished;
    QObject::connect(&service, &ZipExportService::runFinished, [&](const ZipResult& result) { finished = result; });
    service.start({records[0], recordAt(empty)}, archive, false);
    ASSERT_TRUE(waitUntil([&] { return finished.has_value(); }));
    EXPECT_EQ(finished->zippedCount, 1);
    // The empty file shows up as passed over, as damaged in the summary and as skipped in the
    // run's record, but not as a failure, and so the published errors stay empty too.
    EXPECT_TRUE(finished->failures.empty());
    EXPECT_EQ(finished->sourceOnlineOnlyFiles, std::vector<std::string>{empty.string()});
    EXPECT_EQ(finished->sourceSkippedDamaged, 1);
    EXPECT_EQ(finished->summary, "Zipped 1 of 2 to “Trip.zip” · 1 damaged skipped");
    EXPECT_EQ(readZipEntries(archive).size(), 1u);
    const auto entries = logEntries("zip");
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].reasonCode, "damaged_zero_byte");
    const auto runs = logRuns("zip");
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].skippedCount, 1u);
    EXPECT_EQ(runs[0].outcome, "completed");
    EXPECT_EQ(service.state().sourceOnlineOnlyFiles, std::vector<std::string>{empty.string()});
    EXPECT_EQ(service.state().sourceOnlineOnlySkipped, 1);
    EXPECT_TRUE(service.state().errors.empty());
}

TEST_F(ZipServiceFixture, PublishedProgressCountsOnlySlotsAlreadyWritten)
{
    std::vector<coreapi::ImageRecord> records;
    // 20 photos and one empty file are 21 slots, so a single step of 16 falls inside the run.
    for (int index = 0; index < 20; ++index) {
        const fs::path file = folder("roll") / ("IMG_" + std::to_string(200 + index) + ".jpg");
        writeBytes(file, std::string(64, 'q'));
        records.push_back(recordAt(file));
    }
    std::ofstream(folder("roll") / "EMPTY.jpg").flush();
    records.push_back(recordAt(folder("roll") / "EMPTY.jpg"));
    ZipExportService service(&m_recorder);
    std::vector<ZipServiceState> seen;
    // Each state is stored as a copy, because the service goes on changing its own; the loop below
    // can then examine the steps one after another.
    QObject::connect(&service, &ZipExportService::stateChanged, [&] { seen.push_back(service.state()); });
    std::optional<ZipResult> finished;
    QObject::connect(&service, &ZipExportService::runFinished, [&](const ZipResult& result) { finished = result; });
    service.start(records, folder("out") / "Steps.zip", false);
    ASSERT_TRUE(waitUntil([&] { return finished.has_value(); }));
    EXPECT_EQ(finished->zippedCount, 20);

    bool sawSixteen = false;
    for (const ZipServiceState& state : seen) {
        // States outside the running phase are left out; the finished one is checked separately
        // after the loop.
        if (!state.isZipping)
            continue;
        SCOPED_TRACE(state.processedFiles);
        EXPECT_EQ(state.totalFiles, 21);
        // A slot that was merely read or queued would make processedFiles run ahead of this sum.
        EXPECT_EQ(state.zippedCount + state.failedCount + state.sourceOnlineOnlySkipped, state.processedFiles);
        sawSixteen = sawSixteen || state.processedFiles == 16;
    }
    // States with all counts at zero satisfy the sum as well, so at least one real step in the
    // middle has to have been seen.
    EXPECT_TRUE(sawSixteen);
    EXPECT_FALSE(service.state().isZipping);
    EXPECT_EQ(service.state().processedFiles, 21);
}
