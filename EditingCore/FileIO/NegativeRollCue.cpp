/*
 * Decides whether a frame that was only weakly recognised as a negative may be accepted because
 * strongly recognised frames lie close to it in file number and capture time. frameNumber splits
 * file stems, captureSeconds makes EXIF dates comparable, and strongNeighbourCounts combines
 * number and time into the counts that isAdoptable and adoptions test. The remaining functions
 * read the kind and the roll flag from a JSON text, or set and clear the flag by editing that text
 * in place. Nothing is shared between calls, and unusable input gives an empty optional, false or
 * a count of 0.
 */
#include "EditingCore/FileIO/NegativeRollCue.h"
#include "platform/files/JsonNesting.h"

#include <algorithm>
#include <map>

#include <nlohmann/json.hpp>

namespace ovelmere::editing::NegativeRollCue {

namespace {

// Unicode scalars of a UTF-8 text; nothing when it is not valid UTF-8.
std::optional<std::vector<char32_t>> scalarsOf(std::string_view text)
{
    std::vector<char32_t> scalars;
    for (size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        // The leading bits give the sequence length; a stray continuation byte gives 0 and is
        // refused. The length is checked against the text before any following byte is read.
        int length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xe ? 3 : (lead >> 3) == 0x1e ? 4 : 0;
        if (length == 0 || i + length > text.size())
            return std::nullopt;
        // Keeps the payload bits of the lead byte. For C3 A9 the mask is 1F, leaving 3, and the
        // next byte adds 29 to make E9.
        char32_t scalar = length == 1 ? lead : lead & (0xff >> (length + 1));
        for (int k = 1; k < length; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xc0) != 0x80)
                return std::nullopt;
            scalar = (scalar << 6) | (next & 0x3f);
        }
        scalars.push_back(scalar);
        i += length;
    }
    return scalars;
}

// A scalar that joins the character before it into one multi-scalar character.
bool extendsPreviousCharacter(char32_t scalar, char32_t previous)
{
    // Covers combining marks, variation selectors, the zero-width joiner and skin-tone modifiers.
    // A line feed joins only after a carriage return.
    return (scalar >= 0x300 && scalar <= 0x36f) || (scalar >= 0x1ab0 && scalar <= 0x1aff) ||
           (scalar >= 0x1dc0 && scalar <= 0x1dff) || (scalar >= 0x20d0 && scalar <= 0x20ff) ||
           (scalar >= 0xfe00 && scalar <= 0xfe0f) || (scalar >= 0xfe20 && scalar <= 0xfe2f) || scalar == 0x200d ||
           (scalar >= 0x1f3fb && scalar <= 0x1f3ff) || (scalar == '\n' && previous == '\r');
}

bool isAsciiDigit(char32_t scalar)
{
    return scalar >= '0' && scalar <= '9';
}

// Reads without a bounds check, so the caller must ensure that from + count lies within the
// scalars. Signs and spaces are refused, not skipped.
std::optional<int> digitGroup(const std::vector<char32_t>& scalars, size_t from, size_t count)
{
    int value = 0;
    for (size_t i = from; i < from + count; ++i) {
        if (!isAsciiDigit(scalars[i]))
            return std::nullopt;
        value = value * 10 + static_cast<int>(scalars[i] - '0');
    }
    return value;
}

// C++ division truncates towards zero: -1 / 400 is 0, but the floor is -1. captureSeconds needs
// this for January and February of year 0, where its shifted year is -1.
int64_t floorDivide(int64_t a, int64_t b)
{
    return a / b - ((a % b != 0) && ((a < 0) != (b < 0)) ? 1 : 0);
}

std::optional<nlohmann::json> parseObject(std::optional<std::string_view> text)
{
    // Nesting depth is checked before the parser sees the text. The final false makes parse return
    // a discarded value instead of throwing.
    if (!text || !platform::jsonNestingWithin(*text))
        return std::nullopt;
    nlohmann::json value = nlohmann::json::parse(text->begin(), text->end(), nullptr, false);
    if (value.is_discarded() || !value.is_object())
        return std::nullopt;
    return value;
}

// The search resumes at the cut, so repeats that follow directly are removed as well. The piece
// must not be empty, or the loop would never end.
void removeAll(std::string& text, std::string_view piece)
{
    for (size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at))
        text.erase(at, piece.size());
}

// |a - b| without overflow, whatever the two values.
uint64_t distance(int64_t a, int64_t b)
{
    // Unsigned subtraction wraps to the right result: for -5 and 3 it gives 8.
    return a > b ? static_cast<uint64_t>(a) - static_cast<uint64_t>(b) : static_cast<uint64_t>(b) - static_cast<uint64_t>(a);
}

// Borrows the frame from the caller's vector, so it is valid only while that vector stays
// unchanged.
struct Located {
    const Frame* frame = nullptr;
    FrameNumber position{};
};

}  // namespace

