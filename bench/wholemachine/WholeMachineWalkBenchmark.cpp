// Walk rate of the whole-machine directory walker over a synthetic tree, in entries per second:
// find(1) over the tree, the in-memory walk, and the saved-scan walk through a fresh catalogue.
// The tree is walked once before timing so every run reads a warm cache.
// Usage: WholeMachineWalkBenchmark [entries] [savedEntries]
//   entries: size of the tree for find and the in-memory walk (default 1000000)
//   savedEntries: size of the tree for the saved-scan walk (default: the same tree)
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <QCoreApplication>
#include <qcoro/qcorotask.h>

#include "app/ovelmerecore/OvelmereCoreApi.h"
#include "app/wholemachine/walk/WholeMachineDiscoveryRun.h"
#include "platform/testing/TempDir.h"

extern char** environ;

using namespace ovelmere;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kFilesPerFolder = 90;
constexpr int kFoldersPerFolder = 10;

double secondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Folders of 90 empty files (a third photos, the rest other files) and up to 10 sub-folders,
// breadth first, until the tree holds `entries` entries below its root.
void makeTree(const fs::path& root, int64_t entries)
{
    fs::create_directories(root);
    std::vector<fs::path> queue{root};
    int64_t made = 0;
    for (size_t next = 0; next < queue.size() && made < entries; ++next) {
        for (int i = 0; i < kFilesPerFolder && made < entries; ++i, ++made) {
            const char* extension = i % 3 == 0 ? ".jpg" : ".txt";
            // Empty files: a million entries then cost inodes, not gigabytes of blocks.
            const int descriptor = ::open((queue[next] / ("f" + std::to_string(i) + extension)).c_str(),
                                          O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
            if (descriptor >= 0)
                ::close(descriptor);
        }
        for (int i = 0; i < kFoldersPerFolder && made < entries; ++i, ++made) {
            queue.push_back(queue[next] / ("d" + std::to_string(i)));
            fs::create_directory(queue.back());
        }
    }
}

double timeFind(const fs::path& root)
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    std::string program = "find";
    std::string path = root.string();
    char* argv[] = {program.data(), path.data(), nullptr};
    const auto start = Clock::now();
    pid_t child = 0;
    if (posix_spawnp(&child, "find", &actions, nullptr, argv, environ) != 0)
        return -1;
    int status = 0;
    ::waitpid(child, &status, 0);
    posix_spawn_file_actions_destroy(&actions);
    return secondsSince(start);
}

WholeMachineDiscoveryResult walkInMemory(const fs::path& root)
{
    return WholeMachineDiscovery::discover(
        {.roots = {{.rootPath = root.string(), .displayName = "Tree"}},
         .sink = [](const std::string&, std::vector<WholeMachineCandidate>) { return true; },
         .context = WholeMachineWalkContext{.userName = "bench"}});
}

int64_t entriesOf(const WholeMachineRootDiscovery& drive)
{
    // Every entry below the root is a file seen or a folder listed (the root itself aside).
    return drive.filesSeen + drive.directoriesVisited - 1;
}

void report(const char* what, int64_t entries, double seconds)
{
    std::printf("%-28s %10lld entries  %8.2f s  %12.0f entries/s\n", what, static_cast<long long>(entries), seconds,
                seconds > 0 ? static_cast<double>(entries) / seconds : 0.0);
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int64_t entries = argc > 1 ? std::atoll(argv[1]) : 1'000'000;
    const int64_t savedEntries = argc > 2 ? std::atoll(argv[2]) : entries;
    ovelmere::testing::TempDir folder;
    const fs::path tree = folder / "tree";
    std::printf("Making a tree of %lld entries...\n", static_cast<long long>(entries));
    makeTree(tree, entries);
    walkInMemory(tree);  // warms the cache

    report("find", entries, timeFind(tree));
    const auto started = Clock::now();
    const WholeMachineDiscoveryResult memory = walkInMemory(tree);
    report("in-memory walk", entriesOf(memory.roots.at(0)), secondsSince(started));

    fs::path savedTree = tree;
    if (savedEntries != entries) {
        savedTree = folder / "saved";
        makeTree(savedTree, savedEntries);
        walkInMemory(savedTree);
    }
    if (!QCoro::waitFor(coreapi::initializeCatalogue((folder / "catalogue.db").string())))
        return 1;
    const coreapi::CatalogueIncarnationResult pair = QCoro::waitFor(coreapi::catalogueIncarnation());
    ScanWorklistCore core = ScanWorklistCore::live();
    core.driveIdentity = [](const std::string& root) -> std::optional<std::string> { return "bench|" + root; };
    // Where the saved walk's time goes: every worklist call, timed by its kind.
    auto timings = std::make_shared<std::map<size_t, std::pair<int64_t, double>>>();
    core.perform = [timings, perform = core.perform](coreapi::ScanWorklistBinding binding, std::string job,
                                                     coreapi::ScanWorklistOperation operation) {
        const size_t kind = operation.value.index();
        const auto start = Clock::now();
        coreapi::ScanWorklistOutcome outcome = perform(std::move(binding), std::move(job), std::move(operation));
        auto& [calls, seconds] = (*timings)[kind];
        ++calls;
        seconds += secondsSince(start);
        return outcome;
    };
    auto store = ScanWorklistStore::create(core, pair.incarnation, pair.fileIdentity,
                                           {{.rootPath = savedTree.string(), .displayName = "Tree"}}, "BENCH", {}, {}, {});
    if (!store.value) {
        std::fprintf(stderr, "%s\n", store.failure->description().c_str());
        return 1;
    }
    const auto savedStart = Clock::now();
    const auto saved = WholeMachineDiscovery::discoverWorklist(*store.value, nullptr, nullptr, {},
                                                               WholeMachineWalkContext{.userName = "bench"});
    if (!saved.result) {
        std::fprintf(stderr, "%s\n", saved.failure->description().c_str());
        return 1;
    }
    report("saved-scan walk", entriesOf(saved.result->roots.at(0)), secondsSince(savedStart));
    static const char* const kinds[] = {"supersede", "counts", "readState", "writeState", "armFollowUp",
                                        "settleFollowUp", "seed", "claim", "cleanAbandoned", "stage", "wasVisited",
                                        "seal", "block", "retryBlocked", "hasUnfinished", "blockedDirectories",
                                        "metrics", "placeholders", "pendingBatch", "acknowledge", "markAttempt",
                                        "retryFailed", "claimMany", "stageAndSeal", "pendingBatches",
                                        "recordDriveWalked", "pendingStep", "acknowledgeAndMark"};
    for (const auto& [kind, timing] : *timings)
        std::printf("  %-20s %8lld calls  %8.2f s  %8.2f ms a call\n", kind < std::size(kinds) ? kinds[kind] : "?",
                    static_cast<long long>(timing.first), timing.second, 1000.0 * timing.second / double(timing.first));
    return 0;
}
