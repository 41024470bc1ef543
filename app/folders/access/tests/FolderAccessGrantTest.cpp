/*
 * Takes stored folder grants through whole restore passes over real temporary folders and checks
 * what becomes of each bookmark: activated, re-minted, re-keyed, kept for retry, shelved or
 * brought back from the shelf. Grants, strikes and the shelf live in the preferences, so a new
 * grant object over the same file stands for a new launch. Clock and volumes can be handed in,
 * which lets a test move time or unplug a card without waiting. The later tests turn to timing:
 * requests that arrive during a running sequence, retry delays, and background reconnects stuck on
 * silent volumes.
 */
#include "app/folders/access/FolderAccessGrant.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <set>

#include <gtest/gtest.h>

#include "app/infrastructure/queues/BlockingFileQueues.h"
#include "app/infrastructure/testing/ModalAlerts.h"
#include "app/infrastructure/testing/PoolHold.h"
#include "app/infrastructure/testing/WaitUntil.h"
#include "platform/bookmarks/Bookmark.h"
#include "platform/log/Logger.h"
#include "platform/prefs/Preferences.h"
#include "platform/testing/TempDir.h"
#include "platform/volumes/testing/FakeVolumeDirectory.h"

using namespace ovelmere;
namespace fs = std::filesystem;

namespace {

// Throws if the path does not exist, so call it after the folder is created and before it is
// removed or renamed.
std::string real(const fs::path& path)
{
    return fs::canonical(path).string();
}

// The volume directory passed here should be the one the grant object under test uses, or the
// volume recorded at minting may not be found again. A failed mint marks the test as failed but
// does not stop it.
std::vector<uint8_t> mint(const std::string& path, const platform::VolumeDirectory& volumes)
{
    const platform::MintedBookmark made = platform::mintBookmark(path, volumes);
    EXPECT_TRUE(made.ok()) << path;
    return made.data;
}

}  // namespace

// One entry for each fate: Pictures is untouched, Replaced is a new folder at the old path, DCIM
// moves with its card, and Gone is missing.
TEST(FolderAccessGrant, LaunchPassActivatesRemintsAndKeepsWhatItCannotUse)
{
    ovelmere::testing::ensureApplication();
    ovelmere::testing::TempDir dir;
    for (const char* folder : {"Home/Pictures", "Home/Replaced", "CARD/DCIM", "Home/Gone"})
        fs::create_directories(dir / folder);
    platform::testing::FakeVolumeDirectory volumes;
    volumes.mount("CARD-UUID", real(dir / "CARD"));
    const std::string pictures = real(dir / "Home/Pictures");
    const std::string replaced = real(dir / "Home/Replaced");
    const std::string dcim = real(dir / "CARD/DCIM");
    const std::string gone = real(dir / "Home/Gone");
    // Minted while the four folders exist and the card is mounted; the changes below then make
    // three of the four bookmarks out of date.
    const BookmarkDictionary stored = {{pictures, mint(pictures, volumes)},
                                       {replaced, mint(replaced, volumes)},
                                       {dcim, mint(dcim, volumes)},
                                       {gone, mint(gone, volumes)}};

    // The old folder is kept under another name, so the new one cannot be given its inode and is
    // sure to differ from the folder the bookmark was minted for.
    fs::rename(replaced, dir / "Home/Replaced-old");
    fs::create_directories(replaced);
    fs::rename(dir / "CARD", dir / "CARD1");  // the card comes back elsewhere
    volumes.mount("CARD-UUID", real(dir / "CARD1"));
    fs::remove(gone);

    platform::Preferences preferences(dir / "preferences.json");
    FolderAccessGrant grants(preferences, volumes);
    ASSERT_FALSE(grants.stores().updateStoredBookmarks(stored, {}));
    // The task yields an optional that is empty when the request was folded into a running
    // sequence. Nothing else runs here, so it can be dereferenced.
    const ReactivationSummary summary = *QCoro::waitFor(grants.restoreStoredGrants(ReactivationScope::launch()));

    const std::string movedDcim = real(dir / "CARD1/DCIM");
    EXPECT_EQ(summary.examined, 4);
    // The two are Replaced, renewed under its old key, and DCIM, renewed under its new path. Gone
    // is examined but neither re-minted nor pruned, which leaves three active roots.
    EXPECT_EQ(summary.reminted, 2);
    EXPECT_EQ(summary.pruned, 0);
    EXPECT_FALSE(summary.storeUnreadable);
    EXPECT_EQ(grants.activatedRoots(), (std::set<std::string>{pictures, replaced, movedDcim}));
    const BookmarkDictionary after = *grants.stores().storedBookmarks();
    EXPECT_EQ(after.at(pictures), stored.at(pictures));
    EXPECT_EQ(after.at(gone), stored.at(gone));  // kept for a later launch
    EXPECT_FALSE(after.contains(dcim));          // re-keyed under the card's new place
    EXPECT_EQ(platform::resolveBookmark(after.at(movedDcim), volumes).state, platform::BookmarkState::fresh);
    EXPECT_EQ(platform::resolveBookmark(after.at(replaced), volumes).state, platform::BookmarkState::fresh);

    // The same object still holds its three active roots, so of the four stored entries three are
    // skipped and one is examined.
    const ReactivationSummary second = *QCoro::waitFor(grants.restoreStoredGrants(ReactivationScope::launch()));
    EXPECT_EQ(second.examined, 1);  // only the missing folder is tried again
    EXPECT_EQ(second.alreadyActive, 3);
    EXPECT_TRUE(second.activatedRoots.empty());
}

