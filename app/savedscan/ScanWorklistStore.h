#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <optional>
#include <string>
#include <vector>

#include <QJsonValue>

#include "app/ovelmerecore/OvelmereCoreRecords.h"

namespace ovelmere {

// A drive root chosen for a "Scan Everything" run; a root left out carries its reason.
struct WholeMachineDiscoveryRoot {
    std::string rootPath{};
    std::string displayName{};
    std::string kindLabel{"Unknown"};
    bool isBootVolume = false;
    std::optional<std::string> notWalkableReason{};
    bool operator==(const WholeMachineDiscoveryRoot&) const = default;
};

// The plain dates of one file, in seconds since 2001-01-01 00:00:00 UTC.
struct WholeMachineFileDates {
    double created = 0;
    double modified = 0;
    bool operator==(const WholeMachineFileDates&) const = default;
};

// One file found by the walk, as staged into the worklist (its payload is this record's JSON).
struct WholeMachineCandidate {
    enum class PlaceholderClass { local, placeholder, damagedOrNeverUploaded, unknownAllocation };
    std::string path{};
    std::string extensionLowered{};
    int64_t logicalSizeBytes = 0;
    PlaceholderClass placeholderClass = PlaceholderClass::local;
    // Only an in-memory walk reads dates; the worklist never stores them.
    std::optional<WholeMachineFileDates> plainFileDates{};
    bool operator==(const WholeMachineCandidate&) const = default;
};

// The core calls of the worklist; each blocks its thread until the catalogue worker answers.
struct ScanWorklistCore {
    std::function<coreapi::ScanWorklistOutcome(coreapi::ScanWorklistBinding, coreapi::ScanWorklistJob)> createJob{};
    std::function<coreapi::ScanWorklistOutcome(coreapi::ScanWorklistBinding)> loadJobs{};
    std::function<coreapi::ScanWorklistOutcome(coreapi::ScanWorklistBinding, std::string, coreapi::ScanWorklistOperation)>
        perform{};
    // Bytes available on the volume of the application data folder; absent when unreadable.
    std::function<std::optional<uint64_t>()> availableBytes{};
    // The identity of the drive at a root path; absent when it cannot be told.
    std::function<std::optional<std::string>(const std::string& rootPath)> driveIdentity{};
    // The two identities of an SMB-mounted root: of this mount in this run, and of its share.
    std::function<std::optional<std::string>(const std::string& rootPath)> smbMountIdentity{};
    std::function<std::optional<std::string>(const std::string& rootPath)> smbShareIdentity{};

    static ScanWorklistCore live();
};

// The application's client of one saved-scan job of the core's worklist. Immutable once
// built; every call blocks its thread (the saved-scan queue's, never the main thread).
class ScanWorklistStore {
public:
    struct Failure {
        enum class Kind { invalid, database, lookupFailed };
        Kind kind = Kind::invalid;
        std::string message{};  // invalid, database
        std::string path{};     // lookupFailed
        int32_t code = 0;       // lookupFailed: errno
        std::string description() const;
        bool operator==(const Failure&) const = default;
    };

    struct Header {
        int version = 3;
        int policyVersion = 1;
        double createdAt = 0;  // seconds since 2001-01-01 00:00:00 UTC
        std::string jobID{};
        std::string incarnation{};
        std::string fileIdentity{};
        std::string receiptIncarnation{};
        std::vector<WholeMachineDiscoveryRoot> roots{};
        std::map<std::string, std::string> sourceIdentities{};
        std::optional<QJsonValue> acceptedSelection{};  // the saved choices, kept as their JSON
        std::optional<QJsonValue> acceptedLibraries{};
        std::optional<std::map<std::string, std::string>> networkShareNames{};
    };

    struct Counts {
        int64_t total = 0;
        int64_t pending = 0;
        int64_t acknowledged = 0;
        int64_t retryable = 0;
        bool hasUnfinishedDiscovery = false;
        bool operator==(const Counts&) const = default;
    };

    struct Directory {
        int64_t id = 0;
        std::string root{};
        std::string path{};
        int64_t depth = 0;
        std::string generation{};
        bool operator==(const Directory&) const = default;
    };

