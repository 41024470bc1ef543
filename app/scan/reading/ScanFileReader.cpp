/*
 * Reads one listed file and puts the answer, whichever reader gave it, into one outcome record.
 * Too long a path ends the read first; then the extension of the listed name sends the file to the
 * video branch, with its preflight, or to the still extraction. The bytes may come from another
 * path, `readingFrom`, but the outcome carries the listed one. A skip may also carry the file's
 * identity from before the read, with its time as a whole second.
 */
#include "app/scan/reading/ScanFileReader.h"

#include <cmath>

#include "app/scan/common/CloudFileClass.h"
#include "app/scan/reading/FolderListing.h"
#include "app/scan/reading/VideoMetadataRead.h"
#include "platform/log/Logger.h"

namespace ovelmere {
namespace {

// The rounded-down second, when it fits a signed 64-bit integer.
std::optional<int64_t> epochSecond(double seconds)
{
    // Rounds toward minus infinity, so -0.5 gives -1. The upper bound is exclusive because 2^63 is
    // a double but one more than the largest int64_t; a cast beyond the limits would be undefined.
    const double floor = std::floor(seconds);
    if (!std::isfinite(floor) || floor < -9223372036854775808.0 || floor >= 9223372036854775808.0)
        return std::nullopt;
    return int64_t(floor);
}

ScanRawTaskOutcome readVideo(const std::string& file, const std::optional<std::string>& readingFrom)
{
    const VideoPreflightOutcome preflight = checkVideoPreflight(readingFrom.value_or(file));
    switch (preflight.kind) {
    case VideoPreflightOutcome::Kind::skipUnreadable: {
        ScanRawTaskOutcome task{.path = file, .outcome = ScanRawOutcome::skipped(preflight.reason, preflight.detail)};
        // A file the preflight could say why of is remembered as it stands.
        if (!preflight.detail.empty())
            if (const std::optional<int64_t> second = epochSecond(preflight.facts.modificationDate))
                task.preRead = UnreadableFileMemory::PreReadIdentity{.size = preflight.facts.fileSize,
                                                                     .modifiedEpoch = *second};
        return task;
    }
    case VideoPreflightOutcome::Kind::skipPlaceholder:
        return {.path = file, .outcome = ScanRawOutcome::skipped(ImportSkipReason::onlineOnlyPlaceholder)};
    case VideoPreflightOutcome::Kind::proceed:
        break;
    }
    // The preflight's facts were taken before this read, so a skip remembers the file as it was
    // then. Here the identity is kept even when the skip has no detail, unlike in the preflight's
    // own refusal above.
    ScanRawTaskOutcome task{.path = file, .outcome = readVideoMetadata(file, readingFrom, preflight.facts)};
    if (task.outcome.kind == ScanRawOutcome::Kind::skipped) {
        if (const std::optional<int64_t> second = epochSecond(preflight.facts.modificationDate))
            task.preRead = UnreadableFileMemory::PreReadIdentity{.size = preflight.facts.fileSize, .modifiedEpoch = *second};
    }
    return task;
}

}  // namespace

ScanRawTaskOutcome readScanFile(ImageMetadataReader& reader, const MetadataSwitch& metadataSwitch,
                                const std::string& file, const std::optional<std::string>& readingFrom,
                                std::optional<int> descriptor)
{
    // Said for what it is: no stat answers for such a path, which the cloud gates would take
    // for a file whose bytes are elsewhere.
    if (pathIsTooLongToOpen(readingFrom.value_or(file))) {
        const std::string detail = pathTooLongDetail(file);
        platform::Logger(std::string(platform::kAppLogSubsystem), "Scan").notice(detail);
        return {.path = file, .outcome = ScanRawOutcome::skipped(ImportSkipReason::unreadable, detail)};
    }
    // Decided by the listed name, not by `readingFrom`. The video branch gets no descriptor and
    // works from the paths.
    if (isVideoExtension(lowerExtension(file)))
        return readVideo(file, readingFrom);
    ExtractResult result = extractFileFacts(reader, metadataSwitch, file, readingFrom, descriptor);
    switch (result.kind) {
    case ExtractResult::Kind::success:
        return {.path = file, .outcome = {.kind = ScanRawOutcome::Kind::still, .facts = std::move(result.facts)}};
    case ExtractResult::Kind::metadataFailed:
        return {.path = file,
                .outcome = {.kind = ScanRawOutcome::Kind::metadataFailed, .failure = std::move(result.failure)}};
    case ExtractResult::Kind::skip:
        break;
    }
    ScanRawTaskOutcome task{.path = file, .outcome = ScanRawOutcome::skipped(result.reason, std::move(result.detail))};
    // A time that is not finite or does not fit leaves the identity out, but the file is still
    // skipped with its reason.
    if (result.preRead) {
        if (const std::optional<int64_t> second = epochSecond(result.preRead->modified))
            task.preRead = UnreadableFileMemory::PreReadIdentity{.volume = result.preRead->volume, .fileID = result.preRead->fileID,
                                           .size = result.preRead->size, .modifiedEpoch = *second};
    }
    return task;
}

}  // namespace ovelmere
