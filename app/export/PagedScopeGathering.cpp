/*
 * Adds up the reads of several scopes and refuses a selection that did not arrive whole. Each
 * ScopeRead is merged into a PagedScopeAccumulator, which keeps the distinct records in order of
 * arrival beside the counts of what fell short, and completeRecords hands them over only if
 * nothing did. For a refusal, reportSelectionShortfall words the shortfall, logs it as a failed
 * run and then shows a warning. It suspends between these steps and checks each time that the
 * recorder still exists.
 */
#include "app/export/PagedScopeGathering.h"

#include <algorithm>
#include <set>

#include <QMessageBox>
#include <QPointer>

#include "app/export/ScopeLoading.h"
#include "app/operationlog/records/OperationLogRecorder.h"
#include "app/ovelmerecore/OvelmereCoreApi.h"

namespace ovelmere {

namespace {

ScopeLoadPurpose purposeOf(ShortfallKind kind)
{
    switch (kind) {
    case ShortfallKind::copy: return ScopeLoadPurpose::copy;
    case ShortfallKind::zip: return ScopeLoadPurpose::zip;
    case ShortfallKind::resized: return ScopeLoadPurpose::resized;
    case ShortfallKind::materialize: return ScopeLoadPurpose::materialize;
    }
    // Reached only by a value that no case names, which is then treated as a copy; runKindOf does
    // the same.
    return ScopeLoadPurpose::copy;
}

OperationLogRunKind runKindOf(ShortfallKind kind)
{
    switch (kind) {
    case ShortfallKind::copy: return OperationLogRunKind::copy;
    case ShortfallKind::zip: return OperationLogRunKind::zip;
    case ShortfallKind::resized: return OperationLogRunKind::resizedExport;
    case ShortfallKind::materialize: return OperationLogRunKind::materialize;
    }
    return OperationLogRunKind::copy;
}

}  // namespace

// Copies the totals, so merging into the result leaves the tally as it was. Designated
// initialisers have to follow the order in which the fields are declared.
PagedScopeAccumulator PagedScopeAccumulator::of(const ScopeTally& tally)
{
    return {.recordsByID = tally.recordsByID,
            .orderedIDs = tally.order,
            .missingCount = tally.missingCount,
            .scopesChecked = tally.scopesChecked,
            .scopesUncounted = tally.scopesUncounted};
}

void PagedScopeAccumulator::merge(const ScopeRead& scope)
{
    ++scopesChecked;
    // Clamped so that a surplus cannot hide a shortage: one scope with 10 of 12 read adds 2, and
    // another with 12 of 10 adds 0. Unclamped, the two would cancel out and the selection would
    // pass as complete.
    missingCount += std::max<int64_t>(0, scope.expected - scope.read);
    if (scope.uncounted)
        ++scopesUncounted;
    // A photo found in several scopes keeps its first record and place. The id joins the order
    // only when the map took it, so both hold the same ids.
    for (const coreapi::ImageRecord& record : scope.records)
        if (recordsByID.emplace(record.id, record).second)
            orderedIDs.push_back(record.id);
}

std::optional<std::vector<coreapi::ImageRecord>> PagedScopeAccumulator::completeRecords() const
{
    // All or nothing: one missing photo or one uncounted scope withholds the whole list. No value
    // therefore means an incomplete read, while an empty list means a complete one that found
    // nothing.
    if (missingCount > 0 || scopesUncounted > 0)
        return std::nullopt;
    std::vector<coreapi::ImageRecord> records;
    records.reserve(orderedIDs.size());
    for (int64_t id : orderedIDs)
        if (const auto found = recordsByID.find(id); found != recordsByID.end())
            records.push_back(found->second);
    return records;
}

QCoro::Task<ScopeRead> fetchScopeRecords(std::string pathPrefix, std::string datePrefix, bool applyDuplicateFilter)
{
    auto loading = loadStillRecordsForScope(std::move(pathPrefix), std::move(datePrefix), applyDuplicateFilter);
    ScopeLoadResult loaded = co_await loading;
    // The distinct count is passed on as what was read, and merge subtracts it from the expected
    // count.
    co_return ScopeRead{.records = std::move(loaded.records),
                        .expected = loaded.expectedCount,
                        .read = loaded.distinctCount,
                        .uncounted = loaded.countUnavailable};
}

// Reads one date at a time, so the records follow the order of `dates`. A short date does not end
// the loop, and the totals cover the whole selection. `dates` is held by value because the loop
// refers into it across suspensions.
QCoro::Task<PagedScopeAccumulator> gatherDateScopes(ScopeReader reader, std::vector<std::string> dates,
                                                    bool applyDuplicateFilter)
{
    PagedScopeAccumulator accumulator;
    for (const std::string& date : dates) {
        const ScopeRead scope = co_await reader(std::string(), date, applyDuplicateFilter);
        accumulator.merge(scope);
    }
    co_return accumulator;
}

ShortfallTexts selectionShortfallTexts(int64_t readCount, int64_t missingCount, int64_t scopesChecked,
                                       int64_t scopesUncounted, ShortfallKind kind)
{
    const int64_t expected = readCount + missingCount;
    const ScopeLoadPurpose purpose = purposeOf(kind);
    ShortfallTexts texts;
    texts.logMessage = scopeShortfallStopMessage(expected, readCount, scopesChecked, scopesUncounted);
    // Missing photos take precedence when some scopes were uncounted as well. With 95 read and 5
    // missing, the text speaks of 95 out of 100.
    if (missingCount > 0) {
        texts.alertTitle = QStringLiteral("Ovelmere could not read every photo in this selection.");
        texts.alertText = QString::fromStdString(scopeShortReadMessage(expected, readCount, purpose));
    } else {
        texts.alertTitle = QStringLiteral("Ovelmere could not count the photos in this selection.");
        texts.alertText = QString::fromStdString(scopeUncountedReadMessage(readCount, purpose));
    }
    return texts;
}

QCoro::Task<void> reportSelectionShortfall(OperationLogRecorder& recorder, QWidget* parent,
                                           PagedScopeAccumulator accumulator, ShortfallKind kind)
{
    // The window may be closed during the awaits; the pointer then becomes null and the alert
    // opens without an owner.
    QPointer<QWidget> owner(parent);
    // The recorder goes with the application, which may quit while the refusal is being recorded.
    QPointer recorderGuard(&recorder);
    const auto readCount = static_cast<int64_t>(accumulator.orderedIDs.size());
    const ShortfallTexts texts = selectionShortfallTexts(readCount, accumulator.missingCount,
                                                         accumulator.scopesChecked, accumulator.scopesUncounted, kind);
    // An absent run id is passed on unchanged, and the alert is shown all the same.
    const std::optional<int64_t> runId = co_await recorder.beginOperationLogRun(runKindOf(kind));
    if (!recorderGuard)
        co_return;
    // Built before the co_await: GCC 12 cannot take a braced list with literals inside one.
    OperationLogEvent event;
    event.severity = OperationLogSeverity::warning;
    event.reasonCode = std::string("paged_scope_shortfall");
    event.message = texts.logMessage;
    event.readsFileFacts = true;
    std::vector<OperationLogEvent> events{std::move(event)};
    co_await recorder.appendOperationLogEvents(runId, std::move(events));
    if (!recorderGuard)
        co_return;
    // The run counts what the selection should have held; what could not be read is its failure
    // (all of it when the selection could not be counted at all).
    const int64_t missing = accumulator.missingCount;
    // With 95 read and 5 missing, the run expects 100 and fails 5. With 95 read, none missing and
    // a scope uncounted, it expects 95 and fails all 95.
    const int64_t expected = std::max<int64_t>(0, readCount + missing);
    co_await recorder.finishOperationLogRun(runId, OperationLogOutcome::failed, expected, 0, 0,
                                            missing > 0 ? missing : readCount, texts.logMessage);
    if (!recorderGuard)
        co_return;
    // Shown last, since exec blocks this coroutine until the user answers, and by then the run has
    // been closed in the log.
    QMessageBox alert(QMessageBox::Warning, texts.alertTitle, QString(), QMessageBox::Ok, owner.data());
    alert.setText(texts.alertTitle);
    alert.setInformativeText(texts.alertText);
    alert.setAccessibleName(texts.alertTitle);
    alert.exec();
}

}  // namespace ovelmere
