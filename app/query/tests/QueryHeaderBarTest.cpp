/*
 * Drives the header bar, its media control, its field state and its text-fitting helpers through
 * real Qt widgets. Input goes in through setters, simulated keys, clicks and accessibility
 * actions; results are read from geometry, texts, icons and signal spies. A new search is asked
 * for by signal, and the test plays the owner by calling setQuery with the result. The draft, its
 * dirty flag and the popover flag live in a field state that the bar shares with the test, so
 * either side can change them. Geometry after a resize is read once processEvents has run, and
 * menu contents once aboutToShow has been emitted.
 */
#include "app/query/QueryHeaderBar.h"

#include "app/infrastructure/widgets/TextScale.h"

#include <QAccessible>
#include <QAbstractButton>
#include <QAccessibleActionInterface>
#include <QFontMetrics>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QLineEdit>
#include <QVBoxLayout>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>
#include <QAction>
#include <QFontMetricsF>
#include <gtest/gtest.h>

#include "app/launch/DarkPalette.h"
#include "app/query/FittedHeaderText.h"
#include "app/query/QueryHeaderFieldState.h"
#include "app/query/QueryHeaderMediaControl.h"

using namespace ovelmere;

namespace {

// Creates the one QApplication the process may have, on the first call, and leaves it alive for
// the tests that follow. QApplication keeps references to argc and argv, so these are static:
// locals would be gone when the function returns. The name is a writable array because argv holds
// plain char pointers.
void ensureApplication()
{
    static int argc = 1;
    static char name[] = "QueryHeaderBarTest";
    static char* argv[] = {name, nullptr};
    if (!QApplication::instance())
        new QApplication(argc, argv);
}

// GoogleTest builds a new fixture object for each test, so m_field starts out fresh and no draft
// or flag leaks from one test to the next. Bars are built in the test bodies, after SetUp, because
// a QWidget needs the application to exist first.
class QueryHeaderBarTest : public ::testing::Test {
protected:
    void SetUp() override { ensureApplication(); }

    // Built with the fixture, thus before SetUp has run; in the first test it can exist before the
    // application does, which a plain QObject tolerates and a widget would not.
    QueryHeaderFieldState m_field;
};

// A query of one semantic condition at medium breadth. The last value is the order by match; the
// test of the option menus passes false there and finds "Newest first" checked. The words are read
// as UTF-8.
std::vector<FilterSegment> looksLike(const char* words)
{
    return {FilterSegment::make(segment::LooksLike{QString::fromUtf8(words), SemanticBreadth::medium, true})};
}

}  // namespace

// Checks the width arithmetic alone, without a bar. It needs no field state and so does not use
// the fixture, but measuring text takes an application, hence its own call to ensureApplication.
TEST(QueryHeaderLayout, StepWidthsFollowTheRule)
{
    ensureApplication();
    // A row is its items plus a gap of 10 between neighbours, that is, one gap fewer than there
    // are items: 40 + 50 + 60 + 2 × 10 = 170. A single item has no gap, so the scale of 1.5
    // changes nothing. With no items the rule gives minus one gap, -10, and callers pass that
    // value on for an empty trailing row.
    EXPECT_DOUBLE_EQ(QueryHeaderTrailingWidths::rowWidth({}, 1), -10);
    EXPECT_DOUBLE_EQ(QueryHeaderTrailingWidths::rowWidth({40}, 1.5), 40);
    EXPECT_DOUBLE_EQ(QueryHeaderTrailingWidths::rowWidth({40, 50, 60}, 1), 170);
    const double text = queryHeaderTextWidth(QStringLiteral("Description Search"), 1);
    // The full step pays for three measured texts, the caption, "Breadth" and "Order", on top of
    // its fixed 812. The second argument, the trailing row's width, is 0 here so that the constant
    // stands alone.
    EXPECT_DOUBLE_EQ(fullStepWidth(1, 0),
                     812 + text + queryHeaderTextWidth(QStringLiteral("Breadth"), 1) +
                         queryHeaderTextWidth(QStringLiteral("Order"), 1));
    // Above 1.25 the constants stop growing; the text keeps growing.
    EXPECT_DOUBLE_EQ(middleStepWidth(2, 0) - queryHeaderTextWidth(QStringLiteral("Description Search"), 2) -
                         queryHeaderTextWidth(QStringLiteral("Search Options"), 2),
                     650 * 1.25);
    // Both trailing rows are empty, so each is -10 by the row rule. The media width of 100 used
    // next lies under the control's share in both steps, 190 in the full and 150 in the middle
    // one, and so adds nothing to either threshold.
    const QueryHeaderTrailingWidths none{-10, -10};
    const double full = fullStepWidth(1, -10);
    const double middle = middleStepWidth(1, -10);
    EXPECT_EQ(queryHeaderStep(full, 1, none, 100), QueryHeaderStep::full);
    // The thresholds are inclusive: a bar exactly as wide as a step needs gets that step, and one
    // unit less drops it to the next smaller one.
    EXPECT_EQ(queryHeaderStep(full - 1, 1, none, 100), QueryHeaderStep::middle);
    EXPECT_EQ(queryHeaderStep(middle - 1, 1, none, 100), QueryHeaderStep::compact);
    // A media control wider than its share adds every point beyond it.
    EXPECT_EQ(queryHeaderStep(full, 1, none, 200), QueryHeaderStep::middle);
    // A media width of 200 is 10 beyond the 190 the full step sets aside, so that step now needs
    // full + 10. This is why the same width that was enough at 100 fell back to the middle step
    // just above.
    EXPECT_EQ(queryHeaderStep(full + 10, 1, none, 200), QueryHeaderStep::full);
}

// Compares the thresholds worked out by the free functions with the step a real bar takes when
// resized, so the arithmetic and the layout cannot drift apart unnoticed.
TEST_F(QueryHeaderBarTest, SwitchesStepsExactlyAtTheComputedWidths)
{
    QueryHeaderBar bar(QueryHeaderBar::Tab::photos, m_field);
    // The first width belongs to the full step and the second to the middle one; that is why 120
    // goes into fullStepWidth and 80 into middleStepWidth below.
    const QueryHeaderTrailingWidths trailing{120, 80};
    bar.setTrailingWidths(trailing);
    // A semantic condition has to be in the query, because the check further down expects the
    // Breadth button to show in the full step.
    bar.setQuery(looksLike("sea"), {});
    bar.show();
    const double media = QueryHeaderMediaControl::fittingWidth(1);
    ASSERT_GT(media, 0);
    // Widget widths are whole pixels while the threshold is a fraction, so it is rounded up: a
    // need of 1290.4 is first met at 1291, and 1290 must already give the middle step. Rounding
    // down would put the expected boundary one pixel too low. The media control adds just what it
    // needs beyond its share, never a negative amount.
    const int full = static_cast<int>(std::ceil(fullStepWidth(1, 120) + std::max(0.0, media - 190)));
    const int middle = static_cast<int>(std::ceil(middleStepWidth(1, 80) + std::max(0.0, media - 150)));
    struct Case {
        int width;
        QueryHeaderStep step;
    };
    // Walks down across both boundaries and looks at each from its two sides. The resize takes
    // effect in the layout through posted events, so the step is read after processEvents.
    for (const Case& c : {Case{full + 50, QueryHeaderStep::full}, Case{full, QueryHeaderStep::full},
                          Case{full - 1, QueryHeaderStep::middle}, Case{middle, QueryHeaderStep::middle},
                          Case{middle - 1, QueryHeaderStep::compact}}) {
        SCOPED_TRACE(c.width);
        bar.resize(c.width, bar.height());
        QCoreApplication::processEvents();
        EXPECT_EQ(bar.step(), c.step);
    }
    // The loop ended in the compact step, so the bar is brought back to the full one before the
    // buttons are looked at.
    bar.resize(full, bar.height());
    QCoreApplication::processEvents();
    for (QToolButton* button : bar.findChildren<QToolButton*>()) {
        if (button->accessibleName() == QStringLiteral("Breadth")) {
            EXPECT_TRUE(button->isVisible()) << "the full step shows Breadth with a semantic condition";
        }
        if (button->accessibleName() == QStringLiteral("Gallery scope")) {
            EXPECT_FALSE(button->isVisible());
        }
    }
    // The field is 260 wide in the full step. In the narrower ones it takes 180 and the room the
    // short sentence leaves, up to 260: the sentence grows only once the field is at 260.
    bar.resize(full + 400, bar.height());
    QCoreApplication::processEvents();
    EXPECT_EQ(bar.descriptionField()->width(), 260) << "never wider in the full step";
    // The sentence's container is measured rather than the link alone, since it is the container
    // that competes with the field for spare room.
    QWidget* sentence = bar.queryLinkButton()->parentWidget();
    // The narrowest middle step, one slightly wider, and the widest, one pixel before the full
    // step takes over.
    for (const int width : {middle, middle + 40, full - 1}) {
        SCOPED_TRACE(width);
        bar.resize(width, bar.height());
        QCoreApplication::processEvents();
        ASSERT_EQ(bar.step(), QueryHeaderStep::middle);
        const int field = bar.descriptionField()->width();
        EXPECT_GE(field, 180);
        EXPECT_LE(field, 260);
        if (field < 260) {
            EXPECT_EQ(sentence->width(), sentence->sizeHint().width()) << "the sentence took room the field could use";
        }
    }
    // The bar still has the width of the loop's last pass, full - 1.
    EXPECT_EQ(bar.descriptionField()->width(), 260) << "the widest middle step leaves the field room to spare";
}

