/*
 * Checks the pills under the gallery grid from the smallest part to the whole: the page buttons,
 * the layout that shares a row between two pills, the bar that switches arrangement by width, and
 * the size pill's scaling. Widgets are given page numbers, geometry or a text scale directly, and
 * the resulting states, positions and signals are compared with worked values. The tests create
 * the application first, as Qt widgets need one.
 */
#include "app/gallery/grid/PaginationPillView.h"

#include <QApplication>
#include <QLabel>
#include <QLayout>
#include <QPushButton>
#include <QSignalSpy>
#include <gtest/gtest.h>

#include "app/gallery/grid/GalleryBottomPillsLayout.h"
#include "app/gallery/grid/GalleryPageBar.h"
#include "app/gallery/grid/GalleryThumbnailSizePill.h"
#include "app/launch/BeveledSizeSlider.h"
#include "app/infrastructure/testing/ModalAlerts.h"
#include "app/infrastructure/widgets/TextScale.h"
#include "app/launch/BeveledSizeSlider.h"

using namespace ovelmere;

namespace {

// Finds a button by its exact visible text and returns null when none matches. The callers use the
// result unchecked, so a renamed button has to be renamed in the tests too.
QPushButton* button(QWidget& pill, const char* name)
{
    for (QPushButton* b : pill.findChildren<QPushButton*>())
        if (b->text() == QString::fromLatin1(name))
            return b;
    return nullptr;
}

// A fixed-size child: its ideal and minimum widths are given.
class Box : public QWidget {
public:
    // The ideal width is only a hint to the layout, while the minimum is set on the widget itself.
    // The gap between the two is what a layout may take away when room is short.
    Box(int ideal, int minimum) : m_ideal(ideal) { setMinimumWidth(minimum); }
    QSize sizeHint() const override { return {m_ideal, 20}; }

private:
    int m_ideal;
};

}  // namespace

TEST(PaginationPillView, ButtonsFollowThePageAndReportUnclamped)
{
    ovelmere::testing::ensureApplication();
    PaginationPillView pill;
    QSignalSpy asked(&pill, &PaginationPillView::goTo);
    struct Case {
        int current, total;
        bool first, previous, next, last;
    };
    // Going back needs a page before the current one and going on needs one after it. With no
    // pages at all, "1 of 0" leaves all four disabled.
    for (const Case& c : {Case{1, 1, false, false, false, false}, Case{1, 5, false, false, true, true},
                          Case{5, 5, true, true, false, false}, Case{1, 0, false, false, false, false}}) {
        SCOPED_TRACE(std::to_string(c.current) + " of " + std::to_string(c.total));
        pill.setPages(c.current, c.total);
        EXPECT_EQ(button(pill, "First")->isEnabled(), c.first);
        EXPECT_EQ(button(pill, "Previous")->isEnabled(), c.previous);
        EXPECT_EQ(button(pill, "Next")->isEnabled(), c.next);
        EXPECT_EQ(button(pill, "Last")->isEnabled(), c.last);
    }
    pill.setPages(3, 5);
    EXPECT_EQ(pill.pageText(), QStringLiteral("Page 3 of 5"));
    // Page 3 of 5 has all four buttons enabled, and click() does nothing on a disabled one. The
    // clicks only report and leave the pill on page 3: Next, pressed after First and Previous,
    // still asks for 4.
    for (const char* name : {"First", "Previous", "Next", "Last"})
        button(pill, name)->click();
    ASSERT_EQ(asked.count(), 4);
    EXPECT_EQ(asked[0][0].toInt(), 1);
    EXPECT_EQ(asked[1][0].toInt(), 2);
    EXPECT_EQ(asked[2][0].toInt(), 4);
    EXPECT_EQ(asked[3][0].toInt(), 5);
}

