#include "app/browse/view/BrowseView.h"

#include <charconv>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <filesystem>
#include <limits>

#include <QContextMenuEvent>
#include <QShowEvent>
#include <QSignalBlocker>
#include <QFrame>
#include <QMenu>
#include <QMessageBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QPushButton>
#include <QLocale>
#include <QPointer>
#include <QStackedWidget>
#include <QTableView>
#include <QVBoxLayout>

#include "app/browse/status/BrowseCloudDownloadStrip.h"
#include "app/browse/status/BrowseJobProgress.h"
#include "app/browse/status/BrowseStatusStack.h"
#include "app/browse/status/SinglePhotoDownloadStates.h"
#include "app/browse/table/BrowseColumnLayout.h"
#include "app/browse/table/BrowseInfoColumn.h"
#include "app/browse/table/BrowseTableModel.h"
#include "app/browse/table/BrowseTextDelegate.h"
#include "app/browse/table/BrowseThumbnailDelegate.h"
#include "app/browse/view/BrowseCommands.h"
#include "app/browse/view/BrowseContextMenu.h"
#include "app/browse/view/BrowsePageWindow.h"
#include "app/cloud/BrowseCloudThumbnailGate.h"
#include "app/cloud/CloudFileClass.h"
#include "app/cloud/CloudMaterializeTriggerRegistry.h"
#include "app/cloud/SinglePhotoDownload.h"
#include "app/collections/CatalogueCurationLease.h"
#include "app/collections/KeywordRemoveSheet.h"
#include "app/collections/KeywordStore.h"
#include "app/fileimport/common/VolumeStatus.h"
#include "app/gallery/common/SimilarGroupingIdentifier.h"
#include "app/gallery/grid/GalleryEmptyState.h"
#include "app/gallery/grid/GalleryThumbnailLoader.h"
#include "app/gallery/grid/GalleryTileSourceResult.h"
#include "app/gallery/menus/GalleryActionRoutes.h"
#include "app/gallery/menus/GalleryFindLikeThisOne.h"
#include "app/gallery/search/GallerySearchModel.h"
#include "app/gallery/search/SemanticSimilarMenuStateCache.h"
#include "app/infrastructure/queues/BlockingFileQueues.h"
#include "app/infrastructure/widgets/TextScale.h"
#include "app/operationlog/strip/SinglePhotoDownloadStatus.h"
#include "app/ovelmerecore/OvelmereCoreApi.h"
#include "app/query/FilterSegmentPredicates.h"
#include "app/query/FilterSegmentReader.h"
#include "app/thumbnails/cache/ThumbnailCacheBuilder.h"
#include "app/thumbnails/lanes/ThumbnailDisplayRequest.h"
#include "platform/log/Logger.h"
#include "platform/prefs/Preferences.h"

namespace ovelmere {

namespace {

const char* const kPageSizeKey = "browseRecordsPerPage";
const char* const kShowThumbnailsKey = "browseShowThumbnails";
const char* const kThumbnailSideKey = "browseThumbnailSide";
const char* const kHideDuplicatesKey = "browseHideDuplicates";
const char* const kRawPairsKey = "showRawJpegPairsAsOne";
const char* const kCollapseSimilarKey = "browseCollapseSimilarPhotos";
const char* const kColumnsKey = "browseColumns";
const char* const kMediaTypeKey = "browseMediaTypeDefault";
const char* const kColumnLayoutKey = "browseColumnLayout";
// Source thumbnails are made at this side whatever the cell's side.
constexpr double kSourceThumbnailSide = 200;

coreapi::MediaType mediaTypeFrom(int64_t preference)
{
    if (preference == 0)
        return coreapi::MediaType::stillsOnly;
    if (preference == 1)
        return coreapi::MediaType::videosOnly;
    return coreapi::MediaType::both;
}

}  // namespace

BrowseView::BrowseView(platform::Preferences& preferences, QWidget* parent)
    : QWidget(parent)
    , m_preferences(preferences)
    , m_model(new BrowseTableModel(this))
    , m_thumbnailDelegate(new BrowseThumbnailDelegate(this))
    , m_loader(new GalleryThumbnailLoader(this))
{
    m_ownLease = new CatalogueCurationLease({}, this);
    m_lease = m_ownLease;
    // As in the gallery: stamps are compared and cloud classes asked only on local volumes.
    auto volumes = std::make_shared<VolumeStatus>(m_preferences);
    m_loader->setLocalVolumeCheck([volumes](const std::string& path) {
        std::map<std::string, bool> memo;
        return !volumes->isNonLocalVolume(path, memo);
    });
    m_materializeProgress = new BrowseJobProgress(QStringLiteral("Materializing"), this);
    m_copyProgress = new BrowseJobProgress(QStringLiteral("Copying"), this);
    m_zipProgress = new BrowseJobProgress(QStringLiteral("Zipping"), this);
    m_resizedProgress = new BrowseJobProgress(QStringLiteral("Exporting resized copies"), this);
    m_cloudDownloads = std::make_shared<CloudMaterializeTriggerRegistry>();
    m_cloudGate = new BrowseCloudThumbnailGate(*m_cloudDownloads, {}, this);
    setObjectName(QStringLiteral("browseView"));
    setAccessibleName(QStringLiteral("Browse"));
    connect(this, &BrowseView::selectionChanged, this, &BrowseView::startMaterializeProbe);
    m_mediaType = mediaTypeFrom(m_preferences.integerValue(kMediaTypeKey));
    const double storedSide = m_preferences.doubleValue(kThumbnailSideKey);
    m_tableLargestSide = browseThumbnailSide(storedSide);
    m_lastPageSize = pageSize();

    m_table = new QTableView(this);
    m_table->setObjectName(QStringLiteral("browseTable"));
    m_table->setAccessibleName(QStringLiteral("Browse results"));
    m_table->setModel(m_model);
    m_table->setItemDelegate(new BrowseTextDelegate(m_table));
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->setSortingEnabled(false);  // the header's clicks sort the loaded page through the model
    m_table->setWordWrap(false);
    m_table->setTextElideMode(Qt::ElideMiddle);
    m_table->verticalHeader()->hide();
    m_table->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    QHeaderView* header = m_table->horizontalHeader();
    header->setSectionsMovable(true);
    header->setSectionsClickable(true);
    header->setSortIndicatorShown(true);
    header->setHighlightSections(false);
    header->setStretchLastSection(false);
    header->setMinimumSectionSize(40);
    header->setSortIndicator(-1, Qt::AscendingOrder);  // catalogue order until a column is chosen
    connect(header, &QHeaderView::sortIndicatorChanged, this, [this](int column, Qt::SortOrder order) {
        m_sortColumn = column;
        m_sortOrder = order;
        m_model->sort(column, order);
        pushSelectionToTable();
    });
    connect(header, &QHeaderView::sectionMoved, this, [this] { storeColumnLayout(); });
    connect(header, &QHeaderView::sectionResized, this, [this] { storeColumnLayout(); });
    connect(m_table->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this] { readSelectionFromTable(); });
    // A row's primary action (a double click, or Return) opens the clicked rows in viewers.
    connect(m_table, &QTableView::activated, this, [this](const QModelIndex& index) {
        std::set<int64_t> ids;
        const std::vector<coreapi::ImageRecord>& rows = m_model->records();
        if (index.isValid() && static_cast<size_t>(index.row()) < rows.size())
            ids.insert(rows[static_cast<size_t>(index.row())].id);
        if (m_table->selectionModel())
            for (const QModelIndex& selected : m_table->selectionModel()->selectedRows())
                if (static_cast<size_t>(selected.row()) < rows.size())
                    ids.insert(rows[static_cast<size_t>(selected.row())].id);
        openInFloatingViewers(ids);
    });
    connect(m_loader, &GalleryThumbnailLoader::thumbnailReady, m_model, &BrowseTableModel::setThumbnail);
    connect(m_loader, &GalleryThumbnailLoader::tileSourceFinished, m_model,
            [model = m_model](const std::string& filePath, const GalleryTileSourceResult& result, bool imageShown) {
                if (result.image.isNull() && !imageShown)
                    model->setThumbnailUnavailable(filePath, QString::fromStdString(result.unsavedReason));
            });

