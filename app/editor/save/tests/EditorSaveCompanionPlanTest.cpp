#include "app/editor/save/EditorSaveCompanionPlan.h"

#include <deque>
#include <filesystem>
#include <fstream>
#include <memory>

#include <QAbstractButton>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QTest>
#include <gtest/gtest.h>

#include "app/editor/save/EditorSaveTypes.h"
#include "app/folders/access/FolderAccessGrant.h"
#include "app/infrastructure/testing/ModalAlerts.h"
#include "platform/prefs/Preferences.h"
#include "platform/testing/TempDir.h"

namespace ovelmere {
namespace {

namespace fs = std::filesystem;
using Reservation = EditorSaveDestinationCoordinator::Reservation;

const QString kPrompt = QStringLiteral("Allow Ovelmere to finish this save");
const QString kGrant = QStringLiteral("Grant Folder Access\u2026");

// A folder panel choosing the given folders in turn, then dismissed; its copies share the turn.
FolderAccessPanel choosingInTurn(std::deque<std::string> folders)
{
    auto remaining = std::make_shared<std::deque<std::string>>(std::move(folders));
    return [remaining](const QString&, const QString&, const std::string&, QWidget*) -> std::optional<std::string> {
        if (remaining->empty())
            return std::nullopt;
        std::string next = remaining->front();
        remaining->pop_front();
        return next;
    };
}

struct PlanFixture {
    testing::TempDir dir;
    platform::Preferences preferences{dir.path() / "preferences.json"};
    FolderAccessGrant grants{preferences};
    EditorSaveDestinationCoordinator claims;

