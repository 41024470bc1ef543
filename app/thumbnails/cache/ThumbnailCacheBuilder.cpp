/*
 * Maps a cache key to the path of its PNG, reads that PNG back, and holds the published state of a
 * build. Reading goes through cacheURL, so a writer must use the same path for its file to be
 * found. The setters share assign, which stores a changed value and then emits stateChanged.
 */
#include "app/thumbnails/cache/ThumbnailCacheBuilder.h"

#include <sys/stat.h>

#include "platform/crypto/Digest.h"
#include "platform/files/AppFolders.h"
#include "platform/imageio/ImageSource.h"

namespace ovelmere {

ThumbnailCacheBuilder::ThumbnailCacheBuilder(QObject* parent)
    : QObject(parent)
{
}

std::filesystem::path ThumbnailCacheBuilder::cacheFolder()
{
    return platform::cachesFolder() / "thumbnails";
}

std::string ThumbnailCacheBuilder::cacheFileName(const std::string& key)
{
    // Hashing gives a name of fixed length without slashes. A key such as "/a/b.jpg" used directly
    // would name subfolders, and a long one could exceed the file name limit.
    return platform::sha256Hex(key) + ".png";
}

std::filesystem::path ThumbnailCacheBuilder::cacheURL(const std::string& key)
{
    return cacheFolder() / cacheFileName(key);
}

std::optional<platform::RasterImage> ThumbnailCacheBuilder::loadCachedThumbnail(const std::string& key)
{
    const std::filesystem::path file = cacheURL(key);
    struct stat facts {};
    // stat follows links, so a link to a regular file is accepted. An empty file is turned away
    // before any decoding.
    if (::stat(file.c_str(), &facts) != 0 || !S_ISREG(facts.st_mode) || facts.st_size == 0)
        return std::nullopt;
    platform::DecodeOptions options;
    options.applyOrientation = false;
    platform::DecodeResult result = platform::decodeImage(file, options);
    // A damaged file gives the same answer as a missing one.
    if (!result.ok())
        return std::nullopt;
    return std::move(*result.image);
}

template <typename T>
void ThumbnailCacheBuilder::assign(T& field, T value)
{
    if (field == value)
        return;
    field = std::move(value);
    // Emitted after the store, so a directly connected slot already reads the new value. The
    // signal does not name the field.
    emit stateChanged();
}

// Setting several fields in a row emits once for each that changed, so a listener may briefly see
// a new total beside an old completed count.
void ThumbnailCacheBuilder::setIsBuilding(bool value) { assign(m_isBuilding, value); }
void ThumbnailCacheBuilder::setProgress(double value) { assign(m_progress, value); }
void ThumbnailCacheBuilder::setTotalFiles(int64_t value) { assign(m_totalFiles, value); }
void ThumbnailCacheBuilder::setCompletedFiles(int64_t value) { assign(m_completedFiles, value); }
void ThumbnailCacheBuilder::setNoAccessSkipped(int64_t value) { assign(m_noAccessSkipped, value); }
void ThumbnailCacheBuilder::setCloudSkipped(int64_t value) { assign(m_cloudSkipped, value); }
void ThumbnailCacheBuilder::setVolumeAbsentSkipped(int64_t value) { assign(m_volumeAbsentSkipped, value); }
void ThumbnailCacheBuilder::setBuiltCount(int64_t value) { assign(m_builtCount, value); }
// Optionals compare by content, so clearing an already empty summary emits nothing.
void ThumbnailCacheBuilder::setLastBuildSummary(std::optional<BuildSummary> value) { assign(m_lastBuildSummary, std::move(value)); }
void ThumbnailCacheBuilder::setPendingDownloadResult(std::optional<DownloadResult> value) { assign(m_pendingDownloadResult, std::move(value)); }

}  // namespace ovelmere