TEST(FolderAccessGrant, VolumePassesTouchOnlyThatVolume)
{
    ovelmere::testing::ensureApplication();
    ovelmere::testing::TempDir dir;
    fs::create_directories(dir / "CARD/DCIM");
    fs::create_directories(dir / "Home/Pictures");
    const std::string card = real(dir / "CARD");
    const std::string dcim = card + "/DCIM";
    const std::string pictures = real(dir / "Home/Pictures");
    platform::Preferences preferences(dir / "preferences.json");
    // No volume directory is given, and the bookmarks below are minted against the system one.
    // CARD is a plain folder on the same disk as Home, so only the path can tell the two grants
    // apart.
    FolderAccessGrant grants(preferences);
    ASSERT_FALSE(grants.stores().updateStoredBookmarks({{dcim, mint(dcim, platform::systemVolumeDirectory())},
                                                        {pictures, mint(pictures, platform::systemVolumeDirectory())}},
                                                       {}));

    const ReactivationSummary mounted = QCoro::waitFor(grants.reactivateGrants(card));
    EXPECT_EQ(mounted.examined, 1);
    EXPECT_EQ(grants.activatedRoots(), std::set<std::string>{dcim});

    // The trailing slash is dropped on registering, as the set below shows. This root lies outside
    // the card, so the release has something it must leave alone.
    grants.registerActivatedRoot(pictures + "/");
    EXPECT_EQ(grants.releaseGrants(card), 1u);
    EXPECT_EQ(grants.activatedRoots(), std::set<std::string>{pictures});
    EXPECT_EQ(grants.stores().storedBookmarks()->size(), 2u);  // releasing forgets access, never the grant
}

TEST(FolderAccessGrant, AnUnreadableStoreIsNeitherPassedNorOverwritten)
{
    ovelmere::testing::ensureApplication();
    ovelmere::testing::TempDir dir;
    platform::Preferences preferences(dir / "preferences.json");
    // A string where a dictionary of bookmarks belongs, so the store cannot be decoded.
    preferences.set(FolderAccessGrant::kStoreKey, "damaged");
    FolderAccessGrant grants(preferences);

    // The update is refused with the error text. Writing the new entry would replace the damaged
    // value and lose whatever could still be recovered from it.
    EXPECT_EQ(grants.stores().updateStoredBookmarks({{"/a", {1}}}, {}),
              std::optional<std::string>(FolderAccessGrant::kUndecodableStore));
    const ReactivationSummary summary = *QCoro::waitFor(grants.restoreStoredGrants(ReactivationScope::launch()));
    // The flag is what sets this apart from an empty store, which would also examine 0.
    EXPECT_TRUE(summary.storeUnreadable);
    EXPECT_EQ(summary.examined, 0);
    EXPECT_EQ(*preferences.value(FolderAccessGrant::kStoreKey), "damaged");
}

