/*
 * Drives the archive writer against real files in a temporary folder, then reads the finished zip
 * back with libzip. One test mixes refused and cancelled adds between good ones and compares the
 * file's length and final entries; the other writes more entries than a 16-bit count can express.
 * Both use the same order: create, add, finish, read back.
 */
#include "app/export/ZipArchiveWriter.h"

#include <cerrno>
#include <fstream>
#include <map>

#include <gtest/gtest.h>

#include "app/export/tests/ZipReadBack.h"
#include "platform/testing/TempDir.h"

using namespace ovelmere;
using ovelmere::testing::TempDir;
namespace fs = std::filesystem;

namespace {

void writeBytes(const fs::path& file, const std::string& bytes)
{
    std::ofstream(file, std::ios::binary) << bytes;
}

// Entry name -> content.
std::map<std::string, std::string> readBack(const fs::path& file)
{
    std::map<std::string, std::string> found;
    // The map returned by the reader lives until the loop ends, so each content can be moved out
    // of it instead of copied.
    for (auto& [name, entry] : ovelmere::testing::readZipEntries(file))
        found[name] = std::move(entry.second);
    return found;
}

}  // namespace

TEST(ZipArchiveWriter, AnEntryThatCannotBeAddedLeavesTheArchiveAsItWas)
{
    TempDir folder;
    std::string large;
    // The numbers 0 to 99999 with their newlines come to 588,890 bytes.
    for (int index = 0; index < 100000; ++index)
        large += std::to_string(index) + "\n";  // many reads, deflated
    writeBytes(folder / "large.txt", large);
    writeBytes(folder / "small.jpg", "jpeg bytes");
    fs::create_directories(folder / "folder.jpg");
    fs::create_symlink(folder / "small.jpg", folder / "link.jpg");
    const fs::path file = folder / "out.zip";
    auto created = ZipArchiveWriter::create(file);
    ASSERT_TRUE(std::holds_alternative<ZipArchiveWriter>(created));
    ZipArchiveWriter& writer = std::get<ZipArchiveWriter>(created);
    ASSERT_TRUE(writer.add("A/small.jpg", folder / "small.jpg", true).ok());
    // Taken while the writer is still open: the length each failed add below has to return to.
    const auto lengthBefore = fs::file_size(file);

    struct Case {
        const char* source;
        bool cancelMidway;
        int code;  // 0: cancelled
    };
    const Case cases[] = {
        {"missing.jpg", false, ENOENT},
        {"link.jpg", false, ELOOP},
        {"folder.jpg", false, EINVAL},
        {"large.txt", true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.source);
        int reads = 0;
        // The counter moves only in the cancelling case, where the third question answers true,
        // after part of the source may already have been written.
        const ZipArchiveWriter::AddStatus status = writer.add(std::string("A/") + c.source, folder / c.source, false,
                                                              [&] { return c.cancelMidway && ++reads > 2; });
        EXPECT_EQ(status.cancelled, c.code == 0);
        if (c.code != 0) {
            ASSERT_TRUE(status.error);
            EXPECT_EQ(status.error->code, c.code);
            EXPECT_TRUE(status.error->readSide);
        }
        EXPECT_EQ(fs::file_size(file), lengthBefore) << "the entry's bytes are cut off again";
    }
    // The source cancelled a moment ago is added under the same name, so a cancelled add must not
    // leave that name taken.
    ASSERT_TRUE(writer.add("A/large.txt", folder / "large.txt", false).ok());
    // Half of the text is 294,445 bytes, so storing it undeflated would fail here.
    EXPECT_LT(fs::file_size(file), lengthBefore + large.size() / 2) << "deflated";
    EXPECT_EQ(writer.entryCount(), 2);
    ASSERT_FALSE(writer.finish());

    const std::map<std::string, std::string> expected{{"A/small.jpg", "jpeg bytes"}, {"A/large.txt", large}};
    EXPECT_EQ(readBack(file), expected);
}

TEST(ZipArchiveWriter, MoreEntriesThanTheClassicRecordHoldsAreReadBack)
{
    TempDir folder;
    writeBytes(folder / "one.txt", "1");
    const fs::path file = folder / "many.zip";
    auto created = ZipArchiveWriter::create(file);
    ASSERT_TRUE(std::holds_alternative<ZipArchiveWriter>(created));
    ZipArchiveWriter& writer = std::get<ZipArchiveWriter>(created);
    // 65,537 entries, two above the 65,535 a 16-bit count can hold; the indexes end at 65536, the
    // name looked up last.
    constexpr int kEntries = 0x10001;
    for (int index = 0; index < kEntries; ++index)
        ASSERT_TRUE(writer.add("n/" + std::to_string(index), folder / "one.txt", true).ok()) << index;
    ASSERT_FALSE(writer.finish());
    const std::map<std::string, std::string> found = readBack(file);
    EXPECT_EQ(found.size(), static_cast<size_t>(kEntries));
    EXPECT_EQ(found.at("n/65536"), "1");
}
