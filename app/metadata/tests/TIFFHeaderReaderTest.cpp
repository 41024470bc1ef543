/*
 * Builds small TIFF files in memory, writes them to a temporary directory and compares what
 * TIFFHeaderReader makes of them with the expected properties. TiffBytes lays out the directories
 * and computes their offsets; single tests then damage chosen bytes or pass entries whose type,
 * count or value do not fit. A few tests call the GPS and IPTC helpers directly, without a file.
 */
#include "app/metadata/TIFFHeaderReader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "platform/imageio/ImagePropertyKeys.h"
#include "platform/imageio/testing/PropertyFixtureFiles.h"
#include "platform/testing/TempDir.h"

namespace ovelmere {
namespace {

using namespace ovelmere::platform;

// The count is written as given and never checked against the value, which lets a test declare 200
// characters and supply two bytes.
struct Entry {
    uint16_t tag;
    uint16_t type;
    uint32_t count;
    std::vector<uint8_t> value;  // already in the file's byte order
};

// Writes classic TIFF files byte by byte: IFD0, then optional Exif and GPS directories
// that IFD0 points to (tags 34665 and 34853 are added here).
class TiffBytes {
public:
    explicit TiffBytes(bool littleEndian = true) : m_little(littleEndian) {}

    std::vector<uint8_t> u16(uint32_t value) const { return put(value, 2); }
    std::vector<uint8_t> u32(uint32_t value) const { return put(value, 4); }
    // Each pair takes eight bytes, numerator first, so {1, 250} stands for 0.004.
    std::vector<uint8_t> rationals(std::initializer_list<std::pair<uint32_t, uint32_t>> values) const
    {
        std::vector<uint8_t> out;
        for (auto [numerator, denominator] : values) {
            auto n = u32(numerator), d = u32(denominator);
            out.insert(out.end(), n.begin(), n.end());
            out.insert(out.end(), d.begin(), d.end());
        }
        return out;
    }
    // The closing zero belongs to the entry's count: "Quenmoor" has 8 letters and a count of 9.
    static std::vector<uint8_t> ascii(std::string_view text)
    {
        std::vector<uint8_t> out(text.begin(), text.end());
        out.push_back(0);
        return out;
    }

