/*
 * Builds the catalogue facts of one still photo, or the reason for skipping it. The path is first
 * classified for cloud storage, then the content is opened, and size, dates and identity are taken
 * from the open descriptor. Only after that are image properties obtained: an empty set when the
 * metadata switch is on, the TIFF header where that gives a result, and otherwise the metadata
 * reader. Failures mostly leave through small skip helpers, which attach the file's identity where
 * it is known. Apart from the caller's switch and reader, calls share no state.
 */
#include "app/scan/reading/StillFileExtraction.h"

#include <cstdio>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <sys/sysmacros.h>

#include "app/metadata/TIFFHeaderReader.h"
#include "app/scan/common/CloudFileClass.h"
#include "app/scan/reading/FolderListing.h"
#include "app/scan/reading/PhotoLabelValues.h"
#include "platform/files/ContentFile.h"
#include "platform/files/PathText.h"
#include "platform/log/Logger.h"

namespace ovelmere {
namespace {

// What is kept of a statx result. A successful readAttributes always fills the volume, but the
// file number only where the file system reports an inode.
struct FileAttributes {
    uint64_t size = 0;
    double created = 0;   // seconds since 1970
    double modified = 0;
    std::optional<int64_t> volume{};
    std::optional<uint64_t> fileID{};
};

// The sum also holds before 1970, because the nanoseconds count forward from the second: -2 s with
// 500000000 ns gives -1.5.
double secondsOf(const statx_timestamp& time)
{
    return double(time.tv_sec) + double(time.tv_nsec) / 1e9;
}

// Size, dates and identity of an open file (or, with a path, of the entry itself, never a
// link's target); the birth time stands in by the modification time where the file system
// keeps none.
std::optional<FileAttributes> readAttributes(int descriptor, const char* path = "")
{
    struct statx status{};
    // With an empty path, AT_EMPTY_PATH makes statx describe the descriptor itself, which is how
    // the opened file is examined without going back to its name.
    const int flags = *path ? AT_SYMLINK_NOFOLLOW : AT_EMPTY_PATH;
    if (::statx(descriptor, path, flags, STATX_SIZE | STATX_MTIME | STATX_BTIME | STATX_INO | STATX_TYPE, &status) != 0)
        return std::nullopt;
    // The call can succeed without supplying each field, and stx_mask tells which ones were. Size
    // and modification time are required, since a zero left in their place would pass for a real
    // value; birth time and inode may be missing.
    if (!(status.stx_mask & STATX_SIZE) || !(status.stx_mask & STATX_MTIME))
        return std::nullopt;
    const double modified = secondsOf(status.stx_mtime);
    return FileAttributes{.size = status.stx_size,
                          .created = (status.stx_mask & STATX_BTIME) ? secondsOf(status.stx_btime) : modified,
                          .modified = modified,
                          .volume = int64_t(makedev(status.stx_dev_major, status.stx_dev_minor)),
                          .fileID = (status.stx_mask & STATX_INO) ? std::optional<uint64_t>(status.stx_ino) : std::nullopt};
}

// Classifies the path at the time of the failure, so a file that has turned into a placeholder
// since the first check is still reported as online-only. The other classes, an absent file
// included, count as unreadable.
ImportSkipReason reasonAfterFailure(const std::string& path)
{
    return classifyCloudFile(path) == CloudFileClass::placeholder ? ImportSkipReason::onlineOnlyPlaceholder
                                                                  : ImportSkipReason::unreadable;
}

ExtractResult skip(ImportSkipReason reason, std::optional<StillPreRead> preRead = std::nullopt,
                   std::string detail = {})
{
    return {.kind = ExtractResult::Kind::skip, .reason = reason, .preRead = preRead, .detail = std::move(detail)};
}

StillPreRead identityOf(const FileAttributes& attributes)
{
    return {.volume = attributes.volume, .fileID = attributes.fileID, .size = attributes.size,
            .modified = attributes.modified};
}

// A file that cannot be opened as content (a FIFO, a device, a link, a vanished entry):
// skipped with the reason, and with the entry's own identity where it has one, so that it
// is remembered and left alone until it changes.
ExtractResult refuseContent(const std::string& file, const std::string& reading, const platform::ContentFile& content)
{
    const std::string detail = "Could not read \"" + platform::escapedPathText(file) + "\": " + content.failure() + ".";
    platform::Logger(std::string(platform::kAppLogSubsystem), "Scan").notice(detail);
    // There is no usable content descriptor at this point, so the identity comes from the entry at
    // the path that was to be read. The message and the cloud class use `file`, the path that
    // names the record.
    const std::optional<FileAttributes> entry = readAttributes(AT_FDCWD, reading.c_str());
    return skip(reasonAfterFailure(file), entry ? std::optional(identityOf(*entry)) : std::nullopt, detail);
}

// A file with a size and no block allocated on the local disk it lies on: not read, and said
// for what it is rather than as a provider's online-only file.
ExtractResult refuseUnallocated(const std::string& file, const std::string& reading, int64_t size)
{
    const std::string detail = unallocatedFileDetail(file, size);
    platform::Logger(std::string(platform::kAppLogSubsystem), "Scan").notice(detail);
    const std::optional<FileAttributes> entry = readAttributes(AT_FDCWD, reading.c_str());
    // The reason is fixed here and does not go through reasonAfterFailure, which would see a
    // placeholder again and answer online-only.
    return skip(ImportSkipReason::unreadable, entry ? std::optional(identityOf(*entry)) : std::nullopt, detail);
}

std::string lastComponent(const std::string& path)
{
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

// `file` names the record and supplies the extension, while the content is opened from
// `readingFrom` or the descriptor when one is given. A caller's descriptor is duplicated and the
// duplicate adopted, so the caller keeps its own.
ExtractResult extractFileFacts(ImageMetadataReader& reader, const MetadataSwitch& metadataSwitch,
                               const std::string& file, const std::optional<std::string>& readingFrom,
                               std::optional<int> descriptor)
{
    const std::string& reading = readingFrom.value_or(file);
    const CloudFileClass cloud = classifyCloudFile(reading);
    // This has to precede the general placeholder test: a local file without allocated blocks is
    // classed as a placeholder too, and would otherwise be reported as online-only.
    if (cloud == CloudFileClass::placeholder)
        if (const std::optional<int64_t> size = unallocatedLocalFileSize(reading))
            return refuseUnallocated(file, reading, *size);
    if (cloud == CloudFileClass::placeholder || cloud == CloudFileClass::unknownAllocation)
        return skip(ImportSkipReason::onlineOnlyPlaceholder);

    // Everything below reads the one descriptor opened here (or a duplicate of the caller's).
    const platform::ContentFile content = descriptor
                                              ? platform::ContentFile::adopt(::fcntl(*descriptor, F_DUPFD_CLOEXEC, 0))
                                              : platform::ContentFile::open(reading);
    if (!content.ok()) {
        // A descriptor handed in that cannot be examined tells nothing of the file: no identity.
        if (descriptor && content.error() != 0)
            return skip(ImportSkipReason::unreadable);
        return refuseContent(file, reading, content);
    }
    // Asked of the descriptor and not of the path, so size, dates and identity belong to the
    // opened file even if another file has taken over the path meanwhile.
    std::optional<FileAttributes> attributes = readAttributes(content.descriptor());
    if (!attributes) {
        platform::Logger(std::string(platform::kAppLogSubsystem), "Scan")
            .notice("Failed to get file attributes for " + platform::escapedPathText(file));
        return skip(reasonAfterFailure(file));
    }
    const StillPreRead identity = identityOf(*attributes);

    const std::string extension = lowerExtension(file);
    // Held in a local because it is used twice: if the switch changed during the read,
    // captureDateWasRead could otherwise contradict the branch taken here.
    const bool skipMetadata = metadataSwitch.isSet();
    std::optional<platform::PropertyDictionary> properties;
    if (skipMetadata) {
        // In this mode no properties are read that could reveal an unreadable file, so an empty
        // one is caught by its size. For the rest, the empty dictionary lets the code below run
        // unchanged.
        if (attributes->size == 0)
            return skip(reasonAfterFailure(file), identity);
        properties.emplace();
    } else if (extension == "tif" || extension == "tiff") {
        // No result is not a failure: `properties` stays empty and the metadata reader below gets
        // its turn.
        properties = TIFFHeaderReader::properties(content.descriptor());
    }
    if (!properties) {
        // The reader is given the path `file`, not the descriptor or the other path. Volume and
        // file number are what can tie the two together, so without them the photo is skipped
        // before the facts of two files could be mixed.
        if (readingFrom && (!attributes->volume || !attributes->fileID))
            return skip(ImportSkipReason::unreadable);
        const ExpectedFileAttributes expected{.systemNumber = attributes->volume,
                                              .systemFileNumber = attributes->fileID,
                                              .size = int64_t(attributes->size),
                                              .modificationDate = attributes->modified};
        MetadataReadOutcome outcome = reader.readProperties(file, expected);
        switch (outcome.kind) {
        case MetadataReadOutcome::Kind::properties:
            properties = std::move(outcome.properties);
            break;
        case MetadataReadOutcome::Kind::failed:
            // This is a result of its own and not a skip: the reader's failure is handed on to the
            // caller, with no skip reason and no identity. An unreadable outcome below becomes an
            // ordinary skip with both.
            return {.kind = ExtractResult::Kind::metadataFailed, .failure = std::move(outcome.failure)};
        case MetadataReadOutcome::Kind::unreadable:
            platform::Logger(std::string(platform::kAppLogSubsystem), "Scan")
                .notice("Failed to read metadata for " + platform::escapedPathText(file));
            return skip(reasonAfterFailure(file), identity,
                        outcome.reason.empty() ? std::string()
                                               : "Could not read \"" + platform::escapedPathText(file) + "\": " +
                                                     outcome.reason + ".");
        }
    }

    const PhotoLabelValues values = PhotoLabelValues::fromProperties(*properties);
    // Size and dates come from the descriptor's attributes, name and extension from `file`. A
    // missing extension is stored as no value, not as an empty string. captureDateWasRead
    // separates a photo found to have no capture date from one whose metadata was not read.
    ImageMetadata facts{.filePath = file,
                        .fileSize = attributes->size,
                        .fileName = lastComponent(file),
                        .fileExtension = extension.empty() ? std::nullopt : std::optional<std::string>(extension),
                        .createdTimestamp = wholeSecondsSince1970(attributes->created),
                        .modifiedTimestamp = wholeSecondsSince1970(attributes->modified),
                        .cameraMake = values.cameraMake,
                        .cameraModel = values.cameraModel,
                        .lensModel = values.lensModel,
                        .focalLength = values.focalLength,
                        .aperture = values.aperture,
                        .shutterSpeed = values.shutterSpeed,
                        .iso = values.iso,
                        .captureDatetime = values.captureDatetime,
                        .pixelWidth = values.pixelWidth,
                        .pixelHeight = values.pixelHeight,
                        .colorSpace = values.colorSpace,
                        .bitDepth = values.bitDepth,
                        .gpsLatitude = values.gpsLatitude,
                        .gpsLongitude = values.gpsLongitude,
                        .gpsAltitude = values.gpsAltitude,
                        .copyright = values.copyright,
                        .creator = values.creator,
                        .description = values.description,
                        .isVideo = false,
                        .captureDateWasRead = !skipMetadata};
    return {.kind = ExtractResult::Kind::success, .facts = std::move(facts)};
}

}  // namespace ovelmere
