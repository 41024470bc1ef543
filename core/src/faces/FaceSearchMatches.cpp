/*
 * Saves the faces found by a face search under one named person, and keeps the "People" keywords
 * of the photos in step. Everything that can be decided by reading is settled first: the best
 * match per face, the current owners and which faces may change hands. The writes then run in one
 * transaction: person row, staging table, assignments, keywords of the new owner, keywords of
 * former owners, and people left without faces. The staging table links these steps, so it must be
 * filled before the assignment and keyword statements run. The temporary tables are dropped only
 * after the commit.
 */
#include "faces/FaceSearchMatches.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <optional>
#include <set>
#include <tuple>

#include "faces/FaceReads.h"
#include "faces/PersonKeywords.h"
#include "keywords/KeywordPaths.h"
#include "keywords/PersonNames.h"
#include "support/Diagnostics.h"
#include "support/UnicodeText.h"

namespace ovelmere::core {
namespace {

const std::string& kOperation = *new std::string("assign_face_search_matches_to_person");  // never destroyed

// Gives every photo in the staging table an active keyword row for each level of the path, marked
// with origin bit 4. Reads the photos from qx_face_search_save_batch, so that table must be staged
// first. The result is the number of photo and path pairs that needed a change, not the number of
// keyword rows touched.
Expected<uint64_t> mirrorPeopleKeywordForStagedFaces(Connection& connection, const std::vector<std::string>& segments)
{
    const std::vector<KeywordLevel> levels = keywordMaterializedRows(segments);
    // No levels would leave the VALUES list empty, which is not valid SQL.
    if (levels.empty())
        return uint64_t{0};
    std::string values;
    std::vector<SqlParam> params;
    std::string pathList;
    std::vector<SqlParam> pathParams;
    // Builds the text and its parameters in the same order. Two levels give "(0, ...), (1, ...)"
    // with four parameters, label before path, and the separate path list "?, ?" with two.
    for (size_t depth = 0; depth < levels.size(); ++depth) {
        values += (depth ? ", (" : "(") + std::to_string(depth) + ", CAST(? AS VARCHAR), CAST(? AS VARCHAR))";
        params.push_back(levels[depth].label);
        params.push_back(levels[depth].path);
        pathList += depth ? ", ?" : "?";
        pathParams.push_back(levels[depth].path);
    }
    // DISTINCT makes a photo with three staged faces count once. Two photos and two levels give
    // four wanted rows. The plan read and the INSERT share this text, so both work on the same set
    // and take the same parameters.
    const std::string wanted = "(SELECT b.image_id, w.depth, w.label, w.path FROM (SELECT DISTINCT image_id FROM "
                               "qx_face_search_save_batch) b CROSS JOIN (VALUES " +
                               values + ") AS w(depth, label, path)) wanted";
    // Must run before the writes, since afterwards neither condition would hold. The first count
    // is pairs with no active row, the second is pairs whose active row lacks bit 4, and no pair
    // falls in both. One photo missing both levels and another with one unmarked level give 2 + 1
    // = 3.
    Expected<int64_t> planned = connection.queryValue<int64_t>(
        "SELECT COUNT(*) FILTER (WHERE NOT EXISTS (SELECT 1 FROM keyword k WHERE k.image_id = wanted.image_id AND "
        "k.path = wanted.path AND k.status = 1)) + COUNT(*) FILTER (WHERE EXISTS (SELECT 1 FROM keyword k WHERE "
        "k.image_id = wanted.image_id AND k.path = wanted.path AND k.status = 1 AND (k.origin & 4) = 0)) FROM " +
            wanted,
        params);
    if (!planned.ok())
        return fail("keyword plan read: " + planned.error());
    // Only a row with status 1 blocks the insert; one with status 0 does not count as present.
    // Ordering by depth writes a parent level before its child within each photo.
    Expected<uint64_t> inserted = connection.run(
        "INSERT INTO keyword (image_id, label, path, status, origin, created_at, is_video) SELECT wanted.image_id, "
        "wanted.label, wanted.path, 1, 4, CURRENT_TIMESTAMP, COALESCE((SELECT is_video FROM images WHERE id = "
        "wanted.image_id LIMIT 1), FALSE) FROM " +
            wanted +
            " WHERE NOT EXISTS (SELECT 1 FROM keyword k WHERE k.image_id = wanted.image_id AND k.path = wanted.path AND "
            "k.status = 1) ORDER BY wanted.image_id, wanted.depth",
        params);
    if (!inserted.ok())
        return fail("keyword INSERT: " + inserted.error());
    // Adds the bit to rows that were already there and keeps their other origin bits: 1 becomes 5.
    // Rows inserted just above already carry the bit and are passed over.
    Expected<uint64_t> merged = connection.run(
        "UPDATE keyword SET origin = origin | 4 WHERE status = 1 AND (origin & 4) = 0 AND path IN (" + pathList +
            ") AND image_id IN (SELECT image_id FROM qx_face_search_save_batch)",
        pathParams);
    if (!merged.ok())
        return fail("keyword origin merge: " + merged.error());
    // The lower bound of 0 keeps a negative number from turning into a huge unsigned one.
    return static_cast<uint64_t>(std::max<int64_t>(*planned, 0));
}

// Takes the person keyword off photos where a former owner has no face left. It must run after the
// assignments are written, because it tests person_face_assignment for faces the former owner
// still has; run earlier, the moved faces would still count as theirs. Records that already belong
// to the target person are ignored.
Status retractPeopleKeywordsOfMovedFaces(Connection& connection, const std::vector<PersonFaceAssignmentRecord>& moved,
                                         int64_t personId)
{
    // The set folds duplicates: two faces moved from the same person on one photo give a single
    // entry.
    std::set<std::tuple<int64_t, int64_t, std::string>> triples;
    for (const PersonFaceAssignmentRecord& record : moved)
        if (record.personId != personId)
            triples.emplace(record.imageId, record.personId, peopleKeywordPath(record.personName));
    if (triples.empty())
        return {};
    if (Status created = connection.execute("CREATE OR REPLACE TEMP TABLE qx_face_search_save_moved (image_id BIGINT "
                                            "NOT NULL, person_id BIGINT NOT NULL, path VARCHAR NOT NULL);");
        !created.ok())
        return created;
    const std::vector<std::tuple<int64_t, int64_t, std::string>> rows(triples.begin(), triples.end());
    // Sends at most 300 rows, or 900 parameters, per statement: 650 rows go as 300, 300 and 50.
    for (size_t start = 0; start < rows.size(); start += 300) {
        const size_t end = std::min(rows.size(), start + 300);
        std::string sql = "INSERT INTO qx_face_search_save_moved VALUES ";
        std::vector<SqlParam> params;
        for (size_t i = start; i < end; ++i) {
            sql += i == start ? "(?, ?, ?)" : ", (?, ?, ?)";
            const auto& [image, person, path] = rows[i];
            for (SqlParam value : std::vector<SqlParam>{image, person, path})
                params.push_back(std::move(value));
        }
        if (Expected<uint64_t> inserted = connection.run(sql, params); !inserted.ok())
            return fail(inserted.error());
    }
    // Keeps just the photos where the former owner is gone. If two of a person's faces were on
    // photo 12 and one moved, the other assignment still exists and photo 12 keeps the keyword.
    if (Status created = connection.execute(
            "CREATE OR REPLACE TEMP TABLE qx_face_search_save_clear AS SELECT DISTINCT m.image_id, m.path FROM "
            "qx_face_search_save_moved m WHERE NOT EXISTS (SELECT 1 FROM person_face_assignment a WHERE a.image_id = "
            "m.image_id AND a.person_id = m.person_id);");
        !created.ok())
        return created;
    // The order matters: each pair first removes bit 4, then hides rows whose origin is 0, so
    // hiding first would miss rows that reach 0 here. The mask -5 has every bit set except 4:
    // origin 5 becomes 1 and stays visible, origin 4 becomes 0 and is hidden. Rows flagged as
    // collection or color are not hidden. The first pair handles the person's path; the second
    // handles the parent "People", and only on photos with no assignment to anyone.
    const std::pair<const char*, std::vector<SqlParam>> steps[] = {
        {"UPDATE keyword SET origin = origin & ?1 WHERE status = 1 AND (origin & ?2) <> 0 AND (image_id, path) IN "
         "(SELECT image_id, path FROM qx_face_search_save_clear)",
         {-5, 4}},
        {"UPDATE keyword SET status = 0, hidden_at = CURRENT_TIMESTAMP WHERE status = 1 AND origin = 0 AND NOT "
         "COALESCE(collection, FALSE) AND NOT COALESCE(color, FALSE) AND (image_id, path) IN (SELECT image_id, path "
         "FROM qx_face_search_save_clear)",
         {}},
        {"UPDATE keyword SET origin = origin & ?1 WHERE status = 1 AND (origin & ?2) <> 0 AND path = 'People' AND "
         "image_id IN (SELECT image_id FROM qx_face_search_save_clear) AND NOT EXISTS (SELECT 1 FROM "
         "person_face_assignment a WHERE a.image_id = keyword.image_id)",
         {-5, 4}},
        {"UPDATE keyword SET status = 0, hidden_at = CURRENT_TIMESTAMP WHERE status = 1 AND origin = 0 AND path = "
         "'People' AND NOT COALESCE(collection, FALSE) AND NOT COALESCE(color, FALSE) AND image_id IN (SELECT image_id "
         "FROM qx_face_search_save_clear) AND NOT EXISTS (SELECT 1 FROM person_face_assignment a WHERE a.image_id = "
         "keyword.image_id)",
         {}},
    };
    for (const auto& [sql, params] : steps)
        if (Expected<uint64_t> changed = connection.run(sql, params); !changed.ok())
            return fail(changed.error());
    return {};
}

// Called after the commit, so a failed drop is only reported and does not turn a finished save
// into a failure. IF EXISTS is needed because the moved and clear tables are not created when no
// face changed owner.
void dropFaceSearchSaveTables(Connection& connection)
{
    for (const char* table : {"qx_face_search_save_batch", "qx_face_search_save_moved", "qx_face_search_save_clear"})
        if (Status dropped = connection.execute(std::string("DROP TABLE IF EXISTS temp.") + table + ";"); !dropped.ok())
            writeDiagnostic(kOperation + ": drop " + table + " " + dropped.error());
}

}  // namespace

// Refills the staging table from scratch, replacing one left by an earlier save; no rows leave it
// empty. The INSERT names no columns, so the values must be pushed in the order the table declares
// them.
Status stageFaceSearchBatch(Connection& connection, const std::vector<StagedFace>& rows)
{
    if (Status created = connection.execute(
            "CREATE OR REPLACE TEMP TABLE qx_face_search_save_batch ( face_observation_id BIGINT NOT NULL, image_id "
            "BIGINT NOT NULL, analyzed_image_id BIGINT NOT NULL, face_index BIGINT NOT NULL, cosine DOUBLE NOT NULL, "
            "assignment_source VARCHAR NOT NULL );");
        !created.ok())
        return created;
    // At most 1000 rows of six values, or 6000 parameters, go into one statement: 2500 rows go as
    // 1000, 1000 and 500.
    for (size_t start = 0; start < rows.size(); start += 1000) {
        const size_t end = std::min(rows.size(), start + 1000);
        std::string sql = "INSERT INTO qx_face_search_save_batch VALUES ";
        std::vector<SqlParam> params;
        for (size_t i = start; i < end; ++i) {
            sql += i == start ? "(?, ?, ?, ?, ?, ?)" : ", (?, ?, ?, ?, ?, ?)";
            const StagedFace& row = rows[i];
            for (SqlParam value : std::vector<SqlParam>{row.faceObservationId, row.imageId, row.analyzedImageId,
                                                        row.faceIndex, row.cosine, row.source})
                params.push_back(std::move(value));
        }
        if (Expected<uint64_t> inserted = connection.run(sql, params); !inserted.ok())
            return fail(inserted.error());
    }
    return {};
}

// Works in two phases. Up to BEGIN it only reads, so an early return there leaves the catalogue
// unchanged; from BEGIN on, a failing step rolls everything back. A face owned by someone else
// changes hands only if it is one of the explicit seeds; the others are handed back in the list of
// faces left alone.
PersonClusterAcceptResult assignFaceSearchMatchesToPerson(Connection& connection,
                                                          const std::vector<FaceSearchMatchRecord>& matches,
                                                          const std::string& personName,
                                                          const std::string& modelVersion,
                                                          const std::string& preprocessingVersion, double threshold,
                                                          const std::vector<int64_t>& explicitSeedIds)
{
    const std::optional<std::string> name = cleanPersonDisplayName(personName);
    if (!name)
        return personAcceptError("invalid", "A non-empty person name is required.");
    const std::string normalized = normalizedPersonName(*name);

    // Keeps one match per face, the one with the highest cosine. The comparison is strict, so on a
    // tie the first stays: of 0.61, 0.72 and 0.72 the second wins. Non-finite cosines are skipped
    // first, because a NaN in the slot would compare false with every later match and never be
    // replaced.
    std::map<int64_t, FaceSearchMatchRecord> best;
    for (const FaceSearchMatchRecord& match : matches) {
        if (match.faceObservationId < 1 || !std::isfinite(match.cosine))
            continue;
        auto [slot, inserted] = best.emplace(match.faceObservationId, match);
        if (!inserted && match.cosine > slot->second.cosine)
            slot->second = match;
    }
    std::vector<int64_t> matchedIds;
    for (const auto& [id, match] : best)
        matchedIds.push_back(id);
    const std::vector<AssignableFace> faces = assignableFacesForObservationIds(connection, matchedIds);
    if (faces.empty())
        return personAcceptError("empty_selection", "No persisted face observations were found for the search matches.");
    // Seeds go through the same canonical lookup as the matches, so the two sets of ids can be
    // compared.
    std::set<int64_t> seeds;
    for (const AssignableFace& seed : assignableFacesForObservationIds(connection, explicitSeedIds))
        seeds.insert(seed.faceObservationId);
    const std::vector<int64_t> seedList(seeds.begin(), seeds.end());

    // Writes the detailed line to the diagnostics and gives the caller the plain message. Steps
    // that fail inside the open transaction pass true for rollback; failures before it have
    // nothing to undo. The outcome of ROLLBACK itself is ignored, so the first error is the one
    // reported.
    const auto failed = [&](const std::string& line, const std::string& message, bool rollback) {
        writeDiagnostic(kOperation + ": " + line);
        if (rollback)
            (void)connection.execute("ROLLBACK;");
        return personAcceptError("failed", message);
    };
    std::vector<int64_t> canonicalIds;
    for (const AssignableFace& face : faces)
        canonicalIds.push_back(face.faceObservationId);
    // Uses the checked read because the plain one answers a failure with an empty list. Here that
    // would make every face look unowned, and faces of other people would be reassigned.
    Expected<std::vector<PersonFaceAssignmentRecord>> owners = personAssignmentsForFaceObservationsChecked(
        connection, canonicalIds, kOperation + ".current_assignments");
    if (!owners.ok())
        return failed("owners " + owners.error(),
                      "Could not read who the matched faces already belong to, so nothing was saved.", false);
    std::map<int64_t, PersonFaceAssignmentRecord> ownerOf;
    for (const PersonFaceAssignmentRecord& owner : *owners)
        ownerOf[owner.faceObservationId] = owner;
    // Stays empty when nobody has this normalized name yet; every current owner then counts as
    // another person. The inner block ends the life of the open result set before further
    // statements run.
    std::optional<int64_t> existing;
    {
        Expected<Rows> found = connection.query("SELECT id FROM person WHERE normalized_name = ?1 LIMIT 1", {normalized});
        if (!found.ok())
            return failed("person lookup " + found.error(), "Could not look up the person, so nothing was saved.", false);
        if (found->next()) {
            Expected<int64_t> id = found->row().get<int64_t>(0);
            if (!id.ok())
                return failed("person lookup " + id.error(), "Could not look up the person, so nothing was saved.", false);
            existing = *id;
        }
    }

    std::vector<StagedFace> batch;
    std::vector<PersonFaceAssignmentRecord> moved;
    std::vector<FaceLeftWithOtherPersonRecord> left;
    for (const AssignableFace& face : faces) {
        const auto match = best.find(face.faceObservationId);
        if (match == best.end())
            continue;
        const bool isSeed = seeds.contains(face.faceObservationId);
        // A face is recorded as a chosen seed only if it was given as a seed and its best match is
        // with itself. Seed 40 matched from 40 is "chosen_seed"; seed 40 whose best match came
        // from 41 is "face_search_match", but it may still be taken from another owner below.
        const std::string source = isSeed && match->second.seedFaceObservationId == match->second.faceObservationId
                                       ? "chosen_seed"
                                       : "face_search_match";
        const auto owner = ownerOf.find(face.faceObservationId);
        const StagedFace staged{face.faceObservationId, face.imageId, face.analyzedImageId, face.faceIndex,
                                match->second.cosine, source};
        // Three outcomes: a face with no owner, or already with this person, is saved; a seed
        // owned by someone else is saved and its old owner remembered for cleanup; any other face
        // stays where it is and is listed with its owner's name.
        if (owner == ownerOf.end() || (existing && owner->second.personId == *existing)) {
            batch.push_back(staged);
        } else if (isSeed) {
            batch.push_back(staged);
            moved.push_back(owner->second);
        } else {
            left.push_back({face.faceObservationId, face.imageId, match->second.seedFaceObservationId, face.faceIndex,
                            match->second.cosine, owner->second.personId, owner->second.personName});
        }
    }

    // Returning before BEGIN means that a name not seen before creates no person row. The answer
    // then has person id 0 and the cleaned name; for an existing person it has the stored id and
    // name. The status is "assigned" here too, so it alone does not tell that faces were saved.
    if (batch.empty()) {
        std::string stored = *name;
        int64_t personId = 0;
        if (existing) {
            Expected<std::string> read = storedPersonDisplayName(connection, *existing);
            if (!read.ok())
                return failed("stored name " + read.error(), "Could not read the person's stored name.", false);
            stored = *read;
            personId = *existing;
        }
        return {.personId = personId,
                .personName = stored,
                .keywordPath = peopleKeywordPath(stored),
                .status = "assigned",
                .message = "No face was renamed: every matched face already belongs to someone else.",
                .leftWithOtherPeopleFaceCount = left.size(),
                .leftWithOtherPeopleFaces = std::move(left),
                .explicitSeedCanonicalFaceObservationIds = seedList};
    }

    if (Status begun = connection.execute("BEGIN TRANSACTION;"); !begun.ok())
        return failed("begin " + begun.error(), "Could not start the face-search assignment transaction.", false);
    Expected<int64_t> person = findOrCreatePerson(connection, *name, normalized);
    if (!person.ok())
        return failed("person " + person.error(), "Could not create or reuse the person row.", true);
    // The split into saved and left faces was made against the person found earlier. If the name
    // now leads to a different row, that split no longer holds, so the save is abandoned.
    if (existing && *person != *existing)
        return failed("person changed while saving (" + std::to_string(*existing) + " -> " + std::to_string(*person) +
                          ")",
                      "The person changed while saving, so nothing was saved.", true);
    // The keyword path and the result use the name as stored, which can be spelled differently
    // from the one passed in while normalizing to the same text.
    Expected<std::string> stored = storedPersonDisplayName(connection, *person);
    if (!stored.ok())
        return failed("stored name " + stored.error(), "Could not read the person's stored name.", true);
    const std::string model = trimUnicodeWhiteSpace(modelVersion);
    const std::string preprocessing = trimUnicodeWhiteSpace(preprocessingVersion);
    // A NaN or infinite threshold is stored as NULL.
    const std::optional<double> storedThreshold = std::isfinite(threshold) ? std::optional(threshold) : std::nullopt;
    if (Status staged = stageFaceSearchBatch(connection, batch); !staged.ok())
        return failed("stage " + staged.error(), "Could not persist all face-search assignments.", true);
    // The conflict key gives each face a single assignment row, so a move rewrites the owner in
    // place. While the person stays the same, a source of 'chosen_seed' or 'manual_label' is kept:
    // a manually labelled face found again gets the new cosine and threshold but remains
    // 'manual_label'. With a new person the new source applies. The cluster columns become NULL in
    // either case, and created_at is not in the update list, so it keeps its first value.
    Expected<uint64_t> assigned = connection.run(
        "INSERT INTO person_face_assignment (face_observation_id, person_id, image_id, analyzed_image_id, face_index, "
        "assignment_source, face_cluster_run_id, face_cluster_id, model_version, preprocessing_version, threshold, "
        "confidence_cosine, created_at, updated_at) SELECT face_observation_id, CAST(?1 AS BIGINT), image_id, "
        "analyzed_image_id, face_index, assignment_source, NULL, NULL, CAST(?2 AS VARCHAR), CAST(?3 AS VARCHAR), "
        "CAST(?4 AS DOUBLE), cosine, CURRENT_TIMESTAMP, CURRENT_TIMESTAMP FROM qx_face_search_save_batch ORDER BY "
        "face_observation_id ON CONFLICT (face_observation_id) DO UPDATE SET assignment_source = CASE WHEN "
        "person_face_assignment.person_id = excluded.person_id AND person_face_assignment.assignment_source IN "
        "('chosen_seed', 'manual_label') THEN person_face_assignment.assignment_source ELSE excluded.assignment_source "
        "END, person_id = excluded.person_id, image_id = excluded.image_id, analyzed_image_id = "
        "excluded.analyzed_image_id, face_index = excluded.face_index, face_cluster_run_id = excluded.face_cluster_run_id, "
        "face_cluster_id = excluded.face_cluster_id, model_version = excluded.model_version, preprocessing_version = "
        "excluded.preprocessing_version, threshold = excluded.threshold, confidence_cosine = "
        "excluded.confidence_cosine, updated_at = now()",
        {*person, model, preprocessing, storedThreshold});
    if (!assigned.ok())
        return failed("assign " + assigned.error(), "Could not persist all face-search assignments.", true);
    // Reads its photos from the staging table, including faces this person already had, so a
    // missing keyword is also filled in for those.
    Expected<uint64_t> keywordRows = mirrorPeopleKeywordForStagedFaces(connection, {"People", *stored});
    if (!keywordRows.ok())
        return failed("keyword " + keywordRows.error(), "Could not mirror the People keyword.", true);
    if (Status retracted = retractPeopleKeywordsOfMovedFaces(connection, moved, *person); !retracted.ok())
        return failed("cleanup " + retracted.error(), "Could not clean up the previous People keyword.", true);
    // Only people who lost a face in this save are candidates for removal. This comes after the
    // assignment, when the moved faces no longer count for them, and before the commit, so a
    // failure here undoes the whole save.
    std::set<int64_t> previousOwners;
    for (const PersonFaceAssignmentRecord& record : moved)
        if (record.personId != *person)
            previousOwners.insert(record.personId);
    Expected<std::vector<int64_t>> removed = removePersonsLeftWithoutFaces(connection, previousOwners);
    if (!removed.ok())
        return failed("unnamed person " + removed.error(), "Could not remove a person left with no faces.", true);
    if (Status committed = connection.execute("COMMIT;"); !committed.ok())
        return failed("commit " + committed.error(), "Could not commit the face-search assignment.", false);
    dropFaceSearchSaveTables(connection);

    // Photos are counted once each: three saved faces on two photos give an image count of 2.
    std::set<int64_t> images;
    for (const StagedFace& face : batch)
        images.insert(face.imageId);
    return {.personId = *person,
            .personName = *stored,
            .assignedFaceCount = batch.size(),
            .keywordImageCount = images.size(),
            .keywordRowCount = *keywordRows,
            .keywordPath = peopleKeywordPath(*stored),
            .status = "assigned",
            .message = "Face-search matches assigned to a named person.",
            .leftWithOtherPeopleFaceCount = left.size(),
            .leftWithOtherPeopleFaces = std::move(left),
            .explicitSeedCanonicalFaceObservationIds = seedList};
}

}  // namespace ovelmere::core
