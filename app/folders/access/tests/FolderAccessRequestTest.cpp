/*
 * Drives the folder access prompt against real temporary folders and a preferences file, with a
 * scripted panel where the answer matters and a real QFileDialog where the life of the sheet
 * matters. The chosen folder goes from the panel through promptForAccess into a FolderAccessGrant,
 * whose activated roots and stores then show what was kept. The last tests call
 * runRequiredGrantPanel directly and look only at its response code. Every test calls
 * ensureApplication first, because widgets and event loops need an application object.
 */
#include "app/folders/access/FolderAccessRequest.h"

#include <QFileDialog>
#include <QTimer>

#include <atomic>
#include <filesystem>
#include <memory>

#include <gtest/gtest.h>

#include "app/folders/access/FolderAccessGrant.h"
#include "app/infrastructure/testing/ModalAlerts.h"
#include "app/infrastructure/testing/WaitUntil.h"
#include "platform/prefs/Preferences.h"
#include "platform/testing/TempDir.h"

using namespace ovelmere;
namespace fs = std::filesystem;

namespace {

// Builds a panel that answers at once and shows nothing; an empty answer stands for a user who
// dismissed it. The answer is held by value, so the panel can be called more than once, but
// seenMessage is a bare pointer and must outlive the panel.
FolderAccessPanel choosing(std::optional<std::string> answer, QString* seenMessage = nullptr)
{
    return [answer, seenMessage](const QString& message, const QString& prompt, const std::string&, QWidget*) {
        // No test passes this text in: promptForAccess supplies it, while the message is the
        // caller's own.
        EXPECT_EQ(prompt, "Grant Access");
        if (seenMessage)
            *seenMessage = message;
        return answer;
    };
}

using Answer = std::optional<std::optional<FolderAccessRequestResult>>;

// The outer optional of Answer says whether the prompt has ended, the inner one what it answered:
// a filled outer with an empty inner means it ended without a grant or an error. The folder and
// the predicate are taken by value because the coroutine outlives the call, while answer points
// into the caller's frame, which must stay until the task ends.
QCoro::Task<void> askInto(QPointer<FolderAccessGrant> grants, std::string folder, QPointer<QWidget> over,
                          std::function<bool()> cancelled, Answer* answer)
{
    // The empty panel argument leaves promptForAccess to put up its own dialog.
    auto asking = promptForAccess(grants, std::move(folder), QStringLiteral("Choose"), over, {}, std::move(cancelled));
    *answer = co_await std::move(asking);
}

}  // namespace

TEST(FolderAccessRequest, GrantsTheChosenFolderInTheCallersWords)
{
    ovelmere::testing::ensureApplication();
    ovelmere::testing::TempDir dir;
    fs::create_directories(dir / "Photos/2024");
    // Canonical, because the roots are compared as plain strings and the temporary folder may lie
    // behind a symbolic link.
    const std::string photos = fs::canonical(dir / "Photos").string();
    platform::Preferences preferences(dir / "preferences.json");
    FolderAccessGrant grants(preferences);
    // The shelved record is for the suggested folder itself, one level below the folder chosen
    // later, so only a grant that reaches downwards can clear it.
    grants.stores().updateBackupShelf({{.path = photos + "/2024", .bookmarkData = {1}, .reason = "gone"}}, {}, {});

    // A dismissed panel gives an empty outcome, not a failed result. The store was never written,
    // and reads as an empty dictionary.
    EXPECT_FALSE(QCoro::waitFor(promptForAccess(&grants, photos + "/2024", "Choose", nullptr, choosing({}))));
    EXPECT_TRUE(grants.stores().storedBookmarks()->empty());

    // The user chose the parent of the suggested folder, written with a trailing slash.
    QString message;
    const auto granted = QCoro::waitFor(promptForAccess(
        &grants, photos + "/2024", "Choose “2024” or one of its parent folders so Ovelmere can save the copy.",
        nullptr, choosing(photos + "/", &message)));
    // The trailing slash survives in the result and in the bookmark's key, but not in the roots:
    // choosing "/x/Photos/" stores the key "/x/Photos/" and activates "/x/Photos".
    EXPECT_EQ(granted, (FolderAccessRequestResult{.text = photos + "/", .failed = false}));
    EXPECT_TRUE(message.startsWith("Choose “2024”"));
    EXPECT_TRUE(grants.activatedRoots().contains(photos));
    EXPECT_TRUE(grants.registry().persistedFolderGrants().contains(photos));
    EXPECT_TRUE(grants.stores().storedBookmarks()->contains(photos + "/"));
    EXPECT_TRUE(grants.stores().backupShelf()->empty());
}

