/*
 * Drives MaterializeService over real files in an isolated folder and checks both what it returns
 * and what it leaves in the operation log. The fixture opens a fresh catalogue, builds records
 * whose files are placeholders, empty or complete, and hands the service lambdas in place of
 * prompts, downloads and thumbnail building. A test awaits the service's task with QCoro::waitFor,
 * then reads the run back through materializeRun, so counts and reason codes are checked as
 * stored. Tests of scopes, classification and probes fill in their own Services with just the
 * hooks they need.
 */
#include "app/fileimport/materialize/MaterializeService.h"

#include <filesystem>
#include <fstream>

#include <fcntl.h>
#include <unistd.h>

#include <QApplication>
#include <QTimer>
#include <gtest/gtest.h>
#include <qcoro/qcorotask.h>
#include <qcoro/qcorotimer.h>

#include "app/cloud/CloudMaterializeTriggerRegistry.h"
#include "app/cloud/testing/CloudPlaceholderFiles.h"
#include "app/infrastructure/testing/ModalAlerts.h"
#include "app/operationlog/records/CullingProgressTracker.h"
#include "app/operationlog/records/NewJobAdmission.h"
#include "app/operationlog/records/OperationLogNotifier.h"
#include "app/operationlog/records/OperationLogRecorder.h"
#include "app/ovelmerecore/OvelmereCoreApi.h"
#include "platform/testing/TempDir.h"

namespace ovelmere {
namespace {

namespace fs = std::filesystem;
using Result = MaterializeService::DownloadResult;
using Records = std::vector<coreapi::ImageRecord>;

// A file whose size is all there is: no block is stored, as a provider's placeholder looks.
void writePlaceholder(const fs::path& path, off_t size)
{
    // Truncating first and then growing the file with ftruncate gives it a length without writing
    // a byte, so 4096 is reported as its size while no data was stored.
    const int descriptor = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(descriptor, 0);
    ASSERT_EQ(::ftruncate(descriptor, size), 0);
    ::close(descriptor);
    // The mark goes on last, once the file exists at its full length. A failed ASSERT returns from
    // this helper alone, so the calling test would carry on with a file that is not a placeholder.
    ASSERT_TRUE(ovelmere::testing::markCloudPlaceholder(path));
}

// Truncation lets this both create a file and replace a placeholder, which is how the fake
// downloads heal one. Size 0 leaves an empty file, the damaged case.
void writeBytes(const fs::path& path, size_t size)
{
    // The stream is a temporary, so it is flushed and closed at the end of this statement and the
    // caller can examine the file at once.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << std::string(size, 'x');
}

class MaterializeServiceTest : public ::testing::Test {
protected:
    // The application comes first because waitFor spins a Qt event loop, and the catalogue must be
    // open before a test records or lists runs.
    void SetUp() override
    {
        ovelmere::testing::ensureApplication();
        ASSERT_TRUE(QCoro::waitFor(coreapi::initializeCatalogue((m_folders.root() / "catalogue.db").string())));
        m_admission.setOpen(true);
    }

    // Only describes a file and writes none, so a test that uses it directly gets a path with
    // nothing behind it. The three helpers below add the content on disk.
    coreapi::ImageRecord record(int64_t id, const std::string& name) const
    {
        coreapi::ImageRecord made;
        made.id = id;
        made.filePath = (m_folders.root() / name).string();
        made.fileSize = 4096;
        return made;
    }

    // The record's size and the file's length agree at 4096; what sets the file apart from a local
    // one is the lack of stored data and the placeholder mark.
    coreapi::ImageRecord placeholder(int64_t id, const std::string& name) const
    {
        coreapi::ImageRecord made = record(id, name);
        writePlaceholder(made.filePath, off_t(made.fileSize));
        return made;
    }

    // The record claims 4096 bytes while the file holds 0, and the tests expect that to be
    // reported as empty or damaged, not as downloadable.
    coreapi::ImageRecord damaged(int64_t id, const std::string& name) const
    {
        coreapi::ImageRecord made = record(id, name);
        writeBytes(made.filePath, 0);
        return made;
    }

