/*
 * Drives face search from the user's side: the menu entries, the picker with its names and match
 * mode, the sheet for drawing a region, and the title and header that show the result. A choice
 * travels from a sheet's `choice()` into `startFaceSearchFromPicker` and ends in the tab state and
 * in `activePickerRequest()`, from which the header reopens the picker. Tasks a test holds are
 * awaited with `QCoro::waitFor`; work started by a click or a plain call is polled with
 * `waitUntil`. An `AlertAnswerer` has to be in place before the step that raises an alert.
 */
#include "app/gallery/faces/GalleryFaceSearch.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <map>
#include <set>

#include <QAbstractButton>
#include <QApplication>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

#include "app/faces/FaceSheetPalette.h"
#include "app/gallery/common/ImageHelpers.h"
#include "app/gallery/faces/FacePickerSheet.h"
#include "app/gallery/faces/GalleryFaceRecognitionMenu.h"
#include "app/gallery/faces/GalleryFaceSearchHeader.h"
#include "app/gallery/faces/ManualFaceSelectionSheet.h"
#include "app/gallery/faces/tests/GalleryFaceSearchFixture.h"
#include "app/infrastructure/widgets/TextScale.h"
#include "app/thumbnails/cache/ThumbnailCacheBuilder.h"

using namespace ovelmere;
using ovelmere::testing::GalleryFaceSearchFixture;
using ovelmere::testing::oneDetectedFace;
using ovelmere::testing::waitUntil;
using ovelmere::testing::kDimension;

// Looks first at a photo without a known state, then puts states in by hand, so that the table
// below checks the wording of the submenu without depending on what the catalogue holds.
TEST_F(GalleryFaceSearchFixture, TheSubmenuAsksForAPhotosStateOnceAndOffersWhatItAllows)
{
    // Writes a separator as "-" and deletes the menu at the end, because the items here are made
    // with a null owner. Anything else a test wants from an item has to be read before this call.
    auto titles = [](QAction* parent) {
        QStringList list;
        for (QAction* action : parent->menu()->actions())
            list << (action->isSeparator() ? QStringLiteral("-") : action->text());
        delete parent->menu();
        return list;
    };
    // A photo the page did not ask about (it left the catalogue since).
    coreapi::ImageRecord photo = m_view->currentPageImages().front();
    photo.id = 424242;
    // The path changes along with the id, so the record matches no stored photo by either.
    photo.filePath += ".gone";
    EXPECT_EQ(titles(m_view->actions().faceMenu().faceRecognitionSubmenuItem({photo}, 1, nullptr)), QStringList{"Checking status…"});
    EXPECT_EQ(titles(m_view->actions().faceMenu().faceRecognitionSubmenuItem({photo}, 1, nullptr)), QStringList{"Checking status…"});
    // An id stays in this set while its answer is outstanding, which is how a photo already asked
    // about is told from a new one.
    EXPECT_TRUE(m_view->actions().faceMenu().menuStatesRequested().contains(photo.id));
    // The core knows no state for it: it is asked for again next time.
    ASSERT_TRUE(waitUntil([&] { return !m_view->actions().faceMenu().menuStatesRequested().contains(photo.id); }));
    // An id without an answer has to leave the set and yet gain no state. A stored empty state
    // would be taken as known, and an id left in the set would keep the submenu on "Checking
    // status…".
    EXPECT_FALSE(m_view->actions().faceMenu().menuStates().contains(photo.id));

    // One photo's state and the rows it must lead to. `status` is empty for a photo without an
    // automatic analysis, `faces` counts the faces found and `indexed` how many of them are in the
    // face index.
    struct Case {
        std::optional<std::string> status;
        uint32_t faces;
        uint32_t indexed;
        bool unreadable;
        QStringList rows;
    };
    // A missing status outranks the counts, as 2 of 2 indexed still gives "not analyzed yet", and
    // an unreadable index also outranks 2 of 2. With a readable index, 0 of 3 asks to build it and
    // 2 of 3 to update it. The search rows need all faces indexed and at least one face: 1 of 1
    // says "This Face", 4 of 4 says "Choose Face", and the manual row is then gone.
    const Case cases[] = {
        {std::nullopt, 2, 2, false, {"Manually Select Face to Search…", "Automatic faces not analyzed yet"}},
        {"done", 0, 0, false, {"Manually Select Face to Search…"}},
        {"done", 2, 2, true, {"Face index can't be read", "-", "Manually Select Face to Search…"}},
        {"done", 3, 0, false, {"Build Face Recognition Index", "-", "Manually Select Face to Search…"}},
        {"done", 3, 2, false, {"Update Face Recognition Index", "-", "Manually Select Face to Search…"}},
        {"done", 1, 1, false, {"Search This Face in Current View…", "Search This Face in All Photos…"}},
        {"done", 4, 4, false, {"Choose Face to Search in Current View…", "Choose Face to Search in All Photos…"}},
    };
    for (const Case& c : cases) {
        // Each pass replaces the state held for the same photo id, so the submenu built next shows
        // this case alone.
        m_view->actions().faceMenu().applyFaceRecognitionMenuStates({{photo.id, c.status, c.faces, c.indexed, c.unreadable}}, {photo.id});
        EXPECT_EQ(titles(m_view->actions().faceMenu().faceRecognitionSubmenuItem({photo}, 1, nullptr)), c.rows);
    }
    // With two photos the record list is empty and only the count matters. The item's text is
    // checked first because `titles` deletes the menu.
    QAction* two = m_view->actions().faceMenu().faceRecognitionSubmenuItem({}, 2, nullptr);
    EXPECT_EQ(two->text(), QStringLiteral("Face Recognition (2)"));
    EXPECT_EQ(titles(two), QStringList{"Select one photo"});
}

// Puts a flag and a counter in place of the real index build, so that a trigger can be counted
// without building anything.
TEST_F(GalleryFaceSearchFixture, TheIndexItemStartsOneBuildAndIsDisabledDuringABackup)
{
    bool building = false;
    int started = 0;
    GalleryActionRoutes& routes = m_view->actions().routes();
    // Both routes refer to locals of this test. `building` is read anew on every question, so
    // setting it further down is enough to look like a running build.
    routes.faceIndexIsBuilding = [&building] { return building; };
    routes.startFaceIndexBuild = [&started] { ++started; };
    QObject owner;
    // This one item is triggered twice, before and after `building` turns true. The second trigger
    // has to show the alert, so the question whether a build runs must be asked on the trigger and
    // not when the item is made.
    QAction* item = m_view->actions().faceMenu().faceIndexMenuItem(QStringLiteral("Build Face Recognition Index"), &owner);
    EXPECT_EQ(item->text(), QStringLiteral("Build Face Recognition Index"));
    EXPECT_TRUE(item->isEnabled());
    item->trigger();
    EXPECT_EQ(started, 1);

    building = true;
    {
        ovelmere::testing::AlertAnswerer answers({});
        EXPECT_TRUE(m_view->actions().faceMenu().faceIndexMenuItem(QStringLiteral("Update Face Recognition Index"), &owner)
                        ->isEnabled())
            << "a running build does not disable the item";
        item->trigger();
        EXPECT_EQ(started, 1) << "no second build";
        ASSERT_EQ(answers.seen().size(), 1u);
        EXPECT_EQ(answers.seen()[0].title, "Face recognition index is already building");
        EXPECT_EQ(answers.seen()[0].informativeText,
                  "The current build will update face-search availability when it completes.");
        EXPECT_EQ(answers.seen()[0].buttons, QStringList{"OK"});
    }

    // The lease reads this state through the fixture's callback, so nothing else has to be told
    // before the next item is made. The epoch is raised with each change of the state.
    m_backup = {.isBackingUp = true, .busyEpoch = m_backup.busyEpoch + 1};
    EXPECT_FALSE(m_view->actions().faceMenu().faceIndexMenuItem(QStringLiteral("Build Face Recognition Index"), &owner)
                     ->isEnabled());
}

