#include "similar_photos/SimilarPhotoWorkUnits.h"

#include <string_view>

#include "catalogue/InlineCatalogueLock.h"
#include "sql/RowCollect.h"
#include "support/Diagnostics.h"
#include "support/UnicodeText.h"

namespace ovelmere::core {
namespace {

constexpr std::string_view kMarkCheckpoint = "mark_similar_photo_unit_checkpoint";
constexpr std::string_view kCompletedCheckpoints = "completed_similar_photo_unit_checkpoints";
constexpr std::string_view kPruneCheckpoints = "prune_similar_photo_unit_checkpoints";
constexpr std::string_view kMarkWorkUnit = "mark_similar_photo_work_unit_complete";
constexpr std::string_view kCompletedWorkUnits = "completed_similar_photo_work_units";

bool isBlank(const std::string& text)
{
    return trimUnicodeWhiteSpace(text).empty();
}

void report(std::string_view operation, const std::string& what)
{
    writeDiagnostic(std::string(operation) + ": " + what);
}

// A statement's row count, or 0 after the line "<operation>: <error>".
uint64_t changedRows(std::string_view operation, Expected<uint64_t> changed)
{
    if (changed.ok())
        return *changed;
    report(operation, changed.error());
    return 0;
}

// Drop-and-count read under the operation's name; a failed prepare or run answers nothing
// after "<operation>: prepare <error>" or "<operation>: query <error>".
template <class T, class ReadRow>
std::vector<T> readList(Connection& connection, std::string_view operation, const std::string& sql,
                        const std::vector<SqlParam>& params, ReadRow readRow)
{
    Expected<Statement> statement = connection.prepare(sql);
    if (!statement.ok()) {
        report(operation, "prepare " + statement.error());
        return {};
    }
    const Status bound = statement->bindAll(params);
    Expected<Rows> rows = bound.ok() ? statement->query() : Expected<Rows>(fail(bound.error()));
    if (!rows.ok()) {
        report(operation, "query " + rows.error());
        return {};
    }
    return std::move(collectReadableRows<T>(*rows, operation, readRow).values);
}

Expected<SimilarPhotoUnitCheckpoint> readCheckpoint(const Row& row)
{
    RowReader read(row);
    SimilarPhotoUnitCheckpoint checkpoint{.unitKey = read.get<std::string>(0),
                                          .startImageId = read.get<int64_t>(1),
                                          .endImageId = read.get<int64_t>(2),
                                          .anchorCount = read.get<int64_t>(3),
                                          .memberCount = read.get<int64_t>(4)};
    if (!read.ok())
        return fail(read.error());
    return checkpoint;
}

Expected<SimilarPhotoWorkUnit> readWorkUnit(const Row& row)
{
    RowReader read(row);
    SimilarPhotoWorkUnit unit{.unitIndex = read.get<int64_t>(0),
                              .startImageId = read.get<int64_t>(1),
                              .endImageId = read.get<int64_t>(2),
                              .candidateCount = read.get<int64_t>(3),
                              .memberCount = read.get<int64_t>(4)};
    if (!read.ok())
        return fail(read.error());
    return unit;
}

}  // namespace

bool markSimilarPhotoUnitCheckpoint(Connection& connection, const std::string& version,
                                    const SimilarPhotoUnitCheckpoint& checkpoint)
{
    if (isBlank(version) || isBlank(checkpoint.unitKey))
        return false;
    return changedRows(kMarkCheckpoint,
                       connection.run("INSERT INTO similar_photo_unit_checkpoint (algorithm_version, unit_key, "
                                      "start_image_id, end_image_id, anchor_count, member_count) VALUES (?1, ?2, ?3, "
                                      "?4, ?5, ?6) ON CONFLICT (algorithm_version, unit_key) DO UPDATE SET "
                                      "start_image_id = excluded.start_image_id, end_image_id = "
                                      "excluded.end_image_id, anchor_count = excluded.anchor_count, member_count = "
                                      "excluded.member_count",
                                      {version, checkpoint.unitKey, checkpoint.startImageId, checkpoint.endImageId,
                                       checkpoint.anchorCount, checkpoint.memberCount})) > 0;
}

std::vector<SimilarPhotoUnitCheckpoint> completedSimilarPhotoUnitCheckpoints(Connection& connection,
                                                                              const std::string& version)
{
    return readList<SimilarPhotoUnitCheckpoint>(
        connection, kCompletedCheckpoints,
        "SELECT unit_key, start_image_id, end_image_id, anchor_count, member_count FROM similar_photo_unit_checkpoint "
        "WHERE algorithm_version = ?1 ORDER BY unit_key",
        {version}, readCheckpoint);
}

uint64_t pruneSimilarPhotoUnitCheckpoints(Connection& connection, const std::string& keptVersion)
{
    return changedRows(kPruneCheckpoints,
                       connection.run("DELETE FROM similar_photo_unit_checkpoint WHERE algorithm_version <> ?1",
                                      {keptVersion}));
}

bool markSimilarPhotoWorkUnitComplete(Connection& connection, const std::string& version, const std::string& scopeKey,
                                      const SimilarPhotoWorkUnit& unit)
{
    if (isBlank(version) || isBlank(scopeKey) || unit.unitIndex < 0)
        return false;
    return changedRows(kMarkWorkUnit,
                       connection.run("INSERT INTO similar_photo_group_work_unit (algorithm_version, scope_key, "
                                      "unit_index, start_image_id, end_image_id, candidate_count, member_count, "
                                      "status) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, 'complete') ON CONFLICT "
                                      "(algorithm_version, scope_key, unit_index) DO UPDATE SET start_image_id = "
                                      "excluded.start_image_id, end_image_id = excluded.end_image_id, "
                                      "candidate_count = excluded.candidate_count, member_count = "
                                      "excluded.member_count, status = 'complete', updated_at = now()",
                                      {version, scopeKey, unit.unitIndex, unit.startImageId, unit.endImageId,
                                       unit.candidateCount, unit.memberCount})) > 0;
}

std::vector<SimilarPhotoWorkUnit> completedSimilarPhotoWorkUnits(Connection& connection, const std::string& version,
                                                                 const std::string& scopeKey)
{
    return readList<SimilarPhotoWorkUnit>(
        connection, kCompletedWorkUnits,
        "SELECT unit_index, start_image_id, end_image_id, candidate_count, member_count FROM "
        "similar_photo_group_work_unit WHERE algorithm_version = ?1 AND scope_key = ?2 AND status = 'complete' "
        "ORDER BY unit_index",
        {version, scopeKey}, readWorkUnit);
}

bool markSimilarPhotoUnitCheckpointOperation(const std::string& version, const SimilarPhotoUnitCheckpoint& checkpoint)
{
    return withOpenCatalogue(false, [&](Connection& connection) {
        return markSimilarPhotoUnitCheckpoint(connection, version, checkpoint);
    });
}

std::vector<SimilarPhotoUnitCheckpoint> completedSimilarPhotoUnitCheckpointsOperation(const std::string& version)
{
    return withOpenCatalogue(std::vector<SimilarPhotoUnitCheckpoint>{}, [&](Connection& connection) {
        return completedSimilarPhotoUnitCheckpoints(connection, version);
    });
}

uint64_t pruneSimilarPhotoUnitCheckpointsOperation(const std::string& keptVersion)
{
    return withOpenCatalogue(uint64_t{0}, [&](Connection& connection) {
        return pruneSimilarPhotoUnitCheckpoints(connection, keptVersion);
    });
}

bool markSimilarPhotoWorkUnitCompleteOperation(const std::string& version, const std::string& scopeKey,
                                               const SimilarPhotoWorkUnit& unit)
{
    return withOpenCatalogue(false, [&](Connection& connection) {
        return markSimilarPhotoWorkUnitComplete(connection, version, scopeKey, unit);
    });
}

std::vector<SimilarPhotoWorkUnit> completedSimilarPhotoWorkUnitsOperation(const std::string& version,
                                                                         const std::string& scopeKey)
{
    return withOpenCatalogue(std::vector<SimilarPhotoWorkUnit>{}, [&](Connection& connection) {
        return completedSimilarPhotoWorkUnits(connection, version, scopeKey);
    });
}

}  // namespace ovelmere::core
