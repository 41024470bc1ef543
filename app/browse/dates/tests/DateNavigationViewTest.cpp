/*
 * Drives the date tree against the fixture's catalogue: loading counts, selecting rows, coalescing
 * reloads and building row menus. Rows are addressed by tags that are prefixes of a capture time:
 * the empty tag for All Photos, "2024:" for a year, "2024:05:" for a month and "2024:05:17" for a
 * day. Loads are asynchronous, so a test either waits on loadDates or pumps events until isLoading
 * is false before it reads rows. Menu tests hand the view a pointer to a DateCopyActions, which
 * they declare before the view so that it outlives it.
 */
#include "app/browse/dates/DateNavigationView.h"

#include <algorithm>

#include <QLabel>
#include <QMenu>
#include <QStandardItemModel>
#include <QTreeView>

#include "app/browse/dates/DateCopyActions.h"
#include "app/browse/tests/BrowseCatalogueFixture.h"
#include "app/export/CopyService.h"
#include "app/infrastructure/widgets/TextScale.h"
#include "app/operationlog/records/CullingProgressTracker.h"
#include "app/operationlog/records/NewJobAdmission.h"
#include "app/operationlog/records/OperationLogNotifier.h"
#include "app/operationlog/records/OperationLogRecorder.h"

using namespace ovelmere;
using namespace ovelmere::testing;

namespace {

// Adds a lookup that reads a row the way it is displayed, name and count together.
class DateNavigationFixture : public BrowseCatalogueFixture {
protected:
    // The texts of a row: its name and its count column.
    static std::pair<QString, QString> rowTexts(const DateNavigationView& view, const std::string& tag)
    {
        // A tag without a row gives a pair of empty strings, so a missing row shows up as a failed
        // comparison and not as a crash.
        QStandardItem* item = view.itemForTag(tag);
        if (!item)
            return {};
        QStandardItem* parent = item->parent();
        // The count is a separate item in column 1 of the same row. A top-level item has no parent
        // item, so its count has to be fetched from the model.
        QStandardItem* count = parent ? parent->child(item->row(), 1) : view.model()->item(item->row(), 1);
        return {item->text(), count ? count->text() : QString()};
    }
};

using Tags = std::set<std::string>;

}  // namespace

// The six photos split into four of 2024 (three in May, one in December), one of 2023 and one
// without a capture time. The last belongs to no year, so the years add up to 5 while All Photos
// shows 6.
TEST_F(DateNavigationFixture, ShowsYearsMonthsAndDaysWithTheirCounts)
{
    addPhotos({"2024:05:17 10:00:00", "2024:05:17 11:00:00", "2024:05:03 09:00:00", "2024:12:01 08:00:00",
               "2023:01:02 07:00:00", ""});
    DateNavigationView view(*m_preferences, coreapi::MediaType::both);
    view.resize(300, 500);
    view.show();
    // Waits for the years too, since isLoading alone would also be false before a load has begun.
    ASSERT_TRUE(waitUntil([&] { return !view.isLoading() && !view.sortedYears().empty(); }));
    EXPECT_EQ(view.totalCount(), 6) << "photos without a capture time count in All Photos only";
    EXPECT_EQ(view.sortedYears(), (std::vector<std::string>{"2024", "2023"}));
    EXPECT_EQ(rowTexts(view, ""), std::make_pair(QStringLiteral("All Photos"), QStringLiteral("(6)")));
    EXPECT_EQ(rowTexts(view, "2024:"), std::make_pair(QStringLiteral("2024"), QStringLiteral("(4)")));
    EXPECT_EQ(rowTexts(view, "2024:05:"), std::make_pair(QStringLiteral("May"), QStringLiteral("(3)")));
    EXPECT_EQ(rowTexts(view, "2024:05:17"), std::make_pair(QStringLiteral("17"), QStringLiteral("(2)")));
    EXPECT_EQ(rowTexts(view, "2024:05:03"), std::make_pair(QStringLiteral("3"), QStringLiteral("(1)")));
    // The count sits in its own column, so the accessible text of the name item carries both.
    EXPECT_EQ(view.itemForTag("2024:05:")->data(Qt::AccessibleTextRole).toString(), QStringLiteral("May (3)"));
    // Newest first by default: December before May.
    QStandardItem* year = view.itemForTag("2024:");
    EXPECT_EQ(year->child(0)->text(), QStringLiteral("December"));

    // The value 1 puts the oldest first. The view picks the change up by itself, so the test waits
    // for the years to turn round.
    m_preferences->setInteger("dateOrdering", 1);
    ASSERT_TRUE(waitUntil([&] { return view.sortedYears().front() == "2023"; }));
    // The year is looked up again, so the check does not depend on the earlier item pointer having
    // survived the new order.
    EXPECT_EQ(view.itemForTag("2024:")->child(0)->text(), QStringLiteral("May"));
    EXPECT_FALSE(view.isLoading()) << "a new order needs no load";
}

