#include "platform/imageio/ImageWriter.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>
#include <set>

#include <exiv2/exiv2.hpp>
#include <vips/vips8>

#include "platform/imageio/ColorManagement.h"
#include "platform/imageio/VipsRuntime.h"

namespace ovelmere::platform {

namespace {

using vips::VError;
using vips::VImage;

// Descriptive tags of the main image directory that describe the photo, not the encoding
// of the file they came from.
const std::set<std::string> kCameraTags = {"DocumentName", "ImageDescription", "Make",   "Model",
                                           "XResolution",  "YResolution",      "ResolutionUnit", "Software",
                                           "DateTime",     "Artist",           "HostComputer",   "Copyright"};

void startExiv2()
{
    static std::once_flag once;
    std::call_once(once, [] { Exiv2::XmpParser::initialize(); });
}

bool hasTranslucentPixel(const RasterImage& image)
{
    const size_t pixels = static_cast<size_t>(image.width) * static_cast<size_t>(image.height);
    for (size_t index = 0; index < pixels; ++index) {
        const size_t alpha = index * RasterImage::channels + 3;
        switch (image.pixelType) {
        case PixelType::uint8:
            if (image.bytes[alpha] != 0xff)
                return true;
            break;
        case PixelType::uint16:
            if (reinterpret_cast<const uint16_t*>(image.bytes.data())[alpha] != 0xffff)
                return true;
            break;
        case PixelType::float32:
            if (reinterpret_cast<const float*>(image.bytes.data())[alpha] < 1.0f)
                return true;
            break;
        }
    }
    return false;
}

PixelType storedType(const RasterImage& image, ImageFileFormat format)
{
    if (format == ImageFileFormat::jpeg || format == ImageFileFormat::heif)
        return PixelType::uint8;
    return image.pixelType == PixelType::uint8 ? PixelType::uint8 : PixelType::uint16;
}

struct CarriedMetadata {
    Exiv2::ExifData exif{};
    Exiv2::IptcData iptc{};
};

CarriedMetadata collectMetadata(const ImageWriteOptions& options, int width, int height)
{
    CarriedMetadata carried;
    const MetadataCarryOver& carry = options.metadata;
    bool copiedExif = false;
    if (carry.source) {
        try {
            startExiv2();
            auto source = Exiv2::ImageFactory::open(carry.source->string());
            source->readMetadata();
            for (const Exiv2::Exifdatum& datum : source->exifData()) {
                const std::string group = datum.groupName();
                const bool take = (group == "Image" && carry.copyCameraTags && kCameraTags.count(datum.tagName())) ||
                                  ((group == "Photo" || group == "Iop") && carry.copyExif && datum.tagName() != "MakerNote") ||
                                  (group == "GPSInfo" && carry.copyGps);
                if (take) {
                    carried.exif.add(datum);
                    copiedExif = copiedExif || group == "Photo";
                }
            }
            if (carry.copyIptc) {
                for (const Exiv2::Iptcdatum& datum : source->iptcData()) {
                    if (datum.key() != "Iptc.Application2.ImageOrientation")
                        carried.iptc.add(datum);
                }
            }
        } catch (const Exiv2::AnyError&) {
            carried = {};  // an unreadable source carries nothing over
            copiedExif = false;
        }
    }
    if (copiedExif) {
        carried.exif["Exif.Photo.PixelXDimension"] = static_cast<uint32_t>(width);
        carried.exif["Exif.Photo.PixelYDimension"] = static_cast<uint32_t>(height);
    }
    carried.exif["Exif.Image.Orientation"] = static_cast<uint16_t>(options.orientation);
    return carried;
}

std::string writeMetadataInto(const std::filesystem::path& file, const CarriedMetadata& carried)
{
    try {
        startExiv2();
        auto target = Exiv2::ImageFactory::open(file.string());
        target->readMetadata();
        Exiv2::ExifData exif = target->exifData();
        for (const Exiv2::Exifdatum& datum : carried.exif)
            exif[datum.key()] = datum.value();
        target->setExifData(exif);
        if (!carried.iptc.empty())
            target->setIptcData(carried.iptc);
        target->writeMetadata();
        return {};
    } catch (const Exiv2::AnyError& error) {
        return std::string("the metadata could not be written: ") + error.what();
    }
}

std::vector<uint8_t> encodeExifBlock(const Exiv2::ExifData& exif)
{
    Exiv2::Blob tiff;
    Exiv2::ExifParser::encode(tiff, Exiv2::littleEndian, exif);
    std::vector<uint8_t> block = {'E', 'x', 'i', 'f', 0, 0};
    block.insert(block.end(), tiff.begin(), tiff.end());
    return block;
}

constexpr double kDefaultPixelsPerInch = 72;
constexpr double kMillimetresPerInch = 25.4;

double writtenPixelsPerInch(const ImageWriteOptions& options)
{
    std::optional<double> density = options.pixelsPerInch;
    if (!density && options.metadata.source)
        density = readPixelsPerInch(*options.metadata.source);
    return density && *density > 0 ? *density : kDefaultPixelsPerInch;
}

// The resolution the file states, in inches: copied camera tags would otherwise bring the
// source's figures in another unit, or keep the library's default of one pixel a millimetre.
void stateResolution(CarriedMetadata& carried, double pixelsPerInch)
{
    const Exiv2::URational density(static_cast<uint32_t>(std::lround(pixelsPerInch * 1000)), 1000);
    carried.exif["Exif.Image.XResolution"] = density;
    carried.exif["Exif.Image.YResolution"] = density;
    carried.exif["Exif.Image.ResolutionUnit"] = static_cast<uint16_t>(2);
}

void saveWithVips(VImage image, const std::filesystem::path& file, const ImageWriteOptions& options)
{
    const int quality = std::clamp(options.quality, 1, 100);
    switch (options.format) {
    case ImageFileFormat::jpeg:
        // The standard Huffman tables: computing a file's own tables takes a second pass over
        // every coefficient (about twice the encode at high quality) for a file about a tenth smaller.
        image.jpegsave(file.c_str(), VImage::option()->set("Q", quality));
        return;
    case ImageFileFormat::png:
        image.pngsave(file.c_str(), VImage::option()->set("compression", 6));
        return;
    case ImageFileFormat::tiff:
        image.tiffsave(file.c_str(), VImage::option()
                                         ->set("resunit", VIPS_FOREIGN_TIFF_RESUNIT_INCH)
                                         ->set("compression", options.tiffLzw ? VIPS_FOREIGN_TIFF_COMPRESSION_LZW
                                                                              : VIPS_FOREIGN_TIFF_COMPRESSION_NONE)
                                         ->set("predictor", VIPS_FOREIGN_TIFF_PREDICTOR_HORIZONTAL));
        return;
    case ImageFileFormat::heif:
        image.heifsave(file.c_str(), VImage::option()->set("Q", quality));
        return;
    }
}

// Encodes `vimage`, four bands of sRGB pixels, with the metadata the options ask for.
ImageWriteStatus encodeRgba(VImage vimage, bool sixteen, bool keepAlpha, const std::filesystem::path& file,
                            const ImageWriteOptions& options)
{
    const bool writeMetadata = options.orientation > 0;
    const double pixelsPerInch = writtenPixelsPerInch(options);
    CarriedMetadata carried = writeMetadata ? collectMetadata(options, vimage.width(), vimage.height()) : CarriedMetadata{};
    if (writeMetadata)
        stateResolution(carried, pixelsPerInch);
    try {
        if (!keepAlpha)
            vimage = vimage.extract_band(0, VImage::option()->set("n", 3));
        const double pixelsPerMillimetre = pixelsPerInch / kMillimetresPerInch;
        vimage = vimage.copy(VImage::option()
                                 ->set("interpretation", sixteen ? VIPS_INTERPRETATION_RGB16 : VIPS_INTERPRETATION_sRGB)
                                 ->set("xres", pixelsPerMillimetre)
                                 ->set("yres", pixelsPerMillimetre));
        vimage.set(VIPS_META_RESOLUTION_UNIT, "in");
        if (options.workerThreads > 0)
            vimage.set(VIPS_META_CONCURRENCY, options.workerThreads);
        const std::vector<uint8_t>& profile = options.iccProfile.empty() ? srgbIccProfile() : options.iccProfile;
        if ((options.embedSrgbProfile || !options.iccProfile.empty()) && !profile.empty())
            vips_image_set_blob_copy(vimage.get_image(), VIPS_META_ICC_NAME, profile.data(), profile.size());
        if (writeMetadata && options.format == ImageFileFormat::heif) {
            const std::vector<uint8_t> block = encodeExifBlock(carried.exif);
            vips_image_set_blob_copy(vimage.get_image(), VIPS_META_EXIF_NAME, block.data(), block.size());
        }
        saveWithVips(vimage, file, options);
    } catch (const VError& error) {
        std::string text = vips_error_buffer();
        vips_error_clear();
        return {text.empty() ? std::string(error.what()) : text};
    }
    if (writeMetadata && options.format != ImageFileFormat::heif)
        return {writeMetadataInto(file, carried)};
    return {};
}

int generateArea(VipsRegion* out, void*, void* source, void*, gboolean*)
{
    const VipsRect& area = out->valid;
    (*static_cast<const PixelAreaSource*>(source))(area.left, area.top, area.width, area.height,
                                                   reinterpret_cast<uint8_t*>(VIPS_REGION_ADDR(out, area.left, area.top)),
                                                   static_cast<size_t>(VIPS_REGION_LSKIP(out)));
    return 0;
}

}  // namespace

ImageWriteStatus writeImage(const RasterImage& image, const std::filesystem::path& file, const ImageWriteOptions& options)
{
    if (image.empty() || image.bytes.size() < image.rowBytes() * static_cast<size_t>(image.height))
        return {"the image to write is empty"};
    if (!ensureVipsStarted())
        return {"the image library could not start"};

    const ColorEncoding stored = options.iccProfile.empty() ? ColorEncoding::srgb : image.encoding;
    const PixelType storedPixels = storedType(image, options.format);
    // Pixels already as stored are written as they stand, without a copy.
    const bool convert = image.pixelType != storedPixels || image.encoding != stored;
    const RasterImage converted = convert ? convertPixels(image, storedPixels, stored) : RasterImage{};
    const RasterImage& pixels = convert ? converted : image;
    const bool keepAlpha = (options.format == ImageFileFormat::png || options.format == ImageFileFormat::tiff) &&
                           hasTranslucentPixel(pixels);
    const bool sixteen = pixels.pixelType == PixelType::uint16;
    VImage vimage;
    try {
        vimage = VImage::new_from_memory(const_cast<uint8_t*>(pixels.bytes.data()), pixels.bytes.size(), pixels.width,
                                         pixels.height, RasterImage::channels, sixteen ? VIPS_FORMAT_USHORT : VIPS_FORMAT_UCHAR);
    } catch (const VError& error) {
        std::string text = vips_error_buffer();
        vips_error_clear();
        return {text.empty() ? std::string(error.what()) : text};
    }
    return encodeRgba(vimage, sixteen, keepAlpha, file, options);
}

ImageWriteStatus writeImageFrom(int width, int height, const PixelAreaSource& source, const std::filesystem::path& file,
                                const ImageWriteOptions& options)
{
    if (width < 1 || height < 1 || !source)
        return {"the image to write is empty"};
    if (options.format != ImageFileFormat::jpeg && options.format != ImageFileFormat::heif)
        return {"only JPEG and HEIF are written from pixels made as they are encoded"};
    if (!ensureVipsStarted())
        return {"the image library could not start"};
    VipsImage* made = vips_image_new();
    vips_image_init_fields(made, width, height, RasterImage::channels, VIPS_FORMAT_UCHAR, VIPS_CODING_NONE,
                           VIPS_INTERPRETATION_sRGB, 1.0, 1.0);
    if (vips_image_pipelinev(made, VIPS_DEMAND_STYLE_THINSTRIP, nullptr) ||
        vips_image_generate(made, nullptr, generateArea, nullptr, const_cast<PixelAreaSource*>(&source), nullptr)) {
        g_object_unref(made);
        std::string text = vips_error_buffer();
        vips_error_clear();
        return {text.empty() ? std::string("the image to write could not be made") : text};
    }
    return encodeRgba(VImage(made), false, false, file, options);
}

std::optional<double> readPixelsPerInch(const std::filesystem::path& file)
{
    try {
        startExiv2();
        auto image = Exiv2::ImageFactory::open(file.string());
        image->readMetadata();
        const Exiv2::ExifData& exif = image->exifData();
        const auto density = exif.findKey(Exiv2::ExifKey("Exif.Image.XResolution"));
        if (density == exif.end() || density->count() == 0)
            return std::nullopt;
        const Exiv2::Rational value = density->toRational();
        if (value.first <= 0 || value.second <= 0)
            return std::nullopt;
        const auto unitDatum = exif.findKey(Exiv2::ExifKey("Exif.Image.ResolutionUnit"));
        const long unit = unitDatum == exif.end() || unitDatum->count() == 0 ? 2 : unitDatum->toLong();
        const double perUnit = static_cast<double>(value.first) / static_cast<double>(value.second);
        if (unit == 2)
            return perUnit;
        if (unit == 3)
            return perUnit * 2.54;
        return std::nullopt;  // 1: an aspect ratio, no length
    } catch (const Exiv2::AnyError&) {
        return std::nullopt;
    }
}

}  // namespace ovelmere::platform
