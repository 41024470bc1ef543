/*
 * Checks the wording and the thresholds of the folder-sync alerts by calling the functions that
 * build them, without showing a window. The tests cover when a sync asks first, how removals and
 * large additions are summed up, and how folders that can't be synced are listed. The texts are
 * compared literally, so a change of wording, list length or number format shows up here.
 */
#include "app/folders/sync/FolderSyncDialogs.h"

#include <QLocale>
#include <gtest/gtest.h>

using namespace ovelmere;

TEST(FolderSyncDialogs, SmallSyncsAskOnlyWhenRecordsWouldBeRemoved)
{
    // Additions alone start to ask at 1,000: 999 pass silently, 1,000 do not. Removals lower that
    // bar, so 12 additions with 3 removals ask.
    EXPECT_FALSE(folderSyncNeedsConfirmation(999, 0));
    EXPECT_TRUE(folderSyncNeedsConfirmation(1000, 0));
    EXPECT_TRUE(folderSyncNeedsConfirmation(12, 3));

    const FolderSyncAlertText text = confirmationAlertText(
        {.addCount = 12, .addsByFolder = {{"/p/Trip", 12}}, .removals = {"/p/Trip/a.jpg", "/p/Trip/b.jpg", "/p/Trip/c.jpg"}});
    EXPECT_EQ(text.message, "Sync folder changes?");
    EXPECT_TRUE(text.informative.startsWith("Sync will add 12 new photos and remove 3 catalog records whose files are "
                                            "no longer on disk:\n\n• /p/Trip/a.jpg\n• /p/Trip/b.jpg\n• /p/Trip/c.jpg\n\n"
                                            "Files on disk are never touched"));
    EXPECT_EQ(text.buttons, (QStringList{"Cancel", "Sync"}));

    const FolderSyncAlertText one = confirmationAlertText({.removals = {"/x.jpg"}});
    EXPECT_TRUE(one.informative.startsWith("Sync will remove 1 catalog record whose file is no longer on disk:"));
}

TEST(FolderSyncDialogs, LargeAddsNameTheirBiggestFoldersAndTheTime)
{
    // The grouping comma in "3,000" comes from the default locale, so it is fixed here; otherwise
    // the result would depend on the machine's settings.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    const FolderSyncAlertText text = confirmationAlertText({.syncAll = true,
                                                           .addCount = 3000,
                                                           .addsByFolder = {{"/home/ann/A", 100},
                                                                            {"/home/ann/B", 1400},
                                                                            {"/home/ann/C", 1400},
                                                                            {"/d/D", 100}},
                                                           .largeAdd = true,
                                                           .durationText = "about 2 minutes",
                                                           .homeFolder = "/home/ann"});
    EXPECT_EQ(text.message, "Sync All will add 3,000 files");
    // Three folders are named, largest first. B and C tie at 1,400, A and D at 100; the ties fall
    // in path order, so /d/D comes before /home/ann/A and takes the last place. The home folder is
    // shortened to ~.
    EXPECT_TRUE(text.informative.startsWith(
        "Most of them are under:\n  ~/B — 1,400\n  ~/C — 1,400\n  /d/D — 100\n\nCataloging them will take about 2 minutes."));
    EXPECT_TRUE(text.informative.endsWith("If you cancel, nothing changes: the files stay pending and their green badges "
                                          "remain."));
    EXPECT_EQ(text.buttons, (QStringList{"Cancel", "Add 3,000 Files"}));
}

TEST(FolderSyncDialogs, UnavailableFoldersListEightAndCountTheRest)
{
    std::vector<std::string> folders;
    // Nine folders are one more than the list shows, the smallest number that needs the "…and 1
    // more" line.
    for (int index = 1; index <= 9; ++index)
        folders.push_back("/media/ann/CARD/" + std::to_string(index));
    const FolderSyncAlertText text = foldersUnavailableAlertText(folders);
    EXPECT_EQ(text.message, "9 folders can't be synced right now");
    EXPECT_EQ(text.informative.count("• "), 8);
    EXPECT_TRUE(text.informative.contains("• /media/ann/CARD/8\n…and 1 more\n\nThe drive may be disconnected"));
    EXPECT_EQ(foldersUnavailableAlertText({"/a"}).message, "One folder can't be synced right now");
}
