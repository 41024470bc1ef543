/*
 * Tests resized export from a single picture up to a recorded run, mostly with real image files
 * built in temporary folders. The renderer tests write one copy at a time and read it back for
 * size, orientation, bit depth, colour and metadata. The engine test replaces the rendering with a
 * small callback, so that only lanes, progress and cancellation are measured. The service tests
 * check planned names and wording, then run the whole path and compare files, signal result,
 * observable state and log. A tally passed to the renderer collects write statistics across the
 * cases of a test.
 */
#include "app/export/ResizedExportService.h"

#include <tiffio.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>

#include <exiv2/exiv2.hpp>
#include <lcms2.h>

#include "app/export/ResizedSlotEngine.h"
#include "app/export/ResizedSlotRenderer.h"
#include "app/export/tests/ExportCatalogueFixture.h"
#include "platform/imageio/ColorManagement.h"
#include "platform/imageio/ImageSource.h"
#include "platform/imageio/ImageWriter.h"
#include "platform/imageio/testing/ImageReadBack.h"
#include "platform/imageio/testing/LinearDngFixture.h"
#include "platform/imageio/testing/PropertyFixtureFiles.h"

using namespace ovelmere;
using namespace ovelmere::testing;
namespace fs = std::filesystem;

namespace {

// Creates the parent folder, writes the pixels and then adds the metadata to the finished file
// with Exiv2. The capture date and the GPS position are there so that tests can tell which of the
// two a copy has kept.
fs::path writeJpeg(const fs::path& file, int width, int height)
{
    fs::create_directories(file.parent_path());
    platform::RasterImage image = platform::RasterImage::make(width, height, platform::PixelType::uint8);
    // Four bytes make one pixel. Red varies with the index, wrapped to 8 bits, and the last byte
    // is an opaque alpha.
    for (size_t index = 0; index < image.bytes.size(); index += 4) {
        image.bytes[index] = static_cast<uint8_t>(index * 7);
        image.bytes[index + 3] = 255;
    }
    EXPECT_TRUE(platform::writeImage(image, file, {}).ok());
    auto metadata = Exiv2::ImageFactory::open(file.string());
    metadata->readMetadata();
    metadata->exifData()["Exif.Photo.DateTimeOriginal"] = "2024:05:12 08:00:00";
    metadata->exifData()["Exif.GPSInfo.GPSLatitudeRef"] = "S";
    metadata->exifData()["Exif.GPSInfo.GPSLatitude"] = "33/1 30/1 0/1";
    metadata->writeMetadata();
    return file;
}

// An unreadable file gives 0 x 0, so a missing copy fails the size comparison and no empty
// optional is dereferenced. The sizes are those after the orientation has been applied.
std::pair<int, int> sizeOf(const fs::path& file)
{
    const platform::ImageInfoResult info = platform::readImageInfo(file);
    return info.info ? std::pair{info.info->uprightWidth(), info.info->uprightHeight()} : std::pair{0, 0};
}

bool hasExifKey(const fs::path& file, const char* key)
{
    auto image = Exiv2::ImageFactory::open(file.string());
    image->readMetadata();
    return image->exifData().findKey(Exiv2::ExifKey(key)) != image->exifData().end();
}

// A DNG laid out as cameras write it: an 8-bit JPEG preview `previewWidth` wide in the main
// directory, left half green and right half blue as stored, and the RAW data of writeLinearDng
// (left half red) in a sub-directory, both under one orientation tag.
bool writeDngWithJpegPreview(const fs::path& file, int width, int height, int orientation, int previewWidth)
{
    // The preview keeps the proportions of the RAW data: 48 wide for 96 x 64 gives 48 * 64 / 96 =
    // 32 rows.
    const int previewHeight = previewWidth * height / width;
    platform::RasterImage preview = platform::RasterImage::make(previewWidth, previewHeight, platform::PixelType::uint8);
    for (int y = 0; y < previewHeight; ++y)
        for (int x = 0; x < previewWidth; ++x) {
            uint8_t* pixel = preview.pixel<uint8_t>(x, y);
            const bool left = x < previewWidth / 2;
            pixel[0] = 20, pixel[1] = left ? 220 : 20, pixel[2] = left ? 20 : 220, pixel[3] = 255;
        }
    // The preview is encoded through a temporary file beside the DNG. Its bytes are read back and
    // the file is removed, so only the DNG stays in the folder.
    const fs::path encoded = file.string() + ".preview.jpg";
    if (!platform::writeImage(preview, encoded, {.format = platform::ImageFileFormat::jpeg, .orientation = 0}).ok())
        return false;
    const std::vector<uint8_t> jpeg = readFixtureBytes(encoded);
    fs::remove(encoded);
    TIFF* tif = TIFFOpen(file.c_str(), "w");
    if (!tif)
        return false;
    detail::setLayout(tif, previewWidth, previewHeight, 8, PHOTOMETRIC_YCBCR, FILETYPE_REDUCEDIMAGE);
    detail::setCameraTags(tif, orientation);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_JPEG);
    // Announces one sub-directory: libtiff stores the next directory written as that sub-directory
    // and fills in its offset, so the zero is only a placeholder. The tag has to be set before the
    // first TIFFWriteDirectory.
    toff_t subDirectories[1] = {0};
    TIFFSetField(tif, TIFFTAG_SUBIFD, 1, subDirectories);
    // The raw call stores the finished JPEG stream as it is; the normal strip call would try to
    // compress it again.
    bool ok = TIFFWriteRawStrip(tif, 0, const_cast<uint8_t*>(jpeg.data()), static_cast<tmsize_t>(jpeg.size())) >= 0 &&
              TIFFWriteDirectory(tif);
    detail::setLayout(tif, width, height, 16, 34892, 0);
    // A failure in the first directory skips this step, and the file is closed in either case.
    ok = ok && detail::writeHalves<uint16_t>(tif, width, height, 60000, 2000) && TIFFWriteDirectory(tif);
    TIFFClose(tif);
    return ok;
}

