#include "app/scan/picks/FileImportScopedPick.h"

#include <cerrno>

namespace ovelmere {

std::shared_ptr<FileImportScopedPick> FileImportScopedPick::open(FileImportPick pick)
{
    auto opened = FileImportOpenItem::open(pick.path);
    if (const auto* failure = std::get_if<FileImportOpenItem::Failure>(&opened)) {
        if (*failure == FileImportOpenItem::Failure::changed)
            errno = ESTALE;
        else if (errno == 0)
            errno = EIO;
        return nullptr;
    }
    auto item = std::get<std::unique_ptr<FileImportOpenItem>>(std::move(opened));
    // Only the item chosen counts: another one now at its path needs choosing again.
    if (item->kind() != pick.kind || (pick.itemIdentity && !item->matchesItemIdentity(pick.itemIdentity)) ||
        (pick.volumeIdentity && !item->matchesVolumeIdentity(pick.volumeIdentity))) {
        errno = ESTALE;
        return nullptr;
    }
    return std::make_shared<FileImportScopedPick>(std::move(pick), std::move(item));
}

FileImportScopedPick::FileImportScopedPick(FileImportPick pick, std::unique_ptr<FileImportOpenItem> item)
    : m_pick(std::move(pick))
    , m_item(std::move(item))
{
}

bool FileImportScopedPick::isStillValid() const
{
    if (!m_item->pathStillNamesItem(m_item->path())) {
        // Nothing at the path: a deleted item may come back, one moved elsewhere is another pick now.
        const int error = errno;
        const auto now = m_item->currentPath();
        const bool movedAway = (error == ENOENT || error == ENOTDIR) && now && !now->ends_with(" (deleted)");
        errno = movedAway ? ESTALE : error;
        return false;
    }
    return m_item->descriptorPathMatches(m_item->descriptor());
}

}  // namespace ovelmere
