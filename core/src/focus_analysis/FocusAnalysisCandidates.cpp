/*
 * Builds the SQL condition for photos that still need a focus analysis and uses it both to read a
 * page and to count. Sharing the condition keeps the count in step with the pages. An optional id
 * list is turned into a second condition and joined on with AND; an empty list is answered before
 * any SQL is built.
 */
#include "focus_analysis/FocusAnalysisCandidates.h"

#include "sql/RowCollect.h"
#include "sql/SqlLists.h"
#include "support/Diagnostics.h"

namespace ovelmere::core {
namespace {

constexpr std::string_view kPageLabel = "focus_analysis_candidates";

Expected<FocusAnalysisCandidate> readCandidate(const Row& row)
{
    RowReader read(row);
    FocusAnalysisCandidate candidate{.id = read.get<int64_t>(0),
                                     .filePath = read.get<std::string>(1),
                                     .fileSize = static_cast<uint64_t>(read.get<int64_t>(2))};
    if (!read.ok())
        return fail(read.error());
    return candidate;
}

FocusAnalysisCandidatePage failedPage(std::string text)
{
    // Logged first, because the text is moved into the page on the next line.
    writeDiagnostic(text);
    return {.queryOk = false, .queryError = std::move(text)};
}

}  // namespace

uint32_t effectiveCandidateLimit(uint32_t limit)
{
    // A page of no rows would look the same as having no work left.
    if (limit == 0)
        return 1;
    return limit > kAnalysisCandidatePageLimit ? kAnalysisCandidatePageLimit : limit;
}

std::string focusAnalysisCandidatePredicate(const std::optional<std::string>& extraClause)
{
    // A photo that failed in run A at the current version is left out for the rest of run A, so
    // paging comes to an end, and is a candidate again in run B. A complete one at the current
    // version stays out in both. IS NOT TRUE lets an unknown is_video count as a still.
    std::string clause =
        "WHERE is_video IS NOT TRUE AND NOT (image_kind = 'raw' AND EXISTS ( SELECT 1 FROM images j WHERE "
        "j.image_kind IN ('jpeg', 'heif') AND j.file_stem = images.file_stem AND j.directory_path = "
        "images.directory_path )) AND (focus_analysis_status IS NULL OR focus_algorithm_version IS NULL OR "
        "focus_algorithm_version <> ?1 OR (focus_analysis_status IN ('online_only', 'unreadable', 'failed') AND "
        "(focus_analysis_attempt_id IS NULL OR focus_analysis_attempt_id <> ?2)))";
    // The parentheses keep an OR in the extra clause from loosening the conditions before it.
    if (extraClause)
        clause += " AND (" + *extraClause + ")";
    return clause;
}

std::optional<std::string> focusAnalysisScopePredicate(const std::vector<int64_t>& ids)
{
    // No clause means no narrowing, so a caller with an empty list must stop before using this
    // answer.
    if (ids.empty())
        return std::nullopt;
    const std::string list = idLiteralList(ids);
    // Choosing a RAW brings in the JPEG of the same stem and directory, which is the one analysed,
    // since the candidate condition drops the RAW.
    return "(id IN (" + list +
           ") OR (image_kind IN ('raw', 'jpeg', 'heif') AND EXISTS ( SELECT 1 FROM images selected WHERE selected.id "
           "IN (" +
           list +
           ") AND selected.image_kind IN ('raw', 'jpeg', 'heif') AND selected.file_stem = images.file_stem AND "
           "selected.directory_path = images.directory_path )))";
}

FocusAnalysisCandidatePage focusAnalysisCandidates(Connection& connection, uint32_t limit,
                                                   const std::string& algorithmVersion,
                                                   const std::string& analysisRunId,
                                                   const std::optional<std::vector<int64_t>>& ids)
{
    if (ids && ids->empty())
        return {.queryOk = true};
    const std::string sql = "SELECT id, file_path, file_size FROM images " +
                            focusAnalysisCandidatePredicate(ids ? focusAnalysisScopePredicate(*ids) : std::nullopt) +
                            " ORDER BY id LIMIT ?3";
    Expected<Statement> statement = connection.prepare(sql);
    if (!statement.ok())
        return failedPage("focus_analysis_candidates: prepare " + statement.error());
    Status bound = statement->bindAll({algorithmVersion, analysisRunId, int64_t{effectiveCandidateLimit(limit)}});
    // A failed bind is passed on as failed rows, so the check below reports it as a query error.
    Expected<Rows> rows = bound.ok() ? statement->query() : Expected<Rows>(fail(bound.error()));
    if (!rows.ok())
        return failedPage("focus_analysis_candidates: query " + rows.error());
    CollectedRows<FocusAnalysisCandidate> collected =
        collectReadableRows<FocusAnalysisCandidate>(*rows, kPageLabel, readCandidate);
    return {.candidates = std::move(collected.values), .droppedRows = collected.dropped, .queryOk = true};
}

uint64_t focusAnalysisCandidateCount(Connection& connection, const std::string& algorithmVersion,
                                     const std::string& analysisRunId,
                                     const std::optional<std::vector<int64_t>>& ids)
{
    if (ids && ids->empty())
        return 0;
    Expected<int64_t> count = connection.queryValue<int64_t>(
        "SELECT COUNT(*) FROM images " +
            focusAnalysisCandidatePredicate(ids ? focusAnalysisScopePredicate(*ids) : std::nullopt),
        {algorithmVersion, analysisRunId});
    if (!count.ok()) {
        writeDiagnostic("focus_analysis_candidate_count: query " + count.error());
        return 0;
    }
    return *count < 0 ? 0 : static_cast<uint64_t>(*count);
}

}  // namespace ovelmere::core
