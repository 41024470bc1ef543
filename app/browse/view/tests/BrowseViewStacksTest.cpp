/*
 * Drives a BrowseView over photos that the fixture adds to a catalogue and checks how
 * similar-photo stacks behave in its rows, its context menu and its commands. Most tests follow
 * one path: add photos and stack them, load a page, find the stack's top photo through the view's
 * summaries, then expand, collapse or edit it and read the result back from the view or from the
 * core. Asynchronous calls are driven to their end with QCoro::waitFor, so each check sees a
 * finished load or command. Stub scorers, caches, copy routes and a chunk observer record what the
 * view asks for, in which order and in what sizes.
 */
#include "app/browse/view/BrowseView.h"

#include <algorithm>
#include <cstdio>
#include <deque>
#include <map>
#include <set>
#include <string>

#include <QMenu>

#include "app/browse/view/BrowseCommands.h"
#include "app/browse/view/BrowseContextMenu.h"
#include "app/browse/view/tests/BrowseViewFixture.h"
#include "app/collections/CatalogueCurationLease.h"
#include "app/gallery/menus/GalleryActionRoutes.h"
#include "app/gallery/search/SemanticSimilarMenuStateCache.h"
#include "app/infrastructure/widgets/FlagSymbol.h"

using namespace ovelmere;
using namespace ovelmere::testing;

