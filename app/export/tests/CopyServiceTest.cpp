/*
 * Runs the copy service on real files, from a plan through start to the finished result, and
 * checks the files, the result, the published state and the activity log. Runs are asynchronous:
 * start returns early and progress arrives through signals, so the tests turn the event loop until
 * runFinished has come and the closing steps are over. To stop a run at a known point, helpers
 * block chosen writes and shrink the copy queue. The remaining tests cover what may refuse or
 * delay a run or a single file: writer admission, curation claims, editor saves and unusable
 * sources. The importer that catalogues finished copies is checked alongside.
 */
#include "app/export/CopyService.h"

#include <sys/stat.h>

#include <algorithm>
#include <condition_variable>
#include <fstream>
#include <mutex>

#include <QTest>
#include <QThread>
#include <QTimer>
#include <qcoro/qcorotimer.h>

#include "app/export/CopyAttempt.h"
#include "app/export/CopyCatalogueImporter.h"
#include "app/export/CopyPlanner.h"
#include "app/export/tests/ExportCatalogueFixture.h"
#include "app/infrastructure/queues/BlockingFileQueues.h"

using namespace ovelmere;
using namespace ovelmere::testing;
namespace fs = std::filesystem;

namespace {

// Wraps a ready value as a task, for callbacks that the service awaits.
QCoro::Task<bool> answered(bool value)
{
    co_return value;
}

// An admission granted once `open` is set.
QCoro::Task<bool> admittedOnce(std::shared_ptr<bool> open)
{
    // Awaiting a short timer instead of sleeping leaves the event loop free, so the test can go on
    // and set the flag. The task holds its own shared pointer, so the flag lives as long as the
    // wait does.
    while (!*open) {
        QTimer timer;
        timer.setSingleShot(true);
        timer.start(10);
        co_await timer;
    }
    co_return true;
}

class CopyServiceFixture : public ExportCatalogueFixture {
protected:
    CopyService::Services services()
    {
        // The editor-save check and the curation claim start out empty; tests that need them
        // install their own through the setters before calling start.
        return {.recorder = &m_recorder, .importer = &m_importer, .editorSaveOwns = {}, .curationClaim = {}};
    }

    CopyResult runToEnd(CopyService& service, const CopyPlanner::Plan& plan, int64_t selected, const fs::path& destination,
                        bool copyAndImport, std::vector<coreapi::ImageRecord> records)
    {
        // The result arrives before the closing steps are done, so the wait also asks for
        // isFinishing to clear; checking logs or the catalogue earlier could miss entries. On a
        // timeout the expectation fails and an empty result is returned, so the caller's own
        // checks still run.
        std::optional<CopyResult> finished;
        QObject::connect(&service, &CopyService::runFinished, [&](const CopyResult& result) { finished = result; });
        service.start(plan.groups, selected, destination, plan.identicalAtDestinationSkipped,
                      plan.identicalAtDestinationFiles, copyAndImport, std::move(records));
        EXPECT_TRUE(waitUntil([&] { return finished.has_value() && !service.state().isFinishing; }));
        return finished.value_or(CopyResult{});
    }

    // Uses the preferences and recorder of the base fixture, which are constructed before this
    // member and outlive it.
    CopyCatalogueImporter m_importer{*m_preferences, &m_recorder};
};

// How many of the plan's first slots hold a copy at `destination`; each must equal its source.
int wholeCopies(const CopyPlanner::Plan& plan, const fs::path& destination)
{
    int copies = 0;
    for (const CopyGroup& group : plan.groups) {
        // Compares the first slot with the first candidate, which suits plans whose groups have
        // one slot and a readable first source.
        const fs::path copy = destination / group.destinationRelativePaths[0];
        if (!fs::exists(copy))
            continue;
        // An absent copy is not an error here: after a stop or a destroyed service the caller
        // decides how many there should be.
        ++copies;
        EXPECT_EQ(readText(copy), readText(group.candidates[0])) << copy;
    }
    return copies;
}

// Holds the copies whose destination `holds` picks while they are being written, until released;
// counts the copies held, and those that reached it after the release.
class HeldWrites {
public:
    explicit HeldWrites(std::function<bool(const fs::path&)> holds)
    {
        // The hook is shared by the whole process and keeps a pointer to this object, so it has to
        // be taken out before the object is gone.
        setCopyWriteHookForTesting([this, holds = std::move(holds)](const fs::path& destination) {
            if (!holds(destination))
                return;
            std::unique_lock lock(m_mutex);
            ++m_held;
            // Waiting on the flag rather than on the notification alone means that a write
            // arriving after the release passes straight through, already counted.
            m_released.wait(lock, [this] { return m_open; });
        });
    }
    ~HeldWrites()
    {
        // The order matters: blocked writers are let go first, then the queues drain so that no
        // thread is still inside the hook, and only then is the hook removed. It also frees the
        // threads when a failed assertion leaves a test early.
        release();
        EXPECT_TRUE(waitForBlockingQueues(std::chrono::seconds(30)));
        setCopyWriteHookForTesting({});
    }
    HeldWrites(const HeldWrites&) = delete;
    HeldWrites& operator=(const HeldWrites&) = delete;

