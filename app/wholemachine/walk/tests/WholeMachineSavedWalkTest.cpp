#include "app/wholemachine/walk/WholeMachineSavedWalk.h"

#include <filesystem>
#include <fstream>
#include <algorithm>
#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <set>

#include <QCoreApplication>
#include <gtest/gtest.h>
#include <qcoro/qcorotask.h>

#include "app/ovelmerecore/OvelmereCoreApi.h"
#include "app/scan/testing/CoreApplication.h"
#include "app/wholemachine/walk/WholeMachineDiscoveryJson.h"
#include "app/wholemachine/walk/WholeMachineDiscoveryRun.h"
#include "platform/testing/TempDir.h"

using namespace ovelmere;
namespace fs = std::filesystem;
using Store = ScanWorklistStore;

namespace {

void write(const fs::path& path, const std::string& bytes = "data")
{
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

// A real catalogue in a temporary folder, and a store client of it.
class SavedWalkFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        ovelmere::testing::ensureCoreApplication();
        ASSERT_TRUE(QCoro::waitFor(coreapi::initializeCatalogue((m_folder / "catalogue.db").string())));
        const coreapi::CatalogueIncarnationResult pair = QCoro::waitFor(coreapi::catalogueIncarnation());
        ASSERT_FALSE(pair.error);
        m_binding = {pair.incarnation, pair.fileIdentity};
        m_core = ScanWorklistCore::live();
        m_core.availableBytes = [] { return std::optional<uint64_t>(Store::kCatalogueReserveBytes); };
        m_core.driveIdentity = [this](const std::string& root) -> std::optional<std::string> {
            return "drive|" + root + "|" + m_driveGeneration;
        };
    }

    Store create(const fs::path& root, const std::string& job = "JOB-W")
    {
        auto created = Store::create(m_core, m_binding.incarnation, m_binding.fileIdentity,
                                     {{.rootPath = root.string(), .displayName = "Drive"}}, job, {}, {}, {});
        EXPECT_TRUE(created.value) << created.failure->description();
        return std::move(*created.value);
    }

    // A fresh client of the same job, as after a relaunch.
    Store reopen()
    {
        auto opened = Store::open(m_core, "JOB-W", m_binding);
        EXPECT_TRUE(opened.value) << opened.failure->description();
        return std::move(*opened.value);
    }

    // Every staged file path, with how often it was staged.
    std::map<std::string, int> stagedFiles(const Store& store)
    {
        std::map<std::string, int> files;
        int64_t after = 0;
        while (true) {
            auto batch = store.pendingBatch(after, 512, std::nullopt);
            EXPECT_TRUE(batch.value) << batch.failure->description();
            if (!batch.value || !*batch.value)
                return files;
            for (const WholeMachineCandidate& file : (*batch.value)->files)
                ++files[file.path];
            after = (*batch.value)->candidateIDs.back();
        }
    }

    static WholeMachineWalkContext context() { return {.home = "/home/u", .userName = "u"}; }

    ovelmere::testing::TempDir m_folder;
    coreapi::ScanWorklistBinding m_binding{};
    ScanWorklistCore m_core{};
    std::string m_driveGeneration = "1";
};

}  // namespace

