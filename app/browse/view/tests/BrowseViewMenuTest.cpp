/*
 * Drives a BrowseView over a small catalogue and checks what its context menu, its commands and
 * its keyword and collection stores do. A test adds photos, sets preferences, builds the view and,
 * where a command would reach an application service, installs lambdas in a GalleryActionRoutes
 * that record what they are handed. The view keeps a pointer to those routes, and the lambdas
 * capture locals by reference, so changing a local changes the next answer. Commands awaited with
 * QCoro::waitFor are over when the call returns; triggered menu items may finish later, so their
 * effects are awaited with waitUntil. Menus are built again after a state change.
 */
#include "app/browse/view/BrowseView.h"

#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include <QApplication>
#include <QMenu>

#include "app/browse/view/BrowseCommands.h"
#include "app/browse/view/BrowseContextMenu.h"
#include "app/browse/view/tests/BrowseViewFixture.h"
#include "app/cloud/testing/CloudPlaceholderFiles.h"
#include "app/collections/CatalogueCurationLease.h"
#include "app/collections/CollectionStore.h"
#include "app/collections/KeywordRemoveSheet.h"
#include "app/collections/KeywordStore.h"
#include "app/gallery/menus/GalleryActionRoutes.h"
#include "app/query/FilterSegmentReader.h"

using namespace ovelmere;
using namespace ovelmere::testing;

namespace {

// Compares the whole title, count suffix included, so a wrong count such as "(3)" for "(2)" shows
// up as a missing item. It looks at the menu's own actions and does not descend into submenus. The
// first match wins, and nullptr means there is none, which is why the result is usually asserted
// before it is used.
QAction* menuItem(QMenu* menu, const QString& title)
{
    for (QAction* action : menu->actions())
        if (action->text() == title)
            return action;
    return nullptr;
}

// An export task with nothing to wait for. The co_return is what makes the function a coroutine;
// the resized route below returns this task from an ordinary lambda, so the lambda has recorded
// its arguments before any task is awaited.
QCoro::Task<void> exportedAtOnce()
{
    co_return;
}

}  // namespace

