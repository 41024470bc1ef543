/*
 * Tests a model of chosen collection names and the sheet that edits it. The sheet works on its own
 * draft of picks: Select writes the draft to the model, Clear empties the model, and both run the
 * commit callback, while Cancel drops the draft. The model in turn yields the query conditions for
 * a tab. Sheets opened in one test share the fixture's model and commit counter, so later sheets
 * start from what earlier ones left.
 */
#include "app/collections/CollectionSelect.h"

#include <QAbstractItemModel>
#include <QCompleter>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include "app/collections/CollectionStore.h"
#include "app/collections/tests/CollectionsCatalogueFixture.h"

using namespace ovelmere;
using namespace ovelmere::testing;

namespace {

using Labels = std::vector<std::string>;

class CollectionSelectFixture : public CollectionsCatalogueFixture {
protected:
    // A sheet over a catalogue whose collections are `known` (made the first time they are asked for).
    std::unique_ptr<CollectionSelectSheet> openSheet(Labels known)
    {
        // The catalogue is filled on the first call that names collections. Later calls in the
        // same test find the store's labels set and reuse it, so they must ask for the same names
        // or the wait below times out.
        if (m_collections.labels().empty() && !known.empty()) {
            // apply writes to the presented photos, so a photo has to be presented first for the
            // names to exist as collections.
            m_collections.present(addPhotos({"holder.jpg"}), false);
            QCoro::waitFor(m_collections.apply(known));
            m_collections.setLabels(known);
        }
        // The sheet's list is compared in plain string order, where capitals come before small
        // letters: Travel, Work, trip. `known` is a copy, so the caller's order is untouched.
        std::sort(known.begin(), known.end());
        auto sheet = std::make_unique<CollectionSelectSheet>(m_model, [this] { ++m_commits; });
        sheet->show();
        // The sheet fills its list while events run, so a test that typed before this wait could
        // see no suggestions. EXPECT is used because ASSERT cannot return from a function with a
        // result.
        EXPECT_TRUE(waitUntil([&] { return sheet->knownCollections() == known; }));
        return sheet;
    }

    void type(CollectionSelectSheet& sheet, const QString& text) { sheet.field()->setText(text); }

    CollectionStore m_collections{m_lease};
    CollectionSelectModel m_model;
    // Counts the commits of all sheets opened in a test.
    int m_commits = 0;
};

}  // namespace

TEST(CollectionSelectModelTest, PicksBecomeOrConditionsAndQuotedText)
{
    CollectionSelectModel model;
    EXPECT_TRUE(model.collectionPredicates().predicates.empty());
    EXPECT_TRUE(model.collectionPredicates().connectors.empty());
    model.setLabels({"Trip"});
    EXPECT_EQ(model.collectionPredicates().predicates.size(), 1u);
    // Connectors stand between conditions, so there is one fewer: 1 label gives 0, and 3 labels
    // give 2.
    EXPECT_TRUE(model.collectionPredicates().connectors.empty());

    model.setLabels({"Trip", "Family", "Work"});
    const CollectionSelectModel::Predicates three = model.collectionPredicates();
    ASSERT_EQ(three.predicates.size(), 3u);
    for (const coreapi::QueryPredicate& predicate : three.predicates) {
        EXPECT_EQ(predicate.kind, "collection_is");
        EXPECT_FALSE(predicate.day || predicate.dayEnd || predicate.op || predicate.stars || predicate.num ||
                     predicate.numEnd);
    }
    EXPECT_EQ(three.predicates[1].value, "Family");
    EXPECT_EQ(three.connectors, (std::vector<coreapi::Connector>(2, coreapi::Connector::or_)));
    // The text joins the names with "and", although the conditions are joined with or_.
    EXPECT_EQ(model.quotedLabels(), "\"Trip\" and \"Family\" and \"Work\"");

    QSignalSpy changed(&model, &CollectionSelectModel::labelsChanged);
    // Setting an equal list must stay silent, or listeners would react to a change that did not
    // happen.
    model.setLabels({"Trip", "Family", "Work"});
    EXPECT_EQ(changed.count(), 0);
}

// Trip holds photos 0 and 1, Family holds 1 and 2. The union is 0, 1 and 2, with photo 1 listed
// once and photo 3 left out because it has just the keyword.
TEST_F(CollectionSelectFixture, ATabLimitedToCollectionsShowsExactlyTheirPhotos)
{
    const std::vector<int64_t> ids = addPhotos({"a/1.jpg", "a/2.jpg", "a/3.jpg", "a/4.jpg"});
    CollectionStore store(m_lease);
    store.present({ids[0], ids[1]}, false);
    QCoro::waitFor(store.apply({"Trip"}));
    store.present({ids[1], ids[2]}, false);
    QCoro::waitFor(store.apply({"Family"}));
    assignKeyword({ids[3]}, {"Trip"});  // a plain keyword of the same name is no membership

    auto sheet = std::make_unique<CollectionSelectSheet>(m_model, [this] { ++m_commits; });
    sheet->show();
    ASSERT_TRUE(waitUntil([&] { return sheet->knownCollections().size() == 2; }));
    // The known names come sorted, while the picks further down keep the order in which they were
    // picked.
    EXPECT_EQ(sheet->knownCollections(), (Labels{"Family", "Trip"}));
    sheet->pick("Trip");
    sheet->pick("Family");
    sheet->selectButton()->click();
    EXPECT_EQ(m_commits, 1);
    EXPECT_EQ(m_model.labels(), (Labels{"Trip", "Family"}));

    const CollectionSelectModel::Predicates chosen = m_model.collectionPredicates();
    auto querying = coreapi::queryImageIds(chosen.predicates, chosen.connectors, false, false, coreapi::MediaType::both);
    std::vector<int64_t> shown = QCoro::waitFor(querying);
    std::sort(shown.begin(), shown.end());
    EXPECT_EQ(shown, (std::vector<int64_t>{ids[0], ids[1], ids[2]}));
}