TEST_F(SavedWalkFixture, StoppedMidTreeAndResumedAfterRelaunchStagesEveryFileOnce)
{
    const fs::path root = m_folder / "drive";
    std::set<std::string> media;
    for (const char* folder : {"", "a", "a/b", "a/b/c", "d", "d/e", "f"})
        for (int i = 0; i < 3; ++i) {
            const fs::path file = root / folder / ("p" + std::to_string(i) + ".jpg");
            write(file);
            media.insert(file.lexically_normal().string());
        }
    write(root / "f" / "notes.txt");

    {
        const Store store = create(root);
        // Finished folders are written in batches, each ready set of folders together: the
        // root, then a, d and f. The walk stops after the second write.
        int saved = 0;
        const auto first = WholeMachineDiscovery::discoverWorklist(
            store, nullptr, nullptr, [&saved] { return ++saved < 2; }, context());
        ASSERT_TRUE(first.result) << first.failure->description();
        EXPECT_TRUE(first.result->cancelled);
        ASSERT_EQ(first.result->roots.size(), 1u);
        EXPECT_EQ(first.result->roots[0].stoppedByUser, false);
        EXPECT_EQ(first.result->roots[0].checkpointIncompleteReason,
                  "Some folders on this drive have not been looked through yet.");
        EXPECT_EQ(first.result->roots[0].directoriesVisited, 4);
    }

    const Store store = reopen();
    const auto second = WholeMachineDiscovery::discoverWorklist(store, nullptr, nullptr, {}, context());
    ASSERT_TRUE(second.result) << second.failure->description();
    EXPECT_FALSE(second.result->cancelled);
    const WholeMachineRootDiscovery& drive = second.result->roots.at(0);
    EXPECT_FALSE(drive.unfinishedReason()) << *drive.unfinishedReason();
    EXPECT_EQ(drive.directoriesVisited, 7) << "counts carry on from the last sealed folder";
    EXPECT_EQ(drive.mediaCandidates, static_cast<int64_t>(media.size()));
    EXPECT_EQ(drive.filesSeen, static_cast<int64_t>(media.size()) + 1);
    EXPECT_EQ(drive.visitedIdentityCount, 7);

    const std::map<std::string, int> staged = stagedFiles(store);
    EXPECT_EQ(staged.size(), media.size());
    for (const auto& [path, times] : staged) {
        EXPECT_TRUE(media.contains(path)) << path;
        EXPECT_EQ(times, 1) << path;
    }
}

// Sets are written beside the walk, one at a time: when the ingest hears of a set its files
// are stored, a walk stopped while sets are on their way keeps every set it wrote whole, and
// a later walk finishes the rest with every file staged once.
TEST_F(SavedWalkFixture, SetsWrittenBesideTheWalkAreStoredBeforeTheyAreAnnouncedAndResumeWhole)
{
    const fs::path root = m_folder / "drive";
    std::set<std::string> media;
    // 200 folders of 30 photos: one claim holds them all, written as sets of growing size.
    for (int folder = 0; folder < 200; ++folder)
        for (int i = 0; i < 30; ++i) {
            const fs::path file = root / ("d" + std::to_string(folder)) / ("p" + std::to_string(i) + ".jpg");
            write(file, "");
            media.insert(file.string());
        }

    {
        const Store store = create(root);
        size_t storedAtFirstNews = 0;
        const auto first = WholeMachineDiscovery::discoverWorklist(
            store, nullptr, nullptr,
            [&] {
                storedAtFirstNews = stagedFiles(store).size();
                return false;
            },
            context());
        ASSERT_TRUE(first.result) << first.failure->description();
        EXPECT_TRUE(first.result->cancelled);
        EXPECT_GT(storedAtFirstNews, 0u) << "a set's files are readable when the ingest hears of them";
        const std::map<std::string, int> staged = stagedFiles(store);
        EXPECT_LT(staged.size(), media.size()) << "the walk stopped before the last sets";
        EXPECT_EQ(staged.size() % 30, 0u) << "only whole folders are stored";
        EXPECT_EQ(first.result->roots.at(0).mediaCandidates, static_cast<int64_t>(staged.size()))
            << "the drive record counts what is stored";
    }

    const Store store = reopen();
    const auto second = WholeMachineDiscovery::discoverWorklist(store, nullptr, nullptr, {}, context());
    ASSERT_TRUE(second.result) << second.failure->description();
    const WholeMachineRootDiscovery& drive = second.result->roots.at(0);
    EXPECT_FALSE(drive.unfinishedReason()) << *drive.unfinishedReason();
    EXPECT_EQ(drive.directoriesVisited, 201);
    EXPECT_EQ(drive.visitedIdentityCount, 201);
    EXPECT_EQ(drive.mediaCandidates, static_cast<int64_t>(media.size()));
    const std::map<std::string, int> staged = stagedFiles(store);
    EXPECT_EQ(staged.size(), media.size());
    for (const auto& [path, times] : staged) {
        EXPECT_TRUE(media.contains(path)) << path;
        EXPECT_EQ(times, 1) << path;
    }
}

