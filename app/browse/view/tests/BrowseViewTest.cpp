#include "app/browse/view/BrowseView.h"

#include <fstream>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <limits>

#include <QApplication>
#include <QHeaderView>
#include <QLabel>
#include <QPalette>
#include <QProgressBar>
#include <QPushButton>
#include <QMenu>
#include <QTableView>

#include "app/browse/status/BrowseCloudDownloadStrip.h"
#include "app/browse/status/BrowseStatusStack.h"
#include "app/browse/table/BrowseTableModel.h"
#include "app/browse/tests/BrowseCatalogueFixture.h"
#include "app/browse/view/BrowseCommands.h"
#include "app/browse/view/BrowseContextMenu.h"
#include "app/cloud/BrowseCloudThumbnailGate.h"
#include "app/cloud/testing/CloudPlaceholderFiles.h"
#include "app/collections/CatalogueCurationLease.h"
#include "app/collections/CollectionStore.h"
#include "app/collections/KeywordRemoveSheet.h"
#include "app/collections/KeywordStore.h"
#include "app/gallery/common/SimilarGroupingIdentifier.h"
#include "app/gallery/grid/GalleryThumbnailLoader.h"
#include "app/gallery/grid/PaginationPillView.h"
#include "app/gallery/menus/GalleryActionRoutes.h"
#include "app/infrastructure/widgets/TextScale.h"
#include "app/launch/BeveledSizeSlider.h"
#include "app/query/FilterSegmentPredicates.h"
#include "app/query/FilterSegmentReader.h"
#include "app/thumbnails/cache/ThumbnailCacheBuilder.h"

using namespace ovelmere;
using namespace ovelmere::testing;

namespace {

class BrowseViewFixture : public BrowseCatalogueFixture {};

// Lets a posted preference reaction start its load, then waits for the load to end.
bool settle(BrowseView& view)
{
    QCoreApplication::processEvents();
    return waitUntil([&] { return !view.isLoading(); });
}

QStringList headerTitles(const BrowseView& view)
{
    QStringList titles;
    QHeaderView* header = view.table()->horizontalHeader();
    for (int visual = 0; visual < header->count(); ++visual)
        titles << view.tableModel()->headerData(header->logicalIndex(visual), Qt::Horizontal, Qt::DisplayRole).toString();
    return titles;
}

}  // namespace

TEST_F(BrowseViewFixture, AFreshInstallShowsPageOneWithTheDefaults)
{
    addPhotos(130);
    BrowseView view(*m_preferences);
    view.resize(1200, 800);
    view.show();
    ASSERT_TRUE(waitUntil([&] { return !view.isLoading() && !view.images().empty(); }));
    EXPECT_EQ(view.currentPage(), 1);
    EXPECT_EQ(view.images().size(), 100u);
    EXPECT_EQ(view.totalCount(), 130u);
    EXPECT_EQ(view.thumbnailSide(), 64.0);
    EXPECT_EQ(view.mediaType(), coreapi::MediaType::both);
    EXPECT_TRUE(m_preferences->boolValue("browseHideDuplicates"));
    EXPECT_TRUE(m_preferences->boolValue("showRawJpegPairsAsOne"));
    EXPECT_TRUE(m_preferences->boolValue("browseCollapseSimilarPhotos"));
    EXPECT_EQ(headerTitles(view), (QStringList{"Photo", "ID", "File Name", "Focal Length", "Aperture", "Shutter", "ISO",
                                               "Date", "Rating", "Flag", "Color"}));
    EXPECT_EQ(view.table()->verticalHeader()->defaultSectionSize(), 68) << "rows as tall as a 64-point thumbnail";
    EXPECT_EQ(view.table()->columnWidth(0), 72);
    EXPECT_EQ(view.footerCountText(), QStringLiteral("130 images"));
    // Every row's thumbnail arrives through the gallery's lanes; a missing cache file is made.
    ASSERT_TRUE(waitUntil([&] {
        for (int row = 0; row < view.tableModel()->rowCount(); ++row)
            if (view.tableModel()->index(row, 0).data(BrowseTableModel::thumbnailRole).value<QImage>().isNull())
                return false;
        return true;
    }));
    EXPECT_TRUE(view.tableModel()->index(0, 0).data(Qt::AccessibleTextRole).toString().startsWith("Thumbnail of IMG_"));
    view.thumbnailLoader()->waitForIdle();
}

TEST_F(BrowseViewFixture, AThumbnailCellSaysWhyNoThumbnailCouldBeSaved)
{
    addPhotos(2);
    const std::filesystem::path caches = ThumbnailCacheBuilder::cacheFolder().parent_path();
    std::filesystem::remove_all(caches);
    std::ofstream(caches) << "not a folder";
    BrowseView view(*m_preferences);
    view.resize(1200, 800);
    view.show();
    ASSERT_TRUE(waitUntil([&] { return !view.isLoading() && !view.images().empty(); }));
    const QModelIndex cell = view.tableModel()->index(0, 0);
    EXPECT_TRUE(waitUntil([&] {
        return cell.data(Qt::ToolTipRole).toString().startsWith(QStringLiteral("Thumbnails cannot be saved"));
    })) << cell.data(Qt::ToolTipRole).toString().toStdString();
    view.thumbnailLoader()->waitForIdle();
    std::filesystem::remove(caches);
}

TEST_F(BrowseViewFixture, PagesAreClampedAndFollowThePageSize)
{
    addPhotos(250);
    m_preferences->setBool("browseShowThumbnails", false);
    BrowseView view(*m_preferences);
    QCoro::waitFor(view.loadPage(1));
    EXPECT_EQ(view.totalPages(), 3u);
    QCoro::waitFor(view.loadPage(3));
    EXPECT_EQ(view.currentPage(), 3);
    EXPECT_EQ(view.images().size(), 50u);
    QCoro::waitFor(view.loadPage(50));
    EXPECT_EQ(view.currentPage(), 3) << "a page past the end loads the last page";
    QCoro::waitFor(view.loadPage(-3));
    EXPECT_EQ(view.currentPage(), 1);

    m_preferences->setInteger("browseRecordsPerPage", 35);  // 250 at 35 gives 8 pages
    ASSERT_TRUE(settle(view));
    EXPECT_EQ(view.totalPages(), 8u);
    QCoro::waitFor(view.loadPage(50));
    EXPECT_EQ(view.currentPage(), 8) << "page 50 of 8 loads page 8";
    EXPECT_EQ(view.images().size(), 5u);

    m_preferences->setInteger("browseRecordsPerPage", 100);
    ASSERT_TRUE(settle(view));
    QCoro::waitFor(view.loadPage(3));
    const int64_t firstOfPageThree = view.images().front().id;
    m_preferences->setInteger("browseRecordsPerPage", 50);
    ASSERT_TRUE(settle(view));
    EXPECT_EQ(view.currentPage(), 5);
    EXPECT_EQ(view.images().size(), 50u);
    EXPECT_EQ(view.images().front().id, firstOfPageThree) << "records 201 to 250 stay in view";
}

TEST_F(BrowseViewFixture, TheNewestOfTwoLoadsWins)
{
    addPhotos(250);
    m_preferences->setBool("browseShowThumbnails", false);
    BrowseView view(*m_preferences);
    auto first = view.loadPage(1);
    auto second = view.loadPage(3);
    QCoro::waitFor(std::move(second));
    QCoro::waitFor(std::move(first));
    EXPECT_EQ(view.currentPage(), 3);
    EXPECT_FALSE(view.isLoading());
}

TEST_F(BrowseViewFixture, StoredColumnsAreReadLenientlyAndConditionsBringTheirColumns)
{
    addPhotos(3);
    m_preferences->setBool("browseShowThumbnails", false);
    m_preferences->setString("browseColumns", "iso, focalLength,,iso,bogus");
    BrowseView view(*m_preferences);
    QCoro::waitFor(view.loadPage(1));
    EXPECT_EQ(headerTitles(view),
              (QStringList{"ID", "File Name", "ISO", "Focal Length", "Date", "Rating", "Flag", "Color"}));

    coreapi::QueryPredicate flag;
    flag.kind = "flag";
    flag.value = "pick";
    coreapi::QueryPredicate date;
    date.kind = "date_after";
    date.day = "2020:01:01";
    view.setQuery({flag, date}, {coreapi::Connector::and_});
    ASSERT_TRUE(waitUntil([&] { return !view.isLoading(); }));
    EXPECT_EQ(headerTitles(view),
              (QStringList{"ID", "File Name", "Flag", "Date", "ISO", "Focal Length", "Rating", "Color"}));
    EXPECT_EQ(view.emptyStateText(), QStringLiteral("No photos match this query."));

    m_preferences->setString("browseColumns", "");
    ASSERT_TRUE(waitUntil([&] { return view.tableModel()->columnCount() == 6; }));
}