// Five photos, three of them in one stack, give a selection whose two counts differ: the stack's
// top and one loose photo are 2 chosen photos, but 4 once the stack is opened up. The numbers in
// the titles and in the recorded requests tell which of the two a command used.
TEST_F(BrowseViewFixture, TheMenuHandsCopiesAndPassesToTheApplicationsServices)
{
    const std::vector<int64_t> ids = addPhotos(5);
    // Ranks 0, 1 and 2 in group 7, with ids[1] as the representative. ids[0] and ids[4] stay
    // outside the stack.
    stackTogether({ids[1], ids[2], ids[3]});
    m_preferences->setBool("browseShowThumbnails", false);
    BrowseView view(*m_preferences);
    QCoro::waitFor(view.loadPage(1));
    // Finds the stack by its count of 3 and takes the top photo from the summary's key, so the
    // test does not depend on which member the view chose to show.
    const auto summary = std::find_if(view.stackSummaries().begin(), view.stackSummaries().end(),
                                      [](const auto& entry) { return entry.second.logicalCount == 3; });
    ASSERT_NE(summary, view.stackSummaries().end());
    const int64_t top = summary->first;

    const std::filesystem::path chosen = m_folders.root() / "chosen";
    // Optional because it is reset further down, to act as a folder that cannot be resolved while
    // its display path is still known.
    std::optional<std::filesystem::path> remembered = m_folders.root() / "remembered";
    std::vector<GalleryCopyRequest> copies;
    std::vector<GallerySelectionScope> culled;
    bool analyzing = false;
    GalleryActionRoutes routes;
    routes.chooseFolder = [&](QWidget*, QString, QString, std::optional<std::filesystem::path> start) {
        EXPECT_EQ(start, remembered) << "the chooser opens in the default destination";
        return std::optional(chosen);
    };
    // Counts how often the folder itself is resolved, as opposed to its display path being read.
    // Building a menu must leave it unchanged.
    int resolves = 0;
    routes.defaultDestination = [&] {
        ++resolves;
        return remembered;
    };
    // A copy of the text, so resetting `remembered` later does not empty it; the two can then be
    // varied apart.
    QString displayPath = QString::fromStdString(remembered->string());
    routes.defaultDestinationDisplayPath = [&] { return displayPath; };
    std::vector<bool> preparing;
    routes.copyPreparing = [&](bool on) { preparing.push_back(on); };
    // Stands in for the copy service. It expects exactly one `true` so far, which is why the test
    // clears `preparing` between runs, and it skips that check once the hook has been taken away.
    routes.copy = [&](GalleryCopyRequest request) -> QCoro::Task<void> {
        if (routes.copyPreparing) {
            EXPECT_EQ(preparing, std::vector<bool>{true}) << "the copy is preparing while it gathers its photos";
        }
        copies.push_back(std::move(request));
        co_return;
    };
    routes.startCulling = [&](GallerySelectionScope scope) { culled.push_back(std::move(scope)); };
    // Reads the local at call time, so setting `analyzing` affects a menu built afterwards without
    // installing the routes again.
    routes.cullingIsAnalyzing = [&] { return analyzing; };
    view.setActionRoutes(&routes);

    EXPECT_FALSE(view.copyAllCount({ids[0]})) << "no collapsed stack among the ids";
    // Three photos in the stack under `top` plus the loose ids[0] make 4. Above, the loose photo
    // alone gives no count at all, not a count of 1.
    EXPECT_EQ(view.copyAllCount({top, ids[0]}), 4);
    // The "Copy All" titles carry the widened count of 4, the other titles the 2 chosen photos.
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
    // The trigger only starts the command, so the request has to be waited for before copies[0] is
    // read.
    ASSERT_TRUE(waitUntil([&] { return copies.size() == 1; }));
    EXPECT_TRUE(waitUntil([&] { return preparing == std::vector<bool>{true, false}; }))
        << "and no longer once the run is handed over";
    // The route expects a lone `true` when the next copy reaches it; the entries of this run would
    // make that check fail.
    preparing.clear();
    EXPECT_EQ(copies[0].records.size(), 2u) << "the top photo only";
    EXPECT_TRUE(copies[0].withDuplicates);
    EXPECT_TRUE(copies[0].copyAndImport);
    EXPECT_EQ(copies[0].destination, chosen);
    // mayStart and organizeByDate are functions carried by the request, not values fixed when the
    // menu item ran. Each is tested for being set before it is called, since calling an empty
    // std::function throws.
    ASSERT_TRUE(copies[0].mayStart) << "Copy and Import tests the lease once the route has planned";
    EXPECT_TRUE(copies[0].mayStart()) << "no backup or restore runs";
    ASSERT_TRUE(copies[0].organizeByDate) << "read as the route plans";
    // The request has already been handed over here, so a true answer shows that the preference is
    // read on the call. Setting it back and asking again rules out an answer kept from the first
    // call.
    m_preferences->setBool("copyOrganizeByDate", true);
    EXPECT_TRUE(copies[0].organizeByDate()) << "a change made meanwhile is the one the plan uses";
    m_preferences->setBool("copyOrganizeByDate", false);
    EXPECT_FALSE(copies[0].organizeByDate());
    menuItem(menu, QStringLiteral("Copy All (4)"))->trigger();
    ASSERT_TRUE(waitUntil([&] { return copies.size() == 2; }));
    preparing.clear();
    EXPECT_EQ(copies[1].records.size(), 4u) << "every photo of the stack";
    EXPECT_FALSE(copies[1].withDuplicates);
    EXPECT_FALSE(copies[1].copyAndImport);
    EXPECT_FALSE(copies[1].mayStart) << "a plain copy has no lease test";
    menuItem(menu, QStringLiteral("Copy to Default Destination (2)"))->trigger();
    ASSERT_TRUE(waitUntil([&] { return copies.size() == 3; }));
    // The chooser would have returned `chosen`, so this destination shows that the item went
    // straight to the remembered folder.
    EXPECT_EQ(copies[2].destination, *remembered);
    // From here on there is no preparing hook. The later copies therefore also show that the
    // command runs without one, and the copy route leaves out its check of `preparing`.
    routes.copyPreparing = {};

    // Culling scopes the whole stacks, and its item follows the service's state.
    menuItem(menu, QStringLiteral("Intelligent Culling for Selection\u2026 (2)"))->trigger();
    ASSERT_TRUE(waitUntil([&] { return culled.size() == 1; }));
    // The title says 2, yet the scope must hold ids[0] and the three stacked photos. The list is
    // sorted because the vectors are compared element by element.
    std::vector<int64_t> stacked{ids[0], ids[1], ids[2], ids[3]};
    std::sort(stacked.begin(), stacked.end());
    EXPECT_EQ(culled[0].ids, stacked);
    delete menu;

    // A fresh menu is built for the new state. One flag disables both culling and film negative
    // detection, and both items stay in the menu.
    analyzing = true;
    menu = buildBrowseContextMenu(view, {top, ids[0]}, &view);
    EXPECT_FALSE(menuItem(menu, QStringLiteral("Intelligent Culling for Selection\u2026 (2)"))->isEnabled());
    EXPECT_FALSE(menuItem(menu, QStringLiteral("Detect Film Negatives in Selection\u2026 (2)"))->isEnabled());
    delete menu;

    // "Copy to Default Destination" follows the remembered folder's display path: one out of reach
    // right now (its drive not mounted) still offers it, and building the menu resolves nothing.
    remembered.reset();
    struct DestinationCase { const char* displayPath; bool enabled; };
    // With no folder to resolve in either case, only the display path differs: a non-empty one
    // enables the item, an empty one leaves it in place but disabled.
    const DestinationCase destinationCases[] = {{"/media/someone/Card/Exports", true}, {"", false}};
    for (const DestinationCase& c : destinationCases) {
        SCOPED_TRACE(c.displayPath);
        displayPath = QString::fromUtf8(c.displayPath);
        // The copies triggered above may have resolved the folder, so the count starts afresh for
        // each case.
        resolves = 0;
        std::unique_ptr<QMenu> built(buildBrowseContextMenu(view, {top, ids[0]}, &view));
        QAction* item = menuItem(built.get(), QStringLiteral("Copy to Default Destination (2)"));
        ASSERT_TRUE(item);
        EXPECT_EQ(item->isEnabled(), c.enabled);
        EXPECT_EQ(resolves, 0);
    }

    // While a backup runs, Copy and Import's lease test refuses it once the route has asked its
    // download questions, planned and left its skip note.
    const CatalogueCurationLease::BackupRestoreState backup{.isBackingUp = true, .busyEpoch = 1};
    // This lease asks the callback for the state and is told each time that a backup is running.
    CatalogueCurationLease busy([&] { return backup; });
    view.setCurationLease(busy);
    AlertAnswerer answerer({});
    // The command does not stop early: its request still arrives as the fourth copy, and the
    // refusal is the false that mayStart returns.
    QCoro::waitFor(browsecommands::copySelection(&view, {ids[0]}, {.andImport = true}));
    ASSERT_EQ(copies.size(), 4u);
    ASSERT_TRUE(copies[3].mayStart);
    EXPECT_FALSE(copies[3].mayStart());
    QCoro::waitFor(browsecommands::copySelection(&view, {ids[0]}, {}));
    ASSERT_EQ(copies.size(), 5u);
    EXPECT_FALSE(copies[4].mayStart) << "a plain copy is not refused";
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
    // What the save panel answers. The lambda returns its current value, so resetting it makes the
    // next panel act as cancelled.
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
    // Records the run and packs nothing, keeping only the number of records, the target and the
    // skipped count.
    routes.zip = [&](std::vector<coreapi::ImageRecord> records, std::filesystem::path to, std::function<bool()>,
                     int rawOnlySkipped) -> QCoro::Task<void> {
        handed.push_back({records.size(), to, rawOnlySkipped});
        co_return;
    };
    view.setActionRoutes(&routes);

    // The id belongs to none of the three photos added, so no records are found and the command
    // ends before the chooser is called.
    QCoro::waitFor(browsecommands::zipSelection(&view, {987654321}, false, false));
    EXPECT_TRUE(suggested.empty()) << "no photo to pack: no save panel";
    // The last argument asks for JPEGs only. Both photos have one, so both records are handed on
    // and the skipped count is 0.
    QCoro::waitFor(browsecommands::zipSelection(&view, {ids[0], ids[1]}, false, true));
    ASSERT_EQ(suggested, std::vector<QString>{QStringLiteral("Ovelmere Export.zip")});
    ASSERT_EQ(handed.size(), 1u);
    EXPECT_EQ(handed[0].records, 2u);
    EXPECT_EQ(handed[0].archive, archive);
    EXPECT_EQ(handed[0].rawOnlySkipped, 0);
    answer.reset();
    QCoro::waitFor(browsecommands::zipSelection(&view, {ids[2]}, false, false));
    // Still the one run from before: the panel was asked about ids[2], but without an answer the
    // route is not called.
    EXPECT_EQ(handed.size(), 1u) << "a cancelled save panel packs nothing";
    // The route above only records, so a file here would mean that the command had written an
    // archive by itself.
    EXPECT_FALSE(std::filesystem::exists(archive));

    // Revealing goes through the files the application hands out (a photo library's copies).
    std::vector<std::string> preparedFor;
    // Notes each file name it is asked for, which shows that revealing takes its files from this
    // route. The single entry expected below stands for ids[1].
    routes.editableFiles = [&](std::vector<coreapi::ImageRecord> records) -> QCoro::Task<std::vector<std::string>> {
        for (const coreapi::ImageRecord& record : records)
            preparedFor.push_back(record.fileName);
        co_return std::vector<std::string>{};  // every copy failed: nothing to show
    };
    QCoro::waitFor(browsecommands::revealSelection(&view, {ids[1]}));
    EXPECT_EQ(preparedFor.size(), 1u);
}

