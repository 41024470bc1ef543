// Opening the process's catalogue through the worker, the lock's fault recovery and the
// operation guard, on real catalogue files.
#include "catalogue_worker/CatalogueOpening.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <regex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "catalogue/CatalogueLock.h"
#include "catalogue/FileIdentity.h"
#include "catalogue/OperationGuard.h"
#include "catalogue_worker/CatalogueWorker.h"
#include "ingest/MetadataIngest.h"
#include "platform/log/testing/LogLines.h"
#include "platform/testing/TempDir.h"
#include "runtime/CoreRuntime.h"
#include "support/FailureCounters.h"

namespace ovelmere::core {
namespace {

using ovelmere::testing::TempDir;

// The count runs on the process's catalogue connection under a guard held until the return. In the
// fault test this call is the next taker of the lock, so the recovery and its log line happen in
// here, before the rows are counted.
int64_t countPhotos()
{
    CatalogueGuard guard = lockCatalogue();
    return guard.connection().queryValue<int64_t>("SELECT COUNT(*) FROM images").value();
}

// A guarded operation as the catalogue operations are written: a fault answers -1.
int64_t guardedInsert(const std::string& operation, const std::string& path, bool faultInsideTransaction)
{
    // The numbers tell a test which way the call ended: -2 when no catalogue is open, -3 when
    // BEGIN fails, -4 when COMMIT fails and -1 for a fault. A good insert answers what the
    // statement reported, which the tests expect to be 1 for their single row.
    return guardCatalogueOperation(
        faultCounterKey(operation), [] { return int64_t{-2}; },
        [&](Catalogue& catalogue) -> int64_t {
            if (!catalogue.connection.execute("BEGIN TRANSACTION;").ok())
                return -3;
            Expected<uint64_t> inserted = catalogue.connection.run(
                "INSERT INTO images (file_path, file_size, file_name, created_timestamp, modified_timestamp) "
                "VALUES (?, 1, 'x.jpg', 0, 0)",
                {path});
            // The throw comes after the INSERT and before COMMIT, so it leaves a transaction open
            // on the connection. Nothing in this function rolls it back; that falls to whoever
            // takes the lock next.
            if (faultInsideTransaction)
                throw std::logic_error("step index out of range");
            if (!catalogue.connection.execute("COMMIT;").ok())
                return -4;
            return static_cast<int64_t>(inserted.value());
        },
        [](const std::string&) { return int64_t{-1}; });
}

TEST(CatalogueOpening, OperationsBeforeOpeningAnswerNotInitialized)
{
    // The open catalogue is state of the whole process, so these checks hold only while no earlier
    // test in the same run has left one open.
    platform::testing::startLogLines();
    EXPECT_FALSE(checkpointCatalogue());
    EXPECT_EQ(guardedInsert("opening_test_closed", "/a.jpg", false), -2);
    // The comparison is with the whole captured text, so it also shows that the refused insert
    // wrote no line. The next check shows that a closed catalogue is not counted as a fault.
    EXPECT_EQ(platform::testing::takeLogLines(), "checkpoint_catalogue: catalogue not initialized\n");
    EXPECT_EQ(failureCount(faultCounterKey("opening_test_closed")), 0u);
    EXPECT_EQ(openedCataloguePath(), std::nullopt);
}

// What a launch's catalogue creation leaves on the terminal, at the level the environment sets.
TEST(CatalogueOpening, CreatingACatalogueIsQuietUnlessDetailIsAskedFor)
{
    TempDir dir;
    const std::string schemaLine = "[com.quenmoor.Ovelmere:Core] debug: Actual schema created:\nCREATE TABLE images(";
    const std::string versionLine = "[com.quenmoor.Ovelmere:Core] info: DuckDB version: v";
    struct Case {
        const char* level;  // nullptr: the variable is unset
        bool version;
        bool schema;
    };
    // Detail grows down the table: unset and notice print neither line, info adds the version, and
    // debug adds the schema to it.
    const Case cases[] = {
        {nullptr, false, false}, {"notice", false, false}, {"info", true, false}, {"debug", true, true}};
    int created = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.level ? c.level : "unset");
        if (c.level)
            ::setenv(platform::kLogLevelVariable, c.level, 1);
        else
            ::unsetenv(platform::kLogLevelVariable);
        // The process is already running when the variable changes, so the level is read again for
        // this case before anything is logged.
        platform::rereadLogLevelEnvironmentForTesting();
        // A new numbered folder per case, 1 to 4, makes each open create its file. Opening the
        // same file again would not exercise the creation whose output is checked.
        const std::filesystem::path path = dir / std::to_string(++created) / "catalogue.db";