// Both fonts derive from the text size preference: at first from the current scale, then from the
// scale for the value 3, with no reload asked for by the test.
TEST_F(DateNavigationFixture, TheTitleAndCountsFollowTheTextSize)
{
    addPhotos({"2024:05:17 10:00:00"});
    DateNavigationView view(*m_preferences, coreapi::MediaType::both);
    QCoro::waitFor(view.loadDates());
    // Looks the item up on each call, so it reads the font as it is now, even if the rows were
    // replaced after the preference changed.
    const auto countFont = [&] {
        QStandardItem* item = view.itemForTag("2024:");
        return view.model()->item(item->row(), 1)->font().pointSizeF();
    };
    auto* title = view.findChild<QLabel*>(QStringLiteral("dateTitle"));
    ASSERT_TRUE(title);
    const double scale = currentTextScale(*m_preferences);
    EXPECT_DOUBLE_EQ(title->font().pointSizeF(), scaledFontPointSize(TextStyle::headline, scale));
    EXPECT_DOUBLE_EQ(countFont(), scaledFontPointSize(TextStyle::caption, scale));
    EXPECT_GE(title->font().weight(), QFont::DemiBold);

    m_preferences->setInteger(kTextSizePreferenceKey, 3);
    // Waits on the title alone; the counts are expected to have followed by the time it has its
    // new size.
    ASSERT_TRUE(waitUntil([&] {
        return title->font().pointSizeF() == scaledFontPointSize(TextStyle::headline, textScaleForPreference(3));
    }));
    EXPECT_DOUBLE_EQ(countFont(), scaledFontPointSize(TextStyle::caption, textScaleForPreference(3)));
}

// One view goes through plain, Shift and Ctrl clicks in turn. Each step builds on the selection
// and anchor left by the one before, so the order of the calls is part of the test.
TEST_F(DateNavigationFixture, ClicksSelectAsTheRulesSay)
{
    addPhotos({"2024:05:17 10:00:00", "2024:05:03 09:00:00", "2024:04:01 08:00:00", "2023:01:02 07:00:00"});
    DateNavigationView view(*m_preferences, coreapi::MediaType::both);
    int changes = 0;
    // Connected before the load, so the total of 5 below also shows that loading does not report a
    // change of selection.
    QObject::connect(&view, &DateNavigationView::dateSelectionChanged, [&] { ++changes; });
    QCoro::waitFor(view.loadDates());

    view.select("2024:05:17", Qt::NoModifier);
    EXPECT_EQ(view.dateSelection(), Tags{"2024:05:17"});
    // The range runs from the anchor, 17 May, down to 1 April and picks up 3 May on the way. The
    // 2023 day lies outside it.
    view.select("2024:04:01", Qt::ShiftModifier);
    EXPECT_EQ(view.dateSelection(), (Tags{"2024:05:17", "2024:05:03", "2024:04:01"}))
        << "a day range takes in the days between, across months";
    EXPECT_EQ(view.anchorTag(), "2024:05:17");
    // Ctrl on a row that is already selected takes it out and leaves the other two.
    view.select("2024:05:03", Qt::ControlModifier);
    EXPECT_EQ(view.dateSelection(), (Tags{"2024:05:17", "2024:04:01"}));
    // The anchor is a day and the clicked row a year, so no range can be drawn between them.
    view.select("2023:", Qt::ShiftModifier);
    EXPECT_EQ(view.dateSelection(), Tags{"2023:"}) << "an anchor of another level makes a plain click";
    // All Photos excludes the dates: even with Ctrl it replaces the selection instead of joining
    // it, and it leaves no anchor for a later range.
    view.select("", Qt::ControlModifier);
    EXPECT_EQ(view.dateSelection(), Tags{""});
    EXPECT_FALSE(view.anchorTag());
    // One signal for each of the five clicks above.
    EXPECT_EQ(changes, 5);
    view.setDateSelection(Tags{""});
    EXPECT_EQ(changes, 5) << "writing the current value changes nothing";

    // The highlighted rows follow the selection.
    view.setDateSelection(Tags{"2024:"});
    // A selected row is recognised by a background brush; a row outside the selection has none.
    EXPECT_TRUE(view.itemForTag("2024:")->data(Qt::BackgroundRole).value<QBrush>().style() != Qt::NoBrush);
    EXPECT_TRUE(view.itemForTag("")->data(Qt::BackgroundRole).value<QBrush>().style() == Qt::NoBrush);
}

