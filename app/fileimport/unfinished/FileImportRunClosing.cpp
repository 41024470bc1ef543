/*
 * Decides whether a saved import run may close, and with what summary, outcome and counts; the
 * last two functions instead work out new counts for a run. All of them only read what is handed
 * in, so storing the result is left to the caller. An empty result means the run may not close by
 * that rule, or that there are no counts to update. Most functions test the job's form themselves,
 * while legacyIntakeClose goes by whether the row's JSON decodes in the older form.
 */
#include "app/fileimport/unfinished/FileImportRunClosing.h"

#include <algorithm>
#include <limits>
#include <set>

namespace ovelmere {
namespace {

// Counts are unsigned but held within the signed 64-bit range, so converting one to int64_t cannot
// make it negative.
constexpr uint64_t kLargest = uint64_t(std::numeric_limits<int64_t>::max());

uint64_t capped(uint64_t count)
{
    return std::min(count, kLargest);
}

uint64_t saturatingSum(uint64_t a, uint64_t b)
{
    // Subtracting first keeps the test from wrapping, and the inner min keeps the subtraction from
    // going below zero. With a = 5 and b = kLargest - 3, 5 > 3 gives kLargest. Callers pass capped
    // values, which keeps the result capped too.
    return a > kLargest - std::min(b, kLargest) ? kLargest : a + b;
}

// Every chosen item is settled or forgotten, and nothing else is.
bool everyPickFinished(const FileImportSavedControl& saved)
{
    std::set<QUuid> picked;
    for (const FileImportPick& pick : saved.choice.picks)
        picked.insert(pick.itemID);
    std::set<QUuid> finished = saved.control.settledItemIDs;
    finished.insert(saved.control.forgottenItemIDs.begin(), saved.control.forgottenItemIDs.end());
    // Equality works both ways: an unfinished pick fails, and so does a settled or forgotten id
    // that is not a pick. With picks {A, B}, settled {A} and forgotten {B} match, while settled
    // {A, B, C} does not. No picks and no finished ids match too.
    return finished == picked;
}

std::string records(uint64_t count)
{
    return std::to_string(count) + (count == 1 ? " new record." : " new records.");
}

}  // namespace

std::optional<FileImportRunClose> cullingHandoffClose(const coreapi::CarryOnJob& row,
                                                      const FileImportSavedControl& saved,
                                                      std::optional<int64_t> discoveredInOnePass)
{
    const FileImportJobControl& control = saved.control;
    if (saved.legacy || control.legacySelection || control.stage != FileImportStage::cullingHandoff)
        return std::nullopt;
    if (!everyPickFinished(saved))
        return std::nullopt;

    const uint64_t imported = row.succeededCount;
    const size_t forgotten = control.forgottenItemIDs.size();
    FileImportRunClose close;
    // Forgotten items take precedence over the discovered count in the text, though that count can
    // still raise the total below.
    if (forgotten > 0)
        close.summary = "Imported " + records(imported) + " " + std::to_string(forgotten) + " chosen " +
                        (forgotten == 1 ? "item was" : "items were") + " left out with Forget.";
    else if (!discoveredInOnePass)
        close.summary = "Imported " + records(imported);
    else
        close.summary = "Imported " + std::to_string(imported) + " of " + std::to_string(*discoveredInOnePass) +
                        " discovered files.";
    // The outcome is cancelled when nothing was imported and no item settled, so the picks were
    // all forgotten or there were none.
    close.outcome = imported > 0 || !control.settledItemIDs.empty() ? "completed" : "cancelled";
    close.succeeded = capped(imported);
    close.skipped = capped(row.skippedCount);
    close.failed = capped(control.settledFailureCount ? std::max(*control.settledFailureCount, row.failedCount)
                                                      : row.failedCount);
    // The total is raised to cover its parts: a row total of 5 with 4 succeeded, 1 skipped and 2
    // failed becomes 7.
    close.total = std::max(capped(row.totalCount),
                           saturatingSum(saturatingSum(close.succeeded, close.skipped), close.failed));
    // The test for above zero also guards the cast, which would turn a negative number into a huge
    // total.
    if (discoveredInOnePass && *discoveredInOnePass > 0)
        close.total = std::max(close.total, uint64_t(*discoveredInOnePass));
    return close;
}

std::optional<FileImportRunClose> emptyIntakeClose(const coreapi::CarryOnJob& row, const FileImportSavedControl& saved,
                                                   std::optional<int64_t> discoveredInOnePass)
{
    const FileImportJobControl& control = saved.control;
    if (saved.legacy || control.legacySelection || control.stage != FileImportStage::intake || row.succeededCount > 0)
        return std::nullopt;
    if (!everyPickFinished(saved))
        return std::nullopt;
    FileImportRunClose close;
    const size_t forgotten = control.forgottenItemIDs.size();
    if (control.settledItemIDs.empty())
        close.summary = "No selected items remain for this File Import.";
    else if (forgotten > 0)
        close.summary = "Imported 0 new records. " + std::to_string(forgotten) + " chosen " +
                        (forgotten == 1 ? "item was" : "items were") + " left out with Forget.";
    else if (!discoveredInOnePass)
        close.summary = "Imported 0 new records.";
    else
        close.summary = "Imported 0 of " + std::to_string(*discoveredInOnePass) + " discovered files.";
    close.outcome = control.settledItemIDs.empty() ? "cancelled" : "completed";
    close.skipped = capped(row.skippedCount);
    close.failed = capped(control.settledFailureCount ? std::max(*control.settledFailureCount, row.failedCount)
                                                      : row.failedCount);
    close.total = capped(row.totalCount);
    // The row's total stands unless the control counts more failures than the row. With a total of
    // 3, 1 skipped, 2 failed and 4 settled failures, it becomes max(3, 1 + 4) = 5.
    if (close.failed > capped(row.failedCount))
        close.total = std::max(close.total, saturatingSum(close.skipped, close.failed));
    return close;
}

std::optional<FileImportRunClose> legacyIntakeClose(const coreapi::CarryOnJob& row)
{
    const std::optional<FileImportChoice> choice = decodeLegacyChoice(row.choiceJson);
    const std::optional<FileImportControl> control = decodeLegacyControl(row.controlJson);
    // Coverage must equal the row's succeeded count exactly: 10 covered of 12 leaves the run open.
    if (!choice || !control || control->coveredThrough != row.succeededCount)
        return std::nullopt;
    const std::set<std::string> settled(control->settledPaths.begin(), control->settledPaths.end());
    const std::set<int64_t> forgotten = control->forgottenIndices.value_or(std::set<int64_t>{});
    // Settling goes by path, forgetting by position: with paths a, b, a, settling a finishes
    // entries 0 and 2, while forgetting index 0 alone leaves entry 2 open.
    for (size_t i = 0; i < choice->paths.size(); ++i)
        if (!settled.contains(choice->paths[i]) && !forgotten.contains(int64_t(i)))
            return std::nullopt;
    FileImportRunClose close{.summary = "No selected items remain for this File Import."};
    close.outcome = row.succeededCount > 0 || !settled.empty() ? "completed" : "cancelled";
    close.succeeded = capped(row.succeededCount);
    close.skipped = capped(row.skippedCount);
    close.failed = capped(row.failedCount);
    close.total = std::max(capped(row.totalCount),
                           saturatingSum(saturatingSum(close.succeeded, close.skipped), close.failed));
    return close;
}

std::optional<FileImportRunClose> legacySelectionIntakeClose(const coreapi::CarryOnJob& row,
                                                             const FileImportSavedControl& saved)
{
    const FileImportJobControl& control = saved.control;
    if (saved.legacy || !control.legacySelection)
        return std::nullopt;
    const FileImportLegacySelection& selection = *control.legacySelection;
    const std::optional<FileImportChoice> choice = decodeLegacyChoice(row.choiceJson);
    if (!everyPickFinished(saved) || !choice)
        return std::nullopt;
    // An index in selection.picks passes by its presence alone; whether the picks are finished was
    // tested by id in everyPickFinished above.
    for (size_t i = 0; i < choice->paths.size(); ++i)
        if (!selection.picks.contains(int64_t(i)) && !selection.forgottenIndices.contains(int64_t(i)) &&
            (selection.settledPaths.empty() || !selection.settledPaths.contains(choice->paths[i])))
            return std::nullopt;
    const uint64_t imported = row.succeededCount;
    FileImportRunClose close;
    // Both texts need coverage equal to the imported count: 0 and 0 at intake with something
    // forgotten gives the first, 12 and 12 the second, and 10 covered of 12 gives no close.
    if (imported == 0 && selection.coveredThrough == 0u && control.stage == FileImportStage::intake &&
        (!control.forgottenItemIDs.empty() || !selection.forgottenIndices.empty()))
        close.summary = "No selected items remain for this File Import.";
    else if (selection.coveredThrough == imported)
        close.summary = "Imported " + records(imported);
    else
        return std::nullopt;
    close.outcome = imported > 0 || !control.settledItemIDs.empty() || !selection.settledPaths.empty() ? "completed"
                                                                                                        : "cancelled";
    close.succeeded = capped(imported);
    close.skipped = capped(row.skippedCount);
    close.failed = capped(control.settledFailureCount ? std::max(*control.settledFailureCount, row.failedCount)
                                                      : row.failedCount);
    close.total = std::max(capped(row.totalCount),
                           saturatingSum(saturatingSum(close.succeeded, close.skipped), close.failed));
    return close;
}

std::optional<FileImportRunClose> reconciledOpenRunCounts(const coreapi::CarryOnJob& row,
                                                          const FileImportSavedControl& saved)
{
    const std::optional<uint64_t> settled = saved.control.settledFailureCount;
    // There is something to reconcile only when the control counts more failures than the row: 3
    // against 1 goes on, 3 against 3 stops.
    if (saved.legacy || !settled || row.failedCount >= *settled)
        return std::nullopt;
    FileImportRunClose counts{.succeeded = capped(row.succeededCount), .skipped = capped(row.skippedCount),
                              .failed = capped(*settled)};
    counts.total = std::max(saturatingSum(saturatingSum(counts.succeeded, counts.skipped), counts.failed),
                            capped(row.totalCount));
    return counts;
}

std::optional<FileImportRunClose> passRunCounts(const coreapi::CarryOnJob& row, const FileImportSavedControl& saved,
                                                const ImportResult& result)
{
    if (saved.legacy)
        return std::nullopt;
    const std::optional<uint64_t> settled = saved.control.settledFailureCount;
    // Skipped takes the larger number, not the sum: 3 online-only paths found again by a further
    // pass stay 3 instead of becoming 6.
    FileImportRunClose counts{
        .succeeded = capped(row.succeededCount),
        .skipped = capped(std::max<uint64_t>(result.onlineOnlyPaths.size(), row.skippedCount)),
        .failed = capped(settled ? std::max(*settled, row.failedCount) : row.failedCount)};
    counts.total = std::max({capped(uint64_t(std::max<int64_t>(result.discovered, 0))), capped(row.totalCount),
                             saturatingSum(saturatingSum(counts.succeeded, counts.skipped), counts.failed)});
    // An empty result here tells the caller that the row already holds these counts.
    if (counts.total == row.totalCount && counts.succeeded == row.succeededCount && counts.skipped == row.skippedCount &&
        counts.failed == row.failedCount)
        return std::nullopt;
    return counts;
}

}  // namespace ovelmere