    int held()
    {
        const std::lock_guard lock(m_mutex);
        return m_held;
    }
    void release()
    {
        {
            const std::lock_guard lock(m_mutex);
            m_open = true;
        }
        // Notified after the lock is given up, so the woken writers do not run straight into a
        // mutex that is still held.
        m_released.notify_all();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_released;
    int m_held = 0;
    bool m_open = false;
};

// The copy queue at a few threads while it lives, so that the lanes outnumber them on any machine.
class FewCopyThreads {
public:
    // The old limit is read before the new one is set, and the destructor restores it, because the
    // queue is shared with the other tests.
    explicit FewCopyThreads(int threads) : m_threads(blockingCopyQueue().maxThreadCount())
    {
        blockingCopyQueue().setMaxThreadCount(threads);
    }
    ~FewCopyThreads() { blockingCopyQueue().setMaxThreadCount(m_threads); }
    FewCopyThreads(const FewCopyThreads&) = delete;
    FewCopyThreads& operator=(const FewCopyThreads&) = delete;

private:
    int m_threads;
};

}  // namespace

TEST_F(CopyServiceFixture, CopiesUnderPlannedNamesAndLeavesOccupiedFilesAlone)
{
    const std::string day = "2023:07:14 10:22:33";
    // The three photos become SHOT_00000 to SHOT_00002; the empty text makes the last one undated.
    std::vector<coreapi::ImageRecord> records = addPhotos({day, day, ""}, "SHOT");
    // Same name and capture text, another size: a second group on the same path.
    const fs::path other = folder("other") / "SHOT_00000.jpg";
    ASSERT_TRUE(platform::writeImage(platform::RasterImage::make(64, 64, platform::PixelType::uint8), other, {}).ok());
    records.push_back(catalogueFile(other, day));

    const fs::path destination = folder("Trip");
    fs::create_directories(destination / "2023/07_july/14");
    {
        // Written before planning, so the planner sees the name as taken and moves that photo to
        // 01_version_. The inner scope closes the stream, which puts the text on disk first.
        std::ofstream(destination / "2023/07_july/14/SHOT_00001.jpg") << "someone else's file";
    }
    m_preferences->setBool("copyOrganizeByDate", true);
    const CopyPlanner::Plan plan =
        CopyPlanner::planNow(records, destination, true, CopyPlanner::CopyMode::withoutDuplicates);
    std::vector<std::string> planned;
    for (const CopyGroup& group : plan.groups)
        planned.push_back(group.destinationRelativePaths.front());
    // Equal captures order by path: other/ before roll/.
    EXPECT_EQ(planned, (std::vector<std::string>{"2023/07_july/14/SHOT_00000.jpg", "2023/07_july/14/01_version_SHOT_00001.jpg",
                                                 "2023/07_july/14/01_version_SHOT_00000.jpg", "Undated/SHOT_00002.jpg"}));

    // A file that turns up after planning is never replaced.
    const fs::path late = destination / "Undated/SHOT_00002.jpg";
    // Created after planning, so the plan still aims at this name and the copy step itself has to
    // notice the file.
    fs::create_directories(late.parent_path());
    std::ofstream(late) << "arrived meanwhile";

    CopyService service(services());
    std::optional<bool> resultWhenFinishing;
    // Notes whether the result was there at the first change that reports isFinishing; later
    // changes do not overwrite that answer.
    QObject::connect(&service, &CopyService::stateChanged, [&] {
        if (service.state().isFinishing && !resultWhenFinishing)
            resultWhenFinishing = service.lastResult().has_value();
    });
    // Four photos make four groups, and one name is occupied by now, hence three copies and one
    // failure.
    const CopyResult result = runToEnd(service, plan, 4, destination, false, records);
    EXPECT_EQ(resultWhenFinishing, true) << "the closing steps are announced with the result in place";
    EXPECT_EQ(result.termination, CopyResult::Termination::completed);
    EXPECT_EQ(result.copiedCount, 3);
    // Asserted rather than expected, because the next lines index the first failure.
    ASSERT_EQ(result.failures.size(), 1u);
    EXPECT_EQ(result.failures[0].reason, FailureReason::destinationOccupied);
    EXPECT_EQ(result.failures[0].destinationPath, late.string());
    EXPECT_EQ(readText(late), "arrived meanwhile");
    EXPECT_EQ(readText(destination / "2023/07_july/14/SHOT_00001.jpg"), "someone else's file");
    EXPECT_EQ(readText(destination / "2023/07_july/14/01_version_SHOT_00001.jpg"),
              readText(folder("roll") / "SHOT_00001.jpg"));
    EXPECT_EQ(result.summary, "Copied 3 of 4 to “Trip” · 1 failed");

    // The log gets an entry for the file that was not copied; the three that succeeded add none.
    const auto entries = logEntries("copy");
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].reasonCode, "destination_occupied");
    EXPECT_EQ(entries[0].filePath, late.string());
    EXPECT_EQ(entries[0].message, "Not copied — a file already exists here, so '" + (folder("roll") / "SHOT_00002.jpg").string() +
                                      "' was left where it was. Nothing was overwritten.");
    const auto runs = logRuns("copy");
    ASSERT_EQ(runs.size(), 1u);
    // A run with a failed file still ends as completed; the failure shows in its count.
    EXPECT_EQ(runs[0].outcome, "completed");
    EXPECT_EQ(runs[0].failedCount, 1u);
}

