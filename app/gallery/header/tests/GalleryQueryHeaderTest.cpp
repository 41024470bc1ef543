#include "app/gallery/header/GalleryQueryHeader.h"

#include <numeric>

#include <QLayout>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

#include "app/collections/CatalogueCurationLease.h"
#include "app/collections/CollectionSelect.h"
#include "app/gallery/commands/GalleryActions.h"
#include "app/gallery/commands/GallerySelectionCommands.h"
#include "app/gallery/faces/GalleryFaceSearchHeader.h"
#include "app/gallery/header/GalleryCollectionChooser.h"
#include "app/gallery/header/GalleryFaceSearchQuerySlot.h"
#include "app/gallery/search/GallerySearchModel.h"
#include "app/gallery/search/GallerySearchSheet.h"
#include "app/gallery/search/SearchConditionBuilder.h"
#include "app/infrastructure/widgets/TextScale.h"
#include <QLabel>
#include "app/gallery/commands/GalleryTileMenu.h"
#include "app/gallery/common/EditorSaveDestinationCoordinator.h"
#include "app/gallery/grid/GalleryGridView.h"
#include "app/gallery/panes/GalleryPanelLayout.h"
#include "app/gallery/search/SemanticSimilarMenuStateCache.h"
#include "app/gallery/tests/GalleryTestCatalogue.h"
#include "app/launch/DarkPalette.h"
#include "app/query/FittedHeaderText.h"
#include "app/query/QueryHeaderBar.h"
#include "app/query/QueryHeaderFieldState.h"
#include "app/query/QueryHeaderMediaControl.h"
#include "app/search/SearchModelHolder.h"
#include "app/search/SemanticSearchRunner.h"
#include "platform/testing/TempDir.h"
#include <QLineEdit>

using namespace ovelmere;
using ovelmere::testing::waitUntil;

namespace {

QMenu* submenuNamed(const QMenu& menu, const QString& title)
{
    for (QAction* action : menu.actions())
        if (action->text() == title)
            return action->menu();
    return nullptr;
}

class GalleryQueryHeaderTest : public ovelmere::testing::GalleryCatalogueFixture {
protected:
    void SetUp() override
    {
        GalleryCatalogueFixture::SetUp();
        m_ids = addPhotos(roll("trip", 3));
        m_view = std::make_unique<PhotosView>(*m_preferences);
        m_view->installCommands(m_lease, m_editorSaves);
        m_header = std::make_unique<GalleryQueryHeader>(*m_view, m_runner, *m_preferences);
        m_view->resize(1200, 700);
        m_view->show();
        QCoro::waitFor(m_view->loadPage(1));
    }

    void TearDown() override
    {
        m_header.reset();
        m_view.reset();
    }

    SemanticSearchRunner m_runner;
    CatalogueCurationLease m_lease;
    EditorSaveDestinationCoordinator m_editorSaves;
    std::vector<int64_t> m_ids;
    std::unique_ptr<PhotosView> m_view;
    std::unique_ptr<GalleryQueryHeader> m_header;
};

}  // namespace

TEST_F(GalleryQueryHeaderTest, TheTabsPickedCollectionsShowInTheBarAndItsClearButtonShowsEveryPhotoAgain)
{
    auto labelling = coreapi::addCollectionLabelsForIds({m_ids[0]}, {"Trip"});
    QCoro::waitFor(labelling);
    m_view->tabState().collectionLabels = {"Trip"};
    QCoro::waitFor(m_view->loadPage(1));
    EXPECT_EQ(m_view->totalCount(), 1u);
    EXPECT_EQ(m_header->bar().collections(), QStringList{QStringLiteral("Trip")});
    EXPECT_EQ(m_header->bar().sentenceCaption(), QStringLiteral("Collection:"));

    // The photo picked in the collection is no choice among every photo.
    m_view->handlePlainClick(0);
    ASSERT_FALSE(m_view->selection().empty());
    m_header->bar().clearCollectionsButton()->click();
    EXPECT_TRUE(m_view->tabState().collectionLabels.empty());
    EXPECT_TRUE(m_view->selection().empty());
    ASSERT_TRUE(waitUntil([&] { return !m_view->isLoading() && m_view->totalCount() == 3u; }));
    EXPECT_TRUE(m_header->bar().collections().isEmpty());
}