TEST(GalleryBottomPillsLayout, CentresThePagePillAndGivesWayWhenShort)
{
    ovelmere::testing::ensureApplication();
    QWidget row;
    auto* layout = new GalleryBottomPillsLayout(20, 8, true, &row);
    auto* trailing = new Box(100, 60);
    auto* page = new Box(200, 200);
    layout->addWidget(trailing);
    layout->addWidget(page);
    // The trailing pill's width and gap are counted on both sides, though it stands on one,
    // because the page pill can only be centred with equal room left and right: 2 × 120 + 200 =
    // 440.
    EXPECT_EQ(layout->sizeHint().width(), 2 * (100 + 20) + 200);

    struct Case {
        int width;
        int pageX, trailingX, trailingWidth;
    };
    // At 300 the trailing pill gets what the page pill and the full gap leave, 300 − 200 − 20 =
    // 80. At 268 it is down to its minimum of 60, and 268 − 200 − 60 leaves the smaller gap of 8.
    for (const Case& c : {Case{440, 120, 340, 100},   // natural width: exactly centred, gap 20
                          Case{600, 200, 500, 100},   // wider: still centred
                          Case{300, 0, 220, 80},      // short: the trailing pill shrinks first
                          Case{268, 0, 208, 60},      // at its minimum, the gap gives way to 8
                          Case{240, 0, 180, 60}}) {   // narrower still: the page pill keeps the leading edge
        SCOPED_TRACE(c.width);
        layout->setGeometry(QRect(0, 0, c.width, 30));
        EXPECT_EQ(page->geometry().x(), c.pageX);
        EXPECT_EQ(trailing->geometry().x(), c.trailingX);
        EXPECT_EQ(trailing->geometry().width(), c.trailingWidth);
    }
    // Item 1 is the page pill, added second. takeAt() hands the layout item to the caller, who
    // must delete it, while the widget stays a child of the row. Without a page pill the layout
    // asks for no room, although the trailing pill is still in it.
    delete layout->takeAt(1);
    EXPECT_EQ(layout->sizeHint(), QSize(0, 0));
}

TEST(GalleryPageBar, ShowsTheFirstArrangementThatFitsAndNeverCoversTheSlider)
{
    ovelmere::testing::ensureApplication();
    QWidget window;
    auto* bar = new GalleryPageBar(200, 1.0, &window);
    bar->pagePill()->setPages(3, 12);
    window.show();
    const int natural = bar->sizeHint().width();
    // One pixel under the natural width forces the compact arrangement. This has to come before
    // the measuring below, which reads the size hint of the pill then in use.
    bar->setGeometry(0, 0, natural - 1, bar->sizeHint().height());
    QApplication::processEvents();
    ASSERT_TRUE(bar->isCompact());
    // The compact pill beside the page pill with the full gap, within the side margins.
    const int compactNatural = bar->sizePill()->sizeHint().width() + 12 + bar->pagePill()->sizeHint().width() + 16;
    ASSERT_LT(compactNatural, natural);
    // Narrower than both pills at their smallest: the size pill gets a line of its own.
    const int stackedWidth = bar->pagePill()->sizeHint().width() + 60;
    struct Case { int width; bool compact; bool stacked; };
    // The widths step down across each switch: the natural width still fits in full, one pixel
    // less turns compact, and 40 less than the compact width is absorbed without stacking. Only
    // the last width needs two lines.
    for (const Case& c : {Case{natural + 200, false, false}, Case{natural, false, false}, Case{natural - 1, true, false},
                          Case{compactNatural, true, false}, Case{compactNatural - 40, true, false},
                          Case{stackedWidth, true, true}}) {
        SCOPED_TRACE(c.width);
        // The height is asked for at the same width, since a stacked bar is twice as high and its
        // lower line would not fit otherwise.
        bar->setGeometry(0, 0, c.width, bar->heightForWidth(c.width));
        QApplication::processEvents();
        EXPECT_EQ(bar->isCompact(), c.compact);
        EXPECT_EQ(bar->isStacked(), c.stacked);
        EXPECT_EQ(bar->heightForWidth(c.width), (c.stacked ? 2 : 1) * bar->minimumSizeHint().height());
        GalleryThumbnailSizePill* size = bar->sizePill();
        ASSERT_TRUE(size->isVisible());
        // The slider's own geometry is relative to the pill it sits in, so it is mapped into the
        // bar's coordinates before being compared with the page pill.
        const QRect slider(size->slider()->mapTo(bar, QPoint(0, 0)), size->slider()->size());
        EXPECT_FALSE(slider.intersects(bar->pagePill()->geometry()))
            << "slider at " << slider.x() << ".." << slider.right() << ", page pill from " << bar->pagePill()->x();
        EXPECT_LE(size->geometry().right(), c.width);
        EXPECT_LE(size->geometry().bottom(), bar->height());
        EXPECT_GE(size->slider()->width(), 40);
    }
    // The page pill is never cut: the bar asks for its whole width at the least.
    EXPECT_GE(bar->minimumSizeHint().width(), bar->pagePill()->sizeHint().width());
    EXPECT_LE(bar->minimumSizeHint().width(), stackedWidth);
    // Either pill sets the size, and the other follows.
    bar->sizePill()->setThumbnailSize(320);
    // The size was set while the bar was still stacked and compact from the last case. Widening it
    // brings back the full pill, which must show the same 320.
    bar->setGeometry(0, 0, natural + 200, bar->height());
    QApplication::processEvents();
    EXPECT_EQ(bar->sizePill()->thumbnailSize(), 320);
}

