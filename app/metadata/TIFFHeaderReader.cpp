/*
 * Reads image properties straight from a TIFF header, without decoding pixels. The descriptor is
 * reopened as a private stream, the byte order is taken from the first bytes, and the first
 * directory is parsed into a tag map along with the Exif and GPS directories it points to. Each
 * entry keeps its raw bytes and byte order, and the typed accessors decode them when
 * buildProperties assembles the dictionary. A broken header or first directory ends the read with
 * no result, while a bad single value is left out.
 */
#include "app/metadata/TIFFHeaderReader.h"

#include <cstring>
#include <memory>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/files/ContentFile.h"
#include "platform/files/PathText.h"
#include "platform/imageio/ExifPropertyReader.h"
#include "platform/imageio/ImagePropertyKeys.h"

namespace ovelmere {
namespace {

using namespace ovelmere::platform;

// Limits on what a file can make the reader load: a value over 4 MiB is skipped, and a directory
// of more than 4096 entries is refused.
constexpr uint64_t kLargestValue = 4 * 1024 * 1024;
constexpr uint16_t kLargestEntries = 4096;

// Bytes per element, indexed by TIFF type. Zero means an unknown type, which makes readIFD skip
// the entry. Three rationals (type 5) take 3 * 8 = 24 bytes.
size_t typeSize(uint16_t type)
{
    static constexpr size_t kSizes[] = {0, 1, 1, 2, 4, 8, 1, 1, 2, 4, 8, 4, 8, 4};
    return type >= 1 && type <= 13 ? kSizes[type] : 0;
}

// Returns nothing when the two bytes do not fit. The bytes 2A 00 give 42 in little-endian order,
// and 00 2A gives 42 in big-endian order.
std::optional<uint32_t> read16(const std::vector<uint8_t>& bytes, size_t index, bool littleEndian)
{
    if (index + 2 > bytes.size())
        return std::nullopt;
    return littleEndian ? uint32_t(bytes[index] | (bytes[index + 1] << 8))
                        : uint32_t((bytes[index] << 8) | bytes[index + 1]);
}

std::optional<uint32_t> read32(const std::vector<uint8_t>& bytes, size_t index, bool littleEndian)
{
    if (index + 4 > bytes.size())
        return std::nullopt;
    uint32_t value = 0;
    for (int i = 0; i < 4; ++i) {
        // Bytes are taken from most to least significant, so little-endian data is walked
        // backwards: 08 00 00 00 is read as 00, 00, 00, 08 and gives 8.
        const uint32_t byte = bytes[index + (littleEndian ? 3 - i : i)];
        value = (value << 8) | byte;
    }
    return value;
}

bool isAscii(const std::vector<uint8_t>& bytes)
{
    for (uint8_t byte : bytes) {
        if (byte >= 0x80)
            return false;
    }
    return true;
}

struct FileCloser {
    void operator()(std::FILE* handle) const { std::fclose(handle); }  // errors while closing are ignored
};

}  // namespace

// The index counts elements, not bytes: element 2 of a SHORT value starts at byte 4. Signed,
// rational and text types give nothing, as does an index past the stored bytes.
std::optional<uint32_t> TagEntry::integer(size_t index) const
{
    switch (type) {
    case 1:
    case 7:
        if (index >= bytes.size())
            return std::nullopt;
        return bytes[index];
    case 3:
        return read16(bytes, 2 * index, littleEndian);
    case 4:
    case 13:
        return read32(bytes, 4 * index, littleEndian);
    default:
        return std::nullopt;
    }
}

// Each element is a pair of 32-bit numbers, so element 1 starts at byte 8 and its denominator at
// byte 12. The pair 1 and 250 gives 0.004; a zero denominator gives nothing.
std::optional<double> TagEntry::rational(size_t index) const
{
    if (type != 5 && type != 10)
        return std::nullopt;
    const auto numerator = read32(bytes, 8 * index, littleEndian);
    const auto denominator = read32(bytes, 8 * index + 4, littleEndian);
    if (!numerator || !denominator || *denominator == 0)
        return std::nullopt;
    if (type == 5)
        return static_cast<double>(*numerator) / static_cast<double>(*denominator);
    // Type 10 is signed, so the same 32 bits are reinterpreted before dividing: FFFFFFFF over 2
    // gives -0.5.
    return static_cast<double>(static_cast<int32_t>(*numerator)) / static_cast<double>(static_cast<int32_t>(*denominator));
}

// Accepts only SHORT and LONG, a narrower set than integer() takes, and never returns an empty
// list.
std::optional<std::vector<int64_t>> TagEntry::integers() const
{
    if (type != 3 && type != 4)
        return std::nullopt;
    std::vector<int64_t> values;
    for (size_t index = 0; index < count; ++index) {
        if (auto value = integer(index))
            values.push_back(*value);
    }
    if (values.empty())
        return std::nullopt;
    return values;
}

std::optional<std::string> TagEntry::string() const
{
    if (type != 2)
        return std::nullopt;
    std::vector<uint8_t> text = bytes;
    // Only NULs at the end are padding to drop; one inside the text stays. Text made of nothing
    // but NULs counts as absent.
    while (!text.empty() && text.back() == 0)
        text.pop_back();
    if (text.empty())
        return std::nullopt;
    // Strict UTF-8 (no overlong forms, surrogates or code points past U+10FFFF): the catalogue
    // refuses a batch that carries any other text.
    const std::string_view view(reinterpret_cast<const char*>(text.data()), text.size());
    if (platform::isUtf8(view))
        return std::string(view);
    return std::nullopt;
}

// Meant for one character and its terminator: a count above 2 is refused, and the text ends at the
// first NUL, so the bytes 'N', 0 give "N".
std::optional<std::string> TagEntry::shortASCII() const
{
    if (type != 2 || count > 2)
        return std::nullopt;
    std::vector<uint8_t> text;
    for (uint8_t byte : bytes) {
        if (byte == 0)
            break;
        text.push_back(byte);
    }
    if (text.empty() || !isAscii(text))
        return std::nullopt;
    return std::string(text.begin(), text.end());
}

std::optional<platform::PropertyDictionary> TIFFHeaderReader::properties(const std::filesystem::path& file)
{
    const platform::ContentFile content = platform::ContentFile::open(file);
    if (!content.ok())
        return std::nullopt;
    return properties(content.descriptor());
}

std::optional<platform::PropertyDictionary> TIFFHeaderReader::properties(int descriptor)
{
    // Only regular files are accepted, since the code below seeks and needs a size. The device and
    // inode are kept to check the reopened file against.
    struct stat status {};
    if (descriptor < 0 || ::fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode))
        return std::nullopt;
    // A fresh open description of the same file, through the descriptor itself, so that the
    // caller's file offset stays where it was; a duplicate (sharing it) where /proc is missing.
    int duplicate = ::open(("/proc/self/fd/" + std::to_string(descriptor)).c_str(), O_RDONLY | O_CLOEXEC);
    // The reopened descriptor is used only if it has the same device and inode as the caller's;
    // otherwise it is closed and the duplicate takes over.
    struct stat reopened {};
    if (duplicate >= 0 && (::fstat(duplicate, &reopened) != 0 || reopened.st_dev != status.st_dev ||
                           reopened.st_ino != status.st_ino)) {
        ::close(duplicate);
        duplicate = -1;
    }
    if (duplicate < 0)
        duplicate = ::fcntl(descriptor, F_DUPFD_CLOEXEC, 0);
    if (duplicate < 0)
        return std::nullopt;
    // From here the stream owns the descriptor and closes it on every return. If fdopen fails,
    // nothing owns it yet, so it is closed by hand.
    std::unique_ptr<std::FILE, FileCloser> handle(::fdopen(duplicate, "rb"));
    if (!handle) {
        ::close(duplicate);
        return std::nullopt;
    }
    if (std::fseek(handle.get(), 0, SEEK_END) != 0)
        return std::nullopt;
    const long end = std::ftell(handle.get());
    // The header takes 8 bytes: byte order, the number 42 and the offset of the first directory. A
    // failed ftell returns -1 and is caught here too.
    if (end < 8)
        return std::nullopt;
    const uint64_t fileSize = static_cast<uint64_t>(end);
    const auto header = readBytes(handle.get(), 0, 8, fileSize);
    if (!header)
        return std::nullopt;
    bool littleEndian = false;
    // "II" means little-endian and "MM" big-endian; the choice applies to every later number in
    // the directories.
    if ((*header)[0] == 0x49 && (*header)[1] == 0x49)
        littleEndian = true;
    else if (!((*header)[0] == 0x4D && (*header)[1] == 0x4D))
        return std::nullopt;
    if (read16(*header, 2, littleEndian) != 42u)
        return std::nullopt;
    // Dereferencing the offset is valid because the header was read as exactly 8 bytes, so bytes 4
    // to 7 exist.
    const auto ifd0 = readIFD(handle.get(), littleEndian, fileSize, *read32(*header, 4, littleEndian));
    if (!ifd0)
        return std::nullopt;
    // Follows a directory pointer held in the first directory. A missing tag, a zero offset or an
    // unreadable directory gives an empty map, so losing Exif or GPS data does not lose the rest.
    auto pointed = [&](uint16_t tag) {
        const auto found = ifd0->find(tag);
        if (found == ifd0->end())
            return TagMap{};
        const auto offset = found->second.integer(0);
        if (!offset || *offset < 1)
            return TagMap{};
        return readIFD(handle.get(), littleEndian, fileSize, *offset).value_or(TagMap{});
    };
    const TagMap exif = pointed(34665);
    const TagMap gps = pointed(34853);
    return buildProperties(*ifd0, exif, gps);
}

