#include "platform/imageio/RawDecoder.h"

#include <cstring>
#include <limits>
#include <memory>
#include <utility>

#include <libraw/libraw.h>

#include "platform/imageio/ColorManagement.h"
#include "platform/imageio/DecodeSizeGuard.h"
#include "platform/imageio/LinearDngReader.h"

namespace ovelmere::platform {

namespace {

struct ProcessedImageDeleter {
    void operator()(libraw_processed_image_t* image) const { LibRaw::dcraw_clear_mem(image); }
};
using ProcessedImage = std::unique_ptr<libraw_processed_image_t, ProcessedImageDeleter>;

std::string librawError(int code)
{
    return libraw_strerror(code);
}

// The sizes LibRaw read from the header, checked before unpack allocates the photosites
// and processing allocates the developed image.
std::optional<std::string> implausibleRawSize(const LibRaw& raw, const std::filesystem::path& file)
{
    std::error_code error;
    const auto bytes = std::filesystem::file_size(file, error);
    const libraw_image_sizes_t& sizes = raw.imgdata.sizes;
    if (auto reason = implausibleImageSize(sizes.raw_width, sizes.raw_height, error ? 0 : static_cast<int64_t>(bytes),
                                           EncodedPixelBound::cameraRaw))
        return reason;
    return implausibleImageSize(sizes.width, sizes.height, 0, EncodedPixelBound::none);
}

template <typename Sample, int colors>
void spreadToRgba(const libraw_processed_image_t& bitmap, RasterImage& image)
{
    const auto* from = reinterpret_cast<const Sample*>(bitmap.data);
    auto* to = reinterpret_cast<Sample*>(image.bytes.data());
    const size_t pixels = static_cast<size_t>(bitmap.width) * bitmap.height;
    for (size_t index = 0; index < pixels; ++index, from += colors, to += 4) {
        to[0] = from[0];
        to[1] = from[colors == 3 ? 1 : 0];
        to[2] = from[colors == 3 ? 2 : 0];
        to[3] = std::numeric_limits<Sample>::max();
    }
}

// A 3-channel (or grey) 8- or 16-bit bitmap from LibRaw as RGBA of the same depth.
std::optional<RasterImage> rgbaFromBitmap(const libraw_processed_image_t& bitmap)
{
    if (bitmap.type != LIBRAW_IMAGE_BITMAP || (bitmap.colors != 3 && bitmap.colors != 1) ||
        (bitmap.bits != 8 && bitmap.bits != 16))
        return std::nullopt;
    const PixelType type = bitmap.bits == 16 ? PixelType::uint16 : PixelType::uint8;
    RasterImage image = RasterImage::make(bitmap.width, bitmap.height, type);
    if (type == PixelType::uint16)
        bitmap.colors == 3 ? spreadToRgba<uint16_t, 3>(bitmap, image) : spreadToRgba<uint16_t, 1>(bitmap, image);
    else
        bitmap.colors == 3 ? spreadToRgba<uint8_t, 3>(bitmap, image) : spreadToRgba<uint8_t, 1>(bitmap, image);
    return image;
}

// LibRaw's flip (bit 4 swaps the axes, 2 turns rows over, 1 mirrors) as an EXIF orientation.
int exifOrientation(int flip)
{
    static constexpr int kExif[8] = {1, 2, 4, 3, 5, 8, 6, 7};
    return flip >= 0 && flip < 8 ? kExif[flip] : 1;
}

// The turn a preview of `width` × `height` owes: none when a quarter turn would give it the shape
// the stored picture has, as in a preview the camera already wrote upright.
int previewOrientation(const libraw_image_sizes_t& sizes, int width, int height)
{
    const int orientation = exifOrientation(sizes.flip);
    if (orientation < 5 || width <= 0 || height <= 0 || width == height || sizes.width == sizes.height)
        return orientation;
    return (width > height) == (sizes.width > sizes.height) ? orientation : 1;
}

// LibRaw's default callbacks print "<file>: Unexpected end of file" and the like to standard
// error; a short or damaged file is already reported through the return codes.
constexpr unsigned kQuietLibRaw = LIBRAW_OPIONS_NO_MEMERR_CALLBACK | LIBRAW_OPIONS_NO_DATAERR_CALLBACK;

}  // namespace

DecodeResult decodeRaw(const std::filesystem::path& file, PixelType pixelType, ColorEncoding encoding, bool halfSize)
{
    auto raw = std::make_unique<LibRaw>(kQuietLibRaw);  // large object: keep it off the stack
    libraw_output_params_t& params = raw->imgdata.params;
    params.output_bps = 16;
    params.output_color = 1;  // sRGB primaries
    params.use_camera_wb = 1;
    params.no_auto_bright = 1;
    params.half_size = halfSize ? 1 : 0;
    params.exp_correc = 0;
    params.fbdd_noiserd = 0;
    params.med_passes = 0;
    // Linear output; the sRGB curve, if asked for, is applied exactly afterwards.
    params.gamm[0] = 1.0;
    params.gamm[1] = 1.0;

    if (int code = raw->open_file(file.c_str()); code != LIBRAW_SUCCESS)
        return {.failure = DecodeFailure::unreadable, .error = librawError(code)};
    if (std::optional<std::string> reason = implausibleRawSize(*raw, file))
        return {.failure = DecodeFailure::implausibleSize, .error = std::move(*reason)};
    // This system's LibRaw unpacks no Deflate-compressed DNG; libtiff reads linear ones. A failed
    // unpack clears what LibRaw identified, so the DNG question is asked first.
    const bool isDng = raw->imgdata.idata.dng_version != 0;
    const auto linearDngOr = [&](int code) -> DecodeResult {
        if (isDng) {
            LinearDngRead read = readLinearDng(file);
            if (read.image)
                return {.image = convertPixels(std::move(*read.image), pixelType, encoding)};
        }
        return {.failure = DecodeFailure::decodeFailed, .error = librawError(code)};
    };
    if (int code = raw->unpack(); code != LIBRAW_SUCCESS)
        return linearDngOr(code);
    if (int code = raw->dcraw_process(); code != LIBRAW_SUCCESS)
        return linearDngOr(code);
    int code = LIBRAW_SUCCESS;
    ProcessedImage processed(raw->dcraw_make_mem_image(&code));
    if (!processed || code != LIBRAW_SUCCESS)
        return {.failure = DecodeFailure::decodeFailed, .error = librawError(code)};
    // The photosites and LibRaw's developed image are no longer needed: each is as large as the
    // bitmap or larger, and three RAW decodes may run at once.
    raw->recycle();
    std::optional<RasterImage> linear = rgbaFromBitmap(*processed);
    processed.reset();
    if (!linear)
        return {.failure = DecodeFailure::decodeFailed, .error = "the developed RAW image has an unexpected layout"};
    linear->encoding = ColorEncoding::linearSrgb;
    return {.image = convertPixels(std::move(*linear), pixelType, encoding)};
}

EmbeddedPreviewResult rawEmbeddedPreview(const std::filesystem::path& file)
{
    auto raw = std::make_unique<LibRaw>(kQuietLibRaw);
    if (int code = raw->open_file(file.c_str()); code != LIBRAW_SUCCESS)
        return {.error = librawError(code)};
    // A bitmap preview is allocated at the size its header states.
    const libraw_thumbnail_t& header = raw->imgdata.thumbnail;
    if (header.twidth > 0 && header.theight > 0) {
        if (std::optional<std::string> reason = implausibleImageSize(header.twidth, header.theight, 0, EncodedPixelBound::none))
            return {.error = "the embedded preview: " + *reason};
    }
    if (int code = raw->unpack_thumb(); code != LIBRAW_SUCCESS)
        return {.error = librawError(code)};
    int code = LIBRAW_SUCCESS;
    ProcessedImage thumb(raw->dcraw_make_mem_thumb(&code));
    if (!thumb || code != LIBRAW_SUCCESS)
        return {.error = librawError(code)};
    EmbeddedPreview preview{.width = thumb->width,
                            .height = thumb->height,
                            .orientation = previewOrientation(raw->imgdata.sizes, thumb->width, thumb->height)};
    if (thumb->type == LIBRAW_IMAGE_JPEG) {
        preview.jpegData.assign(thumb->data, thumb->data + thumb->data_size);
        return {.preview = std::move(preview)};
    }
    preview.bitmap = rgbaFromBitmap(*thumb);
    if (!preview.bitmap)
        return {.error = "the embedded preview has a layout that cannot be read"};
    return {.preview = std::move(preview)};
}

}  // namespace ovelmere::platform
