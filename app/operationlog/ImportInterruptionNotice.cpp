/*
 * Holds the pending notice in memory and mirrors it in the preferences on request. The constructor
 * loads it without emitting; afterwards setPending changes memory and notifies, and savePending
 * must follow for the change to outlast the run.
 */
#include "app/operationlog/ImportInterruptionNotice.h"

#include "platform/prefs/Preferences.h"

namespace ovelmere {

ImportInterruptionNotice::ImportInterruptionNotice(platform::Preferences& preferences, QObject* parent)
    : QObject(parent)
    , m_preferences(preferences)
{
    const auto stored = m_preferences.value(kPreferenceKey);
    if (!stored || !stored->is_object())
        return;
    const auto runId = stored->find("runId");
    const auto kind = stored->find("kindToken");
    const auto started = stored->find("startedAt");
    // The run id and kind are required, and without either one nothing is pending.
    if (runId == stored->end() || !runId->is_number_integer() || kind == stored->end() || !kind->is_string())
        return;
    // A start time that is absent or not a number becomes 0.0 instead of discarding the notice.
    m_pending = ImportInterruptionPending{
        .runId = runId->get<int64_t>(), .kindToken = kind->get<std::string>(),
        .startedAt = started != stored->end() && started->is_number() ? started->get<double>() : 0.0};
}

void ImportInterruptionNotice::setPending(std::optional<ImportInterruptionPending> pending)
{
    // An equal value emits nothing, so listeners hear of real changes only.
    if (m_pending == pending)
        return;
    m_pending = std::move(pending);
    emit pendingChanged();
}

void ImportInterruptionNotice::savePending()
{
    if (!m_pending) {
        m_preferences.remove(kPreferenceKey);
        return;
    }
    m_preferences.set(kPreferenceKey, nlohmann::json{{"runId", m_pending->runId},
                                                     {"kindToken", m_pending->kindToken},
                                                     {"startedAt", m_pending->startedAt}});
}

}  // namespace ovelmere
