#include "app/thumbnails/photo/OnePhotoThumbnail.h"

#include <algorithm>
#include <set>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "app/gallery/common/ImageHelpers.h"
#include "app/operationlog/ledgers/ThumbnailFileFailure.h"
#include "app/operationlog/ledgers/ThumbnailFileFailureLedger.h"
#include "app/scan/common/CloudFileClass.h"
#include "app/thumbnails/cache/ThumbnailCacheBuilder.h"
#include "app/thumbnails/cache/ThumbnailFileStamps.h"
#include "app/thumbnails/cache/ThumbnailOriginalStat.h"
#include "app/thumbnails/photo/FileImportThumbnailProof.h"
#include "app/thumbnails/photo/ThumbnailLabelLedger.h"
#include "app/thumbnails/photo/ThumbnailSetAsideChecks.h"
#include "app/thumbnails/timing/DecodeMemoryBudget.h"
#include "app/thumbnails/timing/ThumbnailMemoryRecorder.h"
#include "app/thumbnails/timing/ThumbnailTimingLog.h"
#include "platform/imageio/ColorManagement.h"
#include "platform/imageio/EmbeddedPreviews.h"
#include "platform/imageio/ImageFileKinds.h"
#include "platform/imageio/ImageSource.h"
#include "platform/imageio/RawDecoder.h"
#include "platform/log/Logger.h"