// The one photo is a still, so switching to videos only must bring the total from 1 to 0 and
// remove its year.
TEST_F(DateNavigationFixture, CountsFollowTheMediaTypeAndCollapseKeepsTheSelection)
{
    addPhotos({"2024:05:17 10:00:00"});
    DateNavigationView view(*m_preferences, coreapi::MediaType::both);
    QCoro::waitFor(view.loadDates());
    EXPECT_EQ(view.totalCount(), 1);
    view.setMediaType(coreapi::MediaType::videosOnly);
    // setMediaType starts the new load itself. The total is part of the condition so that the old
    // count of 1 cannot end the wait.
    ASSERT_TRUE(waitUntil([&] { return !view.isLoading() && view.totalCount() == 0; }));
    EXPECT_TRUE(view.sortedYears().empty());

    // The year has no row any more at this point; the selection is kept as a value of its own and
    // does not depend on the rows.
    view.setDateSelection(Tags{"2024:"});
    EXPECT_EQ(view.isCollapsed(), false);
    view.setCollapsed(true);
    EXPECT_EQ(view.dateSelection(), Tags{"2024:"});
}

// Counts loads exactly, so the view is never shown here: showing it would start a load of its own.
TEST_F(DateNavigationFixture, ReloadsAreCoalescedDuringAWholeMachineJob)
{
    addPhotos({"2024:05:17 10:00:00"});
    DateNavigationView view(*m_preferences, coreapi::MediaType::both);
    // Two notifications outside a job start two loads, even though the second arrives before the
    // first has been waited for.
    view.catalogueDidChange();
    view.catalogueDidChange();
    EXPECT_EQ(view.loadsStarted(), 2u) << "outside a job every notification loads";
    ASSERT_TRUE(waitUntil([&] { return !view.isLoading(); }));

    view.setWholeMachineJobRunning(true);
    view.catalogueDidChange();  // within 30 s of the last run: one delayed load
    view.catalogueDidChange();
    EXPECT_TRUE(view.hasPendingReload());
    EXPECT_EQ(view.loadsStarted(), 2u);
    view.setWholeMachineJobRunning(false);  // the end of the job loads at once
    EXPECT_FALSE(view.hasPendingReload());
    // Both notifications during the job end in one load: 2 before it and 1 at its end.
    EXPECT_EQ(view.loadsStarted(), 3u);
    ASSERT_TRUE(waitUntil([&] { return !view.isLoading(); }));
}

