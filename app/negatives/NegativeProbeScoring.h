#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <qcoro/qcorotask.h>

#include "app/negatives/NegativeRunHooks.h"
#include "app/ovelmerecore/OvelmereCoreRecords.h"
#include "app/search/SearchModelIdentity.h"

namespace ovelmere::negatives {

// The search-index embedding the probe reads.
inline const std::string kSearchModelName{search::kSearchModelName};
inline const std::string kSearchModelVersion{search::kSearchModelVersion};
inline const std::string kSearchPreprocessingVersion{search::kSearchPreprocessingVersion};
inline constexpr size_t kProbeDimension = 768;

// The detector's 768 probe weights. This build carries no trained table; then every weight is 0.
// Built once.
const std::vector<double>& negativeProbeWeights();
// The bias the probe scores add: the fitted bias with trained weights. With weights that are all
// 0 the bias alone would count against every photo as strong evidence that it is no negative, so
// no photo could ever be found; the probe's mean score is given instead, so that the probe adds
// no evidence and the feature logit decides through the same combination.
double negativeProbeBias(const std::vector<double>& weights);

// A probe answer split into scorable positions (with their scores) and unscorable ones.
struct SplitProbeScores {
    std::vector<size_t> scorable{};
    std::vector<double> scores{};
    std::vector<size_t> unscorable{};
};

// Nothing when the store could not be read or the answer has another number of scores than
// `count`; a missing, NaN or infinite score is unscorable.
std::optional<SplitProbeScores> splitProbeScores(bool storeOK, size_t count,
                                                 const std::vector<std::optional<double>>& scores);

// image_embedding_probe_scores with the search model's identity and the given weights.
QCoro::Task<coreapi::ImageEmbeddingProbeScores> fetchProbeScores(std::vector<int64_t> ids, std::vector<double> weights);

// Marks the photos' search-index vectors stale, so the next search-index build offers them
// again; true at once for no ids. A failure is printed and answers false.
QCoro::Task<bool> queueForReindex(std::vector<int64_t> ids, NegativeRunHooks hooks);

}  // namespace ovelmere::negatives