namespace ovelmere {

using platform::RasterImage;

namespace {

const platform::Logger& thumbnailLog()
{
    static const platform::Logger logger(std::string(platform::kAppLogSubsystem), "Thumbnails");
    return logger;
}

// Opens as a picture of some pixels: what counts as a written thumbnail, and what a File Import
// counts as its photo's cached one.
bool isUsableThumbnail(const std::filesystem::path& file)
{
    const platform::ImageInfoResult info = platform::readImageInfo(file);
    return info.info && info.info->width > 0 && info.info->height > 0;
}

enum class Stage { videoFrame = 0, notOpened = 1, notDecoded = 2, notSaved = 3 };

// Ends the memory record of a file on every way out.
class MemoryRecord {
public:
    MemoryRecord(ThumbnailMemoryRecorder* recorder, const coreapi::ImageRecord& record)
        : m_recorder(recorder)
    {
        if (m_recorder)
            m_token = m_recorder->begin(record.filePath, record.fileSize, record.pixelWidth, record.pixelHeight);
    }
    ~MemoryRecord()
    {
        if (m_recorder)
            m_recorder->finish(m_token);
    }
    MemoryRecord(const MemoryRecord&) = delete;
    MemoryRecord& operator=(const MemoryRecord&) = delete;

private:
    ThumbnailMemoryRecorder* m_recorder;
    uint64_t m_token = 0;
};

void lap(const OnePhotoThumbnailOptions& options, int step)
{
    if (options.stopwatch)
        options.stopwatch->lap(step);
}

ThumbnailFailureStep failureStep(Stage stage)
{
    switch (stage) {
    case Stage::videoFrame: return ThumbnailFailureStep::videoFrame;
    case Stage::notOpened: return ThumbnailFailureStep::openAsPicture;
    case Stage::notDecoded: return ThumbnailFailureStep::decodePicture;
    case Stage::notSaved: return ThumbnailFailureStep::saveThumbnail;
    }
    return ThumbnailFailureStep::saveThumbnail;
}

ThumbnailBuildOutcome failed(Stage stage, const coreapi::ImageRecord& record, const OnePhotoThumbnailOptions& options)
{
    const ThumbnailBuildOutcome plain = stage == Stage::notOpened ? ThumbnailBuildOutcome::openFailed
                                        : stage == Stage::notSaved ? ThumbnailBuildOutcome::writeFailed
                                                                   : ThumbnailBuildOutcome::decodeFailed;
    if (!options.failures)
        return plain;
    const std::optional<ThumbnailFileExamination> examination =
        stage == Stage::notSaved ? std::nullopt : std::optional(probeUnmadePhoto(record.filePath));
    const ThumbnailFileFailure reason = classifyThumbnailFailure(failureStep(stage), examination);
    options.failures->record(record.filePath, reason, examination ? examination->systemError : std::nullopt);
    if (options.unmadeImport)
        if (const std::optional<ThumbnailBuildOutcome> outcome = options.unmadeImport(record, reason))
            return *outcome;
    return reason == ThumbnailFileFailure::thumbnailNotSaved ? plain : ThumbnailBuildOutcome::setAside;
}

// Readable as a regular file: the open of the image source, for files no image reader parses
// before decoding (RAW).
bool opensAsFile(const std::string& path)
{
    const int descriptor = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
    if (descriptor < 0)
        return false;
    struct stat facts {};
    const bool regular = ::fstat(descriptor, &facts) == 0 && S_ISREG(facts.st_mode);
    ::close(descriptor);
    return regular;
}

RasterImage mirrored(const RasterImage& image)
{
    RasterImage flipped = image;
    const size_t pixel = image.bytesPerPixel();
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x)
            std::copy_n(image.bytes.data() + (static_cast<size_t>(y) * image.width + (image.width - 1 - x)) * pixel, pixel,
                        flipped.bytes.data() + (static_cast<size_t>(y) * image.width + x) * pixel);
    return flipped;
}

// Fits an image inside `edge` pixels (never enlarged), on one libvips worker unless told (many
// run at once).
RasterImage fitted(RasterImage image, int edge, int workers = 1)
{
    workers = std::max(1, workers);
    const int longest = std::max(image.width, image.height);
    if (longest <= edge || longest <= 0)
        return image;
    const double scale = static_cast<double>(edge) / longest;
    return platform::resizeLanczos(image, std::max(1, static_cast<int>(image.width * scale + 0.5)),
                                   std::max(1, static_cast<int>(image.height * scale + 0.5)), workers);
}

// A still's decode, shrunk to `maxPixelSize` on one libvips worker (many run at once). A picture
// without a colour profile comes as decoded, 8 or 16 bits: eightBitImage then gives the very
// codes the conversion to 8-bit sRGB would, without its two copies of the picture.
platform::DecodeOptions stillDecode(int maxPixelSize, bool applyOrientation)
{
    return {.maxPixelSize = maxPixelSize, .applyOrientation = applyOrientation, .integersAsDecoded = true, .workerThreads = 1};
}

// Reads the capture details a still whose record lacks them owes into the run's ledger; false
// only when they were owed and could not be read.
bool capturedIfOwed(const coreapi::ImageRecord& record, const OnePhotoThumbnailOptions& options)
{
    if (!options.captureLabels || !FileImportThumbnailProof::owesCaptureDetails(record))
        return true;
    return options.captureLabels->captureIfOwed(record);
}

// A File Import photo whose current cached thumbnail stands but whose details could not be read.
ThumbnailBuildOutcome keptWithoutDetails(const coreapi::ImageRecord& record, const OnePhotoThumbnailOptions& options)
{
    const std::string& path = record.filePath;
    const CloudFileClass kind = classifyCloudFile(path);
    if (kind == CloudFileClass::placeholder) {
        thumbnailLog().notice("File Import set aside the online-only original: " + path);
        return ThumbnailBuildOutcome::cloudSkip;
    }
    if (kind != CloudFileClass::local)
        return failed(Stage::notOpened, record, options);
    const std::optional<ThumbnailOriginalStat> facts = photoFileStat(path);
    const bool stillMatches = facts && facts->size == record.fileSize && facts->created == record.createdTimestamp &&
                              facts->modified == record.modifiedTimestamp;
    if (stillMatches)
        return failed(Stage::notOpened, record, options);
    thumbnailLog().error("File Import kept the thumbnail of " + path +
                         " without its details, because the file changed after it was added or its size and dates "
                         "could not be read again.");
    if (options.keptWithoutDetails)
        options.keptWithoutDetails(record);
    return ThumbnailBuildOutcome::cachedAlready;
}

}  // namespace

