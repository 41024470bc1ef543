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

#include "app/browse/table/BrowseMatchScores.h"
#include "app/browse/table/BrowseTableColumns.h"
#include "app/gallery/commands/GalleryIdChunks.h"
#include "app/gallery/grid/NearThumbnailLoads.h"
#include "app/ovelmerecore/OvelmereCoreRecords.h"
#include "app/query/FilterSegment.h"

class QLabel;
class QKeyEvent;
class QMouseEvent;
class QMenu;
class QProgressBar;
class QPushButton;
class QStackedWidget;
class QTableView;
class QVBoxLayout;

namespace ovelmere {

namespace platform {
class Preferences;
}
class BeveledSizeSlider;
class OperationLogRecorder;
class BrowseCloudThumbnailGate;
class BrowseJobProgress;
class CloudMaterializeTriggerRegistry;
class BrowseStatusStack;
class BrowseTableModel;
class CatalogueCurationLease;
class CollectionStore;
class KeywordStore;
class BrowseThumbnailDelegate;
class GalleryThumbnailLoader;
class GallerySearchModel;
class QueryHeaderFieldState;
class SemanticSimilarMenuStateCache;
struct FindLikeThisOneContext;
struct GalleryActionRoutes;

// The Browse tab: the results of the tab's own query (or its collection choice), one page at a
// time, as a table with optional thumbnails and the information columns the user chose. The
// count is read first so that the page asked for is clamped before it is read; a load whose
// generation has moved on drops its answer. Main thread.
class BrowseView : public QWidget {
    Q_OBJECT
public:
    // `cloudDownloads` is the process's one book of cloud download requests; a book of its own without it.
    explicit BrowseView(platform::Preferences& preferences, QWidget* parent = nullptr,
                        std::shared_ptr<CloudMaterializeTriggerRegistry> cloudDownloads = {});
    ~BrowseView() override;


    // Loads `page` (clamped to the result); stale loads end without writing.
    QCoro::Task<void> loadPage(int64_t page);
    QCoro::Task<void> reloadCurrentPage();

    // The tab's query model and its Description Search field: the view follows the model's query,
    // and its runner prepares the semantic conditions before each page is counted.
    void setSearchModel(GallerySearchModel& model, QueryHeaderFieldState& field);
    GallerySearchModel* searchModel() const { return m_searchModel; }
    // The query header stands over the results.
    void setQueryHeader(QWidget* header);
    // Whether each photo can seed "Find Photos Like This One"; the rows shown are asked about.
    void setSimilarMenuStates(SemanticSimilarMenuStateCache& states);
    // What the context menu's "Find Photos Like This One" reads and runs; none without a search model.
    std::optional<FindLikeThisOneContext> findLikeThisOneContext();
    // Narrows the query to photos that look like the seed; nothing while a collection is shown.
    void findSimilarInCurrentView(int64_t seedID, std::optional<QString> name);
    // Photos anywhere in the library that look like the seed.
    void findSimilarInAllPhotos(int64_t seedID, std::optional<QString> name);
    // Commits a query (written to the model when there is one); picked collections win over it.
    void setQuery(std::vector<coreapi::QueryPredicate> predicates, std::vector<coreapi::Connector> connectors);
    // A committed query: one with conditions replaces the collection choice; then the view resets.
    void queryCommitted();
    // An applied collection choice: one with labels replaces the query; then the view resets.
    void setCollectionLabels(std::vector<std::string> labels);
    // Forgets the sort, the column layout, the selection and the stack expansions, then loads page 1.
    void resetAndLoadFirstPage();
    void setMediaType(coreapi::MediaType mediaType);
    coreapi::MediaType mediaType() const { return m_mediaType; }
    // The predicates a load sends: one "collection_is" per picked label joined by `or`, else the query.
    std::pair<std::vector<coreapi::QueryPredicate>, std::vector<coreapi::Connector>> loadQuery() const;

