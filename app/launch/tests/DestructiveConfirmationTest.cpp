/*
 * Checks the wording, button order and answers of the confirmations shown before something
 * destructive. The policy functions build plain specs whose texts are compared directly; some
 * specs are then turned into real message boxes with run or makeAlert, which need the application
 * made by ensureApplication. An answer is the index of a button in titles, and confirmed tells
 * whether that index is the destructive one. Since run blocks, a scripted answerer or a queued
 * Escape key has to be ready before it is called.
 */
#include "app/launch/DestructiveConfirmation.h"

#include <tuple>

#include <QApplication>
#include <QKeyEvent>
#include <QLocale>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <gtest/gtest.h>

#include "app/infrastructure/testing/ModalAlerts.h"

using namespace ovelmere;
namespace policy = ovelmere::DestructiveConfirmPolicy;

namespace {

// The unit separator joins the levels of a keyword path: "People" + kSep + "Ada" is Ada under the
// root People.
const std::string kSep = "\x1F";
// Both sentences begin with a space because they are compared with the raw remainder after the
// sentence before them.
const std::string kOneSentence = " The person's name is removed from face search too.";
const std::string kPluralSentence = " These people's names are removed from face search too.";

// Returns what follows the fixed sentence about files on disk, so an empty result means that no
// sentence about people was added. The text has to contain that fixed sentence, as the offset is
// counted from where it is found.
std::string personSentence(const DestructiveConfirmSpec& confirm)
{
    const std::string base = " Photos and files on disk are not deleted.";
    return confirm.informativeText.substr(confirm.informativeText.find(base) + base.size());
}

}  // namespace