TEST_F(BrowseViewFixture, SelectAllSelectsTheWholeQueryAndClearEmptiesIt)
{
    addPhotos(130);
    m_preferences->setBool("browseShowThumbnails", false);
    BrowseView view(*m_preferences);
    QCoro::waitFor(view.loadPage(1));
    QCoro::waitFor(view.selectWholeQuery());
    EXPECT_EQ(view.selectedIDs().size(), 130u);
    EXPECT_EQ(view.table()->selectionModel()->selectedRows().size(), 100);
    QCoro::waitFor(view.loadPage(2));
    EXPECT_EQ(view.table()->selectionModel()->selectedRows().size(), 30) << "the selection spans pages";
    const int64_t epoch = view.selectionEpoch();
    view.clearSelection();
    EXPECT_TRUE(view.selectedIDs().empty());
    EXPECT_GT(view.selectionEpoch(), epoch);
}

TEST_F(BrowseViewFixture, AnEmptyCatalogueSaysSo)
{
    BrowseView view(*m_preferences);
    QCoro::waitFor(view.loadPage(1));
    EXPECT_EQ(view.emptyStateText(), QStringLiteral("No images in catalog"));
    EXPECT_EQ(view.totalPages(), 1u);
    EXPECT_FALSE(view.catalogReadFailed());
}

TEST_F(BrowseViewFixture, ShrinkingTheThumbnailsRebuildsTheTableOnlyOutsideADrag)
{
    m_preferences->setDouble("browseThumbnailSide", 128);
    BrowseView view(*m_preferences);
    EXPECT_EQ(view.tableLargestSide(), 128);
    const int64_t generation = view.tableGeneration();
    view.setThumbnailSide(96);  // a drag
    ASSERT_TRUE(waitUntil([&] { return view.thumbnailSide() == 96; }));
    QCoreApplication::processEvents();
    EXPECT_EQ(view.tableGeneration(), generation);
    view.endThumbnailSizeDrag();
    EXPECT_EQ(view.tableLargestSide(), 96);
    EXPECT_EQ(view.tableGeneration(), generation + 1);
    view.setThumbnailSide(160);
    view.endThumbnailSizeDrag();
    QCoreApplication::processEvents();
    EXPECT_EQ(view.tableGeneration(), generation + 1) << "growing never rebuilds";
    EXPECT_EQ(view.tableLargestSide(), 160);

    m_preferences->setDouble("browseThumbnailSide", 500);
    ASSERT_TRUE(waitUntil([&] { return view.thumbnailSide() == 256; }));
    BrowseView clampedHigh(*m_preferences);
    EXPECT_EQ(clampedHigh.tableLargestSide(), 256);
    m_preferences->setDouble("browseThumbnailSide", 10);
    BrowseView clampedLow(*m_preferences);
    EXPECT_EQ(clampedLow.tableLargestSide(), 32);
}

namespace {

// One stack of the ids; each member's rank is its place in the list unless `ranks` gives it.
void stackTogether(const std::vector<int64_t>& ids, const std::vector<uint32_t>& ranks = {})
{
    std::vector<coreapi::SimilarPhotoGroupMember> members;
    for (size_t rank = 0; rank < ids.size(); ++rank) {
        coreapi::SimilarPhotoGroupMember member;
        member.imageId = ids[rank];
        member.groupId = 7;
        member.representativeId = ids.front();
        member.memberRank = ranks.empty() ? static_cast<uint32_t>(rank) : ranks[rank];
        member.threshold = 0.5;
        members.push_back(member);
    }
    QCoro::waitFor(coreapi::replaceSimilarPhotoGroups(members, kSimilarGroupingIdentifier));
}

QStringList menuTitles(QMenu* menu)
{
    QStringList titles;
    for (QAction* action : menu->actions())
        if (!action->isSeparator())
            titles << action->text();
    return titles;
}

QAction* menuItem(QMenu* menu, const QString& title)
{
    for (QAction* action : menu->actions())
        if (action->text() == title)
            return action;
    return nullptr;
}

}  // namespace

TEST_F(BrowseViewFixture, TheMenuHandsCopiesAndPassesToTheApplicationsServices)
{
    const std::vector<int64_t> ids = addPhotos(5);
    stackTogether({ids[1], ids[2], ids[3]});
    m_preferences->setBool("browseShowThumbnails", false);
    BrowseView view(*m_preferences);
    QCoro::waitFor(view.loadPage(1));
    const auto summary = std::find_if(view.stackSummaries().begin(), view.stackSummaries().end(),
                                      [](const auto& entry) { return entry.second.logicalCount == 3; });
    ASSERT_NE(summary, view.stackSummaries().end());
    const int64_t top = summary->first;

    const std::filesystem::path chosen = m_folders.root() / "chosen";
    std::optional<std::filesystem::path> remembered = m_folders.root() / "remembered";
    std::vector<GalleryCopyRequest> copies;
    std::vector<GallerySelectionScope> culled;
    bool analyzing = false;
    GalleryActionRoutes routes;
    routes.chooseFolder = [&](QWidget*, QString, QString, std::optional<std::filesystem::path> start) {
        EXPECT_EQ(start, remembered) << "the chooser opens in the default destination";
        return std::optional(chosen);
    };
    routes.defaultDestination = [&] { return remembered; };
    std::vector<bool> preparing;
    routes.copyPreparing = [&](bool on) { preparing.push_back(on); };
    routes.copy = [&](GalleryCopyRequest request) -> QCoro::Task<void> {
        if (routes.copyPreparing) {
            EXPECT_EQ(preparing, std::vector<bool>{true}) << "the copy is preparing while it gathers its photos";
        }
        copies.push_back(std::move(request));
        co_return;
    };
    routes.startCulling = [&](GallerySelectionScope scope) { culled.push_back(std::move(scope)); };
    routes.cullingIsAnalyzing = [&] { return analyzing; };
    view.setActionRoutes(&routes);

    EXPECT_FALSE(view.copyAllCount({ids[0]})) << "no collapsed stack among the ids";
    EXPECT_EQ(view.copyAllCount({top, ids[0]}), 4);
    QMenu* menu = buildBrowseContextMenu(view, {top, ids[0]}, &view);
    for (const QString& title : {QStringLiteral("Copy All (4)"), QStringLiteral("Copy All to Zip\u2026 (4)"),
                                 QStringLiteral("Copy and Import (2)"), QStringLiteral("Copy with duplicates (2)"),
                                 QStringLiteral("Copy and Import with duplicates (2)"),
                                 QStringLiteral("Detect Film Negatives in Selection\u2026 (2)")})
        EXPECT_TRUE(menuItem(menu, title)) << title.toStdString();
    ASSERT_TRUE(menuItem(menu, QStringLiteral("Copy to Default Destination (2)")));
    EXPECT_TRUE(menuItem(menu, QStringLiteral("Copy to Default Destination (2)"))->isEnabled());

    // Each copy item hands the copy service its own mode, scope and destination.
    menuItem(menu, QStringLiteral("Copy and Import with duplicates (2)"))->trigger();
    ASSERT_TRUE(waitUntil([&] { return copies.size() == 1; }));
    EXPECT_TRUE(waitUntil([&] { return preparing == std::vector<bool>{true, false}; }))
        << "and no longer once the run is handed over";
    preparing.clear();
    EXPECT_EQ(copies[0].records.size(), 2u) << "the top photo only";
    EXPECT_TRUE(copies[0].withDuplicates);
    EXPECT_TRUE(copies[0].copyAndImport);
    EXPECT_EQ(copies[0].destination, chosen);
    menuItem(menu, QStringLiteral("Copy All (4)"))->trigger();
    ASSERT_TRUE(waitUntil([&] { return copies.size() == 2; }));
    preparing.clear();
    EXPECT_EQ(copies[1].records.size(), 4u) << "every photo of the stack";
    EXPECT_FALSE(copies[1].withDuplicates);
    EXPECT_FALSE(copies[1].copyAndImport);
    menuItem(menu, QStringLiteral("Copy to Default Destination (2)"))->trigger();
    ASSERT_TRUE(waitUntil([&] { return copies.size() == 3; }));
    EXPECT_EQ(copies[2].destination, *remembered);
    routes.copyPreparing = {};

    // Culling scopes the whole stacks, and its item follows the service's state.
    menuItem(menu, QStringLiteral("Intelligent Culling for Selection\u2026 (2)"))->trigger();
    ASSERT_TRUE(waitUntil([&] { return culled.size() == 1; }));
    std::vector<int64_t> stacked{ids[0], ids[1], ids[2], ids[3]};
    std::sort(stacked.begin(), stacked.end());
    EXPECT_EQ(culled[0].ids, stacked);
    delete menu;

    analyzing = true;
    remembered.reset();
    menu = buildBrowseContextMenu(view, {top, ids[0]}, &view);
    EXPECT_FALSE(menuItem(menu, QStringLiteral("Intelligent Culling for Selection\u2026 (2)"))->isEnabled());
    EXPECT_FALSE(menuItem(menu, QStringLiteral("Detect Film Negatives in Selection\u2026 (2)"))->isEnabled());
    EXPECT_FALSE(menuItem(menu, QStringLiteral("Copy to Default Destination (2)"))->isEnabled());
    delete menu;

    // Copy and Import is refused while a backup runs; nothing reaches the copy service.
    const CatalogueCurationLease::BackupRestoreState backup{.isBackingUp = true, .busyEpoch = 1};
    CatalogueCurationLease busy([&] { return backup; });
    view.setCurationLease(busy);
    AlertAnswerer answerer({});
    QCoro::waitFor(browsecommands::copySelection(&view, {ids[0]}, {.andImport = true}));
    EXPECT_EQ(copies.size(), 3u);
    QCoro::waitFor(browsecommands::copySelection(&view, {ids[0]}, {}));
    EXPECT_EQ(copies.size(), 4u) << "a plain copy is not refused";
}