    coreapi::ImageRecord local(int64_t id, const std::string& name) const
    {
        coreapi::ImageRecord made = record(id, name);
        writeBytes(made.filePath, 4096);
        return made;
    }

    // The newest Materialize run of the log, with its events.
    std::pair<std::optional<coreapi::OperationLogRun>, std::vector<coreapi::OperationLogEntryRecord>> materializeRun()
    {
        // Taking the highest id, not the first match, lets a test that makes several runs in one
        // catalogue read the one it has just caused.
        std::optional<coreapi::OperationLogRun> found;
        for (const coreapi::OperationLogRun& run : QCoro::waitFor(coreapi::listOperationLogs(50)))
            if (run.kind == "materialize" && (!found || run.id > found->id))
                found = run;
        // Without a materialize run the pair holds an empty optional and no events, so a caller
        // has to establish that there is a run before dereferencing it.
        if (!found)
            return {};
        return {found, QCoro::waitFor(coreapi::operationLogEntries(found->id, std::nullopt, 100, 0))};
    }

    // A service that answers every prompt with `answer` and downloads through `download`.
    std::unique_ptr<MaterializeService> service(int answer, MaterializeService::Download download = {})
    {
        // The lambdas capture the fixture, so the service must be destroyed before it; the tests
        // hold it in a local unique_ptr. The answer is the index of the button pressed: with the
        // buttons Cancel and Materialize, 1 starts the download and 0 declines.
        MaterializeService::Services services;
        services.ask = [this, answer](const CloudPromptText& prompt) {
            m_prompts.push_back(prompt);
            return answer;
        };
        services.inform = [this](const std::string& title, const std::string&) { m_informed.push_back(title); };
        // A test that passes no download gets one that fails each file, so an unexpected download
        // shows up as a failure instead of quietly healing something.
        services.download = download ? std::move(download)
                                     : [](fs::path, double, std::function<bool()>) -> QCoro::Task<Result> {
                                           co_return Result::failed;
                                       };
        // The flag is read at each call, so a test can set it before or after building the
        // service.
        services.providerNotResponding = [this] { return m_providerSilent; };
        services.buildThumbnails = [this](std::vector<coreapi::ImageRecord> healed) {
            // Emplacing before the loop tells a call with no records, an empty list, from no call
            // at all, an empty optional.
            m_thumbnailIDs.emplace();
            for (const coreapi::ImageRecord& record : healed)
                m_thumbnailIDs->push_back(record.id);
        };
        return std::make_unique<MaterializeService>(m_recorder, m_registry, std::move(services));
    }