// "JPEG only" keeps each photo's JPEG or HEIF file and counts the photos that have none: with pairs
// shown as one a RAW beside its JPEG is half of one photo, shown apart it is a photo of its own.
TEST_F(BrowseViewFixture, JpegOnlyZipsTakeEachPhotosJpegAndCountThePhotosWithout)
{
    // The photo's file is IMG_00000.jpg. The RAW of the same base name added below becomes its
    // other half, while Lone.nef has no partner.
    const int64_t jpeg = addPhotos(1)[0];
    std::vector<coreapi::ImageMetadata> raws;
    // Only catalogue entries are made; no .nef file is written. That is enough here, because the
    // zip route reads names and opens nothing.
    for (const std::string name : {"IMG_00000.nef", "Lone.nef"}) {
        coreapi::ImageMetadata raw;
        raw.filePath = (rollFolder() / name).string();
        raw.fileName = name;
        raw.fileExtension = "nef";
        raw.fileSize = 1000;
        raw.createdTimestamp = raw.modifiedTimestamp = 1700000000;
        raws.push_back(raw);
    }
    const coreapi::IngestMetadataResult ingested = QCoro::waitFor(coreapi::ingestMetadataWithResult(std::move(raws)));
    ASSERT_EQ(ingested.imageIds.size(), 2u);
    // Relies on the ids coming back in the order the entries were passed in: first the paired RAW,
    // then the lone one.
    const int64_t pairedRaw = ingested.imageIds[0], loneRaw = ingested.imageIds[1];

    m_preferences->setBool("browseShowThumbnails", false);
    BrowseView view(*m_preferences);
    std::vector<std::pair<std::vector<std::string>, int>> handed;
    GalleryActionRoutes routes;
    routes.chooseArchive = [&](QWidget*, QString) { return std::optional(m_folders.root() / "Photos.zip"); };
    routes.zip = [&](std::vector<coreapi::ImageRecord> records, std::filesystem::path, std::function<bool()>,
                     int rawOnlySkipped) -> QCoro::Task<void> {
        std::vector<std::string> names;
        for (const coreapi::ImageRecord& record : records)
            names.push_back(record.fileName);
        handed.emplace_back(std::move(names), rawOnlySkipped);
        co_return;
    };
    view.setActionRoutes(&routes);

    // The same three ids are zipped both ways. As pairs they are two photos: the pair gives its
    // JPEG and Lone.nef is skipped, so the count is 1. Apart they are three: the JPEG is kept and
    // both RAWs are skipped, so the count is 2.
    for (const bool pairsAsOne : {true, false}) {
        m_preferences->setBool("showRawJpegPairsAsOne", pairsAsOne);
        // Each pass must hand over exactly one run, so the record of the previous pass is dropped
        // first.
        handed.clear();
        QCoro::waitFor(browsecommands::zipSelection(&view, {pairedRaw, jpeg, loneRaw}, false, true));
        ASSERT_EQ(handed.size(), 1u) << pairsAsOne;
        EXPECT_EQ(handed[0].first, std::vector<std::string>{"IMG_00000.jpg"}) << pairsAsOne;
        EXPECT_EQ(handed[0].second, pairsAsOne ? 1 : 2) << pairsAsOne;
    }
    handed.clear();
    // Filtering leaves no file at all, and the zip route is then not called, not even with an
    // empty list and a skipped count of 1.
    QCoro::waitFor(browsecommands::zipSelection(&view, {loneRaw}, false, true));
    EXPECT_TRUE(handed.empty()) << "nothing left to pack: no archive is asked for";
}

