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

#include <QPointer>
#include <QWidget>
#include <nlohmann/json.hpp>
#include <qcoro/qcorotask.h>

#include "app/gallery/common/GalleryTabState.h"
#include "app/gallery/grid/GalleryAnchoredFlowLayout.h"
#include "app/gallery/grid/NearThumbnailLoads.h"
#include "app/gallery/tab/GalleryPageFetch.h"
#include "app/gallery/tab/GalleryQuerySignature.h"
#include "app/gallery/tab/GalleryScopeQueries.h"
#include "app/gallery/tab/GallerySelectionState.h"
#include "app/ovelmerecore/OvelmereCoreRecords.h"
#include "platform/prefs/Preferences.h"

class QLabel;
class QMenu;
class QPushButton;
class QStackedWidget;

namespace ovelmere {

class GalleryActions;
class SinglePhotoDownload;
class GalleryBottomStrips;
class GallerySearchModel;
class GalleryGridModel;
class GalleryPanelLayout;
class GallerySidePanel;
class StablePanelSplitView;
class GalleryGridView;
class GalleryLoadingView;
class GalleryThumbnailLoader;
class CatalogueCurationLease;
class EditorSaveDestinationCoordinator;
class GallerySelectionCommands;
class GalleryPageBar;
class GalleryThumbnailSizePill;
class PaginationPillView;

// The services the tab asks for work other areas do. Each may be left empty: the tab then
// does the least its absence allows (no scope conditions, no semantic preparation, nothing
// opened, no rotation).
struct PhotosViewHooks {
    // The sidebar scope as conditions beside a find query.
    std::function<GalleryScopePart()> scopePredicates{};
    // Whether date browsing excludes dates.
    std::function<bool()> hasDateScopeExclusions{};
    std::function<QCoro::Task<GallerySemanticPreparation>(std::vector<coreapi::QueryPredicate>,
                                                          std::vector<coreapi::Connector>)>
        prepareSemanticQuery{};
    // The ids of every photo of the current scope in gallery order; none when they cannot be had.
    std::function<QCoro::Task<std::optional<std::vector<int64_t>>>()> selectAllIDs{};
    // The same scope for the commands that act on the whole current view (a face search's
    // candidates).
    std::function<QCoro::Task<std::optional<std::vector<int64_t>>>()> currentScopeIDs{};
    // Turns a photo a quarter turn; the command's own guards and refusals are its own.
    std::function<QCoro::Task<void>(coreapi::ImageRecord, bool left)> rotatePhoto{};
    // Opens a photo in the floating editor, with the pairing preference of the moment.
    std::function<void(const coreapi::ImageRecord&, bool showRawJpegPairsAsOne)> openInEditor{};
    // Opens the photo in a floating viewer window of its own.
    std::function<void(const coreapi::ImageRecord&)> openInViewer{};
    // The detail panel decodes a record's picture (skipping the cloud check when asked) and
    // reads its video facts.
    std::function<void(const coreapi::ImageRecord&, bool skipCloudCheck)> decodeDetailPanelImage{};
    std::function<void(const coreapi::ImageRecord&)> loadDetailPanelVideoDetails{};
    // An original the detail panel has just downloaded: its thumbnail is built from the bytes now on disk.
    std::function<void(const coreapi::ImageRecord&)> originalDownloaded{};
    // Whether a backup or a restore runs: curation commands wait for it.
    std::function<bool()> backupOrRestoreRunning{};
    // The find query stopped holding a look-alike condition.
    std::function<void()> descriptionSearchDidEnd{};
    // The keyword sheet for photos, with the pairing preference of the moment.
    std::function<void(std::vector<int64_t>, bool showRawJpegPairsAsOne)> presentKeywordSheet{};
};

// The Photos tab: one page of the catalogue at a time in the gallery grid, with page buttons
// under it and a centred message when there is nothing to show. Which photos a page holds
// follows the tab's state (sidebar selection and scope, face search, find query, picked
// collections, media type) and the display preferences. A load whose request is no longer the
// latest, or whose query or sidebar changed meanwhile, is dropped when its answer arrives, so
// of two quick page changes only the last is shown. The selection is a set of file paths and
// survives page changes. Main thread.
class PhotosView : public QWidget {
    Q_OBJECT
public:
    explicit PhotosView(platform::Preferences& preferences, QWidget* parent = nullptr);
    ~PhotosView() override;


