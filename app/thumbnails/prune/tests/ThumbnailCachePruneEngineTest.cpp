/*
 * Runs the prune engine's steps on real files in a temporary folder: live names from catalogued
 * paths, listing, classification by name, sizing, then deletion. The measure helper chains the
 * steps up to sizing; tests then alter the folder or the stop flag before calling deleteOrphans,
 * which is expected to leave a file alone if it no longer matches what was measured. File names
 * are derived from photo paths, so each test can say which photo a file belongs to. Results are
 * checked twice, in the returned counts and on disk.
 */
#include "app/thumbnails/prune/ThumbnailCachePruneEngine.h"

#include <cstring>
#include <fstream>
#include <map>

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "platform/testing/TempDir.h"

using namespace ovelmere;
namespace Engine = ThumbnailCachePruneEngine;
using Reason = ThumbnailCachePrunePolicy::Reason;

namespace {

std::string nameOf(const std::string& path) { return ThumbnailCachePrunePolicy::thumbnailName(path); }

std::string uppercased(std::string name)
{
    // toupper is undefined for negative values other than EOF, so each char passes through
    // unsigned char first. The extension changes too, giving ".PNG".
    for (char& c : name)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return name;
}

// The text's length sets the file's size, 3 bytes by default. The temporary stream closes at the
// end of the statement, so the bytes are written before the next step looks at the file.
void writeFile(const std::filesystem::path& file, const std::string& text = "png")
{
    std::ofstream(file) << text;
}

struct ProgressLog {
    std::vector<int64_t> progress;
    // The callback holds a pointer to this log, so the log must outlive the engine call it is
    // passed to.
    Engine::Progress callback() { return [this](int64_t done) { progress.push_back(done); }; }
};

// Lists, classifies and sizes `folder` against the catalogued paths.
Engine::Sizing measure(const std::filesystem::path& folder, const std::vector<std::string>& paths,
                       Engine::NameClassification* classification = nullptr)
{
    // Nothing raises this flag. That is why both stopped results must be false, and why the
    // optional from liveNames can be dereferenced below: it has no value only after a stop.
    ThumbnailCachePruneStopFlag stop;
    const auto live = Engine::liveNames(paths, stop, {});
    const auto listed = Engine::listing(folder);
    auto [classified, stopped] = Engine::classify(listed.entries, *live, stop, {});
    EXPECT_FALSE(stopped);
    // Only the candidates go on to sizing: names that look like thumbnails but match no live name.
    auto [sizing, sizingStopped] = Engine::size(classified.candidates, folder, stop, {});
    EXPECT_FALSE(sizingStopped);
    if (classification)
        *classification = classified;
    return sizing;
}

}  // namespace

TEST(ThumbnailCachePruneEngine, SortsAFolderIntoLiveOrphansAndItemsLeftAlone)
{
    ovelmere::testing::TempDir folder;
    writeFile(folder / nameOf("/photos/kept.jpg"));
    writeFile(folder / nameOf("/photos/removed.jpg"));
    writeFile(folder / ".DS_Store");
    writeFile(folder / "notes.txt");
    // The directory and the symlink carry valid thumbnail names, so classification by name lets
    // them through and only sizing, which looks at the item itself, can demote them.
    std::filesystem::create_directory(folder / nameOf("/photos/folder.jpg"));
    std::filesystem::create_symlink(folder / nameOf("/photos/kept.jpg"), folder / nameOf("/photos/link.jpg"));

    Engine::NameClassification classification;
    const auto sizing = measure(folder.path(), {"/photos/kept.jpg"}, &classification);
    EXPECT_EQ(classification.live, 1);
    EXPECT_EQ(classification.candidates.size(), 3u);
    // Every entry lands in one group: 1 live, 3 candidates and 2 unrecognised make 6.
    EXPECT_EQ(classification.classified, 6);
    // Folder listings come in no fixed order, so the pairs go into a map before they are compared.
    std::map<std::string, Reason> unrecognised(classification.unrecognised.begin(), classification.unrecognised.end());
    EXPECT_EQ(unrecognised, (std::map<std::string, Reason>{{".DS_Store", Reason::hiddenName},
                                                           {"notes.txt", Reason::unrecognisedName}}));

    ASSERT_EQ(sizing.orphans.size(), 1u);
    EXPECT_EQ(sizing.orphans[0].name, nameOf("/photos/removed.jpg"));
    // The total covers the one orphan only; the demoted directory and link add nothing to it.
    EXPECT_EQ(sizing.totalBytes, sizing.orphans[0].bytes);
    std::map<std::string, Reason> demoted(sizing.demoted.begin(), sizing.demoted.end());
    EXPECT_EQ(demoted, (std::map<std::string, Reason>{{nameOf("/photos/folder.jpg"), Reason::notAFile},
                                                      {nameOf("/photos/link.jpg"), Reason::notAFile}}));

    ThumbnailCachePruneStopFlag stop;
    const auto outcome = Engine::deleteOrphans(sizing.orphans, folder.path(), stop, {});
    EXPECT_EQ(outcome.deleted, 1);
    EXPECT_FALSE(std::filesystem::exists(folder / nameOf("/photos/removed.jpg")));
    EXPECT_TRUE(std::filesystem::exists(folder / nameOf("/photos/kept.jpg")));
    // is_symlink looks at the link itself, where exists would follow it and report on the kept
    // file.
    EXPECT_TRUE(std::filesystem::is_symlink(folder / nameOf("/photos/link.jpg")));
    EXPECT_TRUE(std::filesystem::is_directory(folder / nameOf("/photos/folder.jpg")));
}

