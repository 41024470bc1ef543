/*
 * Checks atomic file writing in real temporary folders, for both write modes and for a missing
 * parent folder. Each test looks at the returned status, at the content where there is a file, and
 * at the number of entries left in the folder.
 */
#include "platform/files/AtomicFileWriter.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <fstream>

#include "platform/testing/FileText.h"
#include "platform/testing/TempDir.h"

using namespace ovelmere::platform;
namespace fs = std::filesystem;

namespace {

using ovelmere::testing::readText;

// Counts direct entries, names with a leading dot included, so a forgotten staging file shows up
// whatever it is called.
size_t entriesIn(const fs::path& folder)
{
    return static_cast<size_t>(std::distance(fs::directory_iterator(folder), fs::directory_iterator()));
}

}  // namespace

TEST(AtomicFileWriter, WritesANewFileAndLeavesNoStagingFile)
{
    ovelmere::testing::TempDir dir;
    ASSERT_TRUE(writeFileAtomically(dir / "recipe.json", std::string_view("{}"), WriteMode::neverOverwrite).ok());
    EXPECT_EQ(readText(dir / "recipe.json"), "{}");
    EXPECT_EQ(entriesIn(dir.path()), 1u);
}

TEST(AtomicFileWriter, NeverOverwriteKeepsWhatWasThere)
{
    ovelmere::testing::TempDir dir;
    std::ofstream(dir / "photo.jpg") << "original";
    const SysStatus status = writeFileAtomically(dir / "photo.jpg", std::string_view("other"), WriteMode::neverOverwrite);
    EXPECT_EQ(status.error, EEXIST);
    EXPECT_EQ(readText(dir / "photo.jpg"), "original");
    // The refused write must also clear away its own staging file, leaving just the original.
    EXPECT_EQ(entriesIn(dir.path()), 1u);
}

TEST(AtomicFileWriter, ReplaceSwapsTheContent)
{
    ovelmere::testing::TempDir dir;
    std::ofstream(dir / "preferences.json") << "old";
    ASSERT_TRUE(writeFileAtomically(dir / "preferences.json", std::string_view("new"), WriteMode::replace).ok());
    EXPECT_EQ(readText(dir / "preferences.json"), "new");
    EXPECT_EQ(entriesIn(dir.path()), 1u);
}

TEST(AtomicFileWriter, AMissingFolderIsAFailureThatLeavesNothing)
{
    ovelmere::testing::TempDir dir;
    // The parent folder is not created on demand; the caller gets ENOENT.
    const SysStatus status = writeFileAtomically(dir / "absent/x.json", std::string_view("{}"), WriteMode::replace);
    EXPECT_EQ(status.error, ENOENT);
    EXPECT_EQ(entriesIn(dir.path()), 0u);
}