std::optional<std::vector<uint8_t>> TIFFHeaderReader::readBytes(std::FILE* handle, uint64_t offset, uint64_t count,
                                                               uint64_t fileSize)
{
    if (count == 0)
        return std::vector<uint8_t>{};
    // The remaining length is compared instead of offset + count, which could wrap around. In a
    // 100-byte file, offset 90 leaves 10 bytes, so a count of 12 is refused. The check precedes
    // the allocation, so a buffer never exceeds the file size.
    if (fileSize < offset || fileSize - offset < count)
        return std::nullopt;
    if (std::fseek(handle, static_cast<long>(offset), SEEK_SET) != 0)
        return std::nullopt;
    std::vector<uint8_t> bytes(count);
    if (std::fread(bytes.data(), 1, count, handle) != count)
        return std::nullopt;
    return bytes;
}

// A directory is a 2-byte entry count followed by 12-byte entries: tag at 0, type at 2, element
// count at 4, and value or offset at 8. The table must fit in the file as a whole, otherwise the
// directory is refused.
std::optional<TagMap> TIFFHeaderReader::readIFD(std::FILE* handle, bool littleEndian, uint64_t fileSize,
                                                uint64_t offset)
{
    const auto countBytes = readBytes(handle, offset, 2, fileSize);
    if (!countBytes)
        return std::nullopt;
    const uint32_t entries = *read16(*countBytes, 0, littleEndian);
    if (entries == 0 || entries > kLargestEntries)
        return std::nullopt;
    const auto table = readBytes(handle, offset + 2, uint64_t{entries} * 12, fileSize);
    if (!table)
        return std::nullopt;
    TagMap map;
    for (uint32_t i = 0; i < entries; ++i) {
        const size_t at = size_t{i} * 12;
        const uint16_t tag = static_cast<uint16_t>(*read16(*table, at, littleEndian));
        const uint16_t type = static_cast<uint16_t>(*read16(*table, at + 2, littleEndian));
        const uint32_t count = *read32(*table, at + 4, littleEndian);
        if (typeSize(type) == 0 || count == 0)
            continue;
        // The product is formed in 64 bits, because a 32-bit count times 8 could wrap and slip
        // under the limit.
        const uint64_t size = uint64_t{count} * typeSize(type);
        if (size > kLargestValue)
            continue;
        TagEntry entry{.type = type, .count = count, .littleEndian = littleEndian};
        // Values of up to 4 bytes sit in the entry itself, starting at its first value byte;
        // longer ones are stored at the offset found there. Two SHORTs (4 bytes) are inline, three
        // (6 bytes) are not.
        if (size <= 4) {
            entry.bytes.assign(table->begin() + at + 8, table->begin() + at + 8 + size);
        } else {
            auto value = readBytes(handle, *read32(*table, at + 8, littleEndian), size, fileSize);
            // An unreadable value costs only its own entry.
            if (!value)
                continue;
            entry.bytes = std::move(*value);
        }
        // If a tag repeats, the last usable entry wins.
        map.insert_or_assign(tag, std::move(entry));
    }
    return map;
}

