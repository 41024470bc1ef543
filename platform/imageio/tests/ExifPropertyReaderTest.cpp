#include "platform/imageio/ExifPropertyReader.h"

#include <vector>

#include <exiv2/exiv2.hpp>
#include <gtest/gtest.h>

#include "platform/imageio/ImagePropertyKeys.h"
#include "platform/imageio/testing/PropertyFixtureFiles.h"
#include "platform/testing/TempDir.h"

namespace ovelmere::platform {
namespace {

// Counts the reads that reach the file.
class CountingInput : public PropertyInput {
public:
    explicit CountingInput(std::span<const uint8_t> bytes) : m_memory(bytes) {}
    int64_t size() const override { return m_memory.size(); }
    size_t readAt(int64_t position, uint8_t* buffer, size_t count) override
    {
        ++reads;
        return m_memory.readAt(position, buffer, count);
    }
    int reads = 0;

private:
    MemoryPropertyInput m_memory;
};

// A JPEG whose frame header claims 0xFFFF bytes, followed by a megabyte with no marker:
// the metadata library looks for the next marker one byte at a time.
std::vector<uint8_t> jpegWithLongFrameHeader()
{
    std::vector<uint8_t> bytes{0xFF, 0xD8, 0xFF, 0xC0, 0xFF, 0xFF};
    bytes.resize(bytes.size() + (1 << 20), 0x11);
    bytes.insert(bytes.end(), {0xFF, 0xD9});
    return bytes;
}

TEST(ExifPropertyReader, ReadsAByteWiseMarkerSearchThroughAWindow)
{
    const std::vector<uint8_t> jpeg = jpegWithLongFrameHeader();
    CountingInput input(jpeg);
    readExifPropertyGroups(input);
    // One read per byte would be about a million; a 64 KiB window needs a few dozen.
    EXPECT_LT(input.reads, 200);
}

TEST(ExifPropertyReader, WindowedReadsGiveTheSameGroupsAsMemory)
{
    // A JPEG with an Exif block holding Make = "Quenmoor", read in both ways.
    const std::vector<uint8_t> exif{
        'E', 'x', 'i', 'f', 0, 0,                                   // Exif header
        'I', 'I', 42, 0, 8, 0, 0, 0,                                // TIFF header, IFD at 8
        1, 0,                                                       // one entry
        0x0F, 0x01, 2, 0, 9, 0, 0, 0, 26, 0, 0, 0,                  // Make, ASCII, 9 bytes at 26
        0, 0, 0, 0,                                                 // no next IFD
        'Q', 'u', 'e', 'n', 'm', 'o', 'o', 'r', 0};
    std::vector<uint8_t> jpeg{0xFF, 0xD8, 0xFF, 0xE1};
    const size_t length = exif.size() + 2;
    jpeg.push_back(uint8_t(length >> 8));
    jpeg.push_back(uint8_t(length & 0xFF));
    jpeg.insert(jpeg.end(), exif.begin(), exif.end());
    jpeg.insert(jpeg.end(), {0xFF, 0xD9});

    CountingInput input(jpeg);
    const std::optional<ExifPropertyGroups> windowed = readExifPropertyGroups(input);
    ASSERT_TRUE(windowed.has_value());
    EXPECT_EQ(windowed->tiff, readExifPropertyGroups(std::span<const uint8_t>(jpeg))->tiff);
    EXPECT_FALSE(windowed->tiff.empty());
}

// A Nikon JPEG with the ISO speed in its maker note (as "0 200"), and in the Exif tag only
// when `exifIso` is given.
std::vector<uint8_t> nikonJpeg(const std::filesystem::path& path, std::optional<uint16_t> exifIso)
{
    testing::FixtureTags tags;
    tags.make = "NIKON CORPORATION";
    tags.model = "NIKON D70";
    testing::writeJpegFixture(path, 32, 24, &tags);
    auto image = Exiv2::ImageFactory::open(path.string());
    image->readMetadata();
    Exiv2::ExifData exif = image->exifData();
    exif.erase(exif.findKey(Exiv2::ExifKey("Exif.Photo.ISOSpeedRatings")));
    if (exifIso)
        exif["Exif.Photo.ISOSpeedRatings"] = *exifIso;
    Exiv2::UShortValue speed;
    speed.read("0 200");
    exif["Exif.Nikon3.ISOSpeed"] = speed;
    image->setExifData(exif);
    image->writeMetadata();
    return testing::readFixtureBytes(path);
}

std::optional<int64_t> firstIso(const ExifPropertyGroups& groups)
{
    const PropertyValue* value = findProperty(groups.exif, kImagePropertyExifISOSpeedRatings);
    if (!value || !value->array() || value->array()->empty())
        return std::nullopt;
    return value->array()->front().integer();
}

TEST(ExifPropertyReader, IsoSpeedFromTheMakerNoteWhenTheExifTagIsAbsent)
{
    testing::TempDir dir;
    const auto onlyMakerNote = readExifPropertyGroups(nikonJpeg(dir / "d70.jpg", std::nullopt));
    ASSERT_TRUE(onlyMakerNote);
    EXPECT_EQ(firstIso(*onlyMakerNote), 200);

    const auto both = readExifPropertyGroups(nikonJpeg(dir / "both.jpg", uint16_t{800}));
    ASSERT_TRUE(both);
    EXPECT_EQ(firstIso(*both), 800);
}

TEST(ExifPropertyReader, ResolutionInDotsPerInchByItsUnit)
{
    testing::TempDir dir;
    struct Case {
        uint32_t resolution[2];
        uint16_t unit;
        std::optional<double> dpi;
    };
    const Case cases[] = {
        {{300, 1}, 2, 300},     // inches
        {{100, 1}, 3, 254},     // centimetres
        {{72, 1}, 1, std::nullopt},  // no unit of length
        {{0, 1}, 2, std::nullopt},   // none written
    };
    for (const Case& c : cases) {
        testing::FixtureTags tags;
        tags.resolution[0] = c.resolution[0];
        tags.resolution[1] = c.resolution[1];
        tags.resolutionUnit = c.unit;
        const std::filesystem::path path = dir / "resolution.jpg";
        testing::writeJpegFixture(path, 8, 8, &tags);
        const std::vector<uint8_t> bytes = testing::readFixtureBytes(path);
        const auto groups = readExifPropertyGroups(std::span<const uint8_t>(bytes));
        ASSERT_TRUE(groups);
        EXPECT_EQ(groups->dpiWidth, c.dpi) << c.resolution[0] << " per unit " << c.unit;
        EXPECT_EQ(groups->dpiHeight, c.dpi);
    }
}

}  // namespace
}  // namespace ovelmere::platform
