/*
 * Runs the whole help window, opened through HelpWindowController, over real topic files,
 * preferences and an image cache. Input goes in through widgets, the content view or the model,
 * and the effect is read from another of them, which shows that sidebar, page and model follow one
 * another. The window tests go through openLoaded, which waits for topics and search index;
 * layout, scrolling and illustrations settle later still, so event processing or waitUntil stands
 * between such steps. The last two tests call static functions of HelpSidebar and open no window.
 */
#include "app/help/HelpWindowController.h"

#include <algorithm>
#include <functional>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include <QAccessible>
#include <QGraphicsEffect>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QSlider>
#include <QTest>
#include <QToolButton>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>

#include "app/help/HelpContentView.h"
#include "app/help/HelpImageCache.h"
#include "app/help/HelpImageView.h"
#include "app/help/HelpLinkedText.h"
#include "app/help/HelpSidebar.h"
#include "app/help/HelpTopicView.h"
#include "app/help/HelpWelcomeView.h"
#include "app/help/HelpWindowModel.h"
#include "app/help/tests/HelpTestSupport.h"
#include "platform/prefs/Preferences.h"
#include "platform/testing/TempDir.h"

using namespace ovelmere::help;
using namespace ovelmere::help::testing;

namespace {

// Gives each test its own topic folder, preferences file, cache and controller, so a text size or
// picture kept by one test cannot reach the next.
class HelpWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ensureApplication();
        writeText(m_dir / "Topics/help-home.md",
                  "<!-- order: 1 -->\n<!-- category: start -->\n# Welcome\nStart with [the workspace](ovelmere-help://workspace).\n");
        std::string filler;  // room to scroll the last heading to the top
        for (int i = 0; i < 30; ++i)
            filler += "\nA paragraph that fills the page.\n";
        // Blocks of this topic: 0 title, 1 paragraph with links, 2 the grid picture, 3 the picture
        // whose file is absent, 4 First & Part, 5 its text, 6 Later Part. The tests use these
        // indexes, so a block inserted before Later Part shifts them.
        writeText(m_dir / "Topics/workspace.md",
                  std::string("<!-- order: 2 -->\n<!-- category: start -->\n<!-- summary: The main window -->\n# The Workspace\n"
                  "Intro with a [jump](#later-part) and [the web](https://example.com).\n\n"
                  "![The grid](shots/grid.png)\n\n![Gone](gone.png)\n\n## First & Part\ntext\n\n## Later Part\nmore\n" + filler));
        writeText(m_dir / "Topics/finding-by-filename.md",
                  "<!-- order: 3 -->\n<!-- category: finding -->\n<!-- summary: Type part of a name -->\n# Find by File Name\nText about names.\n");
        writeText(m_dir / "Topics/finding-photos.md",
                  "<!-- order: 4 -->\n<!-- category: finding -->\n# Finding Photos\nQueries find photos.\n");
        // A topic of no named group: its section gets a second group, and a divider row.
        writeText(m_dir / "Topics/odd-notes.md", "<!-- order: 5 -->\n<!-- category: finding -->\n# Odd Notes\nOdd.\n");
        // The picture is twice as wide as it is high, which the height check in the illustration
        // test relies on. It is saved under Images although the topic names shots/grid.png,
        // because illustrations are found by file name.
        QImage shot(200, 100, QImage::Format_RGB32);
        shot.fill(Qt::darkCyan);
        std::filesystem::create_directories(m_dir / "Images");
        shot.save(qpath(m_dir / "Images/grid.png"));
        // The controller can be made before all topics are written: the scroll bar test adds its
        // files afterwards and still finds them once the window opens.
        m_controller = std::make_unique<HelpWindowController>(m_cache, &m_preferences, qpath(m_dir.path()));
    }

    // Ending the controller here, and not with the other members, lets events that are still
    // queued run while the cache and the preferences exist.
    void TearDown() override
    {
        m_controller.reset();
        QApplication::processEvents();
    }

    // The topic is asked for before loading ends, so it becomes the first page in place of the
    // home topic. Calling this with the window already open is fine: show keeps the window and the
    // wait ends at once. The final processEvents gives the widgets a turn to take in the result.
    // After the controller's close, fetch the content view again instead of keeping this
    // reference.
    HelpContentView& openLoaded(std::optional<QString> topic = std::nullopt)
    {
        m_controller->show(topic);
        EXPECT_TRUE(waitUntil([&] { return !m_controller->model()->isLoading() && m_controller->model()->hasSearchIndex(); }));
        QApplication::processEvents();
        return *m_controller->contentView();
    }

    ovelmere::testing::TempDir m_dir;
    ovelmere::testing::TempDir m_config;
    ovelmere::platform::Preferences m_preferences{m_config / "preferences.json"};
    HelpImageCache m_cache;
    // Members are destroyed in reverse order, so the controller has to stay declared after the
    // cache and preferences it is given.
    std::unique_ptr<HelpWindowController> m_controller;
};

}  // namespace

