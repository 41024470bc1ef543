#include "app/export/StagedWrite.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <variant>

#include <gtest/gtest.h>

#include "app/export/SourceFile.h"
#include "platform/files/FileMoves.h"
#include "platform/testing/FileText.h"
#include "platform/testing/TempDir.h"

using namespace ovelmere;
using ovelmere::testing::folderNames;
using ovelmere::testing::readText;
using ovelmere::testing::writeText;
namespace fs = std::filesystem;

namespace {

StagedWrite::Body writing(const std::string& text, std::optional<fs::path>* seen = nullptr)
{
    return [text, seen](const fs::path& file) -> std::optional<FileWriteError> {
        if (seen)
            *seen = file;
        writeText(file, text);
        return std::nullopt;
    };
}

using Writer = StagedWrite::Outcome (*)(const fs::path&, std::optional<bool>, const StagedWrite::Body&);

}  // namespace

// Both routes share their contract; each case runs through both.
TEST(StagedWrite, NeverReplacesAndLeavesNothingBehindOnEitherRoute)
{
    const std::pair<const char*, Writer> routes[] = {{"staging folder", &StagedWrite::write},
                                                     {".partial", &StagedWrite::writeBesideDestination}};
    for (const auto& [name, write] : routes) {
        SCOPED_TRACE(name);
        ovelmere::testing::TempDir folder;
        const bool staged = write == static_cast<Writer>(&StagedWrite::write);

        // A new file lands whole, and nothing else remains beside it.
        std::optional<fs::path> seen;
        StagedWrite::Outcome outcome = write(folder / "photo.jpg", false, writing("new", &seen));
        EXPECT_EQ(outcome.result, StagedWrite::Result::written);
        EXPECT_EQ(outcome.stagedWriteUsed, staged);
        EXPECT_EQ(readText(folder / "photo.jpg"), "new");
        EXPECT_EQ(folderNames(folder.path()), std::vector<std::string>{"photo.jpg"});
        ASSERT_TRUE(seen);
        EXPECT_NE(*seen, folder / "photo.jpg") << "the body never writes at the final name";
        EXPECT_EQ(seen->extension(), staged ? ".jpg" : ".partial");

        // An existing file: occupied, unchanged, the body never called.
        bool called = false;
        outcome = write(folder / "photo.jpg", false, [&](const fs::path&) -> std::optional<FileWriteError> {
            called = true;
            return std::nullopt;
        });
        EXPECT_EQ(outcome.result, StagedWrite::Result::destinationOccupied);
        EXPECT_FALSE(called);
        EXPECT_EQ(readText(folder / "photo.jpg"), "new");

        // A file that appears while the body writes wins; the new bytes are dropped.
        outcome = write(folder / "race.jpg", false, [&](const fs::path& file) -> std::optional<FileWriteError> {
            writeText(file, "mine");
            writeText(folder / "race.jpg", "theirs");
            return std::nullopt;
        });
        EXPECT_EQ(outcome.result, StagedWrite::Result::destinationOccupied);
        EXPECT_EQ(readText(folder / "race.jpg"), "theirs");

        // A failing body: the error is carried, no file at the destination, no leftovers.
        outcome = write(folder / "failed.jpg", false, [](const fs::path& file) -> std::optional<FileWriteError> {
            writeText(file, "half");
            return FileWriteError{.code = ENOSPC, .readSide = false, .description = "full"};
        });
        EXPECT_EQ(outcome.result, StagedWrite::Result::failed);
        ASSERT_TRUE(outcome.error);
        EXPECT_EQ(outcome.error->code, ENOSPC);
        EXPECT_EQ(folderNames(folder.path()), (std::vector<std::string>{"photo.jpg", "race.jpg"}));

        // Replacing is allowed only when the caller says so (the permission absent).
        outcome = write(folder / "photo.jpg", std::nullopt, writing("replaced"));
        EXPECT_EQ(outcome.result, StagedWrite::Result::written);
        EXPECT_EQ(readText(folder / "photo.jpg"), "replaced");
        // Even then, the staging route replaces only the file that was there at the start, never
        // one that appeared while the body wrote; the ".partial" route decides when it places.
        outcome = write(folder / "late.jpg", std::nullopt, [&](const fs::path& file) -> std::optional<FileWriteError> {
            writeText(file, "mine");
            writeText(folder / "late.jpg", "theirs");
            return std::nullopt;
        });
        EXPECT_EQ(outcome.result, staged ? StagedWrite::Result::destinationOccupied : StagedWrite::Result::written);
        EXPECT_EQ(readText(folder / "late.jpg"), staged ? "theirs" : "mine");
    }
}

