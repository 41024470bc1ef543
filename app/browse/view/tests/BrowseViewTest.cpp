/*
 * Drives a BrowseView over a catalogue seeded by the fixture and checks its paging, selection,
 * stacks, reactions to preferences and notifications, and its empty and failed states. A test
 * usually adds photos and sets preferences before it builds the view, then changes one thing and
 * checks the view's public state. Work started by loadPage, expandStack or selectWholeQuery is
 * awaited directly with QCoro::waitFor, while work set off by a preference, a query or a
 * notification needs settle or waitUntil before its result can be checked. The view and the test
 * share m_preferences, so a write there reaches a view that already exists.
 */
#include "app/browse/view/BrowseView.h"

#include <functional>
#include <set>

#include <QContextMenuEvent>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QTableView>
#include <QTest>

#include "app/browse/table/BrowseTableModel.h"
#include "app/browse/view/tests/BrowseViewFixture.h"
#include "app/gallery/grid/GalleryThumbnailLoader.h"
#include "app/infrastructure/widgets/TextScale.h"
#include "app/launch/DarkPalette.h"
#include "app/query/FilterSegmentPredicates.h"
#include "app/query/FilterSegmentReader.h"
#include "platform/log/Logger.h"

using namespace ovelmere;
using namespace ovelmere::testing;

TEST_F(BrowseViewFixture, AFreshInstallShowsPageOneWithTheDefaults)
{
    // 130 photos at the default page size fill page one with 100 and leave 30, which keeps the
    // page's count and the total distinguishable below.
    addPhotos(130);
    BrowseView view(*m_preferences);
    view.resize(1200, 800);
    view.show();
    // Showing the view is what starts the load here. Both conditions are needed: a view that has
    // not begun loading also reports that it is not loading, and only a filled page rules that
    // state out.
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
    // The thumbnail column is 8 wider than the 64-point side, where the row is 4 taller.
    EXPECT_EQ(view.table()->columnWidth(0), 72);
    EXPECT_EQ(view.footerCountText(), QStringLiteral("130 images"));
    // The thumbnails of the rows in view arrive through the gallery's lanes; a missing cache file is made.
    ASSERT_FALSE(view.nearRows().empty());
    // The rows are asked for again on each poll, and one null image keeps the wait going. With no
    // rows near the view the loop would succeed at once, hence the check before it.
    ASSERT_TRUE(waitUntil([&] {
        for (int row : view.nearRows())
            if (view.tableModel()->index(row, 0).data(BrowseTableModel::thumbnailRole).value<QImage>().isNull())
                return false;
        return true;
    }));
    EXPECT_TRUE(view.tableModel()->index(0, 0).data(Qt::AccessibleTextRole).toString().startsWith("Thumbnail of IMG_"));
    // Outstanding thumbnail work is drained here, before the text size and the row height change
    // below.
    view.thumbnailLoader()->waitForIdle();

    // The rows' text is the body size at the window's text size, and follows it.
    EXPECT_DOUBLE_EQ(view.table()->font().pointSizeF(), scaledFontPointSize(TextStyle::body, currentTextScale(*m_preferences)));
    // The stored value 3 selects the 1.55 scale that the next wait expects.
    m_preferences->setInteger(kTextSizePreferenceKey, 3);
    ASSERT_TRUE(waitUntil([&] { return view.table()->font().pointSizeF() == scaledFontPointSize(TextStyle::body, 1.55); }));
    // With thumbnails off the row height comes from the font's height plus 8 instead of the
    // thumbnail side, so it now depends on the larger text set above.
    m_preferences->setBool("browseShowThumbnails", false);
    ASSERT_TRUE(waitUntil([&] {
        return view.table()->verticalHeader()->defaultSectionSize() == view.table()->fontMetrics().height() + 8;
    })) << "rows without thumbnails as tall as the larger text";
}

