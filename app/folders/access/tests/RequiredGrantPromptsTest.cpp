/*
 * Runs RequiredGrantPrompts without real dialogs: callbacks passed to its constructor name the
 * folders that lack access, play the folder chooser and answer alerts by button index. The tests
 * build their folders and a FolderAccessGrant over a preferences file in a temporary directory.
 * Between them they check the texts shown, the stored bookmarks and how often
 * thumbnailCacheDidChange fires. Where answers are scripted, a deque hands out one per call, so
 * its length and order must match the questions asked.
 */
#include "app/folders/access/RequiredGrantPrompts.h"

#include <deque>
#include <filesystem>

#include <gtest/gtest.h>

#include "app/folders/access/FolderAccessGrant.h"
#include "app/infrastructure/testing/ModalAlerts.h"
#include "platform/prefs/Preferences.h"
#include "platform/testing/TempDir.h"

using namespace ovelmere;
namespace fs = std::filesystem;

TEST(RequiredGrantPrompts, AFolderThatMissesThePhotosIsAskedForAgainUntilSkipped)
{
    ovelmere::testing::ensureApplication();
    ovelmere::testing::TempDir dir;
    fs::create_directories(dir / "Photos/Trip");
    fs::create_directories(dir / "Elsewhere");
    // Expected texts and keys are compared as plain strings, so they are built from the canonical
    // path; a symlink in the temporary path could otherwise make the same folder look different.
    const std::string root = fs::canonical(dir.path()).string();
    const std::string trip = root + "/Photos/Trip";
    platform::Preferences preferences(dir / "preferences.json");
    FolderAccessGrant grants(preferences);

    // The first choice lies beside the photos and is refused, the second is the parent of Trip and
    // covers it: two panels with one alert between them.
    std::deque<std::optional<std::string>> choices = {root + "/Elsewhere", root + "/Photos"};
    std::vector<QString> messages;
    std::vector<QString> alerts;
    RequiredGrantPrompts prompts(
        grants, [&](const std::vector<std::string>&) { return std::vector<std::string>{trip}; },
        [&](const QString& message, const QString& prompt, const std::string&, QWidget*) {
            EXPECT_EQ(prompt, "Grant Access");
            messages.push_back(message);
            const auto next = choices.front();
            choices.pop_front();
            return next;
        },
        [&](const QString& title, const QString& body, const QStringList& buttons) {
            alerts.push_back(title + "|" + body);
            EXPECT_EQ(buttons, (QStringList{"Choose Folder…", "Skip"}));
            return 0;  // choose again
        });
    int announced = 0;
    QObject::connect(&grants, &FolderAccessGrant::thumbnailCacheDidChange, [&] { ++announced; });

    EXPECT_TRUE(prompts.promptForMissingAccess({trip + "/a.jpg", trip + "/b.jpg"}));
    // One announcement for the whole round, not one per photo or per panel: there were two of
    // each.
    EXPECT_EQ(announced, 1);
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[0], "Ovelmere needs permission to read your photos in “Trip” to build thumbnails.");
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts[0], "That folder doesn’t contain these photos|You granted access to “Elsewhere”, but the photos "
                         "are in:\n\n" + QString::fromStdString(trip)
                             + "\n\nChoose that folder (or one of its parent folders) so Ovelmere can read the photos.");
    EXPECT_TRUE(GrantRegistry::isCovered(trip + "/a.jpg", grants.activatedRoots()));
    // The bookmark is stored under the folder that was chosen, Photos, although the prompt was
    // about Trip below it.
    EXPECT_TRUE(grants.stores().storedBookmarks()->contains(root + "/Photos"));

    // Everything covered now: nothing is asked.
    EXPECT_FALSE(prompts.promptForMissingAccess({trip + "/a.jpg"}));
    // The folder callback would still answer Trip, so the silence comes from the grant already
    // held.
    EXPECT_EQ(messages.size(), 2u);
    EXPECT_EQ(announced, 1);
}

