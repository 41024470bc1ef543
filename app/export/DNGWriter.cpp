/*
 * Writes a 16-bit RGB bitmap as a tiled, compressed linear DNG through libtiff. The parameters are
 * checked before the output is touched; then come the main tags, the tiles and the main directory,
 * then the EXIF and GPS directories, and last the main directory again, now with their offsets. A
 * neutral identity leaves out the product name, the camera details and both extra directories.
 * libtiff's errors gather in a sink that belongs to the one write, and a reported error or a
 * failed step removes the output and returns a message. Writes share only the test hook, which a
 * mutex guards, and the log.
 */
#include "app/export/DNGWriter.h"

#include <tiffio.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/log/Logger.h"

namespace ovelmere {

namespace fs = std::filesystem;

namespace {

constexpr uint16_t kPhotometricLinearRaw = 34892;
// TIFF asks for tile sides that are multiples of 16.
constexpr uint32_t kTileSide = 256;
// Used when the EXIF data has no resolution, or one that is not positive.
constexpr double kDefaultPixelsPerInch = 72;

// DNG tags libtiff does not know by itself.
constexpr ttag_t kProfileName = 50936;
constexpr ttag_t kProfileToneCurve = 50940;
constexpr ttag_t kForwardMatrix1 = 50964;
constexpr ttag_t kDefaultBlackRender = 51110;

// The two numbers after FIELD_CUSTOM say whether the tag may change after writing starts and
// whether a count is passed. ProfileToneCurve and ForwardMatrix1 therefore take a count and an
// array, ProfileName just a string, and DefaultBlackRender one 32-bit value. TIFFSetField is
// variadic, so the compiler does not catch a call that disagrees with this table.
const TIFFFieldInfo kExtraFields[] = {
    {kProfileName, -1, -1, TIFF_ASCII, FIELD_CUSTOM, 1, 0, const_cast<char*>("ProfileName")},
    {kProfileToneCurve, -1, -1, TIFF_FLOAT, FIELD_CUSTOM, 1, 1, const_cast<char*>("ProfileToneCurve")},
    {kForwardMatrix1, -1, -1, TIFF_SRATIONAL, FIELD_CUSTOM, 1, 1, const_cast<char*>("ForwardMatrix1")},
    {kDefaultBlackRender, 1, 1, TIFF_LONG, FIELD_CUSTOM, 1, 0, const_cast<char*>("DefaultBlackRender")},
};

// Row by row, from XYZ to linear sRGB, the direction DNG defines for ColorMatrix1.
const float kColorMatrix1[9] = {3.2404542f, -1.5371385f, -0.4985314f, -0.969266f, 1.8760108f,
                                0.041556f,  0.0556434f,  -0.2040259f, 1.0572252f};
// Goes the other way, from balanced RGB to XYZ. Its rows add up to about 0.9642, 1.0000 and
// 0.8252, the D50 white, which is where DNG expects equal RGB values to land.
const float kForwardMatrix[9] = {0.4360747f, 0.3850649f, 0.1430804f, 0.2225045f, 0.7168786f,
                                 0.0606169f, 0.0139322f, 0.0971045f, 0.7141733f};

// The first error libtiff reports for one handle.
struct ErrorSink {
    // Kept apart from the text, so an error whose words were lost still makes the write fail.
    bool reported = false;
    std::string first{};  // empty also when its text could not be kept
};

int captureError(TIFF*, void* userData, const char*, const char* format, va_list arguments)
{
    // Called from libtiff's C code, also while a throwing write closes its file: nothing may
    // throw out of here.
    auto* sink = static_cast<ErrorSink*>(userData);
    // Only the first error is kept; later ones are often just its consequences.
    if (!sink->reported) {
        sink->reported = true;
        char text[512];
        // A longer message is cut to 511 characters and still ends in a null.
        std::vsnprintf(text, sizeof text, format, arguments);
        try {
            sink->first = text;
        } catch (...) {
        }
    }
    // Nonzero tells libtiff the error is handled, so its global handler does not print it as well.
    return 1;
}

const platform::Logger& writerLog()
{
    static const platform::Logger log(std::string(platform::kAppLogSubsystem), "DNGWriter");
    return log;
}

// An empty string counts as absent, so no empty tag is written for it.
bool present(const std::optional<std::string>& text)
{
    return text && !text->empty();
}

bool validParameters(const void* pixels, int64_t byteCount, int64_t width, int64_t height, int64_t rowBytes,
                     int64_t samplesPerPixel)
{
    if (!pixels || width < 1 || height < 1 || byteCount < 1 || rowBytes < 1)
        return false;
    // Both sides must fit in 32 bits, because writeLinearDNG casts them to uint32_t.
    if (width >= (int64_t{1} << 32) || height >= (int64_t{1} << 32))
        return false;
    if (samplesPerPixel != 3 && samplesPerPixel != 4)
        return false;
    const int64_t pixelRow = width * samplesPerPixel * 2;  // width < 2^32: no overflow
    if (rowBytes < pixelRow)
        return false;
    // The last row needs its pixels but not its padding. With 100 pixels of 3 samples, 10 rows and
    // 640 bytes a row, pixelRow is 600 and the buffer needs 9 * 640 + 600 = 6360 bytes, not 6400.
    int64_t span = 0;
    if (__builtin_mul_overflow(height - 1, rowBytes, &span) || __builtin_add_overflow(span, pixelRow, &span))
        return false;
    return byteCount >= span;
}

}  // namespace

// Reads a loosely written date and returns it padded: "2024:3:5 7:08:09" becomes "2024:03:05
// 07:08:09". Dashes, fractions of a second and time zones are refused, as are dates that do not
// exist.
std::optional<std::string> DNGWriter::exifDateTime(const std::string& text)
{
    // Six numbers with a colon or a space between each two, and nothing after the seconds.
    int numbers[6] = {};
    size_t position = 0;
    for (int index = 0; index < 6; ++index) {
        if (index > 0) {
            if (position >= text.size() || (text[position] != ':' && text[position] != ' '))
                return std::nullopt;
            ++position;
        }
        const size_t start = position;
        while (position < text.size() && std::isdigit(static_cast<unsigned char>(text[position])))
            ++position;
        // At most four digits a number, which keeps std::stoi within range and the year within its
        // four places.
        if (position == start || position - start > 4)
            return std::nullopt;
        numbers[index] = std::stoi(text.substr(start, position - start));
    }
    if (position != text.size())
        return std::nullopt;
    const int year = numbers[0], month = numbers[1], day = numbers[2];
    if (year < 1 || month < 1 || month > 12 || day < 1)
        return std::nullopt;
    static const int kDaysInMonth[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    // Adds the leap day to February: 2024:02:29 passes, 2023:02:29 and 1900:02:29 do not.
    if (day > kDaysInMonth[month - 1] + (month == 2 && leap ? 1 : 0))
        return std::nullopt;
    if (numbers[3] > 23 || numbers[4] > 59 || numbers[5] > 59)
        return std::nullopt;
    char written[80];  // room for any int, so the compiler sees no truncation; the text is 19 characters
    std::snprintf(written, sizeof written, "%04d:%02d:%02d %02d:%02d:%02d", year, month, day, numbers[3], numbers[4],
                  numbers[5]);
    return std::string(written);
}

// Drops the sign, which the caller writes as the hemisphere letter. For -33.8568 the degrees are
// 33, the rest 0.8568 * 60 = 51.408 gives 51 minutes, and 0.408 * 60 gives 24.48 seconds, rounded
// to hundredths.
DNGWriter::DegreesMinutesSeconds DNGWriter::degreesMinutesSeconds(double value)
{
    const double v = std::fabs(value);
    const double degrees = std::floor(v);
    const double minutesExact = (v - degrees) * 60;
    const double minutes = std::floor(minutesExact);
    const double seconds = std::round((minutesExact - minutes) * 60 * 100) / 100;
    return {degrees, minutes, seconds};
}

namespace {

// Guards writeHook, which a test may set while another thread is writing.
std::mutex writeHookMutex;
std::function<void(const fs::path&)> writeHook;

// Closes the file on every way out of a write, an exception's included.
struct TiffCloser {
    void operator()(TIFF* tif) const { TIFFClose(tif); }
};

// The pixels of one write, as validated.
struct Picture {
    // Borrowed from the caller, whose buffer must stay alive until the write returns.
    const uint8_t* bytes = nullptr;
    uint32_t width = 0;
    uint32_t height = 0;
    // May be more than the pixels need; the padding at the end of a row is passed over.
    int64_t rowBytes = 0;
    // 3 or 4; a fourth sample is not written.
    int64_t samplesPerPixel = 0;
};

// Runs before the tiles, since these tags fix their size, sample format and compression. The
// results of TIFFSetField are not looked at here: an error that libtiff reports reaches the sink,
// and writeLinearDNG fails on it afterwards.
void setMainTags(TIFF* tif, const Picture& picture, const DNGExif& exif, DNGWriter::Options options)
{
    const bool writeExif = !options.neutralIdentity;
    // Needs both coordinates; with one missing, the altitude is left out as well.
    const bool writeGps = writeExif && exif.gpsLatitude && exif.gpsLongitude;
    static const uint8_t version[4] = {1, 7, 1, 0};
    // The oldest DNG version whose readers may open the file.
    static const uint8_t backward[4] = {1, 4, 0, 0};
    static const float neutral[3] = {1, 1, 1};
    static const float black[3] = {0, 0, 0};
    // With black at 0, the samples use the whole 16-bit range.
    static const uint32_t white[3] = {65535, 65535, 65535};
    static const uint16_t repeat[2] = {1, 1};
    static const float scale[2] = {1, 1};
    static const float origin[2] = {0, 0};
    const float cropSize[2] = {static_cast<float>(picture.width), static_cast<float>(picture.height)};

    TIFFSetField(tif, TIFFTAG_SUBFILETYPE, 0);
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, picture.width);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, picture.height);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 16);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 3);
    TIFFSetField(tif, TIFFTAG_SAMPLEFORMAT, SAMPLEFORMAT_UINT);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, kPhotometricLinearRaw);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    // Has to come before the predictor, a tag libtiff knows only once a codec that supports it is
    // chosen. The predictor stores differences between neighbouring pixels, which usually deflate
    // better.
    TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_ADOBE_DEFLATE);
    TIFFSetField(tif, TIFFTAG_PREDICTOR, PREDICTOR_HORIZONTAL);
    TIFFSetField(tif, TIFFTAG_TILEWIDTH, kTileSide);
    TIFFSetField(tif, TIFFTAG_TILELENGTH, kTileSide);
    TIFFSetField(tif, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT);
    const double pixelsPerInch =
        exif.pixelsPerInch && *exif.pixelsPerInch > 0 ? *exif.pixelsPerInch : kDefaultPixelsPerInch;
    TIFFSetField(tif, TIFFTAG_XRESOLUTION, pixelsPerInch);
    TIFFSetField(tif, TIFFTAG_YRESOLUTION, pixelsPerInch);
    TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
    if (writeExif) {
        // The product's name, like the model and profile names; a neutral identity names nothing.
        TIFFSetField(tif, TIFFTAG_SOFTWARE, "Ovelmere");
        if (present(exif.make))
            TIFFSetField(tif, TIFFTAG_MAKE, exif.make->c_str());
        if (present(exif.model))
            TIFFSetField(tif, TIFFTAG_MODEL, exif.model->c_str());
        if (present(exif.artist))
            TIFFSetField(tif, TIFFTAG_ARTIST, exif.artist->c_str());
        if (present(exif.copyright))
            TIFFSetField(tif, TIFFTAG_COPYRIGHT, exif.copyright->c_str());
    }
    TIFFSetField(tif, TIFFTAG_DNGVERSION, version);
    TIFFSetField(tif, TIFFTAG_DNGBACKWARDVERSION, backward);
    TIFFSetField(tif, TIFFTAG_UNIQUECAMERAMODEL, options.neutralIdentity ? "Linear DNG" : "Ovelmere Linear DNG");
    TIFFSetField(tif, TIFFTAG_BLACKLEVELREPEATDIM, repeat);
    TIFFSetField(tif, TIFFTAG_BLACKLEVEL, 3, black);
    TIFFSetField(tif, TIFFTAG_WHITELEVEL, 3, white);
    TIFFSetField(tif, TIFFTAG_DEFAULTSCALE, scale);
    TIFFSetField(tif, TIFFTAG_DEFAULTCROPORIGIN, origin);
    TIFFSetField(tif, TIFFTAG_DEFAULTCROPSIZE, cropSize);
    TIFFSetField(tif, TIFFTAG_BESTQUALITYSCALE, 1.0);
    TIFFSetField(tif, TIFFTAG_COLORMATRIX1, 9, kColorMatrix1);
    // 21 is the EXIF light source code for D65, the white point of sRGB.
    TIFFSetField(tif, TIFFTAG_CALIBRATIONILLUMINANT1, 21);
    TIFFSetField(tif, kForwardMatrix1, 9, kForwardMatrix);
    // Equal values tell a raw converter that the channels are already balanced.
    TIFFSetField(tif, TIFFTAG_ASSHOTNEUTRAL, 3, neutral);
    TIFFSetField(tif, TIFFTAG_BASELINEEXPOSURE, 0.0);
    TIFFSetField(tif, TIFFTAG_BASELINENOISE, 1.0);
    TIFFSetField(tif, TIFFTAG_BASELINESHARPNESS, 1.0);
    TIFFSetField(tif, kProfileName, options.neutralIdentity ? "Linear sRGB" : "Ovelmere Linear sRGB");
    // A finished picture should open looking as it does: the curve's two points, (0,0) and (1,1),
    // make a straight line, and the black render value asks the converter not to darken the blacks
    // by itself.
    if (options.finishedPicture) {
        static const float curve[4] = {0, 0, 1, 1};
        TIFFSetField(tif, kProfileToneCurve, 4, curve);
        TIFFSetField(tif, kDefaultBlackRender, 1u);
    }
    // Zero holds the place until writeExifAndGps knows the real offset. The 64-bit type matters,
    // because libtiff reads that width from the variadic arguments.
    if (writeExif)
        TIFFSetField(tif, TIFFTAG_EXIFIFD, uint64_t{0});
    if (writeGps)
        TIFFSetField(tif, TIFFTAG_GPSIFD, uint64_t{0});
}

