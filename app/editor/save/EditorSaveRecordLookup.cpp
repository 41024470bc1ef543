/*
 * Gathers catalogue rows into one list without repeats, then picks from it in two passes, by exact
 * path and then by canonical key. The folder lookup runs on a blocking queue and the queries are
 * awaited, so the calling thread is free in between.
 */
#include "app/editor/save/EditorSaveRecordLookup.h"

#include <filesystem>
#include <set>
#include <vector>

#include "app/gallery/common/EditorSavePathIdentity.h"
#include "app/infrastructure/queues/BlockingFileQueues.h"
#include "app/ovelmerecore/OvelmereCoreApi.h"

namespace ovelmere {

namespace {

namespace fs = std::filesystem;

// The file's folder, then the same folder with its links resolved when that spells it otherwise.
std::vector<std::string> candidateFolders(const std::string& path)
{
    const fs::path folder = fs::path(path).parent_path();
    std::vector<std::string> folders{folder.string()};
    std::error_code error;
    // The error_code form reports a failure without throwing; only the folder as given is searched
    // then.
    const fs::path resolved = fs::weakly_canonical(folder, error);
    if (!error && resolved.string() != folder.string())
        folders.push_back(resolved.string());
    return folders;
}

}  // namespace

QCoro::Task<std::optional<coreapi::ImageRecord>> catalogueRecord(std::string path)
{
    const auto resolveFolders = [path] { return candidateFolders(path); };
    const std::vector<std::string> folders = co_await runOnBlockingMetadataQueue(resolveFolders);
    std::vector<coreapi::ImageRecord> candidates;
    std::set<int64_t> seen;
    // The same row can come from both folder spellings and from the name query. The id set keeps
    // its first appearance, so candidates stay in the order they were found.
    const auto add = [&candidates, &seen](const std::vector<coreapi::ImageRecord>& records) {
        for (const coreapi::ImageRecord& record : records)
            if (seen.insert(record.id).second)
                candidates.push_back(record);
    };
    for (std::string folder : folders) {
        // "/a/b" is queried as "/a/b/", while the root "/" stays as it is.
        if (!folder.ends_with('/'))
            folder += '/';
        auto reading = coreapi::getImagesForFilters(folder, "", false, false, coreapi::MediaType::stillsOnly);
        add(co_await std::move(reading));
    }
    auto named = coreapi::imagesPageById(fs::path(path).filename().string());
    add(co_await std::move(named));

    for (const coreapi::ImageRecord& candidate : candidates)
        if (candidate.filePath == path)
            co_return candidate;
    for (const coreapi::ImageRecord& candidate : candidates) {
        std::vector<std::string> pair{path, candidate.filePath};
        auto keying = EditorSavePathIdentity::canonicalKeys(std::move(pair));
        const std::vector<std::string> keys = co_await std::move(keying);
        // The size test guards the indexing; an answer without two keys counts as no match.
        if (keys.size() == 2 && keys[0] == keys[1])
            co_return candidate;
    }
    co_return std::nullopt;
}

}  // namespace ovelmere
