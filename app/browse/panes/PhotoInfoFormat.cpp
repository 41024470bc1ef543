/*
 * Turns the raw numbers and codec names of a photo or video into the short texts of the
 * information panel. Most functions first reject an absent or unusable value with kAbsent, then
 * pick a unit or a known name and format the rest. The helpers at the top do the shared work:
 * printing one number, rounding to 64 bits with a range check, and deriving a medium date format
 * from the locale's long one. No state is kept between calls.
 */
#include "app/browse/panes/PhotoInfoFormat.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <vector>

#include <QDateTime>
#include <QLocale>
#include <QStringList>

#include "app/infrastructure/files/FileByteCount.h"

namespace ovelmere::photoinfo {

namespace {

// The pattern must take exactly one double. Text beyond 63 characters is cut off, not written past
// the buffer.
QString format(const char* pattern, double value)
{
    char text[64];
    std::snprintf(text, sizeof text, pattern, value);
    return QString::fromUtf8(text);
}

// The nearest whole number, halves away from zero; none when it does not fit 64 bits.
std::optional<int64_t> wholeNumber(double value)
{
    const double rounded = std::round(value);
    // Tested before the cast, because converting a double outside the int64 range is undefined
    // behaviour.
    if (!std::isfinite(rounded) || rounded < -9.223372036854775e18 || rounded >= 9.223372036854775e18)
        return std::nullopt;
    return static_cast<int64_t>(rounded);
}

// For comparing names without regard to case.
QString lower(const std::string& text)
{
    return QString::fromStdString(text).toLower();
}

// A piece of a date format: a field (a run of "d", "M" or "y") or the literal text between fields,
// quoted parts included.
struct FormatPiece {
    QString text;
    bool field = false;
};

// Splits a format so that its pieces joined again give the same string: "d. MMMM yyyy" becomes
// "d", ". ", "MMMM", " ", "yyyy". Quotes stay in the text, so that letters inside them are not
// taken for fields, here or when the format is used.
std::vector<FormatPiece> formatPieces(const QString& format)
{
    std::vector<FormatPiece> pieces;
    for (qsizetype at = 0; at < format.size();) {
        const QChar c = format[at];
        const bool field = c == u'd' || c == u'M' || c == u'y';
        qsizetype end = at + 1;
        if (field) {
            while (end < format.size() && format[end] == c)
                ++end;
        } else if (c == u'\'') {  // to the closing quote; "''" inside is a quote
            // A quote that is never closed runs to the end of the format.
            while (end < format.size()) {
                if (format[end] == u'\'' && (end + 1 >= format.size() || format[end + 1] != u'\'')) {
                    ++end;
                    break;
                }
                end += format[end] == u'\'' ? 2 : 1;
            }
        }
        const QString text = format.mid(at, end - at);
        // Joining neighbouring literals means that two never stand side by side, so
        // mediumDateFormat finds all the text next to the weekday in a single piece.
        if (!field && !pieces.empty() && !pieces.back().field)
            pieces.back().text += text;
        else
            pieces.push_back({text, field});
        at = end;
    }
    return pieces;
}

bool isCommaLike(QChar c)
{
    return c == u',' || c == QChar(0x060C) || c == QChar(0x3001) || c == QChar(0xFF0C);
}

// The part of the literal text before a weekday that still belongs to the field before it: up to
// its last comma, else without its trailing spaces ("d., dddd" keeps "d.").
QString literalBeforeWeekday(const QString& literal)
{
    qsizetype lastComma = -1;
    // Commas inside quotes are words, not separators. A doubled quote flips this twice and so
    // changes nothing.
    bool quoted = false;
    for (qsizetype at = 0; at < literal.size(); ++at) {
        if (literal[at] == u'\'')
            quoted = !quoted;
        else if (!quoted && isCommaLike(literal[at]))
            lastComma = at;
    }
    if (lastComma >= 0)
        return literal.left(lastComma);
    qsizetype end = literal.size();
    while (end > 0 && literal[end - 1].isSpace())
        --end;
    return literal.left(end);
}

// The locale's long date without the weekday and with the month name abbreviated: the day, month
// and year in the locale's own order and words, as "May 17, 2024" or "17. Mai 2024". The weekday
// takes the literal words that go with it ("dddd 'den' d. MMMM" gives "d. MMM").
QString mediumDateFormat(const QLocale& locale)
{
    std::vector<FormatPiece> pieces = formatPieces(locale.dateFormat(QLocale::LongFormat));
    // Three or more "d" are a weekday name; "d" and "dd" are the day of the month and must stay.
    const auto weekday = std::find_if(pieces.begin(), pieces.end(), [](const FormatPiece& piece) {
        return piece.field && piece.text.startsWith(u'd') && piece.text.size() >= 3;
    });
    if (weekday != pieces.end()) {
        // Whether fields stand on either side decides which literals go with the weekday. "dddd,
        // MMMM d, yyyy" has none before it, so the ", " after it goes too, leaving "MMM d, yyyy".
        const bool fieldBefore = std::any_of(pieces.begin(), weekday, [](const auto& piece) { return piece.field; });
        const bool fieldAfter = std::any_of(weekday + 1, pieces.end(), [](const auto& piece) { return piece.field; });
        auto from = weekday;
        auto to = weekday + 1;
        if (weekday != pieces.begin() && !(weekday - 1)->field) {
            // After another field the literal may hold that field's own suffix, so it is only
            // shortened; before the first field it belongs to the weekday and goes whole.
            if (fieldBefore)
                (weekday - 1)->text = literalBeforeWeekday((weekday - 1)->text);
            else
                from = weekday - 1;
        }
        // Between two fields the literal after the weekday stays, as it now separates them: "d
        // MMMM, dddd, yyyy" becomes "d MMM, yyyy".
        if (to != pieces.end() && !to->field && (!fieldBefore || !fieldAfter))
            ++to;
        pieces.erase(from, to);
    }
    QString format;
    // Only the full month name is shortened; numeric months keep their form.
    for (const FormatPiece& piece : pieces)
        format += piece.field && piece.text == QStringLiteral("MMMM") ? QStringLiteral("MMM") : piece.text;
    return format.trimmed();
}

}  // namespace

QString dimensionsText(std::optional<uint32_t> width, std::optional<uint32_t> height)
{
    if (!width || !height)
        return kAbsent;
    return QString::number(*width) + QStringLiteral(" \u00D7 ") + QString::number(*height);
}

// From one second up the time is a decimal; below that it is a fraction with a rounded
// denominator: 0.004 gives 1 / 0.004 = 250, "1/250 s", and 0.3 gives "1/3 s".
QString shutterText(std::optional<double> seconds)
{
    if (!seconds || !std::isfinite(*seconds) || *seconds <= 0)
        return kAbsent;
    if (*seconds >= 1)
        return format("%.1f s", *seconds);
    // The reciprocal of an extremely small time can be infinite or too large for 64 bits, which
    // counts as absent.
    const std::optional<int64_t> denominator = wholeNumber(1.0 / *seconds);
    if (!denominator)
        return kAbsent;
    return QStringLiteral("1/") + QString::number(*denominator) + QStringLiteral(" s");
}

// Only a missing or non-finite value is absent here; 50 gives "50.0 mm".
QString focalLengthText(std::optional<double> millimetres)
{
    if (!millimetres || !std::isfinite(*millimetres))
        return kAbsent;
    return format("%.1f mm", *millimetres);
}

QString apertureText(std::optional<double> fNumber)
{
    if (!fNumber || !std::isfinite(*fNumber))
        return kAbsent;
    return format("f/%.1f", *fNumber);
}

QString durationText(std::optional<double> seconds)
{
    if (!seconds || !std::isfinite(*seconds) || *seconds < 0)
        return kAbsent;
    // Rounded before the form is chosen, so that 3599.6 becomes 3600 and reads "1:00:00", not
    // "59:60". Below an hour the minutes are not padded: 65 gives "1:05"; 3725 gives "1:02:05".
    const std::optional<int64_t> whole = wholeNumber(*seconds);
    if (!whole)
        return kAbsent;
    const int64_t s = *whole;
    char text[64];
    if (s < 3600)
        std::snprintf(text, sizeof text, "%lld:%02lld", static_cast<long long>(s % 3600 / 60),
                      static_cast<long long>(s % 60));
    else
        std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", static_cast<long long>(s / 3600),
                      static_cast<long long>(s % 3600 / 60), static_cast<long long>(s % 60));
    return QString::fromUtf8(text);
}

