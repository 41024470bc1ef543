/*
 * Reads the catalogue facts of one video in two steps. checkVideoPreflight looks only at the
 * directory entry and its cloud class and decides whether the content may be opened;
 * readVideoMetadata then opens it, has the platform reader extract the facts and passes them to
 * videoOutcomeFromFacts. That last function touches no file and turns raw values into a record,
 * leaving out what makes no sense and flagging what could not be stored as read. The size and
 * dates in the record are those of the preflight.
 */
#include "app/scan/reading/VideoMetadataRead.h"

#include <cmath>
#include <cstdio>
#include <limits>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>

#include "app/scan/common/CloudFileClass.h"
#include "app/scan/reading/FolderListing.h"
#include "app/scan/reading/StillFileExtraction.h"
#include "platform/files/ContentFile.h"
#include "platform/files/PathText.h"
#include "platform/log/Logger.h"
#include "platform/video/VideoValueRules.h"

namespace ovelmere {
namespace {

double secondsOf(const statx_timestamp& time)
{
    return double(time.tv_sec) + double(time.tv_nsec) / 1e9;
}

// Truncated toward zero when the value fits the integer type; nothing otherwise.
template <typename Integer>
std::optional<Integer> truncatedInto(double value)
{
    if (!std::isfinite(value))
        return std::nullopt;
    const double whole = std::trunc(value);
    // The upper limit is written as the negated minimum because that is a power of two and exact
    // as a double, while the largest int64_t is not. For int32_t, 2147483647.9 is cut to
    // 2147483647 and accepted, and 2147483648 is rejected.
    if (whole < double(std::numeric_limits<Integer>::min()) || whole >= -double(std::numeric_limits<Integer>::min()))
        return std::nullopt;
    return Integer(whole);
}

std::optional<uint32_t> pixelCount(std::optional<double> value)
{
    if (!value || !std::isfinite(*value))
        return std::nullopt;
    // The sign is dropped, so a width of -1920 counts as 1920. The limit is tested after rounding,
    // as 4294967295.5 only then reaches 4294967296, which uint32_t cannot hold.
    const double rounded = std::round(std::fabs(*value));
    if (rounded >= 4294967296.0)
        return std::nullopt;
    return uint32_t(rounded);
}

std::string lastComponent(const std::string& path)
{
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// A read that could not go on: one line saying why, and the file (the one that names the
// record, not the one read from) classified for the cloud. `detail` is kept for an
// unreadable file's report.
ScanRawOutcome failedRead(const std::string& file, const std::string& why, std::string detail = {})
{
    platform::Logger(std::string(platform::kAppLogSubsystem), "Scan")
        .notice("AVFoundation failed to read " + platform::escapedPathText(file) + ": " + why);
    // Only a placeholder turns the failure into an online-only skip, and the detail is then
    // dropped. The remaining classes, unknown allocation included, are reported as unreadable.
    if (classifyCloudFile(file) == CloudFileClass::placeholder)
        return ScanRawOutcome::skipped(ImportSkipReason::onlineOnlyPlaceholder);
    return ScanRawOutcome::skipped(ImportSkipReason::unreadable, std::move(detail));
}

}  // namespace

// Works on the path alone and opens nothing, so a placeholder is turned away before its content is
// asked for. Only `proceed` leads on to reading; the facts returned with it are meant for
// readVideoMetadata.
VideoPreflightOutcome checkVideoPreflight(const std::string& file)
{
    struct statx status{};
    // The entry itself, never a link's target: a link is refused when the content is opened.
    const bool complete = ::statx(AT_FDCWD, file.c_str(), AT_SYMLINK_NOFOLLOW, STATX_SIZE | STATX_MTIME | STATX_BTIME,
                                  &status) == 0 &&
                          (status.stx_mask & STATX_SIZE) && (status.stx_mask & STATX_MTIME);
    const CloudFileClass cloud = classifyCloudFile(file);
    // Without size and modification time there are no facts to hand on, so this outcome carries
    // just a reason.
    if (!complete) {
        platform::Logger(std::string(platform::kAppLogSubsystem), "Scan")
            .notice("Failed to get file attributes for " + platform::escapedPathText(file));
        return {.kind = VideoPreflightOutcome::Kind::skipUnreadable,
                .reason = cloud == CloudFileClass::placeholder ? ImportSkipReason::onlineOnlyPlaceholder
                                                               : ImportSkipReason::unreadable};
    }
    const double modified = secondsOf(status.stx_mtime);
    // Where the file system keeps no birth time, the modification time stands in.
    const double created = (status.stx_mask & STATX_BTIME) ? secondsOf(status.stx_btime) : modified;
    const VideoPreflightFacts facts{.fileSize = status.stx_size, .creationDate = created, .modificationDate = modified};
    // Tested before the general placeholder case, which would otherwise claim a local file that
    // has a size but no allocated blocks. Here the facts and a detail go along with the outcome.
    if (cloud == CloudFileClass::placeholder)
        if (const std::optional<int64_t> size = unallocatedLocalFileSize(file)) {
            const std::string detail = unallocatedFileDetail(file, *size);
            platform::Logger(std::string(platform::kAppLogSubsystem), "Scan").notice(detail);
            return {.kind = VideoPreflightOutcome::Kind::skipUnreadable, .facts = facts, .detail = detail};
        }
    if (cloud == CloudFileClass::placeholder || cloud == CloudFileClass::unknownAllocation)
        return {.kind = VideoPreflightOutcome::Kind::skipPlaceholder};
    return {.kind = VideoPreflightOutcome::Kind::proceed, .facts = facts};
}

// Substitution flags are combined with OR, so one record can report several. A missing or
// meaningless value is left unset without a flag; a flag stands for a value that was there but did
// not fit, or for a rotation that could not be read.
ScanRawOutcome videoOutcomeFromFacts(const std::string& file, const VideoPreflightFacts& preflight,
                                     const platform::VideoFacts& facts)
{
    const std::string extension = lowerExtension(file);
    VideoMetadataSubstitutions substitutions;
    ImageMetadata record{.filePath = file,
                         .fileSize = preflight.fileSize,
                         .fileName = lastComponent(file),
                         .fileExtension = extension,
                         .createdTimestamp = wholeSecondsSince1970(preflight.creationDate),
                         .modifiedTimestamp = wholeSecondsSince1970(preflight.modificationDate),
                         .captureDatetime = facts.captureDate,
                         .isVideo = true,
                         .videoKind = platform::videoKind(extension),
                         .livePhotoId = facts.contentIdentifier,
                         .captureDateWasRead = facts.captureDateWasRead};
    // A zero, negative, infinite or NaN duration leaves the field unset; NaN already fails the
    // comparison with 0.
    if (facts.durationSeconds && *facts.durationSeconds > 0 && std::isfinite(*facts.durationSeconds))
        record.durationSeconds = facts.durationSeconds;
    if (facts.locationText) {
        // Text that does not parse leaves the coordinates unset and the rest of the record
        // unaffected.
        if (const std::optional<platform::Iso6709Place> place = platform::parseIso6709(*facts.locationText)) {
            record.gpsLatitude = place->latitude;
            record.gpsLongitude = place->longitude;
            record.gpsAltitude = place->altitude;
        }
    }
    // Without a video track none of these fields is filled, and the rotation is not flagged
    // either.
    if (facts.hasVideoTrack) {
        record.pixelWidth = pixelCount(facts.naturalWidth);
        record.pixelHeight = pixelCount(facts.naturalHeight);
        if (facts.nominalFrameRate && *facts.nominalFrameRate > 0 && std::isfinite(*facts.nominalFrameRate))
            record.frameRate = double(*facts.nominalFrameRate);
        if (facts.videoDataRate && *facts.videoDataRate > 0 && std::isfinite(*facts.videoDataRate)) {
            // The fraction is cut off, so a positive rate below 1 is stored as 0 and not flagged.
            // Only a rate too large for int64_t comes back empty and sets the flag.
            record.videoBitrate = truncatedInto<int64_t>(*facts.videoDataRate);
            if (!record.videoBitrate)
                substitutions.rawValue |= VideoMetadataSubstitutions::bitrate;
        }
        const std::optional<int32_t> rotation = platform::readableVideoRotation(facts.transformA, facts.transformB);
        // An unreadable transform is stored as 0, the same as no rotation, and the flag below is
        // what tells the two apart.
        record.rotation = rotation.value_or(0);
        if (!rotation)
            substitutions.rawValue |= VideoMetadataSubstitutions::rotation;
        record.videoCodec = facts.videoCodec;
        record.bitDepth = facts.bitDepth;
        record.colorPrimaries = facts.colorPrimaries;
        record.colorTransfer = facts.colorTransfer;
        record.colorMatrix = facts.colorMatrix;
        record.colorRange = facts.colorRange;
        record.dvProfile = facts.dvProfile;
    }
    record.hasAudio = facts.hasAudioTrack;
    if (facts.hasAudioTrack) {
        record.audioCodec = facts.audioCodec;
        // A count that is missing, zero or negative is simply not there; one too large to
        // store is a substitution.
        if (facts.audioChannels && *facts.audioChannels > 0) {
            // The largest count stored is 2147483647, the top of int32_t; one more sets the flag
            // and leaves the field unset, so the cast below cannot overflow.
            if (*facts.audioChannels >= 2147483648LL)
                substitutions.rawValue |= VideoMetadataSubstitutions::audioChannels;
            else
                record.audioChannels = int32_t(*facts.audioChannels);
        }
        if (facts.audioSampleRate && *facts.audioSampleRate > 0) {
            // A rate of 44100.7 is stored as 44100, while 2147483648 or more gives no value and
            // sets the flag.
            record.audioSampleRate = truncatedInto<int32_t>(*facts.audioSampleRate);
            if (!record.audioSampleRate)
                substitutions.rawValue |= VideoMetadataSubstitutions::audioSampleRate;
        }
        if (facts.audioDataRate && *facts.audioDataRate > 0 && std::isfinite(*facts.audioDataRate)) {
            record.audioBitrate = truncatedInto<int64_t>(*facts.audioDataRate);
            if (!record.audioBitrate)
                substitutions.rawValue |= VideoMetadataSubstitutions::audioBitrate;
        }
    }
    return {.kind = ScanRawOutcome::Kind::video, .facts = std::move(record), .substitutions = substitutions};
}

// Call this after a preflight that said to proceed, and pass its facts: size and dates are not
// taken again from the opened file.
ScanRawOutcome readVideoMetadata(const std::string& file, const std::optional<std::string>& readingFrom,
                                 const VideoPreflightFacts& preflight)
{
    // When the bytes come from another path, `file` must still carry a video extension, because
    // the extension and video kind of the record are derived from it.
    if (readingFrom && !isVideoExtension(lowerExtension(file)))
        return ScanRawOutcome::skipped(ImportSkipReason::unreadable);
    const std::string& reading = readingFrom.value_or(file);
    const platform::ContentFile content = platform::ContentFile::open(reading);
    if (!content.ok()) {
        const std::string detail = "Could not read \"" + platform::escapedPathText(file) + "\": " + content.failure() + ".";
        return failedRead(file, content.failure(), detail);
    }
    // The content is read through the descriptor, but the name passed along is that of `file`, so
    // an alternate reading path does not show in it.
    const platform::VideoFactsResult read = platform::readVideoFacts(content.descriptor(), lastComponent(file));
    if (read.error)
        return failedRead(file, *read.error);
    return videoOutcomeFromFacts(file, preflight, read.facts);
}

}  // namespace ovelmere
