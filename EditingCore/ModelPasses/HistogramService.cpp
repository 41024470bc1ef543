/*
 * Counts channel, luminance and clipping values over a reduced grid of samples from a four-byte
 * preview. The counting itself is a plain synchronous function; the asynchronous form queues that
 * function on one process-wide serial queue and hands back a future.
 */
#include "EditingCore/ModelPasses/HistogramService.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "EditingCore/ConversionModels/EngineResources.h"
#include "EditingCore/Image/Parallel.h"
#include "platform/threading/SerialQueue.h"

namespace ovelmere::editing::HistogramService {

namespace {

platform::SerialQueue& histogramQueue()
{
    static auto* queue = makeImageWorkQueue(std::string(EngineResources::queueLabelPrefix) + ".histogram", "histogram").release();  // lives until exit
    return *queue;
}

}  // namespace

std::pair<int64_t, int64_t> samplingSize(int64_t width, int64_t height)
{
    // A 2048 x 10 image has scale 0.5 and gives 1024 x 5, raised to 1024 x 8. The inner maximum
    // prevents a division by zero.
    const double scale = std::min(1.0, 1024.0 / double(std::max<int64_t>(1, std::max(width, height))));
    return {std::max<int64_t>(8, int64_t(scale * double(width))), std::max<int64_t>(8, int64_t(scale * double(height)))};
}

std::optional<HistogramData> histogram(const std::uint8_t* pixels, int64_t width, int64_t height, int64_t bytesPerLine,
                                       PreviewLayout layout)
{
    if (!pixels || width < 1 || height < 1 || bytesPerLine < 4 * width)
        return std::nullopt;
    const auto [sampledWidth, sampledHeight] = samplingSize(width, height);
    HistogramData data;
    for (int64_t y = 0; y < sampledHeight; ++y) {
        // Takes the source row under the sample's centre. Rows repeat when the image is smaller
        // than the grid, so a 1 x 1 image yields 64 samples.
        const int64_t sourceY = std::min(height - 1, int64_t((double(y) + 0.5) * double(height) / double(sampledHeight)));
        const std::uint8_t* row = pixels + sourceY * bytesPerLine;
        for (int64_t x = 0; x < sampledWidth; ++x) {
            const int64_t sourceX = std::min(width - 1, int64_t((double(x) + 0.5) * double(width) / double(sampledWidth)));
            const std::uint8_t* pixel = row + 4 * sourceX;
            std::uint8_t r = pixel[2], g = pixel[1], b = pixel[0];  // already premultiplied
            if (layout == PreviewLayout::rgba) {
                const unsigned alpha = pixel[3];
                const auto premultiplied = [alpha](std::uint8_t value) {
                    // Adding 127 rounds to nearest: 200 at alpha 128 gives 25727 / 255 = 100.
                    return alpha == 255 ? value : std::uint8_t((unsigned(value) * alpha + 127) / 255);
                };
                r = premultiplied(pixel[0]);
                g = premultiplied(pixel[1]);
                b = premultiplied(pixel[2]);
            }
            ++data.red[r];
            ++data.green[g];
            ++data.blue[b];
            ++data.luminance[std::size_t(std::min<long>(255, std::lround(0.2126 * r + 0.7152 * g + 0.0722 * b)))];
            // A pixel counts once however many channels are at the limit, but (0, 128, 255) counts
            // as both shadow and highlight.
            if (r == 0 || g == 0 || b == 0)
                ++data.clippedShadows;
            if (r == 255 || g == 255 || b == 255)
                ++data.clippedHighlights;
        }
    }
    data.sampleCount = sampledWidth * sampledHeight;
    return data;
}

std::future<std::optional<HistogramData>> compute(const std::uint8_t* pixels, int64_t width, int64_t height, int64_t bytesPerLine,
                                                  PreviewLayout layout)
{
    auto promise = std::make_shared<std::promise<std::optional<HistogramData>>>();
    auto future = promise->get_future();
    // The job holds only the raw pointer, and dropping the future does not wait for it, so the
    // pixels must outlive the job even when the result is no longer wanted.
    histogramQueue().async([promise, pixels, width, height, bytesPerLine, layout] {
        promise->set_value(histogram(pixels, width, height, bytesPerLine, layout));
    });
    return future;
}

}  // namespace ovelmere::editing::HistogramService
