#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <QObject>
#include <qcoro/qcorotask.h>

#include "app/collections/CurationLabels.h"
#include "app/gallery/commands/GalleryIdChunks.h"
#include "app/ovelmerecore/OvelmereCoreRecords.h"

class QKeyEvent;

namespace ovelmere {

class CatalogueCurationLease;
class EditorSaveDestinationCoordinator;
class GalleryRotation;
class PhotosView;

// The catalogue token of a flag or label (`catalogueToken`); none for unflagged and no label.
std::optional<std::string> storedFlag(PhotoFlag flag);
std::optional<std::string> storedColorLabel(ColorLabel label);
// A stored rating of 0, or one outside 1…255, is no rating.
std::optional<uint8_t> storedRating(uint32_t rating);

// What a command's ids widen to, with the steps the copy resolver reads again: the ids whose
// similar stacks were looked up, each one's members, and the ids with their hidden RAW+JPEG
// partners when those were asked for.
struct GalleryCommandTargets {
    std::vector<int64_t> expanded{};
    std::vector<int64_t> stackIDs{};
    std::map<int64_t, std::vector<int64_t>> stackMembers{};
    std::optional<std::vector<int64_t>> pairExpanded{};
    bool pairs = false;  // partners asked for, with pairs shown as one
};

// The gallery's commands on its selection: the selected records across pages, the ids a
// command acts on (members of collapsed stacks, hidden RAW+JPEG partners), flag, label and
// rating writes under the curation lease, the letter, digit and arrow keys, tile stars and
// Select All. Long id lists reach the core 5000 ids a request with the event loop running
// between requests. Main thread; each command checks that the tab still exists after a wait.
class GallerySelectionCommands : public QObject {
    Q_OBJECT
public:
    GallerySelectionCommands(PhotosView& view, CatalogueCurationLease& lease, EditorSaveDestinationCoordinator& editorSaves,
                             QObject* parent = nullptr);
    ~GallerySelectionCommands() override;

    bool selectionIsEmpty() const;
    // Selected records the tab holds: page order first, then remembered ones by id.
    std::vector<coreapi::ImageRecord> selectedRecordsInDisplayOrder() const;
    // All selected records, those known only by id read from the catalogue (5000 a request).
    QCoro::Task<std::vector<coreapi::ImageRecord>> resolvedSelectedRecords();
    std::set<int64_t> selectedImageIDs() const;

    // The ids a command writes: the given ids, with `includeStackMembers` the members of
    // collapsed similar stacks they stand for, with `includePartners` (and pairs shown as one)
    // the hidden RAW+JPEG partners. In order, each id once.
    QCoro::Task<std::vector<int64_t>> commandTargetIDs(std::vector<int64_t> ids, bool includePartners,
                                                       bool includeStackMembers);
    QCoro::Task<GalleryCommandTargets> commandTargets(std::vector<int64_t> ids, bool includePartners,
                                                      bool includeStackMembers);
    // The ids of the whole selection: the held records in display order, then the off-page ids
    // ascending. A command that writes by id needs no record of a photo off the page.
    std::vector<int64_t> selectedIDsInDisplayOrder() const;

    // One photo: the stored value is written; a rating equal to the photo's own clears it.
    QCoro::Task<void> setFlag(PhotoFlag flag, coreapi::ImageRecord record);
    QCoro::Task<void> setColorLabel(ColorLabel label, coreapi::ImageRecord record);
    QCoro::Task<void> setRating(uint32_t rating, coreapi::ImageRecord record);
    // The whole selection: tiles change at once, then the catalogue is written.
    QCoro::Task<void> setFlagForSelection(PhotoFlag flag);
    QCoro::Task<void> setColorLabelForSelection(ColorLabel label);
    QCoro::Task<void> setRatingForSelection(uint32_t rating);
    // A second press of the same value clears it, unless part of the selection is off the page.
    QCoro::Task<void> toggleFlagOnSelection(PhotoFlag flag);
    QCoro::Task<void> toggleColorLabelOnSelection(ColorLabel label);
    QCoro::Task<void> toggleRatingOnSelection(uint32_t stars);

    bool selectionAllHaveFlag(PhotoFlag flag) const;
    bool selectionAllHaveColorLabel(ColorLabel label) const;
    bool selectionAllHaveRating(uint32_t stars) const;

    // Arrow keys move and extend the selection over the display order; true when handled.
    bool handleArrowKey(const QKeyEvent* event);
    // Arrows, then p, x, u, 0-9 on a non-empty selection; Ctrl passes through. True when consumed.
    bool handleGalleryKeyDown(const QKeyEvent* event);

