#include "app/browse/view/BrowseQueryHeader.h"

#include <cstring>
#include <filesystem>

#include <QAbstractButton>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <QToolButton>

#include "app/browse/status/BrowseStatusStack.h"
#include "app/browse/tests/BrowseCatalogueFixture.h"
#include "app/browse/view/BrowseContextMenu.h"
#include "app/collections/CollectionSelect.h"
#include "app/gallery/search/GallerySearchModel.h"
#include "app/gallery/search/SemanticSimilarMenuStateCache.h"
#include "app/operationlog/strip/SemanticSearchStripStatus.h"
#include "app/query/FilterSegmentPredicates.h"
#include "app/query/QueryHeaderBar.h"
#include "app/query/QueryHeaderLayout.h"
#include "app/query/QueryHeaderFieldState.h"
#include "app/search/SearchModelIdentity.h"
#include "app/search/SemanticSearchRunner.h"

using namespace ovelmere;
using namespace ovelmere::testing;

namespace {

using BrowseQueryHeaderFixture = BrowseCatalogueFixture;

bool settle(BrowseView& view)
{
    QCoreApplication::processEvents();
    return waitUntil([&] { return !view.isLoading(); });
}

// A runner whose description searches run the core's own job with a fixed query vector.
void useFixedQueryVector(SemanticSearchRunner& runner)
{
    SemanticSearchRunner::JobServices job;
    job.encode = [](const std::string&) {
        std::vector<float> unit(768, 0.0f);
        unit[0] = 1.0f;
        return SemanticQueryEncoding(SemanticQueryVector{unit, false});
    };
    job.pollInterval = std::chrono::milliseconds(5);
    runner.setJobServices(std::move(job));
}

}  // namespace

// The header over the table shows the tab's query and choice; a committed query and an applied or
// cleared collection choice exclude each other and reset the sort and the columns to page 1.
TEST_F(BrowseQueryHeaderFixture, QueriesAndCollectionsExcludeEachOtherAndResetTheTable)
{
    addPhotos(3);
    m_preferences->setBool("browseShowThumbnails", false);
    SemanticSearchRunner runner;
    BrowseView view(*m_preferences);
    BrowseQueryHeader header(view, runner);
    view.resize(1400, 700);
    view.show();
    ASSERT_TRUE(settle(view));
    ASSERT_TRUE(header.bar().isVisibleTo(&view));
    EXPECT_EQ(view.images().size(), 3u);
    for (QWidget* control : header.bar().findChildren<QWidget*>()) {
        const bool isControl = qobject_cast<QAbstractButton*>(control) || qobject_cast<QLineEdit*>(control);
        if (isControl && control->isVisibleTo(&view)) {
            EXPECT_FALSE(control->accessibleName().isEmpty()) << control->metaObject()->className();
        }
    }

    QHeaderView* columns = view.table()->horizontalHeader();
    columns->setSortIndicator(2, Qt::DescendingOrder);
    columns->moveSection(3, 1);
    ASSERT_NE(columns->visualIndex(3), 3);

    header.model().applyQuery({{FilterSegment::make(segment::Filename{FilenameMode::contains, "IMG_00001"})}, {}},
                              true, [&] { view.queryCommitted(); });
    ASSERT_TRUE(settle(view));
    ASSERT_EQ(view.images().size(), 1u);
    EXPECT_EQ(view.images().front().fileName, "IMG_00001.jpg");
    EXPECT_EQ(columns->sortIndicatorSection(), -1) << "a new query shows catalogue order";
    EXPECT_EQ(columns->visualIndex(3), 3) << "and the default columns";
    EXPECT_TRUE(header.bar().sentenceText().contains("IMG_00001")) << header.bar().sentenceText().toStdString();

    // A collection choice made in the bar's sheet replaces the query; clearing it leaves the whole catalogue.
    ASSERT_NE(header.bar().collectionsButton(), nullptr);
    header.bar().collectionsButton()->click();
    CollectionSelectSheet* sheet = header.openCollectionSheet();
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(header.openCollectionSheet(), sheet) << "one sheet at a time";
    sheet->pick("Trip");
    sheet->commitSelection();
    ASSERT_TRUE(settle(view));
    EXPECT_EQ(view.collectionLabels(), std::vector<std::string>{"Trip"});
    EXPECT_TRUE(header.model().segments().empty());
    EXPECT_TRUE(view.images().empty());
    EXPECT_EQ(view.emptyStateText(), "No images in catalog");
    EXPECT_EQ(header.bar().collections(), QStringList{"Trip"});
    ASSERT_NE(header.bar().clearCollectionsButton(), nullptr);
    header.bar().clearCollectionsButton()->click();
    ASSERT_TRUE(settle(view));
    EXPECT_TRUE(view.collectionLabels().empty());
    EXPECT_EQ(view.images().size(), 3u);

    // An empty query committed while collections are chosen keeps them.
    view.setCollectionLabels({"Trip"});
    ASSERT_TRUE(settle(view));
    view.queryCommitted();
    ASSERT_TRUE(settle(view));
    EXPECT_EQ(view.collectionLabels(), std::vector<std::string>{"Trip"});
}