// The strongest channel (0 red, 1 green, 2 blue) of the written image at (x, y).
int strongestChannel(const fs::path& file, int x, int y)
{
    // A file that cannot be decoded gives -1, which matches no channel.
    const platform::DecodeResult decoded = platform::decodeImage(file);
    if (!decoded.ok())
        return -1;
    const uint8_t* pixel = decoded.image->pixel<uint8_t>(x, y);
    // Only the first three samples are compared. Alpha is left out because an opaque 255 would win
    // nearly everywhere.
    return static_cast<int>(std::max_element(pixel, pixel + 3) - pixel);
}

uint16_t tiffBitsPerSample(const fs::path& file)
{
    TIFF* tif = TIFFOpen(file.c_str(), "r");
    // A file that does not open as TIFF gives 0, a depth that no TIFF case expects.
    if (!tif)
        return 0;
    uint16_t bits = 0;
    TIFFGetField(tif, TIFFTAG_BITSPERSAMPLE, &bits);
    TIFFClose(tif);
    return bits;
}

// An RGB profile with wide-gamut primaries (those of Rec. 2020) and a 2.2 gamma.
std::vector<uint8_t> wideGamutProfile()
{
    const cmsCIExyY white{0.3127, 0.3290, 1.0};
    const cmsCIExyYTRIPLE primaries{{0.708, 0.292, 1.0}, {0.170, 0.797, 1.0}, {0.131, 0.046, 1.0}};
    cmsToneCurve* curve = cmsBuildGamma(nullptr, 2.2);
    // One curve serves all three channels. It can be freed once the profile has been created,
    // because the profile holds its own copy.
    cmsToneCurve* curves[3] = {curve, curve, curve};
    cmsHPROFILE profile = cmsCreateRGBProfile(&white, &primaries, curves);
    cmsFreeToneCurve(curve);
    cmsUInt32Number size = 0;
    // The first call, without a buffer, only reports the size needed; the second fills the vector.
    cmsSaveProfileToMem(profile, nullptr, &size);
    std::vector<uint8_t> bytes(size);
    cmsSaveProfileToMem(profile, bytes.data(), &size);
    cmsCloseProfile(profile);
    return bytes;
}

// A 48 x 32 opaque picture of one colour, coded as `rgb` (0…1) in `type`.
platform::RasterImage oneColour(std::array<float, 3> rgb, platform::PixelType type)
{
    // Filled in float and converted once at the end, so the 8-bit and 16-bit pictures start from
    // exactly the same colour.
    platform::RasterImage image = platform::RasterImage::make(48, 32, platform::PixelType::float32);
    for (int y = 0; y < image.height; ++y) {
        for (int x = 0; x < image.width; ++x) {
            float* pixel = image.pixel<float>(x, y);
            pixel[0] = rgb[0], pixel[1] = rgb[1], pixel[2] = rgb[2], pixel[3] = 1.0f;
        }
    }
    return platform::convertPixels(image, type, platform::ColorEncoding::srgb);
}

// The samples of a read-back file's pixel (1, 1) as they are coded, 0…1, in 8 or 16 bits.
std::array<float, 3> codedColour(const ImageReadBack& read)
{
    const size_t samples = static_cast<size_t>(read.width) * static_cast<size_t>(read.height) * static_cast<size_t>(read.bands);
    // Index of the first sample of pixel (1, 1): one full row and one pixel further on. For a
    // width of 24 and 3 bands that is 25 * 3 = 75.
    const size_t first = (static_cast<size_t>(read.width) + 1) * static_cast<size_t>(read.bands);
    std::array<float, 3> rgb{};
    // The depth follows from the byte count: 24 x 16 with 3 bands has 1152 samples, so 2304 bytes
    // mean 16 bits and 1152 bytes mean 8.
    const bool sixteen = read.pixels.size() == samples * 2;
    // An unexpected layout gives black, which is far from the coded 0.3, 0.6, 0.4, so the
    // comparison fails without reading past the buffer.
    if (read.bands < 3 || samples <= first + 3 || (!sixteen && read.pixels.size() != samples))
        return rgb;
    for (size_t channel = 0; channel < 3; ++channel)
        rgb[channel] = sixteen ? reinterpret_cast<const uint16_t*>(read.pixels.data())[first + channel] / 65535.0f
                               : read.pixels[first + channel] / 255.0f;
    return rgb;
}

}  // namespace

