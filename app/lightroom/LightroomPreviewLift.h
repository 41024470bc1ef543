#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "app/lightroom/LightroomCatalogReader.h"
#include "app/lightroom/LightroomImportSummaries.h"

namespace ovelmere {

// Thumbnails made from the previews a catalog keeps in "<catalog name> Previews.lrdata" beside
// it, so the thumbnail cache need not decode those photos. Blocking functions; any thread.

struct LightroomPreviewEntry {
    int64_t imageId = 0;
    std::string uuid{};
    std::string digest{};
    std::optional<std::string> orientation{};
};

struct LightroomPreviewJob {
    std::string path{};  // the photo's file path as catalogued
    std::string uuid{};
    std::string digest{};
    std::optional<std::string> orientation{};
    std::optional<int64_t> stamp{};  // the thumbnail file's modification time, Unix seconds
};

enum class LightroomPreviewBucket { onlineOnly, lifted, cachedAlready, noPreview, readFail, damaged };

struct LightroomPreviewCandidate {
    int64_t size = 0;
    std::filesystem::path file{};
};

// "/L/My Cat.lrcat" → "/L/My Cat Previews.lrdata/previews.db".
std::filesystem::path previewsDatabasePath(const std::filesystem::path& catalog);
// True when the index exists but this process may not read it.
bool previewIndexNeedsAccess(const std::filesystem::path& database);
// The index rows with a uuid and a digest, read-only and immutable.
LightroomRead<std::vector<LightroomPreviewEntry>> readPreviewEntries(const std::filesystem::path& database);
// The smallest level of at least 800 pixels, else the largest below; the first of equal sizes.
std::optional<LightroomPreviewCandidate> pickPreviewLevel(const std::vector<LightroomPreviewCandidate>& candidates);
// "<folder>/<u>/<uuid4>/<uuid>-<digest>_<size>" with the level `pickPreviewLevel` chooses. With
// `preferLocal`, a chosen level whose bytes are not on this disk gives way to the best local one.
std::optional<std::filesystem::path> previewFile(const std::filesystem::path& previewsFolder, const std::string& uuid,
                                                 const std::string& digest, bool preferLocal = false);
// Counter-clockwise turn for the recorded orientation: "DA" 90, "CD" 180, "BC" 270, else 0.
int previewRotationDegrees(const std::optional<std::string>& orientation);

using ThumbnailFileFor = std::function<std::filesystem::path(const std::string& path)>;

// One photo: an existing thumbnail is kept; a preview whose bytes are elsewhere (a cloud
// placeholder) is only counted, with its logical size in `onlineOnlyBytes`; an empty or unreachable
// one counts as damaged; otherwise the preview is decoded at most 800 pixels on its long side,
// turned upright and written as the photo's thumbnail. With downloads withheld, a local level is
// preferred and an existing thumbnail counts only when it decodes (else it is replaced).
LightroomPreviewBucket liftPreview(const LightroomPreviewJob& job, const std::filesystem::path& previewsFolder,
                                   const ThumbnailFileFor& thumbnailFileFor, int64_t* onlineOnlyBytes = nullptr,
                                   bool downloadsWithheld = false);
// A preview just downloaded: an existing thumbnail is kept; otherwise the preview is decoded and
// written without asking where its bytes are.
LightroomPreviewBucket liftDownloadedPreview(const LightroomPreviewJob& job, const std::filesystem::path& previewsFolder,
                                             const ThumbnailFileFor& thumbnailFileFor);
// The previews lifted at once: the larger of 8 and twice the processors.
int previewLiftWidth();

void countPreviewBucket(PreviewLiftSummary& summary, LightroomPreviewBucket bucket);

}  // namespace ovelmere
