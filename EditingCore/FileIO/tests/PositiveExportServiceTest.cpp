/*
 * Checks the way from a rendered image to a finished export on disk: pixel conversion, naming,
 * metadata, the sidecar and the refusals. The pixel tests compare a direct conversion to 8 bits
 * with the longer route through 16 bits, which must agree byte for byte. The file tests build a
 * camera JPEG with Exiv2 in a temporary folder, pass a request to write, wait on the returned
 * future and then read the result back. Several of them also list the folder, so a leftover file
 * shows up as a failure.
 */
#include "EditingCore/FileIO/PositiveExportService.h"

#include <cmath>
#include <fstream>
#include <limits>

#include <exiv2/exiv2.hpp>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "EditingCore/Image/SrgbTransfer.h"
#include "platform/imageio/ColorManagement.h"
#include "platform/imageio/ImageSource.h"
#include "platform/imageio/ImageWriter.h"
#include "platform/imageio/testing/ImageReadBack.h"
#include "platform/testing/FileText.h"
#include "platform/testing/TempDir.h"

namespace ovelmere::editing {
namespace {

using testing::readText;
using testing::folderNames;

namespace fs = std::filesystem;
using namespace PositiveExportService;
using AtomicExportFileWriter::InstallationError;
using testing::TempDir;

// Makes an opaque grey image. The level is in units of the pixel type, so 30000 suits uint16,
// while for uint8 the cast keeps the low 8 bits and a level above 255 would wrap.
platform::RasterImage flat(int width, int height, platform::PixelType type, uint16_t level)
{
    platform::RasterImage image = platform::RasterImage::make(width, height, type);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            if (type == platform::PixelType::uint16) {
                uint16_t* p = image.pixel<uint16_t>(x, y);
                p[0] = p[1] = p[2] = level;
                p[3] = 65535;
            } else {
                uint8_t* p = image.pixel<uint8_t>(x, y);
                p[0] = p[1] = p[2] = static_cast<uint8_t>(level);
                p[3] = 255;
            }
        }
    return image;
}

// A camera JPEG stored sideways (orientation 6) with a camera make, a GPS position and IPTC
// data that also carries an orientation.
fs::path cameraSource(const TempDir& dir, const char* name = "IMG_0001.jpg")
{
    const fs::path file = dir / name;
    // The JPEG has to exist before Exiv2 can open it. Stored as 48 by 32 with orientation 6, it is
    // seen as 32 by 48, which is the size the upright export test passes for its rendered image.
    const platform::ImageWriteStatus status =
        platform::writeImage(flat(48, 32, platform::PixelType::uint8, 90), file, {.format = platform::ImageFileFormat::jpeg, .orientation = 6});
    EXPECT_TRUE(status.ok()) << status.error;
    auto image = Exiv2::ImageFactory::open(file.string());
    image->readMetadata();
    // Starts from a copy of the tags already in the file, because setExifData replaces the whole
    // set. Starting from an empty one would lose the orientation written above.
    Exiv2::ExifData exif = image->exifData();
    exif["Exif.Image.Make"] = "Quenmoor";
    exif["Exif.Photo.DateTimeOriginal"] = "2023:06:01 12:00:00";
    exif["Exif.GPSInfo.GPSLatitudeRef"] = "N";
    // Three rationals for degrees, minutes and seconds: 51 degrees, 30 minutes, 0 seconds.
    exif["Exif.GPSInfo.GPSLatitude"] = "51/1 30/1 0/1";
    image->setExifData(exif);
    Exiv2::IptcData iptc;
    iptc["Iptc.Application2.Keywords"] = "roll 12";
    iptc["Iptc.Application2.ImageOrientation"] = "P";
    image->setIptcData(iptc);
    // The setters change the image object in memory; this call puts the tags into the file.
    image->writeMetadata();
    return file;
}

// Holds copies, so the tags outlive the Exiv2 image they were read from.
struct Metadata {
    Exiv2::ExifData exif;
    Exiv2::IptcData iptc;
};

Metadata readMetadata(const fs::path& file)
{
    auto image = Exiv2::ImageFactory::open(file.string());
    image->readMetadata();
    return {image->exifData(), image->iptcData()};
}

// Uses findKey because operator[] on Exiv2 data adds a missing key, which would make an absence
// check change what it is looking at.
bool has(const Exiv2::ExifData& exif, const char* key)
{
    return exif.findKey(Exiv2::ExifKey(key)) != exif.end();
}

bool has(const Exiv2::IptcData& iptc, const char* key)
{
    return iptc.findKey(Exiv2::IptcKey(key)) != iptc.end();
}

TEST(PositiveExport, TurnsEngineImagesIntoSrgbBitmaps)
{
    // The three channels cover a mid tone, a value above 1 and one below 0. The last two must
    // clamp to 255 and 0 instead of wrapping around.
    const FloatImage image(3, 2, Rgba{0.21586f, 1.5f, -0.1f, 1});
    const platform::RasterImage eight = sRgbBitmap(image, platform::PixelType::uint8);
    EXPECT_EQ(eight.width, 3);
    EXPECT_EQ(eight.pixel<uint8_t>(2, 1)[0], 128);  // linear 0.21586 is sRGB 128/255
    EXPECT_EQ(eight.pixel<uint8_t>(2, 1)[1], 255);
    EXPECT_EQ(eight.pixel<uint8_t>(2, 1)[2], 0);
    const platform::RasterImage sixteen = sRgbBitmap(image, platform::PixelType::uint16);
    EXPECT_EQ(sixteen.pixelType, platform::PixelType::uint16);
    // The mid tone maps to 128 * 257 = 32896. The tolerance of 2 covers the rounding of 0.21586,
    // since 16 bits resolve more than the literal does.
    EXPECT_NEAR(sixteen.pixel<uint16_t>(1, 1)[0], 32896, 2);  // 128/255 of 65535
    EXPECT_EQ(sixteen.pixel<uint16_t>(1, 1)[3], 65535);
}

TEST(PositiveExport, NarrowsToTheEightBitsTheWriterMakesOfTheSixteenBitBitmap)
{
    // Values finer than an 8-bit step, either side of 0 and 1, in every channel and in alpha.
    constexpr int width = 4099;
    // 4099 by 3 gives 12297 pixels, so the ramp below moves about 0.000085 per pixel, far finer
    // than an 8-bit step of about 0.0039.
    constexpr int height = 3;
    FloatImage image = FloatImage::uninitialized(width, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            // Runs from -0.02 at the first pixel to 1.02 at the last one, so both clamps are
            // exercised.
            const float value = -0.02f + 1.04f * static_cast<float>(x + width * y) / (width * height - 1);
            float* pixel = image.row(y) + static_cast<size_t>(x) * 4;
            pixel[0] = value;
            pixel[1] = 1.0f - value;
            pixel[2] = value * value;
            // The first row is opaque and the others are not, so both kinds of pixel are compared.
            pixel[3] = y == 0 ? 1.0f : value;
        }
    // The reference takes the long route, first to 16 bits and then down to 8. Rounding twice can
    // differ from rounding once, so the direct conversion has to reproduce both roundings, not
    // just come close.
    const platform::RasterImage expected = platform::convertPixels(sRgbBitmap(image, platform::PixelType::uint16),
                                                                   platform::PixelType::uint8, platform::ColorEncoding::srgb);
    const platform::RasterImage narrowed = sRgbBitmapNarrowedTo8(image);
    EXPECT_EQ(narrowed.pixelType, platform::PixelType::uint8);
    EXPECT_EQ(narrowed.width, width);
    EXPECT_EQ(narrowed.height, height);
    EXPECT_TRUE(narrowed.bytes == expected.bytes);
}

TEST(PositiveExport, NarrowsEveryRoundingBoundaryAsTheSixteenBitBitmapWould)
{
    // A few floats either side of the boundary between each pair of 16-bit codes (every 8-bit
    // step lies on one), and values outside 0..1, NaN and infinities in the last row.
    constexpr int width = 65536;
    // Must be odd, so that the boundary itself sits in the middle row with the same number of
    // floats on either side.
    constexpr int offsets = 5;
    FloatImage image = FloatImage::uninitialized(width, offsets + 1);
    for (int code = 0; code < width; ++code) {
        // The encoded value halfway between code - 1 and code, taken back to linear light. For
        // code 1 that is 0.5/65535, about 0.0000076 encoded and 0.00000059 linear. It is computed
        // in double and rounded to float once.
        const float boundary = static_cast<float>(srgbDecode((code - 0.5) / 65535.0));
        float value = boundary;
        // Walks two floats down, so that the loop below, moving up one float per row, writes two
        // values below the boundary, the boundary and two above. The targets -1 and 2 only give
        // the direction and lie beyond the values used.
        for (int step = 0; step < offsets / 2; ++step)
            value = std::nextafter(value, -1.0F);
        for (int y = 0; y < offsets; ++y, value = std::nextafter(value, 2.0F)) {
            float* pixel = image.row(y) + static_cast<size_t>(code) * 4;
            pixel[0] = value;
            pixel[1] = value;
            pixel[2] = value;
            pixel[3] = 1.0F;
        }
    }
    // Also holds negative zero, the float just above 1 and the smallest normal float, where a
    // comparison or a table index could go wrong.
    const float odd[] = {std::nanf(""), std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(),
                         -0.0F, -1e-30F, 1.0F, std::nextafter(1.0F, 2.0F), 7.5F, std::numeric_limits<float>::min()};
    float* last = image.row(offsets);
    // Shifting the list by the channel puts each of the nine values into each of the four
    // channels, alpha included. This also fills the last row, which the image was created without
    // initialising.
    for (int x = 0; x < width; ++x)
        for (int channel = 0; channel < 4; ++channel)
            last[static_cast<size_t>(x) * 4 + channel] = odd[(x + channel) % std::size(odd)];
    const platform::RasterImage expected = platform::convertPixels(sRgbBitmap(image, platform::PixelType::uint16),
                                                                   platform::PixelType::uint8, platform::ColorEncoding::srgb);
    EXPECT_TRUE(sRgbBitmapNarrowedTo8(image).bytes == expected.bytes);
}

TEST(PositiveExport, AJpegNarrowedFromTheEngineImageReadsBackAsTheFileOfItsEightBitBitmap)
{
    TempDir dir;
    const fs::path source = cameraSource(dir);
    // An odd size, values either side of 0 and 1 and a translucent corner.
    auto image = std::make_shared<FloatImage>(FloatImage::uninitialized(203, 67));
    for (int y = 0; y < image->height(); ++y)
        for (int x = 0; x < image->width(); ++x) {
            float* pixel = image->pixel(x, y);
            pixel[0] = -0.05f + 1.1f * static_cast<float>(x) / static_cast<float>(image->width());
            // Green jumps by 37 from one pixel to the next and wraps at 256, giving sharp detail
            // beside the smooth ramps of red and blue, so a misplaced strip would show.
            pixel[1] = static_cast<float>((x * 37 + y * 11) % 256) / 255.0f;
            pixel[2] = static_cast<float>(y) / static_cast<float>(image->height());
            pixel[3] = x < 5 && y < 5 ? 0.5f : 1.0f;
        }
    // Fills in what both exports share, so the two requests differ just in where their pixels come
    // from. Waiting on the future here means that the file is complete before it is read back, and
    // a failed export throws at this point.
    const auto exported = [&](const char* name, ExportRequest request) {
        request.sourceURL = source;
        request.destination = dir / name;
        request.format = OutputFormat::jpeg(1.0);
        return write(std::move(request)).get();
    };
    exported("whole.jpg", {.image = sRgbBitmapNarrowedTo8(*image)});
    exported("narrowed.jpg", {.narrowedFrom = image});
    // The narrowed one is encoded in strips: other bytes, the same pixels and metadata.
    const testing::ImageReadBack whole = testing::readBack(dir / "whole.jpg");
    // Comes before the comparison because two empty results could also be equal; the size and the
    // metadata check show that there is something to compare.
    ASSERT_EQ(whole.width, image->width());
    EXPECT_FALSE(whole.metadata.empty());
    EXPECT_TRUE(testing::readBack(dir / "narrowed.jpg") == whole);
    // The narrowed route yields 8-bit pixels, so asking it for a 16-bit TIFF must be refused with
    // an error instead of producing a file with less precision.
    ExportRequest tiff{.narrowedFrom = image, .sourceURL = source, .format = OutputFormat::tiff16(), .destination = dir / "refused.tif"};
    EXPECT_THROW(write(std::move(tiff)).get(), ExportError);
    EXPECT_FALSE(fs::exists(dir / "refused.tif"));
}

TEST(PositiveExport, NamesAnAutomaticExportAfterTheSourceWithoutTakingAName)
{
    TempDir dir;
    std::ofstream(dir / "IMG_0001_positive.jpg") << "1";
    std::ofstream(dir / "IMG_0001_positive 2.jpg") << "2";
    struct Case { const char* source; OutputFormat format; const char* expected; };
    // Counting goes on until a name is free: the plain name and " 2" exist, so the first case gets
    // " 3". The TIFF is not held up by the JPEGs, because the extension is part of the name. Only
    // the last extension is removed, which keeps the ".v2" of the third source.
    const Case cases[] = {
        {"/photos/IMG_0001.jpg", OutputFormat::jpeg(0.9), "IMG_0001_positive 3.jpg"},
        {"/photos/IMG_0001.CR3", OutputFormat::tiff16(), "IMG_0001_positive.tif"},
        {"/photos/scan.v2.tiff", OutputFormat::jpeg(0.5), "scan.v2_positive.jpg"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.source);
        EXPECT_EQ(automaticExportURL(c.source, dir.path(), c.format), dir / c.expected);
    }
    // The sidecar name replaces the image's extension instead of being added after it.
    EXPECT_EQ(sidecarURL(dir / "IMG_0001_positive.jpg"), dir / "IMG_0001_positive.vantelle.json");
}

TEST(PositiveExport, WritesAnUprightJpegWithTheSourcesCaptureMetadataAndASidecar)
{
    TempDir dir;
    const fs::path source = cameraSource(dir);
    // Taken after the source has been completely written, since later changes to the file would
    // count as an edit and make the export refuse.
    const auto identity = AtomicExportFileWriter::existingFileIdentity(source).identity;
    NegativeConversionRecipe recipe;
    recipe.analysisVersion = "jt-analysis-v4";

    // The pixels are already upright at 32 by 48, while the source is stored sideways. Copying the
    // source's orientation 6 along would make viewers turn the picture a second time.
    const fs::path written = write({.image = flat(32, 48, platform::PixelType::uint16, 30000),
                                    .sourceURL = source,
                                    .sourceIdentityWhenDecoded = identity,
                                    .destinationFolder = dir.path(),
                                    .format = OutputFormat::jpeg(0.8),
                                    .recipe = recipe})
                                 .get();
    EXPECT_EQ(written, dir / "IMG_0001_positive.jpg");

    const platform::ImageInfoResult info = platform::readImageInfo(written);
    // Stops the test here on failure, because the lines below dereference the optional.
    ASSERT_TRUE(info.info) << info.error;
    EXPECT_EQ(info.info->width, 32);
    EXPECT_EQ(info.info->height, 48);
    EXPECT_EQ(info.info->orientation, 1);
    EXPECT_TRUE(info.info->hasIccProfile);

    Metadata metadata = readMetadata(written);
    EXPECT_EQ(metadata.exif["Exif.Image.Orientation"].toLong(), 1);
    EXPECT_EQ(metadata.exif["Exif.Image.Make"].toString(), "Quenmoor");
    EXPECT_EQ(metadata.exif["Exif.Photo.DateTimeOriginal"].toString(), "2023:06:01 12:00:00");
    // The dimension tags must describe the exported pixels, not the 48 by 32 of the source.
    EXPECT_EQ(metadata.exif["Exif.Photo.PixelXDimension"].toLong(), 32);
    EXPECT_EQ(metadata.exif["Exif.Photo.PixelYDimension"].toLong(), 48);
    EXPECT_TRUE(has(metadata.exif, "Exif.GPSInfo.GPSLatitude"));
    EXPECT_TRUE(has(metadata.iptc, "Iptc.Application2.Keywords"));
    // The keywords are carried over but the IPTC orientation is not, as it describes the stored
    // source and would contradict the upright pixels.
    EXPECT_FALSE(has(metadata.iptc, "Iptc.Application2.ImageOrientation"));

    const nlohmann::json sidecar = nlohmann::json::parse(readText(dir / "IMG_0001_positive.vantelle.json"));
    EXPECT_EQ(sidecar["sidecarVersion"], 1);
    EXPECT_EQ(sidecar["renderedWithAlgorithmVersion"], "log-density-v4");
    EXPECT_EQ(sidecar["conversionAnalysisVersion"], "jt-analysis-v4");
    EXPECT_FALSE(sidecar.contains("conversionProfile"));  // neutral is left out
    EXPECT_FALSE(sidecar.contains("resolvedInputSource"));
    EXPECT_EQ(sidecar["sourcePath"], source.string());
    EXPECT_EQ(sidecar["sourceFileName"], "IMG_0001.jpg");
    EXPECT_EQ(sidecar["exportFileName"], "IMG_0001_positive.jpg");
    EXPECT_EQ(sidecar["outputColorProfile"], "sRGB IEC61966-2.1");
    // The recipe goes through text and back so that both sides have been parsed the same way
    // before they are compared.
    EXPECT_EQ(sidecar["recipe"], nlohmann::json::parse(recipe.toJson().dump()));
    const std::string exportedAt = sidecar["exportedAt"];
    // The time comes from the moment of export, so just its shape is checked: ten characters of
    // date, a T, eight of time and a Z make 20.
    EXPECT_EQ(exportedAt.size(), 20u);
    EXPECT_EQ(exportedAt.back(), 'Z');
}

TEST(PositiveExport, SidecarListsTheConversionChoicesWithSortedKeys)
{
    NegativeConversionRecipe recipe;
    recipe.conversionProfile = ConversionProfile::warmLab;
    recipe.conversionProfileVersion = "jt-profile-v4";
    recipe.resolvedInputSource = InputSource::cameraRaw;
    // The time is passed in as text, which lets the test expect an exact value here.
    const std::string text = exportSidecarText(recipe, "/out/a_positive.tif", "/in/a.NEF", "2026-01-02T03:04:05Z");
    const nlohmann::json sidecar = nlohmann::json::parse(text);
    EXPECT_EQ(sidecar["conversionProfile"], "warmLab");
    EXPECT_EQ(sidecar["conversionProfileVersion"], "jt-profile-v4");
    EXPECT_EQ(sidecar["resolvedInputSource"], "cameraRaw");
    EXPECT_EQ(sidecar["exportedAt"], "2026-01-02T03:04:05Z");
    // Sorted keys: the text lists the top-level keys alphabetically.
    EXPECT_LT(text.find("\"conversionProfile\""), text.find("\"exportFileName\""));
    EXPECT_LT(text.find("\"exportedAt\""), text.find("\"outputColorProfile\""));
    EXPECT_LT(text.find("\"recipe\""), text.find("\"renderedWithAlgorithmVersion\""));
    EXPECT_NE(text.find('\n'), std::string::npos);  // pretty printed
}

TEST(PositiveExport, StrippedTiffKeepsSixteenBitsAndCarriesNoCaptureMetadata)
{
    TempDir dir;
    const fs::path source = cameraSource(dir, "IMG_0002.jpg");
    const fs::path destination = dir / "out.tif";
    // A recipe is given as in the sidecar tests, so the file list at the end shows that stripping
    // wins over it. The destination is named outright, so no automatic name is made.
    const fs::path written = write({.image = flat(20, 10, platform::PixelType::uint16, 1000),
                                    .sourceURL = source,
                                    .format = OutputFormat::tiff16(),
                                    .recipe = NegativeConversionRecipe{},
                                    .destination = destination,
                                    .destinationExistedWhenChosen = false,
                                    .stripAllMetadata = true})
                                 .get();
    EXPECT_EQ(written, destination);
    Metadata metadata = readMetadata(written);
    // Orientation is still present after stripping, with the upright value, while the camera make,
    // position and capture date are gone.
    EXPECT_EQ(metadata.exif["Exif.Image.Orientation"].toLong(), 1);
    EXPECT_EQ(metadata.exif["Exif.Image.Compression"].toLong(), 5);
    EXPECT_FALSE(has(metadata.exif, "Exif.Image.Make"));
    EXPECT_FALSE(has(metadata.exif, "Exif.GPSInfo.GPSLatitude"));
    EXPECT_FALSE(has(metadata.exif, "Exif.Photo.DateTimeOriginal"));
    EXPECT_TRUE(metadata.iptc.empty());

    // Asks for 16 bits explicitly, so the decoder does not narrow the pixels. The level 1000 lies
    // between 3 * 257 = 771 and 4 * 257 = 1028, so a trip through 8 bits would come back as 1028.
    const platform::DecodeResult decoded = platform::decodeImage(written, {.pixelType = platform::PixelType::uint16});
    ASSERT_TRUE(decoded.ok()) << decoded.error;
    EXPECT_EQ(decoded.image->pixel<uint16_t>(5, 5)[0], 1000);  // between two 8-bit steps: really 16-bit
    EXPECT_EQ(folderNames(dir.path()), (std::vector<std::string>{"IMG_0002.jpg", "out.tif"}));  // no sidecar
}

TEST(PositiveExport, RefusesWhenTheSourceChangedSinceItWasDecoded)
{
    TempDir dir;
    const fs::path source = cameraSource(dir, "IMG_0003.jpg");
    // The order matters: the identity is taken first, then the source grows, so the export sees a
    // different size. The temporary stream closes at the end of its statement, which puts the
    // added text on disk before write runs.
    const auto identity = AtomicExportFileWriter::existingFileIdentity(source).identity;
    std::ofstream(source, std::ios::app) << "edited elsewhere";
    std::ofstream(dir / "chosen.jpg") << "the user's old file";
    // The destination's identity is current, so the refusal can only come from the source.
    const auto chosen = AtomicExportFileWriter::existingFileIdentity(dir / "chosen.jpg").identity;

    // Caught by hand because the kind, the file name and the message are checked, not just the
    // type of the exception.
    try {
        write({.image = flat(8, 8, platform::PixelType::uint8, 10),
               .sourceURL = source,
               .sourceIdentityWhenDecoded = identity,
               .format = OutputFormat::jpeg(0.9),
               .destination = dir / "chosen.jpg",
               .destinationExistedWhenChosen = true,
               .destinationIdentityWhenChosen = chosen})
            .get();
        FAIL() << "expected sourceDetailsChanged";
    } catch (const InstallationError& error) {
        EXPECT_EQ(error.kind(), InstallationError::Kind::sourceDetailsChanged);
        EXPECT_EQ(error.name(), "IMG_0003.jpg");
        EXPECT_NE(std::string(error.what()).find("What changed: size"), std::string::npos);
    }
    EXPECT_EQ(readText(dir / "chosen.jpg"), "the user's old file");
    // Besides the old file being untouched, no temporary file and no sidecar may remain.
    EXPECT_EQ(folderNames(dir.path()), (std::vector<std::string>{"IMG_0003.jpg", "chosen.jpg"}));
}

TEST(PositiveExport, AnEncodingFailureNamesTheExportAndLeavesNothing)
{
    TempDir dir;
    try {
        // An image without pixels makes the encoder fail. The request names just a folder, so the
        // message has to carry the automatic name made from a.jpg.
        write({.image = platform::RasterImage{}, .sourceURL = dir / "a.jpg", .destinationFolder = dir.path(), .format = OutputFormat::jpeg(1)})
            .get();
        FAIL() << "expected writeFailed";
    } catch (const ExportError& error) {
        EXPECT_STREQ(error.what(), "Could not write a_positive.jpg");
    }
    // Neither a partial image nor a placeholder for the chosen name may stay behind.
    EXPECT_TRUE(folderNames(dir.path()).empty());
}

TEST(PositiveExport, ASidecarThatCannotBeWrittenDoesNotFailTheExport)
{
    TempDir dir;
    fs::create_directory(dir / "a_positive.vantelle.json");  // a folder of the user's in the sidecar's way
    // With a file inside, the folder cannot be removed by a plain delete or replaced by a rename,
    // so the sidecar has nowhere to go.
    std::ofstream(dir / "a_positive.vantelle.json" / "keep.txt") << "keep";
    const fs::path written = write({.image = flat(8, 8, platform::PixelType::uint8, 10),
                                    .sourceURL = dir / "a.jpg",
                                    .destinationFolder = dir.path(),
                                    .format = OutputFormat::jpeg(0.9),
                                    .recipe = NegativeConversionRecipe{}})
                                 .get();
    // The blocked sidecar name does not influence the image's name either: no " 2" is added.
    EXPECT_EQ(written, dir / "a_positive.jpg");
    EXPECT_TRUE(fs::is_regular_file(written));
    EXPECT_EQ(readText(dir / "a_positive.vantelle.json" / "keep.txt"), "keep");

    // A source that cannot be read for metadata is not an error either.
    const platform::ImageInfoResult info = platform::readImageInfo(written);
    ASSERT_TRUE(info.info);
    EXPECT_EQ(info.info->orientation, 1);
}

}  // namespace
}  // namespace ovelmere::editing
