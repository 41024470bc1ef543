/*
 * Follows an unreadable file through the whole memory: failures are noted during a pass, taking
 * the snapshots ends that pass, the snapshots become records, and the catalogue later answers
 * which paths are still known to be unreadable. A file must be unchanged at each of these steps,
 * so the tests alter files between two of them and expect the path to drop out. Only the last test
 * needs a catalogue; the others work on notes and records alone.
 */
#include "app/scan/reading/UnreadableFileMemory.h"

#include <filesystem>

#include <sys/stat.h>
#include <sys/xattr.h>
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <qcoro/qcorotask.h>

#include "app/cloud/CloudFileClass.h"
#include "app/scan/testing/FileImportFixtures.h"
#include "platform/testing/FileText.h"
#include "platform/testing/TempDir.h"

namespace ovelmere {
namespace {

namespace fs = std::filesystem;
using namespace UnreadableFileMemory;

// The identity a read took before it failed, from the file as it is now.
PreReadIdentity identityNow(const std::string& path)
{
    // noteFailure takes a PreReadIdentity while this lookup returns a FailureSnapshot, so the
    // fields are copied across. The path must exist when this is called.
    const std::optional<FailureSnapshot> now = preReadIdentity(path);
    EXPECT_TRUE(now.has_value()) << path;
    return {.volume = now->volume, .fileID = now->fileID, .size = now->size, .modifiedEpoch = now->modifiedEpoch};
}

// Sets the access and modification times to a whole second. ASSERT_EQ needs a function returning
// void, and when it fails it leaves only this function, not the calling test.
void setModified(const std::string& path, int64_t seconds)
{
    const struct timespec times[2] = {{.tv_sec = seconds, .tv_nsec = 0}, {.tv_sec = seconds, .tv_nsec = 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

class UnreadableFileMemoryTest : public testing::FileImportTest {};

TEST_F(UnreadableFileMemoryTest, APathStaysEligibleOnlyWhileEveryFailureSawAnUnchangedFile)
{
    ovelmere::testing::TempDir dir;
    const std::string broken = (dir / "broken.jpg").string();
    const std::string changing = (dir / "changing.jpg").string();
    ovelmere::testing::writeText(broken, "xx");
    ovelmere::testing::writeText(changing, "xx");
    FailureSnapshotNotes notes;

    notes.noteFailure(broken, identityNow(broken));
    notes.noteFailure(broken, identityNow(broken));
    PreReadIdentity before = identityNow(changing);
    // The file holds two bytes, so an identity of size 1 no longer matches what is on disk when
    // the failure is noted, and the path is refused.
    before.size = 1;  // it grew while it was read
    notes.noteFailure(changing, before);
    notes.noteFailure(changing, identityNow(changing));
    EXPECT_TRUE(notes.wasRefused(changing)) << "refused for the rest of the pass, though the later failure saw a stable file";
    // A path that no longer exists contributes no snapshot, which is why the count below is 1.
    notes.noteFailure((dir / "gone.jpg").string(), PreReadIdentity{});
    const Snapshots taken = notes.takeSnapshots();
    EXPECT_EQ(taken.size(), 1u) << "a repeated identical failure is one snapshot";
    ASSERT_TRUE(taken.contains(broken));
    EXPECT_EQ(taken.at(broken), *preReadIdentity(broken));
    EXPECT_FALSE(notes.wasRefused(changing)) << "taking the snapshots ends the pass";

    // A later failure that saw another unchanged file refuses the path; once refused, a path
    // stays refused whatever comes after.
    notes.note(broken, taken.at(broken));
    // The same path with another file ID stands for a file replaced between two failures.
    FailureSnapshot other = taken.at(broken);
    ++other.fileID;
    notes.note(broken, other);
    EXPECT_TRUE(notes.wasRefused(broken)) << "the two failures saw different files";
    // Taking the snapshots returns nothing for the refused path and also clears the refusal, so
    // the next note is judged afresh.
    EXPECT_TRUE(notes.takeSnapshots().empty());
    notes.note(broken, other);
    EXPECT_FALSE(notes.wasRefused(broken)) << "a new pass starts afresh";
    // A failure without a snapshot refuses the path too, and the valid snapshot noted next does
    // not bring it back.
    notes.note(broken, std::nullopt);
    notes.note(broken, other);
    EXPECT_TRUE(notes.wasRefused(broken));
    EXPECT_TRUE(notes.takeSnapshots().empty());
    notes.note(broken, taken.at(broken));
    // Without the reset, the snapshot noted just before would be returned by the next line.
    notes.reset();
    EXPECT_TRUE(notes.takeSnapshots().empty());
}

TEST_F(UnreadableFileMemoryTest, RecordsALocalFileAsUnreadableAZeroByteOneAsDamagedAndNeverAPlaceholder)
{
    ovelmere::testing::TempDir dir;
    const std::string local = (dir / "local.jpg").string();
    const std::string zero = (dir / "zero.jpg").string();
    const std::string placeholder = (dir / "placeholder.jpg").string();
    const std::string edited = (dir / "edited.jpg").string();
    ovelmere::testing::writeText(local, "not a jpeg");
    ovelmere::testing::writeText(zero, "");
    ovelmere::testing::writeText(edited, "not a jpeg either");
    // Bytes that are not on this disk, marked by a provider: what a cloud placeholder looks like
    // here (a sparse file on a local disk without the mark is read, and remembered, as one).
    ovelmere::testing::writeText(placeholder, "");
    // Growing the empty file this way gives it a size of 4096 without writing any data, so it has
    // a length but no content of its own.
    fs::resize_file(placeholder, 4096);
    if (::setxattr(placeholder.c_str(), kProviderPlaceholderAttribute, "1", 1, 0) != 0)
        GTEST_SKIP() << "this file system refuses user attributes";

    FailureSnapshotNotes notes;
    for (const std::string& path : {local, zero, placeholder, edited})
        notes.noteFailure(path, identityNow(path));
    const Snapshots snapshots = notes.takeSnapshots();
    // The notes take all four files, the placeholder included; the sorting out happens in
    // pendingRecords.
    ASSERT_EQ(snapshots.size(), 4u);
    // Edited after the pass ended, before its failures were recorded.
    setModified(edited, 1000);

    // The local path is given twice to show that it yields one record, and "/nowhere" has no
    // snapshot to go with it.
    const std::vector<PendingRecord> records = pendingRecords({local, zero, local, placeholder, edited, "/nowhere"}, snapshots);
    ASSERT_EQ(records.size(), 2u) << "one record a path, none for the placeholder or the edited file";
    // Records follow the order of the paths passed in. The reason depends on the size: 10 bytes
    // give "unreadable", 0 bytes give "damaged_zero_byte".
    EXPECT_EQ(records[0], (PendingRecord{.path = local, .facts = *fileFacts(local), .reason = "unreadable"}));
    EXPECT_EQ(records[1], (PendingRecord{.path = zero, .facts = *fileFacts(zero), .reason = "damaged_zero_byte"}));
    EXPECT_EQ(records[0].facts.size, 10u);
}

TEST_F(UnreadableFileMemoryTest, FileFactsCutTheSecondTowardZeroAndSkipUnreadablePaths)
{
    ovelmere::testing::TempDir dir;
    const std::string before1970 = (dir / "old.jpg").string();
    ovelmere::testing::writeText(before1970, "abc");
    // Nanoseconds count forward from the second, so -2 s plus 0.5 s is -1.5 s. Cutting toward zero
    // gives -1, where rounding down would give -2.
    const struct timespec times[2] = {{.tv_sec = -2, .tv_nsec = 500000000}, {.tv_sec = -2, .tv_nsec = 500000000}};
    ASSERT_EQ(::utimensat(AT_FDCWD, before1970.c_str(), times, 0), 0);  // -1.5 s
    EXPECT_EQ(fileFacts(before1970), (FileFacts{.size = 3, .modifiedEpoch = -1}));
    // The overload for several paths leaves out those it cannot examine, so results must be
    // matched by the path in each pair, not by position.
    const auto facts = fileFacts(std::vector<std::string>{"/nowhere/a.jpg", before1970});
    ASSERT_EQ(facts.size(), 1u);
    EXPECT_EQ(facts[0].first, before1970);
}

TEST_F(UnreadableFileMemoryTest, RemembersInTheCatalogueAndAnswersOnlyUnchangedFilesBelowTheFolder)
{
    ovelmere::testing::IsolatedUserFolders folders;
    // The catalogue has to be open before failures are recorded or asked for; waitFor runs the
    // event loop until the task is done.
    ASSERT_TRUE(QCoro::waitFor(coreapi::initializeCatalogue((folders.root() / "catalogue.db").string())));
    ovelmere::testing::TempDir dir;
    const std::string photos = (dir / "Photos").string();
    const std::string kept = photos + "/kept.jpg";
    const std::string touched = photos + "/touched.jpg";
    // "Photos2" begins with the text "Photos", so a comparison of bare prefixes would wrongly
    // place this file below the Photos folder.
    const std::string sibling = (dir / "Photos2" / "sibling.jpg").string();
    for (const std::string& path : {kept, touched, sibling})
        ovelmere::testing::writeText(path, "broken");
    FailureSnapshotNotes notes;
    for (const std::string& path : {kept, touched, sibling})
        notes.noteFailure(path, identityNow(path));

    EXPECT_EQ(QCoro::waitFor(recordFailures({kept, touched, sibling}, {})), 0u) << "no snapshots: nothing recorded";
    // Four paths are passed, but kept.jpg appears twice, so three are recorded.
    EXPECT_EQ(QCoro::waitFor(recordFailures({kept, touched, sibling, kept}, notes.takeSnapshots())), 3u);
    // The change comes after recording, so the remembered entry no longer fits the file when the
    // folder is asked about.
    setModified(touched, 1000);

    EXPECT_EQ(QCoro::waitFor(rememberedUnreadablePaths(photos)), (std::set<std::string>{kept}))
        << "the touched file drops out; the sibling folder Photos2 is not below Photos";
    EXPECT_EQ(QCoro::waitFor(rememberedUnreadablePaths((dir / "Photos2").string())), (std::set<std::string>{sibling}));
    EXPECT_TRUE(QCoro::waitFor(rememberedUnreadablePaths((dir / "Elsewhere").string())).empty());
}

}  // namespace
}  // namespace ovelmere
