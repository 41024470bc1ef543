/*
 * Runs the bookmark restoration passes over real temporary folders, a preferences file and a fake
 * volume directory, then compares the log lines word for word and looks at what the stores hold
 * afterwards. The fixture puts the stores and the restoration object over one set of preferences,
 * so whatever a test seeds is what the pass reads. Where a folder or card is to move or vanish,
 * its bookmark is minted first, while the folder still exists, and the pass runs last.
 */
#include "app/folders/access/BookmarkRestoration.h"

#include <algorithm>
#include <filesystem>
#include <functional>

#include <gtest/gtest.h>
#include <qcoro/qcorotimer.h>

#include "app/folders/access/FolderAccessGrant.h"
#include "app/infrastructure/testing/ModalAlerts.h"
#include "platform/bookmarks/Bookmark.h"
#include "platform/log/Logger.h"
#include "platform/log/testing/LogLines.h"
#include "platform/prefs/Preferences.h"
#include "platform/testing/TempDir.h"
#include "platform/volumes/testing/FakeVolumeDirectory.h"

using namespace ovelmere;
namespace fs = std::filesystem;

namespace {

// A destination below a removable root whose volume is not mounted.
constexpr const char* kUnpluggedDestination = "/mnt/ovelmere-test-unplugged-volume/Out";

class BookmarkRestorationTest : public ::testing::Test {
protected:
    BookmarkRestorationTest()
        : m_preferences(m_dir / "preferences.json")
        , m_grants(m_preferences, m_volumes)
        , m_copyDestinations(m_preferences)
        , m_restoration(m_preferences, m_grants, m_copyDestinations, m_volumes)
    {
        // QCoro::waitFor spins a Qt event loop, which needs an application object, so one is made
        // before a test body runs.
        ovelmere::testing::ensureApplication();
    }

    // Creates the folder first because fs::canonical throws for a path that does not exist. The
    // canonical spelling matters: paths are dictionary keys and parts of expected log lines here,
    // so a temporary folder reached through a symbolic link would otherwise not match.
    std::string folder(const char* relative)
    {
        fs::create_directories(m_dir / relative);
        return fs::canonical(m_dir / relative).string();
    }

    // Mints against m_volumes, so a test that later moves a card has to mount it there before
    // calling this. The check is EXPECT_TRUE because the ASSERT macros return without a value and
    // cannot be used in a function that answers one.
    std::vector<uint8_t> mint(const std::string& path)
    {
        const platform::MintedBookmark made = platform::mintBookmark(path, m_volumes);
        EXPECT_TRUE(made.ok()) << path;
        return made.data;
    }

    // Runs a pass and answers its standard-output lines. The pass starts inside the capture:
    // a task runs up to its first suspension as soon as it is made.
    std::vector<std::string> linesOf(const std::function<QCoro::Task<void>()>& pass)
    {
        platform::testing::startLogLines("Console");
        QCoro::waitFor(pass());
        const std::string text = platform::testing::takeLogLines();
        std::vector<std::string> lines;
        // A final newline adds no empty line: "a\nb\n" gives "a" at 0 and "b" at 2, then start is
        // 4, the size, and the loop ends. Text without a final newline is kept too, since substr
        // cuts the oversized length at the end of the text.
        for (size_t start = 0; start < text.size();) {
            const size_t end = text.find('\n', start);
            lines.push_back(text.substr(start, end - start));
            start = end == std::string::npos ? text.size() : end + 1;
        }
        return lines;
    }

    // std::get throws if the load answered its other alternative, so a store that could not be
    // read fails the test here and cannot pass for an empty one.
    BookmarkDictionary copyDestinations() { return std::get<BookmarkDictionary>(m_copyDestinations.load()); }

    // The order is binding: members are built from the top down, and each of the later ones is
    // handed references to earlier ones. They go in reverse, so the temporary folder outlives what
    // works inside it.
    ovelmere::testing::TempDir m_dir;
    platform::testing::FakeVolumeDirectory m_volumes;
    platform::Preferences m_preferences;
    FolderAccessGrant m_grants;
    CopyDestinationBookmarkStore m_copyDestinations;
    BookmarkRestoration m_restoration;
};

}  // namespace