TEST_F(GalleryQueryHeaderTest, ATabLimitedToChosenCollectionsShowsExactlyTheirPhotos)
{
    const std::vector<int64_t> more = addPhotos(roll("home", 3));
    QCoro::waitFor(coreapi::addCollectionLabelsForIds({m_ids[0], more[1]}, {"Trip"}));
    QCoro::waitFor(coreapi::addCollectionLabelsForIds({more[1], more[2]}, {"Family"}));
    QCoro::waitFor(coreapi::assignKeywordForIds({m_ids[2]}, {"Trip"}));  // a keyword, not a membership
    QCoro::waitFor(m_view->loadPage(1));
    const uint64_t everything = m_view->totalCount();
    GalleryCollectionChooser chooser(*m_view, *m_header);

    // Choosing collections starts a fresh selection even with no query to replace.
    m_view->handlePlainClick(1);
    ASSERT_FALSE(m_view->selection().empty());
    m_header->bar().collectionsButton()->click();
    ASSERT_TRUE(chooser.sheet());
    CollectionSelectSheet& sheet = *chooser.sheet();
    ASSERT_TRUE(waitUntil([&] { return sheet.knownCollections().size() == 2; }));
    sheet.pick("Trip");
    sheet.pick("Family");
    sheet.selectButton()->click();
    EXPECT_TRUE(m_view->selection().empty());
    ASSERT_TRUE(waitUntil([&] { return !m_view->isLoading() && m_view->totalCount() == 3u; }));
    std::vector<int64_t> shown;
    for (const coreapi::ImageRecord& record : m_view->currentPageImages())
        shown.push_back(record.id);
    std::sort(shown.begin(), shown.end());
    EXPECT_EQ(shown, (std::vector<int64_t>{m_ids[0], more[1], more[2]}));
    EXPECT_EQ(m_view->tabState().collectionLabels, (std::vector<std::string>{"Trip", "Family"}));

    // The bar empties the choice; the chooser opens with nothing picked and no Clear Collection.
    m_header->bar().clearCollectionsButton()->click();
    ASSERT_TRUE(waitUntil([&] { return !m_view->isLoading() && m_view->totalCount() == everything; }));
    ASSERT_TRUE(waitUntil([&] { return !chooser.sheet(); }));
    chooser.present();
    ASSERT_TRUE(chooser.sheet());
    EXPECT_TRUE(chooser.sheet()->draftLabels().empty());
    EXPECT_FALSE(chooser.sheet()->clearButton()->isVisibleTo(chooser.sheet()));
    chooser.sheet()->reject();
}

TEST_F(GalleryQueryHeaderTest, ACommittedQueryAndAChosenCollectionReplaceEachOther)
{
    QCoro::waitFor(coreapi::addCollectionLabelsForIds({m_ids[0]}, {"Trip"}));
    GalleryCollectionChooser chooser(*m_view, *m_header);
    m_view->handlePlainClick(0);
    ASSERT_FALSE(m_view->selection().empty());
    m_header->model().setSegments({FilterSegment::make(segment::Filename{FilenameMode::contains, QStringLiteral("0002")})});
    ASSERT_TRUE(waitUntil([&] { return !m_view->isLoading() && m_view->totalCount() == 1u; }));
    EXPECT_TRUE(m_view->selection().empty()) << "a committed query starts a fresh selection";

    // Choosing a collection drops the query and ends the face search shown.
    m_view->tabState().faceSearchTitle = "All Photos · Anna · 3 photos";
    m_view->tabState().faceSearchResultIDs = m_ids;
    m_header->bar().collectionsButton()->click();
    ASSERT_TRUE(chooser.sheet());
    CollectionSelectSheet& sheet = *chooser.sheet();
    ASSERT_TRUE(waitUntil([&] { return sheet.knownCollections().size() == 1; }));
    sheet.pick("Trip");
    sheet.selectButton()->click();
    EXPECT_TRUE(m_header->model().segments().empty());
    EXPECT_FALSE(m_view->tabState().faceSearchTitle);
    ASSERT_TRUE(waitUntil([&] {
        return !m_view->isLoading() && m_view->totalCount() == 1u && m_view->currentPageImages().front().id == m_ids[0];
    }));

    // A non-empty query committed over chosen collections replaces them.
    m_header->model().setSegments({FilterSegment::make(segment::Filename{FilenameMode::contains, QStringLiteral("000")})});
    ASSERT_TRUE(waitUntil([&] { return !m_view->isLoading() && m_view->totalCount() == 3u; }));
    EXPECT_TRUE(m_view->tabState().collectionLabels.empty());
    EXPECT_TRUE(m_header->bar().collections().isEmpty());
}