// Follows one request through its life. `pickerRequest()` holds it while a sheet is wanted, and
// `activePickerRequest()` holds it with the user's choices once a search made from it is shown.
// Reopening fills the first from the second, and cancelling clears the first only.
TEST_F(GalleryFaceSearchFixture, ThePickerStartsTheSearchAndTheHeaderReopensItWithItsChoices)
{
    QWidget bar;
    // The bar is the header's parent and deletes it, so the raw `new` needs no delete. Being a
    // local, the bar is gone before the fixture's view, to which the header holds a reference.
    auto& header = *new GalleryFaceSearchHeader(*m_view, search(), 1.0, &bar);
    bar.show();
    FaceRecognitionPickerRequest request;
    request.record = m_view->currentPageImages().front();
    // Face 3 points the same way as the 99 others on photos 0-3 and face 200 points elsewhere.
    // Seeding with 3 alone therefore gives the "4 photos" in the title below.
    for (int64_t face : {3, 200}) {
        QImage crop(160, 160, QImage::Format_ARGB32);
        crop.fill(Qt::gray);
        request.candidates.push_back({face, static_cast<uint32_t>(face % 3), crop, std::nullopt, std::nullopt});
    }
    request.initialScope = FaceRecognitionSearchScope::allPhotos;

    auto* sheet = new FacePickerSheet(search(), request);
    // The sheet is deleted once it closes, so the pointer must not be used after `cancel()`.
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    sheet->show();
    sheet->search();  // nothing chosen: no search, no active request
    // Lets a queued close run first; without this the check on the next line could pass for a
    // sheet about to disappear.
    QCoreApplication::processEvents();
    EXPECT_TRUE(sheet->isVisible()) << "Search stays disabled while no face is picked";
    sheet->cancel();
    EXPECT_FALSE(search().activePickerRequest());
    EXPECT_FALSE(search().progress().isSearching());

    // This sheet is never shown. It only turns a picked face into a choice, which is then handed
    // to the search directly.
    FacePickerSheet chooser(search(), request);
    chooser.toggleFace(3);
    const FacePickerChoice choice = chooser.choice();
    EXPECT_EQ(choice.faceObservationIDs, std::vector<int64_t>{3});
    search().startFaceSearchFromPicker(choice, request);
    // The call above returns before the search is done. The title is read right after this wait,
    // so the active request may only appear once the result has reached the tab state.
    ASSERT_TRUE(waitUntil([&] { return search().activePickerRequest().has_value(); }));
    EXPECT_EQ(search().activePickerRequest()->initialSelectedFaceIDs, std::set<int64_t>{3});
    EXPECT_EQ(m_view->tabState().faceSearchTitle, "All Photos \u00B7 Selected Face \u00B7 4 photos");
    EXPECT_TRUE(header.titleButton()->isVisible()) << "a picker search can be edited";
    EXPECT_EQ(header.titleButton()->toolTip(), QStringLiteral("Edit this face search"));

    QMenu compact;
    GalleryFaceSearchHeader::addCompactItems(&compact, *m_view, search());
    ASSERT_EQ(compact.actions().size(), 3);
    EXPECT_EQ(compact.actions()[0]->text(), QStringLiteral("Edit Face Search…"));
    EXPECT_EQ(compact.actions()[1]->text(), QStringLiteral("Clear Face Search"));
    EXPECT_TRUE(compact.actions()[2]->isSeparator());
    // Begins progress with no search behind it, which is all the header and the menu look at. The
    // `reset()` below has to end it, because a click on a disabled button does nothing.
    search().progress().begin();  // another search runs: editing waits
    QMenu busy;
    GalleryFaceSearchHeader::addCompactItems(&busy, *m_view, search());
    EXPECT_FALSE(busy.actions()[0]->isEnabled());
    EXPECT_EQ(busy.actions()[0]->toolTip(), QStringLiteral("A face search is already running. Stop it first, with "
                                                           "the Stop button beside its progress bar."));
    EXPECT_FALSE(header.titleButton()->isEnabled());
    search().progress().reset();

    // The title button fills `pickerRequest()` at once, while the sheet may come up later; that is
    // why only the sheet is waited for.
    header.titleButton()->click();
    ASSERT_TRUE(search().pickerRequest());
    EXPECT_EQ(search().pickerRequest()->initialSelectedFaceIDs, std::set<int64_t>{3});
    FacePickerSheet* reopened = nullptr;
    // The click hands back no pointer to the sheet it opens, so the sheet is looked for among the
    // visible top-level windows, leaving out `chooser`, which has the same type.
    ASSERT_TRUE(waitUntil([&] {
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (auto* picker = qobject_cast<FacePickerSheet*>(widget); picker && picker->isVisible() && picker != &chooser)
                reopened = picker;
        return reopened != nullptr;
    }));
    EXPECT_EQ(reopened->choice().faceObservationIDs, std::vector<int64_t>{3});
    reopened->cancel();
    EXPECT_FALSE(search().pickerRequest());
    EXPECT_TRUE(search().activePickerRequest()) << "cancelling keeps the search shown";
}

// Gives each face a grey crop and an index one below its id, so that face 7 has index 6 and the
// generic name "Face 7" can be read off the id. Ids have to start at 1, since 0 would wrap to the
// largest `uint32_t`.
FaceRecognitionPickerRequest pickerRequest(const coreapi::ImageRecord& record, std::vector<int64_t> faces)
{
    FaceRecognitionPickerRequest request;
    request.record = record;
    for (int64_t face : faces) {
        QImage crop(160, 160, QImage::Format_ARGB32);
        crop.fill(Qt::gray);
        request.candidates.push_back({face, static_cast<uint32_t>(face - 1), crop, std::nullopt, std::nullopt});
    }
    return request;
}

// Three names in an order that ignores case. The lower-case "anna" is there to show where the
// sheet heeds case and where it does not.
QCoro::Task<std::vector<QString>> knownNames()
{
    co_return std::vector<QString>{QStringLiteral("Anders"), QStringLiteral("anna"), QStringLiteral("Bob")};
}