// Four entries take four ways through one pass: one resolves in place, one has moved with its
// card, one folder is gone, and one lies on a volume that is not mounted.
TEST_F(BookmarkRestorationTest, CopyDestinationsAreRestoredRekeyedOrKeptButNeverDeleted)
{
    const std::string home = folder("Home/Out");
    const std::string card = folder("CARD/Exports");
    const std::string gone = folder("Home/Gone");
    m_volumes.mount("CARD-UUID", fs::canonical(m_dir / "CARD").string());
    // The last entry is a single byte, not a minted bookmark. Its expected line speaks of the
    // volume and not of a failed resolve, so the mount question is settled before the bytes
    // matter.
    const BookmarkDictionary stored = {{home, mint(home)},
                                       {card, mint(card)},
                                       {gone, mint(gone)},
                                       {kUnpluggedDestination, {'x'}}};
    for (const auto& [path, bookmark] : stored)
        ASSERT_FALSE(m_copyDestinations.remember(path, bookmark));
    // The card returns at another mount point under the same UUID, so Exports can be found again
    // although its stored path no longer exists.
    fs::rename(m_dir / "CARD", m_dir / "CARD1");
    const std::string movedCard = fs::canonical(m_dir / "CARD1").string() + "/Exports";
    m_volumes.mount("CARD-UUID", fs::canonical(m_dir / "CARD1").string());
    fs::remove(gone);

    const std::vector<std::string> lines = linesOf([this] { return m_restoration.restoreCopyDestinationBookmarks(); });

    // The counters overlap: the card counts as both restored and rekeyed, so restored=2 is the
    // card and home, kept=2 is the missing folder and the unplugged volume, and total=4 counts
    // entries, not outcomes.
    const std::vector<std::string> expected = {
        // Entries come in the store's order: "/mnt/..." first, then the folders below the temporary folder.
        std::string("Copy destination volume not mounted — keeping for reconnect: ") + kUnpluggedDestination,
        "Restored copy destination access to: " + card,
        "Re-keyed copy destination bookmark: '" + card + "' -> '" + movedCard + "'",
        "Failed to resolve copy destination bookmark for " + gone + ": Could not find \"" + gone
            + "\": No such file or directory.",
        "Copy destination bookmark kept: " + gone + " — resolve failed with NSPOSIXErrorDomain 2 — keeping the entry",
        "Restored copy destination access to: " + home,
        "copyDestination restore complete: restored=2 reminted=0 rekeyed=1 kept=2 total=4",
    };
    EXPECT_EQ(lines, expected);
    const BookmarkDictionary after = copyDestinations();
    // Still four, because re-keying swaps one key for another.
    EXPECT_EQ(after.size(), 4u);
    EXPECT_EQ(after.at(home), stored.at(home));
    EXPECT_EQ(after.at(gone), stored.at(gone));
    EXPECT_EQ(after.at(kUnpluggedDestination), stored.at(kUnpluggedDestination));
    EXPECT_FALSE(after.contains(card));
    // The entry under the new path resolves as fresh, so the next pass has nothing left to repair
    // for it.
    EXPECT_EQ(platform::resolveBookmark(after.at(movedCard), m_volumes).state, platform::BookmarkState::fresh);
}

TEST_F(BookmarkRestorationTest, AStaleDestinationAtItsOwnPathIsReminted)
{
    const std::string out = folder("Out");
    ASSERT_FALSE(m_copyDestinations.remember(out, mint(out)));
    // Renamed and not deleted, so the old folder keeps its inode and the new one at the same path
    // is certain to be a different folder.
    fs::rename(out, m_dir / "Out-old");
    fs::create_directories(out);

    const std::vector<std::string> lines = linesOf([this] { return m_restoration.restoreCopyDestinationBookmarks(); });
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "Restored copy destination access to: " + out,
                         "Re-minted stale copy destination bookmark: " + out,
                         "copyDestination restore complete: restored=1 reminted=1 rekeyed=0 kept=0 total=1"}));
    // The key stays the same and only the bytes under it are replaced. The one entry therefore
    // counts as both restored and reminted above.
    EXPECT_EQ(platform::resolveBookmark(copyDestinations().at(out), m_volumes).state, platform::BookmarkState::fresh);
}

TEST_F(BookmarkRestorationTest, AnEmptyOrUnreadableDestinationStoreGivesOnlyItsSummary)
{
    EXPECT_EQ(linesOf([this] { return m_restoration.restoreCopyDestinationBookmarks(); }),
              std::vector<std::string>{"copyDestination restore complete: restored=0 reminted=0 rekeyed=0 kept=0 total=0"});

    // A number where a dictionary belongs makes the load fail, which must read differently from
    // the empty store above: the same zeros, but with the reason added.
    m_preferences.set(CopyDestinationBookmarkStore::kKey, 42);
    EXPECT_EQ(linesOf([this] { return m_restoration.restoreCopyDestinationBookmarks(); }),
              std::vector<std::string>{"copyDestination restore complete: restored=0 reminted=0 rekeyed=0 kept=0 "
                                       "total=0 ⚠️ store unreadable — pass skipped (The saved list of copy "
                                       "destinations could not be read.)"});
    // The skipped pass leaves the value it could not read as it was.
    EXPECT_EQ(*m_preferences.value(CopyDestinationBookmarkStore::kKey), 42);
}