TEST(ResizedSlotRenderer, ScalesWithoutEnlargingRotatesAndCarriesMetadataAsAsked)
{
    TempDir folder;
    const fs::path source = writeJpeg(folder / "src/IMG_1.JPG", 400, 300);
    ResizedWriteTally tally;
    struct Case {
        std::optional<int64_t> edge;
        int32_t rotation;
        bool stripGPS, stripAll;
        std::pair<int, int> size;
        bool exif, gps;
    };
    // The source is 400 x 300: an edge of 200 halves it, and a quarter turn without an edge swaps
    // its sides. The last two columns say whether the capture date and the GPS position survive;
    // removing all metadata drops both even though stripGPS is false.
    const Case cases[] = {
        {200, 0, false, false, {200, 150}, true, true},
        {600, 0, false, false, {400, 300}, true, true},  // never enlarged
        {std::nullopt, 90, false, false, {300, 400}, true, true},
        {200, 0, true, false, {200, 150}, true, false},
        {200, 0, false, true, {200, 150}, false, false},
    };
    int number = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(number);
        ResizedExportSpec spec = settingsFor(ResizedExportPreset::small);
        spec.targetLongEdge = c.edge;
        spec.stripGPS = c.stripGPS;
        spec.stripAllMetadata = c.stripAll;
        // Each case gets a name of its own because an occupied destination is refused. The "out"
        // folder does not exist before the first case.
        const fs::path out = folder / ("out/" + std::to_string(number++) + ".jpg");
        // renderImage returns a failure or nothing, so an empty optional means that the copy was
        // written.
        ASSERT_EQ(ResizedSlotRenderer::renderImage(source, c.rotation, spec, out, tally).has_value(), false);
        EXPECT_EQ(sizeOf(out), c.size);
        EXPECT_EQ(hasExifKey(out, "Exif.Photo.DateTimeOriginal"), c.exif);
        EXPECT_EQ(hasExifKey(out, "Exif.GPSInfo.GPSLatitude"), c.gps);
    }
    // None of the renders above may have found staging unavailable.
    EXPECT_EQ(tally.stagingUnavailable.load(), 0);
}

// A RAW is sized by its RAW data, not by the small preview its first directory may hold, and its
// embedded preview is turned upright by the RAW's own orientation, as the developed picture is.
TEST(ResizedSlotRenderer, SizesARawByItsDataAndTurnsItsPreviewUpright)
{
    TempDir folder;
    // 96 x 64 as stored, upright 64 x 96: orientation 6 makes the stored left half the top, 8 the bottom.
    ASSERT_TRUE(writeLinearDng(folder / "bitmap-preview.dng", 96, 64, 6, 16));
    ASSERT_TRUE(writeDngWithJpegPreview(folder / "jpeg-preview.dng", 96, 64, 6, 48));
    ASSERT_TRUE(writeDngWithJpegPreview(folder / "jpeg-preview-8.dng", 96, 64, 8, 48));
    // The numbers match what strongestChannel returns.
    constexpr int red = 0, green = 1, blue = 2;
    struct Case {
        const char* source;
        int64_t edge;
        std::pair<int, int> size;
        int top, bottom;  // strongest channels: green is the preview's left half, red the RAW data's
    };
    // The upright picture is 64 x 96, so the short side is 64 * edge / 96, rounded: 33 for an edge
    // of 50, 27 for 40 and 53 for 80. The 48 pixel preview covers an edge of 40 but not 80. Its
    // green left half and the RAW data's red left half therefore show in the colours which of the
    // two was used.
    const Case cases[] = {
        {"bitmap-preview.dng", 50, {33, 50}, red, blue},
        {"jpeg-preview.dng", 40, {27, 40}, green, blue},  // the preview is large enough
        {"jpeg-preview-8.dng", 40, {27, 40}, blue, green},
        {"jpeg-preview.dng", 80, {53, 80}, red, blue},  // it is not: the RAW data is developed
    };
    ResizedWriteTally tally;
    int number = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.source) + " at " + std::to_string(c.edge));
        ResizedExportSpec spec = settingsFor(ResizedExportPreset::small);
        spec.targetLongEdge = c.edge;
        const fs::path out = folder / ("out/" + std::to_string(number++) + ".jpg");
        // The catalogue rotation is 0, so any turn seen in the copy comes from the file's own
        // orientation tag.
        ASSERT_EQ(ResizedSlotRenderer::renderImage(folder / c.source, 0, spec, out, tally), std::nullopt);
        ASSERT_EQ(sizeOf(out), c.size);
        // Sampled in the middle column, near the top and bottom edges and well away from the
        // border between the halves: (13, 2) and (13, 37) in a 27 x 40 copy.
        EXPECT_EQ(strongestChannel(out, c.size.first / 2, 2), c.top);
        EXPECT_EQ(strongestChannel(out, c.size.first / 2, c.size.second - 3), c.bottom);
    }
}

