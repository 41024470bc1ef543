/*
 * Builds image property dictionaries in memory, turns them into label values and checks which
 * fields are filled, converted or left absent. A value of the wrong kind or range leaves its field
 * empty instead of failing the whole read, and creator has a second source to fall back on. The
 * closing tests cover the scan's remaining-time texts and the saved throughput, which is kept in a
 * preferences file inside a temporary folder.
 */
#include "app/scan/reading/PhotoLabelValues.h"

#include <cmath>

#include <gtest/gtest.h>

#include "app/scan/service/ScanThroughput.h"
#include "platform/imageio/ImagePropertyKeys.h"
#include "platform/testing/TempDir.h"

namespace ovelmere {
namespace {

using namespace ovelmere::platform;

// Puts the values under the GPS group's key, where fromProperties looks for a position.
PropertyDictionary gps(PropertyDictionary values)
{
    return {{kImagePropertyGPSDictionary, PropertyValue(std::move(values))}};
}

TEST(PhotoLabelValues, ReadsEveryFieldFromItsGroup)
{
    // Two fields have a choice to make: creator has both Artist and Byline and must take Ada from
    // the TIFF group, and the ISO list 100, 200 must give its first entry.
    const PropertyDictionary properties{
        {kImagePropertyPixelWidth, 4000},
        {kImagePropertyPixelHeight, 3000},
        {kImagePropertyColorModel, "RGB"},
        {kImagePropertyDepth, 8},
        {kImagePropertyTIFFDictionary, PropertyDictionary{{kImagePropertyTIFFMake, "Quenmoor"},
                                                            {kImagePropertyTIFFModel, "QX-7"},
                                                            {kImagePropertyTIFFCopyright, "(c) A"},
                                                            {kImagePropertyTIFFArtist, "Ada"}}},
        {kImagePropertyExifDictionary,
         PropertyDictionary{{kImagePropertyExifLensModel, "50mm"},
                            {kImagePropertyExifFocalLength, 50.0},
                            {kImagePropertyExifFNumber, 2.8},
                            {kImagePropertyExifExposureTime, 0.004},
                            {kImagePropertyExifISOSpeedRatings, PropertyArray{100, 200}},
                            {kImagePropertyExifDateTimeOriginal, "2024:05:06 07:08:09"}}},
        {kImagePropertyIPTCDictionary, PropertyDictionary{{kImagePropertyIPTCCaptionAbstract, "Harbour"},
                                                            {kImagePropertyIPTCByline, "Ben"}}},
    };
    const PhotoLabelValues values = PhotoLabelValues::fromProperties(properties);
    // Comparing the whole struct also catches a field that is filled when it should not be.
    EXPECT_EQ(values, (PhotoLabelValues{.pixelWidth = 4000, .pixelHeight = 3000, .colorSpace = "RGB", .bitDepth = 8,
                                        .cameraMake = "Quenmoor", .cameraModel = "QX-7", .lensModel = "50mm",
                                        .focalLength = 50.0, .aperture = 2.8, .shutterSpeed = 0.004, .iso = 100,
                                        .captureDatetime = "2024:05:06 07:08:09", .copyright = "(c) A",
                                        .creator = "Ada", .description = "Harbour"}));
    EXPECT_EQ(PhotoLabelValues::fromProperties({}), PhotoLabelValues{});
}

TEST(PhotoLabelValues, TextsReachTheCatalogueAsUtf8)
{
    // Older cameras and tools write single-byte text; the catalogue takes only UTF-8.
    const PropertyDictionary properties{
        {kImagePropertyTIFFDictionary, PropertyDictionary{{kImagePropertyTIFFMake, "Quenmoor"},
                                                            {kImagePropertyTIFFModel, "QX-7 \xC3\xA9"},
                                                            {kImagePropertyTIFFCopyright, "\xA9 2004 Ada"},
                                                            {kImagePropertyTIFFArtist, "Jos\xE9"}}},
        {kImagePropertyIPTCDictionary, PropertyDictionary{{kImagePropertyIPTCCaptionAbstract, "\xED\xA0\x80"}}},
    };
    // Text that is not valid UTF-8 is read one byte per character and re-encoded: 0xA9 becomes C2
    // A9 and 0xE9 becomes C3 A9. The model is already valid, and converting it again would garble
    // its last letter.
    const PhotoLabelValues values = PhotoLabelValues::fromProperties(properties);
    EXPECT_EQ(values.cameraMake, "Quenmoor");
    EXPECT_EQ(values.cameraModel, "QX-7 \xC3\xA9") << "UTF-8 stands as it is";
    EXPECT_EQ(values.copyright, "\xC2\xA9 2004 Ada");
    EXPECT_EQ(values.creator, "Jos\xC3\xA9");
    // ED A0 80 has the shape of a three-byte sequence but encodes the surrogate U+D800, which
    // UTF-8 forbids. So each byte is converted by itself, giving six bytes.
    EXPECT_EQ(values.description, "\xC3\xAD\xC2\xA0\xC2\x80") << "an encoded surrogate is not UTF-8";
}

TEST(PhotoLabelValues, KindsAndRangesThatLeaveAFieldAbsent)
{
    struct Case { const char* name; PropertyValue width; std::optional<uint32_t> expected; };
    // A width is accepted from 0 to 4294967295, and zero counts as present. 4294967296 is 2 to the
    // power 32 and would wrap to 0 if it were narrowed before the range check; a fraction is not
    // rounded and text is not parsed.
    const Case widths[] = {{"zero", 0, 0u}, {"negative", -1, std::nullopt}, {"too large", int64_t(4294967296), std::nullopt},
                           {"largest", int64_t(4294967295), 4294967295u}, {"fraction", 12.5, std::nullopt},
                           {"text", "12", std::nullopt}};
    for (const Case& c : widths) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(PhotoLabelValues::fromProperties({{kImagePropertyPixelWidth, c.width}}).pixelWidth, c.expected);
    }
    auto iso = [](PropertyValue value) {
        return PhotoLabelValues::fromProperties(
                   {{kImagePropertyExifDictionary, PropertyDictionary{{kImagePropertyExifISOSpeedRatings, value}}}})
            .iso;
    };
    EXPECT_EQ(iso(PropertyArray{}), std::nullopt);
    EXPECT_EQ(iso(100), std::nullopt) << "a plain number is not the list the key holds";
    // Only the first entry counts: a negative one leaves the field absent and does not move on to
    // 200.
    EXPECT_EQ(iso(PropertyArray{-5, 200}), std::nullopt);

