/*
 * Decodes a photo into a 16-bit raster off the calling thread and delivers it through a future.
 * RAW files take turns on one serial queue, other files run on the loader's pools, and both routes
 * end in the same decode step. A RAW file that cannot be developed falls back to the loader, whose
 * failures come back as a null raster with an error text.
 */
#include "app/editor/EditorRawDisplayDecode.h"

#include <cstring>
#include <memory>

#include "EditingCore/FileIO/NegativeImageLoader.h"
#include "EditingCore/Image/Parallel.h"
#include "platform/imageio/RawDecoder.h"
#include "platform/threading/SerialQueue.h"

namespace ovelmere {

namespace {

platform::SerialQueue& rawDisplayDecodeQueue()
{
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
    // The copy needs equal sizes: a 2 by 2 RGBA raster has 16 samples, so 32 bytes. A buffer with
    // padded rows or another channel count gives none instead of overrunning the raster.
    if (decoded.image->bytes.size() != raster.pixels.size() * sizeof(std::uint16_t))
        return std::nullopt;
    std::memcpy(raster.pixels.data(), decoded.image->bytes.data(), decoded.image->bytes.size());
    return raster;
}

RawDisplayDecodeResult decode(const std::filesystem::path& file)
{
    // The last field of the result is true only for pixels developed here; a RAW file that falls
    // through to the loader reports false.
    if (editing::NegativeImageLoader::isRaw(file)) {
        if (std::optional<editing::Raster16> developed = developRaw(file))
            return {std::make_shared<const editing::Raster16>(std::move(*developed)), {}, true};
    }
    try {
        const editing::SharedImage loaded = editing::NegativeImageLoader::readFullResolution(file);
        return {std::make_shared<const editing::Raster16>(editing::rasterFromImage(*loaded)), {}, false};
    } catch (const editing::NegativeImageLoader::LoaderError& error) {
        return {nullptr, error.errorDescription(), false};
    } catch (const std::exception& error) {
        return {nullptr, error.what(), false};
    }
}

}  // namespace

std::future<RawDisplayDecodeResult> decodeRAWDisplay(std::filesystem::path file)
{
    if (!editing::NegativeImageLoader::isRaw(file)) {  // on the loader's own decode pools
        // Worked out before the lambda on the next line moves the path away.
        const bool heavy = editing::NegativeImageLoader::hasExtensionIn(file, editing::NegativeImageLoader::heavyDecodeExtensions());
        return editing::NegativeImageLoader::runOnPool(heavy, [file = std::move(file)] { return decode(file); });
    }
    // Shared ownership keeps the promise alive until the queued task fulfils it, after this
    // function has returned.
    auto promise = std::make_shared<std::promise<RawDisplayDecodeResult>>();
    auto future = promise->get_future();
    rawDisplayDecodeQueue().async([promise, file = std::move(file)] { promise->set_value(decode(file)); });
    return future;
}

}  // namespace ovelmere
