/*
 * Checks the parts that vouch for a backup archive: date reading, the digest over required entry
 * paths, the identity of a selected file, entry-path rules, thumbnail stamps, the sweep of old
 * part files and the preflight decision. The tests use plain values or real files in temporary
 * folders, so inodes, file times and contents are those of the file system. ThumbnailStamps builds
 * one archive with one thumbnail and a stamp record that agrees with it; its tests read the two
 * together. The other tests share no state and can run in any order.
 */
#include "app/backup/BackupArchivePayload.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "app/backup/BackupInventory.h"
#include "app/backup/BackupManifest.h"
#include "app/backup/StreamingBackupZIPWriter.h"
#include "app/backup/tests/BackupFixtures.h"
#include "platform/testing/TempDir.h"

namespace ovelmere {
namespace {

using testing::readText;
using testing::writeText;
namespace Payload = BackupArchivePayload;

// Fills in only the path of each entry and leaves the other fields at their defaults, so a
// difference between two digests can come from the paths alone.
std::string digestOf(const std::vector<std::string>& paths)
{
    std::vector<BackupFileEntry> entries;
    for (const std::string& path : paths)
        entries.push_back({.entryPath = path});
    return requiredPayloadDigest(entries);
}

TEST(BackupManifestDates, FractionsAndOffsetsAreRead)
{
    using namespace std::chrono;
    const auto base = parseIso8601("2026-12-30T10:00:00Z");
    ASSERT_TRUE(base);
    EXPECT_EQ(iso8601(*base), "2026-12-30T10:00:00Z");
    // Comparing through milliseconds shows that the fraction survives parsing; a parser that
    // dropped it would give a difference of 0 instead of 250.
    const auto fraction = parseIso8601("2026-12-30T10:00:00.250Z");
    ASSERT_TRUE(fraction);
    EXPECT_EQ(duration_cast<milliseconds>(*fraction - *base).count(), 250);
    // 11:30 at an offset of +01:30 is 11:30 minus 1:30, so 10:00 UTC, the same instant as the
    // base.
    const auto offset = parseIso8601("2026-12-30T11:30:00+01:30");
    ASSERT_TRUE(offset);
    EXPECT_EQ(*offset, *base);
    // Refused in turn: a time without a zone, a dot with no digits after it, text left over after
    // the Z, and a word that is no date.
    for (const char* bad : {"2026-12-30T10:00:00", "2026-12-30T10:00:00.Z", "2026-12-30T10:00:00Zx", "yesterday"})
        EXPECT_FALSE(parseIso8601(bad)) << bad;
}

TEST(RequiredPayloadDigest, CoversRequiredPathsInOrderOnly)
{
    EXPECT_EQ(digestOf({}), "47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU=");  // SHA-256 of no bytes
    // A thumbnail is not a required path, so a list holding nothing else hashes like an empty one.
    EXPECT_EQ(digestOf({"thumbnails/a.png"}), digestOf({}));
    const std::string base = digestOf({"appdata/catalogue.db", "preferences/preferences.json"});
    // SHA-256 gives 32 bytes, and Base64 turns each started group of 3 into 4 characters: 11
    // groups make 44, padding included.
    EXPECT_EQ(base.size(), 44u);
    // The same two paths swapped give another digest, so whoever compares digests must list the
    // entries in the same order both times.
    EXPECT_NE(digestOf({"preferences/preferences.json", "appdata/catalogue.db"}), base);
    // A thumbnail standing between two required paths leaves no trace in the digest.
    EXPECT_EQ(digestOf({"appdata/catalogue.db", "thumbnails/x.png", "preferences/preferences.json"}), base);
    // The terminating zero byte keeps "ab" + "c" apart from "a" + "bc".
    EXPECT_NE(digestOf({"appdata/ab", "appdata/c"}), digestOf({"appdata/a", "appdata/bc"}));
}

TEST(ArchiveIdentity, AReplacedFileOrAFolderIsAChangedArchive)
{
    testing::TempDir folder;
    writeText(folder / "a.zip", "archive");
    const Payload::Identity identity = Payload::identityOf(folder / "a.zip");
    EXPECT_NO_THROW(Payload::verifyArchiveIdentity(folder / "a.zip", identity));

    // Same size and time, another inode.
    writeText(folder / "copy.zip", "archive");
    // The copy is given the first file's access and modification times, because a differing time
    // would reveal the swap before the inode had to.
    struct stat original {};
    ::stat((folder / "a.zip").c_str(), &original);
    // utimensat expects the access time first and the modification time second.
    const struct timespec times[2] = {original.st_atim, original.st_mtim};
    ::utimensat(AT_FDCWD, (folder / "copy.zip").c_str(), times, 0);
    // The rename puts the copy's inode under the selected name, so path, size and times still
    // match while the file is another one.
    std::filesystem::rename(folder / "copy.zip", folder / "a.zip");
    // Caught by hand because EXPECT_THROW checks only the exception's type, and here the kind and
    // the text shown to the user matter too.
    try {
        Payload::verifyArchiveIdentity(folder / "a.zip", identity);
        FAIL() << "a replaced archive passed";
    } catch (const BackupPayloadError& error) {
        EXPECT_EQ(error.kind(), BackupPayloadError::Kind::archiveChanged);
        EXPECT_STREQ(error.what(), "The backup changed after it was selected. Refresh the backup list and try again.");
    }
    // A folder of the same name can be stat'ed just as a file can, so identityOf must refuse it by
    // its type and not by a failed lookup.
    std::filesystem::remove(folder / "a.zip");
    std::filesystem::create_directory(folder / "a.zip");
    EXPECT_THROW(Payload::identityOf(folder / "a.zip"), BackupPayloadError);
}

TEST(SafeArchivePath, RefusesAnythingButPlainRelativeNames)
{
    struct Case {
        std::string path;
        bool safe;
    };
    // The refused paths cover an absolute path, empty parts from a trailing or doubled slash, the
    // parts "." and "..", a backslash and a zero byte. The zero-byte case passes its length of 2,
    // since building the string from the literal alone would stop at the zero and yield "a", which
    // is safe.
    const Case cases[] = {{"appdata/catalogue.db", true}, {"a", true},           {"/appdata/x", false},
                          {"appdata/", false},            {"appdata//x", false}, {"appdata/./x", false},
                          {"appdata/../x", false},        {"a\\b", false},       {std::string("a\0", 2), false},
                          {"", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(Payload::isSafeArchivePath(c.path), c.safe);
    }
}

// Leaves an archive "a.zip" with a single thumbnail at index 0, and a file "stamps" holding the
// one record for it.
class ThumbnailStamps : public ::testing::Test {
protected:
    void SetUp() override
    {
        writeText(m_folder / "cache/ab/one.png", "first thumbnail");
        StreamingBackupZIPWriter writer(m_folder / "a.zip", m_folder.path());
        // The size and checksum that addEntry reports go into the stamp below, which is how the
        // record comes to agree with its archive entry.
        const auto added = writer.addEntry("thumbnails/ab/one.png", m_folder / "cache/ab/one.png", false, std::nullopt, {});
        // A ZIP file's directory is written at its end, so the archive must be finished before a
        // test opens it with a reader.
        writer.finish({});
        const int fd = ::open((m_folder / "stamps").c_str(), O_RDWR | O_CREAT, 0600);
        Payload::writeThumbnailStamp(added.size, added.crc32, 1'600'000'000, "thumbnails/ab/one.png", fd);
        ::close(fd);
    }

    testing::TempDir m_folder;
};

TEST_F(ThumbnailStamps, ARecordReadsBackAgainstItsEntryAndAShortFileIsRefused)
{
    BackupZipReader reader(m_folder / "a.zip");
    // A fresh descriptor starts at offset 0, where the only record begins; the one used for
    // writing would stand at the end of the file.
    int fd = ::open((m_folder / "stamps").c_str(), O_RDONLY);
    EXPECT_EQ(Payload::readThumbnailStamp(reader.entries()[0], fd), 1'600'000'000);
    ::close(fd);

    const std::string whole = readText(m_folder / "stamps");
    for (size_t cut : {size_t(10), size_t(25)}) {  // inside the header, inside the name
        SCOPED_TRACE(cut);
        writeText(m_folder / "short", whole.substr(0, cut));
        fd = ::open((m_folder / "short").c_str(), O_RDONLY);
        try {
            Payload::readThumbnailStamp(reader.entries()[0], fd);
            // ADD_FAILURE records the failure and goes on, so the descriptor is still closed and
            // the next cut still runs; FAIL would return from the test here.
            ADD_FAILURE() << "a cut record was accepted";
        } catch (const BackupPayloadError& error) {
            EXPECT_EQ(error.kind(), BackupPayloadError::Kind::invalidThumbnailStamps);
        }
        ::close(fd);
    }
}

TEST_F(ThumbnailStamps, InstallingDatesTheFileAndNeverReplacesOne)
{
    BackupZipReader reader(m_folder / "a.zip");
    const std::filesystem::path destination = m_folder / "live/ab/one.png";
    // Neither "live" nor "live/ab" exists yet, so installing has to create the folders on the way
    // to the file.
    EXPECT_TRUE(Payload::installThumbnail(reader, 0, destination, 1'600'000'000));
    struct stat status {};
    ::stat(destination.c_str(), &status);
    EXPECT_EQ(status.st_mtim.tv_sec, 1'600'000'000);
    EXPECT_EQ(status.st_mtim.tv_nsec, 0);
    EXPECT_EQ(readText(destination), "first thumbnail");

    writeText(destination, "the live one");
    // An existing file yields false, not an exception, and keeps its contents, so a newer live
    // thumbnail wins over the one in the backup.
    EXPECT_FALSE(Payload::installThumbnail(reader, 0, destination, 1'600'000'000));
    EXPECT_EQ(readText(destination), "the live one");
    // Only the thumbnail itself may remain in the folder after one successful and one refused
    // install.
    size_t items = 0;
    for ([[maybe_unused]] const auto& item : std::filesystem::directory_iterator(destination.parent_path()))
        ++items;
    EXPECT_EQ(items, 1u) << "a temporary file was left behind";
}

TEST(LeftoverPartFiles, OnlyOldPartFilesOfOtherRunsGoAndTheLimitHolds)
{
    testing::TempDir folder;
    // Ages to the nanosecond, "now" a whole second so the half second below is exact.
    const auto now = std::chrono::system_clock::time_point(
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()));
    // Writes a 7-byte file and sets both of its times to `old` before `now`.
    const auto age = [&](const std::string& name, std::chrono::milliseconds old) {
        writeText(folder / name, "partial");
        const auto since = (now - old).time_since_epoch();
        // Rounding down keeps the remainder between 0 and 999,999,999 nanoseconds, as utimensat
        // requires. For an age of 3,599.5 s and a `now` of N, this gives N - 3600 seconds and
        // 500,000,000 nanoseconds.
        const auto seconds = std::chrono::floor<std::chrono::seconds>(since);
        const struct timespec when{static_cast<time_t>(seconds.count()),
                                   static_cast<long>(std::chrono::nanoseconds(since - seconds).count())};
        const struct timespec times[2] = {when, when};
        ::utimensat(AT_FDCWD, (folder / name).c_str(), times, 0);
    };
    using std::chrono::minutes;
    age("Ovelmere-Backup-young.zip.partial", minutes(59));
    age("Ovelmere-Backup-nearly.zip.partial", std::chrono::milliseconds(3'599'500));
    // Exactly one hour old already counts as old enough, while the file above at 3,599.5 seconds
    // does not.
    age("Ovelmere-Backup-old.zip.partial", minutes(60));
    age("Ovelmere-Backup-mine.zip.partial", minutes(600));
    age("Other-old.zip.partial", minutes(600));
    // A time far in the future, past what nanoseconds since the epoch can hold, is no great age.
    writeText(folder / "Ovelmere-Backup-future.zip.partial", "partial");
    // 15,000,000,000 s is 1.5e19 ns, beyond the roughly 9.2e18 a signed 64-bit count can hold; a
    // careless conversion could wrap and make the file look ancient.
    const struct timespec future[2] = {{15'000'000'000, 0}, {15'000'000'000, 0}};
    // A file system may refuse such a date. The file is then simply new and must stay all the
    // same, so the result is only printed with a failure.
    const bool futureStamped = ::utimensat(AT_FDCWD, (folder / "Ovelmere-Backup-future.zip.partial").c_str(), future, 0) == 0;
    const PartialSweepOutcome outcome =
        sweepLeftoverPartFiles(folder.path(), now, "Ovelmere-Backup-mine.zip.partial", 200);
    // Of the six files only "old" goes: "mine" is the run's own, "Other" has a foreign prefix and
    // the rest are too young. All six count as inspected, and the reclaimed bytes are the 7 of
    // "partial".
    EXPECT_EQ(outcome.removed, 1);
    EXPECT_EQ(outcome.bytesReclaimed, 7);
    EXPECT_EQ(outcome.inspected, 6);
    EXPECT_TRUE(std::filesystem::exists(folder / "Ovelmere-Backup-future.zip.partial")) << futureStamped;
    EXPECT_TRUE(std::filesystem::exists(folder / "Ovelmere-Backup-young.zip.partial"));
    EXPECT_TRUE(std::filesystem::exists(folder / "Ovelmere-Backup-nearly.zip.partial")) << "half a second short of an hour";
    EXPECT_FALSE(std::filesystem::exists(folder / "Ovelmere-Backup-old.zip.partial"));
    EXPECT_TRUE(std::filesystem::exists(folder / "Ovelmere-Backup-mine.zip.partial"));

    testing::TempDir many;
    // One file more than the limit of 200, all two hours old, so age spares none of them and only
    // the limit can end the sweep.
    for (int i = 0; i < 201; ++i) {
        const std::string name = "Ovelmere-Backup-" + std::to_string(i) + ".zip.partial";
        writeText(many / name, "");
        const auto when = std::chrono::system_clock::to_time_t(now - std::chrono::hours(2));
        const struct timespec times[2] = {{when, 0}, {when, 0}};
        ::utimensat(AT_FDCWD, (many / name).c_str(), times, 0);
    }
    const PartialSweepOutcome limited = sweepLeftoverPartFiles(many.path(), now, "", 200);
    EXPECT_EQ(limited.removed, 200);
    EXPECT_TRUE(limited.hitLimit);
}

TEST(BackupPreflightDecision, AnUnreadableFolderRefusesWithTheFolderNamed)
{
    EXPECT_TRUE(BackupPreflightDecision::make(true, "/data").writesArchive);
    const BackupPreflightDecision refused = BackupPreflightDecision::make(false, "/data/Ovelmere");
    EXPECT_FALSE(refused.writesArchive);
    EXPECT_EQ(refused.failureReason, "catalogue_folder_unreadable");
    EXPECT_NE(refused.alertBody->find("The folder is:\n/data/Ovelmere"), std::string::npos);
    // Without a known folder the alert has other words, as there is no path to name.
    EXPECT_NE(BackupPreflightDecision::make(false, std::nullopt).alertBody->find("could not even locate"), std::string::npos);
}

}  // namespace
}  // namespace ovelmere
