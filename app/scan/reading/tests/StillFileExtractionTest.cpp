/*
 * Runs extractFileFacts on real files and checks both what it reads and what it still reports when
 * it must skip. A skipped file carries the identity seen before the read, unless its descriptor
 * could not even be examined. The reader and the metadata switch come from the fixture, and the
 * switch is flipped between two reads to compare full and facts-only results.
 */
#include "app/scan/reading/StillFileExtraction.h"

#include <algorithm>
#include <fstream>
#include <vector>

#include <gtest/gtest.h>

#include "app/scan/testing/ReaderHarness.h"
#include "platform/imageio/testing/PropertyFixtureFiles.h"
#include "platform/log/Logger.h"
#include "platform/testing/TempDir.h"

namespace ovelmere {
namespace {

namespace fs = std::filesystem;

// GoogleTest builds a new fixture object for each test, so a switch turned in one test does not
// reach the next.
class StillFileExtraction : public ::testing::Test {
protected:
    ovelmere::testing::TempDir dir;
    ovelmere::testing::ReaderHarness harness;
    MetadataSwitch metadataSwitch;
};

TEST_F(StillFileExtraction, NamesTheFileAndReadsItsValuesOrOnlyItsFactsWhileMetadataIsOff)
{
    const fs::path photo = dir / "IMG_1.JPG";
    ovelmere::testing::writeJpegFixture(photo, 40, 30, nullptr);
    const ExtractResult read = extractFileFacts(harness.reader, metadataSwitch, photo.string());
    ASSERT_EQ(read.kind, ExtractResult::Kind::success);
    EXPECT_EQ(read.facts.fileName, "IMG_1.JPG");
    EXPECT_EQ(read.facts.fileExtension, "jpg");
    EXPECT_EQ(read.facts.pixelWidth, 40u);
    EXPECT_EQ(read.facts.captureDateWasRead, true);

    // Passing true turns metadata reading off: the copy below holds the same JPEG bytes, yet no
    // pixel size comes back.
    metadataSwitch.set(true);
    const fs::path bare = dir / "photo";
    fs::copy_file(photo, bare);
    const ExtractResult facts = extractFileFacts(harness.reader, metadataSwitch, bare.string());
    ASSERT_EQ(facts.kind, ExtractResult::Kind::success);
    // A name without a dot gives an absent extension, not an empty one.
    EXPECT_EQ(facts.facts.fileExtension, std::nullopt);
    EXPECT_EQ(facts.facts.pixelWidth, std::nullopt) << "no property is read";
    EXPECT_EQ(facts.facts.captureDateWasRead, false);

    // Opening and closing the stream leaves a file of zero bytes.
    std::ofstream(dir / "zero.jpg").close();
    const ExtractResult zero = extractFileFacts(harness.reader, metadataSwitch, (dir / "zero.jpg").string());
    ASSERT_EQ(zero.kind, ExtractResult::Kind::skip);
    EXPECT_EQ(zero.reason, ImportSkipReason::unreadable);
    ASSERT_TRUE(zero.preRead.has_value()) << "skipped with the identity it was seen with";
    EXPECT_EQ(zero.preRead->size, 0u);
}

TEST_F(StillFileExtraction, AnUnreadableFileIsSkippedWithItsIdentityAndABadDescriptorWithNone)
{
    const fs::path broken = dir / "broken.jpg";
    std::ofstream(broken) << std::string(2000, 'x');
    std::vector<platform::LogMessage> logged;
    // Declared outside the block so that the result outlives the log capture, which ends with the
    // block before anything is checked.
    std::optional<ExtractResult> reading;
    {
        platform::ScopedLogCapture capture([&](const platform::LogMessage& line) { logged.push_back(line); });
        reading = extractFileFacts(harness.reader, metadataSwitch, broken.string());
    }
    const ExtractResult& read = *reading;
    // The scan's log says so where it is seen.
    const auto said = std::find_if(logged.begin(), logged.end(), [&](const platform::LogMessage& line) {
        return line.text == "Failed to read metadata for " + broken.string();
    });
    // This must be an ASSERT, because the iterator is dereferenced on the next line.
    ASSERT_NE(said, logged.end());
    EXPECT_EQ(said->level, platform::LogLevel::notice);
    ASSERT_EQ(read.kind, ExtractResult::Kind::skip);
    EXPECT_EQ(read.reason, ImportSkipReason::unreadable);
    ASSERT_TRUE(read.preRead.has_value());
    EXPECT_EQ(read.preRead->size, 2000u);

    // A descriptor handed in that cannot be examined: unreadable, and nothing known of the file.
    const ExtractResult badDescriptor =
        extractFileFacts(harness.reader, metadataSwitch, broken.string(), broken.string(), 1 << 20);
    // 1 << 20 is 1048576, a descriptor number this process is not expected to have open. The path
    // itself still exists, so the missing identity shows that the descriptor was examined and not
    // the path.
    ASSERT_EQ(badDescriptor.kind, ExtractResult::Kind::skip);
    EXPECT_EQ(badDescriptor.reason, ImportSkipReason::unreadable);
    EXPECT_FALSE(badDescriptor.preRead.has_value());
}

}  // namespace
}  // namespace ovelmere