TEST_F(HelpWindowTest, OpensOnceAtItsSizeAndShowsTheHomeTopicWithItsWelcome)
{
    // Opened without openLoaded, so that the next checks see the window before the event loop has
    // run: the loading text, nothing to go back to and no heading menu.
    m_controller->show();
    HelpWindow* window = m_controller->window();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->windowTitle(), "Ovelmere Help");
    EXPECT_EQ(window->size(), QSize(1000, 680));
    EXPECT_EQ(window->minimumSize(), QSize(720, 460));
    HelpContentView& content = *m_controller->contentView();
    EXPECT_EQ(content.statusLabel()->text(), QString::fromUtf8("Loading Help…"));
    EXPECT_FALSE(content.backButton()->isEnabled());
    // isVisibleTo asks whether the button would show along with the window, so the answer does not
    // depend on the window being on screen.
    EXPECT_FALSE(content.headingMenuButton()->isVisibleTo(window));

    openLoaded();
    EXPECT_EQ(content.titleLabel()->text(), "Welcome");
    ASSERT_NE(content.topicView(), nullptr);
    HelpWelcomeView* welcome = content.topicView()->welcomeView();
    ASSERT_NE(welcome, nullptr);
    ASSERT_NE(welcome->featuredCard(), nullptr);
    EXPECT_EQ(welcome->featuredCard()->toolTip(), "Open Find by File Name");
    ASSERT_EQ(welcome->categoryCards().size(), 2u) << "start and finding have topics besides the home topic";
    EXPECT_EQ(welcome->categoryCards()[0]->toolTip(), "Open The Workspace");
    // The heading and tagline can be selected, as every text of the topic column can.
    int selectable = 0;
    // The selectable flag is not enough: a label that is transparent for mouse events never gets
    // the drag that selects its text. Hence all three conditions, which exactly two labels must
    // meet.
    for (const QLabel* label : welcome->findChildren<QLabel*>())
        if ((label->text() == "Welcome to Ovelmere" || label->text().contains("Bring your photographs together")) &&
            (label->textInteractionFlags() & Qt::TextSelectableByMouse) &&
            !label->testAttribute(Qt::WA_TransparentForMouseEvents))
            ++selectable;
    EXPECT_EQ(selectable, 2);
    // A group's key is its category, a dot and the group's title.
    EXPECT_TRUE(content.expandedSidebarGroups().contains("start.Getting Started"))
        << "the first topic's group opens through its scroll request";

    window->move(40, 50);
    // The position is read back, not assumed to be 40, 50, since the window system may place the
    // window elsewhere.
    const QPoint place = window->pos();
    m_controller->show();
    EXPECT_EQ(m_controller->window(), window);
    EXPECT_EQ(window->pos(), place) << "not centred again";

    // Card 1 belongs to finding, whose topics have orders 3, 4 and 5; the lowest,
    // finding-by-filename, is the one that opens.
    QTest::mouseClick(welcome->categoryCards()[1], Qt::LeftButton);
    EXPECT_EQ(m_controller->model()->selectedTopicId(), "finding-by-filename") << "the category's first lesson";
}