// The model announces no change for a query the sheet left as it was; its Search commits it all the same.
TEST_F(GalleryQueryHeaderTest, ASearchFromTheSheetCommitsAnUnchangedQueryToo)
{
    m_preferences->setInteger("imagesPerPage", 2);
    m_header->model().setSegments({FilterSegment::make(segment::Filename{FilenameMode::contains, QStringLiteral("IMG")})});
    ASSERT_TRUE(waitUntil([&] {
        return !m_view->isLoading() && m_view->totalCount() == 3u && m_view->currentPageImages().size() == 2u;
    }));
    QCoro::waitFor(m_view->loadPage(2));
    ASSERT_EQ(m_view->currentPage(), 2);
    m_view->handlePlainClick(0);
    ASSERT_FALSE(m_view->selection().empty());

    const std::vector<FilterSegment> query = m_header->model().segments();
    GallerySearchSheet* sheet = m_header->openSheet();
    ASSERT_TRUE(sheet);
    sheet->search();
    EXPECT_EQ(m_header->model().segments(), query);
    ASSERT_TRUE(waitUntil([&] { return !m_view->isLoading() && m_view->currentPage() == 1; }))
        << "the committed query loads again from page 1";
    EXPECT_EQ(m_view->currentPageImages().size(), 2u);
    EXPECT_TRUE(m_view->selection().empty()) << "a committed query starts a fresh selection";
}

TEST_F(GalleryQueryHeaderTest, TheLookAlikeSectionTellsWhyItCannotSearchYet)
{
    // The page shown was asked about at once; with no search index every photo says so.
    ASSERT_TRUE(waitUntil([&] { return m_header->similarMenuStates().state(m_ids[1]).has_value() &&
                                       m_header->similarMenuStates().state(m_ids[1]) != SemanticSimilarMenuState::checking; }));
    EXPECT_EQ(m_header->similarMenuStates().state(m_ids[1]), SemanticSimilarMenuState::indexNotBuilt);

    int row = -1;
    const auto records = m_view->galleryDisplayRecords();
    for (size_t index = 0; index < records.size(); ++index)
        if (records[index].id == m_ids[1])
            row = static_cast<int>(index);
    ASSERT_GE(row, 0);
    std::unique_ptr<QMenu> menu(m_view->actions().galleryContextMenu(row, nullptr));
    ASSERT_TRUE(menu);
    QMenu* similar = submenuNamed(*menu, QStringLiteral("Find Photos Like This One"));
    ASSERT_TRUE(similar);
    ASSERT_EQ(similar->actions().size(), 1);
    EXPECT_EQ(similar->actions()[0]->text(), QStringLiteral("Search index not built"));
    EXPECT_FALSE(similar->actions()[0]->isEnabled());

    // The detail panel's menu has the same section, from what is known without asking.
    std::unique_ptr<QMenu> detail(buildDetailPanelContextMenu(*m_view, records[static_cast<size_t>(row)], nullptr));
    QMenu* panelSimilar = submenuNamed(*detail, QStringLiteral("Find Photos Like This One"));
    ASSERT_TRUE(panelSimilar);
    ASSERT_EQ(panelSimilar->actions().size(), 1);
    EXPECT_EQ(panelSimilar->actions()[0]->text(), QStringLiteral("Search index not built"));
    EXPECT_TRUE(detail->toolTipsVisible()) << "the command's help shows in the detail panel's menu";
    EXPECT_TRUE(similar->toolTipsVisible() && panelSimilar->toolTipsVisible());
}