TEST_F(BrowseViewFixture, PagesAreClampedAndFollowThePageSize)
{
    // 250 photos at 100 a page make two full pages and a third of 50.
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
    // The lower bound is clamped as well: a negative page loads page 1.
    QCoro::waitFor(view.loadPage(-3));
    EXPECT_EQ(view.currentPage(), 1);

    m_preferences->setInteger("browseRecordsPerPage", 35);  // 250 at 35 gives 8 pages
    ASSERT_TRUE(settle(view));
    EXPECT_EQ(view.totalPages(), 8u);
    QCoro::waitFor(view.loadPage(50));
    EXPECT_EQ(view.currentPage(), 8) << "page 50 of 8 loads page 8";
    // Seven full pages hold 7 x 35 = 245 records, so page 8 has the remaining 5.
    EXPECT_EQ(view.images().size(), 5u);

    m_preferences->setInteger("browseRecordsPerPage", 100);
    ASSERT_TRUE(settle(view));
    // Page 3 is loaded explicitly, so the next step starts from a known place whatever page the
    // size change left in view.
    QCoro::waitFor(view.loadPage(3));
    const int64_t firstOfPageThree = view.images().front().id;
    m_preferences->setInteger("browseRecordsPerPage", 50);
    ASSERT_TRUE(settle(view));
    // A new page size keeps the first record in view, not the page number. Page 3 at 100 starts at
    // record 201, and at 50 a page that record opens page 200 / 50 + 1 = 5; staying on page 3
    // would show records 101 to 150.
    EXPECT_EQ(view.currentPage(), 5);
    EXPECT_EQ(view.images().size(), 50u);
    EXPECT_EQ(view.images().front().id, firstOfPageThree) << "records 201 to 250 stay in view";
}

// The preferences tell of every write: a setting written back as it stands (as Restore Defaults
// does) moves nothing, while a change still reacts.
TEST_F(BrowseViewFixture, ASettingWrittenBackUnchangedKeepsTheSelectionAndStacksAndStartsNoLoad)
{
    const std::vector<int64_t> ids = addPhotos(5);
    // Three of the five photos form one stack; ids[0] and ids[4] stay single.
    stackTogether({ids[1], ids[2], ids[3]});
    m_preferences->setBool("browseShowThumbnails", false);
    BrowseView view(*m_preferences);
    QCoro::waitFor(view.loadPage(1));
    // The stack's top photo is not known to the test, so the stack is found by its count of 3. The
    // loop does nothing when no stack matches, which is why the expansion is asserted afterwards.
    for (const auto& [top, summary] : view.stackSummaries())
        if (summary.logicalCount == 3)
            QCoro::waitFor(view.expandStack(top));
    ASSERT_TRUE(view.expandedGroupOf(ids[2]));
    int loads = 0;
    // Only the start of a load is counted, not its end. The connection is made after the first
    // load and the expansion, so neither of them adds to the count.
    QObject::connect(&view, &BrowseView::loadingChanged, &view, [&loads](bool loading) { loads += loading ? 1 : 0; });
    view.setSelectedIDs({ids[0]});
    // Both counters are read after the selection is set, so the loop compares against the state it
    // must leave untouched.
    const int64_t epoch = view.selectionEpoch();
    const int64_t tableGeneration = view.tableGeneration();
    for (const char* key : {"browseRecordsPerPage", "browseHideDuplicates", "showRawJpegPairsAsOne",
                            "browseCollapseSimilarPhotos", "browseShowThumbnails", "browseThumbnailSide",
                            "browseColumns"}) {
        SCOPED_TRACE(key);
        m_preferences->set(key, m_preferences->value(key).value());
        // Settling before the checks gives a load wrongly started by the write time to begin and
        // be counted.
        ASSERT_TRUE(settle(view));
        EXPECT_EQ(loads, 0);
        EXPECT_EQ(view.selectedIDs(), (std::set<int64_t>{ids[0]}));
        EXPECT_EQ(view.selectionEpoch(), epoch);
        EXPECT_TRUE(view.expandedGroupOf(ids[2]));
        EXPECT_EQ(view.tableGeneration(), tableGeneration);
    }

    // Here the value really changes from its default of true. The reload drops the selection but
    // keeps the expanded stack.
    m_preferences->setBool("browseHideDuplicates", false);
    ASSERT_TRUE(settle(view));
    EXPECT_EQ(loads, 1) << "a changed setting reloads the page";
    EXPECT_TRUE(view.selectedIDs().empty());
    EXPECT_TRUE(view.expandedGroupOf(ids[2]));
    m_preferences->setBool("browseCollapseSimilarPhotos", false);
    // The load counter is never reset, so this second change brings it to 2.
    ASSERT_TRUE(settle(view));
    EXPECT_EQ(loads, 2);
    EXPECT_FALSE(view.expandedGroupOf(ids[2])) << "the stacks are no longer collapsed: none stays expanded";
}