    // Takes ifd0 by value because the pointer entries are added to it. A magic other than 42 gives
    // a file that is not classic TIFF.
    std::vector<uint8_t> build(std::vector<Entry> ifd0, const std::vector<Entry>& exif = {},
                               const std::vector<Entry>& gps = {}, uint16_t magic = 42) const
    {
        std::vector<uint8_t> file = m_little ? std::vector<uint8_t>{'I', 'I'} : std::vector<uint8_t>{'M', 'M'};
        append(file, u16(magic));
        // IFD0 starts right behind the 8-byte header: byte order 2, magic 2, this offset 4.
        append(file, u32(8));
        // Each directory that is present adds one pointer entry, counted here before it is pushed.
        // Six entries with both pointers give 2 + 12 * 8 + 4 = 102 bytes.
        const size_t ifd0Size = 2 + 12 * (ifd0.size() + !exif.empty() + !gps.empty()) + 4;
        // Directories follow one another; each directory's large values follow it.
        size_t exifAt = 0, gpsAt = 0;
        std::vector<uint8_t> tail;
        // The pointers hold four bytes, which fit inside their entries, so measuring the values
        // before adding them is correct. In the byte order test the values take 6 + 9 + 5 = 20
        // bytes, which puts Exif at 8 + 102 + 20 = 130.
        const size_t afterIfd0 = 8 + ifd0Size + valuesSize(ifd0);
        if (!exif.empty()) {
            exifAt = afterIfd0;
            ifd0.push_back({34665, 4, 1, u32(static_cast<uint32_t>(exifAt))});
        }
        if (!gps.empty()) {
            // GPS follows Exif and its values. Five Exif entries take 66 bytes and their values
            // 44, so with Exif at 130 this is 240.
            gpsAt = afterIfd0 + (exif.empty() ? 0 : directorySize(exif));
            ifd0.push_back({34853, 4, 1, u32(static_cast<uint32_t>(gpsAt))});
        }
        // The directories must be written in the order the offsets above assume: IFD0, Exif, GPS.
        append(file, directory(ifd0, 8));
        if (!exif.empty())
            append(file, directory(exif, exifAt));
        if (!gps.empty())
            append(file, directory(gps, gpsAt));
        return file;
    }

private:
    // Byte i carries bits 8 * i and up, and goes to the mirrored place for big-endian: 42 in two
    // bytes is 2A 00 or 00 2A.
    std::vector<uint8_t> put(uint32_t value, int bytes) const
    {
        std::vector<uint8_t> out(bytes);
        for (int i = 0; i < bytes; ++i)
            out[m_little ? i : bytes - 1 - i] = static_cast<uint8_t>(value >> (8 * i));
        return out;
    }
    static void append(std::vector<uint8_t>& out, const std::vector<uint8_t>& more)
    {
        out.insert(out.end(), more.begin(), more.end());
    }
    // Uses the same limit of four bytes as directory(); if the two differed, the computed offsets
    // would miss their directories.
    static size_t valuesSize(const std::vector<Entry>& entries)
    {
        size_t size = 0;
        for (const Entry& e : entries)
            size += e.value.size() > 4 ? e.value.size() : 0;
        return size;
    }
    static size_t directorySize(const std::vector<Entry>& entries)
    {
        return 2 + 12 * entries.size() + 4 + valuesSize(entries);
    }
    // `at` is where the directory will stand in the file, needed because TIFF offsets count from
    // the start of the file and not from the directory.
    std::vector<uint8_t> directory(const std::vector<Entry>& entries, size_t at) const
    {
        std::vector<uint8_t> out = u16(static_cast<uint32_t>(entries.size()));
        std::vector<uint8_t> values;
        // Large values begin after the entry count, the entries and the next-directory offset:
        // with eight entries at 8, that is 8 + 2 + 96 + 4 = 110.
        const size_t valuesAt = at + 2 + 12 * entries.size() + 4;
        for (const Entry& e : entries) {
            append(out, u16(e.tag));
            append(out, u16(e.type));
            append(out, u32(e.count));
            if (e.value.size() <= 4) {
                std::vector<uint8_t> inline_ = e.value;
                // Short values sit at the front of the four-byte field in both byte orders, so
                // 6000 in a big-endian file is 17 70 00 00.
                inline_.resize(4, 0);
                append(out, inline_);
            } else {
                append(out, u32(static_cast<uint32_t>(valuesAt + values.size())));
                append(values, e.value);
            }
        }
        // A next-directory offset of zero ends the chain.
        append(out, u32(0));
        append(out, values);
        return out;
    }