// The target folder already holds a file with the first photo's name. Both photos must still be
// copied, the first under a new name, and neither may count as failed.
TEST_F(BrowseViewFixture, CopyingPhotosNeverReplacesAFile)
{
    const std::vector<int64_t> ids = addPhotos(2);
    const std::filesystem::path folder = m_folders.root() / "copies";
    std::filesystem::create_directories(folder);
    // The file in the way is a copy of the very photo to be copied, so equal content does not let
    // the command skip the photo or count it as done.
    std::filesystem::copy_file(rollFolder() / "IMG_00000.jpg", folder / "IMG_00000.jpg");
    m_preferences->setBool("browseShowThumbnails", false);
    BrowseView view(*m_preferences);
    const auto [copied, failed] = QCoro::waitFor(browsecommands::copyToFolder(&view, ids, folder, false, false));
    EXPECT_EQ(copied, 2);
    EXPECT_EQ(failed, 0);
    // The planner numbers past the name already taken.
    EXPECT_TRUE(std::filesystem::exists(folder / "01_version_IMG_00000.jpg"));
    // The second photo meets no file of its name and keeps it; the prefix is given only where a
    // name is taken.
    EXPECT_TRUE(std::filesystem::exists(folder / "IMG_00001.jpg"));
}

// Follows one keyword from the query through the menu title and the confirmation to the catalogue.
// Cancelling must change nothing. Confirming must take the keyword and what lies beneath it from
// the chosen photo, but not a keyword that merely begins with the same letters.
TEST_F(BrowseViewFixture, KeywordsOfTheQueryCanBeRemovedFromTheSelectionAfterAConfirmation)
{
    const std::vector<int64_t> ids = addPhotos(3);
    // Each photo ends up with three keywords: Places, France beneath it, and Placesville. The last
    // would be lost too if removal went by the start of the text.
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
    // Differs from the first predicate only by a trailing space. The sheet must list both, so
    // values are neither trimmed nor merged when they are gathered.
    coreapi::QueryPredicate spaced = places;
    spaced.value = "Places ";
    std::vector<FilterSegment> segments;
    for (const coreapi::QueryPredicate& predicate : {places, spaced})
        segments.push_back(FilterSegment::make(*segmentKind(predicate)));
    EXPECT_EQ(KeywordRemoveSheet::queryKeywords(segments), (std::vector<std::string>{"Places", "Places "}))
        << "as the query holds them, each once";
    view.setQuery({places}, {});
    ASSERT_TRUE(waitUntil([&] { return !view.isLoading(); }));
    ASSERT_EQ(view.images().size(), 3u);
    EXPECT_EQ(view.queryKeywordLabels(), std::vector<std::string>{"Places"});

    QMenu* menu = buildBrowseContextMenu(view, {ids[0]}, &view);
    EXPECT_TRUE(menuTitles(menu).contains(QStringLiteral("Remove Keyword \"Places\" (1)")));
    delete menu;

    {
        // The block ends this answerer's life before the one that presses "Remove" is made, so the
        // two do not overlap.
        ovelmere::testing::AlertAnswerer alerts({QStringLiteral("Cancel")});
        EXPECT_FALSE(view.removeKeywords({"Places"}, {ids[0]}));
        ASSERT_EQ(alerts.seen().size(), 1u);
        EXPECT_TRUE(alerts.seen()[0].title.startsWith(QStringLiteral("Remove keyword ")));
        EXPECT_EQ(alerts.seen()[0].buttons, (QStringList{"Cancel", "Remove"}));
    }
    ovelmere::testing::AlertAnswerer alerts({QStringLiteral("Remove")});
    // True means that the removal was confirmed, not that it is done; the catalogue change and the
    // reload are waited for next.
    EXPECT_TRUE(view.removeKeywords({"Places"}, {ids[0]}));
    ASSERT_TRUE(waitUntil([&] { return !view.isLoading() && view.images().size() == 2; }))
        << "the photo no longer matches the query and leaves the view";
    std::vector<std::string> left;
    for (const coreapi::KeywordRow& row : QCoro::waitFor(coreapi::keywordsForImage(ids[0])))
        left.push_back(row.label);
    // France went along with its parent Places, and Placesville stayed.
    EXPECT_EQ(left, std::vector<std::string>{"Placesville"});
    EXPECT_EQ(QCoro::waitFor(coreapi::keywordsForImage(ids[1])).size(), 3u) << "other photos keep theirs";
}