// The members of a stack opened in place are asked about when they appear, not when their menu opens.
TEST_F(GalleryQueryHeaderTest, AStackOpenedInPlaceHasItsMembersLookAlikeStatesAskedFor)
{
    m_view->handlePlainClick(0);
    m_view->handleCmdClick(1);
    m_view->handleCmdClick(2);
    QCoro::waitFor(m_view->commands()->stackSelectedPhotos());
    ASSERT_EQ(m_view->currentPageImages().size(), 1u);
    const coreapi::ImageRecord tile = m_view->currentPageImages().front();
    m_header->similarMenuStates().invalidate();

    QCoro::waitFor(m_view->expandSimilarStack(tile));
    ASSERT_EQ(m_view->currentPageImages().size(), 3u);
    for (const coreapi::ImageRecord& member : m_view->currentPageImages())
        EXPECT_TRUE(waitUntil([&] { return m_header->similarMenuStates().state(member.id).has_value(); }))
            << member.fileName;
}

// The detail panel's photo is asked about again when later pages push it out of the held ones.
TEST_F(GalleryQueryHeaderTest, TheDetailPanelsPhotoKeepsItsLookAlikeStateWhenOtherPhotosPushItOut)
{
    SemanticSimilarMenuStateCache& states = m_header->similarMenuStates();
    const coreapi::ImageRecord shown = m_view->currentPageImages().front();
    m_view->presentInDetailPanel(shown);
    ASSERT_TRUE(waitUntil([&] { return states.state(shown.id) && !states.isInFlight(shown.id); }));

    std::vector<int64_t> others(SemanticSimilarMenuStateCache::kHeldLimit);
    std::iota(others.begin(), others.end(), shown.id + 100000);
    states.prefetch(others);
    EXPECT_TRUE(waitUntil([&] { return states.state(shown.id) && !states.isInFlight(shown.id); }));
    EXPECT_EQ(states.state(shown.id), SemanticSimilarMenuState::indexNotBuilt);
}

TEST_F(GalleryQueryHeaderTest, TheFaceSearchsQuerySlotClearsTheQueryAndKeepsTheFaceSearch)
{
    auto* slot = m_view->findChild<GalleryFaceSearchQuerySlot*>();
    ASSERT_TRUE(slot);
    m_view->tabState().faceSearchTitle = "All Photos · Anna · 3 photos";
    m_view->tabState().faceSearchResultIDs = m_ids;
    m_header->model().setSegments({FilterSegment::make(segment::Filename{FilenameMode::contains, QStringLiteral("0001")})});
    ASSERT_TRUE(waitUntil([&] { return !m_view->isLoading() && m_view->totalCount() == 1u; }))
        << "the query narrows the face search";
    EXPECT_FALSE(slot->isHidden());
    EXPECT_EQ(slot->summaryButton()->accessibleName(), QStringLiteral("Query: File name contains “0001”"));

    slot->clearButton()->click();
    EXPECT_TRUE(m_header->model().segments().empty());
    EXPECT_TRUE(slot->isHidden());
    ASSERT_TRUE(waitUntil([&] { return !m_view->isLoading() && m_view->totalCount() == 3u; }));
    EXPECT_EQ(m_view->currentPage(), 1);
    EXPECT_TRUE(m_view->tabState().faceSearchTitle.has_value()) << "the face search stays";
}

