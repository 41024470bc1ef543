#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include <QWidget>
#include <nlohmann/json.hpp>
#include <qcoro/qcorotask.h>

#include "app/gallery/GalleryScopeQueries.h"
#include "app/gallery/GalleryStackExpansion.h"
#include "app/ovelmerecore/OvelmereCoreRecords.h"
#include "platform/prefs/Preferences.h"

class QLabel;
class QPushButton;
class QStackedWidget;

namespace ovelmere {

class GalleryGridModel;
class GalleryGridView;
class GalleryThumbnailLoader;
class ThumbnailDisplayRequest;
class GalleryCurationLease;
class EditorSaveDestinationCoordinator;
class GallerySelectionCommands;
class GalleryThumbnailSizePill;

// The Photos tab: one page of the catalogue at a time in the gallery grid, in catalogue order,
// with page buttons under it and a centred message when there is nothing to show. Pages come
// from the core; a load whose serial has moved on when an answer arrives is dropped, so of
// two quick page changes only the last is shown. The selection is a set of file paths and
// survives page changes. Main thread.
class PhotosView : public QWidget {
    Q_OBJECT
public:
    explicit PhotosView(platform::Preferences& preferences, QWidget* parent = nullptr);
    ~PhotosView() override;

    // The preference keys the tab reads, with their registered defaults.
    static nlohmann::json defaults();

    // Loads and shows `page` (1-based); a page below 1 does nothing. A page past the end loads
    // the last page instead. Loads may overlap: only the latest one changes what is shown.
    QCoro::Task<void> loadPage(int page);
    // The page pill's jump: clears the range anchor and extent, then loads `page`.
    void goToPage(int page);
    // Reloads page 1 and drops selected paths that are no longer catalogued. A change of a
    // display preference (page size, pairing, stacks, duplicates, media type) reloads page 1 too.
    QCoro::Task<void> followUpCatalogueChange();

    void handlePlainClick(int index);
    void handleCmdClick(int index);
    void handleShiftClick(int index);

    int currentPage() const { return m_currentPage; }
    uint64_t totalCount() const { return m_totalCount; }
    int pageCount() const;
    bool isLoading() const { return m_isLoading; }
    bool catalogReadFailed() const { return m_catalogReadFailed; }
    // The records the grid shows, in order: the page, with open stacks' members after their tiles.
    const std::vector<coreapi::ImageRecord>& currentPageImages() const;
    const std::set<std::string>& selection() const { return m_selection; }
    std::optional<int> selectionAnchorIndex() const { return m_selectionAnchorIndex; }

    GalleryGridView* grid() const { return m_grid; }
    GalleryGridModel* gridModel() const { return m_model; }
    GalleryThumbnailLoader* thumbnailLoader() const { return m_loader; }
    GalleryThumbnailSizePill* sizePill() const { return m_sizePill; }
    void setTileWidth(double width);

    // The message shown in place of the grid, "" while the grid shows.
    QString emptyStateTitle() const;
    QString emptyStateDetail() const;

    // What the gallery lists: sidebar scope, face search, find query and collections, with the
    // display flags read from the preferences. Applying a new state loads page 1.
    GalleryQueryState queryState() const;
    QCoro::Task<void> applyQueryState(GalleryQueryState state);

    // The selection beyond the paths: remembered records, ids selected without a record (after
    // Select All), the keyboard extent and the epoch that Select All advances.
    const std::map<std::string, coreapi::ImageRecord>& selectionRecords() const { return m_selectionRecords; }
    const std::set<int64_t>& offPageSelectionIDs() const { return m_offPageSelectionIDs; }
    std::optional<int> selectionExtentIndex() const { return m_selectionExtentIndex; }
    uint64_t selectionEpoch() const { return m_selectionEpoch; }
    void replaceSelection(std::set<std::string> paths, std::map<std::string, coreapi::ImageRecord> records,
                          std::set<int64_t> offPageIDs, std::optional<int> anchor, std::optional<int> extent);
    void advanceSelectionEpoch() { ++m_selectionEpoch; }
    bool selectAllReadFailed() const { return m_selectAllReadFailed; }
    void setSelectAllReadFailed(bool failed) { m_selectAllReadFailed = failed; }
    std::optional<int> requestedPage() const { return m_requestedPage; }
    const std::unordered_map<int64_t, coreapi::SimilarPhotoStackSummary>& similarStackSummaries() const
    {
        return m_similarStackSummaries;
    }
    // Opens the similar-photo stack the tile stands for in place: its members follow the tile.
    QCoro::Task<void> expandSimilarStack(coreapi::ImageRecord representative);
    // Closes an open stack; a selection inside it moves to the stack's tile.
    void collapseSimilarStack(int64_t groupId);
    bool isStackExpanded(int64_t groupId) const { return m_stackExpansion.isExpanded(groupId); }
    // The page's own records, without open stacks' members.
    const std::vector<coreapi::ImageRecord>& pageRecords() const { return m_pageRecords; }