// Converted to sRGB the copy is 8-bit, unless it was coded in sRGB already; otherwise a TIFF keeps
// a deep source's 16 bits. A source without a profile, a RAW among them, is converted.
TEST(ResizedSlotRenderer, OnlyTheConversionToSRGBReducesATiffTo8Bits)
{
    TempDir folder;
    writeTiffFixture(folder / "deep.tif", 48, 32, nullptr, 16);
    writeTiffFixture(folder / "shallow.tif", 48, 32, nullptr, 8);
    ASSERT_TRUE(writeLinearDng(folder / "raw.dng", 48, 32));
    // This source is deep like deep.tif but carries the sRGB profile. Asking for the conversion
    // therefore leaves nothing to convert, and the copy has to keep 16 bits.
    ASSERT_TRUE(platform::writeImage(oneColour({0.3f, 0.6f, 0.4f}, platform::PixelType::uint16), folder / "srgb-deep.tif",
                                     {.format = platform::ImageFileFormat::tiff, .iccProfile = platform::srgbIccProfile()})
                    .ok());
    struct Case {
        const char* source;
        bool convertToSRGB;
        uint16_t bits;
    };
    // Two rows with the same source differ only in the conversion flag, so a change of depth can
    // come only from that. The 8-bit source shows that a copy is not deepened.
    const Case cases[] = {
        {"deep.tif", false, 16}, {"deep.tif", true, 8},        {"raw.dng", false, 16},     {"raw.dng", true, 8},
        {"shallow.tif", false, 8}, {"srgb-deep.tif", true, 16}, {"srgb-deep.tif", false, 16},
    };
    ResizedWriteTally tally;
    int number = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.source) + (c.convertToSRGB ? " to sRGB" : " as it is"));
        ResizedExportSpec spec = settingsFor(ResizedExportPreset::small);
        spec.format = ResizedExportFormat::tiff;
        spec.convertToSRGB = c.convertToSRGB;
        const fs::path out = folder / ("out/" + std::to_string(number++) + ".tif");
        ASSERT_EQ(ResizedSlotRenderer::renderImage(folder / c.source, 0, spec, out, tally), std::nullopt);
        // The preset's edge is larger than 48 pixels, so the size stays the same and depth is the
        // only thing under test.
        EXPECT_EQ(sizeOf(out), (std::pair{48, 32}));
        EXPECT_EQ(tiffBitsPerSample(out), c.bits);
    }
}

// Without the conversion to sRGB a copy keeps its source's colour space: the samples as they are
// coded and the source's ICC profile. With it the copy is 8-bit sRGB, its colours converted.
TEST(ResizedSlotRenderer, WithoutTheConversionToSRGBACopyKeepsItsSourcesColourSpace)
{
    TempDir folder;
    const std::vector<uint8_t> wide = wideGamutProfile();
    const std::array<float, 3> coded{0.3f, 0.6f, 0.4f};
    // The same coded numbers are written with the wide profile attached. They mean a different
    // colour than they would in sRGB, which makes a dropped profile or a skipped conversion
    // visible.
    const platform::RasterImage deep = oneColour(coded, platform::PixelType::uint16);
    ASSERT_TRUE(platform::writeImage(deep, folder / "wide.tif", {.format = platform::ImageFileFormat::tiff, .iccProfile = wide}).ok());
    ASSERT_TRUE(platform::writeImage(oneColour(coded, platform::PixelType::uint8), folder / "wide.jpg",
                                     {.format = platform::ImageFileFormat::jpeg, .quality = 100, .iccProfile = wide})
                    .ok());
    // The expected sRGB colour comes from converting the picture directly, without the renderer.
    platform::RasterImage converted;
    ASSERT_TRUE(platform::convertToSrgb(deep, wide, platform::ColorEncoding::srgb, platform::PixelType::uint8, converted).ok());
    std::array<float, 3> inSrgb{};
    for (size_t channel = 0; channel < 3; ++channel)
        inSrgb[channel] = converted.pixel<uint8_t>(1, 1)[channel] / 255.0f;
    // Makes sure that the two expectations can be told apart. A colour within 0.015 of both would
    // need them to differ by at most 0.03 a channel, 0.09 in sum, which is below this 0.1.
    ASSERT_GT(std::fabs(inSrgb[0] - coded[0]) + std::fabs(inSrgb[1] - coded[1]) + std::fabs(inSrgb[2] - coded[2]), 0.1f);

    struct Case {
        const char* source;
        ResizedExportFormat format;
        bool convertToSRGB;
        uint16_t bits;  // of a TIFF copy
    };
    const Case cases[] = {
        {"wide.tif", ResizedExportFormat::tiff, false, 16}, {"wide.tif", ResizedExportFormat::tiff, true, 8},
        {"wide.tif", ResizedExportFormat::jpeg, false, 0},  {"wide.jpg", ResizedExportFormat::jpeg, false, 0},
        {"wide.jpg", ResizedExportFormat::jpeg, true, 0},   {"wide.jpg", ResizedExportFormat::tiff, false, 8},
    };
    ResizedWriteTally tally;
    int number = 0;
    for (const Case& c : cases) {
        const bool tiff = c.format == ResizedExportFormat::tiff;
        SCOPED_TRACE(std::string(c.source) + (tiff ? " to TIFF" : " to JPEG") + (c.convertToSRGB ? " in sRGB" : " as it is"));
        ResizedExportSpec spec = settingsFor(ResizedExportPreset::small);
        // Halves the 48 x 32 source to 24 x 16, so the colour has to survive scaling as well.
        spec.targetLongEdge = 24;
        spec.format = c.format;
        spec.convertToSRGB = c.convertToSRGB;
        const fs::path out = folder / ("out/" + std::to_string(number++) + (tiff ? ".tif" : ".jpg"));
        ASSERT_EQ(ResizedSlotRenderer::renderImage(folder / c.source, 0, spec, out, tally), std::nullopt);
        const ImageReadBack read = readBack(out);
        EXPECT_EQ(std::pair(read.width, read.height), (std::pair{24, 16}));
        // The profile is compared byte for byte. A copy that is not converted needs the source's
        // own profile, or its samples would be read as another colour.
        EXPECT_EQ(read.iccProfile, c.convertToSRGB ? platform::srgbIccProfile() : wide);
        const std::array<float, 3> expected = c.convertToSRGB ? inSrgb : coded;
        const std::array<float, 3> written = codedColour(read);
        // The tolerance of 0.015 is just under 4 steps of 255, which leaves room for JPEG loss and
        // rounding.
        for (size_t channel = 0; channel < 3; ++channel)
            EXPECT_NEAR(written[channel], expected[channel], 0.015f) << "channel " << channel;
        if (tiff) {
            EXPECT_EQ(tiffBitsPerSample(out), c.bits);
        }
    }
}