    void setHooks(PhotosViewHooks hooks);
    const PhotosViewHooks& hooks() const { return m_hooks; }

    // Loads and shows `page` (1-based); a page below 1 does nothing. A page past the end loads
    // the last page instead. `keepPlace` keeps the photo in view across the reload and leaves an
    // identical page as it is; `anchorImageID` names a photo to bring into view once shown.
    QCoro::Task<void> loadPage(int page, bool keepPlace = false, std::optional<int64_t> anchorImageID = {});
    // The page pill's jump: clears the range anchor and extent, then loads `page`.
    void goToPage(int page);
    // Reloads page 1 and drops selected paths, off-page selections and face-search results
    // that are no longer catalogued.
    QCoro::Task<void> followUpCatalogueChange();
    // The RAW+JPEG pairing preference changed: keeps each selected photo or the one that now
    // stands for it, and loads the page of the photo that was in view.
    QCoro::Task<void> pairingDidChange();

    void handlePlainClick(int index);
    void handleCmdClick(int index);
    void handleShiftClick(int index);
    // Selects the tile as a plain click does and opens its photo in the detail panel.
    void handleDoubleClick(int index);
    // The tile's rotate buttons.
    void startRotateTask(int index, bool left);
    // The tile's context menu; none past the page.
    QMenu* galleryTileMenu(int index, QWidget* parent);
    // The context menu of the photo in the detail panel; none when it shows none.
    QMenu* detailPanelContextMenu(QWidget* parent);

    void clearSelection();
    // Ends the face search: its results, refinement, title and the picker choices kept for "Edit
    // Face Search…"; the selection made among its matches goes too. It does not reload.
    void clearFaceSearch();
    // The picked collections; a changed choice starts a fresh selection. It does not reload.
    void setCollectionLabels(std::vector<std::string> labels);
    void refreshLiteralStackMemberIDs();
    // Forgets which selected ids were chosen inside opened stacks.
    void clearLiteralStackMemberIDs() { m_selectionState.literalStackMemberIDs.clear(); }
    // Drops paths from the selection (and the detail panel, when it shows one of them).
    void deselectPaths(const std::vector<std::string>& paths);
    void clearDetailPanel();
    // Records the photo in view, for the next page shown to bring back into view.
    void captureGalleryAnchor();
    // The page shown, before a reload of it.
    void setCurrentPage(int page);
    // The sidebar's bindings and its settled scope. A changed set of sources returns the scope
    // to pending; each change resets and reloads as the refresh triggers say.
    void setSourceSelection(const std::set<std::string>& paths);
    void setDateSelection(const std::optional<std::set<std::string>>& dates);
    void setSourceScope(const SourceGalleryReachabilityScope& scope, bool provisional);
    // Applies a change to the sidebar state, then runs the selection and scope reactions.
    void changeSidebar(const std::function<void(GalleryTabState&)>& change);
    // Widens the gallery past the sidebar: the selection of sources or dates becomes none (a set
    // of sources leaves the scope pending until the sidebar decides again) and the sidebar is
    // told to drop its own selection.
    void dropSidebarSelection();
    // A display setting changed: the face search, the selection and opened stacks are reset
    // and page 1 loads.
    void resetAndReload();
    // The header's media control.
    void setMediaType(coreapi::MediaType mediaType);
    // The find query in `tabState()` was changed (by the search sheet or the header): the
    // selection is cleared, new look-alike seeds are looked up once, and the semantic search
    // hears when no look-alike condition is left. It does not reload; the caller does.
    void findQueryDidChange();
    // The ids of every photo the current scope covers, in gallery order; none when a
    // semantic condition is not prepared or the sidebar is unsettled.
    QCoro::Task<std::optional<std::vector<int64_t>>> gallerySelectAllIDs();
    // The same scope for a command that acts on everything the gallery shows (a face search of
    // the current view), read as one unlimited page.
    QCoro::Task<std::optional<std::vector<int64_t>>> currentGalleryScopeImageIDs();

