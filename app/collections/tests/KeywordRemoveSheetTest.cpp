/*
 * Drives the sheet that picks keywords to remove, from the query's segments to the confirmation
 * alert. Keywords move between the picker, which offers what is left, and a draft, which the
 * remove button hands to the callback. The static helpers are tested without a sheet: one extracts
 * keywords from filter segments, the others word the confirmation and ask it. Alerts are answered
 * by a scripted AlertAnswerer, so no test waits for a user.
 */
#include "app/collections/KeywordRemoveSheet.h"

#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <gtest/gtest.h>

#include "app/infrastructure/testing/ModalAlerts.h"
#include "app/infrastructure/widgets/MiddleElidedLabel.h"

using namespace ovelmere;
using namespace ovelmere::testing;

namespace {

using Labels = std::vector<std::string>;

// The value is decoded from UTF-8, which the accented cases further down depend on.
FilterSegment keyword(KeywordOp op, const char* value, KeywordOrigin origin = KeywordOrigin::both)
{
    return FilterSegment::make(segment::Keyword{op, origin, QString::fromUtf8(value)});
}

}  // namespace

TEST(KeywordRemoveSheetTest, PicksMoveThroughThePickerInOrder)
{
    ensureApplication();
    std::vector<Labels> removed;
    // The callback appends to a vector declared before the sheet, so the vector outlives it and
    // shows both how often the callback ran and with what.
    KeywordRemoveSheet sheet({"Paris", "Rome", "Nice"}, 12, [&](Labels labels) { removed.push_back(labels); });
    EXPECT_EQ(sheet.pickedLabel(), "Paris");
    EXPECT_EQ(sheet.caption()->text(), QStringLiteral("The query searched 3 keywords \u2014 choose which to remove from 12 photos."));
    EXPECT_EQ(sheet.removeButton()->text(), "Remove from 12 photos");
    EXPECT_FALSE(sheet.removeButton()->isEnabled());

    sheet.addButton()->click();
    // Adding takes "Paris" out of the picker, which leaves two entries and moves the selection on
    // to the next one.
    EXPECT_EQ(sheet.draftLabels(), Labels{"Paris"});
    EXPECT_EQ(sheet.pickedLabel(), "Rome");
    EXPECT_EQ(sheet.picker()->count(), 2);
    // The badge stands between picks: one chip has none, two chips have one.
    EXPECT_TRUE(sheet.chipRow()->findChildren<QLabel*>(QStringLiteral("andBadge")).isEmpty());

    sheet.setPickedLabel("Nice");
    sheet.addPicked();
    EXPECT_EQ(sheet.draftLabels(), (Labels{"Paris", "Nice"}));
    EXPECT_EQ(sheet.chipRow()->findChildren<QLabel*>(QStringLiteral("andBadge")).size(), 1);
    // The row scrolls rather than shortening its picks: each chip shows its keyword whole.
    EXPECT_TRUE(sheet.chipRow()->findChildren<MiddleElidedLabel*>().isEmpty());

    // The draft is "Paris", "Nice" at this point, so "Rome" has to land between them and not at
    // the end.
    sheet.addAllButton()->click();
    EXPECT_EQ(sheet.draftLabels(), (Labels{"Paris", "Rome", "Nice"})) << "Add All takes the offered order";
    EXPECT_FALSE(sheet.picker()->isEnabled());
    EXPECT_FALSE(sheet.addButton()->isEnabled());
    EXPECT_FALSE(sheet.addAllButton()->isEnabled());

    sheet.keep("Rome");
    EXPECT_EQ(sheet.draftLabels(), (Labels{"Paris", "Nice"}));
    EXPECT_EQ(sheet.pickedLabel(), "Rome") << "a kept keyword is offered and selected again";
    EXPECT_TRUE(sheet.picker()->isEnabled());

    // One press must call back exactly once, and without "Rome", which was kept just before.
    sheet.removeButton()->click();
    ASSERT_EQ(removed.size(), 1u);
    EXPECT_EQ(removed[0], (Labels{"Paris", "Nice"}));

    // Counts of one take the singular. These two sheets get an empty callback, and their remove
    // buttons are not pressed.
    KeywordRemoveSheet one({"Paris"}, 1, {});
    EXPECT_EQ(one.removeButton()->text(), "Remove from 1 photo");
    KeywordRemoveSheet none({}, 2, {});
    EXPECT_FALSE(none.picker()->isEnabled());
    EXPECT_TRUE(none.caption()->text().startsWith("The query searched 0 keywords"));
}