// The writer body tells a file it cannot make from an encode that fails, and never writes over a file.
TEST(ResizedSlotRenderer, TheImageWriterTellsAnUncreatableFileFromAFailedEncode)
{
    TempDir folder;
    // A plain file where a parent folder is needed makes it impossible to create "plain/copy.jpg".
    std::ofstream(folder / "plain") << "a file, not a folder";
    std::ofstream(folder / "taken.jpg") << "keep";
    platform::RasterImage image = platform::RasterImage::make(8, 6, platform::PixelType::uint8);
    std::fill(image.bytes.begin(), image.bytes.end(), uint8_t{200});
    struct Case {
        const char* file;
        bool empty;
        std::optional<std::string> failure;
    };
    // The first two cases fail before any encoding: one has no usable folder, the other an
    // occupied name. The third has a free name but a picture without pixels, so only the encode
    // can fail.
    const Case cases[] = {
        {"plain/copy.jpg", false, "the output file could not be created."},
        {"taken.jpg", false, "the output file could not be created."},
        {"empty.jpg", true, "the encode could not be completed."},
        {"copy.jpg", false, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const std::optional<RenderFailure> failure =
            ResizedSlotRenderer::writeImageFile(c.empty ? platform::RasterImage{} : image, folder / c.file, {});
        // Comparing optionals also catches an unexpected success in a failing case, not just a
        // wrong message.
        EXPECT_EQ(failure ? std::optional(failure->message) : std::nullopt, c.failure);
        if (failure) {
            // A failed encode is reported with the same reason as a file that cannot be created;
            // only the message tells them apart.
            EXPECT_EQ(failure->reason, FailureReason::destinationError);
        }
    }
    EXPECT_EQ(readText(folder / "taken.jpg"), "keep");
    EXPECT_EQ(sizeOf(folder / "copy.jpg"), (std::pair{8, 6}));
}

TEST(ResizedSlotRenderer, SlotsTryTheNextSourceButStopAtAnOccupiedDestination)
{
    TempDir folder;
    const fs::path good = writeJpeg(folder / "b/IMG_2.JPG", 64, 48);
    const fs::path destination = folder / "out";
    ResizedWriteTally tally;
    const ResizedExportSpec spec = settingsFor(ResizedExportPreset::small);
    // The first candidate is never created, so the slot can succeed only by moving on to the
    // second.
    CopyGroup group{.destinationRelativePaths = {"IMG_2_1000.jpg"},
                    .candidates = {(folder / "a/IMG_2.JPG").string(), good.string()}};
    SlotOutcome outcome = ResizedSlotRenderer::renderSlot(group, destination, spec, {}, tally);
    EXPECT_EQ(outcome.kind, SlotOutcome::Kind::exported);
    EXPECT_EQ(sizeOf(destination / "IMG_2_1000.jpg"), (std::pair{64, 48}));

    std::ofstream(destination / "taken.jpg") << "keep";
    group.destinationRelativePaths = {"taken.jpg"};
    // Both candidates are readable, so the failure can come only from the occupied name. Another
    // source would not help there, and the existing file has to stay as it is.
    group.candidates = {good.string(), good.string()};
    outcome = ResizedSlotRenderer::renderSlot(group, destination, spec, {}, tally);
    EXPECT_EQ(outcome.kind, SlotOutcome::Kind::failed);
    EXPECT_EQ(outcome.reason, FailureReason::destinationOccupied);
    EXPECT_EQ(outcome.destinationPath, (destination / "taken.jpg").string());
    EXPECT_EQ(readText(destination / "taken.jpg"), "keep");

    // A JPEG source cannot become a DNG. The reason counts as an unreadable source, the detail
    // holds the bare cause, and the message puts the file name in front of it.
    ResizedExportSpec dng = spec;
    dng.format = ResizedExportFormat::dng;
    group.destinationRelativePaths = {"IMG_2.dng"};
    group.candidates = {good.string()};
    outcome = ResizedSlotRenderer::renderSlot(group, destination, dng, {}, tally);
    EXPECT_EQ(outcome.kind, SlotOutcome::Kind::failed);
    EXPECT_EQ(outcome.reason, FailureReason::unreadableSource);
    EXPECT_EQ(outcome.message, "Failed to export 'IMG_2.JPG': DNG conversion needs a RAW source.");
    EXPECT_EQ(outcome.detail, "DNG conversion needs a RAW source.");
    EXPECT_FALSE(fs::exists(destination / "IMG_2.dng"));
}

TEST(ResizedSlotRenderer, ConvertsARawToAFullSizeLinearDNG)
{
    TempDir folder;
    const fs::path raw = folder / "RAW_1.dng";
    ASSERT_TRUE(writeLinearDng(raw, 96, 64));
    {
        // The RAW states its print resolution in centimetres: the copy states it in inches.
        TIFF* source = TIFFOpen(raw.c_str(), "r+");
        ASSERT_NE(source, nullptr);
        // 118.11 pixels per centimetre times 2.54 is 299.9994 per inch, which is within the 0.01
        // allowed around 300 at the end.
        TIFFSetField(source, TIFFTAG_XRESOLUTION, 118.11);
        TIFFSetField(source, TIFFTAG_YRESOLUTION, 118.11);
        TIFFSetField(source, TIFFTAG_RESOLUTIONUNIT, RESUNIT_CENTIMETER);
        // Changing the tags alters only the directory in memory; this call writes it back to the
        // file.
        ASSERT_EQ(TIFFRewriteDirectory(source), 1);
        TIFFClose(source);
    }
    ResizedWriteTally tally;
    ResizedExportSpec spec = settingsFor(ResizedExportPreset::small);
    spec.format = ResizedExportFormat::dng;
    const fs::path out = folder / "out/RAW_1_original.dng";
    // The quarter turn swaps 96 x 64 to 64 x 96, while the preset's long edge plays no part in a
    // DNG copy.
    ASSERT_EQ(ResizedSlotRenderer::renderLinearDNG(raw, 90, spec, out, tally), std::nullopt);
    TIFF* tif = TIFFOpen(out.c_str(), "r");
    ASSERT_NE(tif, nullptr);
    uint32_t width = 0, height = 0;
    TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &width);
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &height);
    EXPECT_EQ(width, 64u) << "turned by the catalogue's rotation, at full size";
    EXPECT_EQ(height, 96u);
    char* model = nullptr;
    ASSERT_TRUE(TIFFGetField(tif, TIFFTAG_UNIQUECAMERAMODEL, &model));
    EXPECT_STREQ(model, "Ovelmere Linear DNG");
    uint16_t unit = 0;
    EXPECT_EQ(TIFFGetField(tif, TIFFTAG_RESOLUTIONUNIT, &unit), 1);
    EXPECT_EQ(unit, RESUNIT_INCH);
    TIFFClose(tif);
    EXPECT_NEAR(platform::readPixelsPerInch(out).value_or(0), 300, 0.01);
}