// Takes one sheet through a name that came with the request, a cleared name and a suggested name,
// and reads `choice()` after each step, as that is what a search is started with.
TEST_F(GalleryFaceSearchFixture, OneFaceGetsTheSingleFaceCardAndItsNameGoesWithTheSearch)
{
    FaceRecognitionPickerRequest request = pickerRequest(m_view->currentPageImages().front(), {7});
    // The blank at the end is cut both for display and in the choice, so "Bob " becomes "Bob".
    request.candidates[0].personName = "Bob ";
    // A single face leaves nothing to combine, so this value must not reach the choice, which says
    // `any` below. The breadth on the next line is passed on unchanged.
    request.initialMatchMode = FaceRecognitionMatchMode::all;
    request.initialSearchBreadth = FaceRecognitionSearchBreadth::narrow;
    FacePickerSheet sheet(search(), request, {.loadNames = knownNames});
    // The names are loaded by a coroutine. A non-empty list for an empty text is the sign that
    // they have arrived, and the suggestion checks further down depend on it.
    ASSERT_TRUE(waitUntil([&] { return !sheet.nameSuggestionsFor({}).empty(); }));
    EXPECT_TRUE(sheet.isSingleFaceLayout());
    EXPECT_EQ(sheet.selectedFaceIDs(), std::set<int64_t>{7}) << "the face is selected as the sheet appears";
    EXPECT_TRUE(sheet.canSearch());
    EXPECT_FALSE(sheet.showsMatchMode());
    EXPECT_EQ(sheet.displayName(7), QStringLiteral("Bob"));
    FacePickerChoice choice = sheet.choice();
    EXPECT_EQ(choice.faceObservationIDs, std::vector<int64_t>{7});
    EXPECT_EQ(choice.matchMode, FaceRecognitionMatchMode::any);
    EXPECT_EQ(choice.breadth, FaceRecognitionSearchBreadth::narrow);
    EXPECT_EQ(choice.typedName, "Bob");
    // "Bob" came with the request and was not typed in this sheet, so the set is still empty here.
    EXPECT_TRUE(choice.typedNameFaceIDs.empty());

    sheet.show();
    sheet.beginSingleFaceRename();
    ASSERT_TRUE(sheet.renameField());
    EXPECT_EQ(sheet.renameField()->window()->palette().color(QPalette::Window), faces::FaceSheetPalette::backdrop())
        << "the card's popover has no fill of its own";
    EXPECT_EQ(sheet.renameField()->text(), QStringLiteral("Bob"));
    EXPECT_EQ(sheet.renameField()->placeholderText(), QStringLiteral("Face 7"));
    // Clearing the name counts as an edit. The face returns to its generic name and leaves the
    // name map, yet its id is recorded as typed, so a name that was taken away can be told from
    // one that was never touched.
    sheet.renameField()->clear();
    sheet.commitSingleFaceRename();
    choice = sheet.choice();
    EXPECT_EQ(sheet.displayName(7), QStringLiteral("Face 7"));
    EXPECT_FALSE(choice.typedName) << "a generic name is never a search name";
    EXPECT_TRUE(choice.personNameByFaceID.empty());
    EXPECT_EQ(choice.typedNameFaceIDs, std::set<int64_t>{7});

    // Suggestions while typing: prefix matches, the exact name left out, case kept apart.
    EXPECT_EQ(sheet.nameSuggestionsFor(QStringLiteral("  an ")),
              (std::vector<QString>{QStringLiteral("Anders"), QStringLiteral("anna")}));
    EXPECT_TRUE(sheet.nameSuggestionsFor(QStringLiteral("anna")).empty());
    // The prefix match ignores case but the test for the exact name does not, so "Anna" still
    // finds the stored "anna".
    EXPECT_EQ(sheet.nameSuggestionsFor(QStringLiteral("Anna")), std::vector<QString>{QStringLiteral("anna")});
    sheet.beginSingleFaceRename();
    // Picking a suggestion also commits it; the choice on the next line has the name without a
    // call to `commitSingleFaceRename()`.
    sheet.pickSingleFaceSuggestion(QStringLiteral("Anders"));
    EXPECT_EQ(sheet.choice().typedName, "Anders");

    // During a backup or restore the sheet can be used but not searched from.
    bool busy = true;
    // The callback refers to the local `busy`, which is declared before the sheet and so outlives
    // it.
    FacePickerSheet waiting(search(), request, {.backupOrRestoreBusy = [&] { return busy; }, .loadNames = knownNames});
    EXPECT_FALSE(waiting.canSearch());
    QPushButton* searchButton = nullptr;
    for (QPushButton* button : waiting.findChildren<QPushButton*>())
        if (button->text() == QStringLiteral("Search"))
            searchButton = button;
    ASSERT_TRUE(searchButton);
    EXPECT_FALSE(searchButton->isEnabled());
    busy = false;
    // `canSearch()` asks the callback each time and follows at once. The button is brought up to
    // date by the sheet itself a little later, so its state has to be waited for.
    EXPECT_TRUE(waiting.canSearch());
    EXPECT_TRUE(waitUntil([&] { return searchButton->isEnabled(); }))
        << "Search comes back by itself when the backup ends while the sheet is open";
    busy = true;
    EXPECT_TRUE(waitUntil([&] { return !searchButton->isEnabled(); }));
}

// Picks faces out of order, names one and goes back down to a single face, reading what the search
// would get along the way. Two further sheets cover the list of suggestions and a request that
// starts with All Together.
TEST_F(GalleryFaceSearchFixture, PickingTwoFacesOffersPhotosContainAndHandsOnTheFacesInCandidateOrder)
{
    FaceRecognitionPickerRequest request = pickerRequest(m_view->currentPageImages().front(), {1, 2, 3});
    request.initialScope = FaceRecognitionSearchScope::currentView;
    FacePickerSheet sheet(search(), request, {.loadNames = knownNames});
    sheet.show();
    EXPECT_FALSE(sheet.isSingleFaceLayout());
    EXPECT_FALSE(sheet.canSearch()) << "nothing picked";
    auto labels = [&] {
        QStringList texts;
        // A hidden control is still among the sheet's children and would be found by its text, so
        // only buttons visible within the sheet are counted.
        for (QPushButton* button : sheet.findChildren<QPushButton*>())
            if (button->isVisibleTo(&sheet))
                texts.push_back(button->text());
        return texts;
    };
    // The clicks come as 3, then 1, and naming adds 2. The choice must still list 1, 2, 3, the
    // order in which the request holds the candidates.
    sheet.toggleFace(3);
    sheet.toggleFace(1);
    EXPECT_TRUE(sheet.showsMatchMode());
    EXPECT_TRUE(labels().contains(QStringLiteral("All Together")));
    EXPECT_TRUE(labels().contains(QStringLiteral("Any Selected")));
    const auto columns = sheet.findChildren<QLabel*>();
    EXPECT_TRUE(std::any_of(columns.begin(), columns.end(), [&](QLabel* label) {
        return label->text() == QStringLiteral("Photos Contain") && label->isVisibleTo(&sheet);
    }));
    sheet.setMatchMode(FaceRecognitionMatchMode::all);
    sheet.setBreadth(FaceRecognitionSearchBreadth::wide);

    sheet.beginGridRename(2);
    ASSERT_TRUE(sheet.renameField());
    EXPECT_EQ(sheet.renameField()->window()->palette().color(QPalette::Window), faces::FaceSheetPalette::panel())
        << "the grid's popover is on the panel colour";
    sheet.renameField()->setText(QStringLiteral("   "));
    // The field must survive this call, since the next lines go on writing into the same one.
    sheet.commitGridRename();
    EXPECT_TRUE(sheet.renameField()) << "a blank name is not saved";
    // The blanks around the name are cut before it is kept, both for display and in
    // `personNameByFaceID`.
    sheet.renameField()->setText(QStringLiteral(" Carol "));
    sheet.commitGridRename();
    EXPECT_EQ(sheet.displayName(2), QStringLiteral("Carol"));
    EXPECT_TRUE(sheet.selectedFaceIDs().contains(2)) << "naming a face picks it";

    const FacePickerChoice choice = sheet.choice();
    EXPECT_EQ(choice.faceObservationIDs, (std::vector<int64_t>{1, 2, 3}));
    EXPECT_EQ(choice.scope, FaceRecognitionSearchScope::currentView);
    EXPECT_EQ(choice.matchMode, FaceRecognitionMatchMode::all);
    EXPECT_EQ(choice.breadth, FaceRecognitionSearchBreadth::wide);
    EXPECT_FALSE(choice.typedName) << "several faces search without one name";
    EXPECT_EQ(choice.personNameByFaceID, (std::map<int64_t, std::string>{{2, "Carol"}}));
    EXPECT_EQ(choice.typedNameFaceIDs, std::set<int64_t>{2});

    // Down to one face: the column hides and the match mode falls back to any.
    sheet.toggleFace(1);
    // Taking out 1 and 3 leaves only face 2. `all` was set for several faces and is dropped with
    // them, while "Carol", which did not count as the search's name among three faces, now becomes
    // it.
    sheet.toggleFace(3);
    EXPECT_FALSE(sheet.showsMatchMode());
    EXPECT_EQ(sheet.matchMode(), FaceRecognitionMatchMode::any);
    EXPECT_EQ(sheet.choice().typedName, "Carol");
    EXPECT_TRUE(sheet.choice().typedNameFaceIDs.contains(2));

    // The known names are listed under the field as it opens and follow what is typed; a row names the face.
    FacePickerSheet listing(search(), request, {.loadNames = knownNames});
    listing.show();
    ASSERT_TRUE(waitUntil([&] { return !listing.nameSuggestionsFor({}).empty(); }));
    listing.beginGridRename(3);
    ASSERT_TRUE(listing.renameField());
    const auto rowTexts = [&] {
        QStringList texts;
        // The list changes with the text in the field, so the rows are fetched anew for each
        // expectation and never kept.
        for (QPushButton* row : listing.listedSuggestions())
            texts.push_back(row->text());
        return texts;
    };
    EXPECT_EQ(rowTexts(), (QStringList{"Anders", "anna", "Bob"})) << "an empty field lists every known name";
    // The text is sent as key presses, the way a user enters it. "an" keeps two of the three
    // names; "na" after it completes "anna", and then no row is left.
    QTest::keyClicks(listing.renameField(), QStringLiteral("an"));
    EXPECT_EQ(rowTexts(), (QStringList{"Anders", "anna"}));
    QTest::keyClicks(listing.renameField(), QStringLiteral("na"));
    EXPECT_TRUE(listing.listedSuggestions().empty()) << "the exact name is not offered again";
    // Replaces the text without any key press, and the list has to follow that too: only "Bob"
    // starts with "b".
    listing.renameField()->setText(QStringLiteral("b"));
    ASSERT_EQ(listing.listedSuggestions().size(), 1u);
    QTest::mouseClick(listing.listedSuggestions().front(), Qt::LeftButton);
    EXPECT_FALSE(listing.renameField()) << "a picked name is saved at once";
    EXPECT_EQ(listing.displayName(3), QStringLiteral("Bob"));
    EXPECT_TRUE(listing.selectedFaceIDs().contains(3));

    // A sheet opening with nothing picked and All Together: naming a face picks one face only,
    // so the match mode falls back to any before a second face is picked.
    FaceRecognitionPickerRequest together = pickerRequest(m_view->currentPageImages().front(), {1, 2, 3});
    together.initialMatchMode = FaceRecognitionMatchMode::all;
    FacePickerSheet named(search(), together, {.loadNames = knownNames});
    named.show();
    named.beginGridRename(1);
    ASSERT_TRUE(named.renameField());
    named.renameField()->setText(QStringLiteral("Dora"));
    named.commitGridRename();
    EXPECT_EQ(named.matchMode(), FaceRecognitionMatchMode::any);
    // A second face brings the choice of match mode back, but on `any`: the `all` from the request
    // was given up when one face was picked and does not return.
    named.toggleFace(2);
    EXPECT_TRUE(named.showsMatchMode());
    EXPECT_EQ(named.choice().matchMode, FaceRecognitionMatchMode::any);
}