TEST(FolderAccessRequest, AGrantThatCannotBeStoredFailsAndRegistersNothing)
{
    ovelmere::testing::ensureApplication();
    ovelmere::testing::TempDir dir;
    fs::create_directories(dir / "Photos");
    const std::string photos = fs::canonical(dir / "Photos").string();
    platform::Preferences preferences(dir / "preferences.json");
    // A string where a dictionary belongs makes the store unreadable. It is planted before the
    // grant object is built, which therefore meets the damage from its start.
    preferences.set(FolderAccessStores::kStoreKey, "damaged");
    FolderAccessGrant grants(preferences);

    const auto result = QCoro::waitFor(promptForAccess(&grants, photos, "Choose", nullptr, choosing(photos)));
    // Success and failure share one result type: text holds the chosen folder when failed is false
    // and the error when it is true, so failed has to be looked at first.
    EXPECT_EQ(result, (FolderAccessRequestResult{.text = FolderAccessStores::kUndecodableStore, .failed = true}));
    EXPECT_TRUE(grants.activatedRoots().empty());
    EXPECT_EQ(*preferences.value(FolderAccessStores::kStoreKey), "damaged");
}

TEST(FolderAccessRequest, ACallerCancelledBeforeOrWhileThePanelIsUpGetsNothingStored)
{
    ovelmere::testing::ensureApplication();
    ovelmere::testing::TempDir dir;
    fs::create_directories(dir / "Photos");
    const std::string photos = fs::canonical(dir / "Photos").string();
    platform::Preferences preferences(dir / "preferences.json");
    FolderAccessGrant grants(preferences);

    bool cancelled = false;
    bool shown = false;
    // Returns a valid folder although it has just raised the flag, so an empty outcome can only
    // come from promptForAccess asking isCancelled again after the panel has answered.
    const FolderAccessPanel confirmedAfterCancel = [&](const QString&, const QString&, const std::string&, QWidget*) {
        shown = true;
        cancelled = true;  // the save was called off while the user chose the folder
        return std::optional<std::string>(photos);
    };
    const auto isCancelled = [&] { return cancelled; };
    EXPECT_FALSE(QCoro::waitFor(promptForAccess(&grants, photos, "Choose", nullptr, confirmedAfterCancel, isCancelled)));
    EXPECT_TRUE(shown);
    // Already cancelled: no panel at all.
    shown = false;
    // The flag is still raised from the first call; only shown was reset, and it would turn true
    // again if the panel were called.
    EXPECT_FALSE(QCoro::waitFor(promptForAccess(&grants, photos, "Choose", nullptr, confirmedAfterCancel, isCancelled)));
    EXPECT_FALSE(shown);
    EXPECT_TRUE(grants.activatedRoots().empty());
    EXPECT_TRUE(grants.stores().storedBookmarks()->empty());
}

