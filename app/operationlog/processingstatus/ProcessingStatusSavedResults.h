#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>

#include <QObject>
#include <nlohmann/json.hpp>

#include "app/operationlog/processingstatus/ProcessingStatusWording.h"

namespace ovelmere {

namespace platform {
class Preferences;
}

// The current catalogue incarnation as the saved-scan binding knows it: absent while the
// binding is being invalidated or has no baseline.
struct CatalogueIncarnationReading {
    std::optional<std::string> incarnation{};
    bool invalidating = false;
};

// The last result of each of the five background passes, kept across launches in the
// preference "processingStatusLastResults". A result belongs to the catalogue incarnation it was
// recorded against and is not shown once the catalogue was replaced. Main thread.
class ProcessingStatusSavedResults : public QObject {
    Q_OBJECT
public:
    using Step = ProcessingStatusWording::IdleStep;
    using Ending = ProcessingStatusWording::EarlierEnding;

    struct Saved {
        Ending ending = Ending::finished;  // never none
        int64_t ended = 0;                 // whole seconds since 1970
        int64_t total = 0;
        int64_t done = 0;
        int64_t skipped = 0;
        int64_t failed = 0;
        int64_t found = 0;
        std::optional<std::string> catalog{};
        bool operator==(const Saved&) const = default;
    };
    using Results = std::map<Step, Saved>;

    struct Environment {
        std::function<CatalogueIncarnationReading()> incarnation{};  // empty: no binding
        std::function<int64_t()> nowSeconds{};                        // empty: the system clock
    };

    static constexpr char kPreferenceKey[] = "processingStatusLastResults";

    // Reads the stored results; a step whose entry fails a check is dropped, the others load.
    ProcessingStatusSavedResults(platform::Preferences& preferences, Environment environment, QObject* parent = nullptr);

    const Results& results() const { return m_results; }
    // An empty run never hides the last finished one (rule per step); counts are clamped at 0.
    void record(Step step, Ending ending, int64_t total, int64_t done, int64_t skipped, int64_t failed, int64_t found);
    // The empty run when nothing usable is saved for the step or it belongs to another catalogue.
    ProcessingStatusWording::EarlierRun earlierRun(Step step) const;

    static nlohmann::json propertyList(const Results& results);
    static Results savedResults(const nlohmann::json& stored);

signals:
    void resultsChanged();

private:
    int64_t now() const;
    CatalogueIncarnationReading incarnation() const;
    // False for a result recorded against a catalogue that has since been replaced.
    bool isShown(const Saved& saved) const;

    platform::Preferences& m_preferences;
    Environment m_environment;
    Results m_results;
};

}  // namespace ovelmere
