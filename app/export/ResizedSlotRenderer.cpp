/*
 * Turns one planned slot into one file. renderSlot tries the group's candidates in order and, by
 * the format, sends each to renderImage or renderLinearDNG, until one succeeds or the destination
 * proves occupied. Both decode and turn the picture in memory, create the destination folder, and
 * then have StagedWrite call back with the path to write to. Failures travel as optional
 * RenderFailure values, where an empty one means success. Slots run on several threads at once and
 * share the write tally, while pictures and options are local to each call.
 */
#include "app/export/ResizedSlotRenderer.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <system_error>
#include <vector>

#include <libraw/libraw.h>

#include "app/export/SourceMetadata.h"
#include "app/export/SourceSkips.h"
#include "app/export/StagedWrite.h"
#include "app/gallery/common/ImageHelpers.h"
#include "platform/imageio/ColorManagement.h"
#include "platform/imageio/ImagePropertyKeys.h"
#include "platform/imageio/ImageSource.h"
#include "platform/imageio/ImageWriter.h"
#include "platform/imageio/RawDecoder.h"

namespace ovelmere::ResizedSlotRenderer {

namespace fs = std::filesystem;
using platform::PropertyDictionary;

namespace {

constexpr int kLargestDNGSide = 65500;

// Asked after a decode has failed, to choose between "could not be read" and "could not be
// decoded".
bool readable(const fs::path& path)
{
    return ::access(path.c_str(), R_OK) == 0;
}

std::optional<std::string> stringAt(const PropertyDictionary& group, const char* key)
{
    // A missing key and a value that is not text give the same empty result, so callers need not
    // tell them apart.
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
    // Some EXIF numbers, such as the ISO, may be stored as a list. The first entry counts: {400,
    // 800} gives 400, and an empty list gives nothing.
    if (const platform::PropertyArray* list = found->second.array())
        return list->empty() ? std::nullopt : list->front().real();
    return found->second.real();
}

std::optional<RenderFailure> folderFailure(const fs::path& destination)
{
    std::error_code error;
    // A folder that already exists is no error here, so slots that share a date folder can each
    // make this call.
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
    // Counted before the result is looked at, so a write that failed without staging counts as
    // well.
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
    // The failure recorded by the write callback names the step that went wrong, so it goes before
    // the staged write's own error.
    if (bodyFailure)
        return bodyFailure;
    return RenderFailure{FailureReason::destinationError,
                         outcome.error ? outcome.error->description : std::string("the file could not be written.")};
}

// A RAW file's picture as its header states it: the size as stored, and the EXIF orientation
// (1…8) that turns it upright. Reads the header only.
struct RawFrame {
    int width = 0;
    int height = 0;
    int orientation = 1;
};

std::optional<RawFrame> rawFrame(const fs::path& source)
{
    // The LibRaw object is large, so it is kept on the heap and off the worker's stack.
    auto raw = std::make_unique<LibRaw>(LIBRAW_OPIONS_NO_MEMERR_CALLBACK | LIBRAW_OPIONS_NO_DATAERR_CALLBACK);
    // Without a frame the caller goes on with an unknown size and orientation 1; the decode then
    // settles whether the file is usable.
    if (raw->open_file(source.c_str()) != LIBRAW_SUCCESS)
        return std::nullopt;
    // LibRaw's flip code back to the EXIF orientation it was read from (1→0, 2→1, 3→3, 4→2, 5→4, 6→6, 7→7, 8→5).
    static constexpr int kOrientationOfFlip[8] = {1, 2, 4, 3, 5, 8, 6, 7};
    const libraw_image_sizes_t& sizes = raw->imgdata.sizes;
    // The mask keeps the table index within 0…7 for any flip value. Flip 5, for example, gives
    // orientation 8, a quarter turn to the left.
    return RawFrame{.width = sizes.width, .height = sizes.height, .orientation = kOrientationOfFlip[sizes.flip & 7]};
}

// The image as shown under EXIF orientation `orientation`: 2…8 turn or mirror it, others leave it.
platform::RasterImage orientedImage(platform::RasterImage image, int orientation)
{
    if (orientation < 2 || orientation > 8 || image.empty())
        return image;
    const int width = image.width, height = image.height;
    // Orientations 5…8 exchange the sides: 6000 × 4000 becomes 4000 × 6000.
    const bool swapped = orientation >= 5;
    platform::RasterImage turned = platform::RasterImage::make(swapped ? height : width, swapped ? width : height,
                                                               image.pixelType, image.encoding);
    const size_t pixelBytes = image.bytesPerPixel();
    for (int y = 0; y < turned.height; ++y) {
        for (int x = 0; x < turned.width; ++x) {
            // The loop runs over the target and looks up where each pixel comes from, so every
            // target pixel is written once. With orientation 6 and a 6000 × 4000 source, target
            // (0, 0) reads source (0, 3999): the bottom left corner moves to the top left, a
            // quarter turn to the right.
            int fromX = x, fromY = y;
            switch (orientation) {
            case 2: fromX = width - 1 - x; break;
            case 3: fromX = width - 1 - x, fromY = height - 1 - y; break;
            case 4: fromY = height - 1 - y; break;
            case 5: fromX = y, fromY = x; break;
            case 6: fromX = y, fromY = height - 1 - x; break;
            case 7: fromX = width - 1 - y, fromY = height - 1 - x; break;
            case 8: fromX = width - 1 - y, fromY = x; break;
            }
            // Each image uses its own row length, since the two differ once the sides are
            // exchanged. The cast makes the offset a size_t product, which a large picture would
            // overflow as an int.
            std::memcpy(turned.bytes.data() + static_cast<size_t>(y) * turned.rowBytes() + x * pixelBytes,
                        image.bytes.data() + static_cast<size_t>(fromY) * image.rowBytes() + fromX * pixelBytes,
                        pixelBytes);
        }
    }
    return turned;
}

// A decoded picture and the ICC profile of the colours its pixels are coded in (empty: sRGB).
struct DecodedPicture {
    platform::RasterImage image{};
    std::vector<uint8_t> iccProfile{};
};

// The decoded picture at long edge `edge` (0: full size), upright as stored, in `pixelType` where
// the file is not a RAW (a RAW's development is 16-bit, its preview 8-bit). A file other than a RAW
// keeps the colours of its embedded profile; a RAW is developed, and its preview read, in sRGB.
// `rawOrientation` is the RAW file's own.
std::optional<DecodedPicture> decodeAt(const fs::path& source, int edge, bool raw, int rawOrientation,
                                       platform::PixelType pixelType)
{
    // The embedded preview is a shortcut for reduced copies, as it spares the development of the
    // RAW. A full-size copy (`edge` 0) skips it.
    if (raw && edge > 0) {
        const platform::EmbeddedPreviewResult preview = platform::rawEmbeddedPreview(source);
        // LibRaw may state no size for a JPEG preview: then the decoded preview is measured.
        const bool tooSmall = preview.preview && preview.preview->width > 0 && preview.preview->height > 0 &&
                              std::max(preview.preview->width, preview.preview->height) < edge;
        if (preview.preview && !tooSmall && !preview.preview->jpegData.empty()) {
            // The preview is stored as the sensor saw it; the RAW's orientation, not the
            // preview's own tag, turns it upright, as it does the developed picture.
            platform::DecodeOptions options;
            options.maxPixelSize = edge;
            options.applyOrientation = false;
            platform::DecodeResult decoded = platform::decodeImageData(preview.preview->jpegData, options);
            // The decoded size has the last word. A preview that fails to decode or falls short of
            // the edge is not enlarged; the RAW is developed instead.
            if (decoded.ok() && std::max(decoded.image->width, decoded.image->height) >= edge)
                return DecodedPicture{.image = orientedImage(std::move(*decoded.image), rawOrientation)};
        }
    }
    // Reached for full-size copies and whenever the preview was of no use.
    if (raw) {
        platform::DecodeResult decoded = platform::decodeRaw(source, platform::PixelType::uint16);
        if (!decoded.ok())
            return std::nullopt;
        platform::RasterImage image = std::move(*decoded.image);
        const int longEdge = std::max(image.width, image.height);
        // The picture is only ever reduced. With edge 1000, 6000 × 4000 becomes 1000 × 667; the
        // lower bound of 1 keeps the short side of a very narrow picture from rounding to 0.
        if (edge > 0 && longEdge > edge) {
            const double scale = static_cast<double>(edge) / longEdge;
            image = platform::resizeLanczos(image, std::max(1, static_cast<int>(std::lround(image.width * scale))),
                                            std::max(1, static_cast<int>(std::lround(image.height * scale))));
        }
        return DecodedPicture{.image = std::move(image)};
    }
    platform::DecodeOptions options;
    options.maxPixelSize = edge;
    options.pixelType = pixelType;
    // The pixels stay in the file's own colours, so the profile must travel with them until they
    // are converted or written.
    options.keepEmbeddedProfile = true;
    platform::DecodeResult decoded = platform::decodeImage(source, options);
    if (!decoded.ok())
        return std::nullopt;
    return DecodedPicture{.image = std::move(*decoded.image), .iccProfile = std::move(decoded.iccProfile)};
}

// A picture for a copy in sRGB: one coded in sRGB stays as it is, its depth included; any other,
// one without a profile too, becomes 8-bit sRGB. A profile that cannot be converted leaves it as it is.
void convertToSRGB(DecodedPicture& picture)
{
    // The empty profile is ruled out first: it means a picture without a profile, which has to go
    // through the conversion below.
    if (!picture.iccProfile.empty() &&
        platform::matchRgbProfileToSrgb(picture.iccProfile) == platform::RgbProfileMatch::srgb)
        return;
    platform::RasterImage converted;
    if (platform::convertToSrgb(picture.image, picture.iccProfile, platform::ColorEncoding::srgb,
                                platform::PixelType::uint8, converted)
            .ok())
        picture = {.image = std::move(converted)};
}

}  // namespace

// `file` must not exist yet: O_EXCL refuses an existing file and also a symbolic link of that
// name. The encoder then opens the path again by name.
std::optional<RenderFailure> writeImageFile(const platform::RasterImage& image, const fs::path& file,
                                            const platform::ImageWriteOptions& options)
{
    // Made here first, so that a file that cannot be made is told apart from an encode that fails.
    const int created = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (created < 0)
        return RenderFailure{FailureReason::destinationError, "the output file could not be created."};
    ::close(created);
    if (!platform::writeImage(image, file, options).ok())
        return RenderFailure{FailureReason::destinationError, "the encode could not be completed."};
    return std::nullopt;
}

// Fields the source lacks stay empty. Position fields are filled last, so that each early return
// leaves the camera fields in place.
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
    // When the real focal length is missing, the 35 mm equivalent takes its place.
    if (!exif.focalLength)
        exif.focalLength = numberAt(source.exif, "FocalLenIn35mmFilm");
    if (stripGPS)
        return exif;
    const std::optional<double> latitude = numberAt(source.gps, platform::kImagePropertyGPSLatitude);
    const std::optional<double> longitude = numberAt(source.gps, platform::kImagePropertyGPSLongitude);
    // A position needs both coordinates; without them an altitude on its own is not taken over
    // either.
    if (!latitude || !longitude)
        return exif;
    // References are compared in upper case, and a missing one counts as north or east. Latitude
    // 33.9 with "s" becomes -33.9; without a reference it stays 33.9.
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
        // A missing reference counts as 0, which leaves the sign alone. An altitude of 12 becomes
        // -12 under reference 1 or 3.
        const int64_t ref = reference ? static_cast<int64_t>(*reference) : 0;
        exif.gpsAltitude = (ref == 1 || ref == 3) ? -*altitude : *altitude;
    }
    return exif;
}

