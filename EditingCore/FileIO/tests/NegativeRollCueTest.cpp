/*
 * Pins down how frames of a scanned roll are recognised as belonging together, from raw text up to
 * the adoption decision. EXIF dates become seconds, stems become a prefix and a number, and
 * confidence plus kind sorts a frame into strong, weak or neither. The adoption tests then combine
 * these: a weak frame is adopted when enough strong frames lie close to it in number and in time
 * under the same prefix. The last two tests cover the JSON signals text, which is read leniently
 * but edited as plain text.
 */
#include "EditingCore/FileIO/NegativeRollCue.h"

#include <cmath>

#include <gtest/gtest.h>

namespace ovelmere::editing {
namespace {

using namespace NegativeRollCue;

TEST(RollCueDates, ReadsExifDatesAsUtcSeconds)
{
    struct Case { std::optional<std::string_view> text; std::optional<int64_t> seconds; };
    // Out-of-range days roll over: 31 February 2023 gives 1677801600, which is midnight on 3
    // March. Second 60 likewise lands on the next midnight, while hour 24, month 13 and day 0 are
    // refused.
    const Case cases[] = {
        {"2023:06:01 12:00:00", 1685620800},
        {"2023:06:01 12:00:00+02:00", 1685620800},  // anything after 19 characters is ignored
        {"2023-06-01 12:00:00", 1685620800},        // separators are not examined
        {"2023:02:31 00:00:00", 1677801600},        // the day is not checked against the month
        {"1970:01:01 00:00:00", 0},
        {"1969:12:31 23:59:59", -1},
        {"0000:03:01 00:00:00", -62162035200},
        {"2016:12:31 23:59:60", 1483228800},        // a leap second is allowed
        {"2023:13:01 12:00:00", std::nullopt},
        {"2023:06:01 12:00", std::nullopt},
        {"2023:06:01 24:00:00", std::nullopt},
        {"2023:06:00 12:00:00", std::nullopt},
        {"2O23:06:01 12:00:00", std::nullopt},
        {"2023:06:01 12:00:0\u0661", std::nullopt},  // a non-ASCII digit
        {"2023:06:01 12:00:00\u0301", std::nullopt},  // the last character is two scalars
        {std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.text.value_or("(absent)")));
        EXPECT_EQ(captureSeconds(c.text), c.seconds);
    }
}

TEST(RollCueFrames, SplitsStemsIntoPrefixAndNumber)
{
    // Just the trailing run of digits is the number, so the 12 in "roll12_0007" stays in the
    // prefix. Leading zeros are lost in the value. Nine digits are accepted and ten are refused,
    // although 1234567890 would still fit a signed 32-bit integer.
    struct Case { const char* stem; std::optional<FrameNumber> expected; };
    const Case cases[] = {
        {"scan_0042", FrameNumber{"scan_", 42}}, {"0042", FrameNumber{"", 42}},
        {"IMG", std::nullopt},                   {"roll12_0007", FrameNumber{"roll12_", 7}},
        {"a123456789", FrameNumber{"a", 123456789}}, {"a1234567890", std::nullopt},
        {"frame 7 copy", std::nullopt},          {"", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stem);
        EXPECT_EQ(frameNumber(c.stem), c.expected);
    }
    // Going from 0009 to 0010 changes two digits but must not change the roll, whereas consecutive
    // numbers under roll12_ and roll13_ must stay apart.
    EXPECT_EQ(frameNumber("roll12_0009")->prefix, frameNumber("roll12_0010")->prefix);
    EXPECT_NE(frameNumber("roll12_0007")->prefix, frameNumber("roll13_0008")->prefix);
}

TEST(RollCueFrames, ClassifiesConfidenceByKind)
{
    const std::optional<NegativeKind> none;
    // Without a kind, a frame is weak from 0.45 and strong from 0.70. Black and white needs more
    // to be strong: 0.78 is still weak and 0.79 is not. A colour frame at 0.60 is neither,
    // although the same value without a kind is weak. NaN fails both tests.
    struct Case { std::optional<NegativeKind> kind; double confidence; bool strong; bool weak; };
    const Case cases[] = {
        {none, 0.45, false, true},  {none, 0.44, false, false}, {none, 0.70, true, false},
        {NegativeKind::blackAndWhite, 0.79, true, false}, {NegativeKind::blackAndWhite, 0.78, false, true},
        {NegativeKind::color, 0.60, false, false},         {NegativeKind::color, 0.70, true, false},
        {none, std::nan(""), false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.confidence) + (c.kind ? " kind " + std::to_string(static_cast<int>(*c.kind)) : " no kind"));
        const Frame frame{.id = 1, .stem = "f1", .measuredConfidence = c.confidence, .candidateKind = c.kind};
        EXPECT_EQ(frame.isStrong(), c.strong);
        EXPECT_EQ(frame.isWeakCandidate(), c.weak);
    }
}

