// The saved-scan worklist on a real catalogue: jobs and their binding, state keys, the
// discovery tree with its leases, candidate receipts and the follow-up.
#include "saved_work/ScanWorklistStore.h"

#include <gtest/gtest.h>

#include "OpenCatalogueFixture.h"
#include "runtime/CoreRuntime.h"

namespace ovelmere::core {
namespace {

using Op = ScanWorklistOperation;
using Outcome = ScanWorklistOutcome;
using api::ScanWorklistCandidate;
using api::ScanWorklistChild;
using api::ScanWorklistDirectory;

// An empty string stands for success, so comparing with "" checks that a call went through, and a
// mismatch prints the message it failed with.
std::string failureOf(const Outcome& outcome)
{
    const auto* failure = std::get_if<Outcome::Failure>(&outcome.value);
    return failure ? failure->message : "";
}

class ScanWorklist : public testing::OpenCatalogue {
protected:
    // The base SetUp has to run first, as the binding is read from the catalogue it opens. Each
    // test then starts with job-1 as the current job, which perform uses unless given another.
    void SetUp() override
    {
        OpenCatalogue::SetUp();
        const CatalogueIncarnationResult current = catalogueIncarnation(coreRuntime().workers()).wait();
        ASSERT_FALSE(current.error);
        m_binding = {current.incarnation, current.fileIdentity};
        ASSERT_EQ(failureOf(scanWorklistCreate(m_binding, {"job-1", "{\"roots\":[]}"})), "");
    }

    Outcome perform(Op::Supersede op) { return scanWorklistPerform(m_binding, "job-1", Op{op}); }
    // Wraps one operation in the common Op type and runs it for a job under the fixture's binding.
    // The result still has to go through answer or failureOf, since a refusal does not stop the
    // test by itself.
    template <class T>
    Outcome perform(T op, const std::string& job = "job-1")
    {
        return scanWorklistPerform(m_binding, job, Op{std::move(op)});
    }
    // Records a failure if the operation was refused, and returns a default T if the outcome holds
    // another kind of answer. Called for Outcome::Done with the result ignored, it simply checks
    // that a step succeeded.
    template <class T>
    T answer(const Outcome& outcome)
    {
        EXPECT_EQ(failureOf(outcome), "");
        const T* value = std::get_if<T>(&outcome.value);
        return value ? *value : T{};
    }

    // Seeds `root` with one directory and claims it.
    ScanWorklistDirectory claimRoot(const std::string& root, const std::string& generation = "g1")
    {
        // The root itself is seeded as the single folder at depth 0. The claimed directory is
        // dereferenced without a check, so this helper suits a root that still has a folder to
        // hand out.
        answer<Outcome::Done>(perform(Op::Seed{root, {ScanWorklistChild{root, 0}}}));
        return *answer<Outcome::Directory>(perform(Op::Claim{root, generation})).directory;
    }

    // Stages files under a claimed directory and seals it; the candidate ids follow.
    void stageAndSeal(const ScanWorklistDirectory& directory, const std::vector<std::string>& names, bool placeholder = false)
    {
        std::vector<ScanWorklistCandidate> candidates;
        for (const std::string& name : names)
            candidates.push_back({directory.path + "/" + name, "{}", placeholder});
        // Staging comes before sealing because batches give out the files of sealed folders only;
        // until then the rows exist but are not handed out.
        answer<Outcome::Done>(perform(Op::Stage{directory, candidates, {}}));
        answer<Outcome::Done>(perform(Op::Seal{directory, std::nullopt, "{}"}));
    }

    std::vector<int64_t> pendingIds()
    {
        // A batch comes from one directory, so the ids are those of the first folder with pending
        // files, and 512 is the largest batch allowed.
        const auto batch = answer<Outcome::Batch>(perform(Op::PendingBatch{0, 512, std::nullopt}));
        std::vector<int64_t> ids;
        for (const auto& item : batch.items)
            ids.push_back(item.id);
        return ids;
    }