// With two keywords in the query, the menu opens a sheet to pick from instead of naming one
// keyword. The test picks one, confirms and checks that the other remains, as does the parent of
// the removed one.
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
    // The stored keyword is "Rome" without the spaces. As the two predicates are or'd, both photos
    // match through Paris whatever becomes of the spaces.
    coreapi::QueryPredicate rome{.kind = "keyword_has", .value = " Rome "};
    view.setQuery({paris, rome}, {coreapi::Connector::or_});
    ASSERT_TRUE(waitUntil([&] { return !view.isLoading() && view.images().size() == 2; }));

    QMenu* menu = buildBrowseContextMenu(view, {ids[0]}, &view);
    QAction* remove = menuItem(menu, QStringLiteral("Remove Keywords\u2026 (1)"));
    ASSERT_TRUE(remove);
    remove->trigger();
    // The menu is gone before the sheet is looked for, so the sheet has to live on without it.
    delete menu;
    KeywordRemoveSheet* sheet = nullptr;
    // The menu item returns no pointer to the sheet, so it is found among the top-level windows.
    // Hidden ones are passed over, and the sheet must be visible as soon as the trigger returns.
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* found = qobject_cast<KeywordRemoveSheet*>(widget); found && found->isVisible())
            sheet = found;
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheet->remaining(), (std::vector<std::string>{"Paris", " Rome "})) << "the query's values as written";
    // Nothing was selected in the sheet beforehand, and the first remaining keyword, Paris, is the
    // one taken, as the alert's title shows below.
    sheet->addPicked();
    // Has to exist before the click, because the click raises the confirmation.
    ovelmere::testing::AlertAnswerer alerts({QStringLiteral("Remove")});
    sheet->removeButton()->click();
    // The store is new, so a token of 1 marks the end of its first change. The click itself does
    // not wait for the removal.
    ASSERT_TRUE(waitUntil([&] { return keywords.changeToken() == 1; }));
    std::vector<std::string> left;
    // Rows with hiddenAt set are passed over, so only keywords still showing on the photo are
    // compared. Places must be among them: removing Paris leaves its parent.
    for (const coreapi::KeywordRow& row : QCoro::waitFor(coreapi::keywordsForImage(ids[0])))
        if (!row.hiddenAt)
            left.push_back(row.label);
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"Places", "Rome"})) << "only the picked keyword went";
    ASSERT_EQ(alerts.seen().size(), 1u);
    EXPECT_EQ(alerts.seen()[0].title, QStringLiteral("Remove keyword \"Paris\" from 1 photo?"));
}

