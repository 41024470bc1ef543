/*
 * Drives the backup code end to end on real files in a temporary folder: it lists a small data
 * set, zips it, reads the archive back, unpacks it and installs its thumbnails, comparing counts,
 * bytes and exact user messages at the stages. The fixture lays out the source files and its
 * write() helper runs listing, manifest and zipping in that order, leaving the inventory and
 * manifest in members for the tests to compare. Refusal cases need archives the writer would not
 * make, so one helper builds them with libzip and another byte by byte with false sizes. Failure
 * tests check both the reported message and that no partial archive or staging folder stays
 * behind. The last two tests work on plain values and need no archive.
 */
#include <fcntl.h>
#include <sys/stat.h>

#include <chrono>
#include <set>

#include <QLocale>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <zip.h>
#include <zlib.h>

#include "app/backup/BackupArchivePayload.h"
#include "app/backup/BackupArchiveReader.h"
#include "app/backup/BackupArchiveWriter.h"
#include "app/backup/BackupInventory.h"
#include "app/backup/BackupThumbnailInstaller.h"
#include "app/backup/BackupZipReader.h"
#include "app/backup/RestoreStaging.h"
#include "app/backup/SetAsideCopies.h"
#include "app/backup/StreamingBackupZIPWriter.h"
#include "app/backup/tests/BackupFixtures.h"
#include "platform/testing/TempDir.h"

namespace ovelmere {
namespace {

using testing::readText;
using testing::writeText;

// A data set on disk and the archive the backup writer makes of it.
class BackupRoundTrip : public ::testing::Test {
protected:
    // Lays out six files that a backup takes with thumbnails: three in app data, two thumbnails
    // and the preferences. The seventh, .restore-thumbnail-1.tmp, is a leftover that the listing
    // has to skip, so the counts of 6, 4 and 8 in the tests depend on this set; adding a file here
    // changes them.
    void SetUp() override
    {
        m_locations = testing::locationsBelow(m_root.path());
        writeText(m_locations.appData / "catalogue.db", "catalogue bytes");
        writeText(m_locations.appData / "vector-store/vectors.duckdb", std::string(5000, 'v'));
        writeText(m_locations.appData / ".hidden", "hidden");
        writeText(m_locations.thumbnailCache / "ab.png", "thumb one");
        writeText(m_locations.thumbnailCache / "cd/ef.png", "thumb two");
        writeText(m_locations.thumbnailCache / ".restore-thumbnail-1.tmp", "left over");
        writeText(m_locations.preferencesFile, R"({"imagesPerPage": 80})");
        std::filesystem::create_directories(m_root / "backups");
    }

    // Runs a whole backup the way the tests need it: list, build the manifest from that list, then
    // zip. An identity passed in stands for the catalogue's identity in the manifest, which lets a
    // test claim a different file than the one on disk.
    BackupZipOutcome write(BackupMode mode, const std::optional<std::string>& identity = std::nullopt,
                           std::filesystem::path* archive = nullptr)
    {
        // The inventory has to be filled before the manifest, which takes both a pointer to it and
        // a digest of its files.
        m_inventory = enumerateBackupFiles(mode, m_locations);
        const auto now = std::chrono::system_clock::now();
        m_manifest = makeBackupManifest({.mode = mode,
                                         .createdAt = now,
                                         .counts = {.imageCount = 3, .videoCount = 1},
                                         .inventory = &m_inventory,
                                         .digest = requiredPayloadDigest(m_inventory.files),
                                         .incarnationFileIdentity = identity});
        const std::filesystem::path final = uniqueArchiveURL(m_root / "backups", now, mode);
        // Set before anything is written, so a test whose backup fails still knows which path must
        // not exist.
        if (archive)
            *archive = final;
        const std::filesystem::path partial = final.string() + ".partial";
        BackupCancellationFlag flag;
        // The flag is never raised here, so a failure from this helper is not a cancellation. The
        // temporary root is also handed over as the last argument, which is why a test later looks
        // there for leftovers.
        return writeBackupArchive(m_inventory.files, m_manifest.encode(), m_manifest.catalogueFileIdentity,
                                  mode == BackupMode::withThumbnails, partial, final, {}, flag, m_root.path());
    }