// What each notification and the media type do to a view showing page 2 with a stack expanded
// and a photo selected.
TEST_F(BrowseViewFixture, NotificationsReloadOrReturnToPageOneAsEachRequires)
{
    const std::vector<int64_t> ids = addPhotos(5);
    // Collapsed, the five photos take three rows; at two rows a page the stack is on page 1 and
    // ids[0] is alone on page 2.
    stackTogether({ids[1], ids[2], ids[3]});
    m_preferences->setBool("browseShowThumbnails", false);
    m_preferences->setInteger("browseRecordsPerPage", 2);  // rows: ids[4] and the stack, then ids[0]
    // After the name and the action come the expected results: the page shown, the loads started,
    // whether the stack stays expanded and ids[0] stays selected, and the thumbnail refresh token.
    struct Case {
        const char* what;
        std::function<void(BrowseView&)> notify;
        int64_t page;
        int loads;
        bool keepsStack;
        bool keepsSelection;
        int64_t refreshToken;
    };
    // A finished scan and a changed catalogue both reload at page 1, but only the latter collapses
    // the stack. Changed stacks reload the current page in place. A changed thumbnail cache only
    // raises the token, and a changed tab only clears the selection; neither starts a load.
    const Case cases[] = {
        {"scan completed", [](BrowseView& view) { view.scanDidComplete(); }, 1, 1, true, true, 0},
        {"catalogue changed", [](BrowseView& view) { view.catalogueDidChange(); }, 1, 1, false, true, 0},
        {"stacks changed", [](BrowseView& view) { view.similarPhotoStacksDidChange(); }, 2, 1, true, true, 0},
        {"thumbnail cache changed", [](BrowseView& view) { view.thumbnailCacheDidChange(); }, 2, 0, true, true, 1},
        {"tab changed", [](BrowseView& view) { view.tabDidChange(); }, 2, 0, true, false, 0},
        {"media type changed", [](BrowseView& view) { view.setMediaType(coreapi::MediaType::stillsOnly); }, 1, 1,
         true, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case gets its own view, so the token starts at 0 and no expansion or selection
        // carries over from the case before.
        BrowseView view(*m_preferences);
        QCoro::waitFor(view.loadPage(1));
        for (const auto& [top, summary] : view.stackSummaries())
            if (summary.logicalCount == 3)
                QCoro::waitFor(view.expandStack(top));
        // The stack is expanded while page 1 shows it, and the expansion has to survive the move
        // to page 2 for the cases to mean anything.
        QCoro::waitFor(view.loadPage(2));
        ASSERT_EQ(view.currentPage(), 2);
        ASSERT_TRUE(view.expandedGroupOf(ids[2]));
        view.setSelectedIDs({ids[0]});
        int loads = 0;
        QObject::connect(&view, &BrowseView::loadingChanged, &view,
                         [&loads](bool loading) { loads += loading ? 1 : 0; });
        c.notify(view);
        ASSERT_TRUE(settle(view));
        EXPECT_EQ(view.currentPage(), c.page);
        EXPECT_EQ(loads, c.loads);
        EXPECT_EQ(view.expandedGroupOf(ids[2]).has_value(), c.keepsStack);
        // A false result says only that the selection is no longer exactly ids[0]; it does not by
        // itself show that the selection is empty.
        EXPECT_EQ(view.selectedIDs() == std::set<int64_t>{ids[0]}, c.keepsSelection);
        EXPECT_EQ(view.thumbnailRefreshToken(), c.refreshToken);
    }
}

// Photos selected on another page stay selected through a Ctrl or Shift click, but a plain click
// picks only the rows it selects, and a right click on a row outside the selection makes that row
// the selection, so no command reaches photos the user cannot see.
TEST_F(BrowseViewFixture, APlainClickReplacesASelectionMadeOnAnotherPage)
{
    addPhotos(6);
    m_preferences->setInteger("browseRecordsPerPage", 3);
    m_preferences->setBool("browseShowThumbnails", false);
    BrowseView view(*m_preferences);
    view.resize(900, 600);
    // The view is given a size and shown because the clicks below need rows laid out at real
    // positions.
    view.show();
    QCoro::waitFor(view.loadPage(1));
    std::set<int64_t> elsewhere;
    // These are the ids of page 1, which are out of sight once page 2 is loaded.
    for (const coreapi::ImageRecord& record : view.images())
        elsewhere.insert(record.id);
    QCoro::waitFor(view.loadPage(2));
    ASSERT_EQ(view.images().size(), 3u);
    // visualRect answers in the viewport's coordinates, so the mouse events below go to the
    // viewport and not to the table itself.
    const auto rowPoint = [&](int row) { return view.table()->visualRect(view.tableModel()->index(row, 0)).center(); };
    // The id is looked up in the page loaded at the time of the call, which is page 2 for every
    // use below.
    const auto id = [&](int row) { return view.images()[static_cast<size_t>(row)].id; };
    QWidget* rows = view.table()->viewport();

    view.setSelectedIDs(elsewhere);
    QTest::mouseClick(rows, Qt::LeftButton, Qt::ControlModifier, rowPoint(0));
    std::set<int64_t> extended = elsewhere;
    extended.insert(id(0));
    EXPECT_EQ(view.selectedIDs(), extended) << "a Ctrl click adds to the selection on other pages";
    const int64_t epoch = view.selectionEpoch();
    QTest::mouseClick(rows, Qt::LeftButton, {}, rowPoint(1));
    EXPECT_EQ(view.selectedIDs(), std::set<int64_t>{id(1)}) << "a plain click picks only its row";
    EXPECT_EQ(view.selectionEpoch(), epoch) << "the table's own selection leaves the counter alone";
    view.setSelectedIDs(elsewhere);
    view.table()->setFocus();
    view.table()->setCurrentIndex(view.tableModel()->index(0, 0));
    // Making row 0 current can itself select that row, so the selection on the other page is set
    // again. The key press then starts from row 0 with only page 1's photos selected.
    view.setSelectedIDs(elsewhere);
    QTest::keyClick(view.table(), Qt::Key_Down);
    ASSERT_TRUE(waitUntil([&] { return view.selectedIDs() == std::set<int64_t>{id(1)}; }))
        << "an arrow key picks the row it reaches";
    // A key that reaches no other row keeps the selection on other pages.
    view.table()->setCurrentIndex(view.tableModel()->index(0, 0));
    view.setSelectedIDs(elsewhere);
    QTest::keyClick(view.table(), Qt::Key_Up);
    // Nothing should change here, so waiting for the expected selection would succeed at once.
    // Running the pending events first lets a delayed change show itself.
    QCoreApplication::processEvents();
    EXPECT_EQ(view.selectedIDs(), elsewhere) << "Up on the first row";

    view.setSelectedIDs(elsewhere);
    QTest::mousePress(rows, Qt::RightButton, {}, rowPoint(2));
    // A simulated right press does not bring a context menu event with it, so one is built and
    // sent between press and release. It goes to the view, so its position is mapped from the
    // viewport to the view.
    QContextMenuEvent menuAsked(QContextMenuEvent::Mouse, rows->mapTo(&view, rowPoint(2)), rows->mapToGlobal(rowPoint(2)));
    QCoreApplication::sendEvent(&view, &menuAsked);
    QTest::mouseRelease(rows, Qt::RightButton, {}, rowPoint(2));
    EXPECT_EQ(view.selectedIDs(), std::set<int64_t>{id(2)}) << "a right click outside the selection";
    for (QMenu* menu : view.findChildren<QMenu*>())
        menu->close();
}

TEST_F(BrowseViewFixture, TheNewestOfTwoLoadsWins)
{
    addPhotos(250);
    m_preferences->setBool("browseShowThumbnails", false);
    BrowseView view(*m_preferences);
    // Both loads are started before either is awaited, so they overlap.
    auto first = view.loadPage(1);
    auto second = view.loadPage(3);
    // The newer load is awaited first and the older one last, so an older result that arrived late
    // and replaced page 3 would be caught by the check below.
    QCoro::waitFor(std::move(second));
    QCoro::waitFor(std::move(first));
    EXPECT_EQ(view.currentPage(), 3);
    // The load that was overtaken must not leave the view marked as loading.
    EXPECT_FALSE(view.isLoading());
}

TEST_F(BrowseViewFixture, SelectAllSelectsTheWholeQueryAndClearEmptiesIt)
{
    addPhotos(130);
    m_preferences->setBool("browseShowThumbnails", false);
    BrowseView view(*m_preferences);
    QCoro::waitFor(view.loadPage(1));
    const int64_t before = view.selectionEpoch();
    QCoro::waitFor(view.selectWholeQuery());
    EXPECT_EQ(view.selectedIDs().size(), 130u);
    EXPECT_EQ(view.selectionEpoch(), before + 1);
    // All 130 ids are selected, but the table can only mark the 100 rows of the page it holds.
    EXPECT_EQ(view.table()->selectionModel()->selectedRows().size(), 100);
    QCoro::waitFor(view.loadPage(2));
    EXPECT_EQ(view.table()->selectionModel()->selectedRows().size(), 30) << "the selection spans pages";
    // A row taken out of the selection in the table leaves the photos of the other page selected.
    const int64_t unpicked = view.tableModel()->records()[0].id;
    // The Rows flag widens the single cell to its whole row, so one index is enough to deselect
    // the photo.
    view.table()->selectionModel()->select(view.tableModel()->index(0, 0),
                                           QItemSelectionModel::Deselect | QItemSelectionModel::Rows);
    EXPECT_EQ(view.selectedIDs().size(), 129u);
    EXPECT_FALSE(view.selectedIDs().contains(unpicked));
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
    const auto* icon = view.findChild<QLabel*>(QStringLiteral("browseEmptyStateIcon"));
    ASSERT_NE(icon, nullptr) << "the empty state leads with its picture";
    EXPECT_FALSE(icon->pixmap().isNull());
    // On the dark palette the title is in the secondary colour, the detail dimmer but readable on
    // the results area, the button a primary one.
    view.setPalette(darkPalette());
    // The labels are looked up after the palette is set, so the colours read below are those of
    // the dark palette.
    const auto* title = view.findChild<QLabel*>(QStringLiteral("browseEmptyStateTitle"));
    const auto* detail = view.findChild<QLabel*>(QStringLiteral("browseEmptyStateDetail"));
    ASSERT_TRUE(title && detail);
    EXPECT_EQ(detail->text(), QStringLiteral("Use File > Import to add a folder."));
    // The contrast is measured against this fixed colour, which is not read from the view; it has
    // to follow the results area if that colour changes.
    const QColor area(26, 26, 26);
    // Going through the label's own foreground role gives the colour it really draws with,
    // whichever role the view has assigned to it.
    const QColor titleColour = title->palette().color(title->foregroundRole());
    const QColor detailColour = detail->palette().color(detail->foregroundRole());
    EXPECT_EQ(titleColour.name().toStdString(), darkPalette().color(QPalette::PlaceholderText).name().toStdString());
    // Dimness is judged by contrast with the area, so the detail's ratio must lie between 4.5 and
    // the title's.
    EXPECT_LT(contrastRatio(detailColour, area), contrastRatio(titleColour, area));
    EXPECT_GE(contrastRatio(detailColour, area), 4.5);
    const auto* button = view.findChild<QPushButton*>(QStringLiteral("browseEmptyStateButton"));
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->property("dialogRole").toString().toStdString(), "primary");
    // No photos still count as one page, in keeping with page 1 being the lowest page that can be
    // loaded.
    EXPECT_EQ(view.totalPages(), 1u);
    EXPECT_FALSE(view.catalogReadFailed());
}

