#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "boundary/CoreApiRecords.h"
#include "sql/Connection.h"
#include "sql/Rows.h"
#include "support/Expected.h"

namespace ovelmere::core {

using api::PersonFaceAssignmentRecord;
using api::PersonRepresentativeFaceRecord;

// A face observation as assignments are written for it (the canonical observation).
struct AssignableFace {
    int64_t faceObservationId = 0;
    int64_t imageId = 0;
    int64_t analyzedImageId = 0;
    uint32_t faceIndex = 0;
};

using api::FaceClusterRunSummary;

// One row of "face_observation": the box, the seven scores and the ten landmark
// coordinates in column order (absent where the column is empty).
using api::FaceObservationRecord;

// What the face-recognition menu items of one photo depend on.
using api::FaceRecognitionMenuState;

// A face row of the menu-state read, as stored.
struct MenuStateFaceRow {
    int64_t imageId = 0;
    int64_t analyzedImageId = 0;
    int64_t faceIndex = 0;
    bool operator==(const MenuStateFaceRow&) const = default;
};

// Canonical face observations of one algorithm version that have no embedding yet.
struct MissingFaceObservations {
    std::vector<FaceObservationRecord> observations{};
    std::optional<std::string> error{};  // the read failed; nothing listed
    uint64_t droppedRows = 0;
};

using api::FaceClusterMemberRecord;

// The 28 columns a face observation is read from, in record order.
extern const char* const kFaceObservationColumns;

// A stored integer as an unsigned 32-bit count: negative gives 0, too large the largest.
uint32_t clampToUint32(int64_t value);

// Who owns each listed face now, by ascending face id. A failed read is empty (with a line
// on standard error); `label` names the unreadable-row report.
std::vector<PersonFaceAssignmentRecord> personAssignmentsForFaceObservations(
    Connection& connection, const std::vector<int64_t>& faceIds,
    const std::string& label = "person_assignments_for_face_observations");

// As above, answering a failed read (or unreadable rows) as a failure text.
Expected<std::vector<PersonFaceAssignmentRecord>> personAssignmentsForFaceObservationsChecked(
    Connection& connection, const std::vector<int64_t>& faceIds, const std::string& label);

// The canonical observation of each requested one (itself when it has none), by ascending
// canonical id, each once.
std::vector<AssignableFace> assignableFacesForObservationIds(Connection& connection, const std::vector<int64_t>& ids);

std::vector<int64_t> personFaceObservationIds(Connection& connection, int64_t personId);
Expected<std::vector<int64_t>> personSearchSeedFaceObservationIds(Connection& connection, int64_t personId,
                                                                  uint32_t limit);

// Newest first; limit clamped to 1..100.
std::vector<FaceClusterRunSummary> faceClusterRuns(Connection& connection, uint32_t limit);
// The members of a run, by cluster, rank and face id; a blank run id reads nothing.
std::vector<FaceClusterMemberRecord> faceClusterMembers(Connection& connection, const std::string& runId);

// Row readers over an open result set: unreadable rows are dropped, counted and reported
// once under `label`; the readable ones come back in row order.
// Rows of kFaceObservationColumns.
std::vector<FaceObservationRecord> collectFaceObservationRows(Rows& rows, const std::string& label);
// Rows of (id, focus_analysis_status): one state per photo, both counts 0.
std::vector<FaceRecognitionMenuState> collectMenuStateImageRows(Rows& rows, const std::string& label,
                                                                bool storeUnavailable);
// Rows of (image_id, analyzed_image_id, face_index).
std::vector<MenuStateFaceRow> collectMenuStateFaceRows(Rows& rows, const std::string& label);

// The faces of the photos for one algorithm version, by photo and face index. No ids reads
// nothing; a failed read is empty after "face_observations_for_image_ids: prepare|query <error>".
std::vector<FaceObservationRecord> faceObservationsForImageIds(Connection& connection,
                                                               const std::vector<int64_t>& imageIds,
                                                               const std::string& algorithmVersion);

// Rows of "face_observation" of one algorithm version; a failed query is the text
// "face_observation_count: query <error>".
Expected<uint64_t> faceObservationCount(Connection& connection, const std::string& algorithmVersion);

// (analysed image id, face index) of the listed observations; fewer after a line on
// standard error when the read fails ("face_observation_pairs_for_ids: prepare|query <error>").
std::set<std::pair<int64_t, int64_t>> faceObservationPairsForIds(Connection& connection,
                                                                 const std::vector<int64_t>& ids);

// The canonical observations of the version in (analysed image, image, face index) order,
// leaving out the `embedded` ids, at most `limit` of them (0: all). A failed read answers
// "face_embedding_missing_observations: prepare|query <error>", also written as a line.
MissingFaceObservations faceEmbeddingMissingObservations(Connection& connection, const std::string& algorithmVersion,
                                                         uint32_t limit, const std::set<int64_t>& embedded);

}  // namespace ovelmere::core
