/*
 * Drives the choice of a copy destination from the folder panel through making a bookmark to
 * saving it in the list. Most tests replace the panel with a function that answers at once, and
 * one also replaces the bookmark maker, while the preferences and the store are real. The failure
 * tests tell apart a list that cannot be saved from a bookmark that cannot be made, because the
 * two differ in what is returned for a default destination. The last test works the real Qt dialog
 * from a timer.
 */
#include "app/infrastructure/files/DestinationFolderChoice.h"

#include <filesystem>
#include <fstream>

#include <QFileDialog>
#include <QTimer>
#include <gtest/gtest.h>

#include "app/infrastructure/files/CopyDestinationBookmarkStore.h"
#include "app/infrastructure/testing/ModalAlerts.h"
#include "platform/log/testing/LogLines.h"
#include "platform/prefs/Preferences.h"
#include "platform/testing/TempDir.h"

using namespace ovelmere;
namespace fs = std::filesystem;

namespace {

const QString kMessage = QStringLiteral("Select a destination folder to copy photos to");
const QString kPrompt = QStringLiteral("Copy Here");
const QString kNoticeTitle = QStringLiteral("This folder wasn't added to your Copy To list");

// Where the preferences are kept; one whose folder is a regular file can never be written.
fs::path preferencesFile(const ovelmere::testing::TempDir& dir, bool writable)
{
    if (writable)
        return dir / "preferences.json";
    std::ofstream(dir / "blocker") << "x";
    return dir / "blocker" / "preferences.json";
}

struct Fixture {
    explicit Fixture(bool writable = true)
        : preferences(preferencesFile(dir, writable))
        , store(preferences)
    {
        // Alerts and the folder panel are widgets, and Qt needs an application object before a
        // widget is created.
        ovelmere::testing::ensureApplication();
        fs::create_directories(dir / "Out");
        // canonical needs an existing folder, so it comes after the creation. It resolves links in
        // the temporary path, so the tests compare against one settled spelling.
        folder = fs::canonical(dir / "Out").string();
    }

    DestinationFolderChooser chooser(std::optional<std::string> answer)
    {
        DestinationFolderChooser chooser{store, notice};
        // The answer is captured by value because the function outlives this call; an empty answer
        // stands for a cancelled panel.
        chooser.panel = [answer](const QString&, const QString&, const std::optional<std::string>&) { return answer; };
        return chooser;
    }

    // The order of these members matters: they are initialised as declared, and the preferences
    // need the folder's path just as the store needs the preferences.
    ovelmere::testing::TempDir dir;
    platform::Preferences preferences;
    CopyDestinationBookmarkStore store;
    NoticeOnce notice;
    std::string folder;
};

// Stands in for the bookmark maker and refuses with a permission error, whatever the path.
platform::MintedBookmark refuseBookmark(const std::string&)
{
    return {.error = platform::BookmarkError{platform::kPosixErrorDomain, EACCES, "Permission denied."}};
}

}  // namespace

TEST(DestinationFolderChoice, RemembersTheChosenFolderAsARealBookmark)
{
    Fixture f;
    ovelmere::testing::AlertAnswerer alerts({});
    const auto chosen = chooseDestinationFolder(f.chooser(f.folder), std::nullopt, kMessage, kPrompt, false);
    EXPECT_EQ(chosen, std::optional<std::string>(f.folder));
    const BookmarkDictionary remembered = std::get<BookmarkDictionary>(f.store.load());
    ASSERT_TRUE(remembered.contains(f.folder));
    // Resolving the saved bytes shows that they are a working bookmark for the folder and not just
    // some data under its path.
    EXPECT_EQ(platform::resolveBookmark(remembered.at(f.folder)).state, platform::BookmarkState::fresh);
    EXPECT_TRUE(alerts.seen().empty());

    // A cancelled panel gives no folder and leaves the list with its one entry.
    EXPECT_FALSE(chooseDestinationFolder(f.chooser(std::nullopt), std::nullopt, kMessage, kPrompt, false));
    EXPECT_EQ(std::get<BookmarkDictionary>(f.store.load()).size(), 1u);
}

TEST(DestinationFolderChoice, TellsOncePerRunThatTheListWasLeftAsItWas)
{
    Fixture f(false);  // the list cannot be written
    ovelmere::testing::AlertAnswerer alerts({"OK"});
    platform::testing::startLogLines("Console");
    // Each call gets a new chooser, yet both use the fixture's notice, and that is where it is
    // remembered that the alert was already shown.
    const auto first = chooseDestinationFolder(f.chooser(f.folder), std::nullopt, kMessage, kPrompt, false);
    const auto second = chooseDestinationFolder(f.chooser(f.folder), std::nullopt, kMessage, kPrompt, false);
    const std::string lines = platform::testing::takeLogLines();

    EXPECT_EQ(first, std::optional<std::string>(f.folder));   // the copy goes ahead
    EXPECT_EQ(second, std::optional<std::string>(f.folder));
    ASSERT_EQ(alerts.seen().size(), 1u);
    EXPECT_EQ(alerts.seen()[0].title, kNoticeTitle);
    EXPECT_EQ(alerts.seen()[0].icon, QMessageBox::Information);
    EXPECT_EQ(alerts.seen()[0].buttons, QStringList{"OK"});
    EXPECT_EQ(alerts.seen()[0].informativeText,
              "Ovelmere couldn't update its saved list of copy destinations, so it left that list exactly as it is "
              "rather than replacing it.\n\nIf this was a copy, the copy still goes ahead, and nothing was changed or "
              "removed.\n\nYou may need to choose this folder again after the next launch.");
    const std::string line = "Copy To destination could not be remembered: path='" + f.folder + "' error=";
    // The first line must open the log; searching again from its end then finds the second try's
    // line.
    ASSERT_EQ(lines.find(line), 0u) << lines;
    EXPECT_NE(lines.find(line, line.size()), std::string::npos) << "one line for each try";
    EXPECT_FALSE(f.preferences.hasStoredValue(CopyDestinationBookmarkStore::kKey));
}

