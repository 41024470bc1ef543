/*
 * Tests copying an original out of a Photos library: picking a version name, reusing an earlier
 * copy, clearing old staging files and decoding labels. The fixture gives each of its tests a
 * fresh temporary folder with a source file and an output folder; the tests then call
 * copyOriginalOut or a helper from AppleCopyOutIdentity and look at the result and the disk. Reuse
 * rests on a label stored in an extended attribute, so that test is skipped where the file system
 * refuses one. The last two tests work on strings alone.
 */
#include "app/applephotos/AppleCopyOutIdentity.h"
#include "app/applephotos/ApplePhotosCopyOut.h"

#include <fstream>

#include <sys/stat.h>
#include <sys/xattr.h>
#include <utime.h>

#include <gtest/gtest.h>

#include "platform/testing/TempDir.h"

namespace ovelmere {
namespace {

namespace Identity = AppleCopyOutIdentity;

// Replaces the content of an existing file in place, which the reuse test relies on to alter a
// copy under its own name.
void writeFile(const std::filesystem::path& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary) << bytes;
}

std::string fileNameOf(const std::filesystem::path& path)
{
    return path.filename().string();
}

// Tries the real label attribute on a throwaway file. The probe is removed again so that it can't
// take part in the naming that follows.
bool attributesWork(const std::filesystem::path& folder)
{
    const auto probe = folder / "probe";
    writeFile(probe, "x");
    const bool ok = ::lsetxattr(probe.c_str(), Identity::kLabelAttribute, "1", 1, 0) == 0;
    std::filesystem::remove(probe);
    return ok;
}

class AppleCopyOutTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_source = m_dir / "library-original.heic";
        writeFile(m_source, "original bytes");
        std::filesystem::create_directories(m_out);
    }
    // Must stay declared before m_out, whose initializer reads it.
    testing::TempDir m_dir;
    std::filesystem::path m_source;
    std::filesystem::path m_out = m_dir / "Ovelmere";
};

TEST_F(AppleCopyOutTest, NamesTheNextVersionAfterTheLargestPresent)
{
    struct Case { std::vector<std::string> present; std::string expected; };
    // With the plain name free, it is used even if 03 exists. Once it is taken, the next number
    // follows the largest present: 05 leads to 06, and the gaps below are not filled. A name
    // differing only in case counts as taken, and so does a "001_dupe_" form of it, which leads to
    // 01.
    const Case cases[] = {
        {{}, "IMG_0042.HEIC"},
        {{"img_0042.heic"}, "01_version_IMG_0042.HEIC"},
        {{"03_version_IMG_0042.HEIC"}, "IMG_0042.HEIC"},
        {{"IMG_0042.HEIC", "05_version_IMG_0042.HEIC"}, "06_version_IMG_0042.HEIC"},
        {{"001_dupe_IMG_0042.HEIC"}, "01_version_IMG_0042.HEIC"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        // Each case needs an empty folder, or the copy made by the previous one would count as
        // present.
        std::filesystem::remove_all(m_out);
        std::filesystem::create_directories(m_out);
        for (const std::string& name : c.present)
            writeFile(m_out / name, "other");
        // Here the folder and the subfolder name together lead to m_out, and the subfolder shows
        // up in displayName. Other tests pass m_out with an empty subfolder.
        const auto outcome = copyOriginalOut(m_source, m_dir.path(), "Ovelmere", "IMG_0042.HEIC", "UUID-1");
        ASSERT_EQ(outcome.kind, ApplePhotosCopyOutcome::Kind::copied) << outcome.message;
        EXPECT_EQ(fileNameOf(outcome.path), c.expected);
        EXPECT_EQ(outcome.displayName, "Ovelmere/" + c.expected);
        std::ifstream copy(outcome.path);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(copy), {}), "original bytes");
        // The files that were there must keep their content: a copy gets a new name and never
        // overwrites.
        for (const std::string& name : c.present) {
            std::ifstream kept(m_out / name);
            EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "other");
        }
    }
}

// Two files are enough, because the highest number decides and not how many files there are: 99 +
// 1 would no longer fit two digits.
TEST_F(AppleCopyOutTest, RefusesBeyondNinetyNineVersions)
{
    writeFile(m_out / "IMG_0042.HEIC", "other");
    writeFile(m_out / "99_version_IMG_0042.HEIC", "other");
    const auto outcome = copyOriginalOut(m_source, m_out, "", "IMG_0042.HEIC", "UUID-1");
    EXPECT_EQ(outcome.kind, ApplePhotosCopyOutcome::Kind::failure);
    EXPECT_EQ(outcome.message, "Couldn\u2019t copy the original out of the Apple Photos library: there are already 99 "
                               "versions of \u201cIMG_0042.HEIC\u201d in that folder. Move or remove some of them and "
                               "try again.");
}

