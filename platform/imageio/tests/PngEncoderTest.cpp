/*
 * Checks encodePng8 against libvips by encoding the same pixels with the same settings through
 * both. The two byte streams are split into chunks to compare their order, header and resolution,
 * then written to files and decoded to compare the pixels. Compressed data is compared only after
 * decoding, because two encoders may deflate the same rows differently. A second test shows that
 * writeImage gives exactly the bytes of encodePng8 for suitable options, and how failures are
 * reported.
 */
#include "platform/imageio/PngEncoder.h"

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <vips/vips8>

#include "platform/imageio/ImageWriter.h"
#include "platform/imageio/VipsRuntime.h"
#include "platform/imageio/testing/ImageReadBack.h"
#include "platform/testing/TempDir.h"

namespace ovelmere::platform {
namespace {

namespace fs = std::filesystem;

// Each chunk of a PNG file: its type and data, after the signature.
struct Chunk {
    // The four letters of the type as they stand in the file. Neither the length nor the checksum
    // is kept in the struct.
    std::string type;
    std::vector<uint8_t> data;
};
std::vector<Chunk> chunksOf(const std::vector<uint8_t>& png)
{
    std::vector<Chunk> chunks;
    // The signature takes 8 bytes, and a chunk adds 12 to its data: length, type and checksum of 4
    // each. IHDR with 13 bytes of data thus fills 25, and the next chunk starts at 33. The
    // condition also guarantees that the length and type can be read.
    for (size_t at = 8; at + 12 <= png.size();) {
        // PNG lengths are big-endian. The bytes are widened to unsigned before the shift, as a
        // byte of 0x80 or more shifted by 24 would not fit a signed int.
        const uint32_t length = (uint32_t{png[at]} << 24) | (uint32_t{png[at + 1]} << 16) | (uint32_t{png[at + 2]} << 8) | png[at + 3];
        // A chunk that runs past the end stops the walk, and the complete chunks before it are
        // still returned.
        if (at + 12 + length > png.size())
            break;
        chunks.push_back({std::string(png.begin() + static_cast<long>(at) + 4, png.begin() + static_cast<long>(at) + 8),
                          std::vector<uint8_t>(png.begin() + static_cast<long>(at) + 8,
                                               png.begin() + static_cast<long>(at + 8 + length))});
        at += 12 + length;
    }
    return chunks;
}

std::vector<std::string> typesOf(const std::vector<Chunk>& chunks)
{
    std::vector<std::string> types;
    std::string last;
    for (const Chunk& chunk : chunks) {
        // Only neighbours are merged: IHDR, pHYs, IDAT, IDAT, IEND becomes IHDR, pHYs, IDAT, IEND.
        // An IDAT after some other chunk would be listed again, so a wrong order still shows.
        if (chunk.type != "IDAT" || last != "IDAT")  // an encoder may split its data into several
            types.push_back(chunk.type);
        last = chunk.type;
    }
    return types;
}

// The image library's own PNG of the same pixels, with the same settings.
std::vector<uint8_t> libraryPng(const RasterImage& image, const PngSettings& settings)
{
    // libvips uses this memory without copying it, so image must stay alive until the PNG has been
    // made. The 4 is the band count, which means the pixels must be 8-bit with alpha.
    vips::VImage vimage = vips::VImage::new_from_memory(const_cast<uint8_t*>(image.bytes.data()), image.bytes.size(),
                                                        image.width, image.height, 4, VIPS_FORMAT_UCHAR);
    // Keeps bands 0 to 2 and drops alpha, the counterpart of keepAlpha being false in encodePng8.
    if (!settings.keepAlpha)
        vimage = vimage.extract_band(0, vips::VImage::option()->set("n", 3));
    // libvips holds resolution in pixels per millimetre: 300 per inch is 300 / 25.4, about 11.81.
    // The pHYs comparison depends on this conversion.
    const double perMillimetre = settings.pixelsPerInch / 25.4;
    vimage = vimage.copy(vips::VImage::option()
                             ->set("interpretation", VIPS_INTERPRETATION_sRGB)
                             ->set("xres", perMillimetre)
                             ->set("yres", perMillimetre));
    VipsBlob* blob = vimage.pngsave_buffer(vips::VImage::option()
                                               ->set("compression", settings.level)
                                               ->set("filter", settings.upFilter ? VIPS_FOREIGN_PNG_FILTER_UP
                                                                                 : VIPS_FOREIGN_PNG_FILTER_NONE));
    size_t length = 0;
    const auto* bytes = static_cast<const uint8_t*>(vips_blob_get(blob, &length));
    // The blob owns the bytes, so they are copied out before its reference is given up.
    std::vector<uint8_t> png(bytes, bytes + length);
    vips_area_unref(VIPS_AREA(blob));
    return png;
}

// Smooth rows with speckles, and every fifth pixel translucent when asked.
RasterImage sample(int width, int height, bool translucent)
{
    RasterImage image = RasterImage::make(width, height, PixelType::uint8);
    // The ramp in the colour bytes restarts after 97 pixels, which is one row in the cases 97
    // wide. With translucent set, pixels 0, 5, 10 and so on get alpha 0x40 and the others 0xff.
    for (size_t i = 0; i < image.bytes.size(); ++i)
        image.bytes[i] = i % 4 == 3 ? (translucent && (i / 4) % 5 == 0 ? 0x40 : 0xff)
                                    : static_cast<uint8_t>(i / 4 % 97 + ((i * 2654435761U) >> 29));
    return image;
}

void writeFile(const fs::path& file, const std::vector<uint8_t>& bytes)
{
    // The stream is a temporary that closes at the end of this statement, so the bytes are on file
    // before a reader opens it.
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), static_cast<long>(bytes.size()));
}