// Pruning needs both at least three strikes and a day since the first one. The clock runs 1000 h,
// 1001 h, 1002 h and then 1032 h, so the strikes are reached long before the day is.
TEST(FolderAccessGrant, AMissingFolderIsShelvedOnlyFromTheThirdStrikeADayAfterTheFirst)
{
    ovelmere::testing::ensureApplication();
    ovelmere::testing::TempDir dir;
    fs::create_directories(dir / "media/CARD/DCIM");
    const std::string media = real(dir / "media");
    const std::string dcim = media + "/CARD/DCIM";
    platform::testing::FakeVolumeDirectory volumes;
    volumes.mount("CARD-UUID", media + "/CARD");
    const std::vector<uint8_t> bookmark = mint(dcim, volumes);
    // Only DCIM goes; CARD stays mounted. The folder is thus missing from a volume that is
    // present, which is what counts as a strike.
    fs::remove(dcim);
    platform::Preferences preferences(dir / "preferences.json");
    ASSERT_FALSE(FolderAccessStores(preferences).updateStoredBookmarks({{dcim, bookmark}}, {}));

    // A clock moved by hand. The lambda below holds it by reference, so each addition to now is
    // seen by the next launch.
    auto now = std::chrono::system_clock::time_point(std::chrono::hours(1000));
    // Builds a new grant object on each call, as a program start would, so strikes can carry over
    // only through the preferences.
    const auto launch = [&] {
        FolderAccessGrant grants(preferences, {.volumes = &volumes, .removableRoots = {media}}, [&] { return now; });
        return *QCoro::waitFor(grants.restoreStoredGrants(ReactivationScope::launch()));
    };
    // Throws when the folder has no recorded strike, so it can be asked only between the first
    // failure and the prune.
    const auto strikes = [&] { return FolderAccessStores(preferences).bookmarkFailureCounts()->at(dcim); };

    EXPECT_EQ(launch().keptForRetry, 1);
    EXPECT_EQ(strikes(), 1);
    now += std::chrono::hours(1);
    launch();
    now += std::chrono::hours(1);
    const ReactivationSummary third = launch();  // three strikes, but within one day
    // The third strike comes at 1002 h, two hours after the first, so the count is high enough but
    // the day has not passed.
    EXPECT_EQ(third.pruned, 0);
    EXPECT_EQ(strikes(), 3);

    // An unplugged drive is no strike, whatever the clock says.
    now += std::chrono::hours(30);
    volumes.unmount("CARD-UUID");
    // The missing volume explains the missing folder, so the entry is neither struck nor queued
    // for retry, and the count stays at 3.
    const ReactivationSummary unplugged = launch();
    EXPECT_EQ(unplugged.pruned, 0);
    EXPECT_EQ(unplugged.keptForRetry, 0);
    EXPECT_EQ(strikes(), 3);

    volumes.mount("CARD-UUID", media + "/CARD");
    // With the card back and DCIM still missing this is the fourth strike, 32 hours after the
    // first. Both conditions now hold, and the grant moves to the shelf.
    const ReactivationSummary fourth = launch();
    EXPECT_EQ(fourth.pruned, 1);
    // One stores object serves to the end of the test: it reads the preferences on each call, so
    // it also shows what the later launch writes.
    FolderAccessStores stores(preferences);
    EXPECT_TRUE(stores.storedBookmarks()->empty());
    EXPECT_TRUE(stores.bookmarkFailureCounts()->empty());
    const auto shelf = stores.backupShelf();
    // An ASSERT, because front() on an empty shelf would be undefined.
    ASSERT_EQ(shelf->size(), 1u);
    EXPECT_EQ(shelf->front().path, dcim);
    // The failure that led to the prune is included: three strikes before it and the fourth at it.
    EXPECT_EQ(shelf->front().failureCount, 4);

    // The folder comes back: the next launch restores it from the shelf.
    fs::create_directories(dcim);
    const ReactivationSummary back = launch();
    EXPECT_EQ(back.restoredFromBackup, 1);
    EXPECT_EQ(back.activatedRoots, std::vector<std::string>{dcim});
    EXPECT_TRUE(stores.storedBookmarks()->contains(dcim));
    // The grant is moved, not copied: once it is stored again its place on the shelf is cleared.
    EXPECT_TRUE(stores.backupShelf()->empty());
}

