/*
 * Scales embeddings to unit length, compares them, converts them to and from bytes and turns a
 * similarity into a percentage. Comparison goes through `l2Normalized`, so input that cannot be
 * normalised ends as NaN, and `matchPercent` turns that NaN into no percentage.
 */
#include "app/search/EmbeddingVectors.h"

#include <bit>
#include <cmath>
#include <cstring>

namespace ovelmere::search {

std::optional<std::vector<float>> l2Normalized(std::span<const float> vector)
{
    if (vector.empty())
        return std::nullopt;
    double sum = 0;
    for (float value : vector)
        sum += double(value) * double(value);
    const double norm = std::sqrt(sum);
    if (norm == 0 || !std::isfinite(norm))
        return std::nullopt;
    // The vector (3, 4) has norm 5 and becomes (0.6, 0.8).
    std::vector<float> normalized(vector.size());
    for (size_t i = 0; i < vector.size(); ++i)
        normalized[i] = float(double(vector[i]) / norm);
    return normalized;
}

double cosineSimilarity(std::span<const float> a, std::span<const float> b)
{
    if (a.empty() || a.size() != b.size())
        return std::nan("");
    const auto unitA = l2Normalized(a);
    const auto unitB = l2Normalized(b);
    if (!unitA || !unitB)
        return std::nan("");
    double sum = 0;
    for (size_t i = 0; i < unitA->size(); ++i)
        sum += double((*unitA)[i]) * double((*unitB)[i]);
    return sum;
}

std::vector<uint8_t> embeddingData(std::span<const float> vector)
{
    std::vector<uint8_t> bytes;
    bytes.reserve(vector.size() * 4);
    for (float value : vector) {
        const uint32_t bits = std::bit_cast<uint32_t>(value);
        // Shifting makes the byte order independent of the machine: 1.0f has the bits 0x3F800000
        // and is stored as 00 00 80 3F.
        for (int shift = 0; shift < 32; shift += 8)
            bytes.push_back(uint8_t(bits >> shift));
    }
    return bytes;
}

std::optional<std::vector<float>> embeddingFromData(std::span<const uint8_t> bytes)
{
    // Empty input passes and gives an empty vector, not nothing.
    if (bytes.size() % 4 != 0)
        return std::nullopt;
    std::vector<float> values(bytes.size() / 4);
    for (size_t i = 0; i < values.size(); ++i) {
        uint32_t bits = 0;
        for (int b = 0; b < 4; ++b)
            bits |= uint32_t(bytes[i * 4 + b]) << (8 * b);
        values[i] = std::bit_cast<float>(bits);
    }
    return values;
}

std::optional<int> matchPercent(std::string_view kind, double similarity)
{
    if (!std::isfinite(similarity))
        return std::nullopt;
    double low = 0;
    double high = 0;
    if (kind == "looks_like") {
        low = 0.098947;
        high = 0.162572;
    } else if (kind == "similar_to") {
        low = 0.781137;
        high = 1.0;
    } else {
        return std::nullopt;
    }
    // `low` maps to 50 and `high` to 100, on a straight line that continues below `low`. For
    // "similar_to", 0.9 gives 0.118863 * 50 / 0.218863 + 50, about 77.2, so 77; at about 0.562 the
    // line reaches 0.
    const double score = (similarity - low) * 50.0 / (high - low) + 50.0;
    if (std::isnan(score))
        return std::nullopt;
    if (score <= 0)
        return 0;
    return int(std::round(std::min(score, 100.0)));
}

}  // namespace ovelmere::search
