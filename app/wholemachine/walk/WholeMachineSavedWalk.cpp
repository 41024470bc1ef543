#include "app/wholemachine/walk/WholeMachineSavedWalk.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <future>
#include <set>
#include <utility>

#include "app/scan/reading/FolderListing.h"
#include "app/wholemachine/walk/WholeMachineDiscoveryJson.h"
#include "app/wholemachine/walk/WholeMachineExclusionKeys.h"

namespace ovelmere {

namespace {

using Failure = ScanWorklistStore::Failure;
using Directory = ScanWorklistStore::Directory;
using Entry = ScanWorklistStore::DirectoryEntry;

constexpr const char* kIneligible = "The saved path is no longer an eligible directory.";
// Folders claimed, and finished folders written, in one catalogue transaction, and the rows a
// set of finished folders may hold before it is written. Each transaction costs a durable commit
// and a few statements whatever its size, which bounded the walk when sets were small: most
// folders of a large tree are small, so a set holds up to 8,192 of them. The first set is
// written at 512 rows, so that the ingest beside the walk starts early, and each later one may
// hold twice as many as the one before, up to 32,768.
constexpr int64_t kClaimBatch = ScanWorklistStore::kClaimBound;
constexpr size_t kFoldersPerWrite = 8192;
constexpr size_t kFirstRowsPerWrite = 512;
constexpr size_t kRowsPerWrite = 32768;
// Folders left of a claim when the next one is made (at most half of the claim).
constexpr size_t kClaimAheadLead = 4096;

std::string normalized(std::string path)
{
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}

bool isAtOrBelow(const std::string& path, const std::string& folder)
{
    if (folder.empty())
        return false;
    return path == folder || (path.size() > folder.size() && path.starts_with(folder) && path[folder.size()] == '/');
}

// Some folder of the path is a trash or recycle folder.
bool liesInRecycleBin(const std::string& path)
{
    const std::vector<std::string> parts = pathComponents(path);
    for (size_t i = 0; i < parts.size(); ++i)
        if (componentIsSkippedFolder(parts, i))
            return true;
    return false;
}

std::string reasonText(const Failure& failure)
{
    return failure.kind == Failure::Kind::lookupFailed ? ScanWorklistStore::logDescription(failure)
                                                       : failure.description();
}

class SavedWalk {
public:
    SavedWalk(const WholeMachineWalkRequest& request, WholeMachineRootDiscovery& record, WholeMachineFolderReader& reader)
        : m_request(request), m_store(*request.worklist), m_record(record), m_reader(reader),
          m_token(*request.cancelToken), m_root(reader.rootPath()), m_base(record.elapsedSeconds),
          m_started(std::chrono::steady_clock::now()),
          m_storeMayHoldOtherIdentities(record.visitedIdentityCount > 0)
    {
    }

    std::optional<Failure> run(const std::vector<Entry>& start)
    {
        if (auto failure = m_store.seedDirectories(m_root, start))
            return failure;
        auto claimed = m_store.claimMany(m_root, kClaimBatch);
        while (true) {
            if (claimed.failure)
                return claimed.failure;
            if (claimed.value->empty())
                break;
            const std::vector<Directory> folders = std::move(*claimed.value);
            // The next folders are claimed while the last of these are read and written, so the
            // walk does not stand still at each claim; that claim leaves these leases alone. It
            // can find folders only where this claim left ready ones or sub-folders were stored
            // since.
            std::future<ScanWorklistStore::Result<std::vector<Directory>>> ahead;
            const size_t lead = std::min(kClaimAheadLead, folders.size() / 2);
            const size_t storedChildren = m_storedChildren;
            for (size_t i = 0; i < folders.size(); ++i) {
                bool endWalk = false;
                if (auto failure = walkFolder(folders[i], endWalk))
                    return failure;
                if (endWalk)
                    return std::nullopt;
                if (m_token.isCancelled())
                    break;
                if (m_pending.size() >= kFoldersPerWrite || m_pendingRows >= m_rowsPerWrite)
                    if (auto failure = startWrite())
                        return failure;
                if (!ahead.valid() && folders.size() - i - 1 <= lead && !m_earlierClaimPending &&
                    !m_earlierClaimWriting &&
                    (folders.size() == static_cast<size_t>(kClaimBatch) || m_storedChildren > storedChildren))
                    ahead = std::async(std::launch::async, [store = &m_store, root = m_root,
                                                            held = folders.front().generation] {
                        return store->claimMany(root, kClaimBatch, held);
                    });
            }
            if (ahead.valid() && !m_token.isCancelled()) {
                auto next = ahead.get();
                if (next.failure || !next.value->empty()) {
                    // These folders' last sets are still pending or being written: no claim is
                    // made ahead again until they are stored, so that none re-leases them.
                    m_earlierClaimPending = !m_pending.empty();
                    m_earlierClaimWriting = m_writing.valid();
                    claimed = std::move(next);
                    continue;
                }
            }
            // Folders claimed but not reached stay leased; a later claim takes them up again. The
            // claim reads what the writes left, so they end first.
            if (auto failure = flushAndWait())
                return failure;
            if (m_token.isCancelled())
                break;
            claimed = m_store.claimMany(m_root, kClaimBatch);
        }
        return finish();
    }

private:
    double elapsed() const
    {
        return m_base + std::chrono::duration<double>(std::chrono::steady_clock::now() - m_started).count();
    }

