/*
 * Drives a text field with a suggestion list through typed text, focus changes, key presses and
 * its chevron, and checks when the list opens or closes and what it then holds. The fixture keeps
 * one drop-down in a shown form, beside a second field that can take the focus away. Time reaches
 * the drop-down through a callback that returns m_now, so a test moves the clock by assignment and
 * does not sleep. A test that reopens the list by the chevron after a close must first move that
 * clock past the reopen block.
 */
#include "app/operationlog/strip/QueryValueDropDown.h"

#include <cstdlib>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>
#include <gtest/gtest.h>

#include "app/infrastructure/testing/ModalAlerts.h"

namespace ovelmere {
namespace {

// m_form owns both fields as child widgets, so the raw pointers stay valid for the whole test and
// must not be deleted.
class DropDown : public ::testing::Test {
protected:
    void SetUp() override
    {
        ovelmere::testing::ensureApplication();
        m_form = std::make_unique<QWidget>();
        auto* layout = new QVBoxLayout(m_form.get());
        m_other = new QLineEdit(m_form.get());
        layout->addWidget(m_other);
        m_dropDown = new QueryValueDropDown(
            {.placeholder = "Camera", .width = 160, .keys = standardQueryValueKeys,
             .names = [this](const QString& text) { return text == "Nikon Z6"; }, .emptyMessage = "No cameras yet",
             .help = "The camera model", .onSubmit = [this] { ++m_submits; }, .nowSeconds = [this] { return m_now; }},
            m_form.get());
        layout->addWidget(m_dropDown);
        m_form->show();
        // Parks the focus elsewhere: focus in the empty drop-down opens the list once it has
        // values, and tests that start from a closed list would fail.
        m_other->setFocus();
        QCoreApplication::processEvents();
    }