    PlanFixture()
    {
        testing::ensureApplication();
        fs::create_directories(dir.path() / "out");
        fs::create_directories(dir.path() / "elsewhere");
    }
    Reservation reserve(const std::string& name)
    {
        auto reserved = QCoro::waitFor(claims.reserve((dir.path() / "out" / name).string()));
        EXPECT_TRUE(std::holds_alternative<Reservation>(reserved));
        return std::get<Reservation>(reserved);
    }
    QCoro::Task<EditorSaveCompanionPolicy> plan(Reservation reservation, FolderAccessPanel panel, bool untracked = true,
                                                QWidget* window = nullptr,
                                                std::shared_ptr<const std::atomic<bool>> cancelled = {})
    {
        return EditorSaveCompanionPlan::companionPolicy(reservation, untracked, false, window, &claims, {&grants, panel},
                                                        std::move(cancelled));
    }
    // Whether the policy is full; none when the user cancelled. The save catches the
    // cancellation the same way, inside its own task.
    QCoro::Task<std::optional<bool>> fullUnlessCancelled(Reservation reservation, FolderAccessPanel panel, bool untracked,
                                                         QWidget* window = nullptr,
                                                         std::shared_ptr<const std::atomic<bool>> cancelled = {})
    {
        try {
            auto planning = plan(std::move(reservation), std::move(panel), untracked, window, std::move(cancelled));
            const EditorSaveCompanionPolicy policy = co_await std::move(planning);
            co_return policy.full();
        } catch (const EditorSaveCancelled&) {
            co_return std::nullopt;
        }
    }
};

TEST(EditorSaveCompanionPlan, AsksForAccessOutsideTheActiveFoldersUntilGrantedImageOnlyOrCancelled)
{
    struct Case {
        const char* name;
        bool activeFolder;      // the destination's folder is granted already
        bool sidecarExisted;    // a sidecar was beside the destination when it was chosen
        std::deque<std::string> chosenFolders;
        QStringList answers;
        std::optional<bool> full;  // none: cancelled
        QStringList titles;        // the alerts shown, in order
        QStringList promptButtons;
    };
    const Case cases[] = {
        {"in an active folder", true, false, {}, {}, true, {}, {}},
        {"the image only", false, false, {}, {"Save Image Only"}, false, {kPrompt},
         {kGrant, "Save Image Only", "Cancel"}},
        {"a tracked destination, cancelled", false, true, {}, {"Cancel"}, std::nullopt, {kPrompt}, {kGrant, "Cancel"}},
        {"a sibling folder, then the right one",
         false,
         false,
         {"elsewhere", "out"},
         {kGrant, "OK", kGrant},
         true,
         {kPrompt, "That folder doesn\u2019t contain the saved photo", kPrompt},
         {kGrant, "Save Image Only", "Cancel"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PlanFixture f;
        if (c.activeFolder)
            f.grants.registerActivatedRoot((f.dir.path() / "out").string());
        if (c.sidecarExisted)
            std::ofstream(f.dir.path() / "out" / "a.jpg.ovelmere.json") << "{}";
        std::deque<std::string> chosen;
        for (const std::string& name : c.chosenFolders)
            chosen.push_back((f.dir.path() / name).string());
        const Reservation reservation = f.reserve("a.jpg");
        testing::AlertAnswerer answerer(c.answers);
        const std::optional<bool> full = QCoro::waitFor(f.fullUnlessCancelled(reservation, choosingInTurn(chosen), !c.sidecarExisted));
        EXPECT_EQ(full, c.full);
        const auto seen = answerer.seen();
        QStringList titles;
        for (const auto& alert : seen)
            titles << alert.title;
        EXPECT_EQ(titles, c.titles);
        if (!seen.empty()) {
            EXPECT_EQ(seen.front().buttons, c.promptButtons);
            EXPECT_TRUE(seen.front().informativeText.startsWith(QStringLiteral("\u201Ca.jpg\u201D")));
        }
        // The prompt lease was given back: another save can take it at once.
        const QUuid next = QCoro::waitFor(f.claims.acquirePromptLease()).value();
        f.claims.releasePromptLease(next);
    }
}

// Two saves into one ungranted folder: one prompt, and the grant it made serves the other.
TEST(EditorSaveCompanionPlan, OnePromptAtATimeAndAGrantServesTheSaveThatWaited)
{
    PlanFixture f;
    const Reservation first = f.reserve("a.jpg");
    const Reservation second = f.reserve("b.jpg");
    testing::AlertAnswerer answerer({kGrant});
    const std::string out = (f.dir.path() / "out").string();
    auto planningFirst = f.plan(first, choosingInTurn({out}));
    auto planningSecond = f.plan(second, choosingInTurn({out}));
    EXPECT_TRUE(QCoro::waitFor(std::move(planningFirst)).full());
    EXPECT_TRUE(QCoro::waitFor(std::move(planningSecond)).full());
    EXPECT_EQ(answerer.seen().size(), 1u);
}

// The editor window closing under the prompt ends the plan as cancelled and frees the prompt.
TEST(EditorSaveCompanionPlan, APromptWhoseWindowClosesCancelsAndGivesThePromptBack)
{
    PlanFixture f;
    auto* window = new QWidget;
    window->show();
    auto planning = f.fullUnlessCancelled(f.reserve("a.jpg"), choosingInTurn({}), true, window);
    QElapsedTimer waited;
    waited.start();
    while (!window->findChild<QMessageBox*>() && waited.elapsed() < 20000)
        QTest::qWait(10);
    ASSERT_NE(window->findChild<QMessageBox*>(), nullptr);
    delete window;
    EXPECT_EQ(QCoro::waitFor(std::move(planning)), std::nullopt);
    const QUuid next = QCoro::waitFor(f.claims.acquirePromptLease()).value();
    f.claims.releasePromptLease(next);
}

// A save cancelled while its prompt or one of its warnings is up closes it, ends as cancelled
// and frees the prompt for the next save.
TEST(EditorSaveCompanionPlan, ASaveCancelledUnderItsPromptOrWarningClosesItAndGivesThePromptBack)
{
    for (const bool underWarning : {false, true}) {
        SCOPED_TRACE(underWarning ? "under the warning" : "under the prompt");
        PlanFixture f;
        auto* window = new QWidget;
        window->show();
        auto cancelled = std::make_shared<std::atomic<bool>>(false);
        auto planning = f.fullUnlessCancelled(f.reserve("a.jpg"), choosingInTurn({(f.dir.path() / "elsewhere").string()}),
                                              true, window, cancelled);
        const auto shown = [&](const QString& text) -> QMessageBox* {
            for (QMessageBox* box : window->findChildren<QMessageBox*>())
                if (box->isVisible() && box->text() == text)
                    return box;
            return nullptr;
        };
        QElapsedTimer waited;
        waited.start();
        while (!shown(kPrompt) && waited.elapsed() < 20000)
            QTest::qWait(10);
        ASSERT_NE(shown(kPrompt), nullptr);
        if (underWarning) {
            // Granted a folder that does not hold the photo, the save warns.
            for (QAbstractButton* button : shown(kPrompt)->buttons())
                if (button->text() == kGrant)
                    button->click();
            const QString warning = QStringLiteral("That folder doesn\u2019t contain the saved photo");
            waited.restart();
            while (!shown(warning) && waited.elapsed() < 20000)
                QTest::qWait(10);
            ASSERT_NE(shown(warning), nullptr);
        }
        cancelled->store(true);
        EXPECT_EQ(QCoro::waitFor(std::move(planning)), std::nullopt);
        QTest::qWait(0);  // the closed alert is deleted later
        QElapsedTimer asked;
        asked.start();
        const std::optional<QUuid> next =
            QCoro::waitFor(f.claims.acquirePromptLease([&asked] { return asked.elapsed() > 10000; }));
        ASSERT_TRUE(next) << "the prompt was given back";
        f.claims.releasePromptLease(*next);
        delete window;
    }
}

// A save waiting behind another save's prompt ends once it is cancelled or its editor window
// closes: it leaves the queue and never shows a prompt of its own.
TEST(EditorSaveCompanionPlan, ASaveCancelledWhileWaitingForThePromptLeavesTheQueue)
{
    for (const bool closeWindow : {false, true}) {
        SCOPED_TRACE(closeWindow ? "the window closed" : "the save cancelled");
        PlanFixture f;
        const QUuid held = QCoro::waitFor(f.claims.acquirePromptLease()).value();
        testing::AlertAnswerer answerer({"Cancel"});  // a prompt shown at all fails the test
        auto cancelled = std::make_shared<std::atomic<bool>>(false);
        auto* window = new QWidget;
        window->show();
        auto planning = f.fullUnlessCancelled(f.reserve("a.jpg"), choosingInTurn({}), true, window, cancelled);
        QTest::qWait(50);
        if (closeWindow)
            delete window;
        else
            cancelled->store(true);
        QTest::qWait(300);  // the waiter looks every 100 ms
        // Nobody is left queued: once the holder gives the lease back, no prompt follows and the
        // next asker gets the lease at once.
        f.claims.releasePromptLease(held);
        EXPECT_EQ(QCoro::waitFor(std::move(planning)), std::nullopt);
        EXPECT_TRUE(answerer.seen().empty());
        QElapsedTimer waited;
        waited.start();
        const std::optional<QUuid> next = QCoro::waitFor(f.claims.acquirePromptLease([&waited] { return waited.elapsed() > 10000; }));
        ASSERT_TRUE(next);
        f.claims.releasePromptLease(*next);
        if (!closeWindow)
            delete window;
    }
}

}  // namespace
}  // namespace ovelmere