    // When the drive at the root is no longer the one the scan began with, the walk ends here:
    // the record goes back to `snapshot`, the pending folders are stored with it, and only then
    // is the failure marked. It is this walk's outcome: a stored record that kept it would still
    // call the drive lost once it is back and walked to the end.
    std::optional<Failure> endIfDriveChanged(const WholeMachineRootDiscovery& snapshot, bool& endWalk)
    {
        const auto changed = m_store.confirmSameDrive(m_root);
        if (!changed)
            return std::nullopt;
        endWalk = true;
        m_record = snapshot;
        if (auto failure = flushAndWait())
            return failure;
        m_record.becameUnreachableDuringWalk = true;
        m_record.notWalkedReason = changed->description();
        m_record.checkpointIncompleteReason = changed->description();
        return std::nullopt;
    }

    // Writes outside the batch go after it, so that the stored drive record never counts a
    // folder that is not sealed.
    std::optional<Failure> sealWithoutIdentity(const Directory& directory)
    {
        if (auto failure = flushAndWait())
            return failure;
        return m_store.seal(directory, std::nullopt, encodeRootDiscovery(m_record));
    }

    std::optional<Failure> blockNow(const Directory& directory, const std::string& reason)
    {
        if (auto failure = flushAndWait())
            return failure;
        return m_store.block(directory, reason);
    }

    std::optional<Failure> walkFolder(const Directory& directory, bool& endWalk)
    {
        const WholeMachineRootDiscovery snapshot = m_record;
        if (m_token.isCancelled()) {
            m_record.markStopped(m_token);
            return std::nullopt;
        }
        const std::string folder = normalized(directory.path);
        if (auto failure = endIfDriveChanged(snapshot, endWalk); failure || endWalk)
            return failure;
        const bool inRecycleBin = folder != m_root && liesInRecycleBin(folder.substr(m_root == "/" ? 0 : m_root.size()));
        const auto invalid = ScanWorklistStore::revalidateSavedPath(folder, m_root);
        if (inRecycleBin && (!invalid || invalid->kind == Failure::Kind::lookupFailed)) {
            m_record.countExclusion(exclusion::kRecycleBin);
            return sealWithoutIdentity(directory);
        }
        if (invalid) {
            m_record.checkpointIncompleteReason = invalid->description();
            return blockNow(directory, reasonText(*invalid));
        }
        struct stat facts {};
        if (::lstat(folder.c_str(), &facts) != 0)
            return blockNow(directory, wholeMachineSystemErrorText(folder, errno));
        if (!S_ISDIR(facts.st_mode) || isAtOrBelow(normalizedAbsolutePath(folder), m_request.context.worklistFolder))
            return blockNow(directory, kIneligible);

        const auto identity = WholeMachineNodeIdentity::of(folder);
        if (!identity) {
            const std::string text = wholeMachineSystemErrorText(folder, errno);
            if (auto failure = blockNow(directory, text))
                return failure;
            saturatingIncrement(m_record.directoriesUnreadable);
            m_record.recordError(text);
            return std::nullopt;
        }
        const auto seen = wasVisited(identity->key());
        if (seen.failure)
            return seen.failure;
        if (*seen.value) {
            saturatingIncrement(m_record.symlinkCyclesDetected);
            m_record.countExclusion(exclusion::kCycle);
            return sealWithoutIdentity(directory);
        }
        return readFolder(directory, folder, *identity, snapshot, endWalk);
    }

