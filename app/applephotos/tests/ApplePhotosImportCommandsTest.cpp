/*
 * Shows the real removal question and checks which answers count as a yes.
 * confirmSharedAlbumRemoval doesn't return until the question is answered, so a timer started
 * beforehand does the answering from within the dialog's event loop: it finds the visible box,
 * records its texts and buttons, then sends a key or clicks a button. Of the four answers tried,
 * just the confirm button may give true.
 */
#include "app/applephotos/ApplePhotosImportCommands.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

namespace ovelmere {
namespace {

// What the removal question showed before it was answered.
struct SeenQuestion {
    std::string title;
    std::string informativeText;
    std::vector<std::string> buttons;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    // This and escapeButton stay empty when the box has no such button.
    std::string defaultButton;
    std::string escapeButton;
};

// Answers the first modal alert that comes up while it lives with `answer` and records it. An
// alert the answer left open is rejected, so that a test never hangs.
class QuestionAnswerer {
public:
    explicit QuestionAnswerer(std::function<void(QMessageBox&)> answer)
        : m_answer(std::move(answer))
    {
        m_timer.setInterval(5);
        QObject::connect(&m_timer, &QTimer::timeout, [this] { answerShownQuestion(); });
        m_timer.start();
    }

    const std::optional<SeenQuestion>& seen() const { return m_seen; }
    bool leftOpen() const { return m_leftOpen; }

private:
    void answerShownQuestion()
    {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        // The timer may fire before the box is on screen; the next tick tries again.
        if (!box || !box->isVisible())
            return;
        // A box still seen after the answer means that the answer didn't close it. Rejecting it
        // lets the blocked call return, and the flag makes the test fail.
        if (m_seen) {
            m_leftOpen = true;
            box->reject();
            return;
        }
        // Recorded before answering, because the answer may close the box.
        m_seen = SeenQuestion{box->text().toStdString(), box->informativeText().toStdString(), {}, box->icon(), {}, {}};
        for (QAbstractButton* button : box->buttons())
            m_seen->buttons.push_back(button->text().toStdString());
        if (box->defaultButton())
            m_seen->defaultButton = box->defaultButton()->text().toStdString();
        if (box->escapeButton())
            m_seen->escapeButton = box->escapeButton()->text().toStdString();
        m_answer(*box);
    }

    std::function<void(QMessageBox&)> m_answer;
    std::optional<SeenQuestion> m_seen;
    bool m_leftOpen = false;
    // Declared last, so it is destroyed first and can't fire into an object whose other members
    // are gone.
    QTimer m_timer;
};

std::function<void(QMessageBox&)> pressing(Qt::Key key)
{
    return [key](QMessageBox& box) {
        // sendEvent() delivers the key directly, so the box needs no keyboard focus.
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
        QApplication::sendEvent(&box, &press);
    };
}

// The text must match exactly. If no button has it, nothing is clicked and leftOpen() turns true
// on a later tick.
std::function<void(QMessageBox&)> clicking(QString title)
{
    return [title](QMessageBox& box) {
        for (QAbstractButton* button : box.buttons())
            if (button->text() == title)
                button->click();
    };
}

class ApplePhotosImportCommandsTest : public ::testing::Test {
protected:
    // QApplication keeps a reference to argc, so this must be declared before m_app and outlive
    // it.
    int m_argc = 0;
    QApplication m_app{m_argc, nullptr};
};

TEST_F(ApplePhotosImportCommandsTest, OnlyTheConfirmButtonRemovesSharedAlbumRecords)
{
    // The 3 ends up in the button text, which the last case has to match to click it.
    const ApplePhotosExclusionSummary::Confirmation question = ApplePhotosExclusionSummary::removalConfirmation(3, 1, 0);
    ASSERT_EQ(question.button, "Remove 3");
    struct Case {
        const char* answer;
        std::function<void(QMessageBox&)> act;
        bool confirmed;
    };
    const Case cases[] = {
        {"Return", pressing(Qt::Key_Return), false},
        {"Escape", pressing(Qt::Key_Escape), false},
        {"Cancel", clicking("Cancel"), false},
        {"the confirm button", clicking("Remove 3"), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer);
        // Made anew for each case, since one answerer answers a single question.
        QuestionAnswerer answerer(c.act);
        EXPECT_EQ(confirmSharedAlbumRemoval(question), c.confirmed);
        EXPECT_FALSE(answerer.leftOpen());
        ASSERT_TRUE(answerer.seen());
        const SeenQuestion& seen = *answerer.seen();
        EXPECT_EQ(seen.title, question.title);
        EXPECT_EQ(seen.informativeText, question.message);
        EXPECT_EQ(seen.icon, QMessageBox::Warning);
        EXPECT_EQ(seen.buttons, (std::vector<std::string>{"Cancel", "Remove 3"}));
        // Cancel as the default is what makes Return decline.
        EXPECT_EQ(seen.defaultButton, "Cancel");
        EXPECT_EQ(seen.escapeButton, "Cancel");
    }
}

}  // namespace
}  // namespace ovelmere
