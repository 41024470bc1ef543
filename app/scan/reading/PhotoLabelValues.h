#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/imageio/PropertyDictionary.h"

namespace ovelmere {

struct GpsCoordinates {
    std::optional<double> latitude{};
    std::optional<double> longitude{};
    std::optional<double> altitude{};
    bool operator==(const GpsCoordinates&) const = default;
};

// The eighteen descriptive values the catalogue keeps for a photo, read from its image
// property dictionary. Pure: touches no file.
struct PhotoLabelValues {
    std::optional<uint32_t> pixelWidth{};
    std::optional<uint32_t> pixelHeight{};
    std::optional<std::string> colorSpace{};
    std::optional<uint32_t> bitDepth{};
    std::optional<std::string> cameraMake{};
    std::optional<std::string> cameraModel{};
    std::optional<std::string> lensModel{};
    std::optional<double> focalLength{};
    std::optional<double> aperture{};
    std::optional<double> shutterSpeed{};
    std::optional<uint32_t> iso{};
    std::optional<std::string> captureDatetime{};  // exactly as written in the file
    std::optional<double> gpsLatitude{};
    std::optional<double> gpsLongitude{};
    std::optional<double> gpsAltitude{};
    std::optional<std::string> copyright{};
    std::optional<std::string> creator{};
    std::optional<std::string> description{};
    bool operator==(const PhotoLabelValues&) const = default;

    static PhotoLabelValues fromProperties(const platform::PropertyDictionary& properties);
};

// Signed position from the GPS group and its references; nothing without the group.
GpsCoordinates gpsCoordinates(const platform::PropertyDictionary* gps);
// A whole number in 0 to 4294967295, else nothing.
std::optional<uint32_t> wholeNumberProperty(std::string_view key, const platform::PropertyDictionary& dictionary);
// The first element of the ISO speed list, when it is such a whole number.
std::optional<uint32_t> isoSpeed(const platform::PropertyDictionary* exif);

}  // namespace ovelmere
