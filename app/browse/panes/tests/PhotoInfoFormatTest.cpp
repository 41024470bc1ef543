/*
 * Table-driven checks pin the exact text that the photo info formatters return for exposure,
 * video, audio, size and date values. Each row pairs an input with its expected string, and a
 * value that is missing or cannot be shown is expected as kAbsent. The first test calls formatters
 * whose expected texts are fixed literals. The size and date tests replace Qt's process-wide
 * default locale, because those formatters receive no locale argument, and put the earlier one
 * back before they end.
 */
#include "app/browse/panes/PhotoInfoFormat.h"

#include <cmath>
#include <limits>

#include <QDateTime>
#include <QLocale>
#include <gtest/gtest.h>

using namespace ovelmere;
using namespace ovelmere::photoinfo;

namespace {

// Non-finite inputs for the focal length and aperture rows, which must give kAbsent rather than a
// printed "inf" or "nan".
const double kInfinity = std::numeric_limits<double>::infinity();
const double kNaN = std::numeric_limits<double>::quiet_NaN();

// Fills only the four audio fields and leaves the rest of VideoDetails at its defaults. The
// optional flag has three states that the rows tell apart: with codec "aac", false gives "None",
// while nullopt still lets the codec through as "AAC".
coreapi::VideoDetails audio(std::optional<bool> has, std::optional<std::string> codec, std::optional<int32_t> channels,
                            std::optional<int32_t> rate)
{
    coreapi::VideoDetails details;
    details.hasAudio = has;
    details.audioCodec = std::move(codec);
    details.audioChannels = channels;
    details.audioSampleRate = rate;
    return details;
}

}  // namespace

