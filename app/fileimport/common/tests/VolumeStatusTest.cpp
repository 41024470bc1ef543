/*
 * Exercises the volume answers against a hand-made mount table and a real preferences file in a
 * temporary folder. The fixture's types() stands in for the system's mounts and counts each
 * measurement, so a test can tell a remembered answer from a measured one. Background results are
 * read after waitForBackground, except where one measurement is blocked on purpose.
 */
#include "app/fileimport/common/VolumeStatus.h"

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "platform/prefs/Preferences.h"
#include "platform/testing/TempDir.h"

namespace ovelmere {
namespace {

class VolumeStatusTest : public ::testing::Test {
protected:
    // A mount table of its own: the root's type, or nothing for a root that is not mounted.
    VolumeStatus::TypeOf types()
    {
        return [this](const std::string& root) -> std::optional<std::string> {
            // Counted before the lookup, so a root that is not mounted counts as measured too.
            ++measured;
            // Measurements can come from pool threads while a test changes the table.
            const std::lock_guard lock(mutex);
            const auto found = table.find(root);
            return found == table.end() ? std::nullopt : std::optional(found->second);
        };
    }
    void mount(const std::string& root, const std::string& type)
    {
        const std::lock_guard lock(mutex);
        table[root] = type;
    }
    std::optional<nlohmann::json> remembered() { return preferences.value(VolumeStatus::kMemoryKey); }

