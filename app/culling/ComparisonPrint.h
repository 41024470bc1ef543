#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/operationlog/ledgers/SimilarGroupingLedger.h"
#include "app/ovelmerecore/OvelmereCoreApi.h"
#include "platform/imageio/RasterImage.h"

namespace ovelmere {

// A photo's comparison print: the DCT perceptual hash of its cached thumbnail (64 bits) and the
// colour moments of the thumbnail in two colour spaces (42 values). Stored as a versioned blob
// of little-endian float32 values.
struct ComparisonPrint {
    static constexpr uint32_t kFormatVersion = 1;
    static constexpr size_t kHashBytes = 8;
    static constexpr size_t kMomentCount = 42;

    std::vector<uint8_t> hash{};     // kHashBytes
    std::vector<float> moments{};    // kMomentCount

    bool operator==(const ComparisonPrint&) const = default;
};

namespace ComparisonPrints {

// Weights of the distance: Hamming bits of the 64-bit hash and the Euclidean distance of the
// log-scaled moments. Calibrated on synthetic bursts (frames moved 2-4 px with fresh sensor
// noise: at most 10 bits and 0.3 apart) against unrelated scenes (at least 20 bits, or 0.56
// apart when the hashes are close), and checked on real photos: frames moved by about 1.3 % of
// the width measure 2.5-4.7, by 2.5 % 3.8-6.3, unrelated photos 14.5 and more. So bursts land
// under the tightest threshold (5.75) and unrelated scenes well above the widest (8.5).
inline constexpr double kHashBitWeight = 0.3;
inline constexpr double kMomentWeight = 5.0;

// The print of an 8-bit RGBA image; none for an empty image or a failed computation.
std::optional<ComparisonPrint> printOf(const platform::RasterImage& image);

// How unlike two prints are: 0 for equal prints, larger for less alike; never negative.
double distance(const ComparisonPrint& a, const ComparisonPrint& b);

std::vector<uint8_t> encodeComparisonPrint(const ComparisonPrint& print);
// None for a blob of another format, version or length.
std::optional<ComparisonPrint> decodeComparisonPrint(const std::vector<uint8_t>& blob);

// The print of a catalogued photo's cached thumbnail, or why there is none.
std::pair<std::optional<ComparisonPrint>, std::optional<SimilarPrintFailure>> makeComparisonPrint(
    const coreapi::SimilarPhotoCandidate& candidate);

// "fileSize|createdTimestamp|captureDatetime|directoryPath|cameraModel", absent parts empty.
std::string sourceStamp(const coreapi::SimilarPhotoCandidate& candidate);

// "yyyy:MM:dd HH:mm:ss" at offset 0, else ISO 8601; seconds since 1970, or none.
std::optional<int64_t> captureTimestamp(const std::string& text);

}  // namespace ComparisonPrints

}  // namespace ovelmere
