/*
 * Takes a snapshot of the builder's counts and last summary, so a caller has to ask again after
 * the builder emits changed().
 */
#include "app/faces/FaceIndexProcessingState.h"

#include "app/faces/FaceRecognitionIndexBuilder.h"

namespace ovelmere::faces {

FaceIndexState faceIndexState(const FaceRecognitionIndexBuilder& builder)
{
    // Designated initializers must follow the order in which FaceIndexState declares its fields;
    // the same holds for FaceIndexSummary below.
    FaceIndexState state{.isBuilding = builder.isBuilding(),
                         .processedFaces = builder.processedFaces(),
                         .totalFaces = builder.totalFaces(),
                         .embeddedFaces = builder.embeddedFaces()};
    // Without a summary, state.lastSummary keeps its default; the builder's beginRun resets
    // m_lastSummary, so a new run starts without one. The summary's candidateCount, storedCount,
    // laneCount and workSetVerified are not passed on.
    if (const auto& summary = builder.lastSummary())
        state.lastSummary = FaceIndexSummary{.embeddedCount = summary->embeddedCount,
                                             .missingThumbnailCount = summary->missingThumbnailCount,
                                             .missingSourceCount = summary->missingSourceCount,
                                             .decodeFailedCount = summary->decodeFailedCount,
                                             .cropFailedCount = summary->cropFailedCount,
                                             .embeddingFailedCount = summary->embeddingFailedCount,
                                             .storeStatus = summary->storeStatus,
                                             .storeMessage = summary->storeMessage,
                                             .totalStoredCount = summary->totalStoredCount,
                                             .wasCancelled = summary->wasCancelled,
                                             .modelUnavailableFaceCount = summary->modelUnavailableFaceCount};
    return state;
}

}  // namespace ovelmere::faces
