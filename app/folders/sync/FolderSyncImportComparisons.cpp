#include "app/folders/sync/FolderSyncImportComparisons.h"

#include <QThreadPool>

#include "app/folders/sync/FolderSyncService.h"

namespace ovelmere {

FolderSyncImportComparisons::FolderSyncImportComparisons(QPointer<FolderSyncService> service)
    : FolderSyncFirstComparisons(*QThreadPool::globalInstance()), m_service(std::move(service))
{
}

std::vector<std::string> FolderSyncImportComparisons::firstListingFolders(const std::set<std::string>& folders) const
{
    return m_service ? m_service->firstListingFolders(folders) : std::vector<std::string>{};
}

QCoro::Task<bool> FolderSyncImportComparisons::recordFirstComparisons(std::vector<std::string> folders)
{
    if (!m_service)
        co_return false;
    QPointer<FolderSyncService> service = m_service;
    auto recording = service->recordFirstComparisons(folders);
    const bool recorded = co_await std::move(recording);
    if (!service)
        co_return false;
    for (const std::string& folder : folders)
        if (const auto owed = service->sweep().firstComparisons().find(folder);
            owed != service->sweep().firstComparisons().end())
            m_recorded[folder] = FirstComparison{.generation = owed->second.generation, .settledAtMtime = 0};
    co_return recorded;
}

}  // namespace ovelmere