TEST(DestinationFolderChoice, ADefaultWithoutABookmarkIsNotReturnedWhileTheNoticeSaysSo)
{
    Fixture f;
    ovelmere::testing::AlertAnswerer alerts({"OK"});
    platform::testing::startLogLines("Console");
    DestinationFolderChooser chooser = f.chooser(f.folder);
    // The list itself can be written here; only the making of the bookmark fails.
    chooser.mint = refuseBookmark;
    const auto first = chooseDestinationFolder(chooser, std::nullopt, kMessage, kPrompt, true);
    // With the notice already shown the second failure only prints its line and hands the folder back.
    const auto second = chooseDestinationFolder(chooser, std::nullopt, kMessage, kPrompt, true);
    const std::string lines = platform::testing::takeLogLines();

    // The last argument, true, asks for a default destination. The first failure shows the notice,
    // which says the default was not changed, so returning a folder would contradict it.
    EXPECT_FALSE(first);
    EXPECT_EQ(second, std::optional<std::string>(f.folder));
    const std::string line = "Copy To destination could not be remembered: path='" + f.folder + "' error=";
    ASSERT_NE(lines.find(line), std::string::npos) << lines;
    // The first match may lie anywhere in the log here, so the second search starts where that
    // match ends.
    EXPECT_NE(lines.find(line, lines.find(line) + line.size()), std::string::npos) << "one line for each try";
    ASSERT_EQ(alerts.seen().size(), 1u);
    // This sentence about the default belongs to the case where no bookmark could be made; the
    // next test checks that it is missing otherwise.
    EXPECT_NE(alerts.seen()[0].informativeText.indexOf(
                  "rather than replacing it. Your default destination was not changed either.\n\n"),
              -1);
    EXPECT_TRUE(std::get<BookmarkDictionary>(f.store.load()).empty());
}

TEST(DestinationFolderChoice, ADefaultWithABookmarkButNoSavedListIsReturned)
{
    Fixture f;
    std::ofstream(f.dir / "blocker") << "x";
    // The fixture's own list is writable, so this test sets up a second one that is not, while
    // bookmarks are still made for real.
    platform::Preferences unwritable(f.dir / "blocker" / "preferences.json");
    CopyDestinationBookmarkStore store(unwritable);
    NoticeOnce notice;
    DestinationFolderChooser chooser{store, notice};
    chooser.panel = [&](const QString&, const QString&, const std::optional<std::string>&) {
        return std::optional<std::string>(f.folder);
    };
    ovelmere::testing::AlertAnswerer alerts({"OK"});
    platform::testing::startLogLines("Console");
    const auto chosen = chooseDestinationFolder(chooser, std::nullopt, kMessage, kPrompt, true);
    platform::testing::takeLogLines();

    // The bookmark was made, so the default can be returned even though the list could not be
    // saved.
    EXPECT_EQ(chosen, std::optional<std::string>(f.folder));
    ASSERT_EQ(alerts.seen().size(), 1u);
    EXPECT_EQ(alerts.seen()[0].informativeText.indexOf("default destination"), -1);
    EXPECT_FALSE(unwritable.hasStoredValue(CopyDestinationBookmarkStore::kKey));
}

TEST(DestinationFolderChoice, TheFolderPanelChoosesOneFolderWithThePrompt)
{
    Fixture f;
    QString seenPrompt;
    // Starts with a mode other than the expected one, so the check below passes only if the panel
    // was really seen.
    QFileDialog::FileMode seenMode = QFileDialog::AnyFile;
    QTimer driver;
    driver.setInterval(5);
    // chooseFolder does not return until its panel closes, so the panel has to be worked from a
    // timer that fires in the panel's own event loop. It keeps firing until a visible panel is
    // found.
    QObject::connect(&driver, &QTimer::timeout, [&] {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            auto* panel = qobject_cast<QFileDialog*>(widget);
            if (!panel || !panel->isVisible())
                continue;
            seenPrompt = panel->labelText(QFileDialog::Accept);
            seenMode = panel->fileMode();
            panel->selectFile(QString::fromStdString(f.folder));
            // Queued, so the panel closes after this callback has returned. Calling accept by name
            // also gets to it although QFileDialog declares it protected.
            QMetaObject::invokeMethod(panel, "accept", Qt::QueuedConnection);
        }
    });
    driver.start();
    const auto chosen = chooseFolder(kMessage, kPrompt, f.dir.path().string());
    // Left running, the timer would accept the second panel, which is meant to be cancelled.
    driver.stop();
    EXPECT_EQ(chosen, std::optional<std::string>(f.folder));
    EXPECT_EQ(seenPrompt, kPrompt);
    EXPECT_EQ(seenMode, QFileDialog::Directory);

    QTimer::singleShot(20, [] {
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (auto* panel = qobject_cast<QFileDialog*>(widget); panel && panel->isVisible())
                panel->reject();
    });
    EXPECT_FALSE(chooseFolder(kMessage, kPrompt, std::nullopt));
}
