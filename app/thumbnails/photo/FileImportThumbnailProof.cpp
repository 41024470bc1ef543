/*
 * Keeps account of which photos of a file import have their thumbnail settled, and from that tells
 * whether the import is proved. `make` sorts each photo once by id into maps to its volume root
 * and its pick; no later method here changes these maps, so they are read without the lock. The
 * note and mark methods then fill the sets of covered, waiting, unreached and label-owing photos
 * under `m_lock`. `summary` and `silentFolders` derive their answers from those sets, and
 * `setAsideUnmadeImport` turns a failure reason into the matching notes.
 */
#include "app/thumbnails/photo/FileImportThumbnailProof.h"

#include <algorithm>

#include "app/scan/picks/FileIdentityChecks.h"
#include "app/thumbnails/photo/OnePhotoThumbnail.h"
#include "platform/log/Logger.h"
#include "platform/volumes/MountTable.h"

namespace ovelmere {

namespace {

// The cancel flag is read at photo 0, 4096, 8192 and so on, not for each photo.
constexpr size_t kCancellationStride = 4096;

const platform::Logger& thumbnailLog()
{
    static const platform::Logger logger(std::string(platform::kAppLogSubsystem), "Thumbnails");
    return logger;
}

std::string withoutTrailingSlashes(std::string path)
{
    // The size check keeps the root itself: "/p/a//" becomes "/p/a", but "///" stops at "/".
    while (path.size() >= 2 && path.back() == '/')
        path.pop_back();
    return path;
}

// Looks up picks by path. It stores pointers into the vector it was built from, so that vector
// must outlive it unchanged. When two picks of one kind share a path, the later one wins.
struct PickIndex {
    std::map<std::string, const FileImportPick*> files;
    std::map<std::string, const FileImportPick*> folders;

    explicit PickIndex(const std::vector<FileImportPick>& picks)
    {
        for (const FileImportPick& pick : picks) {
            if (pick.kind == FileImportPick::Kind::file)
                files[pick.path] = &pick;
            else
                folders[withoutTrailingSlashes(pick.path)] = &pick;
        }
    }

    struct Covering {
        const FileImportPick* pick = nullptr;
        bool throughFolder = false;
    };

