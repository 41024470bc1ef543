/*
 * Runs storeImportBatch and the settling of open paths in two settings: against catalogue
 * databases made under a temporary user folder, and against FakeJob, whose lambdas return answers
 * chosen by the test. A PathImportPass carries the state from call to call (counts, open receipts,
 * held warnings, storage issues, the lost flags), so the order of calls within a test matters. The
 * map a batch returns gives an outcome per path, and the tests compare it with what the pass
 * recorded on the side. The scripted answers bring up unknown outcomes, contradictory paths,
 * repeated ids, a superseded attempt and a refused receipt.
 */
#include "app/scan/pass/FileImportBatchStore.h"

#include <QUuid>

#include "app/scan/pass/PendingReceiptSettlement.h"
#include "app/scan/pass/PendingVideoWarningFlush.h"
#include "app/scan/testing/FileImportFixtures.h"
#include "platform/testing/TempDir.h"

namespace ovelmere {
namespace {

namespace fs = std::filesystem;
using O = PathImportPathOutcome;
using testing::photoRecords;

// The answer is taken by value so that the coroutine frame owns it; a reference to the calling
// lambda's local could dangle once that lambda has returned its task.
QCoro::Task<coreapi::FileImportBatchResult> answerBatch(coreapi::FileImportBatchResult answer)
{
    co_return answer;
}

QCoro::Task<coreapi::FilePathsResult> answerPaths(coreapi::FilePathsResult answer)
{
    co_return answer;
}

// Reports ready for whatever pick it is asked about and hands the same scope back, so with this
// probe a change on disk goes unnoticed. A test about a replaced folder has to clear it first.
QCoro::Task<FileImportProbeAnswer> answerReady(FileImportPick, std::shared_ptr<FileImportScopedPick> scope)
{
    co_return FileImportProbeAnswer{.result = FileImportProbeResult::ready, .scope = scope};
}

// A job whose catalogue answers are given by the test.
struct FakeJob {
    // The services keep a pointer to the registry and lambdas that capture `this`, so a FakeJob
    // must stay where it was built and outlive the passes made from it.
    FakeJob()
    {
        // A job's pass holds only while the registry's baseline equals its attempt's binding, so
        // the two start out equal.
        registry.setBaseline(attempt.binding);
        services.bindings = &registry;
        services.probe = answerReady;
        // Each call notes its record count, then takes the first scripted answer off the queue.
        // Once the queue is empty a default-constructed result is returned, so a test scripts one
        // answer per batch it expects to be sent.
        services.catalogue.ingestFileImportBatch = [this](std::string, int64_t, std::string,
                                                          std::vector<coreapi::ImageMetadata> records) {
            sentBatches.push_back(records.size());
            coreapi::FileImportBatchResult answer = answers.empty() ? coreapi::FileImportBatchResult{} : answers.front();
            if (!answers.empty())
                answers.erase(answers.begin());
            return answerBatch(answer);
        };
        // Unlike the batch answers this one is not used up: repeated calls get the same `missing`.
        // Left at its default, ok with no paths, it says that the catalogue lacks none of the
        // paths asked about.
        services.catalogue.filterUncataloguedPaths = [this](std::vector<std::string>) {
            ++filterCalls;
            return answerPaths(missing);
        };
    }

    // Builds a job pass whose roots are numbered children of the folder, such as folder/0 and
    // folder/1, all sharing one scope. The root numbers used in the inputs and in pendingReceipt
    // are indexes into these roots.
    PathImportPass pass(size_t roots = 1)
    {
        std::vector<std::string> urls;
        std::vector<std::shared_ptr<FileImportScopedPick>> picks;
        for (size_t i = 0; i < roots; ++i) {
            urls.push_back(folder.string() + "/" + std::to_string(i));
            picks.push_back(scope);
        }
        PathImportPass made(urls, picks, attempt, services);
        // Starting from completed lets a test tell the roots that settling turns to unfinished
        // from those it leaves alone.
        for (FileImportRootResult& root : made.roots)
            root.disposition = FileImportRootResult::Disposition::completed;  // as their listing left them
        return made;
    }

