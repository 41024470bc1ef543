#include "app/fileimport/FileImportPickCapture.h"

#include <variant>

#include "app/folders/ImportPickBookmarks.h"
#include "app/scan/FileImportOpenItem.h"
#include "platform/bookmarks/Bookmark.h"

namespace ovelmere {

std::optional<FileImportPick> captureImportPick(const std::string& path, ImportPickBookmarks& bookmarks)
{
    auto opened = FileImportOpenItem::open(path);
    const auto* item = std::get_if<std::unique_ptr<FileImportOpenItem>>(&opened);
    if (!item || !*item)
        return std::nullopt;
    const FileImportOpenItem& open = **item;
    FileImportPick pick{.itemID = QUuid::createUuid(), .path = open.path(), .kind = open.kind(),
                        .volumeIdentity = open.volumeIdentity(), .itemIdentity = open.itemIdentity(),
                        .volumeRoot = open.volumeRoot(), .isLocalVolume = open.isLocalVolume()};
    const platform::MintedBookmark bookmark = platform::mintBookmark(open.path());
    if (!bookmark.ok() || bookmarks.storeImportPickBookmark(bookmark.data, pick.itemID, std::nullopt))
        return std::nullopt;
    return pick;
}

}  // namespace ovelmere