std::string lowercaseExtension(const std::string& path)
{
    const size_t slash = path.rfind('/');
    const size_t dot = path.rfind('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return "";
    std::string extension = path.substr(dot + 1);
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return extension;
}

bool isRawExtension(const std::string& extension)
{
    // Fixed here rather than taken from the decoder's table: a RAW kind no reader develops
    // (x3f) is still a RAW file for the lanes and the preview-first path.
    static const std::set<std::string, std::less<>> kRawExtensions{
        "nef", "nrw", "cr2", "cr3", "crw", "arw", "sr2", "srf", "raf", "rw2", "orf", "pef", "srw",
        "dng", "raw", "3fr", "fff", "iiq", "rwl", "mrw", "dcr", "kdc", "mef", "mos", "x3f"};
    return kRawExtensions.contains(extension);
}

bool isVideoExtension(const std::string& extension)
{
    return platform::isListedVideoExtension(extension);
}

RasterImage orientedImage(const RasterImage& image, int orientation)
{
    // EXIF: 2 mirror, 3 turn 180, 4 mirror + 180, 5 mirror + 90 clockwise … 8 turn 90 counter-clockwise.
    switch (orientation) {
    case 2: return mirrored(image);
    case 3: return rotatedImage(image, 180).value_or(image);
    case 4: return mirrored(rotatedImage(image, 180).value_or(image));
    case 5: return rotatedImage(mirrored(image), 90).value_or(image);
    case 6: return rotatedImage(image, 270).value_or(image);
    case 7: return rotatedImage(mirrored(image), 270).value_or(image);
    case 8: return rotatedImage(image, 90).value_or(image);
    default: return image;
    }
}

ThumbnailBuildOutcome makeThumbnail(const coreapi::ImageRecord& record, const OnePhotoThumbnailOptions& options)
{
    const std::string& path = record.filePath;
    const std::filesystem::path cacheFile = ThumbnailCacheBuilder::cacheURL(path);
    const std::string extension = lowercaseExtension(path);
    std::error_code error;

    const bool importPhoto = options.isImportPhoto && options.isImportPhoto(record);
    bool replacesStale = false;
    if (!options.force && std::filesystem::exists(cacheFile, error)) {
        const bool covered = !options.stampCovers || options.stampCovers(record.id);
        const std::optional<int64_t> originalStamp = fileStamp(path);
        const std::optional<int64_t> cachedStamp = fileStamp(cacheFile);
        bool stale = false;
        if (importPhoto) {
            // An import waits on its own photos: only a usable file of the original's stamp is
            // kept, whether or not the stamp backfill has come to the photo.
            if (!originalStamp || !cachedStamp || *originalStamp != *cachedStamp || !isUsableThumbnail(cacheFile)) {
                const CloudFileClass kind = classifyCloudFile(path);
                if (kind == CloudFileClass::placeholder) {
                    thumbnailLog().notice("File Import set aside the online-only original: " + path);
                    return ThumbnailBuildOutcome::cloudSkip;
                }
                if (kind != CloudFileClass::local)
                    return failed(Stage::notOpened, record, options);
                stale = true;
            }
        } else if (covered && originalStamp && cachedStamp && *originalStamp != *cachedStamp) {
            const CloudFileClass kind = classifyCloudFile(path);
            stale = kind == CloudFileClass::local || kind == CloudFileClass::absent;
        }
        if (!stale) {
            lap(options, 1);
            if (capturedIfOwed(record, options) || !importPhoto)
                return ThumbnailBuildOutcome::cachedAlready;
            return keptWithoutDetails(record, options);
        }
        replacesStale = true;
    }

    const CloudFileClass kind = classifyFileForAction(path);
    if (kind == CloudFileClass::placeholder || kind == CloudFileClass::unknownAllocation) {
        if (!importPhoto)
            return ThumbnailBuildOutcome::cloudSkip;
        // Asked again: the class may have settled since.
        if (classifyFileForAction(path) != CloudFileClass::placeholder)
            return failed(Stage::notOpened, record, options);
        thumbnailLog().notice("File Import set aside the online-only original: " + path);
        return ThumbnailBuildOutcome::cloudSkip;
    }

    MemoryRecord memory(options.memory, record);
    const std::optional<int64_t> stamp = fileStamp(path);
    lap(options, 1);
    const int maxPixelSize = static_cast<int>(options.side * 4);

    std::optional<RasterImage> image;
    if (isVideoExtension(extension)) {
        image = videoPosterFrame(path, options.side);
        if (!image)
            return failed(Stage::videoFrame, record, options);
        lap(options, 5);
    } else {
        const bool raw = isRawExtension(extension);
        int orientation = 1;
        std::optional<platform::ImageInfo> stillInfo;
        if (raw) {
            if (!opensAsFile(path))
                return failed(Stage::notOpened, record, options);
        } else {
            const platform::ImageInfoResult info = platform::readImageInfo(path);
            if (!info.info)
                return failed(Stage::notOpened, record, options);
            orientation = info.info->orientation;
            stillInfo = info.info;
        }
        lap(options, 2);

        const platform::EmbeddedPreviewResult preview = platform::largestEmbeddedPreview(path);
        const int previewEdge = preview.preview ? std::max(preview.preview->width, preview.preview->height) : 0;
        if (preview.preview && previewEdge >= maxPixelSize) {
            if (!preview.preview->jpegData.empty()) {
                platform::DecodeResult decoded = platform::decodeImageData(preview.preview->jpegData, stillDecode(maxPixelSize, false));
                if (decoded.ok())
                    image = eightBitImage(std::move(*decoded.image));
            } else if (preview.preview->bitmap) {
                image = eightBitImage(fitted(*preview.preview->bitmap, maxPixelSize));
            }
            // The preview is stored as the sensor saw it, like the main picture; a RAW's is turned
            // by the RAW's own orientation, as its development is, whatever tag the preview carries.
            if (image)
                image = orientedImage(*image, raw ? preview.preview->orientation : orientation);
        }
        if (options.stopwatch) {
            lap(options, 3);
            ThumbnailEmbeddedPreview embedded;
            embedded.kind = !preview.preview ? ThumbnailEmbeddedPreview::Kind::none
                            : image          ? ThumbnailEmbeddedPreview::Kind::used
                                             : ThumbnailEmbeddedPreview::Kind::tooSmall;
            embedded.longEdge = previewEdge;
            options.stopwatch->setEmbedded(embedded);
        }
        if (!image && options.stopAtEmbeddedPreview)
            return ThumbnailBuildOutcome::needsFullDecode;
        // Before the full decode: a still that opened owes its details even when it cannot be made.
        capturedIfOwed(record, options);
        if (!image) {
            if (raw) {
                // Developed linear at half size and scaled down before the sRGB curve, which costs
                // a power per sample: it then runs on the thumbnail's pixels, not the sensor's.
                platform::DecodeResult decoded =
                    platform::decodeRaw(path, platform::PixelType::uint16, platform::ColorEncoding::linearSrgb, true);
                if (decoded.ok()) {
                    RasterImage small = fitted(std::move(*decoded.image), maxPixelSize, options.rawResizeWorkers);
                    image = platform::convertPixels(std::move(small), platform::PixelType::uint8,
                                                    platform::ColorEncoding::srgb);
                }
            } else {
                // The bytes first: a large picture waiting for memory keeps no slot from the decodes that stream.
                const DecodeMemoryBudget::Hold hold = DecodeMemoryBudget::thumbnails().take(
                    stillInfo ? DecodeMemoryBudget::estimatedBytes(*stillInfo, maxPixelSize) : 0);
                const DecodeMemoryBudget::Hold slot = options.decodeSlots ? options.decodeSlots->take(0) : DecodeMemoryBudget::Hold();
                platform::DecodeResult decoded = platform::decodeImage(path, stillDecode(maxPixelSize, true));
                if (decoded.ok())
                    image = eightBitImage(std::move(*decoded.image));
            }
            if (!image)
                return failed(Stage::notDecoded, record, options);
            lap(options, 4);
        }
        if (record.rotation != 0)
            if (auto turned = rotatedImage(*image, record.rotation))
                image = std::move(turned);
    }

    const bool marksVector = replacesStale && options.markVectorStale;
    if (marksVector)
        options.markVectorStale(record.id);
    if (!writeThumbnailPNG(*image, cacheFile, stamp))
        return failed(Stage::notSaved, record, options);
    if (marksVector)
        options.markVectorStale(record.id);
    // A written file that does not read back as a picture is no thumbnail.
    if ((options.verifyByDecoding && !decodedImage(cacheFile)) || !isUsableThumbnail(cacheFile)) {
        std::filesystem::remove(cacheFile, error);
        return failed(Stage::notSaved, record, options);
    }
    return ThumbnailBuildOutcome::built;
}

}  // namespace ovelmere