std::optional<RenderFailure> renderImage(const fs::path& source, int32_t rotation, const ResizedExportSpec& spec,
                                         const fs::path& destination, ResizedWriteTally& tally)
{
    // A RAW's size is its RAW data's: the image reader would see the small preview some RAW
    // layouts store first.
    const bool raw = isRawExtension(source);
    const std::optional<RawFrame> frame = raw ? rawFrame(source) : std::nullopt;
    const platform::ImageInfoResult info = raw ? platform::ImageInfoResult{} : platform::readImageInfo(source);
    // A missing file is reported at once. Other trouble with the header goes on to the decode,
    // unless the full size is asked for and no dimensions are known.
    if (!raw && info.failure == platform::DecodeFailure::unreadable && !fs::exists(source))
        return RenderFailure{FailureReason::unreadableSource, "the file could not be opened."};
    int longEdge = 0;
    // The frame holds the sides as stored, but a quarter turn does not change which length is the
    // longer, so no orientation is needed here.
    if (frame)
        longEdge = std::max(frame->width, frame->height);
    else if (info.info)
        longEdge = std::max(info.info->uprightWidth(), info.info->uprightHeight());
    int edge = 0;
    if (!spec.targetLongEdge) {
        // A RAW may go on without a known size, because a full-size development does not need one.
        if (longEdge < 1 && !raw)
            return RenderFailure{FailureReason::unreadableSource, "the image dimensions could not be read."};
        edge = 0;
    } else {
        // Limited to the int range before the cast, so a huge target cannot wrap to a negative
        // edge.
        const auto target = static_cast<int>(std::min<int64_t>(*spec.targetLongEdge, INT32_MAX));
        // For a target of 2000, a long edge of 6000 gives 2000 and one of 1200 stays 1200, so
        // small pictures are not enlarged. An unknown size takes the target as it is.
        edge = longEdge > 0 ? std::min(longEdge, target) : target;
    }
    // A deep source keeps its depth (written as such in a TIFF) unless it is converted to sRGB, which
    // one without a profile always is.
    const bool deep = !raw && info.info && info.info->bitsPerSample > 8 &&
                      (!spec.convertToSRGB || info.info->hasIccProfile);
    // Under conversion to sRGB, a 16-bit source with a profile is still decoded deep, because its
    // profile may turn out to be sRGB, and such a picture keeps its depth. With another profile,
    // convertToSRGB brings it down to 8 bits.
    const platform::PixelType pixelType = deep ? platform::PixelType::uint16 : platform::PixelType::uint8;
    std::optional<DecodedPicture> picture = decodeAt(source, edge, raw, frame ? frame->orientation : 1, pixelType);
    if (!picture)
        return RenderFailure{FailureReason::unreadableSource,
                             readable(source) ? "the image could not be decoded." : "the file could not be read."};
    // This is the rotation from the source facts, applied on top of the file's own orientation. A
    // turn that yields no image leaves the picture as it was.
    if (rotation != 0)
        if (std::optional<platform::RasterImage> turned = rotatedImage(picture->image, rotation))
            picture->image = std::move(*turned);
    if (spec.convertToSRGB)
        convertToSRGB(*picture);
    // Bound after the last step that changes the picture; the write callback below reads it
    // through this reference.
    const platform::RasterImage& image = picture->image;

    platform::ImageWriteOptions options;
    options.format = spec.format == ResizedExportFormat::tiff ? platform::ImageFileFormat::tiff
                                                               : platform::ImageFileFormat::jpeg;
    // 0.85 becomes 85. A quality of 0 becomes 1, and values above 1.0 stop at 100.
    options.quality = std::clamp(static_cast<int>(std::lround(spec.quality * 100)), 1, 100);
    options.tiffLzw = true;
    options.iccProfile = picture->iccProfile;  // the pixels are written in the colours they are coded in
    // The pixels are upright by now, so any other orientation tag would make viewers turn them a
    // second time.
    options.orientation = 1;
    options.metadata.source = source;
    options.metadata.copyGps = !spec.stripGPS;
    // Comes after the GPS choice above and overrides it: with all metadata stripped, GPS is left
    // out even when `stripGPS` is off.
    if (spec.stripAllMetadata) {
        options.metadata.copyCameraTags = false;
        options.metadata.copyExif = false;
        options.metadata.copyGps = false;
        options.metadata.copyIptc = false;
    }
    // Done after the decode, so a source that cannot be decoded leaves no empty folder behind.
    if (auto failure = folderFailure(destination))
        return failure;
    // The callback can return only a FileWriteError, which has no FailureReason. The full failure
    // is therefore kept here for renderFailure to pick up.
    std::optional<RenderFailure> bodyFailure;
    const StagedWrite::Outcome outcome =
        StagedWrite::write(destination, false, [&](const fs::path& file) -> std::optional<FileWriteError> {
            bodyFailure = writeImageFile(image, file, options);
            if (!bodyFailure)
                return std::nullopt;
            return FileWriteError{.code = EIO, .readSide = false, .description = bodyFailure->message};
        });
    return renderFailure(outcome, destination, bodyFailure, tally);
}