    // Declared first and so destroyed last: the paths in the other members point below it.
    testing::TempDir m_root;
    BackupLocations m_locations;
    // Kept between calls, so that a test can compare what the archive says with what went into it.
    BackupEnumeration m_inventory;
    BackupManifest m_manifest;
};

// The groups have a fixed order but the files inside a group do not, so only prefixes are checked:
// indexes 0 to 2 are app data, 3 and 4 thumbnails, 5 the preferences. Without thumbnails 6 - 2 = 4
// files remain.
TEST_F(BackupRoundTrip, InventoryListsAppDataThenThumbnailsThenPreferences)
{
    const BackupEnumeration inventory = enumerateBackupFiles(BackupMode::withThumbnails, m_locations);
    ASSERT_EQ(inventory.files.size(), 6u);
    EXPECT_TRUE(inventory.files[0].entryPath.starts_with("appdata/"));
    EXPECT_TRUE(inventory.files[2].entryPath.starts_with("appdata/"));
    EXPECT_TRUE(inventory.files[3].entryPath.starts_with("thumbnails/"));
    EXPECT_TRUE(inventory.files[4].entryPath.starts_with("thumbnails/"));
    EXPECT_EQ(inventory.files[5].entryPath, "preferences/preferences.json");
    EXPECT_TRUE(inventory.appdataEnumerated);
    EXPECT_TRUE(inventory.thumbnailsEnumerated);
    EXPECT_EQ(enumerateBackupFiles(BackupMode::catalogueOnly, m_locations).files.size(), 4u);

    ::chmod((m_locations.appData / "vector-store").c_str(), 0);
    // With mode 0 the folder cannot be opened, and a listing that missed part of app data must say
    // so through appdataEnumerated rather than pass as complete. The mode is put back afterwards,
    // or the temporary folder could not be emptied.
    if (::geteuid() != 0) {  // root reads any folder
        EXPECT_FALSE(enumerateBackupFiles(BackupMode::catalogueOnly, m_locations).appdataEnumerated);
    }
    ::chmod((m_locations.appData / "vector-store").c_str(), 0700);
}

// Between the listing and the measuring of an item: a file that is gone is left out of an
// inventory that still counts as listed; one that cannot be measured for another reason is not.
TEST_F(BackupRoundTrip, AFileGoneBeforeItIsMeasuredIsLeftOutAndAnUnmeasurableOneRefuses)
{
    const std::filesystem::path gone = m_locations.appData / "vector-store/vectors.duckdb";
    // The hook runs on an item already listed but not yet measured, so removing the file there
    // reproduces the gap between the two steps without any timing.
    setInventoryMeasureHookForTesting([gone](const std::filesystem::path& item) {
        if (item == gone)
            std::filesystem::remove(item);
    });
    const BackupEnumeration inventory = enumerateBackupFiles(BackupMode::catalogueOnly, m_locations);
    // Cleared before the same path is written again below; a hook still in place would act on that
    // new file during the next listing.
    setInventoryMeasureHookForTesting({});
    EXPECT_TRUE(inventory.appdataEnumerated);
    std::vector<std::string> paths;
    for (const BackupFileEntry& entry : inventory.files)
        paths.push_back(entry.entryPath);
    // Compared as sets because the order inside app data is not part of the check.
    EXPECT_EQ(std::set<std::string>(paths.begin(), paths.end()),
              (std::set<std::string>{"appdata/catalogue.db", "appdata/.hidden", "preferences/preferences.json"}));

    // Readable but not searchable: its names are listed, none of them can be measured.
    writeText(m_locations.appData / "vector-store/vectors.duckdb", "vectors");
    ::chmod((m_locations.appData / "vector-store").c_str(), 0400);
    // Mode 0400 on a folder gives read without search: its names can be read, but looking up the
    // file behind a name fails with a permission error. That is different from the file being
    // gone, so the listing must not count as complete.
    if (::geteuid() != 0) {  // root measures any file
        EXPECT_FALSE(enumerateBackupFiles(BackupMode::catalogueOnly, m_locations).appdataEnumerated);
    }
    ::chmod((m_locations.appData / "vector-store").c_str(), 0700);
}

// A link named like a backup is listed, but never read as one: no identity, no manifest, and the
// archive reader refuses it.
TEST_F(BackupRoundTrip, ALinkNamedLikeABackupIsListedButNotRead)
{
    std::filesystem::path archive;
    const BackupZipOutcome outcome = write(BackupMode::catalogueOnly, std::nullopt, &archive);
    ASSERT_FALSE(outcome.errorMessage) << *outcome.errorMessage;
    const std::filesystem::path elsewhere = m_root / "elsewhere.zip";
    // The real archive moves out of the backups folder and a link takes its old name. The target
    // is a valid backup, so the refusals below come from the link itself and not from bad
    // contents.
    std::filesystem::rename(archive, elsewhere);
    std::filesystem::create_symlink(elsewhere, archive);

    const std::vector<BackupListEntry> list = listBackups(m_root / "backups");
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].fileName, archive.filename().string());
    EXPECT_FALSE(list[0].archiveIdentity);
    EXPECT_FALSE(list[0].manifest);
    EXPECT_THROW(BackupZipReader{archive}, std::runtime_error);
    EXPECT_THROW(BackupArchivePayload::identityOf(archive), BackupPayloadError);
    // The archive itself still reads, through descriptors a started program does not inherit.
    const BackupZipReader reader{elsewhere};
    int open = 0;
    // Each name in this folder is the number of an open descriptor and each item links to the file
    // behind it. The reader above has to stay alive through the loop, or its descriptor would
    // already be closed.
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        // The listing includes the descriptor of the iteration itself, and links here may not
        // resolve to a plain file. With an error code a failed read gives an empty path, which
        // does not match and is skipped.
        std::error_code error;
        if (std::filesystem::read_symlink(entry.path(), error) != elsewhere)
            continue;
        ++open;
        const int flags = ::fcntl(std::stoi(entry.path().filename().string()), F_GETFD);
        // The test for flags >= 0 matters: a failed fcntl returns -1, whose bits are all set, and
        // the mask alone would then look like close-on-exec.
        EXPECT_TRUE(flags >= 0 && (flags & FD_CLOEXEC)) << entry.path();
    }
    // Guards against an empty pass: had no descriptor matched the path, the loop would have
    // checked nothing.
    EXPECT_GE(open, 1);
}