    // A click on a tile's stars: the photo, or every member of the collapsed stack it stands for.
    void setRatingFromTileStars(int index, int stars);
    QCoro::Task<void> rateFromTileStars(coreapi::ImageRecord record, uint32_t stars);

    // Selects every photo of the gallery's scope across pages. An answer is dropped when the
    // selection, the sidebar or the query changed while it was read.
    QCoro::Task<void> selectAllInGallery();
    // Starts Select All without waiting (the grid's Ctrl+A and the Edit menu).
    void startSelectAll() { launch(selectAllInGallery()); }

    // Makes the selected photos one similar-photo stack under the first selected photo shown,
    // then reloads the page. Quiet with fewer than two photos; "Nothing to stack" when no file
    // type has two of them.
    QCoro::Task<void> stackSelectedPhotos();

    // Takes the selection out of the collections the gallery shows (members of collapsed stacks
    // and, with pairs shown as one, their partners too), then clears the selection and reloads.
    // Nothing happens when no collection is shown or nothing is selected.
    QCoro::Task<void> removeSelectionFromShownCollections();
    QCoro::Task<void> removeFromCollections(std::vector<int64_t> ids, std::vector<std::string> labels);

    // The keyword and collection sheets and the keyword removal for the selection: the selected
    // ids with the members of collapsed stacks they stand for; RAW+JPEG partners are left to the
    // stores. The sheets open even for an empty selection; the removals need one.
    QCoro::Task<void> presentKeywordSheetForSelection();
    QCoro::Task<void> presentCollectionSheetForSelection();
    QCoro::Task<void> presentKeywordRemoveSheetForSelection();
    QCoro::Task<void> removeKeywordsFromSelection(std::vector<std::string> labels);
    // The same for one photo alone, for its id only; the removal confirms for one photo first.
    void presentKeywordRemoveSheetForPhoto(const coreapi::ImageRecord& photo);
    QCoro::Task<void> removeKeywordsFromPhoto(std::vector<std::string> labels, coreapi::ImageRecord photo);
    // After a removal: nothing stays selected and the page last asked for is read again (the
    // last page when that one came back empty).
    QCoro::Task<void> clearSelectionAndReload();

    // A right click on an unselected tile makes it the selection (true); inside the selection
    // nothing changes (false).
    bool selectForContextMenu(const coreapi::ImageRecord& record, int index);
    // Shows the selected files with records in the file manager, all in one reveal; a photo of a
    // photo library is shown as the copy the routes hand out, and ids without a record are skipped.
    void revealSelectionInFileManager();
    // Where revealed files go; the desktop's file manager unless set.
    using FileReveal = std::function<QCoro::Task<void>(std::vector<std::string> paths)>;
    void setFileReveal(FileReveal reveal) { m_reveal = std::move(reveal); }

    GalleryRotation& rotation() const { return *m_rotation; }

    // Commands started by keys and clicks that have not ended yet.
    int runningCommands() const { return m_running; }
    void setChunkObserver(IdChunkObserver observe) { m_observe = std::move(observe); }
    const IdChunkObserver& chunkObserver() const { return m_observe; }


private:
    void launch(QCoro::Task<void> task);
    QCoro::Task<void> revealFiles(std::vector<coreapi::ImageRecord> records);
    QCoro::Task<void> track(QCoro::Task<void> task);
    const coreapi::ImageRecord* currentRecordOf(const std::string& path) const;
    void applyToSelection(const std::function<void(coreapi::ImageRecord&)>& change);
    QCoro::Task<void> writeForIds(const char* operation, std::vector<int64_t> ids,
                                  std::function<QCoro::Task<uint64_t>(std::vector<int64_t>)> write);
    QCoro::Task<void> propagateToPartners(int64_t id, const char* operation,
                                          std::function<QCoro::Task<uint64_t>(std::vector<int64_t>)> write);
    // Claims the curation lease, changes the selection's records in memory and writes the change by id.
    QCoro::Task<void> markSelection(std::function<void(coreapi::ImageRecord&)> change, const char* operation,
                                    std::function<QCoro::Task<uint64_t>(std::vector<int64_t>)> write);

    PhotosView& m_view;
    CatalogueCurationLease& m_lease;
    GalleryRotation* m_rotation = nullptr;
    IdChunkObserver m_observe{};
    FileReveal m_reveal{};
    int m_running = 0;
};

}  // namespace ovelmere