    // Changes the in-memory copies of the record of `path` (the page, and with
    // `selectionRecords` the remembered selection) and repaints its tile.
    void updateRecordInMemory(const std::string& path, const std::function<void(coreapi::ImageRecord&)>& change,
                              bool selectionRecords);
    // Drops the shown thumbnail of `path` and asks the loader for a new one.
    void reloadThumbnail(const std::string& path);

    // The selection commands, keys and rotation; installed once with the services they need.
    void installCommands(GalleryCurationLease& lease, EditorSaveDestinationCoordinator& editorSaves);
    GallerySelectionCommands* commands() const { return m_commands; }

public slots:
    void catalogueDidChange();
    // Stored stacks changed: the current page is loaded again.
    void similarPhotoStacksDidChange();

protected:
    // The first time the tab appears it loads page 1; the catalogue is open by then.
    void showEvent(QShowEvent* event) override;

signals:
    // A load ended with this page shown (published or unchanged).
    void pageShown(int page);
    // The selection changed (paths, records or off-page ids).
    void selectionChanged();

private:
    struct PageResult {
        std::vector<coreapi::ImageRecord> records{};
        uint64_t total = 0;
        bool readFailed = false;
        std::unordered_map<int64_t, coreapi::SimilarPhotoStackSummary> stacks{};  // by representative id
    };

    bool isCurrent(uint64_t serial) const { return m_loadSerial == serial; }
    void finishLoad(uint64_t serial);
    void publish(int page, PageResult result);
    void startThumbnails();
    void abandonThumbnails();
    void selectOnly(int index);
    void applySelection();
    // The grid shows the page with the open stacks' members after their tiles.
    void showDisplayRecords();
    // Selected ids of the published page become ordinary page selections.
    void adoptOffPageSelection(const std::vector<coreapi::ImageRecord>& records);
    void updateScreen();
    QWidget* makeEmptyState();
    QWidget* makePageBar();

    platform::Preferences& m_preferences;
    GalleryGridModel* m_model = nullptr;
    GalleryGridView* m_grid = nullptr;
    GalleryThumbnailLoader* m_loader = nullptr;
    QStackedWidget* m_screens = nullptr;
    QLabel* m_emptyTitle = nullptr;
    QLabel* m_emptyDetail = nullptr;
    QLabel* m_loadingLabel = nullptr;
    QLabel* m_pageLabel = nullptr;
    QPushButton* m_previous = nullptr;
    QPushButton* m_next = nullptr;
    GalleryThumbnailSizePill* m_sizePill = nullptr;

    platform::Preferences::ObserverToken m_preferencesObserver = 0;
    uint64_t m_loadSerial = 0;
    std::optional<int> m_requestedPage{};
    bool m_isLoading = false;
    bool m_hasPublished = false;
    bool m_hasAppeared = false;
    bool m_catalogReadFailed = false;
    int m_currentPage = 1;
    uint64_t m_totalCount = 0;
    uint64_t m_pageLimit = 50;
    std::vector<std::shared_ptr<ThumbnailDisplayRequest>> m_thumbnailRequests{};

    std::set<std::string> m_selection{};
    std::map<std::string, coreapi::ImageRecord> m_selectionRecords{};
    std::set<int64_t> m_offPageSelectionIDs{};
    uint64_t m_selectionEpoch = 0;
    bool m_selectAllReadFailed = false;
    GalleryQueryState m_queryState{};
    std::vector<coreapi::ImageRecord> m_pageRecords{};
    GalleryStackExpansion m_stackExpansion{};
    std::unordered_map<int64_t, coreapi::SimilarPhotoStackSummary> m_similarStackSummaries{};
    GallerySelectionCommands* m_commands = nullptr;
    std::optional<int> m_selectionAnchorIndex{};
    std::optional<int> m_selectionExtentIndex{};
};

}  // namespace ovelmere
