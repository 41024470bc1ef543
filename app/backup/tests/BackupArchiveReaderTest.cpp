/*
 * Checks how backups are ordered for display and which of them is offered for restoring. Both
 * functions under test take a list of entries and return their answer, so the entries are built in
 * memory with made-up paths and nothing is read from disk. The ordering cases compare file names
 * only. The choice cases combine manifests of differing format versions with an optional selected
 * path.
 */
#include "app/backup/BackupArchiveReader.h"

#include <gtest/gtest.h>

namespace ovelmere {
namespace {

using std::chrono::seconds;
using std::chrono::system_clock;

const system_clock::time_point kNewYear = system_clock::from_time_t(1767225600);  // 2026-01-01T00:00:00Z

// An entry of the backup folder, its file dated `fileSeconds` after the new year; a manifest
// only when `createdAt` is given.
BackupListEntry entry(const char* name, int fileSeconds, const char* createdAt = nullptr)
{
    // The path's parent is the same for all entries, so where two dates tie, the order by path
    // comes down to the file name.
    BackupListEntry listed{.url = std::filesystem::path("/backups") / name,
                           .fileName = name,
                           .modifiedDate = kNewYear + seconds(fileSeconds)};
    if (createdAt)
        listed.manifest = BackupManifest{.createdAt = createdAt};
    return listed;
}

std::vector<std::string> namesOf(const std::vector<BackupListEntry>& entries)
{
    std::vector<std::string> names;
    for (const BackupListEntry& listed : entries)
        names.push_back(listed.fileName);
    return names;
}

TEST(BackupListOrder, NewestFirstByCreationThenFileDateThenPath)
{
    struct Case { const char* name; std::vector<BackupListEntry> given; std::vector<std::string> listed; };
    // In the second case the three effective times are 10 s for "bare", 8 s for "yesterday", whose
    // text is no date, and 7 s for "dated" from its manifest, which gives the expected order. In
    // the last, 'B' (66) sorts before 'a' (97) by plain character value; an order that ignores
    // case would reverse them.
    const Case cases[] = {
        {"the manifest's date outranks the file's",
         {entry("older.zip", 900, "2026-01-01T00:00:00Z"), entry("newer.zip", 10, "2026-01-02T00:00:00Z")},
         {"newer.zip", "older.zip"}},
        {"without a manifest or a readable date the file date stands",
         {entry("yesterday.zip", 8, "yesterday"), entry("dated.zip", 0, "2026-01-01T00:00:07Z"), entry("bare.zip", 10)},
         {"bare.zip", "yesterday.zip", "dated.zip"}},
        {"on equal dates the later file first",
         {entry("early.zip", 300, "2026-01-01T00:00:00Z"), entry("late.zip", 400, "2026-01-01T00:00:00Z")},
         {"late.zip", "early.zip"}},
        {"on equal dates and files by plain path order",
         {entry("Ovelmere-Backup-a.zip", 300, "2026-01-01T00:00:00Z"),
          entry("Ovelmere-Backup-B.zip", 300, "2026-01-01T00:00:00Z")},
         {"Ovelmere-Backup-B.zip", "Ovelmere-Backup-a.zip"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(namesOf(orderedBackupList(c.given)), c.listed);
    }
}

TEST(RestorableEntry, TheSelectedPathOrElseTheFirstBackupThisVersionReads)
{
    // Three entries that cannot be restored head the list: one without a manifest, one with format
    // version 2 and one with thumbnail stamp version 2. The first readable entry is therefore
    // never simply the first.
    BackupListEntry newer = entry("newer.zip", 50, "2026-01-01T00:00:00Z");
    newer.manifest->formatVersion = 2;
    BackupListEntry stamped = entry("stamped.zip", 40, "2026-01-01T00:00:00Z");
    stamped.manifest->thumbnailStampFormatVersion = 2;
    BackupListEntry stampOne = entry("stamp-one.zip", 20, "2026-01-01T00:00:00Z");
    stampOne.manifest->thumbnailStampFormatVersion = 1;
    const std::vector<BackupListEntry> unreadable = {entry("bare.zip", 60), newer, stamped};
    std::vector<BackupListEntry> all = unreadable;
    all.push_back(entry("plain.zip", 30, "2026-01-01T00:00:00Z"));
    all.push_back(stampOne);

    using Path = std::optional<std::filesystem::path>;
    struct Case { const char* name; std::vector<BackupListEntry> entries; Path selected; const char* offered; };
    // A selected path is returned even when its format is unreadable, as "newer.zip" shows, so the
    // caller still has to check the manifest. A path missing from the list gives nothing rather
    // than silently offering a different backup.
    const Case cases[] = {
        {"the first readable in list order", all, std::nullopt, "plain.zip"},
        {"a stamp format of 1 is readable", {stamped, stampOne}, std::nullopt, "stamp-one.zip"},
        {"none readable", unreadable, std::nullopt, nullptr},
        {"a selection is offered as it is", all, Path("/backups/newer.zip"), "newer.zip"},
        {"a selection not listed has no fallback", all, Path("/backups/gone.zip"), nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<BackupListEntry> offered = restorableEntry(c.entries, c.selected);
        // A null name means that no offer is expected. The streamed file name is evaluated only
        // when the check fails, so an empty optional is not dereferenced.
        if (!c.offered) {
            EXPECT_FALSE(offered) << offered->fileName;
            continue;
        }
        // Stops the test if nothing is offered, since the next line dereferences the result.
        ASSERT_TRUE(offered);
        EXPECT_EQ(offered->fileName, c.offered);
    }
}

}  // namespace
}  // namespace ovelmere
