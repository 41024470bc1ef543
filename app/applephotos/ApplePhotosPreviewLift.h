#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <qcoro/qcorotask.h>

#include "app/applephotos/ApplePhotosImportFollowUps.h"
#include "app/cloud/CloudMaterializeEngine.h"

namespace ovelmere {

class ThumbnailLaneScheduler;

class ApplePhotosImportCoordinator;

// Thumbnails made from the preview pictures a photo library keeps under
// "resources/derivatives", so the thumbnail cache need not decode the originals. Photos without a
// usable preview are left to the thumbnail builder.
namespace applephotoslift {

using ThumbnailFileFor = std::function<std::filesystem::path(const std::string& path)>;

// Uppercased asset UUID → the chosen preview. Only "resources/derivatives" is walked (hidden
// entries and links skipped); a file counts when its extension is jpeg, jpg or heic and the first
// "_"-piece of its name is at least 32 characters with a "-". Of two previews of one asset the
// larger wins (the first of equal sizes); with `preferLocal` a local file wins over one whose
// bytes are elsewhere. Empty when the folder cannot be read. Blocking; any thread.
std::map<std::string, std::filesystem::path> derivativeIndex(const std::filesystem::path& library, bool preferLocal);

enum class Bucket { onlineOnly, lifted, cachedAlready, readFail, damaged };

struct Item {
    std::string path{};  // the photo's file path as catalogued
    std::filesystem::path derivative{};
    std::optional<int64_t> stamp{};  // the thumbnail file's modification time, Unix seconds
};

struct Outcome {
    Bucket bucket = Bucket::readFail;
    int64_t bytes = 0;  // the preview's size, for onlineOnly
};

// One item: an existing thumbnail is kept (with `verifyCached` only when it decodes); a preview
// whose bytes are elsewhere is onlineOnly, an empty or unreadable one damaged; otherwise it is
// decoded at most 800 pixels on its long side, turned upright and written as the thumbnail.
Outcome classifyAndLift(const Item& item, bool verifyCached, const ThumbnailFileFor& thumbnailFileFor);
// After a download: the cached-file check (no decoding), then the same thumbnail.
Bucket liftDownloaded(const Item& item, const ThumbnailFileFor& thumbnailFileFor);
// The file's size; 0 when it cannot be read.
int64_t derivativeByteSize(const std::filesystem::path& file);

// Why photos of the library have no thumbnail yet: the package issue, then one sentence per count.
std::vector<std::string> withoutThumbnailNotes(const ApplePhotosLiftSummary& summary);

struct Services {
    ThumbnailFileFor thumbnailFileFor{};
    // The download question for previews stored online only; true to download. Main thread.
    std::function<bool(int64_t count, int64_t byteCount)> askToDownload{};
    // Downloads one file within the wait; empty when there is no download engine.
    std::function<QCoro::Task<CloudMaterializeOutcome>(std::filesystem::path file, double maxWaitSeconds)> download{};
    // Lines for standard output.
    std::function<void(const std::string&)> console{};
    // Every job of the lift (the scan and each preview) runs on the thumbnail build lane with a
    // build slot of this scheduler, so the lift yields to thumbnails being shown; none: the
    // shared scheduler.
    ThumbnailLaneScheduler* scheduler = nullptr;
};

// The whole lift for the imported assets (external id → photo). Unattended lifts ask and
// download nothing. Publishes its phase and progress (every 200 items) on the coordinator.
QCoro::Task<ApplePhotosLiftSummary> lift(std::filesystem::path library, std::map<std::string, ApplePhotosLiftAsset> assets,
                                         bool unattended, ApplePhotosImportCoordinator* coordinator, Services services);

}  // namespace applephotoslift

}  // namespace ovelmere
