#pragma once

#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string>

#include "EditingCore/Image/FloatImage.h"
#include "EditingCore/ModelPasses/TileRaster.h"
#include "EditingCore/Stages/RenderCacheKeys.h"

namespace ovelmere {

struct RawDisplayDecodeResult {
    editing::RasterHandle image{};  // 16-bit sRGB, premultiplied RGBA; empty on failure
    std::string error{};            // the loader's text when neither path could read the file
    bool developedAsRaw = false;
    bool ok() const { return image != nullptr; }
};

// The full-resolution image of a photo for the editor's model passes, saves and measurements.
// Camera RAW files (by the engine's extensions, any case) are developed at full size with no
// noise reduction or sharpening into 16-bit sRGB, one at a time on the program's one decode
// thread; every other file, and any RAW file that cannot be developed, is read by the engine's
// loader. Any thread may call.
std::future<RawDisplayDecodeResult> decodeRAWDisplay(std::filesystem::path file);

struct RawDisplayImageResult {
    editing::ImageHandle image{};  // empty on failure
    std::string error{};
    bool developedAsRaw = false;
    bool ok() const { return image != nullptr; }
};

// The same photo as the engine's image: the values imageFromRaster gives of decodeRAWDisplay's
// raster. An opaque 8- or 16-bit sRGB decode goes straight to them without the raster in
// between; every other file through it. Any thread may call.
std::future<RawDisplayImageResult> decodeRAWDisplayImage(std::filesystem::path file);

// decodeRAWDisplayImage's image of a photo it reads straight into the engine's image (not RAW;
// opaque, 8 or 16 bits, no profile), told as it fills: `started` receives the image once its size
// is known, before any row is in it; `rowsDecoded` is told from the decode's threads, one call at
// a time, each time more rows from the top are complete, with their count. None when the photo is
// not one of these or could not be read.
// Blocks; any thread.
std::shared_ptr<editing::FloatImage> decodeRAWDisplayImageStraight(
    const std::filesystem::path& file, const std::function<void(const std::shared_ptr<editing::FloatImage>&)>& started,
    const std::function<void(int rows)>& rowsDecoded);

}  // namespace ovelmere