QString frameRateText(std::optional<double> rate)
{
    if (!rate || !std::isfinite(*rate) || *rate <= 0)
        return kAbsent;
    // Rates within 0.01 of a whole number are shown as whole: 59.995 gives "60 fps", while 29.97
    // is 0.03 away and keeps its decimals.
    if (std::abs(*rate - std::round(*rate)) < 0.01) {
        const std::optional<int64_t> whole = wholeNumber(*rate);
        if (!whole)
            return kAbsent;
        return QString::number(*whole) + QStringLiteral(" fps");
    }
    return format("%.2f fps", *rate);
}

// A name not listed is shown in capitals, so "vp9" becomes "VP9".
QString codecDisplayName(const std::string& codec)
{
    const QString name = lower(codec);
    if (name == QStringLiteral("hevc"))
        return QStringLiteral("HEVC (H.265)");
    if (name == QStringLiteral("h264") || name == QStringLiteral("avc1"))
        return QStringLiteral("H.264");
    if (name == QStringLiteral("prores"))
        return QStringLiteral("ProRes");
    return QString::fromStdString(codec).toUpper();
}

QString codecText(const std::optional<std::string>& codec, std::optional<uint32_t> bitDepth)
{
    if (!codec || codec->empty())
        return kAbsent;
    QString text = codecDisplayName(*codec);
    // A depth of 0 counts as unknown and leaves the codec alone.
    if (bitDepth && *bitDepth != 0)
        text += QStringLiteral(" \u00B7 ") + QString::number(*bitDepth) + QStringLiteral("-bit");
    return text;
}

