#include "similar_photos/SimilarPhotoCandidates.h"

#include "sql/RowCollect.h"
#include "sql/SqlLists.h"
#include "support/Diagnostics.h"

namespace ovelmere::core {
namespace {

constexpr const char* kColumns =
    "id, file_path, file_size, created_timestamp, capture_datetime, directory_path, camera_model";
constexpr const char* kCandidateRule =
    "is_video IS NOT TRUE AND focus_analysis_status = 'complete' AND focus_algorithm_version = ?1 AND NOT EXISTS "
    "(SELECT 1 FROM similar_photo_group_member hm WHERE hm.image_id = images.id AND hm.origin = 1)";
constexpr const char* kCandidateOrder =
    "directory_path ASC NULLS LAST, camera_model ASC NULLS LAST, capture_datetime ASC NULLS LAST, created_timestamp "
    "ASC, id ASC";

Expected<SimilarPhotoCandidate> readCandidate(const Row& row)
{
    RowReader read(row);
    SimilarPhotoCandidate candidate{.id = read.get<int64_t>(0),
                                    .filePath = read.get<std::string>(1),
                                    // A stored size is taken as unsigned, as in the image record.
                                    .fileSize = static_cast<uint64_t>(read.get<int64_t>(2)),
                                    .createdTimestamp = read.get<int64_t>(3),
                                    .captureDatetime = read.get<std::optional<std::string>>(4),
                                    .directoryPath = read.get<std::optional<std::string>>(5),
                                    .cameraModel = read.get<std::optional<std::string>>(6)};
    if (!read.ok())
        return fail(read.error());
    return candidate;
}

Expected<std::vector<SimilarPhotoCandidate>> readAll(Connection& connection, const std::string& sql,
                                                     const std::vector<SqlParam>& params, bool strict,
                                                     std::string_view label)
{
    Expected<Statement> statement = connection.prepare(sql);
    if (!statement.ok())
        return fail("prepare: " + statement.error());
    Status bound = statement->bindAll(params);
    Expected<Rows> rows = bound.ok() ? statement->query() : Expected<Rows>(fail(bound.error()));
    if (!rows.ok())
        return fail("query: " + rows.error());
    if (!strict)
        return std::move(collectReadableRows<SimilarPhotoCandidate>(*rows, label, readCandidate).values);
    std::vector<SimilarPhotoCandidate> candidates;
    while (rows->next()) {
        Expected<SimilarPhotoCandidate> candidate = readCandidate(rows->row());
        if (!candidate.ok())
            return fail("row: " + candidate.error());
        candidates.push_back(std::move(candidate).value());
    }
    return candidates;
}

}  // namespace

Expected<std::vector<SimilarPhotoCandidate>> readSimilarPhotoCandidates(Connection& connection,
                                                                        const std::string& focusVersion,
                                                                        const std::optional<std::vector<int64_t>>& ids,
                                                                        bool strict)
{
    std::string where = kCandidateRule;
    if (ids) {
        const std::optional<std::string> condition = idInList(*ids);
        if (!condition)
            return std::vector<SimilarPhotoCandidate>{};
        where += " AND (" + *condition + ")";
    }
    return readAll(connection,
                   std::string("SELECT ") + kColumns + " FROM images WHERE " + where + " ORDER BY " + kCandidateOrder,
                   {focusVersion}, strict, "similar_photo_candidates");
}

Expected<std::vector<SimilarPhotoCandidate>> readSimilarPhotoMissingNeighborhood(Connection& connection,
                                                                                 const std::string& focusVersion,
                                                                                 const std::string& featurePrintVersion,
                                                                                 uint32_t radius, bool strict)
{
    const std::string sql =
        std::string("WITH ranked AS (SELECT ") + kColumns + ", ROW_NUMBER() OVER (ORDER BY " + kCandidateOrder +
        ") AS rn FROM images WHERE " + kCandidateRule +
        "), missing AS (SELECT r.rn FROM ranked r LEFT JOIN similar_photo_featureprint fp ON fp.image_id = r.id AND "
        "fp.algorithm_version = ?2 WHERE fp.image_id IS NULL) SELECT DISTINCT ranked.id, ranked.file_path, "
        "ranked.file_size, ranked.created_timestamp, ranked.capture_datetime, ranked.directory_path, "
        "ranked.camera_model, ranked.rn FROM ranked JOIN missing m ON ranked.rn BETWEEN m.rn - ?3 AND m.rn + ?3 "
        "ORDER BY ranked.rn";
    return readAll(connection, sql, {focusVersion, featurePrintVersion, int64_t{radius}}, strict,
                   "similar_photo_candidates_missing_neighborhood");
}

std::vector<SimilarPhotoCandidate> tolerantCandidates(Expected<std::vector<SimilarPhotoCandidate>> read)
{
    if (read.ok())
        return std::move(read).value();
    writeDiagnostic("checked similar-photo candidates: " + read.error());
    return {};
}

SimilarPhotoCandidatesResult checkedCandidates(Expected<std::vector<SimilarPhotoCandidate>> read)
{
    if (read.ok())
        return {.success = true, .candidates = std::move(read).value()};
    writeDiagnostic("checked similar-photo candidates: " + read.error());
    return {};
}

}  // namespace ovelmere::core