    struct BlockedDirectories {
        struct Sample {
            std::string path{};
            std::string reason{};
            bool operator==(const Sample&) const = default;
        };
        int64_t count = 0;
        std::vector<Sample> samples{};
        bool operator==(const BlockedDirectories&) const = default;
    };

    struct SavedBatch {
        std::vector<int64_t> candidateIDs{};
        std::string root{};
        std::string directoryPath{};
        std::vector<WholeMachineCandidate> files{};
        std::set<int64_t> previouslyAttemptedIDs{};
    };

    struct DirectoryEntry {
        std::string path{};
        int64_t depth = 0;
    };

    // One listed folder, ready to be staged and sealed with others in one transaction.
    struct FinishedFolder {
        Directory directory{};
        std::vector<WholeMachineCandidate> candidates{};  // at most 512
        std::vector<DirectoryEntry> children{};           // at most 512
        std::optional<std::string> identity{};
    };

    // Results of the throwing-free interface: a value or the failure.
    template <typename T>
    struct Result {
        std::optional<T> value{};
        std::optional<Failure> failure{};
        bool ok() const { return !failure; }
    };
    struct Nothing {};

    static constexpr uint64_t kCatalogueReserveBytes = 67'108'864;
    static constexpr size_t kStagingBound = 512;
    static constexpr size_t kClaimBound = 16384;
    // The files of one step of the ingest: its read, its mark and each of its receipts.
    static constexpr size_t kStepBound = 2048;

    static Result<ScanWorklistStore> create(ScanWorklistCore core, const std::string& incarnation,
                                            const std::string& fileIdentity, std::vector<WholeMachineDiscoveryRoot> roots,
                                            const std::string& jobID, std::optional<QJsonValue> acceptedSelection,
                                            std::optional<QJsonValue> acceptedLibraries,
                                            std::optional<std::map<std::string, std::string>> selectionIdentities);
    // Absent value with no failure: the binding has no current job.
    static Result<std::optional<Header>> currentHeader(const ScanWorklistCore& core,
                                                       const coreapi::ScanWorklistBinding& binding);
    // Fails with "The saved scan is no longer current for this catalog." for a replaced job.
    static Result<ScanWorklistStore> open(ScanWorklistCore core, const std::string& jobID,
                                          const coreapi::ScanWorklistBinding& binding);

    const Header& header() const { return m_header; }
    // The reserve check with this store's way of reading the free space.
    std::optional<Failure> checkReserve() const { return checkCatalogueReserve(m_core); }
    const coreapi::ScanWorklistBinding& binding() const { return m_binding; }

    std::optional<Failure> performExpectingDone(coreapi::ScanWorklistOperation operation) const;
    Result<std::optional<std::string>> performExpectingState(coreapi::ScanWorklistOperation operation) const;
    Result<bool> performExpectingFlag(coreapi::ScanWorklistOperation operation) const;
    Result<int64_t> performExpectingNumber(coreapi::ScanWorklistOperation operation) const;
    Result<Counts> counts() const;