// The three planes in tiles, and the main directory; false when libtiff failed.
bool writeTiles(TIFF* tif, const Picture& picture)
{
    // One buffer serves every tile: 256 * 256 * 3 = 196608 samples, or 393216 bytes.
    std::vector<uint16_t> tile(static_cast<size_t>(kTileSide) * kTileSide * 3);
    for (uint32_t top = 0; top < picture.height; top += kTileSide) {
        for (uint32_t left = 0; left < picture.width; left += kTileSide) {
            // Tiles at the right and bottom edges are only partly filled, and without this they
            // would keep pixels of the tile before. In a picture 300 wide, the second tile gets 44
            // columns and the other 212 stay zero.
            std::fill(tile.begin(), tile.end(), 0);
            const uint32_t rows = std::min(kTileSide, picture.height - top);
            const uint32_t columns = std::min(kTileSide, picture.width - left);
            for (uint32_t row = 0; row < rows; ++row) {
                // The offset is computed in size_t, as 32 bits would overflow on large pictures.
                // With 2400 bytes a row and 4 samples, row 1 of the tile at top 256, left 256
                // starts at 257 * 2400 + 256 * 8 = 618848.
                const uint8_t* line = picture.bytes +
                                      static_cast<size_t>(top + row) * static_cast<size_t>(picture.rowBytes) +
                                      static_cast<size_t>(left) * static_cast<size_t>(picture.samplesPerPixel) * 2;
                // Rows inside a tile are a full 256 pixels apart, also where the picture fills
                // fewer columns.
                uint16_t* into = tile.data() + static_cast<size_t>(row) * kTileSide * 3;
                // Copies 6 bytes a pixel, its first three samples. memcpy also allows a source
                // that is not aligned for 16-bit reads.
                for (uint32_t column = 0; column < columns; ++column)
                    std::memcpy(into + column * 3, line + static_cast<size_t>(column) * picture.samplesPerPixel * 2, 6);
            }
            if (TIFFWriteEncodedTile(tif, TIFFComputeTile(tif, left, top, 0, 0), tile.data(),
                                     static_cast<tmsize_t>(tile.size() * sizeof(uint16_t))) < 0)
                return false;
        }
    }
    return TIFFWriteDirectory(tif) != 0;
}