TEST_F(CopyServiceFixture, TriesTheNextCandidateAndCollapsesDuplicates)
{
    const std::string day = "2024:02:03 04:05:06";
    const std::vector<coreapi::ImageRecord> first = addPhotos({day}, "DUP");
    // The same file catalogued in a second folder, whose first copy is unreadable.
    const fs::path second = folder("second") / "DUP_00000.jpg";
    // A byte-for-byte copy with the same name and capture text, so the planner puts both paths
    // into one group with two candidates.
    fs::copy_file(first[0].filePath, second);
    std::vector<coreapi::ImageRecord> records = first;
    records.push_back(catalogueFile(second, day));

    const fs::path destination = folder("Out");
    CopyPlanner::Plan plan = CopyPlanner::planNow(records, destination, false, CopyPlanner::CopyMode::withoutDuplicates);
    ASSERT_EQ(plan.groups.size(), 1u);
    ASSERT_EQ(plan.groups[0].candidates.size(), 2u);
    ::chmod(plan.groups[0].candidates[0].c_str(), 0);
    // The first candidate lost its read permission only after planning, so the service meets the
    // unreadable file during the copy and has to move on to the second.
    CopyService service(services());
    const CopyResult result = runToEnd(service, plan, 2, destination, false, records);
    ::chmod(plan.groups[0].candidates[0].c_str(), 0644);
    EXPECT_EQ(result.copiedCount, 1);
    // A candidate that cannot be read is not a failure of the slot as long as another one fills
    // it.
    EXPECT_TRUE(result.failures.empty());
    EXPECT_TRUE(fs::exists(destination / "DUP_00000.jpg"));
    // Two photos were selected and one file written; the other is reported as a collapsed
    // duplicate, not as lost.
    EXPECT_EQ(result.summary, "Copied 1 of 2 to “Out” · 1 duplicates collapsed");
    // Root can read a file whatever its permission bits say, so under that user the first
    // candidate works and no error is recorded.
    if (::geteuid() != 0) {
        EXPECT_EQ(service.state().errors.size(), 1u) << "the unreadable first candidate";
    }
}

TEST_F(CopyServiceFixture, CopyAndImportCataloguesTheCopies)
{
    const std::vector<coreapi::ImageRecord> records = addPhotos({"2024:05:17 10:00:00", "2024:05:17 11:00:00"}, "CAT");
    const fs::path destination = folder("Imported");
    const CopyPlanner::Plan plan = CopyPlanner::planNow(records, destination, false, CopyPlanner::CopyMode::withDuplicates);
    CopyService service(services());
    int changes = 0;
    QObject::connect(&m_importer, &CopyCatalogueImporter::catalogueDidChange, [&] { ++changes; });
    const CopyResult result = runToEnd(service, plan, 2, destination, true, records);
    EXPECT_EQ(result.copiedCount, 2);
    // Both copies are announced by a single change signal, not one per file.
    EXPECT_EQ(changes, 1);
    auto counting = coreapi::getImageCountForFilters(destination.string(), "", false, false, coreapi::MediaType::both);
    EXPECT_EQ(QCoro::waitFor(counting), 2);
    // The run notes itself under this key while it is unfinished. A marker left behind would make
    // the next launch think that the run had been cut off.
    EXPECT_FALSE(m_preferences->stringList(CopyCatalogueImporter::kUnfinishedRunsKey)) << "the marker is cleared";
}

