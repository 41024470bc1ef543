/*
 * Turns RGBA pixels into JPEG, PNG, TIFF or HEIF files that state a resolution, a colour profile
 * and metadata carried over from a source photo. A caller hands over either a finished image or a
 * callback that makes pixels area by area, and both routes can end in encodeRgba, which saves
 * through libvips and then lays the metadata over the file with exiv2. JPEGs made from a callback
 * first try a strip encoder, set up from a small sample encode so that its output matches libvips;
 * plain 8-bit PNGs go to their own encoder. libvips must be started before its calls and exiv2's
 * XMP parser before its own.
 */
#include "platform/imageio/ImageWriter.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>
#include <set>

#include <exiv2/exiv2.hpp>
#include <vips/vips8>

#include "platform/imageio/ColorManagement.h"
#include "platform/imageio/JpegStripEncoder.h"
#include "platform/imageio/PngEncoder.h"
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
    // The XMP parser's set-up is global to the process and not safe to run from two threads at
    // once, so the first caller does it and concurrent callers wait until it is done.
    static std::once_flag once;
    std::call_once(once, [] { Exiv2::XmpParser::initialize(); });
}

PixelType storedType(const RasterImage& image, ImageFileFormat format)
{
    if (format == ImageFileFormat::jpeg || format == ImageFileFormat::heif)
        return PixelType::uint8;
    // PNG and TIFF keep 8-bit pixels as they are; any other pixel type is stored in 16 bits, the
    // deepest form written here.
    return image.pixelType == PixelType::uint8 ? PixelType::uint8 : PixelType::uint16;
}

// `datum` as written into another file. A text value is its text and the one NUL that ends it:
// cameras pad text fields to a fixed size with NULs, which readers of the written file take for
// a malformed value and warn about.
Exiv2::Exifdatum carriedDatum(const Exiv2::Exifdatum& datum)
{
    Exiv2::Exifdatum carried(datum);
    if (datum.typeId() == Exiv2::asciiString)
        carried.setValue(datum.toString() + '\0');  // the text up to its first NUL, then one NUL
    return carried;
}

// What a written file takes over from its source, together with the tags stated afresh for it.
// Left empty, it changes nothing when laid over a file.
struct CarriedMetadata {
    Exiv2::ExifData exif{};
    Exiv2::IptcData iptc{};
};

// Gathers the tags to write: first those the options allow from the source file, then the ones
// that must describe the new file, so that the new values win over copied ones. `width` and
// `height` are those of the image being written.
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
                // From the main directory only the listed tags pass, so the source's strip
                // offsets, compression or orientation never reach a file they do not describe. The
                // maker note is left behind, and groups not named here, such as a thumbnail's, are
                // dropped.
                const bool take = (group == "Image" && carry.copyCameraTags && kCameraTags.count(datum.tagName())) ||
                                  ((group == "Photo" || group == "Iop") && carry.copyExif && datum.tagName() != "MakerNote") ||
                                  (group == "GPSInfo" && carry.copyGps);
                if (take) {
                    carried.exif.add(carriedDatum(datum));
                    // Only a tag of the Photo group counts: a copy of GPS or camera tags alone
                    // must not bring in the pixel dimensions below.
                    copiedExif = copiedExif || group == "Photo";
                }
            }
            if (carry.copyIptc) {
                for (const Exiv2::Iptcdatum& datum : source->iptcData()) {
                    // The orientation is stated once, from the options, in the EXIF tag below; a
                    // copied IPTC one could contradict it.
                    if (datum.key() != "Iptc.Application2.ImageOrientation")
                        carried.iptc.add(datum);
                }
            }
        } catch (const Exiv2::AnyError&) {
            // The exception may come halfway through the loops, so what was gathered so far is
            // dropped too. The orientation below is still set.
            carried = {};  // an unreadable source carries nothing over
            copiedExif = false;
        }
    }
    // The copied dimensions are those of the source. A 6000 x 4000 photo written at 1500 x 1000
    // must state 1500 and 1000.
    if (copiedExif) {
        carried.exif["Exif.Photo.PixelXDimension"] = static_cast<uint32_t>(width);
        carried.exif["Exif.Photo.PixelYDimension"] = static_cast<uint32_t>(height);
    }
    carried.exif["Exif.Image.Orientation"] = static_cast<uint16_t>(options.orientation);
    return carried;
}

