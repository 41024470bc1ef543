/*
 * Finds photos that still need a film-negative verdict and sorts them by whether they have a
 * usable vector. One shared predicate defines the queue, so the page, the count and the vector
 * scan agree on what is owed. The scan yields ids, which the last function turns into candidate
 * records without applying the predicate again. The page and the record lookup report rows they
 * could not read, whereas the scan fails on them, because its tally and cursor depend on complete
 * pages.
 */
#include "negatives/NegativeDetectionCandidates.h"

#include <algorithm>

#include "focus_analysis/FocusAnalysisCandidates.h"
#include "sql/RowCollect.h"
#include "sql/SqlLists.h"
#include "support/Diagnostics.h"

namespace ovelmere::core {
namespace {

// Expects the column order id, path, size, make, model, which both SELECT lists below follow. With
// the flag set, a negative stored size is read as 0.
Expected<NegativeDetectionCandidate> readCandidate(const Row& row, bool clampNegativeSize)
{
    RowReader read(row);
    NegativeDetectionCandidate candidate;
    candidate.id = read.get<int64_t>(0);
    candidate.filePath = read.get<std::string>(1);
    const int64_t size = read.get<int64_t>(2);
    candidate.fileSize = clampNegativeSize && size < 0 ? 0 : static_cast<uint64_t>(size);
    candidate.cameraMake = read.get<std::optional<std::string>>(3);
    candidate.cameraModel = read.get<std::optional<std::string>>(4);
    if (!read.ok())
        return fail(read.error());
    return candidate;
}

NegativeDetectionCandidatePage failedPage(std::string text)
{
    writeDiagnostic(text);
    return {.queryOk = false, .queryError = std::move(text)};
}

// No list means no restriction. Both callers deal with an empty list first, so the predicate is
// built from at least one id.
std::optional<std::string> scopeOf(const std::optional<std::vector<int64_t>>& ids)
{
    return ids ? focusAnalysisScopePredicate(*ids) : std::nullopt;
}

}  // namespace

// Binds the detector version as ?1 and the run id as ?2, so a caller's own parameters start at ?3.
// A photo is owed when it has no status, no version or another version. One marked failed or
// unreadable under the current version returns only in a different run: a failure in run A is
// skipped for the rest of A and offered again in B. Videos and raws with a JPEG or HEIF partner
// are left out.
std::string negativeDetectionCandidatePredicate(const std::optional<std::string>& extraClause)
{
    std::string clause =
        "WHERE is_video IS NOT TRUE AND NOT (image_kind = 'raw' AND EXISTS ( SELECT 1 FROM images j WHERE "
        "j.image_kind IN ('jpeg', 'heif') AND j.file_stem = images.file_stem AND j.directory_path = "
        "images.directory_path )) AND (negative_detection_status IS NULL\n OR negative_detection_version IS NULL\n OR "
        "negative_detection_version <> ?1\n OR (negative_detection_status IN ('unreadable', 'failed') AND "
        "(negative_detection_run_id IS NULL OR negative_detection_run_id <> ?2)))";
    // The parentheses keep an OR inside the extra clause from loosening the conditions before it.
    if (extraClause)
        clause += " AND (" + *extraClause + ")";
    return clause;
}

NegativeDetectionCandidatePage negativeDetectionCandidates(Connection& connection, uint32_t limit,
                                                           const std::string& detectorVersion,
                                                           const std::string& analysisRunId,
                                                           const std::optional<std::vector<int64_t>>& ids)
{
    if (ids && ids->empty())
        return {.queryOk = true};
    // There is no cursor here: a page starts at the lowest id still owed. Callers move forward by
    // storing verdicts, which takes photos out of the predicate; asking again without storing
    // gives the same page.
    const std::string sql = "SELECT id, file_path, file_size, camera_make, camera_model\nFROM images\n" +
                            negativeDetectionCandidatePredicate(scopeOf(ids)) + "\nORDER BY id\nLIMIT ?3";
    Expected<Statement> statement = connection.prepare(sql);
    if (!statement.ok())
        return failedPage("negative_detection_candidates: prepare " + statement.error());
    Status bound = statement->bindAll({detectorVersion, analysisRunId, int64_t{effectiveCandidateLimit(limit)}});
    Expected<Rows> rows = bound.ok() ? statement->query() : Expected<Rows>(fail(bound.error()));
    if (!rows.ok())
        return failedPage("negative_detection_candidates: query " + rows.error());
    CollectedRows<NegativeDetectionCandidate> collected = collectReadableRows<NegativeDetectionCandidate>(
        *rows, "negative_detection_candidates", [](const Row& row) { return readCandidate(row, false); });
    // Dropped rows do not make the query fail, so a page can be shorter than the limit, or even
    // empty, with queryOk true.
    return {.candidates = std::move(collected.values), .droppedRows = collected.dropped, .queryOk = true};
}

// Counts with the same predicate and scope as the page, but without its limit. A failed query is
// logged and answers 0, which the caller cannot tell from an empty queue.
uint64_t negativeDetectionCandidateCount(Connection& connection, const std::string& detectorVersion,
                                         const std::string& analysisRunId,
                                         const std::optional<std::vector<int64_t>>& ids)
{
    if (ids && ids->empty())
        return 0;
    Expected<int64_t> count = connection.queryValue<int64_t>(
        "SELECT COUNT(*) FROM images " + negativeDetectionCandidatePredicate(scopeOf(ids)),
        {detectorVersion, analysisRunId});
    if (!count.ok()) {
        writeDiagnostic("negative_detection_candidate_count: query " + count.error());
        return 0;
    }
    return *count < 0 ? 0 : static_cast<uint64_t>(*count);
}

Expected<NegativeVectorScanTally> negativeDetectionVectorScan(Connection& connection,
                                                              const std::unordered_set<int64_t>& vectorHolders,
                                                              const std::string& detectorVersion,
                                                              const std::string& analysisRunId,
                                                              const std::optional<std::string>& extraClause,
                                                              int64_t afterImageId, bool collect, uint32_t limit)
{
    Expected<Statement> staleStatement = connection.prepare("SELECT image_id FROM image_vector_stale");
    if (!staleStatement.ok())
        return fail("the stale-vector marks could not be prepared: " + staleStatement.error());
    Expected<Rows> staleRows = staleStatement->query();
    if (!staleRows.ok())
        return fail("the stale-vector marks could not be read: " + staleRows.error());
    CollectedRows<int64_t> staleIds = collectReadableRows<int64_t>(
        *staleRows, "negative_detection_vector_scan.stale", [](const Row& row) { return row.get<int64_t>(0); });
    // A lost mark would make an outdated vector look current, so one unreadable row ends the scan.
    if (staleIds.dropped > 0)
        return fail(std::to_string(staleIds.dropped) + " stale-vector mark(s) could not be read");
    const std::unordered_set<int64_t> stale(staleIds.values.begin(), staleIds.values.end());

    const std::string cursorClause = extraClause ? "(" + *extraClause + ") AND id > ?3" : "id > ?3";
    // Prepared once and bound again for each page with a new cursor as ?3. The second column is
    // false for a NULL status; where it is true, the photo has a finished verdict from another or
    // an unrecorded detector version.
    Expected<Statement> queue =
        connection.prepare("SELECT id, COALESCE(negative_detection_status = 'complete', FALSE) FROM images " +
                           negativeDetectionCandidatePredicate(cursorClause) + " ORDER BY id LIMIT " +
                           std::to_string(kNegativeVectorScanPage));
    if (!queue.ok())
        return fail("the film-negative queue could not be prepared: " + queue.error());

    NegativeVectorScanTally tally{.lastImageId = afterImageId};
    int64_t cursor = afterImageId;
    for (;;) {
        Status bound = queue->bindAll({detectorVersion, analysisRunId, cursor});
        Expected<Rows> rows = bound.ok() ? queue->query() : Expected<Rows>(fail(bound.error()));
        if (!rows.ok())
            return fail("the film-negative queue could not be read: " + rows.error());
        using Entry = std::pair<int64_t, bool>;
        CollectedRows<Entry> page = collectReadableRows<Entry>(
            *rows, "negative_detection_vector_scan.candidates", [](const Row& row) -> Expected<Entry> {
                RowReader read(row);
                Entry entry{read.get<int64_t>(0), read.get<bool>(1)};
                if (!read.ok())
                    return fail(read.error());
                return entry;
            });
        if (page.dropped > 0)
            return fail(std::to_string(page.dropped) + " film-negative queue row(s) could not be read");
        for (const auto& [id, complete] : page.values) {
            tally.lastImageId = id;
            // With no vectors at all, every photo lands here and the set lookups are skipped; the
            // last branch would give the same counts.
            if (vectorHolders.empty()) {
                ++tally.withoutVector;
                if (!complete)
                    ++tally.withoutVectorUnchecked;
            } else if (vectorHolders.contains(id) && !stale.contains(id)) {
                ++tally.withVector;
                if (collect) {
                    tally.candidateIds.push_back(id);
                    // Stops in mid-page, with lastImageId at the id just gathered, so a following
                    // call can resume after it. With limit 2 and ids 4, 6 and 9, of which 6 has no
                    // vector, the scan returns 4 and 9, one photo without a vector and lastImageId
                    // 9. A limit of 0 works as 1.
                    if (tally.candidateIds.size() >= std::max<uint32_t>(limit, 1))
                        return tally;
                }
            } else {
                ++tally.withoutVector;
                if (vectorHolders.contains(id))
                    ++tally.withoutVectorStale;
                if (!complete)
                    ++tally.withoutVectorUnchecked;
            }
        }
        // A short page is the last one, which holds because pages with dropped rows were refused
        // above. Exactly 10000 rows lead to one more query, which may come back empty.
        if (static_cast<int64_t>(page.values.size()) < kNegativeVectorScanPage)
            return tally;
        cursor = page.values.back().first;
    }
}

Expected<NegativeVectorCandidates> negativeDetectionVectorCandidates(Connection& connection,
                                                                     const std::vector<int64_t>& ids)
{
    NegativeVectorCandidates result;
    constexpr size_t kChunk = 500;
    // Splits 1200 ids into chunks of 500, 500 and 200. Order holds within a chunk but not across
    // them, and an id repeated in two chunks gives two records. Ids without an images row give
    // none. An error in one chunk discards the records of the earlier ones.
    for (size_t start = 0; start < ids.size(); start += kChunk) {
        const std::vector<int64_t> chunk(ids.begin() + static_cast<std::ptrdiff_t>(start),
                                         ids.begin() + static_cast<std::ptrdiff_t>(std::min(ids.size(), start + kChunk)));
        Expected<Statement> statement = connection.prepare(
            "SELECT id, file_path, file_size, camera_make, camera_model FROM images WHERE id IN (" +
            idLiteralList(chunk) + ") ORDER BY id");
        if (!statement.ok())
            return fail("the film-negative candidates could not be prepared: " + statement.error());
        Expected<Rows> rows = statement->query();
        if (!rows.ok())
            return fail("the film-negative candidates could not be read: " + rows.error());
        CollectedRows<NegativeDetectionCandidate> collected = collectReadableRows<NegativeDetectionCandidate>(
            *rows, "negative_detection_vector_candidates", [](const Row& row) { return readCandidate(row, true); });
        result.droppedRows = saturatingAdd(result.droppedRows, collected.dropped);
        for (NegativeDetectionCandidate& candidate : collected.values)
            result.candidates.push_back(std::move(candidate));
    }
    return result;
}

}  // namespace ovelmere::core
