/*
 * Checks that opening content accepts regular files alone and explains each refusal, that reading
 * runs to the end of the file, and that the descriptor has a single owner. The files, links and
 * FIFO are real ones in a temporary folder.
 */
#include "platform/files/ContentFile.h"

#include <gtest/gtest.h>

#include <fstream>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/testing/TempDir.h"

using namespace ovelmere::platform;

TEST(ContentFile, OpensOnlyRegularFilesAndNeverWaitsOnAFifo)
{
    ovelmere::testing::TempDir dir;
    std::ofstream(dir / "photo.jpg") << "jpeg";
    // Nothing ever writes to this FIFO, so an open that waited for a writer would hang the test
    // here.
    ASSERT_EQ(::mkfifo((dir / "pipe.tif").c_str(), 0600), 0);
    std::filesystem::create_symlink(dir / "photo.jpg", dir / "link.jpg");
    std::filesystem::create_symlink(dir / "gone.jpg", dir / "dangling.jpg");
    std::filesystem::create_directory(dir / "folder.jpg");
    // The link names itself, so following it can never end.
    std::filesystem::create_symlink(dir / "loop.jpg", dir / "loop.jpg");

    struct Case { const char* name; bool ok; const char* failure; };
    const Case cases[] = {
        {"photo.jpg", true, ""},
        {"pipe.tif", false, "it is a FIFO, not a regular file"},
        {"link.jpg", false, "it is a symbolic link"},
        {"dangling.jpg", false, "it is a symbolic link"},
        {"loop.jpg", false, "it is a symbolic link that cannot be followed: its links lead round in a loop"},
        {"folder.jpg", false, "it is a directory, not a regular file"},
        {"missing.jpg", false, "No such file or directory"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ContentFile file = ContentFile::open(dir / c.name);
        EXPECT_EQ(file.ok(), c.ok);
        EXPECT_EQ(file.failure(), c.failure);
        // The descriptor is valid exactly when the open succeeded.
        EXPECT_EQ(file.ok(), file.descriptor() >= 0);
    }
    const ContentFile photo = ContentFile::open(dir / "photo.jpg");
    EXPECT_EQ(photo.status().st_size, 4);
    char bytes[4] = {};
    EXPECT_EQ(::pread(photo.descriptor(), bytes, 4, 0), 4);
}

TEST(ContentFile, ReadsTheRestOfItsFile)
{
    ovelmere::testing::TempDir folder;
    std::string bytes(200'000, '\0');
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<char>(i * 7);
    // The factor 7 is odd, so the pattern runs through all 256 byte values before repeating; a
    // lost or doubled chunk shows unless its length is a multiple of 256.
    std::ofstream(folder / "big.bin", std::ios::binary) << bytes;
    ContentFile whole = ContentFile::open(folder / "big.bin");
    ASSERT_TRUE(whole.ok());
    EXPECT_EQ(whole.readRest(), bytes) << "read past the first buffer, to the end";
    EXPECT_EQ(whole.readRest(), std::string()) << "at the end, nothing more";
    std::ofstream(folder / "empty.bin");
    EXPECT_EQ(ContentFile::open(folder / "empty.bin").readRest(), std::string());
    // A file that did not open gives no value at all, unlike an empty file, which gives an empty
    // string.
    EXPECT_FALSE(ContentFile::open(folder / "missing.bin").readRest());
}

TEST(ContentFile, OwnsItsDescriptorAcrossMoves)
{
    ovelmere::testing::TempDir dir;
    std::ofstream(dir / "photo.jpg") << "jpeg";
    ContentFile first = ContentFile::open(dir / "photo.jpg");
    const int descriptor = first.descriptor();
    ContentFile second = std::move(first);
    EXPECT_FALSE(first.ok());
    EXPECT_EQ(second.descriptor(), descriptor);
    second = ContentFile::open(dir / "missing.jpg");
    // The failed open left no new descriptor that could have taken over this number, so -1 shows
    // that the old one was closed.
    EXPECT_EQ(::fcntl(descriptor, F_GETFD), -1);  // closed when replaced
}