TEST_F(CopyServiceFixture, ASecondStartCancelsTheFirstAndRunsAfterIt)
{
    std::vector<std::string> times;
    for (int index = 0; index < 40; ++index)
        times.push_back("");
    const std::vector<coreapi::ImageRecord> records = addPhotos(times, "MANY");
    const fs::path first = folder("First");
    const fs::path second = folder("Second");
    CopyService service(services());
    std::vector<CopyResult> results;
    QObject::connect(&service, &CopyService::runFinished, [&](const CopyResult& result) { results.push_back(result); });
    const auto planA = CopyPlanner::planNow(records, first, false, CopyPlanner::CopyMode::withoutDuplicates);
    const auto planB = CopyPlanner::planNow(records, second, false, CopyPlanner::CopyMode::withoutDuplicates);
    // The two starts follow each other without a turn of the event loop between them, so the first
    // run is still under way when the second one cancels it.
    service.start(planA.groups, 40, first, 0, {}, false, records);
    service.start(planB.groups, 40, second, 0, {}, false, records);
    // The second start already counts as copying, although its own files wait until the first run
    // has ended.
    EXPECT_TRUE(service.state().isCopying);
    ASSERT_TRUE(waitUntil([&] { return results.size() == 2; }));
    // Results come in the order of the starts: the cancelled run reports first, and then the
    // second one copies all 40 files.
    EXPECT_EQ(results[0].termination, CopyResult::Termination::cancelled);
    EXPECT_LT(results[0].copiedCount, 40);
    EXPECT_EQ(results[1].termination, CopyResult::Termination::completed);
    EXPECT_EQ(results[1].copiedCount, 40);
    EXPECT_FALSE(service.state().isCopying);
}

// A Stop while copies are being written: those begun are finished, whole, and the groups whose
// copies were still queued behind them are passed over, however many the lanes had claimed.
TEST_F(CopyServiceFixture, AStopFinishesTheCopiesBegunAndPassesOverTheQueuedOnes)
{
    const std::vector<coreapi::ImageRecord> records = addPhotos(std::vector<std::string>(300, ""), "STOP");
    const fs::path destination = folder("Stopped");
    const CopyPlanner::Plan plan = CopyPlanner::planNow(records, destination, false, CopyPlanner::CopyMode::withoutDuplicates);
    // Locals are destroyed in reverse order: the service goes first, then the held writes are
    // released and drained, and last the thread limit is restored.
    const FewCopyThreads threads(4);
    HeldWrites writes([](const fs::path&) { return true; });
    CopyService service(services());
    std::optional<CopyResult> finished;
    QObject::connect(&service, &CopyService::runFinished, [&](const CopyResult& result) { finished = result; });
    service.start(plan.groups, 300, destination, 0, {}, false, records);
    // The stop is sent only when a write is known to be in progress, and the release comes after
    // it, so the copies begun all finish under a run that is already cancelled.
    ASSERT_TRUE(waitUntil([&] { return writes.held() >= 1; }));
    service.cancel();
    writes.release();
    ASSERT_TRUE(waitUntil([&] { return finished.has_value() && !service.state().isFinishing; }));
    const int begun = writes.held();  // at most one a thread of the copy queue, all held until the Stop

    EXPECT_EQ(finished->termination, CopyResult::Termination::cancelled);
    EXPECT_LE(begun, 4);
    // Copies begun before the stop count as copied, not as failures, and the groups passed over
    // leave neither a failure nor a file.
    EXPECT_EQ(finished->copiedCount, begun);
    EXPECT_TRUE(finished->failures.empty());
    EXPECT_EQ(wholeCopies(plan, destination), begun);
}

// One copy still being written (a long video) holds no other copy back from its name; the
// progress, which follows group order, goes on up to it.
TEST_F(CopyServiceFixture, CopiesWrittenAreNamedWhileAnotherIsStillBeingWritten)
{
    // Both ends of the group order are tried, because progress behaves differently in the two
    // cases while the naming of files should not.
    for (const bool heldFirst : {false, true}) {
        SCOPED_TRACE(heldFirst ? "the first group held" : "the last group held");
        // Separate stems give each pass its own sources and its own destination folder.
        const std::string stem = heldFirst ? "EARLY" : "LONG";
        const std::vector<coreapi::ImageRecord> records = addPhotos(std::vector<std::string>(20, ""), stem);
        const fs::path destination = folder(stem);
        const CopyPlanner::Plan plan = CopyPlanner::planNow(records, destination, false, CopyPlanner::CopyMode::withoutDuplicates);
        const CopyGroup& slow = heldFirst ? plan.groups.front() : plan.groups.back();
        const fs::path held = destination / slow.destinationRelativePaths[0];
        HeldWrites writes([held](const fs::path& destination) { return destination == held; });
        CopyService service(services());
        std::optional<CopyResult> finished;
        QObject::connect(&service, &CopyService::runFinished, [&](const CopyResult& result) { finished = result; });
        service.start(plan.groups, 20, destination, 0, {}, false, records);
        ASSERT_TRUE(waitUntil([&] { return writes.held() == 1; }));
        // The held group is recognised by its address; this works because slow refers to an
        // element of the same vector that the loop walks.
        const auto othersNamed = [&] {
            for (const CopyGroup& group : plan.groups)
                if (&group != &slow && !fs::exists(destination / group.destinationRelativePaths[0]))
                    return false;
            return true;
        };
        EXPECT_TRUE(waitUntil(othersNamed, std::chrono::seconds(20)));
        // Progress follows group order and stops at the first unfinished group. With the last of
        // 20 held it reaches 19; with the first held it cannot move, so there is nothing to wait
        // for.
        if (!heldFirst) {
            EXPECT_TRUE(waitUntil([&] { return service.state().processedFiles == 19; }, std::chrono::seconds(20)));
        }
        // While the content is still being written, nothing stands under the final name; the file
        // appears there once it is whole.
        EXPECT_FALSE(fs::exists(held));
        writes.release();
        ASSERT_TRUE(waitUntil([&] { return finished.has_value() && !service.state().isFinishing; }));
        EXPECT_EQ(finished->copiedCount, 20);
        EXPECT_EQ(readText(held), readText(slow.candidates[0]));
    }
}