TEST(PngEncoder, WritesTheChunksAndPixelsOfTheImageLibrarysEncoder)
{
    // libraryPng calls libvips directly, so the library has to be running before the first case.
    ASSERT_TRUE(ensureVipsStarted());
    testing::TempDir folder;
    struct Case { const char* name; int width; int height; PngSettings settings; };
    // The sizes include a single pixel and an image of only three rows, and the levels run from 0,
    // which stores without compressing, to 9. Where upFilter is left out, its default applies to
    // both encoders alike.
    const std::vector<Case> cases = {
        {"opaque, up filter, level 1", 97, 61, {.keepAlpha = false, .pixelsPerInch = 72, .level = 1, .upFilter = true}},
        {"translucent, up filter, level 1", 97, 61, {.keepAlpha = true, .pixelsPerInch = 72, .level = 1, .upFilter = true}},
        {"opaque, no filter, level 6, 300 ppi", 64, 3, {.keepAlpha = false, .pixelsPerInch = 300, .level = 6}},
        {"translucent, stored", 5, 7, {.keepAlpha = true, .pixelsPerInch = 96, .level = 0}},
        {"one pixel, level 9", 1, 1, {.keepAlpha = false, .pixelsPerInch = 72, .level = 9, .upFilter = true}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const RasterImage image = sample(c.width, c.height, c.settings.keepAlpha);
        const std::vector<uint8_t> ours = encodePng8(image, c.settings);
        const std::vector<uint8_t> theirs = libraryPng(image, c.settings);
        // encodePng8 reports failure by an empty result, which must end the test before its chunks
        // are examined.
        ASSERT_FALSE(ours.empty());
        const std::vector<Chunk> ourChunks = chunksOf(ours);
        const std::vector<Chunk> theirChunks = chunksOf(theirs);
        EXPECT_EQ(typesOf(ourChunks), typesOf(theirChunks));
        ASSERT_GE(ourChunks.size(), 2u);
        // IHDR holds size, bit depth and colour type, so equal data also means that both encoders
        // made the same choice about alpha.
        EXPECT_EQ(ourChunks[0].data, theirChunks[0].data) << "IHDR";
        EXPECT_EQ(ourChunks[1].data, theirChunks[1].data) << "pHYs";

        writeFile(folder.path() / "ours.png", ours);
        writeFile(folder.path() / "theirs.png", theirs);
        const testing::ImageReadBack a = testing::readBack(folder.path() / "ours.png");
        const testing::ImageReadBack b = testing::readBack(folder.path() / "theirs.png");
        EXPECT_EQ(a.bands, c.settings.keepAlpha ? 4 : 3);
        EXPECT_TRUE(a == b);
    }
}

// The thumbnail cache's settings: no profile, no metadata.
TEST(PngEncoder, AnImageWrittenWithoutProfileOrMetadataTakesThisRouteAndItsErrorsAreSaid)
{
    testing::TempDir folder;
    const RasterImage image = sample(40, 30, false);
    ImageWriteOptions options{.format = ImageFileFormat::png, .embedSrgbProfile = false, .orientation = 0, .workerThreads = 1};
    options.pngCompression = 1;
    options.pngUpFilter = true;
    ASSERT_TRUE(writeImage(image, folder.path() / "thumbnail.png", options).ok());
    std::ifstream in(folder.path() / "thumbnail.png", std::ios::binary);
    const std::vector<uint8_t> written{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    // Byte equality shows that writeImage passed the options on unchanged. The opaque sample
    // corresponds to keepAlpha false, and 72 is the resolution used when the options give none.
    EXPECT_EQ(written, encodePng8(image, {.keepAlpha = false, .pixelsPerInch = 72, .level = 1, .upFilter = true}));

    // The parent folder does not exist. The writer must report that through its status instead of
    // creating the folder or throwing.
    const ImageWriteStatus missingFolder = writeImage(image, folder.path() / "absent" / "thumbnail.png", options);
    EXPECT_NE(missingFolder.error.find("could not be created"), std::string::npos) << missingFolder.error;
    // An image without pixels and one with 16-bit samples are both outside what encodePng8 takes,
    // and both give an empty result.
    EXPECT_TRUE(encodePng8(RasterImage{}, {}).empty());
    EXPECT_TRUE(encodePng8(RasterImage::make(4, 4, PixelType::uint16), {}).empty());
}

}  // namespace
}  // namespace ovelmere::platform
