#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <qcoro/qcorotask.h>

#include "app/culling/SimilarPhotoWorkUnits.h"
#include "app/infrastructure/queues/AdmissionDeadline.h"
#include "app/operationlog/ledgers/SimilarGroupingLedger.h"
#include "app/operationlog/processingstatus/ProcessingServiceStates.h"
#include "app/ovelmerecore/OvelmereCoreApi.h"

namespace ovelmere {

// One progress report of a grouping run.
struct SimilarPhotoRunnerProgress {
    SimilarGroupingStage stage = SimilarGroupingStage::idle;
    int64_t candidateCount = 0;
    int64_t featurePrintCount = 0;
    int64_t featurePrintLaneCount = 0;
    int64_t comparisonCount = 0;
    int64_t comparisonTotal = 0;
    int64_t comparisonLaneCount = 0;
    int64_t groupMemberCount = 0;
    std::optional<int64_t> usableFeaturePrintCount{};
};

using SimilarProgressCallback = std::function<QCoro::Task<void>(SimilarPhotoRunnerProgress)>;

struct SimilarPhotoRunnerResult {
    uint64_t written = 0;
    bool verified = false;
    int64_t setAside = 0;
    std::set<int64_t> stacks{};  // the stacks of two photos or more the run wrote, by group id
};

struct SimilarPhotoRunRequest {
    std::optional<std::vector<int64_t>> ids{};
    std::string focusAlgorithm{};
    std::string similarAlgorithm{};
    bool missingNeighborhoodOnly = false;
    bool ignoreCheckpoints = false;
    std::shared_ptr<AdmissionCancellationToken> cancellation = std::make_shared<AdmissionCancellationToken>();
    SimilarProgressCallback progress{};
    SimilarGroupingLedger* ledger = nullptr;  // the print step of the run is recorded here when given
    int activeProcessors = 0;                  // 0: the machine's
    double printSeconds = 30;
};

// Groups look-alike photos: reads the candidates, obtains a comparison print of every cached
// thumbnail (reusing stored prints whose source stamp is unchanged), compares work units in
// lanes and commits their groups and checkpoints strictly in unit order. Main thread; prints
// and comparisons run on worker threads. Never throws: every failure reads as unverified.
namespace SimilarPhotoRunner {

// What a print lane gives for one candidate.
struct FeaturePrintLaneResult {
    int64_t index = 0;
    std::string sourceStamp{};
    std::optional<ComparisonPrint> print{};                    // reused or new
    std::optional<std::vector<uint8_t>> encodedFeatureprint{};  // the blob of a new print
    bool reusedDurableFeatureprint = false;
    std::optional<SimilarPrintFailure> failure{};

    bool usable() const { return print && (reusedDurableFeatureprint || encodedFeatureprint); }
};

struct FeatureStage {
    std::vector<Feature> features{};
    bool verified = false;
    int64_t setAside = 0;
};

QCoro::Task<SimilarPhotoRunnerResult> run(SimilarPhotoRunRequest request);

// The comparison-print stage over the candidates, in their order.
QCoro::Task<FeatureStage> buildFeatures(std::vector<coreapi::SimilarPhotoCandidate> candidates,
                                        SimilarPhotoRunRequest request);

struct ComparisonStageResult {
    uint64_t written = 0;
    int64_t comparisons = 0;
    bool verified = false;
    std::set<int64_t> stacks{};
};

QCoro::Task<ComparisonStageResult> runComparisons(std::vector<ComparisonWorkUnitPlan> plans,
                                                  std::shared_ptr<const std::vector<Feature>> features,
                                                  int64_t candidateCount, int64_t comparisonTotal, int lanes,
                                                  SimilarPhotoRunRequest request);

int printLaneCount(int activeProcessors, int64_t candidates);
int activeProcessorCount();

}  // namespace SimilarPhotoRunner

}  // namespace ovelmere