// The next folders are claimed while the last of a claim are read: that claim leaves the
// walk's own leases alone, so none of the walk's writes finds its lease taken; a walk stopped
// after it leased folders leaves them to the next walk, which reads every folder and stages
// every file once.
TEST_F(SavedWalkFixture, FoldersClaimedAheadLeaveTheWalksOwnLeasesAlone)
{
    const fs::path root = m_folder / "drive";
    std::set<std::string> media;
    const auto photo = [&](const fs::path& file) {
        write(file, "");
        media.insert(file.string());
    };
    // 120 folders of 30 photos, each with two sub-folders (one photo in the first): the
    // sub-folders of the first sets stored are ready before the walk has read the last of the 120.
    for (int folder = 0; folder < 120; ++folder) {
        const fs::path at = root / ("d" + std::to_string(folder));
        for (int i = 0; i < 30; ++i)
            photo(at / ("p" + std::to_string(i) + ".jpg"));
        photo(at / "x" / "p.jpg");
        fs::create_directories(at / "y");
    }
    struct Claim { std::string held; size_t leased = 0; };
    auto claims = std::make_shared<std::vector<Claim>>();
    auto mutex = std::make_shared<std::mutex>();
    m_core.perform = [claims, mutex, live = m_core.perform](coreapi::ScanWorklistBinding binding, std::string job,
                                                           coreapi::ScanWorklistOperation operation) {
        const auto* claim = std::get_if<coreapi::ScanWorklistOperation::ClaimMany>(&operation.value);
        const std::string held = claim ? claim->held : std::string();
        coreapi::ScanWorklistOutcome outcome = live(std::move(binding), std::move(job), std::move(operation));
        if (claim) {
            const auto* leased = std::get_if<coreapi::ScanWorklistOutcome::Directories>(&outcome.value);
            std::lock_guard lock(*mutex);
            claims->push_back({held, leased ? leased->directories.size() : 0});
        }
        return outcome;
    };
    const auto claimedAhead = [claims, mutex] {
        std::lock_guard lock(*mutex);
        return std::any_of(claims->begin(), claims->end(),
                           [](const Claim& c) { return !c.held.empty() && c.leased > 0; });
    };

    {
        const Store store = create(root);
        const auto stopped = WholeMachineDiscovery::discoverWorklist(
            store, nullptr, nullptr, [&] { return !claimedAhead(); }, context());
        ASSERT_TRUE(stopped.result) << stopped.failure->description();
        EXPECT_TRUE(claimedAhead()) << "sub-folders of the sets already stored were claimed while the walk read on";
        EXPECT_TRUE(stopped.result->cancelled);
        EXPECT_LT(stagedFiles(store).size(), media.size());
    }

    const Store store = reopen();
    const auto walked = WholeMachineDiscovery::discoverWorklist(store, nullptr, nullptr, {}, context());
    ASSERT_TRUE(walked.result) << walked.failure->description();
    const WholeMachineRootDiscovery& drive = walked.result->roots.at(0);
    EXPECT_FALSE(drive.unfinishedReason()) << *drive.unfinishedReason();
    EXPECT_EQ(drive.directoriesVisited, 361);
    EXPECT_EQ(drive.mediaCandidates, static_cast<int64_t>(media.size()));
    const std::map<std::string, int> staged = stagedFiles(store);
    EXPECT_EQ(staged.size(), media.size());
    for (const auto& [path, times] : staged)
        EXPECT_EQ(times, 1) << path;
}