TEST_F(CollectionSelectFixture, SuggestionsAndAddFollowTheKnownNames)
{
    auto sheet = openSheet({"Travel", "trip", "Work"});
    type(*sheet, "tr");
    // Matching is on the start of the name and ignores case, so "tr" finds both names here but not
    // Work.
    EXPECT_EQ(sheet->suggestions(), (Labels{"Travel", "trip"}));
    EXPECT_TRUE(sheet->showSuggestions());
    EXPECT_EQ(sheet->suggestionPopover()->model()->rowCount(), 2);
    // "tr" is the start of known names but not itself one, so there is nothing to add.
    EXPECT_FALSE(sheet->addButton()->isEnabled());

    type(*sheet, "trip");
    EXPECT_TRUE(sheet->suggestions().empty()) << "an exact name needs no suggestion";
    EXPECT_TRUE(sheet->addButton()->isEnabled());
    QTest::keyClick(sheet->field(), Qt::Key_Return);
    EXPECT_EQ(sheet->draftLabels(), Labels{"trip"});
    EXPECT_TRUE(sheet->field()->text().isEmpty());
    EXPECT_TRUE(sheet->isVisible()) << "Return adds; it does not select";

    // Suggestions ignore case but adding does not: "Trip" still suggests "trip", yet Return leaves
    // the draft as it was.
    type(*sheet, "Trip");
    EXPECT_EQ(sheet->suggestions(), Labels{"trip"});
    EXPECT_FALSE(sheet->canAddTypedCollection()) << "collections are not created here";
    QTest::keyClick(sheet->field(), Qt::Key_Return);
    EXPECT_EQ(sheet->draftLabels(), Labels{"trip"});

    type(*sheet, "trip");
    EXPECT_FALSE(sheet->addButton()->isEnabled()) << "already picked";
    // Picking a name twice changes no draft but still empties the field and closes the
    // suggestions.
    sheet->pick("trip");
    EXPECT_EQ(sheet->draftLabels(), Labels{"trip"});
    EXPECT_TRUE(sheet->field()->text().isEmpty());
    EXPECT_FALSE(sheet->showSuggestions());

}

// "Trip" also begins "Trip 2", but an exact match suppresses the longer name as well.
TEST_F(CollectionSelectFixture, AnExactNameThatPrefixesAnotherSuggestsNothing)
{
    auto sheet = openSheet({"Trip", "Trip 2"});
    type(*sheet, "Trip");
    EXPECT_TRUE(sheet->suggestions().empty());
    EXPECT_TRUE(sheet->canAddTypedCollection());
}

TEST_F(CollectionSelectFixture, ThePopoversNeverOpenTogether)
{
    auto sheet = openSheet({"Travel", "Work"});
    type(*sheet, "tr");
    ASSERT_TRUE(sheet->showSuggestions());
    sheet->toggleShowingAll();
    EXPECT_TRUE(sheet->showingAll());
    EXPECT_FALSE(sheet->showSuggestions());
    type(*sheet, "w");
    EXPECT_TRUE(sheet->showSuggestions());
    EXPECT_FALSE(sheet->showingAll());
    // The typed "w" narrows the suggestions, while the list of all names keeps both rows.
    EXPECT_EQ(sheet->allPopover()->model()->rowCount(), 2);
}

TEST_F(CollectionSelectFixture, SelectClearAndCancelWriteTheModelAsTheySay)
{
    auto empty = openSheet({"Trip", "Family"});
    EXPECT_FALSE(empty->clearButton()->isVisibleTo(empty.get())) << "no filter, no Clear Collection";
    EXPECT_FALSE(empty->selectButton()->isEnabled());
    empty->pick("Trip");
    EXPECT_FALSE(empty->clearButton()->isVisibleTo(empty.get())) << "the model decides, not the picks";

    // The new sheet copies its draft from the model when it opens, so the model is set first.
    m_model.setLabels({"Trip", "Family"});
    auto editing = openSheet({"Trip", "Family"});
    EXPECT_EQ(editing->draftLabels(), (Labels{"Trip", "Family"}));
    // Two chips have one badge between them.
    EXPECT_EQ(editing->chipRow()->findChildren<QLabel*>(QStringLiteral("andBadge")).size(), 1);
    editing->remove("Family");
    editing->reject();
    EXPECT_EQ(m_model.labels(), (Labels{"Trip", "Family"})) << "Cancel leaves the model";
    EXPECT_EQ(m_commits, 0);

    QSignalSpy changed(&m_model, &CollectionSelectModel::labelsChanged);
    auto same = openSheet({"Trip", "Family"});
    // Select on an unchanged draft still runs the callback, but the model emits nothing.
    same->selectButton()->click();
    EXPECT_EQ(m_commits, 1);
    EXPECT_EQ(changed.count(), 0) << "the same picks commit without a change";

    auto clearing = openSheet({"Trip", "Family"});
    ASSERT_TRUE(clearing->clearButton()->isVisibleTo(clearing.get()));
    clearing->clearButton()->click();
    EXPECT_TRUE(m_model.labels().empty());
    // Clear commits too, which makes this the second commit after the one from `same`.
    EXPECT_EQ(m_commits, 2);
}
