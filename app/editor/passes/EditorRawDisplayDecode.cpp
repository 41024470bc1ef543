/*
 * Decodes a photo at full size into a 16-bit premultiplied sRGB raster or into the engine's float
 * image. The two entries that return futures share one serial queue for RAW files and use the
 * loader's pools for the rest; each tries its shortest path first and falls back until the
 * engine's loader is asked, whose error text then reaches the result. The float paths read samples
 * through tables made from the raster's own codes, so an opaque photo gets the same values with or
 * without a raster in between. Tables and queue are function statics, built on first use.
 */
#include "app/editor/passes/EditorRawDisplayDecode.h"

#include <atomic>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#include <unistd.h>

#include "EditingCore/FileIO/NegativeImageLoader.h"
#include "EditingCore/Image/Parallel.h"
#include "EditingCore/Image/SrgbTransfer.h"
#include "platform/files/CloudPlaceholderMark.h"
#include "platform/imageio/ColorManagement.h"
#include "platform/imageio/ImageSource.h"
#include "platform/imageio/RawDecoder.h"
#include "platform/threading/SerialQueue.h"

namespace ovelmere {

namespace {

platform::SerialQueue& rawDisplayDecodeQueue()
{
    // Both entries that return futures post RAW work here, so two developments never overlap
    // through them. The pointer is released and not deleted, so no destructor runs at exit under a
    // job still in progress.
    static auto* queue = editing::makeImageWorkQueue("com.quenmoor.Ovelmere.qxdecode", "qxdecode").release();  // lives until exit
    return *queue;
}

// LibRaw's 16-bit RGBA (opaque, so already premultiplied) as the working raster; none when the
// file cannot be developed.
std::optional<editing::Raster16> developRaw(const std::filesystem::path& file)
{
    platform::DecodeResult decoded = platform::decodeRaw(file, platform::PixelType::uint16, platform::ColorEncoding::srgb, false);
    if (!decoded.ok() || decoded.image->width < 1 || decoded.image->height < 1)
        return std::nullopt;
    editing::Raster16 raster(decoded.image->width, decoded.image->height);
    // The copy below needs this exact match. A raster holds four 16-bit samples per pixel, so 6000
    // x 4000 takes 96,000,000 samples and 192,000,000 bytes; a larger buffer would overrun the
    // raster and a smaller one would leave pixels unfilled.
    if (decoded.image->bytes.size() != raster.pixels.size() * sizeof(std::uint16_t))
        return std::nullopt;
    std::memcpy(raster.pixels.data(), decoded.image->bytes.data(), decoded.image->bytes.size());
    return raster;
}

// The working raster's code of each stored 8- or 16-bit sRGB value, as the engine's image in
// between would give it: decoded to linear light, then coded again.
const std::vector<std::uint16_t>& workingCodes(platform::PixelType type)
{
    static const auto make = [](int levels) {
        std::vector<std::uint16_t> codes(static_cast<size_t>(levels));
        for (int level = 0; level < levels; ++level)
            codes[size_t(level)] = editing::srgbEncode16(platform::srgbToLinear(static_cast<float>(level) / static_cast<float>(levels - 1)));
        return codes;
    };
    // Both tables are built on the first call, whichever depth is asked for, and other threads
    // wait for that. They don't change afterwards, so the returned reference may be read from
    // several threads at once.
    static const std::vector<std::uint16_t> eight = make(256);
    static const std::vector<std::uint16_t> sixteen = make(65536);
    return type == platform::PixelType::uint8 ? eight : sixteen;
}

// Each call writes only the rows from `begin` up to `end`, so bands can run in parallel on one
// raster. Sample must match the decode's pixel type and the table's length, because the stored
// sample is itself the table index.
template <typename Sample>
void codeRows(const platform::RasterImage& decoded, const std::vector<std::uint16_t>& codes, editing::Raster16& raster, int begin, int end)
{
    const float maximum = sizeof(Sample) == 1 ? 255.0f : 65535.0f;
    const auto* in = reinterpret_cast<const Sample*>(decoded.bytes.data());
    const size_t first = size_t(begin) * size_t(decoded.width) * 4;
    const size_t last = size_t(end) * size_t(decoded.width) * 4;
    for (size_t i = first; i < last; i += 4) {
        // Full alpha becomes 65535 without arithmetic, and the colours below then keep their table
        // codes unchanged. Other values are scaled and rounded: an 8-bit 128 gives 128 / 255 *
        // 65535 = 32896.
        const std::uint32_t alpha =
            in[i + 3] == static_cast<Sample>(maximum)
                ? 65535
                : static_cast<std::uint32_t>(std::lround(editing::clamp01(static_cast<float>(in[i + 3]) / maximum) * 65535.0f));
        raster.pixels[i + 3] = static_cast<std::uint16_t>(alpha);
        for (size_t c = 0; c < 3; ++c) {
            const std::uint32_t code = codes[in[i + c]];
            // Premultiplies to the nearest code by adding half the divisor: code 40000 at alpha
            // 32896 gives 1,315,840,000, plus 32,767, divided by 65,535, which is 20078. The
            // largest case, 65535 * 65535 + 32767, still fits 32 unsigned bits.
            raster.pixels[i + c] = alpha == 65535 ? static_cast<std::uint16_t>(code)
                                                  : static_cast<std::uint16_t>((code * alpha + 32767) / 65535);
        }
    }
}

// The working raster straight from an integer decode, without the engine's float image in
// between; a decode that needed a colour conversion goes through that image. Empty when the
// file cannot be read this way (the loader then reports why).
std::optional<editing::Raster16> decodeToRaster(const std::filesystem::path& file)
{
    if (platform::hasProviderPlaceholderMark(file) || ::access(file.c_str(), R_OK) != 0)
        return std::nullopt;
    // Linear float is requested, but integersAsDecoded lets integer samples come back as they were
    // stored, so the type and encoding of the result have to be checked before its bytes are read.
    const platform::DecodeResult decoded = platform::decodeImage(
        file, {.pixelType = platform::PixelType::float32, .encoding = platform::ColorEncoding::linearSrgb, .integersAsDecoded = true});
    if (!decoded.ok())
        return std::nullopt;
    const platform::RasterImage& image = *decoded.image;
    if (image.pixelType == platform::PixelType::float32 || image.encoding != platform::ColorEncoding::srgb)
        return editing::rasterFromImage(*editing::NegativeImageLoader::imageOf(image));
    editing::Raster16 raster(image.width, image.height);
    if (image.bytes.size() < raster.pixels.size() * platform::RasterImage::bytesPerChannel(image.pixelType))
        return std::nullopt;
    const std::vector<std::uint16_t>& codes = workingCodes(image.pixelType);
    editing::parallelRows(image.height, [&](int begin, int end) {
        if (image.pixelType == platform::PixelType::uint8)
            codeRows<std::uint8_t>(image, codes, raster, begin, end);
        else
            codeRows<std::uint16_t>(image, codes, raster, begin, end);
    });
    return raster;
}

// Joins the raster paths into one result. developedAsRaw is true only when developRaw succeeded; a
// RAW file it could not develop skips decodeToRaster and goes to the loader, and a caught failure
// leaves the image empty with its text in `error`.
RawDisplayDecodeResult decode(const std::filesystem::path& file)
{
    // A placeholder goes straight to the loader, which refuses it without reading.
    if (editing::NegativeImageLoader::isRaw(file) && !platform::hasProviderPlaceholderMark(file)) {
        if (std::optional<editing::Raster16> developed = developRaw(file))
            return {std::make_shared<const editing::Raster16>(std::move(*developed)), {}, true};
    }
    try {
        if (!editing::NegativeImageLoader::isRaw(file)) {
            if (std::optional<editing::Raster16> raster = decodeToRaster(file))
                return {std::make_shared<const editing::Raster16>(std::move(*raster)), {}, false};
        }
        const editing::SharedImage loaded = editing::NegativeImageLoader::readFullResolution(file);
        return {std::make_shared<const editing::Raster16>(editing::rasterFromImage(*loaded)), {}, false};
    } catch (const editing::NegativeImageLoader::LoaderError& error) {
        return {nullptr, error.errorDescription(), false};
    } catch (const std::exception& error) {
        return {nullptr, error.what(), false};
    }
}

// The engine's value of each stored 8- or 16-bit sRGB level: its working raster code as
// imageFromRaster reads it.
const std::vector<float>& levelValues(platform::PixelType type)
{
    static const auto make = [](platform::PixelType depth) {
        const std::vector<std::uint16_t>& codes = workingCodes(depth);
        std::vector<float> values(codes.size());
        for (size_t level = 0; level < codes.size(); ++level)
            values[level] = editing::srgbDecode16(codes[level]);
        return values;
    };
    static const std::vector<float> eight = make(platform::PixelType::uint8);
    static const std::vector<float> sixteen = make(platform::PixelType::uint16);
    return type == platform::PixelType::uint8 ? eight : sixteen;
}

// The engine's image of an opaque integer sRGB decode, through the working raster's codes as
// imageFromRaster reads them; none when the decode is not one (the raster path then decides).
editing::ImageHandle opaqueImage(const platform::RasterImage& image)
{
    if (image.pixelType == platform::PixelType::float32 || image.encoding != platform::ColorEncoding::srgb || image.width < 1 ||
        image.height < 1 || image.bytes.size() < image.rowBytes() * static_cast<size_t>(image.height))
        return nullptr;
    const bool eight = image.pixelType == platform::PixelType::uint8;
    // Alpha is examined in a pass of its own, so a translucent photo is turned away before the
    // float image is allocated. Workers only ever set the flag and it guards no other data, so
    // relaxed ordering is enough; once it is set, other workers stop early.
    std::atomic<bool> translucent = false;
    editing::parallelRows(image.height, [&](int begin, int end) {
        // The + 3 lands on the alpha of the band's first pixel and steps of four stay on alpha: at
        // width 100, row 2 starts at sample 800, so the scan starts at 803.
        const size_t first = size_t(begin) * size_t(image.width) * 4 + 3;
        const size_t last = size_t(end) * size_t(image.width) * 4;
        for (size_t i = first; i < last && !translucent.load(std::memory_order_relaxed); i += 4) {
            const bool opaque = eight ? image.bytes[i] == 0xff : reinterpret_cast<const std::uint16_t*>(image.bytes.data())[i] == 0xffff;
            if (!opaque)
                translucent.store(true, std::memory_order_relaxed);
        }
    });
    if (translucent)
        return nullptr;
    const std::vector<float>& values = levelValues(image.pixelType);
    const float opaqueAlpha = 65535.0F / 65535.0F;
    // The memory starts with no defined values, which is acceptable only because the loops below
    // write all four channels of each pixel.
    auto output = std::make_shared<editing::FloatImage>(editing::FloatImage::uninitialized(image.width, image.height));
    editing::parallelRows(image.height, [&](int begin, int end) {
        for (int y = begin; y < end; ++y) {
            float* out = output->row(y);
            const size_t first = size_t(y) * size_t(image.width) * 4;
            const auto fill = [&](const auto* in) {
                for (int x = 0; x < image.width; ++x, in += 4, out += 4) {
                    out[0] = values[in[0]];
                    out[1] = values[in[1]];
                    out[2] = values[in[2]];
                    out[3] = opaqueAlpha;
                }
            };
            if (eight)
                fill(image.bytes.data() + first);
            else
                fill(reinterpret_cast<const std::uint16_t*>(image.bytes.data()) + first);
        }
    });
    return output;
}

// False is not an error in itself: decodeEngineImage goes on to decode, while
// decodeRAWDisplayImageStraight returns none. The access test holds only for the moment it is
// made, so later reads still need their own failure checks.
bool readsDirectly(const std::filesystem::path& file)
{
    return !editing::NegativeImageLoader::isRaw(file) && !platform::hasProviderPlaceholderMark(file) && ::access(file.c_str(), R_OK) == 0;
}

// An opaque photo without a profile straight from the file into the engine's image; none when
// the photo is not one or could not be read.
std::shared_ptr<editing::FloatImage> decodeStraight(const std::filesystem::path& file,
                                                    const std::function<void(const std::shared_ptr<editing::FloatImage>&)>& started,
                                                    const std::function<void(int rows)>& rowsDecoded)
{
    std::shared_ptr<editing::FloatImage> straight;
    const platform::LevelDecodeOutcome outcome = platform::decodeOpaqueThroughLevels(
        file, levelValues(platform::PixelType::uint8), levelValues(platform::PixelType::uint16),
        [&](int width, int height) -> float* {
            if (width < 1 || height < 1)
                return nullptr;
            straight = std::make_shared<editing::FloatImage>(editing::FloatImage::uninitialized(width, height));
            if (started)
                started(straight);
            return straight->data();
        },
        rowsDecoded);
    // If the decode stops after `started` has handed out the image, that image is only partly
    // filled. The outcome therefore decides, and a receiver of `started` has to discard its handle
    // when the return is null.
    if (outcome != platform::LevelDecodeOutcome::decoded)
        return nullptr;
    return straight;
}

// Tries the routes from fewest buffers to most: levels straight into floats, an integer decode
// mapped by opaqueImage, then the raster. A translucent photo fails opaqueImage and is decoded
// again by decode. Error text comes from that last route alone, since the earlier ones just answer
// none.
RawDisplayImageResult decodeEngineImage(const std::filesystem::path& file)
{
    const bool direct = readsDirectly(file);
    if (direct) {
        if (std::shared_ptr<editing::FloatImage> straight = decodeStraight(file, {}, {}))
            return {std::move(straight), {}, false};
        const platform::DecodeResult decoded = platform::decodeImage(
            file, {.pixelType = platform::PixelType::float32, .encoding = platform::ColorEncoding::linearSrgb, .integersAsDecoded = true});
        if (decoded.ok()) {
            if (editing::ImageHandle image = opaqueImage(*decoded.image))
                return {std::move(image), {}, false};
        }
    }
    RawDisplayDecodeResult decoded = decode(file);
    if (!decoded.ok())
        return {nullptr, std::move(decoded.error), decoded.developedAsRaw};
    auto image = std::make_shared<const editing::FloatImage>(editing::imageFromRaster(*decoded.image));
    decoded.image.reset();
    return {std::move(image), {}, decoded.developedAsRaw};
}

}  // namespace

std::shared_ptr<editing::FloatImage> decodeRAWDisplayImageStraight(
    const std::filesystem::path& file, const std::function<void(const std::shared_ptr<editing::FloatImage>&)>& started,
    const std::function<void(int rows)>& rowsDecoded)
{
    if (!readsDirectly(file))
        return nullptr;
    return decodeStraight(file, started, rowsDecoded);
}

std::future<RawDisplayImageResult> decodeRAWDisplayImage(std::filesystem::path file)
{
    if (!editing::NegativeImageLoader::isRaw(file)) {
        // Tested before the next line moves the path into the closure.
        const bool heavy = editing::NegativeImageLoader::hasExtensionIn(file, editing::NegativeImageLoader::heavyDecodeExtensions());
        return editing::NegativeImageLoader::runOnPool(heavy, [file = std::move(file)] { return decodeEngineImage(file); });
    }
    // A std::promise can only be moved, so sharing it keeps the closure copyable and the promise
    // alive until the job has run.
    auto promise = std::make_shared<std::promise<RawDisplayImageResult>>();
    auto future = promise->get_future();
    rawDisplayDecodeQueue().async([promise, file = std::move(file)] { promise->set_value(decodeEngineImage(file)); });
    return future;
}

// Routes files as decodeRAWDisplayImage does but stops at the raster. RAW requests of both kinds
// wait in the same queue.
std::future<RawDisplayDecodeResult> decodeRAWDisplay(std::filesystem::path file)
{
    if (!editing::NegativeImageLoader::isRaw(file)) {  // on the loader's own decode pools
        const bool heavy = editing::NegativeImageLoader::hasExtensionIn(file, editing::NegativeImageLoader::heavyDecodeExtensions());
        return editing::NegativeImageLoader::runOnPool(heavy, [file = std::move(file)] { return decode(file); });
    }
    auto promise = std::make_shared<std::promise<RawDisplayDecodeResult>>();
    auto future = promise->get_future();
    rawDisplayDecodeQueue().async([promise, file = std::move(file)] { promise->set_value(decode(file)); });
    return future;
}

}  // namespace ovelmere
