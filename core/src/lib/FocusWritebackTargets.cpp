#include "lib/FocusWritebackTargets.h"

#include <algorithm>
#include <optional>
#include <tuple>

#include "lib/RowCollect.h"

namespace ovelmere::core {

namespace {

constexpr std::string_view kLabel = "focus_analysis_writeback_target_ids";

int kindRank(const std::string& kind)
{
    return kind == "jpeg" ? 0 : 1;
}

Expected<std::vector<FolderPhotoRow>> readFolder(Connection& connection, const std::string& folder,
                                                 const std::string& source)
{
    Expected<Statement> statement =
        connection.prepare("SELECT id, image_kind, file_path, file_stem FROM images WHERE directory_path = ?1");
    if (!statement.ok())
        return fail(std::string(kLabel) + ": prepare directory read failed for source_image_id=" + source + ": " +
                    statement.error());
    Status bound = statement->bindAll({folder});
    Expected<Rows> rows = bound.ok() ? statement->query() : Expected<Rows>(fail(bound.error()));
    if (!rows.ok())
        return fail(std::string(kLabel) + ": directory read failed for source_image_id=" + source + ": " + rows.error());
    CollectedRows<FolderPhotoRow> collected =
        collectReadableRows<FolderPhotoRow>(*rows, kLabel, [](const Row& row) -> Expected<FolderPhotoRow> {
            RowReader read(row);
            FolderPhotoRow value{.id = read.get<int64_t>(0),
                                 .imageKind = read.get<std::string>(1),
                                 .filePath = read.get<std::string>(2),
                                 .fileStem = read.get<std::string>(3)};
            if (!read.ok())
                return fail(read.error());
            return value;
        });
    if (collected.dropped > 0)
        return fail(std::string(kLabel) + ": the directory read lost " + std::to_string(collected.dropped) +
                    " row(s) for source_image_id=" + source + "; nothing planned");
    return std::move(collected.values);
}

}  // namespace

Expected<std::vector<int64_t>> focusAnalysisWritebackTargetIds(Connection& connection, int64_t source,
                                                               FolderRowsCache& cache)
{
    const std::string sourceText = std::to_string(source);
    Expected<Rows> rows =
        connection.query("SELECT image_kind, file_stem, directory_path FROM images WHERE id = ?1 LIMIT 1", {source});
    if (!rows.ok())
        return fail(std::string(kLabel) + ": source read failed for source_image_id=" + sourceText + ": " +
                    rows.error());
    if (!rows->next())
        return fail(std::string(kLabel) + ": target SELECT found no catalogue row for source_image_id=" + sourceText);
    RowReader read(rows->row());
    const auto kind = read.get<std::optional<std::string>>(0);
    const auto stem = read.get<std::optional<std::string>>(1);
    const auto folder = read.get<std::optional<std::string>>(2);
    if (!read.ok())
        return fail(std::string(kLabel) + ": source read failed for source_image_id=" + sourceText + ": " +
                    read.error());
    if (!kind || !stem || !folder || (*kind != "jpeg" && *kind != "heif"))
        return std::vector<int64_t>{source};

    auto cached = cache.find(*folder);
    if (cached == cache.end()) {
        Expected<std::vector<FolderPhotoRow>> folderRows = readFolder(connection, *folder, sourceText);
        if (!folderRows.ok())
            return fail(folderRows.error());
        cached = cache.emplace(*folder, std::move(folderRows).value()).first;
    }
    const FolderPhotoRow* primary = nullptr;
    std::vector<int64_t> targets{source};
    for (const FolderPhotoRow& row : cached->second) {
        if (row.fileStem != *stem)
            continue;
        if (row.imageKind == "raw") {
            targets.push_back(row.id);
        } else if (row.imageKind == "jpeg" || row.imageKind == "heif") {
            const auto key = [](const FolderPhotoRow& r) { return std::tuple(kindRank(r.imageKind), r.filePath, r.id); };
            if (!primary || key(row) < key(*primary))
                primary = &row;
        }
    }
    if (!primary || primary->id != source)
        return std::vector<int64_t>{source};
    std::sort(targets.begin(), targets.end());
    targets.erase(std::unique(targets.begin(), targets.end()), targets.end());
    return targets;
}

}  // namespace ovelmere::core
