/*
 * Follows the bookmark of an import pick from capture to removal. It is stored under a key made
 * from the pick's ID, probed against the identities taken at capture, and removed by whoever owns
 * it. A pick starts out owned by the open panel; releasePanelOwnership hands it to a job, and only
 * then can the job cleanup list and remove it. Panel releases take effect on a cleanup queue, so
 * the tests call waitForCleanup before they look for the key.
 */
#include "app/folders/access/ImportPickBookmarks.h"

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "app/infrastructure/testing/ModalAlerts.h"
#include "app/scan/picks/FileImportOpenItem.h"
#include "app/scan/picks/FileImportScopedPick.h"
#include "platform/bookmarks/Bookmark.h"
#include "platform/prefs/Preferences.h"
#include "platform/testing/TempDir.h"

using namespace ovelmere;
namespace fs = std::filesystem;
using R = FileImportProbeResult;

namespace {

class ImportPickBookmarksTest : public ::testing::Test {
protected:
    // A pick as a capture makes it: identities from the open item, its bookmark stored.
    FileImportPick capture(const std::string& path)
    {
        auto opened = FileImportOpenItem::open(path);
        // If the item could not be opened, std::get throws here and the test ends, rather than
        // going on with a half-filled pick.
        auto item = std::get<std::unique_ptr<FileImportOpenItem>>(std::move(opened));
        FileImportPick pick{.itemID = QUuid::createUuid(),
                            .path = item->path(),
                            .kind = item->kind(),
                            .volumeIdentity = item->volumeIdentity(),
                            .itemIdentity = item->itemIdentity()};
        // The empty last argument demands that the key does not exist yet, which the fresh ID
        // ensures. As with the folder stores, an empty answer means success.
        EXPECT_FALSE(m_bookmarks.storeImportPickBookmark(platform::mintBookmark(path).data, pick.itemID, std::nullopt));
        return pick;
    }

    ovelmere::testing::TempDir m_dir;
    // Canonical, so that no symbolic link in the temporary folder's own path gets in the way of a
    // capture. It is built from m_dir and has to come after it.
    std::string m_root = fs::canonical(m_dir.path()).string();
    platform::Preferences m_preferences{m_dir / "preferences.json"};
    ImportPickBookmarks m_bookmarks{m_preferences};
};

}  // namespace

TEST_F(ImportPickBookmarksTest, AReplacedFileOrARenamedFolderAsksForANewChoice)
{
    // The unnamed stream is destroyed at the end of the statement, so the file is written and
    // closed before the capture opens it.
    std::ofstream(m_root + "/IMG_1.jpg") << "one";
    fs::create_directories(m_root + "/Trip");
    const FileImportPick file = capture(m_root + "/IMG_1.jpg");
    const FileImportPick folder = capture(m_root + "/Trip");

    const ImportPickProbe ready = m_bookmarks.probeImportPick(file);
    EXPECT_EQ(ready.result, R::ready);
    ASSERT_TRUE(ready.scope);
    EXPECT_TRUE(ready.scope->isStillValid());
    EXPECT_EQ(m_bookmarks.probeImportPick(folder).result, R::ready);

    // The first file is moved aside, not deleted. Both files then exist at once, so the new one
    // under the old name cannot end up with the identity of the first.
    fs::rename(m_root + "/IMG_1.jpg", m_root + "/IMG_1.old");
    std::ofstream(m_root + "/IMG_1.jpg") << "another";
    EXPECT_EQ(m_bookmarks.probeImportPick(file).result, R::needsReselection);
    fs::rename(m_root + "/Trip", m_root + "/Trip 2024");
    // For a renamed folder only "not ready" is required; which refusal it gets is left open.
    EXPECT_NE(m_bookmarks.probeImportPick(folder).result, R::ready);

    FileImportPick unidentified = file;
    unidentified.itemIdentity.reset();
    EXPECT_EQ(m_bookmarks.probeImportPick(unidentified).result, R::needsReselection);
}

