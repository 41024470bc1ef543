// LightroomImportBenchmark [images] [keyword every n]: writes a catalog of `images` (default
// 100,000) master stills with capture times, ratings, labels and EXIF rows, one keyword on every
// n-th image (default 10), then times: sqlite3(1) running the image row statement (when
// installed); the catalog reader alone (open, count, all image batches of 2000); and a whole
// import into a fresh catalogue (merge passes, keyword pass, collection pass). Prints rows per
// second for each and the process's peak resident memory after each step.
#include <map>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include <QCoreApplication>
#include <QThreadPool>
#include <qcoro/qcorotask.h>

#include "app/infrastructure/queues/DeferredWriterAdmission.h"
#include "app/lightroom/LightroomCatalogReader.h"
#include "app/lightroom/LightroomCatalogStatements.h"
#include "app/lightroom/LightroomCatalogueWriter.h"
#include "app/lightroom/LightroomImportRun.h"
#include "app/lightroom/testing/LightroomCatalogFixture.h"
#include "app/operationlog/records/CullingProgressTracker.h"
#include "app/operationlog/records/NewJobAdmission.h"
#include "app/operationlog/records/OperationLogNotifier.h"
#include "app/operationlog/records/OperationLogRecorder.h"
#include "app/ovelmerecore/OvelmereCoreApi.h"
#include "platform/testing/TempDir.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace ovelmere;

double seconds(Clock::time_point since)
{
    return std::chrono::duration<double>(Clock::now() - since).count();
}

// This is a high-water mark that never falls, so a later figure includes the peak of the earlier
// steps. Linux reports it in kilobytes. RUSAGE_SELF leaves out child processes, so the sqlite3 run
// does not count.
long peakResidentKilobytes()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// Stands in for the arbiter between catalogue writers: it reports no other mutation and grants
// admission at once without calling the function it is given, so the measured import never waits
// for its turn.
class NoOtherWriters : public DeferredWriterAdmission {
public:
    bool hasCatalogueMutationInProgress() const override { return false; }
    QCoro::Task<bool> acquireDeferredWriterAdmission(std::function<bool()>) override { co_return true; }
    void releaseDeferredWriterAdmission() override {}
};

// The root and the keyword are added first because the images and tags refer to their ids. The
// fixture is destroyed on return, before any of the timed steps opens the file.
void writeCatalog(const std::filesystem::path& catalog, int images, int keywordEvery)
{
    testing::LightroomCatalogFixture fixture(catalog);
    const int64_t root = fixture.addRoot("/bench/photos/");
    const int64_t keyword = fixture.addKeyword("Bench", std::nullopt);
    fixture.begin();
    int64_t folder = 0;
    for (int i = 0; i < images; ++i) {
        // Image 0 meets the condition, so folder has a real id before its first use. 2500 images
        // give three folders, roll0 to roll2.
        if (i % 1000 == 0)
            folder = fixture.addFolder(root, "roll" + std::to_string(i / 1000) + "/");
        // The remainders vary the rows in a repeatable way: image 7 gets rating 1, pick 0, the Red
        // label and a modification time of 600000007.
        const int64_t id = fixture.addImage({.folder = folder, .baseName = "IMG_" + std::to_string(i),
                                             .captureTime = "2019-07-14T15:32:10.45", .fileWidth = 6000,
                                             .fileHeight = 4000, .rating = double(i % 6), .pick = double(i % 3 - 1),
                                             .colorLabels = i % 7 == 0 ? "Red" : "", .modTime = 600000000.0 + i,
                                             .fileSize = 24000000.0, .cameraModel = "Camera", .lens = "Lens",
                                             .aperture = 4.0, .shutterSpeed = 7.0, .focalLength = 35.0,
                                             .isoSpeedRating = 400, .harvestedExif = true});
        // The test for a positive interval comes first and also guards the remainder against
        // division by zero; zero or less tags nothing. With the defaults, 10,000 of the 100,000
        // images are tagged.
        if (keywordEvery > 0 && i % keywordEvery == 0)
            fixture.tagImage(id, keyword);
    }
    fixture.commit();
}

void timeSqliteCli(const std::filesystem::path& catalog, int images)
{
    if (::access("/usr/bin/sqlite3", X_OK) != 0) {
        std::printf("sqlite3(1): not installed\n");
        return;
    }
    // The span runs from the fork to the child's exit, so process start and opening the file are
    // part of the figure.
    const auto started = Clock::now();
    // The statement goes to execl as a single argument with no shell between, so its SQL needs no
    // quoting. If execl fails, _exit ends the child with 127 before it can fall through into the
    // rest of the benchmark or flush output buffers copied from the parent.
    const pid_t child = ::fork();
    if (child == 0) {
        // The rows are discarded so that a terminal or pipe does not set the pace.
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, STDOUT_FILENO);
        // immutable=1 tells SQLite that the file cannot change, so it takes no locks and does not
        // look for changes. That holds here because the fixture is finished by now.
        const std::string uri = "file:" + catalog.native() + "?immutable=1";
        ::execl("/usr/bin/sqlite3", "sqlite3", "-readonly", uri.c_str(), lightroomsql::kImageRows,
                static_cast<char*>(nullptr));
        ::_exit(127);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    const double elapsed = seconds(started);
    std::printf("sqlite3(1) image row statement: %.2f s, %.0f rows/s (exit %d)\n", elapsed, images / elapsed,
                WEXITSTATUS(status));
}

