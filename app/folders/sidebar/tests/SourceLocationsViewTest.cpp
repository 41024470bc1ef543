/*
 * Drives the sources sidebar against a temporary catalogue and reads back its rows, selection,
 * menus and signals. All tests but the last build a SidebarFixture, which catalogues the given
 * paths and loads the tree before the test body acts. The last one assembles the view itself
 * because it needs a folder sync service. Results that arrive through the event loop are awaited
 * with the local waitFor(), which gives up after ten seconds, or with QCoro::waitFor() for a task
 * at hand.
 */
#include "app/folders/sidebar/SourceLocationsView.h"

#include <filesystem>

#include <QAccessible>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QLabel>
#include <QMenu>
#include <QTimer>
#include <QTreeView>
#include <gtest/gtest.h>
#include <qcoro/qcorotimer.h>

#include "app/folders/locations/SourceVolumeLocality.h"
#include "app/folders/sidebar/NegativeFolderCountCache.h"
#include "app/folders/sidebar/SourceRowsModel.h"
#include "app/folders/sidebar/SourcesMenuRing.h"
#include "app/folders/sync/FolderSyncService.h"
#include "app/folders/sync/FolderSyncWatchChoices.h"
#include "app/folders/sync/FolderWatchChoiceRevision.h"
#include "app/folders/tests/CataloguedPhotos.h"
#include "app/infrastructure/testing/ModalAlerts.h"
#include "app/infrastructure/widgets/TextScale.h"
#include "app/ovelmerecore/OvelmereCoreApi.h"
#include "platform/prefs/Preferences.h"
#include "platform/testing/TempDir.h"

using namespace ovelmere;
namespace fs = std::filesystem;

namespace {

// Reports every path as local, so results do not depend on what the test machine has mounted.
struct LocalVolumes : SourceVolumeLocality {
    bool isNonLocal(const std::string&) override { return false; }
    void forget(const std::string&) override {}
};

// Member order matters here. The directory comes first because the preferences file lives in it,
// and the view comes last so that it is destroyed while the services it holds pointers to still
// exist.
struct SidebarFixture {
    ovelmere::testing::TempDir dir;
    platform::Preferences preferences{dir / "preferences.json"};
    FolderSyncWatchMapCache watchChoices{preferences};
    FolderWatchChoiceRevision revision;
    LocalVolumes volumes;
    SourcesMenuRingState ring;
    NegativeFolderCountCache negativeCounts;
    bool negativesBusy = false;
    std::unique_ptr<SourceLocationsView> view;

    explicit SidebarFixture(const std::vector<std::string>& photos, bool offersNegatives = false)
    {
        ovelmere::testing::ensureApplication();
        // Row texts contain formatted counts, so the default locale is pinned rather than taken
        // from the machine.
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        // The catalogue has to be open before any photo is added to it.
        EXPECT_TRUE(QCoro::waitFor(coreapi::initializeCatalogue((dir / "catalogue.db").string())));
        ovelmere::testing::catalogueJpegsInBulk(photos);
        // Without negatives both the count cache and the detection callback are null. The busy
        // callback reads a plain flag that a test can flip at any time.
        view = std::make_unique<SourceLocationsView>(SourceLocationsServices{.preferences = &preferences,
                                                                              .volumes = &volumes,
                                                                              .watchChoices = &watchChoices,
                                                                              .watchRevision = &revision,
                                                                              .negativeCounts = offersNegatives ? &negativeCounts : nullptr,
                                                                              .ring = &ring,
                                                                              .detectNegatives = offersNegatives
                                                                                  ? std::function<void(std::vector<int64_t>)>([](std::vector<int64_t>) {})
                                                                                  : nullptr,
                                                                              .negativeDetectionBusy = [this] { return negativesBusy; }});
        // Fixes where drives are mounted: a missing folder below /media/me is then reported as a
        // disconnected drive, while one elsewhere needs access.
        view->monitor().setMountRoots({"/media/me"});
        QCoro::waitFor(view->loadDirectoryTree());
    }

