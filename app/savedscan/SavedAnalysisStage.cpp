/*
 * Keeps one preference entry that ties an analysis stage to a catalogue binding, and answers from
 * it which passes may run. The queries go through read(), which ignores an entry written for
 * another binding, so a stage never carries over to a different catalogue. The answers also depend
 * on the thumbnail flag and on the jobs in flight.
 */
#include "app/savedscan/SavedAnalysisStage.h"

#include "platform/prefs/Preferences.h"

namespace ovelmere {

// These words are stored by write() and matched by read(), so changing one makes entries already
// saved unreadable.
const char* SavedAnalysisStage::text(Stage stage)
{
    switch (stage) {
    case Stage::importing: return "importing";
    case Stage::awaitingSearch: return "awaitingSearch";
    case Stage::awaitingNegatives: return "awaitingNegatives";
    }
    return "importing";
}

std::optional<SavedAnalysisStage::Stage> SavedAnalysisStage::read() const
{
    if (m_bindings.isInvalidating() || !m_bindings.baseline())
        return std::nullopt;
    const std::optional<nlohmann::json> stored = m_preferences.value(kPreferenceKey);
    if (!stored || !stored->is_object())
        return std::nullopt;
    auto textOf = [&stored](const char* key) -> std::optional<std::string> {
        const auto found = stored->find(key);
        if (found == stored->end() || !found->is_string())
            return std::nullopt;
        return found->get<std::string>();
    };
    // A missing or non-string field yields an empty optional, which equals no string, so a damaged
    // entry is treated like one for another catalogue.
    if (textOf("incarnation") != m_bindings.baseline()->incarnation ||
        textOf("fileIdentity") != m_bindings.baseline()->fileIdentity)
        return std::nullopt;
    const std::optional<std::string> stage = textOf("stage");
    for (const Stage candidate : {Stage::importing, Stage::awaitingSearch, Stage::awaitingNegatives})
        if (stage == text(candidate))
            return candidate;
    return std::nullopt;
}

void SavedAnalysisStage::write(Stage stage, const ScanCatalogueBindingValue& binding)
{
    m_preferences.set(kPreferenceKey, nlohmann::json{{"incarnation", binding.incarnation},
                                                     {"fileIdentity", binding.fileIdentity},
                                                     {"stage", text(stage)}});
}

void SavedAnalysisStage::beginAnalysis(const ScanCatalogueBindingValue& binding)
{
    // This flag keeps thumbnailsOwedForSearch true once the stage reaches awaitingSearch, for as
    // long as it stays set.
    m_preferences.setBool("thumbnailBuildInProgress", true);
    m_preferences.setBool("searchIndexPassPending", true);
    m_preferences.setBool("negativeDetectionPassPending", true);
    m_preferences.remove("negativeDetectionScanLookTotal");
    write(Stage::importing, binding);
}

void SavedAnalysisStage::discardStale()
{
    // Later stages are kept, and so is an entry for another binding, since read() returns nothing
    // for it.
    if (read() == Stage::importing)
        m_preferences.remove(kPreferenceKey);
}

bool SavedAnalysisStage::thumbnailsOwedForSearch() const
{
    return read() == Stage::awaitingSearch &&
           (m_preferences.boolValue("thumbnailBuildInProgress") || !m_inFlightJobIDs.empty());
}

bool SavedAnalysisStage::canSettleSearch(bool wholeMachineRunning) const
{
    // The stage test is needed on its own: during importing thumbnailsOwedForSearch is false and
    // would not block settling.
    return read() == Stage::awaitingSearch && !wholeMachineRunning && !thumbnailsOwedForSearch();
}

bool SavedAnalysisStage::searchMustWait(bool wholeMachineRunning) const
{
    return wholeMachineRunning || thumbnailsOwedForSearch();
}

bool SavedAnalysisStage::negativesMustWait(bool wholeMachineRunning) const
{
    const std::optional<Stage> stage = read();
    // Invalidation is tested separately because read() then returns nothing, which would otherwise
    // look like no reason to wait.
    return wholeMachineRunning || m_bindings.isInvalidating() || stage == Stage::importing ||
           stage == Stage::awaitingSearch;
}

}  // namespace ovelmere