// Values 0 to 3, 5, 6, 8 and 9 reach the mapping; the others give no colour model.
std::optional<std::string> TIFFHeaderReader::colorModel(uint32_t photometric)
{
    if (photometric == 4 || photometric == 7 || photometric > 9)
        return std::nullopt;
    return colorModelForPhotometric(photometric);
}

std::optional<double> TIFFHeaderReader::gpsCoordinate(const TagMap& gps, uint16_t tag)
{
    const auto found = gps.find(tag);
    if (found == gps.end() || found->second.count < 3)
        return std::nullopt;
    const auto degrees = found->second.rational(0);
    const auto minutes = found->second.rational(1);
    const auto seconds = found->second.rational(2);
    if (!degrees || !minutes || !seconds)
        return std::nullopt;
    // Degrees, minutes and seconds become decimal degrees: 52, 30 and 36 give 0.5 + 52 + 0.01 =
    // 52.51. No hemisphere sign is applied; the reference is stored separately.
    return (*minutes / 60 + *degrees) + *seconds / 3600;
}

// With a coordinate there is always a reference: the first letter if it is an upper-case N, S, E
// or W, else the fallback. Without one, the stored text is returned as it is, or nothing.
std::optional<std::string> TIFFHeaderReader::gpsReference(const TagMap& gps, uint16_t tag, bool hasCoordinate,
                                                          const std::string& fallback)
{
    const auto found = gps.find(tag);
    const std::optional<std::string> text = found == gps.end() ? std::nullopt : found->second.shortASCII();
    if (!hasCoordinate)
        return text;
    if (text && !text->empty()) {
        const char first = text->front();
        if (first == 'N' || first == 'S' || first == 'E' || first == 'W')
            return std::string(1, first);
    }
    return fallback;
}