// Refresh reads the page again and is disabled while a load runs; in a narrow bar only its symbol shows.
TEST_F(BrowseQueryHeaderFixture, RefreshReloadsThePage)
{
    addPhotos(2);
    m_preferences->setBool("browseShowThumbnails", false);
    SemanticSearchRunner runner;
    BrowseView view(*m_preferences);
    BrowseQueryHeader header(view, runner);
    view.resize(1400, 700);
    view.show();
    ASSERT_TRUE(settle(view));
    QPushButton* refresh = header.refreshButton();
    ASSERT_TRUE(refresh->isVisibleTo(&view));
    EXPECT_EQ(refresh->accessibleName(), "Refresh");
    EXPECT_EQ(refresh->toolTip(), "Reload this page");
    ASSERT_TRUE(waitUntil([&] { return refresh->text() == "Refresh"; }));
    EXPECT_TRUE(refresh->isEnabled());

    addPhotos({"2024:02:02 10:00:00"}, "NEW");
    bool disabledWhileLoading = false;
    QObject::connect(&view, &BrowseView::loadingChanged, [&](bool loading) {
        if (loading)
            disabledWhileLoading = !refresh->isEnabled();
    });
    refresh->click();
    ASSERT_TRUE(waitUntil([&] { return !view.isLoading() && view.images().size() == 3u; }));
    EXPECT_TRUE(disabledWhileLoading);
    EXPECT_TRUE(refresh->isEnabled());

    view.resize(420, 700);
    ASSERT_TRUE(waitUntil([&] { return header.bar().step() != QueryHeaderStep::full && refresh->text().isEmpty(); }));
    EXPECT_EQ(refresh->accessibleName(), "Refresh");
    EXPECT_FALSE(refresh->icon().isNull()) << "the symbol stands alone, also without an icon theme";
}