// Follows one stack through collapsed, expanded and collapsed again, then through a rating edit
// that succeeds and one that the curation lease refuses.
TEST_F(BrowseViewFixture, AStackShowsCollapsedAndExpandsInPlace)
{
    // With ids[1] to ids[3] in one stack, the five photos make three rows: ids[0], the stack and
    // ids[4]. Expanding adds the two hidden members, which gives five.
    const std::vector<int64_t> ids = addPhotos(5);
    stackTogether({ids[1], ids[2], ids[3]});
    m_preferences->setBool("browseShowThumbnails", false);
    BrowseView view(*m_preferences);
    QCoro::waitFor(view.loadPage(1));
    ASSERT_EQ(view.images().size(), 3u) << "the stack shows as one row";
    // The summaries are keyed by the photo that stands for the stack, so its id is looked up by
    // the member count of 3 instead of assuming which member leads.
    const auto summary = std::find_if(view.stackSummaries().begin(), view.stackSummaries().end(),
                                      [](const auto& entry) { return entry.second.logicalCount == 3; });
    ASSERT_NE(summary, view.stackSummaries().end());
    const int64_t top = summary->first;

    QMenu* menu = buildBrowseContextMenu(view, {top}, &view);
    EXPECT_EQ(menuTitles(menu).first(), QStringLiteral("Expand Stack"));
    // The counts in these titles are of the ids given to the menu, not of the photos behind them:
    // one collapsed row gives (1) although the stack holds three.
    EXPECT_TRUE(menuTitles(menu).contains(QStringLiteral("Copy without duplicates (1)")));
    EXPECT_TRUE(menuTitles(menu).contains(QStringLiteral("Set Flag (1)")));
    for (QAction* action : menu->actions()) {
        if (action->text() != QStringLiteral("Set Flag (1)"))
            continue;
        // Each flag row carries its picture: outlined, filled, struck through.
        const QList<QAction*> rows = action->menu()->actions();
        // This must stop the test on a mismatch, because the loop below indexes both the rows and
        // the three symbols by position.
        ASSERT_EQ(rows.size(), 3);
        const FlagSymbol symbols[] = {FlagSymbol::outline, FlagSymbol::filled, FlagSymbol::slashed};
        // QIcon has no equality operator, so both icons are rendered at 32 by 32 and compared as
        // images.
        for (int row = 0; row < 3; ++row)
            EXPECT_EQ(rows[row]->icon().pixmap(32, 32).toImage(), flagSymbolIcon(symbols[row]).pixmap(32, 32).toImage())
                << rows[row]->text().toStdString();
    }
    delete menu;

    QCoro::waitFor(view.expandStack(top));
    EXPECT_EQ(view.displayedRecords().size(), 5u);
    EXPECT_EQ(view.tableModel()->rowCount(), 5);
    // A reload reads the expanded members again.
    QCoro::waitFor(coreapi::updateRatingForIds({ids[2]}, 2));
    // The rating was written straight to the core, behind the view's back, so ids[2] can show 2
    // only if the reload fetches the expanded members and not just the rows of the page.
    QCoro::waitFor(view.reloadCurrentPage());
    ASSERT_EQ(view.displayedRecords().size(), 5u);
    for (const coreapi::ImageRecord& record : view.displayedRecords()) {
        if (record.id == ids[2]) {
            EXPECT_EQ(record.rating.value_or(0), 2);
        }
    }
    // The group is dereferenced for the collapse below, so it has to be present; it also shows
    // that the expansion outlives the reload.
    ASSERT_TRUE(view.expandedGroupOf(ids[2]));
    menu = buildBrowseContextMenu(view, {ids[2]}, &view);
    EXPECT_EQ(menuTitles(menu).first(), QStringLiteral("Collapse Stack"));
    delete menu;
    view.collapseStack(*view.expandedGroupOf(ids[2]));
    EXPECT_EQ(view.tableModel()->rowCount(), 3);

    // A curation command acts on the whole stack and has reloaded the page by the time it ends (its
    // claim is held through the reload); the selection stays for the next edit.
    view.setSelectedIDs({top});
    // The stack is collapsed again, so the one id passed here is widened to all three members
    // before the rating is written.
    QCoro::waitFor(browsecommands::setRating(&view, 4, {top}));
    EXPECT_FALSE(view.isLoading());
    EXPECT_EQ(view.selectedIDs(), std::set<int64_t>{top});
    // A claim left behind would show up here as a count above zero.
    EXPECT_EQ(view.curationLease().activeClaimCount(), 0);
    for (const coreapi::ImageRecord& record : view.images()) {
        if (record.id == top) {
            EXPECT_EQ(record.rating, std::optional<uint8_t>(4)) << "the shown page was read after the edit";
        }
    }
    // Read from the core and not from the view, since the two hidden members have no row that
    // could show their rating.
    for (const coreapi::ImageRecord& record : QCoro::waitFor(coreapi::getImagesForIds({ids[1], ids[2], ids[3]})))
        EXPECT_EQ(record.rating, std::optional<uint8_t>(4)) << record.fileName;
    // The photo outside the stack guards against widening too far; an absent rating counts as 0.
    EXPECT_EQ(QCoro::waitFor(coreapi::getImagesForIds({ids[0]})).front().rating.value_or(0), 0);

    const CatalogueCurationLease::BackupRestoreState backup{.isBackingUp = true, .busyEpoch = 1};
    // The lease asks this callback for the backup state, and the answer is a backup in progress,
    // so the edit of ids[0] below must leave its rating alone.
    CatalogueCurationLease busy([&] { return backup; });
    view.setCurationLease(busy);
    AlertAnswerer answerer({});
    QCoro::waitFor(browsecommands::setRating(&view, 1, {ids[0]}));
    EXPECT_EQ(QCoro::waitFor(coreapi::getImagesForIds({ids[0]})).front().rating.value_or(0), 0)
        << "nothing changes while a backup holds the lease";
    menu = buildBrowseContextMenu(view, {ids[0]}, &view);
    for (QAction* action : menu->actions()) {
        // Matching on the prefix covers each menu entry that sets something, whatever count
        // follows in its title.
        if (action->text().startsWith(QStringLiteral("Set "))) {
            EXPECT_FALSE(action->isEnabled()) << action->text().toStdString();
        }
    }
    delete menu;
}