    int64_t currentPage() const { return m_currentPage; }
    uint64_t totalCount() const { return m_totalCount; }
    uint64_t totalPages() const;
    bool isLoading() const { return m_isLoading; }
    bool catalogReadFailed() const { return m_catalogReadFailed; }
    const std::vector<coreapi::ImageRecord>& images() const { return m_images; }
    std::optional<int64_t> uncappedMatchCount() const { return m_uncappedMatchCount; }
    // The number of matches the semantic search lets the tab show; none when no cap applies.
    std::optional<int64_t> matchDisplayCap() const { return m_matchDisplayCap; }
    const std::unordered_map<int64_t, coreapi::SimilarPhotoStackSummary>& stackSummaries() const
    {
        return m_stackSummaries;
    }
    // The rows of the table: the page with the members of expanded stacks in place of their top photo.
    std::vector<coreapi::ImageRecord> displayedRecords() const;
    // Shows every photo of the stack led by `imageId`; dropped when the expansions were cleared meanwhile.
    QCoro::Task<void> expandStack(int64_t imageId);
    void collapseStack(int64_t groupId);
    void clearStackExpansions();
    // The expanded group a shown member belongs to.
    std::optional<int64_t> expandedGroupOf(int64_t imageId) const;
    bool isStackExpanded(int64_t groupId) const { return m_expandedGroups.contains(groupId); }
    bool collapsesSimilarPhotos() const;
    bool collapsesRawJpegPairs() const;
    // The keyword texts the query's keyword conditions name; none while a collection is chosen.
    std::vector<std::string> queryKeywordLabels() const;
    // Asks, then removes the keywords (and those under them) from the photos and their stacks;
    // answers whether the removal was started. Ends with the selection cleared and a reload.
    bool removeKeywords(std::vector<std::string> keywords, std::set<int64_t> ids);
    void setKeywordStore(KeywordStore& store) { m_keywordStore = &store; }
    KeywordStore* keywordStore() const { return m_keywordStore; }
    void setCollectionStore(CollectionStore& store) { m_collectionStore = &store; }
    CollectionStore* collectionStore() const { return m_collectionStore; }
    // The picked collections that limit the tab, in picking order.
    const std::vector<std::string>& collectionLabels() const { return m_collectionLabels; }
    // Ends a command that changed the catalogue: the selection is cleared and the page read again.
    void afterCatalogueCommand();

    // Whether every record is the seed or shares the seed's folder and file stem (its RAW or JPEG
    // partner); the seed is read from the catalogue when it is not among them.
    static QCoro::Task<bool> isSeedOnlyResult(std::vector<coreapi::ImageRecord> records, int64_t seedID);
    // The last load found only the seed of the query's "similar to" condition, no collection is
    // shown and the query still names a seed: the header says so.
    bool showsSeedOnlyResult() const;
    // The file names of the query's "similar to" seeds that were looked up, by catalogue id.
    const std::map<int64_t, std::string>& seedNamesByID() const { return m_seedNamesByID; }

    const std::unordered_map<int64_t, double>& matchScores() const { return m_matchScores; }
    // The scorer of look-alike conditions; the core's by default (tests hand in their own).
    void setMatchScorer(MatchScorer scorer) { m_matchScorer = std::move(scorer); }

    const std::set<int64_t>& selectedIDs() const { return m_selectedIDs; }
    int64_t selectionEpoch() const { return m_selectionEpoch; }
    void setSelectedIDs(std::set<int64_t> ids);
    void clearSelection();
    // Selects every match of the query; dropped when the query changed meanwhile.
    QCoro::Task<void> selectWholeQuery();

    // The side the thumbnails are drawn at (32…256), and the slider's setter and drag end.
    double thumbnailSide() const;
    void setThumbnailSide(double side);
    void endThumbnailSizeDrag();
    double tableLargestSide() const { return m_tableLargestSide; }
    int64_t tableGeneration() const { return m_tableGeneration; }
    int64_t thumbnailRefreshToken() const { return m_thumbnailRefreshToken; }

    // The text of the empty state ("" while rows show).
    QString emptyStateText() const;
    // The empty state's button under a look-alike query that found nothing: "Search Again" once an
    // index found empty has photos, else "Try Wide" unless the breadth already is wide.
    QPushButton* emptyStateButton() const { return m_emptyButton; }
    BrowseStatusStack* statusStack() const { return m_status; }
    // Runs the query again at Wide breadth.
    void tryWide();
    // Runs the query again as it stands (the index has photos now).
    void searchAgain();
    QString footerCountText() const;

