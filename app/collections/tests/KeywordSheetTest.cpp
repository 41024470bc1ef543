/*
 * Exercises the sheet in which keyword paths are typed level by level, staged and applied to the
 * presented photos. Text goes from the field into the builder, from the builder into the staged
 * paths, and on apply from there through the KeywordStore into the catalogue. The field, builder
 * and staged paths belong to one sheet, while the store and its change token are shared by the
 * sheets a test opens. The tests therefore check both what a sheet holds and what reached the
 * catalogue.
 */
#include "app/collections/KeywordSheet.h"

#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>

#include "app/collections/KeywordStore.h"
#include "app/collections/tests/CollectionsCatalogueFixture.h"

using namespace ovelmere;
using namespace ovelmere::testing;

namespace {

using Path = KeywordSheet::Path;

// The store is built on the lease of the base fixture and outlives the sheets, which are locals of
// the tests and refer to it.
class KeywordSheetFixture : public CollectionsCatalogueFixture {
protected:
    // Presents the photos first, then builds and shows the sheet. A vocabularySize above zero
    // makes it wait until that many keywords are loaded; with the default of 0 the condition holds
    // at once. A timeout fails the test but still returns the sheet.
    std::unique_ptr<KeywordSheet> openSheet(const std::vector<int64_t>& ids, size_t vocabularySize = 0)
    {
        m_store.present(ids, false);
        auto sheet = std::make_unique<KeywordSheet>(m_store);
        sheet->show();
        EXPECT_TRUE(waitUntil([&] { return m_store.vocabulary().size() >= vocabularySize; }));
        return sheet;
    }

    // setText replaces what the field held, so leftovers of an earlier step cannot end up in the
    // new level.
    void typeAndReturn(KeywordSheet& sheet, const QString& text)
    {
        sheet.field()->setText(text);
        QTest::keyClick(sheet.field(), Qt::Key_Return);
    }

    KeywordStore m_store{m_lease};
};

}  // namespace

TEST_F(KeywordSheetFixture, LevelsAreTypedTrimmedAndStagedAsOnePath)
{
    const std::vector<int64_t> ids = addPhotos({"a/1.jpg", "a/2.jpg", "a/3.jpg"});
    auto sheet = openSheet({ids[0]});
    EXPECT_EQ(sheet->title()->text(), "Keyword 1 photo");
    typeAndReturn(*sheet, "  Travel  ");
    EXPECT_EQ(sheet->builderSegments(), Path{"Travel"});
    EXPECT_TRUE(sheet->field()->text().isEmpty());
    // A level being composed is a small chip: 6 by 3 points of padding, 2 before its remove button.
    QWidget* level = nullptr;
    // Chips share one object name, so the level is found by its accessible name. The assertion
    // after the loop guards the pointer that the layout checks use.
    for (QWidget* chip : sheet->findChildren<QWidget*>(QStringLiteral("chip")))
        if (chip->accessibleName() == "Travel")
            level = chip;
    ASSERT_TRUE(level);
    EXPECT_EQ(level->layout()->contentsMargins(), QMargins(6, 3, 6, 3));
    EXPECT_EQ(level->layout()->spacing(), 2);
    EXPECT_TRUE(sheet->isVisible()) << "Return adds a level, it does not apply";

    // Blank text adds no level by either route: the button is disabled and Return leaves the
    // builder as it was.
    sheet->field()->setText("   ");
    EXPECT_FALSE(sheet->addLevelButton()->isEnabled());
    QTest::keyClick(sheet->field(), Qt::Key_Return);
    EXPECT_EQ(sheet->builderSegments(), Path{"Travel"});

    // Staging takes the text still in the field as the last level, so "Travel" in the builder and
    // "Paris" in the field become one path.
    sheet->field()->setText("Paris");
    sheet->stageButton()->click();
    EXPECT_EQ(sheet->stagedPaths(), (std::vector<Path>{{"Travel", "Paris"}}));
    EXPECT_TRUE(sheet->builderSegments().empty());
    EXPECT_TRUE(sheet->field()->text().isEmpty());

    EXPECT_EQ(openSheet(ids)->title()->text(), "Keyword 3 photos");
}

