// Times one scene analysis of a 2048-pixel proxy: without the segmentation model (features,
// consensus over no grid, the photometric sky) and with a 448 x 448 test model (ten inferences).

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <unistd.h>

#include "EditingCore/SceneAnalysis/SceneAnalysisDriver.h"
#include "bench/BenchLoad.h"
#include "platform/ml/testing/TinyOnnxModels.h"

using namespace ovelmere::editing;
using ovelmere::bench::loadAverage;

namespace {

// Sky with a soft gradient over the top two fifths, textured land below.
SceneImage proxy(int64_t width, int64_t height)
{
    // Four bytes a pixel with no padding between rows, so a pixel starts at (y * width + x) * 4;
    // at 2048 x 1365 that is 11,182,080 bytes.
    SceneImage image{width, height, std::vector<uint8_t>(size_t(width * height * 4))};
    for (int64_t y = 0; y < height; ++y)
        for (int64_t x = 0; x < width; ++x) {
            uint8_t* p = &image.rgba[size_t((y * width + x) * 4)];
            // For 1365 rows the boundary is 1365 * 2 / 5 = 546, so rows 0 to 545 are sky.
            if (y < height * 2 / 5) {
                p[0] = uint8_t(60 + y * 40 / height), p[1] = uint8_t(120 + y * 40 / height), p[2] = 220;
            } else {
                // A fixed formula instead of a random source, so that every launch analyses the
                // same picture. The remainder is 0 to 60, which keeps green at 170 or less and no
                // channel wraps.
                const int noise = int((x * 7919 + y * 104729) % 61);
                p[0] = uint8_t(40 + noise / 2), p[1] = uint8_t(110 + noise), p[2] = uint8_t(30 + noise / 3);
            }
            p[3] = 255;
        }
    return image;
}

// One engine serves every call, so what the first call sets up is timed apart from the repeated
// runs. runs must be at least 1, because the median and the best are read from the list of times.
void timeAnalyses(const char* label, const std::filesystem::path& models, const SceneImage& image, int runs)
{
    QXSceneAnalysisEngine engine(models);
    // Every call gets this same key, whose size must be that of the image.
    const QXSceneAnalysisKey key{Uuid::random(), image.width, image.height, QXSceneAnalysis::analysisVersion()};
    QXSceneAnalysis::CancellationToken token;
    const auto first = std::chrono::steady_clock::now();
    const auto warm = engine.analyzeScene(image, key, nullptr, token);  // loads the model
    const double loadMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - first).count();
    std::vector<double> ms;
    for (int run = 0; run < runs; ++run) {
        const auto start = std::chrono::steady_clock::now();
        const auto result = engine.analyzeScene(image, key, nullptr, token);
        // The clock is read while result is still alive, so freeing it is not part of the time.
        ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    // Sorted, the best time is at the front and the median at size / 2; for ten runs that is
    // ms[5], the higher of the two middle values.
    std::sort(ms.begin(), ms.end());
    std::printf("%-28s first %8.1f ms   median %8.1f ms   best %8.1f ms   (%d runs, status %s)\n", label, loadMs,
                ms[ms.size() / 2], ms.front(), runs, warm->modelStatus.isAvailable() ? "available" : "unavailable");
}

}  // namespace

int main()
{
    const SceneImage image = proxy(2048, 1365);
    // The process number keeps two benches running at once out of each other's folders.
    const auto folder = std::filesystem::temp_directory_path() / ("scene-analysis-bench-" + std::to_string(::getpid()));
    const auto empty = folder / "empty", withModel = folder / "model";
    std::filesystem::create_directories(empty);
    std::filesystem::create_directories(withModel);
    ovelmere::testing::writeSceneSegmentationModel(withModel / "DETRResnet50SemanticSegmentationF16.onnx", 448);
    std::printf("load average before: %s\n", loadAverage().c_str());
    timeAnalyses("without the model", empty, image, 10);
    timeAnalyses("with a 448 x 448 test model", withModel, image, 10);
    std::printf("load average after:  %s\n", loadAverage().c_str());
    // Both engines are gone by now, as each lives only inside its timeAnalyses call.
    std::filesystem::remove_all(folder);
    return 0;
}