double Frame::strongConfidenceThreshold() const
{
    // Black and white must reach a higher confidence than any other kind to count as strong.
    return candidateKind == NegativeKind::blackAndWhite ? 0.79 : 0.70;
}

bool Frame::isStrong() const
{
    return measuredConfidence >= strongConfidenceThreshold();  // false for NaN
}

bool Frame::isWeakCandidate() const
{
    if (candidateKind == NegativeKind::color)
        return false;
    // The floor is included and the strong threshold is not, so no frame is both weak and strong.
    // NaN is neither.
    return measuredConfidence >= weakConfidenceFloor && measuredConfidence < strongConfidenceThreshold();
}

std::optional<int64_t> captureSeconds(std::optional<std::string_view> exifDate)
{
    if (!exifDate)
        return std::nullopt;
    const std::optional<std::vector<char32_t>> scalars = scalarsOf(*exifDate);
    if (!scalars || scalars->size() < 19)
        return std::nullopt;
    // The first 19 characters must be 19 single scalars.
    for (size_t i = 1; i <= 19 && i < scalars->size(); ++i) {
        // Index 19 is tested too: a joining scalar there would change the 19th character. Text
        // after that is ignored.
        if (extendsPreviousCharacter((*scalars)[i], (*scalars)[i - 1]))
            return std::nullopt;
    }
    // The offsets fit "2024:03:15 12:30:45". The separators are not examined, so dashes and a T
    // give the same result.
    const auto year = digitGroup(*scalars, 0, 4);
    const auto month = digitGroup(*scalars, 5, 2);
    const auto day = digitGroup(*scalars, 8, 2);
    const auto hour = digitGroup(*scalars, 11, 2);
    const auto minute = digitGroup(*scalars, 14, 2);
    const auto second = digitGroup(*scalars, 17, 2);
    if (!year || !month || !day || !hour || !minute || !second)
        return std::nullopt;
    // An all-zero date fails here on its month. Second 60 is accepted and equals second 0 of the
    // next minute.
    if (*month < 1 || *month > 12 || *day < 1 || *day > 31 || *hour > 23 || *minute > 59 || *second > 60)
        return std::nullopt;

    // Years are counted from March, which puts the leap day at the end of the year. For 1 January
    // 1970, y is 1969, era 4, yearOfEra 369, dayOfYear 306 and dayOfEra 135080; 584388 + 135080 -
    // 719468 gives day 0.
    const int64_t y = *year - (*month <= 2 ? 1 : 0);
    const int64_t era = floorDivide(y, 400);
    const int64_t yearOfEra = y - era * 400;
    const int64_t dayOfYear = (153 * (*month > 2 ? *month - 3 : *month + 9) + 2) / 5 + *day - 1;
    const int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    const int64_t days = era * 146097 + dayOfEra - 719468;
    // No time zone is applied, so results compare reliably only between clocks set alike.
    return days * 86400 + *hour * 3600 + *minute * 60 + *second;
}

// "DSC_0042" gives prefix "DSC_" and number 42. Leading zeros are lost in the number, so "A7" and
// "A007" share a position.
std::optional<FrameNumber> frameNumber(std::string_view stem)
{
    size_t start = stem.size();
    while (start > 0 && stem[start - 1] >= '0' && stem[start - 1] <= '9')
        --start;
    const size_t digits = stem.size() - start;
    // Nine digits always fit an int. A longer run is refused whole, not cut down to its last
    // digits.
    if (digits < 1 || digits > 9)
        return std::nullopt;
    int number = 0;
    for (size_t i = start; i < stem.size(); ++i)
        number = number * 10 + (stem[i] - '0');
    return FrameNumber{std::string(stem.substr(0, start)), number};
}

std::unordered_map<int64_t, int> strongNeighbourCounts(const std::vector<Frame>& frames)
{
    std::vector<Located> located;
    std::map<std::string, std::map<int, std::vector<const Located*>>> byPrefix;
    located.reserve(frames.size());
    for (const Frame& frame : frames) {
        if (auto position = frameNumber(frame.stem))
            located.push_back({&frame, *position});
    }
    // A separate pass, because the map keeps pointers into `located`, which must have stopped
    // growing.
    for (const Located& entry : located)
        byPrefix[entry.position.prefix][entry.position.number].push_back(&entry);

    std::unordered_map<int64_t, int> counts;
    // Every id starts at 0, so frames without a number or capture time still appear in the result.
    for (const Frame& frame : frames)
        counts[frame.id] = 0;
    for (const Located& entry : located) {
        const Frame& frame = *entry.frame;
        if (!frame.captureSeconds)
            continue;
        const auto& numbers = byPrefix[entry.position.prefix];
        int count = 0;
        for (int k = -frameRadius; k <= frameRadius; ++k) {
            // Frames that share this frame's own number, such as a second file of the same shot,
            // are not neighbours.
            if (k == 0)
                continue;
            const auto neighbours = numbers.find(entry.position.number + k);
            if (neighbours == numbers.end())
                continue;
            // Several frames can hold one number, and each strong one counts, so the total can
            // exceed twice the radius.
            for (const Located* neighbour : neighbours->second) {
                const Frame& other = *neighbour->frame;
                if (other.id == frame.id || !other.captureSeconds)
                    continue;
                // The window includes its limit and reaches both ways in time.
                if (distance(*other.captureSeconds, *frame.captureSeconds) > static_cast<uint64_t>(captureWindowSeconds))
                    continue;
                if (other.isStrong())
                    ++count;
            }
        }
        counts[frame.id] = count;
    }
    return counts;
}

