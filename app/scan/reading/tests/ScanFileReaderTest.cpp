/*
 * Writes one small file for each still kind in a table, reads it through the scan's reader and
 * compares the reported size with the one the file states. The same harness and reader serve the
 * whole table, so a read must leave them usable for the next file. A kind whose writer reports
 * failure is passed over with a printed note.
 */
#include "app/scan/reading/ScanFileReader.h"

#include <cstdio>
#include <functional>

#include <gtest/gtest.h>

#include "app/scan/reading/FolderListing.h"
#include "app/scan/testing/ReaderHarness.h"
#include "platform/imageio/testing/PropertyFixtureFiles.h"
#include "platform/imageio/testing/StillKindFixtures.h"
#include "platform/testing/TempDir.h"

namespace ovelmere {
namespace {

namespace fs = std::filesystem;

struct StillFile {
    const char* name;
    std::function<bool(const fs::path&)> write;  // false when this machine cannot make it
    uint32_t width;
    uint32_t height;
};

// Adapts a writer that returns nothing to the table's signature. The writer is captured by copy
// because the returned function outlives this call.
template <typename Write>
std::function<bool(const fs::path&)> always(Write write)
{
    return [write](const fs::path& path) {
        write(path);
        return true;
    };
}

// The user-visible promise: what a folder scan lists, it reads, through the metadata
// worker, with the size the file states, however implausible that size is.
TEST(ScanFileReader, ReadsEveryListedStillKindWithItsStatedSize)
{
    // The huge files only claim their size. 935820 x 854554 is about 800 billion pixels, far past
    // a 32-bit count, and 64250 x 64250 is about 4.1 billion, past a signed one; both sizes must
    // still come back unchanged.
    const StillFile files[] = {
        {"a.webp", always([](const fs::path& p) { testing::writeWebpFixture(p, 40, 30); }), 40, 30},
        {"a.gif", always([](const fs::path& p) { testing::writeGifFixture(p, 40, 30); }), 40, 30},
        {"a.psd", always([](const fs::path& p) { testing::writePsdFixture(p, 40, 30); }), 40, 30},
        {"a.bmp", always([](const fs::path& p) { testing::writeBmpFixture(p, 40, 30); }), 40, 30},
        {"a.avif", [](const fs::path& p) { return testing::writeAvifFixture(p, 40, 30); }, 40, 30},
        {"a.png", always([](const fs::path& p) { testing::writePngFixture(p, 40, 30, nullptr); }), 40, 30},
        {"a.dng", always([](const fs::path& p) { testing::writeDngFixture(p, 40, 30, nullptr); }), 40, 30},
        {"huge.png", always([](const fs::path& p) { testing::writeSizeClaimingPng(p, 935820, 854554); }), 935820,
         854554},
        {"huge.jpg", always([](const fs::path& p) { testing::writeSizeClaimingJpeg(p, 64250, 64250); }), 64250,
         64250},
    };
    testing::TempDir dir;
    ovelmere::testing::ReaderHarness harness;
    MetadataSwitch readMetadata;
    for (const StillFile& file : files) {
        SCOPED_TRACE(file.name);
        const fs::path path = dir / file.name;
        if (!file.write(path)) {
            std::printf("No encoder for %s on this machine; not checked.\n", file.name);
            continue;
        }
        // Ties the read to the listing: the extension has to be one that a folder scan would
        // accept.
        ASSERT_TRUE(isSupportedPhotoExtension(lowerExtension(file.name)));
        const ScanRawTaskOutcome read = readScanFile(harness.reader, readMetadata, path.string());
        // The sizes below mean something only for a still, so any other outcome ends the test here
        // and shows the skip reason.
        ASSERT_EQ(read.outcome.kind, ScanRawOutcome::Kind::still) << "skip reason " << int(read.outcome.reason);
        EXPECT_EQ(read.outcome.facts.pixelWidth, file.width);
        EXPECT_EQ(read.outcome.facts.pixelHeight, file.height);
    }
}

}  // namespace
}  // namespace ovelmere
