// Files per second of a "Scan Everything" run over a test drive of small JPEGs, beside the
// scan service's folder scan of the same tree. Each run gets a fresh catalogue; the tree is
// read once before timing so every run reads a warm cache.
// Usage: WholeMachineIngestBenchmark [files]   (default 10000, 100 a folder)
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include <QCoreApplication>
#include <QThreadPool>
#include <qcoro/qcorotask.h>

#include "app/metadata/ImageMetadataReader.h"
#include "app/ovelmerecore/OvelmereCoreApi.h"
#include "app/scan/service/ScanService.h"
#include "app/wholemachine/ingest/WholeMachineGeneralIngest.h"
#include "app/wholemachine/ingest/WholeMachineStreamingRun.h"
#include "platform/imageio/testing/PropertyFixtureFiles.h"
#include "platform/prefs/Preferences.h"
#include "platform/testing/TempDir.h"

using namespace ovelmere;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// Builds a tree of identical small JPEGs, reads it once, and then times three ways of getting it
// into a catalogue: the folder scan, the saved-worklist run and the in-memory run. A new catalogue
// is opened before each of them, and the calls that follow work on the one opened last, so that
// order has to be kept. The two Scan Everything runs share one ingest object and one worklist
// core, whose perform function is wrapped to add up time by kind of call. The wrapper and the
// printing code share those totals under one lock.
constexpr int kFilesPerFolder = 100;

// Guards the table of worklist timings. The mutex is a local static, so it is created on first use
// and lasts until the program ends.
std::mutex& timingLock()
{
    static std::mutex lock;
    return lock;
}

double secondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Writes one fixture and copies it for every file, so the images differ in name but not in
// content. File 250 becomes f2/IMG_250.jpg.
void makeTree(const fs::path& root, int files)
{
    // Placed beside the root, not in it, so the scans don't count the model as an extra file.
    const fs::path model = root.parent_path() / "model.jpg";
    ovelmere::testing::FixtureTags tags;
    ovelmere::testing::writeJpegFixture(model, 64, 48, &tags);
    for (int i = 0; i < files; ++i) {
        const fs::path folder = root / ("f" + std::to_string(i / kFilesPerFolder));
        // The first file of each hundred creates the folder, which must exist before anything can
        // be copied into it.
        if (i % kFilesPerFolder == 0)
            fs::create_directories(folder);
        fs::copy_file(model, folder / ("IMG_" + std::to_string(i) + ".jpg"));
    }
}

// Reads each file in full and drops the bytes; the gain is that the system's file cache then holds
// them.
void warm(const fs::path& root)
{
    for (const auto& entry : fs::recursive_directory_iterator(root))
        if (entry.is_regular_file())
            (void)ovelmere::testing::readFixtureBytes(entry.path());
}

// Blocks until the coroutine is done by running a Qt event loop, so the application object must
// exist first.
bool openCatalogue(const fs::path& path)
{
    return QCoro::waitFor(coreapi::initializeCatalogue(path.string()));
}

// Counts images and videos in the catalogue that is open now. As each run starts with a fresh one,
// the total is that run's own result.
uint64_t catalogued()
{
    return QCoro::waitFor(coreapi::countQueryImages({}, {}, false, false, coreapi::MediaType::both));
}