TEST_F(SavedWalkFixture, LargeFoldersStageInBoundedBatches)
{
    const fs::path root = m_folder / "drive";
    for (int i = 0; i < 1300; ++i)
        write(root / "many" / ("p" + std::to_string(i) + ".jpg"));
    const Store store = create(root);
    const auto result = WholeMachineDiscovery::discoverWorklist(store, nullptr, nullptr, {}, context());
    ASSERT_TRUE(result.result) << result.failure->description();
    const WholeMachineRootDiscovery& drive = result.result->roots.at(0);
    EXPECT_EQ(drive.batchesEmitted, 3) << "512, 512 and 276 files";
    EXPECT_EQ(drive.largestBatchFiles, 512);
    EXPECT_EQ(drive.directoriesVisited, 2);
    EXPECT_EQ(stagedFiles(store).size(), 1300u);
}

// A drive that stops being the one the scan began with ends the walk and says so, but the
// folders sealed before it keep the record as it stood then: once the drive is back, a full
// walk reads as a drive looked through to the end.
TEST_F(SavedWalkFixture, ADriveLostDuringTheWalkIsThatWalksOutcomeOnly)
{
    const fs::path root = m_folder / "drive";
    std::set<std::string> media;
    for (const char* folder : {"a", "b", "c", "d", "e", "f"})
        for (int i = 0; i < 2; ++i) {
            const fs::path file = root / folder / ("p" + std::to_string(i) + ".jpg");
            write(file);
            media.insert(file.string());
        }
    auto checksLeft = std::make_shared<std::atomic<int>>(-1);  // below 0: the drive always answers
    m_core.driveIdentity = [checksLeft](const std::string& asked) -> std::optional<std::string> {
        if (checksLeft->load() >= 0 && checksLeft->fetch_sub(1) <= 0)
            return "drive|" + asked + "|other";
        return "drive|" + asked + "|1";
    };
    const Store store = create(root);
    // The run's check, the root's two, then a, b and c: the drive is gone before d.
    checksLeft->store(3 + 3 * 2);
    const auto lost = WholeMachineDiscovery::discoverWorklist(store, nullptr, nullptr, {}, context());
    ASSERT_TRUE(lost.result) << lost.failure->description();
    const std::string notConfirmed = "Ovelmere could not confirm that " + root.string() +
                                     " is the same drive the scan began with, so it was not read.";
    EXPECT_TRUE(lost.result->roots.at(0).becameUnreachableDuringWalk);
    EXPECT_EQ(lost.result->roots.at(0).notWalkedReason, notConfirmed);
    EXPECT_EQ(lost.result->roots.at(0).checkpointIncompleteReason, notConfirmed);
    EXPECT_EQ(stagedFiles(store).size(), 6u) << "a, b and c were sealed before the drive went";

    checksLeft->store(-1);
    const auto back = WholeMachineDiscovery::discoverWorklist(store, nullptr, nullptr, {}, context());
    ASSERT_TRUE(back.result) << back.failure->description();
    const WholeMachineRootDiscovery& drive = back.result->roots.at(0);
    EXPECT_FALSE(drive.becameUnreachableDuringWalk);
    EXPECT_FALSE(drive.notWalkedReason) << *drive.notWalkedReason;
    EXPECT_FALSE(drive.unfinishedReason()) << *drive.unfinishedReason();
    EXPECT_EQ(drive.directoriesVisited, 7);
    EXPECT_EQ(drive.mediaCandidates, 12);
    const std::map<std::string, int> staged = stagedFiles(store);
    EXPECT_EQ(staged.size(), media.size());
    for (const auto& [path, times] : staged)
        EXPECT_EQ(times, 1) << path;
}

