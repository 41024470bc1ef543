// Times a film-negative pass over generated thumbnails with stored embeddings, beside the
// engine's detection alone on the same thumbnails at the same lane count.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QImage>
#include <qcoro/qcorotask.h>
#include <unistd.h>

#include "EditingCore/NegativeDetection/testing/SyntheticFilmImages.h"
#include "app/negatives/NegativeDetectionLanes.h"
#include "app/negatives/NegativeDetectionService.h"
#include "app/negatives/NegativeEngine.h"
#include "app/operationlog/records/CullingProgressTracker.h"
#include "app/operationlog/records/NewJobAdmission.h"
#include "app/operationlog/records/OperationLogNotifier.h"
#include "app/operationlog/records/OperationLogRecorder.h"
#include "app/ovelmerecore/OvelmereCoreApi.h"
#include "app/thumbnails/cache/ThumbnailCacheBuilder.h"
#include "platform/prefs/Preferences.h"

using namespace ovelmere;
using namespace ovelmere::negatives;
using Clock = std::chrono::steady_clock;

namespace {

double secondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// Draws a colour negative for look 0, a black-and-white negative for 1 and an ordinary positive
// for anything else. The picture is saved where the thumbnail cache expects the one for this photo
// path, so the photo itself need not exist.
void writeThumbnail(const std::string& path, int look)
{
    using namespace ovelmere::testing;
    const TestImage image = look == 0 ? colorNegativeScan(256, 171, 12)
                            : look == 1 ? blackAndWhiteNegativeScan(256, 171, 12)
                                        : positiveScene(256, 171);
    QImage picture(image.width, image.height, QImage::Format_RGB888);
    // Rows are copied one at a time because QImage aligns each scan line to four bytes, while the
    // source rows are packed at width * 3 bytes (768 for a width of 256).
    for (int y = 0; y < image.height; ++y)
        std::memcpy(picture.scanLine(y), image.pixels.data() + size_t(y) * size_t(image.width) * 3,
                    size_t(image.width) * 3);
    const std::filesystem::path file = ThumbnailCacheBuilder::cacheURL(path);
    std::filesystem::create_directories(file.parent_path());
    picture.save(QString::fromStdString(file.string()), "PNG");
}

}  // namespace

