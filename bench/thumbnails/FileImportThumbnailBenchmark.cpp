// FileImportThumbnailBenchmark [jpegs] [width] [stage|cache]: a File Import job of `jpegs` JPEGs
// (default 5,000, `width` pixels wide, default 1600) is catalogued through UnfinishedJobs, then
// either its thumbnail stage runs through the builder's hand-over (preparation, proof, build,
// labels, verdict, stage closing), or Build Thumbnail Cache builds the same photos into the empty
// cache instead. Each side runs in a process of its own, so neither inherits the other's heap or
// page cache; the difference of the photos per second is the cost of the proof and ledgers. The
// disk-room gate is left open: the figure is speed, not room.

#include <fcntl.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <QCoreApplication>
#include <QElapsedTimer>

#include "app/fileimport/unfinished/UnfinishedJobs.h"
#include "app/operationlog/records/CullingProgressTracker.h"
#include "app/operationlog/records/NewJobAdmission.h"
#include "app/operationlog/records/OperationLogNotifier.h"
#include "app/operationlog/records/OperationLogRecorder.h"
#include "app/ovelmerecore/OvelmereCoreApi.h"
#include "app/scan/records/CatalogueBindingRegistry.h"
#include "app/thumbnails/builder/PhotosThumbnailBuilder.h"
#include "app/thumbnails/cache/CoreThumbnailServices.h"
#include "app/thumbnails/cache/ThumbnailCacheBuilder.h"
#include "app/thumbnails/timing/ThumbnailTimingLog.h"
#include "platform/imageio/ImageWriter.h"
#include "platform/prefs/Preferences.h"
#include "platform/testing/TempDir.h"

using namespace ovelmere;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// The seed shifts red and blue, so the eight seeds give eight different pictures. The sums are
// masked to a byte and wrap: at x = 0, seed 7 gives red 259 & 255 = 3.
platform::RasterImage scene(int width, int height, int seed)
{
    platform::RasterImage image = platform::RasterImage::make(width, height, platform::PixelType::uint8);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            uint8_t* p = image.pixel<uint8_t>(x, y);
            p[0] = static_cast<uint8_t>((x * 255 / width + seed * 37) & 255);
            // The second term adds 0 to 3 in blocks of 8 pixels, fine detail on top of the smooth
            // gradient.
            p[1] = static_cast<uint8_t>((y * 255 / height + ((x / 8 + y / 8) & 3)) & 255);
            p[2] = static_cast<uint8_t>(((x + y) * 255 / (width + height) + seed) & 255);
            p[3] = 255;
        }
    return image;
}

// Eight distinct JPEGs, hard-linked under every other name: each path is still a photo of its own.
std::vector<fs::path> writeJpegs(const fs::path& folder, int count, int width)
{
    // The eight originals are written whatever the count, so a count below 8 still returns eight
    // paths. Callers should take the number of photos from the returned list.
    fs::create_directories(folder);
    std::vector<fs::path> originals;
    for (int seed = 0; seed < 8; ++seed) {
        const fs::path file = folder / ("original-" + std::to_string(seed) + ".jpg");
        // The height of three quarters of the width must stay the same as in storedFacts, which
        // records it without opening the file.
        if (!platform::writeImage(scene(width, width * 3 / 4, seed), file, {.format = platform::ImageFileFormat::jpeg}).ok())
            std::abort();
        originals.push_back(file);
    }
    std::vector<fs::path> files = originals;
    for (int index = static_cast<int>(originals.size()); index < count; ++index) {
        const fs::path name = folder / ("photo-" + std::to_string(index) + ".jpg");
        // Names take the originals in turn: photo-8 links to original-0, photo-13 to original-5.
        // Linked names share one inode, so they also share size and times, and only the path tells
        // the photos apart. A failed link throws.
        fs::create_hard_link(originals[index % originals.size()], name);
        files.push_back(name);
    }
    return files;
}