// Scans IPTC datasets, each made of the marker 1C, a record number, a dataset number, a 2-byte
// length and the data. Dataset 55 of record 2 holds the date and 60 the time.
std::optional<std::string> TIFFHeaderReader::iptcDateTime(const std::vector<uint8_t>& bytes)
{
    std::optional<std::string> date;
    std::optional<std::string> time;
    size_t p = 0;
    while (p + 5 <= bytes.size()) {
        if (bytes[p] != 0x1C) {
            // Bytes between datasets are stepped over one at a time until the next marker.
            p += 1;
            continue;
        }
        const uint8_t record = bytes[p + 1];
        const uint8_t dataset = bytes[p + 2];
        if (bytes[p + 3] & 0x80)
            break;  // an extended dataset
        // The length is big-endian whatever the byte order of the TIFF file: 00 08 means 8 bytes,
        // so the next dataset starts at p + 13.
        const size_t size = (size_t{bytes[p + 3]} << 8) | bytes[p + 4];
        const size_t end = p + 5 + size;
        // A dataset running past the data ends the scan, but a date or time found earlier is still
        // used.
        if (end > bytes.size())
            break;
        if (record == 2 && (dataset == 55 || dataset == 60)) {
            std::vector<uint8_t> text(bytes.begin() + p + 5, bytes.begin() + end);
            if (isAscii(text))
                (dataset == 55 ? date : time) = std::string(text.begin(), text.end());
        }
        p = end;
    }
    if (!date || date->size() < 8)
        return std::nullopt;
    // Rebuilds the Exif form with colons, so that both sources look alike. A time of 142530+0100
    // becomes 14:25:30, without its zone; a missing or short time becomes midnight.
    std::string result = date->substr(0, 4) + ":" + date->substr(4, 2) + ":" + date->substr(6, 2) + " ";
    if (time && time->size() >= 6)
        result += time->substr(0, 2) + ":" + time->substr(2, 2) + ":" + time->substr(4, 2);
    else
        result += "00:00:00";
    return result;
}