TEST(GalleryThumbnailSizePill, WidthsStopGrowingAtAQuarterMoreWhileTextAndInsetsFollowTheScale)
{
    ovelmere::testing::ensureApplication();
    GalleryThumbnailSizePill regular(false, 1.5);
    // Widths follow the scale only up to 1.25, so 1.5 gives 220 × 1.25 = 275 and not 330. The font
    // and the insets below take the full 1.5.
    EXPECT_EQ(regular.slider()->width(), 275) << "220 at the capped scale";
    auto* label = regular.findChild<QLabel*>();
    ASSERT_TRUE(label);
    EXPECT_EQ(label->text(), QStringLiteral("Size"));
    EXPECT_DOUBLE_EQ(label->font().pointSizeF(), scaledFontPointSize(TextStyle::body, 1.5));
    EXPECT_EQ(regular.layout()->contentsMargins().left(), 24);
    EXPECT_EQ(regular.layout()->spacing(), 12);

    GalleryThumbnailSizePill compact(true, 1.5);
    // The compact slider is given a range rather than one width, which lets it shrink from 138 to
    // 50 when the bar runs short.
    EXPECT_EQ(compact.slider()->maximumWidth(), 138);
    EXPECT_EQ(compact.slider()->minimumWidth(), 50);
    EXPECT_EQ(compact.layout()->contentsMargins().left(), 18);
}

// The slider keeps room for its knob's shadow, which the pill takes from its padding: the pill
// is as tall as its padding and its tallest item, as without the room.
TEST(GalleryThumbnailSizePill, TheSlidersShadowRoomLeavesThePillsHeight)
{
    ovelmere::testing::ensureApplication();
    for (const double scale : {1.0, 2.0}) {
        SCOPED_TRACE(scale);
        GalleryThumbnailSizePill pill(false, scale);
        const int padding = static_cast<int>(std::lround(14 * scale));
        auto* label = pill.findChild<QLabel*>();
        ASSERT_TRUE(label);
        const int room = BeveledSizeSlider::kShadowRoom;
        // The label's own margins are taken off, so that just its text competes with the slider's
        // 18 for the tallest item.
        const int labelHeight = label->sizeHint().height() - label->contentsMargins().top() - label->contentsMargins().bottom();
        // The slider's height is the same at both scales, with the shadow room added above and
        // below. The pill's height counts only the 18: at scale 2 it is 2 × 28 plus the larger of
        // 18 and the label.
        EXPECT_EQ(pill.slider()->height(), 18 + 2 * room);
        EXPECT_EQ(pill.sizeHint().height(), 2 * padding + std::max(18, labelHeight));
    }
}