// A new text size alone can move the bar to another step: above 1.25 its height stays, so no resize
// tells of it, and the Refresh title still follows.
TEST_F(BrowseQueryHeaderFixture, TheRefreshTitleFollowsAStepChangeFromTheTextSizeAlone)
{
    m_preferences->setBool("browseShowThumbnails", false);
    SemanticSearchRunner runner;
    BrowseView view(*m_preferences);
    BrowseQueryHeader header(view, runner);
    QueryHeaderBar& bar = header.bar();
    bar.setTextScale(1.3);
    view.resize(1700, 700);
    view.show();
    ASSERT_TRUE(settle(view));
    QPushButton* refresh = header.refreshButton();
    ASSERT_EQ(bar.step(), QueryHeaderStep::full);
    ASSERT_TRUE(waitUntil([&] { return refresh->text() == "Refresh"; }));
    // The label's own width and 24 more, at the text size; white, and secondary while disabled.
    EXPECT_EQ(refresh->width(), qRound(queryHeaderTextWidth(QStringLiteral("Refresh"), 1.3) + 24 * 1.3));
    EXPECT_EQ(refresh->palette().color(QPalette::Active, QPalette::ButtonText), QColor(Qt::white));
    EXPECT_EQ(refresh->palette().color(QPalette::Disabled, QPalette::ButtonText),
              refresh->palette().color(QPalette::PlaceholderText));
    // The symbol is drawn in the label's colours too: its most opaque pixel has the label's colour.
    for (const auto& [mode, role] : {std::pair{QIcon::Normal, QPalette::Active}, std::pair{QIcon::Disabled, QPalette::Disabled}}) {
        const QImage symbol = refresh->icon().pixmap(refresh->iconSize(), 1.0, mode).toImage();
        ASSERT_FALSE(symbol.isNull());
        QColor densest(Qt::transparent);
        for (int y = 0; y < symbol.height(); ++y)
            for (int x = 0; x < symbol.width(); ++x)
                if (const QColor pixel = symbol.pixelColor(x, y); pixel.alpha() > densest.alpha())
                    densest = pixel;
        const QColor label = refresh->palette().color(role, QPalette::ButtonText);
        ASSERT_GT(densest.alpha(), 0) << int(mode);
        EXPECT_NEAR(densest.red(), label.red(), 2) << int(mode);
        EXPECT_NEAR(densest.green(), label.green(), 2) << int(mode);
        EXPECT_NEAR(densest.blue(), label.blue(), 2) << int(mode);
    }

    const QSize size = bar.size();
    bar.setTextScale(1.6);
    ASSERT_NE(bar.step(), QueryHeaderStep::full) << "the larger text no longer fits the full step";
    ASSERT_EQ(bar.size(), size);
    EXPECT_TRUE(waitUntil([&] { return refresh->text().isEmpty(); }));
    EXPECT_EQ(refresh->width(), 32) << "the symbol alone, in a frame 20 wide at the text size";
    EXPECT_EQ(refresh->iconSize(), QSize(21, 21));
    bar.setTextScale(1.3);
    ASSERT_EQ(bar.step(), QueryHeaderStep::full);
    EXPECT_TRUE(waitUntil([&] { return refresh->text() == "Refresh"; }));
}

// A description typed into the header is prepared by the runner before the page is counted (the
// core's own search job, over an empty index); the empty state then tells of the empty index,
// offers "Search Again" once it has photos, and otherwise "Try Wide", which widens the condition.
TEST_F(BrowseQueryHeaderFixture, ADescriptionSearchIsPreparedAndOffersSearchAgainOrTryWide)
{
    addPhotos(3);
    m_preferences->setBool("browseShowThumbnails", false);
    SemanticSearchRunner runner;
    useFixedQueryVector(runner);
    int searches = 0;
    QObject::connect(&runner, &SemanticSearchRunner::searchingChanged, [&](bool searching) { searches += searching; });
    BrowseView view(*m_preferences);
    BrowseQueryHeader header(view, runner);
    view.resize(1400, 700);
    view.show();
    ASSERT_TRUE(settle(view));
    QPushButton* button = view.emptyStateButton();

    QTest::keyClicks(header.bar().descriptionField(), "dog");
    QTest::keyClick(header.bar().descriptionField(), Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([&] {
        return view.emptyStateText().startsWith(QStringLiteral("The search index hasn’t been built yet."));
    }, 20000)) << view.emptyStateText().toStdString();
    EXPECT_EQ(searches, 1) << "the page load found the condition prepared";
    EXPECT_FALSE(button->isVisibleTo(&view)) << "nothing indexed since";
    EXPECT_TRUE(header.bar().sentenceText().contains("dog")) << header.bar().sentenceText().toStdString();

    runner.searchIndexDidComplete(QStringLiteral("clean"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return button->isVisibleTo(&view); }, 60000));
    EXPECT_EQ(button->text(), "Search Again");
    EXPECT_EQ(button->accessibleName(), "Search Again");
    EXPECT_EQ(button->toolTip(), "The search index has photos now. Run this search again.");
    EXPECT_TRUE(button->isEnabled());
    // The rerun goes through the model, which brings a field that drifted from the query back to it.
    header.field().setDraft(QStringLiteral("dog on a beach"));
    button->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return searches == 2 && !runner.isSearching() && !view.isLoading(); }, 20000));
    EXPECT_EQ(header.field().draft(), "dog");

    // While another change waits for its preparation, Search Again is refused: the field shows the
    // query's words again and the waiting change is not overtaken.
    header.model().submitDescriptionSearch(description::Words{QStringLiteral("dogs")}, {}, header.field());
    ASSERT_TRUE(header.model().applyPending());
    header.field().setDraft(QStringLiteral("birds"));
    header.field().setDirty(true);
    view.searchAgain();
    EXPECT_EQ(header.field().draft(), "dog");
    EXPECT_FALSE(header.field().isDirty());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !header.model().applyPending() && !runner.isSearching(); }, 20000));
    EXPECT_EQ(header.model().descriptionWords().value_or(QString()), "dogs");
    EXPECT_EQ(searches, 3);

    // Without the empty-index record a search that found nothing offers "Try Wide".
    runner.resetTab(SemanticSearchTab::browse);
    QCoro::waitFor(view.reloadCurrentPage());
    ASSERT_TRUE(QTest::qWaitFor([&] { return button->isVisibleTo(&view) && button->text() == "Try Wide"; }, 10000))
        << view.emptyStateText().toStdString();
    EXPECT_EQ(view.emptyStateText(), "No photos match this description.");
    button->click();
    ASSERT_TRUE(QTest::qWaitFor([&] {
        const auto* looks = header.model().segments().empty()
                                ? nullptr
                                : std::get_if<segment::LooksLike>(&header.model().segments().front().kind);
        return looks && looks->breadth == SemanticBreadth::wide && !runner.isSearching() && !view.isLoading();
    }, 20000));
    EXPECT_FALSE(button->isVisibleTo(&view)) << "nothing wider to try";

    // A query written without its preparation is prepared by the page load itself.
    const int before = searches;
    auto [predicates, connectors] =
        queryPredicates({FilterSegment::make(segment::LooksLike{.words = "cat"})}, {});
    view.setQuery(std::move(predicates), std::move(connectors));
    ASSERT_TRUE(QTest::qWaitFor([&] { return searches > before && !runner.isSearching() && !view.isLoading(); }, 20000));
    EXPECT_TRUE(view.emptyStateText().startsWith(QStringLiteral("The search index hasn’t been built yet.")))
        << view.emptyStateText().toStdString() << ": the load's own search met the empty index";

    // Clearing the query leaves no search outcome behind for the tab.
    runner.setOutcome(SemanticSearchOutcome{.isProblem = false, .message = "No matches."}, SemanticSearchTab::browse);
    header.model().clear();
    EXPECT_FALSE(runner.outcome(SemanticSearchTab::browse).has_value());
    EXPECT_TRUE(view.loadQuery().first.empty());
}

