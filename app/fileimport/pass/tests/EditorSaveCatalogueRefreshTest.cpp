/*
 * Tests the catalogue refresh that follows an editor save: a row is written when the file on disk
 * still matches a proof (byte count plus SHA-256) taken earlier, and withheld otherwise. The
 * fixture opens a new catalogue and writes a JPEG in temporary folders; a test then takes the
 * proof, may disturb the file, and runs the refresh coroutine to its end with QCoro::waitFor. The
 * proof must be taken before the disturbance, or the new bytes would match it.
 */
#include "app/fileimport/pass/EditorSaveCatalogueRefresh.h"

#include <fstream>
#include <iterator>

#include <fcntl.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QThreadPool>
#include <gtest/gtest.h>
#include <qcoro/qcorotask.h>

#include "app/ovelmerecore/OvelmereCoreApi.h"
#include "app/scan/service/ScanService.h"
#include "app/scan/testing/ReaderHarness.h"
#include "platform/crypto/Digest.h"
#include "platform/imageio/testing/PropertyFixtureFiles.h"
#include "platform/testing/TempDir.h"

namespace ovelmere {
namespace {

namespace fs = std::filesystem;

constexpr char kCheckAgain[] =
    "The catalog could not be updated for the saved photo, and Ovelmere will check it again the next time it opens.";

// Reads the whole file into one string, so the expected proof is worked out independently of the
// chunked fileContentProof under test. A file that cannot be opened yields an empty string here
// and not an error, so call it while the file exists.
FileContentProof proofOf(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return {.byteCount = int64_t(bytes.size()), .sha256 = platform::sha256Hex(bytes)};
}

class EditorSaveCatalogueRefresh : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(QCoro::waitFor(coreapi::initializeCatalogue((folders.root() / "library" / "catalogue.db").string())));
        photo = folders.root() / "Edited.jpg";
        const ovelmere::testing::FixtureTags tags;
        ovelmere::testing::writeJpegFixture(photo, 64, 48, &tags);
    }

    // Blocks until the refresh coroutine finishes. afterRead is handed on to the refresh and lets
    // a test act on the file once its metadata was read; left out, it is an empty std::function.
    coreapi::EditorSavedImageCatalogueResult refresh(FileContentProof proof, std::function<void()> afterRead = {})
    {
        return QCoro::waitFor(refreshCatalogueForEditorSave(scan, photo.string(), true, std::move(proof),
                                                            std::move(afterRead)));
    }

    // Answered by absence: the filter returns the paths that have no row, so an empty list for
    // this one path means the photo is catalogued.
    bool catalogued()
    {
        return QCoro::waitFor(coreapi::filterUncataloguedPaths({photo.string()})).paths.empty();
    }

    // Declaration order matters: folders must exist before preferences takes a path from it, and
    // scan comes after the reader, preferences and thread pools it is built from. Members are
    // destroyed in reverse, so scan goes before all of these.
    ovelmere::testing::IsolatedUserFolders folders;
    ovelmere::testing::ReaderHarness harness;
    platform::Preferences preferences{folders.root() / "preferences.json"};
    QThreadPool metadataLane;
    QThreadPool wholeMachineLane;
    ScanService scan{harness.reader, preferences, metadataLane, wholeMachineLane};
    fs::path photo;
};

TEST_F(EditorSaveCatalogueRefresh, AnUnchangedSaveIsUpserted)
{
    const coreapi::EditorSavedImageCatalogueResult result = refresh(proofOf(photo));
    // Compared with failed and not with a success value, so the test does not depend on which
    // other status a good save reports.
    EXPECT_NE(result.status, coreapi::EditorSavedImageCatalogueStatus::failed) << result.message;
    ASSERT_TRUE(result.imageId);
    const std::vector<coreapi::ImageRecord> records = QCoro::waitFor(coreapi::getImagesForIds({*result.imageId}));
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].pixelWidth, 64u);
    EXPECT_EQ(records[0].cameraModel, "QX-7");
    EXPECT_EQ(records[0].rotation, 0);
}