    std::optional<Failure> readFolder(const Directory& directory, const std::string& folder,
                                      const WholeMachineNodeIdentity& identity, const WholeMachineRootDiscovery& snapshot,
                                      bool& endWalk)
    {
        m_reader.countVisit();
        std::vector<Entry> children;
        std::vector<WholeMachineCandidate> candidates;
        int64_t batches = 0;
        // A folder too large for one staging call is written on its own: what is pending goes
        // first, with the record as it stood before this folder (a stop inside it rolls its
        // counts back, and the next walk counts it again), then its calls of at most 512 rows,
        // then its seal.
        bool direct = false;
        std::optional<Failure> failure;
        const auto goDirect = [&] {
            if (!direct) {
                direct = true;
                failure = flushAndWait(snapshot);
            }
            return !failure;
        };
        const WholeMachineFolderRead read = m_reader.read(
            folder, folder == m_root,
            [&](const std::string& child) {
                children.push_back({child, directory.depth + 1});
                if (children.size() < ScanWorklistStore::kStagingBound)
                    return true;
                if (!goDirect())
                    return false;
                failure = m_store.stage(directory, {}, children);
                children.clear();
                return !failure;
            },
            [&](WholeMachineCandidate candidate) {
                candidates.push_back(std::move(candidate));
                if (candidates.size() < ScanWorklistStore::kStagingBound)
                    return true;
                if (!goDirect())
                    return false;
                failure = m_store.stage(directory, candidates, {});
                candidates.clear();
                ++batches;
                m_record.largestBatchFiles =
                    std::max<int64_t>(m_record.largestBatchFiles, ScanWorklistStore::kStagingBound);
                return !failure;
            });
        if (failure)
            return failure;
        if (!read.opened) {
            const std::string text = wholeMachineErrorText(read.openError);
            if (auto blocked = blockNow(directory, "Could not open the directory: " + text))
                return blocked;
            saturatingIncrement(m_record.directoriesUnreadable);
            if (WholeMachineWalkRules::isOtherUsersHome(folder, m_request.context.userName))
                m_record.unreadableHomes.push_back(folder);
            else
                m_record.recordError(folder + ": " + text);
            return std::nullopt;
        }
        if (m_token.isCancelled()) {
            m_record = snapshot;
            m_record.markStopped(m_token);
            return std::nullopt;
        }
        if (auto failure = endIfDriveChanged(snapshot, endWalk); failure || endWalk)
            return failure;
        if (read.readError) {
            m_record = snapshot;
            m_record.checkpointIncompleteReason = "A folder could not be read to the end, so it is not finished.";
            return blockNow(directory, *read.readError);
        }
        if (read.unidentifiedNote) {
            m_record = snapshot;
            m_record.checkpointIncompleteReason =
                "Some items in a folder could not be identified, so that folder is not finished.";
            return blockNow(directory, *read.unidentifiedNote);
        }
        if (!candidates.empty())
            ++batches;
        m_record.batchesEmitted = saturatingAdd(m_record.batchesEmitted, batches);
        m_record.largestBatchFiles = std::max(m_record.largestBatchFiles, static_cast<int64_t>(candidates.size()));
        m_record.elapsedSeconds = elapsed();
        saturatingIncrement(m_record.visitedIdentityCount);
        m_knownIdentities.insert(identity.key());
        if (direct) {
            ++m_storedChildren;  // stored at once; its sub-folders, if any, are not counted one by one
            if (auto staged = m_store.stage(directory, candidates, children))
                return staged;
            if (auto sealed = m_store.seal(directory, identity.key(), encodeRootDiscovery(m_record)))
                return sealed;
            if (batches >= 1)
                announceSaved();
            return std::nullopt;
        }
        m_pendingRows += candidates.size() + children.size() + 1;
        m_pendingChildren += children.size();
        m_pendingStaged = m_pendingStaged || !candidates.empty();
        auto prepared = ScanWorklistStore::prepareFolder({.directory = directory,
                                                          .candidates = std::move(candidates),
                                                          .children = std::move(children),
                                                          .identity = identity.key()});
        if (prepared.failure)
            return prepared.failure;
        m_pending.push_back(std::move(*prepared.value));
        return std::nullopt;
    }

    // Only this walk writes the drive's visited folders: a drive record that counts none
    // means the store holds none but those this walk wrote, which it knows itself.
    ScanWorklistStore::Result<bool> wasVisited(const std::string& identity)
    {
        if (m_knownIdentities.contains(identity))
            return {.value = true};
        if (!m_storeMayHoldOtherIdentities)
            return {.value = false};
        if (auto failure = waitForWrite())
            return {.failure = failure};
        return m_store.wasVisited(m_root, identity);
    }

    // Hands the finished folders to the writer, which stores them in one transaction while the
    // walk reads on: one set at a time, in order, so the stored drive record never counts a
    // folder that is not sealed. The ingest hears of a set's files once the set is stored.
    std::optional<Failure> startWrite()
    {
        if (m_pending.empty())
            return std::nullopt;
        m_record.elapsedSeconds = elapsed();
        return startWrite(m_record);
    }

