/*
 * Builds the one line of text that reports a culling pass from the counts and stage the culling
 * service publishes. The overload for CullingState copies its fields into a CullingStatusState and
 * hands that to the other overload, which holds the wording. There the first match wins: the
 * grouping line, the cancelling text, the text for a first chunk with nothing processed yet, then
 * the processed count. The functions change no state, so the same input in the same locale gives
 * the same line.
 */
#include "app/browse/status/CullingStatusLine.h"

#include <algorithm>

#include <QLocale>

namespace ovelmere {

namespace {

const QString kSeparator = QStringLiteral(" \u00B7 ");

// Uses the default locale, so 1234 reads 1,234 in US English. Plain digits stand in if the locale
// yields an empty text.
QString counted(int64_t count)
{
    const QString text = QLocale().toString(static_cast<qlonglong>(count));
    return text.isEmpty() ? QString::number(count) : text;
}

// While a cancel is pending the stage decides as well as the phase, so a grouping being stopped
// keeps its grouping line although the phase has already changed. Without a cancel a leftover
// stage is ignored.
bool isGroupingLine(const CullingStatusState& state)
{
    if (state.phase == IntelligentCullingPhase::groupingSimilarPhotos)
        return true;
    if (!state.isCancelling)
        return false;
    switch (state.similarGroupingStage) {
    case SimilarPhotoGroupingStage::loadingCandidates:
    case SimilarPhotoGroupingStage::buildingFeatureprints:
    case SimilarPhotoGroupingStage::comparing:
    case SimilarPhotoGroupingStage::writing: return true;
    case SimilarPhotoGroupingStage::idle:
    case SimilarPhotoGroupingStage::complete: return false;
    }
    return false;
}

QString groupingLine(const CullingStatusState& state)
{
    const QString prefix = state.isCancelling ? QStringLiteral("Stopping similar-photo grouping")
                                              : QStringLiteral("Grouping similar photos");
    switch (state.similarGroupingStage) {
    case SimilarPhotoGroupingStage::idle:
        // Before grouping has a stage the line tells how much was analyzed: 45 with 45 candidates,
        // or the processed count when no candidate total is known.
        return prefix + QStringLiteral("\u2026 ") +
               counted(state.totalCandidateCount >= 1 ? state.totalCandidateCount : state.processedCount) +
               QStringLiteral(" analyzed");
    case SimilarPhotoGroupingStage::loadingCandidates: return prefix + QStringLiteral("\u2026 loading candidates");
    case SimilarPhotoGroupingStage::buildingFeatureprints:
        // The larger number goes second, so 12 featureprints against a candidate count of 0 read
        // "12 of 12". The comparison counts below follow the same rule.
        return prefix + QStringLiteral("\u2026 featureprints ") + counted(state.similarFeaturePrintCount) +
               QStringLiteral(" of ") + counted(std::max(state.similarCandidateCount, state.similarFeaturePrintCount));
    case SimilarPhotoGroupingStage::comparing:
    case SimilarPhotoGroupingStage::writing: {
        QString line = prefix + QStringLiteral("\u2026 comparing ") + counted(state.similarComparisonCount) +
                       QStringLiteral(" of ") + counted(std::max(state.similarComparisonTotal, state.similarComparisonCount));
        if (state.similarGroupMemberCount > 0)
            line += kSeparator + counted(state.similarGroupMemberCount) + QStringLiteral(" stack records");
        return line;
    }
    case SimilarPhotoGroupingStage::complete:
        return prefix + QStringLiteral("\u2026 wrote ") + counted(state.similarGroupMemberCount) +
               QStringLiteral(" stack records");
    }
    return prefix;
}

}  // namespace

QString cullingStatusLine(const CullingStatusState& state)
{
    if (isGroupingLine(state))
        return groupingLine(state);
    if (state.isCancelling)
        return QStringLiteral("Cancelling Intelligent Culling... finishing current checkpoint");
    const int64_t processed = state.processedCount;
    // With nothing processed and a chunk of 200 the line names the chunk. If the chunk count is 0
    // too, it falls through to "0 of 45 processed".
    if (processed == 0 && state.currentChunkCount > 0)
        return QStringLiteral("Running Intelligent Culling\u2026 starting first ") + counted(state.currentChunkCount);
    QString line = QStringLiteral("Running Intelligent Culling\u2026 ");
    // Without a total there is no "of" part. With one, the processed count is capped: 120 of 100
    // candidates reads "100 of 100 processed".
    if (state.totalCandidateCount < 1)
        line += counted(processed) + QStringLiteral(" processed");
    else
        line += counted(std::min(processed, state.totalCandidateCount)) + QStringLiteral(" of ") +
                counted(state.totalCandidateCount) + QStringLiteral(" processed");
    if (state.skippedCount >= 1)
        line += kSeparator + counted(state.skippedCount) + QStringLiteral(" skipped");
    return line;
}

QString cullingStatusLine(const CullingState& state)
{
    // Designated initializers must follow the declaration order of CullingStatusState, so a field
    // moved there has to move here too.
    return cullingStatusLine(CullingStatusState{.phase = state.phase,
                                                .isCancelling = state.isCancelling,
                                                .similarGroupingStage = state.similarGroupingStage,
                                                .processedCount = state.processedCount(),
                                                .currentChunkCount = state.currentChunkCount,
                                                .totalCandidateCount = state.totalCandidateCount,
                                                .skippedCount = state.skippedCount,
                                                .similarCandidateCount = state.similarCandidateCount,
                                                .similarFeaturePrintCount = state.similarFeaturePrintCount,
                                                .similarComparisonCount = state.similarComparisonCount,
                                                .similarComparisonTotal = state.similarComparisonTotal,
                                                .similarGroupMemberCount = state.similarGroupMemberCount});
}

}  // namespace ovelmere