// The query sheet opened from the header reads at the application's text size.
TEST_F(GalleryQueryHeaderTest, TheQuerySheetFollowsTheTextSize)
{
    m_preferences->setInteger(kTextSizePreferenceKey, 3);
    const double scale = currentTextScale(*m_preferences);
    GallerySearchSheet* sheet = m_header->openSheet();
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheet->titleLabel()->font().pointSizeF(), scaledFontPointSize(TextStyle::headline, scale));
    EXPECT_EQ(sheet->emptyCaption()->font().pointSizeF(), scaledFontPointSize(TextStyle::caption, scale));
    EXPECT_EQ(sheet->numericHelpCaption()->font().pointSizeF(), scaledFontPointSize(TextStyle::caption2, scale));
    EXPECT_EQ(sheet->saveConfirmationLabel()->font().pointSizeF(), scaledFontPointSize(TextStyle::caption, scale));
    EXPECT_EQ(sheet->font().pointSizeF(), 13 * scale);
    EXPECT_EQ(sheet->minimumHeight(), qRound(360 * scale));
    ASSERT_TRUE(sheet->builder()->addConditionButton());
    EXPECT_EQ(sheet->builder()->addConditionButton()->font().pointSizeF(), 14 * scale);
    EXPECT_EQ(sheet->builder()->addConditionButton()->font().weight(), QFont::DemiBold);
    sheet->close();

    // So does the face-search header's query slot.
    GalleryFaceSearchQuerySlot slot(m_header->model(), scale);
    EXPECT_EQ(slot.caption()->font().pointSizeF(), scaledFontPointSize(TextStyle::body, scale));
    EXPECT_TRUE(slot.caption()->font().bold());
    EXPECT_EQ(slot.summaryButton()->font().pointSizeF(), scaledFontPointSize(TextStyle::body, scale));

    // The tab's own slot follows a text size chosen while the program runs.
    auto* shown = m_view->findChild<GalleryFaceSearchQuerySlot*>();
    ASSERT_TRUE(shown);
    m_preferences->setInteger(kTextSizePreferenceKey, 1);
    const double smaller = currentTextScale(*m_preferences);
    ASSERT_NE(smaller, scale);
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return shown->caption()->font().pointSizeF() == scaledFontPointSize(TextStyle::body, smaller); }, 5000));
    EXPECT_TRUE(shown->caption()->font().bold());
    EXPECT_EQ(shown->summaryButton()->font().pointSizeF(), scaledFontPointSize(TextStyle::body, smaller));
    // And so do the face search's own caption and title beside it.
    auto* faces = m_view->findChild<GalleryFaceSearchHeader*>();
    ASSERT_TRUE(faces);
    EXPECT_EQ(faces->caption()->font().pointSizeF(), scaledFontPointSize(TextStyle::body, smaller));
    EXPECT_TRUE(faces->caption()->font().bold());
    EXPECT_EQ(faces->titleButton()->font().pointSizeF(), scaledFontPointSize(TextStyle::body, smaller));
    EXPECT_EQ(faces->titleLabel()->font().pointSizeF(), scaledFontPointSize(TextStyle::body, smaller));
}

// The gallery has no trailing items: both widths are an empty row, at each new text scale.
TEST_F(GalleryQueryHeaderTest, TheTrailingWidthsAreAnEmptyRowAtTheTextScale)
{
    QueryHeaderBar& bar = m_header->bar();
    for (const double scale : {1.0, 1.5}) {
        SCOPED_TRACE(scale);
        bar.setTextScale(scale);
        const double empty = -10 * std::min(scale, 1.25);
        EXPECT_EQ(bar.trailingWidths(), (QueryHeaderTrailingWidths{empty, empty}));
    }
}