// Checks that the menu opens both stores' sheets for the chosen photos, and that leaving a
// collection updates the store first and then the filtered page.
TEST_F(BrowseViewFixture, TheMenuPresentsTheCollectionAndKeywordSheetsAndLeavesTheChosenCollections)
{
    const std::vector<int64_t> ids = addPhotos(3);
    m_preferences->setBool("browseShowThumbnails", false);
    BrowseView view(*m_preferences);
    CollectionStore collections(view.curationLease());
    KeywordStore keywords(view.curationLease());
    view.setCollectionStore(collections);
    view.setKeywordStore(keywords);
    // present names the photos and apply the collections, so they are called in this order.
    // Presenting is switched off again afterwards; otherwise the wait for the menu item further
    // down would pass at once.
    collections.present({ids[0], ids[1]}, false);
    QCoro::waitFor(collections.apply({"Trip"}));
    collections.setPresenting(false);
    // Limits the page to the collection, so two of the three photos are left. These labels also
    // give the menu its "Remove from" item.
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
    // The first change was adding the photos, so leaving is the second. The token alone is not
    // enough: the page reloads too and must come down from two photos to one.
    ASSERT_TRUE(waitUntil([&] { return collections.changeToken() == 2 && !view.isLoading() && view.images().size() == 1; }));
    EXPECT_EQ(view.images()[0].id, ids[1]);
    delete menu;

    // Without chosen collections there is nothing to leave: the selection and the page stay.
    view.setCollectionLabels({});
    // settle runs posted events before it waits. A plain wait on isLoading could pass before the
    // reload had even begun.
    ASSERT_TRUE(settle(view));
    view.setSelectedIDs({ids[0]});
    QCoro::waitFor(browsecommands::removeFromChosenCollections(&view, {ids[0]}));
    EXPECT_EQ(view.selectedIDs(), std::set<int64_t>{ids[0]});
    // Still the two changes from before, so the call did not count as a change to the store.
    EXPECT_EQ(collections.changeToken(), 2);
}

