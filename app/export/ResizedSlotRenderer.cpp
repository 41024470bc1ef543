#include "app/export/ResizedSlotRenderer.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <system_error>

#include "app/export/SourceMetadata.h"
#include "app/export/SourceSkips.h"
#include "app/export/StagedWrite.h"
#include "app/gallery/common/ImageHelpers.h"
#include "platform/imageio/ImagePropertyKeys.h"
#include "platform/imageio/ImageSource.h"
#include "platform/imageio/ImageWriter.h"
#include "platform/imageio/RawDecoder.h"

namespace ovelmere::ResizedSlotRenderer {

namespace fs = std::filesystem;
using platform::PropertyDictionary;

namespace {

constexpr int kLargestDNGSide = 65500;

bool readable(const fs::path& path)
{
    return ::access(path.c_str(), R_OK) == 0;
}

std::optional<std::string> stringAt(const PropertyDictionary& group, const char* key)
{
    const auto found = group.find(key);
    if (found == group.end() || !found->second.string())
        return std::nullopt;
    return *found->second.string();
}

std::optional<double> numberAt(const PropertyDictionary& group, const char* key)
{
    const auto found = group.find(key);
    if (found == group.end())
        return std::nullopt;
    if (const platform::PropertyArray* list = found->second.array())
        return list->empty() ? std::nullopt : list->front().real();
    return found->second.real();
}

std::optional<RenderFailure> folderFailure(const fs::path& destination)
{
    std::error_code error;
    fs::create_directories(destination.parent_path(), error);
    if (!error)
        return std::nullopt;
    return RenderFailure{FailureReason::destinationError,
                         "the destination folder could not be created (" + error.message() + ")."};
}

// Maps a staged write to the slot's failure, counting the writes that went beside the destination.
std::optional<RenderFailure> renderFailure(const StagedWrite::Outcome& outcome, const fs::path& destination,
                                           const std::optional<RenderFailure>& bodyFailure, ResizedWriteTally& tally)
{
    if (!outcome.stagedWriteUsed)
        ++tally.stagingUnavailable;
    switch (outcome.result) {
    case StagedWrite::Result::written:
        return std::nullopt;
    case StagedWrite::Result::destinationOccupied:
        return RenderFailure{FailureReason::destinationOccupied,
                             "a file already exists at '" + destination.string() + "'. Nothing was overwritten."};
    case StagedWrite::Result::failed:
        break;
    }
    if (bodyFailure)
        return bodyFailure;
    return RenderFailure{FailureReason::destinationError,
                         outcome.error ? outcome.error->description : std::string("the file could not be written.")};
}

// The decoded picture at long edge `edge` (0: full size), upright as stored.
std::optional<platform::RasterImage> decodeAt(const fs::path& source, int edge, bool raw)
{
    if (raw && edge > 0) {
        const platform::EmbeddedPreviewResult preview = platform::rawEmbeddedPreview(source);
        if (preview.preview && std::max(preview.preview->width, preview.preview->height) >= edge) {
            platform::DecodeOptions options;
            options.maxPixelSize = edge;
            if (!preview.preview->jpegData.empty()) {
                platform::DecodeResult decoded = platform::decodeImageData(preview.preview->jpegData, options);
                if (decoded.ok())
                    return std::move(decoded.image);
            }
        }
    }
    if (raw) {
        platform::DecodeResult decoded = platform::decodeRaw(source, platform::PixelType::uint16);
        if (!decoded.ok())
            return std::nullopt;
        platform::RasterImage image = std::move(*decoded.image);
        const int longEdge = std::max(image.width, image.height);
        if (edge > 0 && longEdge > edge) {
            const double scale = static_cast<double>(edge) / longEdge;
            image = platform::resizeLanczos(image, std::max(1, static_cast<int>(std::lround(image.width * scale))),
                                            std::max(1, static_cast<int>(std::lround(image.height * scale))));
        }
        return image;
    }
    platform::DecodeOptions options;
    options.maxPixelSize = edge;
    platform::DecodeResult decoded = platform::decodeImage(source, options);
    if (!decoded.ok())
        return std::nullopt;
    return std::move(decoded.image);
}

}  // namespace

DNGExif linearDNGExif(const platform::ExifPropertyGroups& source, bool stripGPS)
{
    DNGExif exif;
    exif.make = stringAt(source.tiff, platform::kImagePropertyTIFFMake);
    exif.model = stringAt(source.tiff, platform::kImagePropertyTIFFModel);
    exif.artist = stringAt(source.tiff, platform::kImagePropertyTIFFArtist);
    exif.copyright = stringAt(source.tiff, platform::kImagePropertyTIFFCopyright);
    exif.lensModel = stringAt(source.exif, platform::kImagePropertyExifLensModel);
    exif.dateTimeOriginal = stringAt(source.exif, platform::kImagePropertyExifDateTimeOriginal);
    exif.iso = numberAt(source.exif, platform::kImagePropertyExifISOSpeedRatings);
    exif.exposureTime = numberAt(source.exif, platform::kImagePropertyExifExposureTime);
    exif.fNumber = numberAt(source.exif, platform::kImagePropertyExifFNumber);
    exif.focalLength = numberAt(source.exif, platform::kImagePropertyExifFocalLength);
    if (!exif.focalLength)
        exif.focalLength = numberAt(source.exif, "FocalLenIn35mmFilm");
    if (stripGPS)
        return exif;
    const std::optional<double> latitude = numberAt(source.gps, platform::kImagePropertyGPSLatitude);
    const std::optional<double> longitude = numberAt(source.gps, platform::kImagePropertyGPSLongitude);
    if (!latitude || !longitude)
        return exif;
    auto upper = [](std::optional<std::string> text, const char* fallback) {
        std::string value = text.value_or(fallback);
        std::transform(value.begin(), value.end(), value.begin(), [](unsigned char c) { return std::toupper(c); });
        return value;
    };
    exif.gpsLatitude = upper(stringAt(source.gps, platform::kImagePropertyGPSLatitudeRef), "N") == "S" ? -*latitude
                                                                                                    : *latitude;
    exif.gpsLongitude = upper(stringAt(source.gps, platform::kImagePropertyGPSLongitudeRef), "E") == "W" ? -*longitude
                                                                                                       : *longitude;
    if (const std::optional<double> altitude = numberAt(source.gps, platform::kImagePropertyGPSAltitude)) {
        const std::optional<double> reference = numberAt(source.gps, platform::kImagePropertyGPSAltitudeRef);
        const int64_t ref = reference ? static_cast<int64_t>(*reference) : 0;
        exif.gpsAltitude = (ref == 1 || ref == 3) ? -*altitude : *altitude;
    }
    return exif;
}

std::optional<RenderFailure> renderImage(const fs::path& source, int32_t rotation, const ResizedExportSpec& spec,
                                         const fs::path& destination, ResizedWriteTally& tally)
{
    const bool raw = isRawExtension(source);
    const platform::ImageInfoResult info = platform::readImageInfo(source);
    if (!raw && info.failure == platform::DecodeFailure::unreadable && !fs::exists(source))
        return RenderFailure{FailureReason::unreadableSource, "the file could not be opened."};
    const int longEdge = info.info ? std::max(info.info->uprightWidth(), info.info->uprightHeight()) : 0;
    int edge = 0;
    if (!spec.targetLongEdge) {
        if (longEdge < 1 && !raw)
            return RenderFailure{FailureReason::unreadableSource, "the image dimensions could not be read."};
        edge = 0;
    } else {
        const auto target = static_cast<int>(std::min<int64_t>(*spec.targetLongEdge, INT32_MAX));
        edge = longEdge > 0 ? std::min(longEdge, target) : target;
    }
    std::optional<platform::RasterImage> image = decodeAt(source, edge, raw);
    if (!image)
        return RenderFailure{FailureReason::unreadableSource,
                             readable(source) ? "the image could not be decoded." : "the file could not be read."};
    if (rotation != 0)
        if (std::optional<platform::RasterImage> turned = rotatedImage(*image, rotation))
            image = std::move(turned);

    platform::ImageWriteOptions options;
    options.format = spec.format == ResizedExportFormat::tiff ? platform::ImageFileFormat::tiff
                                                               : platform::ImageFileFormat::jpeg;
    options.quality = std::clamp(static_cast<int>(std::lround(spec.quality * 100)), 1, 100);
    options.tiffLzw = true;
    options.orientation = 1;
    options.metadata.source = source;
    options.metadata.copyGps = !spec.stripGPS;
    if (spec.stripAllMetadata) {
        options.metadata.copyCameraTags = false;
        options.metadata.copyExif = false;
        options.metadata.copyGps = false;
        options.metadata.copyIptc = false;
    }
    if (auto failure = folderFailure(destination))
        return failure;
    std::optional<RenderFailure> bodyFailure;
    const StagedWrite::Outcome outcome =
        StagedWrite::write(destination, false, [&](const fs::path& file) -> std::optional<FileWriteError> {
            const platform::ImageWriteStatus written = platform::writeImage(*image, file, options);
            if (written.ok())
                return std::nullopt;
            bodyFailure = RenderFailure{FailureReason::destinationError, "the encode could not be completed."};
            return FileWriteError{.code = EIO, .readSide = false, .description = written.error};
        });
    return renderFailure(outcome, destination, bodyFailure, tally);
}

std::optional<RenderFailure> renderLinearDNG(const fs::path& source, int32_t rotation, const ResizedExportSpec& spec,
                                             const fs::path& destination, ResizedWriteTally& tally)
{
    if (!isRawExtension(source))
        return RenderFailure{FailureReason::unreadableSource, "DNG conversion needs a RAW source."};
    platform::DecodeResult decoded =
        platform::decodeRaw(source, platform::PixelType::uint16, platform::ColorEncoding::linearSrgb);
    if (!decoded.ok()) {
        if (!readable(source))
            return RenderFailure{FailureReason::unreadableSource, "the file could not be read."};
        if (decoded.failure == platform::DecodeFailure::decodeFailed)
            return RenderFailure{FailureReason::unreadableSource,
                                 "the RAW file could not be read — it may be truncated or damaged."};
        return RenderFailure{FailureReason::unreadableSource, "the RAW file could not be decoded."};
    }
    platform::RasterImage image = std::move(*decoded.image);
    if (rotation == 90 || rotation == 180 || rotation == 270)
        if (std::optional<platform::RasterImage> turned = rotatedImage(image, rotation))
            image = std::move(*turned);
    if (image.width < 1 || image.height < 1 || image.width >= kLargestDNGSide || image.height >= kLargestDNGSide)
        return RenderFailure{FailureReason::unreadableSource, "the decoded RAW has unusable dimensions."};
    DNGExif exif;
    if (!spec.stripAllMetadata)
        if (const std::optional<platform::ExifPropertyGroups> groups = readSourceMetadata(source))
            exif = linearDNGExif(*groups, spec.stripGPS);
    exif.pixelsPerInch = platform::readPixelsPerInch(source);
    if (auto failure = folderFailure(destination))
        return failure;
    std::optional<RenderFailure> bodyFailure;
    const StagedWrite::Outcome outcome =
        StagedWrite::write(destination, false, [&](const fs::path& file) -> std::optional<FileWriteError> {
            const std::optional<std::string> error = DNGWriter::writeLinearDNG(
                image.bytes.data(), static_cast<int64_t>(image.bytes.size()), image.width, image.height,
                static_cast<int64_t>(image.rowBytes()), 4, exif,
                {.neutralIdentity = spec.stripAllMetadata, .finishedPicture = false}, file);
            if (!error)
                return std::nullopt;
            bodyFailure = RenderFailure{FailureReason::destinationError, *error};
            return FileWriteError{.code = EIO, .readSide = false, .description = *error};
        });
    return renderFailure(outcome, destination, bodyFailure, tally);
}

SlotOutcome renderSlot(const CopyGroup& group, const fs::path& destination, const ResizedExportSpec& spec,
                       const ResizedSourceFacts& sources, ResizedWriteTally& tally)
{
    if (group.destinationRelativePaths.empty())
        return {.kind = SlotOutcome::Kind::failed,
                .intendedPath = group.candidates.empty() ? std::string() : group.candidates.front(),
                .reason = FailureReason::unknown,
                .message = "Malformed export plan: a group had no destination slot."};
    const std::string& relative = group.destinationRelativePaths.front();
    const fs::path target = destination / relative;
    if (group.candidates.empty())
        return {.kind = SlotOutcome::Kind::failed,
                .reason = FailureReason::unknown,
                .message = "No readable source for '" + relative + "'."};
    SlotOutcome remembered;
    bool rendered = false;
    for (size_t index = 0; index < group.candidates.size(); ++index) {
        const fs::path source = group.candidates[index];
        // Reading a placeholder would download it; a zero-byte or unknown file has nothing to render.
        if (isSkippedSource(classifyCloudFile(source.string())))
            continue;
        rendered = true;
        const auto facts = sources.find(source.string());
        const int32_t rotation = facts == sources.end() ? 0 : facts->second.rotation;
        const std::optional<RenderFailure> failure = spec.format == ResizedExportFormat::dng
                                                         ? renderLinearDNG(source, rotation, spec, target, tally)
                                                         : renderImage(source, rotation, spec, target, tally);
        if (!failure)
            return {.kind = SlotOutcome::Kind::exported};
        const std::string message = "Failed to export '" + source.filename().string() + "': " + failure->message;
        if (failure->reason == FailureReason::destinationOccupied)
            return {.kind = SlotOutcome::Kind::failed,
                    .intendedPath = source.string(),
                    .reason = failure->reason,
                    .message = message,
                    .destinationPath = target.string()};
        remembered = {.kind = SlotOutcome::Kind::failed,
                      .intendedPath = source.string(),
                      .reason = failure->reason,
                      .message = message,
                      .detail = failure->message};
    }
    if (!rendered)
        return {.kind = SlotOutcome::Kind::onlineOnly, .intendedPath = group.candidates.front()};
    return remembered;
}

}  // namespace ovelmere::ResizedSlotRenderer