std::optional<platform::PropertyDictionary> TIFFHeaderReader::buildProperties(const TagMap& ifd0, const TagMap& exif,
                                                                              const TagMap& gps)
{
    // The pointer refers into the map passed in, so it is valid only as long as that map is
    // unchanged.
    auto entry = [](const TagMap& map, uint16_t tag) -> const TagEntry* {
        const auto found = map.find(tag);
        return found == map.end() ? nullptr : &found->second;
    };
    PropertyDictionary output;
    const std::pair<uint16_t, const char*> topLevel[] = {
        {256, kImagePropertyPixelWidth}, {257, kImagePropertyPixelHeight}, {258, kImagePropertyDepth}};
    // Only the first element is used: a depth stored as 8, 8, 8 is reported as 8.
    for (const auto& [tag, key] : topLevel) {
        if (const TagEntry* e = entry(ifd0, tag)) {
            if (auto value = e->integer(0))
                output.insert_or_assign(key, int64_t{*value});
        }
    }
    if (const TagEntry* e = entry(ifd0, 262)) {
        if (auto value = e->integer(0)) {
            if (auto model = colorModel(*value))
                output.insert_or_assign(kImagePropertyColorModel, *model);
        }
    }

    PropertyDictionary tiff;
    const std::pair<uint16_t, const char*> tiffTags[] = {{271, kImagePropertyTIFFMake},
                                                         {272, kImagePropertyTIFFModel},
                                                         {315, kImagePropertyTIFFArtist},
                                                         {33432, kImagePropertyTIFFCopyright}};
    for (const auto& [tag, key] : tiffTags) {
        if (const TagEntry* e = entry(ifd0, tag)) {
            if (auto text = e->string())
                tiff.insert_or_assign(key, *text);
        }
    }

    PropertyDictionary exifGroup;
    // Both helpers leave the key out when the tag is absent or has the wrong type, so a key in the
    // group always has a value.
    auto setRational = [&](uint16_t tag, const char* key) {
        if (const TagEntry* e = entry(exif, tag)) {
            if (auto value = e->rational(0))
                exifGroup.insert_or_assign(key, *value);
        }
    };
    auto setString = [&](uint16_t tag, const char* key) {
        if (const TagEntry* e = entry(exif, tag)) {
            if (auto text = e->string())
                exifGroup.insert_or_assign(key, *text);
        }
    };
    setRational(33434, kImagePropertyExifExposureTime);
    setRational(33437, kImagePropertyExifFNumber);
    if (const TagEntry* e = entry(exif, 34855)) {
        if (auto values = e->integers()) {
            // ISO speeds are stored as an array even when there is one: a single 400 becomes a
            // list holding 400.
            PropertyArray speeds;
            for (int64_t value : *values)
                speeds.emplace_back(value);
            exifGroup.insert_or_assign(kImagePropertyExifISOSpeedRatings, std::move(speeds));
        }
    }
    setString(36867, kImagePropertyExifDateTimeOriginal);
    setRational(37386, kImagePropertyExifFocalLength);
    setString(42036, kImagePropertyExifLensModel);
    // Must follow the Exif lookup above, as the IPTC date only fills a gap. It comes from the
    // first directory, and its raw bytes are scanned whatever type the entry has.
    if (!exifGroup.contains(kImagePropertyExifDateTimeOriginal)) {
        if (const TagEntry* e = entry(ifd0, 33723)) {
            if (auto date = iptcDateTime(e->bytes))
                exifGroup.insert_or_assign(kImagePropertyExifDateTimeOriginal, *date);
        }
    }

    PropertyDictionary gpsGroup;
    const auto latitude = gpsCoordinate(gps, 2);
    if (latitude)
        gpsGroup.insert_or_assign(kImagePropertyGPSLatitude, *latitude);
    // The latitude is computed first because its presence decides whether the reference falls back
    // to "N"; longitude below works the same way with "E".
    if (auto ref = gpsReference(gps, 1, latitude.has_value(), "N"))
        gpsGroup.insert_or_assign(kImagePropertyGPSLatitudeRef, *ref);
    const auto longitude = gpsCoordinate(gps, 4);
    if (longitude)
        gpsGroup.insert_or_assign(kImagePropertyGPSLongitude, *longitude);
    if (auto ref = gpsReference(gps, 3, longitude.has_value(), "E"))
        gpsGroup.insert_or_assign(kImagePropertyGPSLongitudeRef, *ref);
    // The type is tested here because integer() would also accept wider types; only a single BYTE
    // counts as an altitude reference.
    if (const TagEntry* e = entry(gps, 5); e && e->type == 1 && e->count == 1) {
        if (auto value = e->integer(0))
            gpsGroup.insert_or_assign(kImagePropertyGPSAltitudeRef, int64_t{*value});
    }
    if (const TagEntry* e = entry(gps, 6)) {
        if (auto value = e->rational(0))
            gpsGroup.insert_or_assign(kImagePropertyGPSAltitude, *value);
    }

    // Empty groups are left out, so a group's presence means it holds at least one property.
    if (!tiff.empty())
        output.insert_or_assign(kImagePropertyTIFFDictionary, std::move(tiff));
    if (!exifGroup.empty())
        output.insert_or_assign(kImagePropertyExifDictionary, std::move(exifGroup));
    if (!gpsGroup.empty())
        output.insert_or_assign(kImagePropertyGPSDictionary, std::move(gpsGroup));
    // A result needs a width or a height. Without both, everything gathered above is dropped and
    // the caller gets nothing.
    if (!output.contains(kImagePropertyPixelWidth) && !output.contains(kImagePropertyPixelHeight))
        return std::nullopt;
    return output;
}

}  // namespace ovelmere
