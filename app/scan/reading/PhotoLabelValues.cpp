/*
 * Picks a photo's descriptive values out of the nested property dictionary of its image.
 * fromProperties looks up the Exif, TIFF, IPTC and GPS groups and hands them to small typed
 * readers, which answer nothing for a missing group, a missing key or a value of the wrong type.
 * Each value thus stands alone: one that cannot be used leaves its field empty and the rest are
 * still filled.
 */
#include "app/scan/reading/PhotoLabelValues.h"

#include <cmath>

#include "platform/files/PathText.h"
#include "platform/imageio/ImagePropertyKeys.h"

namespace ovelmere {
namespace {

using platform::PropertyDictionary;
using platform::PropertyValue;

// Only numbers without a fraction pass: 300.0 gives 300, 72.5 gives nothing. A bool is refused by
// its stored type, so that true is not taken for 1.
std::optional<uint32_t> wholeNumber(const PropertyValue& value)
{
    if (!value.isNumber() || std::holds_alternative<bool>(value.storage()))
        return std::nullopt;
    const std::optional<double> number = value.real();
    if (!number || !std::isfinite(*number) || std::trunc(*number) != *number)
        return std::nullopt;
    // The limits are checked in double, before the cast: converting a double outside the range of
    // uint32_t is undefined.
    if (*number < 0 || *number > 4294967295.0)
        return std::nullopt;
    return uint32_t(*number);
}

std::optional<std::string> text(const PropertyDictionary* dictionary, std::string_view key)
{
    if (!dictionary)
        return std::nullopt;
    const PropertyValue* value = platform::findProperty(*dictionary, key);
    if (!value || !value->string())
        return std::nullopt;
    // The catalogue takes only UTF-8; a file's own single-byte text is read as Latin-1.
    return platform::metadataTextAsUtf8(*value->string());
}

std::optional<double> real(const PropertyDictionary* dictionary, std::string_view key)
{
    if (!dictionary)
        return std::nullopt;
    const PropertyValue* value = platform::findProperty(*dictionary, key);
    if (!value || !value->isNumber())
        return std::nullopt;
    return value->real();
}

// A value that exists and is not zero, made negative when its reference says so.
std::optional<double> signedByReference(std::optional<double> value, bool negative)
{
    // Using the magnitude keeps a value that is already negative from flipping: with a south
    // reference both 33.9 and -33.9 give -33.9. Zero is left alone so that it does not turn into
    // -0.0.
    if (value && negative && *value != 0)
        return -std::fabs(*value);
    return value;
}

}  // namespace

std::optional<uint32_t> wholeNumberProperty(std::string_view key, const PropertyDictionary& dictionary)
{
    const PropertyValue* value = platform::findProperty(dictionary, key);
    return value ? wholeNumber(*value) : std::nullopt;
}

std::optional<uint32_t> isoSpeed(const PropertyDictionary* exif)
{
    if (!exif)
        return std::nullopt;
    const PropertyValue* value = platform::findProperty(*exif, platform::kImagePropertyExifISOSpeedRatings);
    if (!value || !value->array() || value->array()->empty())
        return std::nullopt;
    // A list of 400 and 800 gives 400; a bare number outside a list was already turned away above.
    return wholeNumber(value->array()->front());
}

GpsCoordinates gpsCoordinates(const PropertyDictionary* gps)
{
    if (!gps)
        return {};
    using namespace platform;
    // A missing reference compares unequal and leaves the sign as stored; the text has to be
    // exactly "S" or "W" to count.
    const bool south = text(gps, kImagePropertyGPSLatitudeRef) == "S";
    const bool west = text(gps, kImagePropertyGPSLongitudeRef) == "W";
    const std::optional<uint32_t> altitudeRef = wholeNumberProperty(kImagePropertyGPSAltitudeRef, *gps);
    const bool below = altitudeRef == 1u || altitudeRef == 3u;
    return {.latitude = signedByReference(real(gps, kImagePropertyGPSLatitude), south),
            .longitude = signedByReference(real(gps, kImagePropertyGPSLongitude), west),
            .altitude = signedByReference(real(gps, kImagePropertyGPSAltitude), below)};
}

PhotoLabelValues PhotoLabelValues::fromProperties(const PropertyDictionary& properties)
{
    using namespace platform;
    const PropertyDictionary* exif = findGroup(properties, kImagePropertyExifDictionary);
    const PropertyDictionary* tiff = findGroup(properties, kImagePropertyTIFFDictionary);
    const PropertyDictionary* iptc = findGroup(properties, kImagePropertyIPTCDictionary);
    const GpsCoordinates position = gpsCoordinates(findGroup(properties, kImagePropertyGPSDictionary));
    std::optional<std::string> creator = text(tiff, kImagePropertyTIFFArtist);
    // The IPTC byline is read only if the TIFF artist gives no text; when both exist the artist
    // wins.
    if (!creator)
        creator = text(iptc, kImagePropertyIPTCByline);
    // Designated initializers must follow the order in which the struct declares its fields, so a
    // new field needs the matching place here and in the header.
    return {.pixelWidth = wholeNumberProperty(kImagePropertyPixelWidth, properties),
            .pixelHeight = wholeNumberProperty(kImagePropertyPixelHeight, properties),
            .colorSpace = text(&properties, kImagePropertyColorModel),
            .bitDepth = wholeNumberProperty(kImagePropertyDepth, properties),
            .cameraMake = text(tiff, kImagePropertyTIFFMake),
            .cameraModel = text(tiff, kImagePropertyTIFFModel),
            .lensModel = text(exif, kImagePropertyExifLensModel),
            .focalLength = real(exif, kImagePropertyExifFocalLength),
            .aperture = real(exif, kImagePropertyExifFNumber),
            .shutterSpeed = real(exif, kImagePropertyExifExposureTime),
            .iso = isoSpeed(exif),
            .captureDatetime = text(exif, kImagePropertyExifDateTimeOriginal),
            .gpsLatitude = position.latitude,
            .gpsLongitude = position.longitude,
            .gpsAltitude = position.altitude,
            .copyright = text(tiff, kImagePropertyTIFFCopyright),
            .creator = creator,
            .description = text(iptc, kImagePropertyIPTCCaptionAbstract)};
}

}  // namespace ovelmere
