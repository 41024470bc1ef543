#pragma once

#include <span>
#include <string_view>

namespace ovelmere::platform {

// The kind of a file by its extension: how the catalogue groups it, and for stills which
// decoder turns it into pixels.
enum class ImageFileKind { jpeg, raw, heif, dng, psd, tiff, png, otherStill, video };

enum class PixelReader {
    vips,        // libvips' own loaders: JPEG, PNG, TIFF, WebP, GIF, HEIF and AVIF
    vipsMagick,  // libvips through ImageMagick, allowed only for PSD and BMP content
    libraw,      // RawDecoder
    video,       // platform/video, never an image decoder
    none,        // declared, but no library here reads it
};

struct ImageFileType {
    std::string_view extension;       // lower case, no dot
    ImageFileKind kind;
    PixelReader reader;
    std::string_view typeIdentifier;  // the declared image type ("public.jpeg"); empty for videos
    bool propertiesReadable;          // ImagePropertySource reads its properties
    bool listed;                      // a folder scan catalogues it
};

// The one table of file kinds: the folder listing, the property reader's declared types and
// the decoders all read it. A listed still has a pixel reader and readable properties, save X3F
// (listed, read by nothing here).
std::span<const ImageFileType> imageFileTypes();

// The row of a lower-case extension without the dot; nullptr when the table has none.
const ImageFileType* imageFileType(std::string_view lowerExtension);

// Extensions a folder scan catalogues as photos and as videos.
bool isListedStillExtension(std::string_view lowerExtension);
bool isListedVideoExtension(std::string_view lowerExtension);

// Whether a kind is a camera RAW (DNG included).
inline bool isCameraRawKind(ImageFileKind kind)
{
    return kind == ImageFileKind::raw || kind == ImageFileKind::dng;
}

}  // namespace ovelmere::platform
