#pragma once

#include <optional>
#include <string>

#include "app/scan/FileImportRecords.h"

namespace ovelmere {

class ImportPickBookmarks;

// Captures one chosen file or folder as a pick: opens it without following links, records who
// it is (volume and item identity, volume root) and stores a bookmark for it under the pick's
// new item id, owned by the open panel until the job is saved. Nothing when the item cannot be
// opened or its bookmark cannot be stored. Blocking; any thread.
std::optional<FileImportPick> captureImportPick(const std::string& path, ImportPickBookmarks& bookmarks);

}  // namespace ovelmere