// Runs the same checks on the card for one face and on the grid for two, because each layout has
// its own width to keep to.
TEST_F(GalleryFaceSearchFixture, ALongFileNameIsShortenedInTheMiddleInBothLayouts)
{
    // 414 characters, with a start and an end that can be recognised after the middle has been
    // taken out.
    const std::string longName = "IMG_" + std::string(400, '7') + "_final.jpg";
    for (const std::vector<int64_t>& faces : {std::vector<int64_t>{1}, std::vector<int64_t>{1, 2}}) {
        FaceRecognitionPickerRequest request = pickerRequest(m_view->currentPageImages().front(), faces);
        request.record.fileName = longName;
        FacePickerSheet sheet(search(), request, {.loadNames = knownNames});
        sheet.show();
        QLabel* title = nullptr;
        // The label keeps the full file name as its accessible name, so it can be found even
        // though its text is shortened.
        for (QLabel* label : sheet.findChildren<QLabel*>())
            if (label->accessibleName() == QString::fromStdString(longName))
                title = label;
        ASSERT_TRUE(title) << faces.size() << " faces";
        EXPECT_TRUE(title->text().startsWith(QStringLiteral("IMG_7")));
        EXPECT_TRUE(title->text().endsWith(QStringLiteral("_final.jpg")));
        // U+2026 is the ellipsis. Together with the start and end checked above, it shows that the
        // cut lies between them.
        EXPECT_TRUE(title->text().contains(QChar(0x2026))) << "shortened, not cut";
        EXPECT_LE(sheet.width(), faces.size() == 1 ? 860 : 980) << "the name does not widen the sheet";
    }
}

TEST_F(GalleryFaceSearchFixture, FaceNamesAreSemiboldHeadlineOnTheCardAndCaptionInTheGridShortenedAtTheirEnd)
{
    // Ends in a word of its own, so a text that finishes with the ellipsis must have lost its end.
    const std::string longName = "Bartholomew " + std::string(60, 'x') + " Ende";
    // `widest` is the limit for the name at scale 1. It grows with the text: 190 at scale 1.25 is
    // 237.5, rounded to 238, and 170 is 212.5, rounded to 213.
    struct Case {
        std::vector<int64_t> faces;
        TextStyle style;
        int widest;
    };
    const double scale = 1.25;
    const Case cases[] = {{{1}, TextStyle::headline, 190}, {{1, 2}, TextStyle::caption, 170}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.faces.size());
        FaceRecognitionPickerRequest request = pickerRequest(m_view->currentPageImages().front(), c.faces);
        request.candidates[0].personName = longName;
        FacePickerSheet sheet(search(), request, {.textScale = scale, .loadNames = knownNames});
        sheet.show();
        QWidget* name = nullptr;
        QString shown;
        // Searches for the unshortened name in the accessible name, which does not depend on how
        // much of the text is shown.
        for (QWidget* widget : sheet.findChildren<QWidget*>())
            if (widget->accessibleName() == QStringLiteral("Name: ") + QString::fromStdString(longName))
                name = widget;
        ASSERT_TRUE(name);
        // The name may be a label or a button, so the text is read through the cast that succeeds.
        // With neither, `shown` stays empty and the check of its start fails.
        if (auto* label = qobject_cast<QLabel*>(name))
            shown = label->text();
        else if (auto* button = qobject_cast<QPushButton*>(name))
            shown = button->text();
        EXPECT_DOUBLE_EQ(name->font().pointSizeF(), scaledFontPointSize(c.style, scale));
        EXPECT_EQ(name->font().weight(), QFont::DemiBold);
        EXPECT_TRUE(shown.startsWith(QStringLiteral("Bartholomew "))) << shown.toStdString();
        EXPECT_TRUE(shown.endsWith(QChar(0x2026))) << "shortened at its end: " << shown.toStdString();
        // Measured with the widget's own font, so that the weight and the scaled size count
        // towards the width.
        EXPECT_LE(QFontMetrics(name->font()).horizontalAdvance(shown), int(std::lround(c.widest * scale)));
    }
}

// A face can be stored for one photo and have been analysed on another. Its box then belongs to
// the analysed photo's picture, so the crop has to come from that thumbnail; the two halves of
// different colour show where it was cut.
TEST_F(GalleryFaceSearchFixture, PickerCandidatesAreCropsOfTheAnalysedPhotosThumbnailInFaceOrder)
{
    const std::vector<coreapi::ImageRecord> page = m_view->currentPageImages();
    const coreapi::ImageRecord clicked = page[0];
    const coreapi::ImageRecord analysed = page[1];
    // Only the analysed photo has a cached thumbnail: blue on its left half, red on its right.
    platform::RasterImage thumbnail = ovelmere::testing::solidImage(400, 300, 0, 0, 255);
    for (int y = 0; y < 300; ++y)
        for (int x = 200; x < 400; ++x) {
            // Swaps the first and third channel only, turning blue (0, 0, 255) into red (255, 0,
            // 0) and leaving green as it was.
            uint8_t* pixel = thumbnail.pixel<uint8_t>(x, y);
            pixel[0] = 255;
            pixel[2] = 0;
        }
    ASSERT_TRUE(writeThumbnailPNG(thumbnail, ThumbnailCacheBuilder::cacheURL(analysed.filePath), std::nullopt));

    // `imageId` is the clicked photo each time, and only `analyzedImageId` varies. With a
    // thumbnail 400 wide, x = 0.1 puts the face on columns 40 to 80, in the blue half, and x = 0.7
    // on 280 to 320, in the red half.
    auto face = [&](int64_t id, uint32_t index, int64_t analysedID, double x) {
        coreapi::FaceObservationRecord record;
        record.id = id;
        record.imageId = clicked.id;
        record.analyzedImageId = analysedID;
        record.faceIndex = index;
        record.boundingBoxX = x;
        record.boundingBoxY = 0.4;
        record.boundingBoxWidth = 0.1;
        record.boundingBoxHeight = 0.1;
        return record;
    };
    // The faces go in with the indexes 2, 0 and 1. The result is in index order, so 10 comes
    // before 12, and face 11 is left out without holding back the other two.
    auto cropping = search().faceRecognitionFaceCandidates(
        clicked, {face(12, 2, analysed.id, 0.7), face(10, 0, analysed.id, 0.1), face(11, 1, clicked.id, 0.5)});
    const std::vector<FaceRecognitionFaceCandidate> candidates = QCoro::waitFor(cropping);
    ASSERT_EQ(candidates.size(), 2u) << "the face analysed on the clicked photo has no cached thumbnail";
    EXPECT_EQ(candidates[0].faceObservationID, 10);
    EXPECT_EQ(candidates[1].faceObservationID, 12);
    for (const FaceRecognitionFaceCandidate& candidate : candidates) {
        EXPECT_EQ(candidate.image.size(), QSize(160, 160));
        EXPECT_FALSE(candidate.personID);
        EXPECT_FALSE(candidate.personName);
    }
    // (80, 80) is the middle of the 160-pixel crop. A limit of 200, short of the full 255, leaves
    // room for smoothing when the crop is scaled.
    EXPECT_GT(qBlue(candidates[0].image.pixel(80, 80)), 200) << "cut from the left of the analysed photo";
    EXPECT_GT(qRed(candidates[1].image.pixel(80, 80)), 200) << "cut from the right";
}