    ScanWorklistBinding m_binding{};
};

TEST_F(ScanWorklist, JobsAreBoundToTheirCatalogueAndSupersededByNewerOnes)
{
    EXPECT_EQ(answer<Outcome::Job>(scanWorklistLatest(m_binding)).job->jobId, "job-1");
    // The limit itself is still accepted and one byte more is refused. job-3 is therefore not
    // created, and job-2 remains the latest.
    const std::string exact(kScanWorklistPayloadLimit, 'x');
    EXPECT_EQ(failureOf(scanWorklistCreate(m_binding, {"job-2", exact})), "");
    EXPECT_EQ(failureOf(scanWorklistCreate(m_binding, {"job-3", exact + "x"})), "Invalid saved scan header.");
    EXPECT_EQ(failureOf(scanWorklistCreate(m_binding, {"", "{}"})), "Invalid saved scan header.");
    // The header is valid, but the id is taken, so the failure comes from storing it. Only the
    // start of the message is compared, as the rest follows from the database.
    EXPECT_EQ(failureOf(scanWorklistCreate(m_binding, {"job-2", "{}"})).rfind("Saved scan catalog I/O: ", 0), 0u);

    EXPECT_EQ(answer<Outcome::Job>(scanWorklistLatest(m_binding)).job->jobId, "job-2");
    // A job that a newer one replaced gets the same answer as an id that was never created.
    EXPECT_EQ(failureOf(perform(Op::ReadState{"x"}, "job-1")), "This saved scan is no longer current for the catalog.");
    EXPECT_EQ(failureOf(perform(Op::ReadState{"x"}, "no-such-job")), "This saved scan is no longer current for the catalog.");

    // The incarnation is right and only the file identity differs, so either half of the binding
    // is enough to refuse. The rotation below tests the other half, as m_binding keeps the old
    // incarnation.
    EXPECT_EQ(failureOf(scanWorklistLatest({m_binding.incarnation, "1:2:3:4"})),
        "The saved scan belongs to a different catalogue incarnation or file");
    ASSERT_FALSE(rotateCatalogueIncarnation(coreRuntime().workers(), m_binding.incarnation).wait().error);
    EXPECT_EQ(failureOf(scanWorklistLatest(m_binding)), "The saved scan belongs to a different catalogue incarnation or file");
}

TEST_F(ScanWorklist, AnAwaitingSearchStageIsCarriedToTheNextJob)
{
    // The quotes are part of the stored text. Creating job-2 carries over this exact value, while
    // "done" is not passed on, so job-3 starts without the key.
    answer<Outcome::Done>(perform(Op::WriteState{"analysisStage", "\"awaitingSearch\""}));
    ASSERT_EQ(failureOf(scanWorklistCreate(m_binding, {"job-2", "{}"})), "");
    EXPECT_EQ(answer<Outcome::State>(perform(Op::ReadState{"analysisStage"}, "job-2")).value, "\"awaitingSearch\"");

    answer<Outcome::Done>(perform(Op::WriteState{"analysisStage", "\"done\""}, "job-2"));
    ASSERT_EQ(failureOf(scanWorklistCreate(m_binding, {"job-3", "{}"})), "");
    EXPECT_EQ(answer<Outcome::State>(perform(Op::ReadState{"analysisStage"}, "job-3")).value, std::nullopt);
}

TEST_F(ScanWorklist, StateKeysAreStoredUnlessReserved)
{
    struct Case { const char* key; bool reserved; };
    // Reserved keys match exactly and by case: "header" is refused and "Header" stored. The
    // prefixes count with their colon, so "seed:/a" is refused and "seed" is an ordinary key.
    const Case cases[] = {
        {"header", true}, {"Header", false}, {"seed:/a", true}, {"seed", false}, {"blocked:4", true},
        {"followUpGeneration", true}, {"catalogFileIdentity", true}, {"followUpOwed", false}, {"followUpStatus", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        const Outcome written = perform(Op::WriteState{c.key, "v"});
        EXPECT_EQ(failureOf(written), c.reserved ? "The saved scan state key is reserved." : "");
    }
    // Creating the job stored the file identity under this key, and the refused write of "v" has
    // not replaced it.
    EXPECT_EQ(answer<Outcome::State>(perform(Op::ReadState{"catalogFileIdentity"})).value, m_binding.fileIdentity);
    EXPECT_EQ(answer<Outcome::State>(perform(Op::ReadState{"never"})).value, std::nullopt);
    // No newer job exists here, yet the job stops being current. "Header" was written above, so
    // the refusal concerns the job and not the key.
    answer<Outcome::Done>(perform(Op::Supersede{}));
    EXPECT_EQ(failureOf(perform(Op::ReadState{"Header"})), "This saved scan is no longer current for the catalog.");
}

TEST_F(ScanWorklist, SeedingHonoursItsLimitAndHappensOnce)
{
    std::vector<ScanWorklistChild> tooMany(513, ScanWorklistChild{"/r/x", 1});
    EXPECT_EQ(failureOf(perform(Op::Seed{"/r", tooMany})), "Too many saved discovery seeds.");
    // The refused seeding leaves no rows at all, not the first 512.
    EXPECT_EQ(value<int64_t>("SELECT count(*) FROM scan_worklist_directories"), 0);
    // One entry fewer meets the limit of 512. The entries all name the same path and still give
    // 512 rows, so seeds are not merged by path.
    tooMany.pop_back();
    answer<Outcome::Done>(perform(Op::Seed{"/r", tooMany}));
    // The list is back at 513 entries, yet the call below succeeds: for a root already seeded
    // nothing is stored, and the size is not refused.
    tooMany.push_back({"/r/y", 1});
    answer<Outcome::Done>(perform(Op::Seed{"/r", tooMany}));  // already seeded: nothing added
    EXPECT_EQ(value<int64_t>("SELECT count(*) FROM scan_worklist_directories"), 512);
}

TEST_F(ScanWorklist, ClaimsLeasesAndStaging)
{
    EXPECT_EQ(failureOf(perform(Op::Claim{"/a", ""})), "The discovery checkpoint has no generation.");
    const ScanWorklistDirectory first = claimRoot("/a/b");
    // The folder was leased under g1 and not sealed, so the claim under g2 takes over the same row
    // and reports that leftovers of the earlier attempt may need cleaning. From then on the g1
    // lease is refused.
    const auto again = answer<Outcome::Directory>(perform(Op::Claim{"/a/b", "g2"}));
    ASSERT_TRUE(again.directory);
    EXPECT_EQ(again.directory->id, first.id);
    EXPECT_TRUE(again.needsCleanup);
    EXPECT_EQ(failureOf(perform(Op::Stage{first, {}, {}})), "The discovery checkpoint lease is stale.");

    const ScanWorklistDirectory lease = *again.directory;
    struct Case { const char* entry; bool accepted; };
    // An entry has to be a direct child of the folder, written plainly: "/a/b/x/c.jpg" lies too
    // deep and "/a/c.jpg" too high, while dot components, doubled or trailing slashes and relative
    // paths are refused even where they would lead to the right place.
    const Case cases[] = {
        {"/a/b/c.jpg", true}, {"/a/b/x/c.jpg", false}, {"/a/c.jpg", false}, {"/a/b/./c.jpg", false},
        {"/a/b//c.jpg", false}, {"/a/b/c/", false}, {"a/b/c.jpg", false}, {"/a/b/..", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.entry);
        const std::string refused = failureOf(perform(Op::Stage{lease, {ScanWorklistCandidate{c.entry, "{}", false}}, {}}));
        EXPECT_EQ(refused, c.accepted ? "" :
            std::string("A discovery entry escaped its parent directory: ") + c.entry + " (expected /a/b).");
    }
    // The directory is read more leniently than the entry: a trailing slash, a dot component or a
    // doubled leading slash is accepted in it. A dot-dot component, a relative path or an empty
    // one is not.
    EXPECT_TRUE(scan_worklist::entryLiesInDirectory("/a/b/c.jpg", "/a/b/"));
    EXPECT_TRUE(scan_worklist::entryLiesInDirectory("/a/b/c.jpg", "/a/./b"));
    EXPECT_TRUE(scan_worklist::entryLiesInDirectory("/a/c.jpg", "//a"));
    EXPECT_TRUE(scan_worklist::entryLiesInDirectory("/x", "/"));
    EXPECT_FALSE(scan_worklist::entryLiesInDirectory("/x", "/a"));
    EXPECT_FALSE(scan_worklist::entryLiesInDirectory("/a/b/c.jpg", "a/b"));
    EXPECT_FALSE(scan_worklist::entryLiesInDirectory("/a/b/c.jpg", ""));
    EXPECT_FALSE(scan_worklist::entryLiesInDirectory("/a/../a/c.jpg", "/a/../a"));

    const std::vector<ScanWorklistCandidate> tooMany(513, ScanWorklistCandidate{"/a/b/c.jpg", "{}", false});
    EXPECT_EQ(failureOf(perform(Op::Stage{lease, tooMany, {}})), "The scan staging batch exceeded its bound.");
    // Files and sub-folders are limited separately, so 512 of each, 1024 entries in all, fit in
    // one call.
    const std::vector<ScanWorklistChild> children(512, ScanWorklistChild{"/a/b/sub", 1});
    answer<Outcome::Done>(perform(Op::Stage{lease, std::vector<ScanWorklistCandidate>(512, {"/a/b/c.jpg", "{}", false}), children}));
    // The 512 copies join the row that the accepted case above staged for the same path under this
    // lease.
    EXPECT_EQ(value<int64_t>("SELECT count(*) FROM scan_worklist_candidates"), 1);  // one row per path and generation
}

TEST_F(ScanWorklist, ChildrenBecomeReachableWhenTheirParentIsSealed)
{
    const ScanWorklistDirectory root = claimRoot("/p");
    answer<Outcome::Done>(perform(Op::Stage{root, {}, {ScanWorklistChild{"/p/one", 1}}}));
    // Before the root is sealed its children cannot be claimed: the root itself comes back.
    const auto early = answer<Outcome::Directory>(perform(Op::Claim{"/p", "g1"}));
    ASSERT_TRUE(early.directory);
    EXPECT_EQ(early.directory->path, "/p");
    const ScanWorklistDirectory lease = *early.directory;
    // Sealing records the identity as visited and stores the metrics for the root. It also
    // releases the child, so the tree stays unfinished although the root itself is done.
    answer<Outcome::Done>(perform(Op::Seal{lease, std::string("inode-1"), "{\"files\":0}"}));
    EXPECT_TRUE(answer<Outcome::Flag>(perform(Op::WasVisited{"/p", "inode-1"})).value);
    EXPECT_FALSE(answer<Outcome::Flag>(perform(Op::WasVisited{"/p", "inode-2"})).value);
    EXPECT_EQ(answer<Outcome::State>(perform(Op::Metrics{"/p"})).value, "{\"files\":0}");
    EXPECT_TRUE(answer<Outcome::Flag>(perform(Op::HasUnfinished{"/p"})).value);

    const auto child = answer<Outcome::Directory>(perform(Op::Claim{"/p", "g-child"}));
    ASSERT_TRUE(child.directory);
    EXPECT_EQ(child.directory->path, "/p/one");
    // No earlier claim had leased this folder, so there is nothing to clean up. When it is claimed
    // again after being blocked, the flag is set.
    EXPECT_FALSE(child.needsCleanup);
    answer<Outcome::Done>(perform(Op::Block{*child.directory, "Permission denied"}));
    EXPECT_TRUE(answer<Outcome::Flag>(perform(Op::HasUnfinished{"/p"})).value);
    // Retrying makes the folder claimable again but keeps its blocked record: the count is still 1
    // with its reason, and it drops to 0 only once the folder has been sealed.
    answer<Outcome::Done>(perform(Op::RetryBlocked{"/p"}));
    const auto blocked = answer<Outcome::BlockedDirectories>(perform(Op::BlockedDirectories{"/p"}));
    EXPECT_EQ(blocked.count, 1);
    ASSERT_EQ(blocked.samples.size(), 1u);
    EXPECT_EQ(blocked.samples[0].reason, "Permission denied");
    const auto retried = answer<Outcome::Directory>(perform(Op::Claim{"/p", "g-retry"}));
    EXPECT_TRUE(retried.needsCleanup);
    answer<Outcome::Done>(perform(Op::Seal{*retried.directory, std::nullopt, "{}"}));
    EXPECT_FALSE(answer<Outcome::Flag>(perform(Op::HasUnfinished{"/p"})).value);
    EXPECT_EQ(answer<Outcome::BlockedDirectories>(perform(Op::BlockedDirectories{"/p"})).count, 0);
}

// A drive read to its end by another walk: its record replaces what the worklist had, and every
// folder of the drive, blocked or still to be read, counts as complete; a drive never seeded
// is left without a record.
TEST_F(ScanWorklist, ADriveRecordedAsWalkedCompletesItsFolders)
{
    const ScanWorklistDirectory root = claimRoot("/d");
    // After the next steps the drive has folders in three states: the root is sealed, one child is
    // blocked and the other was not claimed at all. Recording the walk has to settle them all.
    answer<Outcome::Done>(perform(Op::Stage{root, {}, {ScanWorklistChild{"/d/one", 1}, ScanWorklistChild{"/d/two", 1}}}));
    answer<Outcome::Done>(perform(Op::Seal{root, std::nullopt, "{\"files\":0}"}));
    const auto child = answer<Outcome::Directory>(perform(Op::Claim{"/d", "g-child"}));
    ASSERT_TRUE(child.directory);
    answer<Outcome::Done>(perform(Op::Block{*child.directory, "Permission denied"}));
    ASSERT_TRUE(answer<Outcome::Flag>(perform(Op::HasUnfinished{"/d"})).value);

    answer<Outcome::Done>(perform(Op::RecordDriveWalked{"/d", "{\"walked\":true}"}));
    EXPECT_FALSE(answer<Outcome::Flag>(perform(Op::HasUnfinished{"/d"})).value);
    EXPECT_EQ(answer<Outcome::State>(perform(Op::Metrics{"/d"})).value, "{\"walked\":true}");
    EXPECT_EQ(answer<Outcome::BlockedDirectories>(perform(Op::BlockedDirectories{"/d"})).count, 0);

    // The call succeeds for a root that was never seeded, but stores no metrics for it.
    answer<Outcome::Done>(perform(Op::RecordDriveWalked{"/never", "{\"walked\":true}"}));
    EXPECT_EQ(answer<Outcome::State>(perform(Op::Metrics{"/never"})).value, std::nullopt);
}

// A set of finished folders larger than one statement's worth: every row lands once and in the
// order staged, so each folder's files still come back together; a lease that differs in any
// field refuses the whole set.
TEST_F(ScanWorklist, ALargeSetOfFoldersIsWrittenInOrderAndAllOrNone)
{
    const ScanWorklistDirectory root = claimRoot("/r");
    std::vector<ScanWorklistChild> subfolders;
    for (int i = 0; i < 6; ++i)
        subfolders.push_back({"/r/d" + std::to_string(i), 1});
    // The root is staged and sealed in one operation, which makes its six sub-folders ready for
    // the claim that follows. That claim asks for up to 512 and gets the six there are.
    answer<Outcome::Done>(perform(Op::StageAndSeal{{{root, {}, subfolders, "id-root"}}, "{}"}));
    const auto claimed = answer<Outcome::Directories>(perform(Op::ClaimMany{"/r", "g2", 512}));
    ASSERT_EQ(claimed.directories.size(), 6u);

    // Six folders of 500 files: 3,000 rows; the first folder's first file and sub-folder are
    // already staged, and the last folder lists one file twice.
    std::vector<api::ScanWorklistFinishedFolder> folders;
    for (const ScanWorklistDirectory& d : claimed.directories) {
        api::ScanWorklistFinishedFolder folder{d, {}, {{d.path + "/sub", 2}}, "id-" + d.path};
        for (int i = 0; i < 500; ++i)
            folder.candidates.push_back({d.path + "/f" + std::to_string(i) + ".jpg", "{}", false});
        folders.push_back(std::move(folder));
    }
    folders.back().candidates.push_back(folders.back().candidates.front());
    // One file and one sub-folder are staged ahead under the same lease, so the large set meets
    // rows that already exist and must not add them twice.
    answer<Outcome::Done>(perform(
        Op::Stage{folders.front().directory, {folders.front().candidates.front()}, folders.front().children}));

    struct Case { const char* field; void (*change)(api::ScanWorklistFinishedFolder&); };
    // Each case alters one part of the lease. For the path, the files and sub-folders are emptied
    // as well: they lie under the old path and would not belong to "/r/x", so only the lease is
    // left as a reason to refuse.
    const Case stale[] = {
        {"root", [](api::ScanWorklistFinishedFolder& f) { f.directory.root = "/other"; }},
        {"path", [](api::ScanWorklistFinishedFolder& f) { f = {{f.directory.id, "/r", "/r/x", 1, "g2"}, {}, {}, {}}; }},
        {"depth", [](api::ScanWorklistFinishedFolder& f) { f.directory.depth += 1; }},
        {"generation", [](api::ScanWorklistFinishedFolder& f) { f.directory.generation = "g-old"; }},
    };
    for (const Case& c : stale) {
        SCOPED_TRACE(c.field);
        std::vector<api::ScanWorklistFinishedFolder> changed = folders;
        // The altered folder stands in the middle of the six, with valid ones on both sides. The
        // single candidate counted afterwards is the one staged ahead.
        c.change(changed[3]);
        EXPECT_EQ(failureOf(perform(Op::StageAndSeal{changed, "{}"})), "The discovery checkpoint lease is stale.");
        EXPECT_EQ(value<int64_t>("SELECT count(*) FROM scan_worklist_candidates"), 1) << "nothing of the set is kept";
    }

    answer<Outcome::Done>(perform(Op::StageAndSeal{folders, "{\"files\":3000}"}));
    // The set lists 3001 files, six times 500 and one repeated, and one of them was already
    // staged; by path that makes 3000 rows.
    EXPECT_EQ(value<int64_t>("SELECT count(*) FROM scan_worklist_candidates"), 3000);
    // Seven identities are recorded: the root and its six sub-folders.
    EXPECT_EQ(value<int64_t>("SELECT count(*) FROM scan_worklist_visited"), 7);
    EXPECT_EQ(value<int64_t>("SELECT count(*) FROM scan_worklist_directories WHERE path LIKE '%/sub'"), 6);
    EXPECT_EQ(answer<Outcome::State>(perform(Op::Metrics{"/r"})).value, "{\"files\":3000}");
    // The cursor moves to the last id of each batch. A limit of 512 would leave room for 12 more
    // files, but a batch ends with its folder, so each read gives exactly one folder's 500 files
    // in the order staged.
    int64_t after = 0;
    for (const api::ScanWorklistFinishedFolder& folder : folders) {
        SCOPED_TRACE(folder.directory.path);
        const auto batch = answer<Outcome::Batch>(perform(Op::PendingBatch{after, 512, std::nullopt}));
        EXPECT_EQ(batch.directoryPath, folder.directory.path);
        ASSERT_EQ(batch.items.size(), 500u);
        for (size_t i = 0; i < batch.items.size(); ++i)
            EXPECT_EQ(batch.items[i].path, folder.candidates[i].path);
        after = batch.items.back().id;
    }
    EXPECT_TRUE(answer<Outcome::Batch>(perform(Op::PendingBatch{after, 512, std::nullopt})).items.empty());
}

// A claim may lease thousands of ready folders and a set may seal them all: every folder is
// leased with the claim's generation, a second claim takes them up again as abandoned, and a
// set sealing them records each identity once.
TEST_F(ScanWorklist, ThousandsOfFoldersAreClaimedAndSealedTogether)
{
    const ScanWorklistDirectory root = claimRoot("/r");
    std::vector<ScanWorklistChild> subfolders;
    for (int i = 0; i < 1200; ++i)
        subfolders.push_back({"/r/d" + std::to_string(i), 1});
    // One Stage call takes at most 512 sub-folders, so the 1200 go in as 512, 512 and 176. They
    // can be claimed once the root is sealed.
    for (size_t from = 0; from < subfolders.size(); from += 512)
        answer<Outcome::Done>(perform(Op::Stage{root, {},
            {subfolders.begin() + from, subfolders.begin() + std::min(from + 512, subfolders.size())}}));
    answer<Outcome::Done>(perform(Op::Seal{root, std::string("id-root"), "{}"}));

    // Zero and 16385 lie just outside the accepted claim sizes.
    for (const uint32_t limit : {0u, 16385u})
        EXPECT_EQ(failureOf(perform(Op::ClaimMany{"/r", "g2", limit})), "Invalid discovery claim size.");
    const auto first = answer<Outcome::Directories>(perform(Op::ClaimMany{"/r", "g2", 1000}));
    ASSERT_EQ(first.directories.size(), 1000u);
    EXPECT_TRUE(first.needingCleanup.empty());
    EXPECT_EQ(value<int64_t>("SELECT count(*) FROM scan_worklist_directories WHERE generation='g2' AND state='enumerating'"),
        1000);
    // A claim made ahead by a walk that still works under g2 leaves g2's leases alone.
    const auto ahead = answer<Outcome::Directories>(perform(Op::ClaimMany{"/r", "g2b", 4096, "g2"}));
    ASSERT_EQ(ahead.directories.size(), 200u);
    EXPECT_EQ(ahead.directories.front().path, subfolders[1000].path);
    EXPECT_TRUE(ahead.needingCleanup.empty());
    EXPECT_EQ(failureOf(perform(Op::ClaimMany{"/r", "g4", 10, "g4"})),
        "A discovery claim cannot hold the generation it leases.");
    // With no generation named as still at work, the claim takes over the 1000 folders of g2 and
    // the 200 of g2b. They come back in the order staged, whichever claim held them before.
    const auto claimed = answer<Outcome::Directories>(perform(Op::ClaimMany{"/r", "g3", 4096}));
    ASSERT_EQ(claimed.directories.size(), 1200u);
    EXPECT_EQ(claimed.needingCleanup.size(), 1200u) << "the folders the earlier claims leased";
    for (size_t i = 0; i < claimed.directories.size(); ++i) {
        EXPECT_EQ(claimed.directories[i].path, subfolders[i].path);
        EXPECT_EQ(claimed.directories[i].generation, "g3");
    }

    std::vector<api::ScanWorklistFinishedFolder> folders;
    // The size before the push is the folder's index, so the folders at 0 and 600 both get "id-0".
    // The 1200 folders thus share 600 identities, and each must be recorded once without an error.
    for (const ScanWorklistDirectory& d : claimed.directories)
        folders.push_back({d, {{d.path + "/p.jpg", "{}", false}}, {}, "id-" + std::to_string(folders.size() % 600)});
    // Only the last folder carries an outdated generation, so the 1199 valid ones before it must
    // leave nothing behind either.
    std::vector<api::ScanWorklistFinishedFolder> stale = folders;
    stale.back().directory.generation = "g2";
    EXPECT_EQ(failureOf(perform(Op::StageAndSeal{stale, "{}"})), "The discovery checkpoint lease is stale.");
    EXPECT_EQ(value<int64_t>("SELECT count(*) FROM scan_worklist_candidates"), 0);

    answer<Outcome::Done>(perform(Op::StageAndSeal{folders, "{}"}));
    EXPECT_EQ(value<int64_t>("SELECT count(*) FROM scan_worklist_candidates"), 1200);
    EXPECT_EQ(value<int64_t>("SELECT count(*) FROM scan_worklist_visited"), 601) << "the root and 600 identities";
    // The 1200 sub-folders and the root make 1201 completed directories.
    EXPECT_EQ(value<int64_t>("SELECT count(*) FROM scan_worklist_directories WHERE state='complete'"), 1201);
    EXPECT_FALSE(answer<Outcome::Flag>(perform(Op::HasUnfinished{"/r"})).value);
}

TEST_F(ScanWorklist, CleanAbandonedRemovesOldGenerationsInBoundedSteps)
{
    const ScanWorklistDirectory old = claimRoot("/big", "old");
    // The 600 files go in as two calls of 300 because a single staging call takes at most 512.
    for (int part = 0; part < 2; ++part) {
        std::vector<ScanWorklistCandidate> files;
        for (int i = 0; i < 300; ++i)
            files.push_back({"/big/f" + std::to_string(part * 300 + i), "{}", false});
        answer<Outcome::Done>(perform(Op::Stage{old, files, {}}));
    }
    const auto fresh = *answer<Outcome::Directory>(perform(Op::Claim{"/big", "new"})).directory;
    // The same path exists under the old generation too. Rows are kept per path and generation, so
    // this one stands beside the old row and must survive the cleaning.
    answer<Outcome::Done>(perform(Op::Stage{fresh, {ScanWorklistCandidate{"/big/f0", "{}", false}}, {}}));
    // Each call removes at most 512 rows and returns how many it removed: 600 old rows take 512,
    // then 88, and the 0 tells a caller to stop.
    EXPECT_EQ(answer<Outcome::Number>(perform(Op::CleanAbandoned{fresh})).value, 512);
    EXPECT_EQ(answer<Outcome::Number>(perform(Op::CleanAbandoned{fresh})).value, 88);
    EXPECT_EQ(answer<Outcome::Number>(perform(Op::CleanAbandoned{fresh})).value, 0);
    EXPECT_EQ(value<std::string>("SELECT generation FROM scan_worklist_candidates"), "new");
    EXPECT_EQ(failureOf(perform(Op::CleanAbandoned{old})), "The discovery checkpoint lease is stale.");
}

TEST_F(ScanWorklist, BatchesComeFromOneDirectoryAndSkipUnsealedListings)
{
    const ScanWorklistDirectory a = claimRoot("/a");
    stageAndSeal(a, {"1.jpg", "2.jpg"});
    const ScanWorklistDirectory b = claimRoot("/b");
    stageAndSeal(b, {"3.jpg"});
    const ScanWorklistDirectory c = claimRoot("/c");
    // This folder is claimed but not sealed, so its file must not turn up in the batches or the
    // pending count below.
    answer<Outcome::Done>(perform(Op::Stage{c, {ScanWorklistCandidate{"/c/unsealed.jpg", "{}", false}}, {}}));

    for (const uint32_t limit : {0u, 513u})
        EXPECT_EQ(failureOf(perform(Op::PendingBatch{0, limit, std::nullopt})), "Invalid saved scan batch size.");
    // The limit of 10 has room for the file in /b as well, but the batch stops at the two files of
    // /a. The next read, from the last id, goes on with /b.
    const auto first = answer<Outcome::Batch>(perform(Op::PendingBatch{0, 10, std::nullopt}));
    EXPECT_EQ(first.directoryPath, "/a");
    ASSERT_EQ(first.items.size(), 2u);
    const auto second = answer<Outcome::Batch>(perform(Op::PendingBatch{first.items.back().id, 10, std::nullopt}));
    EXPECT_EQ(second.directoryPath, "/b");
    // An empty list of roots means no root at all and gives nothing, whereas nullopt leaves the
    // roots unrestricted.
    EXPECT_TRUE(answer<Outcome::Batch>(perform(Op::PendingBatch{0, 10, std::vector<std::string>{}})).items.empty());
    EXPECT_EQ(answer<Outcome::Batch>(perform(Op::PendingBatch{0, 10, std::vector<std::string>{"/b"}})).root, "/b");
    // Only ten ids are left above this cursor, so adding a wider window to it would pass the end
    // of int64_t. The answer has to be an empty batch.
    EXPECT_TRUE(answer<Outcome::Batch>(perform(Op::PendingBatch{INT64_MAX - 10, 10, std::nullopt})).items.empty());

    // A file far beyond the first window is found by the second query.
    exec("UPDATE scan_worklist_candidates SET id = 10000 WHERE path = '/b/3.jpg'");
    const auto far = answer<Outcome::Batch>(perform(Op::PendingBatch{first.items.back().id, 10, std::nullopt}));
    ASSERT_EQ(far.items.size(), 1u);
    EXPECT_EQ(far.items[0].id, 10000);

    // The three pending files are two in /a and one in /b. A root that was never seeded counts as
    // unfinished, and without it the same question gives false.
    const auto counts = answer<Outcome::Counts>(perform(Op::Counts{{"/a", "/b", "/never-seeded"}}));
    EXPECT_EQ(counts.pending, 3);
    EXPECT_TRUE(counts.hasUnfinishedDiscovery);
    EXPECT_FALSE(answer<Outcome::Counts>(perform(Op::Counts{{"/a", "/b"}})).hasUnfinishedDiscovery);
}

// Several folders read in one call give what successive single-folder reads give: the same
// files in the same order, cut by folder, ending at the folder or file count asked for or
// where another drive's files begin, and a file far beyond the window is still found.
TEST_F(ScanWorklist, PendingBatchesAnswerWhatSuccessiveBatchReadsWould)
{
    const ScanWorklistDirectory root = claimRoot("/r");
    answer<Outcome::Done>(perform(
        Op::StageAndSeal{{{root, {}, {{"/r/x", 1}, {"/r/y", 1}, {"/r/z", 1}}, std::nullopt}}, "{}"}));
    const auto claimed = answer<Outcome::Directories>(perform(Op::ClaimMany{"/r", "g2", 512}));
    ASSERT_EQ(claimed.directories.size(), 3u);
    const std::vector<std::vector<std::string>> names{{"1.jpg", "2.jpg", "3.jpg"}, {"1.jpg", "2.jpg"}, {"1.jpg", "2.jpg"}};
    for (size_t i = 0; i < 3; ++i)
        stageAndSeal(claimed.directories[i], names[i]);
    stageAndSeal(claimRoot("/s"), {"1.jpg"});
    // Read by id, the files now run /r/x three times, /r/y once, /r/z twice, /s once and /r/y once
    // more. /r/y therefore appears in two separate runs, with another drive in between.
    exec("UPDATE scan_worklist_candidates SET id = 10000 WHERE path = '/r/y/2.jpg'");

    // Successive reads, each from the last id read, merged by folder.
    using Runs = std::vector<std::pair<std::string, std::vector<int64_t>>>;
    // Builds the expected answer from single-folder reads. It stops when the file limit is used
    // up, when nothing is left, when a batch belongs to another root than the first, or when a new
    // folder would exceed the folder count.
    const auto successive = [&](uint32_t limit, uint32_t folders, const std::optional<std::vector<std::string>>& roots) {
        Runs runs;
        std::string firstRoot;
        int64_t after = 0;
        uint32_t left = limit;
        while (left > 0) {
            const auto batch = answer<Outcome::Batch>(perform(Op::PendingBatch{after, left, roots}));
            if (batch.items.empty() || (!runs.empty() && batch.root != firstRoot))
                break;
            // Only neighbouring batches of one folder are joined; a folder that returns after
            // another one starts a new run and counts again towards the folder limit.
            if (runs.empty() || runs.back().first != batch.directoryPath) {
                if (runs.size() == folders)
                    break;
                runs.push_back({batch.directoryPath, {}});
            }
            firstRoot = runs.size() == 1 ? batch.root : firstRoot;
            for (const auto& item : batch.items)
                runs.back().second.push_back(item.id);
            after = batch.items.back().id;
            left -= uint32_t(batch.items.size());
        }
        return runs;
    };
    struct Case { uint32_t limit; uint32_t folders; std::optional<std::vector<std::string>> roots; size_t runs; };
    // With a limit of 4 files, three come from /r/x and one from /r/y, which makes two runs.
    // Without a root filter reading ends at /s after three runs; restricted to /r it passes over
    // /s and reaches the file moved to id 10000 as a fourth.
    const Case cases[] = {
        {512, 1, std::nullopt, 1}, {512, 2, std::nullopt, 2}, {512, 100, std::nullopt, 3},
        {4, 100, std::nullopt, 2}, {512, 100, std::vector<std::string>{"/r"}, 4},
        {512, 100, std::vector<std::string>{"/s"}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.limit << " files, " << c.folders << " folders");
        const Runs expected = successive(c.limit, c.folders, c.roots);
        const auto read = answer<Outcome::Batches>(perform(Op::PendingBatches{0, c.limit, c.roots, c.folders}));
        Runs runs;
        for (const auto& batch : read.batches) {
            runs.push_back({batch.directoryPath, {}});
            for (const auto& item : batch.items)
                runs.back().second.push_back(item.id);
        }
        EXPECT_EQ(runs, expected);
        EXPECT_EQ(runs.size(), c.runs);
    }
    const auto far = answer<Outcome::Batches>(perform(Op::PendingBatches{0, 512, std::vector<std::string>{"/r"}, 100}));
    ASSERT_EQ(far.batches.size(), 4u);
    EXPECT_EQ(far.batches.back().directoryPath, "/r/y") << "the folder's file moved beyond the window comes last";
    EXPECT_EQ(far.batches.back().items.back().id, 10000);
    EXPECT_EQ(failureOf(perform(Op::PendingBatches{0, 513, std::nullopt, 1})), "Invalid saved scan batch size.");
    EXPECT_EQ(failureOf(perform(Op::PendingBatches{0, 512, std::nullopt, 0})), "Invalid saved scan folder count.");
    EXPECT_TRUE(answer<Outcome::Batches>(perform(Op::PendingBatches{0, 512, std::vector<std::string>{}, 1})).batches.empty());
}

TEST_F(ScanWorklist, ReceiptsCheckDispositionsStalenessAndTheCatalogue)
{
    const ScanWorklistDirectory a = claimRoot("/a");
    stageAndSeal(a, {"1.jpg", "2.jpg", "3.jpg"});
    const std::vector<int64_t> ids = pendingIds();
    ASSERT_EQ(ids.size(), 3u);
    // Only 1.jpg is put into the catalogue, so of the three candidates just ids[0] can be
    // confirmed as "present".
    addPhoto("/a/1.jpg");

    struct Case { const char* disposition; const char* refusal; };
    // Dispositions are compared exactly: a capital letter, a trailing space or "skipped" without a
    // reason after a colon is refused.
    const Case dispositions[] = {
        {"Retryable", "Invalid saved scan disposition."}, {"skipped", "Invalid saved scan disposition."},
        {"present ", "Invalid saved scan disposition."},
    };
    for (const Case& c : dispositions)
        EXPECT_EQ(failureOf(perform(Op::Acknowledge{{ids[0]}, c.disposition, false})), c.refusal) << c.disposition;
    EXPECT_EQ(failureOf(perform(Op::Acknowledge{std::vector<int64_t>(513, ids[0]), "present", false})),
        "Invalid saved scan receipt batch size.");
    // An id given twice makes the receipt stale, although the id alone would be accepted. In the
    // next call one confirmed file does not save the other: the receipt is refused as a whole.
    EXPECT_EQ(failureOf(perform(Op::Acknowledge{{ids[0], ids[0]}, "present", false})),
        "The saved scan receipt is stale or its exact path is missing from the catalog.");
    EXPECT_EQ(failureOf(perform(Op::Acknowledge{{ids[0], ids[1]}, "present", false})),
        "The saved scan receipt is stale or its exact path is missing from the catalog.");
    EXPECT_EQ(answer<Outcome::Counts>(perform(Op::Counts{{}})).pending, 3);  // nothing changed

    // The last argument asks for a follow-up, which is noted as owed together with the receipt.
    // The file is settled from here on, so a second receipt for it is stale.
    answer<Outcome::Done>(perform(Op::Acknowledge{{ids[0]}, "present", true}));
    EXPECT_EQ(answer<Outcome::State>(perform(Op::ReadState{"followUpOwed"})).value, "true");
    EXPECT_EQ(failureOf(perform(Op::Acknowledge{{ids[0]}, "skipped:cloud", false})), "The saved scan candidate is stale or unsealed.");

    // Marking the same file twice is allowed. It stays pending, and the batch merely reports that
    // it was tried before.
    answer<Outcome::Done>(perform(Op::MarkAttempt{{ids[1]}}));
    answer<Outcome::Done>(perform(Op::MarkAttempt{{ids[1]}}));
    const auto batch = answer<Outcome::Batch>(perform(Op::PendingBatch{0, 10, std::nullopt}));
    ASSERT_EQ(batch.items.size(), 2u);
    EXPECT_TRUE(batch.items[0].previouslyAttempted);
    EXPECT_FALSE(batch.items[1].previouslyAttempted);

    // Neither file is in the catalogue, and a retryable receipt does not need them to be.
    answer<Outcome::Done>(perform(Op::Acknowledge{{ids[1], ids[2]}, "retryable: read failed", false}));
    const auto counts = answer<Outcome::Counts>(perform(Op::Counts{{}}));
    EXPECT_EQ(counts.acknowledged, 1);
    EXPECT_EQ(counts.retryable, 2);
    // Both files go back to pending, so the second call finds none left to retry. The reason of
    // the last failure is kept on the row.
    EXPECT_EQ(answer<Outcome::Number>(perform(Op::RetryFailed{})).value, 2);
    EXPECT_EQ(answer<Outcome::Number>(perform(Op::RetryFailed{})).value, 0);
    EXPECT_EQ(value<std::string>("SELECT last_disposition FROM scan_worklist_candidates WHERE id = ?", {ids[2]}),
        "retryable: read failed");
    EXPECT_EQ(answer<Outcome::Counts>(perform(Op::Counts{{}})).pending, 2);
}

TEST_F(ScanWorklist, AStepsReceiptsAndTheNextMarkAreWrittenTogetherOrNotAtAll)
{
    // One folder of 600 files: more than a pendingBatches read or a single receipt may hold.
    const ScanWorklistDirectory a = claimRoot("/a");
    std::vector<ScanWorklistCandidate> files;
    for (int i = 0; i < 600; ++i)
        files.push_back({"/a/" + std::to_string(i) + ".jpg", "{}", false});
    answer<Outcome::Done>(perform(Op::Stage{a, {files.begin(), files.begin() + 512}, {}}));
    answer<Outcome::Done>(perform(Op::Stage{a, {files.begin() + 512, files.end()}, {}}));
    answer<Outcome::Done>(perform(Op::Seal{a, std::nullopt, "{}"}));
    // A step may read up to 2048 files where a batch stops at 512, so the whole folder of 600
    // arrives in one piece.
    const auto step = answer<Outcome::Batches>(perform(Op::PendingStep{0, 2048, std::nullopt, 1}));
    ASSERT_EQ(step.batches.size(), 1u);
    ASSERT_EQ(step.batches[0].items.size(), 600u);
    std::vector<int64_t> ids;
    for (const auto& item : step.batches[0].items)
        ids.push_back(item.id);
    // The first three files get receipts and the other 597 are marked as the next to be tried.
    const std::vector<int64_t> rest(ids.begin() + 3, ids.end());
    const auto attempted = [&] {
        return value<int64_t>("SELECT count(*) FROM scan_worklist_candidates WHERE attempts > 0");
    };

    // A receipt the catalogue does not confirm refuses the whole call: no mark, no other receipt.
    addPhoto("/a/0.jpg");
    // The first receipt could stand by itself, but in the second ids[1] is not in the catalogue.
    // The checks that follow find no attempts, all 600 files pending and no follow-up owed.
    EXPECT_EQ(failureOf(perform(Op::AcknowledgeAndMark{
                  {{{ids[2]}, "retryable: read failed"}, {{ids[0], ids[1]}, "cataloged"}}, rest})),
        "The saved scan receipt is stale or its exact path is missing from the catalog.");
    EXPECT_EQ(attempted(), 0);
    EXPECT_EQ(answer<Outcome::Counts>(perform(Op::Counts{{}})).pending, 600);
    EXPECT_EQ(answer<Outcome::State>(perform(Op::ReadState{"followUpOwed"})).value, std::nullopt);

    // With 1.jpg catalogued too, the same receipts are accepted. The counts add up to the folder's
    // 600 files: 2 acknowledged, 1 retryable and 597 pending.
    addPhoto("/a/1.jpg");
    answer<Outcome::Done>(perform(Op::AcknowledgeAndMark{
        {{{ids[0], ids[1]}, "cataloged"}, {{ids[2]}, "retryable: read failed"}}, rest}));
    const auto counts = answer<Outcome::Counts>(perform(Op::Counts{{}}));
    EXPECT_EQ(counts.acknowledged, 2);
    EXPECT_EQ(counts.retryable, 1);
    EXPECT_EQ(counts.pending, 597);
    // Only the files in the mark list count as attempted; a receipt does not raise the number of
    // attempts.
    EXPECT_EQ(attempted(), 597);
    EXPECT_EQ(answer<Outcome::State>(perform(Op::ReadState{"followUpOwed"})).value, "true");
    // Receipts alone, as at the end of a run; a file already settled is stale.
    answer<Outcome::Done>(perform(Op::AcknowledgeAndMark{{{rest, "retryable: not cataloged after this attempt"}}, {}}));
    // The 597 files just given up join the one that was already retryable.
    EXPECT_EQ(answer<Outcome::Counts>(perform(Op::Counts{{}})).retryable, 598);
    EXPECT_EQ(failureOf(perform(Op::AcknowledgeAndMark{{}, {ids[0]}})), "The saved scan candidate is stale or unsealed.");

    // The bound of 2048 holds for the list of marks and for the ids of a receipt alike, so one
    // more is refused in either place.
    EXPECT_EQ(failureOf(perform(Op::AcknowledgeAndMark{{}, std::vector<int64_t>(2049, ids[0])})),
        "Invalid saved scan receipt batch size.");
    EXPECT_EQ(failureOf(perform(Op::AcknowledgeAndMark{{{std::vector<int64_t>(2049, ids[0]), "present"}}, {}})),
        "Invalid saved scan receipt batch size.");
    EXPECT_EQ(failureOf(perform(Op::AcknowledgeAndMark{{{{ids[0]}, "skipped"}}, {}})), "Invalid saved scan disposition.");
    for (const uint32_t limit : {0u, 2049u})
        EXPECT_EQ(failureOf(perform(Op::PendingStep{0, limit, std::nullopt, 1})), "Invalid saved scan batch size.");
    EXPECT_EQ(failureOf(perform(Op::PendingStep{0, 2048, std::nullopt, 0})), "Invalid saved scan folder count.");
}

TEST_F(ScanWorklist, PlaceholdersListFlaggedFiles)
{
    const ScanWorklistDirectory a = claimRoot("/a");
    // The last argument flags both files as placeholders, which is what the listing below selects.
    stageAndSeal(a, {"cloud-1.jpg", "cloud-2.jpg"}, true);
    EXPECT_EQ(failureOf(perform(Op::Placeholders{"/a", 0, 0})), "Invalid saved scan batch size.");
    const auto listed = answer<Outcome::Placeholders>(perform(Op::Placeholders{"/a", 0, 1}));
    ASSERT_EQ(listed.items.size(), 1u);
    // The id of the last item listed serves as the cursor, so the second page holds only the other
    // file.
    EXPECT_EQ(answer<Outcome::Placeholders>(perform(Op::Placeholders{"/a", listed.items[0].id, 512})).items.size(), 1u);
}

TEST_F(ScanWorklist, FollowUpGenerationsArmAndSettle)
{
    // Each arming raises the generation by one, starting at 1. Only the newest can be settled, so
    // a follow-up armed under 1 cannot close the one armed since.
    EXPECT_EQ(answer<Outcome::Number>(perform(Op::ArmFollowUp{})).value, 1);
    EXPECT_EQ(answer<Outcome::Number>(perform(Op::ArmFollowUp{})).value, 2);
    EXPECT_FALSE(answer<Outcome::Flag>(perform(Op::SettleFollowUp{1})).value);
    EXPECT_FALSE(answer<Outcome::Flag>(perform(Op::SettleFollowUp{0})).value);
    EXPECT_TRUE(answer<Outcome::Flag>(perform(Op::SettleFollowUp{2})).value);
    EXPECT_EQ(answer<Outcome::State>(perform(Op::ReadState{"followUpOwed"})).value, "false");
    // Settling leaves a status text behind, and the next arming removes it again, as the read
    // after the arming to 8 shows.
    const auto status = answer<Outcome::State>(perform(Op::ReadState{"followUpStatus"})).value;
    ASSERT_TRUE(status);
    EXPECT_EQ(status->size(), 172u);

    // A leading plus sign is accepted, so "+7" is read as 7 and arming gives 8. An empty value or
    // a trailing space is refused instead of being taken as a number.
    exec("UPDATE scan_worklist_state SET value = '+7' WHERE key = 'followUpGeneration'");
    EXPECT_EQ(answer<Outcome::Number>(perform(Op::ArmFollowUp{})).value, 8);
    EXPECT_EQ(answer<Outcome::State>(perform(Op::ReadState{"followUpStatus"})).value, std::nullopt);
    for (const char* bad : {"", "8 "}) {
        exec("UPDATE scan_worklist_state SET value = ? WHERE key = 'followUpGeneration'", {std::string(bad)});
        EXPECT_EQ(failureOf(perform(Op::ArmFollowUp{})), "Invalid saved scan follow-up generation.");
    }
    // This is the largest int64_t, so there is no next generation; arming fails instead of
    // wrapping round to a negative number.
    exec("UPDATE scan_worklist_state SET value = '9223372036854775807' WHERE key = 'followUpGeneration'");
    EXPECT_EQ(failureOf(perform(Op::ArmFollowUp{})), "The follow-up generation is exhausted.");
}

}  // namespace
}  // namespace ovelmere::core