TEST(StagedWrite, ASharedStagingFolderKeepsNoFileOfAWriteAndGoesWithTheSet)
{
    ovelmere::testing::TempDir folder;
    std::optional<fs::path> first;
    std::optional<fs::path> second;
    {
        StagedWrite::StagingFolders staging;
        EXPECT_EQ(StagedWrite::write(folder / "a.jpg", false, writing("a", &first), staging).result,
                  StagedWrite::Result::written);
        EXPECT_EQ(StagedWrite::write(folder / "a.jpg", false, writing("again"), staging).result,
                  StagedWrite::Result::destinationOccupied);
        const StagedWrite::Outcome failed =
            StagedWrite::write(folder / "b.jpg", false, [&](const fs::path& file) -> std::optional<FileWriteError> {
                second = file;
                writeText(file, "half");
                return FileWriteError{.code = EIO, .readSide = false, .description = "failed"};
            }, staging);
        EXPECT_EQ(failed.result, StagedWrite::Result::failed);
        EXPECT_TRUE(failed.stagedWriteUsed);
        EXPECT_EQ(StagedWrite::write(folder / "c.jpg", false, writing("c"), staging).result,
                  StagedWrite::Result::written);
        ASSERT_TRUE(first && second);
        EXPECT_EQ(first->parent_path(), second->parent_path()) << "one staging folder for the folder";
        EXPECT_EQ(first->parent_path().parent_path(), folder.path());
        EXPECT_TRUE(folderNames(first->parent_path()).empty()) << "no staging file outlives its write";
        EXPECT_EQ(readText(folder / "a.jpg"), "a");
    }
    EXPECT_EQ(folderNames(folder.path()), (std::vector<std::string>{"a.jpg", "c.jpg"}));
}

namespace {

StagedWrite::DescriptorBody writingInto(const std::string& text, std::function<void()> during = {})
{
    return [text, during](int file) -> std::optional<FileWriteError> {
        EXPECT_EQ(::write(file, text.data(), text.size()), static_cast<ssize_t>(text.size()));
        if (during)
            during();
        return std::nullopt;
    };
}

// Unnamed files refused while it lives, as by a file system without them.
struct RefusedUnnamedFiles {
    explicit RefusedUnnamedFiles(bool refused) { platform::refuseUnnamedFilesForTesting(refused); }
    ~RefusedUnnamedFiles() { platform::refuseUnnamedFilesForTesting(false); }
    RefusedUnnamedFiles(const RefusedUnnamedFiles&) = delete;
    RefusedUnnamedFiles& operator=(const RefusedUnnamedFiles&) = delete;
};

}  // namespace

// A write through a descriptor: the file shows under its name only once it is whole and flushed,
// and a refused, failed or dropped write leaves nothing, not even a staging folder; as an unnamed
// file, and through the staging folder where the file system makes no unnamed files.
TEST(StagedWrite, ANewFileThroughADescriptorShowsOnlyWhenPlaced)
{
    for (const bool unnamed : {true, false}) {
        SCOPED_TRACE(unnamed ? "unnamed file" : "staging folder");
        ovelmere::testing::TempDir folder;
        if (unnamed) {
            const int probe = platform::openUnnamedFile(folder.path(), 0644);
            if (probe < 0)
                continue;  // this file system makes no unnamed files: the second route is the one taken
            ::close(probe);
        }
        {
            const RefusedUnnamedFiles refused(!unnamed);
            StagedWrite::StagingFolders staging;
            StagedWrite::Outcome outcome = StagedWrite::writeNew(folder / "photo.jpg", writingInto("new", [&] {
                EXPECT_FALSE(fs::exists(folder / "photo.jpg")) << "nothing shows under the name while the file is written";
                if (unnamed) {
                    EXPECT_TRUE(folderNames(folder.path()).empty());
                }
            }), staging);
            EXPECT_EQ(outcome.result, StagedWrite::Result::written);
            EXPECT_TRUE(outcome.stagedWriteUsed);
            EXPECT_EQ(readText(folder / "photo.jpg"), "new");

            // Occupied before the write: the body is never called.
            bool called = false;
            outcome = StagedWrite::writeNew(folder / "photo.jpg", [&](int) -> std::optional<FileWriteError> {
                called = true;
                return std::nullopt;
            }, staging);
            EXPECT_EQ(outcome.result, StagedWrite::Result::destinationOccupied);
            EXPECT_FALSE(called);
            EXPECT_EQ(readText(folder / "photo.jpg"), "new");

            if (unnamed) {
                // Written, then waiting for its flush: invisible, and gone when dropped.
                auto begun = StagedWrite::beginNew(folder / "later.jpg", writingInto("later"), staging);
                ASSERT_TRUE(std::holds_alternative<StagedWrite::PendingFile>(begun));
                EXPECT_FALSE(fs::exists(folder / "later.jpg"));
                { const StagedWrite::PendingFile dropped = std::move(std::get<StagedWrite::PendingFile>(begun)); }

                // A file placed at the name while the copy waits wins; the new bytes are dropped.
                begun = StagedWrite::beginNew(folder / "race.jpg", writingInto("mine"), staging);
                ASSERT_TRUE(std::holds_alternative<StagedWrite::PendingFile>(begun));
                writeText(folder / "race.jpg", "theirs");
                outcome = StagedWrite::finishNew(std::move(std::get<StagedWrite::PendingFile>(begun)));
                EXPECT_EQ(outcome.result, StagedWrite::Result::destinationOccupied);
                EXPECT_EQ(readText(folder / "race.jpg"), "theirs");
            }

            // A failing body: the error is carried and nothing is placed.
            outcome = StagedWrite::writeNew(folder / "failed.jpg", [](int) -> std::optional<FileWriteError> {
                return FileWriteError{.code = ENOSPC, .readSide = false, .description = "full"};
            }, staging);
            EXPECT_EQ(outcome.result, StagedWrite::Result::failed);
            ASSERT_TRUE(outcome.error);
            EXPECT_EQ(outcome.error->code, ENOSPC);
        }
        const std::vector<std::string> left =
            unnamed ? std::vector<std::string>{"photo.jpg", "race.jpg"} : std::vector<std::string>{"photo.jpg"};
        EXPECT_EQ(folderNames(folder.path()), left);
    }
}