// The caption beside the field keeps its whole text and grows no wider: a long sentence gives way
// instead, in every step whose row holds its items. (Only a bar too narrow for the row's fixed items
// cuts it, so that the field still begins inside the bar.)
TEST_F(QueryHeaderBarTest, TheDescriptionSearchCaptionKeepsItsWholeText)
{
    QueryHeaderBar bar(QueryHeaderBar::Tab::photos, m_field);
    const QueryHeaderTrailingWidths trailing{120, 80};
    bar.setTrailingWidths(trailing);
    bar.setQuery(looksLike("a red bicycle leaning on a green fence beside the harbour at dusk after the rain"), {});
    bar.show();
    QLabel* caption = nullptr;
    for (QLabel* label : bar.findChildren<QLabel*>()) {
        // The compact popover's title carries the same text, but it sits in a window of its own.
        // Comparing window() with the bar picks the inline caption.
        if (label->text() == QStringLiteral("Description Search") && label->window() == &bar)
            caption = label;
    }
    ASSERT_NE(caption, nullptr);
    // Measured with the caption's own font, so the expectation follows whatever font the platform
    // supplies instead of a fixed pixel number.
    const int whole = caption->fontMetrics().horizontalAdvance(caption->text());
    const double media = QueryHeaderMediaControl::fittingWidth(1);
    const int full = static_cast<int>(std::ceil(fullStepWidth(1, 120) + std::max(0.0, media - 190)));
    const int middle = static_cast<int>(std::ceil(middleStepWidth(1, 80) + std::max(0.0, media - 150)));
    QPushButton* sentence = bar.queryLinkButton();
    struct Case {
        int width;
        QueryHeaderStep step;
    };
    for (const Case& c : {Case{full, QueryHeaderStep::full}, Case{full + 600, QueryHeaderStep::full},
                          Case{middle, QueryHeaderStep::middle}, Case{middle - 1, QueryHeaderStep::compact}}) {
        SCOPED_TRACE(c.width);
        bar.resize(c.width, bar.height());
        QCoreApplication::processEvents();
        ASSERT_EQ(bar.step(), c.step);
        EXPECT_GE(caption->width(), whole);
        EXPECT_EQ(caption->width(), caption->sizeHint().width());
        // The sentence is checked where it is on show and must be too long for its room. The
        // compact step replaces it by a menu, and at full + 600 the extra width may be enough for
        // the whole text, so both are left out.
        if (c.step != QueryHeaderStep::compact && c.width < full + 600) {
            EXPECT_LT(sentence->width(), sentence->sizeHint().width()) << "the long sentence is the one cut";
            // fitted() tells what is painted, while text() keeps the whole sentence. The cast is
            // to a reference, so a link of another class throws and fails the test instead of
            // yielding a null pointer. The expected size is 13 × 0.85 = 11.05 points.
            const FittedHeaderText shown = dynamic_cast<FittedHeaderLink&>(*sentence).fitted();
            EXPECT_DOUBLE_EQ(shown.font.pointSizeF(), 13 * kHeaderTextMinimumScale) << "it shrank before the cut";
            EXPECT_TRUE(shown.text.endsWith(QStringLiteral("…")));
        }
    }

    // A sentence a little too long keeps its whole text in a smaller font.
    bar.resize(full, bar.height());
    QCoreApplication::processEvents();
    // The field does not grow past 260 in the full step, so added bar width goes to the sentence.
    // If it lacks 300 pixels, widening the bar by 290 leaves it 10 short, which a slightly smaller
    // font can make up. The assertion that more than 10 are missing makes sure that the bar really
    // grows.
    const int shortBy = sentence->sizeHint().width() - sentence->width();
    ASSERT_GT(shortBy, 10);
    bar.resize(full + shortBy - 10, bar.height());
    QCoreApplication::processEvents();
    ASSERT_LT(sentence->width(), sentence->sizeHint().width());
    const FittedHeaderText shown = dynamic_cast<FittedHeaderLink&>(*sentence).fitted();
    EXPECT_EQ(shown.text, sentence->text());
    EXPECT_LT(shown.font.pointSizeF(), 13);
}

