/*
 * Runs the copy-destination service against a real preferences file in a temporary folder and
 * checks how a default folder is set, resolved, kept and cleared. Service and test share one
 * Preferences object, so comparing the bytes under kDefaultKey before and after a call shows
 * whether a refusal left the stored default alone. An AlertAnswerer, built in a small block around
 * a call that is expected to raise an alert, supplies the button and records what was shown. The
 * steps within a test build on one another: later checks rely on the default and the folders that
 * earlier steps left behind.
 */
#include "app/export/CopyToDestinationService.h"

#include <gtest/gtest.h>

#include "app/infrastructure/files/CopyDestinationBookmarkStore.h"
#include "app/infrastructure/testing/ModalAlerts.h"
#include "platform/prefs/Preferences.h"
#include "platform/testing/TempDir.h"

using namespace ovelmere;
namespace fs = std::filesystem;

TEST(CopyToDestinationService, SetsResolvesKeepsAndClearsTheDefault)
{
    ovelmere::testing::ensureApplication();
    ovelmere::testing::TempDir folder;
    platform::Preferences preferences(folder / "preferences.json");
    NoticeOnce notice;
    CopyToDestinationService service(preferences, notice);
    EXPECT_EQ(service.resolveDefaultDestination(), std::nullopt);

    const fs::path out = folder / "Out";
    fs::create_directories(out);
    ASSERT_TRUE(service.setDefaultDestination(out, false));
    EXPECT_EQ(service.defaultDisplayPath(), QString::fromStdString(out.string()));
    EXPECT_EQ(service.resolveDefaultDestination(), out);

    // A folder that is gone for now: nothing, and the stored default stays.
    const std::vector<uint8_t> stored = *preferences.dataValue(CopyToDestinationService::kDefaultKey);
    // The folder still exists under the name Away, yet the service has to answer nothing: it must
    // not follow the rename.
    fs::rename(out, folder / "Away");
    EXPECT_EQ(service.resolveDefaultDestination(), std::nullopt);
    EXPECT_EQ(preferences.dataValue(CopyToDestinationService::kDefaultKey), stored);

    // A folder that cannot be bookmarked: refused with one alert, the default unchanged.
    {
        ovelmere::testing::AlertAnswerer answerer({QStringLiteral("OK")});
        // The name "missing" was not created in the fresh temporary folder, so there is nothing
        // there to bookmark.
        EXPECT_FALSE(service.setDefaultDestination(folder / "missing", false));
        // An ASSERT rather than an EXPECT, because the reads of seen()[0] below need an element to
        // exist.
        ASSERT_EQ(answerer.seen().size(), 1u);
        EXPECT_EQ(answerer.seen()[0].title, QStringLiteral("This folder wasn't set as your default destination"));
        // The alert still mentions the earlier folder although that folder is renamed away at this
        // point. What counts is the stored default, not whether it resolves now.
        EXPECT_TRUE(answerer.seen()[0].informativeText.contains(QStringLiteral("still uses the folder you set before")));
    }
    EXPECT_EQ(preferences.dataValue(CopyToDestinationService::kDefaultKey), stored);

    {
        // Clearing asks first. Cancel has to leave the value stored, and Clear, in the next block,
        // has to remove both the value and the display path.
        ovelmere::testing::AlertAnswerer answerer({QStringLiteral("Cancel")});
        service.clearDefaultDestination();
    }
    EXPECT_TRUE(preferences.dataValue(CopyToDestinationService::kDefaultKey));
    {
        ovelmere::testing::AlertAnswerer answerer({QStringLiteral("Clear")});
        service.clearDefaultDestination();
    }
    EXPECT_FALSE(preferences.dataValue(CopyToDestinationService::kDefaultKey));
    EXPECT_TRUE(service.defaultDisplayPath().isEmpty());
}

