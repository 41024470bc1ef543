/*
 * Looks up the paths of the rows that each waiting batch inserted and hands them, with the batch's
 * videos, to videoSubstitutionWarnings, whose events join the pass's warnings.
 */
#include "app/scan/pass/PendingVideoWarningFlush.h"

#include <map>

namespace ovelmere {
namespace {

constexpr size_t kGroupsPerLookup = 10;

}  // namespace

QCoro::Task<void> flushPendingVideoWarnings(PathImportPass& pass)
{
    // Working on a copy keeps the groups fixed across the awaits.
    const std::vector<PendingVideoWarningGroup> groups = pass.pendingVideoWarnings;
    for (size_t first = 0; first < groups.size(); first += kGroupsPerLookup) {
        const size_t end = std::min(groups.size(), first + kGroupsPerLookup);
        // Stays empty when the connection is lost, so no id of these groups finds a path.
        std::map<int64_t, std::string> pathOf;
        if (!pass.checkCatalogueConnection() && pass.bindingStillMatches()) {
            std::vector<int64_t> ids;
            for (size_t i = first; i < end; ++i)
                ids.insert(ids.end(), groups[i].ids.begin(), groups[i].ids.end());
            auto looking = pass.services().catalogue.getImagesForIds(std::move(ids));
            const std::vector<coreapi::ImageRecord> records = co_await std::move(looking);
            for (const coreapi::ImageRecord& record : records)
                pathOf[record.id] = record.filePath;
        }
        for (size_t i = first; i < end; ++i) {
            std::vector<std::string> paths;
            for (const int64_t id : groups[i].ids)
                if (const auto found = pathOf.find(id); found != pathOf.end())
                    paths.push_back(found->second);
            std::optional<std::vector<std::string>> storedPaths;
            // Every id needs a path: 3 ids with only 2 records found leave storedPaths without a
            // value, and all videos of the batch get their warnings.
            if (paths.size() == groups[i].ids.size())
                storedPaths = std::move(paths);
            pass.warnings.append(videoSubstitutionWarnings(groups[i].videos, storedPaths));
        }
    }
}

}  // namespace ovelmere