// Lays `carried` over the metadata `target` holds and writes it back.
void layOver(Exiv2::Image& target, Exiv2::ExifData exif, const CarriedMetadata& carried)
{
    // Merges tag by tag: a carried value replaces the target's value under the same key or adds
    // it, and the target's other tags stay. IPTC is different: a non-empty carried set replaces
    // the target's whole set.
    for (const Exiv2::Exifdatum& datum : carried.exif)
        exif[datum.key()] = datum.value();
    target.setExifData(exif);
    if (!carried.iptc.empty())
        target.setIptcData(carried.iptc);
    target.writeMetadata();
}

// Runs on a file whose pixels are already saved. Gives an empty string on success, otherwise the
// message for the status; the image file stays on disk either way.
std::string writeMetadataInto(const std::filesystem::path& file, const CarriedMetadata& carried)
{
    try {
        startExiv2();
        auto target = Exiv2::ImageFactory::open(file.string());
        target->readMetadata();
        layOver(*target, target->exifData(), carried);
        return {};
    } catch (const Exiv2::AnyError& error) {
        return std::string("the metadata could not be written: ") + error.what();
    }
}

// A JPEG libvips encoded, held in memory, with the metadata the whole write of a width x height
// image would state: the image's own size where libvips states the size it encoded, and, when
// `writeMetadata`, `carried` laid over it. Nothing when exiv2 cannot read or write it.
std::optional<std::vector<uint8_t>> statedFor(const std::vector<uint8_t>& jpeg, const CarriedMetadata& carried, bool writeMetadata,
                                              int width, int height)
{
    try {
        startExiv2();
        auto image = Exiv2::ImageFactory::open(jpeg.data(), static_cast<long>(jpeg.size()));
        image->readMetadata();
        Exiv2::ExifData exif = image->exifData();
        // With no EXIF from libvips and none asked for there is nothing to correct, so the bytes
        // go back unchanged.
        if (exif.empty() && !writeMetadata)
            return jpeg;
        // The sample is 16 x 16, so any dimensions libvips recorded say 16 and are replaced by the
        // real ones, say 6000 and 4000. Tags that are absent are not added, since the whole encode
        // would not have them either.
        for (const auto& [key, size] : {std::pair{"Exif.Photo.PixelXDimension", width}, std::pair{"Exif.Photo.PixelYDimension", height}}) {
            const auto found = exif.findKey(Exiv2::ExifKey(key));
            if (found != exif.end())
                found->setValue(std::to_string(size));  // in the type libvips gave it
        }
        // Without `writeMetadata` an empty set is laid over, which writes back just the corrected
        // dimensions.
        layOver(*image, exif, writeMetadata ? carried : CarriedMetadata{});
        Exiv2::BasicIo& io = image->io();
        // The rewritten JPEG now lives in the image's own memory stream, not in `jpeg`. Opening
        // the stream goes back to its start so that the read takes the whole file.
        if (io.open() != 0)
            return std::nullopt;
        const Exiv2::DataBuf bytes = io.read(io.size());
        io.close();
        // The buffer is freed when `bytes` goes out of scope, so the result is a copy.
        return std::vector<uint8_t>(bytes.pData_, bytes.pData_ + bytes.size_);
    } catch (const Exiv2::AnyError&) {
        return std::nullopt;
    }
}

// Gives the EXIF as one block: the six bytes that open an EXIF segment, then the tags as a
// little-endian TIFF structure. This is the form libvips takes as an image's EXIF field.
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