    // Tab state that other areas write before they reload (search sheet, sidebar, face search).
    GalleryTabState& tabState() { return m_state; }
    const GalleryTabState& tabState() const { return m_state; }
    GalleryQuerySignature currentQuerySignature() const;
    std::vector<coreapi::ImageRecord> galleryDisplayRecords() const;

    // The tab's state as the scope queries read it: sidebar, face search, find query,
    // collections and the display flags. Applying one loads page 1.
    GalleryQueryState queryState() const;
    QCoro::Task<void> applyQueryState(GalleryQueryState state);

    int currentPage() const { return m_currentPage; }
    int64_t pageSizePreference() const { return m_preferences.integerValue("imagesPerPage"); }
    bool showRawJpegPairsAsOne() const { return m_preferences.boolValue("showRawJpegPairsAsOne"); }
    // The index of a path in the display records; -1 when it is not shown.
    int displayIndexOf(const std::string& path) const;
    std::optional<int> requestedPage() const { return m_requestedPage; }
    uint64_t totalCount() const { return m_totalCount; }
    int pageCount() const;
    bool isLoading() const { return m_isLoading; }
    bool catalogReadFailed() const { return m_catalogReadFailed; }
    std::optional<int64_t> galleryUncappedMatchCount() const { return m_galleryUncappedMatchCount; }
    std::optional<int64_t> galleryMatchDisplayCap() const { return m_galleryMatchDisplayCap; }
    std::optional<int64_t> gallerySimilarMembershipCount() const { return m_gallerySimilarMembershipCount; }
    // The records the grid shows, in order: the page with opened stacks in place of their tiles.
    const std::vector<coreapi::ImageRecord>& currentPageImages() const;
    // The page's own records, without opened stacks' members.
    const std::vector<coreapi::ImageRecord>& pageRecords() const { return m_pageRecords; }
    const std::unordered_map<int64_t, coreapi::SimilarPhotoStackSummary>& similarStackSummaries() const
    {
        return m_similarStackSummaries;
    }
    int gridReloadToken() const { return m_gridReloadToken; }
    std::optional<std::string> galleryAnchorPath() const { return m_galleryAnchorPath; }
    int galleryAnchorToken() const { return m_galleryAnchorToken; }
    GalleryAnchorPlacement galleryAnchorPlacement() const { return m_galleryAnchorPlacement; }

    const GallerySelectionState& selectionState() const { return m_selectionState; }
    const std::set<std::string>& selection() const { return m_selectionState.selection; }
    const std::map<std::string, coreapi::ImageRecord>& selectionRecords() const
    {
        return m_selectionState.selectionRecords;
    }
    RevisedIDSet& offPageSelectionIDs() { return m_selectionState.offPageSelectionIDs; }
    int gallerySelectionEpoch() const { return m_selectionState.gallerySelectionEpoch; }
    std::optional<int> selectionAnchorIndex() const { return m_selectionState.selectionAnchorIndex; }
    // Replaces the selection wholesale (a new epoch, no anchor, no literal stack members).
    void replaceSelection(std::map<std::string, coreapi::ImageRecord> records);
    // Replaces the selection with these paths, records, off-page ids, anchor and extent; the
    // epoch stays (Select All advances it itself).
    void replaceSelection(std::set<std::string> paths, std::map<std::string, coreapi::ImageRecord> records,
                          std::set<int64_t> offPageIDs, std::optional<int> anchor, std::optional<int> extent);
    uint64_t selectionEpoch() const { return static_cast<uint64_t>(m_selectionState.gallerySelectionEpoch); }
    void advanceSelectionEpoch() { m_selectionState.advanceEpoch(); }
    std::optional<int> selectionExtentIndex() const { return m_selectionState.selectionExtentIndex; }
    bool selectAllReadFailed() const { return m_selectionState.selectAllReadFailed; }
    // Shows or hides the Select All failure strip with the flag.
    void setSelectAllReadFailed(bool failed);
    QWidget* selectAllReadFailedStrip() const { return m_selectAllReadFailedStrip; }

    // Opens the similar-photo stack the tile stands for in place: its members take the tile's place.
    QCoro::Task<void> expandSimilarStack(coreapi::ImageRecord representative);
    // Closes an opened stack; a selection inside it moves to the stack's tile, which the grid centres.
    void collapseSimilarStack(int64_t groupId);
    bool isStackExpanded(int64_t groupId) const { return m_state.expandedSimilarGroupIDs.contains(groupId); }