    // A number where text belongs, and a group that is not a dictionary.
    const PhotoLabelValues mixed = PhotoLabelValues::fromProperties(
        {{kImagePropertyTIFFDictionary, PropertyDictionary{{kImagePropertyTIFFArtist, 7}}},
         {kImagePropertyIPTCDictionary, PropertyDictionary{{kImagePropertyIPTCByline, "Ben"}}},
         {kImagePropertyExifDictionary, "not a group"}});
    // Artist holds the number 7, which is not text, so creator falls back to the IPTC byline.
    EXPECT_EQ(mixed.creator, "Ben");
    EXPECT_EQ(mixed.lensModel, std::nullopt);
    // A list of names is not text either, and unlike the ISO list its first entry is not taken.
    EXPECT_EQ(PhotoLabelValues::fromProperties(
                  {{kImagePropertyIPTCDictionary, PropertyDictionary{{kImagePropertyIPTCByline, PropertyArray{"A", "B"}}}}})
                  .creator,
              std::nullopt);
}

TEST(PhotoLabelValues, PositionFollowsItsReferences)
{
    struct Case { const char* name; PropertyDictionary group; GpsCoordinates expected; };
    // The reference sets the sign and does not flip it: -12.5 with S stays -12.5, where plain
    // negation would give +12.5. Letters match in upper case only. Altitude is negative for the
    // numbers 1 and 3, and a reference given as text is ignored. Without a value, a reference
    // yields nothing.
    const Case cases[] = {
        {"south", {{"Latitude", 12.5}, {"LatitudeRef", "S"}}, {.latitude = -12.5}},
        {"already negative", {{"Latitude", -12.5}, {"LatitudeRef", "S"}}, {.latitude = -12.5}},
        {"lower-case s is north", {{"Latitude", 12.5}, {"LatitudeRef", "s"}}, {.latitude = 12.5}},
        {"zero stays zero", {{"Latitude", 0.0}, {"LatitudeRef", "S"}}, {.latitude = 0.0}},
        {"west", {{"Longitude", 3.2}, {"LongitudeRef", "W"}}, {.longitude = -3.2}},
        {"east", {{"Longitude", 3.2}, {"LongitudeRef", "E"}}, {.longitude = 3.2}},
        {"below 1", {{"Altitude", 40.0}, {"AltitudeRef", 1}}, {.altitude = -40.0}},
        {"below 3", {{"Altitude", 40.0}, {"AltitudeRef", 3}}, {.altitude = -40.0}},
        {"above 2", {{"Altitude", 40.0}, {"AltitudeRef", 2}}, {.altitude = 40.0}},
        {"reference as text", {{"Altitude", 40.0}, {"AltitudeRef", "1"}}, {.altitude = 40.0}},
        {"reference alone", {{"LatitudeRef", "S"}}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const PhotoLabelValues values = PhotoLabelValues::fromProperties(gps(c.group));
        // All three coordinates are compared, so a row that sets one also proves the other two
        // absent.
        EXPECT_EQ((GpsCoordinates{values.gpsLatitude, values.gpsLongitude, values.gpsAltitude}), c.expected);
    }
}

TEST(ScanThroughput, RemainingTimeTexts)
{
    struct Case { double seconds; const char* longForm; const char* shortForm; };
    // Times round up, so an estimate is not too short: 60.5 s is just over one minute and gives 2,
    // and 5400.5 s is 1.5001 hours and gives 1.6. Minutes run up to and including 5400 s. NaN,
    // negative and infinite times share the shortest text.
    const Case cases[] = {
        {45, "under a minute", "under a minute"}, {60, "under a minute", "under a minute"},
        {60.5, "about 2 minutes", "about 2 min"}, {600, "about 10 minutes", "about 10 min"},
        {5400, "about 90 minutes", "about 90 min"}, {5400.5, "about 1.6 hours", "about 1.6 h"},
        {7200, "about 2.0 hours", "about 2.0 h"}, {NAN, "under a minute", "under a minute"},
        {-3, "under a minute", "under a minute"}, {INFINITY, "under a minute", "under a minute"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.seconds);
        EXPECT_EQ(remainingTimeText(c.seconds, true), c.longForm);
        EXPECT_EQ(remainingTimeText(c.seconds, false), c.shortForm);
    }
}

TEST(ScanThroughput, RemembersOnlyLongPassesAndSmoothsThem)
{
    ovelmere::testing::TempDir dir;
    Preferences preferences(dir / "preferences.json");
    EXPECT_EQ(savedThroughputFilesPerSecond(preferences), std::nullopt);
    // Each of these three calls breaks one condition, in turn too few files, too short a time and
    // a time that is not a number, and none may store anything.
    recordScanThroughput(preferences, 199, 10);
    recordScanThroughput(preferences, 1000, 4.9);
    recordScanThroughput(preferences, 1000, NAN);
    EXPECT_EQ(savedThroughputFilesPerSecond(preferences), std::nullopt);
    // With nothing saved yet, the first accepted pass is stored unsmoothed: 1000 files in 10 s is
    // 100 per second.
    recordScanThroughput(preferences, 1000, 10);
    EXPECT_EQ(savedThroughputFilesPerSecond(preferences), 100.0);
    recordScanThroughput(preferences, 2000, 10);
    // The new pass ran at 200 per second and weighs 0.3 against 0.7 for the saved 100, giving 60 +
    // 70 = 130.
    EXPECT_DOUBLE_EQ(*savedThroughputFilesPerSecond(preferences), 0.3 * 200 + 0.7 * 100);
    // These values are written past recordScanThroughput, so the reading side must itself treat
    // zero or less as nothing saved.
    for (double stored : {0.0, -5.0}) {
        preferences.setDouble(kScanThroughputPreference, stored);
        EXPECT_EQ(savedThroughputFilesPerSecond(preferences), std::nullopt);
    }
    preferences.setDouble(kScanThroughputPreference, 12.5);
    EXPECT_EQ(savedThroughputFilesPerSecond(preferences), 12.5);
}

}  // namespace
}  // namespace ovelmere