// Files are copied several at a time; what the run reports still follows the slots' order.
TEST_F(CopyServiceFixture, ManyFilesCopiedAtOnceAreReportedInSlotOrder)
{
    const std::vector<coreapi::ImageRecord> records = addPhotos(std::vector<std::string>(150, ""), "BULK");
    const fs::path destination = folder("Bulk");
    const CopyPlanner::Plan plan = CopyPlanner::planNow(records, destination, false, CopyPlanner::CopyMode::withoutDuplicates);
    ASSERT_EQ(plan.groups.size(), 150u);
    // Files that turn up after planning, early and late in the run.
    std::vector<std::string> taken;
    // Slots in ascending order, spread over the run, so the list of taken paths is itself in the
    // order in which the failures should be reported.
    for (const size_t slot : {7u, 90u, 143u}) {
        taken.push_back((destination / plan.groups[slot].destinationRelativePaths[0]).string());
        std::ofstream(taken.back()) << "taken";
    }
    CopyService service(services());
    const CopyResult result = runToEnd(service, plan, 150, destination, false, records);
    // 150 slots less the 3 occupied names.
    EXPECT_EQ(result.copiedCount, 147);
    std::vector<std::string> occupied;
    for (const CopyFailureRecord& failure : result.failures)
        occupied.push_back(failure.destinationPath.value_or(""));
    // Copies finish in whatever order the threads allow, so equal sequences show that failures are
    // reported by slot and not by time of completion.
    EXPECT_EQ(occupied, taken);
    ASSERT_EQ(service.state().errors.size(), 3u);
    for (size_t index = 0; index < taken.size(); ++index)
        EXPECT_NE(service.state().errors[index].find(taken[index]), std::string::npos) << index;
    // Progress counts files dealt with, so the three that could not be copied are included.
    EXPECT_EQ(service.state().processedFiles, 150);
    for (const CopyGroup& group : plan.groups) {
        const fs::path copy = destination / group.destinationRelativePaths[0];
        if (std::find(taken.begin(), taken.end(), copy.string()) == taken.end())
            EXPECT_EQ(readText(copy), readText(group.candidates[0])) << copy;
        else
            EXPECT_EQ(readText(copy), "taken");
    }
    // Staging folders have names that begin with a dot, and none may remain after the run.
    for (const auto& entry : fs::directory_iterator(destination))
        EXPECT_NE(entry.path().filename().string().front(), '.') << "a staging folder is left: " << entry.path();
}

