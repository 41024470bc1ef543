/*
 * Runs the splitter against a scripted core and checks the limits it asks for, the lines it
 * prints, its counters and its change signal. A run first calls the step with limit 0 to count,
 * then with 500 until nothing remains, a step fails or a step splits nothing. Each scripted test
 * starts a run and pumps the Qt event loop until hasRun() turns false. The last test uses the real
 * core services on a catalogue in an isolated folder instead.
 */
#include "app/gallery/commands/SimilarStackFileTypeSplitter.h"

#include <cstdio>
#include <deque>
#include <filesystem>

#include <QSignalSpy>
#include <gtest/gtest.h>
#include <unistd.h>

#include "app/infrastructure/testing/ModalAlerts.h"
#include "app/ovelmerecore/OvelmereCoreApi.h"
#include "platform/testing/FileText.h"
#include "platform/testing/TempDir.h"

using namespace ovelmere;

namespace {

using Step = coreapi::SimilarStackFileTypeSplitStep;

// Standard output, caught into a file for the life of the object.
class CapturedOutput {
public:
    CapturedOutput() : m_file(m_folder / "stdout.txt")
    {
        // Text already buffered belongs to the real output, so it is flushed before the descriptor
        // changes target; otherwise it would land in the file.
        std::fflush(stdout);
        m_saved = ::dup(STDOUT_FILENO);
        std::FILE* target = std::fopen(m_file.c_str(), "w");
        ::dup2(::fileno(target), STDOUT_FILENO);
        // dup2 gave standard output its own reference to the open file, so closing this stream
        // does not end the capture.
        std::fclose(target);
    }
    ~CapturedOutput() { restore(); }
    // Ends the capture before reading, so it belongs after the run: whatever is printed later goes
    // to the real output and is not in the text.
    std::string text()
    {
        restore();
        return ovelmere::testing::readText(m_file);
    }

private:
    void restore()
    {
        if (m_saved < 0)
            return;
        // Buffered text has to reach the file before the descriptor is put back, or it would be
        // missing from text() and show up on the real output.
        std::fflush(stdout);
        ::dup2(m_saved, STDOUT_FILENO);
        ::close(m_saved);
        // Marks the capture as ended, so the destructor does nothing after text() and the saved
        // descriptor is closed once.
        m_saved = -1;
    }
    // Declared before m_file because the constructor builds that path from this folder, and
    // members are initialised in declaration order.
    ovelmere::testing::TempDir m_folder;
    std::filesystem::path m_file;
    int m_saved = -1;
};

// A core that answers the given steps in turn and records the limits it was asked for. The
// backup service answers `backupRuns` in turn, then none running; every call to either is
// noted in `order`.
struct ScriptedCore {
    std::deque<Step> answers;
    std::vector<uint32_t> limits{};
    std::deque<bool> backupRuns{};
    std::vector<std::string> order{};

