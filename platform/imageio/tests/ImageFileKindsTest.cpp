/*
 * Holds the table of image file types to what the readers can do. One test walks the rows and
 * checks that the lookup functions agree with them. Another writes a small real file for each kind
 * of still it has a writer for, then decodes it and reads its properties; a listed still that no
 * fixture covers fails there, camera RAW kinds apart. The last checks that text only ImageMagick
 * would recognise is refused while a PSD still decodes.
 */
#include "platform/imageio/ImageFileKinds.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <functional>
#include <set>

#include <gtest/gtest.h>

#include "platform/imageio/ImagePropertyKeys.h"
#include "platform/imageio/ImagePropertySource.h"
#include "platform/imageio/ImagePropertyTypes.h"
#include "platform/imageio/ImageSource.h"
#include "platform/imageio/RawDecoder.h"
#include "platform/imageio/testing/PropertyFixtureFiles.h"
#include "platform/imageio/testing/StillKindFixtures.h"
#include "platform/testing/TempDir.h"

namespace ovelmere::platform {
namespace {

namespace fs = std::filesystem;

TEST(ImageFileKinds, EveryListedStillHasAPixelReaderAndReadableProperties)
{
    std::set<std::string_view> seen;
    for (const ImageFileType& row : imageFileTypes()) {
        SCOPED_TRACE(std::string(row.extension));
        EXPECT_TRUE(seen.insert(row.extension).second) << "one row per extension";
        if (row.kind == ImageFileKind::video) {
            EXPECT_EQ(row.reader, PixelReader::video);
            // Compared as two booleans, so an unlisted video must be refused as well as a listed
            // one accepted. Video rows stop here, as the still lookups below do not apply to them.
            EXPECT_TRUE(isListedVideoExtension(row.extension) == row.listed);
            continue;
        }
        EXPECT_EQ(declaredImageType(row.extension), std::string(row.typeIdentifier));
        EXPECT_EQ(readableImageTypes().contains(row.typeIdentifier), row.propertiesReadable);
        EXPECT_EQ(conformsToCameraRaw(row.typeIdentifier), isCameraRawKind(row.kind));
        if (!row.listed)
            continue;
        EXPECT_TRUE(isListedStillExtension(row.extension));
        if (row.extension == "x3f")
            continue;  // listed as media, but no decoder here reads it
        EXPECT_NE(row.reader, PixelReader::none);
        EXPECT_NE(row.reader, PixelReader::video);
        EXPECT_TRUE(row.propertiesReadable);
        EXPECT_EQ(row.reader == PixelReader::libraw, isCameraRawKind(row.kind));
    }
    // The loop sees only rows that exist, so a row dropped from the table would pass unnoticed.
    // These extensions are named outright to catch that.
    for (const char* extension : {"crw", "mrw", "iiq", "webp", "gif", "avif", "psd", "bmp"})
        EXPECT_TRUE(isListedStillExtension(extension)) << extension;
    EXPECT_TRUE(isListedStillExtension("x3f")) << "found, so that an import names it as unreadable";
    EXPECT_FALSE(isListedStillExtension("mov"));
    EXPECT_FALSE(isListedVideoExtension("jpg"));
    EXPECT_EQ(imageFileType("JPG"), nullptr) << "the table holds lower-case extensions";
}

struct Fixture {
    const char* extension;
    // False when this machine cannot make the file.
    std::function<bool(const fs::path&, int, int)> write;
};

// The file's properties as the metadata worker reads them: by content, with the extension's
// declared type as the hint.
std::optional<PropertyDictionary> propertiesOf(const fs::path& file, std::string_view extension)
{
    const int descriptor = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    DescriptorPropertyInput input(descriptor, static_cast<int64_t>(fs::file_size(file)));
    std::optional<PropertyDictionary> properties;
    // The source reads through the input and the input through the descriptor, so the descriptor
    // is closed only after the source has gone out of scope. The properties are held by value and
    // outlive both. A null source leaves the result empty, which the test reports.
    if (auto source = ImagePropertySource::create(input, declaredImageType(extension)))
        properties = source->copyProperties();
    ::close(descriptor);
    return properties;
}

TEST(ImageFileKinds, EveryListedStillKindIsDecodedWithItsSizeAndItsPropertiesRead)
{
    // Gives a writer without a result the bool that Fixture expects. The AVIF and HEIF writers are
    // not wrapped, as they report for themselves whether the file could be made.
    auto always = [](auto write) {
        return [write](const fs::path& path, int width, int height) {
            write(path, width, height);
            return true;
        };
    };
    const Fixture fixtures[] = {
        {"jpg", always([](const fs::path& p, int w, int h) { testing::writeJpegFixture(p, w, h, nullptr); })},
        {"png", always([](const fs::path& p, int w, int h) { testing::writePngFixture(p, w, h, nullptr); })},
        {"tif", always([](const fs::path& p, int w, int h) { testing::writeTiffFixture(p, w, h, nullptr); })},
        {"webp", always(testing::writeWebpFixture)},
        {"gif", always(testing::writeGifFixture)},
        {"bmp", always(testing::writeBmpFixture)},
        {"psd", always(testing::writePsdFixture)},
        {"avif", testing::writeAvifFixture},
        {"heic", [](const fs::path& p, int w, int h) { return testing::writeHeifFixture(p, w, h, nullptr); }},
        {"dng", always([](const fs::path& p, int w, int h) { testing::writeDngFixture(p, w, h, nullptr); })},
    };
    // Every kind of listed still has a file here; RAW formats other than DNG cannot be
    // written here and share LibRaw with it.
    for (const ImageFileType& row : imageFileTypes()) {
        if (!row.listed || row.kind == ImageFileKind::video || row.kind == ImageFileKind::raw)
            continue;
        // Rows with the same kind and reader share one fixture, but otherStill holds unlike
        // formats under one kind, so there the extension itself must match. Each fixture's
        // extension needs a row in the table, as that row is read here.
        const bool covered = std::any_of(std::begin(fixtures), std::end(fixtures), [&](const Fixture& f) {
            const ImageFileType* fixtureRow = imageFileType(f.extension);
            return fixtureRow->kind == row.kind && fixtureRow->reader == row.reader &&
                   (row.kind != ImageFileKind::otherStill || row.extension == f.extension);
        });
        EXPECT_TRUE(covered) << "no real file of the listed kind of ." << row.extension;
    }

    testing::TempDir dir;
    // The sides differ, so a swapped width and height would show.
    const int width = 40;
    const int height = 30;
    for (const Fixture& fixture : fixtures) {
        SCOPED_TRACE(fixture.extension);
        const fs::path file = dir / (std::string("still.") + fixture.extension);
        if (!fixture.write(file, width, height)) {
            std::printf("No encoder for .%s on this machine; not checked.\n", fixture.extension);
            continue;
        }
        const ImageFileType* row = imageFileType(fixture.extension);
        ASSERT_TRUE(row && row->listed);

        const DecodeResult decoded = row->reader == PixelReader::libraw ? decodeRaw(file) : decodeImage(file);
        ASSERT_TRUE(decoded.ok()) << decoded.error;
        EXPECT_EQ(decoded.image->width, width);
        EXPECT_EQ(decoded.image->height, height);

        // Read by a separate call from the decode, so pixels and properties must each arrive at
        // the size. A missing key makes at() throw, which gtest reports as a failure.
        const std::optional<PropertyDictionary> properties = propertiesOf(file, fixture.extension);
        ASSERT_TRUE(properties);
        EXPECT_EQ(properties->at(kImagePropertyPixelWidth), PropertyValue(width));
        EXPECT_EQ(properties->at(kImagePropertyPixelHeight), PropertyValue(height));
    }
}

TEST(ImageFileKinds, ImageMagickReadsOnlyPsdAndBmpContent)
{
    testing::TempDir dir;
    testing::writePsdFixture(dir / "layered.psd", 8, 6);
    // Source-code text that ImageMagick alone recognises (as an X pixmap) and would render.
    std::ofstream(dir / "drawing.jpg") << "/* XPM */\nstatic char * x[] = {\n\"2 1 2 1\",\n\"a c #FF0000\",\n"
                                          "\"b c #0000FF\",\n\"ab\"};\n";
    // The stream above was a temporary, so its text is flushed and closed by now. The drawing is a
    // 2 × 1 pixmap under a .jpg name. It must be refused from a path, from bytes that carry no
    // name, and when only its information is asked for, and as unreadable, not as some other
    // failure.
    EXPECT_TRUE(decodeImage(dir / "layered.psd").ok());
    const DecodeResult drawing = decodeImage(dir / "drawing.jpg");
    EXPECT_EQ(drawing.failure, DecodeFailure::unreadable);
    EXPECT_EQ(decodeImageData(testing::readFixtureBytes(dir / "drawing.jpg")).failure, DecodeFailure::unreadable);
    EXPECT_EQ(readImageInfo(dir / "drawing.jpg").failure, DecodeFailure::unreadable);
}

}  // namespace
}  // namespace ovelmere::platform