// Hiding stops a delayed reload and leaves it pending; the next appearance loads the counts anew,
// so a change made meanwhile shows, and the pending reload still waits for its trigger.
TEST_F(DateNavigationFixture, EveryAppearanceReloadsTheCounts)
{
    addPhotos({"2024:05:17 10:00:00"});
    DateNavigationView view(*m_preferences, coreapi::MediaType::both);
    view.resize(300, 500);
    view.show();
    ASSERT_TRUE(waitUntil([&] { return !view.isLoading() && view.totalCount() == 1; }));
    // Its load opens the 30 s window that the notification during the job then falls into, which
    // is what makes that one wait.
    view.catalogueDidChange();
    ASSERT_TRUE(waitUntil([&] { return !view.isLoading(); }));
    view.setWholeMachineJobRunning(true);
    view.catalogueDidChange();
    ASSERT_TRUE(view.hasPendingReload());

    view.hide();
    addPhotos({"2023:01:02 07:00:00"}, "LATER");
    view.catalogueDidChange();  // inside the window with a reload pending: nothing
    // Taken after the notification and before show, so the increase checked next can only come
    // from the appearance.
    const uint64_t loadsBefore = view.loadsStarted();
    view.show();
    EXPECT_GT(view.loadsStarted(), loadsBefore);
    ASSERT_TRUE(waitUntil([&] { return !view.isLoading(); }));
    // The photo added while the view was hidden is now counted, though its notification started no
    // load.
    EXPECT_EQ(view.totalCount(), 2);
    EXPECT_EQ(view.sortedYears(), (std::vector<std::string>{"2024", "2023"}));
    EXPECT_TRUE(view.hasPendingReload()) << "the appearance load leaves the coalescing as it was";
}

// Three dates are selected, two days and a month. A menu opened on one of them acts on all three
// and says so in its titles.
TEST_F(DateNavigationFixture, RowMenusActOnTheWholeSelectionWhenTheRowIsInIt)
{
    addPhotos({"2024:05:01 10:00:00", "2024:05:03 09:00:00", "2024:06:10 08:00:00"});
    OperationLogNotifier notifier;
    NewJobAdmission admission;
    CullingProgressTracker culling{notifier, {}};
    OperationLogRecorder recorder{notifier, admission, culling};
    // The view is given a pointer to this object, so it is declared first and destroyed last.
    DateCopyActions actions({.recorder = recorder}, nullptr);
    DateNavigationView view(*m_preferences, coreapi::MediaType::both);
    view.setCopyActions(&actions);
    QCoro::waitFor(view.loadDates());
    view.setDateSelection(Tags{"2024:05:01", "2024:05:03", "2024:06:"});

    // With no parent passed, the menu belongs to the caller; this helper deletes it after copying
    // the titles.
    auto titles = [](QMenu* menu) {
        QStringList result;
        for (QAction* action : menu->actions())
            if (!action->isSeparator())
                result << action->text();
        delete menu;
        return result;
    };
    EXPECT_EQ(titles(view.makeRowMenu("2024:06:", nullptr)),
              (QStringList{"Copy To\u2026 (3 dates)", "Copy Resized (3 dates)", "Copy and Import To\u2026 (3 dates)",
                           "Copy to Zip\u2026 (3 dates)", "Copy To, Including Duplicates\u2026 (3 dates)",
                           "Copy and Import To, Including Duplicates\u2026 (3 dates)"}));
    // The dates come back in tag order, whichever of the selected rows the menu was opened on.
    EXPECT_EQ(view.actionDates("2024:06:"), (std::vector<std::string>{"2024:05:01", "2024:05:03", "2024:06:"}));
    {
        std::unique_ptr<QMenu> menu(view.makeRowMenu("2024:06:", nullptr));
        // Index 1 is "Copy Resized", the second title in the list above; its sizes are in a
        // submenu.
        QMenu* resized = menu->actions()[1]->menu();
        ASSERT_TRUE(resized);
        QStringList sizes;
        for (QAction* action : resized->actions())
            sizes << action->text();
        EXPECT_EQ(sizes, (QStringList{"Small", "Medium", "Custom\u2026"}));
    }
    // The year counts as outside the selection even though days of it are selected: only its own
    // tag decides.
    EXPECT_EQ(titles(view.makeRowMenu("2024:", nullptr)).first(), QStringLiteral("Copy To\u2026"))
        << "a row outside the selection acts alone";
    // Callers have to expect a null menu for this row.
    EXPECT_EQ(view.makeRowMenu("", nullptr), nullptr) << "All Photos has no menu";
}

