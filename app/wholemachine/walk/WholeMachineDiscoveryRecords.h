#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/savedscan/ScanWorklistStore.h"
#include "app/savedscan/WholeMachineDiscoveryCancelToken.h"

namespace ovelmere {

// The cloud state of one found file; its raw string is the case name.
using WholeMachinePlaceholderClass = WholeMachineCandidate::PlaceholderClass;
const char* placeholderClassName(WholeMachinePlaceholderClass value);
// Exact, case-sensitive; anything else is not a class.
std::optional<WholeMachinePlaceholderClass> placeholderClassNamed(std::string_view name);

// The media files of one folder, handed on in one piece.
struct WholeMachineCandidateBatch {
    std::string directoryPath{};
    std::vector<WholeMachineCandidate> files{};
};

struct WholeMachinePlaceholderSighting {
    std::string path{};
    int64_t logicalSizeBytes = 0;
    bool operator==(const WholeMachinePlaceholderSighting&) const = default;
};

// A photo library or catalog seen by the walk.
struct WholeMachineLibrarySighting {
    std::string path{};
    std::string kind{};  // ".photoslibrary", ".lrcat", ".aplibrary", ".migratedaplibrary"
    std::string classification{};
    int64_t depthBelowRoot = 0;
    bool reachableOnlyViaSymlink = false;
    bool isDatalessSkip = false;
    bool operator==(const WholeMachineLibrarySighting&) const = default;

    // Whether the library's database (or its -wal or -shm companion) is a dataless cloud
    // file. Linux file systems have no dataless flag, so this is always false.
    bool isDataless() const;
};

// One file-system node. `device` keeps the whole st_dev (Linux device numbers are wider than
// 32 bits); the birth time is 0 where the file system records none.
struct WholeMachineNodeIdentity {
    int64_t device = 0;
    uint64_t inode = 0;
    int64_t birthSeconds = 0;
    int64_t birthNanos = 0;
    bool operator==(const WholeMachineNodeIdentity&) const = default;

    // Follows symbolic links; absent when the node cannot be read.
    static std::optional<WholeMachineNodeIdentity> of(const std::string& path);
    // "device:inode:birthSeconds:birthNanos", the saved scan's visited key.
    std::string key() const;
};

struct WholeMachineNodeIdentityHash {
    size_t operator()(const WholeMachineNodeIdentity& identity) const;
};

// The outcome of walking one drive root. Counters never go below 0 and saturate.
struct WholeMachineRootDiscovery {
    std::string rootPath{};
    std::string displayName{};
    std::string kindLabel{"Unknown"};
    bool walked = false;
    std::optional<std::string> notWalkedReason{};
    bool cancelled = false;
    bool becameUnreachableDuringWalk = false;
    std::optional<std::string> checkpointIncompleteReason{};
    std::optional<ScanWorklistStore::BlockedDirectories> blockedDirectories{};
    std::optional<bool> stoppedByUser{};
    std::optional<std::vector<std::string>> technicalNotes{};
    double elapsedSeconds = 0;
    int64_t directoriesVisited = 0;
    int64_t directoriesUnreadable = 0;
    int64_t entriesUnreadable = 0;
    int64_t filesSeen = 0;
    int64_t mediaCandidates = 0;
    int64_t batchesEmitted = 0;
    int64_t largestBatchFiles = 0;
    int64_t batchesDropped = 0;
    std::map<std::string, int64_t> exclusions{};
    int64_t localCount = 0;
    int64_t placeholderCount = 0;
    int64_t damagedOrNeverUploadedCount = 0;
    int64_t unknownAllocationCount = 0;
    int64_t localBytes = 0;
    int64_t placeholderBytes = 0;
    int64_t damagedBytes = 0;
    int64_t unknownAllocationBytes = 0;
    int64_t datalessFlagCount = 0;
    int64_t allocationOnlyPlaceholderCount = 0;
    int64_t zeroBytePlaceholderCount = 0;
    std::vector<WholeMachinePlaceholderSighting> placeholderSightings{};
    bool placeholderSightingsTruncated = false;
    int64_t probeSaysOnlineOnlyCount = 0;
    int64_t probeSaysOnlineOnlyInDamagedBucket = 0;
    int64_t probeSaysOnlineOnlyInUnknownBucket = 0;
    int64_t probeSaysOnlineOnlyInLocalBucket = 0;
    int64_t symlinkedDirectoriesSkipped = 0;
    int64_t symlinkedFilesSkipped = 0;
    int64_t symlinksUnresolvable = 0;
    int64_t symlinkCyclesDetected = 0;
    int64_t packagesSkipped = 0;
    std::vector<WholeMachineLibrarySighting> libraries{};
    int64_t librarySightingsDropped = 0;
    std::vector<std::string> unreadableHomes{};
    std::vector<std::string> errorSamples{};
    int64_t errorCount = 0;
    int64_t visitedIdentityCount = 0;

    static constexpr size_t kNoteBound = 40;
    static constexpr size_t kErrorSampleBound = 40;
    static constexpr size_t kPlaceholderSightingBound = 200'000;
    static constexpr size_t kLibrarySightingBound = 400;

    bool operator==(const WholeMachineRootDiscovery&) const = default;

    // Why this drive was not looked through, or not to the end; absent when it was.
    std::optional<std::string> unfinishedReason() const;
    // "The saved directory metrics contain a negative count." for a record read back with one.
    std::optional<ScanWorklistStore::Failure> validateSavedCounts() const;
    void addTechnicalNote(const std::string& note);
    void recordError(const std::string& text);
    // Adds 1 to an exclusion key, saturating.
    void countExclusion(const std::string& key);
    // cancelled, and whether the user stopped it as the token says.
    void markStopped(WholeMachineDiscoveryCancelToken& token);
};

// The outcome of one discovery run over several roots.
struct WholeMachineDiscoveryResult {
    std::vector<WholeMachineRootDiscovery> roots{};
    std::optional<std::string> checkpointError{};
    double overallElapsedSeconds = 0;
    bool isLibrarySearch = false;
    bool cancelled = false;
    int64_t batchesEmitted = 0;
    int64_t batchesReceived = 0;
    int64_t largestBatchFiles = 0;
    int64_t batchesDropped = 0;

    // Sum of one counter over the roots, saturating.
    int64_t total(int64_t WholeMachineRootDiscovery::*field) const;
    bool isPartial() const;
    // Partial for a reason another walk can mend: stopped, a drive lost or its record left
    // incomplete; folders that could not be opened do not count.
    bool endedShortOfItsDrives() const;
};

// a + b, held at the largest int64 instead of overflowing; negative steps are not expected.
int64_t saturatingAdd(int64_t a, int64_t b);
void saturatingIncrement(int64_t& counter);

// The sentence shown for a drive that was not looked through.
std::string wholeMachineUnwalkedReasonText(const std::optional<std::string>& reason);
// The one-line text of a system error: "<domain> <code>: <description>".
std::string wholeMachineErrorText(int error);

// Whether a root can still be asked for its file-system facts and listed.
bool wholeMachineRootStillAnswers(const std::string& rootPath);

// Seconds since 2001-01-01 00:00:00 UTC of a Unix time.
double wholeMachineReferenceSeconds(int64_t unixSeconds, int64_t nanos);
double wholeMachineNow();

}  // namespace ovelmere