    // Changes the in-memory copies of the record of `path` (the page, opened stacks and with
    // `selectionRecords` the remembered selection and the detail panel's photo) and repaints its tile.
    void updateRecordInMemory(const std::string& path, const std::function<void(coreapi::ImageRecord&)>& change,
                              bool selectionRecords);
    // Drops the shown thumbnail of `path` and asks the loader for a new one.
    void reloadThumbnail(const std::string& path);

    // The selection commands, keys and rotation; installed once with the services they need.
    // Hooks left empty are filled with them (scope predicates, Select All ids, rotation).
    void installCommands(CatalogueCurationLease& lease, EditorSaveDestinationCoordinator& editorSaves);
    GallerySelectionCommands* commands() const { return m_commands; }
    // The context menu's actions and their routes to other services.
    GalleryActions& actions() const { return *m_actions; }
    // The size pill the page bar shows now (regular or compact).
    GalleryThumbnailSizePill* sizePill() const;
    GalleryPageBar* pageBar() const { return m_pageBar; }
    PaginationPillView* pagePill() const { return m_pagePill; }

    // Paths whose originals are being downloaded for a gallery action.
    const std::set<std::string>& materializingPaths() const { return m_materializingPaths; }
    void setMaterializing(const std::string& path, bool downloading);
    // The detail panel's own download of its photo.
    void showDetailPanelDownload(std::shared_ptr<SinglePhotoDownload> download)
    {
        m_detailPanelDownload = download;
        refreshDetailPanelMaterializeDownload();
    }
    // A download ended: the panel stops showing it unless it already shows a later one.
    void finishDetailPanelDownload(const std::shared_ptr<SinglePhotoDownload>& download)
    {
        if (download && m_detailPanelDownload == download)
            showDetailPanelDownload(nullptr);
    }
    const std::shared_ptr<SinglePhotoDownload>& detailPanelDownload() const { return m_detailPanelDownload; }
    // The download the detail panel shows, with its Cancel: only while the shown photo's path is
    // being downloaded, the panel's own download when it is of that path, else the listed
    // single-photo download of that path; otherwise none.
    std::shared_ptr<SinglePhotoDownload> detailPanelMaterializeDownload() const;
    // Stops that download; with none it does nothing.
    void cancelDetailPanelMaterialize();

    // The photo the detail panel shows; opening one expands the panel.
    std::optional<std::string> detailPanelFilePath() const { return m_detailPanelFilePath; }
    std::optional<coreapi::ImageRecord> detailPanelRecord() const { return m_detailPanelRecord; }
    bool detailPanelCollapsed() const;
    GalleryPanelLayout* panelLayout() const { return m_panels; }
    // The three side columns, whose contents the sources sidebar, the date tree and the
    // detail panel put in.
    GallerySidePanel* sourcesPanel() const { return m_sourcesPanel; }
    GallerySidePanel* datesPanel() const { return m_datesPanel; }
    GallerySidePanel* detailPanel() const { return m_detailPanel; }
    // The strips under the grid, which the status areas fill.
    GalleryBottomStrips* bottomStrips() const { return m_bottomStrips; }
    // Shows a record in the detail panel and expands it; `clearImage` drops the image shown
    // (after a download question). Widens the window for the panel unless a width drag holds it.
    void presentInDetailPanel(const coreapi::ImageRecord& record, bool clearImage = false);
    // A plain click or an arrow move: unless the detail panel is collapsed, it shows the photo and decodes it again.
    void showSelectionInDetailPanel(const coreapi::ImageRecord& record);

    GalleryGridView* grid() const { return m_grid; }
    GalleryGridModel* gridModel() const { return m_model; }
    GalleryThumbnailLoader* thumbnailLoader() const { return m_loader; }
    void setTileWidth(double width);
    // The tab's find query; pages follow it, and a change of it is committed.
    void setSearchModel(GallerySearchModel* model);
    // Takes the search model's query as the find query: clears the selection, drops chosen
    // collections under a non-empty query, refines a shown face search and loads page 1. Runs once
    // from the event loop however often it is asked before then; an unchanged query still reloads.
    void commitFindQuery();
    GallerySearchModel* searchModel() const;
    // The query header bar, heading the gallery column over a divider; it takes its layout step
    // from the column's width, between the side panels.
    void setQueryHeader(QWidget* header);