    platform::Preferences& preferences() const { return m_preferences; }
    // The long jobs the tab starts, each with its status strip.
    // The download of cloud-only originals that Materialize runs.
    BrowseJobProgress& materializeProgress() const { return *m_materializeProgress; }
    BrowseJobProgress& copyProgress() const { return *m_copyProgress; }
    BrowseJobProgress& zipProgress() const { return *m_zipProgress; }
    // Where the tab's ZIP exports are recorded; none records nothing.
    void setOperationLog(OperationLogRecorder* log) { m_operationLog = log; }
    OperationLogRecorder* operationLog() const { return m_operationLog; }
    BrowseJobProgress& resizedProgress() const { return *m_resizedProgress; }
    CatalogueCurationLease& curationLease() const { return *m_lease; }
    // The lease shared with the rest of the application; the view keeps its own until then.
    void setCurationLease(CatalogueCurationLease& lease) { m_lease = &lease; }
    // The services the tab's copy, culling and film-negative commands hand their work to (the
    // gallery's routes, shared); none in a view of its own, whose copies are written in place.
    void setActionRoutes(const GalleryActionRoutes* routes) { m_actionRoutes = routes; }
    const GalleryActionRoutes* actionRoutes() const { return m_actionRoutes; }
    // Whether the context menu offers "Materialize…" for the ids: tested file by file when they
    // are at most 200 rows of the page, else the answer of the last probe of the selection.
    bool offersMaterialize(const std::set<int64_t>& ids) const;
    bool browseMaterializable() const { return m_browseMaterializable; }
    // Opens a photo in the editor window, with the RAW+JPEG pair setting; none: the menu offers no editor.
    using OpenInEditor = std::function<void(const coreapi::ImageRecord& record, bool rawJpegPairsAsOne)>;
    void setOpenInEditor(OpenInEditor open) { m_openInEditor = std::move(open); }
    const OpenInEditor& openInEditor() const { return m_openInEditor; }
    // Opens a photo in a floating viewer window; none: rows open nothing.
    using OpenInViewer = std::function<void(const coreapi::ImageRecord& record)>;
    void setOpenInViewer(OpenInViewer open) { m_openInViewer = std::move(open); }
    // One viewer window for each photo of the ids (the whole selection when the ids are all
    // selected), in display order; more than three are asked about first.
    void openInFloatingViewers(const std::set<int64_t>& ids);
    // How many photos the ids stand for when each collapsed stack counts with all its photos;
    // none while stacks are not collapsed or no id stands for a collapsed stack.
    std::optional<int64_t> copyAllCount(const std::set<int64_t>& ids) const;
    // The ids in the order the commands take them: those shown, in the order shown, then the rest
    // in ascending order.
    std::vector<int64_t> orderedSelection(const std::set<int64_t>& ids) const;
    // Told each chunked core request the commands make to widen or read their ids.
    void setChunkObserver(IdChunkObserver observe) { m_observeChunks = std::move(observe); }
    const IdChunkObserver& chunkObserver() const { return m_observeChunks; }

