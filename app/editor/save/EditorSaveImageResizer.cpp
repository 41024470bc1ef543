/*
 * Scales an edited photo down until its longer edge has the requested length. resizedIfNeeded
 * returns an image that needs no reduction at once and hands others to a one-thread pool, where
 * resizedIfNeededNow checks the sizes, widens the samples to 16 bits and resamples. Refused sizes
 * and an empty result come back as ResizeError values.
 */
#include "app/editor/save/EditorSaveImageResizer.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>
#include <qcoro/qcorofuture.h>

#include "platform/imageio/ImageSource.h"

namespace ovelmere::EditorSaveImageResizer {

namespace {

QThreadPool& resizeQueue()
{
    // Created on first use and never deleted. With one thread, queued resizes run one after
    // another.
    static QThreadPool* pool = [] {
        auto* created = new QThreadPool;
        created->setMaxThreadCount(1);
        created->setObjectName(QStringLiteral("editorSaveResize"));
        return created;
    }();
    return *pool;
}

// The same pixels as 16-bit samples.
platform::RasterImage widenedTo16(const platform::RasterImage& image)
{
    if (image.pixelType == platform::PixelType::uint16)
        return image;
    platform::RasterImage wide = platform::RasterImage::make(image.width, image.height, platform::PixelType::uint16, image.encoding);
    auto* out = reinterpret_cast<uint16_t*>(wide.bytes.data());
    const size_t samples = static_cast<size_t>(image.width) * static_cast<size_t>(image.height) * platform::RasterImage::channels;
    if (image.pixelType == platform::PixelType::uint8) {
        // 257 maps the 8-bit range exactly onto 16 bits: 128 becomes 32896 and 255 becomes 65535.
        for (size_t i = 0; i < samples; ++i)
            out[i] = static_cast<uint16_t>(image.bytes[i] * 257);
    } else {
        const auto* in = reinterpret_cast<const float*>(image.bytes.data());
        // Clipped first, since values outside 0 to 1 would not fit: 1.2 becomes 65535, 0.5 becomes
        // 32768.
        for (size_t i = 0; i < samples; ++i)
            out[i] = static_cast<uint16_t>(std::lround(std::clamp(in[i], 0.0f, 1.0f) * 65535.0f));
    }
    return wide;
}

}  // namespace

std::string description(ResizeError error)
{
    switch (error) {
    case ResizeError::unusableImage: return "The edited photo has unusable dimensions for resizing.";
    case ResizeError::sRGBUnavailable: return "The sRGB color space is unavailable.";
    case ResizeError::bitmapTooLarge: return "The edited photo is too large to resize.";
    case ResizeError::renderFailed: return "Ovelmere could not prepare the requested export size.";
    }
    return {};
}

std::pair<int, int> targetSize(int width, int height, int request)
{
    const int longEdge = std::max(width, height);
    const int shortEdge = std::min(width, height);
    // For 6000 by 4000 and a request of 3000 this is 3000 * 4000 / 6000 = 2000. The product is a
    // double, so it cannot overflow int; the minimum of 1 keeps a 10000 by 10 strip at 100 by 1.
    const int scaledShort = std::max(1, static_cast<int>(std::round(static_cast<double>(request) * shortEdge / longEdge)));
    return width >= height ? std::pair{request, scaledShort} : std::pair{scaledShort, request};
}

Result resizedIfNeededNow(platform::RasterImage image, std::optional<int> requestedLongEdge)
{
    // An equal length also returns the image as it is, so nothing is ever enlarged.
    if (!requestedLongEdge || *requestedLongEdge >= std::max(image.width, image.height))
        return image;
    if (image.width < 1 || image.height < 1 || *requestedLongEdge < 1)
        return ResizeError::unusableImage;
    const auto [width, height] = targetSize(image.width, image.height, *requestedLongEdge);
    // Eight bytes a pixel, counted in 64 bits so that neither product wraps.
    const uint64_t rowBytes = static_cast<uint64_t>(width) * 8;
    if (rowBytes > static_cast<uint64_t>(std::numeric_limits<int32_t>::max()) ||
        rowBytes * static_cast<uint64_t>(height) > (uint64_t{1} << 40))
        return ResizeError::bitmapTooLarge;
    platform::RasterImage resized = platform::resizeLanczos(widenedTo16(image), width, height);
    if (resized.empty())
        return ResizeError::renderFailed;
    resized.encoding = platform::ColorEncoding::srgb;
    return resized;
}

QCoro::Task<Result> resizedIfNeeded(platform::RasterImage image, std::optional<int> requestedLongEdge)
{
    // Repeats the test of resizedIfNeededNow so that an unchanged photo skips the queue.
    if (!requestedLongEdge || *requestedLongEdge >= std::max(image.width, image.height))
        co_return image;
    // Named before co_await: GCC 12 double-frees a capturing lambda built inside a co_await expression.
    auto work = [image = std::move(image), requestedLongEdge]() mutable {
        return resizedIfNeededNow(std::move(image), requestedLongEdge);
    };
    auto running = QtConcurrent::run(&resizeQueue(), std::move(work));
    co_return co_await running;
}

}  // namespace ovelmere::EditorSaveImageResizer
