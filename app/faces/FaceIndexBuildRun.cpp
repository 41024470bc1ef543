// The body of one face index build run: housekeeping, work set, embedding pass, one store call.
#include <algorithm>
#include <cstdio>
#include <set>

#include <QPointer>

#include "app/faces/FaceCrop.h"
#include "app/faces/FaceRecognitionIndexBuilder.h"
#include "app/faces/FaceVectorCleanupReport.h"
#include "app/infrastructure/queues/AdmissionDeadline.h"
#include "app/infrastructure/queues/VectorStoreWrites.h"
#include "app/ovelmerecore/OvelmereCoreApi.h"
#include "platform/log/Logger.h"
#include "platform/prefs/Preferences.h"

namespace ovelmere::faces {
namespace {

// Text made only of blanks gives an empty string: `begin` runs up to `end`, and the second loop
// then has nothing to do.
std::string trimmed(const std::string& text)
{
    const auto blank = [](unsigned char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; };
    size_t begin = 0, end = text.size();
    while (begin < end && blank(text[begin]))
        ++begin;
    while (end > begin && blank(text[end - 1]))
        --end;
    return text.substr(begin, end - begin);
}

void writeLine(const FaceIndexBuilderServices& services, const std::string& line)
{
    if (services.standardOutput) {
        services.standardOutput(line);
        return;
    }
    std::fputs((line + "\n").c_str(), stdout);
    // Without the flush a line could sit in the buffer for a long time when standard output is a
    // pipe or a file.
    std::fflush(stdout);
}

void logFaceIndex(const FaceIndexBuilderServices& services, const std::string& message, bool error)
{
    if (services.log) {
        services.log(message, error);
        return;
    }
    static const platform::Logger logger(std::string(platform::kAppLogSubsystem), "FaceIndex");
    if (error)
        logger.error(message);
    else
        logger.notice(message);
}

// The order of the checks decides the state. A failed read comes first, whatever else the set
// holds. Readable faces come before dropped rows, so 5 faces with 2 dropped rows is ready, and the
// 2 rows are mentioned in the final message of the run; only 0 faces with 2 dropped rows is
// incomplete.
FaceIndexWorkSetState workSetState(const coreapi::FaceObservationWorkSet& workSet)
{
    if (!workSet.storeOk) {
        std::string detail = trimmed(workSet.storeError.value_or(""));
        // An error that is absent or only blanks would leave the reader without a reason, so a
        // fixed sentence takes its place.
        if (detail.empty())
            detail = "The reason was not reported.";
        return WorkSetUnreadable{unreadableHalf(workSet.unreadableHalf, detail), detail};
    }
    if (!workSet.observations.empty())
        return WorkSetReady{};
    if (workSet.droppedRows > 0)
        return WorkSetIncomplete{workSet.droppedRows};
    return WorkSetUpToDate{};
}

// The model version and kFaceCropMethod written here are the same pair that runIndexBuild passes
// when it asks for missing faces and for the stored count. Changing one side alone would store
// vectors under a label the other calls do not ask for.
coreapi::FaceEmbeddingVectorRecord vectorRecord(const FaceIndexEmbeddingDraft& draft)
{
    const FaceEmbeddingModelMetadata& model = faceEmbeddingModelMetadata();
    return {.faceObservationId = draft.observation.id,
            .imageId = draft.observation.imageID,
            .analyzedImageId = draft.observation.analyzedImageID,
            .faceIndex = draft.observation.faceIndex,
            .modelName = model.modelName,
            .modelVersion = model.modelVersion,
            .preprocessingVersion = kFaceCropMethod,
            .inputSize = uint32_t(model.inputSize),
            .colorOrder = model.colorOrder,
            .normalization = model.normalization,
            .embeddingDimension = uint32_t(model.embeddingDimension),
            .embeddingL2Norm = draft.l2Norm,
            .vector = draft.vector};
}

}  // namespace

// Binds each core call of the run to coreapi. runIndexBuild makes these calls through the table
// only, so a caller can supply different functions without touching the run.
FaceIndexCore FaceIndexCore::core()
{
    return {
        .retryPendingFaceVectorDeletes = [] { return coreapi::retryPendingFaceVectorDeletes(); },
        .canonicalizeFaceEmbeddings = [] { return coreapi::canonicalizeFaceEmbeddings(); },
        .faceEmbeddingMissingObservationPage =
            [](std::string algorithm, std::string model, std::string preprocessing, uint32_t limit) {
                return coreapi::faceEmbeddingMissingObservationPage(std::move(algorithm), std::move(model),
                                                                    std::move(preprocessing), limit);
            },
        .getImagesForIds = [](std::vector<int64_t> ids) { return coreapi::getImagesForIds(std::move(ids)); },
        .upsertFaceEmbeddings =
            [](std::vector<coreapi::FaceEmbeddingVectorRecord> records) {
                return coreapi::upsertFaceEmbeddings(std::move(records));
            },
        .faceEmbeddingCount =
            [](std::string model, std::string preprocessing) {
                return coreapi::faceEmbeddingCount(std::move(model), std::move(preprocessing));
            },
    };
}

// Housekeeping comes before the work set is read, because it can delete or reassign stored
// embeddings, and the question of which faces lack one depends on them. Neither housekeeping step
// stops the run when it fails; it only clears workSetVerified. The services are held by value as a
// shared pointer, which keeps them alive while the coroutine is suspended.
QCoro::Task<FaceRecognitionIndexSummary> FaceRecognitionIndexBuilder::runIndexBuild(
    std::shared_ptr<FaceIndexBuilderServices> services, std::shared_ptr<AdmissionCancellationToken> cancellation,
    RunHooks hooks)
{
    // The token is read without a null check further down, so a missing one is replaced by one
    // that nobody cancels.
    if (!cancellation)
        cancellation = std::make_shared<AdmissionCancellationToken>();
    // These references point into `services` and stay valid across suspensions because the
    // coroutine holds its own share of it.
    const FaceIndexCore& core = services->core;
    platform::Preferences& preferences = services->preferences;
    const std::string modelVersion = faceEmbeddingModelMetadata().modelVersion;
    // A run whose builder has gone ends at its next step as cancelled, touching nothing more.
    const auto gone = [] { return FaceRecognitionIndexSummary{.wasCancelled = true}; };

    coreapi::FaceVectorDeleteRetryResult cleanup;
    {
        // The inner block ends the write scope as soon as the call has finished, so it does not
        // cover the reporting that follows.
        VectorStoreWrites::Scope writing;
        cleanup = co_await core.retryPendingFaceVectorDeletes();
    }
    // The builder can go while the coroutine is suspended, so the flag has to be read again after
    // an await; an earlier reading proves nothing.
    if (services->ownerGone)
        co_return gone();
    // Becomes true only when nothing remains and the status is one of the three good ones. A call
    // that ends with 0 remaining but another status therefore still counts as not clean.
    bool cleanupClean = false;
    if (cleanup.remainingCount > 0) {
        writeLine(*services, "[WARN faceVectorCleanup] before index build: pending=" + std::to_string(cleanup.pendingCount)
                                 + " acknowledged=" + std::to_string(cleanup.acknowledgedCount) + " remaining="
                                 + std::to_string(cleanup.remainingCount) + " message=" + cleanup.message);
    } else {
        using Status = coreapi::FaceVectorDeleteRetryStatus;
        cleanupClean = cleanup.status == Status::noPendingDeletes || cleanup.status == Status::deleted
            || cleanup.status == Status::vectorTableAbsent;
    }
    if (std::optional<FaceIndexLogReport> report = faceVectorCleanupReport(cleanup, true); report && services->recordReport)
        co_await services->recordReport(std::move(*report), cancellation);
    if (services->ownerGone)
        co_return gone();

    // Starts as true because a skipped step was completed by an earlier run.
    bool canonicalClean = true;
    if (!preferences.boolValue(kCanonicalFaceEmbeddingCleanupDone)) {
        coreapi::CanonicalizeFaceEmbeddingsResult canonical;
        {
            VectorStoreWrites::Scope writing;
            canonical = co_await core.canonicalizeFaceEmbeddings();
        }
        if (services->ownerGone)
            co_return gone();
        writeLine(*services, "[TRACE faceIndex] canonicalize: reassigned=" + std::to_string(canonical.reassigned)
                                 + " duplicatesRemoved=" + std::to_string(canonical.duplicatesRemoved)
                                 + " vectorsDeleted=" + std::to_string(canonical.vectorsDeleted)
                                 + " deleteFailed=" + (canonical.vectorDeleteFailed ? "true" : "false"));
        // The mark is set only when no vector delete failed, so a failed cleanup is repeated by
        // the next run and a finished one is not.
        if (!canonical.vectorDeleteFailed)
            preferences.setBool(kCanonicalFaceEmbeddingCleanupDone, true);
        canonicalClean = !canonical.vectorDeleteFailed;
    }

    coreapi::FaceObservationWorkSet workSet =
        co_await core.faceEmbeddingMissingObservationPage(kFaceDetectionAlgorithmVersion, modelVersion, kFaceCropMethod, 0);
    if (services->ownerGone)
        co_return gone();
    const FaceIndexWorkSetState state = workSetState(workSet);
    // Says whether the list of owed faces can be relied on, not whether they were embedded. One
    // dropped row or one unclean housekeeping step is enough to make it false, even if the set is
    // empty.
    const bool workSetVerified = workSet.storeOk && cleanupClean && canonicalClean && workSet.droppedRows == 0;
    // Heard for an empty or unreadable work set too, before the early return below.
    if (hooks.totalFaces)
        hooks.totalFaces(int64_t(workSet.observations.size()));

    // Nothing can be embedded, so the note on the state fills the store status and message. The
    // stored total is still asked for, while the face counts keep their defaults.
    if (!std::holds_alternative<WorkSetReady>(state)) {
        const WorkSetNote note = workSetNote(state);
        const uint64_t total = co_await core.faceEmbeddingCount(modelVersion, kFaceCropMethod);
        co_return FaceRecognitionIndexSummary{.storeStatus = note.reasonCode.value_or(""),
                                              .storeMessage = note.message.value_or(""),
                                              .totalStoredCount = total,
                                              .wasCancelled = cancellation->isCancelled(),
                                              .workSetVerified = workSetVerified};
    }

    std::vector<FaceIndexObservationSnapshot> snapshots;
    std::vector<int64_t> photoIDs;
    std::set<int64_t> seen;
    for (const coreapi::FaceObservationRecord& face : workSet.observations) {
        // The box goes on unchanged in its normalised form; QRectF takes a width and a height
        // here, not a second corner.
        snapshots.push_back({.id = face.id,
                             .imageID = face.imageId,
                             .analyzedImageID = face.analyzedImageId,
                             .faceIndex = face.faceIndex,
                             .boundingBox = QRectF(face.boundingBoxX, face.boundingBoxY, face.boundingBoxWidth,
                                                   face.boundingBoxHeight)});
        // Both IDs are needed because the pass falls back from the analysed photo to the face's
        // own image. `seen` keeps the request free of repeats: faces with the pairs (7, 7) and (7,
        // 9) ask for 7 and 9 once each.
        for (int64_t id : {face.analyzedImageId, face.imageId})
            if (seen.insert(id).second)
                photoIDs.push_back(id);
    }
    const std::vector<coreapi::ImageRecord> records = co_await core.getImagesForIds(std::move(photoIDs));
    if (services->ownerGone)
        co_return gone();
    // A photo the core returned no record for gets no entry here. If a group has no other photo to
    // fall back on, the pass counts its faces as missing their source.
    std::vector<FaceIndexSourceSnapshot> sources;
    for (const coreapi::ImageRecord& record : records)
        sources.push_back({record.id, record.filePath});

    // `snapshots` is copied, not moved, because its size is still needed for candidateCount in the
    // summary.
    FaceIndexBuildDraft draft = co_await runEmbeddingPass(snapshots, std::move(sources), cancellation, hooks.progress,
                                                          hooks.laneCount, services->passEnvironment);
    if (services->ownerGone)
        co_return gone();

    // Stands as the result when every face was lost or skipped, since the store is not called with
    // an empty list.
    coreapi::FaceEmbeddingStoreResult store{.status = "empty", .message = "No face embeddings were produced."};
    // Cancellation is not checked here: vectors finished before it are still stored, so their work
    // is not thrown away.
    if (!draft.embeddings.empty()) {
        std::vector<coreapi::FaceEmbeddingVectorRecord> records;
        records.reserve(draft.embeddings.size());
        for (const FaceIndexEmbeddingDraft& embedding : draft.embeddings)
            records.push_back(vectorRecord(embedding));
        VectorStoreWrites::Scope writing;
        store = co_await core.upsertFaceEmbeddings(std::move(records));
    }
    if (services->ownerGone)
        co_return gone();
    // Counted after the store call, so the total takes in what this run has added.
    const uint64_t totalStored = co_await core.faceEmbeddingCount(modelVersion, kFaceCropMethod);
    if (services->ownerGone)
        co_return gone();

    const int64_t unavailable = draft.modelUnavailableCount;
    // Left out when the run was cancelled or the store call went badly; the number still reaches
    // the summary. The wording follows the count: "1 face was", "3 faces were".
    if (unavailable >= 1 && !cancellation->isCancelled() && isSoundStoreStatus(store.status))
        logFaceIndex(*services,
                     "Face recognition index: the face model could not be used, so " + std::to_string(unavailable)
                         + " face" + (unavailable == 1 ? " was" : "s were")
                         + " not added. Face indexing is still owed and is tried again the next time the index builds.",
                     true);
    std::string message = store.message;
    // Only a set that also had readable faces gets this far, so the store's message is extended
    // and not replaced.
    if (workSet.droppedRows > 0)
        message += "\n\n" + faceRecordCountPhrase(workSet.droppedRows)
            + " could not be read from the catalog and were not embedded, so the face recognition index may still be "
              "incomplete.";
    // embeddedCount is what the store reports as stored, not the number of vectors made: 10 made
    // and 8 stored gives 8. The faces in modelUnavailableFaceCount are also in
    // embeddingFailedCount. After a cancellation the counts can add up to less than
    // candidateCount, because faces not reached are in none of them.
    co_return FaceRecognitionIndexSummary{
        .candidateCount = int64_t(snapshots.size()),
        .embeddedCount = int64_t(store.storedCount),
        .missingThumbnailCount = draft.missingThumbnailCount,
        .missingSourceCount = draft.missingSourceCount,
        .decodeFailedCount = draft.decodeFailedCount,
        .cropFailedCount = draft.cropFailedCount,
        .embeddingFailedCount = draft.embeddingFailedCount,
        .laneCount = draft.laneCount,
        .storeStatus = store.status,
        .storeMessage = std::move(message),
        .storedCount = store.storedCount,
        .totalStoredCount = totalStored,
        .wasCancelled = cancellation->isCancelled(),
        .workSetVerified = workSetVerified,
        .modelUnavailableFaceCount = unavailable,
    };
}

}  // namespace ovelmere::faces