    QTableView* table() const { return m_table; }
    // The order the page is sorted by, after each load and new scores too.
    const std::vector<BrowseSortComparator>& sortOrder() const { return m_sortOrder; }
    BrowseTableModel* tableModel() const { return m_model; }
    BrowseCloudThumbnailGate& cloudGate() const { return *m_cloudGate; }
    // Files whose download the user declined; they are not offered again while the tab lives.
    const std::set<std::string>& skippedCloudThumbnailPaths() const { return m_skippedCloudThumbnailPaths; }
    bool isOfferingCloud() const { return m_isOfferingCloud; }
    // Whether a file import carries on by itself; no online-only photos are offered meanwhile.
    void setImportCarriesOn(std::function<bool()> carriesOn) { m_importCarriesOn = std::move(carriesOn); }
    // The paths not skipped, without a cached thumbnail, whose files are cloud placeholders. Blocking.
    static std::set<std::string> cloudOnlyPathsWithoutThumbnails(const std::vector<std::string>& paths,
                                                                 const std::set<std::string>& skipping);
    GalleryThumbnailLoader* thumbnailLoader() const { return m_loader; }
    // The rows whose thumbnails are held: those in view and one above and below them, in order.
    std::vector<int> nearRows() const;
    BeveledSizeSlider* sizeSlider() const;

public slots:
    void scanDidComplete();
    void catalogueDidChange();
    void similarPhotoStacksDidChange();
    void thumbnailCacheDidChange();
    void tabDidChange();

signals:
    // A load stored its results (or a stale load ended).
    void loadFinished();
    // A load started, or the last one ended.
    void loadingChanged(bool loading);
    void selectionChanged();
    // The rows shown changed (a page, a stack opened or closed): the copy counts may differ.
    void selectionCommandInputsChanged();
    // A lookup of the query's seed names answered.
    void seedNamesChanged();

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    std::optional<FilterQuery> querySegments() const;
    // The model's query changed: the view's predicates and columns follow.
    void followSearchModel();
    // Reports a query the tab runs to the runner's census of unprepared semantic conditions.
    // Looks up the file names of the query's seeds that have none and were not asked about yet.
    void requestSeedNames();
    QCoro::Task<void> lookUpSeedNames(std::vector<int64_t> ids);
    void censusUnprepared(const std::vector<coreapi::QueryPredicate>& predicates, const std::string& site);
    void endLoad(uint64_t serial);
    void preferenceChanged(const std::string& key);
    // The query a load sends with the settings it reads; a stack expansion is dropped when it changed.
    struct QuerySnapshot {
        std::vector<coreapi::QueryPredicate> predicates;
        std::vector<coreapi::Connector> connectors;
        coreapi::MediaType mediaType;
        bool hideDuplicates;
        bool rawJpegPairsAsOne;
        bool collapseSimilar;
        bool operator==(const QuerySnapshot&) const = default;
    };
    QuerySnapshot querySnapshot() const;
    // The tab's look-alike condition as its query stands; none while a collection is shown.
    std::optional<coreapi::QueryPredicate> semanticPredicate() const;
    void rebuildColumns();
    // A header click: the column leads the sort order (it leaves its earlier place) and the page is re-sorted.
    void sortIndicatorChosen(int column, Qt::SortOrder order);
    // The header's indicator on the column that leads the sort order; none when it is not shown.
    void showSortIndicator();
    void applyRowHeight();
    void restoreColumnLayout();
    void storeColumnLayout();
    // Widens each column the user has not sized to the texts of the loaded page, so that a larger
    // text scale or font does not cut them; a column the user sized keeps its width.
    void fitColumnsToTexts();
    void publishRecords();
    // Sorts the page's records by the sort order and shows the rows in their new order; the
    // members of an expanded stack keep their stack order at their top photo's place.
    void resortPage();
    // The photos whose look-alike states and match scores a load asks for: the page's ids in page
    // order, then the members of each stack, stack by stack.
    static std::vector<int64_t> idsOfInterest(const std::vector<coreapi::ImageRecord>& page,
                                              const std::map<int64_t, std::vector<coreapi::ImageRecord>>& stacks);
    // Asks for the look-alike state of the one selected photo when no row shows it.
    void prefetchSelectedSimilarState();
    // Rows near the viewport load their thumbnails; the others give theirs up.
    void loadNearThumbnails();
    void abandonThumbnails();
    // The status entry of the single-photo downloads, fed by the process-wide tracker.
    void installSinglePhotoDownloads();
    // After a page load: offers once to download the page's online-only photos without thumbnails.
    QCoro::Task<void> offerCloudThumbnails(std::vector<coreapi::ImageRecord> records);
    void pushSelectionToTable();
    // Asks whether any selected photo shown in the table has an original online only.
    void startMaterializeProbe();
    QCoro::Task<void> probeMaterializable(std::vector<int64_t> ids, uint64_t serial);
    void readSelectionFromTable();
    // A press on the table's rows: notes whether it fell outside the selection; a plain click's
    // release keeps only the rows the table shows selected.
    void noteTablePress(const QMouseEvent& event);
    void noteTableKey(const QKeyEvent& event);
    void keepOnlyTableSelection();
    void updateScreen();
    QWidget* makeEmptyState();
    int64_t pageSize() const;
    bool boolSetting(const char* key) const;

    platform::Preferences& m_preferences;
    uint64_t m_preferencesObserver = 0;
    // The value of each setting the view reacts to, as it last saw it: the store tells of every
    // write, and a setting written back unchanged (Restore Defaults) must move nothing.
    std::map<std::string, std::optional<nlohmann::json>> m_settingsSeen{};
    CatalogueCurationLease* m_ownLease = nullptr;
    CatalogueCurationLease* m_lease = nullptr;
    KeywordStore* m_keywordStore = nullptr;
    CollectionStore* m_collectionStore = nullptr;
    const GalleryActionRoutes* m_actionRoutes = nullptr;
    OpenInViewer m_openInViewer{};
    OpenInEditor m_openInEditor{};
    IdChunkObserver m_observeChunks{};
    BrowseJobProgress* m_materializeProgress = nullptr;
    BrowseJobProgress* m_copyProgress = nullptr;
    BrowseJobProgress* m_zipProgress = nullptr;
    OperationLogRecorder* m_operationLog = nullptr;  // owned by the application, which outlives the tab
    BrowseJobProgress* m_resizedProgress = nullptr;