// A stored bookmark gone stale whose path still names the chosen item is replaced by a fresh
// one, and the pick is ready.
TEST_F(ImportPickBookmarksTest, AStaleBookmarkThatStillLeadsToTheChosenItemIsRenewed)
{
    const std::string path = m_root + "/IMG_2.jpg";
    std::ofstream(path) << "first";
    // Taken while the first file is still in place, so it goes stale as soon as the second one
    // replaces it.
    const std::vector<uint8_t> old = platform::mintBookmark(path).data;
    // The chosen item is another file put in the first one's place.
    std::ofstream(m_root + "/IMG_2.new") << "second";
    // Written beside the first file and renamed over it, so the two exist together for a moment
    // and have different identities behind one path.
    fs::rename(m_root + "/IMG_2.new", path);
    auto opened = FileImportOpenItem::open(path);
    auto item = std::get<std::unique_ptr<FileImportOpenItem>>(std::move(opened));
    const FileImportPick pick{.itemID = QUuid::createUuid(),
                              .path = item->path(),
                              .kind = item->kind(),
                              .volumeIdentity = item->volumeIdentity(),
                              .itemIdentity = item->itemIdentity()};
    // The pick is already filled in, so the open item is let go and the probe has to find the file
    // without it.
    item.reset();
    // The identities belong to the second file and the bookmark to the first: the right item with
    // an outdated way to reach it.
    ASSERT_FALSE(m_bookmarks.storeImportPickBookmark(old, pick.itemID, std::nullopt));
    // Without this precondition the probe could be ready with nothing to renew, and the test would
    // prove nothing.
    ASSERT_TRUE(platform::resolveBookmark(old).isStale());

    const ImportPickProbe probed = m_bookmarks.probeImportPick(pick);
    EXPECT_EQ(probed.result, R::ready);
    ASSERT_TRUE(probed.scope);
    const std::optional<std::vector<uint8_t>> stored = m_preferences.dataValue(ImportPickBookmarks::keyFor(pick.itemID));
    ASSERT_TRUE(stored);
    EXPECT_NE(*stored, old) << "the stale bookmark is replaced";
    EXPECT_FALSE(platform::resolveBookmark(*stored).isStale());
    // This second probe runs on the renewed bookmark.
    EXPECT_EQ(m_bookmarks.probeImportPick(pick).result, R::ready);
}

TEST_F(ImportPickBookmarksTest, WritesAreCompareAndSwapAndReleasesFollowOwnership)
{
    const QUuid id = QUuid::createUuid();
    const std::string key = ImportPickBookmarks::keyFor(id);
    EXPECT_TRUE(key.starts_with("scannedDirectoryBookmark.fileImportPick."));
    // The ID is written in upper case and without braces. The spelling matters, as the lower-case
    // key planted further down shows.
    EXPECT_EQ(key, "scannedDirectoryBookmark.fileImportPick." + id.toString(QUuid::WithoutBraces).toUpper().toStdString());

    // The last argument is the value expected to be stored now, empty for none. {1} goes in; {2}
    // is refused against "none" and against {9}; {3} is accepted against {1}.
    ASSERT_FALSE(m_bookmarks.storeImportPickBookmark({1}, id, std::nullopt));
    EXPECT_TRUE(m_bookmarks.storeImportPickBookmark({2}, id, std::nullopt));  // the key exists already
    EXPECT_TRUE(m_bookmarks.storeImportPickBookmark({2}, id, std::vector<uint8_t>{9}));
    EXPECT_EQ(m_preferences.dataValue(key), std::vector<uint8_t>{1});
    ASSERT_FALSE(m_bookmarks.storeImportPickBookmark({3}, id, std::vector<uint8_t>{1}));

    // Owned by the open panel: never offered to the cleanup, removed by the release.
    const std::string lower = "scannedDirectoryBookmark.fileImportPick." + QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString();
    // Right prefix and a valid ID, but in lower case, which keyFor never produces. Neither the
    // listing nor any removal below touches it.
    m_preferences.setData(lower, {7});
    EXPECT_TRUE(m_bookmarks.storedImportPickIDs().empty());
    // Naming the ID outright does not help: while the panel owns the pick, the cleanup passes it
    // over.
    m_bookmarks.removeImportPickBookmarks({id}, false, {});
    EXPECT_TRUE(m_preferences.hasStoredValue(key));
    m_bookmarks.releaseImportPick(id);
    // The release only queues the removal, so the key may still be there until the queue has run.
    ImportPickBookmarks::waitForCleanup();
    EXPECT_FALSE(m_preferences.hasStoredValue(key));

    // Handed over to a job: the release leaves it, the cleanup takes it.
    const QUuid job = QUuid::createUuid();
    ASSERT_FALSE(m_bookmarks.storeImportPickBookmark({4}, job, std::nullopt));
    m_bookmarks.releasePanelOwnership({FileImportPick{.itemID = job}});
    m_bookmarks.releaseImportPick(job);
    // Waited for although nothing should happen: a wrong removal would have been carried out by
    // now, and the listing below would miss the job.
    ImportPickBookmarks::waitForCleanup();
    EXPECT_EQ(m_bookmarks.storedImportPickIDs(), std::set<QUuid>{job});
    m_bookmarks.removeImportPickBookmarks({job}, false, {});
    EXPECT_TRUE(m_bookmarks.storedImportPickIDs().empty());
    EXPECT_TRUE(m_preferences.hasStoredValue(lower));
}