    // The callbacks hold a pointer to this object, so it must not move and must outlive the
    // splitter. The tests declare the core first, which destroys it last.
    SimilarStackFileTypeSplitter::Services services()
    {
        return {.step = [this](uint32_t limit) { return answer(limit); },
                .backupOrRestoreRunning = [this] { return backupRunning(); },
                .records = {}};
    }
    bool backupRunning()
    {
        const bool running = !backupRuns.empty() && backupRuns.front();
        if (!backupRuns.empty())
            backupRuns.pop_front();
        order.push_back(running ? "backup running" : "no backup");
        return running;
    }
    // Takes the front answer without checking, so a test must script one for every step call, the
    // counting call included.
    QCoro::Task<Step> answer(uint32_t limit)
    {
        order.push_back("step " + std::to_string(limit));
        limits.push_back(limit);
        Step next = answers.front();
        answers.pop_front();
        co_return next;
    }
};

Step step(uint64_t split, uint64_t remaining, bool ok = true)
{
    return {.splitGroups = split, .remainingGroups = remaining, .ok = ok,
            .message = ok ? std::nullopt : std::optional<std::string>("disk I/O error")};
}

// Returns only when the run has ended; a splitter that never finished would hang the test here
// rather than fail it.
void runToEnd(SimilarStackFileTypeSplitter& splitter)
{
    splitter.start();
    while (splitter.hasRun())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

}  // namespace

TEST(SimilarStackFileTypeSplitter, SplitsInBatchesOf500AndSaysHowManyItSplit)
{
    ovelmere::testing::ensureApplication();
    // The first answer is the count, 1200 left. The three batches then split 500 + 500 + 200 =
    // 1200.
    ScriptedCore core{.answers = {step(0, 1200), step(500, 700), step(500, 200), step(200, 0)}};
    SimilarStackFileTypeSplitter splitter(core.services());
    QSignalSpy changed(&splitter, &SimilarStackFileTypeSplitter::similarPhotoStacksDidChange);
    CapturedOutput output;
    runToEnd(splitter);
    // Reading the text first puts standard output back, so failures of the checks below print
    // where they can be seen.
    EXPECT_EQ(output.text(), "[stack split] split 1200 stack(s) that mixed file types\n");
    EXPECT_EQ(core.limits, (std::vector<uint32_t>{0, 500, 500, 500}));
    EXPECT_EQ(splitter.splitStacks(), 1200u);
    EXPECT_EQ(splitter.totalStacks(), 1200u);
    EXPECT_FALSE(splitter.isRunning());
    // One signal covers the whole run, not one for each batch.
    EXPECT_EQ(changed.count(), 1);
}

TEST(SimilarStackFileTypeSplitter, EndsQuietlyOrOnFailuresAndNeverSpins)
{
    ovelmere::testing::ensureApplication();
    struct Case {
        const char* name;
        std::deque<Step> answers;
        std::string printed;
        int notifications;
        uint64_t total;
    };
    // A run that never gets past counting sends no signal, while one that reaches a splitting step
    // sends one, even if it split 0. When 600 were counted but 500 were split with 400 still left,
    // the total grows to 900.
    const Case cases[] = {
        {"no mixed stacks", {step(0, 0)}, "", 0, 0},
        {"count fails", {step(0, 0, false)}, "[stack split] could not count mixed stacks: disk I/O error\n", 0, 0},
        {"step fails", {step(0, 800), step(500, 300), step(0, 300, false)},
         "[stack split] stopped after 500 of 800: disk I/O error\n[stack split] split 500 stack(s) that mixed file types\n",
         1, 800},
        {"more found than counted", {step(0, 600), step(500, 400), step(400, 0)},
         "[stack split] split 900 stack(s) that mixed file types\n", 1, 900},
        {"a stack the core cannot split", {step(0, 5), step(0, 5)},
         "[stack split] split 0 stack(s) that mixed file types\n", 1, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedCore core{.answers = c.answers};
        SimilarStackFileTypeSplitter splitter(core.services());
        QSignalSpy changed(&splitter, &SimilarStackFileTypeSplitter::similarPhotoStacksDidChange);
        CapturedOutput output;
        runToEnd(splitter);
        EXPECT_EQ(output.text(), c.printed);
        EXPECT_EQ(changed.count(), c.notifications);
        EXPECT_EQ(splitter.totalStacks(), c.total);
        // In the case that finds more than it counted, 900 split against a total left at 600 would
        // give 1.5.
        EXPECT_LE(splitter.progressFraction(), 1.0);
        EXPECT_FALSE(splitter.isRunning());
        // Every scripted answer was used, so the run did not stop early.
        EXPECT_TRUE(core.answers.empty());
    }
}

TEST(SimilarStackFileTypeSplitter, CountsThenWaitsForABackupBeforeSplitting)
{
    ovelmere::testing::ensureApplication();
    ScriptedCore core{.answers = {step(0, 3), step(3, 0)}, .backupRuns = {true}};
    SimilarStackFileTypeSplitter splitter(core.services());
    CapturedOutput output;
    splitter.start();
    // The single scripted backup answer is removed when the splitter asks, so an empty deque means
    // that it has just been told to wait.
    while (!core.backupRuns.empty() && splitter.hasRun())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    // Counted, and told a backup runs: the run waits without showing itself.
    EXPECT_FALSE(splitter.isRunning());
    EXPECT_EQ(splitter.totalStacks(), 0u);
    while (splitter.hasRun())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    // The backup is asked about again after the wait, and the splitting step comes only after a
    // negative answer.
    EXPECT_EQ(core.order, (std::vector<std::string>{"step 0", "backup running", "no backup", "step 500"}));
    EXPECT_EQ(splitter.splitStacks(), 3u);
    EXPECT_EQ(output.text(), "[stack split] split 3 stack(s) that mixed file types\n");
}

TEST(SimilarStackFileTypeSplitter, StartDuringARunDoesNothing)
{
    ovelmere::testing::ensureApplication();
    ScriptedCore core{.answers = {step(0, 2), step(2, 0), step(0, 0)}};
    SimilarStackFileTypeSplitter splitter(core.services());
    CapturedOutput output;
    splitter.start();
    // The third answer, step(0, 0), must still be unused after this second call; a second run
    // would have taken it and added another limit.
    splitter.start();
    while (splitter.hasRun())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_EQ(core.limits, (std::vector<uint32_t>{0, 500}));
    runToEnd(splitter);
    EXPECT_EQ(core.limits, (std::vector<uint32_t>{0, 500, 0})) << "a new run after the last one ended";
}

TEST(SimilarStackFileTypeSplitter, ChecksWhetherASelectionHoldsTwoPhotosOfOneKind)
{
    ovelmere::testing::ensureApplication();
    ovelmere::testing::IsolatedUserFolders folders;
    auto opening = coreapi::initializeCatalogue((folders.root() / "catalogue.db").string());
    ASSERT_TRUE(QCoro::waitFor(opening));
    std::vector<coreapi::ImageMetadata> photos;
    for (const char* name : {"a.cr3", "a.jpg", "b.JPEG", "c"}) {
        coreapi::ImageMetadata photo;
        photo.filePath = std::string("/roll/") + name;
        photo.fileName = name;
        const std::string text = name;
        // The photo named "c" keeps its extension unset, which gives the cases a file of no known
        // type.
        if (text.find('.') != std::string::npos)
            photo.fileExtension = text.substr(text.find('.') + 1);
        photos.push_back(photo);
    }
    auto ingesting = coreapi::ingestMetadataWithResult(photos);
    const std::vector<int64_t> ids = QCoro::waitFor(ingesting).imageIds;
    auto reading = coreapi::getImagesForIds(ids);
    // Looks ids up by file name, so the cases do not depend on the order in which the records come
    // back.
    std::map<std::string, int64_t> idOf;
    for (const coreapi::ImageRecord& record : QCoro::waitFor(reading))
        idOf[record.fileName] = record.id;

    SimilarStackFileTypeSplitter splitter(SimilarStackFileTypeSplitter::coreServices());
    struct Case { std::vector<int64_t> ids; bool stackable; };
    // A raw file and a JPEG are two kinds, so that pair is not stackable; adding b.JPEG makes it
    // so, because "jpg" and "JPEG" count as one kind. Only four photos were ingested, so at least
    // five of the nine ids in the last case are not theirs.
    const Case cases[] = {
        {{idOf["a.cr3"], idOf["a.jpg"]}, false},
        {{idOf["a.cr3"], idOf["a.jpg"], idOf["b.JPEG"]}, true},
        {{idOf["a.jpg"], idOf["c"]}, false},
        {{idOf["a.jpg"], 999999}, true},  // a record that is gone: the stacking decides
        {{1, 2, 3, 4, 5, 6, 7, 8, 9}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ids.size());
        EXPECT_EQ(QCoro::waitFor(splitter.selectionHasStackableFileType(c.ids)), c.stackable);
    }
}