    // Loads.
    int64_t m_loadGeneration = 0;
    uint64_t m_loadSerial = 0;
    std::optional<int64_t> m_requestedPage{};
    bool m_isLoading = false;
    bool m_catalogReadFailed = false;

    // Query.
    GallerySearchModel* m_searchModel = nullptr;
    QueryHeaderFieldState* m_headerField = nullptr;
    SemanticSimilarMenuStateCache* m_similarStates = nullptr;
    std::vector<coreapi::QueryPredicate> m_predicates{};
    std::vector<coreapi::Connector> m_connectors{};
    std::vector<std::string> m_collectionLabels{};
    coreapi::MediaType m_mediaType = coreapi::MediaType::both;

    // Results.
    std::vector<coreapi::ImageRecord> m_images{};
    int64_t m_currentPage = 1;
    uint64_t m_totalCount = 0;
    std::optional<int64_t> m_uncappedMatchCount{};
    std::optional<int64_t> m_matchDisplayCap{};
    std::unordered_map<int64_t, double> m_matchScores{};
    std::optional<coreapi::QueryPredicate> m_matchScoresPredicate{};
    bool m_seedOnlyResult = false;
    std::map<int64_t, std::string> m_seedNamesByID{};
    std::set<int64_t> m_seedLookupRequested{};
    std::unordered_map<int64_t, coreapi::SimilarPhotoStackSummary> m_stackSummaries{};
    // The table's sort order: the column clicked last first, then those clicked before it, each
    // column once. Empty: catalogue order.
    std::vector<BrowseSortComparator> m_sortOrder{};
    // The user's column order and widths, as BrowseColumnLayout reads and writes them. They last
    // until the next reset and are never stored: each new view starts at the default columns.
    nlohmann::json m_columnCustomization = nlohmann::json::object();

    // Expanded similar-photo stacks.
    std::set<int64_t> m_expandedGroups{};
    std::map<int64_t, std::vector<coreapi::ImageRecord>> m_expandedRecords{};
    std::map<int64_t, int64_t> m_expandedByImage{};
    int64_t m_expansionEpoch = 0;

    // Selection.
    std::set<int64_t> m_selectedIDs{};
    int64_t m_selectionEpoch = 0;
    bool m_pushingSelection = false;
    bool m_pressedOutsideSelection = false;
    bool m_pressExtends = false;
    bool m_fittingColumns = false;  // widths set by fitColumnsToTexts are not the user's
    bool m_browseMaterializable = false;
    uint64_t m_materializeProbeSerial = 0;  // a probe writes its answer only while it is the latest

    // Thumbnails and the table.
    int64_t m_lastPageSize = 100;
    double m_tableLargestSide = 64;
    int64_t m_tableGeneration = 0;
    bool m_isDraggingSizePill = false;
    int64_t m_thumbnailRefreshToken = 0;
    std::shared_ptr<CloudMaterializeTriggerRegistry> m_cloudDownloads;
    BrowseCloudThumbnailGate* m_cloudGate = nullptr;
    bool m_isOfferingCloud = false;
    std::function<bool()> m_importCarriesOn{};
    std::set<std::string> m_skippedCloudThumbnailPaths{};
    NearThumbnailLoads m_thumbnailLoads{};
    MatchScorer m_matchScorer{};

    BrowseTableModel* m_model = nullptr;
    BrowseThumbnailDelegate* m_thumbnailDelegate = nullptr;
    GalleryThumbnailLoader* m_loader = nullptr;
    QTableView* m_table = nullptr;
    QStackedWidget* m_results = nullptr;
    QLabel* m_emptyTitle = nullptr;
    QLabel* m_emptyDetail = nullptr;
    QPushButton* m_emptyButton = nullptr;
    BrowseStatusStack* m_status = nullptr;
};

}  // namespace ovelmere
