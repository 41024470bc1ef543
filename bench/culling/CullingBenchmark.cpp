// Times the culling pass's work on cached thumbnails: focus and subject analysis, comparison
// prints and comparisons, beside a plain decode of the same thumbnails, in photos per second.
// Usage: CullingBenchmark [count] [folder] [rounds]. The thumbnails are crops of the face-api demo
// photos written into the thumbnail cache under `folder` (kept for reuse) or a temporary one.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <QCoreApplication>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <qcoro/qcorotask.h>

#include "EditingCore/Analysis/FocusPixelMath.h"
#include "app/culling/ComparisonPrint.h"
#include "app/culling/FocusAnalysisRunner.h"
#include "app/culling/FocusComputation.h"
#include "app/culling/LocalCullingVision.h"
#include "app/culling/SimilarPhotoGrouping.h"
#include "app/culling/SimilarPhotoRunner.h"
#include "app/ovelmerecore/OvelmereCoreApi.h"
#include "app/thumbnails/cache/ThumbnailCacheBuilder.h"
#include "platform/imageio/ImageWriter.h"
#include "platform/ml/ModelStore.h"
#include "bench/BenchLoad.h"
#include "platform/testing/TempDir.h"

using namespace ovelmere;
using bench::median;
using bench::printLoad;

