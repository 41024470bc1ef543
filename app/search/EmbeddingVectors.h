#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace ovelmere::search {

// Pure operations on search embeddings; any thread.

// Unit length, or nothing for an empty vector or a norm that is 0 or not finite. The norm is
// summed in double precision.
std::optional<std::vector<float>> l2Normalized(std::span<const float> vector);
// The cosine of the two normalised vectors; NaN when they are empty, of different lengths or
// either cannot be normalised.
double cosineSimilarity(std::span<const float> a, std::span<const float> b);
// Stored form: each value's IEEE-754 bits, little-endian, in order.
std::vector<uint8_t> embeddingData(std::span<const float> vector);
// The inverse of embeddingData; nothing when the length is not a multiple of 4.
std::optional<std::vector<float>> embeddingFromData(std::span<const uint8_t> bytes);
// The match percentage shown for a photo: "looks_like" and "similar_to" have their own
// calibration; any other kind, or a similarity that is not finite, gives nothing.
std::optional<int> matchPercent(std::string_view kind, double similarity);

}  // namespace ovelmere::search