    m_results = new QStackedWidget(this);
    m_results->addWidget(m_table);
    m_results->addWidget(makeEmptyState());
    auto* resultsFrame = new QWidget(this);
    resultsFrame->setAutoFillBackground(true);
    QPalette dark = resultsFrame->palette();
    dark.setColor(QPalette::Window, QColor(26, 26, 26));
    resultsFrame->setPalette(dark);
    auto* resultsLayout = new QVBoxLayout(resultsFrame);
    resultsLayout->setContentsMargins(8, 8, 8, 8);
    resultsLayout->addWidget(m_results);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* divider = new QFrame(this);
    divider->setFrameShape(QFrame::HLine);
    column->addWidget(divider);
    column->addWidget(resultsFrame, 1);
    m_status = new BrowseStatusStack({m_materializeProgress, m_copyProgress, m_zipProgress, m_resizedProgress}, thumbnailSide(),
                                     currentTextScale(m_preferences), this);
    connect(m_status, &BrowseStatusStack::clearRequested, this, &BrowseView::clearSelection);
    connect(m_status, &BrowseStatusStack::selectAllRequested, this, [this] { selectWholeQuery(); });
    connect(m_status, &BrowseStatusStack::pageRequested, this, [this](int64_t page) { loadPage(page); });
    m_status->insertStripUnderFooter(new BrowseCloudDownloadStrip(*m_cloudGate, m_status));
    installSinglePhotoDownloads();
    connect(m_status, &BrowseStatusStack::thumbnailSideChosen, this, [this](double side, bool dragging) {
        setThumbnailSide(side);
        if (!dragging)
            endThumbnailSizeDrag();
    });
    connect(m_status, &BrowseStatusStack::thumbnailDragEnded, this, &BrowseView::endThumbnailSizeDrag);
    column->addWidget(m_status);

    QPointer self(this);
    // Observers run on the thread that made the change: the reaction is posted to this one.
    m_preferencesObserver = m_preferences.addObserver([self](const std::string& key) {
        QMetaObject::invokeMethod(self, [self, key] {
            if (self)
                self->preferenceChanged(key);
        }, Qt::QueuedConnection);
    });
    rebuildColumns();
    updateScreen();
}

BrowseView::~BrowseView()
{
    m_preferences.removeObserver(m_preferencesObserver);
    abandonThumbnails();
}

int64_t BrowseView::pageSize() const
{
    return std::max<int64_t>(m_preferences.integerValue(kPageSizeKey), 1);
}

bool BrowseView::boolSetting(const char* key) const
{
    return m_preferences.boolValue(key);
}

double BrowseView::thumbnailSide() const
{
    return browseThumbnailSide(m_preferences.doubleValue(kThumbnailSideKey));
}

uint64_t BrowseView::totalPages() const
{
    return browseTotalPages(m_totalCount, pageSize());
}

std::pair<std::vector<coreapi::QueryPredicate>, std::vector<coreapi::Connector>> BrowseView::loadQuery() const
{
    if (m_collectionLabels.empty())
        return {m_predicates, m_connectors};
    std::vector<coreapi::QueryPredicate> predicates;
    std::vector<coreapi::Connector> connectors;
    for (const std::string& label : m_collectionLabels) {
        if (!predicates.empty())
            connectors.push_back(coreapi::Connector::or_);
        coreapi::QueryPredicate predicate;
        predicate.kind = "collection_is";
        predicate.value = label;
        predicates.push_back(std::move(predicate));
    }
    return {predicates, connectors};
}

void BrowseView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Each time the tab comes into view it shows its page afresh; a window merely restored
    // from the task bar does not count.
    if (!event->spontaneous())
        reloadCurrentPage();
}

QCoro::Task<void> BrowseView::reloadCurrentPage()
{
    co_await loadPage(m_requestedPage.value_or(m_currentPage));
}