namespace {

QAction* itemTitled(QMenu* menu, const QString& title)
{
    for (QAction* action : menu->actions())
        if (action->text() == title)
            return action;
    return nullptr;
}

}  // namespace

// The row menu's "Find Photos Like This One" reads the look-alike state of the one photo it acts
// on; "in Current View" narrows the query (not while a collection is shown), "in All Photos"
// replaces it, and either names the seed and loads page 1.
TEST_F(BrowseQueryHeaderFixture, FindPhotosLikeThisOneNarrowsOrReplacesTheQuery)
{
    const std::vector<int64_t> ids = addPhotos(3);
    m_preferences->setBool("browseShowThumbnails", false);
    const int64_t indexed = ids[2];
    const int64_t notIndexed = ids[0];
    SemanticSimilarMenuStateCache states(
        [notIndexed](std::vector<int64_t> asked) -> QCoro::Task<coreapi::SemanticVectorPresenceResult> {
            coreapi::SemanticVectorPresenceResult result{.storeOk = true, .storeCount = 10};
            for (int64_t id : asked)
                result.items.push_back({id, id, id == notIndexed ? "not_indexed" : "indexed"});
            co_return result;
        });
    SemanticSearchRunner runner;
    BrowseView view(*m_preferences);
    BrowseQueryHeader header(view, runner, {}, &states);
    QCoro::waitFor(view.loadPage(1));
    ASSERT_TRUE(waitUntil([&] { return states.state(indexed).has_value() && states.state(notIndexed).has_value(); }))
        << "the rows shown are asked about";
    ASSERT_EQ(states.state(notIndexed), SemanticSimilarMenuState::notIndexed);

    auto submenu = [&](std::set<int64_t> chosen) {
        QMenu* menu = buildBrowseContextMenu(view, chosen, &view);
        QAction* item = itemTitled(menu, QStringLiteral("Find Photos Like This One"));
        return std::pair(menu, item ? item->menu() : nullptr);
    };
    auto [two, twoSub] = submenu({ids[0], ids[1]});
    ASSERT_NE(twoSub, nullptr);
    // Without "Materialize…" a separator still stands between the look-alike section and the copies.
    const QList<QAction*> items = two->actions();
    const qsizetype find = items.indexOf(itemTitled(two, QStringLiteral("Find Photos Like This One")));
    ASSERT_LT(find + 2, items.size());
    EXPECT_TRUE(items[find + 1]->isSeparator());
    EXPECT_EQ(items[find + 2]->text(), QStringLiteral("Copy without duplicates (2)"));
    EXPECT_EQ(twoSub->accessibleName(), QStringLiteral("Find Photos Like This One"));
    ASSERT_EQ(twoSub->actions().size(), 1);
    EXPECT_EQ(twoSub->actions().front()->text(), "Select one photo");
    EXPECT_FALSE(twoSub->actions().front()->isEnabled());
    delete two;
    auto [unindexed, unindexedSub] = submenu({notIndexed});
    ASSERT_NE(unindexedSub, nullptr);
    EXPECT_EQ(unindexedSub->actions().front()->text(), "Not indexed yet");
    delete unindexed;

    view.setCollectionLabels({"Trip"});
    QCoro::waitFor(view.loadPage(1));
    auto [collected, collectedSub] = submenu({indexed});
    ASSERT_NE(collectedSub, nullptr);
    QStringList titles;
    for (const QAction* action : collectedSub->actions())
        titles << action->text();
    EXPECT_EQ(titles, (QStringList{"in Current View", "Not available while a collection is shown", "in All Photos"}))
        << "the reason stands right after the item it explains";
    EXPECT_FALSE(itemTitled(collectedSub, "in Current View")->isEnabled());
    QAction* note = itemTitled(collectedSub, "Not available while a collection is shown");
    EXPECT_FALSE(note->isEnabled());
    EXPECT_EQ(note->toolTip(), itemTitled(collectedSub, "in Current View")->toolTip());
    EXPECT_TRUE(note->toolTip().startsWith(QStringLiteral("A collection replaces the query")));
    EXPECT_TRUE(itemTitled(collectedSub, "in All Photos")->isEnabled());
    delete collected;

    // In All Photos replaces the collection choice with the look-alike condition alone.
    view.findSimilarInAllPhotos(indexed, QStringLiteral("IMG_00002.jpg"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !header.model().segments().empty() && !view.isLoading(); }, 20000));
    EXPECT_TRUE(view.collectionLabels().empty());
    ASSERT_EQ(header.model().segments().size(), 1u);
    const auto* similar = std::get_if<segment::SimilarTo>(&header.model().segments().front().kind);
    ASSERT_NE(similar, nullptr);
    EXPECT_EQ(similar->seedName, QStringLiteral("IMG_00002.jpg"));
    ASSERT_FALSE(view.loadQuery().first.empty());
    EXPECT_EQ(view.loadQuery().first.back().kind, "similar_to");
    EXPECT_EQ(view.currentPage(), 1);
}

