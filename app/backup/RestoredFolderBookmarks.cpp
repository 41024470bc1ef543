#include "app/backup/RestoredFolderBookmarks.h"

#include <algorithm>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/bookmarks/Bookmark.h"
#include "platform/files/ContentFile.h"
#include "platform/files/JsonNesting.h"
#include "platform/prefs/Preferences.h"

namespace ovelmere {
namespace {

constexpr char kStoreKey[] = "scannedDirectoryBookmarks";

}  // namespace

int64_t restoreFolderBookmarks(const std::filesystem::path& preferencesFolder, const RestoredBookmarkMerge& merge)
{
    if (!merge)
        return 0;
    std::error_code error;
    std::vector<std::filesystem::path> candidates;
    for (const auto& item : std::filesystem::directory_iterator(preferencesFolder, error))
        if (item.path().extension() == ".json")
            candidates.push_back(item.path());
    if (error || candidates.empty())
        return 0;
    std::sort(candidates.begin(), candidates.end());
    // The archive's file: a link, a FIFO or a device in its place is refused, never followed or waited on.
    const platform::ContentFile file = platform::ContentFile::open(candidates.front());
    const std::optional<std::string> text = file.ok() ? file.readRest() : std::nullopt;
    if (!text || !platform::jsonNestingWithin(*text))
        return 0;
    const nlohmann::json restored = nlohmann::json::parse(*text, nullptr, false);
    if (restored.is_discarded() || !restored.is_object() || restored.empty())
        return 0;
    const auto stored = restored.find(kStoreKey);
    if (stored == restored.end() || !stored->is_object())
        return 0;
    BookmarkDictionary resolvable;
    for (const auto& [path, encoded] : stored->items()) {
        if (!encoded.is_string())
            continue;
        auto bytes = platform::decodeBase64(encoded.get<std::string>());
        if (!bytes || platform::resolveBookmark(*bytes).state == platform::BookmarkState::failed)
            continue;
        resolvable.emplace(path, std::move(*bytes));
    }
    return merge(resolvable);
}

}  // namespace ovelmere
