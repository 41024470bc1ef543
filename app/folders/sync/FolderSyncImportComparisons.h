#pragma once

#include <map>
#include <set>
#include <string>
#include <vector>

#include <QPointer>
#include <qcoro/qcorotask.h>

#include "app/scan/pass/FolderSyncFirstComparisons.h"

namespace ovelmere {

class FolderSyncService;

// A File Import pass's first comparisons, recorded through the sweep so that the catalogue and
// the sweep's memory agree. Main thread; one per pass.
class FolderSyncImportComparisons : public FolderSyncFirstComparisons {
public:
    explicit FolderSyncImportComparisons(QPointer<FolderSyncService> service);

    // The watched folders among them; none once the service is gone.
    std::vector<std::string> firstListingFolders(const std::set<std::string>& folders) const override;
    QCoro::Task<bool> recordFirstComparisons(std::vector<std::string> folders) override;
    // The folders of this pass that owe their comparison now.
    const std::map<std::string, FirstComparison>& firstComparisons() const override { return m_recorded; }

private:
    QPointer<FolderSyncService> m_service;
    std::map<std::string, FirstComparison> m_recorded;
};

}  // namespace ovelmere