// The ZIP commands resolve the photos before asking where the archive goes, and hand the run to the
// application's ZIP route (its gates, its service and its strip).
TEST_F(BrowseViewFixture, TheZipAndRevealCommandsGoThroughTheApplicationsRoutes)
{
    const std::vector<int64_t> ids = addPhotos(3);
    m_preferences->setBool("browseShowThumbnails", false);
    BrowseView view(*m_preferences);
    QCoro::waitFor(view.loadPage(1));
    const std::filesystem::path archive = m_folders.root() / "Photos.zip";
    std::vector<QString> suggested;
    std::optional<std::filesystem::path> answer = archive;
    struct Handed {
        size_t records;
        std::filesystem::path archive;
        int rawOnlySkipped;
    };
    std::vector<Handed> handed;
    GalleryActionRoutes routes;
    routes.chooseArchive = [&](QWidget*, QString name) {
        suggested.push_back(name);
        return answer;
    };
    routes.zip = [&](std::vector<coreapi::ImageRecord> records, std::filesystem::path to, bool,
                     int rawOnlySkipped) -> QCoro::Task<void> {
        handed.push_back({records.size(), to, rawOnlySkipped});
        co_return;
    };
    view.setActionRoutes(&routes);

    QCoro::waitFor(browsecommands::zipSelection(&view, {987654321}, false, false));
    EXPECT_TRUE(suggested.empty()) << "no photo to pack: no save panel";
    QCoro::waitFor(browsecommands::zipSelection(&view, {ids[0], ids[1]}, false, true));
    ASSERT_EQ(suggested, std::vector<QString>{QStringLiteral("Ovelmere Export.zip")});
    ASSERT_EQ(handed.size(), 1u);
    EXPECT_EQ(handed[0].records, 2u);
    EXPECT_EQ(handed[0].archive, archive);
    EXPECT_EQ(handed[0].rawOnlySkipped, 0);
    answer.reset();
    QCoro::waitFor(browsecommands::zipSelection(&view, {ids[2]}, false, false));
    EXPECT_EQ(handed.size(), 1u) << "a cancelled save panel packs nothing";
    EXPECT_FALSE(std::filesystem::exists(archive));

    // Revealing goes through the files the application hands out (a photo library's copies).
    std::vector<std::string> preparedFor;
    routes.editableFiles = [&](std::vector<coreapi::ImageRecord> records) -> QCoro::Task<std::vector<std::string>> {
        for (const coreapi::ImageRecord& record : records)
            preparedFor.push_back(record.fileName);
        co_return std::vector<std::string>{};  // every copy failed: nothing to show
    };
    QCoro::waitFor(browsecommands::revealSelection(&view, {ids[1]}));
    EXPECT_EQ(preparedFor.size(), 1u);
}

TEST_F(BrowseViewFixture, AStackShowsCollapsedAndExpandsInPlace)
{
    const std::vector<int64_t> ids = addPhotos(5);
    stackTogether({ids[1], ids[2], ids[3]});
    m_preferences->setBool("browseShowThumbnails", false);
    BrowseView view(*m_preferences);
    QCoro::waitFor(view.loadPage(1));
    ASSERT_EQ(view.images().size(), 3u) << "the stack shows as one row";
    const auto summary = std::find_if(view.stackSummaries().begin(), view.stackSummaries().end(),
                                      [](const auto& entry) { return entry.second.logicalCount == 3; });
    ASSERT_NE(summary, view.stackSummaries().end());
    const int64_t top = summary->first;

    QMenu* menu = buildBrowseContextMenu(view, {top}, &view);
    EXPECT_EQ(menuTitles(menu).first(), QStringLiteral("Expand Stack"));
    EXPECT_TRUE(menuTitles(menu).contains(QStringLiteral("Copy without duplicates (1)")));
    EXPECT_TRUE(menuTitles(menu).contains(QStringLiteral("Set Flag (1)")));
    delete menu;

    QCoro::waitFor(view.expandStack(top));
    EXPECT_EQ(view.displayedRecords().size(), 5u);
    EXPECT_EQ(view.tableModel()->rowCount(), 5);
    // A reload reads the expanded members again.
    QCoro::waitFor(coreapi::updateRatingForIds({ids[2]}, 2));
    QCoro::waitFor(view.reloadCurrentPage());
    ASSERT_EQ(view.displayedRecords().size(), 5u);
    for (const coreapi::ImageRecord& record : view.displayedRecords()) {
        if (record.id == ids[2]) {
            EXPECT_EQ(record.rating.value_or(0), 2);
        }
    }
    ASSERT_TRUE(view.expandedGroupOf(ids[2]));
    menu = buildBrowseContextMenu(view, {ids[2]}, &view);
    EXPECT_EQ(menuTitles(menu).first(), QStringLiteral("Collapse Stack"));
    delete menu;
    view.collapseStack(*view.expandedGroupOf(ids[2]));
    EXPECT_EQ(view.tableModel()->rowCount(), 3);

    // A curation command acts on the whole stack, then clears the selection and reloads.
    view.setSelectedIDs({top});
    QCoro::waitFor(browsecommands::setRating(&view, 4, {top}));
    ASSERT_TRUE(waitUntil([&] { return !view.isLoading(); }));
    EXPECT_TRUE(view.selectedIDs().empty());
    for (const coreapi::ImageRecord& record : QCoro::waitFor(coreapi::getImagesForIds({ids[1], ids[2], ids[3]})))
        EXPECT_EQ(record.rating, std::optional<uint8_t>(4)) << record.fileName;
    EXPECT_EQ(QCoro::waitFor(coreapi::getImagesForIds({ids[0]})).front().rating.value_or(0), 0);

    const CatalogueCurationLease::BackupRestoreState backup{.isBackingUp = true, .busyEpoch = 1};
    CatalogueCurationLease busy([&] { return backup; });
    view.setCurationLease(busy);
    AlertAnswerer answerer({});
    QCoro::waitFor(browsecommands::setRating(&view, 1, {ids[0]}));
    EXPECT_EQ(QCoro::waitFor(coreapi::getImagesForIds({ids[0]})).front().rating.value_or(0), 0)
        << "nothing changes while a backup holds the lease";
    menu = buildBrowseContextMenu(view, {ids[0]}, &view);
    for (QAction* action : menu->actions()) {
        if (action->text().startsWith(QStringLiteral("Set "))) {
            EXPECT_FALSE(action->isEnabled()) << action->text().toStdString();
        }
    }
    delete menu;
}