// Follows one archive through the full path: written, checked by two outside programs, listed,
// unpacked, and its preferences prepared. Each stage takes its input from the one before.
TEST_F(BackupRoundTrip, AnArchiveListsUnpacksAndPreparesItsPreferences)
{
    std::filesystem::path archive;
    const BackupZipOutcome outcome = write(BackupMode::withThumbnails, std::nullopt, &archive);
    ASSERT_FALSE(outcome.errorMessage) << *outcome.errorMessage;
    // Eight is two more than the six inventoried files, since the archive also carries entries of
    // its own such as the manifest. The same number must come from the writer, from Python's name
    // list and from the manifest.
    EXPECT_EQ(outcome.zippedCount, 8);
    EXPECT_FALSE(std::filesystem::exists(archive.string() + ".partial"));
    QString output;
    EXPECT_EQ(testing::runProgram("unzip", {"-t", QString::fromStdString(archive.string())}, &output), 0)
        << output.toStdString();
    // testzip() returns the first entry whose checksum is wrong, or None, so the script exits 0
    // only if the data is intact and there are exactly eight names.
    const QString check = "import sys, zipfile\nz = zipfile.ZipFile(sys.argv[1])\n"
                          "sys.exit(1 if z.testzip() or len(z.namelist()) != 8 else 0)";
    EXPECT_EQ(testing::runProgram("python3", {"-c", check, QString::fromStdString(archive.string())}, &output), 0)
        << output.toStdString();

    const std::vector<BackupListEntry> list = listBackups(m_root / "backups");
    ASSERT_EQ(list.size(), 1u);
    ASSERT_TRUE(list[0].manifest);
    EXPECT_EQ(*list[0].manifest, m_manifest);
    EXPECT_EQ(m_manifest.archiveEntryCount, 8);
    EXPECT_EQ(m_manifest.thumbnailFileCount, 2);

    // The parent folder "data" does not exist yet, so unpacking has to create the whole path.
    const std::filesystem::path staging = m_root / "data/Ovelmere-RestoreStaging";
    const UnzipOutcome unpacked = unpackBackupForRestore(archive, list[0].archiveIdentity, *list[0].manifest, staging, {});
    ASSERT_FALSE(unpacked.errorMessage) << *unpacked.errorMessage;
    // Four files come out: three of app data and the preferences. The two thumbnails stay in the
    // archive, because installBackupThumbnails copies them straight into the cache.
    EXPECT_EQ(unpacked.extractedCount, 4);
    EXPECT_EQ(readText(staging / "appdata/catalogue.db"), "catalogue bytes");
    EXPECT_FALSE(std::filesystem::exists(staging / "thumbnails"));

    // Has to follow the unpacking, as it edits the preferences file found in staging. It merges in
    // the restore marks and the bookmark, keeps imagesPerPage at the 80 from SetUp, and leaves an
    // identical pending copy beside the catalogue.
    preparePreferencesForRestore(staging, "preferences.json", true, nlohmann::json{{"$data", "AAEC"}});
    const nlohmann::json prepared = nlohmann::json::parse(readText(staging / "preferences/preferences.json"));
    EXPECT_EQ(prepared["imagesPerPage"], 80);
    EXPECT_EQ(prepared["postRestoreSourceAuditPending"], true);
    EXPECT_EQ(prepared["thumbnailBuildInProgress"], true);
    EXPECT_EQ(prepared["backupLocationBookmark"]["$data"], "AAEC");
    EXPECT_EQ(readText(staging / "appdata/.pending-restored-preferences.json"),
              readText(staging / "preferences/preferences.json"));
}

// Checks two rules of the install: a thumbnail already in the cache wins over the archived one,
// and a copied one gets the date it had when it was backed up.
TEST_F(BackupRoundTrip, ThumbnailsInstallWithTheirArchivedDatesAndNeverReplaceLiveOnes)
{
    // Fifty hours back is far from the time of the test run, so a file that merely got the current
    // time on copying would fail the comparison. The date must be set before write(), which
    // records it in the archive.
    const auto when = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now() - std::chrono::hours(50));
    const struct timespec times[2] = {{when, 123}, {when, 123}};
    ::utimensat(AT_FDCWD, (m_locations.thumbnailCache / "cd/ef.png").c_str(), times, 0);
    std::filesystem::path archive;
    ASSERT_FALSE(write(BackupMode::withThumbnails, std::nullopt, &archive).errorMessage);
    const auto list = listBackups(m_root / "backups");
    ASSERT_EQ(list.size(), 1u);

    const std::filesystem::path cache = m_root / "restored-cache";
    // Same name as an archived thumbnail but other contents, so a replacement would show. Of the
    // two archived files this one is kept and cd/ef.png is copied.
    writeText(cache / "ab.png", "a live thumbnail");
    const ThumbnailCopyOutcome first =
        installBackupThumbnails(archive, *list[0].manifest, *list[0].archiveIdentity, cache, m_root.path(), {});
    ASSERT_FALSE(first.errorMessage) << *first.errorMessage;
    EXPECT_EQ(first.copied, 1);
    EXPECT_EQ(first.kept, 1);
    EXPECT_EQ(readText(cache / "ab.png"), "a live thumbnail");
    struct stat status {};
    ::stat((cache / "cd/ef.png").c_str(), &status);
    EXPECT_EQ(status.st_mtim.tv_sec, when);
    // The source had 123 nanoseconds; the archive carries whole seconds, so the installed file
    // ends at 0.
    EXPECT_EQ(status.st_mtim.tv_nsec, 0);

    // The archive holds 2 thumbnails and this manifest claims 3. The disagreement must be found
    // before the cache folder is created, which the last check of the test confirms.
    BackupManifest miscounted = *list[0].manifest;
    miscounted.thumbnailFileCount = 3;  // a manifest that no longer matches the archive
    const ThumbnailCopyOutcome refused =
        installBackupThumbnails(archive, miscounted, *list[0].archiveIdentity, m_root / "other-cache", m_root.path(), {});
    EXPECT_EQ(refused.errorMessage,
              "Ovelmere could not verify or install the backup's thumbnails. The full restore was not installed.");
    EXPECT_FALSE(std::filesystem::exists(m_root / "other-cache"));
}