// What a screen reader meets on the welcome card: the heading as a heading, the cards by their
// words, and none of the drawn symbols.
TEST_F(HelpWindowTest, TheWelcomeHeadingIsReadAsAHeadingAndItsSymbolsAreNotRead)
{
    openLoaded();
    HelpWelcomeView* welcome = m_controller->contentView()->topicView()->welcomeView();
    ASSERT_NE(welcome, nullptr);
    std::vector<std::pair<QAccessible::Role, QString>> read;
    // The lambda calls itself, which is why it is held in a std::function and not in an auto
    // variable. An invisible child is left out together with everything below it.
    const std::function<void(QAccessibleInterface*)> walk = [&](QAccessibleInterface* face) {
        for (int i = 0; i < face->childCount(); ++i) {
            QAccessibleInterface* child = face->child(i);
            if (!child || child->state().invisible)
                continue;
            read.emplace_back(child->role(), child->text(QAccessible::Name));
            walk(child);
        }
    };
    walk(QAccessible::queryAccessibleInterface(welcome));

    const auto has = [&](QAccessible::Role role, const QString& name) {
        return std::find(read.begin(), read.end(), std::pair(role, name)) != read.end();
    };
    EXPECT_TRUE(has(QAccessible::Heading, "Welcome to Ovelmere"));
    EXPECT_TRUE(has(QAccessible::Button, "Find by File Name")) << "the featured card";
    // Looking for the symbol inside each name also catches one that is part of a longer text.
    for (const QString& glyph : {QStringLiteral("\u25A3"), QStringLiteral("\u203A")})
        EXPECT_TRUE(std::none_of(read.begin(), read.end(), [&](const auto& item) { return item.second.contains(glyph); }))
            << glyph.toStdString();
}

// The history grows from the workspace topic to a second entry for the link at block 6 and a third
// for Top of Page at block -1. Back then makes Forward available, and Home leads to the home
// topic.
TEST_F(HelpWindowTest, HistoryButtonsLinksAndHeadingsMoveTheReader)
{
    HelpContentView& content = openLoaded(QStringLiteral("workspace"));
    HelpWindowModel& model = *m_controller->model();
    EXPECT_EQ(model.selectedTopicId(), "workspace") << "the asked-for topic instead of the home topic";
    EXPECT_FALSE(content.backButton()->isEnabled());

    // A click on a link in the linked text goes through the model.
    QApplication::processEvents();
    HelpTopicView* page = content.topicView();
    ASSERT_NE(page, nullptr);
    auto* linked = qobject_cast<HelpLinkedText*>(page->blockWidget(1));
    ASSERT_NE(linked, nullptr) << "a paragraph with links is linked text";
    // The view's link handling is called directly, with no mouse event sent to the text. A bare
    // fragment stays in the current topic.
    content.openLink("#later-part");
    EXPECT_EQ(model.historyCount(), 2);
    EXPECT_EQ(model.scrollRequest()->block, 6);
    EXPECT_TRUE(content.backButton()->isEnabled());
    EXPECT_FALSE(content.forwardButton()->isEnabled());

    QMenu* headings = content.headingMenuButton()->menu();
    // Emitting the signal stands in for opening the menu: whatever fills it at that moment runs,
    // without a popup on screen.
    emit headings->aboutToShow();
    QStringList items;
    // The heading First & Part needs iconText: in an action's text a single & marks a shortcut
    // key, and a literal one has to be doubled.
    for (QAction* action : headings->actions())
        items.append(action->iconText());  // as shown, without shortcut markers
    EXPECT_EQ(items, (QStringList{"Top of Page", "The Workspace", "First & Part", "Later Part"}));
    headings->actions()[0]->trigger();
    EXPECT_EQ(model.historyCount(), 3);
    EXPECT_EQ(model.scrollRequest()->block, -1);

    QTest::mouseClick(content.backButton(), Qt::LeftButton);
    EXPECT_TRUE(content.forwardButton()->isEnabled());
    QTest::mouseClick(content.homeButton(), Qt::LeftButton);
    EXPECT_EQ(model.selectedTopicId(), "help-home");
    EXPECT_EQ(content.titleLabel()->text(), "Welcome");
}

