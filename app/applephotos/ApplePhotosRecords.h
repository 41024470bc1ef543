#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace ovelmere {

// One eligible asset of a Photos library, field by field as the import turns it into an ingest record.
struct RawAppleAsset {
    std::string filePath;  // originals folder + directory + file name; computed, never checked on disk
    std::string fileName;
    std::optional<std::string> fileExtension{};  // lowercased
    std::optional<std::string> externalSourceId{};
    int64_t createdTimestamp = 978307200;  // Unix seconds
    int64_t modifiedTimestamp = 978307200;
    std::optional<std::string> captureDatetime{};  // "yyyy:MM:dd HH:mm:ss", local wall clock
    std::optional<uint32_t> pixelWidth{};
    std::optional<uint32_t> pixelHeight{};
    std::optional<double> gpsLatitude{};
    std::optional<double> gpsLongitude{};
    std::optional<std::string> flag{};  // "pick" for favourites
    bool isVideo = false;
    std::optional<std::string> cameraMake{};
    std::optional<std::string> cameraModel{};
    std::optional<std::string> lensModel{};
    std::optional<double> focalLength{};
    std::optional<double> aperture{};
    std::optional<uint32_t> iso{};
    std::optional<double> shutterSpeed{};
    std::optional<std::string> appleTitle{};
};

struct RawAppleKeywordLink {
    std::string filePath;
    std::string keyword;
};

struct RawAppleAlbumLink {
    std::string filePath;
    std::string label;  // an album's or an enclosing folder's title
};

struct ApplePhotosImportError {
    enum class Kind { openFailed, prepareFailed, schemaUnsupported };
    Kind kind = Kind::openFailed;
    std::string message;

    // The text the operation log shows: a fixed prefix per kind, then the message.
    std::string description() const
    {
        switch (kind) {
        case Kind::openFailed: return "Could not open the Photos library database: " + message;
        case Kind::prepareFailed: return "Could not read the Photos library database: " + message;
        case Kind::schemaUnsupported: return "This Photos library has an unsupported layout: " + message;
        }
        return message;
    }
};

}  // namespace ovelmere
