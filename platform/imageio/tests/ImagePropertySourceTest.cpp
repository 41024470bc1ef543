/*
 * Runs ImagePropertySource over fixture files written into a fresh temporary directory and checks
 * the type string and property dictionary it reports. readFile opens a fixture, creates a source
 * on its descriptor with an optional type hint and gathers the outcome in a Read, so the tests
 * work on values that outlive the open file. expectFullTags holds the tag values shared by the
 * default fixtures and looks them up through at. Later tests cover how content and hint settle the
 * type between them, then input that is refused, and last the type tables alone.
 */
#include "platform/imageio/ImagePropertySource.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "platform/imageio/ImagePropertyKeys.h"
#include "platform/imageio/ImagePropertyTypes.h"
#include "platform/imageio/testing/PropertyFixtureFiles.h"
#include "platform/testing/TempDir.h"

namespace ovelmere::platform {
namespace {

using testing::FixtureTags;

// Holds a descriptor and the input built on it for one scope. The member order matters: members
// are initialised as declared, and input is constructed from descriptor. A missing path throws
// from file_size.
struct OpenedFile {
    explicit OpenedFile(const std::filesystem::path& path)
        : descriptor(::open(path.c_str(), O_RDONLY | O_CLOEXEC)),
          input(descriptor, static_cast<int64_t>(std::filesystem::file_size(path)))
    {
    }
    ~OpenedFile() { ::close(descriptor); }
    int descriptor;
    DescriptorPropertyInput input;
};

// Both a refused file and a source without properties leave properties empty; created tells the
// two apart.
struct Read {
    std::string type{};
    std::optional<PropertyDictionary> properties{};
    bool created = false;
};

Read readFile(const std::filesystem::path& path, std::optional<std::string> hint = std::nullopt)
{
    // Declared before the source, so destroyed after it: the descriptor stays open while the type
    // and properties are read.
    OpenedFile file(path);
    auto source = ImagePropertySource::create(file.input, hint);
    if (!source)
        return {};
    return {.type = source->type(), .properties = source->copyProperties(), .created = true};
}

// Returns a reference into dictionary or to a static placeholder, so the dictionary must outlive
// the result. A missing group and a missing key both give the placeholder, which makes a
// comparison fail instead of dereferencing null.
const PropertyValue& at(const PropertyDictionary& dictionary, const char* group, const char* key)
{
    const PropertyDictionary* inner = findGroup(dictionary, group);
    static const PropertyValue missing("<missing>");
    if (!inner)
        return missing;
    const PropertyValue* value = findProperty(*inner, key);
    return value ? *value : missing;
}

void expectFullTags(const PropertyDictionary& properties, bool withIptc)
{
    EXPECT_EQ(at(properties, kImagePropertyTIFFDictionary, kImagePropertyTIFFMake), PropertyValue("Quenmoor"));
    EXPECT_EQ(at(properties, kImagePropertyTIFFDictionary, kImagePropertyTIFFModel), PropertyValue("QX-7"));
    EXPECT_EQ(at(properties, kImagePropertyTIFFDictionary, kImagePropertyTIFFArtist), PropertyValue("Ada Field"));
    EXPECT_EQ(at(properties, kImagePropertyTIFFDictionary, kImagePropertyTIFFCopyright),
              PropertyValue("(c) Ada Field"));
    EXPECT_EQ(at(properties, kImagePropertyExifDictionary, kImagePropertyExifLensModel),
              PropertyValue("QX 50mm F1.8"));
    // Exposure is one number in seconds, 1/250 = 0.004, and like the other plain doubles here it
    // must match exactly.
    EXPECT_EQ(at(properties, kImagePropertyExifDictionary, kImagePropertyExifExposureTime), PropertyValue(0.004));
    EXPECT_EQ(at(properties, kImagePropertyExifDictionary, kImagePropertyExifFNumber), PropertyValue(2.8));
    EXPECT_EQ(at(properties, kImagePropertyExifDictionary, kImagePropertyExifFocalLength), PropertyValue(50.0));
    // The sensitivity is an array even when the file holds a single value.
    EXPECT_EQ(at(properties, kImagePropertyExifDictionary, kImagePropertyExifISOSpeedRatings),
              PropertyValue(PropertyArray{PropertyValue(400)}));
    EXPECT_EQ(at(properties, kImagePropertyExifDictionary, kImagePropertyExifDateTimeOriginal),
              PropertyValue("2024:05:06 07:08:09"));
    EXPECT_EQ(at(properties, kImagePropertyGPSDictionary, kImagePropertyGPSLatitude), PropertyValue(51.51));
    EXPECT_EQ(at(properties, kImagePropertyGPSDictionary, kImagePropertyGPSLatitudeRef), PropertyValue("N"));
    const auto longitude = at(properties, kImagePropertyGPSDictionary, kImagePropertyGPSLongitude).real();
    // A fatal assertion in a helper returns from the helper only; the calling test carries on.
    ASSERT_TRUE(longitude);
    // Stored as 0 degrees, 7 minutes, 39 seconds: 7/60 + 39/3600 = 0.1275. The sum is rounded in
    // binary, hence the tolerance. The value stays positive although it lies west, because the Ref
    // entry carries the hemisphere.
    EXPECT_NEAR(*longitude, 7.0 / 60 + 39.0 / 3600, 1e-12);
    EXPECT_EQ(at(properties, kImagePropertyGPSDictionary, kImagePropertyGPSLongitudeRef), PropertyValue("W"));
    EXPECT_EQ(at(properties, kImagePropertyGPSDictionary, kImagePropertyGPSAltitude), PropertyValue(35.0));
    // In EXIF, 0 means above sea level.
    EXPECT_EQ(at(properties, kImagePropertyGPSDictionary, kImagePropertyGPSAltitudeRef), PropertyValue(0));
    // Byline may repeat, so it comes as an array of names, while the caption is a single string.
    if (withIptc) {
        EXPECT_EQ(at(properties, kImagePropertyIPTCDictionary, kImagePropertyIPTCByline),
                  PropertyValue(PropertyArray{PropertyValue("Ada Field"), PropertyValue("Ben Marsh")}));
        EXPECT_EQ(at(properties, kImagePropertyIPTCDictionary, kImagePropertyIPTCCaptionAbstract),
                  PropertyValue("Harbour at dawn"));
    }
}

TEST(ImagePropertySource, ReadsStructureAndCaptureTagsOfEachFormat)
{
    ovelmere::testing::TempDir dir;
    const FixtureTags tags;
    // Each file has its own size and the PNG has 16-bit samples, so values read from the wrong
    // file or with the sides swapped would show.
    testing::writeJpegFixture(dir / "a.jpg", 64, 48, &tags);
    testing::writePngFixture(dir / "a.png", 40, 30, &tags, 16);
    testing::writeTiffFixture(dir / "a.tif", 32, 24, &tags);

    struct Case {
        const char* name;
        const char* type;
        int64_t width, height, depth;
        bool iptc;
    };
    const Case cases[] = {
        {"a.jpg", "public.jpeg", 64, 48, 8, true},
        {"a.png", "public.png", 40, 30, 16, true},
        {"a.tif", "public.tiff", 32, 24, 8, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Read read = readFile(dir / c.name);
        ASSERT_TRUE(read.created);
        EXPECT_EQ(read.type, c.type);
        ASSERT_TRUE(read.properties);
        const PropertyDictionary& properties = *read.properties;
        // Size, depth and colour model sit at the top level of the dictionary; the capture tags
        // are one level down, in the groups that at searches.
        EXPECT_EQ(*findProperty(properties, kImagePropertyPixelWidth), PropertyValue(c.width));
        EXPECT_EQ(*findProperty(properties, kImagePropertyPixelHeight), PropertyValue(c.height));
        EXPECT_EQ(*findProperty(properties, kImagePropertyDepth), PropertyValue(c.depth));
        EXPECT_EQ(*findProperty(properties, kImagePropertyColorModel), PropertyValue(kImagePropertyColorModelRGB));
        expectFullTags(properties, c.iptc);
    }
}

TEST(ImagePropertySource, ReadsHeifThroughTheDescriptor)
{
    ovelmere::testing::TempDir dir;
    const FixtureTags tags;
    // The writer returns false where HEIF cannot be encoded, and the test is then skipped rather
    // than failed.
    if (!testing::writeHeifFixture(dir / "a.heic", 64, 64, &tags))
        GTEST_SKIP() << "no HEVC encoder on this machine";
    const Read read = readFile(dir / "a.heic", "public.heic");
    EXPECT_EQ(read.type, "public.heic");
    ASSERT_TRUE(read.properties);
    EXPECT_EQ(*findProperty(*read.properties, kImagePropertyPixelWidth), PropertyValue(64));
    EXPECT_EQ(*findProperty(*read.properties, kImagePropertyDepth), PropertyValue(8));
    expectFullTags(*read.properties, false);
}

TEST(ImagePropertySource, ConfirmsDngAsRawOnlyWithARawHint)
{
    ovelmere::testing::TempDir dir;
    const FixtureTags tags;
    testing::writeDngFixture(dir / "a.dng", 64, 40, &tags);

    // All reads in this test use the same bytes, so a difference in type comes from the hint
    // alone.
    const Read raw = readFile(dir / "a.dng", "com.adobe.raw-image");
    EXPECT_EQ(raw.type, "com.adobe.raw-image");
    ASSERT_TRUE(raw.properties);
    EXPECT_EQ(*findProperty(*raw.properties, kImagePropertyPixelWidth), PropertyValue(64));
    EXPECT_EQ(*findProperty(*raw.properties, kImagePropertyPixelHeight), PropertyValue(40));
    expectFullTags(*raw.properties, false);

    // Named as a maker's RAW, a DNG is still a DNG.
    EXPECT_EQ(readFile(dir / "a.dng", "com.nikon.raw-image").type, "com.adobe.raw-image");
    // Without a RAW hint it is read as the TIFF it is built on.
    EXPECT_EQ(readFile(dir / "a.dng").type, "public.tiff");
}

// The files have no extension, which leaves the make tag and the hint as the only clues to the
// type.
TEST(ImagePropertySource, TellsRawMakersApartByContentAndHint)
{
    ovelmere::testing::TempDir dir;
    FixtureTags nikon;
    nikon.make = "NIKON CORPORATION";
    FixtureTags canon;
    canon.make = "Canon";
    // Keeps the default make, which belongs to no RAW maker in the table below.
    FixtureTags unknown;
    testing::writeCfaTiffFixture(dir / "nikon", 64, 40, nikon);
    testing::writeCfaTiffFixture(dir / "canon", 64, 40, canon);
    testing::writeCfaTiffFixture(dir / "unknown", 64, 40, unknown);
    struct Case {
        const char* file;
        const char* hint;
        const char* type;
    };
    // The make in the file decides first and the hint only chooses among that maker's types. A
    // Nikon file hinted as NRW becomes NRW, but hinted as Canon it stays Nikon. With an unknown
    // make, even a Nikon hint gives the generic type.
    const Case cases[] = {
        {"nikon", "com.nikon.raw-image", "com.nikon.raw-image"},
        {"nikon", "com.nikon.nrw-raw-image", "com.nikon.nrw-raw-image"},
        {"nikon", "com.canon.cr2-raw-image", "com.nikon.raw-image"},
        {"canon", "com.canon.cr2-raw-image", "com.canon.cr2-raw-image"},
        {"canon", "com.canon.cr3-raw-image", "com.canon.cr2-raw-image"},
        {"unknown", "com.nikon.raw-image", kGenericCameraRawType},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.file) + " as " + c.hint);
        const Read read = readFile(dir / c.file, c.hint);
        EXPECT_EQ(read.type, c.type);
        ASSERT_TRUE(read.properties);
        EXPECT_EQ(*findProperty(*read.properties, kImagePropertyPixelWidth), PropertyValue(64));
    }
    const Read read = readFile(dir / "nikon", "com.nikon.raw-image");
    ASSERT_TRUE(read.properties);
    EXPECT_EQ(at(*read.properties, kImagePropertyTIFFDictionary, kImagePropertyTIFFMake),
              PropertyValue("NIKON CORPORATION"));
    EXPECT_EQ(at(*read.properties, kImagePropertyExifDictionary, kImagePropertyExifFNumber), PropertyValue(2.8));
}

TEST(ImagePropertySource, KeepsTheContentTypeWhateverTheHint)
{
    ovelmere::testing::TempDir dir;
    // Extension and hint both claim CR2, yet the content is JPEG. With no tags written, the Exif
    // group must be absent, not merely empty.
    testing::writeJpegFixture(dir / "a.cr2", 16, 16, nullptr);
    const Read read = readFile(dir / "a.cr2", "com.canon.cr2-raw-image");
    EXPECT_EQ(read.type, "public.jpeg");
    ASSERT_TRUE(read.properties);
    EXPECT_EQ(findGroup(*read.properties, kImagePropertyExifDictionary), nullptr);
}

TEST(ImagePropertySource, RefusesWhatIsNoImage)
{
    ovelmere::testing::TempDir dir;
    testing::writeFixtureBytes(dir / "text.jpg", {'h', 'e', 'l', 'l', 'o', '\n'});
    EXPECT_FALSE(readFile(dir / "text.jpg").created);

    // A JPEG cut off before its frame header opens but has no properties.
    testing::writeJpegFixture(dir / "whole.jpg", 16, 16, nullptr);
    std::vector<uint8_t> bytes = testing::readFixtureBytes(dir / "whole.jpg");
    // Twenty bytes still include the opening marker that identifies a JPEG, so its type can be
    // told.
    bytes.resize(20);
    testing::writeFixtureBytes(dir / "cut.jpg", bytes);
    const Read cut = readFile(dir / "cut.jpg");
    EXPECT_TRUE(cut.created);
    EXPECT_FALSE(cut.properties);

    // A TIFF header pointing its directory past the end.
    testing::writeFixtureBytes(dir / "bad.tif", {'I', 'I', 42, 0, 0xFF, 0xFF, 0, 0, 0, 0});
    // The offset bytes FF FF 00 00 are 65535 in little-endian order, while the file has ten bytes.
    // Whether a source is created is left open here.
    EXPECT_FALSE(readFile(dir / "bad.tif").properties);
}

TEST(ImagePropertySource, RefusesWholeFileReadsOfHugeFiles)
{
    ovelmere::testing::TempDir dir;
    const auto path = dir / "huge.tif";
    testing::writeTiffFixture(path, 8, 8, nullptr);
    // The small TIFF at the front stays intact; only the length passes 1 GiB, so the missing
    // properties are due to size, not damage.
    std::filesystem::resize_file(path, (int64_t{1} << 30) + 4096);  // sparse: no disk used
    const Read read = readFile(path);
    EXPECT_TRUE(read.created);
    EXPECT_FALSE(read.properties);
}

TEST(ImagePropertyTypes, DeclaresImageTypesByExtension)
{
    // Extensions are given without a dot, and an unknown one gives no type.
    EXPECT_EQ(declaredImageType("nef"), "com.nikon.raw-image");
    EXPECT_EQ(declaredImageType("jpg"), "public.jpeg");
    EXPECT_EQ(declaredImageType("txt"), std::nullopt);
    EXPECT_TRUE(conformsToCameraRaw("com.mamiya.raw-image"));
    EXPECT_FALSE(conformsToCameraRaw("public.tiff"));
    EXPECT_TRUE(readableImageTypes().contains("com.mamiya.raw-image"));
    // Being named as a RAW type does not make a type readable: of the two RAW names asked here,
    // one is in the set and the other is not.
    EXPECT_FALSE(readableImageTypes().contains("com.sigma.raw-image"));
}

}  // namespace
}  // namespace ovelmere::platform