TEST(PhotoInfoFormat, ValueTexts)
{
    struct Case {
        const char* what;
        QString shown;
        QString expected;
    };
    // Every formatter runs while this array is being built, before the first comparison. Several
    // rows sit on rounding edges. Shutter 0.3 has the reciprocal 3.33, shown as 1/3. Duration
    // 3599.5 rounds to 3600 seconds before it is split, giving 1:00:00 and not 59:60. Bitrate
    // 999,999 stays in kbps and shows 1000, so the unit follows the raw value, not the rounded
    // one. Frame rates keep at most two decimals and drop trailing zeros, so 60.004 becomes 60.
    const Case cases[] = {
        {"shutter 0.004", shutterText(0.004), QStringLiteral("1/250 s")},
        {"shutter 1/3", shutterText(0.3333), QStringLiteral("1/3 s")},
        {"shutter 0.3", shutterText(0.3), QStringLiteral("1/3 s")},
        {"shutter 1", shutterText(1.0), QStringLiteral("1.0 s")},
        {"shutter 2.5", shutterText(2.5), QStringLiteral("2.5 s")},
        {"shutter 0", shutterText(0.0), kAbsent},
        {"shutter negative", shutterText(-1.0), kAbsent},
        {"shutter absent", shutterText(std::nullopt), kAbsent},
        {"shutter tiny", shutterText(1e-300), kAbsent},
        {"focal infinite", focalLengthText(kInfinity), kAbsent},
        {"focal 50", focalLengthText(50.0), QStringLiteral("50.0 mm")},
        {"aperture NaN", apertureText(kNaN), kAbsent},
        {"aperture 2.8", apertureText(2.8), QStringLiteral("f/2.8")},
        {"duration 3599.4", durationText(3599.4), QStringLiteral("59:59")},
        {"duration 3599.5", durationText(3599.5), QStringLiteral("1:00:00")},
        {"duration 0", durationText(0.0), QStringLiteral("0:00")},
        {"duration 125", durationText(125.0), QStringLiteral("2:05")},
        {"duration 59.5", durationText(59.5), QStringLiteral("1:00")},
        {"duration 3725", durationText(3725.0), QStringLiteral("1:02:05")},
        {"duration negative", durationText(-1.0), kAbsent},
        {"duration huge", durationText(1e300), kAbsent},
        {"frame rate 59.94", frameRateText(59.94), QStringLiteral("59.94 fps")},
        {"frame rate 60.004", frameRateText(60.004), QStringLiteral("60 fps")},
        {"frame rate 29.995", frameRateText(29.995), QStringLiteral("30 fps")},
        {"frame rate 23.976", frameRateText(23.976), QStringLiteral("23.98 fps")},
        {"bitrate 1,000,000", bitrateText(1'000'000), QStringLiteral("1.0 Mbps")},
        {"bitrate 999,999", bitrateText(999'999), QStringLiteral("1000 kbps")},
        {"bitrate 12,345,678", bitrateText(12'345'678), QStringLiteral("12.3 Mbps")},
        {"bitrate 0", bitrateText(0), kAbsent},
        {"codec HEVC", codecText(std::string("HEVC"), 10u), QStringLiteral("HEVC (H.265) \u00B7 10-bit")},
        {"codec vp09", codecText(std::string("vp09"), std::nullopt), QStringLiteral("VP09")},
        {"codec bit depth 0", codecText(std::string("h264"), 0u), QStringLiteral("H.264")},
        {"codec empty", codecText(std::string(""), 8u), kAbsent},
        {"range bt709", dynamicRangeText(std::string("bt709"), std::nullopt), QStringLiteral("SDR")},
        {"range profile 5", dynamicRangeText(std::nullopt, 5), QStringLiteral("Dolby Vision (Profile 5)")},
        {"range HLG", dynamicRangeText(std::string("ARIB-STD-B67"), std::nullopt), QStringLiteral("HLG")},
        {"range PQ + DV", dynamicRangeText(std::string("smpte2084"), 8),
         QStringLiteral("HDR10 (PQ) \u00B7 Dolby Vision (Profile 8)")},
        {"range absent", dynamicRangeText(std::nullopt, std::nullopt), kAbsent},
        {"color P3 full", colorText(std::string("smpte432"), std::string("pc")), QStringLiteral("Display P3 \u00B7 Full")},
        {"color bt601", colorText(std::string("bt601"), std::nullopt), QStringLiteral("BT601")},
        {"color range full", colorText(std::string("bt2020"), std::string("full")), QStringLiteral("BT.2020")},
        {"color 2020 tv", colorText(std::string("bt2020"), std::string("tv")), QStringLiteral("BT.2020 \u00B7 Limited")},
        {"audio none", audioText(audio(false, "aac", 2, 48000)), QStringLiteral("None")},
        {"audio pcm", audioText(audio(true, "pcm_s24le", 6, 96000)), QStringLiteral("PCM 24-bit \u00B7 6 ch \u00B7 96 kHz")},
        {"audio aac bare", audioText(audio(std::nullopt, "aac", 0, std::nullopt)), QStringLiteral("AAC")},
        {"audio 44.1", audioText(audio(true, "aac", 2, 44100)), QStringLiteral("AAC \u00B7 2 ch \u00B7 44.1 kHz")},
        {"audio no codec", audioText(audio(true, std::nullopt, std::nullopt, std::nullopt)), QStringLiteral("Yes")},
        {"audio unknown", audioText(audio(std::nullopt, std::nullopt, std::nullopt, std::nullopt)), kAbsent},
        {"audio no details", audioText(std::nullopt), kAbsent},
        {"dimensions", dimensionsText(6000u, 4000u), QStringLiteral("6000 \u00D7 4000")},
        {"dimensions half", dimensionsText(6000u, std::nullopt), kAbsent},
        {"rotation 0", rotationText(0), QStringLiteral("0\u00B0")},
        {"rotation -90", rotationText(-90), QStringLiteral("-90\u00B0")},
        {"altitude", altitudeText(12.5), QStringLiteral("12.5 m")},
        {"latitude", coordinateText(-33.856784), QStringLiteral("-33.856784")},
    };
    for (const Case& c : cases) {
        // All rows share one EXPECT_EQ, so the label is what identifies the failing row. EXPECT
        // rather than ASSERT lets the remaining rows run after a mismatch.
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.shown, c.expected);
    }
}

TEST(PhotoInfoFormat, FileSizesAreFileByteCountsFromKilobytesToGigabytes)
{
    // A default-constructed QLocale takes the current default, so it must be created before
    // setDefault replaces it.
    const QLocale before;
    // Fixes the comma as group separator and the point as decimal mark; the expected "2,000 GB"
    // and "2.5 MB" would otherwise depend on the machine's locale.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    struct Case { uint64_t bytes; const char* text; };
    // Units are powers of 1000: 2,500,000 bytes is 2.5 MB. Kilobytes have no decimals, so 1,234
    // gives "1 KB" and 12 rounds down to "0 KB", while an exact zero has its own wording.
    const Case cases[] = {
        {0, "Zero KB"},
        {12, "0 KB"},                         // never in bytes
        {1'234, "1 KB"},
        {2'500'000, "2.5 MB"},
        {24'000'000, "24 MB"},                // no ".0"
        {2'000'000'000, "2 GB"},
        {2'000'000'000'000, "2,000 GB"},      // never in terabytes
        {UINT64_MAX, "9,223,372,036.85 GB"},  // held at the largest int64
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes);
        EXPECT_EQ(fileSizeText(c.bytes), QString::fromUtf8(c.text));
    }
    // Reached even after failed rows, since EXPECT_EQ does not return from the test; without it,
    // later tests in the process would inherit US English.
    QLocale::setDefault(before);
}

TEST(PhotoInfoFormat, FileDatesTakeTheLocalesOrderWithAnAbbreviatedMonth)
{
    const int64_t seconds = 1715947200;  // 2024-05-17 12:00 UTC: mid-May 2024 in every time zone
    // Converts to the machine's time zone. Noon UTC can fall on the 17th or, far enough east, on
    // the 18th, so the expected day is computed here instead of being written into the rows.
    const QDateTime local = QDateTime::fromSecsSinceEpoch(seconds);
    const QString day = QString::number(local.date().day());
    struct Case {
        const char* locale;
        QString date;
    };
    // Only the date part is listed; the time is added in the loop. With day 17 the German row
    // becomes "17. Mai 2024". The rows differ in field order, in dots after the day or month, and
    // in whether the locale's long pattern has a weekday to drop.
    const Case cases[] = {
        {"en_US", QStringLiteral("May %1, 2024").arg(day)},
        {"en_GB", QStringLiteral("%1 May 2024").arg(day)},
        {"de_DE", QStringLiteral("%1. Mai 2024").arg(day)},
        {"ja_JP", QStringLiteral("2024\u5E745\u6708%1\u65E5").arg(day)},  // the weekday follows the day
        {"hu_HU", QStringLiteral("2024. m\u00E1j. %1.").arg(day)},          // "d., dddd": the day keeps its dot
        {"da_DK", QStringLiteral("%1. maj 2024").arg(day)},                  // "dddd 'den' d. MMMM yyyy"
    };
    const QLocale before;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.locale);
        const QLocale locale(QString::fromLatin1(c.locale));
        // Must come before fileDateText, which is given only the seconds and so takes its language
        // and order from the default locale.
        QLocale::setDefault(locale);
        // The time is formatted by Qt from the same locale and the same local moment, so the 12-
        // or 24-hour style need not be spelled out per row. Comparing as std::string makes a
        // failure print readable UTF-8 text.
        EXPECT_EQ(fileDateText(seconds).toStdString(),
                  (c.date + QStringLiteral(", ") + locale.toString(local.time(), QLocale::ShortFormat)).toStdString());
    }
    QLocale::setDefault(before);
}