        ::testing::internal::CaptureStderr();
        // The wait stays inside the capture, because the open runs on the worker thread and its
        // output has to be complete before the capture ends. The result is asserted only
        // afterwards, so a failed open cannot leave stderr captured.
        const bool opened = coreRuntime().openCatalogue(path.string()).wait();
        const std::string written = ::testing::internal::GetCapturedStderr();

        ASSERT_TRUE(opened);
        EXPECT_TRUE(std::filesystem::is_regular_file(path));
        EXPECT_EQ(written.find(versionLine) != std::string::npos, c.version) << written;
        EXPECT_EQ(written.find(schemaLine) != std::string::npos, c.schema) << written;
        // For unset and notice the rule is stricter than the two missing lines: nothing at all may
        // reach stderr.
        if (!c.version) {
            EXPECT_EQ(written, "");
        }
    }
    ::unsetenv(platform::kLogLevelVariable);
    // Back to the unset level, so the debug setting of the last case does not carry over into
    // later tests.
    platform::rereadLogLevelEnvironmentForTesting();
}

TEST(CatalogueOpening, OpensCreatingFoldersAndReopensAnotherFile)
{
    TempDir dir;
    const std::string first = (dir / "a" / "b" / "catalogue.db").string();
    ASSERT_TRUE(coreRuntime().openCatalogue(first).wait());
    EXPECT_EQ(openedCataloguePath(), first);
    EXPECT_EQ(guardedInsert("opening_test_insert", "/p/1.jpg", false), 1);
    EXPECT_TRUE(checkpointCatalogue());

    const std::string second = (dir / "other" / "catalogue.db").string();
    // No close comes first: opening another file replaces the open one. The count of 0 below shows
    // that queries now reach the second file, since the first holds one row.
    ASSERT_TRUE(coreRuntime().openCatalogue(second).wait());
    EXPECT_EQ(openedCataloguePath(), second);
    EXPECT_EQ(countPhotos(), 0);

    // A failed open leaves the open catalogue and its path in place.
    std::filesystem::create_directories(dir / "folder.db");
    // A folder stands where the file should be, so this open has to fail. Its log lines are taken
    // and dropped, as only the answer and the state left behind are checked.
    platform::testing::startLogLines();
    EXPECT_FALSE(coreRuntime().openCatalogue((dir / "folder.db").string()).wait());
    platform::testing::takeLogLines();
    EXPECT_EQ(openedCataloguePath(), second);
    EXPECT_EQ(countPhotos(), 0);

    ASSERT_TRUE(coreRuntime().openCatalogue(first).wait());  // the first file kept its row
    EXPECT_EQ(countPhotos(), 1);
}

