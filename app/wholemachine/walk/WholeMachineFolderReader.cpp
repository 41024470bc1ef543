/*
 * Starts the walk of one drive and reads its folders one at a time. startDrive refuses a drive or
 * answers the folders to begin with; read then lists a folder and hands each entry to readEntry,
 * which counts it as excluded, passes it to the caller as a sub-folder, or turns it into a media
 * candidate. Counts and notes gather in the caller's drive record, and publish copies three of its
 * totals to the live relays. The callbacks steer the reading: a false answer ends the current
 * folder.
 */
#include "app/wholemachine/walk/WholeMachineFolderReader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <limits>

#include "app/cloud/CloudFileClass.h"
#include "app/savedscan/ScanDirectoryStream.h"
#include "app/scan/reading/FolderListing.h"
#include "app/wholemachine/walk/WholeMachineExclusionKeys.h"
#include "app/wholemachine/walk/WholeMachineTimeMachineEvidence.h"

namespace ovelmere {

namespace {

// Keeps a lone "/" because of the size test, so "/mnt/disk//" becomes "/mnt/disk" while "/" and an
// empty path stay as they are.
std::string normalized(std::string path)
{
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}

// The listing of a folder met by the walk; the drive root may be reached through a link, any
// folder below it never.
std::optional<ScanDirectoryStream> openFolder(const std::string& path, bool isRoot,
                                              ScanDirectoryStream::Selection selection, int& error,
                                              std::function<bool(const std::string&)> keepNameNotUtf8 = {})
{
    ScanDirectoryStream::Options options;
    options.followLink = isRoot;
    options.keepNameNotUtf8 = std::move(keepNameNotUtf8);
    return ScanDirectoryStream::open(path, std::move(selection), error, std::move(options));
}

// Blocks on disk. A file system that keeps a small file's data inline, or a sparse file, may
// report no blocks for bytes that are on the disk all the same: such a file counts as local.
int64_t allocatedBytes(const struct stat& facts)
{
    // st_blocks counts units of 512 bytes whatever the file system's own block size, so 8 blocks
    // are 4096 bytes.
    const int64_t allocated = static_cast<int64_t>(facts.st_blocks) * 512;
    // A 100-byte file with no blocks answers 100; an empty file answers 0.
    return allocated == 0 && facts.st_size > 0 ? static_cast<int64_t>(facts.st_size) : allocated;
}

}  // namespace

// Only "/" itself may end in a slash: "/" and "a" give "/a", "/mnt" and "a" give "/mnt/a", but
// "/mnt/" would give "/mnt//a". Folders must therefore arrive without trailing slashes.
std::string wholeMachineChildPath(const std::string& folder, const std::string& name)
{
    return folder == "/" ? "/" + name : folder + "/" + name;
}

// Goes through the store's own failure type, so a lookup that fails in the walk reads the same as
// one the store reports.
std::string wholeMachineSystemErrorText(const std::string& path, int error)
{
    return ScanWorklistStore::logDescription(
        {.kind = ScanWorklistStore::Failure::Kind::lookupFailed, .path = path, .code = error});
}

// The request and the record are kept by reference, so both must outlive the reader. The root is
// stored without trailing slashes, because the saved walk compares folder paths with it and cuts
// it off as a prefix.
WholeMachineFolderReader::WholeMachineFolderReader(const WholeMachineWalkRequest& request,
                                                   WholeMachineRootDiscovery& record, bool savedMode)
    : m_request(request), m_record(record), m_savedMode(savedMode), m_root(normalized(request.root.rootPath))
{
}

// Each refusal leaves its reason in the record and returns before `walked` is set, so a refused
// drive is never marked as walked here.
std::optional<std::vector<ScanWorklistStore::DirectoryEntry>> WholeMachineFolderReader::startDrive()
{
    const WholeMachineTimeMachineEvidence backup = timeMachineEvidence(m_root);
    if (backup.isBackup) {
        m_record.countExclusion(exclusion::kTimeMachineVolume);
        m_record.notWalkedReason = "This is a Time Machine backup drive. Backups are never scanned.";
        m_record.addTechnicalNote("Recognized as a Time Machine backup drive by: " + backup.evidence);
        return std::nullopt;
    }
    struct stat facts {};
    if (::stat(m_root.c_str(), &facts) != 0) {
        m_record.notWalkedReason = "This drive was not connected.";
        return std::nullopt;
    }
    int error = 0;
    // A trial opening: the stream is dropped at once, and read opens the root again. It follows a
    // link at the root, as the stat above does.
    if (!openFolder(m_root, true, ScanDirectoryStream::Selection::all(), error)) {
        m_record.notWalkedReason = "Ovelmere could not open this drive.";
        m_record.addTechnicalNote("Listing " + m_root + " failed: " + wholeMachineErrorText(error));
        return std::nullopt;
    }
    m_record.walked = true;
    // The number is the depth: 0 for the root, 1 for a carve-in, as if it were a direct
    // sub-folder.
    std::vector<ScanWorklistStore::DirectoryEntry> start{{m_root, 0}};
    if (m_request.root.isBootVolume)
        for (const std::string& carveIn : m_request.context.carveIns)
            if (::access(carveIn.c_str(), F_OK) == 0) {
                // access with F_OK tests existence only, so a carve-in that is present but
                // unreadable is still a start folder, and its failure shows when it is opened.
                start.push_back({carveIn, 1});
                m_record.countExclusion("R1 carve-in RE-ADMITTED (not an exclusion)");
            }
    return start;
}

void WholeMachineFolderReader::countVisit()
{
    saturatingIncrement(m_record.directoriesVisited);
    const int64_t visited = m_record.directoriesVisited;
    // The counter stops at its maximum, which is not a multiple of 32 (it leaves 31); without the
    // second test, publishing from here would cease once it got there.
    if (visited % 32 == 0 || visited == std::numeric_limits<int64_t>::max())
        publish();
}

// Sends totals, not increments, so publishing twice does no harm. The lambda holds the local
// copies by reference, so a relay has to run it before publish returns.
void WholeMachineFolderReader::publish()
{
    const int64_t visited = m_record.directoriesVisited;
    const int64_t files = m_record.filesSeen;
    const int64_t media = m_record.mediaCandidates;
    const auto counts = [&](WholeMachineDiscoveryLiveSnapshot& snapshot) {
        snapshot.directoriesVisited = visited;
        snapshot.filesSeen = files;
        snapshot.mediaCandidates = media;
    };
    if (m_request.relay)
        m_request.relay->update(counts);
    if (m_request.driveRelay)
        m_request.driveRelay->update(counts);
}

bool WholeMachineFolderReader::isCancelled() const
{
    return m_request.cancelToken && m_request.cancelToken->isCancelled();
}

// A result with `opened` set does not mean the folder was read to its end: a refusing callback or
// a cancelled token leaves no trace in it. The caller must check its own failure and the token
// before it treats the folder as finished.
WholeMachineFolderRead WholeMachineFolderReader::read(const std::string& folder, bool isRoot,
                                                      const std::function<bool(const std::string&)>& onChild,
                                                      const std::function<bool(WholeMachineCandidate)>& onCandidate)
{
    WholeMachineFolderRead result;
    // A library search is handed only what can be or hold a library or a catalog, and stops
    // between two entries once cancelled; the other walks list every entry.
    auto selection = m_request.isLibrarySearch
                         ? ScanDirectoryStream::Selection::libraries([this] { return isCancelled(); })
                         : ScanDirectoryStream::Selection::all();
    // The worklist keeps paths as text: a name that is not UTF-8 could not be found again.
    auto keepNameNotUtf8 = [this](const std::string& path) {
        if (!m_savedMode)
            return true;
        m_record.recordError("The name of " + path + " is not valid UTF-8, so a saved scan cannot keep it.");
        return false;
    };
    auto stream = openFolder(folder, isRoot, std::move(selection), result.openError, keepNameNotUtf8);
    if (!stream)
        return result;
    result.opened = true;
    while (!isCancelled()) {
        const auto entry = stream->nextEntry();
        if (!entry)
            break;
        // The open descriptor goes along so that attributes are looked up in the folder being
        // listed, even if its path has since come to mean another one.
        if (!readEntry(stream->descriptor(), folder, entry->name.c_str(), result, onChild, onCandidate))
            break;
    }
    result.readError = stream->readError();
    return result;
}

// The folder's result keeps the first message only, while each one is counted and passed to the
// record. The saved walk uses that first note as the reason to block the folder.
void WholeMachineFolderReader::unidentified(WholeMachineFolderRead& read, const std::string& message)
{
    saturatingIncrement(m_record.entriesUnreadable);
    if (!read.unidentifiedNote)
        read.unidentifiedNote = message;
    m_record.recordError(message);
}

// Skipped, excluded and unreadable entries all answer true, so one bad entry does not end the
// folder; false comes only from a callback.
bool WholeMachineFolderReader::readEntry(int directoryDescriptor, const std::string& folder, const char* rawName,
                                         WholeMachineFolderRead& read,
                                         const std::function<bool(const std::string&)>& onChild,
                                         const std::function<bool(WholeMachineCandidate)>& onCandidate)
{
    const std::string name = rawName;
    const std::string path = wholeMachineChildPath(folder, name);
    struct stat facts {};
    if (::fstatat(directoryDescriptor, rawName, &facts, AT_SYMLINK_NOFOLLOW) != 0) {
        unidentified(read, "Could not read entry attributes for " + path + ": " + wholeMachineErrorText(errno));
        return true;
    }
    const std::string extension = lowerExtension(name);
    const bool isLink = S_ISLNK(facts.st_mode);
    const bool isFolder = S_ISDIR(facts.st_mode);
    if (isFolder || isLink) {
        // Must come before the link and exclusion branches: they return early, and a library that
        // is a link, hidden or a package would never be noted.
        WholeMachineWalkRules::notePhotosLibrary(path, extension, m_root, isLink, m_request.isLibrarySearch, m_record);
        if (isLink) {
            struct stat target {};
            // This stat follows the link only to learn which count it belongs to; the target is
            // not walked. Any failure, such as a missing target or a loop of links, counts as
            // unresolvable.
            if (::stat(path.c_str(), &target) != 0) {
                saturatingIncrement(m_record.symlinksUnresolvable);
                m_record.countExclusion(exclusion::kLinkNowhere);
            } else if (S_ISDIR(target.st_mode)) {
                saturatingIncrement(m_record.symlinkedDirectoriesSkipped);
                m_record.countExclusion(exclusion::kLinkToFolder);
            } else {
                saturatingIncrement(m_record.symlinkedFilesSkipped);
                m_record.countExclusion(exclusion::kLinkToFile);
            }
            return true;
        }
        // The first matching rule wins, so a folder is counted under one key here: a hidden folder
        // with a package extension counts as hidden and leaves packagesSkipped alone.
        if (auto key = WholeMachineWalkRules::exclusionKey(path, m_request.root.isBootVolume, m_request.context)) {
            m_record.countExclusion(*key);
        } else if (WholeMachineWalkRules::isHiddenName(name)) {
            m_record.countExclusion(exclusion::kHidden);
        } else if (WholeMachineWalkRules::hasPackageExtension(extension)) {
            saturatingIncrement(m_record.packagesSkipped);
            m_record.countExclusion(exclusion::kPackage);
        } else {
            return onChild(path);
        }
        return true;
    }
    if (WholeMachineWalkRules::isHiddenName(name)) {
        m_record.countExclusion(exclusion::kHidden);
        return true;
    }
    // FIFOs, sockets and devices are never files to catalogue, whatever their names say.
    if (!S_ISREG(facts.st_mode))
        return true;
    // Returns before the file counters, so a library search leaves filesSeen and mediaCandidates
    // untouched.
    if (m_request.isLibrarySearch) {
        WholeMachineWalkRules::noteLightroomCatalog(path, extension, m_root, true, m_record);
        return true;
    }
    // Counts each visible regular file, whatever its type; mediaCandidates below counts only those
    // with a supported extension.
    saturatingIncrement(m_record.filesSeen);
    WholeMachineWalkRules::noteLightroomCatalog(path, extension, m_root, false, m_record);
    if (!isSupportedExtension(extension))
        return true;
    saturatingIncrement(m_record.mediaCandidates);
    // The one cloud classifier, given the sizes this listing read.
    const CloudClassification cloud =
        classifyCloudFile(path, static_cast<int64_t>(facts.st_size), allocatedBytes(facts));
    // A size and no block: a sparse file on a local disk, or bytes kept somewhere else.
    const bool noBlocks = facts.st_size > 0 && facts.st_blocks == 0;
    // noBlocks is taken from the raw block count because allocatedBytes hides this case: 1000
    // bytes in no blocks comes back as 1000. The extra lookup runs only for such files.
    const bool sparse = noBlocks && unallocatedLocalFileSize(path).has_value();
    const WholeMachineCloudVerdict verdict{.fileClass = cloud.fileClass,
                                           .fromDatalessFlag = cloud.decidedByDatalessFlag,
                                           .sparseOnLocalDisk = sparse};
    const auto [bucket, logical] = WholeMachineWalkRules::classifyMediaFile(
        path, static_cast<int64_t>(facts.st_size), allocatedBytes(facts), verdict, m_record);
    WholeMachineCandidate candidate{
        .path = path, .extensionLowered = extension, .logicalSizeBytes = logical, .placeholderClass = bucket};
    // Dates make a file catalogued unread, so only a file whose bytes lie on the disk gets them;
    // any other is read, and the reading says what it is.
    if (!m_savedMode && verdict.fileClass == CloudFileClass::local && bucket == WholeMachinePlaceholderClass::local &&
        facts.st_size > 0 && facts.st_blocks > 0) {
        // Not every file system records a creation time, and stx_mask tells which fields were
        // really filled in. Unless both dates are there, plainFileDates stays unset rather than
        // holding a half-valid pair.
        struct statx times {};
        if (::statx(directoryDescriptor, rawName, AT_SYMLINK_NOFOLLOW, STATX_BTIME | STATX_MTIME, &times) == 0 &&
            (times.stx_mask & STATX_BTIME) && (times.stx_mask & STATX_MTIME))
            candidate.plainFileDates = WholeMachineFileDates{
                .created = wholeMachineReferenceSeconds(times.stx_btime.tv_sec, times.stx_btime.tv_nsec),
                .modified = wholeMachineReferenceSeconds(times.stx_mtime.tv_sec, times.stx_mtime.tv_nsec)};
    }
    return onCandidate(std::move(candidate));
}

}  // namespace ovelmere
