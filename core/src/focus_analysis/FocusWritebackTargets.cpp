#include "focus_analysis/FocusWritebackTargets.h"

#include <algorithm>
#include <tuple>
#include <utility>

#include "sql/RowCollect.h"
#include "sql/StagedRows.h"

namespace ovelmere::core {

namespace {

constexpr std::string_view kLabel = "focus_analysis_writeback_target_ids";

// The sources of a batched resolution, staged for the two reads.
constexpr std::string_view kSourceStage = "focus_writeback_sources";

struct SourceFacts {
    std::optional<std::string> kind{};
    std::optional<std::string> stem{};
    std::optional<std::string> folder{};
};

bool carriesToRaws(const SourceFacts& facts)
{
    return facts.kind && facts.stem && facts.folder && (*facts.kind == "jpeg" || *facts.kind == "heif");
}

int kindRank(const std::string& kind)
{
    return kind == "jpeg" ? 0 : 1;
}

Expected<FolderPhotoRow> readFolderRow(const Row& row)
{
    RowReader read(row);
    FolderPhotoRow value{.id = read.get<int64_t>(0),
                         .imageKind = read.get<std::optional<std::string>>(1),
                         .filePath = read.get<std::string>(2),
                         .fileStem = read.get<std::optional<std::string>>(3)};
    if (!read.ok())
        return fail(read.error());
    return value;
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
    CollectedRows<FolderPhotoRow> collected = collectReadableRows<FolderPhotoRow>(*rows, kLabel, readFolderRow);
    if (collected.dropped > 0)
        return fail(std::string(kLabel) + ": the directory read lost " + std::to_string(collected.dropped) +
                    " row(s) for source_image_id=" + source + "; nothing planned");
    return std::move(collected.values);
}

// The targets of `source` among the rows of its folder (only rows of its stem count).
std::vector<int64_t> targetsInFolder(int64_t source, const std::string& stem, const std::vector<FolderPhotoRow>& rows)
{
    const FolderPhotoRow* primary = nullptr;
    std::vector<int64_t> targets{source};
    for (const FolderPhotoRow& row : rows) {
        if (!row.fileStem || *row.fileStem != stem || !row.imageKind)
            continue;
        if (*row.imageKind == "raw") {
            targets.push_back(row.id);
        } else if (*row.imageKind == "jpeg" || *row.imageKind == "heif") {
            const auto key = [](const FolderPhotoRow& r) {
                return std::tuple(kindRank(*r.imageKind), r.filePath, r.id);
            };
            if (!primary || key(row) < key(*primary))
                primary = &row;
        }
    }
    if (!primary || primary->id != source)
        return {source};
    std::sort(targets.begin(), targets.end());
    targets.erase(std::unique(targets.begin(), targets.end()), targets.end());
    return targets;
}

std::string sourceReadFailure(int64_t source, const std::string& error)
{
    return std::string(kLabel) + ": source read failed for source_image_id=" + std::to_string(source) + ": " + error;
}

std::string noRowFailure(int64_t source)
{
    return std::string(kLabel) + ": target SELECT found no catalogue row for source_image_id=" + std::to_string(source);
}

}  // namespace

Expected<std::vector<int64_t>> focusAnalysisWritebackTargetIds(Connection& connection, int64_t source,
                                                               FolderRowsCache& cache)
{
    const std::string sourceText = std::to_string(source);
    Expected<Rows> rows =
        connection.query("SELECT image_kind, file_stem, directory_path FROM images WHERE id = ?1 LIMIT 1", {source});
    if (!rows.ok())
        return fail(sourceReadFailure(source, rows.error()));
    if (!rows->next())
        return fail(noRowFailure(source));
    RowReader read(rows->row());
    const SourceFacts facts{.kind = read.get<std::optional<std::string>>(0),
                            .stem = read.get<std::optional<std::string>>(1),
                            .folder = read.get<std::optional<std::string>>(2)};
    if (!read.ok())
        return fail(sourceReadFailure(source, read.error()));
    if (!carriesToRaws(facts))
        return std::vector<int64_t>{source};

    auto cached = cache.find(*facts.folder);
    if (cached == cache.end()) {
        Expected<std::vector<FolderPhotoRow>> folderRows = readFolder(connection, *facts.folder, sourceText);
        if (!folderRows.ok())
            return fail(folderRows.error());
        cached = cache.emplace(*facts.folder, std::move(folderRows).value()).first;
    }
    return targetsInFolder(source, *facts.stem, cached->second);
}

std::map<int64_t, Expected<std::vector<int64_t>>> focusAnalysisWritebackTargetsForSources(
    Connection& connection, const std::vector<int64_t>& sources)
{
    std::map<int64_t, Expected<std::vector<int64_t>>> resolved;
    if (sources.empty())
        return resolved;
    std::vector<int64_t> unique = sources;
    std::sort(unique.begin(), unique.end());
    unique.erase(std::unique(unique.begin(), unique.end()), unique.end());
    const auto failAll = [&](const std::string& error) {
        for (int64_t source : unique)
            resolved.emplace(source, fail(sourceReadFailure(source, error)));
        return resolved;
    };

    // The sources go to a scratch table: joined with `images`, they cost one pass each read.
    std::vector<SqlParam> staged(unique.begin(), unique.end());
    Status stagedSources = stageRows(connection, kSourceStage, "id BIGINT", 1, staged);
    if (!stagedSources.ok())
        return failAll(stagedSources.error());
    const std::string stage(kSourceStage);

    std::map<int64_t, SourceFacts> facts;
    Expected<Rows> rows = connection.query("SELECT images.id, images.image_kind, images.file_stem, "
                                           "images.directory_path FROM " +
                                           stage + " wanted JOIN images ON images.id = wanted.id");
    if (!rows.ok()) {
        (void)dropStagedRows(connection, kSourceStage);
        return failAll(rows.error());
    }
    std::optional<std::string> sourceError;
    while (rows->next()) {
        RowReader read(rows->row());
        const int64_t id = read.get<int64_t>(0);
        SourceFacts row{.kind = read.get<std::optional<std::string>>(1),
                        .stem = read.get<std::optional<std::string>>(2),
                        .folder = read.get<std::optional<std::string>>(3)};
        if (!read.ok()) {
            // An unreadable source row cannot be told apart from the others: none is planned.
            sourceError = read.error();
            break;
        }
        facts.emplace(id, std::move(row));
    }
    if (sourceError) {
        (void)dropStagedRows(connection, kSourceStage);
        return failAll(*sourceError);
    }

    // The stem groups of the sources that carry their results to RAWs, by source.
    std::map<int64_t, std::vector<FolderPhotoRow>> groups;
    uint64_t dropped = 0;
    Expected<Rows> groupRows = connection.query(
        "SELECT source.id, member.id, member.image_kind, member.file_path, member.file_stem FROM " + stage +
        " wanted JOIN images source ON source.id = wanted.id JOIN images member ON member.directory_path = "
        "source.directory_path AND member.file_stem = source.file_stem WHERE source.image_kind IN ('jpeg', 'heif')");
    std::optional<std::string> groupError;
    if (!groupRows.ok()) {
        groupError = groupRows.error();
    } else {
        CollectedRows<std::pair<int64_t, FolderPhotoRow>> collected =
            collectReadableRows<std::pair<int64_t, FolderPhotoRow>>(
                *groupRows, kLabel, [](const Row& row) -> Expected<std::pair<int64_t, FolderPhotoRow>> {
                    RowReader read(row);
                    const int64_t source = read.get<int64_t>(0);
                    FolderPhotoRow member{.id = read.get<int64_t>(1),
                                          .imageKind = read.get<std::optional<std::string>>(2),
                                          .filePath = read.get<std::string>(3),
                                          .fileStem = read.get<std::optional<std::string>>(4)};
                    if (!read.ok())
                        return fail(read.error());
                    return std::pair(source, std::move(member));
                });
        dropped = collected.dropped;
        for (auto& [source, member] : collected.values)
            groups[source].push_back(std::move(member));
    }
    (void)dropStagedRows(connection, kSourceStage);

    static const std::vector<FolderPhotoRow>& kNone = *new std::vector<FolderPhotoRow>();  // never destroyed
    for (int64_t source : unique) {
        const auto found = facts.find(source);
        if (found == facts.end()) {
            resolved.emplace(source, fail(noRowFailure(source)));
            continue;
        }
        const SourceFacts& row = found->second;
        if (!carriesToRaws(row)) {
            resolved.emplace(source, std::vector<int64_t>{source});
            continue;
        }
        const std::string sourceText = std::to_string(source);
        if (groupError) {
            resolved.emplace(source, fail(std::string(kLabel) + ": directory read failed for source_image_id=" +
                                          sourceText + ": " + *groupError));
            continue;
        }
        if (dropped > 0) {
            resolved.emplace(source, fail(std::string(kLabel) + ": the directory read lost " +
                                          std::to_string(dropped) + " row(s) for source_image_id=" + sourceText +
                                          "; nothing planned"));
            continue;
        }
        const auto group = groups.find(source);
        resolved.emplace(source, targetsInFolder(source, *row.stem, group == groups.end() ? kNone : group->second));
    }
    return resolved;
}

}  // namespace ovelmere::core
