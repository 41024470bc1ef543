/*
 * Works out which image ids a write-back for a source image covers: the source itself and, if it
 * is the leading jpeg or heif of its folder and stem, the raw images beside it. One entry point
 * resolves a single source and keeps whole folders in a cache passed in by the caller; the other
 * resolves many sources at once and reads just the stem groups they need. Both end in the same
 * selection over the rows of a folder. A failed or incomplete read becomes an error for the source
 * instead of a shorter list of targets.
 */
#include "lib/FocusWritebackTargets.h"

#include <algorithm>
#include <set>
#include <tuple>
#include <utility>

#include "lib/RowCollect.h"
#include "lib/SqlLists.h"

namespace ovelmere::core {

namespace {

constexpr std::string_view kLabel = "focus_analysis_writeback_target_ids";

// Stem groups are looked up this many (folder, stem) pairs per statement.
constexpr size_t kGroupPairsPerRead = 400;

// Each column may be NULL, and a source with any of them missing gets only itself as target.
struct SourceFacts {
    std::optional<std::string> kind{};
    std::optional<std::string> stem{};
    std::optional<std::string> folder{};
};

// A true result also guarantees that folder and stem are set; both entry points dereference them
// only after this check.
bool carriesToRaws(const SourceFacts& facts)
{
    return facts.kind && facts.stem && facts.folder && (*facts.kind == "jpeg" || *facts.kind == "heif");
}

// Ranks jpeg before heif. Any other kind would also get 1, so callers filter by kind first.
int kindRank(const std::string& kind)
{
    return kind == "jpeg" ? 0 : 1;
}

// Both SELECTs that feed this must list id, kind, path and stem as columns 0 to 3 in this order.
// The reader is checked once, after all four reads.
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
    // A bind error is turned into a failed result, so the check below covers both steps.
    Expected<Rows> rows = bound.ok() ? statement->query() : Expected<Rows>(fail(bound.error()));
    if (!rows.ok())
        return fail(std::string(kLabel) + ": directory read failed for source_image_id=" + source + ": " + rows.error());
    CollectedRows<FolderPhotoRow> collected = collectReadableRows<FolderPhotoRow>(*rows, kLabel, readFolderRow);
    // A lost row might be a raw target or the image that should lead the group, so a partial
    // folder cannot be trusted to give the right ids.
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
        // The rows may hold other stems of the same folder, so the stem is compared here for each
        // row. Rows without a stem or kind take no part.
        if (!row.fileStem || *row.fileStem != stem || !row.imageKind)
            continue;
        if (*row.imageKind == "raw") {
            targets.push_back(row.id);
        } else if (*row.imageKind == "jpeg" || *row.imageKind == "heif") {
            // Kind decides first, then path, then id, which gives one leader whatever order the
            // rows arrive in. A jpeg with id 9 beats a heif with id 3, because rank 0 sorts before
            // rank 1.
            const auto key = [](const FolderPhotoRow& r) {
                return std::tuple(kindRank(*r.imageKind), r.filePath, r.id);
            };
            if (!primary || key(row) < key(*primary))
                primary = &row;
        }
    }
    // Only the leader carries to the raws, so two sources of one group do not both claim them.
    // With jpeg 5, heif 6 and raws 7 and 8, source 5 gives 5, 7, 8 while source 6 gives just 6. No
    // leader at all also leaves the source alone.
    if (!primary || primary->id != source)
        return {source};
    // The sort must come first, since unique removes only neighbouring duplicates.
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

// The rows of the wanted (folder, stem) groups, keyed by folder.
Expected<FolderRowsCache> readStemGroups(Connection& connection,
                                         const std::vector<std::pair<std::string, std::string>>& groups,
                                         uint64_t& dropped)
{
    FolderRowsCache byFolder;
    // 900 pairs make three statements of 400, 400 and 100 pairs, each pair binding two parameters.
    // No pairs means no query and an empty result.
    for (size_t start = 0; start < groups.size(); start += kGroupPairsPerRead) {
        const size_t end = std::min(groups.size(), start + kGroupPairsPerRead);
        std::string sql =
            "SELECT images.id, images.image_kind, images.file_path, images.file_stem, images.directory_path FROM images "
            "JOIN (VALUES ";
        std::vector<SqlParam> params;
        // Folder and stem are pushed in the same order as their placeholders. The pairs must be
        // distinct, because a repeated pair would make the join return its images twice.
        for (size_t i = start; i < end; ++i) {
            sql += i == start ? "(?::VARCHAR, ?::VARCHAR)" : ", (?::VARCHAR, ?::VARCHAR)";
            params.emplace_back(groups[i].first);
            params.emplace_back(groups[i].second);
        }
        sql += ") AS wanted(folder, stem) ON images.directory_path = wanted.folder AND images.file_stem = wanted.stem";
        Expected<Rows> rows = connection.query(sql, params);
        if (!rows.ok())
            return fail(rows.error());
        CollectedRows<std::pair<std::string, FolderPhotoRow>> collected =
            collectReadableRows<std::pair<std::string, FolderPhotoRow>>(
                *rows, kLabel, [](const Row& row) -> Expected<std::pair<std::string, FolderPhotoRow>> {
                    Expected<FolderPhotoRow> photo = readFolderRow(row);
                    if (!photo.ok())
                        return fail(photo.error());
                    // Column 4 follows the four that readFolderRow takes and becomes the key of
                    // the map.
                    Expected<std::string> folder = row.get<std::string>(4);
                    if (!folder.ok())
                        return fail(folder.error());
                    return std::pair(std::move(folder).value(), std::move(photo).value());
                });
        // Adds up over all batches and is left for the caller to judge; lost rows do not make this
        // function fail.
        dropped += collected.dropped;
        // Different stems of one folder share a single list here, which is why the later selection
        // still filters by stem.
        for (auto& [folder, photo] : collected.values)
            byFolder[folder].push_back(std::move(photo));
    }
    return byFolder;
}

}  // namespace