namespace {

// Catalogues a copy of a catalogued photo's file under another name (a RAW half, or the same
// picture in another folder); answers its id.
int64_t catalogueCopy(const std::filesystem::path& from, const std::filesystem::path& to, const std::string& captured)
{
    std::filesystem::create_directories(to.parent_path());
    std::filesystem::copy_file(from, to);
    coreapi::ImageMetadata photo;
    photo.filePath = to.string();
    photo.fileName = to.filename().string();
    photo.fileExtension = to.extension().string().substr(1);
    photo.fileSize = std::filesystem::file_size(to);
    photo.captureDatetime = captured;
    auto ingesting = coreapi::ingestMetadataWithResult({photo});
    EXPECT_EQ(QCoro::waitFor(ingesting).insertedCount, 1u);
    auto reading = coreapi::getAllImagesPage(1000, 0, false, false, coreapi::MediaType::both);
    for (const coreapi::ImageRecord& record : QCoro::waitFor(reading))
        if (record.filePath == to.string())
            return record.id;
    ADD_FAILURE() << "not catalogued: " << to;
    return 0;
}

// Search vectors: the photos of one look share a direction, other looks are orthogonal.
void storeLooks(const std::vector<std::pair<int64_t, size_t>>& idAndLook)
{
    std::vector<coreapi::ImageEmbeddingRecord> records;
    for (const auto& [id, look] : idAndLook) {
        std::vector<float> vector(search::kSearchEmbeddingDimension, 0.0f);
        vector[look] = 1.0f;
        coreapi::ImageEmbeddingRecord record;
        record.imageId = id;
        record.modelName = std::string(search::kSearchModelName);
        record.modelVersion = std::string(search::kSearchModelVersion);
        record.preprocessingVersion = std::string(search::kSearchPreprocessingVersion);
        record.embeddingDimension = static_cast<uint32_t>(vector.size());
        record.vector.resize(vector.size() * 4);
        std::memcpy(record.vector.data(), vector.data(), record.vector.size());
        records.push_back(std::move(record));
    }
    auto storing = coreapi::upsertImageEmbeddings(std::move(records), {});
    ASSERT_EQ(QCoro::waitFor(storing).stored, idAndLook.size());
}

}  // namespace