    bool m_little;
};

std::optional<PropertyDictionary> readBytes(const std::vector<uint8_t>& bytes)
{
    ovelmere::testing::TempDir dir;
    ovelmere::testing::writeFixtureBytes(dir / "a.tif", bytes);
    return TIFFHeaderReader::properties(dir / "a.tif");
}

// Null means that either the group or the key is missing.
const PropertyValue* inGroup(const PropertyDictionary& properties, const char* group, const char* key)
{
    const PropertyDictionary* inner = findGroup(properties, group);
    return inner ? findProperty(*inner, key) : nullptr;
}

TEST(TIFFHeaderReader, ReadsTheSameValuesInEitherByteOrder)
{
    for (bool little : {true, false}) {
        SCOPED_TRACE(little ? "II" : "MM");
        const TiffBytes t(little);
        const auto properties = readBytes(t.build(
            {{256, 3, 1, t.u16(6000)}, {257, 4, 1, t.u32(4000)}, {258, 3, 3, [&] {
                  auto v = t.u16(16);
                  // A second vector is the source because inserting a vector's own range into
                  // itself is undefined. The three samples make six bytes, too many for the entry,
                  // so the reader has to follow an offset.
                  auto w = t.u16(16);
                  v.insert(v.end(), w.begin(), w.end());
                  v.insert(v.end(), w.begin(), w.end());
                  return v;
              }()},
             {262, 3, 1, t.u16(2)}, {271, 2, 9, TiffBytes::ascii("Quenmoor")}, {272, 2, 5, TiffBytes::ascii("QX-7")}},
            {{33434, 5, 1, t.rationals({{1, 250}})},
             {33437, 5, 1, t.rationals({{28, 10}})},
             {34855, 3, 1, t.u16(400)},
             {36867, 2, 20, TiffBytes::ascii("2024:05:06 07:08:09")},
             {37386, 5, 1, t.rationals({{50, 0}})}},
            {{1, 2, 2, TiffBytes::ascii("N")},
             {2, 5, 3, t.rationals({{51, 1}, {30, 1}, {36, 1}})},
             {4, 5, 3, t.rationals({{0, 1}, {7, 1}, {39, 1}})},
             {5, 1, 1, {1}},
             {6, 5, 1, t.rationals({{35, 1}})}}));
        ASSERT_TRUE(properties);
        EXPECT_EQ(*findProperty(*properties, kImagePropertyPixelWidth), PropertyValue(6000));
        EXPECT_EQ(*findProperty(*properties, kImagePropertyPixelHeight), PropertyValue(4000));
        EXPECT_EQ(*findProperty(*properties, kImagePropertyDepth), PropertyValue(16));
        EXPECT_EQ(*findProperty(*properties, kImagePropertyColorModel), PropertyValue("RGB"));
        EXPECT_EQ(*inGroup(*properties, kImagePropertyTIFFDictionary, kImagePropertyTIFFMake), PropertyValue("Quenmoor"));
        EXPECT_EQ(*inGroup(*properties, kImagePropertyExifDictionary, kImagePropertyExifExposureTime),
                  PropertyValue(0.004));
        EXPECT_EQ(*inGroup(*properties, kImagePropertyExifDictionary, kImagePropertyExifISOSpeedRatings),
                  PropertyValue(PropertyArray{PropertyValue(400)}));
        // The file gives 50/0 here, and a zero denominator must leave the key out.
        EXPECT_EQ(inGroup(*properties, kImagePropertyExifDictionary, kImagePropertyExifFocalLength), nullptr);
        // 51 + 30 / 60 + 36 / 3600 = 51.51 degrees.
        EXPECT_EQ(*inGroup(*properties, kImagePropertyGPSDictionary, kImagePropertyGPSLatitude), PropertyValue(51.51));
        EXPECT_EQ(*inGroup(*properties, kImagePropertyGPSDictionary, kImagePropertyGPSLatitudeRef), PropertyValue("N"));
        EXPECT_EQ(*inGroup(*properties, kImagePropertyGPSDictionary, kImagePropertyGPSLongitudeRef),
                  PropertyValue("E"));  // missing: the fallback
        // The reference of 1 means below sea level; the altitude itself stays positive.
        EXPECT_EQ(*inGroup(*properties, kImagePropertyGPSDictionary, kImagePropertyGPSAltitudeRef), PropertyValue(1));
        EXPECT_EQ(*inGroup(*properties, kImagePropertyGPSDictionary, kImagePropertyGPSAltitude), PropertyValue(35.0));
    }
}

TEST(TIFFHeaderReader, GivesNothingForFilesItCannotTrust)
{
    const TiffBytes t;
    std::vector<uint8_t> zeroEntries = t.build({{257, 3, 1, t.u16(10)}});
    // Byte 8 is the low byte of IFD0's entry count, as the file is little-endian; the count was 1.
    zeroEntries[8] = 0;
    std::vector<uint8_t> manyEntries = t.build({{257, 3, 1, t.u16(10)}});
    // 0x1388 is 5000, stored low byte first.
    manyEntries[8] = 0x88;  // 5000 entries
    manyEntries[9] = 0x13;
    std::vector<uint8_t> offsetPastEnd = t.build({{257, 3, 1, t.u16(10)}});
    // Moves IFD0 from 8 to 240, while the file is only 8 + 2 + 12 + 4 = 26 bytes long.
    offsetPastEnd[4] = 0xF0;
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
    };
    const Case cases[] = {
        {"BigTIFF", t.build({{257, 3, 1, t.u16(10)}}, {}, {}, 43)},
        {"seven bytes", {'I', 'I', 42, 0, 8, 0, 0}},
        {"unknown byte order", {'X', 'X', 42, 0, 8, 0, 0, 0, 0, 0}},
        {"zero entries", zeroEntries},
        {"5000 entries", manyEntries},
        {"IFD0 past the end", offsetPastEnd},
        {"no width or height", t.build({{258, 3, 1, t.u16(8)}})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_FALSE(readBytes(c.bytes));
    }
}

TEST(TIFFHeaderReader, ReadsThroughADescriptorAndNeverWaitsOnAFifoOrFollowsALink)
{
    const TiffBytes t;
    ovelmere::testing::TempDir dir;
    // Height stands before width here, out of the usual ascending tag order, and the width is
    // still found below.
    ovelmere::testing::writeFixtureBytes(dir / "a.tif", t.build({{257, 3, 1, t.u16(10)}, {256, 3, 1, t.u16(20)}}));
    // Nothing ever opens the other end, so a plain blocking open for reading would hang the test.
    ASSERT_EQ(::mkfifo((dir / "pipe.tif").c_str(), 0600), 0);
    // The target reads well by its own path, so a refusal can only come from the link.
    std::filesystem::create_symlink(dir / "a.tif", dir / "link.tif");
    EXPECT_FALSE(TIFFHeaderReader::properties(dir / "pipe.tif"));
    EXPECT_FALSE(TIFFHeaderReader::properties(dir / "link.tif"));

    const int descriptor = ::open((dir / "a.tif").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(descriptor, 0);
    // An offset inside the header shows that the reader starts from the beginning of the file
    // wherever the descriptor stands.
    ASSERT_EQ(::lseek(descriptor, 3, SEEK_SET), 3);
    const auto properties = TIFFHeaderReader::properties(descriptor);
    ASSERT_TRUE(properties);
    EXPECT_EQ(*findProperty(*properties, kImagePropertyPixelWidth), PropertyValue(int64_t{20}));
    EXPECT_EQ(::lseek(descriptor, 0, SEEK_CUR), 3) << "the caller's offset is left alone";
    ::close(descriptor);
}

TEST(TIFFHeaderReader, DropsBadEntriesAndKeepsTheRest)
{
    const TiffBytes t;
    // The 200-character entry holds 1 in its value field. That many characters cannot fit inline,
    // so the field is read as an offset, and 1 + 200 runs past the end of this 74-byte file.
    const auto properties = readBytes(t.build({
        {256, 14, 1, t.u16(999)},                    // no such type
        {258, 3, 0, {}},                             // no values
        {271, 2, 200, t.u16(1)},                     // value offset far past the end
        {257, 3, 1, t.u16(10)},
        {257, 3, 1, t.u16(20)},                      // a repeated tag: the later one holds
    }));
    ASSERT_TRUE(properties);
    // Comparing the whole dictionary also proves that the dropped entries left no key or empty
    // group behind.
    EXPECT_EQ(*properties, (PropertyDictionary{{kImagePropertyPixelHeight, PropertyValue(20)}}));
}

TEST(TIFFHeaderReader, KeepsOnlyTextsThatAreWellFormedUtf8)
{
    const TiffBytes t;
    // Some literals are split before "cam" because c and a are hex digits and would otherwise
    // extend the escape.
    const struct {
        std::string bytes;
        std::optional<std::string> make;
    } cases[] = {
        {"Quenmoor", "Quenmoor"},
        {"Caf\xC3\xA9", "Caf\xC3\xA9"},
        {"\xED\xA0\x80" "cam", std::nullopt},   // an encoded surrogate
        {"\xE0\x80\xAF" "cam", std::nullopt},   // an overlong form
        {"\xF4\x90\x80\x80", std::nullopt},    // past U+10FFFF
        {"Caf\xE9", std::nullopt},                // Latin-1, not UTF-8
    };
    for (const auto& c : cases) {
        // The width is there so that a dropped text still leaves properties to return; a file with
        // neither width nor height gives none.
        const auto properties = readBytes(t.build({{256, 3, 1, t.u16(4)},
                                                   {271, 2, uint32_t(c.bytes.size() + 1), TiffBytes::ascii(c.bytes)}}));
        ASSERT_TRUE(properties);
        const PropertyValue* make = inGroup(*properties, kImagePropertyTIFFDictionary, kImagePropertyTIFFMake);
        if (c.make)
            EXPECT_TRUE(make && *make == PropertyValue(*c.make)) << c.bytes;
        else
            EXPECT_EQ(make, nullptr) << c.bytes;
    }
}

TEST(TIFFHeaderReader, ReferencesFallBackOnlyWhenTheCoordinateIsThere)
{
    const TiffBytes t;
    // Tag 1 holds a letter that is no latitude reference, tag 3 a usable one, and tags 4 and 9 are
    // absent.
    const TagMap gps{
        {1, TagEntry{.type = 2, .count = 2, .bytes = {'X', 0}}},
        {2, TagEntry{.type = 5, .count = 3, .bytes = t.rationals({{51, 1}, {30, 1}, {36, 1}})}},
        {3, TagEntry{.type = 2, .count = 2, .bytes = {'W', 0}}},
    };
    EXPECT_EQ(TIFFHeaderReader::gpsReference(gps, 1, true, "N"), "N");
    // A usable reference is returned even when the coordinate is said to be missing; only the
    // fallback depends on that flag.
    EXPECT_EQ(TIFFHeaderReader::gpsReference(gps, 3, false, "E"), "W");
    EXPECT_EQ(TIFFHeaderReader::gpsReference(gps, 9, false, "E"), std::nullopt);
    EXPECT_EQ(TIFFHeaderReader::gpsCoordinate(gps, 4), std::nullopt);
}

TEST(TIFFHeaderReader, TakesTheCaptureDateFromAnIPTCRecordWhenExifHasNone)
{
    // Builds one IPTC dataset: marker, record 2, dataset number and a big-endian size. The high
    // size byte is fixed at zero, so the text may have at most 255 bytes.
    auto dataset = [](uint8_t number, std::string_view text) {
        std::vector<uint8_t> out{0x1C, 2, number, 0, static_cast<uint8_t>(text.size())};
        out.insert(out.end(), text.begin(), text.end());
        return out;
    };
    struct Case {
        const char* what;
        std::vector<uint8_t> record;
        std::optional<std::string> date;
    };
    auto join = [](std::vector<uint8_t> a, const std::vector<uint8_t>& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    // The time comes before the date in the second case, so the order in the record must not
    // matter, and its "+0000" does not reach the result. The last case claims 50 bytes and
    // supplies one.
    const Case cases[] = {
        {"date only", dataset(55, "20240506"), "2024:05:06 00:00:00"},
        {"date and time", join(dataset(60, "070809+0000"), dataset(55, "20240506")), "2024:05:06 07:08:09"},
        {"short date", dataset(55, "2024"), std::nullopt},
        {"size past the end", {0x1C, 2, 55, 0, 50, '2'}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(TIFFHeaderReader::iptcDateTime(c.record), c.date);
    }
    const TiffBytes t;
    std::vector<uint8_t> record = dataset(55, "20240506");
    // There is no Exif directory in this file, yet the date must appear in the Exif group. The
    // record is 5 + 8 = 13 bytes long, so it is stored outside its entry.
    const auto properties = readBytes(t.build({{257, 3, 1, t.u16(10)}, {33723, 7, static_cast<uint32_t>(record.size()), record}}));
    ASSERT_TRUE(properties);
    EXPECT_EQ(*inGroup(*properties, kImagePropertyExifDictionary, kImagePropertyExifDateTimeOriginal),
              PropertyValue("2024:05:06 00:00:00"));
}

}  // namespace
}  // namespace ovelmere