// A header text shrinks to 0.85 of its font's size before it is cut at the tail, and is cut only in
// that smallest font.
TEST(FittedHeaderText, ShrinksToItsFloorBeforeCuttingAtTheTail)
{
    ensureApplication();
    QFont font;
    font.setPointSizeF(13);
    const QString text = QStringLiteral("Looks like this photo (IMG_0007.jpg)");
    // Measured in fractions of a pixel; the cases derive their room from it, so they hold for any
    // font the platform picks.
    const qreal whole = QFontMetricsF(font).horizontalAdvance(text);
    struct Case {
        const char* what;
        int room;
        bool shrunk;
        bool cut;
    };
    // The rooms sit on either side of the floor. At 0.93 of the width a smaller font above 0.85 is
    // enough. At 0.5 even the smallest font is too wide, so the text is cut as well: of 200
    // pixels, about 170 remain at the floor and 100 are on offer. "Just enough" rounds up, because
    // dropping the fraction would leave the text a little short.
    const Case cases[] = {
        {"room to spare", static_cast<int>(whole) + 20, false, false},
        {"just enough", static_cast<int>(std::ceil(whole)), false, false},
        {"a little short", static_cast<int>(whole * 0.93), true, false},
        {"far too short", static_cast<int>(whole * 0.5), true, true},
        {"no room", 0, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const FittedHeaderText fitted = fitHeaderText(text, font, c.room);
        EXPECT_EQ(fitted.font.pointSizeF() < 13, c.shrunk);
        // The tiny allowance absorbs floating-point rounding in the font size; a real step below
        // the floor would be far larger.
        EXPECT_GE(fitted.font.pointSizeF(), 13 * kHeaderTextMinimumScale - 1e-9);
        EXPECT_EQ(fitted.text != text, c.cut);
        // This has to hold for a room of 0 too, so there the result may not take up any width, not
        // even for an ellipsis.
        EXPECT_LE(QFontMetrics(fitted.font).horizontalAdvance(fitted.text), c.room);
        if (c.cut) {
            EXPECT_DOUBLE_EQ(fitted.font.pointSizeF(), 13 * kHeaderTextMinimumScale);
        }
    }
}

TEST_F(QueryHeaderBarTest, DescriptionSearchSubmitsNormalizedWordsAndReturnInAnEmptyFieldClears)
{
    QueryHeaderBar bar(QueryHeaderBar::Tab::photos, m_field);
    bar.show();
    QSignalSpy changes(&bar, &QueryHeaderBar::descriptionChangeRequested);
    // Typing goes through real key events, so the text reaches the shared field state by the same
    // path as a person's input. The draft keeps the words as typed; trimming, joining the spaces
    // and lowering the case happen on submission, which turns this into "red car".
    QTest::keyClicks(bar.descriptionField(), QStringLiteral("  Red   CAR  "));
    EXPECT_TRUE(m_field.isDirty());
    QTest::keyClick(bar.descriptionField(), Qt::Key_Return);
    ASSERT_EQ(changes.count(), 1);
    // The signal carries a variant wrapped in a QVariant. takeFirst also removes the entry, so the
    // spy is empty again and the next submission can be expected to count 1.
    const auto change = changes.takeFirst().at(0).value<DescriptionSearchChange>();
    ASSERT_TRUE(std::holds_alternative<description::Words>(change));
    EXPECT_EQ(std::get<description::Words>(change).text, QStringLiteral("red car"));
    // Submitting cleans the draft by itself, before the owner has answered with a new query.
    EXPECT_FALSE(m_field.isDirty());

    // The owner applied it: the query now holds the words.
    bar.setQuery(looksLike("red car"), {});
    // For a search by words the sentence comes in two parts, the caption and the quoted words that
    // form the link.
    EXPECT_EQ(bar.sentenceCaption(), QStringLiteral("Looks like:"));
    EXPECT_EQ(bar.sentenceText(), QStringLiteral("“red car”"));
    // Selecting the text and deleting it empties the field the way a person would. Return then
    // asks for the condition to be removed, not for a search for empty words.
    bar.descriptionField()->selectAll();
    QTest::keyClick(bar.descriptionField(), Qt::Key_Backspace);
    QTest::keyClick(bar.descriptionField(), Qt::Key_Return);
    ASSERT_EQ(changes.count(), 1);
    EXPECT_TRUE(std::holds_alternative<description::RemoveDescription>(
        changes.takeFirst().at(0).value<DescriptionSearchChange>()));

    // While a search runs, Return does nothing and the field is disabled with the busy help.
    bar.setSearching(true);
    // The method is called directly because a disabled widget takes no key events. This shows that
    // the submission itself refuses to run during a search and does not rely on the field being
    // disabled.
    bar.submitDescriptionSearchDraft();
    EXPECT_EQ(changes.count(), 0);
    EXPECT_FALSE(bar.descriptionField()->isEnabled());
    EXPECT_EQ(bar.descriptionField()->toolTip(), QueryHeaderBar::kBusyHelp);
}

// The Breadth, Order and Search Options menus check what the query holds when they open; picking
// what it holds asks for nothing, picking another value asks for that change.
TEST_F(QueryHeaderBarTest, TheOptionMenusShowAndChangeTheQuerysBreadthAndOrder)
{
    QueryHeaderBar bar(QueryHeaderBar::Tab::photos, m_field);
    bar.setQuery({FilterSegment::make(segment::LooksLike{QStringLiteral("dog"), SemanticBreadth::wide, false})}, {});
    QSignalSpy changes(&bar, &QueryHeaderBar::descriptionChangeRequested);
    // Finds a menu through its button's visible text, and gives null when no button has that text;
    // the caller asserts on it before use.
    const auto menuOf = [&](const QString& title) -> QMenu* {
        for (QToolButton* button : bar.findChildren<QToolButton*>())
            if (button->text() == title)
                return button->menu();
        return nullptr;
    };
    const auto checked = [](QMenu* menu) {
        QStringList titles;
        for (QAction* action : menu->actions())
            if (action->isChecked())
                titles << action->text();
        return titles;
    };
    for (const QString& title : {QStringLiteral("Search Options"), QStringLiteral("Breadth"), QStringLiteral("Order")}) {
        SCOPED_TRACE(title.toStdString());
        QMenu* menu = menuOf(title);
        ASSERT_TRUE(menu);
        // The menus bring their check marks up to date when they are about to show. Emitting the
        // signal runs that step without opening a popup, which would bring in a window and its
        // event handling.
        emit menu->aboutToShow();
        // The Search Options menu holds the breadth and the order together, so two entries are
        // checked there. The separate Breadth and Order menus have one each.
        const QStringList expected = title == QStringLiteral("Breadth") ? QStringList{"Wide"}
                                     : title == QStringLiteral("Order") ? QStringList{"Newest first"}
                                                                         : QStringList{"Wide", "Newest first"};
        EXPECT_EQ(checked(menu), expected);
        // Triggering a checked entry is what a click on it does. The query already has that value,
        // so no change may be asked for.
        for (QAction* action : menu->actions())
            if (action->isChecked())
                action->trigger();
        EXPECT_EQ(changes.count(), 0) << "what the query holds already";
    }
    QMenu* options = menuOf(QStringLiteral("Search Options"));
    // The entries run in menu order, breadth first, which is why the first recorded change is the
    // breadth and the second the order. No new query is set in between, so both are judged against
    // the same wide, newest-first one.
    for (QAction* action : options->actions()) {
        if (action->text() == QStringLiteral("Narrow") || action->text() == QStringLiteral("Best match"))
            action->trigger();
    }
    ASSERT_EQ(changes.count(), 2);
    EXPECT_EQ(std::get<description::Breadth>(changes.at(0).at(0).value<DescriptionSearchChange>()).breadth,
              SemanticBreadth::narrow);
    EXPECT_TRUE(std::get<description::OrdersByMatch>(changes.at(1).at(0).value<DescriptionSearchChange>()).flag);
}

// Shows the two ways a new query treats an unfinished draft: other words leave it alone, an empty
// query throws it away together with its dirty flag.
TEST_F(QueryHeaderBarTest, EmptyingTheQueryEmptiesTheDraftButTypedWordsSurviveAChangeOfWords)
{
    QueryHeaderBar bar(QueryHeaderBar::Tab::photos, m_field);
    bar.setQuery(looksLike("cat"), {});
    // Draft and dirty flag are set by hand here to stand for typing. The flag is what protects the
    // text: a clean draft would be replaced by the words of the next query.
    m_field.setDraft(QStringLiteral("typed"));
    m_field.setDirty(true);
    bar.setQuery(looksLike("dog"), {});
    EXPECT_EQ(m_field.draft(), QStringLiteral("typed"));
    bar.setQuery({}, {});
    EXPECT_EQ(m_field.draft(), QString());
    EXPECT_FALSE(m_field.isDirty());
    EXPECT_EQ(bar.sentenceText(), QStringLiteral("Query"));
}

TEST_F(QueryHeaderBarTest, CtrlShiftFFocusesTheFieldOfTheTabInFront)
{
    QWidget window;
    auto* column = new QVBoxLayout(&window);
    QueryHeaderFieldState otherField;
    // Two bars share one window, each with a field state of its own, as two tabs would. The
    // counters then tell which of them answered the shortcut.
    auto* front = new QueryHeaderBar(QueryHeaderBar::Tab::photos, m_field);
    auto* back = new QueryHeaderBar(QueryHeaderBar::Tab::browse, otherField);
    column->addWidget(front);
    column->addWidget(back);
    // Both bars stand in the same window and know the same key combination. Marking this one as
    // not shown leaves the other as the one to answer.
    back->setShownTab(false);
    window.show();
    window.activateWindow();
    // A widget reports hasFocus only in the active window, and activation by the window system can
    // come late or not at all in a test run, so the window is made active directly.
    QApplication::setActiveWindow(&window);
    QTest::keyClick(&window, Qt::Key_F, Qt::ControlModifier | Qt::ShiftModifier);
    QCoreApplication::processEvents();
    EXPECT_EQ(m_field.focusRequest(), 1) << "the request is counted in the tab's field state";
    EXPECT_EQ(otherField.focusRequest(), 0);
    EXPECT_TRUE(front->descriptionField()->hasFocus());

    // A request while a search runs leaves the field unfocused.
    front->descriptionField()->clearFocus();
    // A running search disables the field, and a disabled widget cannot take focus. The focus was
    // cleared first, as it would otherwise be left over from the shortcut.
    front->setSearching(true);
    front->requestDescriptionFocus();
    QCoreApplication::processEvents();
    EXPECT_FALSE(front->descriptionField()->hasFocus());
}

// A new field state is empty, and a write of the value a field holds sends no notice.
TEST_F(QueryHeaderBarTest, TheFieldStateNotifiesRealChangesOnly)
{
    QueryHeaderFieldState state;
    EXPECT_TRUE(state.draft().isEmpty());
    EXPECT_FALSE(state.isDirty());
    EXPECT_EQ(state.focusRequest(), 0);
    EXPECT_FALSE(state.compactPopoverShown());
    QSignalSpy drafts(&state, &QueryHeaderFieldState::draftChanged);
    QSignalSpy focuses(&state, &QueryHeaderFieldState::focusRequestChanged);
    QSignalSpy popovers(&state, &QueryHeaderFieldState::compactPopoverShownChanged);
    // Each value written here is the one a new state starts with, so the sum of the three spies
    // must stay 0.
    state.setDraft(QString());
    state.setDirty(false);
    state.setFocusRequest(0);
    state.setCompactPopoverShown(false);
    EXPECT_EQ(drafts.count() + focuses.count() + popovers.count(), 0);
    state.setDraft(QStringLiteral("sea"));
    state.setDirty(true);
    state.setFocusRequest(1);
    state.setCompactPopoverShown(true);
    // One real change gives one notice. The checks compare exact counts, so a signal sent twice
    // for one write would fail as well.
    EXPECT_EQ(drafts.count(), 1);
    EXPECT_TRUE(state.isDirty());
    EXPECT_EQ(focuses.count(), 1);
    EXPECT_EQ(popovers.count(), 1);

    // Keeping edits leaves a dirty draft alone; a forced copy takes the words and cleans it.
    state.refreshDraft(QStringLiteral("boat"), true);
    // The second argument asks to keep edits. The state is dirty from the writes above, so "boat"
    // is turned away the first time and taken the second, when the argument is false.
    EXPECT_EQ(state.draft(), QStringLiteral("sea"));
    state.refreshDraft(QStringLiteral("boat"), false);
    EXPECT_EQ(state.draft(), QStringLiteral("boat"));
    EXPECT_FALSE(state.isDirty());
    // Keeping edits protects only a dirty draft. This one was just cleaned, so it is replaced even
    // with the argument true.
    state.refreshDraft(QString(), true);
    EXPECT_TRUE(state.draft().isEmpty());
}

// A change of text size reaches the links, which carry fonts of their own, and the compact
// popover, which is a window of its own.
TEST_F(QueryHeaderBarTest, AChangeOfTextSizeReachesTheLinksAndThePopover)
{
    QueryHeaderBar bar(QueryHeaderBar::Tab::browse, m_field);
    bar.setQuery(looksLike("sea"), {});
    bar.setTextScale(2.0);
    // 13 points at scale 2 make 26: fonts grow with the full scale, whereas widths such as the
    // popover field's stop at the cap of 1.25.
    EXPECT_EQ(bar.queryLinkButton()->font().pointSizeF(), 26.0);
    EXPECT_EQ(bar.descriptionField()->font().pointSizeF(), 26.0);
    EXPECT_EQ(bar.compactPopoverField()->font().pointSizeF(), 26.0);
    EXPECT_EQ(bar.compactPopoverField()->width(), 325) << "260 at the capped scale 1.25";
    EXPECT_EQ(bar.compactPopoverTitle()->font().pointSizeF(), scaledFontPointSize(TextStyle::body, 2.0));
    EXPECT_EQ(bar.height(), 55);
    bar.show();
    // At the largest sizes a line of the segments' text needs more than 28 at the capped scale: the
    // segments grow to hold it inside their 3 px padding and 1 px border, above and below.
    const QWidget* media = bar.mediaControl();
    // Both scales lie above the cap, so the fixed sizes are the same in the two passes and just
    // the text differs. That is where a segment sized by the constants alone could become too low
    // for its line.
    for (const double scale : {1.55, 2.0}) {
        SCOPED_TRACE(scale);
        bar.setTextScale(scale);
        QCoreApplication::processEvents();
        for (const QAbstractButton* segment : media->findChildren<QAbstractButton*>())
            EXPECT_GE(segment->height(), QFontMetrics(segment->font()).height() + 2 * (3 + 1))
                << segment->text().toStdString();
        // 35 is 28 × 1.25, the height the control would have from its constants. Being taller
        // shows that the text's need has won over them.
        EXPECT_GT(media->height(), 35);
        EXPECT_LT(media->height(), bar.height()) << "its own frame, not the bar's height";
        // Whole-number division, as pixel positions are whole: an odd remainder puts the control
        // half a pixel above the true middle.
        EXPECT_EQ(media->y(), (bar.height() - media->height()) / 2) << "centred in the row";
    }
    // Going back to normal size must undo the growth; a minimum height left behind by the larger
    // text would keep the control above 28.
    bar.setTextScale(1.0);
    QCoreApplication::processEvents();
    EXPECT_EQ(media->height(), 28);
    EXPECT_EQ(media->y(), (bar.height() - 28) / 2);
}

TEST_F(QueryHeaderBarTest, TextIsReadableAndEveryControlIsNamed)
{
    QueryHeaderBar bar(QueryHeaderBar::Tab::photos, m_field);
    // Two conditions, neither of them semantic, so the sentence is a summary under the caption
    // "Query:". The exclusive connector is worded "ONLY ONE" and set off by two spaces on either
    // side.
    bar.setQuery({FilterSegment::make(segment::RatingUnrated{}), FilterSegment::make(segment::ColorAny{})},
                 {Connector::xor_});
    EXPECT_EQ(bar.sentenceCaption(), QStringLiteral("Query:"));
    EXPECT_EQ(bar.sentenceText(), QStringLiteral("Unrated  ONLY ONE  Any color label"));
    const QColor background = bar.palette().color(QPalette::Window);
    // The search goes through the whole tree below the bar, popover included, so a control added
    // anywhere in it without an accessible name fails here.
    for (QWidget* child : bar.findChildren<QWidget*>()) {
        if (qobject_cast<QAbstractButton*>(child) || qobject_cast<QLineEdit*>(child)) {
            EXPECT_FALSE(child->accessibleName().isEmpty()) << child->metaObject()->className();
        }
        // Labels without text are passed over, as they show nothing to read. The others are
        // measured against the bar's own window colour and need a contrast of at least 4.5 to 1.
        if (auto* label = qobject_cast<QLabel*>(child); label && !label->text().isEmpty()) {
            EXPECT_GE(contrastRatio(label->palette().color(QPalette::WindowText), background), 4.5)
                << label->text().toStdString();
        }
    }
}

// A screen reader meets "Description Search" once, as the name of each field: the caption beside
// the inline field and the popover's title are not read on their own.
TEST_F(QueryHeaderBarTest, TheDescriptionSearchCaptionsLeaveTheNameToTheirFields)
{
    QueryHeaderBar bar(QueryHeaderBar::Tab::browse, m_field);
    bar.show();
    int fields = 0;
    int captions = 0;
    for (QWidget* child : bar.findChildren<QWidget*>()) {  // the popover is one of the bar's children
        QAccessibleInterface* face = QAccessible::queryAccessibleInterface(child);
        ASSERT_NE(face, nullptr);
        if (auto* label = qobject_cast<QLabel*>(child); label && label->text() == QStringLiteral("Description Search")) {
            // The counters matter as much as the checks beside them: without them the loop would
            // pass if neither label had been found.
            ++captions;
            EXPECT_TRUE(face->state().invisible);
            EXPECT_TRUE(face->text(QAccessible::Name).isEmpty());
        } else if (qobject_cast<QLineEdit*>(child)) {
            ++fields;
            EXPECT_EQ(face->text(QAccessible::Name), QStringLiteral("Description Search"));
        }
    }
    EXPECT_EQ(captions, 2) << "the inline caption and the popover's title";
    EXPECT_EQ(fields, 2);
}

TEST_F(QueryHeaderBarTest, TheCompactPopoverSharesTheDraftAndClosesOnReturn)
{
    QueryHeaderBar bar(QueryHeaderBar::Tab::photos, m_field);
    // 300 is below what the middle step needs, and the popover belongs to the compact step. The
    // assertion further down confirms it before anything relies on it.
    bar.resize(300, bar.height());
    bar.show();
    QCoreApplication::processEvents();
    ASSERT_EQ(bar.step(), QueryHeaderStep::compact);
    QSignalSpy changes(&bar, &QueryHeaderBar::descriptionChangeRequested);
    m_field.setDraft(QStringLiteral("old"));
    // The popover is opened through the field state, not by a call on the bar. The bar follows the
    // flag's notice, and closing works the same way in the other direction.
    m_field.setCompactPopoverShown(true);
    QCoreApplication::processEvents();
    ASSERT_TRUE(bar.compactPopover()->isVisible());
    EXPECT_EQ(bar.compactPopoverField()->text(), QStringLiteral("old"));
    bar.compactPopoverField()->clear();
    QTest::keyClicks(bar.compactPopoverField(), QStringLiteral("Blue  Door"));
    // The inline field is hidden in this step yet still mirrors the draft. Both spaces are there
    // because the text is normalized on submission, not while it is typed.
    EXPECT_EQ(bar.descriptionField()->text(), QStringLiteral("Blue  Door")) << "one draft for both fields";
    QTest::keyClick(bar.compactPopoverField(), Qt::Key_Return);
    ASSERT_EQ(changes.count(), 1);
    EXPECT_EQ(std::get<description::Words>(changes.takeFirst().at(0).value<DescriptionSearchChange>()).text,
              QStringLiteral("blue door"));
    // Return resets the flag in the field state and hides the window; checking both shows that the
    // two stay in step.
    EXPECT_FALSE(m_field.compactPopoverShown());
    EXPECT_FALSE(bar.compactPopover()->isVisible());

    // A search that starts or ends while the popover is open closes or opens its field at once.
    m_field.setCompactPopoverShown(true);
    QCoreApplication::processEvents();
    ASSERT_TRUE(bar.compactPopoverField()->isEnabled());
    bar.setSearching(true);
    // No event processing lies between the call and the check, so the open popover's field must
    // change within setSearching itself.
    EXPECT_FALSE(bar.compactPopoverField()->isEnabled());
    bar.setSearching(false);
    EXPECT_TRUE(bar.compactPopoverField()->isEnabled());
    m_field.setCompactPopoverShown(false);

    // Switching away from the tab closes an open popover.
    m_field.setCompactPopoverShown(true);
    bar.setShownTab(false);
    // The flag is cleared, not just the window hidden; otherwise the popover could open again by
    // itself when the tab comes back.
    EXPECT_FALSE(m_field.compactPopoverShown());
}

// The popover reads at the text size, its field capped at 260 × 1.25, and offers the clear button
// while there is something to clear.
TEST_F(QueryHeaderBarTest, TheCompactPopoverFollowsTheTextSizeAndClearsItsDraft)
{
    // The scale is given to the constructor here, so the popover has to be right from the start
    // and not only after a later setTextScale.
    QueryHeaderBar bar(QueryHeaderBar::Tab::photos, m_field, 2.0);
    bar.resize(300, bar.height());
    bar.show();
    QCoreApplication::processEvents();
    EXPECT_EQ(bar.compactPopoverField()->width(), 325);
    EXPECT_EQ(bar.compactPopoverField()->font().pointSizeF(), 26.0);
    EXPECT_EQ(bar.compactPopoverTitle()->font().pointSizeF(), scaledFontPointSize(TextStyle::body, 2.0));
    ASSERT_TRUE(bar.compactPopoverClear());
    EXPECT_FALSE(bar.compactPopoverClear()->isVisible()) << "nothing to clear";
    m_field.setDraft(QStringLiteral("red boat"));
    m_field.setCompactPopoverShown(true);
    QCoreApplication::processEvents();
    EXPECT_TRUE(bar.compactPopoverClear()->isVisible());
    EXPECT_EQ(bar.compactPopoverClear()->toolTip(), QStringLiteral("Clear the search"));
    // The clear button is an action inside the field. Triggering it empties the shared draft, and
    // the notice of that change in turn hides the action.
    bar.compactPopoverClear()->trigger();
    EXPECT_TRUE(m_field.draft().isEmpty());
    EXPECT_FALSE(bar.compactPopoverClear()->isVisible()) << "it goes with the draft";
    EXPECT_TRUE(m_field.compactPopoverShown()) << "the popover stays open";
    m_field.setCompactPopoverShown(false);
}

TEST_F(QueryHeaderBarTest, TheCompactMenuFollowsTheQuery)
{
    QueryHeaderBar bar(QueryHeaderBar::Tab::photos, m_field);
    // Emits aboutToShow before reading, so that the list matches the present query and not the one
    // the menu was last opened with. Separators have no title and are left out.
    auto titles = [&] {
        QStringList out;
        QMenu* menu = bar.scopeButton()->menu();
        emit menu->aboutToShow();
        for (QAction* action : menu->actions())
            if (!action->isSeparator())
                out << action->text();
        return out;
    };
    EXPECT_EQ(titles(), (QStringList{"Query…", "Description Search…", "Collections…"}));
    // The semantic condition stands between two others. A check that looked at just the last or
    // the sole condition would miss it and leave out Breadth and Order.
    bar.setQuery({FilterSegment::make(segment::RatingUnrated{}),
                  FilterSegment::make(segment::LooksLike{"sea", SemanticBreadth::medium, true}),
                  FilterSegment::make(segment::ColorAny{})},
                 {});
    EXPECT_EQ(titles(),
              (QStringList{"Edit Query…", "Clear Query", "Description Search…", "Breadth", "Order", "Collections…"}))
        << "a semantic condition that is not the last still brings its section";
    // No connectors were given with the three conditions, and the summary joins them with "AND
    // BOTH". It also spells out the breadth, "(Medium)", which the bar's own sentence does not.
    EXPECT_EQ(bar.scopeSummary(),
              QStringLiteral("Gallery scope: Unrated  AND BOTH  Looks like “sea” (Medium)  AND BOTH  Any color label"));
    bar.setSearching(true);
    // Called for its side effect: it brings the menu up to date with the running search before the
    // actions are read.
    titles();
    for (QAction* action : bar.scopeButton()->menu()->actions()) {
        if (action->text() == QStringLiteral("Description Search…") || action->text() == QStringLiteral("Breadth")) {
            EXPECT_FALSE(action->isEnabled()) << action->text().toStdString();
        }
        // Breadth and Order explain through the busy help why they cannot be used for now. Edit
        // Query stays enabled, as a running search blocks the search's own settings and not the
        // query as such.
        if (action->text() == QStringLiteral("Breadth") || action->text() == QStringLiteral("Order")) {
            EXPECT_EQ(action->toolTip(), QueryHeaderBar::kBusyHelp) << action->text().toStdString();
        }
        if (action->text() == QStringLiteral("Edit Query…")) {
            EXPECT_TRUE(action->isEnabled());
        }
    }
    bar.setSearching(false);
    titles();
    // QMenu leaves the tooltips of its actions unshown by default, so without this property the
    // help texts set on them would never appear.
    EXPECT_TRUE(bar.scopeButton()->menu()->toolTipsVisible()) << "each item's help shows";
    for (QAction* action : bar.scopeButton()->menu()->actions()) {
        if (action->text() == QStringLiteral("Order")) {
            EXPECT_EQ(action->toolTip(), QStringLiteral("Show the closest matches first, or the newest photos first."));
        }
    }
}

TEST_F(QueryHeaderBarTest, PickedCollectionsStandInForAnEmptyQueryAndClearThemselves)
{
    QueryHeaderBar bar(QueryHeaderBar::Tab::photos, m_field);
    QSignalSpy opened(&bar, &QueryHeaderBar::openCollectionsRequested);
    QSignalSpy cleared(&bar, &QueryHeaderBar::clearCollectionsRequested);
    EXPECT_EQ(bar.collectionsButton()->text(), QStringLiteral("Collections")) << "the link beside the query prompt";
    // The bar is not shown in this test, so isVisible would be false for every child. isHidden
    // tells whether the widget itself was hidden on purpose, which is what matters here.
    EXPECT_TRUE(bar.clearCollectionsButton()->isHidden());

    bar.setCollections({QStringLiteral("Trips")});
    EXPECT_EQ(bar.sentenceCaption(), QStringLiteral("Collection:"));
    EXPECT_EQ(bar.collectionsButton()->text(), QStringLiteral("Trips"));
    bar.setCollections({QStringLiteral("Trips"), QStringLiteral("Family"), QStringLiteral("Dogs")});
    // The caption turns to the plural with more than one name, and the names are joined by "and"
    // in the order given.
    EXPECT_EQ(bar.sentenceCaption(), QStringLiteral("Collections:"));
    EXPECT_EQ(bar.collectionsButton()->text(), QStringLiteral("Trips and Family and Dogs"));
    EXPECT_EQ(bar.scopeSummary(), QStringLiteral("Gallery scope: Trips and Family and Dogs"));
    bar.collectionsButton()->click();
    EXPECT_EQ(opened.count(), 1);

    // A query takes the sentence; the collections are not mentioned.
    bar.setQuery({FilterSegment::make(segment::RatingUnrated{})}, {});
    EXPECT_EQ(bar.sentenceCaption(), QStringLiteral("Query:"));
    EXPECT_TRUE(bar.collectionsButton()->isHidden());
    EXPECT_TRUE(bar.scopeSummary().startsWith(QStringLiteral("Gallery scope: Unrated")));
    // An empty query hands the sentence back to the collections. They were kept while the query
    // stood in front, so there is still something for the clear button to remove.
    bar.setQuery({}, {});

    bar.clearCollectionsButton()->click();
    EXPECT_EQ(cleared.count(), 1);
    // The bar empties its own list on the click and does not wait for the owner to call
    // setCollections. Text and summary return to the prompt at once.
    EXPECT_TRUE(bar.collections().isEmpty()) << "emptied before the owner hears of it";
    EXPECT_EQ(bar.collectionsButton()->text(), QStringLiteral("Collections"));
    EXPECT_EQ(bar.scopeSummary(), QStringLiteral("Build a query or choose collections"));
}

TEST_F(QueryHeaderBarTest, LongSentencesGiveWayAtTheirTailAndKeepTheFieldInView)
{
    QueryHeaderBar bar(QueryHeaderBar::Tab::photos, m_field);
    bar.setTrailingWidths(QueryHeaderTrailingWidths{120, 80});
    QStringList labels;
    for (int i = 0; i < 40; ++i)
        labels << QStringLiteral("Summer holiday %1").arg(i);
    // 40 labels and a text of over 400 characters are both far longer than the room a bar of 1400
    // leaves, while that width still keeps it out of the compact step.
    const QByteArray words = QByteArray("a very long description of a photo ").repeated(12);
    bar.resize(1400, bar.height());
    bar.show();
    for (const bool collections : {true, false}) {
        SCOPED_TRACE(collections ? "collections sentence" : "query sentence");
        if (collections)
            bar.setCollections(labels);
        else
            bar.setQuery(looksLike(words.constData()), {});
        QCoreApplication::processEvents();
        ASSERT_NE(bar.step(), QueryHeaderStep::compact);
        QPushButton* link = collections ? bar.collectionsButton() : bar.queryLinkButton();
        EXPECT_LT(link->width(), link->sizeHint().width()) << "the sentence is cut, not the row";
        EXPECT_TRUE(link->text().startsWith(collections ? QStringLiteral("Summer holiday 0 and") : QStringLiteral("“a very")))
            << "the whole sentence stays the link's text";
        // The field sits in nested widgets, so its corner is translated into the bar's coordinates
        // before the two right edges are compared.
        const QRect field(bar.descriptionField()->mapTo(&bar, QPoint(0, 0)), bar.descriptionField()->size());
        EXPECT_LE(field.right(), bar.rect().right()) << "Description Search stays in view";
        // Both are emptied so that the next pass starts from the bare prompt. Otherwise the
        // collections of the first pass would still be set behind the query of the second.
        bar.setCollections({});
        bar.setQuery({}, {});
    }
}

TEST_F(QueryHeaderBarTest, SeedOnlyNoticeOffersTryWideUntilTheBreadthIsWide)
{
    QueryHeaderBar bar(QueryHeaderBar::Tab::photos, m_field);
    QSignalSpy changes(&bar, &QueryHeaderBar::descriptionChangeRequested);
    // A search by likeness to the photo with id 7, without a stored name. Just the breadth varies,
    // since that decides whether a wider try can be offered.
    auto similar = [](SemanticBreadth breadth) {
        return std::vector<FilterSegment>{FilterSegment::make(segment::SimilarTo{7, std::nullopt, breadth, true})};
    };
    auto menuTitles = [&] {
        QStringList out;
        QMenu* menu = bar.scopeButton()->menu();
        emit menu->aboutToShow();
        for (QAction* action : menu->actions())
            if (!action->isSeparator())
                out << action->text();
        return out;
    };
    bar.setQuery(similar(SemanticBreadth::medium), {});
    EXPECT_TRUE(bar.seedOnlyNotice()->isHidden());
    EXPECT_FALSE(menuTitles().contains(QStringLiteral("Try Wide")));

    // The bar does not work this out from the query; it has to be told that the search found
    // nothing but its own seed. Before this call the same query showed no notice.
    bar.setSeedOnly(true);
    EXPECT_FALSE(bar.seedOnlyNotice()->isHidden());
    EXPECT_EQ(bar.seedOnlyNotice()->text(), QStringLiteral("No other photos look like this one."));
    ASSERT_FALSE(bar.tryWideButton()->isHidden());
    EXPECT_TRUE(menuTitles().contains(QStringLiteral("Try Wide")));
    bar.tryWideButton()->click();
    ASSERT_EQ(changes.count(), 1);
    // The button asks for the same kind of change as the Breadth menu and does not alter the query
    // itself, so it stays until the owner sets a wider one.
    EXPECT_EQ(std::get<description::Breadth>(changes.takeFirst().at(0).value<DescriptionSearchChange>()).breadth,
              SemanticBreadth::wide);

    bar.setSearching(true);
    EXPECT_FALSE(bar.tryWideButton()->isEnabled());
    EXPECT_EQ(bar.tryWideButton()->toolTip(), QueryHeaderBar::kBusyHelp);
    // QAbstractButton ignores click() while disabled, so the disabled state is what stops the
    // request.
    bar.tryWideButton()->click();
    EXPECT_EQ(changes.count(), 0) << "nothing while a search runs";
    bar.setSearching(false);

    // A new query does not reset the seed-only mark, which has its own setter. At Wide there is
    // nothing wider to offer, so the button goes while the notice, also as a menu entry, remains.
    bar.setQuery(similar(SemanticBreadth::wide), {});
    EXPECT_FALSE(bar.seedOnlyNotice()->isHidden()) << "the notice stays at Wide";
    EXPECT_TRUE(bar.tryWideButton()->isHidden());
    EXPECT_TRUE(menuTitles().contains(QStringLiteral("No other photos look like this one.")));
    EXPECT_FALSE(menuTitles().contains(QStringLiteral("Try Wide")));
}

TEST_F(QueryHeaderBarTest, AFaceScopeKeepsOnlyThePromptOrTheNoticeAndOffersNoCollections)
{
    QueryHeaderBar bar(QueryHeaderBar::Tab::photos, m_field);
    // Collections are set first so that there is something for the face scope to push aside;
    // without them the check for the prompt would prove little.
    bar.setCollections({QStringLiteral("Trips")});
    bar.setFaceScopeTitle(QStringLiteral("Whole library · Anna · 3 photos"));
    EXPECT_FALSE(bar.sentenceText().isEmpty());
    EXPECT_EQ(bar.sentenceText(), QStringLiteral("Query")) << "the prompt, never the collections";
    EXPECT_TRUE(bar.collectionsButton()->isHidden());
    EXPECT_EQ(bar.scopeSummary(), QStringLiteral("Gallery scope: Face Search, Whole library · Anna · 3 photos"));
    QMenu* menu = bar.scopeButton()->menu();
    emit menu->aboutToShow();
    for (QAction* action : menu->actions())
        EXPECT_FALSE(action->text().contains(QStringLiteral("Collections"))) << action->text().toStdString();

    // Taking the title away ends the face scope. The collections come back without being set
    // again, so they were covered and not lost.
    bar.setFaceScopeTitle(std::nullopt);
    EXPECT_FALSE(bar.collectionsButton()->isHidden());
    EXPECT_EQ(bar.sentenceCaption(), QStringLiteral("Collection:"));
}

namespace {

// Where two items of one layout in the bar's row overlap, "a over b"; none when the row is sound.
QStringList overlapsInRow(const QWidget& bar)
{
    QStringList found;
    // Brings the boxes into the bar's coordinates, as positions inside different parents cannot be
    // compared directly.
    const auto box = [&](const QWidget* widget) { return QRect(widget->mapTo(&bar, QPoint()), widget->size()); };
    // Compares the items of one layout with each other, parent by parent. A flat comparison of all
    // widgets would report every container as overlapping what it contains.
    for (const QWidget* parent : bar.findChildren<QWidget*>()) {
        if (!parent->isVisible() || !parent->layout())
            continue;
        std::vector<const QWidget*> items;
        // widget() is null for a spacer or a nested layout, and a hidden item can keep an old box;
        // neither counts as something that overlaps.
        for (int i = 0; i < parent->layout()->count(); ++i)
            if (const QWidget* item = parent->layout()->itemAt(i)->widget(); item && item->isVisible())
                items.push_back(item);
        // Starting b after a looks at each pair once and never at an item with itself. Items that
        // just touch are sound: one at 0 and 100 wide covers 0 to 99, so a neighbour starting at
        // 100 does not intersect it.
        for (size_t a = 0; a < items.size(); ++a)
            for (size_t b = a + 1; b < items.size(); ++b)
                if (box(items[a]).intersects(box(items[b])))
                    found << items[a]->metaObject()->className() + QStringLiteral(" over ") +
                                 items[b]->metaObject()->className();
    }
    return found;
}

// A stand-in for the owner's face-scope view: a caption, a title that may be cut to a floor, and a
// clear button, with a least width of its own.
QWidget* faceScopeView(double scale)
{
    // The view sets its own fonts and its title's floor from the scale when it is built, so the
    // caller passes the same scale to the bar and builds a new view for each case.
    auto* view = new QWidget;
    auto* row = new QHBoxLayout(view);
    row->setContentsMargins(8, 2, 8, 2);
    QFont body;
    body.setPointSizeF(13 * scale);
    auto* caption = new QLabel(QStringLiteral("Face Search:"));
    caption->setFont(body);
    auto* title = new FittedHeaderLabel(QStringLiteral("All Photos · Anna · Ben · Together · 12 photos"));
    title->setFont(body);
    // The title may be cut, but not below 80 at normal size. That floor feeds the view's least
    // width, which the bar has to respect when it picks a step.
    title->setLeastTextWidth(static_cast<int>(80 * scale));
    auto* clear = new QToolButton;
    clear->setText(QStringLiteral("×"));
    clear->setAccessibleName(QStringLiteral("Clear Face Search"));
    row->addWidget(caption);
    // The stretch gives spare width to the title, so the caption and the clear button keep their
    // own sizes.
    row->addWidget(title, 1);
    row->addWidget(clear);
    return view;
}

}  // namespace

// The face-scope view stands in the bar's one row after the prompt or the seed-only notice, and
// gives way with the rest of the sentence to the compact step's menu. The bar takes a smaller step
// before the view would be squeezed, so in every step that shows it the view is whole: at least its
// least width, inside the bar and clear of the row's other items, which keep their own widths.
TEST_F(QueryHeaderBarTest, TheFaceScopeViewFollowsThePromptOrTheNoticeAndIsNeverCut)
{
    const auto box = [](const QWidget& bar, const QWidget* widget) {
        return QRect(widget->mapTo(&bar, QPoint()), widget->size());
    };
    struct Case {
        const char* what;
        std::vector<FilterSegment> query;
        bool seedOnly;
    };
    const Case cases[] = {
        {"the prompt", {}, false},
        {"the notice", {FilterSegment::make(segment::SimilarTo{7, std::nullopt, SemanticBreadth::medium, true})}, true},
    };
    for (const double scale : {1.0, 1.55}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << c.what << " at " << scale);
            QueryHeaderFieldState field;
            QueryHeaderBar bar(QueryHeaderBar::Tab::photos, field, scale);
            QWidget* view = faceScopeView(scale);
            bar.setFaceScope(view);
            // Gaps follow the capped scale like the other constants. An empty trailing row is
            // therefore -10 at scale 1 and -12.5 at 1.55, where the cap gives 1.25.
            const double m = std::min(scale, 1.25);
            bar.setTrailingWidths(QueryHeaderTrailingWidths{-10 * m, -10 * m});
            bar.setQuery(c.query, {});
            bar.setSeedOnly(c.seedOnly);
            // Wide enough for the full step with the view in the row, which is asserted once the
            // title is set.
            bar.resize(3000, bar.height());
            bar.show();
            QCoreApplication::processEvents();
            EXPECT_FALSE(view->isVisible()) << "no face search, no view";

            const QLabel* caption = nullptr;
            for (const QLabel* label : bar.findChildren<QLabel*>())
                if (label->text() == QStringLiteral("Description Search") && label->window() == &bar)
                    caption = label;
            ASSERT_TRUE(caption);

            bar.setFaceScopeTitle(QStringLiteral("Anna"));
            QCoreApplication::processEvents();
            ASSERT_EQ(bar.step(), QueryHeaderStep::full);
            // The neighbour on the left depends on the case: the link of the prompt, or the Try
            // Wide button that ends the notice. The cast gives both branches a common type.
            QWidget* before = c.seedOnly ? static_cast<QWidget*>(bar.tryWideButton()) : bar.queryLinkButton();
            ASSERT_TRUE(before->isVisible());
            EXPECT_GT(box(bar, view).left(), box(bar, before).right());
            EXPECT_LT(box(bar, view).right(), box(bar, bar.mediaControl()).left()) << "before the media control";

            bool sawShown = false;
            bool sawCompact = false;
            // Sweeps 271 widths, from 300 to 3000 in tens, so that both step changes are crossed
            // wherever the fonts put them. A width that squeezes the view shows up with its number
            // through the trace.
            for (int width = 300; width <= 3000; width += 10) {
                bar.resize(width, bar.height());
                QCoreApplication::processEvents();
                SCOPED_TRACE(width);
                if (bar.step() == QueryHeaderStep::compact) {
                    sawCompact = true;
                    EXPECT_FALSE(view->isVisible()) << "the compact menu stands in for the sentence";
                    continue;
                }
                sawShown = true;
                ASSERT_TRUE(view->isVisible());
                // The least width comes from the view itself, so the check follows the fonts and
                // the title's floor and not a number fixed here.
                EXPECT_GE(view->width(), view->minimumSizeHint().width());
                EXPECT_LE(box(bar, view).right(), bar.width()) << "inside the bar";
                EXPECT_EQ(overlapsInRow(bar), QStringList());
                EXPECT_GE(caption->width(), caption->sizeHint().width()) << "no other item shrinks for the view";
                if (bar.queryLinkButton()->isVisible()) {
                    const FittedHeaderText prompt = dynamic_cast<FittedHeaderLink&>(*bar.queryLinkButton()).fitted();
                    EXPECT_EQ(prompt.text, QStringLiteral("Query")) << "the prompt stays whole";
                }
            }
            // Without this the sweep could pass while checking nothing, for example if the bar
            // never left the compact step.
            EXPECT_TRUE(sawShown && sawCompact);
            EXPECT_TRUE(bar.descriptionField()->isVisible()) << "the field stays in the row";

            bar.setFaceScopeTitle(std::nullopt);
            QCoreApplication::processEvents();
            EXPECT_FALSE(view->isVisible());
        }
    }
}