// A look-alike search that finds nothing but its seed and the seed's RAW half says so in the
// header, with "Try Wide"; the same picture in another folder is a real match.
TEST_F(BrowseQueryHeaderFixture, ALookAlikeSearchThatFindsOnlyItsSeedSaysSoInTheHeader)
{
    const std::vector<int64_t> ids = addPhotos(3);
    m_preferences->setBool("browseShowThumbnails", false);
    const std::filesystem::path seedFile = rollFolder() / "IMG_00000.jpg";
    const int64_t rawHalf = catalogueCopy(seedFile, rollFolder() / "IMG_00000.CR2", "2024:01:01 00:00:00");
    const int64_t elsewhere = catalogueCopy(seedFile, m_folders.root() / "other" / "IMG_00000.jpg", "2024:02:01 00:00:00");
    storeLooks({{ids[0], 0}, {rawHalf, 0}, {ids[1], 1}, {ids[2], 2}, {elsewhere, 3}});
    m_preferences->setBool("showRawJpegPairsAsOne", false);

    SemanticSearchRunner runner;
    BrowseView view(*m_preferences);
    BrowseQueryHeader header(view, runner);
    view.resize(1400, 700);
    view.show();
    ASSERT_TRUE(settle(view));
    const auto searched = [&] {
        return QTest::qWaitFor([&] { return !header.model().segments().empty() && !runner.isSearching() &&
                                            !view.isLoading(); }, 20000);
    };
    view.findSimilarInAllPhotos(ids[0], QStringLiteral("IMG_00000.jpg"));
    ASSERT_TRUE(searched());
    ASSERT_EQ(view.images().size(), 2u) << "the seed and its RAW half";
    EXPECT_TRUE(view.showsSeedOnlyResult());
    ASSERT_TRUE(QTest::qWaitFor([&] { return header.bar().seedOnlyNotice()->isVisibleTo(&view); }, 60000));
    EXPECT_EQ(header.bar().seedOnlyNotice()->text(), QStringLiteral("No other photos look like this one."));
    EXPECT_TRUE(header.bar().tryWideButton()->isVisibleTo(&view));

    // The same look in another folder is another photo.
    storeLooks({{elsewhere, 0}});
    header.model().clear();
    ASSERT_TRUE(settle(view));
    view.findSimilarInAllPhotos(ids[0], QStringLiteral("IMG_00000.jpg"));
    ASSERT_TRUE(searched());
    ASSERT_EQ(view.images().size(), 3u);
    EXPECT_FALSE(view.showsSeedOnlyResult());
    EXPECT_FALSE(header.bar().seedOnlyNotice()->isVisibleTo(&view));
}

// The Refresh button's widths in the full and middle steps are measured again at a new text scale.
TEST_F(BrowseQueryHeaderFixture, TheTrailingWidthsFollowTheTextScale)
{
    BrowseView view(*m_preferences);
    SemanticSearchRunner runner;
    BrowseQueryHeader header(view, runner);
    for (const double scale : {1.0, 1.5}) {
        SCOPED_TRACE(scale);
        header.bar().setTextScale(scale);
        EXPECT_EQ(header.bar().trailingWidths(),
                  (QueryHeaderTrailingWidths{queryHeaderTextWidth(QStringLiteral("Refresh"), scale) + 24 * scale,
                                             20 * scale}));
    }
}

