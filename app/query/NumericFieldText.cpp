/*
 * Turns values of the numeric condition fields into display text, and typed text back into values
 * in the stored unit. valueText picks a formatter for the field. parseValue trims and lower-cases
 * the text, readField strips the unit and converts, and inRange then refuses what the field cannot
 * hold. A value that cannot be shown becomes a dash, and text that cannot be read becomes an empty
 * optional. Titles and keys come from one constant table indexed by the field.
 */
#include "app/query/NumericFieldText.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <limits>

#include <QLocale>
#include <QStringList>

namespace ovelmere {

namespace {

struct FieldTexts {
    const char* menu;
    const char* sentence;
    const char* column;
    const char* kind;
};

// Indexed by the numeric value of NumericField, so the rows must stand in the enum's order and a
// new field needs its row at the matching place.
constexpr std::array<FieldTexts, 13> kFields{{
    {"ISO", "ISO", "iso", "iso_num"},
    {"Aperture", "Aperture", "aperture", "aperture_num"},
    {"Shutter Speed", "Shutter speed", "shutter_speed", "shutter_num"},
    {"Focal Length", "Focal length", "focal_length", "focal_num"},
    {"Focus Quality", "Focus quality", "focus_score", "focus_quality"},
    {"Face Quality", "Face quality", "face_quality_best", "face_quality_best_num"},
    {"Average Face Quality", "Average face quality", "face_quality_average", "face_quality_average_num"},
    {"Lowest Face Quality", "Lowest face quality", "face_quality_min", "face_quality_min_num"},
    {"Faces with eyes open", "Faces with eyes open", "face_eyes_open_count", "eyes_open_count_num"},
    {"Faces that may be blinking", "Faces that may be blinking", "face_blink_risk_count", "blink_risk_count_num"},
    {"Film negative score", "Film negative score", "negative_confidence", "negative_conf_num"},
    {"Duration", "Duration", "duration_seconds", "duration_num"},
    {"Frame Rate", "Frame rate", "frame_rate", "framerate_num"},
}};

const FieldTexts& texts(NumericField field)
{
    return kFields[static_cast<std::size_t>(field)];
}

const QString kDash = QStringLiteral("—");

// Rounds halves away from zero; nothing when the result does not fit a signed 64-bit integer.
std::optional<int64_t> roundedInteger(double value)
{
    const double rounded = std::round(value);
    // Casting a double that int64_t cannot hold is undefined, so the range is tested first. The
    // lower bound itself fits and is let through; the upper one is already one too many. NaN and
    // infinities fail isfinite.
    if (!std::isfinite(rounded) || rounded < -9.2233720368547758e18 || rounded >= 9.2233720368547758e18)
        return std::nullopt;
    return static_cast<int64_t>(rounded);
}

QString trimmedHorizontal(const QString& text)
{
    // Strips spaces and tabs only; a line break stays in the text and makes readNumber refuse it.
    qsizetype start = 0;
    qsizetype end = text.size();
    while (start < end && (text[start] == QLatin1Char(' ') || text[start] == QLatin1Char('\t')))
        ++start;
    while (end > start && (text[end - 1] == QLatin1Char(' ') || text[end - 1] == QLatin1Char('\t')))
        --end;
    return text.mid(start, end - start);
}

// A floating-point number in POSIX notation and nothing else: no spaces, no hex, no inf or nan.
std::optional<double> readNumber(const QString& text)
{
    if (text.isEmpty())
        return std::nullopt;
    // isDigit also accepts digits of other scripts, hence the limit to codes below 128. A comma is
    // refused too, so "1,5" is not a number here.
    for (const QChar c : text)
        if (!(c.isDigit() && c.unicode() < 128) && c != QLatin1Char('.') && c != QLatin1Char('e') &&
            c != QLatin1Char('E') && c != QLatin1Char('+') && c != QLatin1Char('-'))
            return std::nullopt;
    // The C locale whatever the process locale: strtod would follow LC_NUMERIC.
    bool ok = false;
    const double value = QLocale::c().toDouble(text, &ok);
    if (!ok)
        return std::nullopt;
    return value;
}

bool isWhole(double value)
{
    return std::isfinite(value) && value == std::floor(value);
}

// Trims again after the cut, so "50 mm" without "mm" gives "50". Text without the suffix comes
// back merely trimmed, which makes the unit optional; `removed`, when given, tells which case it
// was.
QString withoutSuffix(QString text, const QString& suffix, bool* removed = nullptr)
{
    const bool has = text.endsWith(suffix);
    if (removed)
        *removed = has;
    if (has)
        text.chop(suffix.size());
    return trimmedHorizontal(text);
}

// The returned number only signals success; the values are appended to `out`. Each piece is
// trimmed, so "1 : 30" split at the colon gives 1 and 30. After a failure `out` may already hold
// the pieces read before the bad one.
std::optional<double> readPieces(const QString& text, QChar separator, std::size_t minPieces, std::size_t maxPieces,
                                 std::vector<double>& out)
{
    const QStringList pieces = text.split(separator, Qt::SkipEmptyParts);
    if (static_cast<std::size_t>(pieces.size()) < minPieces || static_cast<std::size_t>(pieces.size()) > maxPieces)
        return std::nullopt;
    for (const QString& piece : pieces) {
        const std::optional<double> number = readNumber(trimmedHorizontal(piece));
        if (!number)
            return std::nullopt;
        out.push_back(*number);
    }
    return 0.0;
}

// Expects text that parseValue has trimmed and lower-cased, since the prefixes and suffixes are
// compared in lower case. Limits that inRange knows are left to it.
std::optional<double> readField(NumericField field, const QString& text)
{
    switch (field) {
    case NumericField::iso:
        return readNumber(text);
    case NumericField::aperture: {
        QString rest = text;
        // "f/" is tested before the bare "f"; the other way round the slash would stay and
        // readNumber would refuse it. "f/2.8", "f2.8" and "2.8" all give 2.8.
        if (rest.startsWith(QLatin1String("f/")))
            rest.remove(0, 2);
        else if (rest.startsWith(QLatin1Char('f')))
            rest.remove(0, 1);
        return readNumber(trimmedHorizontal(rest));
    }
    case NumericField::shutterSpeed: {
        const QString rest = withoutSuffix(text, QStringLiteral("s"));
        if (!rest.contains(QLatin1Char('/')))
            return readNumber(rest);
        std::vector<double> parts;
        // "1/250s" becomes the pieces 1 and 250 and gives 0.004 seconds. A zero divisor is refused
        // before the division.
        if (!readPieces(rest, QLatin1Char('/'), 2, 2, parts) || parts[1] == 0)
            return std::nullopt;
        return parts[0] / parts[1];
    }
    case NumericField::focalLength:
        return readNumber(withoutSuffix(text, QStringLiteral("mm")));
    case NumericField::focusQuality: {
        const std::optional<double> number = readNumber(text);
        if (!number || !isWhole(*number) || *number < 1 || *number > 10)
            return std::nullopt;
        return number;
    }
    case NumericField::faceQualityBest:
    case NumericField::faceQualityAverage:
    case NumericField::faceQualityMin: {
        bool percent = false;
        const std::optional<double> number = readNumber(withoutSuffix(text, QStringLiteral("%"), &percent));
        if (!number)
            return std::nullopt;
        // A number above 1 is read as a percentage even without the sign: "85" gives 0.85 while
        // "0.85" stays. The sign matters at 1 and below: "1" is the full 1.0, "1%" is 0.01.
        return (*number > 1 || percent) ? *number / 100 : *number;
    }
    case NumericField::eyesOpenCount:
    case NumericField::blinkRiskCount: {
        const std::optional<double> number = readNumber(text);
        if (!number || !isWhole(*number))
            return std::nullopt;
        return number;
    }
    case NumericField::negativeConfidence: {
        const std::optional<double> number = readNumber(text);
        if (!number)
            return std::nullopt;
        // The typed score is on a scale of 100 whatever its size, unlike face quality: "12.5"
        // gives 0.125 and "0.5" gives 0.005.
        return *number / 100;
    }
    case NumericField::duration: {
        const QString rest = withoutSuffix(text, QStringLiteral("s"));
        if (!rest.contains(QLatin1Char(':')))
            return readNumber(rest);
        std::vector<double> parts;
        if (!readPieces(rest, QLatin1Char(':'), 2, 3, parts))
            return std::nullopt;
        // "1:30" gives 90 seconds and "1:02:05" gives 3725; without a colon the number is taken as
        // seconds.
        if (parts.size() == 2)
            return parts[0] * 60 + parts[1];
        return parts[0] * 3600 + parts[1] * 60 + parts[2];
    }
    case NumericField::frameRate:
        return readNumber(withoutSuffix(text, QStringLiteral("fps")));
    }
    return std::nullopt;
}

// The last check before a parsed value is accepted. Fractions and counts may be zero; the fields
// under default must be above zero.
bool inRange(NumericField field, double value)
{
    if (!std::isfinite(value))
        return false;
    switch (field) {
    case NumericField::faceQualityBest:
    case NumericField::faceQualityAverage:
    case NumericField::faceQualityMin:
    case NumericField::negativeConfidence:
        return value >= 0 && value <= 1;
    case NumericField::eyesOpenCount:
    case NumericField::blinkRiskCount:
        return isWhole(value) && value >= 0 && value <= 10000;
    default:
        return value > 0;
    }
}

QString shutterText(double value)
{
    if (value > 0 && value < 1) {
        // An exposure below one second is shown as a fraction when its inverse lies within 1 % of
        // a whole number: 0.004 has the inverse 250 and reads "1/250". For 0.3 the inverse is
        // 3.33, about 11 % away from 3, so it reads "0.3s".
        const double inverse = 1 / value;
        const double r = std::round(inverse);
        if (r >= 1 && std::abs(inverse - r) / r < 0.01)
            return QStringLiteral("1/") + plainNumberText(r);
    }
    return plainNumberText(value) + QStringLiteral("s");
}

QString percentText(double value)
{
    const double p = value * 100;
    // A percentage within 0.05 of a whole number drops its decimal: 0.85 reads "85%" and 0.853
    // reads "85.3%".
    if (std::abs(p - std::round(p)) <= 0.05) {
        const std::optional<int64_t> whole = roundedInteger(p);
        return whole ? QString::number(*whole) + QStringLiteral("%") : kDash + QStringLiteral("%");
    }
    return QString::asprintf("%.1f%%", p);
}

QString scoreText(double value)
{
    const double p = value * 100;
    if (std::abs(p - std::round(p)) <= 0.000001) {
        const std::optional<int64_t> whole = roundedInteger(p);
        return whole ? QString::number(*whole) : kDash;
    }
    // Two decimals with the trailing zeros taken off: 0.125 becomes "12.50" and then "12.5". The
    // point stops the loop before it reaches zeros of the whole part, and is then removed itself
    // if nothing follows it.
    QString text = QString::asprintf("%.2f", p);
    while (text.endsWith(QLatin1Char('0')))
        text.chop(1);
    if (text.endsWith(QLatin1Char('.')))
        text.chop(1);
    return text;
}

QString durationText(double value)
{
    // Rounding comes before the split into units, so 59.7 becomes 60 and reads "1:00", not "0:60".
    // 3725 reads "1:02:05".
    const std::optional<int64_t> seconds = roundedInteger(value);
    if (!seconds || *seconds < 0)
        return kDash;
    if (*seconds < 3600)
        return QString::asprintf("%d:%02d", static_cast<int>(*seconds / 60), static_cast<int>(*seconds % 60));
    return QString::asprintf("%lld:%02d:%02d", static_cast<long long>(*seconds / 3600),
                             static_cast<int>(*seconds / 60 % 60), static_cast<int>(*seconds % 60));
}

QString frameRateText(double value)
{
    // The tolerance of 0.01 lets 30.005 read "30 fps" while 29.97, which is 0.03 away from 30,
    // keeps its decimals.
    if (std::abs(value - std::round(value)) <= 0.01) {
        const std::optional<int64_t> whole = roundedInteger(value);
        return (whole ? QString::number(*whole) : kDash) + QStringLiteral(" fps");
    }
    return QString::asprintf("%.2f fps", value);
}

}  // namespace

QString menuTitle(NumericField field)
{
    return QString::fromUtf8(texts(field).menu);
}

QString sentenceTitle(NumericField field)
{
    return QString::fromUtf8(texts(field).sentence);
}

QString columnKey(NumericField field)
{
    return QString::fromUtf8(texts(field).column);
}

QString predicateKind(NumericField field)
{
    return QString::fromUtf8(texts(field).kind);
}

QString plainNumberText(double value)
{
    if (!std::isfinite(value))
        return kDash;
    // From a million on even whole numbers go through "%g", so 1250000 reads "1.25e+06".
    if (isWhole(value) && std::abs(value) < 1'000'000)
        return QString::number(static_cast<int64_t>(value));
    return QString::asprintf("%g", value);
}

QString valueText(NumericField field, double value)
{
    if (!std::isfinite(value))
        return kDash;
    switch (field) {
    case NumericField::iso:
        return plainNumberText(value);
    case NumericField::aperture:
        return QStringLiteral("f/") + plainNumberText(value);
    case NumericField::shutterSpeed:
        return shutterText(value);
    case NumericField::focalLength:
        return plainNumberText(value) + QStringLiteral(" mm");
    case NumericField::focusQuality:
    case NumericField::eyesOpenCount:
    case NumericField::blinkRiskCount: {
        const std::optional<int64_t> whole = roundedInteger(value);
        return whole ? QString::number(*whole) : kDash;
    }
    case NumericField::faceQualityBest:
    case NumericField::faceQualityAverage:
    case NumericField::faceQualityMin:
        return percentText(value);
    case NumericField::negativeConfidence:
        return scoreText(value);
    case NumericField::duration:
        return durationText(value);
    case NumericField::frameRate:
        return frameRateText(value);
    }
    return kDash;
}

std::optional<double> parseValue(NumericField field, const QString& text)
{
    // Lower-casing lets "F/2.8" and "50 MM" match the units that readField looks for.
    const QString prepared = trimmedHorizontal(text).toLower();
    if (prepared.isEmpty())
        return std::nullopt;
    const std::optional<double> value = readField(field, prepared);
    // "0" is a readable number for ISO, yet is refused here because inRange wants more than zero.
    if (!value || !inRange(field, *value))
        return std::nullopt;
    return value;
}

}  // namespace ovelmere