// The offer has two sources: photos on the page are tested by their path, and ids off the page
// rely on an answer that the view fetched when the selection changed. The test sets the two to
// disagree, to tell which one was used.
TEST_F(BrowseViewFixture, MaterializeIsOfferedForOnlineOnlyOriginalsOfTheSelection)
{
    const std::vector<int64_t> ids = addPhotos(3);
    // The second photo keeps its size but none of its bytes are on the disk.
    const std::string online = (rollFolder() / "IMG_00001.jpg").string();
    // Cutting the file to nothing drops its data, and growing it again leaves a hole: the size
    // reads 4096 with no bytes stored. The placeholder mark is added after that.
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
        // The answer is passed as a parameter, not captured. A coroutine keeps its parameters in
        // its own frame, but captures stay in the lambda object, and this temporary is gone once
        // the return statement ends.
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
        // The cast gives both return statements the type QAction*, which the lambda needs for its
        // return type to be deduced.
        return static_cast<QAction*>(nullptr);
    };
    const auto offers = [&](std::set<int64_t> chosen) {
        std::unique_ptr<QMenu> menu(buildBrowseContextMenu(view, chosen, &view));
        return itemIn(*menu) != nullptr;
    };

    // Rows of the page are tested one by one.
    EXPECT_FALSE(offers({ids[0], ids[2]}));
    // One online-only photo in the selection is enough for the offer. The probe's answer is still
    // false here, so the item can only come from the path test.
    std::unique_ptr<QMenu> menu(buildBrowseContextMenu(view, {ids[0], ids[1]}, &view));
    QAction* item = itemIn(*menu);
    ASSERT_TRUE(item);
    item->trigger();
    ASSERT_TRUE(waitUntil([&] { return !materialized.empty(); }));
    // Both chosen photos are handed over, including the one already on the disk. Sets are
    // compared, so the order is left open.
    EXPECT_EQ(std::set<int64_t>(materialized.front().begin(), materialized.front().end()),
              (std::set<int64_t>{ids[0], ids[1]}));

    // An id off the page takes the answer of the selection's probe, which asks about the shown rows only.
    probeAnswer = true;
    // Changing the selection starts the probe, so its answer must be set beforehand. 424242 is not
    // on the page and is left out of the probe's list.
    view.setSelectedIDs({ids[2], 424242});
    ASSERT_TRUE(waitUntil([&] { return view.browseMaterializable(); }));
    EXPECT_EQ(probed.back(), std::vector<int64_t>{ids[2]});
    // ids[2] is on the disk, so the offer comes from the probe's answer standing in for the id off
    // the page.
    EXPECT_TRUE(offers({ids[2], 424242}));
    probeAnswer = false;
    view.setSelectedIDs({ids[0]});
    ASSERT_TRUE(waitUntil([&] { return !view.browseMaterializable(); }));
    // The same kind of selection, but with the probe's answer false: neither the local photo nor
    // the unknown id brings up the item.
    EXPECT_FALSE(offers({ids[0], 424242}));
}