// Covers the order inside an expanded stack, when a command widens an id to its whole stack, and
// what a collapse does to the selection.
TEST_F(BrowseViewFixture, AnExpandedStackKeepsItsRankOrderAndCollapsingHandsItsSelectionToTheTopPhoto)
{
    const std::vector<int64_t> ids = addPhotos(5);
    // The second list gives the ranks of the same positions: ids[1] has rank 2, ids[2] rank 0 and
    // ids[3] rank 1. By rank the stack reads ids[2], ids[3], ids[1], which differs from both
    // oldest first and newest first, so a wrong order can't pass by chance.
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
        // A row without a count gives an invalid variant, which toUInt turns into 0, so rows
        // without a badge compare as 0.
        for (int row = 0; row < view.tableModel()->rowCount(); ++row)
            counts.push_back(view.tableModel()->index(row, 0).data(BrowseTableModel::stackCountRole).toUInt());
        return counts;
    };
    const std::vector<uint32_t> collapsed = badges();
    EXPECT_EQ(std::count(collapsed.begin(), collapsed.end(), 3u), 1) << "the collapsed stack has its badge";
    const auto widenedSet = [&](std::vector<int64_t> chosen) {
        // The result is compared as a set because only membership matters here; the later checks
        // compare vectors where the ids must come back as they were given.
        const std::vector<int64_t> widened = QCoro::waitFor(browsecommands::widenToWholeStacks(&view, std::move(chosen)));
        return std::set<int64_t>(widened.begin(), widened.end());
    };
    EXPECT_EQ(widenedSet({top, ids[0]}), (std::set<int64_t>{ids[0], ids[1], ids[2], ids[3]}))
        << "a collapsed top photo stands for its whole stack";

    // A setting that changes what the page shows while the members are read drops the expansion.
    QCoro::Task<void> expanding = view.expandStack(top);
    // A QCoro task starts running when it is called, so the members have already been asked for
    // when this changes the query. Their answer then belongs to the old query and must not be
    // shown.
    m_preferences->setBool("browseHideDuplicates", false);
    QCoro::waitFor(std::move(expanding));
    EXPECT_FALSE(view.expandedGroupOf(ids[1])) << "the members were read for another query";
    m_preferences->setBool("browseHideDuplicates", true);
    // The setting is back as it was, and its reload has to finish before the stack is expanded
    // again, or that expansion could be dropped in the same way.
    ASSERT_TRUE(settle(view));

    QCoro::waitFor(view.expandStack(top));
    std::vector<int64_t> shown;
    for (const coreapi::ImageRecord& record : view.displayedRecords())
        shown.push_back(record.id);
    // The stack stands where its collapsed row stood, between ids[4] and ids[0], and is filled
    // there by rank.
    EXPECT_EQ(shown, (std::vector<int64_t>{ids[4], ids[2], ids[3], ids[1], ids[0]})) << "newest first, members by rank";
    EXPECT_EQ(badges(), std::vector<uint32_t>(5, 0u)) << "an expanded stack shows no badge";
    // Widening depends on what is shown: while the stack was collapsed its top photo brought in
    // all the members, but now each member has a row and can be edited by itself.
    EXPECT_EQ(QCoro::waitFor(browsecommands::widenToWholeStacks(&view, {ids[3], ids[0]})),
              (std::vector<int64_t>{ids[3], ids[0]}))
        << "a shown member of an expanded stack stands for itself";

    // A sort orders the page's rows; the members stay together at their top photo's place, by rank.
    const auto rows = [&] {
        std::vector<int64_t> order;
        for (const coreapi::ImageRecord& record : view.tableModel()->records())
            order.push_back(record.id);
        return order;
    };
    QHeaderView* header = view.table()->horizontalHeader();
    // Three units are sorted here, not five rows: ids[0], the stack under its top photo and
    // ids[4]. Inside the stack rank still rules, so ids[1] comes after ids[3] although its name
    // sorts earlier.
    header->setSortIndicator(view.tableModel()->columnOf(BrowseTableColumn::Kind::fileName), Qt::AscendingOrder);
    const std::vector<int64_t> byName{ids[0], ids[2], ids[3], ids[1], ids[4]};
    EXPECT_EQ(rows(), byName) << "sorted by file name";
    // A load brings the records in the page's own order, so the chosen sort has to be applied to
    // them again.
    QCoro::waitFor(view.reloadCurrentPage());
    EXPECT_EQ(rows(), byName) << "and again after a load";

    m_preferences->setBool("browseCollapseSimilarPhotos", false);
    // The id is passed twice to show that the list comes back untouched, with its duplicate still
    // in it.
    EXPECT_EQ(QCoro::waitFor(browsecommands::widenToWholeStacks(&view, {top, top})), (std::vector<int64_t>{top, top}))
        << "without collapsed stacks nothing widens";
    m_preferences->setBool("browseCollapseSimilarPhotos", true);
    ASSERT_TRUE(settle(view));
    // The collapse below dereferences the expanded group, so the stack must be open again first.
    QCoro::waitFor(view.expandStack(top));

    // Collapsing with no member selected leaves the selection as it was, but it counts as a change.
    view.setSelectedIDs({ids[0]});
    // The epoch is read just before the collapse, so the difference of one belongs to that
    // collapse alone. It moves even though the set of selected ids stays equal, so an equal set
    // does not mean an equal epoch.
    int64_t epoch = view.selectionEpoch();
    view.collapseStack(*view.expandedGroupOf(ids[2]));
    EXPECT_EQ(view.selectedIDs(), (std::set<int64_t>{ids[0]}));
    EXPECT_EQ(view.selectionEpoch(), epoch + 1);

    // Selected members hand their selection to the stack's top photo.
    QCoro::waitFor(view.expandStack(top));
    // Two of the three chosen ids are members that lose their rows. They give way to one top
    // photo, so three selected ids become two, and the epoch moves once for the collapse, not once
    // for each member.
    view.setSelectedIDs({ids[0], ids[2], ids[3]});
    epoch = view.selectionEpoch();
    view.collapseStack(*view.expandedGroupOf(ids[2]));
    EXPECT_EQ(view.selectedIDs(), (std::set<int64_t>{ids[0], top}));
    EXPECT_EQ(view.selectionEpoch(), epoch + 1);
    ASSERT_TRUE(view.table()->selectionModel());
    // The view's set of ids and the table's own selection are separate state, and a collapse has
    // to keep them in step.
    EXPECT_EQ(view.table()->selectionModel()->selectedRows().size(), 2) << "the table shows the selection";
}