// A prune is only allowed when the grant can be put on the shelf, since otherwise its bookmark
// would be lost for good.
TEST(FolderAccessGrant, AnUnreadableShelfWithholdsThePrune)
{
    ovelmere::testing::ensureApplication();
    ovelmere::testing::TempDir dir;
    fs::create_directories(dir / "Gone");
    const std::string gone = real(dir / "Gone");
    const std::vector<uint8_t> bookmark = mint(gone, platform::systemVolumeDirectory());
    fs::remove(gone);
    platform::Preferences preferences(dir / "preferences.json");
    FolderAccessStores stores(preferences);
    ASSERT_FALSE(stores.updateStoredBookmarks({{gone, bookmark}}, {}));
    // Five strikes, with the first at the clock's epoch, are past both limits, so the damaged
    // shelf is the only thing left that can hold the prune back.
    stores.saveBookmarkFailureCounts({{gone, 5}});
    stores.saveBookmarkFirstFailureDates({{gone, std::chrono::system_clock::time_point{}}});
    preferences.set(FolderAccessStores::kBackupsKey, "damaged");

    FolderAccessGrant grants(preferences);
    const ReactivationSummary summary = *QCoro::waitFor(grants.restoreStoredGrants(ReactivationScope::launch()));
    // A withheld prune is counted apart from a prune: the grant stays stored and is queued for
    // another try, and the damaged shelf is not overwritten.
    EXPECT_EQ(summary.withheldPrunes, 1);
    EXPECT_EQ(summary.pruned, 0);
    EXPECT_TRUE(stores.storedBookmarks()->contains(gone));
    EXPECT_TRUE(grants.keysKeptForRetry().contains(gone));
    EXPECT_EQ(*preferences.value(FolderAccessStores::kBackupsKey), "damaged");
}

TEST(FolderAccessGrant, RequestsDuringASequenceFoldIntoOneFollowUpPass)
{
    ovelmere::testing::ensureApplication();
    ovelmere::testing::TempDir dir;
    for (const char* folder : {"A/one", "B/two"})
        fs::create_directories(dir / folder);
    const std::string a = real(dir / "A");
    const std::string b = real(dir / "B");
    platform::Preferences preferences(dir / "preferences.json");
    FolderAccessGrant grants(preferences);
    ASSERT_FALSE(grants.stores().updateStoredBookmarks(
        {{a + "/one", mint(a + "/one", platform::systemVolumeDirectory())},
         {b + "/two", mint(b + "/two", platform::systemVolumeDirectory())}},
        {}));

    std::vector<int64_t> generations;
    QObject::connect(&grants, &FolderAccessGrant::importVolumeMounted,
                     [&](const std::string&, int64_t generation) { generations.push_back(generation); });
    // The first pass's file check waits on the held metadata queue, so that the requests below
    // come while it runs.
    ovelmere::testing::PoolHold hold(blockingMetadataQueue());
    // With even one thread free, the first pass could finish before the requests below arrive, and
    // nothing would be folded.
    ASSERT_TRUE(ovelmere::testing::waitUntil([&] { return hold.holdsEveryThread(); }, 10000));
    // No stored grant lies on this volume, so the first pass examines nothing itself and the 2
    // counted below must come from the follow-up.
    auto first = grants.restoreStoredGrants(ReactivationScope::volumes({"/no-such-volume"}));
    // Already true here, because a task runs up to its first suspension as soon as it is made.
    ASSERT_TRUE(grants.reactivationInFlight());
    auto second = grants.reactivateGrants(a);
    auto third = grants.reactivateGrants(b);
    // A request of a third kind, by key. It names a folder that the request for volume A already
    // covers, so the follow-up still examines 2.
    auto dropped = grants.restoreStoredGrants(ReactivationScope::keys({a + "/one"}));
    // Only now may the first pass go on; the three requests have been made while it was in flight.
    hold.release();
    // The caller that started the sequence receives the result of the follow-up as well.
    const std::optional<ReactivationSummary> merged = QCoro::waitFor(std::move(first));
    ASSERT_TRUE(merged);
    EXPECT_EQ(merged->examined, 2);  // one follow-up pass over both volumes
    EXPECT_EQ(merged->activatedRoots.size(), 2u);
    // reactivateGrants yields a plain summary, so a folded request answers with an empty one,
    // whereas restoreStoredGrants answers with no value.
    EXPECT_EQ(QCoro::waitFor(std::move(second)).examined, 0);  // its caller gets nothing
    EXPECT_FALSE(QCoro::waitFor(std::move(dropped)));
    EXPECT_FALSE(grants.reactivationInFlight());
    EXPECT_FALSE(generations.empty());  // the volume holding them was announced to File Import
    QCoro::waitFor(std::move(third));
}

