/*
 * Builds the per-photo states in memory from two reads on one connection: first the photos, then
 * their faces for one algorithm version. The photo read decides which states exist; face rows only
 * raise counts on them, and the embedded set is consulted by analysed photo and face index. The
 * job wrapper runs the same function on a catalogue worker, with the connection that the lock
 * helper hands it.
 */
#include "faces/FaceRecognitionMenuStates.h"

#include <limits>
#include <map>

#include "catalogue/InlineCatalogueLock.h"
#include "sql/RowCollect.h"
#include "sql/SqlLists.h"
#include "support/Diagnostics.h"

namespace ovelmere::core {
namespace {

constexpr const char* kOperation = "face_recognition_menu_states";

// Stays at the largest 32-bit value instead of wrapping round to 0.
void countUp(uint32_t& count)
{
    if (count < std::numeric_limits<uint32_t>::max())
        ++count;
}

// Prepares and runs `sql`; a failure writes
// "face_recognition_menu_states: <noun> prepare|query <error>" and answers nothing.
std::optional<Rows> runRead(Connection& connection, const std::string& sql, const std::vector<SqlParam>& params,
                            const std::string& noun)
{
    Expected<Statement> statement = connection.prepare(sql);
    if (!statement.ok()) {
        writeDiagnostic(std::string(kOperation) + ": " + noun + " prepare " + statement.error());
        return std::nullopt;
    }
    // A bind failure is carried on as a failed query, so its line says "query" and not "prepare".
    Status bound = statement->bindAll(params);
    Expected<Rows> rows = bound.ok() ? statement->query() : Expected<Rows>(fail(bound.error()));
    if (!rows.ok()) {
        writeDiagnostic(std::string(kOperation) + ": " + noun + " query " + rows.error());
        return std::nullopt;
    }
    return std::move(*rows);
}

}  // namespace

std::vector<FaceRecognitionMenuState> faceRecognitionMenuStates(Connection& connection,
                                                                const std::vector<int64_t>& ids,
                                                                const std::string& algorithmVersion,
                                                                const EmbeddedFaces& embedded)
{
    // Without a condition there is nothing to select, so this returns before any SQL runs.
    const std::optional<std::string> idCondition = idInList(ids);
    if (!idCondition)
        return {};
    std::optional<Rows> imageRows =
        runRead(connection, "SELECT id, focus_analysis_status FROM images WHERE " + *idCondition, {}, "image");
    if (!imageRows)
        return {};
    // Keyed by photo id so that each face row finds its state directly, whatever order the photos
    // were read in.
    std::map<int64_t, FaceRecognitionMenuState> found;
    for (FaceRecognitionMenuState& state :
         collectMenuStateImageRows(*imageRows, "face_recognition_menu_states.images", embedded.storeUnavailable))
        found.emplace(state.imageId, std::move(state));

    std::optional<Rows> faceRows = runRead(connection,
                                           "SELECT image_id, analyzed_image_id, face_index FROM face_observation WHERE "
                                           "algorithm_version = ?1 AND image_id IN (" +
                                               idLiteralList(ids) + ") ORDER BY image_id, face_index",
                                           {algorithmVersion}, "face");
    // A failed face read counts as no faces, so the photos already read are still answered.
    const std::vector<MenuStateFaceRow> faces =
        faceRows ? collectMenuStateFaceRows(*faceRows, "face_recognition_menu_states.face_observations")
                 : std::vector<MenuStateFaceRow>{};
    for (const MenuStateFaceRow& face : faces) {
        const auto state = found.find(face.imageId);
        // A face can name a photo that gave no state, for example because its row was unreadable;
        // it is passed over and creates none.
        if (state == found.end())
            continue;
        countUp(state->second.faceObservationCount);
        // The face counts for its own photo but is looked up under the analysed one: image 7,
        // analysed image 5, index 0 raises the counts of 7 and is searched as (5, 0).
        if (!embedded.storeUnavailable && embedded.keys.contains({face.analyzedImageId, face.faceIndex}))
            countUp(state->second.indexedFaceCount);
    }

    std::vector<FaceRecognitionMenuState> states;
    // Walking the request, not the map, restores the requested order. Erasing each state after its
    // move makes a repeated id miss the second time: 9, 4, 9 gives 9, 4.
    for (int64_t id : ids) {
        const auto state = found.find(id);
        if (state == found.end())
            continue;
        states.push_back(std::move(state->second));
        found.erase(state);
    }
    return states;
}

WorkerFuture<std::vector<FaceRecognitionMenuState>> faceRecognitionMenuStatesJob(CatalogueWorkers& workers,
                                                                                 std::vector<int64_t> ids,
                                                                                 std::string algorithmVersion,
                                                                                 EmbeddedFaces embedded)
{
    // The job owns its inputs, because it may run after the caller's variables are gone.
    return workers.submit<std::vector<FaceRecognitionMenuState>>(
        [ids = std::move(ids), algorithmVersion = std::move(algorithmVersion), embedded = std::move(embedded)] {
            return withOpenCatalogue(std::vector<FaceRecognitionMenuState>{}, [&](Connection& connection) {
                return faceRecognitionMenuStates(connection, ids, algorithmVersion, embedded);
            });
        });
}

}  // namespace ovelmere::core
