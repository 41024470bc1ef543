/*
 * Keeps one pending notice in memory and mirrors it to the preferences as a small JSON object. The
 * constructor loads it; setPending() changes the memory copy and signals, while storing is a
 * separate savePending() call. importAgain() turns the notice's kind into a library or catalog
 * path and hands it to the matching importer.
 */
#include "app/operationlog/records/ImportInterruptionNotice.h"

#include <system_error>
#include <vector>

#include "platform/prefs/Preferences.h"

namespace ovelmere {

ImportInterruptionNotice::ImportInterruptionNotice(platform::Preferences& preferences, QObject* parent)
    : QObject(parent)
    , m_preferences(preferences)
{
    // Assigned directly, so loading emits no pendingChanged().
    m_pending = loadPending();
}

std::optional<ImportInterruptionPending> ImportInterruptionNotice::loadPending() const
{
    const auto stored = m_preferences.value(kPreferenceKey);
    if (!stored || !stored->is_object())
        return std::nullopt;
    const auto runId = stored->find("runId");
    const auto kind = stored->find("kindToken");
    const auto started = stored->find("startedAt");
    // Presence is tested before type, because an end iterator must not be dereferenced, and type
    // before get(), which throws on a mismatch. A runId of 12.0 is rejected, being no integer.
    if (runId == stored->end() || !runId->is_number_integer() || kind == stored->end() || !kind->is_string() ||
        started == stored->end() || !started->is_string())
        return std::nullopt;
    return ImportInterruptionPending{.runId = runId->get<int64_t>(),
                                     .kindToken = kind->get<std::string>(),
                                     .startedAt = started->get<std::string>()};
}

void ImportInterruptionNotice::setPending(std::optional<ImportInterruptionPending> pending)
{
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

void ImportInterruptionNotice::clearForStartedImport(const std::string& kindToken)
{
    if (!m_pending || m_pending->kindToken != kindToken)
        return;
    // Memory first: savePending() writes what m_pending holds, and removes the key only once it is
    // empty.
    setPending(std::nullopt);
    savePending();
}

void ImportInterruptionNotice::importAgain(const ImportAgainActions& actions) const
{
    if (!m_pending)
        return;
    // Any other kind token takes the Lightroom path below.
    if (m_pending->kindToken == "apple_import") {
        std::vector<std::filesystem::path> libraries;
        if (actions.activatedRoots)
            for (const std::string& root : actions.activatedRoots()) {
                // With an error code, a folder that cannot be examined counts as missing instead
                // of throwing.
                std::error_code error;
                if (root.ends_with(".photoslibrary") && std::filesystem::exists(root, error))
                    libraries.emplace_back(root);
            }
        std::optional<std::filesystem::path> library;
        // With none or several candidates there is no obvious choice, so the user is asked. An
        // empty answer starts nothing.
        if (libraries.size() == 1)
            library = libraries.front();
        else if (actions.chooseApplePhotosLibrary)
            library = actions.chooseApplePhotosLibrary();
        if (library && actions.startApplePhotosImport)
            actions.startApplePhotosImport(*library);
        return;
    }
    const std::optional<std::filesystem::path> catalog =
        actions.chooseLightroomCatalog ? actions.chooseLightroomCatalog() : std::nullopt;
    if (catalog && actions.startLightroomImport)
        actions.startLightroomImport(*catalog);
}

}  // namespace ovelmere