// The EXIF and GPS directories, and the main directory rewritten to point at them; false when
// libtiff failed.
bool writeExifAndGps(TIFF* tif, const DNGExif& exif, DNGWriter::Options options)
{
    const bool writeExif = !options.neutralIdentity;
    const bool writeGps = writeExif && exif.gpsLatitude && exif.gpsLongitude;
    uint64_t exifOffset = 0;
    uint64_t gpsOffset = 0;
    if (writeExif) {
        // Replaces the directory held in the handle, so the main one must already be in the file.
        TIFFCreateEXIFDirectory(tif);
        TIFFSetField(tif, EXIFTAG_EXIFVERSION, "0231");
        if (present(exif.lensModel))
            TIFFSetField(tif, EXIFTAG_LENSMODEL, exif.lensModel->c_str());
        // A date that exifDateTime refuses leaves the tag out; the write itself goes on.
        if (const std::optional<std::string> taken =
                present(exif.dateTimeOriginal) ? DNGWriter::exifDateTime(*exif.dateTimeOriginal) : std::nullopt)
            TIFFSetField(tif, EXIFTAG_DATETIMEORIGINAL, taken->c_str());
        if (exif.iso && *exif.iso != 0) {
            // The tag is SHORT; EXIF writes 65535 for any higher sensitivity.
            const uint16_t iso = static_cast<uint16_t>(std::clamp(*exif.iso, 0.0, 65535.0));
            TIFFSetField(tif, EXIFTAG_ISOSPEEDRATINGS, 1, &iso);
        }
        // Zero or negative here means the value is unknown, so the tag is left out, as with the
        // aperture and focal length below.
        if (exif.exposureTime && *exif.exposureTime > 0)
            TIFFSetField(tif, EXIFTAG_EXPOSURETIME, *exif.exposureTime);
        if (exif.fNumber && *exif.fNumber > 0)
            TIFFSetField(tif, EXIFTAG_FNUMBER, *exif.fNumber);
        if (exif.focalLength && *exif.focalLength > 0)
            TIFFSetField(tif, EXIFTAG_FOCALLENGTH, *exif.focalLength);
        // Hands back where the directory landed, for the main directory to point at.
        if (!TIFFWriteCustomDirectory(tif, &exifOffset))
            return false;
    }
    if (writeGps) {
        TIFFCreateGPSDirectory(tif);
        static const uint8_t gpsVersion[4] = {2, 2, 0, 0};
        TIFFSetField(tif, GPSTAG_VERSIONID, gpsVersion);
        const DNGWriter::DegreesMinutesSeconds latitude = DNGWriter::degreesMinutesSeconds(*exif.gpsLatitude);
        const DNGWriter::DegreesMinutesSeconds longitude = DNGWriter::degreesMinutesSeconds(*exif.gpsLongitude);
        const double latitudeValues[3] = {latitude.degrees, latitude.minutes, latitude.seconds};
        const double longitudeValues[3] = {longitude.degrees, longitude.minutes, longitude.seconds};
        // Carries the sign that degreesMinutesSeconds dropped: -33.8568 is written as S with 33,
        // 51, 24.48. Zero counts as north, and below as east.
        TIFFSetField(tif, GPSTAG_LATITUDEREF, *exif.gpsLatitude >= 0 ? "N" : "S");
        TIFFSetField(tif, GPSTAG_LATITUDE, latitudeValues);
        TIFFSetField(tif, GPSTAG_LONGITUDEREF, *exif.gpsLongitude >= 0 ? "E" : "W");
        TIFFSetField(tif, GPSTAG_LONGITUDE, longitudeValues);
        if (exif.gpsAltitude) {
            // 1 means below sea level, so -12.5 is stored as reference 1 with a height of 12.5.
            const uint8_t reference = *exif.gpsAltitude < 0 ? 1 : 0;
            TIFFSetField(tif, GPSTAG_ALTITUDEREF, reference);
            TIFFSetField(tif, GPSTAG_ALTITUDE, std::fabs(*exif.gpsAltitude));
        }
        if (!TIFFWriteCustomDirectory(tif, &gpsOffset))
            return false;
    }
    // With a neutral identity no offsets are waiting, and the main directory already written is
    // final.
    if (!writeExif && !writeGps)
        return true;
    // Point the main directory at the two written above.
    TIFFSetDirectory(tif, 0);
    if (writeExif)
        TIFFSetField(tif, TIFFTAG_EXIFIFD, exifOffset);
    if (writeGps)
        TIFFSetField(tif, TIFFTAG_GPSIFD, gpsOffset);
    // Writes the main directory a second time, now with the real offsets in place of the zeros.
    return TIFFWriteDirectory(tif) != 0;
}

}  // namespace