// The options' figure comes first, then the source file's, then the default. A figure of zero or
// less in the options does not fall back to the source: it is present, so the source is not read,
// and the result is 72.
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
    // EXIF holds a resolution as a fraction, here in thousandths: 300 becomes 300000/1000, and
    // 299.9994 rounds to 299999/1000.
    const Exiv2::URational density(static_cast<uint32_t>(std::lround(pixelsPerInch * 1000)), 1000);
    carried.exif["Exif.Image.XResolution"] = density;
    carried.exif["Exif.Image.YResolution"] = density;
    // In EXIF, unit 2 is the inch. It has to be set along with the two figures, because a copied
    // unit of 3 would make them read as pixels per centimetre.
    carried.exif["Exif.Image.ResolutionUnit"] = static_cast<uint16_t>(2);
}

// The standard Huffman tables: computing a file's own tables takes a second pass over every
// coefficient (about twice the encode at high quality) for a file about a tenth smaller.
vips::VOption* jpegSaveOptions(const ImageWriteOptions& options)
{
    // Used for the whole encode and for the sample in stripPlanLikeVips, so both code with the
    // same tables. The libvips call that receives the options frees them, so each call needs a
    // fresh set.
    return VImage::option()->set("Q", std::clamp(options.quality, 1, 100));
}