TEST_F(BackupRoundTrip, ACatalogueReplacedBeforeItIsReadFailsTheBackup)
{
    std::filesystem::path archive;
    // No real file has the identity "1:2:3:4" in this data set, so to the writer the catalogue
    // looks like another file than the one the manifest describes.
    const BackupZipOutcome outcome = write(BackupMode::catalogueOnly, std::string("1:2:3:4"), &archive);
    ASSERT_TRUE(outcome.errorMessage);
    EXPECT_EQ(*outcome.errorMessage, "Could not write the backup zip: A backup source changed while it was being read.");
    EXPECT_FALSE(std::filesystem::exists(archive));
    EXPECT_FALSE(std::filesystem::exists(archive.string() + ".partial"));
    // Working files with the prefix "ovelmere-" must be gone as well, not just the partial
    // archive. Only the top level of the temporary root is searched.
    for (const auto& item : std::filesystem::directory_iterator(m_root.path()))
        EXPECT_FALSE(item.path().filename().string().starts_with("ovelmere-")) << item.path();
}

TEST_F(BackupRoundTrip, ACompletedArchiveIsNeverReplaced)
{
    // The target is put there by hand and the writer called directly, because write() asks
    // uniqueArchiveURL for a name that is still free and would not meet an existing file.
    writeText(m_root / "backups/taken.zip", "first");
    m_inventory = enumerateBackupFiles(BackupMode::catalogueOnly, m_locations);
    BackupCancellationFlag flag;
    const BackupZipOutcome outcome = writeBackupArchive(m_inventory.files, "{}", std::nullopt, false,
                                                        m_root / "backups/taken.zip.partial", m_root / "backups/taken.zip",
                                                        {}, flag, m_root.path());
    ASSERT_TRUE(outcome.errorMessage);
    EXPECT_EQ(*outcome.errorMessage, "A completed backup already exists at \"taken.zip\". Nothing was overwritten; start "
                                     "the backup again to create a uniquely named archive.");
    EXPECT_EQ(readText(m_root / "backups/taken.zip"), "first");
    EXPECT_FALSE(std::filesystem::exists(m_root / "backups/taken.zip.partial"));
}

// The part-file's name is one the file system refuses even to look up: the backup fails with a
// sentence for the user instead of an error escaping the copy lane (which left the service busy).
TEST_F(BackupRoundTrip, APartFileNameTheSystemRefusesFailsTheBackupWithAMessage)
{
    m_inventory = enumerateBackupFiles(BackupMode::catalogueOnly, m_locations);
    // The final name has 248 + 4 = 252 bytes and fits the usual limit of 255 for one name, but
    // ".zip.partial" adds 12 and makes 260. So only the part-file's name is too long.
    const std::string stem(248, 'b');
    BackupCancellationFlag flag;
    // Declared outside the macro because the assignment happens inside EXPECT_NO_THROW, whose
    // block ends before the outcome is examined.
    BackupZipOutcome outcome;
    EXPECT_NO_THROW(outcome = writeBackupArchive(m_inventory.files, "{}", std::nullopt, false,
                                                 m_root / "backups" / (stem + ".zip.partial"),
                                                 m_root / "backups" / (stem + ".zip"), {}, flag, m_root.path()));
    ASSERT_TRUE(outcome.errorMessage);
    EXPECT_TRUE(outcome.errorMessage->starts_with("Could not write the backup zip: ")) << *outcome.errorMessage;
    EXPECT_FALSE(outcome.wasCancelled);
    EXPECT_TRUE(std::filesystem::is_empty(m_root / "backups"));
    EXPECT_EQ(readText(m_locations.appData / "catalogue.db"), "catalogue bytes");
}

TEST_F(BackupRoundTrip, ACancelledBackupLeavesNothing)
{
    m_inventory = enumerateBackupFiles(BackupMode::withThumbnails, m_locations);
    BackupCancellationFlag flag;
    // Raised before the call, so the writer meets it at its first look. Cancelling is reported
    // through wasCancelled with no error message, which keeps it apart from a failure the user
    // should read about.
    flag.cancel();
    const BackupZipOutcome outcome = writeBackupArchive(m_inventory.files, "{}", std::nullopt, true,
                                                        m_root / "backups/a.zip.partial", m_root / "backups/a.zip", {}, flag,
                                                        m_root.path());
    EXPECT_TRUE(outcome.wasCancelled);
    EXPECT_FALSE(outcome.errorMessage);
    EXPECT_TRUE(std::filesystem::is_empty(m_root / "backups"));
}

