#include "app/culling/SimilarPhotoRunner.h"

#include <algorithm>
#include <atomic>
#include <deque>
#include <map>
#include <thread>

#include <QThreadPool>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>
#include <qcoro/qcorofuture.h>
#include <qcoro/qcorotimer.h>

#include "app/culling/SimilarPhotoGrouping.h"
#include "app/infrastructure/process/ConsoleLine.h"
#include "app/operationlog/ledgers/ProcessingLog.h"
#include "app/thumbnails/lanes/ThumbnailLaneScheduler.h"

namespace ovelmere::SimilarPhotoRunner {

namespace {

constexpr size_t kStoredPrintBatch = 1000;
constexpr size_t kPrintWriteBatch = 50;
constexpr int64_t kProgressEvery = 25;
constexpr uint32_t kNeighbourhood = 64;
constexpr double kProbeSeconds = 120;

QThreadPool& comparisonPool()
{
    static QThreadPool* pool = [] {
        auto* created = new QThreadPool;
        created->setMaxThreadCount(std::max(1, int(std::thread::hardware_concurrency())));
        return created;
    }();
    return *pool;
}

QCoro::Task<void> yieldOnce()
{
    QTimer timer;
    timer.setSingleShot(true);
    timer.start(0);
    co_await timer;
}

SimilarPhotoRunnerProgress report(SimilarGroupingStage stage, int64_t candidates, int64_t prints)
{
    return {.stage = stage, .candidateCount = candidates, .featurePrintCount = prints};
}

FeaturePrintLaneResult makeLaneResult(const coreapi::SimilarPhotoCandidate& candidate, int64_t index,
                                      std::string stamp)
{
    auto [print, failure] = ComparisonPrints::makeComparisonPrint(candidate);
    FeaturePrintLaneResult result{.index = index, .sourceStamp = std::move(stamp), .print = std::move(print)};
    if (result.print)
        result.encodedFeatureprint = ComparisonPrints::encodeComparisonPrint(*result.print);
    if (failure)
        result.failure = failure;
    else if (!result.print || !result.encodedFeatureprint)
        result.failure = SimilarPrintFailure::couldNotEncode;
    return result;
}

FeaturePrintLaneResult timedOutLaneResult(const coreapi::SimilarPhotoCandidate& candidate, int64_t index,
                                          std::string stamp, double seconds)
{
    printConsoleLine("[similar timeout] id=" + std::to_string(candidate.id) + " path=" + candidate.filePath);
    logCullingMessage("Similar-photo comparison print timed out after " + std::to_string(int64_t(seconds))
                          + " s: image id " + std::to_string(candidate.id),
                      true);
    return {.index = index, .sourceStamp = std::move(stamp), .failure = SimilarPrintFailure::timedOut};
}

// Waits for a build slot, then makes the print on the build lane. A run withdrawn while it waited
// gives the slot back unused; otherwise the slot goes back when the print is made, also after a
// time-out. Holds nothing of the stage: it may outlive a lane that was cancelled.
QCoro::Task<std::optional<FeaturePrintLaneResult>> printOnBuildLane(std::function<bool()> admit,
                                                                    coreapi::SimilarPhotoCandidate candidate,
                                                                    int64_t index, std::string stamp)
{
    BuildSlot slot = co_await acquireBuildSlot(ThumbnailLaneScheduler::shared());
    if (!admit())
        co_return std::nullopt;
    auto making = [slot = std::move(slot), candidate, index, stamp]() mutable {
        BuildSlot held = std::move(slot);
        FeaturePrintLaneResult result = makeLaneResult(candidate, index, stamp);
        held.release();
        return std::optional<FeaturePrintLaneResult>(std::move(result));
    };
    auto running = QtConcurrent::run(&thumbnailBuildQueue(), std::move(making));
    co_return co_await running;
}

// A cancel withdraws the lane while it waits for its build slot; a print already being made is
// not interrupted.
QCoro::Task<FeaturePrintLaneResult> comparisonPrintLane(int64_t index, coreapi::SimilarPhotoCandidate candidate,
                                                        std::optional<coreapi::SimilarPhotoFeatureprint> stored,
                                                        double seconds,
                                                        std::shared_ptr<AdmissionCancellationToken> cancellation)
{
    std::string stamp = ComparisonPrints::sourceStamp(candidate);
    if (stored && stored->sourceStamp == stamp)
        if (auto print = ComparisonPrints::decodeComparisonPrint(stored->featureprintBlob))
            co_return FeaturePrintLaneResult{
                .index = index, .sourceStamp = stamp, .print = std::move(print), .reusedDurableFeatureprint = true};
    std::function<QCoro::Task<std::optional<FeaturePrintLaneResult>>(std::function<bool()>)> work =
        [candidate, index, stamp](std::function<bool()> admit) {
            return printOnBuildLane(std::move(admit), candidate, index, stamp);
        };
    std::function<FeaturePrintLaneResult()> late = [candidate, index, stamp, seconds] {
        return timedOutLaneResult(candidate, index, stamp, seconds);
    };
    const AdmissionRun<FeaturePrintLaneResult> run = co_await runWithAdmissionDeadline<FeaturePrintLaneResult>(
        seconds, cancellation, {}, std::move(work), std::move(late));
    // Withdrawn by a cancel, not timed out: the cancelled stage keeps no result, so nothing is logged.
    if (run.outcome == AdmissionOutcome::cancelledBeforeAdmission && cancellation && cancellation->isCancelled())
        co_return FeaturePrintLaneResult{
            .index = index, .sourceStamp = stamp, .failure = SimilarPrintFailure::analysisFailed};
    if (run.outcome == AdmissionOutcome::cancelledBeforeAdmission || !run.value)
        co_return timedOutLaneResult(candidate, index, stamp, seconds);
    co_return *run.value;
}

// A print of a fresh 64 x 64 image; whether it could be made.
bool probeFeaturePrintRequest()
{
    const platform::RasterImage image = platform::RasterImage::make(64, 64, platform::PixelType::uint8);
    return ComparisonPrints::printOf(image).has_value();
}

// The probe under a build slot, on the build lane.
QCoro::Task<bool> runFeaturePrintProbe()
{
    co_return co_await runOnBuildLane(probeFeaturePrintRequest);
}

struct PrintStage {
    std::vector<coreapi::SimilarPhotoCandidate> candidates{};
    std::map<int64_t, coreapi::SimilarPhotoFeatureprint> stored{};
    std::vector<std::optional<FeaturePrintLaneResult>> resultSlots{};
    std::deque<FeaturePrintLaneResult> finished{};  // lane results not yet taken, as they came
    std::vector<coreapi::SimilarPhotoFeatureprint> waiting{};
    bool writesConfirmed = true;
    bool draining = false;
    int64_t received = 0;
    int64_t usable = 0;
    size_t next = 0;
    int lanes = 0;
};

QCoro::Task<void> flushPrints(std::shared_ptr<PrintStage> stage, std::string algorithm, size_t atLeast)
{
    if (stage->waiting.empty() || stage->waiting.size() < atLeast)
        co_return;
    std::vector<coreapi::SimilarPhotoFeatureprint> batch = std::move(stage->waiting);
    stage->waiting.clear();
    const uint64_t written = co_await coreapi::upsertSimilarPhotoFeatureprints(batch, algorithm);
    if (written != batch.size())
        stage->writesConfirmed = false;
}

// Takes the finished lane results one at a time: counts and keeps each, writes the waiting prints
// once a batch is full, then reports. One lane drains while the others go on printing, so the
// prints are written in whole batches and the figures never go back.
QCoro::Task<void> drainResults(std::shared_ptr<PrintStage> stage, SimilarPhotoRunRequest request)
{
    if (stage->draining)
        co_return;
    stage->draining = true;
    const int64_t n = int64_t(stage->candidates.size());
    while (!stage->finished.empty()) {
        FeaturePrintLaneResult result = std::move(stage->finished.front());
        stage->finished.pop_front();
        const size_t index = size_t(result.index);
        const int64_t received = ++stage->received;
        if (result.usable())
            ++stage->usable;
        if (result.encodedFeatureprint)
            stage->waiting.push_back({.imageId = stage->candidates[index].id, .sourceStamp = result.sourceStamp,
                                      .featureprintBlob = *result.encodedFeatureprint});
        stage->resultSlots[index] = std::move(result);
        if (request.cancellation->isCancelled())
            continue;  // nothing more is written or reported
        co_await flushPrints(stage, request.similarAlgorithm, kPrintWriteBatch);
        if (request.progress && (received % kProgressEvery == 0 || received == n))
            co_await request.progress({.stage = SimilarGroupingStage::buildingFeatureprints,
                                       .candidateCount = n,
                                       .featurePrintCount = received,
                                       .featurePrintLaneCount = stage->lanes,
                                       .usableFeaturePrintCount = stage->usable});
    }
    stage->draining = false;
}

QCoro::Task<void> runPrintLane(std::shared_ptr<PrintStage> stage, SimilarPhotoRunRequest request)
{
    while (stage->next < stage->candidates.size() && !request.cancellation->isCancelled()) {
        const size_t index = stage->next++;
        const coreapi::SimilarPhotoCandidate candidate = stage->candidates[index];
        std::optional<coreapi::SimilarPhotoFeatureprint> stored;
        if (auto found = stage->stored.find(candidate.id); found != stage->stored.end())
            stored = found->second;
        FeaturePrintLaneResult result = co_await comparisonPrintLane(int64_t(index), candidate, stored,
                                                                     request.printSeconds, request.cancellation);
        stage->finished.push_back(std::move(result));
        co_await drainResults(stage, request);
    }
}

struct ComparisonStage {
    std::vector<ComparisonWorkUnitPlan> plans{};
    std::shared_ptr<const std::vector<Feature>> features{};
    std::vector<std::optional<ComparisonWorkUnitResult>> resultSlots{};
    size_t next = 0;  // the next plan to start
    size_t commitPosition = 0;
    bool allVerified = true;
    bool committing = false;
    int64_t comparisons = 0;
    uint64_t written = 0;
    std::set<int64_t> stacks{};
    int64_t candidateCount = 0;
    int64_t comparisonTotal = 0;
    int lanes = 0;
    std::shared_ptr<std::atomic<bool>> stopFlag = std::make_shared<std::atomic<bool>>(false);
};

// The body of one unit task: the unit's features (the list itself when the unit covers all of
// it) and its anchors' ids compared on the comparison pool.
QCoro::Task<ComparisonWorkUnitResult> runComparisonUnit(std::shared_ptr<const std::vector<Feature>> features,
                                                        ComparisonWorkUnitPlan plan,
                                                        std::shared_ptr<std::atomic<bool>> stop)
{
    auto running = QtConcurrent::run(&comparisonPool(), [features, unit = plan.unit, stop] {
        const bool whole = unit.anchorStart == 0 && unit.expandedEnd == int64_t(features->size());
        std::set<int64_t> anchors;
        for (int64_t i = unit.anchorStart; i < unit.anchorEnd; ++i)
            anchors.insert((*features)[size_t(i)].candidate.id);
        if (whole)
            return SimilarPhotoGrouping::compareWorkUnit(*features, anchors, stop.get());
        const std::vector<Feature> slice(features->begin() + unit.anchorStart, features->begin() + unit.expandedEnd);
        return SimilarPhotoGrouping::compareWorkUnit(slice, anchors, stop.get());
    });
    WorkUnitComparison compared = co_await running;
    co_return ComparisonWorkUnitResult{.plan = std::move(plan),
                                       .members = std::move(compared.members),
                                       .comparisonCount = compared.comparisonCount,
                                       .verified = compared.verified};
}

// Takes the plan the next unit task runs, passing over plans an earlier run completed; the
// stage's next-plan position moves past it. None when no plan is left.
std::optional<size_t> startNextComparisonUnit(ComparisonStage& stage)
{
    while (stage.next < stage.plans.size()) {
        const size_t position = stage.next++;
        if (!stage.plans[position].priorMemberCount)
            return position;
    }
    return std::nullopt;
}

SimilarPhotoRunnerProgress comparing(const ComparisonStage& stage, SimilarGroupingStage phase, int64_t members)
{
    return {.stage = phase,
            .candidateCount = stage.candidateCount,
            .featurePrintCount = int64_t(stage.features->size()),
            .comparisonCount = stage.comparisons,
            .comparisonTotal = stage.comparisonTotal,
            .comparisonLaneCount = stage.lanes,
            .groupMemberCount = members};
}

QCoro::Task<void> commitReady(std::shared_ptr<ComparisonStage> stage, SimilarPhotoRunRequest request)
{
    if (stage->committing)
        co_return;
    stage->committing = true;
    while (stage->allVerified && !request.cancellation->isCancelled() && stage->commitPosition < stage->plans.size()
           && stage->resultSlots[stage->commitPosition]) {
        const ComparisonWorkUnitPlan& plan = stage->plans[stage->commitPosition];
        const ComparisonWorkUnitResult& result = *stage->resultSlots[stage->commitPosition];
        if (!result.verified) {
            stage->allVerified = false;
            break;
        }
        stage->comparisons += result.comparisonCount;
        if (plan.priorMemberCount) {
            if (request.progress)
                co_await request.progress(comparing(*stage, SimilarGroupingStage::comparing, int64_t(stage->written)));
            ++stage->commitPosition;
            continue;
        }
        if (request.progress)
            co_await request.progress(comparing(*stage, SimilarGroupingStage::writing,
                                                int64_t(stage->written + result.members.size())));
        std::vector<int64_t> anchors;
        for (int64_t i = plan.unit.anchorStart; i < plan.unit.anchorEnd; ++i)
            anchors.push_back((*stage->features)[size_t(i)].candidate.id);
        const coreapi::SimilarPhotoWriteResult wrote =
            co_await coreapi::upsertSimilarPhotoGroupsForIdsChecked(anchors, result.members, request.similarAlgorithm);
        if (!wrote.success) {
            stage->allVerified = false;
            break;
        }
        const coreapi::SimilarPhotoUnitCheckpoint checkpoint{.unitKey = plan.unitKey,
                                                             .startImageId = plan.startID,
                                                             .endImageId = plan.endID,
                                                             .anchorCount = plan.anchorCount,
                                                             .memberCount = int64_t(wrote.written)};
        const bool marked = co_await coreapi::markSimilarPhotoUnitCompleted(request.similarAlgorithm, checkpoint);
        stage->written += wrote.written;
        // A photo like no other is written as its own group; a stack holds a second photo.
        for (const coreapi::SimilarPhotoGroupMember& member : result.members)
            if (member.imageId != member.groupId)
                stage->stacks.insert(member.groupId);
        if (!marked) {
            stage->allVerified = false;
            break;
        }
        if (request.progress)
            co_await request.progress(comparing(*stage, SimilarGroupingStage::comparing, int64_t(stage->written)));
        ++stage->commitPosition;
    }
    stage->committing = false;
    if (!stage->allVerified || request.cancellation->isCancelled())
        stage->stopFlag->store(true);
}

QCoro::Task<void> runComparisonLane(std::shared_ptr<ComparisonStage> stage, SimilarPhotoRunRequest request)
{
    while (stage->allVerified && !request.cancellation->isCancelled()) {
        const std::optional<size_t> position = startNextComparisonUnit(*stage);
        if (!position)
            break;
        ComparisonWorkUnitResult result =
            co_await runComparisonUnit(stage->features, stage->plans[*position], stage->stopFlag);
        stage->resultSlots[*position] = std::move(result);  // the plan's runIndex
        co_await commitReady(stage, request);
    }
}

}  // namespace

int activeProcessorCount()
{
    return std::max(1, int(std::thread::hardware_concurrency()));
}

int printLaneCount(int activeProcessors, int64_t candidates)
{
    if (candidates <= 0)
        return 0;
    if (activeProcessors <= 2)
        return 1;
    return int(std::min<int64_t>(activeProcessors - 2, candidates));
}

QCoro::Task<FeatureStage> buildFeatures(std::vector<coreapi::SimilarPhotoCandidate> candidates,
                                        SimilarPhotoRunRequest request)
{
    const int64_t n = int64_t(candidates.size());
    if (n == 0)
        co_return FeatureStage{.verified = true};
    auto stage = std::make_shared<PrintStage>();
    stage->candidates = std::move(candidates);
    stage->resultSlots.resize(size_t(n));
    for (size_t start = 0; start < stage->candidates.size(); start += kStoredPrintBatch) {
        if (start > 0 && request.cancellation->isCancelled())
            co_return FeatureStage{};
        std::vector<int64_t> ids;
        for (size_t i = start; i < std::min(start + kStoredPrintBatch, stage->candidates.size()); ++i)
            ids.push_back(stage->candidates[i].id);
        for (auto& print : co_await coreapi::similarPhotoFeatureprintsForIds(ids, request.similarAlgorithm))
            stage->stored[print.imageId] = std::move(print);
        co_await yieldOnce();
    }
    std::function<QCoro::Task<bool>()> probe = runFeaturePrintProbe;
    co_await runFlagWithDeadline(kProbeSeconds, std::move(probe));
    const int processors = request.activeProcessors > 0 ? request.activeProcessors : activeProcessorCount();
    stage->lanes = printLaneCount(processors, n);
    std::vector<QCoro::Task<void>> lanes;
    for (int lane = 0; lane < stage->lanes; ++lane)
        lanes.push_back(runPrintLane(stage, request));
    for (auto& lane : lanes)
        co_await lane;
    if (request.cancellation->isCancelled())
        co_return FeatureStage{};
    co_await flushPrints(stage, request.similarAlgorithm, 1);

    FeatureStage result;
    SimilarGroupingLedger::PrintStep step{.candidateCount = n};
    for (size_t i = 0; i < stage->resultSlots.size(); ++i) {
        const auto& slot = stage->resultSlots[i];
        const coreapi::SimilarPhotoCandidate& candidate = stage->candidates[i];
        if (slot && slot->usable()) {
            std::optional<int64_t> captured;
            if (candidate.captureDatetime)
                captured = ComparisonPrints::captureTimestamp(*candidate.captureDatetime);
            result.features.push_back({.index = int64_t(i),
                                       .candidate = candidate,
                                       .timestamp = captured.value_or(candidate.createdTimestamp),
                                       .print = *slot->print});
            continue;
        }
        const SimilarPrintFailure reason =
            slot && slot->failure ? *slot->failure : SimilarPrintFailure::analysisFailed;
        ++step.missingTotal;
        if (setsAside(reason))
            ++step.setAsideTotal;
        if (step.missing.size() < SimilarGroupingLedger::listLimit)
            step.missing.push_back({candidate.id, candidate.filePath, reason});
    }
    step.printCount = int64_t(result.features.size());
    step.printWritesConfirmed = stage->writesConfirmed;
    const int64_t setAsideTotal = step.setAsideTotal;
    // A cancelled run may outlive the ledger's owner (the service cancels its run as it goes).
    if (request.ledger && !request.cancellation->isCancelled())
        request.ledger->record(std::move(step));
    result.verified = stage->writesConfirmed && int64_t(result.features.size()) + setAsideTotal == n;
    result.setAside = result.verified ? setAsideTotal : 0;
    co_return result;
}

QCoro::Task<ComparisonStageResult> runComparisons(std::vector<ComparisonWorkUnitPlan> plans,
                                                  std::shared_ptr<const std::vector<Feature>> features,
                                                  int64_t candidateCount, int64_t comparisonTotal, int lanes,
                                                  SimilarPhotoRunRequest request)
{
    if (plans.empty())
        co_return ComparisonStageResult{.verified = true};
    auto stage = std::make_shared<ComparisonStage>();
    stage->resultSlots.resize(plans.size());
    for (size_t i = 0; i < plans.size(); ++i)
        if (plans[i].priorMemberCount)
            stage->resultSlots[i] = ComparisonWorkUnitResult{.plan = plans[i]};
    stage->plans = std::move(plans);
    stage->features = std::move(features);
    stage->candidateCount = candidateCount;
    stage->comparisonTotal = comparisonTotal;
    stage->lanes = lanes;
    const auto observation = request.cancellation->observe([flag = stage->stopFlag] { flag->store(true); });
    if (!observation)
        stage->stopFlag->store(true);
    co_await commitReady(stage, request);  // plans completed earlier lead the way
    std::vector<QCoro::Task<void>> running;
    for (int lane = 0; lane < lanes; ++lane)
        running.push_back(runComparisonLane(stage, request));
    for (auto& lane : running)
        co_await lane;
    co_await commitReady(stage, request);
    if (observation)
        request.cancellation->removeObserver(*observation);
    co_return ComparisonStageResult{
        .written = stage->written,
        .comparisons = stage->comparisons,
        .verified = stage->allVerified && stage->commitPosition == stage->plans.size()
            && !request.cancellation->isCancelled(),
        .stacks = std::move(stage->stacks)};
}

QCoro::Task<SimilarPhotoRunnerResult> run(SimilarPhotoRunRequest request)
{
    if (!request.cancellation)
        request.cancellation = std::make_shared<AdmissionCancellationToken>();
    if (request.progress)
        co_await request.progress({.stage = SimilarGroupingStage::loadingCandidates});
    coreapi::SimilarPhotoCandidatesResult loaded;
    if (request.missingNeighborhoodOnly)
        loaded = co_await coreapi::similarPhotoCandidatesMissingNeighborhoodChecked(
            request.focusAlgorithm, request.similarAlgorithm, kNeighbourhood);
    else if (request.ids)
        loaded = co_await coreapi::similarPhotoCandidatesForIdsChecked(*request.ids, request.focusAlgorithm);
    else
        loaded = co_await coreapi::similarPhotoCandidatesChecked(request.focusAlgorithm);
    if (!loaded.success || request.cancellation->isCancelled())
        co_return SimilarPhotoRunnerResult{};
    const int64_t n = int64_t(loaded.candidates.size());
    const int processors = request.activeProcessors > 0 ? request.activeProcessors : activeProcessorCount();
    if (request.progress)
        co_await request.progress({.stage = SimilarGroupingStage::buildingFeatureprints,
                                   .candidateCount = n,
                                   .featurePrintLaneCount = printLaneCount(processors, n)});
    FeatureStage prints = co_await buildFeatures(std::move(loaded.candidates), request);
    if (request.cancellation->isCancelled() || !prints.verified)
        co_return SimilarPhotoRunnerResult{};
    const int64_t featureCount = int64_t(prints.features.size());
    if (featureCount < 2) {
        if (request.progress)
            co_await request.progress(report(SimilarGroupingStage::complete, n, featureCount));
        co_return SimilarPhotoRunnerResult{.verified = true, .setAside = prints.setAside};
    }
    co_await coreapi::pruneSimilarPhotoUnitCheckpoints(request.similarAlgorithm);
    const auto completed = co_await coreapi::completedSimilarPhotoUnitCheckpoints(request.similarAlgorithm);
    auto features = std::make_shared<const std::vector<Feature>>(std::move(prints.features));
    ComparisonPlanning planning =
        SimilarPhotoWorkUnits::makeComparisonPlans(*features, completed, request.ignoreCheckpoints, processors);
    if (request.progress)
        co_await request.progress({.stage = SimilarGroupingStage::comparing,
                                   .candidateCount = n,
                                   .featurePrintCount = featureCount,
                                   .comparisonTotal = planning.comparisonTotal,
                                   .comparisonLaneCount = planning.lanes});
    const ComparisonStageResult compared = co_await runComparisons(
        std::move(planning.plans), features, n, planning.comparisonTotal, planning.lanes, request);
    if (request.cancellation->isCancelled() || !compared.verified)
        co_return SimilarPhotoRunnerResult{.written = compared.written, .stacks = compared.stacks};
    if (request.progress)
        co_await request.progress({.stage = SimilarGroupingStage::complete,
                                   .candidateCount = n,
                                   .featurePrintCount = featureCount,
                                   .comparisonCount = compared.comparisons,
                                   .comparisonTotal = planning.comparisonTotal,
                                   .groupMemberCount = int64_t(compared.written)});
    co_return SimilarPhotoRunnerResult{
        .written = compared.written, .verified = true, .setAside = prints.setAside, .stacks = compared.stacks};
}

}  // namespace ovelmere::SimilarPhotoRunner