TEST(FolderAccessGrant, RetriesBackOffAndActivationRetriesWaitFiveSeconds)
{
    struct Case {
        int attempt;
        int seconds;
    };
    // The delay grows up to the fifth attempt and then stays at 1800 s, as attempt 9 shows.
    for (const Case c : {Case{1, 10}, Case{2, 30}, Case{3, 120}, Case{4, 600}, Case{5, 1800}, Case{9, 1800}})
        EXPECT_EQ(FolderAccessGrant::retryDelay(c.attempt).count(), c.seconds) << c.attempt;

    ovelmere::testing::ensureApplication();
    ovelmere::testing::TempDir dir;
    fs::create_directories(dir / "Gone");
    const std::string gone = real(dir / "Gone");
    const std::vector<uint8_t> bookmark = mint(gone, platform::systemVolumeDirectory());
    fs::remove(gone);
    platform::Preferences preferences(dir / "preferences.json");
    auto now = std::chrono::system_clock::time_point(std::chrono::hours(1000));
    // The default volume settings are used; only the clock is replaced, so that the five-second
    // limit can be crossed without waiting.
    FolderAccessGrant grants(preferences, {}, [&] { return now; });
    ASSERT_FALSE(grants.stores().updateStoredBookmarks({{gone, bookmark}}, {}));

    // The folder is missing, so this pass fails and schedules the first retry, 10 s ahead.
    QCoro::waitFor(grants.restoreStoredGrants(ReactivationScope::launch()));
    EXPECT_EQ(grants.scheduledRetryDelay(), std::chrono::seconds(10));
    // Runs the first retry directly instead of waiting for its timer. It fails again, so the next
    // one is set for attempt 2, which is 30 s.
    QCoro::waitFor(grants.runBookmarkRetry(1, false));
    EXPECT_EQ(grants.scheduledRetryDelay(), std::chrono::seconds(30));

    grants.retryAfterActivation();  // within 5 s of the last sequence: nothing runs
    EXPECT_EQ(grants.retryAttemptCount(), 1);
    // Six seconds is just past the limit, so an activation retry may run now.
    now += std::chrono::seconds(6);
    QCoro::waitFor(grants.runBookmarkRetry(0, true));
    EXPECT_EQ(grants.retryAttemptCount(), 1);  // an activation retry does not advance the count
    // The activation retry failed too, yet the delay is still that of attempt 2. Returning to the
    // application often must not push the timed retries further apart.
    EXPECT_EQ(grants.scheduledRetryDelay(), std::chrono::seconds(30));

    fs::create_directories(gone);  // the folder is back: the next retry restores it and resets
    QCoro::waitFor(grants.runBookmarkRetry(2, false));
    // With nothing left to retry, the pending timer is dropped and the count goes back to 0.
    EXPECT_TRUE(grants.keysKeptForRetry().empty());
    EXPECT_FALSE(grants.scheduledRetryDelay());
    EXPECT_EQ(grants.retryAttemptCount(), 0);
}