    // The file pick of exactly this path, else the nearest enclosing folder pick.
    std::optional<Covering> covering(const std::string& path) const
    {
        if (auto file = files.find(path); file != files.end())
            return Covering{file->second, false};
        if (folders.empty())
            return std::nullopt;
        // Cuts off one path component at a time, so the nearest folder is found first:
        // "/a/b/c.jpg" tries "/a/b", then "/a". Whole components are compared, so a pick of "/a/b"
        // does not cover "/a/bc.jpg".
        std::string rest = path;
        for (;;) {
            const size_t slash = rest.rfind('/');
            if (slash == std::string::npos)
                return std::nullopt;
            // Cutting at the first slash would leave an empty string, so the root is looked up
            // under "/" after the loop.
            if (slash == 0)
                break;
            rest.resize(slash);
            if (auto folder = folders.find(rest); folder != folders.end())
                return Covering{folder->second, true};
        }
        if (auto root = folders.find("/"); root != folders.end())
            return Covering{root->second, true};
        return std::nullopt;
    }
};

QUuid aliasOf(const std::map<QUuid, QUuid>& aliases, const QUuid& item)
{
    const auto found = aliases.find(item);
    return found == aliases.end() ? item : found->second;
}

}  // namespace

std::string FileImportThumbnailProof::volumeRootPath(const std::string& path)
{
    return platform::volumeRootForPath(path).value_or("/");
}

bool FileImportThumbnailProof::owesCaptureDetails(const coreapi::ImageRecord& record)
{
    return !record.pixelWidth.has_value() && !isVideoExtension(lowercaseExtension(record.filePath));
}

// Places each photo under an owed pick, under a forgotten pick, or outside both. Returns null when
// the cancel flag is found set.
std::shared_ptr<FileImportThumbnailProof> FileImportThumbnailProof::make(const std::vector<Photo>& photos,
                                                                         const std::vector<FileImportPick>& owedPicks,
                                                                         const std::vector<FileImportPick>& forgottenPicks,
                                                                         const std::map<QUuid, QUuid>& itemAliases,
                                                                         const std::atomic<bool>* cancelled)
{
    auto proof = std::make_shared<FileImportThumbnailProof>();
    const PickIndex owed(owedPicks);
    const PickIndex forgotten(forgottenPicks);
    std::map<QUuid, size_t> folderByItem;
    int64_t outside = 0;
    for (size_t index = 0; index < photos.size(); ++index) {
        if (index % kCancellationStride == 0 && cancelled && cancelled->load())
            return nullptr;
        const Photo& photo = photos[index];
        if (const auto found = owed.covering(photo.path)) {
            proof->m_roots[photo.id] = found->pick->effectiveVolumeRoot();
            if (!found->throughFolder) {
                proof->m_fileItemOf[photo.id] = aliasOf(itemAliases, found->pick->itemID);
                // A photo picked as a file belongs to no folder, so the folder bookkeeping further
                // down passes it by.
                continue;
            }
            // The slot is the folder's index in both `m_folders` and `m_folderItems`, which grow
            // together. Photos under the same item share one slot.
            auto [slot, added] = folderByItem.try_emplace(found->pick->itemID, proof->m_folders.size());
            if (added) {
                proof->m_folders.push_back(*found->pick);
                proof->m_folderItems.push_back(aliasOf(itemAliases, found->pick->itemID));
            }
            proof->m_folderOf[photo.id] = slot->second;
            continue;
        }
        // A photo covered only by a forgotten pick gets no root, so it is not among the photos
        // that `summary` requires.
        if (forgotten.covering(photo.path))
            continue;
        ++outside;
        proof->m_roots[photo.id] = volumeRootPath(photo.path);
        proof->m_mountRoots.insert(proof->m_roots[photo.id]);
    }
    if (outside >= 1)
        thumbnailLog().error("File Import found " + std::to_string(outside) +
                             " added photo(s) outside its saved choices. Their thumbnails are still required.");
    for (const FileImportPick& pick : owedPicks) {
        proof->m_itemsOnRoot[pick.effectiveVolumeRoot()].insert(aliasOf(itemAliases, pick.itemID));
        // Only roots that belong to a mounted volume may later be asked whether their drive is
        // gone.
        if (pick.volumeRoot || platform::volumeRootForPath(pick.path))
            proof->m_mountRoots.insert(pick.effectiveVolumeRoot());
    }
    // The number of photos each folder owes, against which `silentFolders` compares those not
    // reached.
    for (const auto& [id, folder] : proof->m_folderOf)
        ++proof->m_folderOwed[folder];
    return proof;
}

void FileImportThumbnailProof::noteBuilt(const coreapi::ImageRecord& record, ThumbnailBuildOutcome outcome)
{
    if (!hasRoot(record.id))
        return;
    // Other outcomes, such as `writeFailed`, do not settle the photo: it stays uncovered and the
    // import unproved.
    if (outcome != ThumbnailBuildOutcome::built && outcome != ThumbnailBuildOutcome::cachedAlready &&
        outcome != ThumbnailBuildOutcome::cloudSkip && outcome != ThumbnailBuildOutcome::setAside)
        return;
    const auto folder = m_folderOf.find(record.id);
    std::lock_guard lock(m_lock);
    m_covered.insert(record.id);
    // A photo with a thumbnail but no capture details is covered, yet `summary` leaves it out
    // until its label is saved.
    if ((outcome == ThumbnailBuildOutcome::built || outcome == ThumbnailBuildOutcome::cachedAlready) &&
        owesCaptureDetails(record) && !m_keptWithoutDetails.contains(record.id))
        m_labelsOwed.insert(record.id);
    // A photo set aside does not show that its folder could be read, so it is no answer from that
    // folder.
    if (outcome != ThumbnailBuildOutcome::setAside && folder != m_folderOf.end())
        m_folderAnswered.insert(folder->second);
}

void FileImportThumbnailProof::noteKeptWithoutDetails(const coreapi::ImageRecord& record)
{
    if (!hasRoot(record.id))
        return;
    std::lock_guard lock(m_lock);
    // Remembered as well as erased, so the order of calls does not matter: a later `noteBuilt`
    // will not make the photo owe a label again.
    m_keptWithoutDetails.insert(record.id);
    m_labelsOwed.erase(record.id);
    m_covered.insert(record.id);
}

bool FileImportThumbnailProof::owesLabels(int64_t id) const
{
    std::lock_guard lock(m_lock);
    return m_labelsOwed.contains(id) && !m_labelsSaved.contains(id);
}

void FileImportThumbnailProof::noteFolderAnswered(int64_t id)
{
    const auto folder = m_folderOf.find(id);
    if (folder == m_folderOf.end())
        return;
    std::lock_guard lock(m_lock);
    m_folderAnswered.insert(folder->second);
}

void FileImportThumbnailProof::noteDriveNotConnected(int64_t id)
{
    const auto root = m_roots.find(id);
    if (root == m_roots.end())
        return;
    std::optional<QUuid> item;
    if (const auto folder = m_folderOf.find(id); folder != m_folderOf.end())
        item = m_folderItems[folder->second];
    else if (const auto file = m_fileItemOf.find(id); file != m_fileItemOf.end())
        item = file->second;
    std::lock_guard lock(m_lock);
    m_waiting.insert(root->second);
    // A photo from a pick makes only that pick's item wait. One found outside the picks has no
    // item, so all items on its root wait. Nothing is marked covered here.
    if (item) {
        m_waitingItemIDs.insert(*item);
    } else if (const auto onRoot = m_itemsOnRoot.find(root->second); onRoot != m_itemsOnRoot.end()) {
        m_waitingItemIDs.insert(onRoot->second.begin(), onRoot->second.end());
    }
}

void FileImportThumbnailProof::noteNotReached(int64_t id, const std::string& path, ThumbnailFileFailure reason)
{
    const auto folder = m_folderOf.find(id);
    if (folder == m_folderOf.end())
        return;
    std::lock_guard lock(m_lock);
    m_notReached.insert(id);
    auto [entry, added] = m_firstNotReached.try_emplace(folder->second, NotReached{path, reason});
    // A photo refused for lack of access names the folder over one that failed otherwise.
    if (!added && reason == ThumbnailFileFailure::noAccess && entry->second.reason != ThumbnailFileFailure::noAccess)
        entry->second = NotReached{path, reason};
}

void FileImportThumbnailProof::noteLabelsSaved(const std::vector<PendingPhotoLabel>& labels)
{
    std::lock_guard lock(m_lock);
    // Labels without an observation or an image id cannot be matched to a photo and are passed
    // over.
    for (const PendingPhotoLabel& label : labels)
        if (label.observation && label.observation->imageID)
            m_labelsSaved.insert(*label.observation->imageID);
}

void FileImportThumbnailProof::markShortLabelWrite()
{
    std::lock_guard lock(m_lock);
    m_shortLabelWrite = true;
}

FileImportThumbnailProof::Summary FileImportThumbnailProof::summary() const
{
    std::lock_guard lock(m_lock);
    uint64_t covered = 0;
    // If three photos are required and all are covered, but one still owes its label, this counts
    // 2 and the import is not proved.
    for (int64_t id : m_covered)
        if (!m_labelsOwed.contains(id) || m_labelsSaved.contains(id))
            ++covered;
    Summary summary;
    summary.coveredThumbnails = covered;
    // With no photos required 0 equals 0, so the result then depends only on waiting volumes and
    // the short label write.
    summary.proved = covered == m_roots.size() && m_waiting.empty() && !m_shortLabelWrite;
    summary.progress.coveredThumbnails = covered;
    summary.waiting = m_waiting;
    return summary;
}

// A folder is silent when all the photos it owes were not reached and nothing in it answered. With
// 5 owed and 4 not reached it is left out.
std::vector<FileImportThumbnailProof::SilentFolder> FileImportThumbnailProof::silentFolders() const
{
    std::lock_guard lock(m_lock);
    // Counted from a set of ids, so a photo that failed twice counts once.
    std::map<size_t, int64_t> unreached;
    for (int64_t id : m_notReached)
        if (const auto folder = m_folderOf.find(id); folder != m_folderOf.end())
            ++unreached[folder->second];
    std::vector<SilentFolder> silent;
    for (const auto& [folder, count] : unreached) {
        const auto owed = m_folderOwed.find(folder);
        if (owed == m_folderOwed.end() || owed->second != count || m_folderAnswered.contains(folder))
            continue;
        const auto first = m_firstNotReached.find(folder);
        if (first == m_firstNotReached.end())
            continue;
        silent.push_back({.pick = m_folders[folder], .path = first->second.path, .reason = first->second.reason});
    }
    return silent;
}

std::set<size_t> FileImportThumbnailProof::foldersOf(const std::vector<FileImportPick>& picks) const
{
    // Compares the picks' own item ids, not their aliases, because `m_folders` keeps the picks as
    // they were given. It needs no lock, as that list stays fixed after `make`.
    std::set<size_t> chosen;
    for (const FileImportPick& pick : picks)
        for (size_t index = 0; index < m_folders.size(); ++index)
            if (m_folders[index].itemID == pick.itemID)
                chosen.insert(index);
    return chosen;
}

void FileImportThumbnailProof::markWaiting(const std::vector<FileImportPick>& picks)
{
    if (picks.empty())
        return;
    const std::set<size_t> chosen = foldersOf(picks);
    std::lock_guard lock(m_lock);
    // Photos under these folders lose their cover, so `summary` counts them as open until they are
    // noted again.
    for (const auto& [id, folder] : m_folderOf)
        if (chosen.contains(folder))
            m_covered.erase(id);
    for (const FileImportPick& pick : picks) {
        m_waiting.insert(pick.effectiveVolumeRoot());
        m_waitingItemIDs.insert(pick.itemID);
    }
}

// Reopens the folders' photos as `markWaiting` does, but leaves the waiting volumes and items
// alone.
void FileImportThumbnailProof::markTryAgain(const std::vector<FileImportPick>& picks)
{
    if (picks.empty())
        return;
    const std::set<size_t> chosen = foldersOf(picks);
    std::lock_guard lock(m_lock);
    for (const auto& [id, folder] : m_folderOf)
        if (chosen.contains(folder))
            m_covered.erase(id);
}

std::set<QUuid> FileImportThumbnailProof::waitingItemIDs() const
{
    std::lock_guard lock(m_lock);
    return m_waitingItemIDs;
}

std::set<int64_t> FileImportThumbnailProof::covered() const
{
    std::lock_guard lock(m_lock);
    return m_covered;
}

bool FileImportThumbnailProof::shortLabelWrite() const
{
    std::lock_guard lock(m_lock);
    return m_shortLabelWrite;
}

// Decides what becomes of an import photo whose thumbnail could not be made. Nothing is returned
// for a photo the proof does not know, so the caller must settle that one itself.
std::optional<ThumbnailBuildOutcome> setAsideUnmadeImport(FileImportThumbnailProof& proof,
                                                          const coreapi::ImageRecord& record,
                                                          ThumbnailFileFailure reason)
{
    if (!proof.hasRoot(record.id))
        return std::nullopt;
    // Returned without a note, so the photo stays uncovered.
    if (reason == ThumbnailFileFailure::thumbnailNotSaved)
        return ThumbnailBuildOutcome::writeFailed;
    // A file that vanished with its volume: the volume root the photo was found on is no
    // longer mounted.
    const std::string& root = proof.roots().at(record.id);
    // Tested before the photo is logged and covered below: on a missing drive it has to wait for
    // the volume instead. A missing file alone is not enough; its root must be a known mount and
    // be gone.
    if (reason == ThumbnailFileFailure::driveNotConnected ||
        (reason == ThumbnailFileFailure::fileMissing && proof.isMountRoot(root) && isDriveGone(root))) {
        proof.noteDriveNotConnected(record.id);
        return ThumbnailBuildOutcome::setAside;
    }
    const std::string line = "File Import set aside " + record.filePath + ". " + std::string(message(reason));
    const bool serious = reason == ThumbnailFileFailure::fileMissing || reason == ThumbnailFileFailure::noAccess ||
                         reason == ThumbnailFileFailure::couldNotBeRead || reason == ThumbnailFileFailure::stateNotSettled;
    if (serious)
        thumbnailLog().error(line);
    else
        thumbnailLog().notice(line);
    // These three reasons leave open whether the folder can be read at all, so they count towards
    // a silent folder. The others, a missing file among them, count as an answer.
    if (reason == ThumbnailFileFailure::noAccess || reason == ThumbnailFileFailure::couldNotBeRead ||
        reason == ThumbnailFileFailure::stateNotSettled)
        proof.noteNotReached(record.id, record.filePath, reason);
    else
        proof.noteFolderAnswered(record.id);
    // Covers the photo although it has no thumbnail, so one unusable file does not keep the import
    // open. The outcome `setAside` does not mark the folder as answered, so the choice made just
    // above stands.
    proof.noteBuilt(record, ThumbnailBuildOutcome::setAside);
    return ThumbnailBuildOutcome::setAside;
}

}  // namespace ovelmere