// Each destination is put to the editor saves just before its copy, so a save that reserves it
// while the run is under way keeps it; progress is published after every group.
TEST_F(CopyServiceFixture, AReservationMadeDuringTheRunIsSeenAndProgressFollowsEachGroup)
{
    const std::vector<coreapi::ImageRecord> records = addPhotos(std::vector<std::string>(40, ""), "LATE");
    const fs::path destination = folder("Late");
    // Duplicates kept: the group's two slots are filled one after the other.
    std::vector<CopyGroup> groups{
        {.destinationRelativePaths = {"A.jpg", "B.jpg"}, .candidates = {records[0].filePath, records[1].filePath}}};
    // The first group takes two photos and the other 38 one each, which makes 39 groups for 40
    // files.
    for (size_t index = 2; index < records.size(); ++index)
        groups.push_back({.destinationRelativePaths = {"F" + std::to_string(index) + ".jpg"},
                          .candidates = {records[index].filePath}});
    const fs::path first = destination / "A.jpg";
    const std::string second = (destination / "B.jpg").string();
    CopyService service(services());
    // An editor save takes B.jpg once A.jpg has been copied. Both the saves' check and the
    // progress run on the service's thread only, however many copies are in flight.
    bool offThread = false;
    // The answer for B.jpg depends on A.jpg being on disk. If all destinations were checked at the
    // start, A.jpg would not exist yet, the reservation would go unseen and B.jpg would be
    // written.
    service.setEditorSaveCheck([first, second, &offThread, &service](const std::string& path) {
        offThread = offThread || QThread::currentThread() != service.thread();
        return answered(path == second && fs::exists(first));
    });
    std::vector<int64_t> progress;
    QObject::connect(&service, &CopyService::stateChanged, [&] {
        offThread = offThread || QThread::currentThread() != service.thread();
        // The state changes for other reasons than progress too, so repeated values are dropped
        // and the list shows each step once.
        if (progress.empty() || progress.back() != service.state().processedFiles)
            progress.push_back(service.state().processedFiles);
    });
    std::optional<CopyResult> finished;
    QObject::connect(&service, &CopyService::runFinished, [&](const CopyResult& result) { finished = result; });
    service.start(groups, 40, destination, 0, {}, false, records);
    ASSERT_TRUE(waitUntil([&] { return finished.has_value() && !service.state().isFinishing; }));

    EXPECT_TRUE(fs::exists(first));
    EXPECT_FALSE(fs::exists(second));
    // Everything but B.jpg is copied: 40 - 1 = 39.
    EXPECT_EQ(finished->copiedCount, 39);
    ASSERT_EQ(finished->failures.size(), 1u);
    EXPECT_EQ(finished->failures[0].reason, FailureReason::destinationError);
    // The failure names the second photo, the source meant for the second slot.
    EXPECT_EQ(finished->failures[0].path, records[1].filePath);
    EXPECT_EQ(service.state().errors,
              std::vector<std::string>{"Skipped '" + second + "' because an editor save still owns that destination."});
    // The expected steps are 0, 2, 3 and so on up to 40: the first group has two slots and moves
    // the count by 2 at once, and each later group moves it by 1.
    std::vector<int64_t> everyGroup{0};
    for (int64_t handled = 2; handled <= 40; ++handled)
        everyGroup.push_back(handled);
    EXPECT_EQ(progress, everyGroup);
    EXPECT_FALSE(offThread);
}

// The service goes away while copies are in flight: they end, each file is whole under its
// final name or absent, and no staging folder is left.
TEST_F(CopyServiceFixture, AServiceDestroyedMidRunLeavesOnlyWholeFiles)
{
    const std::vector<coreapi::ImageRecord> records = addPhotos(std::vector<std::string>(120, ""), "GONE");
    const fs::path destination = folder("Gone");
    const CopyPlanner::Plan plan = CopyPlanner::planNow(records, destination, false, CopyPlanner::CopyMode::withoutDuplicates);
    // Held by pointer so that the test can destroy the service while its copies are in flight.
    auto service = std::make_unique<CopyService>(services());
    // The reset is put off to the next turn of the event loop, because the service must not be
    // destroyed inside its own signal. Several resets may be queued; those after the first find an
    // empty pointer and do nothing. The null check covers signals sent while the service is being
    // torn down.
    QObject::connect(service.get(), &CopyService::stateChanged, [&] {
        if (service && service->state().processedFiles >= 10)
            QTimer::singleShot(0, [&] { service.reset(); });
    });
    service->start(plan.groups, 120, destination, 0, {}, false, records);
    ASSERT_TRUE(waitUntil([&] { return service == nullptr; }));
    // Copies already handed to the queue can outlast the service, so the folder is looked at only
    // once the queues are idle.
    ASSERT_TRUE(waitForBlockingQueues(std::chrono::seconds(30)));
    // The lanes and the merge step end as their last events arrive; the staging folders go with them.
    const auto stagingLeft = [&] {
        for (const auto& entry : fs::directory_iterator(destination))
            if (entry.path().filename().string().front() == '.')
                return true;
        return false;
    };
    EXPECT_TRUE(waitUntil([&] { return !stagingLeft(); }, std::chrono::seconds(10))) << "a staging folder is left";
    // The reset was asked for after at least ten files had been processed, so at least that many
    // must be there; wholeCopies also compares each one with its source.
    EXPECT_GE(wholeCopies(plan, destination), 10);
}

TEST(CopyCatalogueImporter, RecordFieldsComeFromTheSourceAndTheCopy)
{
    CopyCatalogueImporter::Statted statted;
    statted.source.cameraMake = "Quenmoor";
    statted.source.rating = 4;
    statted.source.rotation = 90;
    statted.destinationPath = "/d/IMG_1.JPG";
    statted.fileSize = 12;
    // Camera, rating and rotation are taken from the source record, while the name and the
    // lower-cased extension come from the destination path: IMG_1.JPG gives jpg.
    const coreapi::ImageMetadata record = CopyCatalogueImporter::metadata(statted);
    EXPECT_EQ(record.fileName, "IMG_1.JPG");
    EXPECT_EQ(record.fileExtension, "jpg");
    EXPECT_EQ(record.cameraMake, "Quenmoor");
    EXPECT_EQ(record.rating, 4);
    EXPECT_EQ(record.rotation, 90);
    EXPECT_FALSE(record.isVideo);
    // Counts left unset start at zero and still appear in the line, so its wording has the same
    // shape for every run.
    CopyCatalogueImporter::Counts counts;
    counts.inserted = 2;
    counts.withoutSource = 1;
    EXPECT_EQ(CopyCatalogueImporter::summaryLine(counts),
              "[copyImport] 2 copies catalogued, 0 refreshed, 0 keyword rows inherited, 0 thumbnails aliased, 1 pairs "
              "without a source record");
}

