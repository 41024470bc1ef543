#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "boundary/CoreApiRecords.h"
#include "support/Expected.h"

namespace ovelmere::core {

// An image embedding as the application hands it in: the vector as dimension x 4 bytes,
// each a little-endian 32-bit float.
using api::ImageEmbeddingRecord;

// A record that passed validation, its vector scaled to unit length.
struct ValidatedImageEmbedding {
    int64_t imageId = 0;
    std::string modelName{};
    std::string modelVersion{};
    std::string preprocessingVersion{};
    std::vector<float> vector{};
};

struct ImageEmbeddingValidation {
    std::vector<ValidatedImageEmbedding> records{};  // at most one per image id, the last
    uint64_t rejected = 0;
    std::optional<std::string> firstRejection{};     // "image <id>: <reason>"
    uint32_t dimension = 0;                          // the call's, from its first record
};

inline constexpr uint32_t kMaxEmbeddingDimension = 4096;

// Checks every record against the call's contract (the first record's model name,
// versions and dimension), its texts, dimension, byte count, finiteness and length,
// and normalises the vectors it keeps (length computed in double precision).
ImageEmbeddingValidation validateImageEmbeddingRecords(const std::vector<ImageEmbeddingRecord>& records);

// Which of the ids are rows of `images`; takes the catalogue lock.
Expected<std::unordered_set<int64_t>> cataloguedImageIdsFromCatalogue(const std::vector<int64_t>& ids);

// "model_version = '<v>' AND preprocessing_version = '<p>'", quotes doubled.
std::string faceEmbeddingVersionFilter(std::string_view modelVersion, std::string_view preprocessingVersion);
// "model_name = '<n>' AND " + the version filter.
std::string imageEmbeddingIdentityFilter(std::string_view modelName, std::string_view modelVersion,
                                         std::string_view preprocessingVersion);

}  // namespace ovelmere::core
