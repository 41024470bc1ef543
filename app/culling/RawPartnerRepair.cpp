#include "app/culling/RawPartnerRepair.h"

#include <algorithm>

namespace ovelmere::RawPartnerRepair {

std::vector<std::vector<int64_t>> groups(const std::vector<int64_t>& rawIds)
{
    std::vector<std::vector<int64_t>> result;
    std::vector<int64_t> blocks;
    for (int64_t id : rawIds) {
        const int64_t block = id / kBlockSize;
        const bool knownBlock = std::find(blocks.begin(), blocks.end(), block) != blocks.end();
        if (result.empty() || result.back().size() >= kGroupLimit || (blocks.size() >= kBlockLimit && !knownBlock)) {
            result.emplace_back();
            blocks.clear();
        }
        result.back().push_back(id);
        if (std::find(blocks.begin(), blocks.end(), block) == blocks.end())
            blocks.push_back(block);
    }
    return result;
}

namespace {

QCoro::Task<bool> answerNow(std::function<bool()> check)
{
    co_return check();
}

}  // namespace

QCoro::Task<RawPartnerRepairOutcome> repairRawPartners(coreapi::RawPartnerAnalysisStep step, std::string version,
                                                       std::function<bool()> shouldStop)
{
    return repairRawPartnersAsking(step, std::move(version),
                                   [shouldStop = std::move(shouldStop)] { return answerNow(shouldStop); });
}

QCoro::Task<RawPartnerRepairOutcome> repairRawPartnersAsking(coreapi::RawPartnerAnalysisStep step, std::string version,
                                                             std::function<QCoro::Task<bool>()> shouldStop)
{
    const coreapi::RawPartnerRepairCandidates candidates = co_await coreapi::rawPartnerRepairStep(step, version);
    if (!candidates.ok)
        co_return RawPartnerRepairOutcome{
            .failure = candidates.error.value_or("The catalogue could not list the RAW photos to repair.")};
    RawPartnerRepairOutcome outcome;
    for (const auto& group : groups(candidates.rawIds)) {
        if (co_await shouldStop()) {
            outcome.stopped = true;
            co_return outcome;
        }
        const coreapi::RawPartnerRepairResult repaired = co_await coreapi::repairRawPartnerGroupStep(group, step, version);
        if (!repaired.ok) {
            outcome.failure = repaired.error.value_or("The catalogue could not save this group of RAW photos.");
            co_return outcome;
        }
        outcome.repaired += repaired.repairedRaws;
    }
    outcome.stopped = co_await shouldStop();
    co_return outcome;
}

}  // namespace ovelmere::RawPartnerRepair
