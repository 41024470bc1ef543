#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include <qcoro/qcorotask.h>

#include "app/ovelmerecore/OvelmereCoreRecords.h"
#include "app/scan/reading/ScanRecords.h"

namespace ovelmere {

class ScanService;

// The bytes the editor wrote: their count and SHA-256 digest (lower-case hex).
struct FileContentProof {
    int64_t byteCount = 0;
    std::string sha256{};
    bool operator==(const FileContentProof&) const = default;
};

// A file at one look: what it is and when it last changed, and the same for its resolved path.
struct SavedFileIdentity {
    uint64_t device = 0;
    uint64_t inode = 0;
    int64_t size = 0;
    int64_t modifiedSeconds = 0;
    int64_t modifiedNanoseconds = 0;
    int64_t changedSeconds = 0;
    int64_t changedNanoseconds = 0;
    std::string resolvedPath{};
    bool operator==(const SavedFileIdentity&) const = default;
};

// The file's identity, or nothing when it cannot be examined. Blocks; never throws.
std::optional<SavedFileIdentity> savedFileIdentity(const std::string& path);
// The file's content proof, read through one descriptor in chunks of 1 MiB; nothing when it
// cannot be read. Blocks; never throws.
std::optional<FileContentProof> fileContentProof(const std::string& path);

// The read-and-verify step of a refresh.
struct EditorSavedImageReading {
    enum class Kind { success, skipped, metadataFailed, contentChanged };
    Kind kind = Kind::contentChanged;
    ImageMetadata metadata{};                                // success: a still, no rotation
    SavedFileIdentity identity{};                            // success
    ImportSkipReason reason = ImportSkipReason::unreadable;  // skipped
    MetadataReadFailure failure{};                           // metadataFailed
};

// The file is still the one read and still holds the bytes the editor wrote. Blocks; never throws.
bool savedImageStillMatches(const std::string& path, const SavedFileIdentity& identity,
                            const FileContentProof& expected);

// Refreshes the catalogue record of a photo the editor has just saved, from content proven to
// be what the editor wrote: same proof before the read, same identity and proof after it, and
// again just before the commit. Any doubt leaves the catalogue untouched and answers `failed`
// with the sentence for the user and the detail for the log. `afterRead` runs on the worker
// right after the metadata was read (none: nothing). Main thread; never throws.
QCoro::Task<coreapi::EditorSavedImageCatalogueResult> refreshCatalogueForEditorSave(
    ScanService& scan, std::string path, bool insertIfMissing, FileContentProof expectedProof,
    std::function<void()> afterRead = {});

}  // namespace ovelmere