// Adds what a sheet needs one piece at a time: at first the photo has neither a detected face nor
// a thumbnail, then a face, then both. Each missing piece has an alert of its own, and a request
// remains only after the last step.
TEST_F(GalleryFaceSearchFixture, APhotosFaceActionsSayWhyTheyCannotOpenTheirSheet)
{
    // The fixture stored embeddings on all six photos, but the picker goes by the faces of the
    // photo's analysis, and this photo has none so far.
    const coreapi::ImageRecord photo = m_view->currentPageImages()[2];
    {
        ovelmere::testing::AlertAnswerer answers({});
        QCoro::waitFor(search().requestFacePicker(photo, FaceRecognitionSearchScope::currentView));
        search().beginManualFaceSelection(photo);
        ASSERT_EQ(answers.seen().size(), 2u);
        EXPECT_EQ(answers.seen()[0].title, "No detected face");
        EXPECT_EQ(answers.seen()[0].informativeText,
                  "Use Manually Select Face to Search when the face is visible but automatic detection did not find it.");
        EXPECT_EQ(answers.seen()[1].title, "Thumbnail unavailable");
        EXPECT_EQ(answers.seen()[1].informativeText,
                  "Build thumbnails for this photo before manually selecting a face.");
        EXPECT_EQ(answers.seen()[1].buttons, QStringList{"OK"});
    }
    EXPECT_FALSE(search().pickerRequest());
    EXPECT_FALSE(search().manualFaceSelectionRequest());

    // The count confirms that the catalogue took the analysis; otherwise the next request would
    // end in "No detected face" again.
    ASSERT_EQ(QCoro::waitFor(coreapi::updateFocusAnalysisResults({oneDetectedFace(photo.id)})).updated, 1u);
    {
        ovelmere::testing::AlertAnswerer answers({});
        // The face is known now, but its picture has to be cut from the cached thumbnail, which
        // does not exist yet.
        QCoro::waitFor(search().requestFacePicker(photo, FaceRecognitionSearchScope::currentView));
        ASSERT_EQ(answers.seen().size(), 1u);
        EXPECT_EQ(answers.seen()[0].title, "Face thumbnails unavailable");
        EXPECT_EQ(answers.seen()[0].informativeText, "Build thumbnails for this photo, then choose the face again.");
    }
    EXPECT_FALSE(search().pickerRequest()) << "no crop, no picker";

    // Written under the file name the cache derives from the photo's path, as that is where the
    // search looks for it.
    ASSERT_TRUE(writeThumbnailPNG(ovelmere::testing::solidImage(120, 90, 90, 90, 90),
                                  ThumbnailCacheBuilder::cacheURL(photo.filePath), std::nullopt));
    QCoro::waitFor(search().requestFacePicker(photo, FaceRecognitionSearchScope::currentView));
    ASSERT_TRUE(search().pickerRequest());
    // Refers into the optional that the search holds, so it is valid only until the request is
    // cleared; `cancelFacePicker()` therefore comes last.
    const FaceRecognitionPickerRequest& request = *search().pickerRequest();
    EXPECT_EQ(request.record.id, photo.id);
    EXPECT_EQ(request.candidates.size(), 1u);
    // A first request starts from the defaults, with nothing picked and no names. The request the
    // header reopens has the earlier choices in these same fields.
    EXPECT_TRUE(request.initialSelectedFaceIDs.empty());
    EXPECT_EQ(request.initialScope, FaceRecognitionSearchScope::currentView);
    EXPECT_EQ(request.initialMatchMode, FaceRecognitionMatchMode::any);
    EXPECT_EQ(request.initialSearchBreadth, FaceRecognitionSearchBreadth::medium);
    EXPECT_TRUE(request.initialNameByFaceID.empty());
    search().cancelFacePicker();
}