TEST(KeywordRemoveSheetTest, OffersTheQuerysHasKeywordsAsWrittenAndOnce)
{
    // Only "has" segments with some visible text count, whatever their origin. Texts are not
    // trimmed, so "Paris " stays apart from "Paris", while the two forms of the accented name are
    // one keyword and the first spelling is kept.
    const std::vector<FilterSegment> segments = {
        keyword(KeywordOp::has, "Paris"),
        keyword(KeywordOp::doesNotHave, "Rome"),
        keyword(KeywordOp::has, "Paris ", KeywordOrigin::user),
        keyword(KeywordOp::has, "   "),
        keyword(KeywordOp::hasNone, ""),
        keyword(KeywordOp::has, "\tNice\n", KeywordOrigin::face),
        keyword(KeywordOp::has, "Caf\u00e9"),
        keyword(KeywordOp::has, "Cafe\u0301"),  // the same name, decomposed
    };
    EXPECT_EQ(KeywordRemoveSheet::queryKeywords(segments), (Labels{"Paris", "Paris ", "\tNice\n", "Caf\u00e9"}));
    EXPECT_TRUE(KeywordRemoveSheet::queryKeywords({}).empty());
}

TEST(KeywordRemoveSheetTest, ConfirmationNamesTheKeywordsAndDefaultsToCancel)
{
    ensureApplication();
    const KeywordRemoveSheet::ConfirmationTexts one = KeywordRemoveSheet::confirmationTexts({"Paris"}, 3);
    EXPECT_EQ(one.message, "Remove keyword \"Paris\" from 3 photos?");
    EXPECT_EQ(one.informative,
              "\"Paris\" is removed from the photos, along with any keywords nested under it. Photos that no longer "
              "match the query will leave this view. Collection membership and color labels are not affected.");
    // With more than one keyword the message gives only their number, and the names move to the
    // informative text.
    const KeywordRemoveSheet::ConfirmationTexts two = KeywordRemoveSheet::confirmationTexts({"Paris", "Rome"}, 1);
    EXPECT_EQ(two.message, "Remove 2 keywords from 1 photo?");
    EXPECT_TRUE(two.informative.startsWith(
        "\"Paris\" and \"Rome\" are removed from the photos, along with any keywords nested under them."));

    // The scripted answers are used up in order, so the call without keywords must not raise an
    // alert: it would take the "Remove" that the next call needs to return true.
    AlertAnswerer answerer({"Remove", ""});
    EXPECT_FALSE(KeywordRemoveSheet::confirmationMessage({}, 3));
    EXPECT_TRUE(answerer.seen().empty()) << "nothing to remove, nothing asked";
    EXPECT_TRUE(KeywordRemoveSheet::confirmationMessage({"Paris"}, 3));
    EXPECT_FALSE(KeywordRemoveSheet::confirmationMessage({"Paris"}, 3)) << "the default answer is Cancel";
    // A failed size check has to end the test here, because the lines below index the first alert.
    ASSERT_EQ(answerer.seen().size(), 2u);
    EXPECT_EQ(answerer.seen()[0].buttons, (QStringList{"Cancel", "Remove"}));
    EXPECT_EQ(answerer.seen()[0].defaultButton, "Cancel");
}
