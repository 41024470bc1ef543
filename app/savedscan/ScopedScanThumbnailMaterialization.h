#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <qcoro/qcorotask.h>

#include "app/ovelmerecore/OvelmereCoreRecords.h"
#include "app/savedscan/ScanSavedChoices.h"
#include "app/savedscan/ScanWorklistStore.h"

namespace ovelmere {

// How one download of a cloud placeholder's original ended.
struct ScanCloudDownload {
    enum class Kind { notNeeded, downloaded, stopped, timedOut, failed };
    Kind kind = Kind::failed;
    std::string error{};  // failed
};

// The thumbnail cache and the services around it as the repair sees them; the application hands
// it the thumbnail service's, the disk-space rule and the cloud provider's download.
struct ScanThumbnailServices {
    std::function<std::filesystem::path(const std::string& filePath)> cacheURL{};
    std::function<bool(const std::filesystem::path& thumbnail)> decodes{};
    // Rebuilds over an existing cache file and checks that what it wrote decodes.
    std::function<bool(const coreapi::ImageRecord& record)> rebuild{};
    // Whether a drive root is a backup drive (unset: never).
    std::function<bool(const std::string& root)> isBackupVolume{};
    // Room for `bytes` more on the volume of `path`: true or false, absent when it cannot be told.
    std::function<std::optional<bool>(int64_t bytes, const std::string& path)> hasRoom{};
    // Downloads one placeholder's original within `timeLimitSeconds`, asking `isCancelled` as it
    // waits; blocks. Unset: no provider to ask, so a placeholder's original counts as unavailable.
    std::function<ScanCloudDownload(const std::string& path, double timeLimitSeconds,
                                    const std::function<bool()>& isCancelled)>
        download{};
};

// Decides and does what can be done for a missing or broken thumbnail of a chosen library's
// photo, reading only files that still lie, without links, on the drive the scan began with.
// A cloud placeholder is downloaded through the provider first; photo-library originals cannot
// be fetched on this system and count as not verified. Every call blocks.
namespace ScopedScanThumbnailMaterialization {

// Seconds a download of that many bytes may take: 120, plus 300 per gigabyte, at most an hour.
double downloadTimeLimit(int64_t bytes);

// What the original was when it was measured: its device, inode, birth time (0 where the file
// system keeps none) and size.
struct OriginalIdentity {
    int64_t volume = 0;
    uint64_t fileID = 0;
    int64_t birthSeconds = 0;
    int64_t birthNanoseconds = 0;
    int64_t bytes = 0;
    bool operator==(const OriginalIdentity&) const = default;
};

struct SourceState {
    enum class Kind { localNeedsThumbnail, appleOriginalUnavailable, downloadable, ready, unavailable, insufficientSpace };
    Kind kind = Kind::unavailable;
    std::string root{};
    std::optional<OriginalIdentity> identity{};  // downloadable
};

// The identity of the file at `path` itself (links not followed); absent when it cannot be read.
std::optional<OriginalIdentity> measureOriginal(const std::string& path);

struct Report {
    bool completed = false;
    std::vector<std::string> messages{};
};

struct Scope {
    std::map<int64_t, ScanLibraryThumbnailSource> sources{};
    int64_t unverifiedLibraries = 0;
};

// The photos the job's own library receipts vouch for, merged over the chosen libraries;
// empty unless the saved choices allow the work. Blocks on the worklist.
ScanWorklistStore::Result<Scope> loadScope(const ScanWorklistStore& store);

SourceState classify(const ScanLibraryThumbnailSource& source, const std::vector<WholeMachineDiscoveryRoot>& roots,
                     const ScanWorklistStore& store, const ScanThumbnailServices& services);
// The state again just before a download: a file that is no longer the one `identity`
// measured (another inode, birth time or size) is unavailable.
SourceState reclassify(const std::string& path, const OriginalIdentity& identity, const std::string& root,
                       const ScanWorklistStore& store, const ScanThumbnailServices& services);
// Absent when the thumbnail is usable afterwards, else the text to report.
std::optional<std::string> repairThumbnail(const coreapi::ImageRecord& record, const std::string& root,
                                           const ScanWorklistStore& store, const ScanThumbnailServices& services,
                                           const std::function<bool()>& isStopRequested);
// Absent: the path is refused; true: a part of it is missing; false: every part exists.
std::optional<bool> appleOriginalIsMissing(const std::string& path, const std::string& libraryPath);

// What the system's photo library tells of one asset, to be held against a receipt.
struct PhotoLibraryAssetFacts {
    enum class MediaType { image = 1, video = 2 };
    std::string localIdentifier{};
    MediaType mediaType = MediaType::image;
    uint32_t pixelWidth = 0;
    uint32_t pixelHeight = 0;
    std::optional<double> creationDate{};  // seconds since 1970-01-01 00:00:00 UTC
};

// The asset is the one the receipt recorded: "<UUID>/L0/001" in any letter case, the same
// kind, size and a creation time less than one second apart.
bool assetMatchesReceipt(const PhotoLibraryAssetFacts& asset, const ScanAppleThumbnailAsset& recorded);
// The original may be fetched: the drive is the one the scan began with, the library is still
// reached without links, the root is no backup drive, and the path is a clean path of folders
// and a file below its originals folder (the file itself may be missing).
bool appleOriginalIsEligible(const std::string& path, const ScanAppleThumbnailAsset& asset, const std::string& root,
                             const ScanWorklistStore& store, const ScanThumbnailServices& services);

// The scope read on the saved-scan queue, after every piece of saved-scan work submitted
// before it (so a receipt written just before is seen). Main thread.
QCoro::Task<ScanWorklistStore::Result<Scope>> loadScopeOnQueue(ScanWorklistStore store);

// The whole run: loads the scope from the job's receipts, then walks the records.
Report run(const ScanWorklistStore& store, const std::vector<coreapi::ImageRecord>& records,
           const ScanThumbnailServices& services, const std::function<bool()>& isStopRequested);
// The run over a scope already loaded; a scope that could not be loaded is reported alone.
Report run(const ScanWorklistStore& store, const std::vector<coreapi::ImageRecord>& records,
           const ScanWorklistStore::Result<Scope>& scope, const ScanThumbnailServices& services,
           const std::function<bool()>& isStopRequested);

// The walk over the records with a saved source, and its report lines.
Report run(const ScanWorklistStore& store, const std::vector<coreapi::ImageRecord>& records,
           const std::map<int64_t, ScanLibraryThumbnailSource>& sources, int64_t unverifiedLibraries,
           const ScanThumbnailServices& services, const std::function<bool()>& isStopRequested);

}  // namespace ScopedScanThumbnailMaterialization

}  // namespace ovelmere