TEST_F(EditorSaveCatalogueRefresh, BytesThatChangeLeaveTheRowUntouchedAndSaySo)
{
    struct Case {
        const char* name;
        bool changeBefore;  // replaced before the refresh
        bool changeDuring;  // rewritten while its metadata was read
        bool farLarger;     // replaced by a file longer than memory could hold at once
        const char* detail;
    };
    const Case cases[] = {
        {"replaced before", true, false, false, "The saved image changed while its metadata was being verified. The "
                                                "catalog was left untouched: "},
        {"rewritten during", false, true, false, "The saved image changed while its metadata was being verified. The "
                                                 "catalog was left untouched: "},
        {"replaced by 8 TiB", false, false, true, "The saved image changed while its metadata was being verified. The "
                                                  "catalog was left untouched: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const FileContentProof proof = proofOf(photo);
        if (c.changeBefore)
            ovelmere::testing::writeJpegFixture(photo, 40, 30, nullptr);
        if (c.farLarger) {
            // One block written, the rest a hole: a local file, not a cloud placeholder.
            std::ofstream(photo, std::ios::binary | std::ios::trunc) << std::string(4096, 'x');
            // 8 << 40 is 8,796,093,022,208 bytes; the int64_t cast keeps the shift in 64 bits. A
            // file system that refuses such a length ends the test here.
            ASSERT_EQ(::truncate(photo.c_str(), int64_t(8) << 40), 0);
        }
        // Passed in all three cases but acts in the second alone, where the proof still fits when
        // the refresh starts and stops fitting halfway through.
        auto rewrite = [&] {
            if (c.changeDuring)
                ovelmere::testing::writeJpegFixture(photo, 40, 30, nullptr);
        };
        const coreapi::EditorSavedImageCatalogueResult result = refresh(proof, rewrite);
        EXPECT_EQ(result.status, coreapi::EditorSavedImageCatalogueStatus::failed);
        EXPECT_EQ(result.message, kCheckAgain);
        EXPECT_EQ(result.logDetail, c.detail + photo.string());
        EXPECT_EQ(result.imageId, std::nullopt);
        EXPECT_FALSE(catalogued()) << "nothing was written";
        // Puts a valid 64x48 photo back, so the next case takes its proof from a good file and not
        // from what this one left behind.
        ovelmere::testing::writeJpegFixture(photo, 64, 48, nullptr);
    }
}

TEST_F(EditorSaveCatalogueRefresh, AFileThatIsGoneOrChangedBeforeTheCommitIsNotCommitted)
{
    const FileContentProof proof = proofOf(photo);
    const std::optional<SavedFileIdentity> identity = savedFileIdentity(photo.string());
    ASSERT_TRUE(identity);
    EXPECT_TRUE(savedImageStillMatches(photo.string(), *identity, proof));
    ovelmere::testing::writeJpegFixture(photo, 64, 48, nullptr);
    EXPECT_FALSE(savedImageStillMatches(photo.string(), *identity, proof)) << "a new write is a new identity";

    fs::remove(photo);
    // A missing file is reported with a log detail of its own, distinct from the text for a file
    // that changed.
    const coreapi::EditorSavedImageCatalogueResult gone = refresh(proof);
    EXPECT_EQ(gone.status, coreapi::EditorSavedImageCatalogueStatus::failed);
    EXPECT_EQ(gone.logDetail, "The saved image could not be read for catalog refresh: " + photo.string());
}

// The proof is streamed a chunk (1 MiB) at a time; a read that fails is no proof, and the
// refresh then says the file changed.
TEST_F(EditorSaveCatalogueRefresh, TheProofIsTheDigestOfEveryChunkAndAFailedReadIsNoProof)
{
    const fs::path file = folders.root() / "bytes.bin";
    // Sizes around the chunk boundary: nothing, exactly one chunk, one byte over, and three chunks
    // plus 17 bytes (3,145,745).
    for (const size_t size : {size_t(0), size_t(1 << 20), size_t((1 << 20) + 1), size_t(3 << 20) + 17}) {
        SCOPED_TRACE(size);
        std::string bytes(size, '\0');
        for (size_t i = 0; i < size; ++i)
            bytes[i] = char((i * 131) ^ (i >> 12));
        std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
        EXPECT_EQ(fileContentProof(file.string()),
                  (FileContentProof{.byteCount = int64_t(size), .sha256 = platform::sha256Hex(bytes)}));
    }

    // A saved photo longer than one chunk is proved and upserted.
    std::ofstream(photo, std::ios::binary | std::ios::app) << std::string((2 << 20) + 5, '\x5a');
    // The append above adds 2,097,157 bytes after the JPEG data, so the photo spans more than two
    // chunks yet must still be accepted as an image.
    const coreapi::EditorSavedImageCatalogueResult large = refresh(proofOf(photo));
    EXPECT_NE(large.status, coreapi::EditorSavedImageCatalogueStatus::failed) << large.logDetail.value_or("");

    // Reading process memory at address 0 fails with EIO after the open succeeded.
    const std::string unreadable = "/proc/self/mem";
    EXPECT_EQ(fileContentProof(unreadable), std::nullopt);
    // The proof of zero bytes, which a reader that mistook the failed read for end of file would
    // also compute. A refresh that fails even with this proof shows that the error was noticed.
    const FileContentProof empty{.byteCount = 0, .sha256 = platform::sha256Hex("")};
    const coreapi::EditorSavedImageCatalogueResult result =
        QCoro::waitFor(refreshCatalogueForEditorSave(scan, unreadable, true, empty));
    EXPECT_EQ(result.status, coreapi::EditorSavedImageCatalogueStatus::failed);
    EXPECT_EQ(result.message, kCheckAgain);
    EXPECT_EQ(result.logDetail,
              "The saved image changed while its metadata was being verified. The catalog was left untouched: " + unreadable);
}

}  // namespace
}  // namespace ovelmere