// A frame not in the list is added to a copy so that it can be counted. If its id is present, the
// listed entry's stem and time are used, not those of the argument.
int strongNeighbourCount(const Frame& frame, const std::vector<Frame>& among)
{
    const bool present = std::any_of(among.begin(), among.end(), [&](const Frame& other) { return other.id == frame.id; });
    std::unordered_map<int64_t, int> counts;
    if (present) {
        counts = strongNeighbourCounts(among);
    } else {
        std::vector<Frame> extended = among;
        extended.push_back(frame);
        counts = strongNeighbourCounts(extended);
    }
    const auto found = counts.find(frame.id);
    return found == counts.end() ? 0 : found->second;
}

// The weakness test comes first and saves the counting for other frames. Each count covers the
// whole list, so adoptions, which counts once, suits many frames better.
bool isAdoptable(const Frame& frame, const std::vector<Frame>& among)
{
    return frame.isWeakCandidate() && strongNeighbourCount(frame, among) >= minimumStrongNeighbours;
}

std::unordered_map<int64_t, bool> adoptions(const std::vector<Frame>& frames)
{
    const std::unordered_map<int64_t, int> counts = strongNeighbourCounts(frames);
    std::unordered_map<int64_t, bool> result;
    for (const Frame& frame : frames) {
        const auto count = counts.find(frame.id);
        result[frame.id] = frame.isWeakCandidate() && count != counts.end() && count->second >= minimumStrongNeighbours;
    }
    return result;
}

std::optional<NegativeKind> candidateKind(std::optional<std::string_view> signalsJSON)
{
    const std::optional<nlohmann::json> object = parseObject(signalsJSON);
    if (!object)
        return std::nullopt;
    const auto kind = object->find("kind");
    // The type check must precede get_ref, which throws for a value that is not a string.
    if (kind == object->end() || !kind->is_string())
        return std::nullopt;
    const std::string& text = kind->get_ref<const std::string&>();
    if (text == "color")
        return NegativeKind::color;
    if (text == "black and white")
        return NegativeKind::blackAndWhite;
    return std::nullopt;
}

bool rollFlag(std::optional<std::string_view> signalsJSON)
{
    const std::optional<nlohmann::json> object = parseObject(signalsJSON);
    if (!object)
        return false;
    const auto flag = object->find(std::string(rollSignalKey));
    // Only a JSON true counts; a number or a string under the key reads as false.
    return flag != object->end() && flag->is_boolean() && flag->get<bool>();
}

// Edits the text instead of writing the parsed object out again, so key order, spacing and number
// spelling stay as they were.
std::optional<std::string> signals(std::string_view signalsJSON, bool settingRoll)
{
    if (!parseObject(signalsJSON))
        return std::nullopt;
    std::string text(signalsJSON);
    if (settingRoll) {
        if (rollFlag(signalsJSON))
            return text;
        // {"kind":"color","s":{}} becomes {"kind":"color","roll":true,"s":{}}.
        if (const size_t nested = text.find(",\"s\":{"); nested != std::string::npos) {
            text.insert(nested, ",\"roll\":true");
        } else if (const size_t close = text.rfind('}'); close != std::string::npos) {
            std::string_view before = std::string_view(text).substr(0, close);
            while (!before.empty() && (before.front() == ' ' || before.front() == '\t'))
                before.remove_prefix(1);
            while (!before.empty() && (before.back() == ' ' || before.back() == '\t'))
                before.remove_suffix(1);
            // The comma is left out only for an empty object: {} becomes {"roll":true}, while
            // {"kind":"color"} becomes {"kind":"color","roll":true}.
            text.insert(close, before == "{" ? "\"roll\":true" : ",\"roll\":true");
        }
    } else {
        // The forms with a comma go first; removing the bare pair first would leave its comma
        // behind and break the JSON.
        removeAll(text, ",\"roll\":true");
        removeAll(text, "\"roll\":true,");
        removeAll(text, "\"roll\":true");
    }
    // The edit matches exact spelling, so the result is parsed again. A flag written as "roll":
    // true, with a space, survives the removal, and the caller then gets nothing instead of an
    // unchanged text.
    if (!parseObject(text) || rollFlag(text) != settingRoll)
        return std::nullopt;
    return text;
}

}  // namespace ovelmere::editing::NegativeRollCue
