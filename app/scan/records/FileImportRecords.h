#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QJsonObject>
#include <QUuid>

#include "app/scan/reading/OperationLogEvents.h"
#include "app/scan/reading/ScanFolderNotes.h"
#include "app/scan/reading/ScanRecords.h"

namespace ovelmere {

// File paths of an import are keys by their exact bytes: a std::string here always holds
// the path's bytes and compares them byte for byte, never as Unicode text.

// The catalogue identity a run writes to.
struct ScanCatalogueBindingValue {
    std::string incarnation{};
    std::string fileIdentity{};
    bool operator==(const ScanCatalogueBindingValue&) const = default;
    // The form the core takes: incarnation, ":", file identity.
    std::string key() const { return incarnation + ":" + fileIdentity; }
};

// Who reserved a job from a menu.
struct FileImportReservation {
    QUuid token{};
    std::optional<QUuid> proposedJobID{};
    bool operator==(const FileImportReservation&) const = default;
};

// One attempt of a saved File Import job.
struct FileImportAttempt {
    int64_t runId = 0;  // its operation-log run
    QUuid jobID{};
    QUuid attemptID{};
    ScanCatalogueBindingValue binding{};
    FileImportReservation owner{};
    QUuid cullingRequestID{};
    bool operator==(const FileImportAttempt&) const = default;
    // The attempt as the core takes it: upper-case text without braces.
    std::string attemptText() const;
};

// An item the user chose: a file or a folder, with the facts of its volume.
struct FileImportPick {
    enum class Kind { file, directory };
    QUuid itemID{};
    std::string path{};  // bytes
    Kind kind = Kind::file;
    std::optional<std::string> volumeIdentity{};
    std::optional<std::string> itemIdentity{};  // bytes
    std::optional<std::string> volumeRoot{};    // the mount point when chosen, bytes
    std::optional<bool> isLocalVolume{};
    // Gives back what capturing the pick opened when the last copy of the pick goes; never
    // saved, and no part of the pick's value.
    struct CaptureLifetime {
        std::function<void()> release{};
        ~CaptureLifetime()
        {
            if (release)
                release();
        }
    };
    std::shared_ptr<CaptureLifetime> captureLifetime{};
    // What earlier versions stored for the same volume and item, read when the pick was captured,
    // so a pick stored before matches one captured now; never saved, and no part of the value.
    std::optional<std::string> olderVolumeIdentity{};
    std::optional<std::string> olderItemIdentity{};
    bool operator==(const FileImportPick& other) const
    {
        return itemID == other.itemID && path == other.path && kind == other.kind &&
               volumeIdentity == other.volumeIdentity && itemIdentity == other.itemIdentity &&
               volumeRoot == other.volumeRoot && isLocalVolume == other.isLocalVolume;
    }

    // True for the pick's path and, for a folder, for every path below it (bytes).
    bool covers(const std::string& path) const;
    // The volume root the pick is grouped under: its recorded root, else the removable volume
    // folder its path lies in, else its own path (bytes).
    std::string effectiveVolumeRoot() const;
    // This pick names what `earlier` named: the same volume (by its identity, or for a volume
    // without one, the same root of a volume both say is not local) and, when `strict`, the
    // same item where both know its identity.
    bool matchesTarget(const std::optional<FileImportPick>& earlier, bool strict) const;

