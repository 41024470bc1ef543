/*
 * Tests the sheet that collects collection names and adds the presented photos to them. A name is
 * staged by Return, the Add button or a suggestion, up to ten, and each staged name gets a chip.
 * Apply sends the staged names, together with any text still in the field, to the store and closes
 * the sheet. That write finishes while events run, so tests wait for the sheet to hide before they
 * query the catalogue.
 */
#include "app/collections/CollectionSheet.h"

#include <QApplication>
#include <QFrame>
#include <QGraphicsOpacityEffect>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>

#include "app/collections/CollectionStore.h"
#include "app/infrastructure/widgets/MiddleElidedLabel.h"
#include "app/collections/tests/CollectionsCatalogueFixture.h"

using namespace ovelmere;
using namespace ovelmere::testing;

namespace {

class CollectionSheetFixture : public CollectionsCatalogueFixture {
protected:
    // A sheet for the photos over a catalogue whose labels are `labels`.
    std::unique_ptr<CollectionSheet> openSheet(const std::vector<int64_t>& ids, const std::vector<std::string>& labels = {})
    {
        if (!labels.empty()) {
            // The labels go on a separate photo as plain keywords, so the photos under test start
            // outside every collection.
            const std::vector<int64_t> holder = addPhotos({"labels/holder.jpg"});
            for (const std::string& label : labels)
                assignKeyword(holder, {label});
        }
        // The sheet takes its photos from the store, so they must be presented before it is built;
        // its title counts them.
        m_store.present(ids, false);
        auto sheet = std::make_unique<CollectionSheet>(m_store);
        sheet->show();
        // Waits for the store's labels to load. With no labels asked for, the condition holds at
        // once.
        EXPECT_TRUE(waitUntil([&] { return m_store.labels().size() >= labels.size(); }));
        return sheet;
    }

    void type(CollectionSheet& sheet, const QString& text)
    {
        sheet.field()->setText(text);
    }

    // The key goes to the field itself, which checks that the sheet does not take Return as Apply.
    void pressReturn(CollectionSheet& sheet) { QTest::keyClick(sheet.field(), Qt::Key_Return); }

    std::vector<std::string> listed(const CollectionSheet& sheet)
    {
        // Reads the label stored with each row, not the text drawn for it.
        std::vector<std::string> rows;
        for (int row = 0; row < sheet.suggestionList()->count(); ++row)
            rows.push_back(sheet.suggestionList()->item(row)->data(Qt::UserRole).toString().toStdString());
        return rows;
    }

    CollectionStore m_store{m_lease};
};

}  // namespace

TEST_F(CollectionSheetFixture, TitleCountsThePhotosAsPassed)
{
    const std::vector<int64_t> ids = addPhotos({"a/1.jpg", "a/2.jpg", "a/3.jpg"});
    // Each temporary sheet is gone at the end of its line, and the next call presents a new set of
    // photos, so the count goes from 1 to 3.
    EXPECT_EQ(openSheet({ids[0]})->title()->text(), "Add 1 photo to a Collection");
    EXPECT_EQ(openSheet(ids)->title()->text(), "Add 3 photos to a Collection");
}

TEST_F(CollectionSheetFixture, TypedNamesAreTrimmedStagedOnceAndCaseSensitive)
{
    auto sheet = openSheet(addPhotos({"a/1.jpg"}));
    // Spaces and line breaks around a name are dropped before it is staged or compared, so this is
    // the same name as the plain "Trip" typed next.
    type(*sheet, "  Trip \n");
    pressReturn(*sheet);
    EXPECT_EQ(sheet->stagedLabels(), std::vector<std::string>{"Trip"});
    EXPECT_TRUE(sheet->field()->text().isEmpty());
    EXPECT_TRUE(sheet->isVisible()) << "Return in the field stages; it does not apply";

    type(*sheet, "Trip");
    pressReturn(*sheet);
    EXPECT_EQ(sheet->stagedLabels(), std::vector<std::string>{"Trip"});
    EXPECT_TRUE(sheet->field()->text().isEmpty()) << "the field empties even when the name was staged already";

    type(*sheet, "trip");
    // The button stages just as Return does, and names that differ in case are two names.
    sheet->addButton()->click();
    EXPECT_EQ(sheet->stagedLabels(), (std::vector<std::string>{"Trip", "trip"}));
    type(*sheet, "Paris, Rome");
    pressReturn(*sheet);
    EXPECT_EQ(sheet->stagedLabels().back(), "Paris, Rome") << "a typed name is never split";

    // Each staged name stands on a chip of the suggestion list's grey, darker than the card.
    QCoreApplication::processEvents();
    const QList<QFrame*> chips = sheet->findChildren<QFrame*>(QStringLiteral("chip"));
    ASSERT_EQ(chips.size(), 3);
    // The sampled pixel lies 3 in from the left edge at half height, on the fill and clear of the
    // rounded corners and the text. Its grey is the value of sheet::kPopover.
    const QImage drawn = chips.front()->grab().toImage();
    EXPECT_EQ(drawn.pixelColor(3, drawn.height() / 2), QColor(56, 56, 56));
}