// The bar heads the gallery column between the side panels, so its layout step follows the
// column's width, and a column narrower than the compact row clips the row instead of piling
// its controls on one another.
TEST_F(GalleryQueryHeaderTest, TheBarHeadsTheGalleryColumnAndTakesItsStepFromTheColumnsWidth)
{
    QueryHeaderBar& bar = m_header->bar();
    auto* column = m_view->findChild<QWidget*>("galleryColumn");
    auto* divider = m_view->findChild<QWidget*>("galleryHeaderDivider");
    ASSERT_TRUE(column && divider);
    EXPECT_TRUE(column->isAncestorOf(&bar));
    EXPECT_TRUE(column->isAncestorOf(divider));
    GalleryPanelLayout& panels = *m_view->panelLayout();
    panels.setSourcesPanelCollapsed(false);
    panels.setDatesPanelCollapsed(false);
    const auto layOut = [&](int width, bool detailOpen) {
        panels.setDetailPanelCollapsed(!detailOpen);
        m_view->resize(width, 700);
        return waitUntil([&] { return bar.width() == column->width() && column->width() < width; });
    };

    ASSERT_TRUE(layOut(1800, false));
    EXPECT_EQ(bar.step(), QueryHeaderStep::full);
    EXPECT_LT(bar.mapTo(column, QPoint()).y(), divider->mapTo(column, QPoint()).y());
    EXPECT_LT(divider->mapTo(column, QPoint()).y(), m_view->grid()->mapTo(column, QPoint()).y());
    const int wide = column->width();
    ASSERT_TRUE(layOut(1800, true));
    EXPECT_LT(column->width(), wide) << "the detail panel takes its width from the column";
    EXPECT_NE(bar.step(), QueryHeaderStep::full) << "the step follows the column, not the tab";

    // The narrowest column: both side panels and the detail panel open.
    ASSERT_TRUE(layOut(1200, true));
    EXPECT_EQ(bar.step(), QueryHeaderStep::compact);
    const auto box = [&](const QWidget* widget) { return QRect(widget->mapTo(&bar, QPoint()), widget->size()); };
    const QRect media = box(bar.mediaControl());
    const QRect field = box(bar.descriptionField());
    QLabel* caption = nullptr;
    for (QLabel* label : bar.findChildren<QLabel*>())
        if (label->text() == QStringLiteral("Description Search") && label->isVisible())
            caption = label;
    ASSERT_TRUE(caption);
    EXPECT_LE(media.right(), bar.width()) << "the media control stays whole";
    EXPECT_LT(media.right(), box(caption).left());
    EXPECT_LT(box(caption).right(), field.left());
    EXPECT_LT(field.left(), bar.width()) << "the field begins inside the column";
    EXPECT_EQ(field.width(), bar.descriptionField()->minimumWidth());
}

// A face search's scope, with its clear button, follows the prompt in the bar's one row; the compact
// step leaves it to the scope menu, which carries its commands.
TEST_F(GalleryQueryHeaderTest, TheFaceSearchScopeSitsInTheBarsRowAndGivesWayToTheCompactMenu)
{
    QueryHeaderBar& bar = m_header->bar();
    auto* faces = m_view->findChild<QWidget*>(QStringLiteral("faceSearchHeader"));
    ASSERT_TRUE(faces);
    ASSERT_TRUE(bar.isAncestorOf(faces)) << "the face search's scope is part of the bar";
    EXPECT_EQ(faces->accessibleName(), QStringLiteral("Face Search"));
    m_view->tabState().faceSearchTitle = "All Photos · Anna · 3 photos";
    m_view->tabState().faceSearchResultIDs = m_ids;
    QCoro::waitFor(m_view->loadPage(1));
    auto* column = m_view->findChild<QWidget*>("galleryColumn");
    ASSERT_TRUE(column);
    GalleryPanelLayout& panels = *m_view->panelLayout();
    panels.setSourcesPanelCollapsed(false);
    panels.setDatesPanelCollapsed(false);
    const auto layOut = [&](int width, bool detailOpen) {
        panels.setDetailPanelCollapsed(!detailOpen);
        m_view->resize(width, 700);
        return waitUntil([&] { return bar.width() == column->width() && column->width() < width; });
    };
    const auto box = [&](const QWidget* widget) { return QRect(widget->mapTo(&bar, QPoint()), widget->size()); };

    ASSERT_TRUE(layOut(1800, false));
    ASSERT_EQ(bar.step(), QueryHeaderStep::full);
    ASSERT_TRUE(waitUntil([&] { return faces->isVisible(); }));
    ASSERT_TRUE(bar.queryLinkButton()->isVisible());
    EXPECT_EQ(bar.queryLinkButton()->text(), QStringLiteral("Query"));
    EXPECT_GT(box(faces).left(), box(bar.queryLinkButton()).right()) << "after the prompt";
    EXPECT_LT(box(faces).right(), box(bar.mediaControl()).left()) << "in the row, before the media control";
    EXPECT_TRUE(QRect(QPoint(), bar.size()).contains(box(faces)));
    QToolButton* clear = nullptr;
    for (QToolButton* button : faces->findChildren<QToolButton*>())
        if (button->accessibleName() == QStringLiteral("Clear Face Search"))
            clear = button;
    ASSERT_TRUE(clear);
    EXPECT_TRUE(clear->isVisible());

    ASSERT_TRUE(layOut(1200, true));
    ASSERT_EQ(bar.step(), QueryHeaderStep::compact);
    EXPECT_FALSE(faces->isVisible()) << "the compact menu stands in for the sentence";
    QMenu* menu = bar.scopeButton()->menu();
    emit menu->aboutToShow();
    QStringList titles;
    for (QAction* action : menu->actions())
        titles << action->text();
    EXPECT_TRUE(titles.contains(QStringLiteral("Clear Face Search"))) << titles.join(", ").toStdString();
}