    // The accessible text carries a row's name, count and collapsed state in one string, so one
    // comparison covers them all.
    std::vector<QString> rowTexts()
    {
        std::vector<QString> texts;
        for (int row = 0; row < view->rowsModel().rowCount(); ++row)
            texts.push_back(view->rowsModel().index(row).data(Qt::AccessibleTextRole).toString());
        return texts;
    }

    // The sidebar's appearance: a tree load, the monitor's snapshot and its first sweep.
    void sweep()
    {
        QEventLoop loop;
        // Connected before appear() starts the work, so a sweep that finishes early is not missed.
        QObject::connect(&view->monitor(), &SourceLocationMonitor::sweepApplied, &loop, &QEventLoop::quit);
        QTimer::singleShot(10000, &loop, &QEventLoop::quit);
        QCoro::waitFor(view->appear());
        // The loop runs only while a sweep is still in flight. If it had already been applied, the
        // signal would be gone and the loop would sit until the ten second timer.
        if (view->monitor().sweepInFlight())
            loop.exec();
    }
};

// A count that arrives a moment after it was asked for, as the catalogue's does.
QCoro::Task<uint64_t> countLater(uint64_t count)
{
    co_await QCoro::sleepFor(std::chrono::milliseconds(20));
    co_return count;
}

// Processes events in slices of up to 10 ms until the condition holds. It is evaluated once more
// at the end, so a timeout returns false and the caller's assertion reports it.
bool waitFor(const std::function<bool()>& condition)
{
    QElapsedTimer timer;
    timer.start();
    while (!condition() && timer.elapsed() < 10000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return condition();
}

QStringList menuTitles(QMenu& menu)
{
    // Separators become a dash, so a comparison also checks how the entries are grouped.
    QStringList titles;
    for (QAction* action : menu.actions())
        titles << (action->isSeparator() ? QStringLiteral("—") : action->text());
    return titles;
}

}  // namespace

// Covers the empty state, then a tree next to a photo library. The library's photo counts toward
// the overall total but not toward the folder tree.
TEST(SourceLocationsView, AnEmptyCatalogueSaysSoAndLibrariesAreListedApartWithTotals)
{
    SidebarFixture empty({});
    EXPECT_TRUE(empty.view->rootNodes().empty());
    EXPECT_EQ(empty.view->findChild<QLabel*>(QStringLiteral("sourcesEmpty"))->text(), QStringLiteral("No sources scanned"));

    SidebarFixture f({"/home/me/Lib.photoslibrary/originals/a.jpg", "/home/me/Pictures/2019/a.jpg",
                      "/home/me/Pictures/2019/b.jpg", "/home/me/Pictures/2020/c.jpg"});
    EXPECT_EQ(f.view->totalCount(), 4);
    // Four photos in all: one in the library and three below "home". Only the collapsed root
    // shows, since nothing is expanded yet.
    EXPECT_EQ(f.rowTexts(), (std::vector<QString>{QStringLiteral("All Sources (4)"), QStringLiteral("Apple Libraries"),
                                                  QStringLiteral("Lib 1"), QStringLiteral("home (3), collapsed")}));
    // Each level is opened separately, as a folder shows only when all its ancestors are expanded.
    f.view->toggleExpansion("/home");
    f.view->toggleExpansion("/home/me");
    f.view->toggleExpansion("/home/me/Pictures");
    EXPECT_EQ(f.rowTexts().back(), QStringLiteral("2020 (1)"));
    EXPECT_FALSE(f.view->treeView().accessibleName().isEmpty());
    // The five paths are /home, /home/me, Pictures, 2019 and 2020; the library is not among them.
    EXPECT_TRUE(f.view->visiblePaths().size() == 5);
}

// The rows' texts follow the user's text size, also when it changes while the sidebar is shown.
TEST(SourceLocationsView, TheRowsFollowTheTextSize)
{
    SidebarFixture f({"/home/me/Pictures/a.jpg"});
    const QTreeView& tree = f.view->treeView();
    EXPECT_EQ(tree.font().pointSizeF(), scaledFontPointSize(TextStyle::subheadline, currentTextScale(f.preferences)));
    f.preferences.setInteger(kTextSizePreferenceKey, 3);
    // Preference value 3 stands for a scale of 1.55 here, and value 0 further down for 1.1.
    ASSERT_TRUE(waitFor([&] { return tree.font().pointSizeF() == scaledFontPointSize(TextStyle::subheadline, 1.55); }));
    // Taken at the large size, to be compared once the text has shrunk; it shows that the row
    // height follows the font and not just the glyphs.
    const int rowHeight = tree.sizeHintForRow(0);
    f.preferences.setInteger(kTextSizePreferenceKey, 0);
    ASSERT_TRUE(waitFor([&] { return tree.font().pointSizeF() == scaledFontPointSize(TextStyle::subheadline, 1.1); }));
    EXPECT_LT(tree.sizeHintForRow(0), rowHeight) << "smaller text, lower rows";
}

// Walks through plain, range and toggle clicks on four sibling folders. Each step builds on the
// selection and anchor left by the one before, so the order of the calls matters.
TEST(SourceLocationsView, ClicksSelectSingleRangesAndToggledFolders)
{
    SidebarFixture f({"/p/a/1.jpg", "/p/b/1.jpg", "/p/c/1.jpg", "/p/d/1.jpg"});
    std::vector<std::set<std::string>> published;
    QObject::connect(f.view.get(), &SourceLocationsView::pathFiltersChanged,
                     [&](const std::set<std::string>& paths) { published.push_back(paths); });
    f.view->toggleExpansion("/p");
    f.view->selectFolder("/p/d", Qt::ShiftModifier);  // no anchor yet: a plain choice
    EXPECT_EQ(f.view->pathFilters(), std::set<std::string>{"/p/d"});
    f.view->selectFolder("/p/b", Qt::NoModifier);
    // The range runs from the anchor /p/b to the clicked /p/d and takes in /p/c between them; the
    // anchor stays where it was.
    f.view->selectFolder("/p/d", Qt::ShiftModifier);
    EXPECT_EQ(f.view->pathFilters(), (std::set<std::string>{"/p/b", "/p/c", "/p/d"}));
    EXPECT_EQ(f.view->anchorPath(), std::optional<std::string>("/p/b"));
    // /p/c is already chosen, so the toggle takes it out and leaves a gap in the range.
    f.view->selectFolder("/p/c", Qt::ControlModifier);
    EXPECT_EQ(f.view->pathFilters(), (std::set<std::string>{"/p/b", "/p/d"}));
    // An action on a chosen row applies to the whole selection, while one on a row outside it
    // applies to that row alone.
    EXPECT_EQ(f.view->targetPaths("/p/d"), (std::vector<std::string>{"/p/b", "/p/d"}));
    EXPECT_EQ(f.view->targetPaths("/p/a"), std::vector<std::string>{"/p/a"});
    // An empty filter set means all sources, and the anchor is cleared with it.
    f.view->selectAllSources();
    EXPECT_TRUE(f.view->pathFilters().empty());
    EXPECT_FALSE(f.view->anchorPath());
    // A relocated folder replaces the selection even though no such row exists in this tree.
    f.view->sourceLocationRelocated("/q/new");
    EXPECT_EQ(f.view->pathFilters(), std::set<std::string>{"/q/new"});
    // Four folder clicks, the return to all sources and the relocation each publish once;
    // expanding a folder publishes nothing.
    EXPECT_EQ(published.size(), 6u);
}

// Uses one root that cannot be found and one on a missing drive, because their menus differ. It
// then chooses folders under both to check that the entries and their effects cover the whole
// selection.
TEST(SourceLocationsView, TheFolderMenuOffersRecoveryForTheBrokenRootAndCountsTargetFolders)
{
    SidebarFixture f({"/nowhere/Trip/a/1.jpg", "/nowhere/Trip/b/1.jpg", "/media/me/Card/DCIM/1.jpg"});
    // The broken roots are known only after a sweep, and the recovery entries depend on them.
    f.sweep();
    EXPECT_EQ(f.view->monitor().brokenRoots().at("/nowhere/Trip"), SourceLocationStatus::needsAccess);
    EXPECT_EQ(f.view->monitor().brokenRoots().at("/media/me/Card"), SourceLocationStatus::driveDisconnected);
    // A folder below a broken root resolves to that root, which is why a child's menu can offer
    // the recovery.
    EXPECT_EQ(f.view->brokenRoot("/nowhere/Trip/a")->first, "/nowhere/Trip");

    // Nothing is chosen yet, so the menu targets only this folder and its titles carry no count.
    std::unique_ptr<QMenu> menu(f.view->contextMenu("/nowhere/Trip/a", nullptr));
    EXPECT_EQ(menuTitles(*menu), (QStringList{QStringLiteral("Grant Access…"), QStringLiteral("Choose New Location…"),
                                              QStringLiteral("—"), QStringLiteral("Watch This Folder for Changes"),
                                              QStringLiteral("Remove from Catalog…")}));
    EXPECT_TRUE(menu->actions()[3]->isChecked());  // a small volume is watched by default

    // Every new set of chosen folders hands the gallery its scope, even one equal to the last.
    std::vector<SourceGalleryReachabilityScope> handed;
    QObject::connect(f.view.get(), &SourceLocationsView::galleryReachabilityScopeChanged,
                     [&](const SourceGalleryReachabilityScope& scope, bool) { handed.push_back(scope); });
    f.view->selectFolder("/nowhere/Trip/a", Qt::NoModifier);
    f.view->selectFolder("/nowhere/Trip/b", Qt::ControlModifier);
    f.view->selectFolder("/media/me/Card/DCIM", Qt::ControlModifier);
    ASSERT_EQ(handed.size(), 3u);
    // Both choices lie under the same broken root, so their scopes are equal and were still
    // delivered separately.
    EXPECT_EQ(handed[0], handed[1]);
    menu.reset(f.view->contextMenu("/media/me/Card/DCIM", nullptr));
    // A disconnected drive gets no "Grant Access…" entry, and the three chosen folders appear as a
    // count in the titles.
    EXPECT_EQ(menuTitles(*menu), (QStringList{QStringLiteral("Choose New Location…"), QStringLiteral("—"),
                                              QStringLiteral("Watch This Folder for Changes (3 folders)"),
                                              QStringLiteral("Remove from Catalog… (3 folders)")}));
    menu->actions()[2]->trigger();  // switch watching off for the three folders
    EXPECT_EQ(f.watchChoices.watchMap(), (std::map<std::string, bool>{
                                             {"/media/me/Card/DCIM", false}, {"/nowhere/Trip/a", false}, {"/nowhere/Trip/b", false}}));
    // One revision step for the whole batch, not one per folder.
    EXPECT_EQ(f.revision.value(), 1);
    EXPECT_FALSE(f.view->isWatched("/nowhere/Trip/a"));

    // The gallery hears that the chosen folders can not be reached at all.
    EXPECT_EQ(f.view->galleryReachabilityScope().kind, SourceGalleryReachabilityScope::Kind::unavailableSelection);
}

// Keeps a single menu open while watch choices, counts and the busy state change around it. The
// same action objects are checked throughout, so the menu has to update them in place and not be
// rebuilt.
TEST(SourceLocationsView, AnOpenFolderMenuFollowsTheWatchChoicesAndTheNegativeCount)
{
    SidebarFixture f({"/nowhere/Trip/a/1.jpg", "/nowhere/Trip/b/1.jpg"}, true);
    // Has to be set before the menu is built, since opening it asks for the count.
    f.negativeCounts.setCounter([](std::vector<std::string>) { return countLater(7); });
    std::unique_ptr<QMenu> menu(f.view->contextMenu("/nowhere/Trip/a", nullptr));
    // Matches by the start of the text because the count at the end of a title changes.
    const auto entry = [&](const QString& start) -> QAction* {
        for (QAction* action : menu->actions())
            if (action->text().startsWith(start))
                return action;
        return nullptr;
    };
    QAction* negatives = entry(QStringLiteral("Detect Film Negatives"));
    ASSERT_TRUE(negatives);
    EXPECT_EQ(negatives->text(), QStringLiteral("Detect Film Negatives in Folder…")) << "the count is not known yet";
    EXPECT_TRUE(waitFor([&] { return negatives->text() == QStringLiteral("Detect Film Negatives in Folder… (7)"); }))
        << negatives->text().toStdString();

    // A choice made in another menu shows in the open one without acting on it again.
    QAction* watch = entry(QStringLiteral("Watch This Folder"));
    ASSERT_TRUE(watch);
    ASSERT_TRUE(watch->isChecked());
    f.view->setWatched({"/nowhere/Trip/a"}, false);
    // Checked without waiting: the open menu has to follow within the setWatched() call.
    EXPECT_FALSE(watch->isChecked());
    EXPECT_EQ(f.revision.value(), 1) << "showing the new choice wrote nothing";

    // A catalogue change throws the count away; the entry drops it, then shows the new one.
    f.negativeCounts.setCounter([](std::vector<std::string>) { return countLater(3); });
    // Called after the new counter is in place, so the recount that follows yields 3 and not 7.
    f.negativeCounts.catalogueDidChange();
    EXPECT_TRUE(waitFor([&] { return negatives->text() == QStringLiteral("Detect Film Negatives in Folder… (3)"); }))
        << negatives->text().toStdString();

    // A detection that starts while the menu is open holds its entry, and frees it when it ends.
    menu->popup({20, 20});
    ASSERT_TRUE(negatives->isEnabled());
    // Nothing announces this flag, so the open menu has to query the busy callback again on its
    // own.
    f.negativesBusy = true;
    EXPECT_TRUE(waitFor([&] { return !negatives->isEnabled(); }));
    f.negativesBusy = false;
    EXPECT_TRUE(waitFor([&] { return negatives->isEnabled(); }));
    menu->hide();
}

namespace {

// Answers a probe after a delay and counts it once finished. "/p/a/" alone takes 200 ms and
// everything else 20 ms, so an older probe of that folder ends after a newer one of "/p/b/". The
// prefixes are taken by value because the coroutine still owns them after its caller has returned.
QCoro::Task<bool> answerLater(bool answer, int* answered, std::vector<std::string> prefixes)
{
    const bool slow = prefixes.size() == 1 && prefixes.front() == "/p/a/";
    co_await QCoro::sleepFor(std::chrono::milliseconds(slow ? 200 : 20));
    ++*answered;
    co_return answer;
}

// Records the prefixes a run was started with, in place of any real work.
QCoro::Task<void> noteRun(std::vector<std::vector<std::string>>* runs, std::vector<std::string> prefixes)
{
    runs->push_back(std::move(prefixes));
    co_return;
}

}  // namespace

// "Materialize…" follows the chosen sources: offered on a chosen folder row, or a chosen photo
// library's row, once the probe of the choice found online-only originals; a newer choice drops
// the answer of the probe it outdates.
TEST(SourceLocationsView, MaterializeIsOfferedOnChosenSourcesThatHoldOnlineOnlyOriginals)
{
    SidebarFixture f({"/home/me/Lib.photoslibrary/originals/a.jpg", "/p/a/1.jpg", "/p/b/1.jpg"});
    int answered = 0;
    std::vector<std::vector<std::string>> runs;
    f.view->setMaterialize({.canMaterialize =
                                [&answered](std::vector<std::string> prefixes) {
                                    // Evaluated before the prefixes are moved into the answer.
                                    // Only these two exact lists hold online-only originals;
                                    // "/p/b/" does not.
                                    const bool holds = prefixes == std::vector<std::string>{"/p/a/"} ||
                                                       prefixes == std::vector<std::string>{"/home/me/Lib.photoslibrary/"};
                                    return answerLater(holds, &answered, std::move(prefixes));
                                },
                            .materializeFolders = [&runs](std::vector<std::string> prefixes) {
                                return noteRun(&runs, std::move(prefixes));
                            }});
    f.view->toggleExpansion("/p");
    // Builds a fresh menu for each question, since the entry depends on the state at the time the
    // menu is made.
    const auto hasEntry = [&](const std::string& row) {
        std::unique_ptr<QMenu> menu(f.view->contextMenu(row, nullptr));
        return menuTitles(*menu).contains(QStringLiteral("Materialize…"));
    };

    f.view->selectFolder("/p/a", Qt::NoModifier);
    EXPECT_FALSE(hasEntry("/p/a")) << "not before the probe answers";
    ASSERT_TRUE(waitFor([&] { return f.view->sourcesMaterializable(); }));
    EXPECT_TRUE(hasEntry("/p/a"));
    EXPECT_FALSE(hasEntry("/p/b")) << "a row that is not chosen";
    std::unique_ptr<QMenu> menu(f.view->contextMenu("/p/a", nullptr));
    for (QAction* action : menu->actions())
        if (action->text() == QStringLiteral("Materialize…"))
            action->trigger();
    ASSERT_TRUE(waitFor([&] { return !runs.empty(); }));
    // The chosen folder is handed over as a prefix with a trailing slash, so "/p/a" cannot also
    // match "/p/ab".
    EXPECT_EQ(runs.back(), std::vector<std::string>{"/p/a/"});

    // Choosing again before the answer: the older probe's later yes is dropped.
    f.view->selectFolder("/p/b", Qt::NoModifier);
    f.view->selectFolder("/p/a", Qt::NoModifier);
    f.view->selectFolder("/p/b", Qt::NoModifier);
    // No events are processed between the three choices and this line, so none of their probes has
    // been counted yet.
    const int before = answered;
    // Waiting for all three matters: the two "/p/b/" probes say no after about 20 ms, and the
    // outdated yes for "/p/a/" comes last, at about 200 ms. Checking earlier would pass without
    // testing that it is dropped.
    ASSERT_TRUE(waitFor([&] { return answered == before + 3; }));
    EXPECT_FALSE(f.view->sourcesMaterializable());

    f.view->selectLibrary("/home/me/Lib.photoslibrary");
    ASSERT_TRUE(waitFor([&] { return f.view->sourcesMaterializable(); }));
    std::unique_ptr<QMenu> library(f.view->libraryMenu("/home/me/Lib.photoslibrary", nullptr));
    ASSERT_TRUE(library);
    // A library row offers this entry alone, without the watch and remove entries of a folder row.
    EXPECT_EQ(menuTitles(*library), QStringList{QStringLiteral("Materialize…")});
    library->actions().front()->trigger();
    // The first run came from the folder menu, so the library's is the second.
    ASSERT_TRUE(waitFor([&] { return runs.size() == 2; }));
    EXPECT_EQ(runs.back(), std::vector<std::string>{"/home/me/Lib.photoslibrary/"});
}

// The watch toggle hands its choice to Folder Sync, root by root: on, the root is reseeded (here
// deferred, Folder Sync being busy); off, it is dropped again.
TEST(SourceLocationsView, TheWatchToggleStartsAndStopsFolderSyncForItsFolders)
{
    ovelmere::testing::ensureApplication();
    ovelmere::testing::TempDir dir;
    ASSERT_TRUE(QCoro::waitFor(coreapi::initializeCatalogue((dir / "catalogue.db").string())));
    platform::Preferences preferences{dir / "preferences.json"};
    FolderSyncWatchMapCache watchChoices{preferences};
    FolderWatchChoiceRevision revision;
    LocalVolumes volumes;
    FolderSyncService folderSync(std::chrono::hours(1));
    // Always busy, so a requested reseed stays in the deferred set where the test can read it.
    folderSync.setBusyCheck([] { return true; });
    SourceLocationsView view(SourceLocationsServices{.preferences = &preferences,
                                                     .volumes = &volumes,
                                                     .watchChoices = &watchChoices,
                                                     .watchRevision = &revision,
                                                     .folderSync = &folderSync});
    view.setWatched({"/nowhere/A", "/nowhere/B"}, true);
    // The reseed requests arrive through the event loop, hence the wait; dropping a root below is
    // checked immediately.
    EXPECT_TRUE(waitFor([&] { return folderSync.deferredReseedRoots().size() == 2; }));
    EXPECT_EQ(folderSync.deferredReseedRoots(), (std::set<std::string>{"/nowhere/A", "/nowhere/B"}));
    view.setWatched({"/nowhere/A"}, false);
    // Only the root that was switched off leaves the set; its neighbour stays deferred.
    EXPECT_EQ(folderSync.deferredReseedRoots(), std::set<std::string>{"/nowhere/B"});
    // Two calls make two steps, although the first one covered two folders.
    EXPECT_EQ(revision.value(), 2);
}