// A "similar to" seed the query names without a file name is looked up once for the header.
TEST_F(BrowseQueryHeaderFixture, ASeedWithoutItsNameIsLookedUpOnceForTheHeader)
{
    const std::vector<int64_t> ids = addPhotos(3);
    SemanticSearchRunner runner;
    BrowseView view(*m_preferences);
    BrowseQueryHeader header(view, runner);
    int lookups = 0;
    QObject::connect(&view, &BrowseView::seedNamesChanged, [&] { ++lookups; });
    header.model().setSegments({FilterSegment::make(segment::SimilarTo{.seedID = ids[1]})});
    ASSERT_TRUE(waitUntil([&] { return lookups == 1; }));
    EXPECT_EQ(view.seedNamesByID().at(ids[1]), "IMG_00001.jpg");
    EXPECT_TRUE(header.bar().sentenceText().contains(QStringLiteral("IMG_00001.jpg")))
        << header.bar().sentenceText().toStdString();

    // Named seeds, seeds already known and seeds without a record are not asked about (again).
    header.model().setSegments({FilterSegment::make(segment::SimilarTo{.seedID = ids[1]}),
                                FilterSegment::make(segment::SimilarTo{.seedID = ids[2], .seedName = "named.jpg"})});
    header.model().setSegments({FilterSegment::make(segment::SimilarTo{.seedID = 999999})});
    header.model().setSegments({FilterSegment::make(segment::SimilarTo{.seedID = 999999}),
                                FilterSegment::make(segment::SimilarTo{.seedID = ids[1]})});
    QCoro::waitFor(view.loadPage(1));
    EXPECT_EQ(lookups, 1);
    EXPECT_EQ(view.seedNamesByID().size(), 1u);
}

// A preparation that fails leaves the page as it was; the tab's strip above the page row tells
// why, and its dismiss removes the message.
TEST_F(BrowseQueryHeaderFixture, AFailedPreparationKeepsThePageAndShowsTheRunnersMessage)
{
    addPhotos(3);
    m_preferences->setBool("browseShowThumbnails", false);
    SemanticSearchRunner runner([](std::vector<coreapi::QueryPredicate>, std::vector<coreapi::Connector>)
                                    -> QCoro::Task<coreapi::SemanticPrepareResult> {
        co_return coreapi::SemanticPrepareResult{.error = std::string("the index cannot be opened")};
    });
    BrowseView view(*m_preferences);
    BrowseQueryHeader header(view, runner);
    view.resize(1400, 700);
    view.show();
    ASSERT_TRUE(settle(view));
    ASSERT_EQ(view.images().size(), 3u);
    auto* outcome = view.statusStack()->findChild<SemanticSearchOutcomeStatus*>();
    ASSERT_NE(outcome, nullptr);
    EXPECT_FALSE(outcome->isVisibleTo(&view));

    auto [predicates, connectors] = queryPredicates({FilterSegment::make(segment::LooksLike{.words = "dog"})}, {});
    view.setQuery(std::move(predicates), std::move(connectors));
    ASSERT_TRUE(settle(view));
    EXPECT_EQ(view.images().size(), 3u) << "the page stays as it was";
    EXPECT_EQ(view.totalCount(), 3u);
    ASSERT_TRUE(waitUntil([&] { return outcome->isVisibleTo(&view); }));
    EXPECT_EQ(outcome->message()->text().toStdString(), SemanticSearchRunner::kPrepareFailed);
    // Select All prepares the condition too: unprepared, it leaves the selection as it was.
    const std::set<int64_t> chosen{view.images().front().id};
    view.setSelectedIDs(chosen);
    const int64_t epoch = view.selectionEpoch();
    QCoro::waitFor(view.selectWholeQuery());
    EXPECT_EQ(view.selectedIDs(), chosen);
    EXPECT_EQ(view.selectionEpoch(), epoch) << "a select-all that stops changes nothing";
    outcome->dismissButton()->click();
    EXPECT_FALSE(runner.outcome(SemanticSearchTab::browse).has_value());
    EXPECT_FALSE(outcome->isVisibleTo(&view));
}
