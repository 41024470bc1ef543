/*
 * Brings the catalogue record of a just saved photo up to date, provided the file can be shown to
 * hold the expected bytes. One worker task checks the file, reads its metadata and checks it
 * again; a second task repeats the check shortly before the record is written. Each check joins a
 * cheap look at the file's identity with a SHA-256 digest of its content. The identity taken
 * before the metadata read is carried through to the last check, so all of them speak of the same
 * file. Every mismatch ends in a `failed` result before the upsert is reached.
 */
#include "app/fileimport/pass/EditorSaveCatalogueRefresh.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <exception>
#include <memory>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QtConcurrent/QtConcurrentRun>
#include <qcoro/qcorofuture.h>

#include "app/ovelmerecore/OvelmereCoreApi.h"
#include "app/scan/common/CloudFileClass.h"
#include "app/scan/reading/ScanFileReader.h"
#include "app/scan/service/ScanService.h"
#include "platform/crypto/Digest.h"
#include "platform/files/ContentFile.h"

namespace ovelmere {
namespace {

// Used when the file itself is in doubt: changed, unreadable or online only. The other sentence is
// for a file whose content matched but whose metadata could not be read.
constexpr char kCheckAgain[] =
    "The catalog could not be updated for the saved photo, and Ovelmere will check it again the next time it opens.";
constexpr char kTryAgain[] =
    "The catalog could not be updated for the saved photo, and Ovelmere will try again the next time it opens.";

// Whether the content may be absent from this disk. A path too long to open answers false here,
// then fails in savedFileIdentity and so ends as `unreadable` and not as online only.
bool onlineOnly(const std::string& path)
{
    // No cloud file either: a path too long to open is read, and fails, as unreadable.
    if (pathIsTooLongToOpen(path))
        return false;
    try {
        const CloudFileClass kind = classifyCloudFile(path);
        return kind == CloudFileClass::placeholder || kind == CloudFileClass::unknownAllocation;
    } catch (const std::exception&) {
        return true;  // a state that cannot be read counts as online only, as unknownAllocation does
    }
}

bool proofMatches(const std::string& path, const FileContentProof& expected)
{
    try {
        // A regular file opened for its content, never through a link; a saved TIFF can be larger
        // than memory allows at once, so the digest takes it a chunk at a time.
        const platform::ContentFile file = platform::ContentFile::open(path);
        // A file of another length cannot hold the expected bytes: it is not read at all.
        if (!file.ok() || int64_t(file.status().st_size) != expected.byteCount)
            return false;
        const std::optional<platform::StreamedSha256> streamed = platform::sha256OfDescriptor(file.descriptor());
        // The count of bytes streamed is compared as well as the digest. A file of 5000 bytes at
        // the length check that grew to 5200 while being read gives a different proof and is
        // refused.
        return streamed && FileContentProof{.byteCount = streamed->byteCount,
                                            .sha256 = platform::toHex(streamed->digest)} == expected;
    } catch (const std::exception&) {
        return false;
    }
}

// Runs on a worker, since it can digest the whole file twice. The steps must keep their order:
// identity, proof, metadata, then identity and proof again, so that the metadata read lies between
// two matching looks.
EditorSavedImageReading readEditorSavedImage(ScanService& scan, const std::string& path,
                                             const FileContentProof& expected, const std::function<void()>& afterRead)
{
    using Kind = EditorSavedImageReading::Kind;
    if (onlineOnly(path))
        return {.kind = Kind::skipped, .reason = ImportSkipReason::onlineOnlyPlaceholder};
    // Taken before the first proof, so a write that lands during or after that digest shows up as
    // a changed identity later.
    const std::optional<SavedFileIdentity> before = savedFileIdentity(path);
    if (!before)
        return {.kind = Kind::skipped, .reason = ImportSkipReason::unreadable};
    if (!proofMatches(path, expected))
        return {.kind = Kind::contentChanged};
    ScanRawTaskOutcome read = readScanFile(scan.reader(), scan.metadataSwitch(), path);
    if (afterRead)
        afterRead();
    // The cheap tests come first and the digest last, so a replaced or online-only file is refused
    // without reading its content again. The identity also catches a new file with the same bytes,
    // as its inode differs.
    const std::optional<SavedFileIdentity> after = savedFileIdentity(path);
    if (!after || *after != *before || onlineOnly(path) || !proofMatches(path, expected))
        return {.kind = Kind::contentChanged};
    // The metadata is looked at only now, after the second check: a failure read from a file that
    // was changing is told as changed content, not as bad metadata.
    switch (read.outcome.kind) {
    case ScanRawOutcome::Kind::still:
    case ScanRawOutcome::Kind::video:
        return {.kind = Kind::success, .metadata = std::move(read.outcome.facts), .identity = *before};
    case ScanRawOutcome::Kind::skipped:
        return {.kind = Kind::skipped, .reason = read.outcome.reason};
    case ScanRawOutcome::Kind::metadataFailed:
        return {.kind = Kind::metadataFailed, .failure = std::move(read.outcome.failure)};
    }
    // Reached for a kind outside the enumerators; it counts as doubt, which leaves the catalogue
    // alone.
    return {.kind = Kind::contentChanged};
}

// A still's record: only the still's own values, no rotation and nothing of a video.
ImageMetadata stillRecord(ImageMetadata read)
{
    // Built field by field from an empty record, so whatever is not named here keeps its default.
    // A new ImageMetadata field that a still should carry must be added to this list, or it is
    // dropped without notice.
    ImageMetadata record;
    record.filePath = std::move(read.filePath);
    record.fileSize = read.fileSize;
    record.fileName = std::move(read.fileName);
    record.fileExtension = std::move(read.fileExtension);
    record.createdTimestamp = read.createdTimestamp;
    record.modifiedTimestamp = read.modifiedTimestamp;
    record.cameraMake = std::move(read.cameraMake);
    record.cameraModel = std::move(read.cameraModel);
    record.lensModel = std::move(read.lensModel);
    record.focalLength = read.focalLength;
    record.aperture = read.aperture;
    record.shutterSpeed = read.shutterSpeed;
    record.iso = read.iso;
    record.captureDatetime = std::move(read.captureDatetime);
    record.pixelWidth = read.pixelWidth;
    record.pixelHeight = read.pixelHeight;
    record.colorSpace = std::move(read.colorSpace);
    record.bitDepth = read.bitDepth;
    record.gpsLatitude = read.gpsLatitude;
    record.gpsLongitude = read.gpsLongitude;
    record.gpsAltitude = read.gpsAltitude;
    record.copyright = std::move(read.copyright);
    record.creator = std::move(read.creator);
    record.description = std::move(read.description);
    record.rating = read.rating;
    record.flag = std::move(read.flag);
    record.colorLabel = std::move(read.colorLabel);
    record.isVideo = false;
    record.captureDateWasRead = read.captureDateWasRead;
    return record;
}

coreapi::EditorSavedImageCatalogueResult failed(const char* message, std::string logDetail)
{
    coreapi::EditorSavedImageCatalogueResult result;
    result.status = coreapi::EditorSavedImageCatalogueStatus::failed;
    result.message = message;
    result.logDetail = std::move(logDetail);
    return result;
}

}  // namespace

std::optional<SavedFileIdentity> savedFileIdentity(const std::string& path)
{
    struct stat status{};
    // stat follows links, as realpath does below, so the numbers and the resolved path both
    // describe the target. The change time is kept too, because setting a modification time back
    // still moves it.
    if (::stat(path.c_str(), &status) != 0)
        return std::nullopt;
    char resolved[PATH_MAX];
    if (!::realpath(path.c_str(), resolved))
        return std::nullopt;
    try {
        // Copying the resolved path may allocate and throw; that too is answered as a file that
        // cannot be examined.
        return SavedFileIdentity{.device = uint64_t(status.st_dev), .inode = uint64_t(status.st_ino),
                                 .size = int64_t(status.st_size), .modifiedSeconds = status.st_mtim.tv_sec,
                                 .modifiedNanoseconds = status.st_mtim.tv_nsec, .changedSeconds = status.st_ctim.tv_sec,
                                 .changedNanoseconds = status.st_ctim.tv_nsec, .resolvedPath = resolved};
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

std::optional<FileContentProof> fileContentProof(const std::string& path)
{
    try {
        const platform::ContentFile file = platform::ContentFile::open(path);
        if (!file.ok())
            return std::nullopt;
        const std::optional<platform::StreamedSha256> streamed = platform::sha256OfDescriptor(file.descriptor());
        if (!streamed)
            return std::nullopt;
        // The count is that of the bytes digested, not the size from the file's status, so count
        // and digest belong to the same reading.
        return FileContentProof{.byteCount = streamed->byteCount, .sha256 = platform::toHex(streamed->digest)};
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

bool savedImageStillMatches(const std::string& path, const SavedFileIdentity& identity, const FileContentProof& expected)
{
    // Ordered from cheap to costly: the digest is computed only for a file that is present and
    // whose identity is unchanged.
    if (onlineOnly(path))
        return false;
    const std::optional<SavedFileIdentity> now = savedFileIdentity(path);
    return now && *now == identity && proofMatches(path, expected);
}

QCoro::Task<coreapi::EditorSavedImageCatalogueResult> refreshCatalogueForEditorSave(
    ScanService& scan, std::string path, bool insertIfMissing, FileContentProof expectedProof,
    std::function<void()> afterRead)
{
    using Kind = EditorSavedImageReading::Kind;
    // The path and proof are copied into the task, as it runs on another thread while the
    // coroutine keeps its own copies for the messages. `scan` is held by reference and must
    // outlive the refresh.
    auto read = [&scan, path, expectedProof, afterRead] {
        return readEditorSavedImage(scan, path, expectedProof, afterRead);
    };
    auto reading = QtConcurrent::run(&scan.metadataLane(), std::move(read));
    EditorSavedImageReading answer = co_await std::move(reading);
    // Only `success` leaves this switch; each other kind returns with its own log detail.
    switch (answer.kind) {
    case Kind::contentChanged:
        co_return failed(kCheckAgain, "The saved image changed while its metadata was being verified. The catalog "
                                      "was left untouched: " + path);
    case Kind::skipped:
        if (answer.reason == ImportSkipReason::unreadable)
            co_return failed(kCheckAgain, "The saved image could not be read for catalog refresh: " + path);
        co_return failed(kCheckAgain, "The saved image is online only and was not opened for catalog refresh: " + path);
    case Kind::metadataFailed:
        co_return failed(kTryAgain, "Catalog refresh could not read metadata for " + path + ". " + answer.failure.message);
    case Kind::success:
        break;
    }
    // Queued as a task of its own, so time may have passed since the read, waiting for the lane
    // included. That gap is what this check covers.
    auto check = [path, identity = answer.identity, expectedProof] {
        return savedImageStillMatches(path, identity, expectedProof);
    };
    auto checking = QtConcurrent::run(&scan.metadataLane(), std::move(check));
    if (!co_await std::move(checking))
        co_return failed(kCheckAgain, "The saved image changed before its verified metadata could be committed. The "
                                      "catalog was left untouched: " + path);
    // The record is cut down to a still's values whatever kind was read. The upsert's own result
    // is passed on unchanged.
    auto upserting = coreapi::upsertEditorSavedImage(stillRecord(std::move(answer.metadata)), insertIfMissing);
    co_return co_await std::move(upserting);
}

}  // namespace ovelmere
