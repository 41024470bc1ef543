// FaceIndexBenchmark: the face-api demo photos as 800-pixel thumbnails, copied until there is
// enough work. Times face detection per thumbnail, then cropping and embedding every face with
// one thumbnail decode per photo, on one lane and on processors - 2 lanes. Prints the cosines of
// each face with itself in a resized, re-encoded copy and with every other face.
#include <algorithm>
#include <array>
#include <cmath>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>

#include <QGuiApplication>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "app/faces/FaceCrop.h"
#include "app/faces/FaceEmbedder.h"
#include "app/faces/FaceEmbeddingPass.h"
#include "app/infrastructure/queues/AdmissionDeadline.h"
#include "platform/ml/ModelStore.h"
#include "platform/testing/TempDir.h"
#include "platform/vision/FaceRectangleDetector.h"

using namespace ovelmere;
using Clock = std::chrono::steady_clock;

namespace {

double secondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

struct Thumbnail {
    std::filesystem::path file;
    cv::Mat rgb;
    std::vector<platform::VisionRect> faces;
};

cv::Mat thumbnailOf(const cv::Mat& bgr, int width)
{
    cv::Mat resized, rgb;
    cv::resize(bgr, resized, cv::Size(width, int(double(width) * bgr.rows / bgr.cols)), 0, 0, cv::INTER_AREA);
    cv::cvtColor(resized, rgb, cv::COLOR_BGR2RGB);
    return rgb;
}

void save(const cv::Mat& rgb, const std::filesystem::path& file)
{
    cv::Mat bgr;
    cv::cvtColor(rgb, bgr, cv::COLOR_RGB2BGR);
    cv::imwrite(file.string(), bgr);
}

std::vector<float> embed(const faces::FaceEmbedder& embedder, const cv::Mat& rgb, const platform::VisionRect& box)
{
    const QImage picture(rgb.data, rgb.cols, rgb.rows, int(rgb.step), QImage::Format_RGB888);
    const auto crop = faces::prepareFaceCrop(picture, embedder.metadata().inputSize,
                                             QRectF(box.x, box.y, box.width, box.height));
    if (!crop)
        return {};
    faces::FaceEmbeddingOutcome outcome = embedder.embedding(crop->image);
    return outcome.isUsable() ? outcome.vector : std::vector<float>{};
}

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

}  // namespace

