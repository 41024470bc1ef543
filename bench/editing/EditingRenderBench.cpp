// Times the render stages on a 2048 x 1365 proxy, the size of the editor's interactive tier.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <vector>

#include "EditingCore/Stages/ColorStages.h"
#include "EditingCore/Engine/ConversionEngine.h"
#include "EditingCore/Stages/DetailStages.h"
#include "EditingCore/Stages/NegativeConversionStages.h"
#include "EditingCore/Stages/NegativeScanAnalysis.h"
#include "EditingCore/Stages/ToneCurveStage.h"

using namespace ovelmere::editing;

namespace {

// A synthetic scan, the same on each run. Red rises from left to right (0.05 to about 0.85, so
// 0.45 at x = 1024), green from top to bottom, and blue repeats along the diagonals every 97
// pixels, which gives fine detail with sharp steps.
FloatImage proxy()
{
    FloatImage image(2048, 1365);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            image.set(x, y, {0.05F + 0.8F * x / 2048.0F, 0.04F + 0.5F * y / 1365.0F, 0.03F + 0.3F * ((x + y) % 97) / 97.0F, 1});
    return image;
}

// Needs at least one run, as the median and the best are read from the list. After sorting, the
// best is the first entry and the median the one at half the size: with 4 runs that is the third,
// the slower of the middle two.
void report(const char* name, int runs, const std::function<void()>& work)
{
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        const auto start = std::chrono::steady_clock::now();
        work();
        times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    std::sort(times.begin(), times.end());
    std::printf("%-32s median %8.1f ms   best %8.1f ms\n", name, times[times.size() / 2], times.front());
}

}  // namespace

int main(int argc, char** argv)
{
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    const FloatImage scan = proxy();
    // The analysis is filled in by hand, so the stages get the same input whatever the analyser
    // would find; the analyser is timed in a row of its own.
    NegativeAutoAnalysis analysis;
    analysis.detectedFilmType = FilmType::colorNegative;
    analysis.luminance = {0.04, 0.7, {}};
    analysis.red = {0.05, 0.85, 0.62};
    analysis.green = {0.04, 0.55, 0.58};
    analysis.blue = {0.03, 0.35, 0.55};

    NegativeConversionRecipe recipe;
    recipe.conversionProfile = ConversionProfile::warmLab;
    recipe.calibRedHue = 20;
    recipe.calibShadowTint = 15;
    recipe.gradeShadowsAmount = 20;
    recipe.gradeShadowsHue = 210;
    recipe.toneCurve.luminancePoints = {{0, 0}, {0.5, 0.58}, {1, 1}};
    recipe.toneCurve.masterPoints = {{0, 0}, {0.25, 0.2}, {1, 1}};
    recipe.unsharpAmount = 40;

    // Each row starts from `scan`, not from the result before it, so it shows one stage and not
    // the sum of a chain.
    FloatImage out;
    report("conversion (warm profile)", runs, [&] { out = negativeConversionChain(scan, recipe, analysis); });
    report("calibration", runs, [&] { out = calibration(scan, recipe); });
    report("tone curve", runs, [&] { out = toneCurveStage(scan, recipe.toneCurve); });
    report("colour grading", runs, [&] { out = colorGrading(scan, recipe); });
    report("output sharpening", runs, [&] { out = outputSharpening(scan, recipe, 1); });
    report("negative analysis", runs, [&] { (void)analyzeNegativeScan(scan, NegativeAnalysisOptions()); });

    // The whole render runs every global stage: levels, exposure, contrast, vibrance, presence and dehaze too.
    recipe.exposure = 0.3;
    // The single rows above have already run, so these settings touch the whole render alone, on
    // top of the earlier ones.
    recipe.blackPoint = 0.02;
    recipe.contrast = 15;
    recipe.vibrance = 10;
    recipe.texture = 20;
    recipe.clarity = 15;
    recipe.dehaze = 25;
    // Engine and shared source are made once, outside the clock; the runs reuse both.
    ConversionEngine engine(true);
    const ImageHandle source = std::make_shared<const FloatImage>(scan);
    // Waiting on the result keeps the clock running until the image is finished, not just until
    // the render has been requested.
    report("whole render", runs, [&] { (void)engine.render(source, recipe, analysis).get(); });
    return 0;
}
