/*
 * Reduces the outcome of capturing one path to a pick or nothing; the reason for a failure is
 * dropped here.
 */
#include "app/fileimport/FileImportPickCapture.h"

#include <variant>

#include "app/folders/ImportPickBookmarks.h"

namespace ovelmere {

std::optional<FileImportPick> captureImportPick(const std::string& path, ImportPickBookmarks& bookmarks)
{
    auto captured = bookmarks.capturePickNow(path);
    if (auto* pick = std::get_if<FileImportPick>(&captured))
        return std::move(*pick);
    return std::nullopt;
}

}  // namespace ovelmere