TEST(DestructiveConfirmation, KeywordDeletionNamesPeopleOnlyWhenTheirNamesDisappear)
{
    struct Case {
        const char* name;
        std::vector<std::string> paths;
        std::vector<std::string> others;
        std::string sentence;
    };
    // A kept copy is matched after folding case and spacing, so "  ada   LOVELACE " keeps "Ada
    // Lovelace" alive and nothing is said. The bare root gives the plural sentence even though a
    // path below it is among the others.
    const Case cases[] = {
        {"a plain keyword", {"Places" + kSep + "Rome"}, {}, ""},
        {"one person", {"People" + kSep + "Ada Lovelace"}, {}, kOneSentence},
        {"a kept copy with other spacing and case", {"People" + kSep + "Ada Lovelace"},
         {"People" + kSep + "  ada   LOVELACE "}, ""},
        {"two people", {"People" + kSep + "Ada", "People" + kSep + "Grace"}, {}, kPluralSentence},
        {"the root itself", {"People"}, {"People" + kSep + "Ada"}, kPluralSentence},
        {"an empty name", {"People" + kSep}, {}, ""},
        {"three levels deep", {"People" + kSep + "Ada" + kSep + "Child"}, {}, ""},
        {"lower-case root", {"people" + kSep + "Ada"}, {}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(personSentence(policy::keywordDeletion({"x"}, 1, c.paths, c.others)), c.sentence);
    }
    // The number of titles and the number of rows are independent: 3 keywords can stand for 12
    // rows.
    const auto three = policy::keywordDeletion({"a", "b", "c"}, 12, {}, {});
    EXPECT_EQ(three.messageText, "Delete 3 keywords?");
    EXPECT_TRUE(three.informativeText.starts_with("This permanently removes 12 keyword rows from the catalog"));
    const auto one = policy::keywordDeletion({"Rome"}, 1, {}, {});
    EXPECT_EQ(one.messageText, "Delete keyword \"Rome\"?");
    EXPECT_TRUE(one.informativeText.starts_with("This permanently removes 1 keyword row from"));
    EXPECT_EQ(one.titles, (std::vector<std::string>{"Cancel", "Delete"}));
    EXPECT_EQ(one.confirmIndex, 1);
}

TEST(DestructiveConfirmation, NormalisesGreekSigmaByPosition)
{
    // Capital sigma has two lower-case forms, ς at the end of a word and σ elsewhere, so mapping
    // letter by letter would get the last one wrong.
    EXPECT_EQ(policy::normalizedPersonName(U"ΟΔΥΣΣΕΥΣ"), U"οδυσσευς");
    EXPECT_EQ(policy::PersonKeywordScope::of("People" + kSep + "ΟΔΥΣΣΕΥΣ"),
              policy::PersonKeywordScope{.name = U"οδυσσευς"});
}

TEST(DestructiveConfirmation, RelocationGroupsItsCountsAndReturnNeverConfirms)
{
    ovelmere::testing::ensureApplication();
    // The counts are grouped by the default locale, so it is pinned to get "1,234" whatever the
    // machine is set to.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    const auto confirm = policy::folderRelocation(1234, 1300, 1300);
    EXPECT_EQ(confirm.informativeText, "Found 1,234 of 1,300 expected photos at this location. Re-pointing rewrites "
                                    "the recorded location of 1,300 cataloged photos and videos and can't be undone.");
    EXPECT_EQ(confirm.titles, (std::vector<std::string>{"Pick Another Folder", "Re-point Anyway", "Cancel"}));
    ovelmere::testing::AlertAnswerer answerer({"Re-point Anyway"});
    EXPECT_TRUE(confirm.confirmed(confirm.run(nullptr)));
    ASSERT_EQ(answerer.seen().size(), 1u);
    // Return presses the default button, so it leads back to choosing a folder and not to the
    // re-pointing.
    EXPECT_EQ(answerer.seen()[0].defaultButton, "Pick Another Folder");
    EXPECT_EQ(answerer.seen()[0].title, "This looks close, but not exact");
}

// Escape answers the button titled "Cancel", wherever it stands; it never picks another folder.
TEST(DestructiveConfirmation, EscapeCancelsAndNeverChoosesTheFirstButton)
{
    ovelmere::testing::ensureApplication();
    const auto relocation = policy::folderRelocation(1, 2, 3);
    const std::unique_ptr<QMessageBox> alert = relocation.makeAlert(nullptr);
    EXPECT_EQ(alert->icon(), QMessageBox::Warning);
    EXPECT_EQ(alert->text(), "This looks close, but not exact");
    ASSERT_EQ(alert->buttons().size(), 3);
    EXPECT_EQ(alert->defaultButton()->text(), "Pick Another Folder");
    ASSERT_NE(alert->escapeButton(), nullptr);
    EXPECT_EQ(alert->escapeButton()->text(), "Cancel");

    // The third value is the index of Cancel in that spec's titles: 2 for the relocation, where it
    // stands last, and 0 for the keyword deletion, where it stands first.
    for (const auto& [name, spec, escaped] :
         {std::tuple{"relocation", relocation, 2}, std::tuple{"keywords", policy::keywordDeletion({"Rome"}, 1, {}, {}), 0}}) {
        SCOPED_TRACE(name);
        // Queued before run, so that it fires inside the dialog's own event loop, when the box is
        // the active modal widget.
        QTimer::singleShot(0, [] {
            if (QWidget* shown = QApplication::activeModalWidget()) {
                QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
                QApplication::sendEvent(shown, &escape);
            }
        });
        const int answer = spec.run(nullptr);
        EXPECT_EQ(answer, escaped);
        EXPECT_FALSE(spec.confirmed(answer));
    }
    const DestructiveConfirmSpec critical{.messageText = "Erase?", .isCritical = true, .titles = {"Keep", "Erase"},
                                                  .confirmIndex = 1};
    EXPECT_EQ(critical.makeAlert(nullptr)->icon(), QMessageBox::Critical);
    EXPECT_EQ(critical.makeAlert(nullptr)->escapeButton(), nullptr) << "no Cancel: Escape picks nothing";
}
