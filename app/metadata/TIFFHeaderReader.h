#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/imageio/PropertyDictionary.h"

namespace ovelmere {

// One directory entry of a classic TIFF file.
struct TagEntry {
    uint16_t type = 0;
    uint32_t count = 0;
    std::vector<uint8_t> bytes{};  // count × the type's size
    bool littleEndian = true;

    std::optional<uint32_t> integer(size_t index) const;
    std::optional<double> rational(size_t index) const;
    std::optional<std::vector<int64_t>> integers() const;
    std::optional<std::string> string() const;
    std::optional<std::string> shortASCII() const;
};

using TagMap = std::map<uint16_t, TagEntry>;

// Reads a TIFF file's capture metadata without decoding pixels: the header, IFD0 and the
// Exif and GPS directories it points to, into a dictionary of the metadata worker's
// shape. Classic TIFF only; bounded entries and bytes; every failure gives nothing, and
// the caller then asks a metadata worker. Any thread.
class TIFFHeaderReader {
public:
    // The path is opened as content (a regular file, no link followed, never waiting).
    static std::optional<platform::PropertyDictionary> properties(const std::filesystem::path& file);
    // Reads `descriptor`, which must be open for reading a regular file, through its own
    // open description of that file: the caller's file offset is left alone.
    static std::optional<platform::PropertyDictionary> properties(int descriptor);

    static std::optional<std::vector<uint8_t>> readBytes(std::FILE* handle, uint64_t offset, uint64_t count,
                                                         uint64_t fileSize);
    static std::optional<TagMap> readIFD(std::FILE* handle, bool littleEndian, uint64_t fileSize, uint64_t offset);
    static std::optional<platform::PropertyDictionary> buildProperties(const TagMap& ifd0, const TagMap& exif,
                                                                       const TagMap& gps);
    static std::optional<double> gpsCoordinate(const TagMap& gps, uint16_t tag);
    static std::optional<std::string> gpsReference(const TagMap& gps, uint16_t tag, bool hasCoordinate,
                                                   const std::string& fallback);
    static std::optional<std::string> colorModel(uint32_t photometric);
    static std::optional<std::string> iptcDateTime(const std::vector<uint8_t>& bytes);
};

}  // namespace ovelmere
