#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>

#include "app/infrastructure/files/BookmarkDictionary.h"

namespace ovelmere {

// Adds to the live folder-access store the entries whose path it does not hold yet, never
// replacing a live grant, under the store's own lock; answers how many it added.
using RestoredBookmarkMerge = std::function<int64_t(const BookmarkDictionary& restored)>;

// Hands `merge` the folder-access bookmarks of a backup's preferences file (the first "*.json"
// in `preferencesFolder`) that still resolve, and answers how many it added; 0 on any failure,
// or when there is no merge. Blocking.
int64_t restoreFolderBookmarks(const std::filesystem::path& preferencesFolder, const RestoredBookmarkMerge& merge);

}  // namespace ovelmere
