/*
 * Lists real temporary folders through ScanDirectoryStream and compares what comes out with what
 * was put in. A stream is opened with a path, a selection and an error slot, then drained by
 * next() or nextEntry() until they return nothing. An empty return has two meanings, the end of
 * the folder or a pause asked for by the closure, and isOpen() tells them apart. The tests also
 * cover failed opens, symbolic links and names that are not UTF-8.
 */
#include "app/savedscan/ScanDirectoryStream.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <vector>

#include <gtest/gtest.h>

#include "platform/log/Logger.h"
#include "platform/testing/TempDir.h"

namespace fs = std::filesystem;
using namespace ovelmere;

namespace {

// Drains the stream, so a caller can check the state at the end of the folder straight afterwards.
// The names are sorted because a directory hands out its entries in no fixed order.
std::vector<std::string> names(ScanDirectoryStream& stream)
{
    std::vector<std::string> found;
    while (const auto path = stream.next())
        found.push_back(fs::path(*path).filename().string());
    std::sort(found.begin(), found.end());
    return found;
}

}  // namespace

TEST(ScanDirectoryStream, ListsEveryEntryOrOnlyWhatMayHoldALibrary)
{
    ovelmere::testing::TempDir folder;
    // With the two directories made below, these six files give the 8 names expected from
    // Selection::all(); the ninth entry has the bad name. "c.lrcat-data" is a file here while
    // "d.lrcat-data" is a directory, and "lrcat" has no dot, which are the near misses for the
    // library selection.
    for (const char* file : {"A.LRCAT", "b.lrcat", "c.lrcat-data", "photo.jpg", "lrcat", ".lrcat"})
        std::ofstream(folder / file) << "x";
    fs::create_directory(folder / "x");
    fs::create_directory(folder / "d.lrcat-data");
    std::ofstream(folder / std::string("bad\xff.jpg")) << "x";

    // Starts at a value that is not 0, so the check below proves that a successful open writes the
    // slot.
    int error = -1;
    auto all = ScanDirectoryStream::open(folder.path().string(), ScanDirectoryStream::Selection::all(), error);
    ASSERT_TRUE(all);
    EXPECT_EQ(error, 0);
    EXPECT_EQ(names(*all).size(), 8u) << "never . or .., never the name that is not UTF-8";
    EXPECT_FALSE(all->isOpen());
    EXPECT_FALSE(all->readError());

    auto libraries = ScanDirectoryStream::open(folder.path().string(),
                                               ScanDirectoryStream::Selection::libraries([] { return false; }), error);
    ASSERT_TRUE(libraries);
    // The plain directory "x" stays because a library may lie inside it. Order is by byte value:
    // '.' sorts before 'A', and 'A' before 'b'.
    EXPECT_EQ(names(*libraries), (std::vector<std::string>{".lrcat", "A.LRCAT", "b.lrcat", "d.lrcat-data", "x"}));

    // A name that is not UTF-8 is left out and said once, escaped; never turned into another name.
    std::vector<std::string> logged;
    // Declared after the vector it writes to, so the capture ends before the vector is destroyed.
    const platform::ScopedLogCapture capture([&](const platform::LogMessage& message) { logged.push_back(message.text); });
    auto again = ScanDirectoryStream::open(folder.path().string(), ScanDirectoryStream::Selection::all(), error);
    for (const std::string& name : names(*again))
        EXPECT_EQ(name.find("bad"), std::string::npos) << name;
    EXPECT_EQ(logged, (std::vector<std::string>{"Left out \"" + folder.path().string() + "/bad\\xFF.jpg\": its name "
                                                "is not valid UTF-8."}));
}

TEST(ScanDirectoryStream, StopsForTheClosureAndReportsOpenErrors)
{
    ovelmere::testing::TempDir folder;
    fs::create_directory(folder / "x");
    bool stop = true;
    int error = 0;
    auto stream = ScanDirectoryStream::open(folder.path().string(),
                                            ScanDirectoryStream::Selection::libraries([&stop] { return stop; }), error);
    ASSERT_TRUE(stream);
    // The folder does hold "x", so this empty result comes from the closure alone. Once stop is
    // false, the same stream goes on and still hands out "x", so the pause loses no entry.
    EXPECT_FALSE(stream->next());
    EXPECT_TRUE(stream->isOpen()) << "the closure pauses without closing";
    stop = false;
    EXPECT_EQ(stream->next(), (folder / "x").string());

    auto empty = ScanDirectoryStream::open((folder / "x").string(), ScanDirectoryStream::Selection::all(), error);
    EXPECT_FALSE(empty->next());
    EXPECT_FALSE(empty->isOpen());
    EXPECT_FALSE(empty->readError());

    EXPECT_FALSE(ScanDirectoryStream::open((folder / "missing").string(), ScanDirectoryStream::Selection::all(), error));
    EXPECT_EQ(error, ENOENT);
    std::ofstream(folder / "file") << "x";
    EXPECT_FALSE(ScanDirectoryStream::open((folder / "file").string(), ScanDirectoryStream::Selection::all(), error));
    EXPECT_EQ(error, ENOTDIR);
}

TEST(ScanDirectoryStream, OptionsForTheWalkerLinksAndNamesThatAreNotUtf8)
{
    ovelmere::testing::TempDir folder;
    fs::create_directory(folder / "real");
    std::ofstream(folder / "real" / std::string("bad\xff.jpg")) << "x";
    // The target is relative, so it resolves against the folder that holds the link.
    fs::create_directory_symlink("real", folder / "link");
    int error = 0;

    EXPECT_TRUE(ScanDirectoryStream::open((folder / "link").string(), ScanDirectoryStream::Selection::all(), error));
    EXPECT_FALSE(ScanDirectoryStream::open((folder / "link").string(), ScanDirectoryStream::Selection::all(), error,
                                           {.followLink = false}));
    // Systems differ in the code they give for opening a link as a directory without following it,
    // so both are accepted.
    EXPECT_TRUE(error == ELOOP || error == ENOTDIR) << error;

    std::vector<std::string> asked;
    auto kept = ScanDirectoryStream::open((folder / "real").string(), ScanDirectoryStream::Selection::all(), error,
                                          {.keepNameNotUtf8 = [&](const std::string& path) {
                                              asked.push_back(path);
                                              return true;
                                          }});
    ASSERT_TRUE(kept);
    // A descriptor is there while the stream is open and becomes -1 once the last entry has been
    // passed.
    EXPECT_GE(kept->descriptor(), 0);
    const auto entry = kept->nextEntry();
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->name, std::string("bad\xff.jpg")) << "handed out as its bytes, never repaired";
    EXPECT_EQ(entry->path, (folder / "real").string() + "/" + entry->name);
    EXPECT_EQ(asked, std::vector<std::string>{entry->path});
    EXPECT_FALSE(kept->nextEntry());
    EXPECT_EQ(kept->descriptor(), -1);

    // Refusing the folder's one entry makes it look empty, as if the option had not been given.
    auto refused = ScanDirectoryStream::open((folder / "real").string(), ScanDirectoryStream::Selection::all(), error,
                                             {.keepNameNotUtf8 = [](const std::string&) { return false; }});
    EXPECT_FALSE(refused->next());
}