// The menu follows the copy service: a copy that starts while the menu is open disables its copy
// items and turns "Copy Resized" into a plain disabled item; its end gives the menu back whole.
TEST_F(DateNavigationFixture, AnOpenRowMenuFollowsACopyThatStartsAndEnds)
{
    addPhotos({"2024:05:01 10:00:00"});
    OperationLogNotifier notifier;
    NewJobAdmission admission;
    CullingProgressTracker culling{notifier, {}};
    OperationLogRecorder recorder{notifier, admission, culling};
    // Passed to the actions by pointer, and these in turn to the view, so the three are declared
    // in that order.
    CopyService copies({});
    DateCopyActions actions({.recorder = recorder, .copy = &copies}, nullptr);
    DateNavigationView view(*m_preferences, coreapi::MediaType::both);
    view.setCopyActions(&actions);
    QCoro::waitFor(view.loadDates());
    // Kept for the whole test: the point is that this one menu changes, not that a new one would
    // look different.
    std::unique_ptr<QMenu> menu(view.makeRowMenu("2024:05:01", nullptr));
    // Searches by title each time instead of keeping pointers, since an item may be replaced while
    // the menu is open. Returns null when no item has the title.
    const auto item = [&](const QString& title) -> QAction* {
        for (QAction* action : menu->actions())
            if (action->text() == title)
                return action;
        return nullptr;
    };
    ASSERT_TRUE(item(QStringLiteral("Copy To\u2026")));
    ASSERT_TRUE(item(QStringLiteral("Copy To\u2026"))->isEnabled());
    ASSERT_TRUE(item(QStringLiteral("Copy Resized"))->menu());

    int copyingStates = 0;
    bool followed = true;
    // The check runs inside the signal because a copy of no photos may be over before code after
    // start could look. Directly connected slots run in the order they were connected, so with the
    // menu made first it has already taken in the change.
    QObject::connect(&copies, &CopyService::stateChanged, [&] {
        if (!copies.state().isCopying)
            return;
        ++copyingStates;
        for (const char* title : {"Copy To\u2026", "Copy and Import To\u2026", "Copy to Zip\u2026",
                                  "Copy To, Including Duplicates\u2026",
                                  "Copy and Import To, Including Duplicates\u2026"})
            followed = followed && item(QString::fromUtf8(title)) && !item(QString::fromUtf8(title))->isEnabled();
        QAction* resized = item(QStringLiteral("Copy Resized"));
        followed = followed && resized && !resized->menu() && !resized->isEnabled();
    });
    // The list of photos is empty; the test needs only the change of state, not a copied file.
    copies.start({}, 0, m_folders.root() / "copies", 0, {}, false, {});
    // Without this the next check could pass with nothing examined, as `followed` starts out true.
    EXPECT_GE(copyingStates, 1);
    EXPECT_TRUE(followed) << "the items the menu showed before the copy began are disabled";
    ASSERT_TRUE(waitUntil([&] { return !copies.state().isCopying; }));
    EXPECT_TRUE(item(QStringLiteral("Copy To\u2026"))->isEnabled()) << "the copy's end enables them again";
    EXPECT_TRUE(item(QStringLiteral("Copy Resized"))->menu());
}

namespace {

// Keeps a copy of the dates for the test and answers yes only when June 2024 is among them, so the
// test steers the answer through its selection.
QCoro::Task<bool> holdsPlaceholders(std::vector<std::string> dates, std::vector<std::vector<std::string>>* asked)
{
    asked->push_back(dates);
    co_return std::find(dates.begin(), dates.end(), "2024:06:") != dates.end();
}

// Only records what it was asked to materialize; it downloads nothing.
QCoro::Task<void> recordMaterialize(std::vector<std::string> dates, std::vector<std::vector<std::string>>* run)
{
    run->push_back(std::move(dates));
    co_return;
}

}  // namespace