// A grant pass skipped for a store it cannot read says so at a level a default run shows.
TEST_F(BookmarkRestorationTest, AnUnreadableGrantStoreIsReportedAsAnError)
{
    m_preferences.set("scannedDirectoryBookmarks", 42);
    std::vector<platform::LogMessage> logged;
    {
        // linesOf yields only text, while this test needs the level, so whole messages are
        // captured. The block ends the capture before the list is searched.
        platform::ScopedLogCapture capture([&](const platform::LogMessage& message) { logged.push_back(message); });
        QCoro::waitFor(m_restoration.restoreFolderBookmarksAtLaunch());
    }
    const auto summary = std::find_if(logged.begin(), logged.end(), [](const platform::LogMessage& message) {
        return message.text.starts_with("Bookmark restoration: examined");
    });
    // Has to be an ASSERT: the lines below dereference the iterator, which is not allowed at the
    // end.
    ASSERT_NE(summary, logged.end());
    EXPECT_NE(summary->text.find("bookmark store unreadable — pass skipped"), std::string::npos) << summary->text;
    EXPECT_EQ(summary->level, platform::LogLevel::error);
}

TEST_F(BookmarkRestorationTest, LaunchMigratesTheLegacyBookmarkThenRunsTheGrantPassOnce)
{
    const std::string pictures = folder("Pictures");
    const std::vector<uint8_t> legacy = mint(pictures);
    // The legacy value is bare bookmark data with no path beside it, so the path it gets as a key
    // has to come from resolving it.
    m_preferences.setData(BookmarkRestoration::kLegacyKey, legacy);

    EXPECT_EQ(linesOf([this] { return m_restoration.restoreFolderBookmarksAtLaunch(); }),
              (std::vector<std::string>{"Migrated old singular bookmark to dictionary: " + pictures,
                                        "Restored security-scoped access to: " + pictures,
                                        "Bookmark restoration: examined 1, activated 1, re-minted 0, pruned 0"}));
    EXPECT_FALSE(m_preferences.hasStoredValue(BookmarkRestoration::kLegacyKey));
    EXPECT_EQ(m_grants.stores().storedBookmarks()->at(pictures), legacy);  // the stored bytes, unchanged

    // The legacy key is gone, so no migration line appears, and the grant is already active in the
    // same m_grants, so the pass examines 0.
    EXPECT_EQ(linesOf([this] { return m_restoration.restoreFolderBookmarksAtLaunch(); }),
              std::vector<std::string>{"Bookmark restoration: examined 0, activated 0, re-minted 0, pruned 0"});
}

TEST_F(BookmarkRestorationTest, ALegacyBookmarkThatCannotBeResolvedStaysForTheNextLaunch)
{
    const std::string gone = folder("Gone");
    const std::vector<uint8_t> legacy = mint(gone);
    fs::remove(gone);
    m_preferences.setData(BookmarkRestoration::kLegacyKey, legacy);

    EXPECT_EQ(linesOf([this] { return m_restoration.restoreFolderBookmarksAtLaunch(); }),
              (std::vector<std::string>{
                  "Failed to migrate old bookmark: Could not find \"" + gone + "\": No such file or directory.",
                  "Legacy singular bookmark kept for retry: resolve failed with NSPOSIXErrorDomain 2 — retrying next "
                  "launch",
                  "Bookmark restoration: examined 0, activated 0, re-minted 0, pruned 0"}));
    // The legacy value is removed only after a successful migration. Here it stays byte for byte,
    // and nothing half-migrated reaches the grant store.
    EXPECT_EQ(m_preferences.dataValue(BookmarkRestoration::kLegacyKey), legacy);
    EXPECT_TRUE(m_grants.stores().storedBookmarks()->empty());
}

TEST_F(BookmarkRestorationTest, MountsReactivateAndUnmountsReleaseTheGrantsOnThatVolume)
{
    const std::string card = folder("CARD");
    const std::string dcim = folder("CARD/DCIM");
    m_volumes.mount("CARD-UUID", card);
    ASSERT_FALSE(m_grants.stores().updateStoredBookmarks({{dcim, mint(dcim)}}, {}));

    m_restoration.volumeDidUnmount(std::nullopt);  // no volume named: nothing happens
    m_restoration.volumeDidMount(card);
    // volumeDidMount gives the test no task to wait for, so it polls. The sleep runs the event
    // loop, which lets the pass go on; blocking the thread would stall it.
    while (m_grants.activatedRoots().empty())
        QCoro::waitFor(QCoro::sleepFor(std::chrono::milliseconds(10)));
    EXPECT_EQ(m_grants.activatedRoots(), std::set<std::string>{dcim});

    platform::testing::startLogLines("Console");
    m_restoration.volumeDidUnmount(card);
    platform::testing::takeLogLines();
    // Checked with no wait in between: access is already released when volumeDidUnmount returns,
    // while the stored grant stays for the next mount.
    EXPECT_TRUE(m_grants.activatedRoots().empty());
    EXPECT_EQ(m_grants.stores().storedBookmarks()->size(), 1u);
}
