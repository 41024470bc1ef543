#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace ovelmere {

// The capture facts a linear DNG carries; an absent or empty value writes nothing, except the
// print resolution, which every file states.
struct DNGExif {
    std::optional<std::string> make{};
    std::optional<std::string> model{};
    std::optional<std::string> lensModel{};
    std::optional<std::string> artist{};
    std::optional<std::string> copyright{};
    std::optional<std::string> dateTimeOriginal{};  // "YYYY:MM:DD HH:MM:SS" or with spaces; an invalid text is left out
    std::optional<double> iso{};                    // written when not 0
    std::optional<double> exposureTime{};           // seconds, written when above 0
    std::optional<double> fNumber{};
    std::optional<double> focalLength{};            // millimetres
    std::optional<double> gpsLatitude{};            // signed degrees; with the longitude only
    std::optional<double> gpsLongitude{};
    std::optional<double> gpsAltitude{};            // signed metres; with both coordinates only
    // Pixels per inch, written as the X and Y resolution in inches; 72 when absent or not above 0.
    // The picture's print size, not a capture fact: written with a neutral identity too.
    std::optional<double> pixelsPerInch{};
};

// Writes 16-bit linear-light sRGB pixels as a linear DNG (LinearRaw, three 16-bit planes,
// Deflate-compressed tiles with the horizontal predictor) on libtiff, with its own EXIF and GPS
// directories. No state; any thread. A failure removes whatever was written at `output`.
class DNGWriter {
public:
    DNGWriter() = delete;

    struct Options {
        // Generic names ("Linear DNG", "Linear sRGB") and no EXIF of its own.
        bool neutralIdentity = false;
        // The pixels are a finished rendering: a straight tone curve and no black subtraction.
        bool finishedPicture = false;
    };

    // `pixels` holds rows `rowBytes` apart of 3 or 4 samples per pixel (red, green, blue and an
    // ignored fourth) in the machine's byte order. The error text when nothing was written; an
    // exception in the write is caught here and answered as an unknown error.
    static std::optional<std::string> writeLinearDNG(const void* pixels, int64_t byteCount, int64_t width,
                                                     int64_t height, int64_t rowBytes, int64_t samplesPerPixel,
                                                     const DNGExif& exif, Options options,
                                                     const std::filesystem::path& output);

    // While set, called at the start of every write once its file is open, with the file's path,
    // so that a test can hold a write or make it throw.
    static void setWriteHookForTesting(std::function<void(const std::filesystem::path& output)> hook);

    // An EXIF date and time as the writer puts it ("YYYY:MM:DD HH:MM:SS"): six numbers with a
    // colon or a space between each two that form a real date and time; none otherwise.
    static std::optional<std::string> exifDateTime(const std::string& text);
    // Degrees as the three rationals of a GPS coordinate: degrees, minutes, seconds × 100.
    struct DegreesMinutesSeconds {
        double degrees = 0;
        double minutes = 0;
        double seconds = 0;
    };
    static DegreesMinutesSeconds degreesMinutesSeconds(double value);
};

}  // namespace ovelmere