    // Members are constructed in this order and destroyed in reverse. The recorder is given the
    // notifier, the admission and the tracker, so those must stand above it, and the isolated
    // folders come before them all.
    ovelmere::testing::IsolatedUserFolders m_folders;
    OperationLogNotifier m_notifier;
    NewJobAdmission m_admission;
    CullingProgressTracker m_culling{m_notifier, {}};
    OperationLogRecorder m_recorder{m_notifier, m_admission, m_culling};
    CloudMaterializeTriggerRegistry m_registry;
    std::vector<CloudPromptText> m_prompts;
    std::vector<std::string> m_informed;
    // Stays without a value until the service asks for thumbnails, which lets a test assert that
    // it did not.
    std::optional<std::vector<int64_t>> m_thumbnailIDs;
    bool m_providerSilent = false;
};

// Heals a placeholder by writing its bytes, or fails the files it is told to.
MaterializeService::Download healingDownload(std::set<std::string> failing, std::vector<std::string>* asked)
{
    // The captures live in the closure and not in the coroutine's frame, so the stored function
    // has to outlive the tasks it returns. The vector behind `asked` belongs to the test and must
    // outlive them too.
    return [failing, asked](fs::path file, double, std::function<bool()>) -> QCoro::Task<Result> {
        // Noted before the failure test, so the list holds the failed files as well as the healed
        // ones.
        asked->push_back(file.string());
        if (failing.contains(file.string()))
            co_return Result::failed;
        writeBytes(file, 4096);
        co_return Result::healed;
    };
}

// The local file drops out of the counts altogether: of three records the run's total is 2, both
// skipped, with none succeeded or failed.
TEST_F(MaterializeServiceTest, OnlyDamagedFilesAreRecordedAsNothingDownloadable)
{
    auto materialize = service(0);
    const Records result =
        QCoro::waitFor(materialize->materialize({local(1, "a.jpg"), damaged(2, "b.jpg"), damaged(3, "c.jpg")}));
    EXPECT_TRUE(result.empty());
    ASSERT_EQ(m_prompts.size(), 1u);
    EXPECT_EQ(m_prompts[0].title, "These 2 files are empty and can\u2019t be downloaded");
    // With a single button and no download on offer, the answer the fixture gives makes no
    // difference here.
    EXPECT_EQ(m_prompts[0].buttons, std::vector<std::string>{"OK"});
    EXPECT_FALSE(m_prompts[0].offersDownload);

    const auto [run, events] = materializeRun();
    ASSERT_TRUE(run);
    EXPECT_EQ(run->outcome, std::optional<std::string>("completed"));
    EXPECT_EQ(run->summary, std::optional<std::string>("Nothing downloadable \u00B7 2 empty or damaged"));
    EXPECT_EQ(std::make_tuple(run->totalCount, run->succeededCount, run->skippedCount, run->failedCount),
              std::make_tuple(2u, 0u, 2u, 0u));
    // One event per damaged file, in the order requested. The first names b.jpg because a.jpg is
    // local and gets no event.
    ASSERT_EQ(events.size(), 2u);
    for (const auto& event : events) {
        EXPECT_EQ(event.reasonCode, "materialize_damaged");
        EXPECT_EQ(event.severity, "warning");
    }
    EXPECT_EQ(events[0].filePath, std::optional<std::string>((m_folders.root() / "b.jpg").string()));
    EXPECT_FALSE(materialize->runInFlight());
}

// The counterpart of the test above: a prompt is shown in both, but without a damaged file there
// is nothing to record and the log stays empty.
TEST_F(MaterializeServiceTest, NothingToMaterializeOpensNoRun)
{
    auto materialize = service(0);
    QCoro::waitFor(materialize->materialize({local(1, "a.jpg"), local(2, "b.jpg")}));
    ASSERT_EQ(m_prompts.size(), 1u);
    EXPECT_EQ(m_prompts[0].title, "Nothing to materialize");
    EXPECT_EQ(m_prompts[0].message, "These files are already on this computer.");
    EXPECT_FALSE(materializeRun().first) << "no damaged or unreadable files: no run at all";
}

TEST_F(MaterializeServiceTest, ARunRecordsEachFailureAndCountsWhatCameBack)
{
    std::vector<std::string> asked;
    // Kept in a variable because its path serves three times: as the file told to fail, as part of
    // the request and as the path expected in the failure event.
    const coreapi::ImageRecord second = placeholder(2, "b.jpg");
    auto materialize = service(1, healingDownload({second.filePath}, &asked));
    int completions = 0;
    QObject::connect(materialize.get(), &MaterializeService::materializeDidComplete, [&] { ++completions; });
    // Five records go in: three placeholders, one of which will fail, one local file and one
    // damaged file. The local one is placed between the others to show that it is passed over
    // without ending the run.
    const Records healed = QCoro::waitFor(
        materialize->materialize({placeholder(1, "a.jpg"), second, local(9, "z.jpg"), placeholder(3, "c.jpg"),
                                  damaged(4, "d.jpg")}));

    ASSERT_EQ(m_prompts.size(), 1u);
    EXPECT_EQ(m_prompts[0].title, "Materialize 3 files?");
    // Three placeholders of 4096 bytes make 12288, shown as 12 KB. The damaged file's claimed 4096
    // is not added.
    EXPECT_TRUE(m_prompts[0].message.starts_with("About 12 KB will be downloaded from the cloud to this computer. "))
        << m_prompts[0].message;
    EXPECT_EQ(m_prompts[0].buttons, (std::vector<std::string>{"Cancel", "Materialize"}));
    EXPECT_EQ(asked.size(), 3u) << "local and damaged files are never downloaded";
    ASSERT_EQ(healed.size(), 2u);
    // Healed records keep the order of the request with the failed one left out: 1, 3.
    EXPECT_EQ(healed[0].id, 1);
    EXPECT_EQ(healed[1].id, 3);
    // Progress covers the three files to download and counts the failed one as processed, whereas
    // the log total below also takes in the damaged file: 2 succeeded + 1 skipped + 1 failed = 4.
    EXPECT_EQ(materialize->processedCount(), 3);
    EXPECT_EQ(materialize->totalCount(), 3);
    EXPECT_FALSE(materialize->isMaterializing());
    EXPECT_EQ(completions, 1);
    EXPECT_EQ(m_thumbnailIDs, (std::vector<int64_t>{1, 3}));

    const auto [run, events] = materializeRun();
    ASSERT_TRUE(run);
    EXPECT_EQ(run->outcome, std::optional<std::string>("completed"));
    EXPECT_EQ(run->summary,
              std::optional<std::string>("Materialized 2 of 3 \u00B7 1 failed \u00B7 1 empty or damaged"));
    EXPECT_EQ(std::make_tuple(run->totalCount, run->succeededCount, run->skippedCount, run->failedCount),
              std::make_tuple(4u, 2u, 1u, 1u));
    ASSERT_EQ(events.size(), 2u);
    // The damaged file is logged before the failed download although it came last in the request.
    EXPECT_EQ(events[0].reasonCode, "materialize_damaged");
    EXPECT_EQ(events[1].reasonCode, "materialize_failed");
    EXPECT_EQ(events[1].severity, "error");
    EXPECT_EQ(events[1].filePath, std::optional<std::string>(second.filePath));
}

TEST_F(MaterializeServiceTest, CancelDuringADownloadStopsBeforeTheNextFile)
{
    Records files;
    for (int i = 1; i <= 5; ++i)
        files.push_back(placeholder(i, "p" + std::to_string(i) + ".jpg"));
    // The download lambda needs the service, which does not exist until the lambda has been passed
    // to it. The pointer is therefore filled in after construction and before the run starts.
    MaterializeService* running = nullptr;
    int downloads = 0;
    auto materialize = service(1, [&](fs::path file, double, std::function<bool()> cancelled) -> QCoro::Task<Result> {
        if (++downloads == 2) {
            running->requestCancel();
            // Asks the callback right after the request, so the result shows whether a cancel is
            // visible inside a running download. If it were not, the file would come back failed
            // and the expected failed count of 0 would not hold.
            co_return cancelled() ? Result::cancelled : Result::failed;
        }
        writeBytes(file, 4096);
        co_return Result::healed;
    });
    running = materialize.get();
    const Records healed = QCoro::waitFor(materialize->runMaterialize(files, {}, {}));
    EXPECT_EQ(downloads, 2);
    EXPECT_EQ(healed.size(), 1u);
    // Only the healed file counts as processed. The log reports 5 files, 1 succeeded and 4
    // skipped: the one cancelled midway and the three that were not reached. None of them gets an
    // event.
    EXPECT_EQ(materialize->processedCount(), 1);
    EXPECT_TRUE(materialize->cancelRequested()) << "a Cancel stays until the next run starts";
    const auto [run, events] = materializeRun();
    ASSERT_TRUE(run);
    EXPECT_EQ(run->outcome, std::optional<std::string>("cancelled"));
    EXPECT_EQ(std::make_tuple(run->totalCount, run->succeededCount, run->skippedCount, run->failedCount),
              std::make_tuple(5u, 1u, 4u, 0u));
    EXPECT_TRUE(events.empty());
}

TEST_F(MaterializeServiceTest, AProviderThatDoesNotAnswerStopsTheRunAtItsFirstFile)
{
    m_providerSilent = true;
    std::vector<std::string> asked;
    auto materialize = service(1, healingDownload({}, &asked));
    int completions = 0;
    QObject::connect(materialize.get(), &MaterializeService::materializeDidComplete, [&] { ++completions; });
    const coreapi::ImageRecord first = placeholder(1, "a.jpg");
    const Records healed = QCoro::waitFor(materialize->runMaterialize({first, placeholder(2, "b.jpg")}, {}, {}));
    EXPECT_TRUE(healed.empty());
    EXPECT_TRUE(asked.empty());
    // A run stopped by the provider neither signals completion nor asks for thumbnails, unlike the
    // run with one failed file above.
    EXPECT_EQ(completions, 0);
    EXPECT_FALSE(m_thumbnailIDs);
    const auto [run, events] = materializeRun();
    ASSERT_TRUE(run);
    EXPECT_EQ(run->outcome, std::optional<std::string>("cancelled"));
    EXPECT_EQ(run->summary,
              std::optional<std::string>("Materialized 0 of 2 \u00B7 stopped \u2014 the cloud provider isn't responding"));
    // Both files count as skipped, including the one at which the run stopped, yet the single
    // event names only that first file.
    EXPECT_EQ(run->skippedCount, 2u);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].reasonCode, "cloud_provider_not_responding");
    EXPECT_EQ(events[0].filePath, std::optional<std::string>(first.filePath));
}