QCoro::Task<void> BrowseView::loadPage(int64_t requestedPage)
{
    QPointer self(this);
    const uint64_t serial = ++m_loadSerial;
    m_requestedPage = requestedPage;
    const uint64_t failuresBefore = coreapi::catalogueQueryErrorCount();
    m_isLoading = true;
    updateScreen();
    emit loadingChanged(true);
    auto [predicates, connectors] = loadQuery();
    const int64_t generation = ++m_loadGeneration;
    const bool semantic = containsLookAlikePredicate(predicates);
    // The runner prepares the semantic conditions first; an answer that is not ready leaves the
    // page as it was (the runner shows the tab why).
    std::optional<uint64_t> displayCap;
    if (semantic && m_searchModel) {
        auto preparing = m_searchModel->runner().prepare(predicates, connectors, false, SemanticSearchTab::browse);
        const SemanticPreparation prepared = co_await preparing;
        if (!self)
            co_return;
        if (generation != m_loadGeneration) {
            endLoad(serial);
            co_return;
        }
        if (prepared.result != SemanticPreparation::Result::ready) {
            endLoad(serial);
            emit loadFinished();
            co_return;
        }
        displayCap = prepared.displayCap;
    }
    censusUnprepared(predicates, "BrowseView.loadPage");

    auto counting = coreapi::countQueryImagesGallery(predicates, connectors, boolSetting(kHideDuplicatesKey),
                                                     boolSetting(kRawPairsKey), boolSetting(kCollapseSimilarKey),
                                                     kSimilarGroupingIdentifier, m_mediaType);
    const uint64_t count = co_await counting;
    if (!self)
        co_return;
    if (generation != m_loadGeneration) {
        endLoad(serial);
        co_return;
    }
    const BrowsePageWindow window = browsePageWindow(requestedPage, pageSize(), count, displayCap);
    const bool collapseSimilar = boolSetting(kCollapseSimilarKey);
    const bool rawPairs = boolSetting(kRawPairsKey);
    auto reading = coreapi::queryImagePageGallery(predicates, connectors, window.limit, window.offset,
                                                  boolSetting(kHideDuplicatesKey), rawPairs, collapseSimilar,
                                                  kSimilarGroupingIdentifier, m_mediaType);
    std::vector<coreapi::ImageRecord> records = co_await reading;
    if (!self)
        co_return;
    if (generation != m_loadGeneration) {
        endLoad(serial);
        co_return;
    }
    const bool readFailed = coreapi::catalogueQueryErrorCount() != failuresBefore &&
                            (window.effectiveTotal == 0 || records.empty());
    if (readFailed) {
        logCataloguePageReadFailure("Browse", coreapi::catalogueLastQueryError());
        records.clear();
    }
    std::unordered_map<int64_t, coreapi::SimilarPhotoStackSummary> summaries;
    if (boolSetting(kCollapseSimilarKey) && !records.empty()) {
        std::vector<int64_t> ids;
        for (const coreapi::ImageRecord& record : records)
            ids.push_back(record.id);
        auto summarising = coreapi::similarPhotoStackSummariesForIds(std::move(ids), kSimilarGroupingIdentifier,
                                                                     boolSetting(kRawPairsKey));
        const std::vector<coreapi::SimilarPhotoStackSummary> found = co_await summarising;
        if (!self)
            co_return;
        if (generation != m_loadGeneration) {
            endLoad(serial);
            co_return;
        }
        for (const coreapi::SimilarPhotoStackSummary& summary : found)
            summaries[summary.imageId] = summary;
    }
    // The members of expanded stacks are read again, in their old order; a stack collapsed
    // while this load waited is not put back.
    std::map<int64_t, std::vector<coreapi::ImageRecord>> refreshed;
    for (const auto& [groupId, members] : std::map(m_expandedRecords)) {
        std::vector<int64_t> memberIds;
        std::unordered_map<int64_t, size_t> position;
        for (const coreapi::ImageRecord& member : members) {
            position.emplace(member.id, memberIds.size());
            memberIds.push_back(member.id);
        }
        auto reading = coreapi::getImagesForIds(std::move(memberIds));
        std::vector<coreapi::ImageRecord> fresh = co_await reading;
        if (!self)
            co_return;
        if (generation != m_loadGeneration) {
            endLoad(serial);
            co_return;
        }
        std::stable_sort(fresh.begin(), fresh.end(), [&position](const auto& a, const auto& b) {
            return position.at(a.id) < position.at(b.id);
        });
        refreshed[groupId] = std::move(fresh);
    }
    // A "similar to" search that found nothing but its seed (and the seed's pair) says so in the header.
    bool seedOnly = false;
    const std::optional<coreapi::QueryPredicate> semanticPredicate = lastLookAlikePredicate(predicates);
    int64_t seedID = 0;
    if (semanticPredicate && semanticPredicate->kind == "similar_to" && count <= 2 && !records.empty() &&
        semanticPredicate->value &&
        std::from_chars(semanticPredicate->value->data(),
                        semanticPredicate->value->data() + semanticPredicate->value->size(), seedID)
                .ptr == semanticPredicate->value->data() + semanticPredicate->value->size()) {
        uint64_t matches = count;
        if (boolSetting(kCollapseSimilarKey)) {
            auto recounting = coreapi::countQueryImagesGallery(predicates, connectors, boolSetting(kHideDuplicatesKey),
                                                               boolSetting(kRawPairsKey), false,
                                                               kSimilarGroupingIdentifier, m_mediaType);
            matches = co_await recounting;
            if (!self)
                co_return;
            if (generation != m_loadGeneration) {
                endLoad(serial);
                co_return;
            }
        }
        if (matches <= 2 && matches == records.size()) {
            auto deciding = isSeedOnlyResult(records, seedID);
            seedOnly = co_await deciding;
            if (!self)
                co_return;
            if (generation != m_loadGeneration) {
                endLoad(serial);
                co_return;
            }
        }
    }
    for (auto& [groupId, members] : refreshed)
        if (const auto kept = m_expandedRecords.find(groupId); kept != m_expandedRecords.end())
            kept->second = std::move(members);
    m_seedOnlyResult = seedOnly;
    m_catalogReadFailed = readFailed;
    m_images = std::move(records);
    m_stackSummaries = std::move(summaries);
    m_totalCount = window.effectiveTotal;
    m_currentPage = window.page;
    m_uncappedMatchCount = semantic ? std::optional<int64_t>(static_cast<int64_t>(
                                          std::min<uint64_t>(count, std::numeric_limits<int64_t>::max())))
                                    : std::nullopt;
    m_matchDisplayCap = displayCap ? std::optional<int64_t>(static_cast<int64_t>(std::min<uint64_t>(
                                         *displayCap, std::numeric_limits<int64_t>::max())))
                                   : std::nullopt;
    if (semanticPredicate != m_matchScoresPredicate) {
        m_matchScores.clear();
        m_matchScoresPredicate = semanticPredicate;
    }
    m_model->setMatchScores(m_matchScores, m_matchScoresPredicate ? m_matchScoresPredicate->kind : std::string());
    publishRecords();
    if (semanticPredicate) {
        std::vector<int64_t> ids;
        for (const coreapi::ImageRecord& record : m_model->records())
            ids.push_back(record.id);
        const coreapi::QueryPredicate predicate = *semanticPredicate;
        auto fetching = fetchMatchScores(m_matchScorer ? m_matchScorer : coreMatchScorer(), predicate, std::move(ids),
                                         [self, generation, predicate] {
                                             return self && self->m_loadGeneration == generation &&
                                                    self->m_matchScoresPredicate == predicate;
                                         });
        std::optional<std::unordered_map<int64_t, double>> scores = co_await fetching;
        if (!self)
            co_return;
        if (scores) {
            m_matchScores = std::move(*scores);
            m_model->setMatchScores(m_matchScores, m_matchScoresPredicate ? m_matchScoresPredicate->kind : std::string());
            if (m_sortColumn >= 0)
                m_model->sort(m_sortColumn, m_sortOrder);
            pushSelectionToTable();
        }
    }
    // The page is already shown; the load ends once the offer for its online-only photos is answered.
    auto offering = offerCloudThumbnails(m_images);
    co_await std::move(offering);
    if (!self)
        co_return;
    endLoad(serial);
    emit loadFinished();
}

QCoro::Task<bool> BrowseView::isSeedOnlyResult(std::vector<coreapi::ImageRecord> records, int64_t seedID)
{
    // A record's key: its folder and its file name without the extension.
    const auto key = [](const coreapi::ImageRecord& record) {
        return std::filesystem::path(record.filePath).parent_path().string() + "/" +
               std::filesystem::path(record.fileName).stem().string();
    };
    if (std::all_of(records.begin(), records.end(), [seedID](const auto& record) { return record.id == seedID; }))
        co_return true;
    std::optional<coreapi::ImageRecord> seed;
    for (const coreapi::ImageRecord& record : records)
        if (record.id == seedID)
            seed = record;
    if (!seed) {
        auto reading = coreapi::getImagesForIds({seedID});
        std::vector<coreapi::ImageRecord> found = co_await reading;
        if (found.empty())
            co_return false;
        seed = found.front();
    }
    const std::string seedKey = key(*seed);
    co_return std::all_of(records.begin(), records.end(), [&](const coreapi::ImageRecord& record) {
        return record.id == seedID || key(record) == seedKey;
    });
}

bool BrowseView::showsSeedOnlyResult() const
{
    if (!m_seedOnlyResult || !m_collectionLabels.empty() || !m_searchModel)
        return false;
    return similarSeedID(m_searchModel->segments()).has_value();
}

void BrowseView::endLoad(uint64_t serial)
{
    m_isLoading = false;
    if (serial == m_loadSerial)
        m_requestedPage.reset();
    updateScreen();
    emit loadingChanged(false);
    if (serial != m_loadSerial)
        emit loadFinished();
}

bool BrowseView::collapsesSimilarPhotos() const
{
    return boolSetting(kCollapseSimilarKey);
}

bool BrowseView::collapsesRawJpegPairs() const
{
    return boolSetting(kRawPairsKey);
}

std::vector<coreapi::ImageRecord> BrowseView::displayedRecords() const
{
    if (!boolSetting(kCollapseSimilarKey) || m_expandedGroups.empty())
        return m_images;
    std::vector<coreapi::ImageRecord> rows;
    for (const coreapi::ImageRecord& record : m_images) {
        const auto summary = m_stackSummaries.find(record.id);
        if (summary != m_stackSummaries.end() && m_expandedGroups.contains(summary->second.groupId)) {
            const auto members = m_expandedRecords.find(summary->second.groupId);
            if (members != m_expandedRecords.end() && !members->second.empty()) {
                rows.insert(rows.end(), members->second.begin(), members->second.end());
                continue;
            }
        }
        rows.push_back(record);
    }
    return rows;
}