TEST(CatalogueOpening, ClosingCheckpointsLeavesNoWriteAheadLogAndAReopenFindsTheRows)
{
    TempDir dir;
    const std::filesystem::path file = dir / "catalogue.db";
    const std::filesystem::path log = dir / "catalogue.db.wal";
    EXPECT_TRUE(closeCatalogue()) << "nothing open is nothing to close";
    ASSERT_TRUE(coreRuntime().openCatalogue(file.string()).wait());
    EXPECT_EQ(guardedInsert("opening_test_close", "/p/kept.jpg", false), 1);

    EXPECT_TRUE(closeCatalogue());
    // The insert was committed but not checkpointed, so until the close its row could rest in the
    // log alone. A missing log here and the row found after the reopen together show that closing
    // moved it into the file.
    EXPECT_FALSE(std::filesystem::exists(log));
    // The lock can be taken with nothing open; isOpen then tells the holder that there is no
    // connection to use.
    EXPECT_FALSE(lockCatalogue().isOpen());
    EXPECT_EQ(guardedInsert("opening_test_close", "/p/late.jpg", false), -2) << "a late write finds it closed";
    EXPECT_TRUE(closeCatalogue());

    ASSERT_TRUE(coreRuntime().openCatalogue(file.string()).wait());
    EXPECT_EQ(countPhotos(), 1);
}