    // Keys the inputs by path, as a job batch needs to match its records to their roots. The paths
    // need not lie under basePath or exist on disk.
    std::map<std::string, PathImportInput> inputs(const std::vector<std::string>& paths, int64_t root = 0) const
    {
        std::map<std::string, PathImportInput> map;
        for (const std::string& path : paths)
            map[path] = {.path = path, .basePath = folder.string(), .root = root, .scope = scope};
        return map;
    }

    // The order of these members matters: `folder` is read from `dir`, and `scope` opens `folder`,
    // so each must be declared after the one it uses.
    ovelmere::testing::TempDir dir;
    fs::path folder = dir.path();
    std::shared_ptr<FileImportScopedPick> scope = FileImportScopedPick::open(testing::folderPick(folder));
    FileImportAttempt attempt{.runId = 7, .jobID = QUuid::createUuid(), .attemptID = QUuid::createUuid(),
                              .binding = {.incarnation = "i", .fileIdentity = "f"}};
    CatalogueBindingRegistry registry;
    FileImportPassServices services;
    std::vector<coreapi::FileImportBatchResult> answers{};
    coreapi::FilePathsResult missing{.ok = true};
    std::vector<size_t> sentBatches{};
    int filterCalls = 0;
};

class FileImportBatchStore : public testing::FileImportTest {};

TEST_F(FileImportBatchStore, PlainPassStoresNewPhotosAndHoldsBackWarningsOfUnknownRows)
{
    ovelmere::testing::IsolatedUserFolders folders;
    ASSERT_TRUE(QCoro::waitFor(coreapi::initializeCatalogue((folders.root() / "catalogue.db").string())));
    // With no attempt this is a plain pass, and its records are stored though the inputs map is
    // empty. A job pass drops such records, as the next test shows.
    PathImportPass pass({"/p"}, {}, std::nullopt);

    auto first = QCoro::waitFor(storeImportBatch(photoRecords({"/p/a.jpg", "/p/b.jpg", "/p/c.mov"}), {}, {}, pass));
    EXPECT_EQ(first, (std::map<std::string, O>{{"/p/a.jpg", O::stored}, {"/p/b.jpg", O::stored}, {"/p/c.mov", O::stored}}));
    EXPECT_EQ(pass.inserted, 3u);
    EXPECT_EQ(pass.ids.size(), 3u);

    // Two rows already there: the catalogue does not say which row is new, so the video
    // warnings wait for the ids to be looked up.
    const VideoMetadataSubstitutions rotation{VideoMetadataSubstitutions::rotation};
    // c.mov is in the catalogue from the first batch and d.mov is not, so only d.mov's warning may
    // come out in the end.
    const std::vector<VideoWarningEntry> videos{{.path = "/p/c.mov", .substitutions = rotation},
                                                {.path = "/p/d.mov", .substitutions = rotation}};
    auto second = QCoro::waitFor(storeImportBatch(photoRecords({"/p/a.jpg", "/p/c.mov", "/p/d.mov"}), {}, videos, pass));
    EXPECT_EQ(second.size(), 3u);
    // Three records were sent but one row was new, so the count goes from 3 to 4.
    EXPECT_EQ(pass.inserted, 4u);
    EXPECT_TRUE(pass.warnings.events.empty());
    ASSERT_EQ(pass.pendingVideoWarnings.size(), 1u);
    // The one inserted id is held beside the videos; flushing looks it up, finds d.mov and lets
    // c.mov's warning go.
    EXPECT_EQ(pass.pendingVideoWarnings[0].ids.size(), 1u);

    QCoro::waitFor(flushPendingVideoWarnings(pass));
    ASSERT_EQ(pass.warnings.events.size(), 1u) << "only the video the batch added";
    EXPECT_EQ(pass.warnings.events[0].filePath, "/p/d.mov");
    EXPECT_FALSE(pass.needsThumbnailCheck);
    EXPECT_TRUE(pass.storageIssues.empty());
}

TEST_F(FileImportBatchStore, JobBatchesSettleAgainstTheCatalogueAndSurviveARestart)
{
    ovelmere::testing::IsolatedUserFolders folders;
    const std::string catalogue = (folders.root() / "catalogue.db").string();
    ASSERT_TRUE(QCoro::waitFor(coreapi::initializeCatalogue(catalogue)));
    const fs::path chosen = folders.root() / "Pictures";
    // The folder must exist before the pick is made and its scope opened.
    fs::create_directories(chosen);
    const FileImportPick pick = testing::folderPick(chosen);
    const FileImportAttempt attempt = testing::beginSavedJob({pick});
    CatalogueBindingRegistry registry;
    registry.setBaseline(attempt.binding);
    const auto scope = FileImportScopedPick::open(pick);
    ASSERT_TRUE(scope);
    const std::string p = chosen.string();
    std::map<std::string, PathImportInput> inputs;
    // elsewhere.jpg is left out on purpose: it is sent as a record below but has no input.
    for (const char* name : {"a.jpg", "b.jpg", "c.jpg", "d.jpg"})
        inputs[p + "/" + name] = {.path = p + "/" + name, .basePath = p, .root = 0, .scope = scope};

    {
        // The first pass lives in its own block, so its counters are gone when the restart is
        // acted out and the run's count has to come from the catalogue.
        PathImportPass pass({p}, {scope}, attempt, {.bindings = &registry});
        auto first = QCoro::waitFor(storeImportBatch(photoRecords({p + "/a.jpg", p + "/b.jpg", p + "/c.jpg",
                                                                   p + "/elsewhere.jpg"}),
                                                     inputs, {}, pass));
        EXPECT_EQ(first, (std::map<std::string, O>{{p + "/a.jpg", O::stored}, {p + "/b.jpg", O::stored},
                                                   {p + "/c.jpg", O::stored}}))
            << "a record without an input is dropped";
        EXPECT_EQ(pass.issues->snapshot().count, 0);
        EXPECT_EQ(pass.savedAddedCount, 3u);

        auto second = QCoro::waitFor(
            storeImportBatch(photoRecords({p + "/a.jpg", p + "/b.jpg", p + "/d.jpg"}), inputs, {}, pass));
        EXPECT_EQ(second, (std::map<std::string, O>{{p + "/a.jpg", O::alreadyPresent}, {p + "/b.jpg", O::alreadyPresent},
                                                    {p + "/d.jpg", O::stored}}));
        // The totals cover both batches: 3 + 3 paths processed, of which a.jpg and b.jpg were
        // present the second time, leaving 3 + 1 inserted.
        EXPECT_EQ(pass.processed, 6);
        EXPECT_EQ(pass.present, 2);
        EXPECT_EQ(pass.inserted, 4u);
        EXPECT_EQ(pass.savedAddedCount, 4u);
        EXPECT_FALSE(pass.lostConnection);
    }

    // The application restarts: the run's count and rows are the catalogue's, and a path
    // whose outcome was left open settles against them.
    ASSERT_TRUE(QCoro::waitFor(coreapi::initializeCatalogue((folders.root() / "other.db").string())));
    ASSERT_TRUE(QCoro::waitFor(coreapi::initializeCatalogue(catalogue)));
    // The same folder is given as two roots, so that one path can belong to both.
    PathImportPass resumed({p, p}, {scope, scope}, attempt, {.bindings = &registry});
    for (FileImportRootResult& root : resumed.roots)
        root.disposition = FileImportRootResult::Disposition::completed;  // as their listing left them
    // d.jpg is owed to roots 0 and 1 and has a row; never.jpg is owed to root 1 alone and has
    // none.
    resumed.pendingReceipt[p + "/d.jpg"] = {0, 1};
    resumed.pendingReceipt[p + "/never.jpg"] = {1};
    QCoro::waitFor(settlePendingReceipt(resumed));
    EXPECT_FALSE(resumed.jobReceiptRefused);
    EXPECT_EQ(resumed.savedAddedCount, 4u);
    // A settled path is verified for each root that owns it but processed once: d.jpg gives 1 and
    // 1 here, and 1 in `processed`.
    EXPECT_EQ(resumed.roots[0].verified, 1);
    EXPECT_EQ(resumed.roots[1].verified, 1);
    EXPECT_EQ(resumed.processed, 1);
    EXPECT_EQ(resumed.syncDirectories, std::set<std::string>{p});
    EXPECT_EQ(resumed.storageIssues.unconfirmed, std::vector<std::string>{p + "/never.jpg"});
    EXPECT_EQ(resumed.roots[0].disposition, FileImportRootResult::Disposition::completed);
    // never.jpg could not be confirmed, which reopens root 1 although its other path was verified;
    // root 0 does not own it and stays completed.
    EXPECT_EQ(resumed.roots[1].disposition, FileImportRootResult::Disposition::unfinished);

    // Sending settled paths again settles nothing twice: no row and no count is added.
    auto again = QCoro::waitFor(
        storeImportBatch(photoRecords({p + "/a.jpg", p + "/b.jpg", p + "/d.jpg"}), inputs, {}, resumed));
    EXPECT_EQ(again, (std::map<std::string, O>{{p + "/a.jpg", O::alreadyPresent}, {p + "/b.jpg", O::alreadyPresent},
                                               {p + "/d.jpg", O::alreadyPresent}}));
    // `inserted` counts this pass's rows and stays at 0, while savedAddedCount is the run's total
    // and keeps the 4 of the earlier pass.
    EXPECT_EQ(resumed.inserted, 0u);
    EXPECT_EQ(resumed.savedAddedCount, 4u);
    EXPECT_EQ(QCoro::waitFor(coreapi::getImageCountAll(false, false, coreapi::MediaType::both)), 4u);
}

TEST_F(FileImportBatchStore, UnconfirmedChosenItemsKeepTheirPhotosOut)
{
    FakeJob job;
    // answerReady would call the replaced folder ready, so the probe is cleared to let the swap be
    // noticed.
    job.services.probe = nullptr;
    auto inputs = job.inputs({"/x/1.jpg"}, 0);
    // Merging keeps the root numbers apart: 1.jpg belongs to root 0 and 2.jpg to root 1.
    inputs.merge(job.inputs({"/x/2.jpg"}, 1));
    // The chosen folder is replaced: its held item no longer stands at its path.
    const fs::path moved = job.folder.string() + ".old";
    // Renaming keeps the directory that the scope opened, and the next line puts a different
    // directory at the old path. The path alone would look unchanged.
    fs::rename(job.folder, moved);
    fs::create_directories(job.folder);
    PathImportPass replaced = job.pass(2);
    auto outcomes = QCoro::waitFor(storeImportBatch(photoRecords({"/x/1.jpg", "/x/2.jpg"}), inputs, {}, replaced));
    EXPECT_TRUE(outcomes.empty());
    EXPECT_TRUE(job.sentBatches.empty()) << "nothing sent";
    const ImportLookupIssues issues = replaced.issues->snapshot();
    EXPECT_EQ(issues.count, 2);
    EXPECT_EQ(issues.chosenItemCount, 2);
    ASSERT_FALSE(issues.samples.empty());
    EXPECT_NE(issues.samples[0].find("Confirming the selected source before storing the photo"), std::string::npos);
    // The renamed folder is a sibling of the temporary one, not inside it, so it is removed by
    // name.
    fs::remove_all(moved);
}

TEST_F(FileImportBatchStore, AnswersThatCannotBeReliedOnLeaveTheOutcomeOpen)
{
    const VideoMetadataSubstitutions bitrate{VideoMetadataSubstitutions::bitrate};
    {
        SCOPED_TRACE("outcome unknown");
        FakeJob job;
        PathImportPass pass = job.pass();
        // Although the outcome is unknown, the answer names 1.jpg as inserted. That path counts as
        // stored, and the two it does not name wait for a receipt.
        job.answers = {{.ok = false, .outcomeKnown = false, .insertedCount = 1, .insertedPaths = {"/x/1.jpg"},
                        .imageIds = {11}}};
        // 1.mov is not among the records sent, so only the warning for 3.mov is held with the open
        // paths.
        const std::vector<VideoWarningEntry> videos{{.path = "/x/1.mov", .substitutions = bitrate},
                                                    {.path = "/x/3.mov", .substitutions = bitrate}};
        auto outcomes = QCoro::waitFor(storeImportBatch(photoRecords({"/x/1.jpg", "/x/2.jpg", "/x/3.mov"}),
                                                        job.inputs({"/x/1.jpg", "/x/2.jpg", "/x/3.mov"}), videos, pass));
        EXPECT_EQ(outcomes, (std::map<std::string, O>{{"/x/1.jpg", O::stored}, {"/x/2.jpg", O::awaitingReceipt},
                                                      {"/x/3.mov", O::awaitingReceipt}}));
        EXPECT_TRUE(pass.lostConnection);
        EXPECT_TRUE(pass.needsThumbnailCheck);
        EXPECT_TRUE(pass.readerGate->isClosed());
        ASSERT_EQ(pass.pendingReceiptWarnings.size(), 1u);
        EXPECT_EQ(pass.pendingReceiptWarnings[0].path, "/x/3.mov");

        // Once the connection is lost a later batch is not sent at all: its path is listed as
        // unsent and the number of batches stays at 1.
        auto next = QCoro::waitFor(storeImportBatch(photoRecords({"/x/4.jpg"}), job.inputs({"/x/4.jpg"}), {}, pass));
        EXPECT_TRUE(next.empty());
        EXPECT_EQ(pass.storageIssues.unsent, std::vector<std::string>{"/x/4.jpg"});
        EXPECT_EQ(job.sentBatches.size(), 1u);
    }
    {
        SCOPED_TRACE("inconsistent: a path outside the batch");
        FakeJob job;
        PathImportPass pass = job.pass();
        // With 3 saved before and 1 inserted, the answer's total of 4 adds up, so the foreign path
        // alone makes it inconsistent. The known count is then dropped rather than moved to 4.
        pass.savedAddedCount = 3;
        job.answers = {{.ok = true, .outcomeKnown = true, .insertedCount = 1, .insertedPaths = {"/elsewhere.jpg"},
                        .imageIds = {11}, .savedAddedCount = 4}};
        auto outcomes = QCoro::waitFor(storeImportBatch(photoRecords({"/x/1.jpg", "/x/2.jpg"}),
                                                        job.inputs({"/x/1.jpg", "/x/2.jpg"}), {}, pass));
        EXPECT_EQ(outcomes, (std::map<std::string, O>{{"/x/1.jpg", O::unfinished}, {"/x/2.jpg", O::unfinished}}));
        EXPECT_EQ(pass.storageIssues.unconfirmed, (std::vector<std::string>{"/x/1.jpg", "/x/2.jpg"}));
        EXPECT_EQ(pass.savedAddedCount, std::nullopt);
        EXPECT_EQ(pass.processed, 0);
    }
    {
        SCOPED_TRACE("repeated ids: the catalogue is asked which paths it lacks");
        FakeJob job;
        PathImportPass pass = job.pass();
        // Two inserted paths with the id 9 twice cannot both be matched to rows, so the paths are
        // looked up instead. The catalogue lacks 2.jpg, which leaves 1.jpg stored and 2.jpg
        // unfinished.
        job.answers = {{.ok = true, .outcomeKnown = true, .insertedCount = 2, .insertedPaths = {"/x/1.jpg", "/x/2.jpg"},
                        .imageIds = {9, 9}, .savedAddedCount = 2}};
        job.missing = {.ok = true, .paths = {"/x/2.jpg"}};
        auto outcomes = QCoro::waitFor(storeImportBatch(photoRecords({"/x/1.jpg", "/x/2.jpg"}),
                                                        job.inputs({"/x/1.jpg", "/x/2.jpg"}), {}, pass));
        EXPECT_EQ(job.filterCalls, 1);
        EXPECT_TRUE(pass.needsThumbnailCheck);
        EXPECT_EQ(outcomes, (std::map<std::string, O>{{"/x/1.jpg", O::stored}, {"/x/2.jpg", O::unfinished}}));
    }
    {
        SCOPED_TRACE("the catalogue names a path that was not asked");
        FakeJob job;
        PathImportPass pass = job.pass();
        job.missing = {.ok = true, .paths = {"/not/asked.jpg"}};
        EXPECT_EQ(QCoro::waitFor(uncataloguedPaths({"/x/1.jpg"}, pass)), std::nullopt);
        EXPECT_TRUE(pass.lostConnection);
        EXPECT_TRUE(pass.readerGate->isClosed());
    }
    {
        SCOPED_TRACE("attempt superseded after sending");
        FakeJob job;
        // The flag flips inside the ingest call, so the attempt still holds when the batch is sent
        // and is gone when the answer is read. Both lambdas are put in place before job.pass()
        // hands the services over.
        bool current = true;
        job.services.isCurrentAttempt = [&current](const FileImportAttempt&) { return current; };
        job.services.catalogue.ingestFileImportBatch = [&current](std::string, int64_t, std::string,
                                                                  std::vector<coreapi::ImageMetadata>) {
            current = false;
            return answerBatch({.ok = true, .outcomeKnown = true, .insertedCount = 1, .insertedPaths = {"/x/1.jpg"},
                                .imageIds = {3}, .savedAddedCount = 1});
        };
        PathImportPass superseded = job.pass();
        auto outcomes = QCoro::waitFor(storeImportBatch(photoRecords({"/x/1.jpg", "/x/2.mov"}),
                                                        job.inputs({"/x/1.jpg", "/x/2.mov"}),
                                                        {{.path = "/x/2.mov", .substitutions = bitrate}}, superseded));
        EXPECT_TRUE(outcomes.empty());
        EXPECT_TRUE(superseded.attemptLost);
        // The answer names 1.jpg as inserted, so only 2.mov is left in doubt; its warning is still
        // logged, but worded as a condition.
        EXPECT_EQ(superseded.storageIssues.unconfirmed, std::vector<std::string>{"/x/2.mov"});
        ASSERT_EQ(superseded.warnings.events.size(), 1u);
        EXPECT_TRUE(superseded.warnings.events[0].message.starts_with(
            "If the library stored this video, the following warning applies.\n"));
        EXPECT_FALSE(superseded.warnings.events[0].readsFileFacts);
    }
}

TEST_F(FileImportBatchStore, ARefusedReceiptLeavesEveryOwningItemOpen)
{
    FakeJob job;
    PathImportPass pass = job.pass(3);
    // Roots 0 and 2 own the path and root 1 does not, so root 1 must come through untouched.
    pass.pendingReceipt = {{"/x/1.jpg", {0, 2}}};
    pass.pendingReceiptWarnings = {{.path = "/x/1.jpg", .substitutions = {VideoMetadataSubstitutions::rotation}}};
    // An empty batch cannot insert anything, so an insertedCount of 1 contradicts what was sent
    // and the receipt is refused, its total of 5 included.
    job.answers = {{.ok = true, .outcomeKnown = true, .insertedCount = 1, .savedAddedCount = 5}};
    QCoro::waitFor(settlePendingReceipt(pass));
    EXPECT_TRUE(pass.jobReceiptRefused);
    EXPECT_EQ(pass.savedAddedCount, std::nullopt) << "a refused receipt changes no count";
    EXPECT_EQ(pass.storageIssues.unconfirmed, std::vector<std::string>{"/x/1.jpg"});
    EXPECT_EQ(pass.roots[0].disposition, FileImportRootResult::Disposition::unfinished);
    EXPECT_EQ(pass.roots[1].disposition, FileImportRootResult::Disposition::completed);
    EXPECT_EQ(pass.roots[2].disposition, FileImportRootResult::Disposition::unfinished);
    ASSERT_EQ(pass.warnings.events.size(), 1u);
    EXPECT_TRUE(pass.warnings.events[0].message.starts_with("If the library stored this video"));
    // The braces make a vector holding one element of value 0: one call was made, with no records.
    EXPECT_EQ(job.sentBatches, std::vector<size_t>{0}) << "the receipt is an empty batch";
}

}  // namespace
}  // namespace ovelmere