TEST_F(BrowseViewFixture, AnExpandedStackKeepsItsRankOrderAndCollapsingHandsItsSelectionToTheTopPhoto)
{
    const std::vector<int64_t> ids = addPhotos(5);
    stackTogether({ids[1], ids[2], ids[3]}, {2, 0, 1});
    m_preferences->setBool("browseShowThumbnails", false);
    BrowseView view(*m_preferences);
    QCoro::waitFor(view.loadPage(1));
    const auto summary = std::find_if(view.stackSummaries().begin(), view.stackSummaries().end(),
                                      [](const auto& entry) { return entry.second.logicalCount == 3; });
    ASSERT_NE(summary, view.stackSummaries().end());
    const int64_t top = summary->first;
    const auto badges = [&] {
        std::vector<uint32_t> counts;
        for (int row = 0; row < view.tableModel()->rowCount(); ++row)
            counts.push_back(view.tableModel()->index(row, 0).data(BrowseTableModel::stackCountRole).toUInt());
        return counts;
    };
    const std::vector<uint32_t> collapsed = badges();
    EXPECT_EQ(std::count(collapsed.begin(), collapsed.end(), 3u), 1) << "the collapsed stack has its badge";
    const auto widenedSet = [&](std::vector<int64_t> chosen) {
        const std::vector<int64_t> widened = QCoro::waitFor(browsecommands::widenToWholeStacks(&view, std::move(chosen)));
        return std::set<int64_t>(widened.begin(), widened.end());
    };
    EXPECT_EQ(widenedSet({top, ids[0]}), (std::set<int64_t>{ids[0], ids[1], ids[2], ids[3]}))
        << "a collapsed top photo stands for its whole stack";

    // A setting that changes what the page shows while the members are read drops the expansion.
    QCoro::Task<void> expanding = view.expandStack(top);
    m_preferences->setBool("browseHideDuplicates", false);
    QCoro::waitFor(std::move(expanding));
    EXPECT_FALSE(view.expandedGroupOf(ids[1])) << "the members were read for another query";
    m_preferences->setBool("browseHideDuplicates", true);
    ASSERT_TRUE(settle(view));

    QCoro::waitFor(view.expandStack(top));
    std::vector<int64_t> shown;
    for (const coreapi::ImageRecord& record : view.displayedRecords())
        shown.push_back(record.id);
    EXPECT_EQ(shown, (std::vector<int64_t>{ids[4], ids[2], ids[3], ids[1], ids[0]})) << "newest first, members by rank";
    EXPECT_EQ(badges(), std::vector<uint32_t>(5, 0u)) << "an expanded stack shows no badge";
    EXPECT_EQ(QCoro::waitFor(browsecommands::widenToWholeStacks(&view, {ids[3], ids[0]})),
              (std::vector<int64_t>{ids[3], ids[0]}))
        << "a shown member of an expanded stack stands for itself";
    m_preferences->setBool("browseCollapseSimilarPhotos", false);
    EXPECT_EQ(QCoro::waitFor(browsecommands::widenToWholeStacks(&view, {top, top})), (std::vector<int64_t>{top, top}))
        << "without collapsed stacks nothing widens";
    m_preferences->setBool("browseCollapseSimilarPhotos", true);
    ASSERT_TRUE(settle(view));
    QCoro::waitFor(view.expandStack(top));

    // Collapsing with no member selected leaves the selection as it was, but it counts as a change.
    view.setSelectedIDs({ids[0]});
    int64_t epoch = view.selectionEpoch();
    view.collapseStack(*view.expandedGroupOf(ids[2]));
    EXPECT_EQ(view.selectedIDs(), (std::set<int64_t>{ids[0]}));
    EXPECT_EQ(view.selectionEpoch(), epoch + 1);

    // Selected members hand their selection to the stack's top photo.
    QCoro::waitFor(view.expandStack(top));
    view.setSelectedIDs({ids[0], ids[2], ids[3]});
    epoch = view.selectionEpoch();
    view.collapseStack(*view.expandedGroupOf(ids[2]));
    EXPECT_EQ(view.selectedIDs(), (std::set<int64_t>{ids[0], top}));
    EXPECT_EQ(view.selectionEpoch(), epoch + 1);
    ASSERT_TRUE(view.table()->selectionModel());
    EXPECT_EQ(view.table()->selectionModel()->selectedRows().size(), 2) << "the table shows the selection";
}

TEST_F(BrowseViewFixture, CopyingPhotosNeverReplacesAFile)
{
    const std::vector<int64_t> ids = addPhotos(2);
    const std::filesystem::path folder = m_folders.root() / "copies";
    std::filesystem::create_directories(folder);
    std::filesystem::copy_file(rollFolder() / "IMG_00000.jpg", folder / "IMG_00000.jpg");
    m_preferences->setBool("browseShowThumbnails", false);
    BrowseView view(*m_preferences);
    const auto [copied, failed] = QCoro::waitFor(browsecommands::copyToFolder(&view, ids, folder, false, false));
    EXPECT_EQ(copied, 2);
    EXPECT_EQ(failed, 0);
    // The planner numbers past the name already taken.
    EXPECT_TRUE(std::filesystem::exists(folder / "01_version_IMG_00000.jpg"));
    EXPECT_TRUE(std::filesystem::exists(folder / "IMG_00001.jpg"));
}

TEST(BrowseTableModelScores, TheScoreColumnShowsPercentsAndSortsScoredRowsFirst)
{
    ovelmere::testing::ensureApplication();
    BrowseTableModel model;
    model.setColumns(browseTableColumns(false, {"looks_like"}, false, {}));
    const int score = 2;
    ASSERT_EQ(model.headerData(score, Qt::Horizontal, Qt::DisplayRole).toString(), QStringLiteral("Score"));
    std::vector<coreapi::ImageRecord> records(3);
    for (int64_t id = 1; id <= 3; ++id) {
        records[static_cast<size_t>(id - 1)].id = id;
        records[static_cast<size_t>(id - 1)].fileName = "f" + std::to_string(id);
    }
    model.setRecords(records);
    model.setMatchScores({{1, 0.11}, {3, 0.13}}, "looks_like");
    model.sort(score, Qt::DescendingOrder);
    EXPECT_EQ(model.records()[0].id, 3);
    EXPECT_EQ(model.records()[1].id, 1);
    EXPECT_EQ(model.records()[2].id, 2);
    EXPECT_EQ(model.cellText(0, score), QStringLiteral("74")) << "the percent is calibrated for a description";
    EXPECT_EQ(model.cellText(1, score), QStringLiteral("59"));
    EXPECT_EQ(model.cellText(2, score), QStringLiteral("\u2014"));
    model.setMatchScores({{1, 0.11}, {3, 0.9}}, "similar_to");
    EXPECT_EQ(model.cellText(0, score), QStringLiteral("77")) << "and otherwise for a look-alike photo";
    EXPECT_EQ(model.cellText(1, score), QStringLiteral("0"));
    model.sort(score, Qt::AscendingOrder);
    EXPECT_EQ(model.records()[0].id, 1);
    EXPECT_EQ(model.records()[2].id, 2) << "unscored rows stay last";
    EXPECT_EQ(browseTableColumns(false, {"looks_like"}, true, {}).size(), 6u) << "no Score column with a collection";
}

TEST(BrowseStatusStackFooter, TheFooterTextsAreCalloutsAtTheTextScaleAndFollowTheSelection)
{
    ovelmere::testing::ensureApplication();
    BrowseStatusStack stack({}, 64, 1.4);
    stack.showState({.totalCount = 12345, .isLoading = true, .selectedCount = 2});
    const auto label = [&](const QString& text) -> QLabel* {
        for (QLabel* candidate : stack.findChildren<QLabel*>())
            if (candidate->text() == text)
                return candidate;
        return nullptr;
    };
    QLabel* count = label(QLocale().toString(12345ull) + QStringLiteral(" images"));
    ASSERT_TRUE(count);
    EXPECT_DOUBLE_EQ(count->font().pointSizeF(), scaledFontPointSize(TextStyle::callout, 1.4));
    ASSERT_TRUE(label(QStringLiteral("2 selected")));
    EXPECT_DOUBLE_EQ(label(QStringLiteral("Loading\u2026"))->font().pointSizeF(),
                     scaledFontPointSize(TextStyle::callout, 1.4));
    auto* loading = stack.findChild<QProgressBar*>();
    ASSERT_TRUE(loading);
    EXPECT_EQ(loading->width(), 168) << "120 points at the text scale";
    stack.showState({.totalCount = 0});
    EXPECT_TRUE(label(QStringLiteral("0 selected"))->isHidden());
    for (QPushButton* button : stack.findChildren<QPushButton*>()) {
        if (button->text() == QStringLiteral("Select All")) {
            EXPECT_FALSE(button->isEnabled()) << "nothing to select";
        }
    }
}