TEST_F(CollectionSheetFixture, TenStagedNamesDisableAddButApplySendsOneMore)
{
    const std::vector<int64_t> ids = addPhotos({"a/1.jpg", "a/2.jpg"});
    auto sheet = openSheet(ids, {"Zoo"});
    // C1 to C10 fill the limit exactly.
    for (int n = 1; n <= 10; ++n) {
        type(*sheet, QStringLiteral("C%1").arg(n));
        pressReturn(*sheet);
    }
    ASSERT_EQ(sheet->stagedLabels().size(), 10u);
    EXPECT_TRUE(sheet->limitNotice()->isVisibleTo(sheet.get()));
    EXPECT_EQ(sheet->limitNotice()->text(), "Up to 10 collections at a time.");

    // The chips stand in columns 90 to 220 points wide, as many as the area's width holds.
    const auto chips = sheet->chips()->findChildren<QFrame*>(QStringLiteral("chip"));
    ASSERT_EQ(chips.size(), 10);
    // Chip positions and widths are known once the layout has run, so pending events are handled
    // before they are read.
    QApplication::processEvents();
    int columns = 0;
    for (const QFrame* chip : chips) {
        EXPECT_GE(chip->width(), 90);
        EXPECT_LE(chip->width(), 220);
        // Chips that share the first chip's y stand in the first row, so their number is the
        // number of columns.
        columns += chip->y() == chips[0]->y() ? 1 : 0;
    }
    const int width = sheet->chips()->width();
    EXPECT_GE(columns, 2);
    // Columns need at least 90 points each and 6 between them. In an area 400 wide, four need 4 *
    // 90 + 3 * 6 = 378 and fit, while five need 474 and do not.
    EXPECT_LE(columns * 90 + (columns - 1) * 6, width);
    EXPECT_GT((columns + 1) * 90 + columns * 6, width) << "one more column would not fit";
    // chips[columns] is the first chip of the second row. The index is valid while the area is
    // narrower than ten columns, which would need 954 points.
    EXPECT_GT(chips[columns]->y(), chips[0]->y());
    // A name longer than its chip is shortened in the middle, whole in its tooltip.
    sheet->unstage("C5");
    // Unstaging C5 leaves nine names, so the long one is accepted as the tenth and its chip comes
    // last.
    type(*sheet, "A collection name far too long for one chip");
    pressReturn(*sheet);
    QApplication::processEvents();
    const auto longChips = sheet->chips()->findChildren<QFrame*>(QStringLiteral("chip"));
    ASSERT_EQ(longChips.size(), 10);
    const auto* longName = longChips.back()->findChild<MiddleElidedLabel*>();
    ASSERT_TRUE(longName);
    EXPECT_LE(longChips.back()->width(), 220);
    // The label keeps its whole text and shortens just what it draws, so isElided tells the two
    // apart.
    EXPECT_TRUE(longName->isElided());
    EXPECT_EQ(longName->text(), QStringLiteral("A collection name far too long for one chip"));
    EXPECT_EQ(longName->toolTip(), longName->text());

    // Zoo is a known label and not yet staged, so it is the limit alone that disables Add.
    type(*sheet, "Zoo");
    EXPECT_FALSE(sheet->addButton()->isEnabled());
    const auto* faded = qobject_cast<QGraphicsOpacityEffect*>(sheet->addButton()->graphicsEffect());
    ASSERT_TRUE(faded);
    EXPECT_TRUE(faded->isEnabled());
    EXPECT_DOUBLE_EQ(faded->opacity(), 0.45) << "the whole disabled button at 45 %";
    pressReturn(*sheet);
    sheet->stage("Zoo");
    EXPECT_EQ(sheet->stagedLabels().size(), 10u) << "neither Return nor a suggestion stages an eleventh";

    // The eleventh name stays in the field, unstaged. Apply reads the field as well, so the limit
    // on staging does not stop it.
    type(*sheet, "Eleventh");
    sheet->applyButton()->click();
    ASSERT_TRUE(waitUntil([&] { return !sheet->isVisible(); }));
    EXPECT_EQ(photosInCollections({"C1"}).size(), 2u);
    EXPECT_EQ(photosInCollections({"C10"}).size(), 2u);
    EXPECT_EQ(photosInCollections({"Eleventh"}).size(), 2u);
    // The token rises once per write, so a separate write for each name would leave it at 11.
    EXPECT_EQ(m_store.changeToken(), 1) << "one write for all eleven names";
}

