/*
 * Handles what the probe needs from the search index: the weights and the bias that fits them, the
 * request for scores, the sorting of the reply, and the marking of photos for re-indexing. The
 * bias depends on the weights, so the two must come from the same vector.
 */
#include "app/negatives/NegativeProbeScoring.h"

#include <algorithm>
#include <cmath>

#include "app/negatives/NegativeEngine.h"
#include "app/ovelmerecore/OvelmereCoreApi.h"
#include "app/search/ImageVectorStaleCoalescer.h"

namespace ovelmere::negatives {

const std::vector<double>& negativeProbeWeights()
{
    static const std::vector<double> weights = [] {
        const std::vector<double>& trained = editing::NegativeDetector::Combined::probeWeights();
        // A table of any other length is replaced by 768 zeros, which negativeProbeBias recognises
        // as untrained.
        return trained.size() == kProbeDimension ? trained : std::vector<double>(kProbeDimension, 0.0);
    }();
    return weights;
}

std::optional<SplitProbeScores> splitProbeScores(bool storeOK, size_t count,
                                                 const std::vector<std::optional<double>>& scores)
{
    if (!storeOK || scores.size() != count)
        return std::nullopt;
    SplitProbeScores split;
    // Positions refer to the requested ids, and scorable[k] belongs to scores[k]. The reply {0.4,
    // none, NaN} gives scorable {0}, scores {0.4} and unscorable {1, 2}.
    for (size_t i = 0; i < scores.size(); ++i) {
        if (scores[i] && std::isfinite(*scores[i])) {
            split.scorable.push_back(i);
            split.scores.push_back(*scores[i]);
        } else {
            split.unscorable.push_back(i);
        }
    }
    return split;
}

double negativeProbeBias(const std::vector<double>& weights)
{
    const bool trained = std::any_of(weights.begin(), weights.end(), [](double weight) { return weight != 0.0; });
    return trained ? editing::NegativeDetector::Combined::probeBias : editing::NegativeDetector::Combined::probeMean;
}

QCoro::Task<coreapi::ImageEmbeddingProbeScores> fetchProbeScores(std::vector<int64_t> ids, std::vector<double> weights)
{
    // Taken before the call because the weights are moved into it, and the order in which
    // arguments are evaluated is not fixed.
    const double bias = negativeProbeBias(weights);
    co_return co_await coreapi::imageEmbeddingProbeScores(std::move(ids), kSearchModelName, kSearchModelVersion,
                                                          kSearchPreprocessingVersion, std::move(weights), bias);
}

QCoro::Task<bool> queueForReindex(std::vector<int64_t> ids, NegativeRunHooks hooks)
{
    if (ids.empty())
        co_return true;
    // Kept for the failure message, since the ids are moved away below.
    const size_t count = ids.size();
    // Through the application's one writer of stale marks, which announces them to the search
    // index. A refused write is reported; a later run tries those photos again.
    const coreapi::ImageVectorStaleMarkResult marked =
        co_await search::ImageVectorStaleCoalescer::shared().mark(std::move(ids));
    if (marked.ok)
        co_return true;
    if (hooks.print)
        hooks.print("[negative probe] could not mark " + std::to_string(count) +
                    " photo(s) for re-indexing: " + marked.error.value_or("no diagnostic"));
    co_return false;
}

}  // namespace ovelmere::negatives