// Replaces both core calls that a drawn region goes through and records what reaches them. The
// runs that follow cover cancelling, a region that cannot be embedded, a result, an empty view and
// a search overtaken by a newer one.
TEST_F(GalleryFaceSearchFixture, ADrawnRegionIsSearchedByItsEmbeddingAndItsSheetClosesEitherWay)
{
    const coreapi::ImageRecord photo = m_view->currentPageImages()[0];
    ASSERT_TRUE(writeThumbnailPNG(ovelmere::testing::solidImage(120, 90, 90, 90, 90),
                                  ThumbnailCacheBuilder::cacheURL(photo.filePath), std::nullopt));
    // What the replaced `embedRegion` answers, read on each call. Empty means that the region
    // could not be embedded, so assigning a vector later turns failure into success.
    std::optional<std::vector<float>> embedding;
    int embeddings = 0;
    std::vector<std::vector<int64_t>> candidatesSent;
    // Runs inside the core call, which lets the test act while a search is waiting for its answer.
    std::function<void()> duringSearch;
    FaceSearchCore core = FaceSearchCore::core();
    core.embedRegion = [&](QImage, QRectF) {
        ++embeddings;
        // The answer is passed as a parameter and not captured. A coroutine keeps its parameters
        // in its own frame, whereas captures live in the lambda object, here a temporary that is
        // gone at the end of the statement.
        return [](std::optional<std::vector<float>> answer) -> QCoro::Task<std::optional<std::vector<float>>> {
            co_return answer;
        }(embedding);
    };
    core.searchVector = [&](std::vector<float>, std::vector<int64_t> candidates, double) {
        candidatesSent.push_back(candidates);
        if (duringSearch)
            duringSearch();
        coreapi::FaceEmbeddingSearchResult result{.ok = true};
        // Two faces of one photo match, then one of another.
        result.matches = {{m_ids[4], 200, 0, 0, 0.99}, {m_ids[4], 201, 0, 1, 0.98}, {m_ids[5], 202, 0, 0, 0.97}};
        return [](coreapi::FaceEmbeddingSearchResult answer) -> QCoro::Task<coreapi::FaceEmbeddingSearchResult> {
            co_return answer;
        }(std::move(result));
    };
    // From here on the search holds functions that refer to locals of this test, so each run is
    // waited for before the test moves on.
    search().setCore(core);
    ovelmere::testing::AlertAnswerer answers({});
    const QRectF box(0.2, 0.2, 0.3, 0.3);

    // Cancel closes the sheet and starts nothing.
    search().beginManualFaceSelection(photo);
    ASSERT_TRUE(search().manualFaceSelectionRequest());
    search().cancelManualFaceSelection();
    EXPECT_FALSE(search().manualFaceSelectionRequest());
    EXPECT_EQ(embeddings, 0);
    EXPECT_FALSE(search().progress().isSearching());

    // A region the model cannot embed: one alert, and no progress left showing.
    search().beginManualFaceSelection(photo);
    search().searchManualFaceRegion(box, FaceRecognitionSearchScope::allPhotos, FaceRecognitionSearchBreadth::medium,
                                    std::nullopt);
    EXPECT_FALSE(search().manualFaceSelectionRequest()) << "the sheet closes before any work";
    // The alert and the end of the progress are waited for together, so the test does not depend
    // on which comes first.
    ASSERT_TRUE(waitUntil([&] { return answers.seen().size() == 1u && !search().progress().isSearching(); }));
    EXPECT_EQ(answers.seen()[0].title, "Could not prepare face search");
    EXPECT_EQ(answers.seen()[0].informativeText,
              "The selected face region could not be embedded with the current face-recognition model.");
    // Without a vector there is nothing to compare, so the run has to end before the core search
    // and leave the tab state alone.
    EXPECT_TRUE(candidatesSent.empty());
    EXPECT_FALSE(m_view->tabState().faceSearchTitle);

    // Embedded: the whole catalogue is searched; each matched photo is shown once; a name of
    // blanks names nothing.
    embedding = std::vector<float>(kDimension, 0.5f);
    // Skips the sheet and passes the picture directly. The task's `bool` tells whether the run
    // went through to a result: true here and for the empty view, false for the run that is
    // overtaken.
    auto running = search().runManualRegionFaceSearch(QImage(120, 90, QImage::Format_RGB32),
                                                      FaceRecognitionSearchScope::allPhotos,
                                                      FaceRecognitionSearchBreadth::medium, "   ", box);
    EXPECT_TRUE(QCoro::waitFor(running));
    ASSERT_EQ(candidatesSent.size(), 1u);
    EXPECT_TRUE(candidatesSent[0].empty());
    // The three matches lie on photos 4, 4 and 5, which makes two ids; the title counts these
    // photos and not the matched faces.
    EXPECT_EQ(m_view->tabState().faceSearchResultIDs.size(), 2u);
    EXPECT_EQ(m_view->tabState().faceSearchTitle, "All Photos \u00B7 Manual Face \u00B7 2 photos");
    EXPECT_FALSE(search().progress().isSearching());
    EXPECT_EQ(answers.seen().size(), 1u) << "no name, nothing saved, no alert";

    // A current view holding no photos finds nothing; the core, which would take the empty list as
    // the whole catalogue, is not asked.
    PhotosViewHooks hooks = m_view->hooks();
    // The hooks are copied, changed in one field and set again as a whole, so the others stay as
    // they were. The answer is an optional that holds an empty list, which is not the same as no
    // answer.
    hooks.currentScopeIDs = []() -> QCoro::Task<std::optional<std::vector<int64_t>>> {
        co_return std::vector<int64_t>{};
    };
    m_view->setHooks(hooks);
    candidatesSent.clear();
    auto emptyView = search().runManualRegionFaceSearch(QImage(120, 90, QImage::Format_RGB32),
                                                        FaceRecognitionSearchScope::currentView,
                                                        FaceRecognitionSearchBreadth::medium, std::nullopt, box);
    EXPECT_TRUE(QCoro::waitFor(emptyView));
    EXPECT_TRUE(candidatesSent.empty()) << "nothing reached the core";
    EXPECT_TRUE(m_view->tabState().faceSearchResultIDs.empty());
    EXPECT_FALSE(search().progress().isSearching());

    // A newer face search begun while the core answers makes this one give up.
    m_view->tabState().faceSearchTitle.reset();
    // A newer `begin()` makes the waiting run's token stale. The run finds this out when the
    // core's answer arrives and returns false, although the answer itself was good.
    duringSearch = [&] { (void)search().progress().begin(); };
    auto superseded = search().runManualRegionFaceSearch(QImage(120, 90, QImage::Format_RGB32),
                                                         FaceRecognitionSearchScope::allPhotos,
                                                         FaceRecognitionSearchBreadth::medium, std::nullopt, box);
    EXPECT_FALSE(QCoro::waitFor(superseded));
    EXPECT_FALSE(m_view->tabState().faceSearchTitle) << "nothing applied";
    // Runs that failed or gave up have to return their claim on the lease just as the finished
    // ones do.
    EXPECT_EQ(m_lease.activeClaimCount(), 0);
}

// A change of the sidebar ends the face search whole: no refinement is left to carry over to
// another search, and "Edit Face Search…" has no earlier choices to reopen.
TEST_F(GalleryFaceSearchFixture, ASidebarChangeEndsTheFaceSearchWithItsRefinementAndPickerChoices)
{
    const FaceRecognitionPickerRequest request = pickerRequest(m_view->currentPageImages().front(), {3});
    FacePickerSheet chooser(search(), request);
    chooser.toggleFace(3);
    search().startFaceSearchFromPicker(chooser.choice(), request);
    ASSERT_TRUE(waitUntil([&] { return search().activePickerRequest().has_value(); }));
    m_view->tabState().findPredicates = {coreapi::QueryPredicate{.kind = "filename_contains",
                                                                 .value = std::string("IMG_0001")}};
    // The find predicate narrows the face search. The narrowed ids go into `faceSearchRefinedIDs`
    // and what they were derived from into `refinementBasis()`. Both are asserted next, because
    // the checks after the sidebar change would mean nothing if they had been empty all along.
    QCoro::waitFor(search().deriveFaceSearchRefinement());
    ASSERT_TRUE(search().refinementBasis());
    ASSERT_TRUE(m_view->tabState().faceSearchRefinedIDs);

    int changes = 0;
    // Connected only now, so that signals from the search and its refinement are not counted.
    QObject::connect(&search(), &GalleryFaceSearch::faceSearchChanged, [&] { ++changes; });
    const std::string folder = std::filesystem::path(m_view->currentPageImages().front().filePath).parent_path();
    // Nothing is awaited between this call and the checks, so the face search has to be cleared
    // within the call and not with a later page load.
    m_view->setSourceSelection({folder});
    EXPECT_FALSE(m_view->tabState().faceSearchTitle);
    EXPECT_TRUE(m_view->tabState().faceSearchResultIDs.empty());
    EXPECT_FALSE(m_view->tabState().faceSearchRefinedIDs);
    EXPECT_FALSE(search().refinementBasis());
    EXPECT_FALSE(search().activePickerRequest());
    EXPECT_GE(changes, 1) << "the face-search header is told at once";
}

namespace {

// The shown button a screen reader would call `name`.
QAbstractButton* buttonNamed(QWidget& root, const QString& name)
{
    // Compares the whole accessible name and passes over hidden buttons. A null result therefore
    // also means "there, but not shown", which the tests use to check that a control has gone.
    for (QAbstractButton* button : root.findChildren<QAbstractButton*>())
        if (button->accessibleName() == name && button->isVisibleTo(&root))
            return button;
    return nullptr;
}

// Goes by the end of the text, so the label is found whatever number it shows; null if there is
// none.
QLabel* selectedCount(QWidget& sheet)
{
    for (QLabel* label : sheet.findChildren<QLabel*>())
        if (label->text().endsWith(QStringLiteral(" selected")))
            return label;
    return nullptr;
}

}  // namespace

