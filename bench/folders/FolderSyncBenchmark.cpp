// Times, in milliseconds: two sweeps over 50,000 catalogued folders (the second confirming a
// change in 1 of 10), and the listing and diff of one folder of 10,000 files, each beside a plain
// readdir + stat walk of the same tree. Usage: FolderSyncBenchmark [scratch folder]
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <dirent.h>
#include <sys/stat.h>

#include "app/folders/sync/FolderSyncSweep.h"

namespace fs = std::filesystem;
using namespace ovelmere;

namespace {

// Runs the work once, so each figure printed below is a single sample with no averaging.
double millisecondsOf(const auto& work)
{
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// Counts files and folders alike, depth first, but not the starting folder. A folder that cannot
// be opened counts as empty. For the tree built in main, that is 500 folders plus 10,000 files, or
// 10,500 items.
size_t plainWalk(const std::string& folder)
{
    size_t seen = 0;
    DIR* directory = ::opendir(folder.c_str());
    if (!directory)
        return 0;
    while (const dirent* entry = ::readdir(directory)) {
        // Leaves out hidden items and, above all, "." and "..". Without this test the walk would
        // step into the same folder again and climb out of the tree.
        if (entry->d_name[0] == '.')
            continue;
        const std::string path = folder + "/" + entry->d_name;
        struct stat status {};
        // lstat describes a symbolic link itself, not its target, so a link to a folder is counted
        // but never entered and cannot send the walk round in circles. An entry that is gone by
        // now is passed over.
        if (::lstat(path.c_str(), &status) != 0)
            continue;
        ++seen;
        if (S_ISDIR(status.st_mode))
            seen += plainWalk(path);
    }
    ::closedir(directory);
    return seen;
}

}  // namespace

int main(int argc, char** argv)
{
    const fs::path scratch = argc > 1 ? fs::path(argv[1]) : fs::temp_directory_path() / "ovelmere-folder-sync-bench";
    // The walks count whatever they find, so leftovers would change the figures. Everything the
    // scratch folder held is deleted, both here and at the end, including when the folder was
    // named on the command line.
    fs::remove_all(scratch);
    fs::create_directories(scratch / "big");
    fs::create_directories(scratch / "tree");

    // 50,000 catalogued folders as the source monitor would report them.
    std::vector<DirectoryMtimeObservation> first;
    std::map<std::string, int64_t> baseline;
    // Number 12,345 becomes /photos/12/12345. These folders exist only as observations and
    // baseline entries, so the sweep figure involves no folders made on disk here.
    for (int index = 0; index < 50'000; ++index) {
        const std::string path = "/photos/" + std::to_string(index / 1000) + "/" + std::to_string(index);
        first.push_back({path, 1000});
        baseline[path] = 1000;
    }
    std::vector<DirectoryMtimeObservation> moved = first;
    // Every tenth folder gets a newer time, which makes 5,000 of the 50,000.
    for (size_t index = 0; index < moved.size(); index += 10)
        moved[index].mtimeEpoch = 2000;
    FolderSyncSweep sweep;
    // The baseline holds the same times as the first set of observations, so the first pass has no
    // change to find.
    sweep.loadBaseline(baseline);
    size_t diffs = 0;
    // One figure covers all three passes. The moved set goes in twice because a change is
    // confirmed on its second sighting, and only the last call's answer is counted.
    const double sweepMs = millisecondsOf([&] {
        sweep.ingestObservations(first, {}, {});
        sweep.ingestObservations(moved, {}, {});
        diffs = sweep.ingestObservations(moved, {}, {}).size();
    });

    // 500 folders of 20 files for the plain walk of a tree, 10,000 files in one folder for the diff.
    for (int folder = 0; folder < 500; ++folder) {
        const fs::path path = scratch / "tree" / std::to_string(folder);
        fs::create_directories(path);
        for (int file = 0; file < 20; ++file)
            std::ofstream(path / ("IMG_" + std::to_string(file) + ".jpg")) << "x";
    }
    std::vector<std::string> catalogued;
    // Two patterns overlap to give the diff work both ways. Multiples of 10 are missing on disk
    // and multiples of 7 are missing from the catalogued list, so 1,286 files exist only on disk
    // and 857 only in the list. The 143 multiples of 70, such as file 70, are in neither.
    for (int file = 0; file < 10'000; ++file) {
        const std::string path = (scratch / "big" / ("IMG_" + std::to_string(file) + ".jpg")).string();
        if (file % 10 != 0)
            std::ofstream(path) << "x";
        if (file % 7 != 0)
            catalogued.push_back(path);
    }
    const std::set<std::string> extensions = {"jpg", "heic", "cr3"};
    // The test holds a reference to the set above, so the set must live as long as the test is
    // used. Extensions are matched exactly, in lower case and without the dot.
    const MediaTest media = [&](const std::string& extension) { return extensions.contains(extension); };
    size_t walked = 0;
    const double treeWalkMs = millisecondsOf([&] { walked = plainWalk((scratch / "tree").string()); });
    size_t bigWalked = 0;
    const double bigWalkMs = millisecondsOf([&] { bigWalked = plainWalk((scratch / "big").string()); });
    FolderSyncDirectoryDiff diff;
    // Listing and diff are timed together, as the walk of the same folder covers its reading too.
    // If no listing comes back, the diff stays empty and the output shows 0 adds and 0 removals.
    const double diffMs = millisecondsOf([&] {
        const auto listing = FolderSyncDiskListing::build((scratch / "big").string(), {(scratch / "big").string()},
                                                          media, {});
        if (listing)
            diff = makeDirectoryDiff(catalogued, *listing, media);
    });

    std::printf("sweep, 50,000 folders, 3 passes (%zu diffs asked): %.1f ms\n", diffs, sweepMs);
    std::printf("plain readdir+stat walk, 500 folders x 20 files (%zu items): %.1f ms\n", walked, treeWalkMs);
    std::printf("plain readdir+stat walk, 10,000-file folder (%zu items): %.1f ms\n", bigWalked, bigWalkMs);
    std::printf("listing + diff, 10,000-file folder (%zu adds, %zu removals): %.1f ms\n", diff.adds.size(),
                diff.removals.size(), diffMs);
    fs::remove_all(scratch);
    return 0;
}
