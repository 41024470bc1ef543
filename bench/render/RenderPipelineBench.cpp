// Times the preview (2048-pixel proxy, 8-bit) and the full-resolution export (16-bit) of a
// 24-megapixel negative with a typical recipe: tone, colour and two masks.

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <functional>
#include <string_view>
#include <utility>
#include <vector>

#include <opencv2/core/utility.hpp>

#include "EditingCore/Image/Parallel.h"
#include "EditingCore/Image/Resample.h"
#include "EditingCore/Image/SrgbTransfer.h"
#include "EditingCore/Engine/RenderEntries.h"
#include "EditingCore/Render/GlobalToneStages.h"
#include "EditingCore/Render/MaskLayerStage.h"
#include "EditingCore/Render/RenderPipeline.h"
#include "EditingCore/Stages/GeometryStage.h"
#include "EditingCore/Stages/NegativeConversionStages.h"
#include "EditingCore/Stages/ToneCurveStage.h"

using namespace ovelmere::editing;

namespace {

// A scene of soft gradients and texture, printed onto orange-based colour film and scanned.
FloatImage negativeScan(int width, int height)
{
    FloatImage image = FloatImage::uninitialized(width, height);
    const double base[3] = {0.86, 0.56, 0.34};
    parallelRows(height, [&](int begin, int end) {
        for (int y = begin; y < end; ++y) {
            float* p = image.row(y);
            for (int x = 0; x < width; ++x, p += 4) {
                const double u = static_cast<double>(x) / width, v = static_cast<double>(y) / height;
                const double scene[3] = {0.1 + 0.7 * u, 0.15 + 0.5 * v, 0.1 + 0.3 * (0.5 + 0.5 * std::sin(40 * u + 25 * v))};
                for (int c = 0; c < 3; ++c) {
                    const double density = std::pow(0.88 * srgbEncode(scene[c]) + 0.12, 1 / 0.6);
                    p[c] = static_cast<float>(base[c] * std::pow(10.0, -1.7 * density));
                }
                p[3] = 1;
            }
        }
    });
    return image;
}

NegativeConversionRecipe typicalRecipe()
{
    NegativeConversionRecipe recipe;
    recipe.exposure = 0.3;
    recipe.contrast = 20;
    recipe.shadows = 25;
    recipe.highlights = -30;
    recipe.saturation = 10;
    recipe.vibrance = 15;
    recipe.temperature = 8;
    recipe.tint = -4;
    MaskLayer sky;
    MaskComponent gradient(MaskKind::linearGradient);
    sky.components = {gradient};
    sky.exposure = -0.5;
    sky.saturation = 15;
    MaskLayer subject;
    MaskComponent radial(MaskKind::radialGradient);
    radial.centerX = 0.55;
    radial.centerY = 0.6;
    radial.radiusX = 0.3;
    radial.radiusY = 0.25;
    subject.components = {radial};
    subject.exposure = 0.4;
    subject.contrast = 10;
    subject.temperature = 5;
    recipe.maskLayers = {sky, subject};
    return recipe;
}

// Median and best of `runs` timed runs, in milliseconds.
std::pair<double, double> timed(int runs, const std::function<void()>& work)
{
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        const auto start = std::chrono::steady_clock::now();
        work();
        times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    std::sort(times.begin(), times.end());
    return {times[times.size() / 2], times.front()};
}

double report(const char* name, int runs, const std::function<void()>& work)
{
    const auto [median, best] = timed(runs, work);
    std::printf("%-44s median %8.1f ms   best %8.1f ms   (%d runs)\n", name, median, best, runs);
    return median;
}

// One read-and-write pass over the image's floats on all cores: what memory allows a stage.
void memoryPass(FloatImage& image)
{
    const int width = image.width();
    parallelRows(image.height(), [&](int begin, int end) {
        for (int y = begin; y < end; ++y) {
            float* p = image.row(y);
            for (int x = 0; x < width * 4; ++x)
                p[x] = p[x] * 1.0001f;
        }
    });
}

// Writes a 256 MiB buffer (eight times this machine's last-level cache) on all cores, so that
// what a pass reads next is not in any cache, as a render's source and output are not after other
// work.
void evictCaches()
{
    static FloatImage evict = FloatImage::uninitialized(4096, 4096);
    static float fill = 0;
    evict.fill(Rgba{fill += 1, 0, 0, 1});
}

// The memory pass, each run on the image evicted from the caches, then (for comparison with the
// figures before this measure) the same pass repeated at once over the image, mostly in cache.
double coldMemoryPass(const char* name, FloatImage& image, int runs)
{
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        evictCaches();
        times.push_back(timed(1, [&] { memoryPass(image); }).first);
    }
    std::sort(times.begin(), times.end());
    std::printf("%-44s median %8.1f ms   best %8.1f ms   (%d runs, caches evicted)\n", name, times[times.size() / 2], times.front(), runs);
    std::printf("  %-40s %8.1f ms   (repeated at once: mostly in cache)\n", "the same pass warm", timed(runs, [&] { memoryPass(image); }).first);
    return times[times.size() / 2];
}