int main(int argc, char** argv)
{
    const int photos = argc > 1 ? std::max(1, std::atoi(argv[1])) : 2000;
    // The process id in the name keeps two runs at the same time out of each other's folder.
    const std::filesystem::path root =
        std::filesystem::temp_directory_path() / ("negative-pass-bench-" + std::to_string(::getpid()));
    // The variables are set before the application object and the first cache lookup, so data,
    // cache and settings land under root instead of in the user's own folders. The last argument
    // of setenv replaces values that are already set.
    for (const char* name : {"XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_CONFIG_HOME"}) {
        std::filesystem::create_directories(root / name);
        ::setenv(name, (root / name).c_str(), 1);
    }
    QCoreApplication app(argc, argv);
    if (!QCoro::waitFor(coreapi::initializeCatalogue((root / "catalogue.db").string()))) {
        std::fprintf(stderr, "The catalogue could not be opened.\n");
        return 1;
    }

    const Clock::time_point setupStart = Clock::now();
    std::vector<coreapi::ImageMetadata> metadata;
    std::vector<std::string> paths;
    for (int i = 0; i < photos; ++i) {
        coreapi::ImageMetadata photo;
        photo.filePath = "/bench/photo-" + std::to_string(i) + ".jpg";
        photo.fileName = "photo-" + std::to_string(i) + ".jpg";
        photo.fileExtension = "jpg";
        photo.fileSize = 1000;
        // The path is copied before the record is moved from, since photo.filePath cannot be
        // relied on after the move.
        paths.push_back(photo.filePath);
        metadata.push_back(std::move(photo));
        writeThumbnail(paths.back(), i % 3);
    }
    // From here on ids[i], paths[i] and the look i % 3 are taken to mean the same photo, so the
    // ids must come back one per record and in the order of ingest.
    const std::vector<int64_t> ids = QCoro::waitFor(coreapi::ingestMetadataWithResult(std::move(metadata))).imageIds;
    std::vector<coreapi::ImageEmbeddingRecord> records;
    for (size_t i = 0; i < ids.size(); ++i) {
        std::vector<float> vector(kProbeDimension, 0.01f);
        // Negatives get their large component at index 0 and positives at index 1. The only
        // non-zero weight below is 14 at index 0, so the weighted sums are 14 for a negative and
        // 0.14 for a positive.
        vector[i % 3 == 2 ? 1 : 0] = 1.0f;
        coreapi::ImageEmbeddingRecord record;
        record.imageId = ids[i];
        record.modelName = kSearchModelName;
        record.modelVersion = kSearchModelVersion;
        record.preprocessingVersion = kSearchPreprocessingVersion;
        record.embeddingDimension = static_cast<uint32_t>(kProbeDimension);
        // The vector is stored as the raw bytes of its floats, four to each, in the machine's own
        // byte order.
        record.vector.resize(vector.size() * 4);
        std::memcpy(record.vector.data(), vector.data(), record.vector.size());
        records.push_back(std::move(record));
    }
    QCoro::waitFor(coreapi::upsertImageEmbeddings(std::move(records), {}));
    std::printf("setup: %d photos with thumbnails and embeddings in %.1f s\n", photos, secondsSince(setupStart));

    std::vector<double> weights(kProbeDimension, 0.0);
    weights[0] = 14.0;
    const int lanes = negativeLaneLimit();

    // The engine alone: decode and detect each thumbnail on `lanes` threads.
    std::atomic<size_t> next{0};
    std::atomic<int> found{0};
    const Clock::time_point aloneStart = Clock::now();
    std::vector<std::thread> threads;
    for (int lane = 0; lane < lanes; ++lane)
        threads.emplace_back([&] {
            // The shared counter hands each index to exactly one thread, and a thread that
            // finishes early takes more. Each thread stops at the first index past the end.
            for (size_t i = next++; i < paths.size(); i = next++) {
                // This part does not read the stored embeddings, so the probe score is given
                // directly: high for the two negative looks, low for the positive one.
                const NegativeDetectionInput input{.id = ids[i], .filePath = paths[i], .probeScore = i % 3 == 2 ? -6.4 : 7.5};
                const NegativeDetectionDraft draft = analyzeCachedThumbnail(
                    input, [](const std::string& p) { return ThumbnailCacheBuilder::loadCachedThumbnail(p); },
                    [](const platform::RgbImageView& image, const editing::NegativeDetectionMetadata& m) {
                        return editing::NegativeDetector::detect(image, m);
                    });
                // A draft with any keyword counts as found, which gives a number to set beside the
                // service's detected count.
                if (!draft.keywords.empty())
                    ++found;
            }
        });
    for (std::thread& thread : threads)
        thread.join();
    const double alone = secondsSince(aloneStart);

    // The whole pass through the service.
    platform::Preferences preferences(root / "preferences.json");
    OperationLogNotifier notifier;
    NewJobAdmission admission;
    CullingProgressTracker culling(notifier, {});
    OperationLogRecorder recorder(notifier, admission, culling);
    NegativeDetectionServiceSettings settings;
    settings.run.probeWeights = weights;
    std::string tally;
    // The prefix test keeps the latest tally line and drops other output. The lambda holds tally
    // by reference, so tally is declared before the service that calls it.
    settings.print = [&tally](const std::string& line) {
        if (line.rfind("[negative tally]", 0) == 0)
            tally = line;
    };
    NegativeDetectionService service(preferences, recorder, {}, settings);
    // Recovery is completed before the clock starts, so it does not count towards the pass.
    service.completeLaunchRecovery();
    const Clock::time_point passStart = Clock::now();
    service.start(NegativeDetectionScope::wholeCatalogue(), true);
    // The main thread keeps delivering events while it waits, for up to 20 ms a call; if it simply
    // blocked, work queued to this thread would never run and the loop could wait forever.
    while (service.isRunning())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    const double pass = secondsSince(passStart);

    std::printf("lanes: %d\n", lanes);
    std::printf("engine alone: %d thumbnails in %.2f s, %.1f photos/s (%d found)\n", photos, alone, photos / alone,
                found.load());
    std::printf("pass: %lld checked in %.2f s, %.1f photos/s (%lld found)\n",
                static_cast<long long>(service.processedCount()), pass, double(service.processedCount()) / pass,
                static_cast<long long>(service.detectedCount()));
    std::printf("%s\n", tally.c_str());
    // The overload with an error code does not throw when something cannot be deleted, so a failed
    // cleanup does not turn a finished benchmark into a crash.
    std::error_code ignored;
    std::filesystem::remove_all(root, ignored);
    return 0;
}