TEST_F(MaterializeServiceTest, PhotoLibraryOriginalsFailHere)
{
    fs::create_directories(m_folders.root() / "Family.photoslibrary" / "originals");
    // No file is written at this path. An absent original inside a photo library is classified as
    // a placeholder, as the classification test shows, so it reaches the run and fails there
    // without a download being asked for.
    coreapi::ImageRecord original = record(1, "Family.photoslibrary/originals/a.heic");
    std::vector<std::string> asked;
    auto materialize = service(1, healingDownload({}, &asked));
    const Records healed = QCoro::waitFor(materialize->runMaterialize({original}, {}, {}));
    EXPECT_TRUE(healed.empty());
    EXPECT_TRUE(asked.empty());
    const auto [run, events] = materializeRun();
    // One event implies that a run was found, since materializeRun returns no events without one,
    // so `run` can be dereferenced below.
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].reasonCode, "materialize_failed");
    EXPECT_EQ(run->summary, std::optional<std::string>("Materialized 0 of 1 \u00B7 1 failed"));
}

TEST_F(MaterializeServiceTest, ASecondRequestWhileOneRunsIsRefused)
{
    bool release = false;
    auto materialize = service(1, [&](fs::path file, double, std::function<bool()>) -> QCoro::Task<Result> {
        // Sleeping in the loop gives control back to the event loop, without which the timer that
        // sends the second request could not fire.
        while (!release)
            co_await QCoro::sleepFor(std::chrono::milliseconds(10));
        writeBytes(file, 4096);
        co_return Result::healed;
    });
    // A QCoro task starts at once and runs to its first suspension, so the first request is under
    // way before the timer is set.
    auto first = materialize->materialize({placeholder(1, "a.jpg")});
    QTimer::singleShot(50, [&] {
        auto second = materialize->materialize({placeholder(2, "b.jpg")});
        // This waits in a nested event loop inside the timer callback. The second request must end
        // by itself, because `release` is set only afterwards; that order also ensures the first
        // run is still busy when the second is refused.
        EXPECT_TRUE(QCoro::waitFor(std::move(second)).empty());
        release = true;
    });
    const Records healed = QCoro::waitFor(std::move(first));
    EXPECT_EQ(m_informed, std::vector<std::string>{"Materialize is already running"});
    EXPECT_EQ(m_prompts.size(), 1u) << "the refused request asks nothing";
    ASSERT_EQ(healed.size(), 1u) << "the first run is not affected";
    EXPECT_FALSE(materialize->runInFlight());
}