namespace {

using Clock = std::chrono::steady_clock;

// Gives photo `index` its name, such as /bench/roll/IMG_00007.jpg for 7. No photo is written at
// that path: it serves as the key from which the cached thumbnail is found, so the writing,
// decoding, printing and cataloguing steps must all take their paths from here to meet the same
// thumbnail.
std::string photoPath(int index)
{
    char name[64];
    std::snprintf(name, sizeof name, "/bench/roll/IMG_%05d.jpg", index);
    return name;
}

// Runs `work(index)` for every index on `lanes` threads; the seconds it took.
double timed(int count, int lanes, const std::function<void(int)>& work)
{
    std::atomic<int> next = 0;
    const auto start = Clock::now();
    std::vector<std::thread> threads;
    for (int lane = 0; lane < lanes; ++lane)
        threads.emplace_back([&] {
            // The shared counter hands each index to one lane, and a lane that finishes early
            // simply takes the next, so slow photos do not hold up the others. Each lane stops at
            // its first index past the end.
            for (int index = next++; index < count; index = next++)
                work(index);
        });
    // Joining comes before the clock is read, so the time covers the slowest lane, and before the
    // return, because the lanes hold references to `next` and `work`.
    for (auto& thread : threads)
        thread.join();
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// OpenCV keeps pixels as blue, green, red; the image writer is given red, green, blue, alpha, so
// the channels are reordered and an opaque alpha added before the copy.
platform::RasterImage toRaster(const cv::Mat& bgr)
{
    cv::Mat rgba;
    cv::cvtColor(bgr, rgba, cv::COLOR_BGR2RGBA);
    platform::RasterImage image = platform::RasterImage::make(rgba.cols, rgba.rows, platform::PixelType::uint8);
    // Rows are copied one by one through each image's own row address, so the two may differ in
    // the padding at the end of a row.
    for (int y = 0; y < rgba.rows; ++y)
        std::copy(rgba.ptr<uint8_t>(y), rgba.ptr<uint8_t>(y) + rgba.cols * 4, image.pixel<uint8_t>(0, y));
    return image;
}

// Writes the thumbnails that are not in the cache yet: crops of the demo photos, moved a little
// from one photo to the next, so that runs of frames look alike.
bool writeThumbnails(int count, int lanes)
{
    std::vector<cv::Mat> sources;
    for (int i = 1; i <= 6; ++i) {
        cv::Mat photo = cv::imread(std::string(OVELMERE_FACE_API_DEMO) + "/sample" + std::to_string(i) + ".jpg");
        if (photo.empty())
            return false;
        // Brings the photos to one width, 720, keeping their proportions; the crop windows below
        // count on that width.
        cv::resize(photo, photo, cv::Size(720, int(720.0 * photo.rows / photo.cols)), 0, 0, cv::INTER_AREA);
        sources.push_back(photo);
    }
    // 120 distinct thumbnails (6 photos × 20 frames); the rest are hard links to them, so that a
    // large set takes little disk space while every path is still a photo of its own.
    constexpr int kDistinct = 120;
    std::atomic<int> written = 0;
    const auto write = [&](int index) {
        const auto cached = ThumbnailCacheBuilder::cacheURL(photoPath(index));
        // A thumbnail left by an earlier run is kept as it is, which makes a second run on the
        // same folder start quickly. It is not counted in `written`, so it shows up as reused.
        if (std::filesystem::exists(cached))
            return;
        std::filesystem::create_directories(cached.parent_path());
        if (index >= kDistinct) {
            std::error_code error;
            // Index 245 links to the thumbnail of 245 % 120 = 5, which must already exist. The
            // error code keeps a refused link, as on a file system without hard links, from
            // throwing; the lane then goes on to write a real image below.
            std::filesystem::create_hard_link(ThumbnailCacheBuilder::cacheURL(photoPath(index % kDistinct)), cached, error);
            if (!error) {
                ++written;
                return;
            }
        }
        // Twenty consecutive indices share a photo and differ by their step. Index 45 takes the
        // source at 45 / 20 % 6 = 2 with step 5, so its window starts at (25, 15).
        const cv::Mat& source = sources[size_t(index / 20 % 6)];
        const int step = index % 20;
        // The window stays inside the photo at the largest step: with step 19 it starts at x = 67
        // and is 720 - 80 = 640 wide, ending at 707; downwards it ends 31 rows above the bottom
        // edge. A larger step or more frames per photo would need a larger margin.
        const cv::Rect window(10 + step * 3, 10 + step, source.cols - 80, source.rows - 60);
        cv::Mat thumbnail;
        cv::resize(source(window), thumbnail, cv::Size(640, int(640.0 * window.height / window.width)), 0, 0,
                   cv::INTER_AREA);
        platform::writeImage(toRaster(thumbnail), cached, {.format = platform::ImageFileFormat::png});
        ++written;
    };
    // Two passes, and the order matters: the first writes the distinct images, the second visits
    // all indices, skips those and links the rest to them. In one pass a lane could try to link to
    // an image that another lane had not written yet.
    timed(std::min(count, kDistinct), lanes, write);
    timed(count, lanes, write);
    std::printf("thumbnails: %d written, %d reused\n", written.load(), count - written.load());
    return true;
}

// Catalogues the `count` benchmark photos in a fresh catalogue; false when the core refuses.
bool catalogueBenchPhotos(int count, const std::filesystem::path& catalogue)
{
    auto opening = coreapi::initializeCatalogue(catalogue.string());
    if (!QCoro::waitFor(opening))
        return false;
    // Photos go in by batches of up to 1000: a count of 2500 gives 0 to 999, 1000 to 1999 and 2000
    // to 2499. A batch that yields no image ids ends the run.
    for (int first = 0; first < count; first += 1000) {
        std::vector<coreapi::ImageMetadata> batch;
        for (int index = first; index < std::min(count, first + 1000); ++index) {
            coreapi::ImageMetadata photo;
            photo.filePath = photoPath(index);
            photo.fileName = std::filesystem::path(photo.filePath).filename().string();
            photo.fileExtension = "jpg";
            photo.fileSize = 1000;
            // Capture times lie two seconds apart in index order, the same times the comparison
            // features are given in main.
            photo.createdTimestamp = 1700000000 + 2 * int64_t(index);
            photo.modifiedTimestamp = photo.createdTimestamp;
            batch.push_back(std::move(photo));
        }
        auto ingesting = coreapi::ingestMetadataWithResult(std::move(batch));
        if (QCoro::waitFor(ingesting).imageIds.empty())
            return false;
    }
    return true;
}

// A whole focus pass as culling runs it over the catalogue (work set pages, chunks in lanes with
// the job's current photo recorded, one write per chunk); the seconds and the rows written.
std::pair<double, uint64_t> timedPass(FocusPhotoAnalysis analysis, const std::string& runId)
{
    // The job is created before the clock starts, so its cost is not part of the pass.
    auto creating = coreapi::createAnalysisJob("focus_quality", "whole_catalogue", std::nullopt,
                                               kFocusAlgorithmVersion, runId, 0);
    const auto job = QCoro::waitFor(creating);
    // Without a job the pass reports zero seconds and zero rows, which main prints as a rate of
    // 0.0 and does not treat as a failure.
    if (!job)
        return {0, 0};
    FocusRunnerInput input;
    input.job = *job;
    input.analysis = std::move(analysis);
    const auto start = Clock::now();
    auto running = FocusAnalysisRunner::run(std::move(input));
    const FocusAnalysisRunnerCompletion completion = QCoro::waitFor(running);
    return {std::chrono::duration<double>(Clock::now() - start).count(), completion.updatedCount};
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    // Text that is not a number reads as 0 and is raised to 1, so there is at least one photo; the
    // same holds for the rounds.
    const int count = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5000;
    const int rounds = argc > 3 ? std::max(1, std::atoi(argv[3])) : 3;
    // Declared out here so that the temporary folder outlives the branch that makes it and stays
    // until main returns.
    std::optional<testing::TempDir> temporary;
    std::filesystem::path folder;
    if (argc > 2) {
        folder = argv[2];
        std::filesystem::create_directories(folder);
    } else {
        temporary.emplace();
        folder = temporary->path();
    }
    // Points the user cache folder at the benchmark's own, so the thumbnails stay apart from the
    // user's. It must come before the first cache path is asked for and before any lanes start, as
    // changing the environment while other threads read it is not safe.
    setenv("XDG_CACHE_HOME", folder.c_str(), 1);
    const int analysisLanes = FocusAnalysisRunner::focusAnalysisLaneCount();
    const int printLanes = SimilarPhotoRunner::printLaneCount(SimilarPhotoRunner::activeProcessorCount(), count);
    if (!writeThumbnails(count, std::max(analysisLanes, 4))) {
        std::fprintf(stderr, "The face-api demo photos are missing: run scripts/setup.\n");
        return 1;
    }
    std::printf("%d thumbnails, %d analysis lanes, %d print lanes\n", count, analysisLanes, printLanes);

    printLoad("start");
    // The decode and the analysis in turn, `rounds` times; their medians are compared.
    const auto vision = makeLocalCullingVision(platform::modelsFolderBesideProgram());
    std::atomic<int64_t> decoded = 0, complete = 0, faces = 0;
    std::vector<double> decodeRuns, analysisRuns;
    for (int round = 0; round < rounds; ++round) {
        // The counters start again in each round, so the totals printed at the end are those of
        // the last round and not a sum over the rounds.
        decoded = 0;
        // Decode and analysis use the same number of lanes, which is what makes their ratio
        // meaningful.
        decodeRuns.push_back(timed(count, analysisLanes, [&](int index) {
            if (FocusMeasure::loadThumbnailImage(photoPath(index)))
                ++decoded;
        }));
        complete = 0;
        faces = 0;
        analysisRuns.push_back(timed(count, analysisLanes, [&](int index) {
            const auto draft = FocusMeasure::makeFocusAnalysisDraft(
                index, kFocusAlgorithmVersion, FocusMeasure::computeFocus(photoPath(index), *vision));
            // The comparison adds 1 for a complete draft and 0 for any other.
            complete += draft.status == "complete";
            faces += int64_t(draft.faceObservations.size());
        }));
        std::printf("round %d: plain decode %.2f s, focus analysis %.2f s: %.2fx the decode time\n", round + 1,
                    decodeRuns.back(), analysisRuns.back(), analysisRuns.back() / decodeRuns.back());
    }
    const double decodeSeconds = median(decodeRuns), analysisSeconds = median(analysisRuns);

    // Where the analysis time goes: each request of the analysis layer alone, then the Laplacian
    // measures, on the analysis lanes over thumbnails decoded beforehand (the distinct ones, reused).
    std::vector<platform::RasterImage> distinct;
    // A thumbnail that does not decode is left out, so the list may be shorter than 120; the code
    // below therefore wraps by the list's real size.
    for (int index = 0; index < std::min(count, 120); ++index)
        if (auto image = FocusMeasure::loadThumbnailImage(photoPath(index)))
            distinct.push_back(std::move(*image));
    std::vector<std::pair<std::string, double>> split;
    // The wrap divides by the list's size, so an empty list must skip this part; the report then
    // has no "alone" rows.
    if (!distinct.empty()) {
        // The view points into the decoded image and copies no pixels, so `distinct` must not
        // change while the lanes run.
        const auto viewOf = [&distinct](int index) {
            const platform::RasterImage& image = distinct[size_t(index) % distinct.size()];
            return platform::RgbImageView{image.bytes.data(), image.width, image.height, image.rowBytes(), 4};
        };
        using Kind = platform::VisionRequestKind;
        // Landmarks are requested together with the rectangles, so their own cost is roughly the
        // second row less the first: 3.0 s and 4.5 s would leave about 1.5 s.
        const std::pair<const char*, std::vector<Kind>> requests[] = {
            {"face rectangles", {Kind::faceRectangles}},
            {"face rectangles + landmarks", {Kind::faceRectangles, Kind::faceLandmarks}},
            {"salient objects", {Kind::saliency}},
            {"cat faces", {Kind::animals}},
        };
        for (const auto& [name, kinds] : requests)
            split.emplace_back(name, timed(count, analysisLanes, [&](int index) { vision->perform(viewOf(index), kinds); }));
        split.emplace_back("grey raster + Laplacian", timed(count, analysisLanes, [&](int index) {
            const platform::RasterImage& image = distinct[size_t(index) % distinct.size()];
            if (const auto raster = FocusMeasure::greyRaster(image))
                editing::FocusPixelMath::laplacianVariance(raster->pixels, raster->width, raster->height);
        }));
    }

    std::vector<SimilarPhotoRunner::Feature> features;
    // Sized beforehand so that each lane fills the slot of its own index without a lock; appending
    // from several lanes would not be possible. A photo without a print leaves its slot as
    // default-constructed and is not counted in `printed`.
    features.resize(size_t(count));
    std::atomic<int64_t> printed = 0;
    const double printSeconds = timed(count, printLanes, [&](int index) {
        coreapi::SimilarPhotoCandidate candidate;
        candidate.id = index + 1;
        candidate.filePath = photoPath(index);
        candidate.directoryPath = "/bench/roll";
        candidate.cameraModel = "Bench";
        auto [print, failure] = ComparisonPrints::makeComparisonPrint(candidate);
        if (!print)
            return;
        ++printed;
        features[size_t(index)] = {index, candidate, 1700000000 + 2 * int64_t(index), std::move(*print)};
    });

    // The planning runs on one thread and outside the timed comparison.
    const auto units = SimilarPhotoWorkUnits::planWorkUnits(features);
    std::atomic<int64_t> comparisons = 0, members = 0;
    const double compareSeconds = timed(int(units.size()), printLanes, [&](int index) {
        const SimilarPhotoRunner::WorkUnit& unit = units[size_t(index)];
        // The slice runs on to `expandedEnd`, while the anchors stop at `anchorEnd`. With 100, 200
        // and 250 as start, anchor end and expanded end, 150 features are passed and the 100 ids
        // from 101 to 200 are anchors. Copying the slice is part of the measured time.
        const std::vector<SimilarPhotoRunner::Feature> slice(features.begin() + unit.anchorStart,
                                                             features.begin() + unit.expandedEnd);
        std::set<int64_t> anchors;
        for (int64_t i = unit.anchorStart; i < unit.anchorEnd; ++i)
            anchors.insert(features[size_t(i)].candidate.id);
        const auto compared = SimilarPhotoGrouping::compareWorkUnit(slice, anchors);
        comparisons += compared.comparisonCount;
        members += int64_t(compared.members.size());
    });

    // The pass over a catalogue: first with an analysis that costs nothing (what the lanes, the
    // job records and the writes cost), then with the real one.
    testing::TempDir catalogueFolder;
    // Each pass gets a catalogue file of its own, so the second does not find the rows the first
    // has written.
    if (!catalogueBenchPhotos(count, catalogueFolder.path() / "empty-pass.db")) {
        std::fprintf(stderr, "The benchmark catalogue could not be made.\n");
        return 1;
    }
    // Each candidate gets the same fixed draft and no thumbnail is read here, so what is timed is
    // the machinery around the analysis. Taking this time from the real pass below shows roughly
    // what the analysis adds.
    const auto [emptyPassSeconds, emptyPassWritten] = timedPass(
        [](const coreapi::FocusAnalysisCandidate& candidate) {
            FocusAnalysisDraft draft;
            draft.id = candidate.id;
            draft.status = "complete";
            draft.focusScore = 10;
            draft.focusBasis = "whole_image";
            draft.focusWholeImageScore = 10;
            draft.faceCount = 0;
            return draft;
        },
        "BENCH-EMPTY");
    if (!catalogueBenchPhotos(count, catalogueFolder.path() / "pass.db")) {
        std::fprintf(stderr, "The benchmark catalogue could not be made.\n");
        return 1;
    }
    // Holding `vision` by reference is sound because timedPass waits for the run to finish before
    // it returns.
    const auto [passSeconds, passWritten] = timedPass(
        [&vision](const coreapi::FocusAnalysisCandidate& candidate) {
            return FocusMeasure::makeFocusAnalysisDraft(candidate.id, kFocusAlgorithmVersion,
                                                        FocusMeasure::computeFocus(candidate.filePath, *vision));
        },
        "BENCH-PASS");

    printLoad("end");
    // Photos per second whatever was timed, so the comparison row too is per photo and not per
    // work unit or pair. Zero seconds gives 0 and avoids a division by zero.
    const auto rate = [count](double seconds) { return seconds > 0 ? count / seconds : 0.0; };
    // The medians are those of the decode and the analysis; the rows for single requests, prints,
    // comparisons and passes come from one run each.
    std::printf("medians of %d rounds:\n", rounds);
    std::printf("plain decode:     %7.2f s  %8.1f photos/s  (%lld decoded)\n", decodeSeconds, rate(decodeSeconds),
                static_cast<long long>(decoded.load()));
    std::printf("focus analysis:   %7.2f s  %8.1f photos/s  (%lld complete, %lld faces)  %.2fx the decode time\n",
                analysisSeconds, rate(analysisSeconds), static_cast<long long>(complete.load()),
                static_cast<long long>(faces.load()), analysisSeconds / decodeSeconds);
    for (const auto& [name, seconds] : split)
        std::printf("  alone, %-30s %6.2f s  %.2fx the decode time\n", (name + ":").c_str(), seconds,
                    seconds / decodeSeconds);
    std::printf("comparison print: %7.2f s  %8.1f photos/s  (%lld prints)  %.1fx the decode time\n", printSeconds,
                rate(printSeconds), static_cast<long long>(printed.load()), printSeconds / decodeSeconds);
    std::printf("comparison:       %7.2f s  %8.1f photos/s  (%zu units, %lld pairs, %lld member rows)\n", compareSeconds,
                rate(compareSeconds), units.size(), static_cast<long long>(comparisons.load()),
                static_cast<long long>(members.load()));
    std::printf("pass, no analysis: %6.2f s  %8.1f photos/s  (%llu written)\n", emptyPassSeconds,
                rate(emptyPassSeconds), static_cast<unsigned long long>(emptyPassWritten));
    std::printf("pass, analysis:   %7.2f s  %8.1f photos/s  (%llu written)  %.1fx the decode time\n", passSeconds,
                rate(passSeconds), static_cast<unsigned long long>(passWritten), passSeconds / decodeSeconds);
    return 0;
}