// A load asks about the page's photos in page order, then about the members of each expanded stack,
// stack by stack, also of a stack whose top photo is on another page; so do its match scores.
TEST_F(BrowseViewFixture, ALoadAsksAboutThePageThenTheMembersOfEachExpandedStack)
{
    const std::vector<int64_t> ids = addPhotos(7);
    // Newest first, the seven photos make five rows: ids[6], the stack of ids[4] and ids[5],
    // ids[3], the stack of ids[1] and ids[2], and ids[0]. With three rows to a page, the first
    // three are on page 1 and the last two on page 2.
    stacksTogether({{ids[1], ids[2]}, {ids[4], ids[5]}});
    m_preferences->setBool("browseShowThumbnails", false);
    m_preferences->setInteger("browseRecordsPerPage", 3);  // rows: ids[6], one of each stack, ids[3] and ids[0]
    // Declared before the view because the scorer given to the view keeps a reference to it.
    std::vector<std::vector<int64_t>> scored;
    BrowseView view(*m_preferences);
    view.setMatchScorer([&scored](coreapi::QueryPredicate, std::vector<int64_t> asked)
                            -> QCoro::Task<coreapi::SemanticMatchScoresResult> {
        // Each call adds one list, so both the order of the ids and the number of requests can be
        // checked. The scores returned are empty, as only the question matters.
        scored.push_back(std::move(asked));
        co_return coreapi::SemanticMatchScoresResult{};
    });
    SemanticSimilarMenuStateCache states(
        [](std::vector<int64_t>) -> QCoro::Task<coreapi::SemanticVectorPresenceResult> {
            // The stub answers for a store that is there and holds something, without touching a
            // real one.
            co_return coreapi::SemanticVectorPresenceResult{.storeOk = true, .storeCount = 1};
        });
    view.setSimilarMenuStates(states);
    queryLookingLikeABeach(view);
    ASSERT_TRUE(settle(view));
    // Loads a page and expands the stack of two found on it. The assertion in here ends only the
    // lambda when it fails, not the test.
    const auto expandOnPage = [&](int64_t page, int64_t member) {
        QCoro::waitFor(view.loadPage(page));
        for (const auto& [top, summary] : view.stackSummaries())
            if (summary.logicalCount == 2)
                QCoro::waitFor(view.expandStack(top));
        ASSERT_TRUE(view.expandedGroupOf(member)) << "page " << page;
    };
    expandOnPage(2, ids[1]);  // group 7, whose top photo is on page 2
    // Page 1 is visited last so that it is the current page while the other open stack has its top
    // photo on page 2.
    expandOnPage(1, ids[4]);  // group 8
    const std::vector<coreapi::ImageRecord> page = view.images();
    ASSERT_EQ(page.size(), 3u);

    // The loads that led up to this point were scored too; clearing the list leaves just the
    // reload below.
    scored.clear();
    QCoro::waitFor(view.reloadCurrentPage());
    std::vector<int64_t> interest;
    for (const coreapi::ImageRecord& record : page)
        interest.push_back(record.id);
    // The list has seven entries but six different ids, because the top photo of the stack on page
    // 1 is both a row of the page and a member of its stack. The scorer is given all seven, while
    // the cache keeps each id once.
    interest.insert(interest.end(), {ids[1], ids[2], ids[4], ids[5]});
    ASSERT_EQ(scored.size(), 1u);
    EXPECT_EQ(scored.front(), interest) << "the scores are read for the page, then group 7, then group 8";
    std::vector<int64_t> unique;
    for (const int64_t id : interest)
        if (std::find(unique.begin(), unique.end(), id) == unique.end())
            unique.push_back(id);
    // The photos asked about last are held last, in the order they were asked about.
    const std::deque<int64_t>& held = states.held();
    // Guards the iterator arithmetic below, which would step before the start of a shorter deque.
    ASSERT_GE(held.size(), unique.size());
    EXPECT_EQ(std::vector<int64_t>(held.end() - static_cast<std::ptrdiff_t>(unique.size()), held.end()), unique)
        << "the states are asked for in the same order, each photo once";
}