// Keeps the adoption tables short. Leaving out the kind means that none was detected, which is
// different from colour: such a frame can still be adopted.
Frame frame(int64_t id, const char* stem, std::optional<int64_t> capture, double confidence,
            std::optional<NegativeKind> kind = std::nullopt)
{
    return {.id = id, .stem = stem, .captureSeconds = capture, .measuredConfidence = confidence, .candidateKind = kind};
}

TEST(RollCueAdoption, AdoptsAWeakFrameWithTwoStrongNeighboursOnItsRoll)
{
    const int64_t t = 1'685'620'800;
    const Frame weak = frame(10, "scan_0010", t, 0.5, NegativeKind::blackAndWhite);
    // Both neighbours sit on or inside the limits: number 13 is three away from 10, and its
    // capture time is exactly 600 seconds later.
    const std::vector<Frame> roll = {weak, frame(12, "scan_0012", t + 60, 0.9), frame(13, "scan_0013", t + 600, 0.85)};
    EXPECT_EQ(strongNeighbourCount(weak, roll), 2);
    EXPECT_TRUE(isAdoptable(weak, roll));
    EXPECT_TRUE(adoptions(roll).at(10));
    EXPECT_FALSE(adoptions(roll).at(12));  // strong frames are not candidates

    std::vector<Frame> late = roll;
    // One second past the 600-second limit drops this neighbour, and the single one left is too
    // few for adoption.
    late[2].captureSeconds = t + 601;
    EXPECT_EQ(strongNeighbourCount(weak, late), 1);
    EXPECT_FALSE(isAdoptable(weak, late));

    struct Case { const char* title; std::vector<Frame> frames; bool adopted; };
    // The colour frame has three strong neighbours, one more than is needed, so its kind alone
    // must cause the refusal. In most of the other refused cases one good neighbour remains, so a
    // single wrongly counted frame would tip the result to adopted.
    const Case cases[] = {
        {"colour frames are never adopted",
         {frame(10, "s_10", t, 0.6, NegativeKind::color), frame(11, "s_11", t, 0.9), frame(12, "s_12", t, 0.9), frame(9, "s_9", t, 0.9)},
         false},
        {"the same frame without a kind is",
         {frame(10, "s_10", t, 0.6), frame(11, "s_11", t, 0.9), frame(12, "s_12", t, 0.9)}, true},
        {"four frames away is off the roll", {frame(10, "s_10", t, 0.6), frame(14, "s_14", t, 0.9), frame(13, "s_13", t, 0.9)}, false},
        {"another prefix is another roll", {frame(10, "s_10", t, 0.6), frame(11, "r_11", t, 0.9), frame(12, "s_12", t, 0.9)}, false},
        {"a shared number is no neighbour", {frame(10, "s_10", t, 0.6), frame(11, "t/s_10", t, 0.9), frame(12, "s_10", t, 0.9), frame(13, "s_11", t, 0.9)}, false},
        {"a neighbour without a capture time is not counted", {frame(10, "s_10", t, 0.6), frame(11, "s_11", std::nullopt, 0.9), frame(12, "s_12", t, 0.9)}, false},
        {"a frame without a capture time counts nothing", {frame(10, "s_10", std::nullopt, 0.6), frame(11, "s_11", t, 0.9), frame(12, "s_12", t, 0.9)}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        // The result is looked up by frame id, and at() throws for a missing key, so a refused
        // frame must still have an entry holding false. The tables keep the frame under test first
        // and give it id 10 for these two lines.
        EXPECT_EQ(adoptions(c.frames).at(10), c.adopted);
        EXPECT_EQ(isAdoptable(c.frames.front(), c.frames), c.adopted);
    }

    // A frame that is not in the list is counted as if it were.
    const Frame outsider = frame(99, "s_10", t, 0.6);
    EXPECT_EQ(strongNeighbourCount(outsider, {frame(11, "s_11", t, 0.9), frame(12, "s_12", t, 0.9)}), 2);
    // A stem without a trailing number still gets an entry, with a count of zero, so callers can
    // look up its id.
    EXPECT_EQ(strongNeighbourCounts({frame(1, "no-number", t, 0.9)}).at(1), 0);
}

TEST(RollCueSignals, ReadsTheKindAndTheRollFlag)
{
    EXPECT_EQ(candidateKind(R"({"kind":"color"})"), NegativeKind::color);
    EXPECT_EQ(candidateKind(R"({"kind":"black and white","roll":true})"), NegativeKind::blackAndWhite);
    EXPECT_EQ(candidateKind(R"({"kind":"sepia"})"), std::nullopt);
    // An array that contains the right word is still not an object with a kind, so it yields
    // nothing, as does text that fails to parse.
    EXPECT_EQ(candidateKind(R"(["color"])"), std::nullopt);
    EXPECT_EQ(candidateKind("not json"), std::nullopt);
    EXPECT_EQ(candidateKind(std::nullopt), std::nullopt);

    EXPECT_TRUE(rollFlag(R"({"roll":true})"));
    // Nothing but the JSON boolean counts; the string "true" and the number 1 are not converted.
    EXPECT_FALSE(rollFlag(R"({"roll":"true"})"));
    EXPECT_FALSE(rollFlag(R"({"roll":1})"));
    EXPECT_FALSE(rollFlag("{"));
    EXPECT_FALSE(rollFlag(std::nullopt));
}

TEST(RollCueSignals, SetsAndClearsTheFlagByEditingTheText)
{
    struct Case { const char* text; bool roll; std::optional<std::string> expected; };
    // Setting puts the flag between kind and s and leaves the other characters alone, even the
    // space in "{ }". Clearing takes exactly one comma along, the one after the flag when it comes
    // first and the one before it otherwise, so the text stays valid JSON. A flag that already has
    // the wanted state returns the text unchanged, and nullopt means that the edit could not be
    // made.
    const Case cases[] = {
        {R"({"kind":"color"})", true, R"({"kind":"color","roll":true})"},
        {R"({})", true, R"({"roll":true})"},
        {R"({ })", true, R"({ "roll":true})"},
        {R"({"kind":"color","s":{"a":1}})", true, R"({"kind":"color","roll":true,"s":{"a":1}})"},
        {R"({"kind":"color","roll":true})", true, R"({"kind":"color","roll":true})"},
        {R"({"roll":true,"kind":"color"})", false, R"({"kind":"color"})"},
        {R"({"kind":"color","roll":true,"s":{"a":1}})", false, R"({"kind":"color","s":{"a":1}})"},
        {R"({"roll":true})", false, R"({})"},
        {R"({"kind":"color","roll": true})", false, std::nullopt},  // not the exact text
        {R"({"kind":"color","roll":false})", false, R"({"kind":"color","roll":false})"},
        {R"([1,2])", true, std::nullopt},
        {R"(nonsense)", false, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.text) + (c.roll ? " set" : " clear"));
        EXPECT_EQ(signals(c.text, c.roll), c.expected);
    }
}

}  // namespace
}  // namespace ovelmere::editing
