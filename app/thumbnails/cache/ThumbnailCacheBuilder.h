#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>

#include <QObject>

#include "app/operationlog/records/StripServiceStates.h"
#include "platform/imageio/RasterImage.h"

namespace ovelmere {

// The thumbnail cache on disk and the published state of a cache build.
// The static operations keep no state and may run on any thread; the instance lives on the
// main thread, and its setters announce a change only when the value differs.
class ThumbnailCacheBuilder : public QObject {
    Q_OBJECT
public:
    // The summary the status strip shows of the last build.
    using BuildSummary = ThumbnailCacheBuildSummary;
    using DownloadResult = std::pair<int64_t, int64_t>;  // downloaded, failed

    explicit ThumbnailCacheBuilder(QObject* parent = nullptr);

    // $XDG_CACHE_HOME/com.quenmoor.Ovelmere/thumbnails: the parent of every cache path.
    static std::filesystem::path cacheFolder();
    // "<sha256 of the key's bytes, lowercase hex>.png": 68 bytes for every key.
    static std::string cacheFileName(const std::string& key);
    // The key is a catalogued file path exactly as stored: no normalisation of any kind.
    // Never touches the disk.
    static std::filesystem::path cacheURL(const std::string& key);
    // The cached PNG as stored (no resizing, orientation or colour change); nothing when no
    // decodable image is there. Blocks on disk and decoding.
    static std::optional<platform::RasterImage> loadCachedThumbnail(const std::string& key);

    bool isBuilding() const { return m_isBuilding; }
    double progress() const { return m_progress; }
    int64_t totalFiles() const { return m_totalFiles; }
    int64_t completedFiles() const { return m_completedFiles; }
    int64_t noAccessSkipped() const { return m_noAccessSkipped; }
    int64_t cloudSkipped() const { return m_cloudSkipped; }
    int64_t volumeAbsentSkipped() const { return m_volumeAbsentSkipped; }
    int64_t builtCount() const { return m_builtCount; }
    const std::optional<BuildSummary>& lastBuildSummary() const { return m_lastBuildSummary; }
    const std::optional<DownloadResult>& pendingDownloadResult() const { return m_pendingDownloadResult; }

    void setIsBuilding(bool value);
    void setProgress(double value);
    void setTotalFiles(int64_t value);
    void setCompletedFiles(int64_t value);
    void setNoAccessSkipped(int64_t value);
    void setCloudSkipped(int64_t value);
    void setVolumeAbsentSkipped(int64_t value);
    void setBuiltCount(int64_t value);
    void setLastBuildSummary(std::optional<BuildSummary> value);
    void setPendingDownloadResult(std::optional<DownloadResult> value);

signals:
    void stateChanged();

private:
    template <typename T>
    void assign(T& field, T value);

    bool m_isBuilding = false;
    double m_progress = 0;
    int64_t m_totalFiles = 0;
    int64_t m_completedFiles = 0;
    int64_t m_noAccessSkipped = 0;
    int64_t m_cloudSkipped = 0;
    int64_t m_volumeAbsentSkipped = 0;
    int64_t m_builtCount = 0;
    std::optional<BuildSummary> m_lastBuildSummary{};
    std::optional<DownloadResult> m_pendingDownloadResult{};
};

}  // namespace ovelmere