// The picker as a user drives it: clicks on tiles and segments, Return for Search even after a
// tile took the focus, Escape for Cancel; the face search is told before the sheet closes.
TEST_F(GalleryFaceSearchFixture, ThePickerAnswersClicksReturnAndEscapeThroughItsWindow)
{
    const FaceRecognitionPickerRequest request = pickerRequest(m_view->currentPageImages().front(), {1, 2, 3});
    // The sheet deletes itself after closing. The `QPointer` then turns null, and the waits below
    // use that to see that it is gone.
    QPointer<FacePickerSheet> sheet = FacePickerSheet::present(search(), request, m_view.get(), {.loadNames = knownNames});
    ASSERT_TRUE(sheet && sheet->isVisible());
    // A control that can take the focus but has no name would be announced without a meaning, and
    // `buttonNamed` could not find it either.
    for (QWidget* widget : sheet->findChildren<QWidget*>()) {
        if (widget->focusPolicy() != Qt::NoFocus && widget->isVisibleTo(sheet)) {
            EXPECT_FALSE(widget->accessibleName().isEmpty()) << widget->metaObject()->className();
        }
    }
    QLabel* count = selectedCount(*sheet);
    ASSERT_TRUE(count);
    EXPECT_EQ(count->text(), QStringLiteral("0 selected"));
    QAbstractButton* searchButton = buttonNamed(*sheet, QStringLiteral("Search"));
    ASSERT_TRUE(searchButton);
    EXPECT_FALSE(searchButton->isEnabled());

    QTest::mouseClick(buttonNamed(*sheet, QStringLiteral("Face 3")), Qt::LeftButton);
    QTest::mouseClick(buttonNamed(*sheet, QStringLiteral("Face 1")), Qt::LeftButton);
    EXPECT_EQ(count->text(), QStringLiteral("2 selected"));
    // The pointer is kept and clicked again further down, after the segments were hidden and
    // shown. That works because the sheet hides the button and does not make a new one.
    QAbstractButton* together = buttonNamed(*sheet, QStringLiteral("Photos Contain: All Together"));
    ASSERT_TRUE(together);
    QTest::mouseClick(together, Qt::LeftButton);
    EXPECT_EQ(sheet->matchMode(), FaceRecognitionMatchMode::all);
    QTest::mouseClick(buttonNamed(*sheet, QStringLiteral("Face 1")), Qt::LeftButton);
    EXPECT_FALSE(buttonNamed(*sheet, QStringLiteral("Photos Contain: All Together"))) << "hidden below two faces";
    EXPECT_EQ(sheet->matchMode(), FaceRecognitionMatchMode::any);
    // Picking face 1 again brings the segments back on Any Selected: dropping to one face has
    // reset the mode, and All Together has to be chosen anew.
    QTest::mouseClick(buttonNamed(*sheet, QStringLiteral("Face 1")), Qt::LeftButton);
    ASSERT_TRUE(buttonNamed(*sheet, QStringLiteral("Photos Contain: Any Selected")));
    EXPECT_TRUE(buttonNamed(*sheet, QStringLiteral("Photos Contain: Any Selected"))->isChecked());
    QTest::mouseClick(together, Qt::LeftButton);
    QTest::mouseClick(buttonNamed(*sheet, QStringLiteral("Results: Narrow")), Qt::LeftButton);
    // A third face in and out again: the focus ends on a tile, the match mode stays.
    QTest::mouseClick(buttonNamed(*sheet, QStringLiteral("Face 2")), Qt::LeftButton);
    QTest::mouseClick(buttonNamed(*sheet, QStringLiteral("Face 2")), Qt::LeftButton);
    // Going from two faces to three and back never drops below two, so here the mode is kept,
    // unlike after the drop to one face above.
    EXPECT_EQ(sheet->matchMode(), FaceRecognitionMatchMode::all);
    ASSERT_TRUE(searchButton->isEnabled());

    bool shownWhenTold = false;
    // With the sheet as context object, the connection ends when the sheet is deleted. The lambda
    // notes whether the sheet was still on screen at the moment of the signal.
    QObject::connect(&search(), &GalleryFaceSearch::pickerRequestChanged, sheet,
                     [&] { shownWhenTold = sheet && sheet->isVisible(); });
    // Return where the clicks left the focus: a tile never takes Return from Search.
    QWidget* focused = sheet->focusWidget();
    // A clicked tile takes the focus. If the focus were elsewhere, the key press below would say
    // nothing about tiles.
    ASSERT_EQ(focused, buttonNamed(*sheet, QStringLiteral("Face 2")));
    // Sent to the tile and not to the sheet, because the tile has the first say on the key and has
    // to let it pass.
    QTest::keyClick(focused, Qt::Key_Return);
    // The sheet can still be read here, as it is deleted only later, when events are processed
    // again.
    EXPECT_EQ(sheet->selectedFaceIDs(), (std::set<int64_t>{1, 3})) << "Return toggled no face";
    EXPECT_TRUE(shownWhenTold) << "the face search is told before the sheet closes";
    ASSERT_TRUE(waitUntil([&] { return search().activePickerRequest().has_value(); }));
    EXPECT_EQ(search().activePickerRequest()->initialSelectedFaceIDs, (std::set<int64_t>{1, 3}));
    EXPECT_EQ(search().activePickerRequest()->initialMatchMode, FaceRecognitionMatchMode::all);
    EXPECT_EQ(search().activePickerRequest()->initialSearchBreadth, FaceRecognitionSearchBreadth::narrow);
    // Waits for both the deletion and the end of the search, so that the second sheet opens while
    // nothing is running.
    EXPECT_TRUE(waitUntil([&] { return !sheet && !search().progress().isSearching(); }));

    QPointer<FacePickerSheet> second =
        FacePickerSheet::present(search(), request, m_view.get(), {.loadNames = knownNames});
    int told = 0;
    bool shownWhenCancelled = false;
    QObject::connect(&search(), &GalleryFaceSearch::pickerRequestChanged, second, [&] {
        ++told;
        shownWhenCancelled = second && second->isVisible();
    });
    QTest::keyClick(second, Qt::Key_Escape);
    // Cancelling clears the request and then closes the sheet; the close must not report the same
    // cancel a second time.
    EXPECT_EQ(told, 1) << "Escape cancels once";
    EXPECT_TRUE(shownWhenCancelled);
    EXPECT_TRUE(waitUntil([&] { return !second; }));
    EXPECT_TRUE(search().activePickerRequest()) << "cancelling keeps the search shown";
}

// Grid names as the tiles show them and the search gets them, and naming a face through its
// name button: blanks cannot be saved, a click outside keeps the old name, Return saves.
TEST_F(GalleryFaceSearchFixture, GridNamesShowAndTravelAsTheirRulesSayAndAreGivenInThePopover)
{
    // Gives each of the four faces a different source for its name, to show which one wins for
    // display and which names go out with the search.
    FaceRecognitionPickerRequest request = pickerRequest(m_view->currentPageImages().front(), {1, 2, 3, 4});
    request.candidates[0].personName = "Ann";       // a stored empty name wins over it
    request.candidates[2].personName = " Face 3 ";  // its own generic name
    request.initialNameByFaceID = {{1, ""}, {2, "Face 3"}};  // face 2's generic name is Face 2
    request.initialSelectedFaceIDs = {1, 2, 3};
    FacePickerSheet sheet(search(), request, {.loadNames = knownNames});
    sheet.show();
    // Face 1 has an empty initial name that beats "Ann", so the generic name is shown. Face 2
    // shows the name it was given, even though it reads like another face's generic one. Face 3
    // has its blanks cut, and face 4 has no name from anywhere.
    for (const auto& [face, shown] : std::vector<std::pair<int64_t, QString>>{
             {1, "Face 1"}, {2, "Face 3"}, {3, "Face 3"}, {4, "Face 4"}}) {
        SCOPED_TRACE(face);
        EXPECT_EQ(sheet.displayName(face), shown);
    }
    EXPECT_TRUE(buttonNamed(sheet, QStringLiteral("Name: Face 1")));
    // Faces 1, 2 and 3 are picked. Face 1 has no name and face 3 only its own generic one, so just
    // face 2 is passed on.
    EXPECT_EQ(sheet.choice().personNameByFaceID, (std::map<int64_t, std::string>{{2, "Face 3"}}))
        << "only an exact match with a face's own generic name is left out";
    EXPECT_FALSE(sheet.choice().typedName) << "three faces search without one name";

    QTest::mouseClick(buttonNamed(sheet, QStringLiteral("Name: Face 4")), Qt::LeftButton);
    QLineEdit* field = sheet.renameField();
    ASSERT_TRUE(field);
    // A generic name appears as the placeholder and not as text, so it cannot be saved by accident
    // as a real name.
    EXPECT_TRUE(field->text().isEmpty());
    EXPECT_EQ(field->placeholderText(), QStringLiteral("Face 4"));
    // The popover is a window of its own, so Save is looked for from the field's window; a search
    // from the sheet would look in the wrong place.
    QAbstractButton* save = buttonNamed(*field->window(), QStringLiteral("Save"));
    ASSERT_TRUE(save);
    EXPECT_FALSE(save->isEnabled());
    QTest::keyClicks(field, QStringLiteral("   "));
    EXPECT_FALSE(save->isEnabled()) << "blanks are no name";
    QTest::keyClick(field, Qt::Key_Return);
    ASSERT_EQ(sheet.renameField(), field) << "Return with blanks leaves the popover open";
    field->clear();
    QTest::keyClicks(field, QStringLiteral("Zed"));
    EXPECT_TRUE(save->isEnabled());
    field->window()->close();  // what a click outside the popover does
    // `field` and `save` belong to the closed popover and must not be used from here on; the next
    // opening is asked for its own field.
    EXPECT_FALSE(sheet.renameField());
    EXPECT_EQ(sheet.displayName(4), QStringLiteral("Face 4")) << "nothing committed";
    EXPECT_FALSE(sheet.selectedFaceIDs().contains(4));

    QTest::mouseClick(buttonNamed(sheet, QStringLiteral("Name: Face 4")), Qt::LeftButton);
    ASSERT_TRUE(sheet.renameField());
    // "Zed" was not saved, and it is not kept as a draft either.
    EXPECT_TRUE(sheet.renameField()->text().isEmpty());
    QTest::keyClicks(sheet.renameField(), QStringLiteral("Carol"));
    QTest::keyClick(sheet.renameField(), Qt::Key_Return);
    EXPECT_FALSE(sheet.renameField());
    EXPECT_TRUE(buttonNamed(sheet, QStringLiteral("Name: Carol")));
    EXPECT_EQ(selectedCount(sheet)->text(), QStringLiteral("4 selected")) << "naming a face picks it";
    const FacePickerChoice choice = sheet.choice();
    EXPECT_EQ(choice.personNameByFaceID, (std::map<int64_t, std::string>{{2, "Face 3"}, {4, "Carol"}}));
    // Faces 2 and 4 both go out with a name, but only 4 was named in this sheet; the name of face
    // 2 came with the request.
    EXPECT_EQ(choice.typedNameFaceIDs, std::set<int64_t>{4});
}