TEST(StagedWrite, PartialRouteClearsItsOwnLeftoversButNotOlderSiblings)
{
    ovelmere::testing::TempDir folder;
    writeText(folder / "photo.jpg.partial", "left by an interrupted run");
    writeText(folder / ".photo.jpg.partial-old", "was here before");
    const StagedWrite::Outcome outcome =
        StagedWrite::writeBesideDestination(folder / "photo.jpg", false, [&](const fs::path& file) -> std::optional<FileWriteError> {
            EXPECT_FALSE(fs::exists(file)) << "an earlier partial file is removed first";
            writeText(file, "x");
            writeText(folder / ".photo.jpg.partial-tmp", "made during the write");
            return FileWriteError{.code = EIO, .readSide = false, .description = "failed"};
        });
    EXPECT_EQ(outcome.result, StagedWrite::Result::failed);
    EXPECT_EQ(folderNames(folder.path()), std::vector<std::string>{".photo.jpg.partial-old"});
}

TEST(StagedWrite, SweepsStagingFoldersOfDeadProcessesOnly)
{
    ovelmere::testing::TempDir folder;
    // A pid that cannot be running: a child that has been reaped.
    const pid_t child = ::fork();
    if (child == 0)
        ::_exit(0);
    int status = 0;
    ::waitpid(child, &status, 0);
    const fs::path dead = folder / (std::string(StagedWrite::kStagingPrefix) + std::to_string(child) + "-abc123");
    const fs::path alive = folder / (std::string(StagedWrite::kStagingPrefix) + "1-abc123");  // init runs
    fs::create_directories(dead);
    fs::create_directories(alive);
    writeText(dead / "half.jpg", "partial");
    StagedWrite::sweepLeftovers(folder.path());
    EXPECT_FALSE(fs::exists(dead));
    EXPECT_TRUE(fs::exists(alive));
}

TEST(FailureReason, MapsErrorsBySide)
{
    struct Case {
        int code;
        bool readSide;
        FailureReason reason;
    };
    const Case cases[] = {
        {EACCES, true, FailureReason::unreadableSource}, {ENOENT, true, FailureReason::unreadableSource},
        {EACCES, false, FailureReason::destinationError}, {ENOSPC, false, FailureReason::destinationError},
        {EROFS, false, FailureReason::destinationError},  {EIO, false, FailureReason::unknown},
        {EIO, true, FailureReason::unknown},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.code) + (c.readSide ? " read" : " write"));
        EXPECT_EQ(failureReasonFor({.code = c.code, .readSide = c.readSide, .description = {}}), c.reason);
    }
}

TEST(SourceFile, CopiesRegularFilesOnlyAndNeverFollowsLinks)
{
    ovelmere::testing::TempDir folder;
    const std::string big(3 << 20, 'z');
    writeText(folder / "a.jpg", big);
    EXPECT_FALSE(copyFileContents(folder / "a.jpg", folder / "b.jpg"));
    EXPECT_EQ(readText(folder / "b.jpg"), big);
    fs::create_symlink(folder / "a.jpg", folder / "link.jpg");
    const auto linked = copyFileContents(folder / "link.jpg", folder / "c.jpg");
    ASSERT_TRUE(linked);
    EXPECT_TRUE(linked->readSide);
    EXPECT_FALSE(fs::exists(folder / "c.jpg"));
    const auto existing = copyFileContents(folder / "a.jpg", folder / "b.jpg");
    ASSERT_TRUE(existing) << "the target is created exclusively";
    EXPECT_FALSE(existing->readSide);
}