TEST_F(MaterializeServiceTest, AScopeThatReadsShortFailsARunAndTellsTheUser)
{
    struct Case { int64_t expected; int64_t read; bool uncounted; uint64_t total; uint64_t failed; const char* title; };
    // Reading 100 of 120 expected gives a total of 120 with 20 failed. When the count itself
    // failed, expected is 0, so the 40 records read serve as the total and all of them count as
    // failed.
    const Case cases[] = {
        {120, 100, false, 120, 20, "Ovelmere could not read every photo in this selection."},
        {0, 40, true, 40, 40, "Ovelmere could not count the photos in this selection."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        int reads = 0;
        MaterializeService::Services services;
        services.readScope = [&reads, c](std::string, std::string, bool) -> QCoro::Task<ScopeRead> {
            ++reads;
            ScopeRead read{.expected = c.expected, .read = c.read, .uncounted = c.uncounted};
            for (int64_t id = 1; id <= c.read; ++id)
                read.records.push_back({.id = id, .filePath = "/p/" + std::to_string(id) + ".jpg"});
            co_return read;
        };
        MaterializeService materialize(m_recorder, m_registry, services);
        // The answerer has to be in place before the call, because the alert appears while
        // recordsForScope is being awaited.
        ovelmere::testing::AlertAnswerer alerts({QStringLiteral("OK")});
        // An empty optional means the scope could not be read in full; a partial list is not
        // returned. The case after the loop gets an empty list instead, the answer for a scope
        // with nothing in it.
        EXPECT_EQ(QCoro::waitFor(materialize.recordsForScope({"/p"}, {})), std::nullopt);
        EXPECT_EQ(reads, 1);
        ASSERT_EQ(alerts.seen().size(), 1u);
        EXPECT_EQ(alerts.seen()[0].title, QString::fromUtf8(c.title));
        // Each case adds a run to the same catalogue, so this relies on materializeRun choosing
        // the newest.
        const auto [run, events] = materializeRun();
        ASSERT_TRUE(run);
        EXPECT_EQ(run->outcome, std::optional<std::string>("failed"));
        EXPECT_EQ(run->totalCount, c.total);
        EXPECT_EQ(run->failedCount, c.failed);
        ASSERT_EQ(events.size(), 1u);
        EXPECT_EQ(events[0].reasonCode, "paged_scope_shortfall");
        EXPECT_EQ(events[0].severity, "warning");
    }

    int reads = 0;
    MaterializeService::Services services;
    services.readScope = [&reads](std::string, std::string, bool) -> QCoro::Task<ScopeRead> {
        ++reads;
        co_return ScopeRead{};
    };
    MaterializeService materialize(m_recorder, m_registry, services);
    EXPECT_EQ(QCoro::waitFor(materialize.recordsForScope({}, {})), std::optional<Records>(Records{}));
    EXPECT_EQ(reads, 0) << "no scope: no catalogue call";
}

TEST_F(MaterializeServiceTest, ClassificationAndPartition)
{
    const fs::path root = m_folders.root();
    fs::create_directories(root / "Lib.photoslibrary" / "originals" / "folder");
    fs::create_directories(root / "plain" / "folder");
    // Two identical placeholders, of which just one is reported as lying on a non-local volume, so
    // any difference between their classes comes from the volume alone.
    writePlaceholder(root / "share.jpg", 4096);
    writePlaceholder(root / "here.jpg", 4096);
    const std::string share = (root / "share.jpg").string();
    MaterializeService::Services services;
    services.isNonLocalVolume = [share](const std::string& path) { return path == share; };
    MaterializeService materialize(m_recorder, m_registry, services);

    struct Case { fs::path path; CloudFileClass fileClass; };
    // Absent files and directories come in pairs, inside and outside a photo library: inside they
    // count as placeholders, outside as local.
    const Case cases[] = {
        {root / "Lib.photoslibrary/originals/missing.heic", CloudFileClass::placeholder},
        {root / "plain/missing.heic", CloudFileClass::local},
        {root / "Lib.photoslibrary/originals/folder", CloudFileClass::placeholder},
        {root / "plain/folder", CloudFileClass::local},
        {root / "share.jpg", CloudFileClass::local},  // a placeholder on a network volume is not probed
        {root / "here.jpg", CloudFileClass::placeholder},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path.string());
        EXPECT_EQ(materialize.cloudFileClass(c.path.string()), c.fileClass);
    }

    // Both records share a path and carry sizes unlike the 4096 bytes on disk, so a total of 3 + 5
    // = 8 shows that sizes come from the records and that paths are not merged.
    coreapi::ImageRecord three{.id = 1, .filePath = (root / "here.jpg").string(), .fileSize = 3};
    coreapi::ImageRecord five{.id = 2, .filePath = (root / "here.jpg").string(), .fileSize = 5};
    const MaterializePartition both = QCoro::waitFor(materialize.partitionForMaterialize({three, five}));
    EXPECT_EQ(both.downloadable.size(), 2u) << "two records of one path are both kept";
    EXPECT_EQ(both.byteTotal, 8);
    // 2 to the power 63 is one more than the largest int64_t. The whole total becomes 0, not the 3
    // of the other record.
    coreapi::ImageRecord unknown{.id = 3, .filePath = three.filePath, .fileSize = uint64_t(1) << 63};
    EXPECT_EQ(QCoro::waitFor(materialize.partitionForMaterialize({three, unknown})).byteTotal, 0)
        << "a size beyond the signed range makes the total unknown";

    // The second list gives the order: 9 and 5 follow it, 7 is dropped because it is not selected,
    // and the selected 2, which the order lacks, goes last.
    EXPECT_EQ(orderedSelectionIDs({5, 9, 2}, {9, 7, 5}), (std::vector<int64_t>{9, 5, 2}));
    // The rows fit 120 seconds plus a time in proportion to the size, capped at 3600. Ten billion
    // bytes add 3000 seconds; twenty billion would give 6120 and are held to the cap, as is the
    // size beyond the signed range.
    for (const auto& [size, seconds] : std::vector<std::pair<uint64_t, double>>{
             {0, 120}, {10'000'000'000, 3120}, {20'000'000'000, 3600}, {uint64_t(1) << 63, 3600}})
        EXPECT_DOUBLE_EQ(MaterializeService::downloadTimeout(size), seconds) << size;
}

