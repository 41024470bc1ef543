/*
 * Finds the faces that still need a vector by reading the embedded ids from the vector store and
 * then asking the catalogue for observations outside that set. The index half runs as a vector
 * task and has finished before the catalogue half starts. Either half can fail, and the answer
 * names which one.
 */
#include "vector_store/FaceObservationWorkSet.h"

#include <set>
#include <utility>

#include "catalogue/OperationGuard.h"
#include "faces/FaceOperations.h"
#include "support/Diagnostics.h"
#include "vector_records/SourceLocations.h"
#include "vector_store/FaceEmbeddings.h"
#include "vector_store/VectorTask.h"

namespace ovelmere::core {

namespace {

constexpr const char* kOperation = "face_embedding_missing_observation_page";
constexpr const char* kVerbPhrase = "start reading the face index";

// Source locations are stripped from the answered text only; the index path writes its diagnostic
// from the unstripped text.
FaceObservationWorkSet failedHalf(const std::string& text, const char* half)
{
    return {.storeOk = false, .storeError = stripSourceLocations(text), .unreadableHalf = std::string(half)};
}

}  // namespace

FaceObservationWorkSet faceEmbeddingMissingObservationPage(std::string algorithmVersion, std::string modelVersion,
                                                           std::string preprocessingVersion, uint32_t limit)
{
    using Embedded = Expected<std::set<int64_t>>;
    Embedded embedded = runVectorTask(
        kOperation, kVerbPhrase,
        [modelVersion = std::move(modelVersion), preprocessingVersion = std::move(preprocessingVersion)]() -> Embedded {
            Expected<std::vector<StoredFaceEmbedding>> stored = storedFaceEmbeddings(modelVersion, preprocessingVersion);
            if (!stored.ok())
                return fail(stored.error());
            // A set, because one face id may come back in several rows and the catalogue half only
            // needs to know whether it is there.
            std::set<int64_t> ids;
            for (const StoredFaceEmbedding& face : *stored)
                ids.insert(face.faceObservationId);
            return ids;
        },
        [](VectorTaskFailure failure, const std::string& text) -> Embedded {
            if (failure == VectorTaskFailure::runtimeUnavailable)
                return fail("face_embedding_missing_observations: embedding task could not start: " + text);
            if (failure == VectorTaskFailure::taskFailed)
                return fail("face_embedding_missing_observations: embedding task " + text);
            return fail(text);
        });
    // Stopping here matters: going on with an empty set would make every observation look as if it
    // had no vector.
    if (!embedded.ok()) {
        writeDiagnostic(embedded.error());
        return failedHalf(embedded.error(), "index");
    }
    // A fault thrown in this half is caught by the guard and reported as a catalogue failure, the
    // same half that an ordinary read error names.
    return runFaultGuarded(
        faultCounterKey(kOperation),
        [&] {
            MissingFaceObservations missing = faceEmbeddingMissingObservations(algorithmVersion, limit, *embedded);
            if (missing.error)
                return failedHalf(*missing.error, "catalogue");
            return FaceObservationWorkSet{.observations = std::move(missing.observations),
                                          .droppedRows = missing.droppedRows,
                                          .storeOk = true};
        },
        [](const std::string& text) { return failedHalf(internalErrorReport(kVerbPhrase, text), "catalogue"); });
}

}  // namespace ovelmere::core