// A face search's scope, alone, beside a find query and after the seed-only notice, at the smallest
// and the largest text, in a bar from narrow to wide: the compact step hides it; every other step
// shows each of its parts whole (at least its own least width, inside the bar, clear of the row's
// other items), its title and query cut at the tail with "…" where the row is short.
TEST_F(GalleryQueryHeaderTest, TheFaceSearchScopeIsNeverCutInTheBarsRow)
{
    const std::string title = "All Photos · Anna · Ben · Cleo · All Together · 12 photos";
    m_view->tabState().faceSearchTitle = title;
    const auto box = [](const QWidget& bar, const QWidget* widget) {
        return QRect(widget->mapTo(&bar, QPoint()), widget->size());
    };
    struct Case {
        const char* what;
        std::vector<FilterSegment> query;
        bool seedOnly;
    };
    const Case cases[] = {
        {"no query", {}, false},
        {"a find query", {FilterSegment::make(segment::Filename{FilenameMode::contains, QStringLiteral("harbour_0001")})},
         false},
        {"the seed-only notice",
         {FilterSegment::make(segment::SimilarTo{m_ids[0], QStringLiteral("trip-1.jpg"), SemanticBreadth::medium, true})},
         true},
    };
    for (const double scale : {1.0, 1.55}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(::testing::Message() << c.what << " at " << scale);
            GallerySearchModel model(SemanticSearchTab::gallery, m_runner);
            model.setSegments(c.query);
            QueryHeaderFieldState field;
            QueryHeaderBar bar(QueryHeaderBar::Tab::photos, field, scale);
            auto* faces = new GalleryFaceSearchHeader(*m_view, m_view->actions().faces(), scale);
            auto* slot = new GalleryFaceSearchQuerySlot(model, scale, faces);
            faces->setQuerySlot(slot);
            bar.setFaceScope(faces);
            const double m = std::min(scale, 1.25);
            bar.setTrailingWidths(QueryHeaderTrailingWidths{-10 * m, -10 * m});
            bar.setQuery(c.query, {});
            bar.setSeedOnly(c.seedOnly);
            bar.setFaceScopeTitle(QString::fromStdString(title));
            bar.resize(3600, bar.height());
            bar.show();
            QCoreApplication::processEvents();
            ASSERT_EQ(bar.step(), QueryHeaderStep::full);
            ASSERT_TRUE(faces->isVisible());
            EXPECT_EQ(slot->isVisible(), !c.query.empty());
            EXPECT_EQ(faces->titleLabel()->fitted().text, QString::fromStdString(title)) << "whole where there is room";

            // The parts of the scope: its own items and those of the query beside it.
            std::vector<const QWidget*> parts;
            for (const QWidget* owner : {static_cast<const QWidget*>(faces), static_cast<const QWidget*>(slot)})
                for (int i = 0; i < owner->layout()->count(); ++i)
                    if (const QWidget* part = owner->layout()->itemAt(i)->widget())
                        parts.push_back(part);
            bool sawCut = false;
            bool sawQueryCut = false;
            bool sawCompact = false;
            for (int width = 3600; width >= 300; width -= 10) {
                bar.resize(width, bar.height());
                QCoreApplication::processEvents();
                SCOPED_TRACE(width);
                if (bar.step() == QueryHeaderStep::compact) {
                    sawCompact = true;
                    EXPECT_FALSE(faces->isVisible());
                    continue;
                }
                ASSERT_TRUE(faces->isVisible());
                EXPECT_GE(faces->width(), faces->minimumSizeHint().width());
                for (const QWidget* part : parts) {
                    if (!part->isVisible())
                        continue;
                    EXPECT_GE(part->width(), part->minimumSizeHint().width()) << part->metaObject()->className();
                    EXPECT_LE(box(bar, part).right(), bar.width()) << part->metaObject()->className();
                    for (const QWidget* other : parts) {
                        if (other != part && other->isVisible() && other->parentWidget() == part->parentWidget()) {
                            EXPECT_FALSE(box(bar, part).intersects(box(bar, other)));
                        }
                    }
                }
                EXPECT_TRUE(faces->clearButton()->isVisible());
                EXPECT_GE(box(bar, bar.mediaControl()).left(), box(bar, faces).right()) << "the row's items keep clear";
                sawCut = sawCut || faces->titleLabel()->fitted().text.endsWith(QStringLiteral("…"));
                sawQueryCut = sawQueryCut || (slot->isVisible() &&
                                              slot->summaryButton()->fitted().text.endsWith(QStringLiteral("…")));
            }
            EXPECT_TRUE(sawCompact);
            EXPECT_TRUE(sawCut) << "the title gives way with an ellipsis before the scope is hidden";
            EXPECT_EQ(sawQueryCut, !c.query.empty()) << "and so does the query";
        }
    }
}