TEST_F(AppleCopyOutTest, ReusesALabelledCopyOfTheSameAsset)
{
    if (!attributesWork(m_out))
        GTEST_SKIP() << "this file system refuses user attributes";
    const auto first = copyOriginalOut(m_source, m_out, "", "IMG_0042.HEIC", "UUID-1");
    ASSERT_EQ(first.kind, ApplePhotosCopyOutcome::Kind::copied);
    const auto again = copyOriginalOut(m_source, m_out, "", "IMG_0042.HEIC", "UUID-1");
    EXPECT_EQ(again.kind, ApplePhotosCopyOutcome::Kind::reused);
    EXPECT_EQ(again.path, first.path);
    // The same source and name under another identifier is a different photo, so it is copied
    // beside the first.
    const auto other = copyOriginalOut(m_source, m_out, "", "IMG_0042.HEIC", "UUID-2");
    ASSERT_EQ(other.kind, ApplePhotosCopyOutcome::Kind::copied);
    EXPECT_EQ(fileNameOf(other.path), "01_version_IMG_0042.HEIC");

    // Same recorded time but another size: not that copy any more.
    const auto label = Identity::readLabel(first.path);
    ASSERT_TRUE(label);
    // 15 bytes instead of the 14 of "original bytes", so the size no longer matches the label.
    writeFile(first.path, "changed length!");
    // Puts the recorded time back after the write changed it, leaving the size as the only
    // difference.
    const struct utimbuf times{static_cast<time_t>(label->copyMtime), static_cast<time_t>(label->copyMtime)};
    ASSERT_EQ(::utime(first.path.c_str(), &times), 0);
    ASSERT_TRUE(Identity::writeLabel(*label, first.path));
    const auto afterEdit = copyOriginalOut(m_source, m_out, "", "IMG_0042.HEIC", "UUID-1");
    ASSERT_EQ(afterEdit.kind, ApplePhotosCopyOutcome::Kind::copied);
    // 02, because the edited file still holds the plain name and the UUID-2 copy holds 01.
    EXPECT_EQ(fileNameOf(afterEdit.path), "02_version_IMG_0042.HEIC");
}

TEST_F(AppleCopyOutTest, LeavesNothingBehindWhenTheSizeIsUnknown)
{
    const auto target = m_out / "IMG.HEIC";
    // No file can have a size of -1, so the size check has to fail. The empty folder below shows
    // that neither the target nor a staging file remains.
    const auto result = Identity::publish(m_source, m_out, target, -1, "UUID-1", std::time(nullptr));
    EXPECT_FALSE(result.published);
    EXPECT_EQ(result.failure, "Couldn\u2019t copy the original out of the Apple Photos library: the copy came out the "
                              "wrong size. Nothing was written.");
    EXPECT_TRUE(std::filesystem::is_empty(m_out));
}

TEST_F(AppleCopyOutTest, SweepsOnlyStagingFilesOlderThanADay)
{
    const std::time_t now = std::time(nullptr);
    const std::string old = ".qxcopyout-A-1-00000000.partial";
    const std::string fresh = ".qxcopyout-B-1-00000000.partial";
    writeFile(m_out / old, "");
    writeFile(m_out / fresh, "");
    // A day is 86400 seconds, so the two files lie one second to either side of the limit. Passing
    // `now` in keeps the running clock out of the result.
    const struct utimbuf oldTimes{now - 86401, now - 86401};
    const struct utimbuf freshTimes{now - 86399, now - 86399};
    ::utime((m_out / old).c_str(), &oldTimes);
    ::utime((m_out / fresh).c_str(), &freshTimes);
    Identity::sweepStaleStagingFiles(m_out, {old, fresh}, now);
    EXPECT_FALSE(std::filesystem::exists(m_out / old));
    EXPECT_TRUE(std::filesystem::exists(m_out / fresh));
}

TEST(AppleCopyOutLabel, DecodesOnlyWellFormedLabels)
{
    const Identity::Payload payload{1, "UUID-1", 10, "/lib/a.heic", 10, 1700000000, 1700000001};
    // The text is compared whole, so key order and the absence of spaces are part of the check.
    EXPECT_EQ(payload.jsonData(), "{\"copyBytes\":10,\"copyMtime\":1700000000,\"srcBytes\":10,\"srcPath\":\"/lib/"
                                  "a.heic\",\"uuid\":\"UUID-1\",\"v\":1,\"written\":1700000001}");
    EXPECT_EQ(Identity::Payload::fromJson(payload.jsonData()), payload);
    // This label and the next two each break one rule: another version number, an empty uuid, a
    // missing srcBytes.
    EXPECT_FALSE(Identity::Payload::fromJson(R"({"v":2,"uuid":"U","srcBytes":1,"srcPath":"p","copyBytes":1,"copyMtime":1,"written":1})"));
    EXPECT_FALSE(Identity::Payload::fromJson(R"({"v":1,"uuid":"","srcBytes":1,"srcPath":"p","copyBytes":1,"copyMtime":1,"written":1})"));
    EXPECT_FALSE(Identity::Payload::fromJson(R"({"v":1,"uuid":"U","srcPath":"p","copyBytes":1,"copyMtime":1,"written":1})"));
    EXPECT_FALSE(Identity::Payload::fromJson("{\"v\":1,\"uuid\":\"U\",\"pad\":\"" + std::string(4100, 'x') + "\"}"));
}

TEST(AppleCopyOutNames, ParsesVersionsAndLogicalNames)
{
    // The number must be exactly two digits: "07" reads as 7, while "7" and "ab" give nothing.
    EXPECT_EQ(Identity::versionNumber("07_version_img.heic", "img.heic"), 7);
    EXPECT_EQ(Identity::versionNumber("7_version_img.heic", "img.heic"), std::nullopt);
    EXPECT_EQ(Identity::versionNumber("ab_version_img.heic", "img.heic"), std::nullopt);
    // Both prefixes come off, the version first. The count is taken from the dupe number, here 3,
    // and is 1 for a name without one.
    const auto dupe = Identity::logicalName("02_version_003_dupe_img.heic");
    EXPECT_EQ(dupe.stem, "img.heic");
    EXPECT_EQ(dupe.count, 3);
    EXPECT_EQ(Identity::logicalName("003_dupe_img.heic").stem, "img.heic");
    EXPECT_EQ(Identity::logicalName("img.heic").count, 1);
    // The input is longer than 60 characters; the token is cut to 40.
    EXPECT_EQ(Identity::stagingToken("ab/c-D\u00e9" + std::string(60, 'z')).size(), 40u);
}

}  // namespace
}  // namespace ovelmere