// Checks that the order on the page decides which photo leads a new stack, not the order in which
// the ids reach the command.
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
    // Takes the first of the two in the view's own order. Newest first that is ids[2], while the
    // list passed to the command begins with ids[0], so a command that took its first argument as
    // the top would fail below.
    for (const coreapi::ImageRecord& record : view.images())
        if (record.id == ids[0] || record.id == ids[2]) {
            shownFirst = record.id;
            break;
        }
    view.setSelectedIDs({ids[0], ids[2]});
    QCoro::waitFor(browsecommands::createStack(&view, {ids[0], ids[2]}));
    // The command leaves nothing selected, unlike a rating, which keeps the selection for the next
    // edit.
    EXPECT_TRUE(view.selectedIDs().empty());
    // Four rows lose two and gain one.
    EXPECT_EQ(view.images().size(), 3u) << "the stack shows as one row";
    const auto stack = std::find_if(view.stackSummaries().begin(), view.stackSummaries().end(),
                                    [](const auto& entry) { return entry.second.logicalCount == 2; });
    ASSERT_NE(stack, view.stackSummaries().end());
    // A stack made by this command carries the id of its top photo as its group id.
    EXPECT_EQ(stack->second.groupId, shownFirst) << "the photo shown first leads the stack";
    EXPECT_EQ(view.curationLease().activeClaimCount(), 0);
}