TEST(ResizedSlotEngine, HeavySlotsRunThreeAtATimeAfterTheLightLane)
{
    struct LaneCase {
        int processors, limit;
    };
    // In these cases the light lane allows twice as many slots as there are processors.
    for (const LaneCase& c : {LaneCase{4, 8}, LaneCase{6, 12}, LaneCase{16, 32}})
        EXPECT_EQ(ResizedSlotEngine::lightLaneLimit(c.processors), c.limit);
    // One source lies above the size limit and one exactly at 100000000 bytes, which still counts
    // as light. The RAW checked below has no entry here and is heavy by its extension alone.
    ResizedSourceFacts sources{{"/p/big.tif", {.rotation = 0, .fileSize = 150'000'000}},
                               {"/p/edge.jpg", {.rotation = 0, .fileSize = 100'000'000}}};
    EXPECT_TRUE(ResizedSlotEngine::isHeavy({.destinationRelativePaths = {"x"}, .candidates = {"/p/a.CR2"}}, sources));
    EXPECT_TRUE(ResizedSlotEngine::isHeavy({.destinationRelativePaths = {"x"}, .candidates = {"/p/big.tif"}}, sources));
    EXPECT_FALSE(ResizedSlotEngine::isHeavy({.destinationRelativePaths = {"x"}, .candidates = {"/p/edge.jpg"}}, sources));

    std::vector<CopyGroup> groups;
    // RAW names put all nine slots into the heavy lane, more than it may run at once, so its limit
    // has to hold some of them back.
    for (int index = 0; index < 9; ++index)
        groups.push_back({.destinationRelativePaths = {std::to_string(index)}, .candidates = {"/p/" + std::to_string(index) + ".nef"}});
    std::atomic<int> running{0}, most{0};
    int64_t lastProcessed = 0;
    const ResizedOutcome outcome = ResizedSlotEngine::executeSlots(
        groups, "/nowhere", {}, {}, [&](const ResizedProgress& progress) { lastProcessed = progress.processed; },
        [] { return false; },
        [&](const CopyGroup&) {
            const int now = ++running;
            int seen = most.load();
            // Raises the recorded peak without a lock. A failed exchange reloads `seen`, so the
            // loop ends once this thread has stored its count or another has stored one at least
            // as high.
            while (now > seen && !most.compare_exchange_weak(seen, now)) {
            }
            // Keeps each slot busy long enough for others to overlap with it; without the pause
            // the peak might never reach the limit.
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            --running;
            return SlotOutcome{.kind = SlotOutcome::Kind::exported};
        });
    EXPECT_EQ(outcome.exportedCount, 9);
    EXPECT_EQ(lastProcessed, 9);
    // Equality checks both directions: the lane never ran more slots than allowed, and it did use
    // its full width.
    EXPECT_EQ(most.load(), ResizedSlotEngine::kHeavyLaneLimit);

    // Cancelled from the start: nothing runs.
    const ResizedOutcome cancelled = ResizedSlotEngine::executeSlots(
        groups, "/nowhere", {}, {}, {}, [] { return true; },
        [](const CopyGroup&) { return SlotOutcome{.kind = SlotOutcome::Kind::exported}; });
    EXPECT_TRUE(cancelled.wasCancelled);
    EXPECT_EQ(cancelled.exportedCount, 0);

    // Cancelled while the last slot renders: every slot was written, so the run is not cancelled.
    const std::vector<CopyGroup> one(groups.begin(), groups.begin() + 1);
    // The cancel flag is still false when the slot starts and is set from inside its work, so the
    // request arrives only when no slot is left to skip.
    std::atomic<bool> stop{false};
    const ResizedOutcome whole = ResizedSlotEngine::executeSlots(
        one, "/nowhere", {}, {}, {}, [&] { return stop.load(); },
        [&](const CopyGroup&) {
            stop = true;
            return SlotOutcome{.kind = SlotOutcome::Kind::exported};
        });
    EXPECT_FALSE(whole.wasCancelled);
    EXPECT_EQ(whole.exportedCount, 1);
}