// The compact scope button shows a picture of its own for each scope, by the summary's order, drawn in
// the caption green at twice the pixels on a display of ratio 2, and faint while the bar is disabled.
TEST_F(QueryHeaderBarTest, TheScopeButtonDrawsTheSymbolOfItsScopeInGreen)
{
    const QColor captionGreen(0x8a, 0xf0, 0x96);
    QueryHeaderBar bar(QueryHeaderBar::Tab::browse, m_field);
    struct Case {
        const char* what;
        std::optional<QString> faceTitle;
        std::vector<FilterSegment> query;
        QStringList collections;
        ScopeSymbol symbol;
    };
    const std::vector<FilterSegment> unrated{FilterSegment::make(segment::RatingUnrated{})};
    const QStringList trips{QStringLiteral("Trips")};
    // The order of precedence, one rank per line: each case drops the strongest scope of the one
    // before it, and the next in line must take over the symbol.
    const Case cases[] = {
        {"a face search before a query and collections", QStringLiteral("Anna"), unrated, trips,
         ScopeSymbol::personInRing},
        {"a query before collections", std::nullopt, unrated, trips, ScopeSymbol::magnifierDisc},
        {"collections alone", std::nullopt, {}, trips, ScopeSymbol::cardStack},
        {"nothing chosen", std::nullopt, {}, {}, ScopeSymbol::narrowingLinesInRing},
    };
    std::vector<QImage> pictures;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The three setters replace whatever the case before had set, including with nothing, so
        // one bar can serve the whole table.
        bar.setFaceScopeTitle(c.faceTitle);
        bar.setQuery(c.query, {});
        bar.setCollections(c.collections);
        EXPECT_EQ(bar.scopeSymbol(), c.symbol);
        const QSize size = bar.scopeButton()->iconSize();
        const QPixmap pixmap = bar.scopeButton()->icon().pixmap(size, 2.0);
        // The size is counted in physical pixels: an icon of 16 × 16 on a display of ratio 2 must
        // come as 32 × 32. A picture drawn once and scaled up would not pass as sharp.
        ASSERT_EQ(pixmap.size(), size * 2) << "drawn at the display's pixels, not enlarged";
        EXPECT_EQ(pixmap.devicePixelRatio(), 2.0);
        // Image comparison looks at the format as well as the pixels, so both sides are converted
        // to the same one first.
        const QImage image = pixmap.toImage().convertToFormat(QImage::Format_ARGB32);
        EXPECT_EQ(image, scopeSymbolIcon(c.symbol, captionGreen).pixmap(size, 2.0).toImage().convertToFormat(
                             QImage::Format_ARGB32));
        int opaque = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) {
                const QColor pixel = image.pixelColor(x, y);
                // Smoothed edges are partly transparent, and their colour can be off by rounding.
                // Only solid pixels are held to the exact green.
                if (pixel.alpha() < 255)
                    continue;
                ++opaque;
                ASSERT_EQ(pixel, captionGreen) << x << "," << y;
            }
        // More than a tenth of the area must be solid. An empty picture would pass the colour
        // check, as it has no solid pixel that could be wrong.
        EXPECT_GT(opaque, image.width() * image.height() / 10) << "a picture, not a speck";
        // Compared with the pictures kept from the earlier cases, so after the last one each pair
        // has been compared.
        for (const QImage& other : pictures)
            EXPECT_NE(image, other) << "each scope has its own picture";
        pictures.push_back(image);
    }
    bar.setShownTab(false);
    // Looks for the strongest alpha in the whole picture. Above 0 means that something is still
    // drawn, and below 255 that no pixel is at full strength.
    const QImage faint = bar.scopeButton()->icon().pixmap(bar.scopeButton()->iconSize(), 2.0, QIcon::Disabled).toImage();
    int strongest = 0;
    for (int y = 0; y < faint.height(); ++y)
        for (int x = 0; x < faint.width(); ++x)
            strongest = std::max(strongest, faint.pixelColor(x, y).alpha());
    EXPECT_GT(strongest, 0);
    EXPECT_LT(strongest, 255);
}