    // `asOf` is the drive record as it stood when the last pending folder ended.
    std::optional<Failure> startWrite(const WholeMachineRootDiscovery& asOf)
    {
        if (m_pending.empty())
            return std::nullopt;
        if (auto failure = waitForWrite())
            return failure;
        m_earlierClaimWriting = std::exchange(m_earlierClaimPending, false);
        m_writingChildren = std::exchange(m_pendingChildren, 0);
        m_writing = std::async(std::launch::async, [store = &m_store, folders = std::move(m_pending),
                                                    metrics = encodeRootDiscovery(asOf)]() mutable {
            return store->stageAndSeal(std::move(folders), metrics);
        });
        m_writingStaged = m_pendingStaged;
        m_rowsPerWrite = std::min(2 * m_rowsPerWrite, kRowsPerWrite);
        m_pending.clear();
        m_pendingRows = 0;
        m_pendingStaged = false;
        return std::nullopt;
    }

    // Waits for the set being written, if any.
    std::optional<Failure> waitForWrite()
    {
        if (!m_writing.valid())
            return std::nullopt;
        if (auto failure = m_writing.get())
            return failure;
        m_earlierClaimWriting = false;
        m_storedChildren += std::exchange(m_writingChildren, 0);
        if (std::exchange(m_writingStaged, false))
            announceSaved();
        return std::nullopt;
    }

    // Every finished folder stored: before any other write, claim or end of the walk.
    std::optional<Failure> flushAndWait()
    {
        if (auto failure = startWrite())
            return failure;
        return waitForWrite();
    }

    std::optional<Failure> flushAndWait(const WholeMachineRootDiscovery& asOf)
    {
        if (auto failure = startWrite(asOf))
            return failure;
        return waitForWrite();
    }

    void announceSaved()
    {
        if (m_request.onDirectorySaved && !m_token.isCancelled() && !m_request.onDirectorySaved())
            m_token.cancel();
        if (m_token.isCancelled())
            m_record.markStopped(m_token);
    }

    std::optional<Failure> finish()
    {
        m_record.elapsedSeconds = elapsed();
        if (m_token.isCancelled()) {
            m_record.markStopped(m_token);
            return std::nullopt;
        }
        bool changed = false;
        if (auto failure = endIfDriveChanged(m_record, changed); failure || changed)
            return failure;
        const auto unfinished = m_store.hasUnfinished(m_root);
        if (unfinished.failure)
            return unfinished.failure;
        if (*unfinished.value)
            m_record.checkpointIncompleteReason = "Some folders on this drive have not been looked through yet.";
        if (!wholeMachineRootStillAnswers(m_root)) {
            m_record.becameUnreachableDuringWalk = true;
            m_record.notWalkedReason = "This drive stopped answering while it was being read.";
            m_record.checkpointIncompleteReason = "This drive stopped answering while it was being read.";
            m_record.addTechnicalNote("The drive at " + m_root + " could no longer be listed when its scan ended.");
            return std::nullopt;
        }
        if (!m_store.header().acceptedSelection)
            for (WholeMachineLibrarySighting& sighting : m_record.libraries)
                sighting.isDatalessSkip = sighting.isDataless();
        m_reader.publish();
        return std::nullopt;
    }

    const WholeMachineWalkRequest& m_request;
    const ScanWorklistStore& m_store;
    WholeMachineRootDiscovery& m_record;
    WholeMachineFolderReader& m_reader;
    WholeMachineDiscoveryCancelToken& m_token;
    std::string m_root;
    double m_base;
    std::chrono::steady_clock::time_point m_started;
    std::vector<coreapi::ScanWorklistFinishedFolder> m_pending;  // prepared as each folder ends
    bool m_storeMayHoldOtherIdentities;
    std::set<std::string> m_knownIdentities;  // of the folders this walk read
    size_t m_pendingRows = 0;
    size_t m_rowsPerWrite = kFirstRowsPerWrite;
    bool m_pendingStaged = false;
    // The set being written beside the walk (waited for when the walk ends, however it ends),
    // and whether it holds files.
    std::future<std::optional<Failure>> m_writing;
    bool m_writingStaged = false;
    // Folders of an earlier claim in the pending set, and in the set being written.
    bool m_earlierClaimPending = false;
    bool m_earlierClaimWriting = false;
    // Sub-folders in the pending set, in the set being written, and stored by this walk.
    size_t m_pendingChildren = 0;
    size_t m_writingChildren = 0;
    size_t m_storedChildren = 0;
};

}  // namespace

std::optional<Failure> walkSavedRoot(const WholeMachineWalkRequest& request, WholeMachineRootDiscovery& record,
                                     WholeMachineFolderReader& reader, const std::vector<Entry>& start)
{
    return SavedWalk(request, record, reader).run(start);
}

}  // namespace ovelmere