// The face search's scope stands on the bar's grey: each of its texts is readable there.
TEST_F(GalleryQueryHeaderTest, TheFaceSearchScopesTextsAreReadableOnTheBar)
{
    m_view->tabState().faceSearchTitle = "All Photos · Anna · 3 photos";
    m_header->model().setSegments({FilterSegment::make(segment::Filename{FilenameMode::contains, QStringLiteral("0001")})});
    QueryHeaderBar& bar = m_header->bar();
    auto* faces = m_view->findChild<GalleryFaceSearchHeader*>();
    auto* slot = m_view->findChild<GalleryFaceSearchQuerySlot*>();
    ASSERT_TRUE(faces && slot);
    const QColor background = bar.palette().color(QPalette::Window);
    struct Text {
        const char* what;
        QWidget* widget;
        QPalette::ColorGroup group;
        QPalette::ColorRole role;
    };
    const Text texts[] = {
        {"caption", faces->caption(), QPalette::Active, QPalette::WindowText},
        {"title", faces->titleLabel(), QPalette::Active, QPalette::WindowText},
        {"picker title", faces->titleButton(), QPalette::Active, QPalette::ButtonText},
        {"picker title while a face search runs", faces->titleButton(), QPalette::Disabled, QPalette::ButtonText},
        {"query caption", slot->caption(), QPalette::Active, QPalette::WindowText},
        {"query", slot->summaryButton(), QPalette::Active, QPalette::ButtonText},
    };
    for (const Text& text : texts) {
        SCOPED_TRACE(text.what);
        text.widget->ensurePolished();
        EXPECT_GE(contrastRatio(text.widget->palette().color(text.group, text.role), background), 4.5)
            << text.widget->palette().color(text.group, text.role).name().toStdString();
    }
}

TEST_F(GalleryQueryHeaderTest, ADescriptionSearchWithoutTheModelSaysWhichFilesAndLeavesTheQueryAsItWas)
{
    ovelmere::testing::TempDir models;  // as in a build without the search model
    SemanticSearchRunner::JobServices job;
    job.models = std::make_shared<search::SearchModelHolder>(models.path());
    m_runner.setJobServices(std::move(job));
    auto* field = m_header->bar().findChild<QLineEdit*>();
    ASSERT_TRUE(field);
    ASSERT_EQ(field->accessibleName(), QStringLiteral("Description Search"));

    field->setFocus();
    QTest::keyClicks(field, QStringLiteral("red car"));
    QTest::keyClick(field, Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return m_runner.outcome(SemanticSearchTab::gallery).has_value(); }));
    EXPECT_EQ(m_runner.outcome(SemanticSearchTab::gallery)->message,
              "Search isn’t available on this computer right now. Description Search needs the description search "
              "model: put SigLIP2Base256TextPal8.onnx, SigLIP2Tokenizer.bin, SigLIP2SanityReference-text-ids.json and "
              "SigLIP2SanityReference-text.f32 in " + models.path().string() + " and search again.");
    for (int i = 0; i < 20; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    EXPECT_FALSE(m_header->model().descriptionWords()) << "the query itself is unchanged";
    EXPECT_TRUE(field->text().isEmpty()) << "the field shows the query's words: " << field->text().toStdString();
}