// Builds the catalogue record from the file's status alone and never decodes the JPEG. The pixel
// size comes from the width the files were written with, so 1600 is recorded as 1600 x 1200.
coreapi::ImageMetadata storedFacts(const fs::path& file, int width)
{
    struct statx status{};
    ::statx(AT_FDCWD, file.c_str(), AT_SYMLINK_NOFOLLOW, STATX_BASIC_STATS | STATX_BTIME, &status);
    coreapi::ImageMetadata facts;
    facts.filePath = file.string();
    facts.fileSize = status.stx_size;
    facts.fileName = file.filename().string();
    facts.fileExtension = "jpg";
    // Not every file system reports a birth time; the mask tells whether it was filled in, and the
    // modification time stands in when it was not.
    facts.createdTimestamp = ((status.stx_mask & STATX_BTIME) ? status.stx_btime : status.stx_mtime).tv_sec;
    facts.modifiedTimestamp = status.stx_mtime.tv_sec;
    facts.pixelWidth = static_cast<uint32_t>(width);
    facts.pixelHeight = static_cast<uint32_t>(width * 3 / 4);
    return facts;
}

// Plays the reader of the job: it catalogues the folder's files in batches and reports them as
// imported. The parameters are taken by value because they must outlive each co_await; a reference
// could dangle once the caller has gone on.
QCoro::Task<ImportResult> readFolder(std::string url, FileImportAttempt attempt, int width)
{
    std::vector<coreapi::ImageMetadata> records;
    // Takes each entry directly in the folder, in no fixed order, so the folder must hold nothing
    // but the JPEGs from writeJpegs.
    for (const auto& entry : fs::directory_iterator(url))
        records.push_back(storedFacts(entry.path(), width));
    ImportResult result;
    // Batches of 50, the last one cut to what is left: 120 records go in as 50, 50 and 20, and the
    // default 5,000 as 100 batches.
    for (size_t start = 0; start < records.size(); start += 50) {
        std::vector<coreapi::ImageMetadata> batch(records.begin() + static_cast<std::ptrdiff_t>(start),
                                                  records.begin() + static_cast<std::ptrdiff_t>(std::min(records.size(), start + 50)));
        const coreapi::FileImportBatchResult stored =
            co_await coreapi::ingestFileImportBatch(attempt.binding.key(), attempt.runId, attempt.attemptText(), batch);
        // A batch that was not stored ends the process, so no rate is ever printed for a partly
        // filled catalogue.
        if (!stored.ok)
            std::abort();
    }
    result.imported = static_cast<uint32_t>(records.size());
    // The three counts can be equal without further checks, since reaching this point means that
    // every batch was stored.
    result.rootResults.push_back({.path = url,
                                  .disposition = FileImportRootResult::Disposition::completed,
                                  .discovered = static_cast<int64_t>(records.size()),
                                  .verified = static_cast<int64_t>(records.size())});
    co_return result;
}