// Writes an archive with libzip, whose entry names our writer would refuse.
std::filesystem::path craftedArchive(const std::filesystem::path& file, const std::vector<std::string>& names,
                                     const std::string& manifest)
{
    int error = 0;
    // ZIP_EXCL makes opening fail if the file exists, so each call needs a file name not used
    // before in that test.
    zip_t* archive = zip_open(file.c_str(), ZIP_CREATE | ZIP_EXCL, &error);
    // libzip does not copy a buffer source; it reads the bytes when the archive is closed. The
    // static string keeps them in place until then, and the next call may overwrite it because the
    // earlier archive is already on disk.
    static std::string keep;
    keep = manifest;
    zip_file_add(archive, "manifest.json", zip_source_buffer(archive, keep.data(), keep.size(), 0), 0);
    for (const std::string& name : names)
        zip_file_add(archive, name.c_str(), zip_source_buffer(archive, "x", 1, 0), 0);
    // The entries are written here, not when they are added, so the file is complete only after
    // this call.
    zip_close(archive);
    return file;
}

// A refused entry's name is shown by its first 200 characters, never cut inside one.
TEST(BackupPayloadErrorText, ARefusedEntryIsNamedByItsFirst200Characters)
{
    std::string name;
    for (int i = 0; i < 250; ++i)
        name += "\xC3\xA9";  // é, two bytes
    std::string first200;
    for (int i = 0; i < 200; ++i)
        first200 += "\xC3\xA9";
    // The name is 250 characters in 500 bytes and the expected part is 200 characters in 400
    // bytes. A cut counted in bytes would stop after 100 of them.
    EXPECT_EQ(std::string(BackupPayloadError(BackupPayloadError::Kind::invalidEntry, name).what()),
              "The backup entry failed validation: " + first200);
    EXPECT_EQ(std::string(BackupPayloadError(BackupPayloadError::Kind::invalidEntry, "appdata/../escape").what()),
              "The backup entry failed validation: appdata/../escape");
    // A name that is not UTF-8 keeps at most the bytes 200 characters can take.
    const std::string notText(5000, '\x80');
    // A UTF-8 character takes at most 4 bytes, so 200 x 4 = 800 of the 5000 bytes remain.
    EXPECT_EQ(std::string(BackupPayloadError(BackupPayloadError::Kind::invalidEntry, notText).what()),
              "The backup entry failed validation: " + std::string(800, '\x80'));
}

// Each case breaks one rule and meets the others, so its message shows which check refused it. No
// identity is returned and nothing is left in staging.
TEST_F(BackupRoundTrip, UnpackingRefusesInventoriesAndPathsThatDoNotProveThemselves)
{
    BackupManifest manifest{.createdAt = "2026-01-31T09:05:00Z", .appVersion = "0 (0)", .machineName = "m"};
    struct Case {
        const char* name;
        std::vector<std::string> entries;
        // Without a value there is no count to compare, which lets the second and third case get
        // past that check to the one they are meant for.
        std::optional<int64_t> entryCount;
        const char* message;
    };
    // In the first case the archive holds manifest.json and one entry, so 3 is wrong whether or
    // not the manifest is counted. The second has a catalogue, so only its path can be at fault;
    // the third has a harmless path but no catalogue.
    const Case cases[] = {
        {"count", {"appdata/catalogue.db"}, 3,
         "The backup could not be unpacked: The backup entry failed validation: archive inventory"},
        {"parent step", {"appdata/catalogue.db", "appdata/../escape"}, std::nullopt,
         "The backup could not be unpacked: The backup entry failed validation: appdata/../escape"},
        {"no catalogue", {"appdata/other.db"}, std::nullopt,
         "The backup does not contain a catalog (appdata/catalogue.db is missing)."},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Set before encode(), so the manifest inside the archive and the one passed for
        // comparison agree. Otherwise the unpack could stop at that difference instead.
        manifest.archiveEntryCount = c.entryCount;
        const std::filesystem::path archive =
            craftedArchive(m_root / ("crafted" + std::to_string(n++) + ".zip"), c.entries, manifest.encode());
        // The same folder serves all cases, so one that left files behind would also disturb the
        // next.
        const std::filesystem::path staging = m_root / "staging";
        const UnzipOutcome outcome = unpackBackupForRestore(archive, std::nullopt, manifest, staging, {});
        ASSERT_TRUE(outcome.errorMessage);
        EXPECT_EQ(*outcome.errorMessage, c.message);
        EXPECT_FALSE(outcome.archiveIdentity);
        EXPECT_FALSE(std::filesystem::exists(staging));
        EXPECT_FALSE(std::filesystem::exists(m_root / "escape"));
    }
}

TEST_F(BackupRoundTrip, AManifestOverOneMebibyteIsNotReadAndChangesAreNoticed)
{
    BackupManifest manifest{.createdAt = "2026-01-31T09:05:00Z", .appVersion = "0 (0)", .machineName = "m"};
    std::string huge = manifest.encode();
    // The spaces go in before the last character, the closing brace, where JSON allows them. The
    // text stays valid and exceeds the limit by the length of the original, so its size alone is
    // the reason to refuse it.
    huge.insert(huge.size() - 1, std::string(kManifestByteLimit, ' '));
    const auto archive = craftedArchive(m_root / "huge.zip", {"appdata/catalogue.db"}, huge);
    EXPECT_THROW(readManifest(archive, std::nullopt), BackupPayloadError);
    // Within the size limit but nested deep enough to overflow a recursive reader: refused too.
    std::string deep = manifest.encode();
    // Adds one more member whose value is 100,000 nested arrays, about 200,000 bytes in all. The
    // brackets balance, so this is well-formed JSON and the depth is what has to stop it.
    deep.insert(deep.size() - 1, R"(,"x":)" + std::string(100000, '[') + std::string(100000, ']'));
    EXPECT_THROW(readManifest(craftedArchive(m_root / "deep.zip", {"appdata/catalogue.db"}, deep), std::nullopt),
                 std::runtime_error);

    const auto other = craftedArchive(m_root / "ok.zip", {"appdata/catalogue.db"}, manifest.encode());
    BackupManifest confirmed = manifest;
    confirmed.machineName = "someone else";
    // The manifest the user confirmed differs from the archived one in the machine name alone. The
    // next line opens the same archive with the matching manifest, which shows that the difference
    // caused the refusal.
    EXPECT_THROW(openArchiveForRestore(other, std::nullopt, confirmed), BackupPayloadError);
    EXPECT_NO_THROW(openArchiveForRestore(other, std::nullopt, manifest));
}