void report(const char* what, uint64_t files, double seconds)
{
    // A time of zero prints a rate of 0 instead of dividing by it; 1000 files in 4 s print 250.0.
    std::printf("%-36s %8llu files  %8.2f s  %10.1f files/s\n", what, static_cast<unsigned long long>(files), seconds,
                seconds > 0 ? double(files) / seconds : 0.0);
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int files = argc > 1 ? std::atoi(argv[1]) : 10'000;
    ovelmere::testing::IsolatedUserFolders folders;
    const fs::path tree = folders.root() / "Drive";
    std::printf("Making a drive of %d JPEGs...\n", files);
    makeTree(tree, files);
    warm(tree);

    // The objects from here to the scan service are built from ones declared above them. Being
    // destroyed in reverse order, they go before the things they were given, so the order of these
    // lines matters.
    MetadataReaderSettings settings;
    WorkerAdmission admission{settings};
    ReaderPool readers{settings, admission};
    LaunchFailureStreak streak{settings};
    OpenFileSampler sampler;
    ImageMetadataReader reader{OVELMERE_TAGWELL_PATH, settings, admission, readers, streak, sampler};
    platform::Preferences preferences(folders.root() / "preferences.json");
    QThreadPool metadataLane;
    QThreadPool wholeMachineLane;
    QThreadPool pool;
    ScanService scan(reader, preferences, metadataLane, wholeMachineLane);

    if (!openCatalogue(folders.root() / "folder-scan.db"))
        return 1;
    // Started after the catalogue is open, so creating the database isn't part of the scan's time.
    auto start = Clock::now();
    const FolderScanReport folderScan = QCoro::waitFor(scan.scanFolder(tree.string()));
    report("folder scan (scan service)", uint64_t(folderScan.inserted), secondsSince(start));

    // Scan Everything: the saved walk and the ingest side by side, through a fresh catalogue.
    if (!openCatalogue(folders.root() / "scan-everything.db"))
        return 1;
    // Identifies the catalogue opened just above and is passed to the worklist store, so it has to
    // be read after that opening.
    const coreapi::CatalogueIncarnationResult pair = QCoro::waitFor(coreapi::catalogueIncarnation());
    ScanWorklistCore core = ScanWorklistCore::live();
    // Replaces the live lookup with a name made from the path, so the result doesn't depend on the
    // drive the temporary folder is on.
    core.driveIdentity = [](const std::string& root) -> std::optional<std::string> { return "bench|" + root; };
    // Where the saved run's worklist time goes, by kind of call.
    auto timings = std::make_shared<std::map<size_t, std::pair<int64_t, double>>>();
    // The capture copies the current perform function before the assignment replaces it; calling
    // core.perform inside would make the wrapper call itself. The shared pointer keeps the table
    // alive for as long as any copy of the core does.
    core.perform = [timings, perform = core.perform](coreapi::ScanWorklistBinding binding, std::string job,
                                                     coreapi::ScanWorklistOperation operation) {
        // Read before the operation is moved into the call below.
        const size_t kind = operation.value.index();
        const auto begun = Clock::now();
        coreapi::ScanWorklistOutcome outcome = perform(std::move(binding), std::move(job), std::move(operation));
        // Taken after the call, so worklist operations on different threads can still overlap. The
        // summed seconds can therefore exceed the run's elapsed time.
        std::lock_guard guard(timingLock());
        // The first call of a kind creates its entry with 0 calls and 0 seconds.
        auto& [calls, seconds] = (*timings)[kind];
        ++calls;
        seconds += secondsSince(begun);
        return outcome;
    };
    auto store = ScanWorklistStore::create(core, pair.incarnation, pair.fileIdentity,
                                           {{.rootPath = tree.string(), .displayName = "Drive"}}, "BENCH", {}, {}, {});
    if (!store.value) {
        std::fprintf(stderr, "%s\n", store.failure->description().c_str());
        return 1;
    }
    auto ingest = std::make_shared<WholeMachineGeneralIngest>(WholeMachineIngestServices{
        .scanService = &scan, .pool = &pool, .walkContext = WholeMachineWalkContext{.userName = "bench"}});
    start = Clock::now();
    const WholeMachineStreamingOutcome saved = QCoro::waitFor(streamDiscoveryAndIngest(
        ingest, pool,
        {.store = *store.value, .token = std::make_shared<WholeMachineDiscoveryCancelToken>(),
         .relay = std::make_shared<WholeMachineDiscoveryRelay>(),
         .walkContext = WholeMachineWalkContext{.userName = "bench"}}));
    // Taken before the failure check and the count query, so neither is part of the run's time.
    const double savedSeconds = secondsSince(start);
    // A failure is printed but doesn't stop the benchmark; the line below then reports the files
    // that reached the catalogue.
    if (const auto failure = saved.failure())
        std::fprintf(stderr, "%s\n", failure->description().c_str());
    report("Scan Everything, saved worklist", catalogued(), savedSeconds);
    // Indexed by the position of the operation's variant alternative, so the names must follow the
    // order of those alternatives: index 6 prints "seed", and 28 or more prints a question mark.
    static const char* const kinds[] = {"supersede", "counts", "readState", "writeState", "armFollowUp",
                                        "settleFollowUp", "seed", "claim", "cleanAbandoned", "stage", "wasVisited",
                                        "seal", "block", "retryBlocked", "hasUnfinished", "blockedDirectories",
                                        "metrics", "placeholders", "pendingBatch", "acknowledge", "markAttempt",
                                        "retryFailed", "claimMany", "stageAndSeal", "pendingBatches",
                                        "recordDriveWalked", "pendingStep", "acknowledgeAndMark"};
    {
        std::lock_guard guard(timingLock());
        // Entries exist only for kinds that were called, so the call count is at least 1 and the
        // average never divides by zero.
        for (const auto& [kind, timing] : *timings)
            std::printf("  %-20s %8lld calls  %8.2f s  %8.2f ms a call\n", kind < std::size(kinds) ? kinds[kind] : "?",
                        static_cast<long long>(timing.first), timing.second,
                        1000.0 * timing.second / double(timing.first));
        timings->clear();
    }

    // The in-memory run: one lane per drive, found photos handed over through the queue.
    if (!openCatalogue(folders.root() / "in-memory.db"))
        return 1;
    // The new catalogue has its own identity, so the pair read for the saved run can't be reused
    // for this store.
    const coreapi::CatalogueIncarnationResult memoryPair = QCoro::waitFor(coreapi::catalogueIncarnation());
    auto memoryStore = ScanWorklistStore::create(core, memoryPair.incarnation, memoryPair.fileIdentity,
                                                 {{.rootPath = tree.string(), .displayName = "Drive"}}, "BENCH-M", {},
                                                 {}, {});
    if (!memoryStore.value)
        return 1;
    start = Clock::now();
    const auto memory = QCoro::waitFor(ingest->runInMemory(*memoryStore.value, std::nullopt, false,
                                                           std::make_shared<WholeMachineDiscoveryCancelToken>(),
                                                           std::make_shared<WholeMachineDiscoveryRelay>(), {}));
    const double memorySeconds = secondsSince(start);
    (void)memory;
    report("Scan Everything, in memory", catalogued(), memorySeconds);
    return 0;
}