TEST_F(ImportPickBookmarksTest, ACaptureProvesItsBookmarkLeadsBackToTheChosenItem)
{
    std::ofstream(m_root + "/IMG_1.jpg") << "one";
    fs::create_directories(m_root + "/Trip");
    fs::create_symlink(m_root + "/Trip", m_root + "/Link");
    using F = ImportPickBookmarks::CaptureFailure;

    auto captured = m_bookmarks.capturePickNow(m_root + "/Trip");
    ASSERT_TRUE(std::holds_alternative<FileImportPick>(captured));
    const FileImportPick folder = std::get<FileImportPick>(captured);
    EXPECT_EQ(folder.path, m_root + "/Trip");
    EXPECT_EQ(folder.kind, FileImportPick::Kind::directory);
    ASSERT_TRUE(folder.itemIdentity);
    EXPECT_TRUE(m_preferences.dataValue(ImportPickBookmarks::keyFor(folder.itemID)));
    // The bookmark is stored, as the line before shows, yet not listed, because a captured pick
    // belongs to the panel from the start.
    EXPECT_TRUE(m_bookmarks.storedImportPickIDs().empty());  // still the open panel's
    EXPECT_EQ(m_bookmarks.probeImportPick(folder).result, R::ready);

    struct Case {
        std::string path;
        F failure;
    };
    // A path must be absolute and already in its plain form: "Trip/../IMG_1.jpg" leads to an
    // existing file and still answers changed. Only the plain path with nothing behind it is
    // unavailable.
    const Case cases[] = {
        {m_root + "/Link", F::changed},          // never through a symbolic link
        {m_root + "/Trip/../IMG_1.jpg", F::changed},
        {"relative/IMG_1.jpg", F::changed},
        {m_root + "/missing.jpg", F::unavailable},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const auto failed = m_bookmarks.capturePickNow(c.path);
        ASSERT_TRUE(std::holds_alternative<F>(failed));
        EXPECT_EQ(std::get<F>(failed), c.failure);
    }
}

// The last copy of a captured pick releases it: its bookmark goes while the open panel still owns
// it, stays once a job took it over, and nothing happens once the owner itself is gone.
TEST_F(ImportPickBookmarksTest, DroppingTheLastCopyOfAPickReleasesItWhileThePanelOwnsIt)
{
    std::ofstream(m_root + "/IMG_1.jpg") << "one";
    // Held by a shared_ptr of its own, not taken from the fixture, so that the test can destroy it
    // while a pick is still alive.
    auto owner = std::make_shared<ImportPickBookmarks>(m_preferences);
    const auto captureOne = [&] {
        auto captured = owner->capturePickNow(m_root + "/IMG_1.jpg");
        EXPECT_TRUE(std::holds_alternative<FileImportPick>(captured));
        return std::get<FileImportPick>(std::move(captured));
    };

    // Picks are kept in optionals so that each copy can be dropped at a chosen moment.
    std::optional<FileImportPick> panel = captureOne();
    const std::string panelKey = ImportPickBookmarks::keyFor(panel->itemID);
    std::optional<FileImportPick> copy = *panel;
    panel.reset();
    EXPECT_TRUE(m_preferences.hasStoredValue(panelKey)) << "a copy of the pick is still held";
    copy.reset();
    ImportPickBookmarks::waitForCleanup();
    EXPECT_FALSE(m_preferences.hasStoredValue(panelKey));

    std::optional<FileImportPick> job = captureOne();
    const std::string jobKey = ImportPickBookmarks::keyFor(job->itemID);
    // Ownership has to pass on before the pick is dropped; the other way round, the release would
    // already have taken the bookmark.
    owner->releasePanelOwnership({*job});
    job.reset();
    ImportPickBookmarks::waitForCleanup();
    EXPECT_TRUE(m_preferences.hasStoredValue(jobKey)) << "the job's bookmark is the job's to remove";

    std::optional<FileImportPick> orphan = captureOne();
    const std::string orphanKey = ImportPickBookmarks::keyFor(orphan->itemID);
    // The owner goes first, so the release of the orphaned pick finds nobody to carry it out and
    // the key stays.
    owner.reset();
    orphan.reset();
    ImportPickBookmarks::waitForCleanup();
    EXPECT_TRUE(m_preferences.hasStoredValue(orphanKey)) << "a release after its owner is gone does nothing";
}