TEST(BrowseTableModelCells, ConditionCellsShowTheirValuesAndDimWhatIsAbsentOrRejected)
{
    ovelmere::testing::ensureApplication();
    BrowseTableModel model;
    model.setColumns(browseTableColumns(false, {}, false, {}));
    const int rating = 3;
    const int flag = 4;
    const int colour = 5;
    ASSERT_EQ(model.headerData(flag, Qt::Horizontal, Qt::DisplayRole).toString(), QStringLiteral("Flag"));
    std::vector<coreapi::ImageRecord> records(3);
    records[0].rating = 0;
    records[0].flag = "reject";
    records[0].colorLabel = "none";
    records[1].rating = 3;
    records[1].flag = "pick";
    records[1].colorLabel = "green";
    records[2].flag = "unflagged";
    model.setRecords(records);
    const QColor dim = QApplication::palette().color(QPalette::PlaceholderText);
    const auto foreground = [&](int row, int column) {
        return model.data(model.index(row, column), Qt::ForegroundRole).value<QColor>();
    };
    EXPECT_EQ(model.cellText(0, rating), QStringLiteral("\u2014")) << "a rating of 0 shows no stars";
    EXPECT_EQ(model.cellText(1, rating), QStringLiteral("\u2605\u2605\u2605"));
    EXPECT_EQ(model.cellText(0, flag), QStringLiteral("Rejected"));
    EXPECT_EQ(foreground(0, flag), dim) << "a rejected photo's flag reads in the secondary style";
    EXPECT_EQ(model.cellText(1, flag), QStringLiteral("Picked"));
    EXPECT_NE(foreground(1, flag), dim);
    EXPECT_EQ(model.cellText(2, flag), QStringLiteral("\u2014"));
    EXPECT_EQ(model.cellText(0, colour), QStringLiteral("\u2014"));
    EXPECT_EQ(model.cellText(1, colour), QStringLiteral("Green"));
    EXPECT_NE(foreground(1, colour), dim);
}

TEST_F(BrowseViewFixture, KeywordsOfTheQueryCanBeRemovedFromTheSelectionAfterAConfirmation)
{
    const std::vector<int64_t> ids = addPhotos(3);
    for (int64_t id : ids) {
        QCoro::waitFor(coreapi::assignKeywordForIds({id}, {"Places", "France"}));
        QCoro::waitFor(coreapi::assignKeywordForIds({id}, {"Placesville"}));
    }
    m_preferences->setBool("browseShowThumbnails", false);
    BrowseView view(*m_preferences);
    KeywordStore keywords(view.curationLease());
    view.setKeywordStore(keywords);
    coreapi::QueryPredicate places;
    places.kind = "keyword_has";
    places.value = "Places";
    coreapi::QueryPredicate spaced = places;
    spaced.value = "Places ";
    std::vector<FilterSegment> segments;
    for (const coreapi::QueryPredicate& predicate : {places, spaced})
        segments.push_back(FilterSegment::make(*segmentKind(predicate)));
    EXPECT_EQ(KeywordRemoveSheet::queryKeywords(segments), std::vector<std::string>{"Places"}) << "trimmed and distinct";
    view.setQuery({places}, {});
    ASSERT_TRUE(waitUntil([&] { return !view.isLoading(); }));
    ASSERT_EQ(view.images().size(), 3u);
    EXPECT_EQ(view.queryKeywordLabels(), std::vector<std::string>{"Places"});

    QMenu* menu = buildBrowseContextMenu(view, {ids[0]}, &view);
    EXPECT_TRUE(menuTitles(menu).contains(QStringLiteral("Remove Keyword \"Places\" (1)")));
    delete menu;

    {
        ovelmere::testing::AlertAnswerer alerts({QStringLiteral("Cancel")});
        EXPECT_FALSE(view.removeKeywords({"Places"}, {ids[0]}));
        ASSERT_EQ(alerts.seen().size(), 1u);
        EXPECT_TRUE(alerts.seen()[0].title.startsWith(QStringLiteral("Remove keyword ")));
        EXPECT_EQ(alerts.seen()[0].buttons, (QStringList{"Cancel", "Remove"}));
    }
    ovelmere::testing::AlertAnswerer alerts({QStringLiteral("Remove")});
    EXPECT_TRUE(view.removeKeywords({"Places"}, {ids[0]}));
    ASSERT_TRUE(waitUntil([&] { return !view.isLoading() && view.images().size() == 2; }))
        << "the photo no longer matches the query and leaves the view";
    std::vector<std::string> left;
    for (const coreapi::KeywordRow& row : QCoro::waitFor(coreapi::keywordsForImage(ids[0])))
        left.push_back(row.label);
    EXPECT_EQ(left, std::vector<std::string>{"Placesville"});
    EXPECT_EQ(QCoro::waitFor(coreapi::keywordsForImage(ids[1])).size(), 3u) << "other photos keep theirs";
}

TEST_F(BrowseViewFixture, SeveralQueryKeywordsArePickedInTheRemovalSheetBeforeTheConfirmation)
{
    const std::vector<int64_t> ids = addPhotos(2);
    for (int64_t id : ids) {
        QCoro::waitFor(coreapi::assignKeywordForIds({id}, {"Places", "Paris"}));
        QCoro::waitFor(coreapi::assignKeywordForIds({id}, {"Rome"}));
    }
    m_preferences->setBool("browseShowThumbnails", false);
    BrowseView view(*m_preferences);
    KeywordStore keywords(view.curationLease());
    view.setKeywordStore(keywords);
    coreapi::QueryPredicate paris{.kind = "keyword_has", .value = "Paris"};
    coreapi::QueryPredicate rome{.kind = "keyword_has", .value = " Rome "};
    view.setQuery({paris, rome}, {coreapi::Connector::or_});
    ASSERT_TRUE(waitUntil([&] { return !view.isLoading() && view.images().size() == 2; }));

    QMenu* menu = buildBrowseContextMenu(view, {ids[0]}, &view);
    QAction* remove = menuItem(menu, QStringLiteral("Remove Keywords\u2026 (1)"));
    ASSERT_TRUE(remove);
    remove->trigger();
    delete menu;
    KeywordRemoveSheet* sheet = nullptr;
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* found = qobject_cast<KeywordRemoveSheet*>(widget); found && found->isVisible())
            sheet = found;
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheet->remaining(), (std::vector<std::string>{"Paris", "Rome"})) << "the query's values, trimmed";
    sheet->addPicked();
    ovelmere::testing::AlertAnswerer alerts({QStringLiteral("Remove")});
    sheet->removeButton()->click();
    ASSERT_TRUE(waitUntil([&] { return keywords.changeToken() == 1; }));
    std::vector<std::string> left;
    for (const coreapi::KeywordRow& row : QCoro::waitFor(coreapi::keywordsForImage(ids[0])))
        if (!row.hiddenAt)
            left.push_back(row.label);
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"Places", "Rome"})) << "only the picked keyword went";
    ASSERT_EQ(alerts.seen().size(), 1u);
    EXPECT_EQ(alerts.seen()[0].title, QStringLiteral("Remove keyword \"Paris\" from 1 photo?"));
}