// A folder too large for one staging call writes the folders pending before it while it is
// being read. A stop inside it rolls its counts back, in the stored record too: the next walk
// reads it again and the drive's counts are those of one walk without a stop.
TEST_F(SavedWalkFixture, AStopInsideALargeFolderCountsItOnceWhenTheWalkCarriesOn)
{
    const fs::path root = m_folder / "drive";
    fs::create_directories(root / "x");
    fs::create_directories(root / "y");
    // Folders are claimed in the order the drive lists them: the small one goes first, so that
    // it is pending when the large one is read.
    std::vector<fs::path> listed;
    for (const fs::directory_entry& entry : fs::directory_iterator(root))
        listed.push_back(entry.path());
    ASSERT_EQ(listed.size(), 2u);
    const fs::path& small = listed[0];
    const fs::path& large = listed[1];
    std::set<std::string> smallFiles;
    for (int i = 0; i < 3; ++i) {
        write(small / ("p" + std::to_string(i) + ".jpg"));
        smallFiles.insert((small / ("p" + std::to_string(i) + ".jpg")).string());
    }
    for (int i = 0; i < 600; ++i)
        write(large / ("p" + std::to_string(i) + ".jpg"));
    write(large / "notes.txt");

    const Store store = create(root);
    // The first news of stored files is the small folder's, written as the large one reaches
    // 512 files: the walk stops there, with the large folder not stored.
    const auto stopped =
        WholeMachineDiscovery::discoverWorklist(store, nullptr, nullptr, [] { return false; }, context());
    ASSERT_TRUE(stopped.result) << stopped.failure->description();
    EXPECT_TRUE(stopped.result->cancelled);
    std::set<std::string> stagedAtStop;
    for (const auto& [path, times] : stagedFiles(store))
        stagedAtStop.insert(path);
    ASSERT_EQ(stagedAtStop, smallFiles) << "the stop came inside the large folder";
    EXPECT_EQ(stopped.result->roots.at(0).directoriesVisited, 2) << "the root and the small folder";
    const auto carriedOn = WholeMachineDiscovery::discoverWorklist(store, nullptr, nullptr, {}, context());
    ASSERT_TRUE(carriedOn.result) << carriedOn.failure->description();

    const Store reference = create(root, "JOB-R");
    const auto once = WholeMachineDiscovery::discoverWorklist(reference, nullptr, nullptr, {}, context());
    ASSERT_TRUE(once.result) << once.failure->description();
    WholeMachineRootDiscovery walkedTwice = carriedOn.result->roots.at(0);
    WholeMachineRootDiscovery walkedOnce = once.result->roots.at(0);
    EXPECT_EQ(walkedOnce.directoriesVisited, 3);
    EXPECT_EQ(walkedOnce.mediaCandidates, 603);
    walkedTwice.elapsedSeconds = walkedOnce.elapsedSeconds = 0;
    EXPECT_EQ(encodeRootDiscovery(walkedTwice), encodeRootDiscovery(walkedOnce));
}

TEST_F(SavedWalkFixture, FoldersThatCannotBeFinishedWaitWithTheirReason)
{
    const fs::path root = m_folder / "drive";
    write(root / "top.jpg");
    write(root / "keep" / "1.jpg");
    write(root / "later" / "2.jpg");
    const Store store = create(root);
    // The first pass stops after the root's folder is saved; then one saved folder goes away
    // and the other becomes a file.
    const auto first = WholeMachineDiscovery::discoverWorklist(store, nullptr, nullptr, [] { return false; }, context());
    ASSERT_TRUE(first.result);
    EXPECT_TRUE(first.result->cancelled);
    fs::remove_all(root / "later");
    fs::remove_all(root / "keep");
    write(root / "keep");

    const auto again = WholeMachineDiscovery::discoverWorklist(store, nullptr, nullptr, {}, context());
    ASSERT_TRUE(again.result) << again.failure->description();
    const WholeMachineRootDiscovery& drive = again.result->roots.at(0);
    ASSERT_TRUE(drive.blockedDirectories);
    EXPECT_EQ(drive.blockedDirectories->count, 2);
    std::map<std::string, std::string> reasons;
    for (const auto& sample : drive.blockedDirectories->samples)
        reasons[sample.path] = sample.reason;
    EXPECT_EQ(reasons[(root / "keep").string()], "The saved path is no longer an eligible directory.");
    EXPECT_NE(reasons[(root / "later").string()].find("Looking up"), std::string::npos);
    EXPECT_TRUE(again.result->isPartial());
    EXPECT_EQ(stagedFiles(store).size(), 1u) << "only the root's photo was ever staged";

    // A drive swapped at the same mount point is refused before anything of it is read.
    m_driveGeneration = "2";
    const auto swapped = WholeMachineDiscovery::discoverWorklist(store, nullptr, nullptr, {}, context());
    ASSERT_TRUE(swapped.result);
    EXPECT_EQ(swapped.result->roots.at(0).notWalkedReason,
              "Ovelmere could not confirm that " + root.string() +
                  " is the same drive the scan began with, so it was not read.");
}

