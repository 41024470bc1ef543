#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <QThreadPool>
#include <qcoro/qcorotask.h>

namespace ovelmere {

// Folder Sync's first comparisons of folders an import listed: each recorded folder gets a
// new comparison generation and its modification time in the catalogue, so the next sweep
// compares against what the import saw. Main thread; the folders are read on `lane`.
class FolderSyncFirstComparisons {
public:
    explicit FolderSyncFirstComparisons(QThreadPool& lane) : m_lane(lane) {}
    virtual ~FolderSyncFirstComparisons() = default;

    struct FirstComparison {
        std::string generation{};
        int64_t settledAtMtime = 0;
    };

    // The folders, of those an import listed for the first time, that Folder Sync takes a first
    // comparison of, ascending. Any folder here.
    virtual std::vector<std::string> firstListingFolders(const std::set<std::string>& folders) const
    {
        return {folders.begin(), folders.end()};
    }
    // Records the folders (sorted); true when every folder's record was stored. The
    // folders recorded are in `firstComparisons()` either way.
    virtual QCoro::Task<bool> recordFirstComparisons(std::vector<std::string> folders);
    virtual const std::map<std::string, FirstComparison>& firstComparisons() const { return m_firstComparisons; }

private:
    QThreadPool& m_lane;
    std::map<std::string, FirstComparison> m_firstComparisons;
};

}  // namespace ovelmere