TEST_F(MaterializeServiceTest, TheProbesLookOnlyAtTheFirstIdsOfASelection)
{
    const coreapi::ImageRecord cloud = placeholder(3, "cloud.jpg");
    std::vector<int64_t> asked;
    MaterializeService::Services services;
    // Notes the ids it was asked for and builds local files for all but id 3, so both the limit
    // and the answer can be checked.
    services.imagesForIds = [&](std::vector<int64_t> ids) -> QCoro::Task<Records> {
        asked = ids;
        Records records;
        for (int64_t id : ids)
            records.push_back(id == 3 ? cloud : local(id, std::to_string(id) + ".jpg"));
        co_return records;
    };
    MaterializeService materialize(m_recorder, m_registry, services);
    // The placeholder is third in the selection, so a limit of 2 does not reach it and the answer
    // is false although a placeholder is selected.
    EXPECT_FALSE(QCoro::waitFor(materialize.hasCloudPlaceholders({1, 2, 3}, 2)));
    EXPECT_EQ(asked, (std::vector<int64_t>{1, 2}));
    EXPECT_TRUE(QCoro::waitFor(materialize.hasCloudPlaceholders({1, 2, 3}, 2000)));
    // Cleared so that ids left from the call above cannot pass for a lookup made by the next one.
    asked.clear();
    EXPECT_FALSE(QCoro::waitFor(materialize.hasCloudPlaceholders({}, 2000)));
    EXPECT_TRUE(asked.empty()) << "no ids: no catalogue call";
}

}  // namespace
}  // namespace ovelmere