// The work and the memory pass in turn, each after the caches were evicted, `runs` times: the
// median of the work's time over the pass's time in the same round, so both see the same load.
double ratioToMemoryPass(int runs, FloatImage& image, const std::function<void()>& work)
{
    std::vector<double> ratios;
    for (int i = 0; i < runs; ++i) {
        evictCaches();
        const double pass = timed(1, [&] { memoryPass(image); }).first;
        evictCaches();
        ratios.push_back(timed(1, work).first / pass);
    }
    std::sort(ratios.begin(), ratios.end());
    return ratios[ratios.size() / 2];
}

// The processor time of `runs` runs of `work` on one thread, median and best in milliseconds: the
// work itself, which other programs' use of the cores changes less than the wall time on all cores.
std::pair<double, double> processorTimeOnOneThread(int runs, const std::function<void()>& work)
{
    const int threads = cv::getNumThreads();
    cv::setNumThreads(1);
    const auto now = [] {
        timespec t{};
        clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
        return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
    };
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        const double start = now();
        work();
        times.push_back(now() - start);
    }
    cv::setNumThreads(threads);
    std::sort(times.begin(), times.end());
    return {times[times.size() / 2], times.front()};
}

// FNV-1a over bytes: a round's outputs compared with another round's (every float to the bit).
std::uint64_t checksum(const void* data, std::size_t bytes)
{
    std::uint64_t hash = 14695981039346656037ULL;
    const auto* p = static_cast<const unsigned char*>(data);
    for (std::size_t i = 0; i < bytes; ++i)
        hash = (hash ^ p[i]) * 1099511628211ULL;
    return hash;
}

}  // namespace

