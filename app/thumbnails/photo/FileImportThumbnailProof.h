#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <QUuid>

#include "app/operationlog/ledgers/ThumbnailFileFailure.h"
#include "app/ovelmerecore/OvelmereCoreRecords.h"
#include "app/scan/reading/ScanUtilities.h"
#include "app/scan/records/FileImportJobRecords.h"
#include "app/scan/records/FileImportRecords.h"
#include "app/thumbnails/photo/ThumbnailBuildOutcome.h"

namespace ovelmere {

// The account of a File Import job's added photos: which pick brought each in, the volume root
// it lives on, and what became of it during the build (covered, labels owed and saved, drives
// waited for, folders that never answered). The tables made by `make` never change; the
// mutable sets are read and written under the proof's lock from any thread.
class FileImportThumbnailProof {
public:
    struct Photo {
        int64_t id = 0;
        std::string path{};  // bytes
    };
    struct NotReached {
        std::string path{};
        ThumbnailFileFailure reason = ThumbnailFileFailure::couldNotBeRead;
    };
    struct SilentFolder {
        FileImportPick pick{};
        std::string path{};  // the first photo of the folder that was not reached
        ThumbnailFileFailure reason = ThumbnailFileFailure::couldNotBeRead;
    };
    struct Summary {
        uint64_t coveredThumbnails = 0;
        bool proved = false;
        FileImportTries::Progress progress{};
        std::set<std::string> waiting{};
    };

    // Builds the proof off the main thread. `itemAliases` sends a re-chosen pick's item id to
    // the item it stands for. Nothing when `cancelled` was seen (checked every 4096 photos).
    static std::shared_ptr<FileImportThumbnailProof> make(const std::vector<Photo>& photos,
                                                          const std::vector<FileImportPick>& owedPicks,
                                                          const std::vector<FileImportPick>& forgottenPicks,
                                                          const std::map<QUuid, QUuid>& itemAliases,
                                                          const std::atomic<bool>* cancelled = nullptr);

    bool hasRoot(int64_t id) const { return m_roots.contains(id); }
    size_t photoCount() const { return m_roots.size(); }
    const std::map<int64_t, std::string>& roots() const { return m_roots; }
    const std::vector<FileImportPick>& folders() const { return m_folders; }
    const std::map<int64_t, size_t>& folderOf() const { return m_folderOf; }
    const std::map<size_t, int64_t>& folderOwed() const { return m_folderOwed; }
    const std::map<int64_t, QUuid>& fileItemOf() const { return m_fileItemOf; }
    const std::map<std::string, std::set<QUuid>>& itemsOnRoot() const { return m_itemsOnRoot; }
    // Whether a root names a volume's mount (a recorded root or a removable volume), not only
    // the folder a pick chose: only such a root can be a drive that is gone.
    bool isMountRoot(const std::string& root) const { return m_mountRoots.contains(root); }

    // Bookkeeping of the build; each takes the lock once.
    void noteBuilt(const coreapi::ImageRecord& record, ThumbnailBuildOutcome outcome);
    // Its cached thumbnail stands without the details the photo owes: covered, set aside, no
    // details waited for.
    void noteKeptWithoutDetails(const coreapi::ImageRecord& record);
    void noteFolderAnswered(int64_t id);
    void noteDriveNotConnected(int64_t id);
    void noteNotReached(int64_t id, const std::string& path, ThumbnailFileFailure reason);
    void noteLabelsSaved(const std::vector<PendingPhotoLabel>& labels);
    void markShortLabelWrite();

    Summary summary() const;
    std::vector<SilentFolder> silentFolders() const;
    // A folder that waits for its drive: its photos leave `covered`, its root and item wait.
    void markWaiting(const std::vector<FileImportPick>& picks);
    // A folder whose photos count as not done: they leave `covered`.
    void markTryAgain(const std::vector<FileImportPick>& picks);
    std::set<QUuid> waitingItemIDs() const;
    std::set<int64_t> covered() const;
    bool shortLabelWrite() const;
    bool owesLabels(int64_t id) const;

    // Whether a photo owes capture details: a still whose record has no pixel width.
    static bool owesCaptureDetails(const coreapi::ImageRecord& record);
    // The volume root of a path: its removable volume folder ("/media/<user>/<name>", ...),
    // else "/".
    static std::string volumeRootPath(const std::string& path);

private:
    std::set<size_t> foldersOf(const std::vector<FileImportPick>& picks) const;

    std::map<int64_t, std::string> m_roots;
    std::vector<FileImportPick> m_folders;
    std::map<int64_t, size_t> m_folderOf;
    std::map<size_t, int64_t> m_folderOwed;
    std::vector<QUuid> m_folderItems;
    std::map<int64_t, QUuid> m_fileItemOf;
    std::map<std::string, std::set<QUuid>> m_itemsOnRoot;
    std::set<std::string> m_mountRoots;

    mutable std::mutex m_lock;
    std::set<int64_t> m_covered;
    std::set<int64_t> m_labelsOwed;
    std::set<int64_t> m_labelsSaved;
    std::set<int64_t> m_keptWithoutDetails;
    bool m_shortLabelWrite = false;
    std::set<std::string> m_waiting;
    std::set<int64_t> m_notReached;
    std::set<size_t> m_folderAnswered;
    std::map<size_t, NotReached> m_firstNotReached;
    std::set<QUuid> m_waitingItemIDs;
};

// A File Import photo that could not be made, once its reason is known: a failed write stays a
// write failure; a photo whose drive is gone waits for it; any other is logged, its folder
// learns whether it answered, and the photo is set aside. Nothing for a photo the proof does
// not account for. Any thread.
std::optional<ThumbnailBuildOutcome> setAsideUnmadeImport(FileImportThumbnailProof& proof,
                                                          const coreapi::ImageRecord& record,
                                                          ThumbnailFileFailure reason);

}  // namespace ovelmere
