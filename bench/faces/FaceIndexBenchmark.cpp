// FaceIndexBenchmark [copies] [rounds]: the face-api demo photos as 800-pixel thumbnails in the
// thumbnail cache, `copies` times each. Each round times a plain OpenCV decode of every thumbnail
// on the embedding lanes, then the face index build as the program runs it: face detection as the
// culling analysis asks for it, on its lanes, then the embedding pass (groups, lanes, build slot,
// one decode per photo, crop, embed). Prints the medians and, for one lane, each step of the
// embedding pass alone; then the cosines of each face with itself in a resized, re-encoded copy
// and with every other face.
#include <algorithm>
#include <array>
#include <cmath>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <thread>
#include <vector>

#include <QGuiApplication>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <qcoro/qcorotask.h>

#include "app/faces/FaceCrop.h"
#include "app/faces/FaceEmbedder.h"
#include "app/faces/FaceEmbeddingPass.h"
#include "app/infrastructure/queues/AdmissionDeadline.h"
#include "app/culling/FocusAnalysisRunner.h"
#include "app/culling/FocusComputation.h"
#include "app/culling/LocalCullingVision.h"
#include "app/thumbnails/cache/ThumbnailCacheBuilder.h"
#include "platform/ml/ModelStore.h"
#include "bench/BenchLoad.h"
#include "platform/testing/TempDir.h"
#include "platform/vision/FaceRectangleDetector.h"

using namespace ovelmere;
using bench::median;
using bench::printLoad;
using Clock = std::chrono::steady_clock;

