#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace ovelmere {

// One file to archive; `fileSize` is the size when listed (progress and approximateBytes only).
struct BackupFileEntry {
    std::filesystem::path fileURL{};
    std::string entryPath{};  // begins "appdata/", "thumbnails/" or "preferences/"
    int64_t fileSize = 0;
    bool operator==(const BackupFileEntry&) const = default;
};

struct BackupProgressTick {
    int64_t processed = 0;
    int64_t total = 0;
    int64_t processedBytes = 0;
    int64_t totalBytes = 0;
    bool operator==(const BackupProgressTick&) const = default;
};
using BackupProgressSink = std::function<void(const BackupProgressTick&)>;

struct BackupZipOutcome {
    int64_t zippedCount = 0;
    bool wasCancelled = false;
    std::optional<std::string> errorMessage{};  // a whole sentence for the user
};

// Set by the user's cancel from any thread; read under its lock by the writer.
class BackupCancellationFlag {
public:
    void cancel()
    {
        std::lock_guard lock(m_lock);
        m_flag = true;
    }
    bool isCancelled() const
    {
        std::lock_guard lock(m_lock);
        return m_flag;
    }

private:
    mutable std::mutex m_lock;
    bool m_flag = false;
};

// Whether an inventory entry is stored rather than deflated: formats that are compressed
// already, and the vector store's database.
bool storesWithoutCompression(const std::filesystem::path& file);

// Writes "manifest.json", the inventory in order and, with stamps, "thumbnail-stamps-v1.bin"
// into `partialURL`, then moves it to `finalURL` without ever replacing a file there. Every
// failure or cancellation removes the part-file and the temporary files. Blocking.
BackupZipOutcome writeBackupArchive(const std::vector<BackupFileEntry>& entries, const std::string& manifest,
                                    const std::optional<std::string>& catalogueFileIdentity, bool writesThumbnailStamps,
                                    const std::filesystem::path& partialURL, const std::filesystem::path& finalURL,
                                    const BackupProgressSink& progress, const BackupCancellationFlag& cancellation,
                                    const std::filesystem::path& temporaryFolder);

}  // namespace ovelmere