int main(int argc, char** argv)
{
    QGuiApplication application(argc, argv);
    const int copies = argc > 1 ? std::max(1, std::atoi(argv[1])) : 8;
    const platform::ModelStore models(platform::modelsFolderBesideProgram());
    platform::FaceRectangleDetector detector(models);
    const auto embedder = faces::FaceEmbedder::load();
    if (!embedder) {
        std::fprintf(stderr, "The face recognition net is not in %s.\n", models.pathOf("").parent_path().c_str());
        return 1;
    }
    testing::TempDir folder;
    std::vector<Thumbnail> originals;
    for (int sample = 1; sample <= 6; ++sample) {
        const cv::Mat bgr = cv::imread(std::string(OVELMERE_FACE_API_DEMO) + "/sample" + std::to_string(sample) + ".jpg");
        if (bgr.empty())
            return 1;
        originals.push_back({folder / ("sample" + std::to_string(sample) + ".png"), thumbnailOf(bgr, 800), {}});
    }

    // Detection, one thumbnail at a time.
    const Clock::time_point detecting = Clock::now();
    int64_t detected = 0;
    for (int round = 0; round < copies; ++round)
        for (Thumbnail& thumbnail : originals) {
            const auto found = detector.detect({thumbnail.rgb.data, thumbnail.rgb.cols, thumbnail.rgb.rows,
                                                thumbnail.rgb.step, 3});
            thumbnail.faces.clear();
            for (const platform::FaceObservation& face : found.value_or(std::vector<platform::FaceObservation>{}))
                thumbnail.faces.push_back(face.boundingBox);
            detected += int64_t(thumbnail.faces.size());
        }
    const double detectSeconds = secondsSince(detecting);
    std::printf("face detection: %d thumbnails, %lld faces in %.2f s: %.1f thumbnails/s, %.1f faces/s\n",
                copies * 6, static_cast<long long>(detected), detectSeconds, copies * 6 / detectSeconds,
                double(detected) / detectSeconds);

    // Crop and embed: one group per photo copy, each decoding its PNG once.
    std::vector<faces::FaceIndexWorkGroup> groups;
    int64_t faceCount = 0, nextID = 1;
    for (int round = 0; round < copies; ++round)
        for (size_t index = 0; index < originals.size(); ++index) {
            const auto file = folder / ("copy" + std::to_string(round) + "_" + std::to_string(index) + ".png");
            save(originals[index].rgb, file);
            faces::FaceIndexWorkGroup group{nextID, {}};
            for (size_t face = 0; face < originals[index].faces.size(); ++face) {
                const platform::VisionRect& box = originals[index].faces[face];
                group.observations.push_back({nextID * 100 + int64_t(face), nextID, nextID, uint32_t(face),
                                              QRectF(box.x, box.y, box.width, box.height)});
                ++faceCount;
            }
            groups.push_back({group.analyzedID, group.observations});
            ++nextID;
        }
    std::vector<std::string> paths;
    for (int round = 0; round < copies; ++round)
        for (size_t index = 0; index < originals.size(); ++index)
            paths.push_back((folder / ("copy" + std::to_string(round) + "_" + std::to_string(index) + ".png")).string());
    const faces::FaceEmbeddingPassEnvironment environment{
        .thumbnailPath = [](const std::string& path) { return std::filesystem::path(path); }};
    AdmissionCancellationToken running;
    const int processors = int(std::thread::hardware_concurrency());
    for (int lanes : {1, std::max(1, processors - 2)}) {
        std::atomic<size_t> next{0};
        std::atomic<int64_t> embedded{0};
        const Clock::time_point start = Clock::now();
        std::vector<std::thread> threads;
        for (int lane = 0; lane < lanes; ++lane)
            threads.emplace_back([&] {
                for (size_t index = next++; index < groups.size(); index = next++)
                    embedded += int64_t(faces::embedGroup(groups[index], paths[index], running, environment).embeddings.size());
            });
        for (std::thread& thread : threads)
            thread.join();
        const double seconds = secondsSince(start);
        std::printf("crop + embed, %d lane(s): %lld of %lld faces in %.2f s: %.1f faces/s\n", lanes,
                    static_cast<long long>(embedded.load()), static_cast<long long>(faceCount), seconds,
                    double(embedded.load()) / seconds);
    }

    // Cosines: each face with itself in a 70 % copy re-encoded at JPEG quality 70, and with every
    // other face of the six photos.
    std::vector<double> same, different;
    std::vector<std::vector<float>> all;
    for (const Thumbnail& thumbnail : originals) {
        cv::Mat bgr, smaller;
        cv::cvtColor(thumbnail.rgb, bgr, cv::COLOR_RGB2BGR);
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
            if (!copyFaces.empty())
                same.push_back(cosine(vector, embed(*embedder, copyRGB, copyFaces[nearest(copyFaces, box)])));
            all.push_back(vector);
        }
    }
    for (size_t a = 0; a < all.size(); ++a)
        for (size_t b = a + 1; b < all.size(); ++b)
            different.push_back(cosine(all[a], all[b]));
    // The net's raw output length, before the embedder normalises it.
    {
        const platform::ModelStore store(platform::modelsFolderBesideProgram());
        platform::ModelLoadResult loaded = store.load(faces::kFaceEmbeddingModelResource);
        const Thumbnail& first = originals.front();
        const QImage picture(first.rgb.data, first.rgb.cols, first.rgb.rows, int(first.rgb.step), QImage::Format_RGB888);
        std::vector<double> norms;
        for (const platform::VisionRect& box : first.faces) {
            const auto crop = faces::prepareFaceCrop(picture, 150, QRectF(box.x, box.y, box.width, box.height));
            if (!crop || !loaded.ok())
                continue;
            const QImage pixels = crop->image.convertToFormat(QImage::Format_RGB888);
            std::vector<float> input(3 * 150 * 150);
            const float mean[3] = {122.782f, 117.001f, 104.298f};
            for (int y = 0; y < 150; ++y)
                for (int x = 0; x < 150; ++x)
                    for (int c = 0; c < 3; ++c)
                        input[size_t(c) * 22500 + size_t(y) * 150 + size_t(x)] =
                            (float(pixels.constScanLine(y)[x * 3 + c]) - mean[c]) / 255.0f;
            const std::array<int64_t, 4> shape{1, 3, 150, 150};
            const auto memory = Ort::MemoryInfo::CreateCpu(OrtArenaAllocator, OrtMemTypeDefault);
            Ort::Value tensor = Ort::Value::CreateTensor<float>(memory, input.data(), input.size(), shape.data(), 4);
            const char* in[] = {"data"};
            const char* out[] = {"embedding"};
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
    std::sort(same.begin(), same.end());
    std::sort(different.begin(), different.end());
    if (!same.empty() && !different.empty()) {
        const auto at = [](const std::vector<double>& values, double q) { return values[size_t(q * double(values.size() - 1))]; };
        std::printf("same face in a copy (%zu): min %.3f median %.3f\n", same.size(), same.front(), at(same, 0.5));
        std::printf("different faces (%zu): median %.3f p95 %.3f p99 %.3f max %.3f\n", different.size(),
                    at(different, 0.5), at(different, 0.95), at(different, 0.99), different.back());
        for (double threshold : {0.48, 0.58, 0.65})
            std::printf("cosine %.2f: %zu of %zu same-face pairs pass, %zu of %zu different-face pairs pass\n",
                        threshold, size_t(same.end() - std::lower_bound(same.begin(), same.end(), threshold)),
                        same.size(),
                        size_t(different.end() - std::lower_bound(different.begin(), different.end(), threshold)),
                        different.size());
    }
    return 0;
}