TEST_F(CollectionSheetFixture, SuggestionsMatchTheStartOfALabelIgnoringCase)
{
    auto sheet = openSheet(addPhotos({"a/1.jpg"}), {"Trip", "Street", "TRAVEL"});
    type(*sheet, "tr");
    // The checks look for single names, so they hold whatever the order of the rows.
    const std::vector<std::string> found = listed(*sheet);
    EXPECT_NE(std::find(found.begin(), found.end(), "Trip"), found.end());
    EXPECT_NE(std::find(found.begin(), found.end(), "TRAVEL"), found.end());
    // "Street" contains "tr", but not at its start.
    EXPECT_EQ(std::find(found.begin(), found.end(), "Street"), found.end());

    sheet->stage("Trip");
    type(*sheet, "tr");
    // A staged label stays offered, its text as before and a checkmark at the row's end.
    for (int row = 0; row < sheet->suggestionList()->count(); ++row) {
        QListWidgetItem* item = sheet->suggestionList()->item(row);
        // itemWidget is null for a row without a widget of its own, which here is every row but
        // Trip.
        QWidget* end = sheet->suggestionList()->itemWidget(item);
        const bool trip = item->data(Qt::UserRole).toString() == QStringLiteral("Trip");
        EXPECT_EQ(item->text(), item->data(Qt::UserRole).toString());
        ASSERT_EQ(end != nullptr, trip) << item->text().toStdString();
        if (trip) {
            const auto* check = end->findChild<QLabel*>(QStringLiteral("stagedCheckmark"));
            ASSERT_TRUE(check);
            EXPECT_EQ(check->text(), QString(QChar(0x2713)));
            // The checkmark's position is mapped into the list's coordinates and must fall in the
            // right half.
            EXPECT_GT(check->mapTo(sheet->suggestionList(), QPoint(0, 0)).x(), sheet->suggestionList()->width() / 2);
        }
    }

    type(*sheet, "");
    EXPECT_FALSE(sheet->suggestionList()->isVisibleTo(sheet.get()));
    sheet->toggleShowingAll();
    // With the field empty, the full list has a row for each label; there are few enough here to
    // stay under the row limit.
    EXPECT_EQ(sheet->suggestionList()->count(), static_cast<int>(m_store.labels().size()));
}

TEST_F(CollectionSheetFixture, TheAllLabelsListBuildsAtMostSixtyRows)
{
    std::vector<std::string> many;
    for (int n = 0; n < 70; ++n)
        many.push_back("Label " + std::to_string(100 + n));
    // openSheet returns after all 70 labels have loaded, so the 60 rows below come from the limit
    // and not from a list still filling.
    auto sheet = openSheet(addPhotos({"a/1.jpg"}), many);
    sheet->toggleShowingAll();
    EXPECT_EQ(sheet->suggestionList()->count(), 60);
}

TEST_F(CollectionSheetFixture, ApplyNeedsANameAndTakesTheTypedOne)
{
    const std::vector<int64_t> ids = addPhotos({"a/1.jpg"});
    auto sheet = openSheet(ids);
    // Blank text trims to nothing and leaves Apply disabled, while a typed name is enough without
    // being staged.
    type(*sheet, "   ");
    EXPECT_FALSE(sheet->applyButton()->isEnabled());
    type(*sheet, "Sunsets");
    EXPECT_TRUE(sheet->applyButton()->isEnabled());
    sheet->applyButton()->click();
    ASSERT_TRUE(waitUntil([&] { return !sheet->isVisible(); }));
    EXPECT_EQ(photosInCollections({"Sunsets"}), ids);
}

TEST_F(CollectionSheetFixture, ApplyDuringABackupWritesNothingAndCloses)
{
    const std::vector<int64_t> ids = addPhotos({"a/1.jpg"});
    auto sheet = openSheet(ids);
    type(*sheet, "Trip");
    pressReturn(*sheet);
    // The backup begins after staging, which needs no claim; the refusal comes when Apply tries to
    // write.
    startBackup();
    // In place before the click, because the alert is raised by the write that the click starts.
    AlertAnswerer answerer({});
    sheet->applyButton()->click();
    ASSERT_TRUE(waitUntil([&] { return !sheet->isVisible(); }));
    ASSERT_EQ(answerer.seen().size(), 1u);
    EXPECT_EQ(answerer.seen()[0].title, QStringLiteral("Not right now \u2014 a backup is running"));
    EXPECT_TRUE(photosInCollections({"Trip"}).empty());
    // The sheet closes although the write was refused, so the unchanged token is what shows that
    // nothing was written.
    EXPECT_EQ(m_store.changeToken(), 0);
}
