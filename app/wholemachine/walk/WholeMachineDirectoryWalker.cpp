/*
 * Walks one drive folder by folder, using an explicit stack instead of recursion, and gathers
 * counts, errors and sightings in one shared record. walkRoot makes sure a cancel token exists,
 * lets the reader prepare the drive, then hands over to the saved walk or to walkInMemory. In
 * memory, the reader reports subfolders and candidate files through two callbacks: subfolders go
 * back on the stack, and files go to the sink as one batch per folder.
 */
#include "app/wholemachine/walk/WholeMachineDirectoryWalker.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <unordered_set>

#include "app/wholemachine/walk/WholeMachineFolderReader.h"
#include "app/wholemachine/walk/WholeMachineSavedWalk.h"

namespace ovelmere {

namespace {

// Keeps a lone slash, so "/photos//" becomes "/photos" and "///" becomes "/".
std::string normalized(std::string path)
{
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}

void walkInMemory(const WholeMachineWalkRequest& request, WholeMachineRootDiscovery& record,
                  WholeMachineFolderReader& reader, std::vector<ScanWorklistStore::DirectoryEntry> work)
{
    // Time already in the record is added to: 2.0 on entry and 3.5 seconds of walking give 5.5.
    const double base = record.elapsedSeconds;
    const auto started = std::chrono::steady_clock::now();
    std::unordered_set<WholeMachineNodeIdentity, WholeMachineNodeIdentityHash> visited;
    WholeMachineDiscoveryCancelToken& token = *request.cancelToken;

    while (!work.empty()) {
        // Moved out before the pop, because the child callback below grows the stack while this
        // entry is still in use.
        const ScanWorklistStore::DirectoryEntry item = std::move(work.back());
        work.pop_back();
        if (token.isCancelled()) {
            record.markStopped(token);
            break;
        }
        const std::string folder = normalized(item.path);
        const auto identity = WholeMachineNodeIdentity::of(folder);
        if (!identity) {
            // Saved at once, since later calls may overwrite errno.
            const int error = errno;
            saturatingIncrement(record.directoriesUnreadable);
            record.recordError(wholeMachineSystemErrorText(folder, error));
            continue;
        }
        // Keyed by identity and not by path, so a link leading back to a parent folder ends here
        // instead of looping.
        if (!visited.insert(*identity).second) {
            saturatingIncrement(record.symlinkCyclesDetected);
            record.countExclusion("symlink cycle detected");
            continue;
        }
        reader.countVisit();
        std::vector<WholeMachineCandidate> candidates;
        const WholeMachineFolderRead read = reader.read(
            folder, folder == reader.rootPath(),
            [&](const std::string& child) {
                work.push_back({child, item.depth + 1});
                return true;
            },
            [&](WholeMachineCandidate candidate) {
                candidates.push_back(std::move(candidate));
                return true;
            });
        if (!read.opened) {
            saturatingIncrement(record.directoriesUnreadable);
            // Another user's closed home is listed by path and adds nothing to errorCount.
            if (WholeMachineWalkRules::isOtherUsersHome(folder, request.context.userName))
                record.unreadableHomes.push_back(folder);
            else
                record.recordError(folder + ": " + wholeMachineErrorText(read.openError));
            continue;
        }
        // No continue here: files found before the error still go to the sink.
        if (read.readError) {
            saturatingIncrement(record.directoriesUnreadable);
            record.recordError(*read.readError);
        }
        if (candidates.empty())
            continue;
        // Taken before the move below empties the vector.
        const auto size = static_cast<int64_t>(candidates.size());
        if (request.sink && request.sink(folder, std::move(candidates))) {
            saturatingIncrement(record.batchesEmitted);
            record.largestBatchFiles = std::max(record.largestBatchFiles, size);
        } else {
            saturatingIncrement(record.batchesDropped);
        }
    }

    record.elapsedSeconds = base + std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    record.visitedIdentityCount = static_cast<int64_t>(visited.size());
    if (request.isLibrarySearch && (record.directoriesUnreadable >= 1 || record.entriesUnreadable >= 1))
        record.checkpointIncompleteReason = "Some folders could not be checked for photo libraries.";
    // Catches a stop that arrived during the last folder, when the loop ended without another
    // check.
    if (token.isCancelled()) {
        record.markStopped(token);
        return;
    }
    if (!wholeMachineRootStillAnswers(reader.rootPath()))
        record.becameUnreachableDuringWalk = true;
    if (!request.isLibrarySearch && !token.isCancelled())
        for (WholeMachineLibrarySighting& sighting : record.libraries)
            sighting.isDatalessSkip = sighting.isDataless();
    reader.publish();
}

}  // namespace

namespace WholeMachineDiscovery {

std::optional<ScanWorklistStore::Failure> walkRoot(const WholeMachineWalkRequest& request,
                                                   WholeMachineRootDiscovery& record)
{
    // walkInMemory dereferences the token, so a request without one is copied and given its own.
    if (!request.cancelToken) {
        WholeMachineWalkRequest withToken = request;
        withToken.cancelToken = std::make_shared<WholeMachineDiscoveryCancelToken>();
        return walkRoot(withToken, record);
    }
    // A library search walks in memory even when a worklist is set.
    const bool saved = request.worklist != nullptr && !request.isLibrarySearch;
    WholeMachineFolderReader reader(request, record, saved);
    auto start = reader.startDrive();
    if (!start)
        return std::nullopt;
    if (saved)
        return walkSavedRoot(request, record, reader, *start);
    walkInMemory(request, record, reader, std::move(*start));
    return std::nullopt;
}

}  // namespace WholeMachineDiscovery

}  // namespace ovelmere
