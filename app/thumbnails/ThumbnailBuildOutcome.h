#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace ovelmere {

// What one photo's build came to. The order is the outcomes' numbering.
enum class ThumbnailBuildOutcome {
    built,
    cachedAlready,
    cloudSkip,
    openFailed,
    decodeFailed,
    writeFailed,
    cancelled,
    setAside,
    needsFullDecode,
};

// Why a photo has no thumbnail.
enum class ThumbnailFileFailure {
    driveNotConnected,
    fileMissing,
    noAccess,
    couldNotBeRead,
    stateNotSettled,
    onlyInICloud,
    noPicture,
    thumbnailNotSaved,
};

// The files of one run that got no thumbnail, with their reasons. Lanes write it from many
// threads at once; it locks itself.
class ThumbnailFailureLedger {
public:
    struct Entry {
        std::string filePath;
        ThumbnailFileFailure reason;
        int systemError = 0;
    };

    void record(const std::string& path, ThumbnailFileFailure reason, int systemError = 0);
    std::map<ThumbnailFileFailure, int64_t> counts() const;
    std::vector<Entry> listed() const;  // the first 500

    // All reasons but thumbnailNotSaved.
    int64_t fileFailureCount() const;
    // Files that could not be reached: drive, missing, access, unreadable, unsettled.
    int64_t unreachableCount() const;
    int64_t notSavedCount() const;

private:
    mutable std::mutex m_mutex;
    std::map<ThumbnailFileFailure, int64_t> m_counts;
    std::vector<Entry> m_listed;
};

}  // namespace ovelmere