QString bitrateText(std::optional<int64_t> bitsPerSecond)
{
    if (!bitsPerSecond || *bitsPerSecond < 1)
        return kAbsent;
    const double megabits = static_cast<double>(*bitsPerSecond) / 1'000'000.0;
    // The unit is chosen before rounding: 12,500,000 gives "12.5 Mbps" and 640,000 "640 kbps", but
    // 999,999 is still below one megabit and reads "1000 kbps".
    if (megabits >= 1)
        return format("%.1f Mbps", megabits);
    return format("%.0f kbps", static_cast<double>(*bitsPerSecond) / 1000.0);
}

// Joins the transfer's name and the Dolby Vision profile, as in "HDR10 (PQ) · Dolby Vision
// (Profile 8)". A transfer not listed adds no part, so it reads "SDR" only when there is no
// profile either.
QString dynamicRangeText(const std::optional<std::string>& transfer, std::optional<int32_t> dolbyVisionProfile)
{
    QStringList parts;
    if (transfer) {
        const QString name = lower(*transfer);
        if (name == QStringLiteral("arib-std-b67"))
            parts << QStringLiteral("HLG");
        else if (name == QStringLiteral("smpte2084"))
            parts << QStringLiteral("HDR10 (PQ)");
    }
    if (dolbyVisionProfile)
        parts << QStringLiteral("Dolby Vision (Profile %1)").arg(*dolbyVisionProfile);
    if (parts.isEmpty())
        return transfer ? QStringLiteral("SDR") : kAbsent;
    return parts.join(QStringLiteral(" \u00B7 "));
}