// A timed capture answers with its pick when it ends in time; one that ends after its limit runs
// to its end, and its dropped pick takes its stored bookmark with it.
TEST_F(ImportPickBookmarksTest, ACaptureEndingAfterItsTimeLimitIsDroppedWithItsBookmark)
{
    std::ofstream(m_root + "/IMG_1.jpg") << "one";
    const std::string path = m_root + "/IMG_1.jpg";
    auto owner = std::make_shared<ImportPickBookmarks>(m_preferences);
    using F = ImportPickBookmarks::CaptureFailure;
    // Reads the raw keys, because storedImportPickIDs leaves out picks owned by the panel and
    // could not show a bookmark left behind by a late capture.
    const auto pickKeys = [&] {
        std::vector<std::string> keys;
        for (const std::string& key : m_preferences.storedKeys())
            if (key.starts_with(ImportPickBookmarks::kKeyPrefix))
                keys.push_back(key);
        return keys;
    };

    // The capture is held back until the limit has passed; then it runs to its end.
    std::function<void()> heldBack;
    // The last argument decides where the capture runs. This one only puts the work aside, so the
    // limit of 0 ms passes with nothing done and the call answers timedOut.
    const auto late = owner->captureImportPick(path, std::chrono::milliseconds(0),
                                               [&heldBack](std::function<void()> work) { heldBack = std::move(work); });
    ASSERT_TRUE(std::holds_alternative<F>(late));
    EXPECT_EQ(std::get<F>(late), F::timedOut);
    ASSERT_TRUE(heldBack);
    // The capture now runs to its end, but nobody is waiting for its pick, so dropping the pick
    // has to remove the bookmark again.
    heldBack();
    // Clears the function so that nothing it holds can keep the late pick alive while the queue is
    // waited for.
    heldBack = nullptr;
    ImportPickBookmarks::waitForCleanup();
    EXPECT_TRUE(pickKeys().empty()) << "the late capture's bookmark was removed";

    // The limit is again 0 ms, but the work runs inside the call and has finished before any
    // waiting starts: a result that is there counts, however short the limit.
    const auto inTime = owner->captureImportPick(path, std::chrono::milliseconds(0),
                                                 [](std::function<void()> work) { work(); });
    ASSERT_TRUE(std::holds_alternative<FileImportPick>(inTime));
    EXPECT_EQ(pickKeys(), std::vector<std::string>{ImportPickBookmarks::keyFor(std::get<FileImportPick>(inTime).itemID)});

    // On a thread of its own, with a limit no capture of a local file comes near.
    const auto threaded = owner->captureImportPick(path, std::chrono::minutes(1));
    ASSERT_TRUE(std::holds_alternative<FileImportPick>(threaded));
    EXPECT_EQ(std::get<FileImportPick>(threaded).path, path);
    // inTime and threaded are both still held, so both bookmarks remain. One path gives two keys,
    // since each capture has its own ID.
    EXPECT_EQ(pickKeys().size(), 2u);
}

// The job machinery's listing and removal wait on the cleanup queue and resume on the caller's
// thread; panel-owned picks are neither listed nor removed.
TEST_F(ImportPickBookmarksTest, TheJobsListAndRemoveUnusedBookmarksOnTheCleanupQueue)
{
    // These calls are coroutines, and waitFor needs an application's event loop to resume them.
    ovelmere::testing::ensureApplication();
    auto owner = std::make_shared<ImportPickBookmarks>(m_preferences);
    const QUuid job = QUuid::createUuid();
    const QUuid panel = QUuid::createUuid();
    ASSERT_FALSE(owner->storeImportPickBookmark({4}, job, std::nullopt));
    ASSERT_FALSE(owner->storeImportPickBookmark({5}, panel, std::nullopt));
    // Both picks start out owned by the panel; only this one is handed over, which is the sole
    // difference between them.
    owner->releasePanelOwnership({FileImportPick{.itemID = job}});

    EXPECT_EQ(QCoro::waitFor(owner->storedImportBookmarkIDs()), std::set<QUuid>{job});
    bool retried = false;
    // The panel's pick is asked for too, to show that it is passed over without stopping the
    // removal of the other.
    QCoro::waitFor(owner->removeImportBookmarks({job, panel}, [&retried] { retried = true; }));
    EXPECT_FALSE(m_preferences.hasStoredValue(ImportPickBookmarks::keyFor(job)));
    EXPECT_TRUE(m_preferences.hasStoredValue(ImportPickBookmarks::keyFor(panel))) << "still the open panel's";
    EXPECT_FALSE(retried) << "nothing was being written";
    // Empty although the panel's key is still stored: the listing shows only what a job may
    // remove.
    EXPECT_TRUE(QCoro::waitFor(owner->storedImportBookmarkIDs()).empty());
}
