#include "app/backup/RestoredFolderBookmarks.h"

#include <algorithm>
#include <fstream>
#include <sstream>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/infrastructure/files/BookmarkDictionary.h"
#include "platform/bookmarks/Bookmark.h"
#include "platform/files/JsonNesting.h"
#include "platform/prefs/Preferences.h"

namespace ovelmere {
namespace {

constexpr char kStoreKey[] = "scannedDirectoryBookmarks";

}  // namespace

int64_t restoreFolderBookmarks(const std::filesystem::path& preferencesFolder, platform::Preferences& live)
{
    std::error_code error;
    std::vector<std::filesystem::path> candidates;
    for (const auto& item : std::filesystem::directory_iterator(preferencesFolder, error))
        if (item.path().extension() == ".json")
            candidates.push_back(item.path());
    if (error || candidates.empty())
        return 0;
    std::sort(candidates.begin(), candidates.end());
    std::ifstream input(candidates.front(), std::ios::binary);
    std::stringstream text;
    text << input.rdbuf();
    if (!platform::jsonNestingWithin(text.str()))
        return 0;
    const nlohmann::json restored = nlohmann::json::parse(text.str(), nullptr, false);
    if (restored.is_discarded() || !restored.is_object() || restored.empty())
        return 0;
    const auto stored = restored.find(kStoreKey);
    if (stored == restored.end() || !stored->is_object())
        return 0;
    std::optional<BookmarkDictionary> current = readBookmarkDictionary(live, kStoreKey);
    if (!current)
        return 0;
    int64_t added = 0;
    for (const auto& [path, encoded] : stored->items()) {
        if (!encoded.is_string() || current->contains(path))
            continue;
        const auto bytes = platform::decodeBase64(encoded.get<std::string>());
        if (!bytes || platform::resolveBookmark(*bytes).state == platform::BookmarkState::failed)
            continue;
        current->emplace(path, *bytes);
        ++added;
    }
    if (added == 0 || !writeBookmarkDictionary(live, kStoreKey, *current).ok())
        return 0;
    return added;
}

}  // namespace ovelmere