// The cache outlives the call and its entries are not refreshed, so a caller that changes images
// in a folder needs a new cache to see the change.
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
    // Only a successful read is stored, so a folder that failed is read again on the next call.
    if (cached == cache.end()) {
        Expected<std::vector<FolderPhotoRow>> folderRows = readFolder(connection, *facts.folder, sourceText);
        if (!folderRows.ok())
            return fail(folderRows.error());
        cached = cache.emplace(*facts.folder, std::move(folderRows).value()).first;
    }
    return targetsInFolder(source, *facts.stem, cached->second);
}

// Returns one entry per distinct source id, holding either its targets or its own error, so one
// source without a row does not spoil the others. An empty input returns an empty map without a
// query.
std::map<int64_t, Expected<std::vector<int64_t>>> focusAnalysisWritebackTargetsForSources(
    Connection& connection, const std::vector<int64_t>& sources)
{
    std::map<int64_t, Expected<std::vector<int64_t>>> resolved;
    if (sources.empty())
        return resolved;
    std::vector<int64_t> unique = sources;
    std::sort(unique.begin(), unique.end());
    unique.erase(std::unique(unique.begin(), unique.end()), unique.end());

    std::map<int64_t, SourceFacts> facts;
    Expected<Rows> rows = connection.query("SELECT id, image_kind, file_stem, directory_path FROM images WHERE id IN (" +
                                           idLiteralList(unique) + ")");
    if (!rows.ok()) {
        for (int64_t source : unique)
            resolved.emplace(source, fail(sourceReadFailure(source, rows.error())));
        return resolved;
    }
    // Set when a row cannot be read. The loop then stops, and every source gets this error,
    // including those whose rows were already read.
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
        for (int64_t source : unique)
            resolved.emplace(source, fail(sourceReadFailure(source, *sourceError)));
        return resolved;
    }

    // Several sources can share a folder and stem; the set keeps each pair once, as the join in
    // readStemGroups needs.
    std::set<std::pair<std::string, std::string>> wanted;
    for (const auto& [id, row] : facts)
        if (carriesToRaws(row))
            wanted.emplace(*row.folder, *row.stem);
    uint64_t dropped = 0;
    // A failure here is not returned at once, because sources that do not carry to raws can still
    // be answered without these rows.
    Expected<FolderRowsCache> groups =
        readStemGroups(connection, std::vector<std::pair<std::string, std::string>>(wanted.begin(), wanted.end()),
                       dropped);

    for (int64_t source : unique) {
        const auto found = facts.find(source);
        // An id that the query did not return has no catalogue row and gets its own error.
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
        if (!groups.ok()) {
            resolved.emplace(source, fail(std::string(kLabel) + ": directory read failed for source_image_id=" +
                                          sourceText + ": " + groups.error()));
            continue;
        }
        // The count covers all groups together and does not say which one lost a row, so every
        // source that depends on the groups fails, even if only one row is missing.
        if (dropped > 0) {
            resolved.emplace(source, fail(std::string(kLabel) + ": the directory read lost " +
                                          std::to_string(dropped) + " row(s) for source_image_id=" + sourceText +
                                          "; nothing planned"));
            continue;
        }
        // A folder without rows falls back to the empty list, which yields no leader and so only
        // the source itself.
        const auto folder = groups->find(*row.folder);
        static const std::vector<FolderPhotoRow> kNone;
        resolved.emplace(source, targetsInFolder(source, *row.stem, folder == groups->end() ? kNone : folder->second));
    }
    return resolved;
}

}  // namespace ovelmere::core
