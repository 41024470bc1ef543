/*
 * Copies a finished culling or negative-detection result from a JPEG or HEIF photo to the blank
 * RAW with the same folder and file stem. rawPartnerRepairCandidates lists the RAWs that could be
 * filled; repairRawPartnerAnalysis takes a group of ids and runs copyPartnerResults in a
 * transaction, which selects the donors again, copies columns, faces and keywords, and reads each
 * of them back. Temp tables carry the group from step to step and are dropped on the successful
 * paths, while error paths leave them to the rollback. The candidate query and the copy rank
 * partners by the same ORDER BY, and the two must stay alike.
 */
#include "negatives/RawPartnerRepair.h"

#include <algorithm>
#include <cstdio>

#include "sql/RowCollect.h"
#include "sql/SqlLists.h"
#include "support/UnicodeText.h"

namespace ovelmere::core {
namespace {

// Never destroyed, as the catalogue worker that reads them may run while the process ends.
const std::vector<std::string>& kCullingColumns = *new std::vector<std::string>{
    "focus_score",          "focus_basis",           "focus_human_score",         "focus_animal_score",
    "focus_foreground_score", "focus_saliency_score", "focus_animal_pose_score",   "focus_whole_image_score",
    "focus_algorithm_version", "focus_analysis_status", "focus_analysis_attempt_id", "focus_scored_at",
    "face_count",           "face_quality_best",     "face_quality_average",      "face_quality_min",
    "face_eyes_open_count", "face_blink_risk_count"};
// The column list of a step drives the blank test, the copy and the final readback, so a column
// added to it takes part in all three.
const std::vector<std::string>& kNegativeColumns = *new std::vector<std::string>{
    "negative_detection_status", "negative_detection_version", "negative_detection_run_id", "negative_confidence",
    "negative_kind",             "negative_signals"};
// Leaves out image_id and analyzed_image_id, because the planned rows take those two from
// different places than the rest.
constexpr const char* kFaceColumns =
    "face_index, algorithm_version, analysis_run_id, bounding_box_x, bounding_box_y, bounding_box_width, "
    "bounding_box_height, detection_confidence, face_capture_quality, face_focus_score, left_eye_open_score, "
    "right_eye_open_score, eyes_open_score, blink_risk_score, left_eye_x, left_eye_y, right_eye_x, right_eye_y, "
    "nose_x, nose_y, mouth_left_x, mouth_left_y, mouth_right_x, mouth_right_y";
constexpr const char* kKeywordRow = "image_id, label, path, status, origin, collection, color, is_video";
constexpr const char* kKinds = "'color', 'black and white'";
// These paths divide the keywords between the steps: the negatives step copies only keywords on
// this list, the culling step only keywords that are not on it.
constexpr const char* kNegativePaths = "'film negative', 'negative', 'color negative', 'black and white negative'";
// The pass's keywords that also join the Collections panel.
const std::vector<std::string>& kCollectionNegativeLabels = *new std::vector<std::string>{"film negative", "negative"};

const std::vector<std::string>& resultColumns(RawPartnerAnalysisStep step)
{
    return step == RawPartnerAnalysisStep::culling ? kCullingColumns : kNegativeColumns;
}
std::string statusColumn(RawPartnerAnalysisStep step)
{
    return step == RawPartnerAnalysisStep::culling ? "focus_analysis_status" : "negative_detection_status";
}
std::string versionColumn(RawPartnerAnalysisStep step)
{
    return step == RawPartnerAnalysisStep::culling ? "focus_algorithm_version" : "negative_detection_version";
}
std::string stepName(RawPartnerAnalysisStep step)
{
    return step == RawPartnerAnalysisStep::culling ? "Culling" : "Negatives";
}

std::string joined(const std::vector<std::string>& parts, const std::string& separator)
{
    std::string text;
    for (size_t i = 0; i < parts.size(); ++i)
        text += (i ? separator : "") + parts[i];
    return text;
}

// EXCEPT compares columns by position, so the planned face rows have to list their columns in
// exactly this order.
std::string faceRowList()
{
    return std::string("image_id, analyzed_image_id, ") + kFaceColumns;
}

// The donor's result is complete, of the version bound as ?1, and holds valid values.
std::string donorPredicate(RawPartnerAnalysisStep step)
{
    // The text expects the donor row under the alias d. Optional scores may be null, but a NaN or
    // an infinity in one of them rules the donor out, as does a missing main score, basis or
    // scoring time.
    std::string quality;
    if (step == RawPartnerAnalysisStep::culling) {
        std::vector<std::string> finite;
        for (const char* column : {"focus_human_score", "focus_animal_score", "focus_foreground_score",
                                   "focus_saliency_score", "focus_animal_pose_score", "focus_whole_image_score",
                                   "face_quality_best", "face_quality_average", "face_quality_min"})
            finite.push_back(std::string("(d.") + column + " IS NULL OR isfinite(d." + column + "))");
        quality = "d.focus_score IS NOT NULL AND isfinite(d.focus_score) AND d.focus_basis IS NOT NULL AND "
                  "d.focus_scored_at IS NOT NULL AND " +
                  joined(finite, " AND ");
    } else {
        // Both ends of the range count, so 0 and 1 are valid confidences. A null kind is accepted
        // too; any other kind must be one of kKinds.
        quality = std::string("d.negative_confidence IS NOT NULL AND isfinite(d.negative_confidence) AND "
                              "d.negative_confidence BETWEEN 0 AND 1 AND (d.negative_kind IS NULL OR d.negative_kind IN (") +
                  kKinds + "))";
    }
    return "d." + statusColumn(step) + "='complete' AND d." + versionColumn(step) + "=?1 AND " + quality;
}

// Every result column but the status column IS NULL (prefixed).
std::string blankResultPredicate(RawPartnerAnalysisStep step, const std::string& prefix)
{
    // The caller tests the status column itself, so the two conditions together cover every column
    // of the step.
    return joined(nullChecksExcept(resultColumns(step), statusColumn(step), prefix), " AND ");
}

// Gives "3,7" for the ids 3 and 7. An empty list gives empty text, which cannot stand inside IN
// (), so the SQL below uses it only while pairs is not empty.
std::string commaList(const std::vector<int64_t>& ids)
{
    std::string text;
    for (size_t i = 0; i < ids.size(); ++i)
        text += (i ? "," : "") + std::to_string(ids[i]);
    return text;
}

// Reads just the first column of each row. The label heads the error text, so it should name the
// step that asked.
Expected<std::vector<int64_t>> readIds(Connection& connection, const std::string& sql, const std::string& label,
                                       const std::vector<SqlParam>& params = {})
{
    Expected<Rows> rows = connection.query(sql, params);
    if (!rows.ok())
        return fail(label + ": " + rows.error());
    CollectedRows<int64_t> read = collectReadableRows<int64_t>(*rows, label, [](const Row& row) -> Expected<int64_t> {
        return row.get<int64_t>(0);
    });
    return std::move(read.values);
}

Status exec(Connection& connection, const std::string& sql, const std::string& failure = "")
{
    Status done = connection.execute(sql);
    if (!done.ok())
        return fail(failure.empty() ? done.error() : failure + done.error());
    return {};
}

// Counts the planned rows that the table does not hold. EXCEPT treats two nulls as equal, so a
// face without landmarks still matches its copy. With three rows planned and two stored the count
// is 1, and the error makes repairRawPartnerAnalysis roll back.
Status verifyPlannedRows(Connection& connection, const std::string& table, const std::string& columns,
                         const std::string& planned, const std::string& rawList)
{
    const std::string label = table == "face_observation" ? "verify faces" : "verify keywords";
    Expected<std::vector<int64_t>> missing =
        readIds(connection,
                "SELECT COUNT(*) FROM (" + planned + " EXCEPT SELECT " + columns + " FROM " + table +
                    " WHERE image_id IN (" + rawList + "))",
                label);
    if (!missing.ok())
        return fail(missing.error());
    // Exactly one value is expected, so a count that could not be read fails as well and is not
    // taken for zero.
    if (missing->size() != 1 || missing->front() != 0)
        return fail(table + " readback did not confirm the planned rows: [" + commaList(*missing) + "]");
    return {};
}

}  // namespace

Expected<std::vector<int64_t>> rawPartnerRepairCandidates(Connection& connection, RawPartnerAnalysisStep step,
                                                          const std::string& analysisVersion)
{
    if (trimUnicodeWhiteSpace(analysisVersion).empty())
        return fail("Blank analysis version");
    std::vector<std::string> blanks;
    for (const std::string& column : resultColumns(step))
        blanks.push_back(column + " IS NULL");
    // The winner is picked before its result is judged. DISTINCT ON keeps one partner for each
    // folder and stem: JPEG before HEIF, as false sorts before true, then by path bytes, then by
    // id. If a JPEG with a failed result stands beside a HEIF with a complete one, the JPEG wins,
    // its valid_result is not true, and the RAW is left out. For negatives, a winner whose search
    // vector is marked stale is left out too.
    const std::string sql =
        "WITH blanks AS MATERIALIZED (SELECT id, directory_path, file_stem FROM images WHERE image_kind='raw' AND " +
        statusColumn(step) + " IS NULL AND is_video IS NOT TRUE AND " + joined(blanks, " AND ") +
        "), winner AS (SELECT DISTINCT ON (d.directory_path, d.file_stem) d.directory_path, d.file_stem, d.id, (" +
        donorPredicate(step) +
        ") AS valid_result FROM images d SEMI JOIN blanks b USING (directory_path, file_stem) WHERE d.image_kind IN "
        "('jpeg', 'heif') AND d.is_video IS NOT TRUE ORDER BY d.directory_path, d.file_stem, (d.image_kind='heif'), "
        "encode(d.file_path), d.id) SELECT b.id, winner.id FROM blanks b JOIN winner USING (directory_path, file_stem) "
        "WHERE winner.valid_result " +
        (step == RawPartnerAnalysisStep::negatives
             ? "AND NOT EXISTS (SELECT 1 FROM image_vector_stale s WHERE s.image_id=winner.id)"
             : "") +
        " ORDER BY b.id";
    Expected<Rows> rows = connection.query(sql, {analysisVersion});
    if (!rows.ok())
        return fail("raw_partner_pairs: " + rows.error());
    CollectedRows<int64_t> read =
        collectReadableRows<int64_t>(*rows, "raw_partner_pairs", [](const Row& row) -> Expected<int64_t> {
            RowReader r(row);
            const int64_t raw = r.get<int64_t>(0);
            (void)r.get<int64_t>(1);
            if (!r.ok())
                return fail(r.error());
            return raw;
        });
    // A shortened list would look complete to the caller, so one unreadable row fails the call.
    if (read.dropped > 0)
        return fail("raw_partner_pairs: " + std::to_string(read.dropped) +
                    " unreadable row(s): " + read.firstError.value_or("unknown"));
    return std::move(read.values);
}

Expected<uint32_t> repairRawPartnerAnalysis(Connection& connection, std::vector<int64_t> rawIds,
                                            RawPartnerAnalysisStep step, const std::string& analysisVersion)
{
    // The limit applies to the ids as given, before repeats are removed, so 501 copies of one id
    // are refused.
    if (rawIds.size() > 500)
        return fail("A repair group can contain at most 500 input IDs");
    if (trimUnicodeWhiteSpace(analysisVersion).empty())
        return fail("Blank analysis version");
    if (rawIds.empty())
        return uint32_t{0};
    std::sort(rawIds.begin(), rawIds.end());
    rawIds.erase(std::unique(rawIds.begin(), rawIds.end()), rawIds.end());
    // The early returns above come before BEGIN, so none of them leaves a transaction open.
    if (Status begun = connection.execute("BEGIN TRANSACTION"); !begun.ok())
        return fail("Starting RAW repair: " + begun.error());
    Expected<uint32_t> repaired = copyPartnerResults(connection, rawIds, step, analysisVersion);
    std::string error;
    if (repaired.ok()) {
        // A failed COMMIT falls through to the ROLLBACK below, just like a failed copy.
        Status committed = connection.execute("COMMIT");
        if (committed.ok())
            return repaired;
        error = "Committing RAW repair: " + committed.error();
    } else {
        error = repaired.error();
    }
    // The first error stays at the front of the text, and a failed rollback is added behind it, so
    // the cause is not lost.
    if (Status rolled = connection.execute("ROLLBACK"); !rolled.ok())
        error += "; RAW repair ROLLBACK also failed: " + rolled.error();
    return fail(error);
}

// Opens no transaction of its own: the caller must hold one, because an error return can leave
// temp tables and half of the copied rows behind. Returns the number of RAWs that received a
// result, or 0 when no partner is usable.
Expected<uint32_t> copyPartnerResults(Connection& connection, const std::vector<int64_t>& rawIds,
                                      RawPartnerAnalysisStep step, const std::string& analysisVersion)
{
    const std::optional<std::string> inputIds = idInList(rawIds);
    if (!inputIds)
        return fail("Missing group IDs");
    // Tests blankness again inside the transaction, so a RAW that has gained a result since the
    // candidates were listed is not overwritten. Folder and stem must be present because partners
    // are matched on them. OFFSET 0 skips no rows and does not change the result.
    if (Status s = exec(connection,
                        "CREATE TEMP TABLE qx_raw_partner_blanks AS SELECT id, directory_path, file_stem FROM (SELECT * "
                        "FROM images WHERE " +
                            *inputIds + " OFFSET 0) r WHERE image_kind='raw' AND is_video IS NOT TRUE AND " +
                            statusColumn(step) + " IS NULL AND " + blankResultPredicate(step, "r.") +
                            " AND directory_path IS NOT NULL AND file_stem IS NOT NULL",
                        "Reading RAW keys: ");
        !s.ok())
        return fail(s.error());

    Expected<Rows> folderRows = connection.query("SELECT DISTINCT directory_path FROM qx_raw_partner_blanks");
    if (!folderRows.ok())
        return fail("RAW directories: " + folderRows.error());
    std::vector<std::string> folders =
        collectReadableRows<std::string>(*folderRows, "RAW directories",
                                         [](const Row& row) { return row.get<std::string>(0); })
            .values;
    std::vector<int64_t> candidates;
    if (!folders.empty()) {
        std::string holes;
        std::vector<SqlParam> params;
        // One placeholder for each folder, so three folders give "?, ?, ?", with the parameters in
        // the same order.
        for (size_t i = 0; i < folders.size(); ++i) {
            holes += i ? ", ?" : "?";
            params.push_back(folders[i]);
        }
        // Ranks without looking at the results, as the candidate query does. Validity is tested
        // only when the group table is built, so a better-ranked partner without a usable result
        // still blocks the next one.
        Expected<std::vector<int64_t>> ranked = readIds(
            connection,
            "SELECT id FROM (SELECT DISTINCT ON (d.directory_path, d.file_stem) d.directory_path, d.file_stem, d.id FROM "
            "(SELECT i.id, i.directory_path, i.file_stem, i.file_path, i.image_kind, i.is_video FROM images i SEMI JOIN "
            "qx_raw_partner_blanks b ON b.directory_path IS NOT DISTINCT FROM i.directory_path AND b.file_stem IS NOT "
            "DISTINCT FROM i.file_stem WHERE i.directory_path IN (" +
                holes +
                ") OFFSET 0) d WHERE d.image_kind IN ('jpeg', 'heif') AND d.is_video IS NOT TRUE ORDER BY "
                "d.directory_path, d.file_stem, (d.image_kind='heif'), encode(d.file_path), d.id)",
            "rank directory matches", params);
        if (!ranked.ok())
            return fail(ranked.error());
        candidates = std::move(ranked).value();
    }
    // The table is dropped even though there is nothing to do, because the plain CREATE TEMP TABLE
    // of the next call on this connection would fail on a name still in use.
    if (folders.empty() || candidates.empty()) {
        if (Status s = exec(connection, "DROP TABLE qx_raw_partner_blanks"); !s.ok())
            return fail(s.error());
        return uint32_t{0};
    }

    const std::vector<std::string>& columns = resultColumns(step);
    // The result columns need no alias, since the blanks table holds only id, folder and stem. One
    // donor may serve several RAWs and then appears in several rows. The version is the only
    // parameter, as donorPredicate expects it at ?1.
    Expected<uint64_t> grouped = connection.run(
        "CREATE TEMP TABLE qx_raw_partner_group AS SELECT b.id AS raw_id, d.id AS donor_id, " + joined(columns, ", ") +
            " FROM (SELECT * FROM images WHERE " + *idInList(candidates) +
            " OFFSET 0) d JOIN qx_raw_partner_blanks b USING (directory_path, file_stem) WHERE " + donorPredicate(step),
        {analysisVersion});
    if (!grouped.ok())
        return fail("Reading the " + stepName(step) + " donor: " + grouped.error());
    if (Status s = exec(connection, "DROP TABLE qx_raw_partner_blanks"); !s.ok())
        return fail(s.error());

    using Pair = std::pair<int64_t, int64_t>;
    // The order matters later: the first and last pair give the id range, and the final readback
    // is compared with this list element by element.
    Expected<Rows> pairRows = connection.query("SELECT raw_id, donor_id FROM qx_raw_partner_group ORDER BY raw_id");
    if (!pairRows.ok())
        return fail("group IDs: " + pairRows.error());
    std::vector<Pair> pairs =
        collectReadableRows<Pair>(*pairRows, "group IDs", [](const Row& row) -> Expected<Pair> {
            RowReader r(row);
            Pair pair{r.get<int64_t>(0), r.get<int64_t>(1)};
            if (!r.ok())
                return fail(r.error());
            return pair;
        }).values;
    // Keeps the pairs in step with qx_raw_partner_group. Each DELETE on that table must be
    // followed by this call, or the final comparison would expect RAWs that are no longer in the
    // group.
    const auto removeRaws = [&](const std::vector<int64_t>& gone) {
        std::erase_if(pairs, [&](const Pair& p) { return std::find(gone.begin(), gone.end(), p.first) != gone.end(); });
    };
    // A group whose partners hold no usable result has nothing to repair; that is not a failure.
    if (step == RawPartnerAnalysisStep::negatives && !pairs.empty()) {
        std::vector<int64_t> donors;
        for (const Pair& p : pairs)
            donors.push_back(p.second);
        // Drops the RAWs whose donor's search vector is marked stale, the same exclusion the
        // candidate query makes; RETURNING tells which ones they were.
        Expected<std::vector<int64_t>> stale =
            readIds(connection,
                    "DELETE FROM qx_raw_partner_group WHERE donor_id IN (SELECT image_id FROM image_vector_stale WHERE "
                    "image_id IN (" +
                        idLiteralList(donors) + ")) RETURNING raw_id",
                    "exclude stale donors");
        if (!stale.ok())
            return fail(stale.error());
        removeRaws(*stale);
    }
    if (pairs.empty()) {
        if (Status s = exec(connection, "DROP TABLE qx_raw_partner_group"); !s.ok())
            return fail(s.error());
        return uint32_t{0};
    }

    std::vector<int64_t> raws;
    std::vector<int64_t> donors;
    for (const Pair& p : pairs) {
        raws.push_back(p.first);
        donors.push_back(p.second);
    }
    const std::string rawList = commaList(raws);
    const std::string donorList = commaList(donors);
    const int64_t first = raws.front();
    const int64_t last = raws.back();
    // Uses a range when the ids lie close together. For 10, 11 and 13 the span 3 is below 6,
    // giving BETWEEN 10 AND 13; for 10 and 500 the span 490 is not below 4, giving a list. The
    // range may take in strangers such as 12, so each statement that uses it must also join the
    // group table.
    const std::string idRange = last - first < 2 * static_cast<int64_t>(raws.size())
                                    ? "id BETWEEN " + std::to_string(first) + " AND " + std::to_string(last)
                                    : "id IN (" + rawList + ")";
    const std::vector<std::string> sets = assignmentsFromAlias(columns);
    const std::vector<std::string> same = notDistinctFromAlias(columns);

    if (step == RawPartnerAnalysisStep::culling) {
        if (Status s = exec(connection,
                            "CREATE TEMP TABLE qx_raw_partner_faces AS SELECT " + faceRowList() +
                                " FROM face_observation WHERE image_id IN (" + donorList + ")",
                            "Reading donor faces: ");
            !s.ok())
            return fail(s.error());
        // A planned row carries the RAW's id as image_id but keeps the donor's id as
        // analyzed_image_id. Only faces from the donor's own analysis, with the version and run of
        // the result being copied, qualify, so faces of another run are not mixed in. As this is
        // query text, it is evaluated anew at each use and follows later deletes from the group.
        const std::string planned =
            std::string("SELECT g.raw_id AS image_id, f.analyzed_image_id, ") + kFaceColumns +
            " FROM qx_raw_partner_group g JOIN qx_raw_partner_faces f ON f.image_id=g.donor_id AND "
            "f.analyzed_image_id=g.donor_id AND f.algorithm_version=g.focus_algorithm_version AND "
            "f.analysis_run_id=g.focus_analysis_attempt_id";
        // A quick look for any face on these RAWs; when there is none, the comparison below has
        // nothing to exclude.
        Expected<std::vector<int64_t>> existing = readIds(
            connection, "SELECT image_id FROM face_observation WHERE image_id IN (" + rawList + ") LIMIT 1", "existing face");
        if (!existing.ok())
            return fail(existing.error());
        if (!existing->empty()) {
            // A RAW that already holds a face row differing from the plan leaves the group and
            // keeps its data as it is. One whose rows all match planned ones stays and is
            // completed below.
            Expected<std::vector<int64_t>> excluded =
                readIds(connection,
                        "DELETE FROM qx_raw_partner_group WHERE raw_id IN ( SELECT image_id FROM ( SELECT " +
                            faceRowList() + " FROM face_observation WHERE image_id IN (" + rawList + ") EXCEPT " +
                            planned + " ) ) RETURNING raw_id",
                        "exclude incompatible RAWs");
            if (!excluded.ok())
                return fail(excluded.error());
            removeRaws(*excluded);
        }
        if (!pairs.empty()) {
            // Adds only the faces still lacking: with faces 0, 1 and 2 planned and 0 present, it
            // inserts 1 and 2. The readback then covers all three.
            if (Status s = exec(connection,
                                "INSERT INTO face_observation (" + faceRowList() + ") SELECT e.* FROM (" + planned +
                                    ") e ANTI JOIN (SELECT image_id, algorithm_version, face_index FROM "
                                    "face_observation WHERE image_id IN (" +
                                    rawList + ") OFFSET 0) r USING (image_id, algorithm_version, face_index)",
                                "Inserting face links: ");
                !s.ok())
                return fail(s.error());
            if (Status s = verifyPlannedRows(connection, "face_observation", faceRowList(), planned, rawList); !s.ok())
                return fail(s.error());
        }
        if (Status s = exec(connection, "DROP TABLE qx_raw_partner_faces"); !s.ok())
            return fail(s.error());
        // The exclusion above may have emptied the group, so this is tested a second time.
        if (pairs.empty()) {
            if (Status s = exec(connection, "DROP TABLE qx_raw_partner_group"); !s.ok())
                return fail(s.error());
            return uint32_t{0};
        }
    }

    // The join with the group decides which rows change, and the id condition only narrows the
    // search. RAWs excluded earlier may still lie inside it, but they have no group row and are
    // not touched.
    if (Status s = exec(connection,
                        "UPDATE images r SET " + joined(sets, ", ") +
                            " FROM qx_raw_partner_group g WHERE r.id = g.raw_id AND " + idRange,
                        "Copying the " + stepName(step) + " result: ");
        !s.ok())
        return fail(s.error());

    const bool culling = step == RawPartnerAnalysisStep::culling;
    // Picks donor keywords with status 1 whose origin has bit 2 set: origin 3 qualifies, origin 1
    // does not. A path the RAW already has, with any status, is left alone. Several donor rows
    // with one path become one row with the label of the lowest id. For negatives, a kind of
    // 'color' lets 'color negative' through but not 'black and white negative', and a null kind
    // lets neither through. Collection is set only for the two listed labels, and only if a donor
    // row has it.
    const std::string plan =
        std::string("SELECT g.raw_id AS image_id, first(k.label ORDER BY k.id) AS label, k.path, 1 AS status, 2 AS "
                    "origin, (") +
        (culling ? std::string("FALSE")
                 : "k.path IN (" + joined(negativeLabelLiterals(kCollectionNegativeLabels), ", ") +
                       ") AND bool_or(k.collection IS TRUE)") +
        ") AS collection, FALSE AS color, FALSE AS is_video FROM qx_raw_partner_group g JOIN (SELECT * FROM keyword "
        "WHERE image_id IN (" +
        donorList + ") OFFSET 0) k ON k.image_id = g.donor_id ANTI JOIN (SELECT image_id, path FROM keyword WHERE " +
        "image_id IN (" + rawList +
        ") OFFSET 0) r ON r.image_id = g.raw_id AND r.path = k.path WHERE k.status = 1 AND (k.origin & 2) <> 0 AND "
        "k.path " +
        (culling ? "NOT IN" : "IN") + " (" + kNegativePaths + ") " +
        (culling ? "" : "AND (k.path NOT IN ('color negative', 'black and white negative') OR k.path = g.negative_kind || ' negative')") +
        " GROUP BY g.raw_id, k.path";
    // Stored as a table because the plan skips paths the RAW already has: evaluated again after
    // the INSERT it would come out empty, and the readback would confirm nothing.
    if (Status s = exec(connection, "CREATE TEMP TABLE qx_raw_partner_missing AS " + plan, "Planning keywords: "); !s.ok())
        return fail(s.error());
    if (Status s = exec(connection,
                        std::string("INSERT INTO keyword (") + kKeywordRow + ") SELECT " + kKeywordRow +
                            " FROM qx_raw_partner_missing",
                        "Inserting keyword: ");
        !s.ok())
        return fail(s.error());
    if (Status s = verifyPlannedRows(connection, "keyword", kKeywordRow,
                                     std::string("SELECT ") + kKeywordRow + " FROM qx_raw_partner_missing", rawList);
        !s.ok())
        return fail(s.error());
    if (Status s = exec(connection, "DROP TABLE qx_raw_partner_missing"); !s.ok())
        return fail(s.error());

    // Reads the copied columns back against the group with a comparison in which two nulls are
    // equal, as optional scores and the kind may be null.
    Expected<std::vector<int64_t>> confirmed =
        readIds(connection,
                "SELECT DISTINCT r.id FROM (SELECT * FROM images WHERE " + idRange +
                    " OFFSET 0) r JOIN qx_raw_partner_group g ON g.raw_id = r.id WHERE " + joined(same, " AND ") +
                    " ORDER BY r.id",
                "verify_raw_partner_results");
    if (!confirmed.ok())
        return fail(confirmed.error());
    std::vector<int64_t> expected;
    for (const Pair& p : pairs)
        expected.push_back(p.first);
    // Both lists are in ascending id order, so plain vector equality works. Comparing the ids and
    // not just their number also catches a wrong RAW among the right count.
    if (*confirmed != expected)
        return fail(stepName(step) + " readback confirmed " + std::to_string(confirmed->size()) + " of " +
                    std::to_string(expected.size()) + " RAWs");
    if (Status s = exec(connection, "DROP TABLE qx_raw_partner_group"); !s.ok())
        return fail(s.error());
    // Counts RAWs, not the faces or keywords added for them.
    return static_cast<uint32_t>(pairs.size());
}

}  // namespace ovelmere::core