namespace {

// The steady clock never steps back when the system time is set, so an interval cannot come out
// negative.
double secondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Runs `work(index)` for every index on `lanes` threads; the seconds it took.
double timed(int count, int lanes, const std::function<void(int)>& work)
{
    // The lanes share one counter, and each atomic increment hands an index to exactly one thread.
    // A lane that finishes early takes the next index, so slow photos do not leave the others
    // idle.
    std::atomic<int> next = 0;
    // The clock starts before the threads are made and is read after the last join, so starting
    // and joining them counts in every figure.
    const Clock::time_point start = Clock::now();
    std::vector<std::thread> threads;
    for (int lane = 0; lane < lanes; ++lane)
        threads.emplace_back([&] {
            for (int index = next++; index < count; index = next++)
                work(index);
        });
    // The lambdas hold references to the counter and to `work`, and destroying a joinable thread
    // ends the program, so every thread is joined before returning.
    for (std::thread& thread : threads)
        thread.join();
    return secondsSince(start);
}

// One distinct demo photo. `faces` stays empty through the timed runs; main fills it afterwards,
// for the cosine part.
struct Thumbnail {
    std::filesystem::path file;
    cv::Mat rgb;
    std::vector<platform::VisionRect> faces;
};

// Scales to the given width and keeps the aspect ratio, with the height truncated: 1200 × 900 at
// width 800 becomes 800 × 600. OpenCV reads images as BGR, while the detector and QImage are given
// RGB here, so the channels are swapped once at this point.
cv::Mat thumbnailOf(const cv::Mat& bgr, int width)
{
    cv::Mat resized, rgb;
    cv::resize(bgr, resized, cv::Size(width, int(double(width) * bgr.rows / bgr.cols)), 0, 0, cv::INTER_AREA);
    cv::cvtColor(resized, rgb, cv::COLOR_BGR2RGB);
    return rgb;
}

// Swaps the channels back, because imwrite expects BGR; it picks the format from the file's
// extension.
void save(const cv::Mat& rgb, const std::filesystem::path& file)
{
    cv::Mat bgr;
    cv::cvtColor(rgb, bgr, cv::COLOR_RGB2BGR);
    cv::imwrite(file.string(), bgr);
}

// Crops one face and embeds it. An empty vector stands for both a crop that could not be made and
// an unusable embedding; `cosine` then gives 0 for it.
std::vector<float> embed(const faces::FaceEmbedder& embedder, const cv::Mat& rgb, const platform::VisionRect& box)
{
    // The QImage wraps the matrix's memory without a copy, so `rgb` must outlive it. The row step
    // is passed because Qt would otherwise assume rows padded to four bytes.
    const QImage picture(rgb.data, rgb.cols, rgb.rows, int(rgb.step), QImage::Format_RGB888);
    const auto crop = faces::prepareFaceCrop(picture, embedder.metadata().inputSize,
                                             QRectF(box.x, box.y, box.width, box.height));
    if (!crop)
        return {};
    faces::FaceEmbeddingOutcome outcome = embedder.embedding(crop->image);
    return outcome.isUsable() ? outcome.vector : std::vector<float>{};
}

// This is a plain dot product, which equals the cosine only because the embedder returns vectors
// of unit length. The raw output of the net would need dividing by both lengths first.
double cosine(const std::vector<float>& a, const std::vector<float>& b)
{
    double sum = 0;
    for (size_t i = 0; i < a.size() && i < b.size(); ++i)
        sum += double(a[i]) * double(b[i]);
    return sum;
}

// Closest box in `candidates` to `box`, by centre distance.
size_t nearest(const std::vector<platform::VisionRect>& candidates, const platform::VisionRect& box)
{
    // An empty candidate list also returns 0, which is then no valid index, so the caller checks
    // for that first. Squared distances order the same way as distances, so no root is taken, and
    // on a tie the earlier box wins.
    size_t best = 0;
    double bestDistance = 1e9;
    for (size_t i = 0; i < candidates.size(); ++i) {
        const double dx = (candidates[i].x + candidates[i].width / 2) - (box.x + box.width / 2);
        const double dy = (candidates[i].y + candidates[i].height / 2) - (box.y + box.height / 2);
        if (dx * dx + dy * dy < bestDistance) {
            bestDistance = dx * dx + dy * dy;
            best = i;
        }
    }
    return best;
}

// The runs of one lane configuration, each round in turn: the plain decode, then the build.
struct Runs {
    // The vectors gain one entry per round, for the medians. `whole` is detection plus embedding
    // and leaves out the plain decode, which is only the yardstick.
    std::vector<double> decode, detect, embed, whole;
    // These are overwritten each round, so they hold the last round's values.
    int64_t faces = 0, embedded = 0, lanes = 0;
};

// Holds only references, so the lists and the vision handler must outlive it. `photos` repeats the
// distinct thumbnails in order, which lets photo i share the pixels of decoded[i %
// decoded.size()].
struct BuildSetup {
    const std::vector<std::string>& photos;
    const std::vector<platform::RasterImage>& decoded;  // the distinct thumbnails, as the analysis holds them
    platform::VisionRequestHandler& vision;
};

// `processors` reaches only the embedding pass, which derives its own lane count from it; the
// other two lane counts are used as given.
Runs measure(const BuildSetup& setup, int decodeLanes, int detectionLanes, int64_t processors, int rounds)
{
    Runs runs;
    const auto count = int(setup.photos.size());
    // Gives a view into the decoded image without copying it. With six distinct thumbnails, photo
    // 13 uses image 1. The last argument is the four channels per pixel.
    const auto viewOf = [&setup](int index) {
        const platform::RasterImage& image = setup.decoded[size_t(index) % setup.decoded.size()];
        return platform::RgbImageView{image.bytes.data(), image.width, image.height, image.rowBytes(), 4};
    };
    for (int round = 0; round < rounds; ++round) {
        // The reference: a plain OpenCV decode of every thumbnail.
        std::atomic<int64_t> plain = 0;
        // The number of thumbnails that decoded is printed with the round, so a missing or
        // unreadable cache file shows up as a count below the number of photos.
        runs.decode.push_back(timed(count, decodeLanes, [&](int index) {
            plain += !cv::imread(ThumbnailCacheBuilder::cacheURL(setup.photos[size_t(index)]).string(), cv::IMREAD_COLOR)
                          .empty();
        }));

        // Detection as the culling analysis asks for faces, on its lanes.
        std::vector<std::vector<platform::FaceObservation>> found(setup.photos.size());
        // `found` is sized beforehand and each lane writes only the slot of its own index, so no
        // lock is needed. All lanes share the one vision handler.
        runs.detect.push_back(timed(count, detectionLanes, [&](int index) {
            const platform::VisionRequestKind kinds[] = {platform::VisionRequestKind::faceRectangles};
            found[size_t(index)] = setup.vision.perform(viewOf(index), kinds).results.faceRectangles;
        }));

        // The embedding pass as the face index build runs it: groups, lanes, build slot, one
        // decode per photo, crop and embed.
        std::vector<faces::FaceIndexObservationSnapshot> observations;
        std::vector<faces::FaceIndexSourceSnapshot> sources;
        // Photo ids start at 1 and a face's id is the photo id times 100 plus its position: the
        // second face of photo 3 is 301. The ids stay unique as long as a photo has fewer than 100
        // faces.
        for (size_t index = 0; index < setup.photos.size(); ++index) {
            const auto id = int64_t(index) + 1;
            sources.push_back({id, setup.photos[index]});
            for (size_t face = 0; face < found[index].size(); ++face) {
                const platform::VisionRect& box = found[index][face].boundingBox;
                observations.push_back({id * 100 + int64_t(face), id, id, uint32_t(face),
                                        QRectF(box.x, box.y, box.width, box.height)});
            }
        }
        // The count is taken before the list is moved into the pass below. The clock starts only
        // after the snapshots are built, so preparing them is not timed.
        runs.faces = int64_t(observations.size());
        const Clock::time_point embedding = Clock::now();
        auto pass = faces::runEmbeddingPass(std::move(observations), std::move(sources), nullptr, {}, {},
                                            {.activeProcessors = processors});
        // waitFor spins an event loop until the coroutine finishes, which is why main creates the
        // Qt application before anything else.
        const faces::FaceIndexBuildDraft draft = QCoro::waitFor(pass);
        runs.embed.push_back(secondsSince(embedding));
        runs.embedded = int64_t(draft.embeddings.size());
        runs.lanes = draft.laneCount;
        // The two stages are timed apart and added, so building the snapshots between them is left
        // out. A plain decode of 2 s beside a whole build of 8 s prints as 0.25x.
        runs.whole.push_back(runs.detect.back() + runs.embed.back());
        std::printf("  round %d: plain decode %.2f s (%lld); detection %.2f s (%lld faces); crop + embed %.2f s "
                    "(%lld embedded); whole build %.2f s: %.2fx the decode rate\n",
                    round + 1, runs.decode.back(), static_cast<long long>(plain.load()), runs.detect.back(),
                    static_cast<long long>(runs.faces), runs.embed.back(), static_cast<long long>(runs.embedded),
                    runs.whole.back(), runs.decode.back() / runs.whole.back());
    }
    return runs;
}

// `count` is the number of thumbnails, copies included: 240 in 2 s gives 120 thumbnails/s. The
// face rates divide the last round's face counts by the median time.
void printMedians(const Runs& runs, int count)
{
    const double decode = median(runs.decode), detect = median(runs.detect);
    const double embed = median(runs.embed), whole = median(runs.whole);
    std::printf("  median plain decode: %6.2f s  %7.1f thumbnails/s\n", decode, count / decode);
    std::printf("  median detection:    %6.2f s  %7.1f thumbnails/s  %7.1f faces/s\n", detect, count / detect,
                double(runs.faces) / detect);
    std::printf("  median crop + embed: %6.2f s  %7.1f thumbnails/s  %7.1f faces/s\n", embed, count / embed,
                double(runs.embedded) / embed);
    std::printf("  median whole build:  %6.2f s  %7.1f thumbnails/s  %.2fx the plain decode rate\n", whole,
                count / whole, decode / whole);
}

// Where the one-lane build's time goes: each step of the embedding pass alone over the same
// thumbnails and faces (the pass's own decode, the crops, the recognition net), and its groups
// one after another on one thread, beside the plain decode's `decodeSeconds`.
void printSplit(const BuildSetup& setup, const faces::FaceEmbedder& embedder, double decodeSeconds)
{
    const auto count = int(setup.photos.size());
    const size_t distinct = setup.decoded.size();
    // Boxes, pictures and crops are prepared untimed, once per distinct thumbnail, so that each
    // timed step below finds its input ready and measures its own work alone.
    std::vector<std::vector<QRectF>> boxes(distinct);
    std::vector<QImage> pictures(distinct);
    std::vector<std::vector<QImage>> crops(distinct);
    const int64_t side = embedder.metadata().inputSize;
    for (size_t index = 0; index < distinct; ++index) {
        const platform::RasterImage& image = setup.decoded[index];
        const platform::VisionRequestKind kinds[] = {platform::VisionRequestKind::faceRectangles};
        for (const platform::FaceObservation& face :
             setup.vision.perform({image.bytes.data(), image.width, image.height, image.rowBytes(), 4}, kinds)
                 .results.faceRectangles)
            boxes[index].emplace_back(face.boundingBox.x, face.boundingBox.y, face.boundingBox.width,
                                      face.boundingBox.height);
        // The first `distinct` photos are the first copy of each thumbnail, so the same index fits
        // both lists. A thumbnail that fails to decode leaves a null picture in its slot.
        pictures[index] = faces::decodeThumbnail(ThumbnailCacheBuilder::cacheURL(setup.photos[index])).value_or(QImage());
        for (const QRectF& box : boxes[index])
            if (const auto crop = faces::prepareFaceCrop(pictures[index], side, box))
                crops[index].push_back(crop->image);
    }
    // Each copy has its own cache file, so this reads and decodes `count` files rather than the
    // distinct few.
    const double decode = timed(count, 1, [&](int index) {
        faces::decodeThumbnail(ThumbnailCacheBuilder::cacheURL(setup.photos[size_t(index)]));
    });
    const double crop = timed(count, 1, [&](int index) {
        for (const QRectF& box : boxes[size_t(index) % distinct])
            faces::prepareFaceCrop(pictures[size_t(index) % distinct], side, box);
    });
    // The embeddings are thrown away; only the time counts. The crops already exist, so neither
    // decoding nor cropping is included.
    const double net = timed(count, 1, [&](int index) {
        for (const QImage& image : crops[size_t(index) % distinct])
            embedder.embedding(image);
    });
    // The same groups through embedGroup on one thread: the pass without its lanes, slot and hops.
    std::vector<faces::FaceIndexWorkGroup> groups;
    // Builds one group per photo, with ids numbered as in `measure`, before the clock starts.
    for (int index = 0; index < count; ++index) {
        const int64_t id = index + 1;
        const std::vector<QRectF>& found = boxes[size_t(index) % distinct];
        faces::FaceIndexWorkGroup group{id, {}};
        for (size_t face = 0; face < found.size(); ++face)
            group.observations.push_back({id * 100 + int64_t(face), id, id, uint32_t(face), found[face]});
        groups.push_back(std::move(group));
    }
    // Nothing cancels this token, so every group runs to its end.
    const AdmissionCancellationToken running;
    const double direct = timed(count, 1, [&](int index) {
        faces::embedGroup(groups[size_t(index)], setup.photos[size_t(index)], running, {});
    });
    // These ratios are times over the plain decode time, so larger is slower: 3 s beside 2 s
    // prints 1.50x. The whole-build lines above divide the other way round and would print 0.67x.
    std::printf("  alone, embedGroup on one thread:    %6.2f s  %.2fx the plain decode time\n", direct,
                direct / decodeSeconds);
    std::printf("  alone, the pass's thumbnail decode: %6.2f s  %.2fx the plain decode time\n", decode,
                decode / decodeSeconds);
    std::printf("  alone, the face crops:              %6.2f s  %.2fx the plain decode time\n", crop, crop / decodeSeconds);
    std::printf("  alone, the recognition net:         %6.2f s  %.2fx the plain decode time\n", net, net / decodeSeconds);
}

}  // namespace