    std::unique_ptr<QWidget> m_form;
    QLineEdit* m_other = nullptr;
    QueryValueDropDown* m_dropDown = nullptr;
    double m_now = 1000;
    int m_submits = 0;
};

TEST_F(DropDown, TheChevronDoesNotReopenWithinThreeTenthsOfASecondOfAClose)
{
    EXPECT_FALSE(m_dropDown->isOpen()) << "an empty, unfocused field starts closed";
    EXPECT_EQ(m_dropDown->chevron()->accessibleName(), "Show the list");
    // The chevron sits at the field's trailing edge, centred in its height, in either direction.
    for (const Qt::LayoutDirection direction : {Qt::LeftToRight, Qt::RightToLeft}) {
        m_form->setLayoutDirection(direction);
        // The layout moves the chevron when events run, so its geometry may be stale before this.
        QCoreApplication::processEvents();
        const QWidget* field = m_dropDown->chevron()->parentWidget();
        const QRect chevron = m_dropDown->chevron()->geometry();
        if (direction == Qt::LeftToRight)
            EXPECT_EQ(chevron.right(), field->rect().right());
        else
            EXPECT_EQ(chevron.left(), 0);
        // One pixel of slack, since QRect::center() rounds down: a 10-pixel chevron centred in a
        // 25-pixel field covers rows 7 to 16, centre 11, against the field's 12.
        EXPECT_LE(std::abs(chevron.center().y() - field->rect().center().y()), 1);
    }
    m_form->setLayoutDirection(Qt::LeftToRight);
    m_dropDown->setValues({"Canon R5", "Nikon Z6"});
    m_dropDown->toggle();
    EXPECT_TRUE(m_dropDown->isOpen());
    // Closing at 0 makes the elapsed time equal m_now exactly. Closed at 1000 and tried at 1000.3,
    // the difference would round to just under 0.3 and miss the boundary.
    m_now = 0;
    m_dropDown->dismissFromOutside();
    m_now = 0.2;
    m_dropDown->toggle();
    EXPECT_FALSE(m_dropDown->isOpen()) << "the click that dismissed the list does not reopen it";
    m_now = 0.3;  // exactly 0.3 s after the close
    m_dropDown->toggle();
    EXPECT_FALSE(m_dropDown->isOpen());
    m_now = 0.31;
    m_dropDown->toggle();
    EXPECT_TRUE(m_dropDown->isOpen());
    // Closing by the chevron is not held back, though no time has passed since it opened.
    m_dropDown->toggle();
    EXPECT_FALSE(m_dropDown->isOpen());
}

TEST_F(DropDown, TypingNarrowsOpensAndClosesTheList)
{
    m_dropDown->setValues({"Canon R5", "Canon R6", "Nikon Z6"});
    m_dropDown->setText("can");
    EXPECT_TRUE(m_dropDown->isOpen());
    EXPECT_EQ(m_dropDown->filteredValues(), (std::vector<QString>{"Canon R5", "Canon R6"}));
    EXPECT_EQ(m_dropDown->list()->count(), 2);

    m_dropDown->setText("   ");
    EXPECT_TRUE(m_dropDown->isOpen()) << "blanks neither open nor close";
    m_dropDown->setText("leica");
    EXPECT_FALSE(m_dropDown->isOpen()) << "no match closes";
    // Moves past the block left by the close that "leica" caused; otherwise the chevron would be
    // ignored.
    m_now += 1;
    m_dropDown->toggle();
    EXPECT_EQ(m_dropDown->list()->count(), 3) << "opened by the chevron it shows every value";
    m_dropDown->setText("");
    EXPECT_TRUE(m_dropDown->isOpen());
    // The text still matches a value, as "can" did, but the names callback answers true for it, so
    // there is nothing left to suggest.
    m_dropDown->setText("Nikon Z6");
    EXPECT_FALSE(m_dropDown->isOpen()) << "a text that names a value closes";

    m_now += 1;
    m_dropDown->toggle();
    m_dropDown->pick("Canon R6");
    EXPECT_EQ(m_dropDown->text(), "Canon R6");
    EXPECT_FALSE(m_dropDown->isOpen());
}

TEST_F(DropDown, ReturnSubmitsWithoutChangingTheList)
{
    m_dropDown->setValues({"Canon R5"});
    m_dropDown->toggle();
    QTest::keyClick(m_dropDown->field(), Qt::Key_Return);
    EXPECT_EQ(m_submits, 1);
    EXPECT_TRUE(m_dropDown->isOpen());
}

TEST_F(DropDown, FocusOrFirstValuesOpenAnEmptyField)
{
    m_dropDown->field()->setFocus();
    QCoreApplication::processEvents();
    EXPECT_FALSE(m_dropDown->isOpen()) << "no values yet";
    m_dropDown->setValues({"Canon R5"});
    EXPECT_TRUE(m_dropDown->isOpen()) << "the first values arrive while focused and empty";
    m_dropDown->dismissFromOutside();
    m_other->setFocus();
    QCoreApplication::processEvents();
    // The clock has stood still since the dismissal, so opening by focus is not subject to the
    // chevron's 0.3 s block.
    m_dropDown->field()->setFocus();
    QCoreApplication::processEvents();
    EXPECT_TRUE(m_dropDown->isOpen());
}

TEST_F(DropDown, TheStartingTextRunsNoChangeReaction)
{
    m_dropDown->setValues({"Canon R5", "Canon R6"});
    int changes = 0;
    QObject::connect(m_dropDown, &QueryValueDropDown::textChanged, [&changes] { ++changes; });
    m_dropDown->setInitialText("can");
    EXPECT_FALSE(m_dropDown->isOpen()) << "a draft that matches opens nothing by itself";
    EXPECT_EQ(changes, 0);
    EXPECT_EQ(m_dropDown->filteredValues().size(), 2u);
    // Matches nothing and leaves the list closed, so the opening below can come only from the next
    // text.
    m_dropDown->setText("canon r5x");
    m_dropDown->setText("canon r");
    EXPECT_TRUE(m_dropDown->isOpen()) << "typing afterwards reacts as before";
    EXPECT_EQ(changes, 2);
}

TEST_F(DropDown, AnEmptyListShowsItsMessage)
{
    m_now += 1;
    m_dropDown->toggle();
    EXPECT_TRUE(m_dropDown->isOpen());
    EXPECT_TRUE(m_dropDown->emptyLabel()->isVisible());
    EXPECT_EQ(m_dropDown->emptyLabel()->text(), "No cameras yet");
    EXPECT_FALSE(m_dropDown->list()->isVisible());
    // This value yields two keys, lower-cased as written and then trimmed as well, in that order.
    EXPECT_EQ(standardQueryValueKeys(" Canon "), (std::vector<QString>{" canon ", "canon"}));
}

TEST(QueryValueDropDownRows, APictureFillsItsSquareWithRoundedCorners)
{
    ovelmere::testing::ensureApplication();
    // Twice as wide as high: fitted whole into 36 by 36 it would be 18 high with 9 empty rows
    // above and below, so a red pixel at row 1 shows that the square is filled.
    QImage wide(80, 40, QImage::Format_ARGB32);
    wide.fill(Qt::red);
    QueryValueDropDown dropDown({.placeholder = "Person",
                                 .width = 160,
                                 .keys = standardQueryValueKeys,
                                 .tile = [wide](const QString& value) -> std::optional<QImage> {
                                     if (value == "Anna")
                                         return wide;
                                     return std::nullopt;
                                 },
                                 .emptyMessage = "No people yet",
                                 .nowSeconds = [] { return 1000.0; }});
    dropDown.setValues({"Anna", "Ben"});
    dropDown.toggle();
    ASSERT_EQ(dropDown.list()->count(), 2);
    const QImage tile = dropDown.list()->item(0)->icon().pixmap(36, 36).toImage();
    ASSERT_EQ(tile.size(), QSize(36, 36));
    EXPECT_EQ(qAlpha(tile.pixel(0, 0)), 0) << "a rounded corner";
    EXPECT_EQ(tile.pixelColor(18, 1), QColor(Qt::red)) << "stretched over the whole square, not letterboxed";
    EXPECT_EQ(tile.pixelColor(18, 18), QColor(Qt::red));
    EXPECT_TRUE(dropDown.list()->item(1)->icon().isNull()) << "a value without a picture has none";
    // Rows are padded 4 points above and below the picture.
    EXPECT_GE(dropDown.list()->visualItemRect(dropDown.list()->item(0)).height(), 36 + 8);
}

}  // namespace
}  // namespace ovelmere
