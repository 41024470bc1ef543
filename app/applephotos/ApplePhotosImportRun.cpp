/*
 * Runs one Apple Photos import from opening the library to its final phase. runApplePhotosImport
 * puts a fault handler around runBody, which opens the operation log and the library, then lets
 * importAssets read and merge chunk by chunk before finishApplePhotosImport takes over. Library
 * reads go to the blocking metadata queue, while the coordinator is touched only between them. All
 * steps share one ApplePhotosRunState, whose pointer to the coordinator turns null when that
 * object is destroyed, so it has to be tested again after a suspension. A run that does not reach
 * the finish ends through endFailed or endStopped, or silently once the coordinator is gone.
 */
#include "app/applephotos/ApplePhotosImportRun.h"

#include <algorithm>
#include <iostream>
#include <limits>

#include <sys/stat.h>

#include <QUuid>
#include <QtConcurrent/QtConcurrentRun>
#include <qcoro/qcorofuture.h>

#include "app/applephotos/ApplePhotosLibraryReader.h"
#include "app/applephotos/ApplePhotosRunState.h"
#include "app/infrastructure/notices/CatalogWriteFailureTexts.h"
#include "app/infrastructure/queues/BlockingFileQueues.h"
#include "platform/files/PathText.h"

namespace ovelmere {

namespace {

const char* const kImportName = "your Apple Photos library";

// Carries everything the opening learned from the worker back to runBody in one value.
struct OpenedLibrary {
    std::shared_ptr<ApplePhotosLibraryReader> reader;
    // When this is set the reader is null and the other fields keep their defaults.
    std::optional<ApplePhotosImportError> openError;
    // Can be set beside a valid reader and valid counts, because the cursor is prepared last.
    std::optional<ApplePhotosImportError> prepareError;
    std::string schemaReport;
    int64_t eligible = 0;
    int64_t excluded = 0;
};

// Runs on the blocking queue and touches no run state. A cursor failure is returned together with
// the counts, so runBody can still publish the total and the exclusion notice before it ends the
// run as failed.
OpenedLibrary openLibrary(const std::filesystem::path& library)
{
    OpenedLibrary opened;
    ApplePhotosReaderOpening opening = ApplePhotosLibraryReader::open(library);
    if (opening.error) {
        opened.openError = std::move(opening.error);
        return opened;
    }
    opened.reader = std::move(opening.reader);
    opened.schemaReport = opened.reader->schemaReport();
    opened.eligible = opened.reader->eligibleCount();
    opened.excluded = opened.reader->excludedCount();
    opened.prepareError = opened.reader->prepareAssetCursor();
    return opened;
}

// An asset with what the file system said of its original. When the original could not be read,
// size is 0 and isLocal is false.
struct ChunkElement {
    RawAppleAsset asset;
    uint64_t size = 0;
    bool isLocal = false;
};

// One chunk split into assets to merge and assets left out, the latter both from the reader and
// from the file check in readChunk.
struct ReadChunk {
    std::vector<ChunkElement> elements{};
    std::vector<ApplePhotosRefusedAsset> refused{};
    std::optional<std::string> stepError{};
    bool finished = false;
};

// Runs on the blocking queue, since it makes one stat call per asset. The result can hold fewer
// elements than the reader returned, even none, without the library being at its end.
ReadChunk readChunk(ApplePhotosLibraryReader& reader, size_t limit)
{
    ApplePhotosAssetChunk chunk = reader.readAssetChunk(limit);
    ReadChunk read{.refused = std::move(chunk.refused), .stepError = chunk.stepError, .finished = chunk.finished};
    read.elements.reserve(chunk.assets.size());
    for (RawAppleAsset& asset : chunk.assets) {
        // Every asset is merged, whatever its kind; an original that is there must be a file.
        struct stat status{};
        // stat follows symbolic links. Any failure, a missing file or a denied path alike, means
        // the asset is still merged, but as not local and with size 0.
        const bool readable = ::stat(asset.filePath.c_str(), &status) == 0;
        if (readable && !S_ISREG(status.st_mode)) {
            // The reason completes a sentence built in importAssets, such as: Left out "path": it
            // is a folder.
            read.refused.push_back({platform::escapedPathText(asset.filePath),
                                    S_ISDIR(status.st_mode) ? "it is a folder" : "it is a special file, not a photo"});
            continue;
        }
        const uint64_t size = readable ? static_cast<uint64_t>(status.st_size) : 0;
        // The asset is moved only here, after its path has served the stat call and the refusal
        // text.
        read.elements.push_back({std::move(asset), size, readable});
    }
    return read;
}

// Copies the fields instead of moving them, because tallyCleanChunk reads the same elements again
// after the merge.
coreapi::ImageMetadata metadataFor(const ChunkElement& element)
{
    const RawAppleAsset& asset = element.asset;
    coreapi::ImageMetadata record;
    record.filePath = asset.filePath;
    record.fileSize = element.size;
    record.fileName = asset.fileName;
    record.fileExtension = asset.fileExtension;
    record.createdTimestamp = asset.createdTimestamp;
    record.modifiedTimestamp = asset.modifiedTimestamp;
    record.cameraMake = asset.cameraMake;
    record.cameraModel = asset.cameraModel;
    record.lensModel = asset.lensModel;
    record.focalLength = asset.focalLength;
    record.aperture = asset.aperture;
    record.shutterSpeed = asset.shutterSpeed;
    record.iso = asset.iso;
    record.captureDatetime = asset.captureDatetime;
    record.pixelWidth = asset.pixelWidth;
    record.pixelHeight = asset.pixelHeight;
    record.gpsLatitude = asset.gpsLatitude;
    record.gpsLongitude = asset.gpsLongitude;
    // The title from Apple Photos lands in the catalogue's description field.
    record.description = asset.appleTitle;
    record.flag = asset.flag;
    record.isVideo = asset.isVideo;
    record.externalSourceId = asset.externalSourceId;
    return record;
}

// Keeps an unsigned count within the signed 64-bit range; smaller values pass unchanged.
uint64_t cappedToSigned(uint64_t count)
{
    return std::min<uint64_t>(count, static_cast<uint64_t>(std::numeric_limits<int64_t>::max()));
}

// Negative counters become 0 instead of wrapping to a huge unsigned number.
uint64_t nonNegative(int64_t value)
{
    return value < 0 ? 0 : static_cast<uint64_t>(value);
}

// Logs the failure, closes the operation log and only then sets the failed phase, so the import
// keeps its earlier phase until the log is closed. If the log was never opened, only the phase and
// its message are set.
QCoro::Task<void> endFailed(std::shared_ptr<ApplePhotosRunState> state, std::string description)
{
    co_await appendRunEvent(state, "error", "import_failed", "Apple Photos import failed: " + description);
    if (!state->coordinator)
        co_return;
    if (state->runId) {
        const auto finish = state->coordinator->catalogue().finishOperationLog;
        co_await finish(*state->runId, "failed", 0, 0, 0, 0, description);
        if (!state->coordinator)
            co_return;
        emit state->coordinator->operationLogDidChange();
    }
    state->coordinator->setPhase(ApplePhotosImportPhase::failed, description);
}

// Ends a run that was asked to stop. Merged chunks are kept, so the log gets the real counts and
// the catalogue is announced as changed, unlike in endFailed.
QCoro::Task<void> endStopped(std::shared_ptr<ApplePhotosRunState> state)
{
    std::string stopText = "Stopped before this library finished. The photos read so far are in your library; the "
                           "library starts again from the beginning next time.";
    if (state->rolledBackTotal > 0)
        stopText += " " + catalogWriteFailureSummary(state->rolledBackTotal, kImportName);
    if (state->runId && state->coordinator) {
        const auto finish = state->coordinator->catalogue().finishOperationLog;
        co_await finish(*state->runId, "cancelled", nonNegative(state->eligibleCount),
                        nonNegative(state->insertedTotal + state->updatedTotal), 0,
                        cappedToSigned(state->rolledBackTotal), stopText);
        if (state->coordinator)
            emit state->coordinator->operationLogDidChange();
    }
    // Needed for both ways here: with no log entry nothing was tested yet, and with one the
    // coordinator may have gone during the await.
    if (!state->coordinator)
        co_return;
    // Set before the signal, so a listener on catalogueDidChange already reads the cancelled
    // phase.
    state->coordinator->setPhase(ApplePhotosImportPhase::cancelled);
    emit state->coordinator->catalogueDidChange();
}

// The identity a saved receipt keeps of an asset: only with a UUID, a creation time and both pixel sizes.
void recordThumbnailAsset(ApplePhotosRunState& state, const RawAppleAsset& asset)
{
    if (!asset.externalSourceId)
        return;
    // Text that is not a UUID parses to a null one, which the next test turns away.
    const QUuid uuid = QUuid::fromString(QString::fromStdString(*asset.externalSourceId));
    if (uuid.isNull() || asset.createdTimestamp == 0 || !asset.pixelWidth || *asset.pixelWidth == 0
        || !asset.pixelHeight || *asset.pixelHeight == 0)
        return;
    // Keyed by path, because thumbnailSource later looks the asset up by the path it gets from
    // pathToImageID.
    state.thumbnailAssetsByPath[asset.filePath] = {.libraryPath = state.library.string(),
                                                   .uuid = uuid,
                                                   .createdTimestamp = asset.createdTimestamp,
                                                   .pixelWidth = *asset.pixelWidth,
                                                   .pixelHeight = *asset.pixelHeight,
                                                   .isVideo = asset.isVideo};
}

// Called only for a chunk without failed rows. It pairs elements and ids by index, so it relies on
// the merge returning ids in the order of the records.
void tallyCleanChunk(ApplePhotosRunState& state, const std::vector<ChunkElement>& elements,
                     const std::vector<int64_t>& ids)
{
    for (size_t i = 0; i < elements.size(); ++i) {
        const RawAppleAsset& asset = elements[i].asset;
        if (elements[i].isLocal)
            ++state.localTotal;
        else
            ++state.cloudOnlyTotal;
        if (asset.isVideo)
            ++state.videoTotal;
        // Gives the thumbnail lift its input; the flag starts as not handled.
        if (asset.externalSourceId)
            state.assetsByExternalID[*asset.externalSourceId] = {asset.filePath, asset.modifiedTimestamp, false};
        if (state.arguments.options.recordsThumbnailSources)
            recordThumbnailAsset(state, asset);
        // The id list may be shorter than the chunk. With 3 elements and 2 ids the third is
        // counted but gets no path entry, so its keywords and albums are passed over later.
        if (i < ids.size())
            state.pathToImageID[asset.filePath] = ids[i];
    }
}

// The asset pass; answers whether the run goes on to its follow-up.
QCoro::Task<bool> importAssets(std::shared_ptr<ApplePhotosRunState> state)
{
    const ApplePhotosImportCatalogue catalogue = state->coordinator->catalogue();
    for (;;) {
        if (state->stopRequested())
            break;
        // The reader is captured as a shared pointer, so it outlives the read even if the run
        // state is released. The next read starts only after this chunk is merged, so the cursor
        // is never used by two reads at once.
        auto reading = QtConcurrent::run(&blockingMetadataQueue(), [reader = state->reader,
                                                                     limit = state->arguments.chunkSize] {
            return readChunk(*reader, limit);
        });
        ReadChunk chunk = co_await reading;
        if (chunk.stepError)
            std::cout << "[applePhotos] asset step error: " << *chunk.stepError << std::endl;
        for (const ApplePhotosRefusedAsset& refused : chunk.refused)
            co_await appendRunEvent(state, "warning", "asset_refused",
                                    "Left out \"" + refused.path + "\": " + refused.reason + ".");
        // Ends at the finished cursor, or when a read brings nothing at all, which would otherwise
        // loop forever. A chunk of refused assets only, with the cursor unfinished, is still
        // progress and goes on to the next read. A finished chunk that holds elements is merged
        // first, and a further empty read ends the loop.
        if (chunk.elements.empty() && (chunk.finished || chunk.refused.empty()))
            break;
        if (chunk.elements.empty())
            continue;
        std::vector<coreapi::ImageMetadata> records;
        records.reserve(chunk.elements.size());
        for (const ChunkElement& element : chunk.elements)
            records.push_back(metadataFor(element));
        const coreapi::MergeChunkResult result = co_await catalogue.mergeLightroomRecords(std::move(records));
        if (!state->coordinator)
            co_return false;
        // A chunk the core could not write was rolled back whole: no ids, its records counted as failed.
        state->coordinator->recordImportedImageIDs(result.inserted, result.updated, result.imageIds);

        const size_t count = chunk.elements.size();
        // Clean means every record has a usable id. For 500 elements, 480 inserted plus 20 updated
        // with 500 ids of at least 1 passes; 499 ids do not.
        const bool chunkClean = result.failedRows == 0 && result.inserted + result.updated == count
            && result.imageIds.size() == count
            && std::all_of(result.imageIds.begin(), result.imageIds.end(), [](int64_t id) { return id >= 1; });
        // One unclean chunk settles this for the whole run and keeps the saved receipt from being
        // eligible.
        state->identitiesComplete = state->identitiesComplete && chunkClean;
        state->rolledBackTotal += result.failedRows;
        // A rolled-back chunk without a reason leaves the place to a later one that has one.
        if (result.failedRows > 0 && !state->firstFailureMessage && result.failureMessage
            && !result.failureMessage->empty())
            state->firstFailureMessage = result.failureMessage;
        state->insertedTotal += static_cast<int64_t>(result.inserted);
        state->updatedTotal += static_cast<int64_t>(result.updated);
        // Counts rolled-back records too, so progress still reaches the total when a chunk fails.
        state->processedAssets += static_cast<int64_t>(count);
        // A rolled-back chunk adds nothing to the local, cloud and video counts or to the path
        // map, since its photos have no ids. This test is looser than chunkClean: a chunk with
        // missing ids is still tallied.
        if (result.failedRows == 0)
            tallyCleanChunk(*state, chunk.elements, result.imageIds);
        state->coordinator->setAssetCounters(state->processedAssets, state->insertedTotal, state->updatedTotal,
                                             state->localTotal, state->cloudOnlyTotal, state->videoTotal);
    }

    // One event for the whole run, after the loop, with the summed count and the first reason
    // found. It comes before the stop test so that a stopped run logs it too.
    if (state->rolledBackTotal > 0)
        co_await appendRunEvent(state, "error", "merge_chunk_rolled_back",
                                rolledBackChunksMessage(state->rolledBackTotal, state->firstFailureMessage));
    // Asked again because the loop has two exits; a stop that arrives during the last read also
    // ends the run as stopped.
    if (state->stopRequested()) {
        co_await endStopped(state);
        co_return false;
    }
    co_return static_cast<bool>(state->coordinator);
}

QCoro::Task<void> runBody(std::shared_ptr<ApplePhotosRunState> state)
{
    const ApplePhotosImportCatalogue catalogue = state->coordinator->catalogue();
    // This hook is optional, and when present it must be awaited before the log entry is opened.
    if (catalogue.waitForNewJobAdmission)
        co_await catalogue.waitForNewJobAdmission();
    if (!state->coordinator)
        co_return;
    // May come back empty; the run then goes on without a log, and appendRunEvent does nothing.
    state->runId = co_await catalogue.beginOperationLog("apple_import");
    if (!state->coordinator)
        co_return;

    auto opening = QtConcurrent::run(&blockingMetadataQueue(), [library = state->library] {
        return openLibrary(library);
    });
    OpenedLibrary opened = co_await opening;
    // Tested before the reader is used, because a failed opening leaves it null and the schema
    // report empty.
    if (opened.openError) {
        co_await endFailed(state, opened.openError->description());
        co_return;
    }
    state->reader = std::move(opened.reader);
    std::cout << opened.schemaReport << std::endl;
    state->eligibleCount = opened.eligible;
    if (!state->coordinator)
        co_return;
    const auto notice = ApplePhotosExclusionSummary::notice(opened.eligible, opened.excluded);
    state->coordinator->setTotal(opened.eligible);
    state->coordinator->setExclusionNotice(notice);
    if (notice)
        co_await appendRunEvent(state, "warning", notice->reasonCode, notice->message);
    if (!state->coordinator)
        co_return;
    state->coordinator->setPhase(ApplePhotosImportPhase::importingAssets);
    // Handled only after the total and the notice are published, so a failed run still shows how
    // many assets were eligible.
    if (opened.prepareError) {
        co_await endFailed(state, opened.prepareError->description());
        co_return;
    }
    // False means the run was already ended as stopped or the coordinator is gone, so nothing more
    // is done here.
    if (co_await importAssets(state))
        co_await finishApplePhotosImport(state);
}

}  // namespace

// Builds the text for rolled-back records: a count of 1 reads "record", 500 reads "records". A
// missing reason is replaced by fixed words.
std::string rolledBackChunksMessage(uint64_t count, const std::optional<std::string>& firstFailure)
{
    return std::to_string(count) + " Apple Photos record" + (count == 1 ? "" : "s")
        + " could not be written to the catalog \u2014 the chunk rolled back, so those photos are NOT in your "
          "library. Re-running the import is safe and picks them up if the cause has cleared. First failure: "
        + firstFailure.value_or("no reason reported");
}

// The closing line of a run. Counts of 3, 2, 4, 1 and 1 with nothing rolled back give "3 new · 2
// updated · 4 local · 1 iCloud-only · 1 video."; rolled-back records add a second sentence.
std::string applePhotosRunSummary(int64_t inserted, int64_t updated, int64_t local, int64_t cloudOnly,
                                  int64_t videos, uint64_t rolledBack)
{
    std::string summary = std::to_string(inserted) + " new \u00b7 " + std::to_string(updated) + " updated \u00b7 "
        + std::to_string(local) + " local \u00b7 " + std::to_string(cloudOnly) + " iCloud-only \u00b7 "
        + std::to_string(videos) + " video" + (videos == 1 ? "" : "s") + ".";
    if (rolledBack > 0)
        summary += " " + catalogWriteFailureSummary(rolledBack, kImportName);
    return summary;
}

// Adds one event to the run's log and does nothing without a log id or a coordinator, so callers
// need not test either first. They must test the coordinator afterwards, since this suspends.
QCoro::Task<void> appendRunEvent(std::shared_ptr<ApplePhotosRunState> state, std::string severity,
                                 std::string reasonCode, std::string message)
{
    if (!state->runId || !state->coordinator)
        co_return;
    coreapi::OperationLogEntryInput entry;
    entry.severity = std::move(severity);
    entry.reasonCode = std::move(reasonCode);
    entry.message = std::move(message);
    std::vector<coreapi::OperationLogEntryInput> entries;
    entries.push_back(std::move(entry));
    // Copied out of the catalogue, so the callable itself survives if the coordinator is destroyed
    // while the append is pending.
    const auto append = state->coordinator->catalogue().appendOperationLogEntries;
    co_await append(*state->runId, std::move(entries));
}

QCoro::Task<void> runApplePhotosImport(std::filesystem::path library, QPointer<ApplePhotosImportCoordinator> coordinator,
                                       ApplePhotosRunArguments arguments)
{
    if (!coordinator)
        co_return;
    auto state = std::make_shared<ApplePhotosRunState>();
    state->library = std::move(library);
    state->coordinator = coordinator;
    state->arguments = std::move(arguments);
    // Holds the fault text until after the handlers, because C++ does not allow co_await inside a
    // catch block and endFailed has to be awaited. A fault raised once the phase is no longer busy
    // leaves that phase as it is.
    std::optional<std::string> fault;
    try {
        co_await runBody(state);
    } catch (const std::exception& error) {
        fault = error.what();
    } catch (...) {
        fault = "unexpected fault";
    }
    // A fault inside the run ends it as failed, never left looking busy.
    if (fault && state->coordinator && isBusy(state->coordinator->phase()))
        co_await endFailed(state, *fault);
}

}  // namespace ovelmere
