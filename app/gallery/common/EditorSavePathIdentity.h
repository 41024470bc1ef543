#pragma once

#include <optional>
#include <string>
#include <vector>

#include <qcoro/qcorotask.h>

#include "EditingCore/FileIO/AtomicExportFileWriter.h"

namespace ovelmere {

// Canonical keys of paths, by which editor saves, open editors and the save journal tell
// whether two paths name the same file: the path with its links resolved, in precomposed
// Unicode, with letter case folded only where the folder's file system folds it (vfat, exFAT,
// an ext4 or f2fs folder with the casefold attribute). A file system that keeps case apart, or
// one whose behaviour cannot be told, keeps case: "Photo.JPG" and "photo.jpg" are two files
// there and must never share a row, a recipe or a thumbnail. The blocking calls may run on any
// thread; the tasks run them on the path-identity queue and resume on the caller's thread.
namespace EditorSavePathIdentity {

using editing::AtomicExportFileWriter::ExistingFileIdentity;

struct FileSnapshot {
    std::string key{};
    std::optional<ExistingFileIdentity> identity{};  // none when the path cannot be examined
};

struct ReservationSnapshot {
    std::vector<std::string> keys{};  // destination, then sidecar
    bool destinationExisted = false;
    bool sidecarExisted = false;
    std::optional<ExistingFileIdentity> destinationIdentity{};
    std::optional<ExistingFileIdentity> sidecarIdentity{};
    std::string resolvedDestination{};  // the folder resolved, the file name itself never followed
    std::optional<std::string> symbolicLinkName{};
};

// Whether names in `folder` (or its nearest existing ancestor) are matched without regard to
// letter case. True when that cannot be told, so that two spellings of one file share a key.
bool folderFoldsCase(const std::string& folder);

// The same answer for a file system of statfs type `fileSystemType` (none: the question failed);
// `casefoldAttributeSet` says whether the folder carries the per-folder case-folding flag.
bool fileSystemFoldsCase(std::optional<long> fileSystemType, bool casefoldAttributeSet);

std::string canonicalKeyNow(const std::string& path);
FileSnapshot fileSnapshotNow(const std::string& path);
ReservationSnapshot reservationSnapshotNow(const std::string& destination, const std::string& sidecar);
// Same key, or else the same device and inode when both can be read.
bool locationsMatchNow(const std::string& a, const std::string& b);

QCoro::Task<std::string> canonicalKey(std::string path);
QCoro::Task<std::vector<std::string>> canonicalKeys(std::vector<std::string> paths);
QCoro::Task<FileSnapshot> fileSnapshot(std::string path);
QCoro::Task<ReservationSnapshot> reservationSnapshot(std::string destination, std::string sidecar);
QCoro::Task<bool> locationsMatch(std::string a, std::string b);

}  // namespace EditorSavePathIdentity

}  // namespace ovelmere