TEST(FolderAccessGrant, AnnouncementsAreNeverDowngradedAndUnmountsWithdrawThem)
{
    ovelmere::testing::ensureApplication();
    ovelmere::testing::TempDir dir;
    platform::Preferences preferences(dir / "preferences.json");
    FolderAccessGrant grants(preferences);
    // Only a first announcement or a step from false to true raises the generation. CARD gives 1
    // and its later false is ignored; NAS gives 2 with false and 3 with true.
    grants.announceImportRoot("/media/ann/CARD", true);
    grants.announceImportRoot("/media/ann/CARD", false);
    EXPECT_EQ(grants.importRootAnnouncementGeneration(), 1);
    grants.announceImportRoot("/media/ann/NAS", false);
    grants.announceImportRoot("/media/ann/NAS", true);
    EXPECT_EQ(grants.importRootAnnouncementGeneration(), 3);

    // CARD2 begins with the same letters as CARD but is another folder, so matching has to respect
    // whole path components.
    grants.registerActivatedRoot("/media/ann/CARD");
    grants.registerActivatedRoot("/media/ann/CARD/DCIM");
    grants.registerActivatedRoot("/media/ann/CARD2");
    // The two are CARD itself and DCIM below it; the trailing slash makes no difference. The
    // repeated release finds nothing and answers 0.
    EXPECT_EQ(grants.releaseGrants("/media/ann/CARD/"), 2u);
    EXPECT_EQ(grants.releaseGrants("/media/ann/CARD"), 0u);
    EXPECT_EQ(grants.activatedRoots(), std::set<std::string>{"/media/ann/CARD2"});
    grants.announceImportRoot("/media/ann/CARD", true);  // withdrawn, so announced afresh
    EXPECT_EQ(grants.importRootAnnouncementGeneration(), 4);
}

namespace {

// A volume directory whose answers about some volumes wait until the test lets them go, as a share
// whose peer is away holds every look-up of its files.
class HangingVolumeDirectory : public platform::VolumeDirectory {
public:
    // Keeps a reference to the inner directory, which must outlive this object. Only volumes whose
    // UUID is listed are held up.
    HangingVolumeDirectory(const platform::VolumeDirectory& inner, std::set<std::string> hangingUuids)
        : m_inner(inner), m_hangingUuids(std::move(hangingUuids))
    {
    }
    // Set without the mutex, hence the atomic flag. No waiter needs waking, since this can only
    // make later look-ups wait.
    void hang() { m_hanging = true; }
    void release()
    {
        {
            // The flag is cleared under the mutex so that a look-up cannot test it, miss the
            // notification and then sleep on. Every waiter is woken, as several may be held at
            // once.
            std::lock_guard lock(m_mutex);
            m_hanging = false;
        }
        m_released.notify_all();
    }
    // How many look-ups are being held now.
    int held() const
    {
        std::lock_guard lock(m_mutex);
        return m_held;
    }
    std::optional<platform::Volume> volumeContaining(const std::string& path) const override
    {
        return waited(m_inner.volumeContaining(path));
    }
    std::optional<platform::Volume> volumeWithUuid(const std::string& uuid) const override
    {
        return waited(m_inner.volumeWithUuid(uuid));
    }

private:
    // The answer is worked out before the wait, since its UUID decides whether to wait. A path on
    // no volume, or on an unlisted one, passes straight through.
    std::optional<platform::Volume> waited(std::optional<platform::Volume> answer) const
    {
        if (answer && m_hangingUuids.contains(answer->uuid)) {
            std::unique_lock lock(m_mutex);
            ++m_held;
            // The wait gives up the mutex while it sleeps, so further look-ups can join and held()
            // can count them. Before hang() is called the condition is already met and there is no
            // delay.
            m_released.wait(lock, [this] { return !m_hanging; });
            --m_held;
        }
        return answer;
    }

