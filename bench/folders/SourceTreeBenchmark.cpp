// Times, in milliseconds: assembling the sources tree (split, maps, nodes, totals) for 100,000
// catalogued folders, beside the catalogue's per-folder count call and its bare folder listing;
// and one full and one sampled sweep tick of the source monitor over 50,000 folders on disk.
// Usage: SourceTreeBenchmark [scratch folder]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <QCoreApplication>

#include "app/folders/locations/SourceLocationSweep.h"
#include "app/folders/locations/SourceVolumeLocality.h"
#include "app/folders/sidebar/SourceTree.h"
#include "app/ovelmerecore/OvelmereCoreApi.h"
#include "platform/testing/TempDir.h"

namespace fs = std::filesystem;
using namespace ovelmere;

namespace {

// An odd number, so the middle of the sorted times is a real sample.
constexpr int kRuns = 5;

// Calls every path local without looking at any mount, which keeps volume lookups out of the sweep
// timings. It remembers nothing, so there is nothing to forget.
struct LocalVolumes : SourceVolumeLocality {
    bool isNonLocal(const std::string&) override { return false; }
    void forget(const std::string&) override {}
};

// The work runs five times and the third fastest time is returned, so one slow run does not move
// the result. Work passed in must be repeatable: the callers below assign their results afresh and
// do not append to them.
template <typename Work>
double medianMilliseconds(Work work)
{
    std::vector<double> times;
    for (int run = 0; run < kRuns; ++run) {
        const auto start = std::chrono::steady_clock::now();
        work();
        times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

// A folder path shaped like a real library: year / month / event folders under a few roots.
std::string folderPath(const std::string& base, int number)
{
    // Number 12,345 gives archive-1/2002/7/event-12345: the remainder by 4 is 1, 12,345 / 5,000 is
    // 2, and 12,345 / 400 is 30, which leaves 6 of 12 and becomes month 7. The event part carries
    // the whole number, so no two paths are alike.
    return base + "/archive-" + std::to_string(number % 4) + "/" + std::to_string(2000 + number / 5000) + "/" +
           std::to_string(number / 400 % 12 + 1) + "/event-" + std::to_string(number);
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const fs::path scratch = argc > 1 ? fs::path(argv[1]) : fs::temp_directory_path() / "ovelmere-source-tree-bench";
    // Clears the remains of an earlier run. A folder named on the command line loses its contents
    // here and is removed at the end.
    fs::remove_all(scratch);
    fs::create_directories(scratch);

    ovelmere::testing::IsolatedUserFolders userFolders;  // the catalogue's side files stay out of the user's folders
    if (!QCoro::waitFor(coreapi::initializeCatalogue((userFolders.root() / "catalogue.db").string())))
        return 1;
    constexpr int folders = 100'000;
    // Five batches of 20,000 make up the 100,000. The inner loop always fills a whole batch, so
    // the folder count must stay a multiple of the batch size.
    for (int first = 0; first < folders; first += 20'000) {
        std::vector<coreapi::ImageMetadata> batch;
        for (int number = first; number < first + 20'000; ++number) {
            coreapi::ImageMetadata photo;
            // One photo per folder, known to the catalogue only: these files are never written to
            // disk, and the tree is built from the folder counts alone.
            photo.filePath = folderPath("/bench", number) + "/IMG_1.jpg";
            photo.fileName = "IMG_1.jpg";
            photo.fileExtension = "jpg";
            photo.fileSize = 1;
            batch.push_back(photo);
        }
        if (!QCoro::waitFor(coreapi::ingestMetadataBulk(std::move(batch))).ok)
            return 1;
    }

    // Each run overwrites these records, and the last run's answer is the input for every tree
    // stage timed below. The call therefore has to come first.
    std::vector<coreapi::DirectoryImageCount> records;
    const double countCall = medianMilliseconds([&] {
        records = QCoro::waitFor(coreapi::directoryImageCounts(coreapi::MediaType::both));
    });
    const double listingCall = medianMilliseconds([] { QCoro::waitFor(coreapi::getDirectories()); });
    size_t nodes = 0;
    // Everything made here is local to the lambda, so the time also includes freeing the split,
    // the maps and the nodes. For that reason it need not equal the sum of the separate stages.
    const double assembly = medianMilliseconds([&] {
        const SourceDirectorySplit split = splitDirectoryCounts(records);
        const SourceTreeMaps maps = buildSourceTreeMaps(split.treePaths);
        const std::vector<DirectoryNodePtr> roots = makeRootNodes(maps);
        std::unordered_map<std::string, int64_t> totals;
        // Room for one entry per named path is set aside up front, which spares the map repeated
        // rehashing while the totals are filled in.
        totals.reserve(maps.nameByPath.size());
        // The one totals map is shared by all the roots, so its size afterwards is the node count
        // of the whole tree.
        for (const DirectoryNodePtr& root : roots)
            subtreeTotal(*root, split.directCountByPath, totals);
        nodes = totals.size();
    });
    // Kept outside the lambdas because each stage reads what the one before it left: the maps need
    // the split, the nodes need the maps, and the totals need both the nodes and the split.
    SourceDirectorySplit split;
    SourceTreeMaps maps;
    std::vector<DirectoryNodePtr> roots;
    const double splitting = medianMilliseconds([&] { split = splitDirectoryCounts(records); });
    const double mapping = medianMilliseconds([&] { maps = buildSourceTreeMaps(split.treePaths); });
    const double building = medianMilliseconds([&] { roots = makeRootNodes(maps); });
    const double totalling = medianMilliseconds([&] {
        std::unordered_map<std::string, int64_t> totals;
        totals.reserve(maps.nameByPath.size());
        for (const DirectoryNodePtr& root : roots)
            subtreeTotal(*root, split.directCountByPath, totals);
    });
    std::printf("catalogue folders: %zu (tree nodes %zu)\n", records.size(), nodes);
    std::printf("  of which split %.1f ms, maps %.1f ms, nodes %.1f ms, totals %.1f ms\n",
                splitting, mapping, building, totalling);
    std::printf("directory_image_counts call: %.1f ms\n", countCall);
    std::printf("get_directories call (bare listing): %.1f ms\n", listingCall);
    std::printf("tree assembly (split, maps, nodes, totals; all off the main thread): %.1f ms\n", assembly);

    constexpr int swept = 50'000;
    SourceSweepInputs inputs;
    // Unlike the catalogued paths above, these folders are really created, each with one small
    // file, because the sweep looks at the disk. Making them is not timed.
    for (int number = 0; number < swept; ++number) {
        const std::string folder = folderPath((scratch / "disk").string(), number);
        fs::create_directories(folder);
        std::ofstream(folder + "/IMG_1.jpg") << "x";
        inputs.catalogDirs.push_back(folder);
    }
    // All the swept folders are counted under the one volume "/", which makes it the big local
    // volume that the sampled tick relies on.
    inputs.volumeDirCounts["/"] = swept;
    LocalVolumes volumes;
    // The same inputs serve both timings. Only the full flag and the tick number change between
    // them, so the difference in the figures comes from the sampling.
    inputs.full = true;
    const double full = medianMilliseconds([&] { runSourceLocationSweep(inputs, volumes); });
    inputs.full = false;
    inputs.tick = 5;  // a tick on which a big local volume is not due
    const double sampled = medianMilliseconds([&] { runSourceLocationSweep(inputs, volumes); });
    std::printf("sweep tick over %d folders, full: %.1f ms\n", swept, full);
    std::printf("sweep tick over %d folders, sampled (not due): %.1f ms\n", swept, sampled);
    fs::remove_all(scratch);
    return 0;
}