TEST_F(CopyServiceFixture, AMarkerLeftByACutOffRunOwesAThumbnailPassAtLaunch)
{
    m_preferences->setStringList(CopyCatalogueImporter::kUnfinishedRunsKey, {"crashed-run"});
    CopyCatalogueImporter importer(*m_preferences, nullptr);
    // The leftover marker is turned into the flag for an unfinished thumbnail build and then
    // removed, so the following launch does not report the same run again.
    importer.reportUnfinishedRunsAtLaunch();
    EXPECT_TRUE(m_preferences->boolValue("thumbnailBuildInProgress"));
    EXPECT_FALSE(m_preferences->stringList(CopyCatalogueImporter::kUnfinishedRunsKey));
}

TEST_F(CopyServiceFixture, ARunStartsOnlyOnceTheOtherCatalogueWritersHaveLetItIn)
{
    const std::vector<coreapi::ImageRecord> records = addPhotos({""}, "ADM");
    const fs::path destination = folder("Admitted");
    const CopyPlanner::Plan plan = CopyPlanner::planNow(records, destination, false, CopyPlanner::CopyMode::withoutDuplicates);
    const fs::path copied = destination / plan.groups[0].destinationRelativePaths[0];

    CopyService refused(services());
    refused.setWriterAdmission([] { return answered(false); });
    // The refusal is ready at once, so the outcome can be checked right after start without
    // waiting.
    refused.start(plan.groups, 1, destination, 0, {}, false, records);
    EXPECT_FALSE(refused.isRunning());
    EXPECT_FALSE(refused.state().isCopying);

    auto open = std::make_shared<bool>(false);
    CopyService waiting(services());
    // The callback keeps a share of the flag and passes another to the task, so both read the
    // value that the test sets later.
    waiting.setWriterAdmission([open] { return admittedOnce(open); });
    std::optional<CopyResult> finished;
    QObject::connect(&waiting, &CopyService::runFinished, [&](const CopyResult& result) { finished = result; });
    waiting.start(plan.groups, 1, destination, 0, {}, false, records);
    // Long enough for several of the 10 ms polls, during which the run must neither report copying
    // nor touch the destination.
    QTest::qWait(50);
    EXPECT_FALSE(waiting.state().isCopying);
    EXPECT_FALSE(fs::exists(copied));
    *open = true;
    // The next poll sees the flag and lets the run in; the same start then completes without being
    // called again.
    ASSERT_TRUE(waitUntil([&] { return finished.has_value(); }));
    EXPECT_EQ(finished->copiedCount, 1);
    EXPECT_TRUE(fs::exists(copied));
}

TEST_F(CopyServiceFixture, EditorSaveReservationsAndARefusedClaimAreHonoured)
{
    const std::vector<coreapi::ImageRecord> records = addPhotos({"", ""}, "RES");
    const fs::path destination = folder("Reserved");
    const CopyPlanner::Plan plan = CopyPlanner::planNow(records, destination, false, CopyPlanner::CopyMode::withoutDuplicates);
    const std::string reserved = (destination / plan.groups[0].destinationRelativePaths[0]).string();

    CopyService refused(services());
    // An empty optional means that the claim was refused. The start below asks for copy and
    // import, the kind of run that needs a claim, so it does not begin.
    refused.setCurationClaim([] { return std::optional<CatalogueCurationLease::Claim>(); });
    refused.start(plan.groups, 2, destination, 0, {}, true, records);
    EXPECT_FALSE(refused.isRunning());
    EXPECT_FALSE(refused.state().isCopying);

    CopyService service(services());
    // Just the first planned destination is reserved, so the second file shows that one
    // reservation does not stop the run.
    service.setEditorSaveCheck([reserved](const std::string& path) { return answered(path == reserved); });
    const CopyResult result = runToEnd(service, plan, 2, destination, false, records);
    EXPECT_EQ(result.copiedCount, 1);
    ASSERT_EQ(result.failures.size(), 1u);
    // A reserved name is reported as destinationError, not destinationOccupied, because no file
    // exists there yet.
    EXPECT_EQ(result.failures[0].reason, FailureReason::destinationError);
    EXPECT_FALSE(fs::exists(reserved));
    // Asserted first, because the next line reads element 0.
    ASSERT_FALSE(service.state().errors.empty());
    EXPECT_EQ(service.state().errors[0],
              "Skipped '" + reserved + "' because an editor save still owns that destination.");
}