// The worklist keeps paths as text, so a name that is not UTF-8 is left out with its reason;
// the walk in memory hands it on as its bytes.
TEST_F(SavedWalkFixture, ANameThatIsNotUtf8IsLeftOutOfTheSavedWalkOnly)
{
    const fs::path root = m_folder / "drive";
    write(root / "good.jpg");
    write(root / std::string("bad\xff.jpg"));
    write(root / std::string("dir\xfe") / "inner.jpg");
    const Store store = create(root);
    const auto result = WholeMachineDiscovery::discoverWorklist(store, nullptr, nullptr, {}, context());
    ASSERT_TRUE(result.result) << result.failure->description();
    const WholeMachineRootDiscovery& drive = result.result->roots.at(0);
    std::map<std::string, int> expected{{(root / "good.jpg").string(), 1}};
    EXPECT_EQ(stagedFiles(store), expected);
    EXPECT_EQ(drive.errorCount, 2);
    EXPECT_NE(std::find(drive.errorSamples.begin(), drive.errorSamples.end(),
                        "The name of " + (root / "bad\xff.jpg").string() +
                            " is not valid UTF-8, so a saved scan cannot keep it."),
              drive.errorSamples.end());

    const WholeMachineDiscoveryRoot plain{.rootPath = root.string(), .displayName = "Drive"};
    WholeMachineRootDiscovery record = WholeMachineDiscovery::freshRecord(plain);
    std::set<std::string> handed;
    EXPECT_FALSE(WholeMachineDiscovery::walkRoot(
        {.root = plain,
         .context = context(),
         .cancelToken = std::make_shared<WholeMachineDiscoveryCancelToken>(),
         .sink = [&](const std::string&, std::vector<WholeMachineCandidate> files) {
             for (const WholeMachineCandidate& file : files)
                 handed.insert(file.path);
             return true;
         }},
        record));
    EXPECT_EQ(handed, (std::set<std::string>{(root / "good.jpg").string(), (root / "bad\xff.jpg").string(),
                                             (root / "dir\xfe" / "inner.jpg").string()}));
    EXPECT_EQ(record.errorCount, 0);
}

TEST_F(SavedWalkFixture, FoldersWrittenTogetherAreSealedAllOrNone)
{
    const fs::path root = m_folder / "drive";
    for (const char* folder : {"a", "b", "c"})
        write(root / folder / "p.jpg");
    const Store store = create(root);
    ASSERT_FALSE(store.seedDirectories(root.string(), {{root.string(), 0}}));
    const auto claimedRoot = store.claimMany(root.string(), 64);
    ASSERT_TRUE(claimedRoot.value);
    ASSERT_EQ(claimedRoot.value->size(), 1u) << "only the root is ready at first";
    std::vector<Store::DirectoryEntry> children;
    for (const char* folder : {"a", "b", "c"})
        children.push_back({(root / folder).string(), 1});
    const std::string metrics =
        encodeRootDiscovery(WholeMachineDiscovery::freshRecord({.rootPath = root.string(), .displayName = "Drive"}));
    ASSERT_FALSE(store.stageAndSeal({{.directory = claimedRoot.value->front(), .children = children}}, metrics));

    const auto claimed = store.claimMany(root.string(), 64);
    ASSERT_TRUE(claimed.value);
    ASSERT_EQ(claimed.value->size(), 3u) << "the three sub-folders are leased together";
    std::vector<Store::FinishedFolder> finished;
    for (const Store::Directory& directory : *claimed.value)
        finished.push_back({.directory = directory,
                            .candidates = {{.path = directory.path + "/p.jpg", .extensionLowered = "jpg"}},
                            .identity = "id|" + directory.path});
    finished[2].directory.generation = "STALE";  // a lease another walk took over meanwhile
    EXPECT_TRUE(store.stageAndSeal(finished, metrics));
    EXPECT_TRUE(stagedFiles(store).empty()) << "a refused batch writes none of its folders";
    EXPECT_EQ(store.hasUnfinished(root.string()).value, true);

    // A later walk takes the leased folders up again and finishes them.
    const auto walked = WholeMachineDiscovery::discoverWorklist(store, nullptr, nullptr, {}, context());
    ASSERT_TRUE(walked.result) << walked.failure->description();
    EXPECT_EQ(stagedFiles(store).size(), 3u);
    EXPECT_EQ(store.hasUnfinished(root.string()).value, false);
}

