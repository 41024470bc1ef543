/*
 * Checks the page pill's buttons and the layout that places the pill in the bottom row. The first
 * test sets page numbers, reads which buttons are enabled and records the goTo signals that clicks
 * send. The second gives the layout two boxes of known widths and compares their geometry at
 * several row widths.
 */
#include "app/gallery/PaginationPillView.h"

#include <QPushButton>
#include <QSignalSpy>
#include <gtest/gtest.h>

#include "app/gallery/GalleryBottomPillsLayout.h"
#include "app/infrastructure/testing/ModalAlerts.h"

using namespace ovelmere;

namespace {

// Finds a button by its exact visible text, nested children included; null when none matches.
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
    // A total of 0 disables the four buttons, just as a single page does.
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
    // No setPages call comes between the clicks, so each starts from page 3: Previous asks for 2
    // and Next for 4. The count of four also shows that the earlier setPages calls sent no goTo.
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
    // The trailing width and gap count twice so that the page pill can sit in the exact middle: 2
    // * 120 + 200 = 440.
    EXPECT_EQ(layout->sizeHint().width(), 2 * (100 + 20) + 200);

    struct Case {
        int width;
        int pageX, trailingX, trailingWidth;
    };
    // At 300 the trailing box gets 300 - 200 - 20 = 80. At 268 it has its minimum of 60, and 268 -
    // 200 - 60 leaves a gap of 8.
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
    // takeAt hands the layout item to the caller, who must delete it; the page widget itself stays
    // alive. Without a page pill the layout asks for no space, though the trailing box remains.
    delete layout->takeAt(1);
    EXPECT_EQ(layout->sizeHint(), QSize(0, 0));
}