TEST_F(KeywordSheetFixture, StagedPathsCanBeEditedCopiedAndTrimmedLevelByLevel)
{
    auto sheet = openSheet(addPhotos({"a/1.jpg"}));
    // Sets up two staged paths, Places/France/Paris at index 0 and Trips at index 1, with "Draft"
    // still in the builder.
    for (const char* level : {"Places", "France", "Paris"})
        typeAndReturn(*sheet, level);
    sheet->stagePath();
    typeAndReturn(*sheet, "Trips");
    sheet->stagePath();
    typeAndReturn(*sheet, "Draft");

    // A sibling starts from the staged path without its last level. It replaces the pending
    // "Draft" instead of being added to it.
    sheet->addSibling(0);
    EXPECT_EQ(sheet->builderSegments(), (Path{"Places", "France"}));
    EXPECT_EQ(sheet->stagedPaths().size(), 2u) << "the copied path stays staged";
    sheet->addSibling(1);
    EXPECT_TRUE(sheet->builderSegments().empty()) << "a one-level path leaves an empty builder";

    typeAndReturn(*sheet, "Other");
    sheet->field()->setText("typed");
    // Editing moves the path out of the staged list into the builder. The pending "Other" and the
    // typed text are both dropped.
    sheet->editStagedPath(1);
    EXPECT_EQ(sheet->builderSegments(), Path{"Trips"});
    EXPECT_EQ(sheet->stagedPaths(), (std::vector<Path>{{"Places", "France", "Paris"}}));
    EXPECT_TRUE(sheet->field()->text().isEmpty());

    sheet->editStagedPath(0);
    // Index 1 is "France"; the levels on either side of it close up.
    sheet->removeLevel(1);
    EXPECT_EQ(sheet->builderSegments(), (Path{"Places", "Paris"}));
}

TEST_F(KeywordSheetFixture, SuggestionsAreSortedLabelsListedOnceAndAtMostForty)
{
    const std::vector<int64_t> ids = addPhotos({"a/1.jpg"});
    // "Paris" ends two different paths but may be suggested only once, while "paris" is a label of
    // its own.
    assignKeyword(ids, {"Places", "France", "Paris"});
    assignKeyword(ids, {"Trips", "Paris"});
    assignKeyword(ids, {"paris"});
    assignKeyword(ids, {"Park"});
    auto sheet = openSheet(ids, 6);
    sheet->field()->setText("pa");
    // The prefix matches without regard to case, but the order is by case: capitals come before
    // "paris".
    EXPECT_EQ(sheet->suggestions(), (std::vector<std::string>{"Paris", "Park", "paris"}));
    ASSERT_EQ(sheet->suggestionList()->count(), 3);
    // The signal is emitted directly in place of a mouse click; item 1 is "Park".
    sheet->suggestionList()->itemClicked(sheet->suggestionList()->item(1));
    EXPECT_EQ(sheet->builderSegments(), Path{"Park"}) << "the pick replaces the typed prefix";
    EXPECT_FALSE(sheet->suggestionList()->isVisibleTo(sheet.get())) << "an empty field suggests nothing";

    // Makes 45 labels, "Tag 10" to "Tag 54", which all match the prefix, so the list has to stop
    // at its limit.
    for (int n = 0; n < 45; ++n)
        assignKeyword(ids, {"Tag " + std::to_string(10 + n)});
    auto many = openSheet(ids, 51);
    many->field()->setText("tag");
    EXPECT_EQ(many->suggestionList()->count(), 40);

    // A level stored decomposed sorts by its composed form and is picked exactly as stored.
    const std::string patio = "Pa\xCC\x81tio";
    assignKeyword(ids, {patio});
    auto accented = openSheet(ids, 53);
    accented->field()->setText("pa");
    // In composed form the second letter is U+00E1, which lies above the plain "a" of "Park", and
    // the capital P keeps the label ahead of "paris".
    EXPECT_EQ(accented->suggestions(), (std::vector<std::string>{"Paris", "Park", patio, "paris"}));
    ASSERT_EQ(accented->suggestionList()->count(), 4);
    accented->suggestionList()->itemClicked(accented->suggestionList()->item(2));
    EXPECT_EQ(accented->builderSegments(), Path{patio});
}

TEST_F(KeywordSheetFixture, ApplyStagesWhatIsPendingAndWritesEveryPath)
{
    const std::vector<int64_t> ids = addPhotos({"a/1.jpg", "a/2.jpg"});
    auto sheet = openSheet(ids);
    EXPECT_FALSE(sheet->applyButton()->isEnabled());
    typeAndReturn(*sheet, "Places");
    typeAndReturn(*sheet, "France");
    // Nothing is staged here: two levels wait in the builder and a third in the field. Apply has
    // to join them into Places/France/Sunset before it writes.
    sheet->field()->setText("Sunset");
    sheet->applyButton()->click();
    // Closing marks the end of the apply, so the labels and the token are read only after it.
    ASSERT_TRUE(waitUntil([&] { return !sheet->isVisible(); }));
    for (int64_t id : ids)
        EXPECT_EQ(visibleKeywordLabels(id), (std::vector<std::string>{"France", "Places", "Sunset"}));
    // The token counts applies, not photos: two photos were written in one step.
    EXPECT_EQ(m_store.changeToken(), 1);

    // Staging alone writes nothing, so rejecting the sheet leaves the token at 1.
    auto cancelled = openSheet(ids, 1);
    typeAndReturn(*cancelled, "Never");
    cancelled->stagePath();
    cancelled->reject();
    EXPECT_EQ(m_store.changeToken(), 1);
    EXPECT_TRUE(openSheet(ids)->stagedPaths().empty()) << "a new showing starts empty";
}