// Follows the loop between page and model: a scroll request moves the page, and a scroll or a new
// layout writes the block at the reading line back into the current history entry. Each step
// starts from the block recorded by the one before, so their order matters.
TEST_F(HelpWindowTest, ScrollRequestsBringTheBlockToTheTopAndTheReadingPositionIsKept)
{
    HelpContentView& content = openLoaded(QStringLiteral("workspace"));
    HelpWindowModel& model = *m_controller->model();
    HelpWindow* window = m_controller->window();
    // A low window leaves plenty of page below the last heading, so that heading can be scrolled
    // right up to the top edge.
    window->resize(760, 470);
    window->show();
    HelpTopicView* page = content.topicView();
    auto* picture = qobject_cast<HelpImageView*>(page->blockWidget(2));
    ASSERT_NE(picture, nullptr);
    ASSERT_TRUE(waitUntil([&] { return picture->showsPicture(); })) << "its arrival would move the blocks";
    QApplication::processEvents();
    content.openLink("ovelmere-help://workspace#later-part");
    ASSERT_TRUE(waitUntil([&] { return page->verticalScrollBar()->value() > 0; }));
    QApplication::processEvents();
    EXPECT_EQ(page->blockOffsets().at(6), 0) << "block 6's top edge at the top of the visible area";
    EXPECT_EQ(model.history().back().block, 6);

    // Wider, the illustration grows and pushes block 6 below the reading line; nothing scrolls.
    const int scrolled = page->verticalScrollBar()->value();
    window->resize(1100, 470);
    // A block counts as reached while its top edge is within 24 pixels of the top. The picture
    // fills the column, so a wider window makes it taller and moves block 6 past that line.
    ASSERT_TRUE(waitUntil([&] { return page->blockOffsets().at(6) > 24; }));
    QApplication::processEvents();
    ASSERT_EQ(page->verticalScrollBar()->value(), scrolled);
    EXPECT_LT(page->blockOffsets().at(4), 24) << "the heading before it is now the one at the line";
    EXPECT_EQ(model.history().back().block, 4) << "the layout change is recorded without a scroll";

    // A new text size builds the page again and returns to that block once the new page has
    // settled; landing short would record an earlier block at every step of the slider.
    content.textSizeSlider()->setValue(140);
    // The page has to be fetched again, because page and picture belong to the view that the
    // slider change has just replaced.
    HelpTopicView* larger = content.topicView();
    ASSERT_NE(larger, page);
    ASSERT_TRUE(waitUntil([&] { return larger->verticalScrollBar()->value() > 0; }));
    QApplication::processEvents();
    EXPECT_EQ(larger->blockOffsets().at(4), 0);
    EXPECT_EQ(model.history().back().block, 4);

    // No events are processed before the next check, so the position has to reach the model within
    // setValue itself.
    larger->verticalScrollBar()->setValue(0);
    EXPECT_EQ(model.history().back().block, -1) << "the top of the page is reported while reading";
}

// Block 2 names a picture that exists, block 3 one that does not. The notice for the absent file
// is expected as soon as the page is up, whereas the picture arrives later and has to be waited
// for.
TEST_F(HelpWindowTest, IllustrationsLoadThroughTheCacheOrShowTheirNotice)
{
    HelpContentView& content = openLoaded(QStringLiteral("workspace"));
    HelpTopicView* page = content.topicView();
    auto* picture = qobject_cast<HelpImageView*>(page->blockWidget(2));
    auto* missing = qobject_cast<HelpImageView*>(page->blockWidget(3));
    ASSERT_NE(picture, nullptr);
    ASSERT_NE(missing, nullptr);
    // The text in the Markdown brackets becomes the accessible name; an illustration without one
    // is called "Help illustration".
    EXPECT_EQ(picture->accessibleName(), "The grid");
    EXPECT_TRUE(missing->showsNotice());
    EXPECT_TRUE(missing->findChild<QLabel*>()->text() == "[missing image: gone.png]");
    ASSERT_TRUE(missing->graphicsEffect());
    EXPECT_FALSE(missing->graphicsEffect()->isEnabled()) << "the notice is drawn without the picture's shadow";
    ASSERT_TRUE(waitUntil([&] { return picture->showsPicture(); }));
    ASSERT_TRUE(picture->graphicsEffect());
    EXPECT_TRUE(picture->graphicsEffect()->isEnabled());
    EXPECT_EQ(picture->path(), qpath(m_dir / "Images/grid.png"));
    // At a width of 600 the 200 by 100 picture alone is 300 high, so anything above that is room
    // the widget adds around it.
    EXPECT_GT(picture->heightForWidth(600), 300) << "scaled up to the column width";
    QApplication::processEvents();
    EXPECT_EQ(picture->height(), picture->heightForWidth(picture->width())) << "the page makes room for the picture";
    // Wider than the 200 pixels of the source, so the picture really was enlarged.
    EXPECT_GT(picture->width(), 200);

    // The cache belongs to the fixture and outlives the window, so what closing did to it can
    // still be read: it takes no further loads and no longer holds the picture.
    m_controller->close();
    QApplication::processEvents();
    EXPECT_FALSE(m_cache.acceptsLoads()) << "closing the window resets the cache";
    EXPECT_EQ(m_cache.image(qpath(m_dir / "Images/grid.png")), nullptr);
}