    // A scan or another import is running: an empty gallery says its photos are on the way.
    void setImportRunning(bool running);
    // A Scan Everything run is going on: an empty gallery says photos appear as they are added.
    void setWholeMachineScanRunning(bool running);
    bool wholeMachineScanRunning() const { return m_wholeMachineScanRunning; }
    // The message shown in place of the grid, "" while the grid shows.
    QString emptyStateTitle() const;
    QString emptyStateDetail() const;

public slots:
    void catalogueDidChange();
    // Stored stacks changed: the current page is loaded again.
    void similarPhotoStacksDidChange();
    // Cached thumbnails were rebuilt: visible tiles with a cache file show it again, nothing reloads.
    void thumbnailCacheDidChange();
    // A photo was turned: its tile takes the updated record and makes its thumbnail again.
    void photoRotated(const coreapi::ImageRecord& updated);
    void scanDidComplete();
    void intelligentCullingDidComplete();
    void negativeDetectionDidComplete();
    void materializeDidComplete();
    void lightroomImportDidComplete();
    // The main window switched tabs: the gallery's selection is cleared.
    void tabDidChange();

protected:
    // The first time the tab appears it loads the page last asked for; the catalogue is open by then.
    void showEvent(QShowEvent* event) override;

signals:
    // The user chose another text size while the program runs; `scale` is the new text scale.
    void textScaleChanged(double scale);
    // A load ended with this page shown (published or unchanged).
    void pageShown(int page);
    // A load wrote a new page, just before it ends: the per-page lookups start again for it.
    void pagePublished(int page);
    // The catalogue changed under the tab; it follows up with a reload.
    void catalogueChanged();
    void wholeMachineScanRunningChanged(bool running);
    // The detail panel was given a photo to show; `clearImage`: drop the picture it shows.
    void detailPanelRecordChanged(bool clearImage);
    // `detailPanelMaterializeDownload()` is another download now (none: nothing to show).
    void detailPanelMaterializeDownloadChanged(std::shared_ptr<SinglePhotoDownload> download);
    // The detail panel was collapsed (true) or opened; a collapsed panel plays no video.
    void detailPanelCollapsedChanged(bool collapsed);
    // The selection changed (paths, records or off-page ids).
    void selectionChanged();
    // The tab now shows stills, videos or both.
    void mediaTypeChanged(coreapi::MediaType mediaType);
    // Something else the selection commands count from changed: the media type, the stack
    // preference, a stack opened or closed in place, or the Copy To default's display path.
    void selectionCommandInputsChanged();
    // The tab dropped the sidebar's selection; the sources and date panes clear theirs.
    void sidebarSelectionDropped();
    // A similar-photo stack opened in place with these members, in the order shown.
    void similarStackOpened(const std::vector<int64_t>& memberIDs);

private:
    struct LoadRequest {
        uint64_t serial = 0;
        int page = 1;
        bool keepPlace = false;
        std::optional<int64_t> anchorImageID{};
        uint64_t limit = 1;
        BrowseSelection selection{};
        SourceGalleryReachabilityScope scope{};
        GalleryQuerySignature signature{};
        uint64_t failuresBefore = 0;
        double started = 0;
    };