// Copy and Import holds its curation claim while it copies and catalogues, so no backup or restore
// starts under it, and gives it back when the run ends; a plain copy claims nothing.
TEST_F(CopyServiceFixture, CopyAndImportHoldsItsCurationClaimUntilItsCopiesAreCatalogued)
{
    const std::vector<coreapi::ImageRecord> records = addPhotos({"", ""}, "HOLD");
    // One lease serves both passes, so a claim that the first run failed to give back would show
    // up in the second.
    CatalogueCurationLease lease;
    for (const bool copyAndImport : {true, false}) {
        const fs::path destination = folder(copyAndImport ? "Held" : "Plain");
        const CopyPlanner::Plan plan =
            CopyPlanner::planNow(records, destination, false, CopyPlanner::CopyMode::withoutDuplicates);
        CopyService service(services());
        // Installed for the plain copy as well, so a count of zero there shows that the service
        // did not ask, not that it could not.
        service.setCurationClaim([&lease] { return lease.claim(); });
        int64_t mostHeld = 0;
        bool sawFinishing = false;
        QObject::connect(&service, &CopyService::stateChanged, [&] {
            if (service.state().isCopying || service.state().isFinishing) {
                // Sampled while the run is copying or finishing, and the highest value is kept,
                // since the claim is gone again by the time runToEnd returns.
                mostHeld = std::max(mostHeld, lease.activeClaimCount());
                sawFinishing = sawFinishing || service.state().isFinishing;
            }
        });
        const CopyResult result = runToEnd(service, plan, 2, destination, copyAndImport, records);
        EXPECT_EQ(result.copiedCount, 2) << copyAndImport;
        EXPECT_EQ(mostHeld, copyAndImport ? 1 : 0) << copyAndImport;
        // runToEnd waits for the closing steps, so the claim must have been returned by now in
        // both passes.
        EXPECT_EQ(lease.activeClaimCount(), 0) << copyAndImport;
        if (copyAndImport) {
            EXPECT_TRUE(sawFinishing) << "the cataloguing was seen under the claim";
        }
    }
}
TEST_F(CopyServiceFixture, SourcesNotWholeOnDiskArePassedOverCountedAndLogged)
{
    const std::vector<coreapi::ImageRecord> kept = addPhotos({"2024:03:01 09:00:00"}, "KEEP");
    const fs::path empty = folder("roll") / "EMPTY.jpg";
    // Opening and closing the stream without writing leaves a file of zero bytes.
    std::ofstream(empty).flush();
    const fs::path destination = folder("Out");

    // A slot whose first source is a zero-byte file is filled from the next; one with nothing else is skipped.
    const std::vector<CopyGroup> groups{
        {.destinationRelativePaths = {"A.jpg"}, .candidates = {empty.string(), kept[0].filePath}},
        {.destinationRelativePaths = {"B.jpg"}, .candidates = {empty.string()}}};
    // Copies the groups directly, without a service or an event loop, and returns the totals when
    // done.
    const CopyService::Counts counts = CopyService::copyGroupsNow(groups, folder("Now"));
    EXPECT_EQ(counts.copied, 1);
    EXPECT_EQ(counts.failed, 0);
    // The zero-byte source of B.jpg counts as skipped and not as failed; A.jpg had the same first
    // source but was filled from the second, so it adds nothing here.
    EXPECT_EQ(counts.onlineOnlySkipped, 1);
    EXPECT_FALSE(fs::exists(folder("Now") / "B.jpg"));

    // The empty file gets a record of its own, so it is planned like any other photo and is found
    // unusable only when its turn to be copied comes.
    const std::vector<coreapi::ImageRecord> records{kept[0], recordAt(empty)};
    const CopyPlanner::Plan plan = CopyPlanner::planNow(records, destination, false, CopyPlanner::CopyMode::withoutDuplicates);
    CopyService service(services());
    const CopyResult result = runToEnd(service, plan, 2, destination, false, records);
    EXPECT_EQ(result.copiedCount, 1);
    EXPECT_TRUE(result.failures.empty());
    // The file is listed among the sources that are not whole on disk and is also counted as
    // damaged; the summary uses the second wording.
    EXPECT_EQ(result.sourceOnlineOnlyFiles, std::vector<std::string>{empty.string()});
    EXPECT_EQ(result.sourceSkippedDamaged, 1);
    EXPECT_EQ(result.summary, "Copied 1 of 2 to “Out” · 1 damaged skipped");
    EXPECT_EQ(service.state().sourceOnlineOnlySkipped, 1);

    const auto entries = logEntries("copy");
    // The copied photo writes no entry; the single one is for the empty file and names the source,
    // as no destination file was made.
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].reasonCode, "damaged_zero_byte");
    EXPECT_EQ(entries[0].filePath, empty.string());
    const auto runs = logRuns("copy");
    ASSERT_EQ(runs.size(), 1u);
    // The run's log keeps such files under skipped, apart from the failures.
    EXPECT_EQ(runs[0].skippedCount, 1u);
}
