/*
 * Takes first comparisons in three waits: the stored generations are read, the folders are statted
 * on the lane, then a new generation is offered for each against the stored one. Folders the
 * catalogue reports as applied enter `m_firstComparisons`, which also keeps those of earlier
 * calls. One folder that drops out turns the answer false without holding back the others.
 */
#include "app/scan/pass/FolderSyncFirstComparisons.h"

#include <optional>

#include <sys/stat.h>

#include <QUuid>
#include <QtConcurrent/QtConcurrentRun>
#include <qcoro/qcorofuture.h>

#include "app/ovelmerecore/OvelmereCoreApi.h"

namespace ovelmere {

QCoro::Task<bool> FolderSyncFirstComparisons::recordFirstComparisons(std::vector<std::string> folders)
{
    if (folders.empty())
        co_return true;
    auto reading = coreapi::directorySyncStatesForPaths(folders);
    const coreapi::DirectorySyncStatesResult stored = co_await std::move(reading);
    if (stored.errorMessage)
        co_return false;
    // A folder without a row and a row without a generation both end up as an expected generation
    // of null.
    std::map<std::string, std::optional<std::string>> generations;
    for (const coreapi::CheckedDirectorySyncState& row : stored.rows)
        generations[row.directoryPath] = row.firstComparisonGeneration;

    // The task works on its own copy of the folders and answers by position, so a folder that is
    // gone still needs its null entry to keep `times[i]` beside `folders[i]`.
    auto statting = QtConcurrent::run(&m_lane, [folders] {
        std::vector<std::optional<int64_t>> times;
        for (const std::string& folder : folders) {
            struct stat status{};
            if (::stat(folder.c_str(), &status) == 0 && S_ISDIR(status.st_mode))
                times.push_back(int64_t(status.st_mtim.tv_sec));
            else
                times.push_back(std::nullopt);
        }
        return times;
    });
    const std::vector<std::optional<int64_t>> times = co_await statting;

    std::vector<coreapi::DirectoryComparisonChange> changes;
    std::vector<FirstComparison> planned;
    bool complete = true;
    for (size_t i = 0; i < folders.size(); ++i) {
        if (!times[i]) {
            complete = false;
            continue;
        }
        const auto found = generations.find(folders[i]);
        FirstComparison comparison{.generation = QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString(),
                                   .settledAtMtime = *times[i]};
        changes.push_back({.directoryPath = folders[i],
                           .expectedGeneration = found == generations.end() ? std::nullopt : found->second,
                           .replacementGeneration = comparison.generation,
                           .observedMtime = *times[i]});
        // `changes` and `planned` grow together, so they share indexes even after a skip: with
        // folders a, b, c and b gone, index 1 is c in both.
        planned.push_back(std::move(comparison));
    }
    if (changes.empty())
        co_return false;
    auto exchanging = coreapi::compareExchangeFirstDirectoryComparisons(changes);
    const coreapi::DirectoryComparisonResult result = co_await std::move(exchanging);
    // Dispositions are matched by position alone, so a differing count leaves no way to tell which
    // folder was applied, and none is kept.
    if (result.errorMessage || result.dispositions.size() != changes.size())
        co_return false;
    for (size_t i = 0; i < changes.size(); ++i) {
        if (result.dispositions[i] == coreapi::DirectoryComparisonDisposition::applied)
            m_firstComparisons[changes[i].directoryPath] = planned[i];
        else
            complete = false;
    }
    co_return complete;
}

}  // namespace ovelmere