// A query nested deeper than the catalogue's parser allows (xor is not flattened): its count and
// page reads fail in the core.
TEST_F(BrowseViewFixture, AFailedCatalogueReadEmptiesThePageAndSaysSo)
{
    addPhotos(3);
    m_preferences->setBool("browseShowThumbnails", false);
    BrowseView view(*m_preferences);
    // A good load comes first, so the checks after the failure show that the three photos were
    // removed and not merely never loaded.
    QCoro::waitFor(view.loadPage(1));
    ASSERT_EQ(view.images().size(), 3u);

    std::vector<std::string> logged;
    // The capture lasts to the end of the test, so the last count of messages also covers the load
    // that recovers.
    platform::ScopedLogCapture capture([&](const platform::LogMessage& message) {
        if (message.category == "CatalogRead")
            logged.push_back(message.text);
    });
    coreapi::QueryPredicate unflagged;
    unflagged.kind = "unflagged";
    const std::vector<coreapi::QueryPredicate> deep(1200, unflagged);
    // The counter is compared with its value from just before the query, so earlier errors do not
    // matter.
    const uint64_t failuresBefore = coreapi::catalogueQueryErrorCount();
    // There is one connector between each pair of neighbours: 1200 predicates take 1199.
    view.setQuery(deep, std::vector<coreapi::Connector>(deep.size() - 1, coreapi::Connector::xor_));
    ASSERT_TRUE(settle(view));
    ASSERT_GT(coreapi::catalogueQueryErrorCount(), failuresBefore) << "the fixture makes the reads fail";
    EXPECT_TRUE(view.catalogReadFailed());
    EXPECT_TRUE(view.images().empty());
    EXPECT_EQ(view.tableModel()->rowCount(), 0);
    EXPECT_EQ(view.totalCount(), 0u);
    EXPECT_EQ(view.emptyStateText().toStdString(), "The catalog could not be read. Try again.");
    // More than one read fails, yet the page load reports a single message.
    ASSERT_EQ(logged.size(), 1u);
    // Searching backwards from position 0 can match only at the start, so this tests a prefix and
    // leaves the rest of the message open.
    EXPECT_EQ(logged.front().rfind("Browse: a page of the catalog could not be read: the page of photos could not be", 0),
              0u)
        << logged.front();

    // The next load that reads its page clears the failure.
    view.setQuery({}, {});
    ASSERT_TRUE(settle(view));
    EXPECT_FALSE(view.catalogReadFailed());
    EXPECT_EQ(view.images().size(), 3u);
    EXPECT_EQ(logged.size(), 1u);
}