TEST_F(BrowseViewFixture, TheMenuPresentsTheCollectionAndKeywordSheetsAndLeavesTheChosenCollections)
{
    const std::vector<int64_t> ids = addPhotos(3);
    m_preferences->setBool("browseShowThumbnails", false);
    BrowseView view(*m_preferences);
    CollectionStore collections(view.curationLease());
    KeywordStore keywords(view.curationLease());
    view.setCollectionStore(collections);
    view.setKeywordStore(keywords);
    collections.present({ids[0], ids[1]}, false);
    QCoro::waitFor(collections.apply({"Trip"}));
    collections.setPresenting(false);
    view.setCollectionLabels({"Trip"});
    ASSERT_TRUE(waitUntil([&] { return !view.isLoading() && view.images().size() == 2; }));

    QMenu* menu = buildBrowseContextMenu(view, {ids[0]}, &view);
    QAction* present = menuItem(menu, QStringLiteral("Collection\u2026 (1)"));
    ASSERT_TRUE(present);
    present->trigger();
    ASSERT_TRUE(waitUntil([&] { return collections.isPresenting(); }));
    EXPECT_EQ(collections.targetIDs(), std::vector<int64_t>{ids[0]});
    menuItem(menu, QStringLiteral("Keyword\u2026 (1)"))->trigger();
    ASSERT_TRUE(waitUntil([&] { return keywords.isPresenting(); }));

    QAction* leave = menuItem(menu, QStringLiteral("Remove from \"Trip\" (1)"));
    ASSERT_TRUE(leave);
    leave->trigger();
    ASSERT_TRUE(waitUntil([&] { return collections.changeToken() == 2 && !view.isLoading() && view.images().size() == 1; }));
    EXPECT_EQ(view.images()[0].id, ids[1]);
    delete menu;
}

TEST_F(BrowseViewFixture, MovedAndResizedColumnsAreKeptInThePreferences)
{
    addPhotos(2);
    m_preferences->setBool("browseShowThumbnails", false);
    {
        BrowseView view(*m_preferences);
        QCoro::waitFor(view.loadPage(1));
        QHeaderView* header = view.table()->horizontalHeader();
        const int iso = 5;  // ID, File Name, Focal Length, Aperture, Shutter, ISO, …
        ASSERT_EQ(view.tableModel()->headerData(iso, Qt::Horizontal, Qt::DisplayRole).toString(), QStringLiteral("ISO"));
        header->moveSection(header->visualIndex(iso), 0);
        header->resizeSection(1, 333);  // File Name
    }
    BrowseView again(*m_preferences);
    QCoro::waitFor(again.loadPage(1));
    EXPECT_EQ(headerTitles(again).first(), QStringLiteral("ISO"));
    EXPECT_EQ(again.table()->horizontalHeader()->sectionSize(1), 333);
    // Sorting by a column orders the loaded page only.
    again.table()->horizontalHeader()->setSortIndicator(1, Qt::DescendingOrder);
    EXPECT_EQ(again.tableModel()->records().front().fileName, "IMG_00001.jpg");
    again.table()->horizontalHeader()->setSortIndicator(1, Qt::AscendingOrder);
    EXPECT_EQ(again.tableModel()->records().front().fileName, "IMG_00000.jpg");
}

// A stored width that no column can have leaves the column at its ideal width.
TEST_F(BrowseViewFixture, AStoredColumnWidthOutOfRangeIsNotUsed)
{
    addPhotos(1);
    m_preferences->setBool("browseShowThumbnails", false);
    m_preferences->set("browseColumnLayout", nlohmann::json{{"widths", {{"fileName", 1e300}, {"id", 4294967296.0}}}});
    BrowseView view(*m_preferences);
    QCoro::waitFor(view.loadPage(1));
    const QHeaderView* header = view.table()->horizontalHeader();
    ASSERT_EQ(view.tableModel()->headerData(1, Qt::Horizontal, Qt::DisplayRole).toString(), QStringLiteral("File Name"));
    EXPECT_EQ(header->sectionSize(0),
              static_cast<int>(BrowseTableColumn{.kind = BrowseTableColumn::Kind::id}.idealWidth()));
    EXPECT_EQ(header->sectionSize(1),
              static_cast<int>(BrowseTableColumn{.kind = BrowseTableColumn::Kind::fileName}.idealWidth()));
}

TEST_F(BrowseViewFixture, TheStoredMediaTypeIsReadOnceAtCreation)
{
    struct Case {
        int64_t stored;
        coreapi::MediaType mediaType;
    };
    for (const Case& c : {Case{0, coreapi::MediaType::stillsOnly}, Case{1, coreapi::MediaType::videosOnly},
                          Case{2, coreapi::MediaType::both}, Case{7, coreapi::MediaType::both}}) {
        SCOPED_TRACE(c.stored);
        m_preferences->setInteger("browseMediaTypeDefault", c.stored);
        BrowseView view(*m_preferences);
        EXPECT_EQ(view.mediaType(), c.mediaType);
    }
}

TEST_F(BrowseViewFixture, CreatingAStackMakesTheFirstShownPhotoItsTop)
{
    const std::vector<int64_t> ids = addPhotos(4);  // shown newest first: ids[3], ids[2], …
    m_preferences->setBool("browseShowThumbnails", false);
    BrowseView view(*m_preferences);
    QCoro::waitFor(view.loadPage(1));
    ASSERT_EQ(view.images().size(), 4u);

    QMenu* menu = buildBrowseContextMenu(view, {ids[0]}, &view);
    EXPECT_FALSE(menuTitles(menu).contains(QStringLiteral("Create Stack (1)"))) << "one photo makes no stack";
    delete menu;
    menu = buildBrowseContextMenu(view, {ids[0], ids[2]}, &view);
    EXPECT_TRUE(menuTitles(menu).contains(QStringLiteral("Create Stack (2)")));
    delete menu;

    int64_t shownFirst = 0;
    for (const coreapi::ImageRecord& record : view.images())
        if (record.id == ids[0] || record.id == ids[2]) {
            shownFirst = record.id;
            break;
        }
    view.setSelectedIDs({ids[0], ids[2]});
    QCoro::waitFor(browsecommands::createStack(&view, {ids[0], ids[2]}));
    EXPECT_TRUE(view.selectedIDs().empty());
    EXPECT_EQ(view.images().size(), 3u) << "the stack shows as one row";
    const auto stack = std::find_if(view.stackSummaries().begin(), view.stackSummaries().end(),
                                    [](const auto& entry) { return entry.second.logicalCount == 2; });
    ASSERT_NE(stack, view.stackSummaries().end());
    EXPECT_EQ(stack->second.groupId, shownFirst) << "the photo shown first leads the stack";
    EXPECT_EQ(view.curationLease().activeClaimCount(), 0);
}

TEST_F(BrowseViewFixture, ALookAlikeQueryThatFoundNothingOffersTryWideUntilItIsWide)
{
    addPhotos(2);
    BrowseView view(*m_preferences);
    view.resize(900, 600);
    view.show();
    auto lookAlike = [&](SemanticBreadth breadth) {
        auto [predicates, connectors] =
            queryPredicates({FilterSegment::make(segment::LooksLike{QStringLiteral("red car"), breadth, true})}, {});
        view.setQuery(std::move(predicates), std::move(connectors));
        return settle(view);
    };
    ASSERT_TRUE(lookAlike(SemanticBreadth::narrow));
    EXPECT_EQ(view.emptyStateText(), QStringLiteral("No photos match this description."));
    ASSERT_FALSE(view.emptyStateButton()->isHidden());

    view.emptyStateButton()->click();
    ASSERT_TRUE(settle(view));
    const std::optional<FilterQuery> widened = filterSegments(view.loadQuery().first, view.loadQuery().second);
    ASSERT_TRUE(widened && widened->segments.size() == 1);
    const auto* looks = std::get_if<segment::LooksLike>(&widened->segments[0].kind);
    ASSERT_TRUE(looks);
    EXPECT_EQ(looks->breadth, SemanticBreadth::wide);
    EXPECT_EQ(looks->words, QStringLiteral("red car")) << "only the breadth changes";
    EXPECT_TRUE(view.emptyStateButton()->isHidden()) << "nothing wider to try";

    coreapi::QueryPredicate flag{.kind = "flag", .value = std::string("pick")};
    view.setQuery({flag}, {});
    ASSERT_TRUE(settle(view));
    EXPECT_EQ(view.emptyStateText(), QStringLiteral("No photos match this query."));
    EXPECT_TRUE(view.emptyStateButton()->isHidden());
}