TEST(ResizedExportService, PlansDerivativeNamesAndWordsItsLines)
{
    TempDir folder;
    // Occupies the first name planned below, so the plan has to move to
    // "01_version_DSC_0001_1000.jpg".
    std::ofstream(folder / "DSC_0001_1000.jpg") << "taken";
    const auto slotsOf = [&](std::vector<coreapi::ImageRecord> records, ResizedExportSpec spec, bool byDate) {
        std::vector<std::string> names;
        for (const CopyGroup& group : ResizedExportService::plan(std::move(records), spec, folder.path(), byDate))
            names.push_back(group.destinationRelativePaths.front());
        return names;
    };
    EXPECT_EQ(slotsOf({recordAt("/p/DSC_0001.NEF")}, settingsFor(ResizedExportPreset::small), false),
              std::vector<std::string>{"01_version_DSC_0001_1000.jpg"});
    // Only the last extension is dropped, so "archive.tar.gz" keeps "archive.tar". The leading dot
    // of ".hidden" does not start an extension. The slots come back in a different order from the
    // records.
    EXPECT_EQ(slotsOf({recordAt("/p/DSC_0001.NEF"), recordAt("/p/.hidden"), recordAt("/p/archive.tar.gz")},
                      settingsFor(ResizedExportPreset::medium), false),
              (std::vector<std::string>{".hidden_2000.jpg", "DSC_0001_2000.jpg", "archive.tar_2000.jpg"}));
    // Planning by date puts year, month and day folders, taken from the capture date, in front of
    // the name.
    EXPECT_EQ(slotsOf({recordAt("/p/IMG_0412.CR2", "2024:05:12 08:00:00")}, settingsFor(ResizedExportPreset::medium), true),
              std::vector<std::string>{"2024/05_may/12/IMG_0412_2000.jpg"});

    ResizedExportSpec custom = settingsFor(ResizedExportPreset::small);
    // Without a target edge the line says "original size" where it would otherwise give the
    // pixels.
    custom.targetLongEdge.reset();
    EXPECT_EQ(ResizedExportService::resizedSummaryLine(custom, 3, 4, "Out"),
              "Exported 3 of 4 resized copies (original size) to “Out”");
    custom.format = ResizedExportFormat::dng;
    EXPECT_EQ(ResizedExportService::resizedSummaryLine(custom, 1, 1, "Out"), "Exported 1 of 1 full-size DNG copies to “Out”");
    // The detail is trimmed of its outer space and newline before it joins the sentence. Without a
    // detail, as in the next check, the wording comes from the reason.
    EXPECT_EQ(ResizedExportService::resizedFailureLine(
                  {.path = "/p/x", .reason = FailureReason::unreadableSource, .detail = " the file could not be read.\n"}),
              "Could not be exported as a resized copy — the file could not be read.");
    EXPECT_EQ(ResizedExportService::resizedFailureLine({.path = "/p/x", .reason = FailureReason::destinationError}),
              "Could not be exported as a resized copy — destination error.");
}

class ResizedServiceFixture : public ExportCatalogueFixture {};

