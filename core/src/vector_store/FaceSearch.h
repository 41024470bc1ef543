#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "boundary/CoreApiRecords.h"
#include "faces/FaceSearchMatches.h"
#include "support/Expected.h"
#include "vector_store/FaceEmbeddings.h"

namespace ovelmere::core {

// Face searches over the stored face embeddings of one contract: exhaustive cosine
// similarity in double precision over the single-precision values, nothing written.

using api::FaceEmbeddingNeighborRecord;
using api::FaceEmbeddingSearchResult;

// dot / (|a| |b|), each sum in double precision in index order; 0 for vectors of
// different or no length, or with no length.
double cosineSimilarity(const std::vector<float>& a, const std::vector<float>& b);

// The best match per photo: higher cosine, then smaller face id, then smaller seed id.
using BestMatchTable = std::map<int64_t, FaceSearchMatchRecord>;
void offerMatch(BestMatchTable& table, const FaceSearchMatchRecord& match);

// Prior matches first, then every stored face of a candidate photo against every seed.
BestMatchTable faceSearchBestByImage(const std::vector<StoredFaceEmbedding>& stored,
                                     const std::vector<StoredFaceEmbedding>& seeds,
                                     const std::optional<std::unordered_set<int64_t>>& candidates,
                                     const std::vector<FaceSearchMatchRecord>& prior, double minimumCosine);

// Cosine descending, then image id, then face id; at most `limit` when it is not 0.
std::vector<FaceSearchMatchRecord> faceSearchOrderedMatches(const BestMatchTable& table, uint32_t limit);

// The tasks.
Expected<std::vector<FaceSearchMatchRecord>> faceEmbeddingSearchTask(
    const std::vector<int64_t>& seedFaceObservationIds, const std::vector<int64_t>& candidateImageIds,
    std::string_view modelVersion, std::string_view preprocessingVersion, double minimumCosine, uint32_t limit,
    const std::vector<FaceSearchMatchRecord>& priorMatches);
Expected<std::vector<FaceSearchMatchRecord>> faceEmbeddingSearchVectorTask(
    const std::vector<float>& seedVector, const std::vector<int64_t>& candidateImageIds, std::string_view modelVersion,
    std::string_view preprocessingVersion, double minimumCosine, uint32_t limit);
std::vector<FaceEmbeddingNeighborRecord> faceEmbeddingNearestNeighborsTask(std::string_view modelVersion,
                                                                           std::string_view preprocessingVersion,
                                                                           uint32_t k);

// The operations on the embedding runtime. The checked forms answer every failure in
// the result; the plain forms answer an empty list on failure.
FaceEmbeddingSearchResult faceEmbeddingSearchChecked(std::vector<int64_t> seedFaceObservationIds,
                                                     std::vector<int64_t> candidateImageIds, std::string modelVersion,
                                                     std::string preprocessingVersion, uint32_t limit, double threshold,
                                                     std::vector<FaceSearchMatchRecord> priorMatches = {});
std::vector<FaceSearchMatchRecord> faceEmbeddingSearch(std::vector<int64_t> seedFaceObservationIds,
                                                       std::vector<int64_t> candidateImageIds, std::string modelVersion,
                                                       std::string preprocessingVersion, uint32_t limit, double threshold);
FaceEmbeddingSearchResult faceEmbeddingSearchVectorChecked(std::vector<float> seedVector,
                                                           std::vector<int64_t> candidateImageIds,
                                                           std::string modelVersion, std::string preprocessingVersion,
                                                           uint32_t limit, double threshold);
std::vector<FaceSearchMatchRecord> faceEmbeddingSearchVector(std::vector<float> seedVector,
                                                             std::vector<int64_t> candidateImageIds,
                                                             std::string modelVersion, std::string preprocessingVersion,
                                                             uint32_t limit, double threshold);
std::vector<FaceEmbeddingNeighborRecord> faceEmbeddingNearestNeighbors(std::string modelVersion,
                                                                       std::string preprocessingVersion, uint32_t k);

}  // namespace ovelmere::core