std::optional<int64_t> BrowseView::copyAllCount(const std::set<int64_t>& ids) const
{
    if (!collapsesSimilarPhotos())
        return std::nullopt;
    int64_t singles = 0;
    int64_t stacked = 0;
    bool anyStack = false;
    for (const int64_t id : ids) {
        const auto summary = m_stackSummaries.find(id);
        if (summary != m_stackSummaries.end() && summary->second.logicalCount >= 2 &&
            !m_expandedGroups.contains(summary->second.groupId)) {
            stacked += summary->second.logicalCount;
            anyStack = true;
        } else {
            ++singles;
        }
    }
    if (!anyStack)
        return std::nullopt;
    return singles + stacked;
}

std::optional<int64_t> BrowseView::expandedGroupOf(int64_t imageId) const
{
    const auto found = m_expandedByImage.find(imageId);
    return found == m_expandedByImage.end() ? std::nullopt : std::optional<int64_t>(found->second);
}

BrowseView::QuerySnapshot BrowseView::querySnapshot() const
{
    auto [predicates, connectors] = loadQuery();
    return {std::move(predicates), std::move(connectors), m_mediaType, boolSetting(kHideDuplicatesKey),
            boolSetting(kRawPairsKey), boolSetting(kCollapseSimilarKey)};
}

std::optional<coreapi::QueryPredicate> BrowseView::semanticPredicate() const
{
    if (!m_collectionLabels.empty())
        return std::nullopt;
    return lastLookAlikePredicate(m_predicates);
}

QCoro::Task<void> BrowseView::expandStack(int64_t imageId)
{
    const auto summary = m_stackSummaries.find(imageId);
    if (summary == m_stackSummaries.end() || summary->second.logicalCount < 2 ||
        m_expandedGroups.contains(summary->second.groupId))
        co_return;
    QPointer self(this);
    const int64_t groupId = summary->second.groupId;
    const int64_t epoch = m_expansionEpoch;
    const QuerySnapshot snapshot = querySnapshot();
    auto listing = coreapi::similarPhotoStackMembersForIds({imageId}, kSimilarGroupingIdentifier,
                                                           boolSetting(kRawPairsKey));
    std::vector<coreapi::SimilarPhotoStackMember> members = co_await listing;
    if (!self)
        co_return;
    std::erase_if(members, [groupId](const auto& member) { return member.groupId != groupId; });
    if (members.empty())
        co_return;
    std::vector<int64_t> ids;
    std::unordered_map<int64_t, uint32_t> rank;
    for (const coreapi::SimilarPhotoStackMember& member : members)
        if (rank.emplace(member.imageId, member.memberRank).second)
            ids.push_back(member.imageId);
    auto reading = coreapi::getImagesForIds(ids);
    std::vector<coreapi::ImageRecord> records = co_await reading;
    if (!self)
        co_return;
    // The stack's order: by member rank, equal ranks by id.
    const auto rankOf = [&rank](int64_t id) {
        const auto found = rank.find(id);
        return found == rank.end() ? std::numeric_limits<uint32_t>::max() : found->second;
    };
    std::sort(records.begin(), records.end(), [&](const auto& a, const auto& b) {
        return std::pair(rankOf(a.id), a.id) < std::pair(rankOf(b.id), b.id);
    });
    // Dropped when the expansions were cleared, the query or its settings changed, the page no
    // longer leads this stack with the photo, or the stack was expanded meanwhile.
    const auto still = m_stackSummaries.find(imageId);
    if (records.empty() || epoch != m_expansionEpoch || !(querySnapshot() == snapshot) ||
        still == m_stackSummaries.end() || still->second.groupId != groupId || m_expandedGroups.contains(groupId))
        co_return;
    std::vector<int64_t> shownIds;
    for (const coreapi::ImageRecord& record : records) {
        m_expandedByImage[record.id] = groupId;
        shownIds.push_back(record.id);
    }
    m_expandedGroups.insert(groupId);
    m_expandedRecords[groupId] = std::move(records);
    publishRecords();
    // The new rows get their look-alike scores, added to those of the page.
    const std::optional<coreapi::QueryPredicate> predicate = semanticPredicate();
    if (!predicate || predicate != m_matchScoresPredicate)
        co_return;
    const int64_t generation = m_loadGeneration;
    auto fetching = fetchMatchScores(m_matchScorer ? m_matchScorer : coreMatchScorer(), *predicate,
                                     std::move(shownIds), [self, generation, predicate] {
                                         return self && self->m_loadGeneration == generation &&
                                                self->m_matchScoresPredicate == predicate;
                                     });
    std::optional<std::unordered_map<int64_t, double>> scores = co_await fetching;
    if (!self || !scores || m_loadGeneration != generation || m_matchScoresPredicate != predicate)
        co_return;
    for (const auto& [id, score] : *scores)
        m_matchScores[id] = score;
    m_model->setMatchScores(m_matchScores, predicate->kind);
    if (m_sortColumn >= 0)
        m_model->sort(m_sortColumn, m_sortOrder);
    pushSelectionToTable();
}

void BrowseView::collapseStack(int64_t groupId)
{
    // Selected members hand their selection to the stack's top photo on the page.
    bool wasSelected = false;
    if (const auto members = m_expandedRecords.find(groupId); members != m_expandedRecords.end())
        for (const coreapi::ImageRecord& record : members->second) {
            wasSelected = m_selectedIDs.erase(record.id) > 0 || wasSelected;
            m_expandedByImage.erase(record.id);
        }
    m_expandedGroups.erase(groupId);
    m_expandedRecords.erase(groupId);
    std::erase_if(m_expandedByImage, [groupId](const auto& entry) { return entry.second == groupId; });
    if (wasSelected)
        for (const coreapi::ImageRecord& record : m_images)
            if (const auto summary = m_stackSummaries.find(record.id);
                summary != m_stackSummaries.end() && summary->second.groupId == groupId) {
                m_selectedIDs.insert(record.id);
                break;
            }
    ++m_selectionEpoch;
    publishRecords();
    updateScreen();
    if (wasSelected)
        emit selectionChanged();
}

void BrowseView::clearStackExpansions()
{
    ++m_expansionEpoch;
    m_expandedGroups.clear();
    m_expandedRecords.clear();
    m_expandedByImage.clear();
}

std::vector<std::string> BrowseView::queryKeywordLabels() const
{
    if (!m_collectionLabels.empty())
        return {};
    std::vector<FilterSegment> segments;
    for (const coreapi::QueryPredicate& predicate : m_predicates)
        if (std::optional<SegmentKind> kind = segmentKind(predicate))
            segments.push_back(FilterSegment::make(std::move(*kind)));
    return KeywordRemoveSheet::queryKeywords(segments);
}

namespace {

QCoro::Task<void> removeKeywordsFrom(QPointer<BrowseView> view, QPointer<KeywordStore> store,
                                     std::vector<std::string> keywords, std::vector<int64_t> ids)
{
    ids = co_await browsecommands::widenToWholeStacks(view, std::move(ids));
    if (view && store)
        co_await store->removeKeywords(std::move(keywords), std::move(ids), view->collapsesRawJpegPairs());
    if (view)
        view->afterCatalogueCommand();
}

}  // namespace

bool BrowseView::removeKeywords(std::vector<std::string> keywords, std::set<int64_t> ids)
{
    if (keywords.empty() || ids.empty() || !m_keywordStore)
        return false;
    if (!KeywordRemoveSheet::confirmationMessage(keywords, static_cast<int64_t>(ids.size()), this))
        return false;
    removeKeywordsFrom(this, m_keywordStore, std::move(keywords), std::vector<int64_t>(ids.begin(), ids.end()));
    return true;
}

