// Stages and seals a tree of empty files through the saved-scan worklist in 512-row calls,
// reads them back in 512-row batches, and times a plain readdir walk of the same tree.
// Usage: SavedScanWorklistBenchmark [files]   (default 200000, 500 files a folder)
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include <QCoreApplication>

#include "app/ovelmerecore/OvelmereCoreApi.h"
#include "app/savedscan/ScanDirectoryStream.h"
#include "app/savedscan/ScanWorklistStore.h"
#include "platform/testing/TempDir.h"

using namespace ovelmere;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// Builds a folder tree, then takes the same files through three timed steps: a bare walk, staging
// with sealing, and reading the staged rows back. The walk keeps its own stack of folders, whereas
// the staging loop gets each next folder from the store, so subfolders return to it only by being
// staged as children. The catalogue has to be initialised before the store is created, and staging
// has to finish before the read-back. Each step returns its own file count, which is printed
// beside its rate so that the three can be compared.
constexpr int kFilesPerFolder = 500;

double secondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Relies on the files being numbered in order: a folder is created only at its first file, so
// files 0 to 499 go into f0 and file 500 creates f1. The root must already exist, as
// create_directory makes one level only.
void makeTree(const fs::path& root, int files)
{
    for (int i = 0; i < files; ++i) {
        const fs::path folder = root / ("f" + std::to_string(i / kFilesPerFolder));
        if (i % kFilesPerFolder == 0)
            fs::create_directory(folder);
        // The unnamed stream creates the empty file and closes it at the end of the statement, so
        // no descriptors pile up over a large tree.
        std::ofstream(folder / ("IMG_" + std::to_string(i) + ".jpg"));
    }
}

int64_t walk(const std::string& root)
{
    int64_t files = 0;
    std::vector<std::string> pending{root};
    while (!pending.empty()) {
        const std::string folder = pending.back();
        pending.pop_back();
        int error = 0;
        auto stream = ScanDirectoryStream::open(folder, ScanDirectoryStream::Selection::all(), error);
        if (!stream)
            continue;
        while (const auto path = stream->next()) {
            // symlink_status does not follow links, so a link to a folder counts as a file and
            // cannot lead the walk round in a loop. The staging loop uses the same test, which
            // keeps the two counts comparable.
            if (fs::is_directory(fs::symlink_status(*path)))
                pending.push_back(*path);
            else
                ++files;
        }
    }
    return files;
}

// Claims, lists and stages every folder, then seals it; answers the files staged.
int64_t stageAndSeal(const ScanWorklistStore& store, const std::string& root)
{
    int64_t staged = 0;
    // The root goes in at depth 0 before the first claim, because the loop below has no other
    // source of folders. Each child is staged one level deeper than its parent.
    if (auto failure = store.seedDirectories(root, {{root, 0}})) {
        std::fprintf(stderr, "%s\n", failure->description().c_str());
        std::exit(1);
    }
    while (true) {
        const auto claimed = store.claim(root);
        // The failure is checked before the value is read. A successful claim with nothing inside
        // means that no folder is left.
        if (claimed.failure || !*claimed.value)
            break;
        const ScanWorklistStore::Directory& directory = **claimed.value;
        std::vector<WholeMachineCandidate> files;
        std::vector<ScanWorklistStore::DirectoryEntry> children;
        // Hands over both lists in one call and empties them, so the count grows only by files the
        // store has accepted.
        auto flush = [&] {
            if (auto failure = store.stage(directory, files, children)) {
                std::fprintf(stderr, "%s\n", failure->description().c_str());
                std::exit(1);
            }
            staged += static_cast<int64_t>(files.size());
            files.clear();
            children.clear();
        };
        int error = 0;
        auto stream = ScanDirectoryStream::open(directory.path, ScanDirectoryStream::Selection::all(), error);
        while (stream) {
            const auto path = stream->next();
            if (!path)
                break;
            if (fs::is_directory(fs::symlink_status(*path)))
                children.push_back({*path, directory.depth + 1});
            else
                files.push_back({.path = *path, .extensionLowered = "jpg"});
            // Each turn adds one entry to one list and a flush clears both, so testing for
            // equality cannot step over the bound.
            if (files.size() == ScanWorklistStore::kStagingBound || children.size() == ScanWorklistStore::kStagingBound)
                flush();
        }
        // Stages the remainder before the seal. A 500-file folder stays below a 512-row bound and
        // goes over whole in this one call.
        flush();
        if (auto failure = store.seal(directory, std::nullopt, "{}")) {
            std::fprintf(stderr, "%s\n", failure->description().c_str());
            std::exit(1);
        }
    }
    return staged;
}

// Pages by id rather than by offset: each batch starts after the last candidate id of the one
// before. With 200000 files and 512 rows a batch, that is 391 batches, the last holding 320 rows.
int64_t readBack(const ScanWorklistStore& store)
{
    int64_t read = 0;
    int64_t after = 0;
    while (true) {
        const auto batch = store.pendingBatch(after, 512, std::nullopt);
        if (batch.failure || !*batch.value)
            break;
        read += static_cast<int64_t>((*batch.value)->files.size());
        after = (*batch.value)->candidateIDs.back();
    }
    return read;
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int files = argc > 1 ? std::atoi(argv[1]) : 200'000;
    ovelmere::testing::TempDir folder;
    const fs::path tree = folder / "tree";
    fs::create_directory(tree);
    makeTree(tree, files);

    auto start = Clock::now();
    const int64_t walked = walk(tree.string());
    const double walkSeconds = secondsSince(start);

    // The database lies beside the tree in the temporary folder, not inside it, so neither listing
    // counts it as a file.
    if (!QCoro::waitFor(coreapi::initializeCatalogue((folder / "catalogue.db").string())))
        return 1;
    const coreapi::CatalogueIncarnationResult pair = QCoro::waitFor(coreapi::catalogueIncarnation());
    ScanWorklistCore core = ScanWorklistCore::live();
    auto created = ScanWorklistStore::create(core, pair.incarnation, pair.fileIdentity, {{.rootPath = tree.string()}},
                                             "BENCH", {}, {}, {});
    if (!created.value) {
        std::fprintf(stderr, "%s\n", created.failure->description().c_str());
        return 1;
    }
    start = Clock::now();
    // This time includes listing the folders as well as the store's work, so the walk's time above
    // shows roughly how much of it is plain listing.
    const int64_t staged = stageAndSeal(*created.value, tree.string());
    const double stageSeconds = secondsSince(start);
    start = Clock::now();
    const int64_t read = readBack(*created.value);
    const double readSeconds = secondsSince(start);

    std::printf("files %lld\n", static_cast<long long>(files));
    std::printf("readdir walk:        %10.0f files/s (%lld files, %.2f s)\n", walked / walkSeconds,
                static_cast<long long>(walked), walkSeconds);
    std::printf("stage and seal:      %10.0f files/s (%lld files, %.2f s)\n", staged / stageSeconds,
                static_cast<long long>(staged), stageSeconds);
    std::printf("read back (batches): %10.0f files/s (%lld files, %.2f s)\n", read / readSeconds,
                static_cast<long long>(read), readSeconds);
    return 0;
}