// The range only adds to the primaries: "bt709" with "tv" gives "BT.709 · Limited". Without
// primaries it is not shown, and an unknown range is left out.
QString colorText(const std::optional<std::string>& primaries, const std::optional<std::string>& range)
{
    if (!primaries || primaries->empty())
        return kAbsent;
    const QString name = lower(*primaries);
    QString text;
    if (name == QStringLiteral("bt2020"))
        text = QStringLiteral("BT.2020");
    else if (name == QStringLiteral("smpte432"))
        text = QStringLiteral("Display P3");
    else if (name == QStringLiteral("bt709"))
        text = QStringLiteral("BT.709");
    else
        text = QString::fromStdString(*primaries).toUpper();
    if (range) {
        const QString rangeName = lower(*range);
        if (rangeName == QStringLiteral("tv"))
            text += QStringLiteral(" \u00B7 Limited");
        else if (rangeName == QStringLiteral("pc"))
            text += QStringLiteral(" \u00B7 Full");
    }
    return text;
}

QString audioCodecDisplayName(const std::string& codec)
{
    const QString name = lower(codec);
    if (name == QStringLiteral("aac"))
        return QStringLiteral("AAC");
    if (name == QStringLiteral("pcm_s16le"))
        return QStringLiteral("PCM 16-bit");
    if (name == QStringLiteral("pcm_s24le"))
        return QStringLiteral("PCM 24-bit");
    return QString::fromStdString(codec).toUpper();
}

QString audioText(const std::optional<coreapi::VideoDetails>& details)
{
    if (!details)
        return kAbsent;
    // An explicit false wins even when a codec is given.
    if (details->hasAudio && !*details->hasAudio)
        return QStringLiteral("None");
    // False has already returned, so a hasAudio that is set here means true; with no codec to
    // name, the answer is "Yes", or absent when hasAudio is unset.
    if (!details->audioCodec || details->audioCodec->empty())
        return details->hasAudio ? QStringLiteral("Yes") : kAbsent;
    QStringList parts{audioCodecDisplayName(*details->audioCodec)};
    if (details->audioChannels && *details->audioChannels > 0)
        parts << QString::number(*details->audioChannels) + QStringLiteral(" ch");
    // Three significant digits without trailing zeros: 44100 gives "44.1 kHz", 48000 gives "48
    // kHz".
    if (details->audioSampleRate && *details->audioSampleRate > 0)
        parts << format("%.3g kHz", *details->audioSampleRate / 1000.0);
    return parts.join(QStringLiteral(" \u00B7 "));
}

QString rotationText(int32_t degrees)
{
    return QString::number(degrees) + QStringLiteral("\u00B0");
}

QString fileSizeText(uint64_t bytes)
{
    // Without the limit, a size above the int64 maximum would turn negative in the cast.
    const auto size = static_cast<int64_t>(std::min<uint64_t>(bytes, std::numeric_limits<int64_t>::max()));
    return QString::fromStdString(fileByteCountText(size, ByteUnit::kilobytes, ByteUnit::gigabytes));
}

// Zero is a real time here, the start of 1970 in UTC, and not an absent value.
QString fileDateText(int64_t seconds)
{
    const QLocale locale;
    const QDateTime time = QDateTime::fromSecsSinceEpoch(seconds);
    return locale.toString(time.date(), mediumDateFormat(locale)) + QStringLiteral(", ") +
           locale.toString(time.time(), QLocale::ShortFormat);
}

// The sign is kept in place of a compass letter; six decimals are about 0.1 m of latitude.
QString coordinateText(std::optional<double> degrees)
{
    return degrees ? format("%.6f", *degrees) : kAbsent;
}

QString altitudeText(std::optional<double> metres)
{
    return metres ? format("%.1f m", *metres) : kAbsent;
}

}  // namespace ovelmere::photoinfo