void BrowseView::afterCatalogueCommand()
{
    clearSelection();
    reloadCurrentPage();
}

void BrowseView::contextMenuEvent(QContextMenuEvent* event)
{
    const QPoint inTable = m_table->viewport()->mapFrom(this, event->pos());
    const QModelIndex index = m_table->indexAt(inTable);
    if (!index.isValid())
        return;
    const int64_t id = m_model->records()[static_cast<size_t>(index.row())].id;
    // A right click outside the selection makes that row the selection.
    if (!m_selectedIDs.contains(id)) {
        ++m_selectionEpoch;
        setSelectedIDs({id});
    }
    QMenu* menu = buildBrowseContextMenu(*this, m_selectedIDs, this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
}

void BrowseView::publishRecords()
{
    abandonThumbnails();
    std::unordered_map<int64_t, uint32_t> stacks;
    for (const auto& [id, summary] : m_stackSummaries)
        if (summary.logicalCount > 1 && !m_expandedGroups.contains(summary.groupId))
            stacks[id] = summary.logicalCount;
    m_model->clearThumbnails();
    m_model->setRecords(displayedRecords());
    m_model->setStackCounts(std::move(stacks));
    if (m_sortColumn >= 0)
        m_model->sort(m_sortColumn, m_sortOrder);
    fitColumnsToTexts();
    pushSelectionToTable();
    startThumbnails();
    prefetchSimilarStates(false);
}

void BrowseView::startThumbnails()
{
    if (!boolSetting(kShowThumbnailsKey))
        return;
    const int displayPixels = static_cast<int>(thumbnailSide() * devicePixelRatioF() + 0.5);
    for (const coreapi::ImageRecord& record : m_model->records())
        m_thumbnailRequests.push_back(m_loader->load(record, kSourceThumbnailSide, displayPixels));
}

void BrowseView::installSinglePhotoDownloads()
{
    SinglePhotoDownloadTracker& tracker = SinglePhotoDownloadTracker::shared();
    auto* status = new SinglePhotoDownloadStatus(
        1.0, [&tracker](size_t index) { cancelListedSinglePhotoDownload(tracker, index); }, m_status);
    m_status->insertStripUnderFooter(status);
    const auto show = [status, &tracker] { status->setState(singlePhotoDownloadStates(tracker)); };
    connect(&tracker, &SinglePhotoDownloadTracker::downloadsChanged, status, show);
    show();
}

std::set<std::string> BrowseView::cloudOnlyPathsWithoutThumbnails(const std::vector<std::string>& paths,
                                                                  const std::set<std::string>& skipping)
{
    std::set<std::string> kept;
    for (const std::string& path : paths) {
        if (skipping.contains(path))
            continue;
        std::error_code error;
        if (std::filesystem::exists(ThumbnailCacheBuilder::cacheURL(path), error))
            continue;
        if (classifyFileForAction(path) == CloudFileClass::placeholder)
            kept.insert(path);
    }
    return kept;
}

QCoro::Task<void> BrowseView::offerCloudThumbnails(std::vector<coreapi::ImageRecord> records)
{
    if (!boolSetting(kShowThumbnailsKey) || m_isOfferingCloud || m_cloudGate->isDownloading() || records.empty()
        || (m_importCarriesOn && m_importCarriesOn()))
        co_return;
    QPointer self(this);
    m_isOfferingCloud = true;
    std::vector<std::string> paths;
    paths.reserve(records.size());
    for (const coreapi::ImageRecord& record : records)
        paths.push_back(record.filePath);
    // The scan is made apart from the co_await: GCC 12 destroys a lambda's captures twice inside one.
    auto scanning = runOnBlockingMetadataQueue([paths = std::move(paths), skipping = m_skippedCloudThumbnailPaths] {
        return cloudOnlyPathsWithoutThumbnails(paths, skipping);
    });
    const std::set<std::string> found = co_await std::move(scanning);
    if (!self)
        co_return;
    std::vector<CloudGateItem> offered;
    for (const coreapi::ImageRecord& record : records)
        if (found.contains(record.filePath))
            offered.push_back({record.filePath, static_cast<int64_t>(std::min<uint64_t>(
                                                    record.fileSize, std::numeric_limits<int64_t>::max()))});
    if (offered.empty()) {
        m_isOfferingCloud = false;
        co_return;
    }
    const std::vector<CloudGateItem> asked = offered;
    const bool downloaded = co_await m_cloudGate->offerDownload(std::move(offered));
    if (!self)
        co_return;
    if (downloaded) {
        thumbnailCacheDidChange();
    } else {
        for (const CloudGateItem& item : asked)
            m_skippedCloudThumbnailPaths.insert(item.filePath);
    }
    m_isOfferingCloud = false;
}

void BrowseView::abandonThumbnails()
{
    for (const auto& request : m_thumbnailRequests)
        request->abandon();
    m_thumbnailRequests.clear();
}

void BrowseView::setSearchModel(GallerySearchModel& model, QueryHeaderFieldState& field)
{
    m_searchModel = &model;
    m_headerField = &field;
    connect(&model, &GallerySearchModel::segmentsChanged, this, &BrowseView::followSearchModel);
    connect(&model, &GallerySearchModel::connectorsChanged, this, &BrowseView::followSearchModel);
    // The empty state follows the runner's searching and its empty-index record for the tab.
    connect(&model.runner(), &SemanticSearchRunner::stateChanged, this, &BrowseView::updateScreen);
    connect(&model.runner(), &SemanticSearchRunner::searchingChanged, this, &BrowseView::updateScreen);
    followSearchModel();
}

void BrowseView::followSearchModel()
{
    const bool wasSemantic = containsLookAlikePredicate(m_predicates);
    auto [predicates, connectors] = queryPredicates(m_searchModel->segments(), m_searchModel->connectors());
    m_predicates = std::move(predicates);
    m_connectors = std::move(connectors);
    const bool semantic = containsLookAlikePredicate(m_predicates);
    // A query that no longer looks for look-alikes leaves no search outcome behind for the tab.
    if (wasSemantic && !semantic)
        m_searchModel->runner().resetOutcome(SemanticSearchTab::browse);
    requestSeedNames();
    rebuildColumns();
    updateScreen();
}

void BrowseView::requestSeedNames()
{
    // Seeds the query names without a file name, each looked up once while the tab lives.
    std::vector<int64_t> ids;
    for (const FilterSegment& segment : m_searchModel->segments())
        if (const auto* similar = std::get_if<segment::SimilarTo>(&segment.kind);
            similar && (!similar->seedName || similar->seedName->isEmpty()) &&
            !m_seedNamesByID.contains(similar->seedID) && !m_seedLookupRequested.contains(similar->seedID))
            ids.push_back(similar->seedID);
    if (ids.empty())
        return;
    m_seedLookupRequested.insert(ids.begin(), ids.end());
    lookUpSeedNames(std::move(ids));
}

QCoro::Task<void> BrowseView::lookUpSeedNames(std::vector<int64_t> ids)
{
    QPointer self(this);
    auto reading = coreapi::getImagesForIds(std::move(ids));
    const std::vector<coreapi::ImageRecord> records = co_await reading;
    if (!self || records.empty())
        co_return;
    for (const coreapi::ImageRecord& record : records)
        m_seedNamesByID[record.id] = record.fileName;
    emit seedNamesChanged();
}

void BrowseView::censusUnprepared(const std::vector<coreapi::QueryPredicate>& predicates, const std::string& site)
{
    if (m_searchModel)
        m_searchModel->runner().censusUnpreparedCondition(predicates, site);
}

void BrowseView::setQueryHeader(QWidget* header)
{
    static_cast<QVBoxLayout*>(layout())->insertWidget(0, header);
}

void BrowseView::setSimilarMenuStates(SemanticSimilarMenuStateCache& states)
{
    m_similarStates = &states;
    connect(this, &BrowseView::selectionChanged, this, [this] { prefetchSimilarStates(true); });
    prefetchSimilarStates(false);
}

void BrowseView::prefetchSimilarStates(bool selectionOnly)
{
    if (!m_similarStates)
        return;
    std::vector<int64_t> ids;
    for (const coreapi::ImageRecord& record : m_model->records())
        ids.push_back(record.id);
    if (selectionOnly) {
        // A selected photo that is shown has its state from the page already.
        if (m_selectedIDs.size() != 1 || std::find(ids.begin(), ids.end(), *m_selectedIDs.begin()) != ids.end())
            return;
        ids = {*m_selectedIDs.begin()};
    }
    if (!ids.empty())
        m_similarStates->prefetch(std::move(ids));
}

std::optional<FindLikeThisOneContext> BrowseView::findLikeThisOneContext()
{
    if (!m_searchModel)
        return std::nullopt;
    FindLikeThisOneContext context;
    context.isSearching = m_searchModel->runner().isSearching();
    context.collectionShown = !m_collectionLabels.empty();
    QPointer self(this);
    QPointer<SemanticSimilarMenuStateCache> states(m_similarStates);
    context.stateOf = [states](int64_t id) -> std::optional<SemanticSimilarMenuState> {
        return states ? states->state(id) : std::nullopt;
    };
    context.requestState = [states](int64_t id) {
        if (states)
            states->request(id);
    };
    // A seed that is not among the rows shown has no name to give.
    auto nameOf = [](const coreapi::ImageRecord& record) {
        return record.fileName.empty() ? std::nullopt : std::optional(QString::fromStdString(record.fileName));
    };
    context.inCurrentView = [self, nameOf](const coreapi::ImageRecord& record) {
        if (self)
            self->findSimilarInCurrentView(record.id, nameOf(record));
    };
    context.inAllPhotos = [self, nameOf](const coreapi::ImageRecord& record) {
        if (self)
            self->findSimilarInAllPhotos(record.id, nameOf(record));
    };
    return context;
}

void BrowseView::findSimilarInCurrentView(int64_t seedID, std::optional<QString> name)
{
    if (!m_searchModel || !m_collectionLabels.empty())
        return;  // a collection replaces the query, so it cannot be narrowed
    m_searchModel->submitDescriptionSearch(description::AddSimilarSeed{seedID, std::move(name)},
                                           [self = QPointer(this)] {
                                               if (self)
                                                   self->queryCommitted();
                                           },
                                           *m_headerField);
}

void BrowseView::findSimilarInAllPhotos(int64_t seedID, std::optional<QString> name)
{
    if (!m_searchModel)
        return;
    m_searchModel->submitDescriptionSearch(description::SimilarSeedOnly{seedID, std::move(name)},
                                           [self = QPointer(this)] {
                                               if (self)
                                                   self->queryCommitted();
                                           },
                                           *m_headerField);
}

void BrowseView::setQuery(std::vector<coreapi::QueryPredicate> predicates, std::vector<coreapi::Connector> connectors)
{
    const std::optional<FilterQuery> query = m_searchModel ? filterSegments(predicates, connectors) : std::nullopt;
    if (query) {
        m_searchModel->setSegments(query->segments);
        m_searchModel->setConnectors(query->connectors);
    } else {
        m_predicates = std::move(predicates);
        m_connectors = std::move(connectors);
        rebuildColumns();
    }
    queryCommitted();
}

void BrowseView::queryCommitted()
{
    if (!m_predicates.empty())
        m_collectionLabels.clear();
    rebuildColumns();
    resetAndLoadFirstPage();
}

void BrowseView::setCollectionLabels(std::vector<std::string> labels)
{
    m_collectionLabels = std::move(labels);
    if (!m_collectionLabels.empty()) {
        if (m_searchModel)
            m_searchModel->clear();  // the model's change empties the view's predicates
        m_predicates.clear();
        m_connectors.clear();
    }
    rebuildColumns();
    resetAndLoadFirstPage();
}

void BrowseView::resetAndLoadFirstPage()
{
    QHeaderView* header = m_table->horizontalHeader();
    {
        const QSignalBlocker blocker(header);
        m_sortColumn = -1;
        m_sortOrder = Qt::AscendingOrder;
        header->setSortIndicator(-1, Qt::AscendingOrder);
        for (int column = 0; column < header->count(); ++column)
            header->moveSection(header->visualIndex(column), column);
    }
    m_preferences.set(kColumnLayoutKey, nlohmann::json::object());
    restoreColumnLayout();
    clearSelection();
    clearStackExpansions();
    loadPage(1);
}

void BrowseView::setMediaType(coreapi::MediaType mediaType)
{
    if (mediaType == m_mediaType)
        return;
    m_mediaType = mediaType;
    clearSelection();
    loadPage(1);
}

void BrowseView::preferenceChanged(const std::string& key)
{
    if (key == kPageSizeKey) {
        const int64_t newSize = pageSize();
        const int64_t shown = m_requestedPage.value_or(m_currentPage);
        const int64_t page = browsePageAfterPageSizeChange(shown, m_lastPageSize, newSize);
        m_lastPageSize = newSize;
        loadPage(page);
    } else if (key == kHideDuplicatesKey) {
        clearSelection();
        reloadCurrentPage();
    } else if (key == kRawPairsKey) {
        reloadCurrentPage();
    } else if (key == kCollapseSimilarKey) {
        clearStackExpansions();
        reloadCurrentPage();
    } else if (key == kColumnsKey) {
        rebuildColumns();
    } else if (key == kShowThumbnailsKey) {
        if (boolSetting(kShowThumbnailsKey))
            m_tableLargestSide = thumbnailSide();
        rebuildColumns();
        abandonThumbnails();
        startThumbnails();
    } else if (key == kThumbnailSideKey) {
        m_tableLargestSide = std::max(m_tableLargestSide, thumbnailSide());
        if (!m_isDraggingSizePill && thumbnailSide() < m_tableLargestSide) {
            m_tableLargestSide = thumbnailSide();
            ++m_tableGeneration;
        }
        m_status->setThumbnailSide(thumbnailSide());
        applyRowHeight();
    }
}

void BrowseView::setThumbnailSide(double side)
{
    m_isDraggingSizePill = true;
    m_preferences.setDouble(kThumbnailSideKey, side);
}

void BrowseView::endThumbnailSizeDrag()
{
    m_isDraggingSizePill = false;
    if (thumbnailSide() < m_tableLargestSide) {
        m_tableLargestSide = thumbnailSide();
        ++m_tableGeneration;
    }
    applyRowHeight();
}

void BrowseView::rebuildColumns()
{
    std::vector<std::string> kinds;
    for (const coreapi::QueryPredicate& predicate : m_predicates)
        kinds.push_back(predicate.kind);
    const bool thumbnails = boolSetting(kShowThumbnailsKey);
    const std::vector<BrowseInfoColumn> info =
        parseBrowseColumns(m_preferences.stringValue(kColumnsKey).value_or(serializeBrowseColumns(defaultBrowseColumns())));
    std::vector<BrowseTableColumn> columns = browseTableColumns(thumbnails, kinds, !m_collectionLabels.empty(), info);
    if (columns == m_model->columns())
        return;
    m_model->setColumns(std::move(columns));
    const int photo = m_model->columnOf(BrowseTableColumn::Kind::photo);
    for (int column = 0; column < m_model->columnCount(); ++column)
        m_table->setItemDelegateForColumn(column, column == photo ? m_thumbnailDelegate : nullptr);
    restoreColumnLayout();
    fitColumnsToTexts();
    applyRowHeight();
    pushSelectionToTable();
}

void BrowseView::applyRowHeight()
{
    const bool thumbnails = boolSetting(kShowThumbnailsKey);
    const double side = thumbnailSide();
    m_thumbnailDelegate->setSide(side);
    // The rows keep the height of the largest side the table has shown until it is rebuilt.
    const int rowHeight = thumbnails ? static_cast<int>(std::max(side, m_tableLargestSide)) + 4
                                     : m_table->fontMetrics().height() + 8;
    m_table->verticalHeader()->setDefaultSectionSize(rowHeight);
    m_table->verticalHeader()->setMinimumSectionSize(std::min(rowHeight, 20));
    const int photo = m_model->columnOf(BrowseTableColumn::Kind::photo);
    if (photo >= 0) {
        const double stored = m_preferences.doubleValue(kThumbnailSideKey);
        m_table->horizontalHeader()->setSectionResizeMode(photo, QHeaderView::Fixed);
        m_table->setColumnWidth(photo, static_cast<int>(browsePhotoColumnWidth(stored)));
    }
    m_table->viewport()->update();
}

void BrowseView::restoreColumnLayout()
{
    applyBrowseColumnLayout(*m_table->horizontalHeader(), m_model->columns(),
                            m_preferences.value(kColumnLayoutKey).value_or(nlohmann::json::object()));
}

void BrowseView::fitColumnsToTexts()
{
    const nlohmann::json layout = m_preferences.value(kColumnLayoutKey).value_or(nlohmann::json::object());
    const bool anyStored = layout.is_object() && layout.contains("widths") && layout["widths"].is_object();
    QHeaderView* header = m_table->horizontalHeader();
    const std::vector<BrowseTableColumn>& columns = m_model->columns();
    m_fittingColumns = true;
    for (size_t index = 0; index < columns.size(); ++index) {
        const BrowseTableColumn& column = columns[index];
        if (column.kind == BrowseTableColumn::Kind::photo ||
            (anyStored && layout["widths"].contains(column.customizationId().toStdString())))
            continue;
        const int logical = static_cast<int>(index);
        int wanted = std::max(static_cast<QAbstractItemView*>(m_table)->sizeHintForColumn(logical),
                              header->sectionSizeHint(logical));
        if (const std::optional<double> widest = column.maximumWidth())
            wanted = std::min(wanted, static_cast<int>(*widest));
        if (wanted > header->sectionSize(logical))
            header->resizeSection(logical, wanted);
    }
    m_fittingColumns = false;
}

void BrowseView::storeColumnLayout()
{
    if (m_fittingColumns)
        return;
    m_preferences.set(kColumnLayoutKey,
                      browseColumnLayout(*m_table->horizontalHeader(), m_model->columns(),
                                         m_preferences.value(kColumnLayoutKey).value_or(nlohmann::json::object())));
}

void BrowseView::setSelectedIDs(std::set<int64_t> ids)
{
    if (ids == m_selectedIDs)
        return;
    m_selectedIDs = std::move(ids);
    pushSelectionToTable();
    updateScreen();
    emit selectionChanged();
}

bool BrowseView::offersMaterialize(const std::set<int64_t>& ids) const
{
    constexpr size_t kTestedInPlace = 200;
    if (ids.size() > kTestedInPlace || !m_actionRoutes || !m_actionRoutes->needsMaterialize)
        return m_browseMaterializable;
    std::vector<const coreapi::ImageRecord*> records;
    for (int64_t id : ids) {
        const auto found = std::find_if(m_images.begin(), m_images.end(),
                                        [id](const coreapi::ImageRecord& record) { return record.id == id; });
        if (found == m_images.end())
            return m_browseMaterializable;
        records.push_back(&*found);
    }
    return std::any_of(records.begin(), records.end(), [this](const coreapi::ImageRecord* record) {
        return m_actionRoutes->needsMaterialize(record->filePath);
    });
}

void BrowseView::startMaterializeProbe()
{
    const uint64_t serial = ++m_materializeProbeSerial;
    std::vector<int64_t> shown;
    std::set<int64_t> placed;
    for (const coreapi::ImageRecord& record : displayedRecords())
        if (m_selectedIDs.contains(record.id) && placed.insert(record.id).second)
            shown.push_back(record.id);
    if (shown.empty() || !m_actionRoutes || !m_actionRoutes->hasMaterializable) {
        m_browseMaterializable = false;
        return;
    }
    probeMaterializable(std::move(shown), serial);
}

QCoro::Task<void> BrowseView::probeMaterializable(std::vector<int64_t> ids, uint64_t serial)
{
    constexpr int64_t kProbeLimit = 2000;
    QPointer<BrowseView> self(this);
    auto asking = m_actionRoutes->hasMaterializable(std::move(ids), kProbeLimit);
    const bool any = co_await asking;
    if (self && serial == m_materializeProbeSerial)
        m_browseMaterializable = any;
}

void BrowseView::clearSelection()
{
    ++m_selectionEpoch;
    setSelectedIDs({});
}

QCoro::Task<void> BrowseView::selectWholeQuery()
{
    QPointer self(this);
    const auto query = loadQuery();
    const coreapi::MediaType media = m_mediaType;
    const bool duplicates = boolSetting(kHideDuplicatesKey);
    const bool pairs = boolSetting(kRawPairsKey);
    const bool similar = boolSetting(kCollapseSimilarKey);
    const int64_t epoch = ++m_selectionEpoch;
    const auto unchanged = [&] {
        const auto now = loadQuery();
        return now.first == query.first && now.second == query.second && media == m_mediaType &&
               duplicates == boolSetting(kHideDuplicatesKey) && pairs == boolSetting(kRawPairsKey) &&
               similar == boolSetting(kCollapseSimilarKey);
    };
    // A look-alike condition is prepared first, as for a page; an answer that is not ready selects nothing.
    if (containsLookAlikePredicate(query.first)) {
        if (!m_searchModel)
            co_return;
        auto preparing = m_searchModel->runner().prepare(query.first, query.second, false, SemanticSearchTab::browse);
        const SemanticPreparation prepared = co_await preparing;
        if (!self || prepared.result != SemanticPreparation::Result::ready || !unchanged())
            co_return;
    }
    censusUnprepared(query.first, "BrowseView.selectWholeQuery");
    auto reading = coreapi::queryImageIdsGallery(query.first, query.second, duplicates, pairs, similar,
                                                 kSimilarGroupingIdentifier, media);
    std::vector<int64_t> ids = co_await reading;
    if (!self)
        co_return;
    // A changed query, settings or a newer selection write make the answer stale.
    if (epoch != m_selectionEpoch || !unchanged())
        co_return;
    setSelectedIDs(std::set<int64_t>(ids.begin(), ids.end()));
}

void BrowseView::pushSelectionToTable()
{
    QItemSelection selection;
    const int lastColumn = std::max(0, m_model->columnCount() - 1);
    for (int row = 0; row < m_model->rowCount(); ++row)
        if (m_selectedIDs.contains(m_model->records()[static_cast<size_t>(row)].id))
            selection.select(m_model->index(row, 0), m_model->index(row, lastColumn));
    m_pushingSelection = true;
    m_table->selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
    m_pushingSelection = false;
}

void BrowseView::readSelectionFromTable()
{
    if (m_pushingSelection)
        return;
    // Rows of this page follow the table; selected photos on other pages stay selected.
    std::set<int64_t> ids = m_selectedIDs;
    for (const coreapi::ImageRecord& record : m_model->records())
        ids.erase(record.id);
    for (const QModelIndex& index : m_table->selectionModel()->selectedRows())
        ids.insert(m_model->records()[static_cast<size_t>(index.row())].id);
    if (ids == m_selectedIDs)
        return;
    m_selectedIDs = std::move(ids);
    updateScreen();
    emit selectionChanged();
}

void BrowseView::scanDidComplete()
{
    loadPage(1);
}

void BrowseView::catalogueDidChange()
{
    clearStackExpansions();
    loadPage(1);
}

void BrowseView::similarPhotoStacksDidChange()
{
    reloadCurrentPage();
}

void BrowseView::thumbnailCacheDidChange()
{
    ++m_thumbnailRefreshToken;
    abandonThumbnails();
    m_model->clearThumbnails();
    startThumbnails();
}

void BrowseView::tabDidChange()
{
    clearSelection();
}

QWidget* BrowseView::makeEmptyState()
{
    auto* empty = new QWidget(this);
    empty->setObjectName(QStringLiteral("browseEmptyState"));
    auto* column = new QVBoxLayout(empty);
    column->setSpacing(16);
    m_emptyTitle = new QLabel(empty);
    m_emptyTitle->setAlignment(Qt::AlignCenter);
    m_emptyTitle->setWordWrap(true);
    QFont title = m_emptyTitle->font();
    title.setPointSizeF(title.pointSizeF() * 17.0 / 13.0);
    m_emptyTitle->setFont(title);
    m_emptyDetail = new QLabel(empty);
    m_emptyDetail->setAlignment(Qt::AlignCenter);
    m_emptyDetail->setForegroundRole(QPalette::PlaceholderText);
    m_emptyButton = new QPushButton(empty);
    m_emptyButton->setObjectName(QStringLiteral("browseEmptyStateButton"));
    m_emptyButton->setDefault(true);
    m_emptyButton->hide();
    connect(m_emptyButton, &QPushButton::clicked, this, [this] {
        if (m_emptyButton->text() == QStringLiteral("Try Wide"))
            tryWide();
        else
            searchAgain();
    });
    column->addStretch(1);
    column->addWidget(m_emptyTitle);
    column->addWidget(m_emptyDetail);
    column->addWidget(m_emptyButton, 0, Qt::AlignHCenter);
    column->addStretch(1);
    return empty;
}

BeveledSizeSlider* BrowseView::sizeSlider() const
{
    return m_status->sizeSlider();
}

QString BrowseView::footerCountText() const
{
    return m_status->countText();
}

QString BrowseView::emptyStateText() const
{
    if (m_results->currentIndex() != 1)
        return {};
    return m_emptyTitle->text();
}

std::optional<FilterQuery> BrowseView::querySegments() const
{
    return filterSegments(m_predicates, m_connectors);
}

void BrowseView::tryWide()
{
    if (m_searchModel) {
        if (m_searchModel->runner().isSearching())
            return;
        m_searchModel->submitDescriptionSearch(description::Breadth{SemanticBreadth::wide},
                                               [self = QPointer(this)] {
                                                   if (self)
                                                       self->queryCommitted();
                                               },
                                               *m_headerField);
        return;
    }
    std::optional<FilterQuery> query = querySegments();
    if (!query)
        return;
    const FilterQuery widened = merging(description::Breadth{SemanticBreadth::wide}, std::move(*query));
    auto [predicates, connectors] = queryPredicates(widened.segments, widened.connectors);
    setQuery(std::move(predicates), std::move(connectors));
}

void BrowseView::searchAgain()
{
    if (!m_searchModel || m_searchModel->runner().isSearching())
        return;
    m_searchModel->applyQuery({m_searchModel->segments(), m_searchModel->connectors()}, false,
                              [self = QPointer(this)] {
                                  if (self)
                                      self->queryCommitted();
                              });
}

void BrowseView::updateScreen()
{
    const bool rows = !m_images.empty() || m_isLoading;
    m_results->setCurrentIndex(rows ? 0 : 1);
    GalleryEmptyStateMessage message;
    if (m_catalogReadFailed) {
        message.title = QStringLiteral("The catalog could not be read. Try again.");
    } else if (!m_predicates.empty() && m_collectionLabels.empty()) {
        const bool semantic = containsLookAlikePredicate(m_predicates);
        if (semantic) {
            GalleryEmptyStateInputs inputs;
            const std::optional<FilterQuery> query = querySegments();
            if (query)
                fillDescriptionSearchInputs(inputs, query->segments,
                                            m_searchModel ? &m_searchModel->runner() : nullptr,
                                            SemanticSearchTab::browse);
            message = descriptionSearchEmptyState(inputs);
        } else {
            message.title = QStringLiteral("No photos match this query.");
        }
    } else {
        message.title = QStringLiteral("No images in catalog");
        message.detail = QStringLiteral("Use File > Import to add a folder.");
    }
    m_emptyTitle->setText(message.title);
    m_emptyDetail->setText(message.detail);
    m_emptyTitle->setAccessibleName(m_emptyTitle->text());
    m_emptyDetail->setAccessibleName(m_emptyDetail->text());
    m_emptyDetail->setVisible(!m_emptyDetail->text().isEmpty());
    m_emptyButton->setVisible(message.button.has_value());
    if (message.button) {
        m_emptyButton->setText(message.button->title);
        m_emptyButton->setAccessibleName(message.button->title);
        m_emptyButton->setToolTip(message.button->help);
        m_emptyButton->setEnabled(message.button->enabled);
    }

    // While a description search runs its strip shows the progress, not the footer.
    const bool searching = m_searchModel && m_searchModel->runner().isSearching();
    m_status->showState({.totalCount = m_totalCount,
                         .isLoading = m_isLoading && !searching,
                         .selectedCount = m_selectedIDs.size(),
                         .currentPage = m_currentPage,
                         .totalPages = totalPages(),
                         .showThumbnails = boolSetting(kShowThumbnailsKey)});
}

void BrowseView::openInFloatingViewers(const std::set<int64_t>& ids)
{
    if (!m_openInViewer)
        return;
    const bool allSelected =
        std::all_of(ids.begin(), ids.end(), [this](int64_t id) { return m_selectedIDs.contains(id); });
    const std::set<int64_t>& wanted = allSelected ? m_selectedIDs : ids;
    std::vector<coreapi::ImageRecord> kept;
    for (const coreapi::ImageRecord& record : displayedRecords())
        if (wanted.contains(record.id))
            kept.push_back(record);
    if (kept.empty())
        return;
    if (kept.size() > 3) {
        const QString count = QString::number(kept.size());
        const QString title = QStringLiteral("Open ") + count + QStringLiteral(" floating viewers?");
        QMessageBox alert(QMessageBox::Question, title, title, QMessageBox::NoButton, window());
        alert.setInformativeText(QStringLiteral("One viewer window opens for each selected photo."));
        alert.setAccessibleName(title);
        QPushButton* open = alert.addButton(QStringLiteral("Open ") + count + QStringLiteral(" Viewers"), QMessageBox::AcceptRole);
        alert.addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
        alert.setDefaultButton(open);
        alert.exec();
        if (alert.clickedButton() != open)
            return;
    }
    for (const coreapi::ImageRecord& record : kept)
        m_openInViewer(record);
}

}  // namespace ovelmere