    // Stored form: "itemID" (upper-case), "path" (Base64 of the bytes), "kind" ("file" or
    // "directory"), and the optional "volumeIdentity", "itemIdentity" and "volumeRoot"
    // (Base64) and "isLocalVolume". Reading refuses a missing key or a wrong type; null
    // stands for an absent optional.
    QJsonObject toJson() const;
    static std::optional<FileImportPick> fromJson(const QJsonValue& value);
};

// Where a probe of a chosen item must look: its mount, its volume or the item itself.
struct FileImportProbeRoot {
    enum class Kind { mount, volume, pick };
    Kind kind = Kind::pick;
    std::string path{};  // bytes: mount path, volume identity or the pick's path
    bool operator==(const FileImportProbeRoot&) const = default;
    auto operator<=>(const FileImportProbeRoot&) const = default;
    // The volume behind the pick: its mount (the stored volume root, else the removable mount
    // that holds its path, see platform/volumes), else its volume identity, else the pick itself.
    static FileImportProbeRoot forPick(const FileImportPick& pick);
};

// Paths whose storage in the catalogue was not confirmed.
struct FileImportStorageIssues {
    std::vector<std::string> unconfirmed{};  // the catalogue could not confirm the photo was stored
    std::vector<std::string> unattempted{};  // the catalogue check did not finish
    std::vector<std::string> unsent{};       // not sent: an earlier write could not be confirmed
    bool operator==(const FileImportStorageIssues&) const = default;
    bool empty() const { return unconfirmed.empty() && unattempted.empty() && unsent.empty(); }
};

// A chosen item that could not be confirmed to be the one chosen.
struct FileImportVerificationFailure {
    std::string path{};
    int32_t code = 0;  // errno of the failed check
    bool isFolder = false;
    bool operator==(const FileImportVerificationFailure&) const = default;
};

// What one chosen item of a run came to.
struct FileImportRootResult {
    enum class Disposition { completed, empty, deliberatelySkipped, unavailable, unfinished };
    std::string path{};  // bytes
    std::optional<QUuid> itemID{};
    Disposition disposition = Disposition::completed;
    int64_t discovered = 0;
    int64_t verified = 0;
    int64_t skipped = 0;
    bool verificationRefused = false;
    int64_t setAsideDirectories = 0;
    bool folderSyncRecordOwed = false;
    bool driveFoundGone = false;
    bool operator==(const FileImportRootResult&) const = default;
    // Everything found was verified or skipped; a deliberately skipped item with nothing
    // found counts when it recorded its one skip.
    bool isAccountedFor() const;
};

// The outcome of one file path in a run.
enum class PathImportPathOutcome { stored, alreadyPresent, deliberatelySkipped, verificationRefused, awaitingReceipt, unfinished };

// The lookup issues of a run as its summary reads them.
using ImportLookupIssues = ImportLookupIssueCollector::Snapshot;

// The result of one File Import run.
struct ImportResult {
    uint32_t imported = 0;
    int64_t discovered = 0;
    int64_t processed = 0;
    std::vector<std::string> onlineOnlyPaths{};
    std::vector<std::string> unreadablePaths{};
    bool admissionDeferred = false;
    ImportLookupIssues lookupIssues{};
    FileImportStorageIssues storageIssues{};
    std::vector<FileImportVerificationFailure> verificationFailures{};
    std::optional<uint64_t> savedAddedCount{};
    std::vector<OperationLogEvent> unsavedLogEvents{};
    bool scanLogCloseUnconfirmed = false;
    std::vector<ImportMetadataFailure> metadataFailures{};
    bool pausedEarly = false;
    bool belongsToSavedJob = false;
    std::vector<std::string> setAsideDirectoryPaths{};
    std::optional<std::string> unreadAfterStopAdvice{};
    std::vector<FileImportRootResult> rootResults{};
    std::vector<int64_t> insertedImageIDs{};
    bool requiresWholeLibraryThumbnailPass = false;
    int64_t alreadyPresentCount = 0;
    int64_t deliberatelySkippedCount = 0;
};

// The alert shown after an import that skipped files.
struct ImportSkipAlertContent {
    std::string title{};
    std::string informativeText{};
    std::string detailsText{};
    std::string countLine{};
    std::vector<std::string> adviceLines{};
    bool operator==(const ImportSkipAlertContent&) const = default;
};

// A video whose reader left values unread: one warning per unread value.
using VideoWarningEntry = PendingVideoWarning;

}  // namespace ovelmere