// The hook is called with the output path once the file is open and before any tag is set; an
// empty function removes it.
void DNGWriter::setWriteHookForTesting(std::function<void(const fs::path& output)> hook)
{
    const std::lock_guard lock(writeHookMutex);
    writeHook = std::move(hook);
}

// Returns nothing on success and a message for the user on failure. An output file that already
// exists is replaced.
std::optional<std::string> DNGWriter::writeLinearDNG(const void* pixels, int64_t byteCount, int64_t width,
                                                     int64_t height, int64_t rowBytes, int64_t samplesPerPixel,
                                                     const DNGExif& exif, Options options, const fs::path& output)
{
    // Checked before the file is opened, so bad parameters leave an existing output untouched.
    if (!validParameters(pixels, byteCount, width, height, rowBytes, samplesPerPixel))
        return "Invalid bitmap parameters for the DNG writer.";

    // libtiff keeps this address for the life of the handle, so the sink is declared before the
    // file and outlives it.
    ErrorSink sink;
    TIFFOpenOptions* openOptions = TIFFOpenOptionsAlloc();
    // Set on the open options rather than after opening, so errors from the open itself are caught
    // too.
    TIFFOpenOptionsSetErrorHandlerExtR(openOptions, captureError, &sink);
    TIFF* tif = TIFFOpenExt(output.c_str(), "w", openOptions);
    TIFFOpenOptionsFree(openOptions);
    // Called only when no file was opened or after it was closed, so nothing writes to the path
    // once it is removed.
    auto failed = [&](int code) -> std::optional<std::string> {
        std::error_code ignored;
        fs::remove(output, ignored);
        // libtiff's own words go to the log; the caller's text names only the code.
        if (!sink.first.empty())
            writerLog().error("Writing the linear DNG '" + output.string() + "' failed: " + sink.first);
        return "The DNG writer failed (SDK error " + std::to_string(code) + ").";
    };
    if (!tif)
        return failed(100008);

    bool written = false;
    try {
        // Closes the file at the end of the try block, before the sink is read below.
        const std::unique_ptr<TIFF, TiffCloser> file(tif);
        // The extra tags must be registered before setMainTags uses them, or libtiff rejects them
        // as unknown.
        TIFFMergeFieldInfo(tif, kExtraFields, sizeof kExtraFields / sizeof kExtraFields[0]);
        std::function<void(const fs::path&)> hook;
        {
            const std::lock_guard lock(writeHookMutex);
            // Copied, so the hook runs without the lock and may itself set another hook. If it
            // throws, the write ends in the catch below like any other exception.
            hook = writeHook;
        }
        if (hook)
            hook(output);
        const Picture picture{.bytes = static_cast<const uint8_t*>(pixels),
                              .width = static_cast<uint32_t>(width),
                              .height = static_cast<uint32_t>(height),
                              .rowBytes = rowBytes,
                              .samplesPerPixel = samplesPerPixel};
        setMainTags(tif, picture, exif, options);
        // The order matters: the tiles and the main directory have to be in the file before the
        // other directories replace the current one.
        written = writeTiles(tif, picture) && writeExifAndGps(tif, exif, options);
    } catch (...) {
        // An allocation that failed, say: the file is closed by now, and what it holds goes.
        std::error_code ignored;
        fs::remove(output, ignored);
        return "The DNG writer failed with an unknown error.";
    }
    // Closing may still flush data and report an error, so the sink is asked even when each step
    // succeeded.
    if (!written || sink.reported)
        return failed(100000);
    return std::nullopt;
}

}  // namespace ovelmere
