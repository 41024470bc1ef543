#include "app/fileimport/pass/EditorSaveCatalogueRefresh.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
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

namespace ovelmere {
namespace {

constexpr char kCheckAgain[] =
    "The catalog could not be updated for the saved photo, and Ovelmere will check it again the next time it opens.";
constexpr char kTryAgain[] =
    "The catalog could not be updated for the saved photo, and Ovelmere will try again the next time it opens.";

bool onlineOnly(const std::string& path)
{
    // No cloud file either: a path too long to open is read, and fails, as unreadable.
    if (pathIsTooLongToOpen(path))
        return false;
    const CloudFileClass kind = classifyCloudFile(path);
    return kind == CloudFileClass::placeholder || kind == CloudFileClass::unknownAllocation;
}

bool proofMatches(const std::string& path, const FileContentProof& expected)
{
    const std::optional<FileContentProof> proof = fileContentProof(path);
    return proof && *proof == expected;
}

EditorSavedImageReading readEditorSavedImage(ScanService& scan, const std::string& path,
                                             const FileContentProof& expected, const std::function<void()>& afterRead)
{
    using Kind = EditorSavedImageReading::Kind;
    if (onlineOnly(path))
        return {.kind = Kind::skipped, .reason = ImportSkipReason::onlineOnlyPlaceholder};
    const std::optional<SavedFileIdentity> before = savedFileIdentity(path);
    if (!before)
        return {.kind = Kind::skipped, .reason = ImportSkipReason::unreadable};
    if (!proofMatches(path, expected))
        return {.kind = Kind::contentChanged};
    ScanRawTaskOutcome read = readScanFile(scan.reader(), scan.metadataSwitch(), path);
    if (afterRead)
        afterRead();
    const std::optional<SavedFileIdentity> after = savedFileIdentity(path);
    if (!after || *after != *before || onlineOnly(path) || !proofMatches(path, expected))
        return {.kind = Kind::contentChanged};
    switch (read.outcome.kind) {
    case ScanRawOutcome::Kind::still:
    case ScanRawOutcome::Kind::video:
        return {.kind = Kind::success, .metadata = std::move(read.outcome.facts), .identity = *before};
    case ScanRawOutcome::Kind::skipped:
        return {.kind = Kind::skipped, .reason = read.outcome.reason};
    case ScanRawOutcome::Kind::metadataFailed:
        return {.kind = Kind::metadataFailed, .failure = std::move(read.outcome.failure)};
    }
    return {.kind = Kind::contentChanged};
}

// A still's record: only the still's own values, no rotation and nothing of a video.
ImageMetadata stillRecord(ImageMetadata read)
{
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
    if (::stat(path.c_str(), &status) != 0)
        return std::nullopt;
    char resolved[PATH_MAX];
    if (!::realpath(path.c_str(), resolved))
        return std::nullopt;
    return SavedFileIdentity{.device = uint64_t(status.st_dev), .inode = uint64_t(status.st_ino),
                             .size = int64_t(status.st_size), .modifiedSeconds = status.st_mtim.tv_sec,
                             .modifiedNanoseconds = status.st_mtim.tv_nsec, .changedSeconds = status.st_ctim.tv_sec,
                             .changedNanoseconds = status.st_ctim.tv_nsec, .resolvedPath = resolved};
}

std::optional<FileContentProof> fileContentProof(const std::string& path)
{
    const int descriptor = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
    if (descriptor < 0)
        return std::nullopt;
    struct stat status{};
    std::vector<uint8_t> bytes;
    bool ok = ::fstat(descriptor, &status) == 0 && S_ISREG(status.st_mode);
    if (ok)
        bytes.reserve(size_t(status.st_size));
    uint8_t buffer[1 << 16];
    while (ok) {
        const ssize_t got = ::read(descriptor, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            ok = false;
        else if (got == 0)
            break;
        else
            bytes.insert(bytes.end(), buffer, buffer + got);
    }
    ::close(descriptor);
    if (!ok)
        return std::nullopt;
    return FileContentProof{.byteCount = int64_t(bytes.size()), .sha256 = platform::toHex(platform::sha256(bytes))};
}

bool savedImageStillMatches(const std::string& path, const SavedFileIdentity& identity, const FileContentProof& expected)
{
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
    auto read = [&scan, path, expectedProof, afterRead] {
        return readEditorSavedImage(scan, path, expectedProof, afterRead);
    };
    auto reading = QtConcurrent::run(&scan.metadataLane(), std::move(read));
    EditorSavedImageReading answer = co_await std::move(reading);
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
    auto check = [path, identity = answer.identity, expectedProof] {
        return savedImageStillMatches(path, identity, expectedProof);
    };
    auto checking = QtConcurrent::run(&scan.metadataLane(), std::move(check));
    if (!co_await std::move(checking))
        co_return failed(kCheckAgain, "The saved image changed before its verified metadata could be committed. The "
                                      "catalog was left untouched: " + path);
    auto upserting = coreapi::upsertEditorSavedImage(stillRecord(std::move(answer.metadata)), insertIfMissing);
    co_return co_await std::move(upserting);
}

}  // namespace ovelmere