TEST(RequiredGrantPrompts, ACancelledPromptGrantsNothingAndAnnouncesNothing)
{
    ovelmere::testing::ensureApplication();
    ovelmere::testing::TempDir dir;
    fs::create_directories(dir / "Trip");
    const std::string trip = fs::canonical(dir.path()).string() + "/Trip";
    platform::Preferences preferences(dir / "preferences.json");
    FolderAccessGrant grants(preferences);
    int announced = 0;
    QObject::connect(&grants, &FolderAccessGrant::thumbnailCacheDidChange, [&] { ++announced; });
    RequiredGrantPrompts prompts(
        grants, [&](const std::vector<std::string>&) { return std::vector<std::string>{trip}; },
        [](const QString&, const QString&, const std::string&, QWidget*) { return std::optional<std::string>(); });

    // Trip exists on disk; it is the empty choice that makes this false.
    EXPECT_FALSE(prompts.promptForMissingAccess({trip + "/a.jpg"}));
    EXPECT_EQ(announced, 0);
}

TEST(RequiredGrantPrompts, UnreadablePhotosCanBeRemovedFromTheCatalogueOrKept)
{
    ovelmere::testing::ensureApplication();
    ovelmere::testing::TempDir dir;
    fs::create_directories(dir / "Photos/Trip");
    fs::create_directories(dir / "Photos/Day");
    fs::create_directories(dir / "Elsewhere");
    const std::string root = fs::canonical(dir.path()).string();
    const std::string trip = root + "/Photos/Trip";
    const std::string day = root + "/Photos/Day";
    platform::Preferences preferences(dir / "preferences.json");
    FolderAccessGrant grants(preferences);

    // Trip: cancelled, then removed. Day: a folder that does not reach it, then kept.
    std::deque<std::optional<std::string>> choices = {std::nullopt, root + "/Elsewhere"};
    // Indexes into each alert's buttons: 1 removes from the catalogue, 2 keeps.
    std::deque<int> answers = {1, 2};
    std::vector<QString> alerts;
    RequiredGrantPrompts prompts(
        grants, [&](const std::vector<std::string>&) { return std::vector<std::string>{trip, day}; },
        [&](const QString&, const QString&, const std::string&, QWidget*) {
            const auto next = choices.front();
            choices.pop_front();
            return next;
        },
        [&](const QString& title, const QString& body, const QStringList& buttons) {
            alerts.push_back(title + "|" + body + "|" + buttons.join(","));
            const int answer = answers.front();
            answers.pop_front();
            return answer;
        });

    // The result lists the folders whose photos are to be removed. Trip was answered with 1 and is
    // returned; Day was answered with 2 and is left out.
    EXPECT_EQ(prompts.promptForUnreadablePhotos({trip + "/a.jpg", day + "/b.jpg", day + "/c.jpg"}),
              std::vector<std::string>{trip});
    ASSERT_EQ(alerts.size(), 2u);
    // The counts come from the photos passed in, grouped by folder: a.jpg makes 1 for Trip, b.jpg
    // and c.jpg make 2 for Day.
    EXPECT_TRUE(alerts[0].startsWith("Photos under “Trip” can’t be read|Ovelmere has no access to 1 imported photo "
                                     "under:\n\n" + QString::fromStdString(trip) + "\n\nIf these files"));
    EXPECT_TRUE(alerts[0].endsWith("|Choose Folder…,Remove 1 from Catalog,Keep Without Access"));
    EXPECT_TRUE(alerts[1].contains("|You granted access to “Elsewhere”, but that folder doesn’t reach 2 imported photos "
                                   "under:"));
    EXPECT_TRUE(alerts[1].endsWith("Remove 2 from Catalog,Keep Without Access"));

    // Both scripted choices are used up by now, so this grant comes without a panel. The nullopt
    // goes with success, as the bookmark stored under Trip shows.
    EXPECT_EQ(prompts.activateGrantedFolder(trip), std::nullopt);
    EXPECT_TRUE(grants.stores().storedBookmarks()->contains(trip));
}