    std::optional<Failure> seedDirectories(const std::string& root, const std::vector<DirectoryEntry>& paths) const;
    Result<std::optional<Directory>> claim(const std::string& root) const;
    std::optional<Failure> stage(const Directory& directory, const std::vector<WholeMachineCandidate>& candidates,
                                 const std::vector<DirectoryEntry>& children) const;
    std::optional<Failure> seal(const Directory& directory, std::optional<std::string> identity,
                                const std::string& metricsJson) const;
    // Up to `limit` (1 to 16,384) ready folders of a root leased at once; the ones an earlier walk
    // left half done are cleaned first. Empty when none is ready. Folders still leased under
    // `heldGeneration` (a claim's generation the caller works under) are left to the caller.
    Result<std::vector<Directory>> claimMany(const std::string& root, int64_t limit,
                                             const std::string& heldGeneration = {}) const;
    // Stages and seals the folders in one transaction (all of them or none), then stores the
    // drive record `metricsJson`.
    std::optional<Failure> stageAndSeal(const std::vector<FinishedFolder>& folders, const std::string& metricsJson) const;
    // A finished folder in the catalogue's form, its files' records encoded: a walk prepares each
    // folder as it ends, so that the write of a set only hands the set over.
    static Result<coreapi::ScanWorklistFinishedFolder> prepareFolder(const FinishedFolder& folder);
    std::optional<Failure> stageAndSeal(std::vector<coreapi::ScanWorklistFinishedFolder> folders,
                                        const std::string& metricsJson) const;
    std::optional<Failure> block(const Directory& directory, const std::string& reason) const;
    Result<bool> wasVisited(const std::string& root, const std::string& identity) const;
    Result<bool> hasUnfinished(const std::string& root) const;
    Result<std::optional<BlockedDirectories>> blockedDirectories(const std::string& root) const;
    // Placeholder files of the root's listings that count, after `afterID`, in id order.
    Result<std::vector<coreapi::ScanWorklistPlaceholder>> placeholders(const std::string& root, int64_t afterID,
                                                                       uint32_t limit) const;
    std::optional<Failure> retryFailed() const;
    // The next unsettled files after `afterID` (limit 1 to 512), all of one directory; absent
    // when none is left. Reads skip the reserve check.
    Result<std::optional<SavedBatch>> pendingBatch(int64_t afterID, int64_t limit,
                                                   std::optional<std::vector<std::string>> eligibleRoots) const;

    // The files successive pendingBatch calls would give, folder by folder: up to `folders`
    // folders (1 to 512) and `limit` files in all (1 to 512), all on the first folder's drive.
    // Empty when none is left.
    Result<std::vector<SavedBatch>> pendingBatches(int64_t afterID, int64_t limit,
                                                   std::optional<std::vector<std::string>> eligibleRoots,
                                                   int64_t folders) const;

    // The same up to 2,048 files in all (limit 1 to 2,048): the files of one step of the ingest.
    Result<std::vector<SavedBatch>> pendingStep(int64_t afterID, int64_t limit,
                                                std::optional<std::vector<std::string>> eligibleRoots,
                                                int64_t folders) const;

    // Some walkable root was never seeded or still has a live directory that is not complete.
    Result<bool> hasUnfinishedWork() const;

    // A saved file may be read again only when it still lies on its drive, under one of the
    // job's roots, behind no link, hidden, package, trash or worklist folder, and is still a
    // plain photo or video file. `expectedRoot` restricts the roots considered.
    std::optional<Failure> confirmSavedFileEligible(const WholeMachineCandidate& file,
                                                    const std::optional<std::string>& expectedRoot) const;

    // Proves that the drive at one of the job's roots is the one the scan began with.
    std::optional<Failure> confirmSameDrive(const std::string& root) const;
    // Accepts a saved path only when it lies inside its root and every part below the root
    // exists and is no symbolic link.
    static std::optional<Failure> revalidateSavedPath(const std::string& path, const std::string& root);

    // Refused while less than 64 MiB is available for the catalogue, or when that cannot be read.
    static std::optional<Failure> checkCatalogueReserve(const ScanWorklistCore& core);
    static std::string logDescription(const Failure& failure);

    static std::string encodeHeader(const Header& header);
    static Result<Header> decodeHeader(const std::string& jobID, const std::string& payload,
                                       const std::string& incarnation, const std::string& fileIdentity);
    static std::string encodeCandidate(const WholeMachineCandidate& candidate);
    static std::optional<WholeMachineCandidate> decodeCandidate(const std::string& payload);

private:
    ScanWorklistStore(ScanWorklistCore core, Header header);
    Result<coreapi::ScanWorklistOutcome> perform(coreapi::ScanWorklistOperation operation) const;
    static Result<std::vector<SavedBatch>> savedBatches(Result<coreapi::ScanWorklistOutcome> outcome);
    // A read of up to `limit` pending files (at most `fileBound`) of up to `folders` folders by `Read`.
    template <typename Read>
    Result<std::vector<SavedBatch>> pendingFolders(size_t fileBound, int64_t afterID, int64_t limit,
                                                   std::optional<std::vector<std::string>> eligibleRoots, int64_t folders) const;

    ScanWorklistCore m_core;
    Header m_header;
    coreapi::ScanWorklistBinding m_binding;
};

}  // namespace ovelmere