int main(int argc, char** argv)
{
    const bool previewOnly = argc > 1 && std::string_view(argv[1]) == "--preview-only";
    const int width = 6000, height = 4000;
    const ImageHandle full = std::make_shared<const FloatImage>(negativeScan(width, height));
    const ImageHandle proxy = std::make_shared<const FloatImage>(resized(*full, 2048, 1365, ResampleFilter::area));
    const double detailScale = 2048.0 / width;
    const auto engine = std::make_unique<ConversionEngine>(true, FaceRectangleDetector{});
    const NegativeConversionRecipe recipe = typicalRecipe();

    EngineResult<NegativeAutoAnalysis> analysis;
    report("negative analysis (24 MP)", 3, [&] { analysis = engine->analyzeNegative(full, NegativeAnalysisOptions{}).get(); });
    if (!analysis.ok()) {
        std::fprintf(stderr, "The analysis failed; nothing was timed.\n");
        return 1;
    }
    FloatImage memory = *proxy;
    (void)coldMemoryPass("memory pass, 2048 x 1365 float (read+write)", memory, 21);
    report("preview graph, 2048 x 1365 float", 21, [&] {
        (void)buildRenderPipeline(engine->caches(), proxy, recipe, analysis.value, {}, detailScale);
    });
    report("preview bitmap, 2048 x 1365 8-bit", 21, [&] {
        (void)buildPreviewBitmap(engine->caches(), proxy, recipe, analysis.value, {}, detailScale);
    });
    {
        const EngineResult<FloatImage> graph = buildRenderPipeline(engine->caches(), proxy, recipe, analysis.value, {}, detailScale);
        const EngineResult<PreviewBitmap> bitmap = buildPreviewBitmap(engine->caches(), proxy, recipe, analysis.value, {}, detailScale);
        if (!graph.ok() || !bitmap.ok()) {
            std::fprintf(stderr, "The preview failed; nothing more was timed.\n");
            return 1;
        }
        std::printf("%-44s floats %016llx   bitmap %016llx\n", "preview checksums (equal from round to round)",
                    static_cast<unsigned long long>(checksum(graph.value->data(), graph.value->pixelCount() * 4 * sizeof(float))),
                    static_cast<unsigned long long>(checksum(bitmap.value->rgba.data(), bitmap.value->rgba.size())));
    }
    const auto preview = [&] { (void)renderPreview(*engine, proxy, recipe, analysis.value, {}, detailScale).get(); };
    report("preview render, 2048 x 1365 8-bit", 21, preview);
    std::printf("%-44s %8.1f x the memory pass (goal: at most 6 at load 5, and 40 ms)\n", "preview render, caches evicted",
                ratioToMemoryPass(21, memory, preview));
    const auto [oneThread, oneThreadBest] = processorTimeOnOneThread(7, preview);
    std::printf("%-44s median %8.1f ms   best %8.1f ms   (7 runs, processor time)\n", "preview render on one thread", oneThread,
                oneThreadBest);
    // Where the preview's time goes, stage by stage on the proxy, each stage alone over the whole
    // image (the fused render runs the per-pixel ones together): median of 7 runs.
    {
        FloatImage image = *proxy;
        const auto stage = [&](const char* name, const std::function<FloatImage(FloatImage)>& work) {
            FloatImage out;
            const auto [median, best] = timed(7, [&] { out = work(image); });
            image = std::move(out);
            std::printf("  %-40s %8.1f ms   best %8.1f ms\n", name, median, best);
        };
        stage("copy of the proxy", [](FloatImage i) { return i; });
        stage("negative conversion", [&](FloatImage i) { return negativeConversionChain(std::move(i), recipe, analysis.value); });
        stage("exposure", [&](FloatImage i) { return exposureStage(std::move(i), recipe.exposure); });
        stage("vibrance", [&](FloatImage i) { return vibranceStage(std::move(i), recipe.vibrance); });
        stage("contrast and saturation", [&](FloatImage i) { return contrastSaturationStage(std::move(i), recipe.contrast, recipe.saturation); });
        stage("temperature and tint", [&](FloatImage i) { return temperatureTintStage(std::move(i), recipe.temperature, recipe.tint); });
        stage("tone curve", [&](FloatImage i) { return toneCurveStage(std::move(i), recipe.toneCurve); });
        stage("mask layers", [&](FloatImage i) {
            MaskStageContext context;
            context.detailScale = detailScale;
            return std::move(*applyMaskLayers(engine->caches(), std::move(i), recipe, context).value);
        });
        stage("geometry", [&](FloatImage i) { return geometry(std::move(i), recipe); });
        stage("8-bit sRGB bitmap", [&](FloatImage i) { (void)previewBitmap(i); return i; });
    }
    if (previewOnly)
        return 0;
    {
        FloatImage fullMemory = *full;
        (void)coldMemoryPass("memory pass, 6000 x 4000 float (read+write)", fullMemory, 5);
    }
    report("export render, 6000 x 4000 16-bit", 5, [&] {
        (void)renderExport(*engine, full, recipe, analysis.value, std::nullopt, {}).get();
    });
    return 0;
}
