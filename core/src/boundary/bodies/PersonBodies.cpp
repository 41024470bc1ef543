// Bodies of the person, face-assignment and face-cluster operations. Their catalogue
// functions take the catalogue lock themselves on a thread of their own; the menu states
// ask the vector store on such a thread, then hand their catalogue job to the worker.
#include "boundary/CoreOperationBodies.h"
#include "boundary/InputBounds.h"
#include "boundary/OffloadedOperation.h"
#include "boundary/WorkerOperation.h"
#include "faces/PersonOperations.h"
#include "runtime/CoreRuntime.h"
#include "vector_store/FaceRecognitionMenu.h"

namespace ovelmere::core::api::bodies {

namespace {

using boundary::offloadedOperation;
using boundary::OperationPtr;
using Ids = std::vector<int64_t>;

// The "invalid" answer for a person name past its bound, before any statement runs.
OperationPtr<PersonClusterAcceptResult> refusedPersonName(std::string_view operation, const std::string& name)
{
    // The reason is kept in an optional because it is needed twice: refusedInput reads it for its
    // verdict, and the reply below takes its text. The dereference below relies on that verdict
    // being true only when a text is present.
    std::optional<std::string> refusal = boundary::nameRefusal(name, "The person name");
    // A null pointer is the go-ahead, not an answer: callers test for it and start their real work
    // only when they get it.
    if (!boundary::refusedInput(operation, refusal))
        return nullptr;
    // The text is moved out only now, after refusedInput has read it. The reply is ready at once,
    // so a refused name starts no thread.
    return boundary::readyOperation(PersonClusterAcceptResult{.status = "invalid", .message = std::move(*refusal)});
}

}  // namespace

// Both arguments are moved into the closure because the work runs on another thread, possibly
// after this function has returned, so the closure must own all it uses. It is not mutable, so
// replaceFaceClusterRun sees the run and its members as const and cannot empty them.
OperationPtr<uint64_t> replace_face_cluster_run(FaceClusterRunRecord run, std::vector<FaceClusterMemberRecord> members)
{
    return offloadedOperation<uint64_t>(
        [run = std::move(run), members = std::move(members)] { return replaceFaceClusterRun(run, members); });
}

OperationPtr<std::vector<PersonSummaryRecord>> person_summaries()
{
    return offloadedOperation<std::vector<PersonSummaryRecord>>([] { return personSummaries(); });
}

OperationPtr<std::vector<PersonRepresentativeFaceRecord>> person_representative_faces()
{
    return offloadedOperation<std::vector<PersonRepresentativeFaceRecord>>([] { return personRepresentativeFaces(); });
}

OperationPtr<Ids> person_face_observation_ids(int64_t person_id)
{
    return offloadedOperation<Ids>([=] { return personFaceObservationIds(person_id); });
}

OperationPtr<Ids> person_search_seed_face_observation_ids(int64_t person_id, uint32_t limit)
{
    return offloadedOperation<Ids>([=] { return personSearchSeedFaceObservationIds(person_id, limit); });
}

OperationPtr<std::vector<PersonFaceAssignmentRecord>> person_assignments_for_face_observations(
    Ids face_observation_ids)
{
    return offloadedOperation<std::vector<PersonFaceAssignmentRecord>>(
        [ids = std::move(face_observation_ids)] { return personAssignmentsForFaceObservations(ids); });
}

OperationPtr<PersonClusterAcceptResult> assign_face_observations_to_person(Ids face_observation_ids,
                                                                           std::string person_name)
{
    // The name is checked before the capture below moves it away; checked afterwards, the bound
    // would be tested against a moved-from string. A refusal returns before the ids are touched.
    if (auto refused = refusedPersonName("assign_face_observations_to_person", person_name))
        return refused;
    return offloadedOperation<PersonClusterAcceptResult>(
        [ids = std::move(face_observation_ids), name = std::move(person_name)] {
            return assignFaceObservationsToPerson(ids, name);
        });
}

OperationPtr<PersonClusterAcceptResult> assign_face_search_matches_to_person(
    std::vector<FaceSearchMatchRecord> matches, std::string person_name, std::string model_version,
    std::string preprocessing_version, double threshold, Ids explicit_seed_face_observation_ids)
{
    // As in assign_face_observations_to_person, the check has to come before the moves. A refused
    // name drops the matches, versions, threshold and seeds unread.
    if (auto refused = refusedPersonName("assign_face_search_matches_to_person", person_name))
        return refused;
    return offloadedOperation<PersonClusterAcceptResult>([matches = std::move(matches), name = std::move(person_name),
                                                          model = std::move(model_version),
                                                          preprocessing = std::move(preprocessing_version), threshold,
                                                          seeds = std::move(explicit_seed_face_observation_ids)] {
        // The model and preprocessing versions are both strings, so swapping them here would still
        // compile.
        return assignFaceSearchMatchesToPerson(matches, name, model, preprocessing, threshold, seeds);
    });
}

OperationPtr<PersonClusterAcceptResult> accept_face_cluster_as_person(std::string run_id, int64_t cluster_id,
                                                                      std::string person_name)
{
    if (auto refused = refusedPersonName("accept_face_cluster_as_person", person_name))
        return refused;
    return offloadedOperation<PersonClusterAcceptResult>(
        [run = std::move(run_id), cluster_id, name = std::move(person_name)] {
            return acceptFaceClusterAsPerson(run, cluster_id, name);
        });
}

OperationPtr<std::vector<FaceRecognitionMenuState>> face_recognition_menu_states(Ids ids,
                                                                                 std::string algorithm_version,
                                                                                 std::string model_version,
                                                                                 std::string preprocessing_version)
{
    using States = std::vector<FaceRecognitionMenuState>;
    // An empty selection gets an empty list at once, so neither the vector store nor the worker is
    // asked. The test has to precede the capture that moves ids away.
    if (ids.empty())
        return boundary::readyOperation(States{});
    // The work has two stages: the first callable asks the vector store and yields EmbeddedFaces,
    // the second takes that value and starts the catalogue job that yields States. Each captures
    // only the versions it uses, model and preprocessing for the first and algorithm for the
    // second.
    return boundary::preparedWorkerOperation<States, EmbeddedFaces>(
        [model = std::move(model_version), preprocessing = std::move(preprocessing_version)] {
            return faceRecognitionMenuIndexedFaces(model, preprocessing);
        },
        [ids = std::move(ids), algorithm = std::move(algorithm_version)](EmbeddedFaces embedded) {
            // The embedded faces arrive by value and are moved on, while ids and algorithm are
            // const captures and are passed as they are. The runtime is looked up when this stage
            // runs, not when the operation is made.
            return faceRecognitionMenuStatesJob(coreRuntime().workers(), ids, algorithm, std::move(embedded));
        });
}

}  // namespace ovelmere::core::api::bodies
