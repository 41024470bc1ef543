/*
 * Answers who must wait for whom from a single WriterActivity snapshot, without taking a lock or
 * claiming anything, so an answer is only as fresh as the snapshot. The phrase rules test their
 * conditions from top to bottom and return at the first match; when several kinds of work overlap,
 * the order of the checks decides which one the user reads about. The backup rules reuse the Scan
 * Everything list on an adjusted copy, while the folder sync rule keeps a short list of its own.
 */
#include "app/infrastructure/queues/WriterBusyRules.h"

namespace ovelmere {

// True for a whole-machine job or for a drives phase that is doing work. Waiting for a choice
// (`choosing`) and the end states count as not running. A phase added to the enum falls into
// `default`, so it blocks nobody until it is listed here.
bool WriterActivity::scanEverythingRunning() const
{
    if (wholeMachineJobRunning)
        return true;
    switch (drivesPhase) {
    case DrivesPhase::loading:
    case DrivesPhase::granting:
    case DrivesPhase::discovering:
    case DrivesPhase::importingLibraries:
    case DrivesPhase::ingesting:
        return true;
    default:
        return false;
    }
}

// Film negatives, search index work, description searches and vector-store writes are not tested
// here, so they leave a catalogue writer free to start.
std::optional<std::string> catalogueWriterBusyReason(const WriterActivity& a, std::optional<QUuid> own)
{
    const auto& held = a.heldFileImportReservation;
    // Compares optionals: with no `own`, whatever token is held counts as another's; with `own`
    // equal to the held token this is false.
    const bool anotherHeld = held.has_value() && held != own;
    if (a.backingUp || a.restoring)
        return "a backup or restore is running";
    // A caller that names a reservation must still hold it. With `own` = B, both an empty `held`
    // and `held` = A end here, so the two checks below matter only to callers without a token.
    if (own && held != own)
        return "an import is still using your library";
    if (anotherHeld && !a.heldReservationInThumbnailStage)
        return "an import is still using your library";
    // Reached only when the other import is in its thumbnail stage, which still blocks but gets a
    // milder phrase.
    if (anotherHeld)
        return "an import is finishing its thumbnails";
    if (a.scanProgressRecording)
        return "the progress of a saved scan is being recorded";
    if (a.catalogueInvalidating)
        return "the library is being reset or restored";
    if (a.scanEverythingRunning())
        return "Scan Everything is running";
    if (a.savedScanFinishing)
        return "a saved scan is finishing";
    if (a.followUpPreparing)
        return "follow-up work for a scan is being prepared";
    if (a.scanning)
        return "a scan is running";
    // Skipped for a caller with a reservation, which by now is known to be the held one.
    if (!own && a.carryOnHoldingLibrary)
        return "an unfinished import is carrying on";
    if (a.lightroomImporting())
        return "a Lightroom catalog is being imported";
    if (a.applePhotosImporting())
        return "a Photos library is being imported";
    if (a.cardImporting)
        return "photos are being imported from a card";
    if (a.thumbnailsBuilding())
        return "the thumbnail build is running";
    if (a.thumbnailStampsRunning)
        return "thumbnail dates are being updated";
    if (a.thumbnailCloudDownload)
        return "cloud photos are being downloaded for thumbnails";
    if (a.culling)
        return "Intelligent Culling is running";
    if (a.faceIndexBuilding)
        return "the face index is being built";
    // Only the finishing stage counts; a copy that is preparing or copying does not hold up a
    // catalogue writer.
    if (a.copyFinishing)
        return "a copy is finishing";
    if (a.copyGateDownload)
        return "photos are being downloaded from the cloud";
    if (a.photosCopyOutsInFlight >= 1)
        return "a Photos original is being copied to your Apple Photos download folder";
    if (a.materializing)
        return "photos are being downloaded from the cloud";
    if (a.folderSyncRunning)
        return "a folder sync is running";
    if (a.deferredWriterAdmission)
        return "another task is starting to write to your library";
    if (a.editorSaveMutating)
        return "a photo is being saved in the editor";
    if (a.curationClaims >= 1)
        return "a rating, flag, color label or keyword is being saved";
    if (a.stackSplitRunning)
        return "stacks are being separated by file type";
    return std::nullopt;
}

// Backups and restores have no phrase here. backupWritersBusyReason passes through this list, so a
// condition added here also holds up backup, restore and reset.
std::optional<std::string> scanEverythingBusyReason(const WriterActivity& a)
{
    // Stands before every other check: without a coordinator the answer is none even while a scan
    // runs.
    if (!a.drivesCoordinatorExists)
        return std::nullopt;
    // No token is passed in, so a held reservation blocks whoever owns it and whatever its stage.
    if (a.heldFileImportReservation)
        return "a File Import is in progress";
    if (a.scanProgressRecording)
        return "saved scan progress is being recorded";
    if (a.catalogueInvalidating)
        return "catalog reset or restore is pending";
    if (a.scanEverythingRunning())
        return "Scan Everything is already running";
    if (a.savedScanFinishing)
        return "the saved scan is finishing for Quit";
    if (a.followUpPreparing)
        return "follow-up records are being prepared";
    if (a.scanning)
        return "a scan is running";
    if (a.carryOnHoldingLibrary)
        return "an unfinished import is carrying on";
    if (a.lightroomImporting())
        return "a Lightroom catalog is being imported";
    if (a.applePhotosImporting())
        return "a Photos library is being imported";
    if (a.cardImporting)
        return "photos are being imported from a card";
    if (a.thumbnailsBuilding())
        return "the thumbnail cache is being built";
    if (a.thumbnailStampsRunning)
        return "thumbnail timestamps are being updated";
    if (a.thumbnailCloudDownload)
        return "cloud photos are being downloaded for thumbnails";
    if (a.culling)
        return "Intelligent Culling is running";
    if (a.faceIndexBuilding)
        return "the face recognition index is being built";
    // `negativesPaused` is not read, so a paused run that still has `negativesRunning` set counts
    // as busy.
    if (a.negativesRunning)
        return "film-negative detection is running";
    if (a.searchIndexBuilding)
        return "the search index is being built";
    if (a.searchIndexRebuilding)
        return "the search index is being rebuilt";
    // Covers preparing, copying and finishing, where the catalogue rule looks at finishing alone.
    if (a.copying())
        return "files are being copied";
    if (a.copyGateDownload || a.materializing)
        return "photos are being downloaded from the cloud";
    if (a.photosCopyOutsInFlight >= 1)
        return "a Photos original is being copied to your Apple Photos download folder";
    if (a.folderSyncRunning)
        return "a folder sync is running";
    if (a.deferredWriterAdmission)
        return "another operation is starting and writing to your library";
    if (a.editorSaveMutating)
        return "a photo is being saved in the editor";
    if (a.curationClaims >= 1)
        return "a rating, flag, color label or keyword is being saved";
    if (a.stackSplitRunning)
        return "stacks are being separated by file type";
    return std::nullopt;
}

std::optional<std::string> backupWritersBusyReason(const WriterActivity& activity)
{
    // The same conditions as Scan Everything's, whether or not its coordinator still exists,
    // and every writer of the vector store besides: the archive copies its database files one
    // after another, so a write between them would tear the archived store.
    if (activity.semanticSearching)
        return "a description search is running";
    if (activity.vectorStoreWriting)
        return "the search vectors are being written";
    // Works on a copy so that the coordinator check cannot end the search early. With the
    // coordinator gone and `scanning` set, scanEverythingBusyReason gives none for the original
    // but "a scan is running" for the copy.
    WriterActivity withCoordinator = activity;
    withCoordinator.drivesCoordinatorExists = true;
    return scanEverythingBusyReason(withCoordinator);
}

bool backupWritersBusy(const WriterActivity& activity)
{
    return backupWritersBusyReason(activity).has_value();
}

// Reads `photosThumbnailsBuilding` and `wholeMachineJobRunning` directly rather than the combined
// helpers: a thumbnail cache build or a drives phase of `loading` does not hold up the sweep.
bool folderSyncPipelineBusy(const WriterActivity& a)
{
    return a.wholeMachineJobRunning || a.lightroomImporting() || a.applePhotosImporting()
           || a.photosThumbnailsBuilding || a.culling || a.faceIndexBuilding || a.backingUp || a.restoring;
}

}  // namespace ovelmere