// Needs a case-sensitive file system, since the live name and its uppercase copy must be two
// files. Matching against live names has to be exact: if case were ignored, the copy would count
// as live and stay behind.
TEST(ThumbnailCachePruneEngine, AnUppercaseNameIsNeverTheLiveFile)
{
    ovelmere::testing::TempDir folder;
    const std::string live = nameOf("/photos/kept.jpg");
    const std::string shouting = uppercased(live);
    const std::string strayUpper = uppercased(nameOf("/photos/gone.jpg"));
    writeFile(folder / live);
    writeFile(folder / shouting);
    writeFile(folder / strayUpper);

    Engine::NameClassification classification;
    const auto sizing = measure(folder.path(), {"/photos/kept.jpg"}, &classification);
    EXPECT_EQ(classification.live, 1);
    ASSERT_EQ(sizing.orphans.size(), 2u) << "an uppercase copy of a live name is a different file here";

    ThumbnailCachePruneStopFlag stop;
    EXPECT_EQ(Engine::deleteOrphans(sizing.orphans, folder.path(), stop, {}).deleted, 2);
    EXPECT_TRUE(std::filesystem::exists(folder / live));
    EXPECT_FALSE(std::filesystem::exists(folder / shouting));
    EXPECT_FALSE(std::filesystem::exists(folder / strayUpper));
}

// Each of the four files meets a different fate between sizing and deletion: replaced, grown,
// removed, or unchanged but hard-linked.
TEST(ThumbnailCachePruneEngine, DeletesOnlyTheFileThatWasMeasured)
{
    ovelmere::testing::TempDir folder;
    const std::string rewritten = nameOf("/r.jpg");
    const std::string grown = nameOf("/g.jpg");
    const std::string vanished = nameOf("/v.jpg");
    const std::string linked = nameOf("/l.jpg");
    for (const auto& name : {rewritten, grown, vanished, linked})
        writeFile(folder / name, std::string(5000, 'x'));
    // The second link keeps the data alive after the thumbnail name is unlinked. Its own name is
    // not a thumbnail name, so sizing still finds four orphans, not five.
    ASSERT_EQ(::link((folder / linked).c_str(), (folder / "second-name").c_str()), 0);

    const auto sizing = measure(folder.path(), {});
    ASSERT_EQ(sizing.orphans.size(), 4u);

    // The gallery rewrites one through a staging file (a new inode); another grows in place.
    writeFile(folder / "staging", std::string(5000, 'y'));
    // The replacement is 5000 bytes as well, so a comparison of size alone would miss it and
    // delete the new thumbnail.
    std::filesystem::rename(folder / "staging", folder / rewritten);
    std::ofstream(folder / grown, std::ios::app) << "more";
    std::filesystem::remove(folder / vanished);

    ThumbnailCachePruneStopFlag stop;
    const auto outcome = Engine::deleteOrphans(sizing.orphans, folder.path(), stop, {});
    // The four orphans split into 2 changed (replaced and grown), 1 already gone and 1 deleted.
    // Neither of the first two groups counts as a failure.
    EXPECT_EQ(outcome.changedSinceMeasure, 2);
    EXPECT_EQ(outcome.alreadyGone, 1);
    EXPECT_EQ(outcome.deleted, 1);
    EXPECT_EQ(outcome.deletedBytes, 0) << "a name with another hard link frees nothing";
    EXPECT_TRUE(outcome.failures.empty());
    EXPECT_TRUE(std::filesystem::exists(folder / rewritten));
    EXPECT_TRUE(std::filesystem::exists(folder / grown));
    EXPECT_TRUE(std::filesystem::exists(folder / "second-name"));
}