    const platform::VolumeDirectory& m_inner;
    const std::set<std::string> m_hangingUuids;
    // Mutable because the look-ups are const in the interface but still have to lock, count and
    // wait.
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_released;
    mutable int m_held = 0;
    std::atomic<bool> m_hanging = false;
};

}  // namespace

// Six silent shares and one card that answers are reconnected together. The card must get its
// result while the six look-ups are still stuck.
TEST(FolderAccessGrant, BackgroundReconnectsThatHangDoNotHoldEachOtherOrTheRest)
{
    ovelmere::testing::ensureApplication();
    ovelmere::testing::TempDir dir;
    platform::testing::FakeVolumeDirectory inner;
    std::set<std::string> hangingUuids;
    std::vector<std::string> onShares;
    for (const char* name : {"A-Share1", "A-Share2", "A-Share3", "A-Share4", "A-Share5", "A-Share6"}) {
        const std::string share = name;
        fs::create_directories(dir / share / "Photos");
        inner.mount(share + "-UUID", real(dir / share));
        hangingUuids.insert(share + "-UUID");
        onShares.push_back(real(dir / share / "Photos"));
    }
    fs::create_directories(dir / "B-Card/Photos");
    inner.mount("CARD-UUID", real(dir / "B-Card"));
    HangingVolumeDirectory volumes(inner, hangingUuids);
    // Frees the held look-ups however the test ends, also when an ASSERT returns early. Declared
    // after volumes, so it runs while that object still exists.
    struct ReleaseAtEnd {
        HangingVolumeDirectory& volumes;
        ~ReleaseAtEnd() { volumes.release(); }
    } releaseAtEnd{volumes};
    const std::string onCard = real(dir / "B-Card/Photos");
    // Minted before hang() is called, because minting asks the same volume directory and would get
    // stuck on the shares.
    BookmarkDictionary deferred = {{onCard, mint(onCard, volumes)}};
    for (const std::string& onShare : onShares)
        deferred[onShare] = mint(onShare, volumes);
    // The share paths were added in rising order, so comparing the last one with the card covers
    // the other five.
    ASSERT_LT(onShares.back(), onCard);  // the hanging entries come first

    std::mutex linesMutex;
    std::vector<std::string> lines;
    // Messages may come from worker threads, so the list is locked both here and in the search
    // below. The capture is declared after the list and its mutex and therefore ends before they
    // go.
    platform::ScopedLogCapture capture([&](const platform::LogMessage& message) {
        std::lock_guard lock(linesMutex);
        lines.push_back(message.text);
    });
    const auto logged = [&](const std::string& line) {
        std::lock_guard lock(linesMutex);
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    };
    platform::Preferences preferences(dir / "preferences.json");
    FolderAccessGrant grants(preferences, volumes);
    volumes.hang();
    grants.reconnectInBackground(deferred);

    // Every silent share is being resolved at once, and the card behind them still gets its answer.
    // Neither lies on a network mount: each is reported as not reached, and nothing is announced.
    const int shares = static_cast<int>(onShares.size());
    // All six have to be held at the same moment. Were they resolved in turn, or on too few
    // threads, the count would stop short of 6.
    EXPECT_TRUE(ovelmere::testing::waitUntil([&] { return volumes.held() == shares; })) << volumes.held();
    const std::string notReached = "Background reconnect could not reach the network volume for: ";
    EXPECT_TRUE(ovelmere::testing::waitUntil([&] { return logged(notReached + onCard); }));
    // None of the shares has reported yet, which shows that the card's line did not have to wait
    // for them.
    for (const std::string& onShare : onShares)
        EXPECT_FALSE(logged(notReached + onShare)) << onShare;
    volumes.release();
    // Once released, each share reaches its own report, so a long hang delays a reconnect but does
    // not lose it.
    EXPECT_TRUE(ovelmere::testing::waitUntil([&] {
        return std::all_of(onShares.begin(), onShares.end(),
                           [&](const std::string& onShare) { return logged(notReached + onShare); });
    }));
    EXPECT_EQ(grants.importRootAnnouncementGeneration(), 0);
}