    // Declared before the preferences, whose path is built from it, and destroyed after them.
    testing::TempDir folder;
    platform::Preferences preferences{folder.path() / "preferences.json"};
    std::mutex mutex;
    std::map<std::string, std::string> table;
    std::atomic<int> measured = 0;
};

// The gallery, the browse view and the sources sidebar share one instance over the program's
// preferences, so a run measures a volume once however many of them ask.
TEST_F(VolumeStatusTest, OneInstanceServesEveryCallerOverTheSamePreferences)
{
    std::shared_ptr<VolumeStatus> gallery = VolumeStatus::sharedFor(preferences);
    std::shared_ptr<VolumeStatus> browse = VolumeStatus::sharedFor(preferences);
    EXPECT_EQ(gallery.get(), browse.get());
    platform::Preferences other{folder.path() / "other.json"};
    EXPECT_NE(VolumeStatus::sharedFor(other).get(), gallery.get());
    // A raw pointer does not keep the instance alive; after gallery.reset() only browse does.
    const VolumeStatus* first = gallery.get();
    gallery.reset();
    EXPECT_EQ(VolumeStatus::sharedFor(preferences).get(), first) << "kept while one caller holds it";
    browse.reset();
}

TEST_F(VolumeStatusTest, PathsBelongToTheirRemovableVolumeOrToTheRoot)
{
    // "/mnt/" names no volume below the mount folder, and "/mntX" merely begins with the same
    // letters, so both belong to "/".
    for (const auto& [path, root] : std::vector<std::pair<std::string, std::string>>{
             {"/home/ada/Pictures/a.jpg", "/"},
             {"/mnt/Card/DCIM/a.jpg", "/mnt/Card"},
             {"/mnt/", "/"},
             {"/mntX/a", "/"}}) {
        SCOPED_TRACE(path);
        EXPECT_EQ(VolumeStatus::volumeRoot(path), root);
    }
    EXPECT_TRUE(VolumeStatus::isNonLocalType("nfs4"));
    EXPECT_TRUE(VolumeStatus::isNonLocalType("fuse.sshfs"));
    EXPECT_FALSE(VolumeStatus::isNonLocalType("fuseblk")) << "a local disk driven through FUSE";
    EXPECT_FALSE(VolumeStatus::isNonLocalType("ext4"));
}

TEST_F(VolumeStatusTest, AFirstAnswerIsMeasuredAndRememberedExceptForTheRoot)
{
    mount("/", "ext4");
    mount("/mnt/Share", "cifs");
    mount("/mnt/Card", "vfat");
    std::map<std::string, bool> memo;
    // This instance is gone after the statement, so the next one starts without its answers. The
    // table checked below then shows that writing the card kept the share's entry and that "/" was
    // left out.
    EXPECT_TRUE(VolumeStatus(preferences, types()).isNonLocalVolume("/mnt/Share/a.jpg", memo));
    VolumeStatus status(preferences, types());
    EXPECT_FALSE(status.isNonLocal("/mnt/Card"));
    EXPECT_FALSE(status.isNonLocal("/"));
    EXPECT_EQ(*remembered(), (nlohmann::json{{"/mnt/Card", false}, {"/mnt/Share", true}}));

    // From here no call may measure. The share is answered by the caller's memo, and "/" by this
    // run's answers, since it is not in the preferences.
    const int before = measured;
    EXPECT_TRUE(status.isNonLocalVolume("/mnt/Share/b.jpg", memo)) << "the caller's memo answers";
    EXPECT_FALSE(status.isNonLocal("/"));
    EXPECT_EQ(measured, before);
}

TEST_F(VolumeStatusTest, ARememberedAnswerIsServedAndMeasuredOnceInTheBackground)
{
    // The stored answer contradicts the mounted nfs on purpose, so false can only come from memory
    // and true only from the measurement.
    preferences.set(VolumeStatus::kMemoryKey, nlohmann::json{{"/mnt/Share", false}});
    mount("/mnt/Share", "nfs");
    VolumeStatus status(preferences, types());
    EXPECT_FALSE(status.isNonLocal("/mnt/Share")) << "served from memory at once";
    status.waitForBackground();
    EXPECT_EQ(measured, 1) << "one background measurement per run";
    EXPECT_TRUE(status.isNonLocal("/mnt/Share")) << "the fresh answer wins";
    EXPECT_EQ((*remembered())["/mnt/Share"], true);
}

// A share that hangs while it is measured again leaves the other volumes' re-checks free.
TEST_F(VolumeStatusTest, ASlowVolumesRecheckHoldsUpNoOther)
{
    preferences.set(VolumeStatus::kMemoryKey, nlohmann::json{{"/mnt/Dead", true}, {"/mnt/Card", true}});
    mount("/mnt/Card", "vfat");
    std::mutex gate;
    // Holding the gate keeps the measurement of /mnt/Dead blocked in its pool thread until the
    // test lets go.
    std::unique_lock held(gate);
    VolumeStatus status(preferences, [&gate, inner = types()](const std::string& root) {
        if (root == "/mnt/Dead") {
            const std::lock_guard wait(gate);
        }
        return inner(root);
    });
    // The dead share is asked first, so its measurement is queued ahead of the card's. In a pool
    // with a single thread the card would then have to wait behind it.
    EXPECT_TRUE(status.isNonLocal("/mnt/Dead"));
    EXPECT_TRUE(status.isNonLocal("/mnt/Card")) << "served from memory at once";
    // waitForBackground would also wait for the blocked share, so the test polls the stored table
    // instead, for at most 6000 x 10 ms, about a minute.
    for (int tries = 0; tries < 6000 && (*remembered())["/mnt/Card"] != false; ++tries)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ((*remembered())["/mnt/Card"], false) << "the card was measured while the share hung";
    EXPECT_FALSE(status.isNonLocal("/mnt/Card"));
    // The gate has to open before the wait, which would otherwise never return.
    held.unlock();
    status.waitForBackground();
}

TEST_F(VolumeStatusTest, AnUnmountedRootIsNotRecordedAndForgetMeasuresAgain)
{
    VolumeStatus status(preferences, types());
    // An unknown root answers false but leaves nothing in either memory, so both calls measure and
    // the count reaches 2.
    EXPECT_FALSE(status.isNonLocal("/mnt/Gone"));
    EXPECT_FALSE(status.isNonLocal("/mnt/Gone"));
    EXPECT_EQ(measured, 2) << "nothing stored, so it is measured again";
    EXPECT_FALSE(remembered());

    mount("/mnt/Gone", "ext4");
    EXPECT_FALSE(status.isNonLocal("/mnt/Gone"));
    // The new type goes unnoticed at first, because the answer measured for ext4 is still held for
    // this run.
    mount("/mnt/Gone", "smb3");
    EXPECT_FALSE(status.isNonLocal("/mnt/Gone")) << "this run's answer stands until the mount changes";
    // forget clears this run's answer but not the stored one. The next call therefore still gives
    // false and starts the measurement, and the call after the wait gives true for smb3.
    status.forget("/mnt/Gone");
    EXPECT_FALSE(status.isNonLocal("/mnt/Gone")) << "remembered answer first";
    status.waitForBackground();
    EXPECT_TRUE(status.isNonLocal("/mnt/Gone")) << "then the new volume's own";

    // "yes" is not a boolean, so the table as a whole is ignored when read. The write that follows
    // starts from an empty table, and the odd entry is gone from the result.
    preferences.set(VolumeStatus::kMemoryKey, nlohmann::json{{"/mnt/Odd", "yes"}});
    EXPECT_EQ(status.rememberedType("/mnt/Odd"), std::nullopt);
    status.remember(true, "/mnt/New");
    EXPECT_EQ(*remembered(), (nlohmann::json{{"/mnt/New", true}})) << "a malformed memory is rebuilt";
}

}  // namespace
}  // namespace ovelmere