TEST_F(ResizedServiceFixture, ARunWritesTheCopiesAndRecordsIt)
{
    TempDir sources;
    // The second source does not exist, so the run has to report one success and one failure side
    // by side.
    const std::vector<coreapi::ImageRecord> records{recordAt(writeJpeg(sources / "A.JPG", 300, 200)),
                                                    recordAt(sources / "missing.JPG")};
    const fs::path destination = folder("Resized");
    ResizedExportService service(&m_recorder);
    std::optional<ResizedExportResult> finished;
    // Connected before the run starts so that the signal cannot be missed. The handler writes to
    // the local above, which has to outlive the run.
    QObject::connect(&service, &ResizedExportService::runFinished,
                     [&](const ResizedExportResult& result) { finished = result; });
    QCoro::waitFor(service.exportRecords(records, settingsFor(ResizedExportPreset::small), destination, false));
    // The result arrives through the signal, so the test waits for that as well as for the
    // coroutine.
    ASSERT_TRUE(waitUntil([&] { return finished.has_value(); }));
    EXPECT_EQ(finished->exportedCount, 1);
    EXPECT_EQ(finished->summary, "Exported 1 of 2 resized copies (1000 px) to “Resized” · 1 failed");
    // The 300 x 200 source is smaller than the 1000 pixel edge and keeps its size.
    EXPECT_EQ(sizeOf(destination / "A_1000.jpg"), (std::pair{300, 200}));
    // What the views observe of the failed slot.
    ASSERT_EQ(service.failedFiles().size(), 1u);
    EXPECT_EQ(service.failedFiles()[0].path, (sources / "missing.JPG").string());
    ASSERT_EQ(service.state().errors.size(), 1u);
    // With one failure, the last error and the only entry of the list have to be the same text.
    EXPECT_EQ(service.state().lastError, service.state().errors[0]);
    EXPECT_EQ(service.state().failedCount, 1);
    const auto entries = logEntries("resized_export");
    // Only the failed slot leaves an entry; the successful copy is not logged one by one.
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].reasonCode, "unreadable_source");
}

TEST_F(ResizedServiceFixture, SourcesNotWholeOnDiskAreSkippedCountedAndLogged)
{
    TempDir sources;
    const fs::path good = writeJpeg(sources / "A.JPG", 300, 200);
    const fs::path empty = sources / "EMPTY.JPG";
    // Opening the stream creates the file, and nothing is written to it, so it stays at zero
    // bytes.
    std::ofstream(empty).flush();
    const std::vector<coreapi::ImageRecord> records{recordAt(empty), recordAt(good)};

    const ResizedExportSpec spec = settingsFor(ResizedExportPreset::small);
    ResizedWriteTally tally;
    // A slot with a zero-byte first source renders from the next one.
    const CopyGroup pair{.destinationRelativePaths = {"A_1000.jpg"}, .candidates = {empty.string(), good.string()}};
    EXPECT_EQ(ResizedSlotRenderer::renderSlot(pair, folder("pair"), spec, {}, tally).kind, SlotOutcome::Kind::exported);

    const fs::path destination = folder("Resized");
    ResizedExportService service(&m_recorder);
    std::optional<ResizedExportResult> finished;
    QObject::connect(&service, &ResizedExportService::runFinished,
                     [&](const ResizedExportResult& result) { finished = result; });
    QCoro::waitFor(service.exportRecords(records, spec, destination, false));
    ASSERT_TRUE(waitUntil([&] { return finished.has_value(); }));
    EXPECT_EQ(finished->exportedCount, 1);
    EXPECT_TRUE(finished->failures.empty());
    // This total covers every skipped source, whatever the cause. The separate counters that
    // follow show that the one skipped here was damaged.
    EXPECT_EQ(finished->sourceOnlineOnlySkipped, 1);
    EXPECT_EQ(finished->sourceOnlineOnlyFiles, std::vector<std::string>{empty.string()});
    EXPECT_EQ(finished->sourceSkippedDamaged, 1);
    // A zero sum means that neither of the other two causes was counted for the same file.
    EXPECT_EQ(finished->sourceSkippedOnlineOnly + finished->sourceSkippedUnchecked, 0);
    EXPECT_EQ(finished->summary, "Exported 1 of 2 resized copies (1000 px) to “Resized” · 1 damaged skipped");
    EXPECT_EQ(service.state().sourceOnlineOnlySkipped, 1);
    EXPECT_EQ(service.sourceOnlineOnlyFiles(), std::vector<std::string>{empty.string()});
    // A skipped source must not leave a file under its planned name.
    EXPECT_FALSE(fs::exists(destination / "EMPTY_1000.jpg"));

    const auto entries = logEntries("resized_export");
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].reasonCode, "damaged_zero_byte");
    EXPECT_EQ(entries[0].filePath, empty.string());
    EXPECT_EQ(entries[0].message, "Skipped — the file is 0 bytes on disk. There is nothing stored in the cloud to download.");
    const auto runs = logRuns("resized_export");
    ASSERT_EQ(runs.size(), 1u);
    // The run record keeps skipped and failed apart as well, so an empty source does not turn the
    // run into a failed one.
    EXPECT_EQ(runs[0].skippedCount, 1u);
    EXPECT_EQ(runs[0].failedCount, 0u);
}