TEST_F(QueryHeaderBarTest, LinksUnderlineAndBrightenWhileThePointerIsOverThem)
{
    QueryHeaderBar bar(QueryHeaderBar::Tab::photos, m_field);
    bar.show();
    // Sends the enter or leave event straight to the link, so the real pointer's position plays no
    // part. sendEvent returns after delivery, and the change can be read at once.
    const auto hover = [](QWidget* widget, bool over) {
        QEvent event(over ? QEvent::Enter : QEvent::Leave);
        QApplication::sendEvent(widget, &event);
    };
    const auto textColour = [](QWidget* widget) { return widget->palette().color(QPalette::ButtonText); };
    struct Case {
        const char* what;
        std::vector<FilterSegment> query;
        QStringList collections;
        bool collectionsLink;
        QColor hovered;
    };
    const Case cases[] = {
        {"the Query prompt", {}, {}, false, QColor::fromRgbF(0.45f, 1.0f, 0.45f)},
        {"the Collections prompt", {}, {}, true, QColor::fromRgbF(0.55f, 0.8f, 1.0f)},
        {"the collections sentence", {}, {QStringLiteral("Trips")}, true, QColor::fromRgbF(0.55f, 0.8f, 1.0f)},
        {"the query sentence", {FilterSegment::make(segment::RatingUnrated{})}, {}, false,
         QColor::fromRgbF(0.55f, 0.8f, 1.0f)},
    };
    for (const Case& c : cases) {
        bar.setCollections(c.collections);
        bar.setQuery(c.query, {});
        QPushButton* link = c.collectionsLink ? bar.collectionsButton() : bar.queryLinkButton();
        // Taken anew in each case, after the texts are set, because a prompt and a sentence may
        // rest in different colours. Leaving must bring back exactly this one.
        const QColor resting = textColour(link);
        EXPECT_FALSE(link->font().underline()) << c.what;
        hover(link, true);
        EXPECT_TRUE(link->font().underline()) << c.what;
        EXPECT_EQ(textColour(link), c.hovered) << c.what;
        hover(link, false);
        EXPECT_FALSE(link->font().underline()) << c.what;
        EXPECT_EQ(textColour(link), resting) << c.what;
    }
}