TEST(FolderAccessRequest, ASheetCalledOffOrGoneWithItsWindowAnswersNothingAndStoresNothing)
{
    ovelmere::testing::ensureApplication();
    ovelmere::testing::TempDir dir;
    fs::create_directories(dir / "Photos");
    const std::string photos = fs::canonical(dir / "Photos").string();
    platform::Preferences preferences(dir / "preferences.json");
    FolderAccessGrant grants(preferences);
    for (const bool windowCloses : {true, false}) {
        SCOPED_TRACE(windowCloses ? "the editor window closed" : "the save was called off");
        QPointer<QWidget> window = new QWidget;
        window->show();
        // The predicate holds its own reference to the flag, so the flag lasts for as long as the
        // prompt may ask it.
        auto cancelled = std::make_shared<std::atomic<bool>>(false);
        Answer answer;
        // Not waited for here, since the test itself has to end the sheet. The outcome arrives in
        // answer.
        auto asking = askInto(&grants, photos, window, [cancelled] { return cancelled->load(); }, &answer);
        QPointer<QFileDialog> panel;
        // The dialog is found as a child of the window, which is also why deleting the window
        // takes it along. It must be visible as well as present, or the sheet could be ended
        // before it was ever up.
        ASSERT_TRUE(ovelmere::testing::waitUntil([&] {
            panel = window->findChild<QFileDialog*>(QStringLiteral("chooseFolderPanel"));
            return panel && panel->isVisible();
        }));
        if (windowCloses)
            delete window;
        else
            *cancelled = true;
        ASSERT_TRUE(ovelmere::testing::waitUntil([&] { return answer.has_value(); }, 20000));
        EXPECT_FALSE(*answer);
        // With the window gone the QPointer has turned null; after a call-off the dialog may still
        // exist but must be hidden.
        EXPECT_TRUE(!panel || !panel->isVisible()) << "the sheet ended";
        EXPECT_TRUE(grants.activatedRoots().empty());
        EXPECT_TRUE(grants.stores().storedBookmarks()->empty());
        // In the first round the QPointer is already null and nothing is deleted; in the second
        // this frees the window that is still standing.
        delete window;
    }
}

TEST(FolderAccessRequest, VolumePathsAreTrimmedOnceAndStartOnePass)
{
    ovelmere::testing::ensureApplication();
    ovelmere::testing::TempDir dir;
    platform::Preferences preferences(dir / "preferences.json");
    FolderAccessGrant grants(preferences);
    std::vector<std::string> announced;
    QObject::connect(&grants, &FolderAccessGrant::importVolumeMounted,
                     [&](const std::string& key, int64_t) { announced.push_back(key); });
    // Only one of the two slashes goes: "Card//" is announced as "Card/". No grant is stored, so
    // the pass examines nothing, yet the volume is still announced exactly once.
    const ReactivationSummary summary = QCoro::waitFor(grants.reactivateGrants("/media/ann/Card//"));
    EXPECT_EQ(summary.examined, 0);
    EXPECT_EQ(announced, std::vector<std::string>{"/media/ann/Card/"});
}

TEST(RunRequiredGrantPanel, ACancelledSheetEndsWithTheAbortResponse)
{
    ovelmere::testing::ensureApplication();
    QWidget window;
    window.show();
    struct Case {
        const char* name;
        bool cancelBeforeShown;
    };
    for (const Case c : {Case{"before it shows", true}, Case{"while it is up", false}}) {
        SCOPED_TRACE(c.name);
        QFileDialog panel;
        GrantPanelCancellation cancellation;
        bool shown = false;
        // A cancellation made beforehand needs no event loop. One made while the sheet is up has
        // to come from inside the loop that waitFor runs, hence the zero timer, which shown proves
        // to fire after the panel appeared.
        if (c.cancelBeforeShown)
            cancellation.cancel();
        else
            QTimer::singleShot(0, &panel, [&] {
                shown = panel.isVisible();
                cancellation.cancel();
            });
        const int response = QCoro::waitFor(runRequiredGrantPanel(&panel, &window, &cancellation));
        // The code is the same in both cases, so a caller cannot tell from it whether the sheet
        // was ever up.
        EXPECT_EQ(response, kGrantPanelAborted);
        EXPECT_EQ(shown, !c.cancelBeforeShown);
        EXPECT_FALSE(panel.isVisible());
        if (!c.cancelBeforeShown) {
            // The panel is on the stack and now has a parent. It is destroyed at the end of each
            // round, before window, so window never tries to delete it.
            EXPECT_EQ(panel.parentWidget(), &window);
            EXPECT_EQ(panel.windowModality(), Qt::WindowModal);
        }
    }
}

TEST(RunRequiredGrantPanel, ASheetAnswersWithItsOwnResponse)
{
    ovelmere::testing::ensureApplication();
    QWidget window;
    window.show();
    QFileDialog panel;
    QTimer::singleShot(0, &panel, [&] { panel.reject(); });
    // The dialog's own code passes through unchanged, distinct from the abort response, and no
    // cancellation object is needed.
    EXPECT_EQ(QCoro::waitFor(runRequiredGrantPanel(&panel, &window)), QDialog::Rejected);
}
