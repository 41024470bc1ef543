#pragma once

#include <memory>
#include <optional>
#include <string>

#include <unistd.h>

#include "app/scan/picks/FileImportOpenItem.h"
#include "app/scan/records/FileImportRecords.h"

namespace ovelmere {

// A chosen item held open for a File Import: the pick and the open item taken when it was
// chosen, so files below it are opened relative to the item the user chose rather than to
// whatever its path names later. Shared by the reads of a pass; any thread. This system has no dataless files, so the per-thread download policy that
// brackets these calls elsewhere has nothing to switch here.
class FileImportScopedPick {
public:
    // Holds the item at the pick's path; nothing (errno set) when it cannot be opened or is
    // not of the pick's kind (ESTALE when a symbolic link or another kind of item stands there).
    static std::shared_ptr<FileImportScopedPick> open(FileImportPick pick);
    // Holds an item already opened and proved to be the pick.
    FileImportScopedPick(FileImportPick pick, std::unique_ptr<FileImportOpenItem> item);
    FileImportScopedPick(const FileImportScopedPick&) = delete;
    FileImportScopedPick& operator=(const FileImportScopedPick&) = delete;

    const FileImportPick& pick() const { return m_pick; }
    const std::string& url() const { return m_pick.path; }
    int itemDescriptor() const { return m_item->descriptor(); }
    const FileImportOpenItem& item() const { return *m_item; }

    // True when the held descriptor still sits at the pick's path and that path still leads to
    // it; on false errno tells why (ESTALE when the item moved or another stands there now).
    bool isStillValid() const;

    // Confirms the item, opens it afresh, runs `body` with that descriptor, closes it and
    // confirms again. The body's result, or nothing (errno set) when a confirmation or the
    // opening fails. An exception of the body passes on after the descriptor is closed.
    template <typename Body>
    auto withVerifiedDescriptor(Body body) const -> std::optional<decltype(body(0))>
    {
        if (!isStillValid())
            return std::nullopt;
        const int fresh = openAfresh();
        if (fresh < 0)
            return std::nullopt;
        struct Closer {
            int descriptor;
            ~Closer() { ::close(descriptor); }
        };
        std::optional<decltype(body(0))> result;
        {
            const Closer closer{fresh};
            result.emplace(body(fresh));
        }
        if (!isStillValid())
            return std::nullopt;
        return result;
    }

private:
    // A readable descriptor of the held item, confirmed to be it; -1 with errno.
    int openAfresh() const { return m_item->openFreshDescriptor(); }

    FileImportPick m_pick;
    std::unique_ptr<FileImportOpenItem> m_item;
};

}  // namespace ovelmere
