/*
 * Brings the stage preference back in line with the saved scan's worklist at launch. The coroutine
 * gains an admission, reads the stage on the saved-scan queue, confirms the admission, releases
 * it, and only then writes preferences. A copy of the baseline taken at the start serves every
 * step, so the stage is filed under the catalogue it was read for. After each wait the objects are
 * checked again before they are used.
 */
#include "app/savedscan/FollowUpLaunchRecovery.h"

#include <QPointer>

#include "app/savedscan/SavedAnalysisStage.h"
#include "app/savedscan/SavedScanQueue.h"
#include "app/savedscan/ScanCatalogueBinding.h"
#include "app/savedscan/ScanSavedFollowUp.h"
#include "app/savedscan/ScanSavedFollowUpRecords.h"
#include "platform/prefs/Preferences.h"

namespace ovelmere {

namespace {

using StageRead = ScanWorklistStore::Result<std::optional<std::string>>;

}  // namespace

// Has three outcomes: a failure, an empty value when there is no current job or no stored stage,
// and the stage text. The caller treats the empty value as nothing owed, so real errors must come
// back as failures.
StageRead readAnalysisStage(const ScanWorklistCore& core, const ScanCatalogueBindingValue& binding)
{
    const coreapi::ScanWorklistBinding pair{.incarnation = binding.incarnation, .fileIdentity = binding.fileIdentity};
    const auto header = ScanWorklistStore::currentHeader(core, pair);
    if (header.failure)
        return {.failure = header.failure};
    if (!*header.value)
        return {.value = std::optional<std::string>()};
    const auto store = ScanWorklistStore::open(core, (*header.value)->jobID, pair);
    if (store.failure)
        return {.failure = store.failure};
    const auto raw = store.value->performExpectingState(
        {.value = coreapi::ScanWorklistOperation::ReadState{.key = "analysisStage"}});
    if (raw.failure || !*raw.value)
        return raw;
    // Text that does not decode becomes an invalid failure; returned as an empty value it would
    // make the caller drop the preference.
    const std::optional<std::string> text = decodeStateText(**raw.value);
    if (!text)
        return {.failure = ScanWorklistStore::Failure{.kind = ScanWorklistStore::Failure::Kind::invalid,
                                                      .message = "The saved scan value \"analysisStage\" could not be read."}};
    return {.value = text};
}

QCoro::Task<void> recoverFollowUpAtLaunch(ScanCatalogueBinding& binding, SavedAnalysisStage& stage,
                                          platform::Preferences& preferences, ScanSavedFollowUp& followUp,
                                          ScanWorklistCore core)
{
    // With no settled baseline there is no catalogue to file a stage under, so the preferences
    // stay untouched.
    if (binding.isInvalidating() || !binding.baseline())
        co_return;
    const ScanCatalogueBindingValue baseline = *binding.baseline();
    // Both go at quit, perhaps while this waits; the stage belongs to the follow-up.
    const QPointer<ScanCatalogueBinding> bindingAlive(&binding);
    const QPointer<ScanSavedFollowUp> followUpAlive(&followUp);
    std::optional<std::string> failure;
    const ScanCatalogueBinding::Admission admission = co_await binding.admitSavedScan(baseline);
    // An admission may have been granted while the follow-up went away, so its reservation is
    // handed back if the binding still exists.
    if (!bindingAlive || !followUpAlive) {
        if (bindingAlive && admission.reservation)
            binding.release(admission.reservation->id);
        co_return;
    }
    if (admission.error) {
        failure = admission.error->description();
    } else {
        // Captures core and baseline by value, because the work runs on another queue and must not
        // touch the main-thread objects.
        std::function<StageRead()> work = [core, baseline] { return readAnalysisStage(core, baseline); };
        const StageRead read = co_await runOnSavedScanQueue<StageRead>(std::move(work));
        if (!bindingAlive || !followUpAlive) {
            if (bindingAlive)
                binding.release(admission.reservation->id);
            co_return;
        }
        const auto confirmed = co_await binding.confirmAdmission(*admission.reservation);
        if (!bindingAlive)
            co_return;
        // Released before the follow-up is checked, so that the early return below cannot leave
        // the reservation held.
        binding.release(admission.reservation->id);
        if (!followUpAlive)
            co_return;
        // The stage counts only if both the read and the confirmation succeeded; if both failed,
        // the read's failure is the one reported. No stage, or "complete", removes the preference.
        if (read.failure)
            failure = read.failure->description();
        else if (confirmed)
            failure = confirmed->description();
        else if (!*read.value || **read.value == "complete")
            preferences.remove(SavedAnalysisStage::kPreferenceKey);
        else if (**read.value == "importing" || **read.value == "awaitingSearch") {
            // Both stages come before the search pass, so search and negatives are still owed.
            stage.write(**read.value == "importing" ? SavedAnalysisStage::Stage::importing
                                                    : SavedAnalysisStage::Stage::awaitingSearch,
                        baseline);
            preferences.setBool("searchIndexPassPending", true);
            preferences.setBool("negativeDetectionPassPending", true);
        } else if (**read.value == "awaitingNegatives") {
            // Search is already behind this stage, so its pending flag is left as it stands.
            stage.write(SavedAnalysisStage::Stage::awaitingNegatives, baseline);
            preferences.setBool("negativeDetectionPassPending", true);
        } else {
            failure = "Ovelmere could not tell how far the work after this scan had got.";
        }
    }
    // Reached by admission, read and confirmation failures and by an unknown stage. Stage
    // importing makes negativesMustWait hold the negative pass back for this baseline.
    if (failure) {
        followUp.recordFailure(*failure);
        stage.write(SavedAnalysisStage::Stage::importing, baseline);
    }
}

}  // namespace ovelmere