    GalleryDisplayFlags displayFlags() const;
    // The Detail panel's collapse switch. Opened beside a selection, the panel shows the
    // selected photo at once, as a plain click does while it is open.
    void setDetailPanelCollapsed(bool collapsed);
    // Tells when `detailPanelMaterializeDownload()` has become another download.
    void refreshDetailPanelMaterializeDownload();
    // The photo an opened Detail panel shows: the one selected, else the anchor's when it is
    // selected, else the first selected in display order; none when no shown photo is selected.
    std::optional<coreapi::ImageRecord> selectedRecordForDetailPanel() const;
    void pageSizeDidChange();
    bool isGalleryLoadCurrent(const LoadRequest& load) const;
    void finishGalleryLoad(uint64_t serial, int page, const std::string& outcome, double started);
    QCoro::Task<void> applyPageResult(LoadRequest load, GalleryPageResult result);
    void publish(int page, GalleryPageResult result);
    void adoptOffPageSelections();
    void placeAnchor(const LoadRequest& load, bool pageChanged);
    // The tiles the grid has near its viewport load their thumbnails; a tile that left it gives
    // up its load and its image, as a reused tile does, so a page holds images for a few screens
    // of tiles at most.
    void loadNearThumbnails();
    // Starts one tile's load at the grid's tile width, replacing a load it had.
    void loadTileThumbnail(const coreapi::ImageRecord& record, bool allowSourceWork = true);
    void abandonThumbnails();
    void applySelection();
    void updateScreen();
    QWidget* makeEmptyState();
    // The empty state's button: the description search run again, or widened.
    void runEmptyStateButton();
    QWidget* makePageBar();
    void updatePanels();
    // The grid shows the page with opened stacks in place of their tiles; new tiles load thumbnails.
    void showDisplayRecords();
    // Fills the hooks left empty with the installed commands' services.
    void fillCommandHooks();
    platform::Preferences& m_preferences;
    PhotosViewHooks m_hooks{};
    GalleryTabState m_state{};
    QPointer<GallerySearchModel> m_searchModel{};
    bool m_queryReloadQueued = false;
    QString m_pageToken{};
    GalleryGridModel* m_model = nullptr;
    GalleryGridView* m_grid = nullptr;
    GalleryThumbnailLoader* m_loader = nullptr;
    GalleryPanelLayout* m_panels = nullptr;
    GalleryActions* m_actions = nullptr;
    GallerySidePanel* m_sourcesPanel = nullptr;
    GallerySidePanel* m_datesPanel = nullptr;
    GallerySidePanel* m_detailPanel = nullptr;
    StablePanelSplitView* m_split = nullptr;
    QWidget* m_galleryColumn = nullptr;
    GalleryBottomStrips* m_bottomStrips = nullptr;
    QWidget* m_selectAllReadFailedStrip = nullptr;
    QStackedWidget* m_screens = nullptr;
    QLabel* m_emptyTitle = nullptr;
    QLabel* m_emptyDetail = nullptr;
    QPushButton* m_emptyButton = nullptr;  // "Search Again" or "Try Wide" under a description search's message
    GalleryLoadingView* m_loadingView = nullptr;
    PaginationPillView* m_pagePill = nullptr;
    GalleryPageBar* m_pageBar = nullptr;
    GallerySelectionCommands* m_commands = nullptr;
    QPointer<CatalogueCurationLease> m_curationLease{};
    std::vector<coreapi::ImageRecord> m_pageRecords{};

    platform::Preferences::ObserverToken m_preferencesObserver = 0;
    int64_t m_pageSizeSeen = 50;
    bool m_queryHadSemanticCondition = false;
    uint64_t m_loadSerial = 0;
    std::optional<int> m_requestedPage{};
    bool m_isLoading = false;
    bool m_hasPublished = false;
    bool m_hasAppeared = false;
    bool m_catalogReadFailed = false;
    bool m_importRunning = false;
    bool m_wholeMachineScanRunning = false;
    int m_currentPage = 1;
    uint64_t m_totalCount = 0;
    std::optional<int64_t> m_galleryUncappedMatchCount{};
    std::optional<int64_t> m_galleryMatchDisplayCap{};
    std::optional<int64_t> m_gallerySimilarMembershipCount{};
    std::unordered_map<int64_t, coreapi::SimilarPhotoStackSummary> m_similarStackSummaries{};
    int m_gridReloadToken = 0;
    std::optional<std::string> m_galleryAnchorPath{};
    int m_galleryAnchorToken = 0;
    int m_appliedAnchorToken = 0;
    GalleryAnchorPlacement m_galleryAnchorPlacement = GalleryAnchorPlacement::centered;
    NearThumbnailLoads m_thumbnailLoads{};

    GallerySelectionState m_selectionState{};

    std::set<std::string> m_materializingPaths{};
    std::shared_ptr<SinglePhotoDownload> m_detailPanelDownload{};
    std::shared_ptr<SinglePhotoDownload> m_shownMaterializeDownload{};  // as last told
    std::optional<std::string> m_detailPanelFilePath{};
    std::optional<coreapi::ImageRecord> m_detailPanelRecord{};
};

}  // namespace ovelmere
