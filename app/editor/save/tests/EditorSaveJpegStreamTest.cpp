/*
 * Compares a JPEG that is encoded while its photo is still being decoded with the one made by
 * decoding, rendering and encoding in turn. Both ways start from the same recipe: the whole save
 * hands it to the engine, the stream gets it as a list of per-pixel stages. The two files are
 * written to disk and read back, so the comparison covers pixels, metadata and profile as a reader
 * sees them. The second test covers photos the stream declines, where the result holds no JPEG and
 * at most the decoded image.
 */
#include "app/editor/save/EditorSaveJpegStream.h"

#include <algorithm>

#include <gtest/gtest.h>

#include "EditingCore/Engine/ConversionEngine.h"
#include "EditingCore/Render/RenderPipeline.h"
#include "app/editor/passes/EditorRawDisplayDecode.h"
#include "app/editor/save/EditorSavePixelWriter.h"
#include "platform/imageio/ImageWriter.h"
#include "platform/imageio/testing/ImageReadBack.h"
#include "platform/imageio/testing/PropertyFixtureFiles.h"
#include "platform/testing/TempDir.h"

namespace ovelmere {
namespace {

namespace fs = std::filesystem;
namespace writer = editing::AtomicExportFileWriter;

// An opaque photo with detail in every channel, without metadata or a profile.
void writeDetailedPhoto(const fs::path& file, int width, int height, platform::ImageFileFormat format)
{
    platform::RasterImage image = platform::RasterImage::make(width, height, platform::PixelType::uint8);
    // Each fourth byte is alpha and stays 255, which keeps the photo opaque. The others add up
    // column, row, channel and a hash of the index, modulo 256. Byte 1, the second channel of the
    // first pixel, gets 0 + 0 + 70 + 19 = 89.
    for (size_t i = 0; i < image.bytes.size(); ++i)
        image.bytes[i] = i % 4 == 3 ? 255 : static_cast<uint8_t>(((i / 4) % size_t(width) * 3 + (i / 4) / size_t(width) * 5 + i % 4 * 70 +
                                                                   ((i * 2654435761U) >> 27)) % 256);
    platform::ImageWriteOptions options;
    options.format = format;
    options.quality = 92;
    options.embedSrgbProfile = false;
    options.orientation = 0;
    ASSERT_TRUE(platform::writeImage(image, file, options).ok());
}

// Both tests turn this recipe into per-pixel stages, so an edit added here has to be one that
// perPixelRenderStages can express; otherwise there is nothing to stream with.
editing::NegativeConversionRecipe editedRecipe()
{
    editing::NegativeConversionRecipe recipe;
    recipe.conversionStage = editing::ConversionStage::identity;
    recipe.exposure = 0.4;
    recipe.contrast = 15;
    recipe.shadows = 20;
    recipe.highlights = -30;
    recipe.saturation = 10;
    recipe.toneCurve.masterPoints = {{0, 0}, {0.4, 0.47}, {1, 1}};
    return recipe;
}

// The save of the photo as it is made without the stream: read, rendered, then encoded as written.
fs::path savedWhole(const fs::path& photo, const editing::NegativeConversionRecipe& recipe, const EditorSaveChoice& choice)
{
    editing::ConversionEngine engine(true, editing::FaceRectangleDetector{});
    const RawDisplayImageResult decoded = decodeRAWDisplayImage(photo).get();
    EXPECT_TRUE(decoded.ok()) << decoded.error;
    const editing::ImageHandle rendered = *engine.renderExportImage(decoded.image, recipe, std::nullopt, std::nullopt).get().value;
    const writer::ExistingFileIdentity identity = *writer::existingFileIdentity(photo).identity;
    return writeSavedJpeg(choice, rendered, photo.string(), identity, false, std::nullopt, {});
}

// A full-size JPEG encoded while its photo is decoded reads back as the save without the stream
// does, pixels and metadata: one strip or several, a last strip of a few rows, 4:4:4 and 4:2:0, a
// PNG source, and a source whose capture metadata is carried.
TEST(EditorSaveJpegStream, TheFileReadsBackAsTheWholeSaveDoes)
{
    testing::TempDir dir;
    const testing::FixtureTags tags;
    testing::writeJpegFixture(dir / "camera.jpg", 120, 90, &tags);
    struct Case {
        const char* name;
        int width;
        int height;
        platform::ImageFileFormat format;
        double quality;
    };
    // The sizes aim at the seams between strips and blocks. 1031 rows are 1024 + 7, which leaves 7
    // rows over for a strip height that divides 1024. With halved chroma an MCU is 16 rows high,
    // and 777 is 48 * 16 + 9. A width of 0 stands for the camera fixture written above.
    const Case cases[] = {
        {"one strip", 64, 48, platform::ImageFileFormat::jpeg, 1.0},
        {"a last strip of 7 rows", 301, 1031, platform::ImageFileFormat::jpeg, 1.0},
        {"halved chroma, a last MCU row of 9", 1001, 777, platform::ImageFileFormat::jpeg, 0.8},
        {"png", 333, 517, platform::ImageFileFormat::png, 1.0},
        {"camera metadata", 0, 0, platform::ImageFileFormat::jpeg, 1.0},
    };
    const editing::NegativeConversionRecipe recipe = editedRecipe();
    const std::optional<std::vector<editing::PixelStage>> stages = editing::perPixelRenderStages(recipe, std::nullopt);
    ASSERT_TRUE(stages);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::path photo = dir / "camera.jpg";
        if (c.width > 0) {
            photo = dir / (std::string("photo") + (c.format == platform::ImageFileFormat::png ? ".png" : ".jpg"));
            writeDetailedPhoto(photo, c.width, c.height, c.format);
        }
        const EditorSaveChoice whole{.url = (dir / "whole.jpg").string(), .format = EditorSaveFormat::jpegMax, .jpegQuality = c.quality};
        // The output names are reused by each case; with the old file gone, a write that fails
        // cannot pass on the previous case's picture.
        fs::remove(whole.url);
        savedWhole(photo, recipe, whole);

        const EditorSaveChoice choice{.url = (dir / "streamed.jpg").string(), .format = EditorSaveFormat::jpegMax, .jpegQuality = c.quality};
        fs::remove(choice.url);
        const StreamedJpegSave streamed = encodeSaveJpegWhileDecoding(photo, *stages, choice).get();
        ASSERT_TRUE(streamed.jpeg);
        // A streamed save hands back the encoded file only; the decoded image comes back when the
        // stream declines but has already read the photo.
        EXPECT_FALSE(streamed.decoded);
        const writer::ExistingFileIdentity identity = *writer::existingFileIdentity(photo).identity;
        writeSavedEncodedJpeg(choice, streamed.jpeg, photo.string(), identity, false, std::nullopt, {});

        const testing::ImageReadBack expected = testing::readBack(whole.url);
        const testing::ImageReadBack actual = testing::readBack(choice.url);
        // Two empty read-backs would equal each other, so the reference has to hold a picture
        // before anything is compared.
        ASSERT_GT(expected.width, 0);
        EXPECT_EQ(actual.width, expected.width);
        EXPECT_EQ(actual.height, expected.height);
        // Compared inside EXPECT_TRUE, a mismatch reports false and does not print both pixel
        // buffers.
        EXPECT_TRUE(actual.pixels == expected.pixels);
        EXPECT_EQ(actual.metadata, expected.metadata);
        EXPECT_TRUE(actual.iccProfile == expected.iccProfile);
    }
}

// Without the file: a photo larger than the chosen long edge is still read for the render; a
// translucent photo, which is not read straight into the engine's image, is not read at all.
TEST(EditorSaveJpegStream, APhotoItCannotSaveThisWayIsLeftToTheWholeSave)
{
    testing::TempDir dir;
    writeDetailedPhoto(dir / "photo.jpg", 200, 100, platform::ImageFileFormat::jpeg);
    const editing::NegativeConversionRecipe recipe = editedRecipe();
    const std::vector<editing::PixelStage> stages = *editing::perPixelRenderStages(recipe, std::nullopt);
    // The photo is 200 pixels wide, so a long edge of 150 asks for a reduction, which the stream
    // leaves to the whole save.
    const EditorSaveChoice smaller{.url = (dir / "small.jpg").string(), .format = EditorSaveFormat::jpegMax, .maxLongEdge = 150};
    const StreamedJpegSave reduced = encodeSaveJpegWhileDecoding(dir / "photo.jpg", stages, smaller).get();
    EXPECT_FALSE(reduced.jpeg);
    ASSERT_TRUE(reduced.decoded);
    const RawDisplayImageResult read = decodeRAWDisplayImage(dir / "photo.jpg").get();
    ASSERT_TRUE(read.ok());
    // The sizes have to match before the comparison below, which reads width * height * 4 values
    // from both buffers and would run past the end of a smaller one.
    ASSERT_EQ(reduced.decoded->width(), read.image->width());
    ASSERT_EQ(reduced.decoded->height(), read.image->height());
    EXPECT_TRUE(std::equal(read.image->data(), read.image->data() + read.image->pixelCount() * 4, reduced.decoded->data()));

    platform::RasterImage translucent = platform::RasterImage::make(20, 10, platform::PixelType::uint8);
    // Fills alpha along with the colours: 200 of 255 makes each pixel translucent.
    std::fill(translucent.bytes.begin(), translucent.bytes.end(), uint8_t{200});
    ASSERT_TRUE(platform::writeImage(translucent, dir / "translucent.png", {.format = platform::ImageFileFormat::png, .orientation = 0}).ok());
    const EditorSaveChoice full{.url = (dir / "out.jpg").string(), .format = EditorSaveFormat::jpegMax};
    const StreamedJpegSave refused = encodeSaveJpegWhileDecoding(dir / "translucent.png", stages, full).get();
    EXPECT_FALSE(refused.jpeg);
    EXPECT_FALSE(refused.decoded);
    // A file that is not there gives an empty result as well, not an exception from get().
    const StreamedJpegSave missing = encodeSaveJpegWhileDecoding(dir / "gone.jpg", stages, full).get();
    EXPECT_FALSE(missing.jpeg || missing.decoded);
}

}  // namespace
}  // namespace ovelmere