TEST(ThumbnailCachePruneEngine, ReportsWhatItCouldNotDeleteAndWhatItNeverReached)
{
    ovelmere::testing::TempDir folder;
    writeFile(folder / "notes.txt");
    ThumbnailCachePruneStopFlag anyStop;
    // This orphan is made by hand and never went through classification, which shows that
    // deleteOrphans checks the name again itself rather than relying on its caller.
    const auto refused = Engine::deleteOrphans({{.name = "notes.txt"}}, folder.path(), anyStop, {});
    ASSERT_EQ(refused.failures.size(), 1u);
    EXPECT_EQ(refused.failures[0].second, "its name is not a thumbnail name");
    EXPECT_TRUE(std::filesystem::exists(folder / "notes.txt"));
    // Root ignores folder permission bits, so the deletions below would succeed. The name check
    // above has already run by then.
    if (::geteuid() == 0)
        GTEST_SKIP() << "root deletes from a read-only folder";
    writeFile(folder / nameOf("/a.jpg"));
    writeFile(folder / nameOf("/b.jpg"));
    const auto sizing = measure(folder.path(), {});
    ::chmod(folder.path().c_str(), 0500);
    // Mode 0500 still lets the folder be read and searched but refuses unlink, so both thumbnails
    // fail with EACCES. Mode 0700 is put back afterwards so that the folder's contents can be
    // removed again.
    ThumbnailCachePruneStopFlag stop;
    const auto outcome = Engine::deleteOrphans(sizing.orphans, folder.path(), stop, {});
    ::chmod(folder.path().c_str(), 0700);
    EXPECT_EQ(outcome.deleted, 0);
    ASSERT_EQ(outcome.failures.size(), 2u);
    EXPECT_EQ(outcome.failures[0].second, std::strerror(EACCES));
}

TEST(ThumbnailCachePruneEngine, StopsBeforeTheNextItem)
{
    ovelmere::testing::TempDir folder;
    writeFile(folder / nameOf("/a.jpg"));
    writeFile(folder / nameOf("/b.jpg"));
    const auto sizing = measure(folder.path(), {});

    ThumbnailCachePruneStopFlag stop;
    // Raised before the call, so both orphans are counted as not reached and the only progress
    // reported is the initial 0.
    stop.requestStop();
    ProgressLog run;
    const auto outcome = Engine::deleteOrphans(sizing.orphans, folder.path(), stop, run.callback());
    EXPECT_TRUE(outcome.stopped);
    EXPECT_EQ(outcome.notReached, 2);
    EXPECT_EQ(run.progress, std::vector<int64_t>{0});
    EXPECT_TRUE(std::filesystem::exists(folder / nameOf("/a.jpg")));
    // A stopped run gives no set at all, not a partial one: thumbnails missing from a partial set
    // would look like orphans.
    EXPECT_FALSE(Engine::liveNames({"/a.jpg"}, stop, {}).has_value());
    EXPECT_TRUE(Engine::classify({"x"}, {}, stop, {}).second);
}

TEST(ThumbnailCachePruneEngine, EmptyInputsAndAbsentFolders)
{
    ThumbnailCachePruneStopFlag stop;
    ProgressLog live;
    // No paths is a valid input that gives an empty set, unlike a stop, which gives none. It
    // reports no progress, while classify reports a single 0 for empty input.
    EXPECT_TRUE(Engine::liveNames({}, stop, live.callback())->empty());
    EXPECT_TRUE(live.progress.empty());
    ProgressLog classify;
    const auto [classified, stopped] = Engine::classify({}, {}, stop, classify.callback());
    EXPECT_EQ(classified.classified, 0);
    EXPECT_EQ(classify.progress, std::vector<int64_t>{0});

    ovelmere::testing::TempDir folder;
    // An absent folder is reported as missing, apart from a failure, so callers can treat it as an
    // empty cache. A regular file in the folder's place is a failure.
    EXPECT_TRUE(Engine::listing(folder / "never-built").missing);
    writeFile(folder / "a-file");
    const auto listed = Engine::listing(folder / "a-file");
    EXPECT_FALSE(listed.missing);
    EXPECT_TRUE(listed.failed.has_value());
}
