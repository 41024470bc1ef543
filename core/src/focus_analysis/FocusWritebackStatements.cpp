#include "focus_analysis/FocusWritebackStatements.h"

#include <algorithm>
#include <map>
#include <set>
#include <tuple>
#include <utility>

#include "catalogue/IndexScanSettings.h"
#include "faces/PersonKeywords.h"
#include "focus_analysis/FocusAnalysisWriteback.h"
#include "keywords/KeywordPaths.h"
#include "sql/RowCollect.h"
#include "sql/SqlLists.h"
#include "sql/StagedRows.h"
#include "support/UnicodeText.h"
#include "vector_records/PendingVectorDeletes.h"

namespace ovelmere::core {
namespace {

constexpr int32_t kAutomaticOrigin = 2;
constexpr std::string_view kTargetStage = kFocusTargetStage;
constexpr std::string_view kFaceStage = "focus_writeback_faces";
constexpr std::string_view kKeywordStage = "focus_writeback_keywords";

constexpr const char* kFaceColumns =
    "image_id, analyzed_image_id, face_index, algorithm_version, analysis_run_id, bounding_box_x, bounding_box_y, "
    "bounding_box_width, bounding_box_height, detection_confidence, face_capture_quality, face_focus_score, "
    "left_eye_open_score, right_eye_open_score, eyes_open_score, blink_risk_score, left_eye_x, left_eye_y, "
    "right_eye_x, right_eye_y, nose_x, nose_y, mouth_left_x, mouth_left_y, mouth_right_x, mouth_right_y";

// Makes a face-made People keyword a user keyword: sets bit 1, clears bit 4.
constexpr const char* kKeepAsUserKeyword =
    "UPDATE keyword SET origin = ((origin | ?1) & ?2) WHERE image_id = ?3 AND status = 1 AND path = ?4 AND "
    "(origin & ?5) <> 0";

struct NamedPerson {
    int64_t imageId = 0;
    int64_t personId = 0;
    std::string displayName{};
};

// Every target of the chunk in plan order, with the source each belongs to.
struct ChunkTargets {
    std::vector<int64_t> targets{};
    std::map<int64_t, const FocusAnalysisResult*> resultOf{};
};

ChunkTargets chunkTargets(const std::vector<FocusWritebackPlan>& plans)
{
    ChunkTargets chunk;
    for (const FocusWritebackPlan& plan : plans)
        for (int64_t target : plan.targets) {
            chunk.targets.push_back(target);
            chunk.resultOf.emplace(target, plan.result);
        }
    return chunk;
}

Expected<bool> noAssignmentLeft(Connection& connection, const std::string& sql, const std::vector<SqlParam>& params)
{
    Expected<int64_t> left = connection.queryValue<int64_t>(sql, params);
    if (!left.ok())
        return fail(left.error());
    return *left == 0;
}

// Removes the faces of each target's result version and what hangs on them.
std::optional<FocusStatementFailure> removeFaces(Connection& connection, const ChunkTargets& chunk)
{
    const auto failureAt = [&](int64_t target, const std::string& what) {
        const FocusAnalysisResult& result = *chunk.resultOf.at(target);
        return FocusStatementFailure{result.id, target,
                                     "replace_face_observations_for_targets: " + what + " for source_image_id=" +
                                         std::to_string(result.id) + " target_image_id=" + std::to_string(target) +
                                         " algorithm_version=" + result.algorithmVersion};
    };
    const int64_t first = chunk.targets.front();

    // Doomed census: the faces of each target's version, with the image each is on.
    Expected<Statement> census = connection.prepare(
        "SELECT face.id, face.image_id FROM face_observation face JOIN " + std::string(kTargetStage) +
        " staged ON face.image_id = staged.target AND face.algorithm_version = staged.focus_algorithm_version ORDER "
        "BY face.id");
    if (!census.ok())
        return failureAt(first, "doomed face-id census could not be prepared: " + census.error());
    Expected<Rows> rows = census->query();
    if (!rows.ok())
        return failureAt(first, "doomed face-id census failed: " + rows.error());
    CollectedRows<std::pair<int64_t, int64_t>> doomed = collectReadableRows<std::pair<int64_t, int64_t>>(
        *rows, "replace_face_observations_for_targets.doomed_ids",
        [](const Row& row) -> Expected<std::pair<int64_t, int64_t>> {
            RowReader read(row);
            std::pair<int64_t, int64_t> face{read.get<int64_t>(0), read.get<int64_t>(1)};
            if (!read.ok())
                return fail(read.error());
            return face;
        });
    if (doomed.dropped > 0)
        return failureAt(first, "doomed face-id census lost " + std::to_string(doomed.dropped) +
                                    " row(s) — an un-performed census is not an empty census, so nothing was deleted");
    if (doomed.values.empty())
        return std::nullopt;

    std::vector<int64_t> faceIds;
    for (const auto& [face, image] : doomed.values)
        faceIds.push_back(face);
    // Failures after the census name the target of the first doomed face.
    const int64_t named = chunk.resultOf.contains(doomed.values.front().second) ? doomed.values.front().second : first;
    const auto at = [&](int64_t image) { return chunk.resultOf.contains(image) ? image : named; };
    const std::string list = idLiteralList(faceIds);
    Expected<Statement> peopleCensus = connection.prepare(
        "SELECT DISTINCT assignment.image_id, assignment.person_id, person.display_name FROM person_face_assignment "
        "assignment JOIN person ON person.id = assignment.person_id WHERE assignment.face_observation_id IN (" +
        list + ") ORDER BY assignment.image_id, assignment.person_id");
    if (!peopleCensus.ok())
        return failureAt(named, "named-people census could not be prepared: " + peopleCensus.error());
    Expected<Rows> peopleRows = peopleCensus->query();
    if (!peopleRows.ok())
        return failureAt(named, "named-people census failed: " + peopleRows.error());
    CollectedRows<NamedPerson> people = collectReadableRows<NamedPerson>(
        *peopleRows, "replace_face_observations_for_targets.named_people", [](const Row& row) -> Expected<NamedPerson> {
            RowReader read(row);
            NamedPerson person{read.get<int64_t>(0), read.get<int64_t>(1), read.get<std::string>(2)};
            if (!read.ok())
                return fail(read.error());
            return person;
        });
    if (people.dropped > 0)
        return failureAt(named, "named-people census lost " + std::to_string(people.dropped) +
                                    " row(s), so nothing was deleted");

    Expected<uint64_t> queued = enqueueFaceVectorDeletes(connection, faceIds);
    if (!queued.ok())
        return failureAt(named, "face-vector enqueue failed: " + queued.error());
    Expected<uint64_t> assignments =
        connection.run("DELETE FROM person_face_assignment WHERE face_observation_id IN (" + list + ")");
    if (!assignments.ok())
        return failureAt(named, "DELETE person_face_assignment failed: " + assignments.error());
    Expected<uint64_t> members =
        connection.run("DELETE FROM face_cluster_member WHERE face_observation_id IN (" + list + ")");
    if (!members.ok())
        return failureAt(named, "DELETE face_cluster_member failed: " + members.error());

    std::vector<int64_t> images;
    std::set<int64_t> seen;
    for (const NamedPerson& person : people.values) {
        if (seen.insert(person.imageId).second)
            images.push_back(person.imageId);
        Expected<bool> gone = noAssignmentLeft(
            connection, "SELECT COUNT(*) FROM person_face_assignment WHERE image_id = ?1 AND person_id = ?2",
            {person.imageId, person.personId});
        if (!gone.ok())
            return failureAt(at(person.imageId), "remaining-assignment count failed: " + gone.error());
        if (!*gone)
            continue;
        const std::string path = std::string(kPeopleKeywordRoot) + kKeywordSeparator + person.displayName;
        Expected<uint64_t> kept = connection.run(kKeepAsUserKeyword, {1, -5, person.imageId, path, 4});
        if (!kept.ok())
            return failureAt(at(person.imageId), "People keyword preservation failed: " + kept.error());
    }
    for (int64_t image : images) {
        Expected<bool> gone =
            noAssignmentLeft(connection, "SELECT COUNT(*) FROM person_face_assignment WHERE image_id = ?1", {image});
        if (!gone.ok())
            return failureAt(at(image), "remaining-assignment count failed: " + gone.error());
        if (!*gone)
            continue;
        Expected<uint64_t> kept =
            connection.run(kKeepAsUserKeyword, {1, -5, image, std::string(kPeopleKeywordRoot), 4});
        if (!kept.ok())
            return failureAt(at(image), "People keyword preservation failed: " + kept.error());
    }

    Expected<uint64_t> removed = connection.run("DELETE FROM face_observation USING " + std::string(kTargetStage) +
                                                " staged WHERE face_observation.image_id = staged.target AND "
                                                "face_observation.algorithm_version = staged.focus_algorithm_version");
    if (!removed.ok()) {
        const FocusAnalysisResult& result = *chunk.resultOf.at(named);
        return FocusStatementFailure{
            result.id, named,
            "replace_face_observations_for_targets: DELETE face_observation failed for source_image_id=" +
                std::to_string(result.id) + " target_image_id=" + std::to_string(named) +
                " algorithm_version=" + result.algorithmVersion + ": " + removed.error()};
    }
    return std::nullopt;
}

struct FaceRow {
    const FocusAnalysisResult* result = nullptr;
    const FaceObservationResult* face = nullptr;
    int64_t target = 0;
};

std::optional<FocusStatementFailure> insertFaces(Connection& connection, const std::vector<FaceRow>& rows)
{
    if (rows.empty())
        return std::nullopt;
    std::vector<SqlParam> values;
    values.reserve(rows.size() * 27);
    for (size_t i = 0; i < rows.size(); ++i) {
        const FocusAnalysisResult& result = *rows[i].result;
        const FaceObservationResult& face = *rows[i].face;
        for (SqlParam value :
             {SqlParam(static_cast<int64_t>(i)), SqlParam(rows[i].target), SqlParam(result.id),
              SqlParam(int64_t{face.faceIndex}), SqlParam(result.algorithmVersion), SqlParam(result.analysisRunId),
              SqlParam(face.boundingBoxX), SqlParam(face.boundingBoxY), SqlParam(face.boundingBoxWidth),
              SqlParam(face.boundingBoxHeight), SqlParam(face.detectionConfidence), SqlParam(face.faceCaptureQuality),
              SqlParam(face.faceFocusScore), SqlParam(face.leftEyeOpenScore), SqlParam(face.rightEyeOpenScore),
              SqlParam(face.eyesOpenScore), SqlParam(face.blinkRiskScore), SqlParam(face.leftEyeX),
              SqlParam(face.leftEyeY), SqlParam(face.rightEyeX), SqlParam(face.rightEyeY), SqlParam(face.noseX),
              SqlParam(face.noseY), SqlParam(face.mouthLeftX), SqlParam(face.mouthLeftY), SqlParam(face.mouthRightX),
              SqlParam(face.mouthRightY)})
            values.push_back(std::move(value));
    }
    std::optional<std::string> error;
    Status staged = stageRows(
        connection, kFaceStage,
        "position BIGINT, image_id BIGINT, analyzed_image_id BIGINT, face_index BIGINT, algorithm_version VARCHAR, "
        "analysis_run_id VARCHAR, bounding_box_x DOUBLE, bounding_box_y DOUBLE, bounding_box_width DOUBLE, "
        "bounding_box_height DOUBLE, detection_confidence DOUBLE, face_capture_quality DOUBLE, face_focus_score DOUBLE, "
        "left_eye_open_score DOUBLE, right_eye_open_score DOUBLE, eyes_open_score DOUBLE, blink_risk_score DOUBLE, "
        "left_eye_x DOUBLE, left_eye_y DOUBLE, right_eye_x DOUBLE, right_eye_y DOUBLE, nose_x DOUBLE, nose_y DOUBLE, "
        "mouth_left_x DOUBLE, mouth_left_y DOUBLE, mouth_right_x DOUBLE, mouth_right_y DOUBLE",
        27, values);
    if (!staged.ok()) {
        error = staged.error();
    } else {
        Expected<uint64_t> inserted =
            connection.run("INSERT INTO face_observation (" + std::string(kFaceColumns) + ") SELECT " + kFaceColumns +
                           " FROM " + std::string(kFaceStage) + " ORDER BY position");
        if (!inserted.ok())
            error = inserted.error();
    }
    if (!error)
        return std::nullopt;
    // Name the row the statement failed on: the first that repeats a key of the chunk (the
    // old faces of each key are gone already), else the first row.
    size_t culprit = 0;
    std::set<std::tuple<int64_t, std::string, uint32_t>> keys;
    for (size_t i = 0; i < rows.size(); ++i)
        if (!keys.emplace(rows[i].target, rows[i].result->algorithmVersion, rows[i].face->faceIndex).second) {
            culprit = i;
            break;
        }
    const FaceRow& at = rows[culprit];
    return FocusStatementFailure{at.result->id, at.target,
                                 "replace_face_observations_for_targets: INSERT face_observation failed for "
                                 "source_image_id=" +
                                     std::to_string(at.result->id) + " target_image_id=" + std::to_string(at.target) +
                                     " face_index=" + std::to_string(at.face->faceIndex) + ": " + *error};
}

SqlParam scoreOf(bool complete, const std::optional<double>& value)
{
    return complete ? SqlParam(value) : SqlParam();
}

SqlParam countOf(bool complete, const std::optional<uint32_t>& value)
{
    return complete && value ? SqlParam(int64_t{*value}) : SqlParam();
}

}  // namespace

std::vector<std::string> normalisedAutomaticKeywords(const std::vector<std::string>& labels)
{
    std::set<std::string> kept;
    for (const std::string& label : labels) {
        std::string trimmed = trimUnicodeWhiteSpace(label);
        if (!trimmed.empty())
            kept.insert(std::move(trimmed));
    }
    return {kept.begin(), kept.end()};
}

std::variant<FocusColumnsUpdate, FocusStatementFailure> updateFocusColumns(
    Connection& connection, const std::vector<FocusWritebackPlan>& plans)
{
    std::vector<SqlParam> values;
    FocusColumnsUpdate update;
    std::vector<FocusTargetWrite>& writes = update.writes;
    int64_t position = 0;
    const FocusWritebackPlan* firstPlan = nullptr;
    for (const FocusWritebackPlan& plan : plans) {
        const FocusAnalysisResult& result = *plan.result;
        const bool complete = result.status == "complete";
        for (int64_t target : plan.targets) {
            if (!firstPlan)
                firstPlan = &plan;
            writes.push_back({.result = &result, .target = target, .writtenRows = 1});
            for (SqlParam value :
                 {SqlParam(position++), SqlParam(target), SqlParam(result.id), scoreOf(complete, result.focusScore),
                  SqlParam(result.focusBasis.value_or("unknown")), scoreOf(complete, result.focusHumanScore),
                  scoreOf(complete, result.focusAnimalScore), scoreOf(complete, result.focusForegroundScore),
                  scoreOf(complete, result.focusSaliencyScore), scoreOf(complete, result.focusAnimalPoseScore),
                  scoreOf(complete, result.focusWholeImageScore), SqlParam(result.algorithmVersion),
                  SqlParam(result.status), SqlParam(result.analysisRunId), countOf(complete, result.faceCount),
                  scoreOf(complete, result.faceQualityBest), scoreOf(complete, result.faceQualityAverage),
                  scoreOf(complete, result.faceQualityMin), countOf(complete, result.faceEyesOpenCount),
                  countOf(complete, result.faceBlinkRiskCount)})
                values.push_back(std::move(value));
        }
    }
    if (!firstPlan)
        return update;
    const auto failure = [&](const std::string& error) {
        const int64_t source = firstPlan->result->id;
        const int64_t target = firstPlan->targets.front();
        return FocusStatementFailure{source, target,
                                     "update_focus_analysis_target: UPDATE images failed for source_image_id=" +
                                         std::to_string(source) + " target_image_id=" + std::to_string(target) + ": " +
                                         error};
    };
    Status staged = stageRows(
        connection, kTargetStage,
        "position BIGINT, target BIGINT, source BIGINT, focus_score DOUBLE, focus_basis VARCHAR, focus_human_score "
        "DOUBLE, focus_animal_score DOUBLE, focus_foreground_score DOUBLE, focus_saliency_score DOUBLE, "
        "focus_animal_pose_score DOUBLE, focus_whole_image_score DOUBLE, focus_algorithm_version VARCHAR, "
        "focus_analysis_status VARCHAR, focus_analysis_attempt_id VARCHAR, face_count BIGINT, face_quality_best DOUBLE, "
        "face_quality_average DOUBLE, face_quality_min DOUBLE, face_eyes_open_count BIGINT, face_blink_risk_count "
        "BIGINT",
        20, values);
    if (!staged.ok())
        return failure(staged.error());
    Expected<uint64_t> updated = connection.run(
        "UPDATE images SET focus_score = staged.focus_score, focus_basis = staged.focus_basis, focus_human_score = "
        "staged.focus_human_score, focus_animal_score = staged.focus_animal_score, focus_foreground_score = "
        "staged.focus_foreground_score, focus_saliency_score = staged.focus_saliency_score, focus_animal_pose_score = "
        "staged.focus_animal_pose_score, focus_whole_image_score = staged.focus_whole_image_score, "
        "focus_algorithm_version = staged.focus_algorithm_version, focus_analysis_status = "
        "staged.focus_analysis_status, focus_analysis_attempt_id = staged.focus_analysis_attempt_id, focus_scored_at = "
        "CURRENT_TIMESTAMP, face_count = staged.face_count, face_quality_best = staged.face_quality_best, "
        "face_quality_average = staged.face_quality_average, face_quality_min = staged.face_quality_min, "
        "face_eyes_open_count = staged.face_eyes_open_count, face_blink_risk_count = staged.face_blink_risk_count FROM " +
        std::string(kTargetStage) + " staged WHERE images.id = staged.target");
    if (!updated.ok())
        return failure(updated.error());
    update.reportedRows = *updated;

    // The count of each target, not only the statement's total: a target written twice and
    // one not written at all add up to the expected total. Read with index scans off, as the
    // verification reads, so that every row of an id is seen; the transaction's timestamp
    // marks this write. Only the targets not written exactly once come back.
    update.readWithoutIndex = disableIndexScansForVerification(connection);
    FocusWritebackIndexScansDisabled restore(connection);
    Expected<Rows> counts = connection.query(
        "SELECT staged.position, COUNT(images.id) FROM " + std::string(kTargetStage) +
        " staged LEFT JOIN images ON images.id = staged.target AND images.focus_analysis_attempt_id = "
        "staged.focus_analysis_attempt_id AND images.focus_scored_at = CAST(CURRENT_TIMESTAMP AS TIMESTAMP) GROUP BY "
        "staged.position HAVING COUNT(images.id) <> 1");
    const auto uncounted = [&](const std::string& error) {
        const int64_t source = firstPlan->result->id;
        return FocusStatementFailure{source, firstPlan->targets.front(),
                                     "update_focus_analysis_target: the rows UPDATE images wrote per target could not "
                                     "be counted, from source_image_id=" +
                                         std::to_string(source) + " on: " + error};
    };
    if (!counts.ok())
        return uncounted(counts.error());
    while (counts->next()) {
        RowReader read(counts->row());
        const auto at = read.get<int64_t>(0);
        const auto rows = read.get<uint64_t>(1);
        if (!read.ok())
            return uncounted(read.error());
        if (at < 0 || static_cast<size_t>(at) >= writes.size())
            return uncounted("position " + std::to_string(at) + " was never staged");
        writes[static_cast<size_t>(at)].writtenRows = rows;
    }
    return update;
}

Status dropFocusWritebackStages(Connection& connection)
{
    for (std::string_view table : {kTargetStage, kFaceStage, kKeywordStage}) {
        Status dropped = dropStagedRows(connection, table);
        if (!dropped.ok())
            return dropped;
    }
    return {};
}

std::optional<FocusStatementFailure> replaceFaceObservationsForPlans(Connection& connection,
                                                                     const std::vector<FocusWritebackPlan>& plans)
{
    const ChunkTargets chunk = chunkTargets(plans);
    if (chunk.targets.empty())
        return std::nullopt;
    if (auto failed = removeFaces(connection, chunk))
        return failed;
    std::vector<FaceRow> rows;
    for (const FocusWritebackPlan& plan : plans) {
        if (plan.result->status != "complete")
            continue;
        for (int64_t target : plan.targets)
            for (const FaceObservationResult& face : plan.result->faceObservations)
                rows.push_back({plan.result, &face, target});
    }
    return insertFaces(connection, rows);
}

std::optional<FocusStatementFailure> mergeAutomaticKeywordsForPlans(Connection& connection,
                                                                    const std::vector<FocusWritebackPlan>& plans)
{
    struct Pair {
        int64_t source = 0;
        int64_t target = 0;
        std::string label{};
    };
    std::vector<Pair> pairs;
    for (const FocusWritebackPlan& plan : plans) {
        if (plan.result->status != "complete")
            continue;
        std::vector<std::string> labels;
        for (std::string& label : normalisedAutomaticKeywords(plan.result->autoKeywords))
            if (isValidKeywordSegment(label))
                labels.push_back(std::move(label));
        for (int64_t target : plan.targets)
            for (const std::string& label : labels)
                pairs.push_back({plan.result->id, target, label});
    }
    if (pairs.empty())
        return std::nullopt;
    const Pair& first = pairs.front();
    // A one-level keyword's label is its path; the insert's text names both.
    const auto failure = [&](const std::string& what, const std::string& error) {
        const std::string label = what == "INSERT keyword" ? " label=" + first.label : "";
        return FocusStatementFailure{
            first.source, first.target,
            "insert_active_keyword_for_image: keyword upsert failed for source_image_id=" +
                std::to_string(first.source) + " target_image_id=" + std::to_string(first.target) +
                " label=" + quotedLabel(first.label) + ": insert_or_merge_active_keyword_for_image: " + what +
                " failed for image_id=" + std::to_string(first.target) + label + " path=" + first.label + ": " + error};
    };
    std::vector<SqlParam> values;
    values.reserve(pairs.size() * 2);
    for (const Pair& pair : pairs) {
        values.emplace_back(pair.target);
        values.emplace_back(pair.label);
    }
    Status staged = stageRows(connection, kKeywordStage, "image_id BIGINT, path VARCHAR", 2, values);
    if (!staged.ok())
        return failure("staging", staged.error());
    // A one-level keyword's label is its path.
    const std::string origin = std::to_string(kAutomaticOrigin);
    Expected<uint64_t> widened = connection.run(
        "UPDATE keyword SET origin = (keyword.origin | " + origin + ") FROM " + std::string(kKeywordStage) +
        " wanted WHERE keyword.image_id = wanted.image_id AND keyword.path = wanted.path AND keyword.status = 1 AND "
        "(keyword.origin & " +
        origin + ") = 0");
    if (!widened.ok())
        return failure("UPDATE keyword origin", widened.error());
    Expected<uint64_t> inserted = connection.run(
        "INSERT INTO keyword (image_id, label, path, status, origin, created_at, is_video) SELECT wanted.image_id, "
        "wanted.path, wanted.path, 1, " +
        origin + ", CURRENT_TIMESTAMP, COALESCE(images.is_video, FALSE) FROM " + std::string(kKeywordStage) +
        " wanted LEFT JOIN images ON images.id = wanted.image_id WHERE NOT EXISTS (SELECT 1 FROM keyword existing "
        "WHERE existing.image_id = wanted.image_id AND existing.path = wanted.path AND existing.status = 1)");
    if (!inserted.ok())
        return failure("INSERT keyword", inserted.error());
    return std::nullopt;
}

}  // namespace ovelmere::core