// Keeps the Qt event loop turning on this thread until done holds, so that work which resumes
// through events can go on. There is no time limit: it returns only when the condition becomes
// true.
bool settle(const std::function<bool()>& done)
{
    while (!done())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    // The application object has to exist before the first waitFor or processEvents below.
    QCoreApplication application(argc, argv);
    const int count = argc > 1 ? std::atoi(argv[1]) : 5000;
    const int width = argc > 2 ? std::atoi(argv[2]) : 1600;
    // Only the exact word "cache" selects the cache side; anything else, or no third argument,
    // times the import stage.
    const bool cacheSide = argc > 3 && std::string(argv[3]) == "cache";
    // Photos, catalogue and preferences all lie under this root. It is declared before the objects
    // that use them and is therefore destroyed after them.
    ovelmere::testing::IsolatedUserFolders folders;
    const fs::path photos = folders.root() / "Import";
    std::printf("Writing %d JPEGs of %d pixels...\n", count, width);
    const std::vector<fs::path> files = writeJpegs(photos, count, width);

    if (!QCoro::waitFor(coreapi::initializeCatalogue((folders.root() / "catalogue.db").string())))
        return 1;
    // Read only after the catalogue has been initialised, as it describes that very catalogue; the
    // registry's baseline is made from it.
    const coreapi::CatalogueIncarnationResult incarnation = QCoro::waitFor(coreapi::catalogueIncarnation());
    // Both jobs and builder keep a pointer to this registry, so it must be declared before them to
    // outlive them.
    CatalogueBindingRegistry registry;
    registry.setBaseline(ScanCatalogueBindingValue{.incarnation = incarnation.incarnation,
                                                   .fileIdentity = incarnation.fileIdentity});
    platform::Preferences preferences(folders.root() / "preferences.json");
    OperationLogNotifier notifier;
    NewJobAdmission admission;
    CullingProgressTracker culling{notifier, {}};
    OperationLogRecorder recorder{notifier, admission, culling};
    CoreThumbnailCatalogue catalogue;
    // Declared before the builder, whose import callbacks hold a reference to jobs.
    UnfinishedJobs jobs({.bindings = &registry});
    PhotosThumbnailBuilder builder({
        .catalogue = catalogue,
        .preferences = preferences,
        .operationLog = recorder,
        .hasRoom = [](uint64_t) { return std::optional<bool>(true); },
        .fileImport = {
            .bindings = &registry,
            .currentControl = [&jobs](FileImportAttempt attempt) { return jobs.currentFileImportControl(attempt); },
            .updateControl = [&jobs](FileImportAttempt attempt, std::function<void(FileImportJobControl&)> change) {
                return jobs.updateFileImportControl(attempt, std::move(change));
            },
            .acceptCulling = [](const FileImportAttempt&) { return 0; },
        },
    });

    // The runner below fills in these two, and main reads them after settle. An empty answer means
    // that the stage has not finished.
    double stageSeconds = 0;
    std::optional<FileImportProcessingResult> answer;
    jobs.install([](const std::optional<FileImportReservation>&) { return false; });
    // Only the first path is read, which is enough because the job is begun with a single folder.
    // The width is captured by copy for storedFacts.
    jobs.installItemReader([width](std::vector<std::string> urls, FileImportAttempt attempt,
                                   std::vector<std::shared_ptr<FileImportScopedPick>>) {
        return readFolder(urls.front(), attempt, width);
    });
    // The captures belong to the lambda object and not to the coroutine's frame, so that object
    // and the locals it refers to must live until the coroutine has finished.
    jobs.installProcessingRunner([&](FileImportStage, FileImportAttempt attempt) -> QCoro::Task<FileImportProcessingResult> {
        // The clock starts inside the runner, which leaves writing the JPEGs and everything the
        // job did before this call out of the figure.
        const auto started = Clock::now();
        if (cacheSide) {
            // Loading the records counts towards the cache side's time.
            std::vector<coreapi::ImageRecord> records = co_await catalogue.loadAllImageRecords();
            builder.start(std::move(records), false, false);
            // start is not awaited, so this wait is what keeps the clock running until the builder
            // is idle.
            co_await builder.waitUntilIdle();
            // This side has no stage result to pass on, but an answer is still needed: settle
            // waits for it and the co_return below dereferences it.
            answer = FileImportProcessingResult::of(FileImportProcessingResult::Kind::deferred);
        } else {
            answer = co_await builder.startImportedRecords({}, std::nullopt, attempt, false);
        }
        // Nothing suspends between setting the answer and this line, so a check on the same thread
        // cannot see an answer without its time.
        stageSeconds = std::chrono::duration<double>(Clock::now() - started).count();
        co_return *answer;
    });
    const auto reserved = jobs.reserveMenuImport();
    const FileImportPick pick{.itemID = QUuid::createUuid(), .path = photos.string(), .kind = FileImportPick::Kind::directory};
    std::printf("Cataloguing them as a File Import job...\n");
    // std::get throws if reserveMenuImport returned something other than a reservation.
    QCoro::waitFor(jobs.beginMenuImport({{pick.path, pick}}, std::get<FileImportReservation>(reserved)));
    // Waits for the runner's own answer, so the figures below do not depend on how far the job had
    // come when beginMenuImport returned.
    settle([&] { return answer.has_value(); });
    // The rate counts all paths, including photos that got no thumbnail; the number built is
    // printed beside it so that a shortfall shows. 5,000 photos in 50 s give 100 photos/s.
    const double rate = static_cast<double>(files.size()) / stageSeconds;
    if (cacheSide)
        std::printf("Build Thumbnail Cache: %lld built, %.1f s (%.1f photos/s)\n", static_cast<long long>(builder.built()),
                    stageSeconds, rate);
    else
        std::printf("File Import thumbnail stage: %s, %lld built, %.1f s (%.1f photos/s)\n",
                    processingResultText(answer->kind), static_cast<long long>(builder.built()), stageSeconds, rate);
    return 0;
}