// The offer depends on two things shown in turn: the answer for the selected dates, and whether
// the menu's row is one of them.
TEST_F(DateNavigationFixture, MaterializeIsOfferedFirstOnASelectedRowWhoseDatesHoldOnlineOnlyOriginals)
{
    addPhotos({"2024:05:01 10:00:00", "2024:06:10 08:00:00"});
    OperationLogNotifier notifier;
    NewJobAdmission admission;
    CullingProgressTracker culling{notifier, {}};
    OperationLogRecorder recorder{notifier, admission, culling};
    std::vector<std::vector<std::string>> asked;
    std::vector<std::vector<std::string>> run;
    DateCopyActions actions({.recorder = recorder,
                             .datesHoldPlaceholders = [&](std::vector<std::string> dates) {
                                 return holdsPlaceholders(std::move(dates), &asked);
                             },
                             .materializeDates = [&](std::vector<std::string> dates) {
                                 return recordMaterialize(std::move(dates), &run);
                             }},
                            nullptr);
    DateNavigationView view(*m_preferences, coreapi::MediaType::both);
    view.setCopyActions(&actions);
    QCoro::waitFor(view.loadDates());
    EXPECT_TRUE(asked.empty()) << "no selection asks nothing";

    view.setDateSelection(Tags{"", "2024:05:01"});
    // Checked without waiting: changing the selection calls the hook at once, and only its answer
    // may arrive later.
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked.back(), std::vector<std::string>{"2024:05:01"}) << "All Photos is not a date to ask about";
    EXPECT_FALSE(view.datesMaterializable());
    // Builds a new menu for each call, so it shows what is offered at that moment, and frees it on
    // return.
    const auto firstTitle = [&](const std::string& tag) {
        std::unique_ptr<QMenu> menu(view.makeRowMenu(tag, nullptr));
        return menu->actions().first()->text();
    };
    EXPECT_EQ(firstTitle("2024:05:01"), QStringLiteral("Copy To\u2026"));

    view.setDateSelection(Tags{"2024:05:01", "2024:06:"});
    // June is now part of the selection, so the hook answers yes; the test waits until the view
    // has taken the answer in.
    ASSERT_TRUE(waitUntil([&] { return view.datesMaterializable(); }));
    {
        std::unique_ptr<QMenu> menu(view.makeRowMenu("2024:06:", nullptr));
        ASSERT_GE(menu->actions().size(), 2);
        EXPECT_EQ(menu->actions()[0]->text(), QStringLiteral("Materialize\u2026 (2 dates)"));
        EXPECT_TRUE(menu->actions()[1]->isSeparator());
        // The item hands over both selected dates, including the one that holds no online-only
        // photo by itself.
        menu->actions()[0]->trigger();
        ASSERT_TRUE(waitUntil([&] { return !run.empty(); }));
        EXPECT_EQ(run.front(), (std::vector<std::string>{"2024:05:01", "2024:06:"}));
    }
    EXPECT_EQ(firstTitle("2024:"), QStringLiteral("Copy To\u2026")) << "a row outside the selection is not offered it";

    // Clearing the selection withdraws the earlier answer immediately, without another question to
    // wait for.
    view.setDateSelection(std::nullopt);
    EXPECT_FALSE(view.datesMaterializable());
}

// Two loads overlap: the older counts both media types and would give 1, the newer counts videos
// only and gives 0.
TEST_F(DateNavigationFixture, AnOlderLoadNeverReplacesTheCountsOfANewerOne)
{
    addPhotos({"2024:05:17 10:00:00"});
    DateNavigationView view(*m_preferences, coreapi::MediaType::both);
    int stored = 0;
    QObject::connect(&view, &DateNavigationView::datesLoaded, [&] { ++stored; });
    // The load starts with this call; the task is kept and not awaited yet, so that the change of
    // media type falls in the middle of it.
    auto older = view.loadDates();
    view.setMediaType(coreapi::MediaType::videosOnly);  // starts a newer load at once
    QCoro::waitFor(std::move(older));
    ASSERT_TRUE(waitUntil([&] { return !view.isLoading(); }));
    // The older load ends without storing or announcing anything, so the signal fires for the
    // newer one alone.
    EXPECT_EQ(stored, 1);
    EXPECT_EQ(view.totalCount(), 0) << "the counts are those of videos only";
    EXPECT_TRUE(view.sortedYears().empty());
}
