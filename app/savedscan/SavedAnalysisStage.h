#pragma once

#include <optional>
#include <set>
#include <string>

#include "app/scan/records/CatalogueBindingRegistry.h"

namespace ovelmere {

namespace platform {
class Preferences;
}

// The preference "savedScanAnalysisStage": how far the analysis after a saved scan has got,
// bound to the catalogue it was written for, and the gates the thumbnail, search-index and
// film-negative passes ask before they run. A value of another catalogue reads as absent and
// is left in place. Main thread.
class SavedAnalysisStage {
public:
    enum class Stage { importing, awaitingSearch, awaitingNegatives };
    static constexpr const char* kPreferenceKey = "savedScanAnalysisStage";

    SavedAnalysisStage(platform::Preferences& preferences, const CatalogueBindingRegistry& bindings,
                       const std::set<std::string>& inFlightJobIDs)
        : m_preferences(preferences), m_bindings(bindings), m_inFlightJobIDs(inFlightJobIDs)
    {
    }

    std::optional<Stage> read() const;
    void write(Stage stage, const ScanCatalogueBindingValue& binding);
    // The thumbnail build, the search-index pass and the film-negative pass become owed.
    void beginAnalysis(const ScanCatalogueBindingValue& binding);
    // Removes an "importing" stage of the current catalogue; keeps anything else.
    void discardStale();

    bool canSettleSearch(bool wholeMachineRunning) const;
    bool searchMustWait(bool wholeMachineRunning) const;
    bool negativesMustWait(bool wholeMachineRunning) const;

    static const char* text(Stage stage);

private:
    bool thumbnailsOwedForSearch() const;

    platform::Preferences& m_preferences;
    const CatalogueBindingRegistry& m_bindings;
    const std::set<std::string>& m_inFlightJobIDs;
};

}  // namespace ovelmere