TEST_F(BrowseViewFixture, ANarrowPageRowSwapsInTheCompactSizePillAndKeepsTheSide)
{
    m_preferences->setDouble("browseThumbnailSide", 96);
    BrowseView view(*m_preferences);
    view.resize(2000, 600);
    view.show();
    ASSERT_TRUE(settle(view));
    EXPECT_FALSE(view.statusStack()->showsCompactSizePill());
    EXPECT_EQ(view.sizeSlider()->value(), 96);

    view.resize(560, 600);
    QCoreApplication::processEvents();
    ASSERT_TRUE(view.statusStack()->showsCompactSizePill());
    BeveledSizeSlider* compact = view.sizeSlider();
    EXPECT_EQ(compact->value(), 96);
    EXPECT_FALSE(view.statusStack()->pagePill()->isHidden()) << "the page pill stays";
    compact->setValue(131);  // snapped to the steps of 8
    ASSERT_TRUE(waitUntil([&] { return view.thumbnailSide() == 128; }));

    view.resize(2000, 600);
    QCoreApplication::processEvents();
    EXPECT_FALSE(view.statusStack()->showsCompactSizePill());
    EXPECT_EQ(view.sizeSlider()->value(), 128) << "both pills show one side";

    EXPECT_TRUE(BrowseStatusStack::wideSizePillFits(16 + 2 * (300 + 12) + 400, 300, 400));
    EXPECT_FALSE(BrowseStatusStack::wideSizePillFits(16 + 2 * (300 + 12) + 399, 300, 400));
}

TEST_F(BrowseViewFixture, MaterializeIsOfferedForOnlineOnlyOriginalsOfTheSelection)
{
    const std::vector<int64_t> ids = addPhotos(3);
    // The second photo keeps its size but none of its bytes are on the disk.
    const std::string online = (rollFolder() / "IMG_00001.jpg").string();
    ASSERT_EQ(::truncate(online.c_str(), 0), 0);
    ASSERT_EQ(::truncate(online.c_str(), 4096), 0);
    ASSERT_TRUE(ovelmere::testing::markCloudPlaceholder(online));
    m_preferences->setBool("browseShowThumbnails", false);
    BrowseView view(*m_preferences);
    QCoro::waitFor(view.loadPage(1));

    std::vector<std::vector<int64_t>> probed;
    bool probeAnswer = false;
    std::vector<std::vector<int64_t>> materialized;
    GalleryActionRoutes routes;
    routes.needsMaterialize = [&](const std::string& path) { return path == online; };
    routes.hasMaterializable = [&](std::vector<int64_t> probeIds, int64_t limit) {
        EXPECT_EQ(limit, 2000);
        probed.push_back(probeIds);
        return [](bool answer) -> QCoro::Task<bool> { co_return answer; }(probeAnswer);
    };
    routes.materialize = [&](std::vector<coreapi::ImageRecord> records) {
        std::vector<int64_t> handed;
        for (const coreapi::ImageRecord& record : records)
            handed.push_back(record.id);
        materialized.push_back(handed);
        return []() -> QCoro::Task<void> { co_return; }();
    };
    view.setActionRoutes(&routes);
    const auto itemIn = [](QMenu& menu) {
        for (QAction* action : menu.actions())
            if (action->text() == QStringLiteral("Materialize\u2026"))
                return action;
        return static_cast<QAction*>(nullptr);
    };
    const auto offers = [&](std::set<int64_t> chosen) {
        std::unique_ptr<QMenu> menu(buildBrowseContextMenu(view, chosen, &view));
        return itemIn(*menu) != nullptr;
    };

    // Rows of the page are tested one by one.
    EXPECT_FALSE(offers({ids[0], ids[2]}));
    std::unique_ptr<QMenu> menu(buildBrowseContextMenu(view, {ids[0], ids[1]}, &view));
    QAction* item = itemIn(*menu);
    ASSERT_TRUE(item);
    item->trigger();
    ASSERT_TRUE(waitUntil([&] { return !materialized.empty(); }));
    EXPECT_EQ(std::set<int64_t>(materialized.front().begin(), materialized.front().end()),
              (std::set<int64_t>{ids[0], ids[1]}));

    // An id off the page takes the answer of the selection's probe, which asks about the shown rows only.
    probeAnswer = true;
    view.setSelectedIDs({ids[2], 424242});
    ASSERT_TRUE(waitUntil([&] { return view.browseMaterializable(); }));
    EXPECT_EQ(probed.back(), std::vector<int64_t>{ids[2]});
    EXPECT_TRUE(offers({ids[2], 424242}));
    probeAnswer = false;
    view.setSelectedIDs({ids[0]});
    ASSERT_TRUE(waitUntil([&] { return !view.browseMaterializable(); }));
    EXPECT_FALSE(offers({ids[0], 424242}));
}

TEST_F(BrowseViewFixture, OneStillPhotoOpensInTheEditorFromItsMenu)
{
    const std::vector<int64_t> ids = addPhotos(3);
    m_preferences->setBool("browseShowThumbnails", false);
    BrowseView view(*m_preferences);
    QCoro::waitFor(view.loadPage(1));
    const auto firstTitle = [&](std::set<int64_t> chosen) {
        std::unique_ptr<QMenu> menu(buildBrowseContextMenu(view, chosen, &view));
        return menu->actions().isEmpty() ? QString() : menu->actions().front()->text();
    };
    EXPECT_NE(firstTitle({ids[0]}), QStringLiteral("Open in Ovelmere Editor\u2026")) << "no editor in a view of its own";

    std::vector<std::pair<int64_t, bool>> opened;
    view.setOpenInEditor([&](const coreapi::ImageRecord& record, bool pairsAsOne) { opened.emplace_back(record.id, pairsAsOne); });
    EXPECT_NE(firstTitle({ids[0], ids[1]}), QStringLiteral("Open in Ovelmere Editor\u2026")) << "two photos";
    EXPECT_NE(firstTitle({424242}), QStringLiteral("Open in Ovelmere Editor\u2026")) << "a photo not shown";
    std::unique_ptr<QMenu> menu(buildBrowseContextMenu(view, {ids[1]}, &view));
    ASSERT_EQ(menu->actions().front()->text(), QStringLiteral("Open in Ovelmere Editor\u2026"));
    menu->actions().front()->trigger();
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened.front().first, ids[1]);
    EXPECT_EQ(opened.front().second, view.collapsesRawJpegPairs());

    // The companion application follows the editor when it takes the photo.
    GalleryActionRoutes routes;
    std::vector<int64_t> companion;
    routes.offersCompanion = [&](const coreapi::ImageRecord& record) { return record.id == ids[1]; };
    routes.openInCompanion = [&](const coreapi::ImageRecord& record) { companion.push_back(record.id); };
    view.setActionRoutes(&routes);
    menu.reset(buildBrowseContextMenu(view, {ids[1]}, &view));
    ASSERT_GE(menu->actions().size(), 3);
    ASSERT_EQ(menu->actions()[1]->text(), QStringLiteral("Open in Vantelle"));
    EXPECT_TRUE(menu->actions()[2]->isSeparator());
    menu->actions()[1]->trigger();
    EXPECT_EQ(companion, std::vector<int64_t>{ids[1]});
    menu.reset(buildBrowseContextMenu(view, {ids[0]}, &view));
    EXPECT_TRUE(menu->actions()[1]->isSeparator()) << "a photo the companion does not take offers only the editor";
    view.setActionRoutes(nullptr);
}

TEST_F(BrowseViewFixture, ActivatedRowsOpenOneViewerEachAndMoreThanThreeAreAskedAboutFirst)
{
    const std::vector<int64_t> ids = addPhotos(5);
    m_preferences->setBool("browseShowThumbnails", false);
    BrowseView view(*m_preferences);
    QCoro::waitFor(view.loadPage(1));
    std::vector<int64_t> opened;
    view.setOpenInViewer([&](const coreapi::ImageRecord& record) { opened.push_back(record.id); });

    // A row outside the selection opens alone.
    view.setSelectedIDs({ids[0], ids[1]});
    view.openInFloatingViewers({ids[3]});
    EXPECT_EQ(opened, std::vector<int64_t>{ids[3]});

    // Rows inside it open the whole selection; four or more ask first.
    opened.clear();
    view.setSelectedIDs({ids.begin(), ids.begin() + 4});
    {
        ovelmere::testing::AlertAnswerer alerts({QStringLiteral("Cancel")});
        view.openInFloatingViewers({ids[1]});
        ASSERT_EQ(alerts.seen().size(), 1u);
        EXPECT_EQ(alerts.seen()[0].title, "Open 4 floating viewers?");
        EXPECT_EQ(alerts.seen()[0].informativeText, "One viewer window opens for each selected photo.");
        EXPECT_EQ(alerts.seen()[0].buttons, (QStringList{"Open 4 Viewers", "Cancel"}));
    }
    EXPECT_TRUE(opened.empty()) << "cancelled";
    ovelmere::testing::AlertAnswerer alerts({QStringLiteral("Open 4 Viewers")});
    view.openInFloatingViewers({ids[1], ids[2]});
    EXPECT_EQ(opened.size(), 4u);
    for (const coreapi::ImageRecord& record : view.displayedRecords()) {
        if (std::find(ids.begin(), ids.begin() + 4, record.id) != ids.begin() + 4) {
            EXPECT_NE(std::find(opened.begin(), opened.end(), record.id), opened.end());
        }
    }
}

