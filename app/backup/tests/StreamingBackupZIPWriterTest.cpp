#include "app/backup/StreamingBackupZIPWriter.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "app/backup/BackupZipReader.h"
#include "app/ovelmerecore/OvelmereCoreApi.h"
#include "app/backup/tests/BackupFixtures.h"
#include "platform/testing/TempDir.h"

namespace ovelmere {
namespace {

using testing::readText;
using testing::writeText;

std::string extracted(const BackupZipReader& reader, const std::string& path)
{
    std::string bytes;
    reader.extract(static_cast<uint64_t>(reader.find(path)), 4096,
                   [&bytes](const uint8_t* chunk, size_t count) { bytes.append(reinterpret_cast<const char*>(chunk), count); });
    return bytes;
}

TEST(StreamingBackupZIPWriter, EmptyArchiveHoldsOnlyTheEndRecords)
{
    testing::TempDir folder;
    StreamingBackupZIPWriter writer(folder / "empty.zip", folder.path());
    writer.finish({});
    EXPECT_EQ(std::filesystem::file_size(folder / "empty.zip"), 98u);
    EXPECT_FALSE(std::filesystem::exists(writer.directoryURL()));
    EXPECT_EQ(BackupZipReader(folder / "empty.zip").entryCount(), 0u);
}

TEST(StreamingBackupZIPWriter, WritesStoredDeflatedAndEmptyEntriesThatOtherReadersAccept)
{
    testing::TempDir folder;
    std::string large;
    for (int i = 0; i < 300000; ++i)
        large += "line " + std::to_string(i) + "\n";  // spans several 1 MiB chunks
    writeText(folder / "src/large.txt", large);
    writeText(folder / "src/photo.png", std::string("\x89PNG not really", 15));
    writeText(folder / "src/empty", "");
    const std::filesystem::path archive = folder / "out.zip";
    {
        StreamingBackupZIPWriter writer(archive, folder.path());
        const auto result = writer.addEntry("appdata/large.txt", folder / "src/large.txt", true, std::nullopt, {});
        EXPECT_EQ(result.size, large.size());
        writer.addEntry("thumbnails/ab/photo.png", folder / "src/photo.png", false, std::nullopt, {});
        writer.addEntry("appdata/empty-deflated", folder / "src/empty", true, std::nullopt, {});
        writer.addEntry("appdata/empty-stored", folder / "src/empty", false, std::nullopt, {});
        writer.addEntry("appdata/caf\xC3\xA9.json", folder / "src/photo.png", true, std::nullopt, {});
        writer.finish({});
    }
    struct stat status {};
    ASSERT_EQ(::stat(archive.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0600u);

    BackupZipReader reader(archive);
    ASSERT_EQ(reader.entryCount(), 5u);
    EXPECT_EQ(extracted(reader, "appdata/large.txt"), large);
    EXPECT_EQ(extracted(reader, "thumbnails/ab/photo.png"), readText(folder / "src/photo.png"));
    EXPECT_EQ(extracted(reader, "appdata/empty-deflated"), "");
    EXPECT_EQ(reader.entries()[3].crc32, 0u);

    QString output;
    EXPECT_EQ(testing::runProgram("unzip", {"-t", QString::fromStdString(archive.string())}, &output), 0)
        << output.toStdString();
    const QString check = "import sys, zipfile\nz = zipfile.ZipFile(sys.argv[1])\nsys.exit(1 if z.testzip() else 0)";
    EXPECT_EQ(testing::runProgram("python3", {"-c", check, QString::fromStdString(archive.string())}, &output), 0)
        << output.toStdString();
}

TEST(StreamingBackupZIPWriter, RefusesArchivePathsThatCouldLeaveTheirFolder)
{
    struct Case {
        std::string path;
        bool valid;
    };
    const Case cases[] = {
        {"a/b.c", true},          {std::string(65535, 'n'), true}, {"a//b", false}, {"a/", false},
        {"./a", false},           {"a/../b", false},               {"/a", false},   {"a\\b", false},
        {std::string("a\0b", 3), false}, {std::string(65536, 'n'), false}, {"", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path.substr(0, 20));
        EXPECT_EQ(StreamingBackupZIPWriter::isValidArchivePath(c.path), c.valid);
    }
    testing::TempDir folder;
    writeText(folder / "x", "x");
    StreamingBackupZIPWriter writer(folder / "a.zip", folder.path());
    try {
        writer.addEntry("a/../b", folder / "x", true, std::nullopt, {});
        FAIL() << "an unsafe path was accepted";
    } catch (const ZipWriterError& error) {
        EXPECT_EQ(error.kind(), ZipWriterError::Kind::invalidPath);
    }
}

TEST(StreamingBackupZIPWriter, AnySourceFailureLeavesTheWriterClosedAndCleanupRemovesBoth)
{
    testing::TempDir folder;
    writeText(folder / "catalogue.db", "catalogue");
    const std::filesystem::path archive = folder / "a.zip";
    StreamingBackupZIPWriter writer(archive, folder.path());
    try {
        writer.addEntry("appdata/catalogue.db", folder / "catalogue.db", true, std::string("1:2:3:4"), {});
        FAIL() << "a source of another identity was archived";
    } catch (const ZipWriterError& error) {
        EXPECT_EQ(error.kind(), ZipWriterError::Kind::sourceChanged);
        EXPECT_STREQ(error.what(), "A backup source changed while it was being read.");
    }
    try {
        writer.addEntry("appdata/other", folder / "catalogue.db", true, std::nullopt, {});
        FAIL() << "a failed writer accepted another entry";
    } catch (const ZipWriterError& error) {
        EXPECT_EQ(error.kind(), ZipWriterError::Kind::invalidState);
    }
    writer.cleanup();
    EXPECT_FALSE(std::filesystem::exists(archive));
    EXPECT_FALSE(std::filesystem::exists(writer.directoryURL()));
}

TEST(StreamingBackupZIPWriter, TheSourceIdentityTokenIsTheCoresCatalogueFileIdentity)
{
    testing::TempDir folder;
    writeText(folder / "catalogue.db", "catalogue");
    const int fd = ::open((folder / "catalogue.db").c_str(), O_RDONLY | O_CLOEXEC);
    const auto token = fileIdentityToken(fd);
    ::close(fd);
    const coreapi::CatalogueFileIdentityResult core = coreapi::catalogueFileIdentity((folder / "catalogue.db").string());
    ASSERT_FALSE(core.error) << *core.error;
    EXPECT_EQ(token, core.fileIdentity);
}

TEST(StreamingBackupZIPWriter, MissingLinkedAndCancelledSourcesFail)
{
    testing::TempDir folder;
    writeText(folder / "real", "real");
    std::filesystem::create_symlink(folder / "real", folder / "link");
    StreamingBackupZIPWriter first(folder / "a.zip", folder.path());
    EXPECT_THROW(first.addEntry("appdata/link", folder / "link", true, std::nullopt, {}), ZipWriterError);
    StreamingBackupZIPWriter second(folder / "b.zip", folder.path());
    try {
        second.addEntry("appdata/real", folder / "real", true, std::nullopt, [] { return true; });
        FAIL();
    } catch (const ZipWriterError& error) {
        EXPECT_TRUE(error.isCancellation());
    }
}

TEST(StreamingBackupZIPWriter, NeverWritesOverAFileAlreadyAtTheArchivePath)
{
    testing::TempDir folder;
    writeText(folder / "taken.zip", "someone else's");
    EXPECT_THROW(StreamingBackupZIPWriter(folder / "taken.zip", folder.path()), ZipWriterError);
    EXPECT_EQ(readText(folder / "taken.zip"), "someone else's");
}

TEST(StreamingBackupZIPWriter, DatesBefore1980KeepTheirMonthDayAndTime)
{
    struct tm local {};
    local.tm_year = 1975 - 1900;
    local.tm_mon = 6;
    local.tm_mday = 14;
    local.tm_hour = 13;
    local.tm_min = 5;
    local.tm_sec = 9;
    local.tm_isdst = -1;
    const auto [time, date] = StreamingBackupZIPWriter::dosTimeAndDate(::mktime(&local));
    EXPECT_EQ(date, 0 * 512 + 7 * 32 + 14);
    EXPECT_EQ(time, 13 * 2048 + 5 * 32 + 4);
}

}  // namespace
}  // namespace ovelmere
