#include "app/settings/EditorChoices.h"

#include <algorithm>
#include <set>
#include <system_error>

#include "app/settings/SettingsControls.h"
#include "platform/prefs/Preferences.h"

namespace ovelmere {
namespace {

namespace fs = std::filesystem;

std::string entryKey(const fs::path& file)
{
    std::error_code error;
    const fs::path canonical = fs::weakly_canonical(file, error);
    return (error ? file : canonical).string();
}

std::vector<platform::DesktopApplication> withoutRepeats(std::vector<platform::DesktopApplication> applications)
{
    std::set<std::string> seen;
    std::vector<platform::DesktopApplication> kept;
    for (platform::DesktopApplication& application : applications)
        if (seen.insert(entryKey(application.desktopFile)).second)
            kept.push_back(std::move(application));
    return kept;
}

// The installed entries a desktop id names: one per applications folder that holds it.
std::vector<fs::path> entriesNamed(const std::string& id)
{
    std::vector<std::string> names = {id};
    if (!id.ends_with(".desktop"))
        names.push_back(id + ".desktop");
    std::vector<fs::path> found;
    std::set<std::string> seen;
    for (const fs::path& folder : platform::applicationFolders())
        for (const std::string& name : names) {
            if (name.find('/') != std::string::npos)
                continue;
            const fs::path candidate = folder / name;
            if (platform::readDesktopEntry(candidate) && seen.insert(entryKey(candidate)).second)
                found.push_back(candidate);
        }
    return found;
}

}  // namespace

std::vector<platform::DesktopApplication> jpegEditorCandidates(const ApplicationsForExtension& lookup)
{
    return withoutRepeats(lookup("jpg"));
}

std::vector<platform::DesktopApplication> rawEditorCandidates(const std::vector<std::string>& rawExtensions,
                                                    const ApplicationsForExtension& lookup)
{
    if (rawExtensions.empty())
        return {};
    std::vector<platform::DesktopApplication> candidates = withoutRepeats(lookup(rawExtensions.front()));
    for (size_t index = 1; index < rawExtensions.size() && !candidates.empty(); ++index) {
        std::set<std::string> opening;
        for (const platform::DesktopApplication& application : lookup(rawExtensions[index]))
            opening.insert(entryKey(application.desktopFile));
        std::erase_if(candidates, [&](const platform::DesktopApplication& application) {
            return !opening.contains(entryKey(application.desktopFile));
        });
    }
    return candidates;
}

void normalizeStoredEditor(platform::Preferences& preferences, const std::string& key)
{
    const std::string stored = preferences.stringValue(key).value_or("");
    if (stored.empty() || stored.front() == '/')
        return;
    const std::vector<fs::path> entries = entriesNamed(stored);
    storePreference(preferences, key, entries.size() == 1 ? entries.front().string() : std::string());
}

}  // namespace ovelmere