// The editor's item is expected in first place, and only when a handler is set and exactly one
// photo of the page is chosen. Each condition is broken in turn before the item is triggered.
TEST_F(BrowseViewFixture, OneStillPhotoOpensInTheEditorFromItsMenu)
{
    const std::vector<int64_t> ids = addPhotos(3);
    m_preferences->setBool("browseShowThumbnails", false);
    BrowseView view(*m_preferences);
    QCoro::waitFor(view.loadPage(1));
    // An empty menu yields an empty title instead of reading a first action that does not exist.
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
    // The handler is also told whether the view shows RAW and JPEG pairs as one, and this must
    // agree with the view's own setting.
    EXPECT_EQ(opened.front().second, view.collapsesRawJpegPairs());

    // The companion application follows the editor when it takes the photo.
    GalleryActionRoutes routes;
    std::vector<int64_t> companion;
    // Accepts only ids[1], so the same menu can be checked with and without the second item.
    routes.offersCompanion = [&](const coreapi::ImageRecord& record) { return record.id == ids[1]; };
    routes.openInCompanion = [&](const coreapi::ImageRecord& record) { companion.push_back(record.id); };
    view.setActionRoutes(&routes);
    menu.reset(buildBrowseContextMenu(view, {ids[1]}, &view));
    // Checked before the actions at 1 and 2 are read. The separator follows the last of the
    // opening items: at 2 with the companion, at 1 without it.
    ASSERT_GE(menu->actions().size(), 3);
    ASSERT_EQ(menu->actions()[1]->text(), QStringLiteral("Open in Vantelle"));
    EXPECT_TRUE(menu->actions()[2]->isSeparator());
    menu->actions()[1]->trigger();
    EXPECT_EQ(companion, std::vector<int64_t>{ids[1]});
    menu.reset(buildBrowseContextMenu(view, {ids[0]}, &view));
    EXPECT_TRUE(menu->actions()[1]->isSeparator()) << "a photo the companion does not take offers only the editor";
    // `routes` is declared after the view and so is destroyed before it; detaching it first leaves
    // the view no pointer to it.
    view.setActionRoutes(nullptr);
}

// Which photos open depends on whether the activated row belongs to the selection, and whether a
// question comes first depends on how many that makes.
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
    // The first four photos, one more than may open without a question. The fifth stays
    // unselected, so opening the whole page by mistake would be noticed.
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
    // Two rows are activated but four viewers open: rows inside the selection stand for all of it.
    view.openInFloatingViewers({ids[1], ids[2]});
    EXPECT_EQ(opened.size(), 4u);
    // The order of opening is left free. Each photo shown that is among the first four must have
    // been opened; the fifth is skipped by the condition.
    for (const coreapi::ImageRecord& record : view.displayedRecords()) {
        if (std::find(ids.begin(), ids.begin() + 4, record.id) != ids.begin() + 4) {
            EXPECT_NE(std::find(opened.begin(), opened.end(), record.id), opened.end());
        }
    }
}

// A JPEG and its RAW count as one photo when resized, and the half that was chosen is the one
// exported. The second part reaches the same route through the "Copy Resized" submenu.
TEST_F(BrowseViewFixture, CopyResizedHandsOnePhotoPerRawJpegPairToTheResizedRoute)
{
    const std::vector<int64_t> ids = addPhotos({"2024:05:17 10:00:00"});
    coreapi::ImageMetadata raw;
    // Shares its base name and capture time with the JPEG added above, so the two make a pair.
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
    // Either choice is widened to the same two files, so only the chosen id can decide which is
    // kept: the JPEG for ids[0], the RAW for rawID. A fixed preference for one format would fail
    // one of the cases.
    const Case cases[] = {{{ids[0]}, "IMG_00000.jpg"}, {{rawID}, "IMG_00000.CR2"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kept);
        handed.clear();
        std::vector<coreapi::ImageRecord> records =
            QCoro::waitFor(browsecommands::stillRecordsForResizedExport(&view, c.chosen));
        // Takes over the records found by the step before. The preset reaches the route as a
        // number: small gives a long edge of 1000.
        QCoro::waitFor(browsecommands::copyResized(&view, std::move(records), ResizedExportPreset::small,
                                                   m_folders.root() / "out"));
        EXPECT_EQ(handed, std::vector<std::string>{c.kept});
        EXPECT_EQ(handedSettings.targetLongEdge, 1000);
    }

    // "Small" from the menu asks the application's chooser, in the default destination.
    const std::filesystem::path remembered = m_folders.root() / "remembered";
    // The view points at `routes` itself, so hooks added now take effect without setting the
    // routes again.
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
    // The presets sit in a submenu, which menuItem does not search, so the item is looked up one
    // level down.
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
    // The chooser opened in the remembered folder, although the folder it then returned is another
    // one.
    EXPECT_EQ(startedIn, remembered);
    delete menu;
}