// The copy has the full size of the RAW: the spec's target edge, quality and sRGB choice play no
// part here, only its two metadata switches do.
std::optional<RenderFailure> renderLinearDNG(const fs::path& source, int32_t rotation, const ResizedExportSpec& spec,
                                             const fs::path& destination, ResizedWriteTally& tally)
{
    if (!isRawExtension(source))
        return RenderFailure{FailureReason::unreadableSource, "DNG conversion needs a RAW source."};
    platform::DecodeResult decoded =
        platform::decodeRaw(source, platform::PixelType::uint16, platform::ColorEncoding::linearSrgb);
    if (!decoded.ok()) {
        // Asked before the decoder's verdict is used, so that a file without read permission is
        // not reported as damaged.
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
    // Both sides must lie within 1…65499, because the limit itself is refused. The check follows
    // the rotation and comes before any folder is made.
    if (image.width < 1 || image.height < 1 || image.width >= kLargestDNGSide || image.height >= kLargestDNGSide)
        return RenderFailure{FailureReason::unreadableSource, "the decoded RAW has unusable dimensions."};
    DNGExif exif;
    // With all metadata stripped the source's tags are not even read. If they cannot be read, the
    // copy is still written, without them.
    if (!spec.stripAllMetadata)
        if (const std::optional<platform::ExifPropertyGroups> groups = readSourceMetadata(source))
            exif = linearDNGExif(*groups, spec.stripGPS);
    // Set outside the metadata switch, so a stripped copy carries the resolution as well.
    exif.pixelsPerInch = platform::readPixelsPerInch(source);
    if (auto failure = folderFailure(destination))
        return failure;
    std::optional<RenderFailure> bodyFailure;
    const StagedWrite::Outcome outcome =
        StagedWrite::write(destination, false, [&](const fs::path& file) -> std::optional<FileWriteError> {
            // The writer reads straight from the image's buffer, so `image` has to stay alive and
            // unchanged until the staged write returns.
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
    // A plan without a destination is reported as a failed slot and not thrown, so the other slots
    // of the run go on.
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
    // Holds the failure of the latest candidate tried. If the first cannot be read and the second
    // is damaged, the slot reports the second.
    SlotOutcome remembered;
    bool rendered = false;
    for (size_t index = 0; index < group.candidates.size(); ++index) {
        const fs::path source = group.candidates[index];
        // Reading a placeholder would download it; a zero-byte or unknown file has nothing to render.
        if (isSkippedSource(classifyCloudFile(source.string())))
            continue;
        // Means that a candidate was tried, not that it succeeded. One real attempt is enough to
        // make the slot failed instead of skipped.
        rendered = true;
        const auto facts = sources.find(source.string());
        // A source without facts is taken as not rotated.
        const int32_t rotation = facts == sources.end() ? 0 : facts->second.rotation;
        const std::optional<RenderFailure> failure = spec.format == ResizedExportFormat::dng
                                                         ? renderLinearDNG(source, rotation, spec, target, tally)
                                                         : renderImage(source, rotation, spec, target, tally);
        if (!failure)
            return {.kind = SlotOutcome::Kind::exported};
        const std::string message = "Failed to export '" + source.filename().string() + "': " + failure->message;
        // The other candidates would write to the same target, so an occupied destination ends the
        // slot at once.
        if (failure->reason == FailureReason::destinationOccupied)
            return {.kind = SlotOutcome::Kind::failed,
                    .intendedPath = source.string(),
                    .reason = failure->reason,
                    .message = message,
                    .destinationPath = target.string()};
        // Any other failure lets the loop go on, since the next candidate is another copy of the
        // same photo and may still be readable.
        remembered = {.kind = SlotOutcome::Kind::failed,
                      .intendedPath = source.string(),
                      .reason = failure->reason,
                      .message = message,
                      .detail = failure->message};
    }
    // Each candidate was skipped as a placeholder, damaged or unchecked. The slot is then reported
    // as skipped under the name of its first candidate, and nothing is written.
    if (!rendered)
        return {.kind = SlotOutcome::Kind::onlineOnly, .intendedPath = group.candidates.front()};
    return remembered;
}

}  // namespace ovelmere::ResizedSlotRenderer
