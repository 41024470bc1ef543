/*
 * Ties each option enumeration to a table of its raw texts and converts both ways by position. An
 * enumerator's number is the index of its name, so rawValue is an array read and optionFromRaw a
 * linear search of the same table. This holds only while the enumerators count up from 0 without
 * gaps and the names stand in the same order. Everything is a template over the enumeration, so a
 * new one needs just its declaration and its list of names.
 */
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

namespace ovelmere {

// Option enumerations of find conditions. Each is string-backed: its raw value is exactly the
// case name, and cases are iterated in declaration order. `rawValue` and `optionFromRaw` are the
// only way between the two; any other text gives nothing.

enum class RatingOp { eq, gt, lt, gte, lte };
enum class FlagChoice { picked, unflagged, rejected, pickedOrUnflagged, rejectedOrUnflagged };
enum class ColorLabel { none, red, yellow, green, blue, purple };
// The colours share their numbers with ColorLabel, but the ends do not: 0 is anyColor here and
// none there, and noColor is 6. Convert case by case, not with a cast.
enum class ColorChoice { anyColor, red, yellow, green, blue, purple, noColor };
enum class DateMode { specificDay, onOrAfter, onOrBefore, greaterThan, lessThan, between, inLast };
enum class DateUnit { days, weeks, months, years };
enum class DynamicDayDirection { before, after };
enum class KeywordOp { has, doesNotHave, hasNone };
enum class KeywordOrigin { both, user, automatic, face };
enum class FilenameMode { contains, startsWith, endsWith, isExactly };
enum class MetadataField { fileExtension, imageKind, cameraMake, cameraModel, lens, creator, codec };
// The order is the reverse of FilenameMode, where contains is 0 and isExactly is 3, so the numbers
// do not carry over between the two.
enum class MetadataMatch { isExactly, contains };
enum class NumericField {
    iso, aperture, shutterSpeed, focalLength, focusQuality, faceQualityBest, faceQualityAverage, faceQualityMin,
    eyesOpenCount, blinkRiskCount, negativeConfidence, duration, frameRate
};
enum class NumericMode { isExactly, atLeast, atMost, between };
enum class PeopleCountMode { isExactly, greaterThan, lessThan };
enum class PredicateGroupMode { any, all, exactlyOne };
enum class FocusQualityBasis { humanFace, animal, foreground, saliency, animalPose, wholeImage };
enum class FaceQualityMetric { best, average, lowest };
enum class DynamicRangeChoice { sdr, hlg, hdr10, dolbyVision };
enum class AudioChoice { has, none };
enum class LivePhotoChoice { yes, no };
enum class SemanticBreadth { narrow, medium, wide };

// Declared without a body, so using the functions below with an enumeration that has no name list
// fails to compile.
template <class E>
struct OptionNames;

// The array takes its length from the names alone, and nothing compares it with the enumeration. A
// case added, moved or removed above needs the same change in its list, or later cases take their
// neighbours' texts. The parameter is variadic because the names are separated by commas.
#define OVELMERE_OPTION_NAMES(E, ...)                                                        \
    template <>                                                                              \
    struct OptionNames<E> {                                                                  \
        static constexpr auto names = std::to_array<std::string_view>({__VA_ARGS__});        \
    }

OVELMERE_OPTION_NAMES(RatingOp, "eq", "gt", "lt", "gte", "lte");
OVELMERE_OPTION_NAMES(FlagChoice, "picked", "unflagged", "rejected", "pickedOrUnflagged", "rejectedOrUnflagged");
OVELMERE_OPTION_NAMES(ColorLabel, "none", "red", "yellow", "green", "blue", "purple");
OVELMERE_OPTION_NAMES(ColorChoice, "anyColor", "red", "yellow", "green", "blue", "purple", "noColor");
OVELMERE_OPTION_NAMES(DateMode, "specificDay", "onOrAfter", "onOrBefore", "greaterThan", "lessThan", "between",
                      "inLast");
OVELMERE_OPTION_NAMES(DateUnit, "days", "weeks", "months", "years");
OVELMERE_OPTION_NAMES(DynamicDayDirection, "before", "after");
OVELMERE_OPTION_NAMES(KeywordOp, "has", "doesNotHave", "hasNone");
// `auto` is a C++ keyword: the case is `automatic`, its raw value stays "auto".
OVELMERE_OPTION_NAMES(KeywordOrigin, "both", "user", "auto", "face");
OVELMERE_OPTION_NAMES(FilenameMode, "contains", "startsWith", "endsWith", "isExactly");
OVELMERE_OPTION_NAMES(MetadataField, "fileExtension", "imageKind", "cameraMake", "cameraModel", "lens", "creator",
                      "codec");
OVELMERE_OPTION_NAMES(MetadataMatch, "isExactly", "contains");
OVELMERE_OPTION_NAMES(NumericField, "iso", "aperture", "shutterSpeed", "focalLength", "focusQuality",
                      "faceQualityBest", "faceQualityAverage", "faceQualityMin", "eyesOpenCount", "blinkRiskCount",
                      "negativeConfidence", "duration", "frameRate");
OVELMERE_OPTION_NAMES(NumericMode, "isExactly", "atLeast", "atMost", "between");
OVELMERE_OPTION_NAMES(PeopleCountMode, "isExactly", "greaterThan", "lessThan");
OVELMERE_OPTION_NAMES(PredicateGroupMode, "any", "all", "exactlyOne");
OVELMERE_OPTION_NAMES(FocusQualityBasis, "humanFace", "animal", "foreground", "saliency", "animalPose",
                      "wholeImage");
OVELMERE_OPTION_NAMES(FaceQualityMetric, "best", "average", "lowest");
OVELMERE_OPTION_NAMES(DynamicRangeChoice, "sdr", "hlg", "hdr10", "dolbyVision");
OVELMERE_OPTION_NAMES(AudioChoice, "has", "none");
OVELMERE_OPTION_NAMES(LivePhotoChoice, "yes", "no");
OVELMERE_OPTION_NAMES(SemanticBreadth, "narrow", "medium", "wide");

#undef OVELMERE_OPTION_NAMES

// DateUnit::months is 2, so this reads names[2], "months". The view points at a string literal and
// stays valid for the whole run.
template <class E>
constexpr std::string_view rawValue(E option)
{
    return OptionNames<E>::names[static_cast<std::size_t>(option)];
}

// The type cannot be deduced from the text and must be given by the caller, since texts such as
// "between" and "none" occur in several lists. The match is whole and case-sensitive: for
// RatingOp, "gte" passes eq, gt and lt and returns the case at index 3, while "GTE" gives nothing.
template <class E>
std::optional<E> optionFromRaw(std::string_view text)
{
    const auto& names = OptionNames<E>::names;
    for (std::size_t i = 0; i < names.size(); ++i)
        if (names[i] == text)
            return static_cast<E>(i);
    return std::nullopt;
}

// Counts the names, not the enumerators, so a case without a name would be left out. For
// ColorLabel it gives six cases, from none to purple, in a new vector on each call.
template <class E>
std::vector<E> allOptions()
{
    std::vector<E> cases;
    for (std::size_t i = 0; i < OptionNames<E>::names.size(); ++i)
        cases.push_back(static_cast<E>(i));
    return cases;
}

}  // namespace ovelmere