TEST_F(SavedWalkFixture, SavedRecordsAreRebuiltFromTheWorklist)
{
    const std::string root = (m_folder / "drive").string();
    auto created = Store::create(m_core, m_binding.incarnation, m_binding.fileIdentity,
                                 {{.rootPath = root, .displayName = "Drive"},
                                  {.rootPath = "/net", .displayName = "Share", .notWalkableReason = "Network volume"}},
                                 "JOB-W", {}, {}, {});
    ASSERT_TRUE(created.value) << created.failure->description();
    const Store& store = *created.value;

    // An earlier run the user stopped sealed the root with one cloud placeholder staged, which
    // its record does not list; a byte total below 0 is no counter.
    WholeMachineRootDiscovery stopped = WholeMachineDiscovery::freshRecord(store.header().roots[0]);
    stopped.walked = true;
    stopped.cancelled = true;
    stopped.stoppedByUser = true;
    stopped.checkpointIncompleteReason = "You stopped the scan while this drive was being looked through.";
    stopped.localBytes = -5;
    ASSERT_FALSE(store.seedDirectories(root, {{root, 0}}));
    auto top = store.claim(root);
    ASSERT_TRUE(top.value && *top.value);
    ASSERT_FALSE(store.stage(**top.value,
                             {{.path = root + "/cloud.heic", .extensionLowered = "heic", .logicalSizeBytes = 7,
                               .placeholderClass = WholeMachineCandidate::PlaceholderClass::placeholder}},
                             {}));
    ASSERT_FALSE(store.seal(**top.value, std::nullopt, encodeRootDiscovery(stopped)));

    const auto rebuilt = WholeMachineDiscovery::savedDiscovery(store, false);
    ASSERT_TRUE(rebuilt.value) << rebuilt.failure->description();
    ASSERT_EQ(rebuilt.value->roots.size(), 2u);
    const WholeMachineRootDiscovery& drive = rebuilt.value->roots.at(0);
    EXPECT_FALSE(drive.cancelled) << "every folder of the drive is looked through";
    EXPECT_FALSE(drive.stoppedByUser);
    EXPECT_FALSE(drive.checkpointIncompleteReason);
    ASSERT_EQ(drive.placeholderSightings.size(), 1u);
    EXPECT_EQ(drive.placeholderSightings[0].path, root + "/cloud.heic");
    EXPECT_EQ(drive.placeholderSightings[0].logicalSizeBytes, 7);
    EXPECT_EQ(drive.localBytes, -5);
    const WholeMachineRootDiscovery& share = rebuilt.value->roots.at(1);
    EXPECT_EQ(share.rootPath, "/net");
    EXPECT_EQ(share.notWalkedReason, wholeMachineUnwalkedReasonText("Network volume"));
    EXPECT_FALSE(share.checkpointIncompleteReason) << "left out, not unfinished";

    // Read back for the next walk, the record is the same.
    const auto metrics = WholeMachineDiscovery::savedMetrics(store, root);
    ASSERT_TRUE(metrics.value && *metrics.value) << metrics.failure->description();
    EXPECT_EQ((*metrics.value)->placeholderSightings.size(), 1u);
    EXPECT_TRUE((*metrics.value)->cancelled) << "the walk resets its own marks";
}