// Commits do not checkpoint; the worker does once it has been idle for a second and the log holds
// 16 MiB, DuckDB's own threshold: a smaller log stays, and the file stays as it was. The rows do not
// change, so the answers reads keep on the connection stay kept.
TEST(CatalogueOpening, TheWorkerCheckpointsALargeLogOnceIdleAndKeepsWhatReadsKept)
{
    TempDir dir;
    const std::string file = (dir / "catalogue.db").string();
    const std::filesystem::path log = file + ".wal";
    // A log that is missing and one that is empty both answer 0. The error_code overload keeps a
    // removed log from throwing, which matters because the polling below expects the log to shrink
    // or vanish.
    const auto logBytes = [&] {
        std::error_code error;
        const std::uintmax_t bytes = std::filesystem::file_size(log, error);
        return error ? 0 : bytes;
    };
    ASSERT_TRUE(coreRuntime().openCatalogue(file).wait());
    // The insert is handed over as a worker job so that the idle second is counted from this
    // write. A direct call on the test thread would not be a job the worker sees.
    awaitStrict(coreRuntime().workers().submit<int64_t>([] {
        return guardedInsert("opening_test_idle", "/p/1.jpg", false);
    }));
    const std::uintmax_t small = logBytes();
    EXPECT_GT(small, 0u);
    // The sleep is well past the one idle second, so an unchanged size means the worker had its
    // chance and left the log alone.
    std::this_thread::sleep_for(std::chrono::milliseconds(2500));
    EXPECT_EQ(logBytes(), small) << "a small log was checkpointed";

    const uint64_t changes = awaitStrict(coreRuntime().workers().submit<uint64_t>([] {
        std::vector<ImageMetadata> records(20'000);
        for (size_t i = 0; i < records.size(); ++i) {
            records[i].filePath = "/bulk/" + std::to_string(i) + ".jpg";
            records[i].fileName = std::to_string(i) + ".jpg";
            // The descriptions alone make 20,000 x 800 = 16,000,000 bytes, a little under the
            // 16,777,216 of 16 MiB. Names, paths and the other columns carry the log over the
            // threshold, so fewer or shorter records could leave it too small to be checkpointed.
            records[i].description = std::string(800, 'd');
        }
        CatalogueGuard guard = lockCatalogue();
        // A failed ingest answers 0, which the assertion below catches. On success the change
        // count is read under the same guard, so no other holder of the lock can move it first.
        if (!ingestMetadataBulkImpl(guard.connection(), records).ok)
            return uint64_t{0};
        return guard.connection().changeCount();
    }));
    ASSERT_GT(changes, 0u);
    EXPECT_GT(logBytes(), 16u << 20) << "the commit was checkpointed";
    // Polls for up to 1000 x 10 ms, ten seconds, and stops as soon as the log is gone or empty.
    for (int i = 0; i < 1000 && logBytes() > 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(logBytes(), 0u) << "no checkpoint in ten seconds";
    EXPECT_EQ(lockCatalogue().connection().changeCount(), changes);
    // The one row of the small log plus the 20,000 bulk rows: the checkpoint lost none.
    EXPECT_EQ(countPhotos(), 20'001);
    EXPECT_TRUE(closeCatalogue());
}

TEST(CatalogueOpening, StepsOfOtherUnitsRunInOrderAndOnlyIncarnationFailureStopsTheOpen)
{
    TempDir dir;
    // A separate set of workers, not the runtime's. The thread noted by the installed step can
    // then be compared with this worker's own, which proves that the open used the workers it was
    // passed.
    CatalogueWorkers workers;
    std::vector<std::string> calls;
    std::thread::id openedOn;
    const CatalogueOpenSteps recording{
        .createSearchTables = [&](Connection&) -> Status {
            // This step notes its call and then fails on purpose. The steps after it must still
            // run and the open must still answer true.
            calls.push_back("search");
            return fail("no search tables");
        },
        .prepareIncarnation = [&](Connection&, const std::string&, const std::optional<std::string>& identity) -> Status {
            calls.push_back(identity ? "incarnation with identity" : "incarnation");
            return {};
        },
        .installed =
            [&](const std::string&, const std::optional<std::string>&) {
                calls.push_back("installed");
                openedOn = std::this_thread::get_id();
            },
    };
    const std::string path = (dir / "catalogue.db").string();
    platform::testing::startLogLines();
    EXPECT_TRUE(initializeCatalogue(workers, path, recording).wait());
    // The open ran on the worker it was given.
    EXPECT_EQ(openedOn, awaitStrict(workers.submit<std::thread::id>([] { return std::this_thread::get_id(); })));
    EXPECT_NE(platform::testing::takeLogLines().find(
                  "initialize_catalogue: no search tables; searching is unavailable until the next launch\n"),
              std::string::npos);
    EXPECT_TRUE(initializeCatalogue(workers, path, recording).wait());  // the file exists now: a pre-open identity is taken
    // In the first round the file did not exist, so there was no identity to pass on. The failed
    // search step is tried again in the second round, and the order of the three steps is the same
    // in both.
    EXPECT_EQ(calls, (std::vector<std::string>{"search", "incarnation", "installed", "search",
                                               "incarnation with identity", "installed"}));

    // Only the refusing step is set, as steps may be left out. The open aims at second.db, so the
    // path check below can tell a refused open from one that took effect.
    const CatalogueOpenSteps refusing{.prepareIncarnation = [](Connection&, const std::string&,
                                                              const std::optional<std::string>&) -> Status {
        return fail("Catalogue incarnation is invalid");
    }};
    platform::testing::startLogLines();
    EXPECT_FALSE(initializeCatalogue(workers, (dir / "second.db").string(), refusing).wait());
    EXPECT_NE(platform::testing::takeLogLines().find("initialize_catalogue: Catalogue incarnation is invalid\n"),
              std::string::npos);
    EXPECT_EQ(openedCataloguePath(), path);

    // A fault inside the opening job answers false with its text.
    const CatalogueOpenSteps faulting{.installed = [](const std::string&, const std::optional<std::string>&) {
        throw std::runtime_error("installed blew up");
    }};
    platform::testing::startLogLines();
    EXPECT_FALSE(initializeCatalogue(workers, path, faulting).wait());
    EXPECT_NE(platform::testing::takeLogLines().find("initialize_catalogue: installed blew up\n"),
              std::string::npos);
}

TEST(CatalogueOpening, AFaultUnderTheLockIsCountedAndItsTransactionRolledBackByTheNextTaker)
{
    TempDir dir;
    ASSERT_TRUE(coreRuntime().openCatalogue((dir / "catalogue.db").string()).wait());
    const std::string key = faultCounterKey("opening_test_fault");
    // Failure counters run on for the whole process, so the test compares with the values read
    // here and not with zero.
    const uint64_t faultsBefore = failureCount(key);
    const uint64_t recoveriesBefore = failureCount("catalogue_lock.poison_recovered.query_failed");

    // Run on the worker, as worker operations do.
    platform::testing::startLogLines();
    const int64_t answer = awaitStrict(coreRuntime().workers().submit<int64_t>(
        [] { return guardedInsert("opening_test_fault", "/p/lost.jpg", true); }));
    const std::string faultLine = platform::testing::takeLogLines();
    EXPECT_EQ(answer, -1);
    // The guard turned the fault into a normal answer of -1, so awaitStrict had nothing to raise.
    // One line is expected, because the lock has not been recovered yet.
    EXPECT_EQ(faultLine, key + ": a panic was caught at the FFI boundary: step index out of range\n");
    EXPECT_EQ(failureCount(key), faultsBefore + 1);

    platform::testing::startLogLines();
    EXPECT_EQ(countPhotos(), 0);  // the insert of the faulted transaction is gone
    EXPECT_EQ(platform::testing::takeLogLines(),
              "lock_catalogue: recovered the catalogue lock after a panic under it (the transaction it left open was "
              "rolled back)\n");
    EXPECT_EQ(failureCount("catalogue_lock.poison_recovered.query_failed"), recoveriesBefore + 1);

    // The next operation runs normally; a fault outside a transaction recovers too.
    EXPECT_EQ(guardedInsert("opening_test_fault", "/p/kept.jpg", false), 1);
    platform::testing::startLogLines();
    runFaultGuarded(
        key,
        [] {
            // The guard must be alive when the throw happens, so that the stack unwinds with the
            // lock held. No transaction was begun, which leaves the coming ROLLBACK nothing to
            // undo.
            CatalogueGuard guard = lockCatalogue();
            throw 42;  // a payload without text
        },
        [](const std::string& text) { EXPECT_EQ(text, "unknown panic"); });
    // Taking the lock recovers it again. The failed ROLLBACK is logged and not treated as an error
    // of this query, and the row committed before the fault is still there.
    EXPECT_EQ(countPhotos(), 1);
    const std::string lines = platform::testing::takeLogLines();
    EXPECT_NE(lines.find("ROLLBACK returned an error, usually because no transaction was open: "), std::string::npos)
        << lines;
    EXPECT_EQ(failureCount(key), faultsBefore + 2);
}

TEST(CatalogueFileIdentity, NamesTheFileNotItsContents)
{
    TempDir dir;
    const std::string path = (dir / "catalogue.db").string();
    std::ofstream(path) << "one";
    const CatalogueFileIdentityResult first = catalogueFileIdentityResult(path);
    ASSERT_EQ(first.error, std::nullopt);
    EXPECT_TRUE(std::regex_match(first.fileIdentity, std::regex("[0-9]+:[0-9]+:[0-9]+:[0-9]+")))
        << first.fileIdentity;

    // Appending changes the size and the modification time, so an identity that stays equal cannot
    // depend on either.
    std::ofstream(path, std::ios::app) << "two";
    EXPECT_EQ(catalogueFileIdentityResult(path).fileIdentity, first.fileIdentity);

    const std::string replacement = (dir / "replacement.db").string();
    std::ofstream(replacement) << "one";
    // The replacement has the text the first file began with and takes over its path, so only the
    // file itself differs. Both exist at once before the rename, so they cannot share an inode
    // number.
    std::filesystem::rename(replacement, path);
    EXPECT_NE(catalogueFileIdentityResult(path).fileIdentity, first.fileIdentity);

    const CatalogueFileIdentityResult missing = catalogueFileIdentityResult((dir / "missing.db").string());
    // A failure comes back as an empty identity with its reason in the error, not as an exception.
    // A folder exists but is refused with a text of its own.
    EXPECT_EQ(missing.fileIdentity, "");
    EXPECT_EQ(missing.error, "Catalogue identity unavailable: No such file or directory");
    EXPECT_EQ(catalogueFileIdentityResult(dir.path().string()).error, "Catalogue path is not a regular file");
}

}  // namespace
}  // namespace ovelmere::core
