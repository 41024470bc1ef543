#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "EditingCore/NegativeDetection/NegativeDetector.h"

namespace ovelmere::editing {

// Film-roll reasoning for the negative detection: frames whose stems share a prefix and end
// in nearby numbers, captured within ten minutes of each other, lie on one roll; a weakly
// negative frame is adopted when at least two strong negatives lie within three frames of it.
// Also reads EXIF capture dates and edits the "roll" flag of a signals JSON text. Pure and
// synchronous.
namespace NegativeRollCue {

inline constexpr double weakConfidenceFloor = 0.45;
inline constexpr int frameRadius = 3;
inline constexpr int64_t captureWindowSeconds = 600;
inline constexpr int minimumStrongNeighbours = 2;
inline constexpr std::string_view rollSignalKey = "roll";

struct Frame {
    int64_t id = 0;
    std::string stem{};  // the file name without its extension
    std::optional<int64_t> captureSeconds{};
    double measuredConfidence = 0;
    std::optional<NegativeKind> candidateKind{};
    bool isAdopted = false;  // stored and compared only

    // 0.79 for black-and-white, 0.70 otherwise.
    double strongConfidenceThreshold() const;
    bool isStrong() const;
    // Black-and-white 0.45…0.79 or no kind 0.45…0.70 (upper ends excluded); colour never.
    bool isWeakCandidate() const;

    friend bool operator==(const Frame&, const Frame&) = default;
};

// A stem split into the text before its trailing digits and their value.
struct FrameNumber {
    std::string prefix{};
    int number = 0;
    friend bool operator==(const FrameNumber&, const FrameNumber&) = default;
};

// "yyyy:MM:dd HH:mm:ss" (anything after it ignored, separators not examined) read as UTC
// seconds since 1970; nothing for any other text or out-of-range field.
std::optional<int64_t> captureSeconds(std::optional<std::string_view> exifDate);
// "scan_0042" → ("scan_", 42); nothing without trailing digits or with ten or more.
std::optional<FrameNumber> frameNumber(std::string_view stem);

// For every frame's id, the number of strong frames within three frame numbers on the same
// prefix (never the same number) captured at most 600 s apart; 0 for frames without a frame
// number or a capture time.
std::unordered_map<int64_t, int> strongNeighbourCounts(const std::vector<Frame>& frames);
int strongNeighbourCount(const Frame& frame, const std::vector<Frame>& among);
bool isAdoptable(const Frame& frame, const std::vector<Frame>& among);
std::unordered_map<int64_t, bool> adoptions(const std::vector<Frame>& frames);

// Reading and editing a detector's signals JSON text.
std::optional<NegativeKind> candidateKind(std::optional<std::string_view> signalsJSON);
bool rollFlag(std::optional<std::string_view> signalsJSON);
// The text with its roll flag set or cleared by editing the text itself (everything else
// keeps its bytes and order); nothing when the text is not an object or the edit would not
// give an object with the requested flag.
std::optional<std::string> signals(std::string_view signalsJSON, bool settingRoll);

}  // namespace NegativeRollCue
}  // namespace ovelmere::editing

template <>
struct std::hash<ovelmere::editing::NegativeRollCue::Frame> {
    size_t operator()(const ovelmere::editing::NegativeRollCue::Frame& frame) const noexcept
    {
        size_t seed = std::hash<int64_t>{}(frame.id);
        seed = seed * 31 + std::hash<std::string>{}(frame.stem);
        seed = seed * 31 + (frame.captureSeconds ? std::hash<int64_t>{}(*frame.captureSeconds) + 1 : 0);
        seed = seed * 31 + std::hash<double>{}(frame.measuredConfidence);
        seed = seed * 31 + (frame.candidateKind ? static_cast<size_t>(*frame.candidateKind) + 1 : 0);
        return seed * 31 + (frame.isAdopted ? 1 : 0);
    }
};

template <>
struct std::hash<ovelmere::editing::NegativeRollCue::FrameNumber> {
    size_t operator()(const ovelmere::editing::NegativeRollCue::FrameNumber& value) const noexcept
    {
        return std::hash<std::string>{}(value.prefix) * 31 + std::hash<int>{}(value.number);
    }
};
