#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "app/operationlog/ledgers/ThumbnailFileFailure.h"
#include "app/ovelmerecore/OvelmereCoreRecords.h"
#include "app/thumbnails/photo/ThumbnailBuildOutcome.h"
#include "platform/imageio/RasterImage.h"

namespace ovelmere {

class DecodeMemoryBudget;
class ThumbnailFileFailureLedger;
class ThumbnailLabelLedger;
class ThumbnailStopwatch;
class ThumbnailMemoryRecorder;

struct OnePhotoThumbnailOptions {
    double side = 200;                   // points; the thumbnail's long side is side × 4 (video side × 2)
    bool force = false;                  // make it even when a cached file exists
    bool verifyByDecoding = false;       // decode what was written; a failure counts as not saved
    bool stopAtEmbeddedPreview = false;  // no large enough preview: answer needsFullDecode
    ThumbnailFileFailureLedger* failures = nullptr;  // a reason for every file set aside or not saved
    ThumbnailStopwatch* stopwatch = nullptr;
    // Whether the date-stamp backfill has come to this id; before that a stamp mismatch is no staleness.
    std::function<bool(int64_t imageID)> stampCovers{};
    // Called before a stale cached thumbnail is replaced and again after it was: the photo's
    // search vector was taken from the old one. Any thread.
    std::function<void(int64_t imageID)> markVectorStale{};
    ThumbnailMemoryRecorder* memory = nullptr;
    // A build lane's cap on still decodes at once, taken after the shared bytes; none elsewhere.
    DecodeMemoryBudget* decodeSlots = nullptr;
    // libvips workers for the resize after a full RAW decode: one where many run at once; a lane
    // of few gives each more.
    int rawResizeWorkers = 1;
    // Where the capture details of a still whose record lacks them go, once the still opened, before
    // any full decode: one that cannot be made still gives them.
    ThumbnailLabelLedger* captureLabels = nullptr;
    // A photo of a File Import job that could not be made, after its reason was recorded: the
    // outcome the job's proof gives it; nothing for a photo the proof does not account for.
    std::function<std::optional<ThumbnailBuildOutcome>(const coreapi::ImageRecord&, ThumbnailFileFailure)>
        unmadeImport{};
    // Whether the photo is one of a File Import's own: its cached file is kept only when usable
    // and of the original's stamp (the stamp backfill aside), a written one must be usable, its
    // online-only original is logged as set aside, and one whose allocation cannot be read is set
    // aside with its reason. Any thread.
    std::function<bool(const coreapi::ImageRecord&)> isImportPhoto{};
    // A File Import photo whose current cached thumbnail is kept although its details could not
    // be read because the file changed since it was added: its proof counts it set aside. Any thread.
    std::function<void(const coreapi::ImageRecord&)> keptWithoutDetails{};
};

// Makes, checks or keeps the cached thumbnail of one catalogued photo or video: the embedded
// preview when its long side reaches side × 4, else a shrink-on-load decode (RAW at half size),
// upright, turned by the record's rotation; a video's picture at 1 s. Written as PNG through a
// staging file with the original's modification time. Blocks: run it on the build lane.
ThumbnailBuildOutcome makeThumbnail(const coreapi::ImageRecord& record, const OnePhotoThumbnailOptions& options);

bool isRawExtension(const std::string& lowercaseExtension);
bool isVideoExtension(const std::string& lowercaseExtension);
std::string lowercaseExtension(const std::string& path);
// Applies an EXIF orientation (1…8) to pixels stored as the camera wrote them.
platform::RasterImage orientedImage(const platform::RasterImage& image, int orientation);

}  // namespace ovelmere