// Appends the lowest byte first: 0x0102 in 2 bytes becomes 02 01. Bits above the requested width
// are dropped, and bytes must not exceed 8, since a shift by 64 or more is undefined.
void putLittleEndian(std::string& out, uint64_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

// Compresses in a single call, in the bare form a ZIP entry holds.
std::string rawDeflate(const std::string& data)
{
    z_stream stream{};
    // The negative window size leaves out zlib's own header and trailer, which a ZIP reader would
    // take for broken data.
    deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
    // deflateBound depends on the settings made by deflateInit2, so it comes after it. A buffer of
    // that size lets one deflate call with Z_FINISH complete the stream.
    std::string out(deflateBound(&stream, data.size()), '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    stream.avail_in = static_cast<uInt>(data.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    deflate(&stream, Z_FINISH);
    // Cuts the buffer from its upper bound to the bytes really produced; the count is read before
    // deflateEnd ends the stream.
    out.resize(stream.total_out);
    deflateEnd(&stream);
    return out;
}

// A ZIP written byte by byte: a stored "manifest.json" and a deflated payload entry whose ZIP64
// fields declare `declaredSize`, whatever its data holds.
std::filesystem::path archiveDeclaring(const std::filesystem::path& file, const std::string& manifest,
                                       const std::string& name, uint64_t declaredSize, const std::string& data)
{
    struct Item {
        std::string name;
        uint16_t method;
        std::string stored;
        // What the headers claim for the unpacked size. For the payload it may differ from the
        // real data, while the checksum is still that of the real data.
        uint64_t size;
        uint32_t crc;
    };
    const auto crcOf = [](const std::string& bytes) {
        return static_cast<uint32_t>(::crc32(0, reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(bytes.size())));
    };
    const Item items[] = {{"manifest.json", 0, manifest, manifest.size(), crcOf(manifest)},
                          {name, 8, rawDeflate(data), declaredSize, crcOf(data)}};
    std::string zip;
    std::string central;
    for (const Item& item : items) {
        // Where this entry's local header begins, taken before anything is appended; the central
        // directory has to point at exactly this byte.
        const auto offset = zip.size();
        // The ZIP64 extra field: an identifier, a length of 16, then two 8-byte numbers, the
        // unpacked size followed by the stored size. The order is fixed by the format. Only the
        // first number can be false; the stored size is true, so a reader still finds the next
        // entry.
        std::string extra;
        putLittleEndian(extra, 0x0001, 2);
        putLittleEndian(extra, 16, 2);
        putLittleEndian(extra, item.size, 8);
        putLittleEndian(extra, item.stored.size(), 8);
        putLittleEndian(zip, 0x04034b50, 4);
        // The cast gives the braced list one type; with a uint16_t among the ints the loop could
        // not deduce it.
        for (const uint64_t field : {45, 0, static_cast<int>(item.method), 0, 0x21})
            putLittleEndian(zip, field, 2);
        putLittleEndian(zip, item.crc, 4);
        // All bits set in both 32-bit sizes tells a reader to take them from the ZIP64 extra
        // field, which is how a declared size of 2^50 fits in.
        putLittleEndian(zip, 0xFFFFFFFF, 4);
        putLittleEndian(zip, 0xFFFFFFFF, 4);
        putLittleEndian(zip, item.name.size(), 2);
        putLittleEndian(zip, extra.size(), 2);
        zip += item.name + extra + item.stored;
        // The central directory repeats the same checksum, sizes and extra field, so the two
        // records of an entry agree and the false size is not given away by a mismatch between
        // them.
        putLittleEndian(central, 0x02014b50, 4);
        for (const uint64_t field : {(3 << 8) | 45, 45, 0, static_cast<int>(item.method), 0, 0x21})
            putLittleEndian(central, field, 2);
        putLittleEndian(central, item.crc, 4);
        putLittleEndian(central, 0xFFFFFFFF, 4);
        putLittleEndian(central, 0xFFFFFFFF, 4);
        putLittleEndian(central, item.name.size(), 2);
        putLittleEndian(central, extra.size(), 2);
        for (int i = 0; i < 3; ++i)
            putLittleEndian(central, 0, 2);  // comment, disk, internal attributes
        // The upper 16 bits hold the Unix file mode, here a regular file readable by all, and the
        // 3 in the high byte of the first field above marks them as Unix attributes.
        putLittleEndian(central, uint64_t{0100644} << 16, 4);
        putLittleEndian(central, offset, 4);
        central += item.name + extra;
    }
    // Taken before the directory is appended, since the closing record has to give its starting
    // point.
    const auto centralOffset = zip.size();
    zip += central;
    putLittleEndian(zip, 0x06054b50, 4);
    putLittleEndian(zip, 0, 2);
    putLittleEndian(zip, 0, 2);
    // The number of entries, for this disk and in total. It is written out as 2 and must change if
    // items grows.
    putLittleEndian(zip, 2, 2);
    putLittleEndian(zip, 2, 2);
    putLittleEndian(zip, central.size(), 4);
    putLittleEndian(zip, centralOffset, 4);
    putLittleEndian(zip, 0, 2);
    writeText(file, zip);
    return file;
}

// A small archive that declares a payload larger than any free space is refused before a byte
// is written; one whose entry inflates past what it declares is stopped at the declared size.
TEST_F(BackupRoundTrip, UnpackingHoldsEntriesToTheirDeclaredSizesAndTheFreeSpace)
{
    BackupManifest manifest{.createdAt = "2026-01-31T09:05:00Z", .appVersion = "0 (0)", .machineName = "m"};
    const std::filesystem::path staging = m_root / "staging";
    // Declares 2^50 bytes, over a million gigabytes, while the compressed data behind it is tiny.
    // The refusal has to come from the declared size, before the staging folder is made.
    const auto huge = archiveDeclaring(m_root / "huge.zip", manifest.encode(), "appdata/catalogue.db", uint64_t{1} << 50,
                                       std::string(4096, '\0'));
    const UnzipOutcome refused = unpackBackupForRestore(huge, std::nullopt, manifest, staging, {});
    ASSERT_TRUE(refused.errorMessage);
    EXPECT_TRUE(refused.errorMessage->starts_with("Unpacking the backup needs ")) << *refused.errorMessage;
    EXPECT_NE(refused.errorMessage->find("Nothing was unpacked."), std::string::npos);
    EXPECT_EQ(refused.extractedCount, 0);
    EXPECT_FALSE(std::filesystem::exists(staging));

    // Declares 1000 bytes but inflates to 2,000,000. The free-space check has nothing against 1000
    // bytes, so this is caught during the writing, and the partly filled staging folder has to be
    // removed again.
    const auto inflating = archiveDeclaring(m_root / "inflating.zip", manifest.encode(), "appdata/catalogue.db", 1000,
                                            std::string(2'000'000, 'x'));
    const UnzipOutcome stopped = unpackBackupForRestore(inflating, std::nullopt, manifest, staging, {});
    ASSERT_TRUE(stopped.errorMessage);
    EXPECT_NE(stopped.errorMessage->find("\"appdata/catalogue.db\" holds more than the 1000 bytes it declares."),
              std::string::npos)
        << *stopped.errorMessage;
    EXPECT_FALSE(std::filesystem::exists(staging));

    // The control case: built by the same helper with a true size of 5000, it unpacks. The two
    // refusals above are therefore due to the sizes and not to how the archive is put together.
    const auto honest = archiveDeclaring(m_root / "honest.zip", manifest.encode(), "appdata/catalogue.db", 5000,
                                         std::string(5000, 'c'));
    const UnzipOutcome unpacked = unpackBackupForRestore(honest, std::nullopt, manifest, staging, {});
    ASSERT_FALSE(unpacked.errorMessage) << *unpacked.errorMessage;
    EXPECT_EQ(readText(staging / "appdata/catalogue.db"), std::string(5000, 'c'));
}

// Every file under `folder`, as paths relative to it.
std::set<std::string> filesBelow(const std::filesystem::path& folder)
{
    std::set<std::string> files;
    for (const auto& item : std::filesystem::recursive_directory_iterator(folder))
        if (item.is_regular_file())
            files.insert(std::filesystem::relative(item.path(), folder).string());
    return files;
}

// A merge reads the catalogue, the vector store and the preferences file: the backup's other
// entries are neither written nor counted against the free space, and are named; a full
// restore's unpack still writes them all.
TEST_F(BackupRoundTrip, AMergeUnpacksOnlyWhatTheMergeReadsAndNamesTheRest)
{
    // Added before write() so they enter the archive. The two logs belong to files the merge
    // reads; logs/catalogue.db shares only its file name with the catalogue, which shows that
    // entries are chosen by their full path.
    writeText(m_locations.appData / "catalogue.db.wal", "catalogue log");
    writeText(m_locations.appData / "vector-store/vectors.duckdb.wal", "vector log");
    writeText(m_locations.appData / "bomb.bin", std::string(3000, 'b'));
    writeText(m_locations.appData / "logs/catalogue.db", "not the catalogue");
    std::filesystem::path archive;
    ASSERT_FALSE(write(BackupMode::withThumbnails, std::nullopt, &archive).errorMessage);
    const std::vector<BackupListEntry> list = listBackups(m_root / "backups");
    ASSERT_EQ(list.size(), 1u);

    const std::filesystem::path merge = m_root / "merge";
    const UnzipOutcome unpacked = unpackBackupForRestore(archive, list[0].archiveIdentity, *list[0].manifest, merge, {},
                                                         RestoreUnpackScope::catalogueMerge);
    ASSERT_FALSE(unpacked.errorMessage) << *unpacked.errorMessage;
    ASSERT_TRUE(unpacked.archiveIdentity);
    EXPECT_EQ(filesBelow(merge), (std::set<std::string>{"appdata/catalogue.db", "appdata/catalogue.db.wal",
                                                         "appdata/vector-store/vectors.duckdb",
                                                         "appdata/vector-store/vectors.duckdb.wal",
                                                         "preferences/preferences.json"}));
    EXPECT_EQ(unpacked.extractedCount, 5);
    // App data now has seven files: four are used and three are named here. The preferences make
    // the fifth extracted file. The two archived thumbnails are not reported as left out.
    EXPECT_EQ(std::set<std::string>(unpacked.entriesLeftOut.begin(), unpacked.entriesLeftOut.end()),
              (std::set<std::string>{"appdata/.hidden", "appdata/bomb.bin", "appdata/logs/catalogue.db"}));

    const std::filesystem::path staging = m_root / "staging";
    const UnzipOutcome whole = unpackBackupForRestore(archive, list[0].archiveIdentity, *list[0].manifest, staging, {});
    ASSERT_FALSE(whole.errorMessage) << *whole.errorMessage;
    EXPECT_TRUE(whole.entriesLeftOut.empty());
    EXPECT_EQ(readText(staging / "appdata/bomb.bin"), std::string(3000, 'b'));

    // An entry it does not use may declare more than any disk holds: it is not the unpack's concern.
    BackupManifest manifest{.createdAt = "2026-01-31T09:05:00Z", .appVersion = "0 (0)", .machineName = "m"};
    const auto huge = archiveDeclaring(m_root / "huge.zip", manifest.encode(), "appdata/bomb.bin", uint64_t{1} << 50,
                                       std::string(4096, '\0'));
    const UnzipOutcome refused = unpackBackupForRestore(huge, std::nullopt, manifest, m_root / "merge-huge", {},
                                                        RestoreUnpackScope::catalogueMerge);
    ASSERT_TRUE(refused.errorMessage);
    // The message is about the missing catalogue and not about disk space, so the 2^50 bytes of
    // the unused entry were not counted. The entry is still named in entriesLeftOut although the
    // unpack failed.
    EXPECT_EQ(*refused.errorMessage, "The backup does not contain a catalog (appdata/catalogue.db is missing).");
    EXPECT_EQ(refused.entriesLeftOut, (std::vector<std::string>{"appdata/bomb.bin"}));
    EXPECT_FALSE(std::filesystem::exists(m_root / "merge-huge"));
}

// Works on given capacities instead of a real disk, so the limits can be tested exactly.
TEST(StagingRoom, TheDeclaredBytesNeedTheirMarginOfFreeSpace)
{
    const std::filesystem::path staging = "/data/Ovelmere-RestoreStaging";
    const auto volume = [](int64_t available) {
        return std::optional<VolumeCapacity>(VolumeCapacity{.total = 1'000'000'000'000, .availableImportant = available});
    };
    struct Case {
        uint64_t declared;
        std::optional<VolumeCapacity> capacity;
        bool refused;
    };
    // For 1,000,000,000 declared bytes, 200,000,000 to spare is enough and 100,000,000 is not.
    // Declaring nothing still needs the headroom. With the largest uint64_t, adding a margin would
    // wrap round to a small number and seem to fit, so that row guards the arithmetic.
    const Case cases[] = {
        {1'000'000'000, volume(1'200'000'000), false},
        {1'000'000'000, volume(1'100'000'000), true},  // fits, but not with its margin
        {0, volume(kStagingHeadroomBytes - 1), true},
        {std::numeric_limits<uint64_t>::max(), volume(std::numeric_limits<int64_t>::max()), true},
        {uint64_t{1} << 50, std::nullopt, false},  // unmeasured: the writes report a full disk
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.declared);
        const auto shortfall = stagingRoomShortfall(c.declared, c.capacity, staging);
        EXPECT_EQ(shortfall.has_value(), c.refused);
        if (shortfall) {
            // The message names the folder that holds staging, "/data", not the staging folder
            // itself.
            EXPECT_NE(shortfall->find("the disk holding \"/data\" has "), std::string::npos) << *shortfall;
        }
    }
}


