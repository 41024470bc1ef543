/*
 * Decodes, reduces, rotates and stores the small images of the gallery, passing them around as
 * RasterImage values. Pictures from files and videos come out in 8 bits a channel, and the PNG
 * writer reduces deeper input itself, so its callers need not. Video frames go through the same
 * rotation routine that callers can use directly. Failed decodes and writes are reported through
 * empty optionals or false.
 */
#include "app/gallery/common/ImageHelpers.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "platform/files/AppFolders.h"
#include "platform/files/AtomicFileWriter.h"
#include "platform/files/ContentFile.h"
#include "platform/files/FileMoves.h"
#include "platform/files/FileTimes.h"
#include "platform/imageio/ImageSource.h"
#include "platform/imageio/ImageWriter.h"
#include "platform/video/PosterFrame.h"

namespace ovelmere {

using platform::PixelType;
using platform::RasterImage;

platform::RasterImage eightBitImage(RasterImage image)
{
    if (image.pixelType == PixelType::uint8 || image.empty())
        return image;
    RasterImage reduced = RasterImage::make(image.width, image.height, PixelType::uint8, image.encoding);
    // Counts channel values, not pixels, since both loops below treat the image as one flat run.
    const size_t values = static_cast<size_t>(image.width) * static_cast<size_t>(image.height) * RasterImage::channels;
    if (image.pixelType == PixelType::uint16) {
        const auto* source = reinterpret_cast<const uint16_t*>(image.bytes.data());
        // Adding 32767, half the divisor, rounds to nearest: 32767 becomes 127 and 32768 becomes
        // 128. The largest sum, 65535 * 255 + 32767, still fits in 32 unsigned bits.
        for (size_t i = 0; i < values; ++i)
            reduced.bytes[i] = static_cast<uint8_t>((source[i] * 255u + 32767u) / 65535u);
    } else {
        const auto* source = reinterpret_cast<const float*>(image.bytes.data());
        for (size_t i = 0; i < values; ++i)
            reduced.bytes[i] = static_cast<uint8_t>(std::lround(std::clamp(source[i], 0.0f, 1.0f) * 255.0f));
    }
    return reduced;
}

std::optional<RasterImage> decodedImage(const std::filesystem::path& file)
{
    platform::DecodeOptions options;
    // The pixels stay as stored, so a caller that wants the picture upright has to turn it itself.
    options.applyOrientation = false;
    platform::DecodeResult result = platform::decodeImage(file, options);
    if (!result.ok()) {
        // A file that cannot be opened from its path may still parse from its bytes. Only a
        // regular file is read: a FIFO or a device at the path would never end.
        const platform::ContentFile content = platform::ContentFile::open(file);
        if (!content.ok())
            return std::nullopt;
        const std::optional<std::string> text = content.readRest();
        if (!text || text->empty())
            return std::nullopt;
        const std::vector<uint8_t> bytes(text->begin(), text->end());
        result = platform::decodeImageData(bytes, options);
        if (!result.ok())
            return std::nullopt;
    }
    return eightBitImage(std::move(*result.image));
}

bool writeThumbnailPNG(const RasterImage& image, const std::filesystem::path& file, std::optional<int64_t> stamp)
{
    if (!platform::ensureFolder(file.parent_path()))
        return false;
    // Readers of the final path never see a half-written PNG, because the encoder works on the
    // staging path and the move comes last. Both failure branches remove the staging file and
    // ignore errors from that, since the answer is already false.
    const std::filesystem::path staging = platform::stagingPathFor(file);
    platform::ImageWriteOptions options;
    options.format = platform::ImageFileFormat::png;
    options.orientation = 0;
    options.embedSrgbProfile = false;
    options.workerThreads = 1;  // thumbnails are written many at once
    // Rows as differences from the row above at zlib's fastest level: on a photograph's thumbnail
    // about a quarter smaller than unfiltered rows at level 6 and written in a third of the time;
    // the same pixels.
    options.pngCompression = 1;
    options.pngUpFilter = true;
    // Stays empty for 8-bit input, so the common case is written straight from the caller's image
    // without a copy.
    const RasterImage deeper = image.pixelType == PixelType::uint8 ? RasterImage{} : eightBitImage(image);
    if (!platform::writeImage(image.pixelType == PixelType::uint8 ? image : deeper, staging, options).ok()) {
        std::error_code ignored;
        std::filesystem::remove(staging, ignored);
        return false;
    }
    if (!platform::moveReplacing(staging, file).ok()) {
        std::error_code ignored;
        std::filesystem::remove(staging, ignored);
        return false;
    }
    // The stamp goes on after the move, on the final path, and its outcome does not change the
    // answer.
    if (stamp)
        platform::setModificationSeconds(file, *stamp);
    return true;
}

std::optional<RasterImage> videoPosterFrame(const std::filesystem::path& file, double side)
{
    const int maximum = static_cast<int>(side * 2);
    platform::PosterFrameResult result = platform::readPosterFrame(file, maximum, 1.0);
    if (result.error || result.frame.width <= 0 || result.frame.height <= 0)
        return std::nullopt;
    const platform::PosterFrame& frame = result.frame;
    RasterImage image = RasterImage::make(frame.width, frame.height, PixelType::uint8);
    for (size_t i = 0, pixels = static_cast<size_t>(frame.width) * static_cast<size_t>(frame.height); i < pixels; ++i) {
        // Widens packed RGB to four channels: pixel 2 copies source bytes 6 to 8 into 8 to 10, and
        // byte 11 becomes opaque alpha.
        std::memcpy(&image.bytes[i * 4], &frame.rgb[i * 3], 3);
        image.bytes[i * 4 + 3] = 255;
    }
    if (frame.rotationDegrees == 0)
        return image;
    // The display turn is clockwise; rotatedImage turns counter-clockwise.
    return rotatedImage(image, 360 - frame.rotationDegrees);
}

std::optional<RasterImage> rotatedImage(const RasterImage& image, int32_t degrees)
{
    if (degrees == 0 || image.empty())
        return image;
    // The double remainder brings negative and large angles into 0 to 359: -90 becomes 270 and 450
    // becomes 90.
    const int turn = ((degrees % 360) + 360) % 360;
    const bool swaps = turn == 90 || turn == 270;
    const int width = swaps ? image.height : image.width;
    const int height = swaps ? image.width : image.height;
    RasterImage rotated = RasterImage::make(width, height, image.pixelType, image.encoding);
    const size_t pixelBytes = image.bytesPerPixel();
    const double radians = turn * M_PI / 180.0;
    const double cosine = std::cos(radians);
    const double sine = std::sin(radians);
    // Walks the target and looks up one source pixel for each position, so the turn leaves no
    // holes. For a source 3 wide and 2 high turned by 90 the canvas is 2 by 3; target (0, 0) has
    // dx -0.5 and dy 1, which gives sx 2.5 and sy 0.5, the source's top right pixel.
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // Pixel centres, y pointing up as in the drawing context, back into the source.
            const double dx = x + 0.5 - width / 2.0;
            const double dy = (height / 2.0) - (y + 0.5);
            const double sx = cosine * dx + sine * dy + image.width / 2.0;
            const double sy = image.height / 2.0 - (-sine * dx + cosine * dy);
            const int px = static_cast<int>(std::floor(sx));
            const int py = static_cast<int>(std::floor(sy));
            // Happens at angles that are not quarter turns, where canvas corners map outside the
            // source; those pixels keep what RasterImage::make put there.
            if (px < 0 || py < 0 || px >= image.width || py >= image.height)
                continue;
            std::memcpy(rotated.bytes.data() + (static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)) * pixelBytes,
                        image.bytes.data() + (static_cast<size_t>(py) * static_cast<size_t>(image.width) + static_cast<size_t>(px)) * pixelBytes,
                        pixelBytes);
        }
    }
    return rotated;
}

}  // namespace ovelmere