TEST_F(QueryHeaderBarTest, AOnePhotoSimilaritySearchNamesItsSeed)
{
    using Names = std::map<int64_t, std::string>;
    // The photo's id is fixed at 7, so the names in the table are either for this photo or for
    // another one, such as 8.
    const auto similar = [](std::optional<QString> name) {
        return std::vector<FilterSegment>{
            FilterSegment::make(segment::SimilarTo{7, std::move(name), SemanticBreadth::medium, true})};
    };
    struct Case {
        std::vector<FilterSegment> query;
        Names names;
        // The flag is true for a search by words, whose phrase stands beside the caption "Looks
        // like:". It is false for a photo, whose phrase has those words in it and leaves the
        // caption empty. No value means that the query is not a single semantic condition.
        std::optional<std::pair<bool, QString>> phrase;
    };
    // The name stored in the condition comes first, so "Beach.jpg" wins over the map's entry for
    // 7. Next comes the map, and without a name in either the phrase goes without brackets. A name
    // for photo 8 does not help.
    const Case cases[] = {
        {similar(std::nullopt), {{7, "IMG_0007.jpg"}}, std::pair{false, QStringLiteral("Looks like this photo (IMG_0007.jpg)")}},
        {similar(QStringLiteral("Beach.jpg")), {{7, "IMG_0007.jpg"}}, std::pair{false, QStringLiteral("Looks like this photo (Beach.jpg)")}},
        {similar(QString()), {}, std::pair{false, QStringLiteral("Looks like this photo")}},
        {similar(std::nullopt), {{8, "Other.jpg"}}, std::pair{false, QStringLiteral("Looks like this photo")}},
        {looksLike("red car"), {}, std::pair{true, QStringLiteral("“red car”")}},
        {{looksLike("a")[0], looksLike("b")[0]}, {}, std::nullopt},
        {{FilterSegment::make(segment::RatingUnrated{})}, {}, std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(QueryHeaderBar::oneConditionSemanticPhrase(c.query, c.names), c.phrase);

    QueryHeaderBar bar(QueryHeaderBar::Tab::photos, m_field);
    bar.setQuery(similar(std::nullopt), {});
    EXPECT_EQ(bar.sentenceText(), QStringLiteral("Looks like this photo"));
    // Names can arrive after the query. The sentence is renewed at once, without another setQuery.
    bar.setSeedNames({{7, "IMG_0007.jpg"}});
    EXPECT_EQ(bar.sentenceText(), QStringLiteral("Looks like this photo (IMG_0007.jpg)"));
    EXPECT_TRUE(bar.sentenceCaption().isEmpty());
}

TEST_F(QueryHeaderBarTest, AMediaSegmentIsChosenByAClickAndByAScreenReadersToggleButNotByTheProgram)
{
    QueryHeaderMediaControl control(1.0);
    std::vector<coreapi::MediaType> chosen;
    QObject::connect(&control, &QueryHeaderMediaControl::mediaTypeChosen,
                     [&](coreapi::MediaType type) { chosen.push_back(type); });
    QToolButton* videos = nullptr;
    QToolButton* stills = nullptr;
    for (QToolButton* segment : control.findChildren<QToolButton*>()) {
        if (segment->accessibleName() == QStringLiteral("Videos"))
            videos = segment;
        if (segment->accessibleName() == QStringLiteral("Stills"))
            stills = segment;
    }
    ASSERT_TRUE(videos && stills);

    // Reaches the segment the way assistive software does. The toggle action takes another route
    // into the button than a mouse click, so a control that listened for clicks alone would stay
    // silent here.
    QAccessibleInterface* segment = QAccessible::queryAccessibleInterface(videos);
    ASSERT_TRUE(segment && segment->actionInterface());
    segment->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
    // The whole list is compared, so this also shows that the segment that lost its mark reported
    // nothing of its own.
    EXPECT_EQ(chosen, std::vector{coreapi::MediaType::videosOnly});
    EXPECT_EQ(control.mediaType(), coreapi::MediaType::videosOnly);

    stills->click();
    EXPECT_EQ(chosen, (std::vector{coreapi::MediaType::videosOnly, coreapi::MediaType::stillsOnly}));

    // Setting the type from code moves the mark without the signal. An owner can thus hand the
    // control its current value and not get it back as a new choice.
    control.setMediaType(coreapi::MediaType::both);
    EXPECT_EQ(chosen.size(), 2u) << "the program's own choice is not the person's";
    EXPECT_EQ(control.mediaType(), coreapi::MediaType::both);
}

TEST_F(QueryHeaderBarTest, TheIndexNoteStandsOnlyBesideAOneConditionSemanticQuery)
{
    QueryHeaderBar bar(QueryHeaderBar::Tab::browse, m_field);
    auto* note = new QLabel(QStringLiteral("3 photos not indexed yet"));
    bar.setIndexNote(note);
    EXPECT_EQ(note->parentWidget(), bar.indexNoteSlot());
    // isHidden is asked of the slot, not the note, because the slot is what the bar shows and
    // hides; the bar itself is not on screen in this test.
    EXPECT_TRUE(bar.indexNoteSlot()->isHidden()) << "no note beside an empty query";

    bar.setQuery(looksLike("sea"), {});
    EXPECT_FALSE(bar.indexNoteSlot()->isHidden());
    bar.setQuery({FilterSegment::make(segment::SimilarTo{7, std::nullopt, SemanticBreadth::medium, true})}, {});
    EXPECT_FALSE(bar.indexNoteSlot()->isHidden());
    // Both conditions are semantic, so it is their number and not their kind that takes the note
    // away.
    bar.setQuery({looksLike("a")[0], looksLike("b")[0]}, {});
    EXPECT_TRUE(bar.indexNoteSlot()->isHidden()) << "a query of two conditions reads as a summary, without the note";
    bar.setQuery(looksLike("sea"), {});
    // The query set just before would show the note by itself. The face scope takes precedence and
    // hides it, although the query has not changed.
    bar.setFaceScopeTitle(QStringLiteral("Anna"));
    EXPECT_TRUE(bar.indexNoteSlot()->isHidden());
}