// A backup's creation time reads in the user's locale, whichever zone its stamp was written in.
TEST(BackupCreatedAt, ReadsInTheLocaleWhateverZoneTheStampNames)
{
    using namespace std::chrono;
    // Remembers the default locale, which is shared by the whole process; it is put back at the
    // end so other tests do not run in German.
    const QLocale before;
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    // The expected text comes from the same formatter, so the test does not depend on the time
    // zone of the machine it runs on.
    const std::string shown = setAsideDateText(system_clock::time_point(seconds(1769850300)));  // 2026-01-31 09:05 UTC
    struct Case {
        const char* stamp;
        std::string expected;
    };
    // 10:05 at +01:00 is 09:05 UTC, the same instant as the first row, and a quarter of a second
    // does not show in the text. A stamp that names no instant comes back unchanged.
    const Case cases[] = {
        {"2026-01-31T09:05:00Z", shown},
        {"2026-01-31T10:05:00+01:00", shown},
        {"2026-01-31T09:05:00.250Z", shown},
        {"2026-01-31T09:05:00", "2026-01-31T09:05:00"},  // no zone: left as written
        {"not a date", "not a date"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(displayCreatedAt(c.stamp), c.expected) << c.stamp;
    // Comparing two results of the same formatting would also pass if both were empty; this makes
    // sure that a month name is really shown.
    EXPECT_NE(shown.find("Jan"), std::string::npos) << shown;  // the German short month
    QLocale::setDefault(before);
}
}  // namespace
}  // namespace ovelmere