int main(int argc, char** argv)
{
    QGuiApplication application(argc, argv);
    // atoi gives 0 for text that is no number, and max raises zero and negative values to 1. The
    // default of 40 copies of six photos makes 240 thumbnails.
    const int copies = argc > 1 ? std::max(1, std::atoi(argv[1])) : 40;
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
    testing::TempDir folder;
    // Set before the first cacheURL call, so that the bench thumbnails go to the temporary folder
    // instead of the user's own cache. The final 1 replaces a value inherited from the
    // environment.
    setenv("XDG_CACHE_HOME", folder.path().c_str(), 1);
    const platform::ModelStore models(platform::modelsFolderBesideProgram());
    platform::FaceRectangleDetector detector(models);
    const auto embedder = faces::FaceEmbedder::load();
    if (!embedder) {
        std::fprintf(stderr, "The face recognition net is not in %s.\n", models.pathOf("").parent_path().c_str());
        return 1;
    }
    std::vector<Thumbnail> originals;
    for (int sample = 1; sample <= 6; ++sample) {
        // The folder of the demo photos is a string literal defined by the build. All six samples
        // must be readable, or the program stops with 1.
        const cv::Mat bgr = cv::imread(std::string(OVELMERE_FACE_API_DEMO) + "/sample" + std::to_string(sample) + ".jpg");
        if (bgr.empty())
            return 1;
        originals.push_back({folder / ("sample" + std::to_string(sample) + ".png"), thumbnailOf(bgr, 800), {}});
    }

    // The thumbnails, in the thumbnail cache under the photo paths the catalogue would give.
    std::vector<std::string> photos;
    // The copies must be the outer loop: photo i then shows original i % 6, which the modulo
    // lookups in `measure` and `printSplit` rely on.
    for (int round = 0; round < copies; ++round)
        for (size_t index = 0; index < originals.size(); ++index) {
            photos.push_back("/bench/faces/copy" + std::to_string(round) + "_" + std::to_string(index) + ".jpg");
            const auto cached = ThumbnailCacheBuilder::cacheURL(photos.back());
            std::filesystem::create_directories(cached.parent_path());
            save(originals[index].rgb, cached);
        }
    // What the culling analysis holds when it asks for faces: the program's own decode of each
    // distinct thumbnail (the copies are the same pixels).
    std::vector<platform::RasterImage> decoded;
    // Uses the first six paths, one per original, and has to follow the loop above that writes
    // their cache files.
    for (size_t index = 0; index < originals.size(); ++index) {
        auto image = FocusMeasure::loadThumbnailImage(photos[index]);
        if (!image)
            return 1;
        decoded.push_back(std::move(*image));
    }
    const auto vision = makeLocalCullingVision(platform::modelsFolderBesideProgram());
    // The setup and the views made from it point into `photos` and `decoded`, so neither list may
    // change from here on.
    const BuildSetup setup{photos, decoded, *vision};
    const auto count = int(photos.size());

    const auto processors = int64_t(std::thread::hardware_concurrency());
    const int detectionLanes = FocusAnalysisRunner::focusAnalysisLaneCount();
    // The plain decode later runs on this same number of lanes, so it and the embedding pass are
    // compared on equal terms.
    const auto embeddingLanes = int(faces::embeddingLaneCount(processors, photos.size()));
    std::printf("%d thumbnails (800 px PNG), %d rounds\n", count, rounds);
    printLoad("start");
    // One lane throughout (three processors give the embedding pass one lane).
    std::printf("one lane:\n");
    const Runs oneLane = measure(setup, 1, 1, 3, rounds);
    printMedians(oneLane, count);
    // Needs the one-lane decode median as its yardstick, since its own steps also run on one
    // thread.
    printSplit(setup, *embedder, median(oneLane.decode));
    printLoad("one lane done");
    std::printf("the program's lanes: detection on %d analysis lanes, crop + embed on %d lanes, plain decode on %d "
                "lanes:\n",
                detectionLanes, embeddingLanes, embeddingLanes);
    printMedians(measure(setup, embeddingLanes, detectionLanes, processors, rounds), count);
    printLoad("end");

    // The boxes for the cosines come from a separate, untimed detection on the original RGB
    // pixels, before they were saved to the cache. A failed detection counts as no faces.
    for (Thumbnail& thumbnail : originals) {
        const auto found = detector.detect({thumbnail.rgb.data, thumbnail.rgb.cols, thumbnail.rgb.rows,
                                            thumbnail.rgb.step, 3});
        for (const platform::FaceObservation& face : found.value_or(std::vector<platform::FaceObservation>{}))
            thumbnail.faces.push_back(face.boundingBox);
    }

    // Cosines: each face with itself in a 70 % copy re-encoded at JPEG quality 70, and with every
    // other face of the six photos.
    std::vector<double> same, different;
    std::vector<std::vector<float>> all;
    for (const Thumbnail& thumbnail : originals) {
        cv::Mat bgr, smaller;
        cv::cvtColor(thumbnail.rgb, bgr, cv::COLOR_RGB2BGR);
        // 560 is 70 % of the 800-pixel width, so an 800 × 600 thumbnail becomes 560 × 420.
        cv::resize(bgr, smaller, cv::Size(560, int(560.0 * bgr.rows / bgr.cols)), 0, 0, cv::INTER_AREA);
        std::vector<uchar> encoded;
        cv::imencode(".jpg", smaller, encoded, {cv::IMWRITE_JPEG_QUALITY, 70});
        cv::Mat copyRGB;
        cv::cvtColor(cv::imdecode(encoded, cv::IMREAD_COLOR), copyRGB, cv::COLOR_BGR2RGB);
        const auto found = detector.detect({copyRGB.data, copyRGB.cols, copyRGB.rows, copyRGB.step, 3});
        std::vector<platform::VisionRect> copyFaces;
        for (const auto& face : found.value_or(std::vector<platform::FaceObservation>{}))
            copyFaces.push_back(face.boundingBox);
        for (const platform::VisionRect& box : thumbnail.faces) {
            const std::vector<float> vector = embed(*embedder, thumbnail.rgb, box);
            // The two boxes come from images of different sizes and are compared directly, which
            // needs coordinates relative to the image. A copy without detected faces adds no pair.
            if (!copyFaces.empty())
                same.push_back(cosine(vector, embed(*embedder, copyRGB, copyFaces[nearest(copyFaces, box)])));
            all.push_back(vector);
        }
    }
    // Starting b at a + 1 takes each pair once and never pairs a face with itself: 10 faces give
    // 45 cosines.
    for (size_t a = 0; a < all.size(); ++a)
        for (size_t b = a + 1; b < all.size(); ++b)
            different.push_back(cosine(all[a], all[b]));
    // The net's raw output length, before the embedder normalises it.
    {
        // The model is loaded a second time to run its session directly, since the embedder hands
        // out only normalised vectors.
        const platform::ModelStore store(platform::modelsFolderBesideProgram());
        platform::ModelLoadResult loaded = store.load(faces::kFaceEmbeddingModelResource);
        const Thumbnail& first = originals.front();
        const QImage picture(first.rgb.data, first.rgb.cols, first.rgb.rows, int(first.rgb.step), QImage::Format_RGB888);
        std::vector<double> norms;
        for (const platform::VisionRect& box : first.faces) {
            const auto crop = faces::prepareFaceCrop(picture, 150, QRectF(box.x, box.y, box.width, box.height));
            // If the model did not load, every face is skipped and no length is printed.
            if (!crop || !loaded.ok())
                continue;
            // RGB888 guarantees three bytes per pixel in R, G, B order, which the indexing x * 3 +
            // c depends on. Rows may be padded, so each one is fetched through constScanLine.
            const QImage pixels = crop->image.convertToFormat(QImage::Format_RGB888);
            // The net takes one whole colour plane after another, 150 × 150 = 22500 values each.
            // Channel 2 at row 1, column 4 lands at 45000 + 150 + 4 = 45154.
            std::vector<float> input(3 * 150 * 150);
            // One mean per channel, in the same R, G, B order as the pixels. A red value of 255
            // becomes (255 - 122.782) / 255, about 0.519, and 0 becomes about -0.482.
            const float mean[3] = {122.782f, 117.001f, 104.298f};
            for (int y = 0; y < 150; ++y)
                for (int x = 0; x < 150; ++x)
                    for (int c = 0; c < 3; ++c)
                        input[size_t(c) * 22500 + size_t(y) * 150 + size_t(x)] =
                            (float(pixels.constScanLine(y)[x * 3 + c]) - mean[c]) / 255.0f;
            const std::array<int64_t, 4> shape{1, 3, 150, 150};
            const auto memory = Ort::MemoryInfo::CreateCpu(OrtArenaAllocator, OrtMemTypeDefault);
            // The tensor uses the memory of `input` without copying it, so the vector must stay
            // alive and unmoved until Run returns.
            Ort::Value tensor = Ort::Value::CreateTensor<float>(memory, input.data(), input.size(), shape.data(), 4);
            const char* in[] = {"data"};
            const char* out[] = {"embedding"};
            // The two names must match the model's own input and output, or Run throws.
            auto outputs = loaded.session->Run(Ort::RunOptions{nullptr}, in, &tensor, 1, out, 1);
            const float* values = outputs[0].GetTensorData<float>();
            double sum = 0;
            for (int i = 0; i < 128; ++i)
                sum += double(values[i]) * values[i];
            norms.push_back(std::sqrt(sum));
        }
        for (double norm : norms)
            std::printf("raw output length: %.3f\n", norm);
    }
    // Both lists must be in ascending order for the minimum, the maximum, the quantiles and
    // lower_bound below.
    std::sort(same.begin(), same.end());
    std::sort(different.begin(), different.end());
    if (!same.empty() && !different.empty()) {
        // Picks an existing value, with the position truncated: of 45 values, q 0.95 gives 0.95 ×
        // 44 = 41.8, so index 41. An empty list would make size() - 1 wrap round, hence the check
        // above.
        const auto at = [](const std::vector<double>& values, double q) { return values[size_t(q * double(values.size() - 1))]; };
        std::printf("same face in a copy (%zu): min %.3f median %.3f\n", same.size(), same.front(), at(same, 0.5));
        std::printf("different faces (%zu): median %.3f p95 %.3f p99 %.3f max %.3f\n", different.size(),
                    at(different, 0.5), at(different, 0.95), at(different, 0.99), different.back());
        // lower_bound finds the first value not below the threshold, so the distance to the end
        // counts the pairs at or above it: of 0.30, 0.50 and 0.60, one passes 0.58.
        for (double threshold : {0.48, 0.58, 0.65})
            std::printf("cosine %.2f: %zu of %zu same-face pairs pass, %zu of %zu different-face pairs pass\n",
                        threshold, size_t(same.end() - std::lower_bound(same.begin(), same.end(), threshold)),
                        same.size(),
                        size_t(different.end() - std::lower_bound(different.begin(), different.end(), threshold)),
                        different.size());
    }
    return 0;
}