TEST(CopyToDestinationService, TheDisplayPathAtStartIsWhereTheDefaultResolves)
{
    // QCoro::waitFor below runs a Qt event loop, which needs an application object to exist first.
    ovelmere::testing::ensureApplication();
    ovelmere::testing::TempDir folder;
    platform::Preferences preferences(folder / "preferences.json");
    NoticeOnce notice;
    const fs::path out = folder / "Out";
    fs::create_directories(out);
    {
        // The inner scope destroys this service before the next one is built, so the path seen
        // later can come from the preferences and not from this object's members.
        CopyToDestinationService chooser(preferences, notice);
        ASSERT_TRUE(chooser.setDefaultDestination(out, false));
    }
    CopyToDestinationService started(preferences, notice);
    // loadDisplayPath is a coroutine, so the test blocks until it has finished. Reading the path
    // earlier could see it before it is filled in.
    QCoro::waitFor(started.loadDisplayPath());
    EXPECT_EQ(started.defaultDisplayPath(), QString::fromStdString(out.string()));

    // A default whose folder cannot be found now shows no path rather than the one recorded.
    fs::remove(out);
    // A new service again, because the one named started already holds a display path from before
    // the folder was removed.
    CopyToDestinationService gone(preferences, notice);
    QCoro::waitFor(gone.loadDisplayPath());
    EXPECT_TRUE(gone.defaultDisplayPath().isEmpty());
}

TEST(CopyToDestinationService, AFolderThatCannotBeSavedLeavesThePreviousDefaultInMemoryToo)
{
    ovelmere::testing::ensureApplication();
    ovelmere::testing::TempDir folder;
    const fs::path file = folder / "preferences.json";
    platform::Preferences preferences(file);
    NoticeOnce notice;
    CopyToDestinationService service(preferences, notice);
    const fs::path before = folder / "Before";
    const fs::path refused = folder / "Refused";
    fs::create_directories(before);
    fs::create_directories(refused);
    // A folder where the preferences file belongs: no write succeeds, also as root.
    const auto blockWrites = [&] {
        // A regular file at this path would make create_directories fail, so it goes first. The
        // child folder keeps the blocking folder non-empty, which makes a plain, non-recursive
        // remove of it fail as well.
        fs::remove_all(file);
        fs::create_directories(file / "blocked");
    };
    const auto allowWrites = [&] { fs::remove_all(file); };

    // No default before: none after, and the alert says nothing was changed.
    blockWrites();
    {
        ovelmere::testing::AlertAnswerer answerer({QStringLiteral("OK")});
        EXPECT_FALSE(service.setDefaultDestination(refused, true));
        ASSERT_EQ(answerer.seen().size(), 1u);
        EXPECT_EQ(answerer.seen()[0].title, QStringLiteral("This folder wasn't set as your default destination"));
        // Nothing was stored before this attempt, so the sentence about the earlier folder has to
        // be absent here. The second refusal below expects it.
        EXPECT_FALSE(answerer.seen()[0].informativeText.contains(QStringLiteral("still uses")));
    }
    // Asked of the same live Preferences object that took the attempt, so a value left behind in
    // memory would show up here even though the file could not be written.
    EXPECT_FALSE(preferences.hasStoredValue(CopyToDestinationService::kDefaultKey));
    EXPECT_EQ(service.resolveDefaultDestination(), std::nullopt);

    allowWrites();
    ASSERT_TRUE(service.setDefaultDestination(before, false));
    const std::vector<uint8_t> stored = *preferences.dataValue(CopyToDestinationService::kDefaultKey);

    // A default before: it still resolves, and a later save writes it, not the refused folder.
    blockWrites();
    {
        ovelmere::testing::AlertAnswerer answerer({QStringLiteral("OK")});
        EXPECT_FALSE(service.setDefaultDestination(refused, true));
        ASSERT_EQ(answerer.seen().size(), 1u);
        EXPECT_TRUE(answerer.seen()[0].informativeText.contains(QStringLiteral("still uses the folder you set before")));
    }
    EXPECT_EQ(preferences.dataValue(CopyToDestinationService::kDefaultKey), stored);
    EXPECT_EQ(service.resolveDefaultDestination(), before);
    EXPECT_EQ(service.defaultDisplayPath(), QString::fromStdString(before.string()));
    allowWrites();
    // allowWrites removed whatever was at the path, so what the fresh Preferences object reads
    // next was written by this call. Had the refused folder lingered in memory, it would be saved
    // here and the comparison would fail.
    ASSERT_TRUE(preferences.synchronize().ok());
    EXPECT_EQ(platform::Preferences(file).dataValue(CopyToDestinationService::kDefaultKey), stored);
}