void timeReader(const std::filesystem::path& catalog)
{
    const auto started = Clock::now();
    auto opened = LightroomCatalogReader::open(catalog, nullptr);
    if (!opened.reader) {
        std::printf("reader: %s\n", opened.error->description().c_str());
        return;
    }
    // The count is part of the timed work but does not bound the loop below; it is printed beside
    // the rows read so that a difference shows.
    const int64_t counted = opened.reader->count(lightroomsql::kImageCount).value;
    opened.reader->openImageCursor();
    size_t rows = 0;
    // Only an empty batch ends the loop, not a short one: 4500 rows come as 2000, 2000 and 500,
    // and then one more call returns none.
    for (;;) {
        const auto batch = opened.reader->nextImageBatch(2000);
        if (batch.empty())
            break;
        rows += batch.size();
    }
    const double elapsed = seconds(started);
    std::printf("reader: %zu of %lld rows in %.2f s, %.0f rows/s, peak RSS %ld kB\n", rows,
                static_cast<long long>(counted), elapsed, rows / elapsed, peakResidentKilobytes());
}

void timeImport(const std::filesystem::path& catalog, const std::filesystem::path& catalogue, int images)
{
    if (!QCoro::waitFor(coreapi::initializeCatalogue(catalogue.string()))) {
        std::printf("import: the catalogue could not be opened\n");
        return;
    }
    // The order of these declarations matters: the later objects are built from the earlier ones
    // and are destroyed before them.
    OperationLogNotifier notifier;
    NewJobAdmission admission;
    CullingProgressTracker culling{notifier, {}};
    OperationLogRecorder recorder{notifier, admission, culling};
    NoOtherWriters writers;
    LightroomCatalogueWriter writer;
    QThreadPool pool;
    std::vector<LightroomImportRequest> requests;
    // The callback only stores the request instead of launching it, so the run can be created and
    // started by hand under the clock.
    LightroomImportCoordinator coordinator{writers, [&](LightroomImportRequest r) { requests.push_back(r); }};
    Clock::time_point mergesDone{};
    // Seconds spent in each phase, in the order the phases came.
    std::vector<std::pair<LightroomImportPhaseKind, Clock::time_point>> phases;
    // The signal can come many times within a phase, so an entry is added only when the kind
    // differs from the last one. A phase that came back later would get an entry of its own.
    // Connecting before startImport lets its first changes be recorded too.
    QObject::connect(&coordinator, &LightroomImportCoordinator::changed, [&] {
        const LightroomImportPhaseKind kind = coordinator.phase().kind;
        // A default-constructed time point means not reached yet, so only the first sight of the
        // keyword phase is kept.
        if (kind == LightroomImportPhaseKind::importingKeywords && mergesDone == Clock::time_point{})
            mergesDone = Clock::now();
        if (phases.empty() || phases.back().first != kind)
            phases.emplace_back(kind, Clock::now());
    });
    coordinator.startImport({.catalog = catalog});
    auto run = std::make_shared<LightroomImportRun>(coordinator, recorder, writer, pool,
                                                    [](const std::string&) {});
    const auto started = Clock::now();
    // requests.front() needs startImport to have called the callback already, since no event loop
    // runs between the two.
    QCoro::waitFor(LightroomImportRun::start(run, requests.front()));
    const double elapsed = seconds(started);
    // If the keyword phase never came, the whole run counts as merging.
    const double merging = mergesDone == Clock::time_point{} ? elapsed
                                                             : std::chrono::duration<double>(mergesDone - started).count();
    std::printf("import: %lld inserted, merge passes %.2f s (%.0f rows/s), whole run %.2f s (%.0f rows/s), "
                "%lld keyword assignments, peak RSS %ld kB\n",
                static_cast<long long>(coordinator.insertedImages()), merging, images / merging, elapsed,
                images / elapsed, static_cast<long long>(coordinator.keywordsAssigned()), peakResidentKilobytes());
    // A phase kind missing from this table is skipped when printing, though its start still marks
    // the end of the phase before it.
    static const std::map<LightroomImportPhaseKind, const char*> names{
        {LightroomImportPhaseKind::preparing, "preparing"},
        {LightroomImportPhaseKind::importingImages, "images"},
        {LightroomImportPhaseKind::importingVideos, "videos"},
        {LightroomImportPhaseKind::importingKeywords, "keywords"},
        {LightroomImportPhaseKind::importingCollections, "collections"},
        {LightroomImportPhaseKind::importingSmartCollections, "smart collections"},
        {LightroomImportPhaseKind::liftingPreviews, "previews"},
        {LightroomImportPhaseKind::cataloguingSidecars, "sidecars"}};
    const Clock::time_point finished = Clock::now();
    for (size_t index = 0; index < phases.size(); ++index) {
        const auto name = names.find(phases[index].first);
        if (name == names.end())
            continue;
        // A phase lasts until the next one starts, and the last until the reading taken above:
        // starts at 0, 3 and 5 s with the end at 6 s print 3, 2 and 1 s.
        const Clock::time_point end = index + 1 < phases.size() ? phases[index + 1].second : finished;
        std::printf("  phase %-18s %.2f s\n", name->second, std::chrono::duration<double>(end - phases[index].second).count());
    }
}

}  // namespace

int main(int argc, char** argv)
{
    const int images = argc > 1 ? std::atoi(argv[1]) : 100000;
    const int keywordEvery = argc > 2 ? std::atoi(argv[2]) : 10;
    QCoreApplication application(argc, argv);
    testing::TempDir root;
    const auto catalog = root / "Bench.lrcat";
    const auto writing = Clock::now();
    writeCatalog(catalog, images, keywordEvery);
    std::printf("fixture: %d images written in %.2f s, %.1f MB\n", images, seconds(writing),
                std::filesystem::file_size(catalog) / 1e6);
    // The steps go in this order because peak memory only rises: the reader's figure has to be
    // taken before the import adds its own.
    timeSqliteCli(catalog, images);
    timeReader(catalog);
    timeImport(catalog, root / "catalogue.db", images);
    return 0;
}