TEST_F(BrowseViewFixture, TheStoredMediaTypeIsReadOnceAtCreation)
{
    struct Case {
        int64_t stored;
        coreapi::MediaType mediaType;
    };
    // A stored value outside 0 to 2, such as 7, falls back to both.
    for (const Case& c : {Case{0, coreapi::MediaType::stillsOnly}, Case{1, coreapi::MediaType::videosOnly},
                          Case{2, coreapi::MediaType::both}, Case{7, coreapi::MediaType::both}}) {
        SCOPED_TRACE(c.stored);
        // The preference is written before the view is built, and the type is checked without a
        // load, so the constructor alone must have read it.
        m_preferences->setInteger("browseMediaTypeDefault", c.stored);
        BrowseView view(*m_preferences);
        EXPECT_EQ(view.mediaType(), c.mediaType);
    }
}

TEST_F(BrowseViewFixture, ALookAlikeQueryThatFoundNothingOffersTryWideUntilItIsWide)
{
    // With photos in the catalogue, an empty result comes from the query and not from an empty
    // catalogue, which has its own text.
    addPhotos(2);
    BrowseView view(*m_preferences);
    view.resize(900, 600);
    view.show();
    auto lookAlike = [&](SemanticBreadth breadth) {
        // The segment is turned into the predicates and connectors that setQuery takes; a lone
        // segment needs no connectors passed in.
        auto [predicates, connectors] =
            queryPredicates({FilterSegment::make(segment::LooksLike{QStringLiteral("red car"), breadth, true})}, {});
        view.setQuery(std::move(predicates), std::move(connectors));
        return settle(view);
    };
    ASSERT_TRUE(lookAlike(SemanticBreadth::narrow));
    EXPECT_EQ(view.emptyStateText(), QStringLiteral("No photos match this description."));
    ASSERT_FALSE(view.emptyStateButton()->isHidden());

    // The click replaces the view's query and loads again, so the view must settle before the
    // query is read back.
    view.emptyStateButton()->click();
    ASSERT_TRUE(settle(view));
    // The view's predicates are turned back into segments, so the check sees the words and breadth
    // in the form they were given.
    const std::optional<FilterQuery> widened = filterSegments(view.loadQuery().first, view.loadQuery().second);
    ASSERT_TRUE(widened && widened->segments.size() == 1);
    const auto* looks = std::get_if<segment::LooksLike>(&widened->segments[0].kind);
    ASSERT_TRUE(looks);
    EXPECT_EQ(looks->breadth, SemanticBreadth::wide);
    EXPECT_EQ(looks->words, QStringLiteral("red car")) << "only the breadth changes";
    EXPECT_TRUE(view.emptyStateButton()->isHidden()) << "nothing wider to try";

    // A query with no look-alike segment that finds nothing gets the general text, and there is no
    // breadth to widen, so the button stays hidden.
    coreapi::QueryPredicate flag{.kind = "flag", .value = std::string("pick")};
    view.setQuery({flag}, {});
    ASSERT_TRUE(settle(view));
    EXPECT_EQ(view.emptyStateText(), QStringLiteral("No photos match this query."));
    EXPECT_TRUE(view.emptyStateButton()->isHidden());
}
