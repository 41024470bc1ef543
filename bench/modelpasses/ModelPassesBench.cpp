// Times the tiled denoise of a 24-megapixel 16-bit image with a test model of the real tile
// shape, the classical stand-in beside one direct non-local-means call over the whole image (in
// turn, each round), and a ten-spot heal bake. Run by hand: build/bin/ModelPassesBench [--rounds N].

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <vector>

#include <opencv2/photo.hpp>

#include "EditingCore/ModelPasses/ClassicalTileModels.h"
#include "EditingCore/ModelPasses/DenoisePass.h"
#include "EditingCore/ModelPasses/HealRuns.h"
#include "EditingCore/ModelPasses/MLTileRuntime.h"
#include "platform/ml/testing/TinyOnnxModels.h"

using namespace ovelmere::editing;

namespace {

constexpr int kWidth = 6000;
constexpr int kHeight = 4000;

// The fixed seed makes the same image on every run, so timings from different runs compare like
// with like.
Raster16 noisyImage()
{
    Raster16 raster(kWidth, kHeight);
    uint32_t state = 7;
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            std::uint16_t* p = raster.pixel(x, y);
            for (int c = 0; c < 3; ++c) {
                // Unsigned arithmetic wraps modulo 2^32, which the generator relies on.
                state = state * 1664525u + 1013904223u;
                // The shift keeps the top 11 bits, so the noise runs from -1024 to 1023 around a
                // ramp. At x = 1000 and c = 1 the base is 20000 + 4000 + 3000 = 27000. The largest
                // possible sum is 51019, so the values fit 16 bits before the clamp.
                p[c] = std::uint16_t(std::clamp(20000 + x * 4 + c * 3000 + int(state >> 21) - 1024, 0, 65535));
            }
            p[3] = 65535;
        }
    return raster;
}

// Median and best of `rounds` runs, in milliseconds.
void report(const char* name, int rounds, const std::function<void()>& work)
{
    std::vector<double> times;
    for (int i = 0; i < rounds; ++i) {
        const auto start = std::chrono::steady_clock::now();
        work();
        times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    // Sorting puts the best time at the front and the median at size / 2, index 1 of 3 runs. It
    // needs rounds to be at least 1.
    std::sort(times.begin(), times.end());
    std::printf("%-52s median %10.1f ms   best %10.1f ms   (%d runs)\n", name, times[times.size() / 2], times.front(), rounds);
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv)
{
    int rounds = 3;
    // The bound i + 1 < argc ignores a --rounds with no value after it. Text that is not a number
    // reads as 0 and is raised to 1.
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], "--rounds") == 0)
            rounds = std::max(1, std::atoi(argv[i + 1]));

    const auto folder = std::filesystem::temp_directory_path() / "ovelmere-modelpasses-bench";
    std::filesystem::create_directories(folder);
    // The model has to be on disk before make looks in the folder for it.
    ovelmere::testing::writeImageTileModel(folder / "SCUNet.onnx", 512, 0.0f);
    const auto identity = MLTileRuntime::make(folder, MLTileRuntime::denoiseInfo());
    if (!identity) {
        std::fprintf(stderr, "The test model did not load.\n");
        return 1;
    }
    const auto source = std::make_shared<const Raster16>(noisyImage());
    std::printf("24 MP (%d x %d), %zu tiles of 512 with overlap 64\n", kWidth, kHeight,
                DenoisePass::tileOrigins(kWidth, 512).size() * DenoisePass::tileOrigins(kHeight, 512).size());

    DenoisePass modelPass(identity);
    // get() blocks until the image is ready, so the time covers the whole pass and not just its
    // start.
    report("tiled denoise, identity ONNX model of the real shape", rounds, [&] { modelPass.denoisedImage(source).get(); });

    // The stand-in and the direct call in turn, so that both meet the same load.
    DenoisePass standInPass(std::make_shared<ClassicalDenoiseModel>());
    // The OpenCV call works on 8-bit colour, so each sample keeps its high byte: 27000 becomes
    // 105. The conversion is done once here, outside the timed work.
    cv::Mat codes(kHeight, kWidth, CV_8UC3);
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x)
            for (int c = 0; c < 3; ++c)
                codes.at<cv::Vec3b>(y, x)[c] = std::uint8_t(source->pixel(x, y)[c] >> 8);
    for (int round = 0; round < rounds; ++round) {
        // With a count of 1, each round prints its own line, where median and best are the same
        // number.
        report("denoise, non-local-means stand-in", 1, [&] { standInPass.denoisedImage(source).get(); });
        report("one fastNlMeansDenoisingColored over the image", 1, [&] {
            cv::Mat out;
            cv::fastNlMeansDenoisingColored(codes, out, 4.0f, 4.0f, 7, 21);
        });
    }

    std::vector<HealSpot> spots;
    // The spots spread from x = 0.08 to 0.89 while y cycles through four heights. Radii are
    // fractions of the width and grow from 12 to 66 pixels.
    for (int i = 0; i < 10; ++i) {
        HealSpot spot;
        spot.x = 0.08 + 0.09 * i;
        spot.y = 0.3 + 0.04 * (i % 4);
        spot.radius = (12.0 + 6 * i) / kWidth;
        spot.stroke = i + 1;
        spot.engine = ClassicalInpainter::version() + kFullFeatherWideSuffix;
        spots.push_back(spot);
    }
    const ClassicalInpainter inpainter;
    report("ten-spot heal bake (model runs, Telea stand-in)", rounds, [&] {
        // The composite writes into its image, so each round starts from a fresh copy; otherwise
        // the second round would heal spots already healed. The copy is part of the measured time.
        Raster16 image = *source;
        compositeHealModelRun(image, spots, HealMaskBehavior::fullFeather, HealWindowGeometry::wideContext(), inpainter);
    });
    std::filesystem::remove_all(folder);
    return 0;
}