// The whole query of a large library, acted on: no core request carries more than 5000 ids, and
// the stack member and RAW partner brought in by later requests are acted on as by one request.
TEST_F(BrowseViewFixture, CommandsOnMoreThanFiveThousandPhotosReachTheCoreInChunks)
{
    // Metadata only: nothing here reads a file. IMG_10001's RAW partner is found by the last
    // request; IMG_00001 hides in the stack of IMG_06000, found by the second.
    std::vector<coreapi::ImageMetadata> metadata;
    // Numbers 0 to 10001 become JPEGs and 10002 becomes IMG_10001.nef, which shares its base name
    // with the last JPEG. That makes 10003 photos in all.
    for (int number = 0; number <= 10002; ++number) {
        char name[32];
        std::snprintf(name, sizeof name, "IMG_%05d.%s", number == 10002 ? 10001 : number, number == 10002 ? "nef" : "jpg");
        coreapi::ImageMetadata photo;
        photo.filePath = (rollFolder() / name).string();
        photo.fileName = name;
        photo.fileExtension = number == 10002 ? "nef" : "jpg";
        photo.fileSize = 1000 + number;
        photo.createdTimestamp = 1700000000;
        photo.modifiedTimestamp = 1700000000;
        metadata.push_back(photo);
    }
    const std::vector<int64_t> all = QCoro::waitFor(coreapi::ingestMetadataWithResult(std::move(metadata))).imageIds;
    ASSERT_EQ(all.size(), 10003u);
    // This relies on the ids coming back in the order of the metadata, so that all[6000] is
    // IMG_06000 and all[1] is IMG_00001.
    stackTogether({all[6000], all[1]});
    m_preferences->setBool("browseShowThumbnails", false);
    BrowseView view(*m_preferences);
    QCoro::waitFor(view.loadPage(1));
    QCoro::waitFor(view.selectWholeQuery());
    const std::vector<int64_t> chosen(view.selectedIDs().begin(), view.selectedIDs().end());
    // 10003 less the stacked IMG_00001 and the RAW partner leaves 10001, one more than two full
    // chunks, so a third request is needed.
    ASSERT_EQ(chosen.size(), 10001u) << "neither the stack's member nor the RAW is shown";
    // Keeps the number of ids in each request under the operation's name, in the order made.
    // Looking up an operation that was never requested gives an empty list, which fails the
    // comparison instead of throwing.
    std::map<std::string, std::vector<size_t>> requests;
    view.setChunkObserver([&](const char* operation, size_t ids) { requests[operation].push_back(ids); });
    const std::set<int64_t> everyPhoto(all.begin(), all.end());

    QCoro::waitFor(browsecommands::setFlag(&view, "pick", chosen));
    EXPECT_EQ(requests["similar_photo_stack_members_for_ids"], (std::vector<size_t>{5000, 5000, 1}));
    // The widened list feeds this second step: 10001 chosen ids and IMG_00001 make 10002. The RAW
    // partner that this step finds brings the total to 10003.
    EXPECT_EQ(requests["expand_collapse_group_ids"], (std::vector<size_t>{5000, 5000, 2})) << "with the stack's member";
    std::set<int64_t> picked;
    for (const coreapi::ImageRecord& record : QCoro::waitFor(coreapi::getImagesForIds(all)))
        if (record.flag == "pick")
            picked.insert(record.id);
    // Equality with the full set shows that the two photos without a row were flagged as well.
    EXPECT_EQ(picked, everyPhoto);

    requests.clear();
    std::vector<GalleryCopyRequest> copies;
    GalleryActionRoutes routes;
    routes.defaultDestination = [&] { return std::optional(m_folders.root() / "out"); };
    // Stands in for the real copy: it keeps the request and touches no file, so the records that
    // would be copied can be counted.
    routes.copy = [&](GalleryCopyRequest request) -> QCoro::Task<void> {
        copies.push_back(std::move(request));
        co_return;
    };
    view.setActionRoutes(&routes);
    QCoro::waitFor(browsecommands::copySelection(&view, chosen, {.wholeStacks = true, .toDefaultDestination = true}));
    EXPECT_EQ(requests["similar_photo_stack_members_for_ids"], (std::vector<size_t>{5000, 5000, 1}));
    EXPECT_EQ(requests["expand_collapse_group_ids"], (std::vector<size_t>{5000, 5000, 2}));
    // The records are read only after both widening steps, so this counts all 10003 ids.
    EXPECT_EQ(requests["get_images_for_ids"], (std::vector<size_t>{5000, 5000, 3}));
    ASSERT_EQ(copies.size(), 1u);
    std::set<int64_t> copied;
    for (const coreapi::ImageRecord& record : copies[0].records)
        copied.insert(record.id);
    EXPECT_EQ(copied, everyPhoto);
    // The set above would hide a photo that was listed twice; the plain count does not.
    EXPECT_EQ(copies[0].records.size(), everyPhoto.size()) << "each photo once";

    requests.clear();
    QCoro::waitFor(browsecommands::createStack(&view, std::set<int64_t>(chosen.begin(), chosen.end())));
    EXPECT_EQ(requests["similar_photo_stack_members_for_ids"], (std::vector<size_t>{5000, 5000, 1}));
    EXPECT_EQ(requests["expand_collapse_group_ids"], (std::vector<size_t>{5000, 5000, 2}));
    // One row is left only if the old stack's member and the RAW partner joined as well; a photo
    // left out would count as a row of its own.
    EXPECT_EQ(view.totalCount(), 1u) << "every photo went into the one stack";
    EXPECT_EQ(view.curationLease().activeClaimCount(), 0);

    // The resized export reads the records of its selection in chunks too.
    requests.clear();
    const std::vector<coreapi::ImageRecord> stills =
        QCoro::waitFor(browsecommands::stillRecordsForResizedExport(&view, chosen));
    // Here the chosen ids are read as they are, 10001 of them, without the stack member or the RAW
    // partner that a copy of whole stacks adds.
    EXPECT_EQ(requests["get_images_for_ids"], (std::vector<size_t>{5000, 5000, 1}));
    EXPECT_FALSE(stills.empty());
}