// The format comes from the options, not from the file's extension. Out-of-range settings are
// clamped, not refused: a quality of 0 is written as 1, a PNG compression of 12 as 9. Failures
// leave as VError, for the caller to catch.
void saveWithVips(VImage image, const std::filesystem::path& file, const ImageWriteOptions& options)
{
    const int quality = std::clamp(options.quality, 1, 100);
    switch (options.format) {
    case ImageFileFormat::jpeg:
        image.jpegsave(file.c_str(), jpegSaveOptions(options));
        return;
    case ImageFileFormat::png:
        image.pngsave(file.c_str(), VImage::option()
                                        ->set("compression", std::clamp(options.pngCompression, 0, 9))
                                        ->set("filter", options.pngUpFilter ? VIPS_FOREIGN_PNG_FILTER_UP
                                                                            : VIPS_FOREIGN_PNG_FILTER_NONE));
        return;
    case ImageFileFormat::tiff:
        // The image carries its resolution per millimetre; this unit makes the TIFF state it per
        // inch, in line with the EXIF tags laid over it later.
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

// `vimage`, four bands of sRGB pixels, with the fields the file states: its bands, colours,
// resolution, profile and, given `heifExif`, that EXIF.
VImage described(VImage vimage, bool sixteen, bool keepAlpha, const ImageWriteOptions& options, double pixelsPerInch,
                 const CarriedMetadata* heifExif)
{
    // Keeps bands 0 to 2 and drops the fourth, so the encoder gets plain RGB and has no alpha to
    // flatten.
    if (!keepAlpha)
        vimage = vimage.extract_band(0, VImage::option()->set("n", 3));
    // libvips holds resolutions in pixels per millimetre whatever unit a file states: 300 per inch
    // becomes about 11.81.
    const double pixelsPerMillimetre = pixelsPerInch / kMillimetresPerInch;
    // The copy shares the pixels but has its own header, so the fields set below do not change an
    // image someone else holds.
    vimage = vimage.copy(VImage::option()
                             ->set("interpretation", sixteen ? VIPS_INTERPRETATION_RGB16 : VIPS_INTERPRETATION_sRGB)
                             ->set("xres", pixelsPerMillimetre)
                             ->set("yres", pixelsPerMillimetre));
    vimage.set(VIPS_META_RESOLUTION_UNIT, "in");
    if (options.workerThreads > 0)
        vimage.set(VIPS_META_CONCURRENCY, options.workerThreads);
    // A profile in the options takes precedence and is embedded even when embedSrgbProfile is off;
    // that switch only governs the sRGB profile used in its absence.
    const std::vector<uint8_t>& profile = options.iccProfile.empty() ? srgbIccProfile() : options.iccProfile;
    if ((options.embedSrgbProfile || !options.iccProfile.empty()) && !profile.empty())
        vips_image_set_blob_copy(vimage.get_image(), VIPS_META_ICC_NAME, profile.data(), profile.size());
    if (heifExif) {
        const std::vector<uint8_t> block = encodeExifBlock(heifExif->exif);
        vips_image_set_blob_copy(vimage.get_image(), VIPS_META_EXIF_NAME, block.data(), block.size());
    }
    return vimage;
}

// Encodes `vimage`, four bands of sRGB pixels, with the metadata the options ask for.
ImageWriteStatus encodeRgba(VImage vimage, bool sixteen, bool keepAlpha, const std::filesystem::path& file,
                            const ImageWriteOptions& options)
{
    // An orientation of 0 turns metadata off as a whole: nothing is collected from the source and
    // exiv2 does not touch the file. The resolution is still worked out, as the encoder states it
    // itself.
    const bool writeMetadata = options.orientation > 0;
    const double pixelsPerInch = writtenPixelsPerInch(options);
    CarriedMetadata carried = writeMetadata ? collectMetadata(options, vimage.width(), vimage.height()) : CarriedMetadata{};
    if (writeMetadata)
        stateResolution(carried, pixelsPerInch);
    try {
        // HEIF gets its EXIF through the encoder, together with the pixels. The other formats get
        // EXIF and IPTC laid over the finished file below.
        const bool heifExif = writeMetadata && options.format == ImageFileFormat::heif;
        // libvips computes pixels on demand, so a callback-fed image is only made during this
        // save, and errors from making it surface here.
        saveWithVips(described(vimage, sixteen, keepAlpha, options, pixelsPerInch, heifExif ? &carried : nullptr), file, options);
    } catch (const VError& error) {
        // The error text is copied before the clear, which empties the buffer it lives in. Without
        // the clear, it would turn up again in the message of a later failure.
        std::string text = vips_error_buffer();
        vips_error_clear();
        return {text.empty() ? std::string(error.what()) : text};
    }
    if (writeMetadata && options.format != ImageFileFormat::heif)
        return {writeMetadataInto(file, carried)};
    return {};
}

// All the strip encoder needs besides the pixels: the metadata segments to put in the file and the
// settings found to code as libvips does.
struct StripPlan {
    std::vector<uint8_t> metadata;
    JpegStripSettings settings;
};

// What a JPEG encoded in strips on all cores (see writeJpegInStrips) takes to give the same pixels
// and metadata as libvips's whole encode: the metadata segments and tables of libvips's own encode
// of an image of that size. Nothing when the strip encoder would not code as libvips does (another
// layout, other tables) or the metadata cannot be made in memory: the whole encode then writes it.
std::optional<StripPlan> stripPlanLikeVips(int width, int height, const ImageWriteOptions& options)
{
    const bool writeMetadata = options.orientation > 0;
    const double pixelsPerInch = writtenPixelsPerInch(options);
    // Collected with the real size, not the sample's, exactly as encodeRgba does it, so both
    // routes state the same tags.
    CarriedMetadata carried = writeMetadata ? collectMetadata(options, width, height) : CarriedMetadata{};
    if (writeMetadata)
        stateResolution(carried, pixelsPerInch);
    std::vector<uint8_t> sample;
    try {
        constexpr int side = 16;
        // The content does not matter, only the segments and tables around it. Four bands are
        // needed because `described` expects RGBA and takes the first three.
        const VImage black = VImage::black(side, side, VImage::option()->set("bands", 4)).cast(VIPS_FORMAT_UCHAR);
        VipsBlob* blob = described(black, false, false, options, pixelsPerInch, nullptr).jpegsave_buffer(jpegSaveOptions(options));
        size_t length = 0;
        // These bytes belong to the blob, so they are copied before its reference is given up.
        const auto* bytes = static_cast<const uint8_t*>(vips_blob_get(blob, &length));
        sample.assign(bytes, bytes + length);
        vips_area_unref(VIPS_AREA(blob));
    } catch (const VError&) {
        // This failure is not reported, since the caller can fall back to the whole encode; its
        // text must not linger in libvips's shared buffer.
        vips_error_clear();
        return std::nullopt;
    }
    // Each step gives nothing when the one before it did, so the single test of `fullChroma`
    // covers a failed rewrite, an unreadable head and an unsupported frame.
    const std::optional<std::vector<uint8_t>> stated = statedFor(sample, carried, writeMetadata, width, height);
    const std::optional<JpegHead> head = stated ? readJpegHead(*stated) : std::nullopt;
    const std::optional<bool> fullChroma = head ? jpegFrameFullChroma(head->frame) : std::nullopt;
    if (!fullChroma)
        return std::nullopt;
    const JpegStripSettings settings{.quality = std::clamp(options.quality, 1, 100), .fullChroma = *fullChroma,
                                     .workerThreads = options.workerThreads};
    // Encodes a sample with the strip encoder too and compares its frame with libvips's. Matching
    // settings alone would not prove that both encoders code alike.
    const std::optional<JpegHead> own = readJpegHead(encodeJpegSample(settings));
    if (!own || own->frame != head->frame)
        return std::nullopt;
    return StripPlan{head->metadata, settings};
}

// The callback libvips runs for each area it needs, possibly on several threads at once, so the
// source must allow concurrent calls. Rows in the region may lie further apart than width * 4
// bytes, which is why the source is given the row distance. It reports success each time: the
// source has no return value to signal a failure.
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
    // The encoder reads the buffer by the image's dimensions, so one shorter than they claim is
    // refused here. The height is widened first so that the product is not computed in int.
    if (image.empty() || image.bytes.size() < image.rowBytes() * static_cast<size_t>(image.height))
        return {"the image to write is empty"};
    if (!ensureVipsStarted())
        return {"the image library could not start"};

    // Without a profile from the caller the file holds sRGB. With one, the pixels keep their
    // encoding, because the given profile is what describes them.
    const ColorEncoding stored = options.iccProfile.empty() ? ColorEncoding::srgb : image.encoding;
    const PixelType storedPixels = storedType(image, options.format);
    // Pixels already as stored are written as they stand, without a copy.
    const bool convert = image.pixelType != storedPixels || image.encoding != stored;
    // Must live until the encode is over: libvips reads this memory in place and does not copy it.
    const RasterImage converted = convert ? convertPixels(image, storedPixels, stored) : RasterImage{};
    const RasterImage& pixels = convert ? converted : image;
    // Alpha is kept only where the format allows it and some pixel really is translucent; a fully
    // opaque image is stored as three channels.
    const bool keepAlpha = (options.format == ImageFileFormat::png || options.format == ImageFileFormat::tiff) &&
                           pixels.hasTranslucentPixel();
    const bool sixteen = pixels.pixelType == PixelType::uint16;
    // An 8-bit PNG with nothing to carry but its resolution is written without the image library.
    const bool embedsProfile = options.embedSrgbProfile || !options.iccProfile.empty();
    // All four conditions are needed: this encoder is given only alpha, resolution and compression
    // settings, so a 16-bit image, metadata or a profile would be lost on this path.
    if (options.format == ImageFileFormat::png && !sixteen && options.orientation == 0 && !embedsProfile) {
        const PngSettings settings{.keepAlpha = keepAlpha, .pixelsPerInch = writtenPixelsPerInch(options),
                                   .level = options.pngCompression, .upFilter = options.pngUpFilter};
        return {writePng8(pixels, settings, file)};
    }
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

// Writes an image that never exists as a whole in memory: `source` fills 8-bit RGBA areas when the
// encoder asks for them, and the alpha is dropped.
ImageWriteStatus writeImageFrom(int width, int height, const PixelAreaSource& source, const std::filesystem::path& file,
                                const ImageWriteOptions& options)
{
    if (width < 1 || height < 1 || !source)
        return {"the image to write is empty"};
    if (options.format != ImageFileFormat::jpeg && options.format != ImageFileFormat::heif)
        return {"only JPEG and HEIF are written from pixels made as they are encoded"};
    if (!ensureVipsStarted())
        return {"the image library could not start"};
    if (options.format == ImageFileFormat::jpeg) {
        // Only a missing plan leads on to libvips. Once there is a plan, the strip encoder's
        // status is final, even if it is a failure.
        if (const std::optional<StripPlan> plan = stripPlanLikeVips(width, height, options))
            return {writeJpegInStrips(width, height, source, plan->metadata, plan->settings, file)};
    }
    VipsImage* made = vips_image_new();
    vips_image_init_fields(made, width, height, RasterImage::channels, VIPS_FORMAT_UCHAR, VIPS_CODING_NONE,
                           VIPS_INTERPRETATION_sRGB, 1.0, 1.0);
    // No pixels are made yet: this records the callback and the address of `source`, which must
    // therefore stay valid until encodeRgba returns.
    if (vips_image_pipelinev(made, VIPS_DEMAND_STYLE_THINSTRIP, nullptr) ||
        vips_image_generate(made, nullptr, generateArea, nullptr, const_cast<PixelAreaSource*>(&source), nullptr)) {
        // No VImage owns the image yet, so its reference is released by hand. On success the
        // VImage built below takes it over.
        g_object_unref(made);
        std::string text = vips_error_buffer();
        vips_error_clear();
        return {text.empty() ? std::string("the image to write could not be made") : text};
    }
    return encodeRgba(VImage(made), false, false, file, options);
}

// Nothing means that this route cannot serve the request and `file` is untouched, so the caller
// can choose another way. A status means the strip encode was attempted, and carries its outcome.
std::optional<ImageWriteStatus> encodeJpegFrom(int width, int height, const PixelAreaSource& source, const ImageWriteOptions& options,
                                               std::vector<uint8_t>& file)
{
    if (width < 1 || height < 1 || !source || options.format != ImageFileFormat::jpeg || !ensureVipsStarted())
        return std::nullopt;
    const std::optional<StripPlan> plan = stripPlanLikeVips(width, height, options);
    if (!plan)
        return std::nullopt;
    return ImageWriteStatus{encodeJpegInStrips(width, height, source, plan->metadata, plan->settings, file)};
}

// Reads the horizontal resolution from the EXIF and converts it to pixels per inch. Gives nothing
// when the file cannot be read or states no usable figure.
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
        // Rules out division by zero, as in 300/0, and figures that are zero or negative.
        if (value.first <= 0 || value.second <= 0)
            return std::nullopt;
        const auto unitDatum = exif.findKey(Exiv2::ExifKey("Exif.Image.ResolutionUnit"));
        // A missing or empty unit counts as inches, the default EXIF sets for this tag.
        const long unit = unitDatum == exif.end() || unitDatum->count() == 0 ? 2 : unitDatum->toLong();
        const double perUnit = static_cast<double>(value.first) / static_cast<double>(value.second);
        if (unit == 2)
            return perUnit;
        // Unit 3 is the centimetre: 118.11 pixels per centimetre give 118.11 * 2.54, about 300 per
        // inch.
        if (unit == 3)
            return perUnit * 2.54;
        return std::nullopt;  // 1: an aspect ratio, no length
    } catch (const Exiv2::AnyError&) {
        return std::nullopt;
    }
}

}  // namespace ovelmere::platform