// Goes through the sidebar in the order a reader would: topic tree, find shortcut, results, no
// results, cleared search. The later steps rely on finding-by-filename being selected by the
// earlier ones.
TEST_F(HelpWindowTest, SearchReplacesTheTopicListAndCtrlFFocusesIt)
{
    HelpContentView& content = openLoaded();
    HelpWindow* window = m_controller->window();
    HelpSidebar& sidebar = *content.sidebar();
    // Every row of the topic tree has something for a screen reader to say; the dividers between
    // groups are painted above the group rows, not rows of their own.
    QTreeWidget* tree = sidebar.topicList();
    int dividedGroups = 0;
    for (QTreeWidgetItemIterator it(tree); *it; ++it) {
        // An item without accessible text is read by its display text, so either one will do.
        const QVariant spoken = (*it)->data(0, Qt::AccessibleTextRole);
        EXPECT_FALSE((spoken.isValid() ? spoken.toString() : (*it)->text(0)).isEmpty());
        EXPECT_NE((*it)->flags(), Qt::NoItemFlags) << "no divider row";
    }
    // visualItemRect measures the current layout, so the layout has to be done before heights are
    // compared.
    tree->doItemsLayout();
    for (int s = 0; s < tree->topLevelItemCount(); ++s) {
        QTreeWidgetItem* section = tree->topLevelItem(s);
        ASSERT_GE(section->childCount(), 1);
        // The first group of a section has no divider and gives the plain row height; later groups
        // are 9 pixels taller for the band painted above them.
        const int firstHeight = tree->visualItemRect(section->child(0)).height();
        for (int g = 1; g < section->childCount(); ++g) {
            EXPECT_EQ(tree->visualItemRect(section->child(g)).height(), firstHeight + 9) << "a divider band above";
            ++dividedGroups;
        }
        section->setExpanded(false);
        EXPECT_TRUE(section->isExpanded()) << "a category header does not fold";
    }
    // Without a section of two groups the loop above would check no divider at all; odd-notes
    // supplies the second group in finding.
    EXPECT_GE(dividedGroups, 1);
    EXPECT_EQ(sidebar.searchField()->parentWidget()->width(), HelpSidebar::kSearchFieldWidth)
        << "in a column of " << sidebar.width();
    window->activateWindow();
    // activateWindow is a request that the window system may grant late or not at all, and
    // focusWidget reports nothing without an active window, so the active window is also set
    // directly.
    QApplication::setActiveWindow(window);
    QTest::keyClick(window, Qt::Key_F, Qt::ControlModifier);
    EXPECT_EQ(m_controller->model()->findRequestGeneration(), 1);
    EXPECT_EQ(QApplication::focusWidget(), sidebar.searchField()) << "Ctrl+F moves the focus to the search field";
    // With Shift held the shortcut still counts as a request, and the counter rises even though
    // the field already has the focus.
    QTest::keyClick(window, Qt::Key_F, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(m_controller->model()->findRequestGeneration(), 2);

    // Every word has to match, whatever its case or accents. Finding Photos contains find but not
    // names, so Find by File Name is the single result.
    QTest::keyClicks(sidebar.searchField(), QString::fromUtf8("FÍND NAMES"));
    EXPECT_TRUE(sidebar.showsResults());
    ASSERT_EQ(sidebar.resultsList()->count(), 1);
    EXPECT_EQ(sidebar.resultsList()->item(0)->text(), "Find by File Name") << "the summary is drawn under it";
    EXPECT_FALSE(sidebar.noResultsLabel()->isVisibleTo(&sidebar));
    // Return opens the result straight from the search field, with no row picked first.
    QTest::keyClick(sidebar.searchField(), Qt::Key_Return);
    EXPECT_EQ(m_controller->model()->selectedTopicId(), "finding-by-filename");
    EXPECT_EQ(sidebar.searchField()->text(), QString::fromUtf8("FÍND NAMES")) << "the search stays";
    // Another topic opened from elsewhere, the result shown unselected still opens with a click.
    m_controller->model()->openTopic("help-home");
    ASSERT_EQ(m_controller->model()->selectedTopicId(), "help-home");
    QListWidget* found = sidebar.resultsList();
    // The click goes to the viewport, since that is the widget which receives a list's mouse
    // events and whose coordinates visualItemRect uses.
    QTest::mouseClick(found->viewport(), Qt::LeftButton, Qt::NoModifier, found->visualItemRect(found->item(0)).center());
    EXPECT_EQ(m_controller->model()->selectedTopicId(), "finding-by-filename");

    // keyClicks adds to the text that is there, so the old search has to go first.
    sidebar.searchField()->clear();
    QTest::keyClicks(sidebar.searchField(), "zebra");
    EXPECT_TRUE(sidebar.noResultsLabel()->isVisibleTo(&sidebar));
    QTest::mouseClick(sidebar.noResultsClearButton(), Qt::LeftButton);
    EXPECT_FALSE(sidebar.showsResults());
    EXPECT_TRUE(content.expandedSidebarGroups().contains("finding.Finding and Queries"));
    // The tree returns with the topic that was opened from the results as its current item, and
    // with that topic's group expanded.
    QTreeWidgetItem* selected = sidebar.topicList()->currentItem();
    ASSERT_NE(selected, nullptr);
    EXPECT_EQ(selected->toolTip(0), "Find by File Name");

    QTest::keyClicks(sidebar.searchField(), "   ");
    EXPECT_FALSE(sidebar.showsResults()) << "blanks are no search";
    // The clear button goes by the field being non-empty, not by a search being active.
    EXPECT_TRUE(sidebar.clearButton()->isVisibleTo(&sidebar));
}

// Orders 10 to 23 put the added topics after those of the fixture. Fourteen results with long
// summaries overflow the list, and the scroll bar then narrows the viewport that the text has to
// fit.
TEST_F(HelpWindowTest, ResultSummariesBesideAScrollBarStayWithinTheirMargins)
{
    for (int i = 0; i < 14; ++i)
        writeText(m_dir / ("Topics/zebrafinch-" + std::to_string(i) + ".md"),
                  "<!-- order: " + std::to_string(10 + i) + " -->\n<!-- category: finding -->\n"
                  "<!-- summary: A summary long enough to fill both of its lines and to be cut short at the end of "
                  "the second one -->\n# Zebrafinch " + std::to_string(i) + "\nText.\n");
    HelpSidebar& sidebar = *openLoaded().sidebar();
    QTest::keyClicks(sidebar.searchField(), "zebrafinch");
    QListWidget* results = sidebar.resultsList();
    ASSERT_EQ(results->count(), 14);
    // The narrow fixed width makes each summary need both lines, and doItemsLayout measures the
    // rows again for it.
    results->setFixedWidth(180);
    results->doItemsLayout();
    QApplication::processEvents();
    ASSERT_TRUE(results->verticalScrollBar()->isVisible());
    ASSERT_GT(results->verticalScrollBar()->width(), 4) << "the bar takes room from the viewport";

    constexpr int kMargin = 8;  // each side of a result's text
    const int viewportWidth = results->viewport()->width();
    // The size hint may be at most the viewport's width less 8 pixels on either side; measured
    // against the whole list, the text would run under the scroll bar.
    for (int row = 0; row < results->count(); ++row)
        EXPECT_LE(results->sizeHintForIndex(results->model()->index(row, 0)).width(), viewportWidth - 2 * kMargin)
            << "row " << row;
    // Drawn, the text ends before the right margin: nothing but the row's background there.
    const QImage shown = results->viewport()->grab().toImage();
    int rowsChecked = 0;
    for (int row = 0; row < results->count(); ++row) {
        const QRect rect = results->visualRect(results->model()->index(row, 0));
        // A row that reaches past the lower edge is not wholly in the grabbed image, so the check
        // ends there.
        if (rect.bottom() >= shown.height())
            break;
        // Pixel 2 lies inside the left margin and so shows the row's background; every pixel
        // compared with it must have the same colour. The first two columns of the right margin
        // are left out.
        for (int y = rect.top(); y <= rect.bottom(); ++y)
            for (int x = viewportWidth - kMargin + 2; x < viewportWidth; ++x)
                ASSERT_EQ(shown.pixel(x, y), shown.pixel(2, y)) << "row " << row << " at " << x << "," << y;
        ++rowsChecked;
    }
    // Makes sure the pixel loop looked at whole rows and did not stop at the first one.
    EXPECT_GE(rowsChecked, 2);
}

// The scale is the slider value divided by 100, so 115 stands for 1.15 and the lowest position,
// 85, for 0.85. The preference is written as soon as the slider moves, before the window closes.
TEST_F(HelpWindowTest, TheTextSizeSliderWritesThePreference)
{
    HelpContentView& content = openLoaded();
    EXPECT_DOUBLE_EQ(content.helpTextScale(), 1.15);
    EXPECT_EQ(content.textSizeSlider()->value(), 115);
    content.textSizeSlider()->setValue(content.textSizeSlider()->minimum());
    EXPECT_DOUBLE_EQ(m_preferences.doubleValue("helpTextScale"), 0.85);
    m_controller->close();
    QApplication::processEvents();
    // After close, show builds a new window, which has to take its scale from the preferences.
    HelpContentView& again = openLoaded();
    EXPECT_DOUBLE_EQ(again.helpTextScale(), 0.85) << "a new window starts at the stored scale";
}

// What is removed is the group title together with the dash and its blanks. In the group Crop,
// "Crop — Angle" becomes Angle, and a title with nothing after the dash becomes empty; in the
// group Heal the same title stays whole.
TEST(HelpSidebarTitles, StripOnlyTheirOwnGroupTitle)
{
    const QString dash = QString::fromUtf8(" — ");
    EXPECT_EQ(HelpSidebar::displayTitle("Crop", "Crop" + dash + "Angle"), "Angle");
    EXPECT_EQ(HelpSidebar::displayTitle("Crop", "Crop" + dash), "");
    EXPECT_EQ(HelpSidebar::displayTitle("Heal", "Crop" + dash + "Angle"), "Crop" + dash + "Angle");
}

// An empty summary gives no lines at all, not one empty line, and a short one is returned
// unchanged.
TEST(HelpSidebarResults, ShowAtMostTwoLinesOfSummary)
{
    ensureApplication();
    const QFont font = QApplication::font();
    // Measuring the width with the font in use keeps the cases alike on any system: it holds about
    // 28 characters, enough for "Short." but far too little for the long summary of some 180.
    const int width = QFontMetrics(font).horizontalAdvance(QStringLiteral("a summary line")) * 2;
    EXPECT_TRUE(HelpSidebar::summaryLines(QString(), font, width).isEmpty());
    EXPECT_EQ(HelpSidebar::summaryLines(QStringLiteral("Short."), font, width), QStringList{"Short."});
    const QString longSummary = QStringLiteral("A summary line ").repeated(12).trimmed();
    const QStringList lines = HelpSidebar::summaryLines(longSummary, font, width);
    // The count has to be asserted, as the next checks index both lines.
    ASSERT_EQ(lines.size(), 2);
    EXPECT_TRUE(longSummary.startsWith(lines[0]));
    EXPECT_TRUE(lines[1].endsWith(QChar(0x2026))) << lines[1].toStdString();
    // The ellipsis counts towards the width, so the text is cut early enough to leave room for it.
    EXPECT_LE(QFontMetrics(font).horizontalAdvance(lines[1]), width);
}