TEST_F(BrowseViewFixture, APageOfOnlineOnlyPhotosIsOfferedOnceAndADeclinedOneIsNotAskedAgain)
{
    const std::vector<int64_t> ids = addPhotos(5);
    // Three of the files keep their size but have nothing allocated: their bytes are elsewhere.
    std::vector<std::string> cloud;
    for (const auto& entry : std::filesystem::directory_iterator(rollFolder()))
        if (cloud.size() < 3 && entry.path().extension() == ".jpg")
            cloud.push_back(entry.path().string());
    for (const std::string& path : cloud) {
        std::filesystem::resize_file(path, 0);
        std::filesystem::resize_file(path, 5'000'000);
        ASSERT_TRUE(ovelmere::testing::markCloudPlaceholder(path));
    }
    // A fourth is a sparse file on this disk, without a provider's mark: nothing to download.
    std::string sparse;
    for (const auto& entry : std::filesystem::directory_iterator(rollFolder()))
        if (sparse.empty() && entry.path().extension() == ".jpg" &&
            std::find(cloud.begin(), cloud.end(), entry.path().string()) == cloud.end())
            sparse = entry.path().string();
    ASSERT_FALSE(sparse.empty());
    std::filesystem::resize_file(sparse, 0);
    std::filesystem::resize_file(sparse, 5'000'000);
    AlertAnswerer answerer({QStringLiteral("Not Now")});
    BrowseView view(*m_preferences);
    // The offer is the last step of the page load: loading ends only once it is answered.
    std::vector<size_t> answeredWhenLoaded;
    QObject::connect(&view, &BrowseView::loadingChanged, &view, [&](bool loading) {
        if (!loading)
            answeredWhenLoaded.push_back(answerer.seen().size());
    });
    view.resize(1200, 800);
    view.show();
    ASSERT_TRUE(waitUntil([&] { return view.skippedCloudThumbnailPaths().size() == 3 && !view.isOfferingCloud(); }));
    ASSERT_TRUE(waitUntil([&] { return !view.isLoading(); }));
    EXPECT_EQ(answeredWhenLoaded, std::vector<size_t>{1});
    ASSERT_EQ(answerer.seen().size(), 1u);
    EXPECT_EQ(answerer.seen()[0].title, QStringLiteral("Some photos on this page are only in the cloud"));
    EXPECT_TRUE(answerer.seen()[0].informativeText.startsWith("3 photos on this page are stored only in the cloud"));
    EXPECT_EQ(answerer.seen()[0].buttons, (QStringList{"Not Now", "Download and show thumbnails"}));
    EXPECT_EQ(answerer.seen()[0].defaultButton, QStringLiteral("Not Now"));
    EXPECT_EQ(view.skippedCloudThumbnailPaths(), std::set<std::string>(cloud.begin(), cloud.end()));
    EXPECT_FALSE(view.cloudGate().isDownloading());

    QCoro::waitFor(view.reloadCurrentPage());
    ASSERT_TRUE(settle(view));
    ASSERT_TRUE(waitUntil([&] { return !view.isOfferingCloud(); }));
    EXPECT_EQ(answerer.seen().size(), 1u) << "declined photos are not offered again";

    // Other online-only photos are not offered while a file import carries on by itself.
    addPhotos({"2024:02:01 10:00:00"}, "NEW");
    const std::string added = (rollFolder() / "NEW_00000.jpg").string();
    std::filesystem::resize_file(added, 0);
    std::filesystem::resize_file(added, 5'000'000);
    ASSERT_TRUE(ovelmere::testing::markCloudPlaceholder(added));
    view.setImportCarriesOn([] { return true; });
    QCoro::waitFor(view.reloadCurrentPage());
    ASSERT_TRUE(settle(view));
    EXPECT_FALSE(view.isOfferingCloud());
    EXPECT_EQ(answerer.seen().size(), 1u);
    view.thumbnailLoader()->waitForIdle();
}

TEST(BrowseCloudDownloadText, ShowsBytesOnlyWhenTheTotalIsKnown)
{
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    EXPECT_EQ(browseCloudDownloadText(1, 3, 3'000'000, 12'000'000),
              QStringLiteral("Downloading\u2026 1 of 3 (3.0 MB of 12.0 MB)"));
    EXPECT_EQ(browseCloudDownloadText(1, 3, 3'000'000, std::numeric_limits<int64_t>::max()),
              QStringLiteral("Downloading\u2026 1 of 3"));
}

namespace {

QCoro::Task<void> exportedAtOnce()
{
    co_return;
}

}  // namespace

TEST_F(BrowseViewFixture, CopyResizedHandsOnePhotoPerRawJpegPairToTheResizedRoute)
{
    const std::vector<int64_t> ids = addPhotos({"2024:05:17 10:00:00"});
    coreapi::ImageMetadata raw;
    raw.filePath = (rollFolder() / "IMG_00000.CR2").string();
    raw.fileName = "IMG_00000.CR2";
    raw.fileExtension = "cr2";
    raw.fileSize = 1;
    raw.captureDatetime = "2024:05:17 10:00:00";
    const coreapi::IngestMetadataResult added = QCoro::waitFor(coreapi::ingestMetadataWithResult({raw}));
    ASSERT_EQ(added.imageIds.size(), 1u);
    const int64_t rawID = added.imageIds.front();
    // In one stack, so that either half chosen alone is widened to both.
    stackTogether({ids[0], rawID});
    m_preferences->setBool("resizedExportVisibleOnly", false);
    BrowseView view(*m_preferences);
    std::vector<std::string> handed;
    GalleryResizedSettings handedSettings;
    GalleryActionRoutes routes;
    routes.resized = [&](std::vector<coreapi::ImageRecord> records, GalleryResizedSettings settings,
                         std::filesystem::path) {
        for (const coreapi::ImageRecord& record : records)
            handed.push_back(record.fileName);
        handedSettings = settings;
        return exportedAtOnce();
    };
    view.setActionRoutes(&routes);

    struct Case { std::vector<int64_t> chosen; const char* kept; };
    const Case cases[] = {{{ids[0]}, "IMG_00000.jpg"}, {{rawID}, "IMG_00000.CR2"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kept);
        handed.clear();
        std::vector<coreapi::ImageRecord> records =
            QCoro::waitFor(browsecommands::stillRecordsForResizedExport(&view, c.chosen));
        QCoro::waitFor(browsecommands::copyResized(&view, std::move(records), ResizedExportPreset::small,
                                                   m_folders.root() / "out"));
        EXPECT_EQ(handed, std::vector<std::string>{c.kept});
        EXPECT_EQ(handedSettings.targetLongEdge, 1000);
    }

    // "Small" from the menu asks the application's chooser, in the default destination.
    const std::filesystem::path remembered = m_folders.root() / "remembered";
    routes.defaultDestination = [&] { return std::optional(remembered); };
    std::vector<QString> asked;
    std::optional<std::filesystem::path> startedIn;
    routes.chooseFolder = [&](QWidget*, QString message, QString prompt, std::optional<std::filesystem::path> start) {
        asked = {message, prompt};
        startedIn = start;
        return std::optional(m_folders.root() / "out");
    };
    handed.clear();
    QMenu* menu = buildBrowseContextMenu(view, {ids[0]}, &view);
    QAction* small = nullptr;
    for (QAction* item : menu->actions())
        if (item->menu() && item->text() == QStringLiteral("Copy Resized"))
            for (QAction* preset : item->menu()->actions())
                if (preset->text() == QStringLiteral("Small (1)"))
                    small = preset;
    ASSERT_TRUE(small);
    small->trigger();
    ASSERT_TRUE(waitUntil([&] { return !handed.empty(); }));
    EXPECT_EQ(asked, (std::vector<QString>{QStringLiteral("Select a destination folder for the resized copies"),
                                           QStringLiteral("Export Here")}));
    EXPECT_EQ(startedIn, remembered);
    delete menu;
}