TEST_F(SavedWalkFixture, ASavedRecordWithANegativeCounterIsRefused)
{
    const Store store = create(m_folder / "drive");
    const std::string root = store.header().roots[0].rootPath;
    WholeMachineRootDiscovery record = WholeMachineDiscovery::freshRecord(store.header().roots[0]);
    record.filesSeen = -1;
    ASSERT_FALSE(store.seedDirectories(root, {{root, 0}}));
    auto top = store.claim(root);
    ASSERT_TRUE(top.value && *top.value);
    ASSERT_FALSE(store.seal(**top.value, std::nullopt, encodeRootDiscovery(record)));
    const std::string negative = "The saved directory metrics contain a negative count.";
    EXPECT_EQ(WholeMachineDiscovery::savedMetrics(store, root).failure->description(), negative);
    EXPECT_EQ(WholeMachineDiscovery::savedDiscovery(store, false).failure->description(), negative);
}

// A resumed walk's result carries the whole scan's totals: the drives' time over every session
// and the batches sent and received, not the last session's alone. A read-back after a failed
// walk carries the same totals.
TEST_F(SavedWalkFixture, AResumedWalkCarriesTheTimeAndBatchesOfEverySession)
{
    const std::string first = (m_folder / "first").string();
    const std::string second = (m_folder / "second").string();
    fs::create_directories(first);
    fs::create_directories(second);
    auto created = Store::create(m_core, m_binding.incarnation, m_binding.fileIdentity,
                                 {{.rootPath = first, .displayName = "First"}, {.rootPath = second, .displayName = "Second"}},
                                 "JOB-W", {}, {}, {});
    ASSERT_TRUE(created.value) << created.failure->description();
    const Store& store = *created.value;
    // Earlier sessions looked through both drives and recorded what they took.
    struct Earlier { double elapsedSeconds; int64_t batches; int64_t largest; };
    const Earlier earlier[] = {{100, 3, 4}, {50, 2, 9}};
    for (size_t i = 0; i < 2; ++i) {
        const std::string& root = store.header().roots[i].rootPath;
        WholeMachineRootDiscovery record = WholeMachineDiscovery::freshRecord(store.header().roots[i]);
        record.walked = true;
        record.elapsedSeconds = earlier[i].elapsedSeconds;
        record.batchesEmitted = earlier[i].batches;
        record.largestBatchFiles = earlier[i].largest;
        ASSERT_FALSE(store.seedDirectories(root, {{root, 0}}));
        auto top = store.claim(root);
        ASSERT_TRUE(top.value && *top.value);
        ASSERT_FALSE(store.seal(**top.value, std::nullopt, encodeRootDiscovery(record)));
    }

    const auto resumed = WholeMachineDiscovery::discoverWorklist(store, nullptr, nullptr, {}, context());
    ASSERT_TRUE(resumed.result) << resumed.failure->description();
    EXPECT_GE(resumed.result->overallElapsedSeconds, 150.0) << "the earlier sessions' time counts";
    EXPECT_EQ(resumed.result->batchesEmitted, 5);
    EXPECT_EQ(resumed.result->batchesReceived, 5);
    EXPECT_EQ(resumed.result->largestBatchFiles, 9);

    const auto readBack = WholeMachineDiscovery::savedDiscovery(store, false);
    ASSERT_TRUE(readBack.value) << readBack.failure->description();
    EXPECT_GE(readBack.value->overallElapsedSeconds, 150.0);
    EXPECT_EQ(readBack.value->batchesEmitted, 5);
    EXPECT_EQ(readBack.value->batchesReceived, 5);
}