// A face drawn with the mouse on the sheet the gallery opens reaches the search as its box; a
// click without movement clears the box; Cancel starts nothing.
TEST_F(GalleryFaceSearchFixture, AFaceDrawnWithTheMouseIsSearchedByItsBox)
{
    // Uses real mouse events from the opened sheet through to the shown result, where the other
    // region test calls the search directly.
    const coreapi::ImageRecord photo = m_view->currentPageImages()[0];
    ASSERT_TRUE(writeThumbnailPNG(ovelmere::testing::solidImage(120, 90, 90, 90, 90),
                                  ThumbnailCacheBuilder::cacheURL(photo.filePath), std::nullopt));
    // Notes the size of the picture and the box for each embedding, so an empty list proves that
    // no search was started.
    std::vector<std::pair<QSize, QRectF>> embedded;
    // Only the embedding is replaced. The search that compares the vector with the stored faces is
    // the core's own.
    FaceSearchCore core = FaceSearchCore::core();
    core.embedRegion = [&](QImage picture, QRectF box) {
        embedded.emplace_back(picture.size(), box);
        std::vector<float> vector(kDimension, 0.0f);
        // Axis 0 is the direction of faces 1 to 100, so the comparison finds matches among the
        // fixture's photos.
        vector[0] = 1.0f;
        return [](std::optional<std::vector<float>> answer) -> QCoro::Task<std::optional<std::vector<float>>> {
            co_return answer;
        }(std::move(vector));
    };
    search().setCore(core);
    const auto openSheet = [&]() -> ManualFaceSelectionSheet* {
        search().beginManualFaceSelection(photo);
        // A closed sheet can stay among the top-level windows until it is deleted, so only a
        // visible one counts. Null means that no sheet was opened.
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (auto* sheet = qobject_cast<ManualFaceSelectionSheet*>(widget); sheet && sheet->isVisible())
                return sheet;
        return nullptr;
    };

    QPointer<ManualFaceSelectionSheet> cancelled = openSheet();
    ASSERT_TRUE(cancelled);
    QTest::mouseClick(buttonNamed(*cancelled, QStringLiteral("Cancel")), Qt::LeftButton);
    EXPECT_FALSE(search().manualFaceSelectionRequest());
    // Waits until the first sheet is deleted, so that the next look-up cannot come across it.
    EXPECT_TRUE(waitUntil([&] { return !cancelled; }));
    EXPECT_TRUE(embedded.empty());

    QPointer<ManualFaceSelectionSheet> sheet = openSheet();
    ASSERT_TRUE(sheet);
    QWidget* canvas = nullptr;
    for (QWidget* widget : sheet->findChildren<QWidget*>())
        if (widget->accessibleName() == QStringLiteral("Photo: drag a box around the face"))
            canvas = widget;
    ASSERT_TRUE(canvas);
    QAbstractButton* searchButton = buttonNamed(*sheet, QStringLiteral("Search"));
    ASSERT_TRUE(searchButton);
    EXPECT_FALSE(searchButton->isEnabled());
    // The part of the canvas that the picture covers after being scaled to fit; the box is
    // measured against this and not against the whole canvas.
    const QRectF fitted = sheet->fittedRect();
    ASSERT_GT(fitted.left(), 10) << "the 4:3 thumbnail leaves bands at the sides";
    // Starts 10 pixels outside the picture. The assertion above guarantees more than 10 pixels of
    // band, so the point still lies on the canvas.
    const QPoint from(int(fitted.left()) - 10, int(fitted.top()) + 10);  // in the left band
    const QPoint to = fitted.center().toPoint();
    const auto drag = [&] {
        QTest::mousePress(canvas, Qt::LeftButton, {}, from);
        QTest::mouseMove(canvas, to);
        QTest::mouseRelease(canvas, Qt::LeftButton, {}, to);
    };
    drag();
    // Takes the same two points through the sheet's own functions: first to a rectangle limited to
    // the picture, then to fractions of the picture's size. As the sheet may use the same
    // functions, the left edge is also checked against a plain 0.
    const std::optional<QRectF> expected = ManualFaceSelectionSheet::normalizedFaceBox(
        ManualFaceSelectionSheet::selectionRectFor(from, to, fitted), fitted);
    ASSERT_TRUE(expected);
    EXPECT_NEAR(expected->x(), 0.0, 1e-9) << "the band is clamped to the picture's edge";
    ASSERT_TRUE(sheet->normalizedBoundingBox());
    EXPECT_EQ(*sheet->normalizedBoundingBox(), *expected);
    EXPECT_TRUE(searchButton->isEnabled());
    // Press and release at one point make a rectangle without a size. It has to remove the earlier
    // box, and Search with it, and not leave the old box in force.
    QTest::mouseClick(canvas, Qt::LeftButton, {}, to);
    EXPECT_FALSE(sheet->normalizedBoundingBox()) << "a click without movement clears the box";
    EXPECT_FALSE(searchButton->isEnabled());

    // The click has cleared the box, so it is drawn again before Search can be used.
    drag();
    ovelmere::testing::AlertAnswerer answers({});
    QTest::mouseClick(searchButton, Qt::LeftButton);
    EXPECT_FALSE(search().manualFaceSelectionRequest());
    // The request is gone right after the click, but the result comes later; the title is the sign
    // that it has been applied.
    ASSERT_TRUE(waitUntil([&] { return m_view->tabState().faceSearchTitle.has_value(); }));
    ASSERT_EQ(embedded.size(), 1u);
    EXPECT_EQ(embedded[0].first, QSize(120, 90)) << "the cached thumbnail the sheet showed";
    // The box reaches the embedding as fractions of the picture, exactly as the sheet reported it,
    // so it does not depend on the size at which the picture was shown.
    EXPECT_EQ(embedded[0].second, *expected);
    EXPECT_TRUE(waitUntil([&] { return !sheet; }));
    EXPECT_TRUE(answers.seen().empty());
}
