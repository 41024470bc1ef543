/*
 * Runs makeThumbnail on real files in a temporary folder and checks the outcome it returns
 * together with the traces it leaves: the cache file, log lines, failure ledger and label ledger.
 * Most of a test's behaviour is steered through OnePhotoThumbnailOptions, whose callbacks capture
 * the test's locals by reference, so those locals must outlive the call. Where a photo needs a
 * cached thumbnail first, the test builds one and then alters the original or the cache file,
 * because file times and sizes are what tell stale from current. The last two tests compare the
 * pixels in the cache with a separate decode of the same original.
 */
#include "app/thumbnails/photo/OnePhotoThumbnail.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <vector>

#include <gtest/gtest.h>
#include <sys/xattr.h>

#include "app/cloud/CloudFileClass.h"
#include "app/gallery/common/ImageHelpers.h"
#include "app/operationlog/ledgers/ThumbnailFileFailureLedger.h"
#include "app/thumbnails/cache/ThumbnailCacheBuilder.h"
#include "app/thumbnails/cache/ThumbnailOriginalStat.h"
#include "app/thumbnails/photo/FileImportThumbnailProof.h"
#include "app/thumbnails/photo/ThumbnailLabelLedger.h"
#include "platform/imageio/ImageSource.h"
#include "platform/imageio/ImageWriter.h"
#include "platform/imageio/RawDecoder.h"
#include "platform/imageio/testing/LinearDngFixture.h"
#include "platform/imageio/testing/PropertyFixtureFiles.h"
#include "platform/log/testing/LogLines.h"
#include "platform/testing/TempDir.h"

namespace ovelmere {
namespace {

// Usable means that the image reader finds picture info with a width above zero. Plain text
// written over a thumbnail fails this, although the file still exists.
bool isUsableCacheFile(const std::filesystem::path& file)
{
    const platform::ImageInfoResult info = platform::readImageInfo(file);
    return info.info && info.info->width > 0;
}

// Three calls on one photo walk through first build, rebuild and reuse. The same callback list is
// kept across them, so each expectation on it counts the marks of the calls before it too.
TEST(OnePhotoThumbnail, ReplacingAStaleCachedThumbnailMarksThePhotosSearchVectorBeforeAndAfterTheWrite)
{
    testing::IsolatedUserFolders folders;
    testing::TempDir photos;
    coreapi::ImageRecord record;
    record.id = 7;
    record.filePath = (photos / "harbour.jpg").string();
    testing::writeJpegFixture(record.filePath, 64, 48, nullptr);
    std::vector<int64_t> marked;
    // The callback appends to the list by reference, so repeated calls for one id stay visible as
    // separate entries; a set would hide the second mark.
    const OnePhotoThumbnailOptions options{.side = 20, .markVectorStale = [&](int64_t id) { marked.push_back(id); }};

    EXPECT_EQ(makeThumbnail(record, options), ThumbnailBuildOutcome::built);
    EXPECT_TRUE(marked.empty()) << "a first thumbnail replaces nothing";

    // The photo changed after its thumbnail was made.
    std::filesystem::last_write_time(record.filePath,
                                     std::filesystem::last_write_time(record.filePath) + std::chrono::hours(1));
    EXPECT_EQ(makeThumbnail(record, options), ThumbnailBuildOutcome::built);
    // One rebuild gives two calls with id 7, starting from the empty list checked above.
    EXPECT_EQ(marked, (std::vector<int64_t>{7, 7}));

    // Nothing touched the original since the rebuild, so the list must still hold the two earlier
    // entries and no third.
    EXPECT_EQ(makeThumbnail(record, options), ThumbnailBuildOutcome::cachedAlready);
    EXPECT_EQ(marked.size(), 2u) << "a current thumbnail is kept and marks nothing";
}

TEST(OnePhotoThumbnail, AFileImportPhotoStoredOnlyOnlineIsSkippedUnreadAndLoggedAsSetAside)
{
    testing::IsolatedUserFolders folders;
    testing::TempDir photos;
    coreapi::ImageRecord record;
    record.id = 3;
    record.filePath = (photos / "summit.jpg").string();
    testing::writeJpegFixture(record.filePath, 64, 48, nullptr);
    // The attribute's value is the single byte "1", and flags of 0 let the call create the
    // attribute or replace it. A file system without user attributes cannot set up the test, so it
    // is skipped there and not failed.
    if (::setxattr(record.filePath.c_str(), kProviderPlaceholderAttribute, "1", 1, 0) != 0)
        GTEST_SKIP() << "this file system refuses user attributes";
    // The file's bytes are a complete JPEG, so only the attribute makes it count as online-only.
    // Without this check a wrong classification would show up later as a puzzling outcome.
    ASSERT_EQ(classifyCloudFile(record.filePath), CloudFileClass::placeholder);
    const std::string logged = "File Import set aside the online-only original: " + record.filePath;

    struct Case { bool importPhoto; bool logs; };
    // Both cases use the same record. Neither may leave a cache file behind, so the second starts
    // from the same state as the first.
    for (const Case c : {Case{false, false}, Case{true, true}}) {
        SCOPED_TRACE(c.importPhoto ? "a File Import photo" : "another photo");
        OnePhotoThumbnailOptions options{.side = 20};
        options.isImportPhoto = [&](const coreapi::ImageRecord&) { return c.importPhoto; };
        platform::testing::startLogLines("Thumbnails");
        EXPECT_EQ(makeThumbnail(record, options), ThumbnailBuildOutcome::cloudSkip);
        // Comparing the search result with the flag checks both directions: the line must be there
        // for the import photo and must be absent for the other one.
        EXPECT_EQ(platform::testing::takeLogLines().find(logged) != std::string::npos, c.logs);
        EXPECT_FALSE(std::filesystem::exists(ThumbnailCacheBuilder::cacheURL(record.filePath))) << "nothing was read";
    }
}

TEST(OnePhotoThumbnail, APhotoThatCannotBeMadeIsSetAsideWithWhatItsFileSays)
{
    testing::IsolatedUserFolders folders;
    testing::TempDir photos;
    struct Case {
        const char* name;
        std::string bytes;
        ThumbnailFileFailure reason;
    };
    // Three contents lead to three reasons: no bytes at all, 64 bytes that form no picture, and a
    // path where no file is ever created.
    const Case cases[] = {
        {"empty.jpg", "", ThumbnailFileFailure::emptyFile},
        {"words.jpg", std::string(64, 'x'), ThumbnailFileFailure::notAPicture},
        {"gone.jpg", "", ThumbnailFileFailure::fileMissing},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        coreapi::ImageRecord record;
        record.id = 9;
        record.filePath = (photos / c.name).string();
        // The missing file is simply not written. For the others the temporary stream closes at
        // the end of the statement, so the bytes are in the file before makeThumbnail looks at it.
        if (c.reason != ThumbnailFileFailure::fileMissing)
            std::ofstream(record.filePath, std::ios::binary) << c.bytes;
        // A fresh ledger for each case means that the count of 1 below can come only from this
        // call.
        ThumbnailFileFailureLedger failures;
        const OnePhotoThumbnailOptions options{.side = 20, .failures = &failures};
        const ThumbnailBuildOutcome outcome = makeThumbnail(record, options);
        EXPECT_EQ(outcome, ThumbnailBuildOutcome::setAside);
        EXPECT_EQ(failures.snapshot().count(c.reason), 1);
        // None of these has a system error to report: the listed file's line says only its reason.
        const std::vector<OperationLogEvent> events = buildEndedEvents(failures.snapshot());
        const auto listed = std::find_if(events.begin(), events.end(),
                                         [&](const OperationLogEvent& event) { return event.filePath == record.filePath; });
        // Fatal on purpose: the iterator is dereferenced on the next line, which must not happen
        // when no event names the file.
        ASSERT_NE(listed, events.end());
        EXPECT_EQ(listed->message.find("The system reported"), std::string::npos) << listed->message;
    }
    // Without a ledger nothing is looked at: the step's own failure comes back.
    coreapi::ImageRecord record;
    // words.jpg is still there from the loop. With a ledger the same file gave setAside; without
    // one it gives openFailed.
    record.filePath = (photos / "words.jpg").string();
    EXPECT_EQ(makeThumbnail(record, OnePhotoThumbnailOptions{.side = 20}), ThumbnailBuildOutcome::openFailed);
}

TEST(OnePhotoThumbnail, AFileImportKeepsOnlyAUsableCachedThumbnailOfTheOriginalsStamp)
{
    testing::IsolatedUserFolders folders;
    testing::TempDir photos;
    coreapi::ImageRecord record;
    record.id = 5;
    record.filePath = (photos / "valley.jpg").string();
    testing::writeJpegFixture(record.filePath, 64, 48, nullptr);
    // The cache path follows from the original's path alone, so all four cases work on one and the
    // same cache file.
    const std::filesystem::path cacheFile = ThumbnailCacheBuilder::cacheURL(record.filePath);

    // The stamp backfill has not come to the photo, so only an import's own photo looks closer.
    struct Case { const char* what; bool importPhoto; bool damaged; ThumbnailBuildOutcome outcome; };
    // The cases cross two questions: is it the import's photo, and is the cache file merely older
    // than the original or damaged? The outcome follows the first question in both situations.
    const Case cases[] = {
        {"another photo, older cache file", false, false, ThumbnailBuildOutcome::cachedAlready},
        {"an import photo, older cache file", true, false, ThumbnailBuildOutcome::built},
        {"another photo, damaged cache file", false, true, ThumbnailBuildOutcome::cachedAlready},
        {"an import photo, damaged cache file", true, true, ThumbnailBuildOutcome::built},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // stampCovers answers false for any id, which holds the stamp backfill out of the way in
        // all four cases.
        OnePhotoThumbnailOptions options{.side = 20, .stampCovers = [](int64_t) { return false; }};
        options.isImportPhoto = [&](const coreapi::ImageRecord&) { return c.importPhoto; };
        // Forcing the build gives each case a good cache file to start from, whatever the case
        // before left there. Without it the damaged text of the third case would carry over into
        // the fourth.
        ASSERT_EQ(makeThumbnail(record, {.side = 20, .force = true}), ThumbnailBuildOutcome::built);
        if (c.damaged)
            std::ofstream(cacheFile, std::ios::trunc) << "not a picture";
        // An undamaged case moves the original one hour ahead, so the cache file is older. The
        // moves add up: an original at T stands at T+1h after the first case and at T+2h after the
        // second. A damaged case adds 0 hours and leaves it there.
        std::filesystem::last_write_time(record.filePath,
                                         std::filesystem::last_write_time(record.filePath) + std::chrono::hours(c.damaged ? 0 : 1));
        // Writing the text gave the cache file a new time. Setting it equal to the original's
        // takes age out of the question, so only the contents can make the import build again.
        if (c.damaged)
            std::filesystem::last_write_time(cacheFile, std::filesystem::last_write_time(record.filePath));
        EXPECT_EQ(makeThumbnail(record, options), c.outcome);
        // Only one case may end with an unusable file: damaged and not the import's, where !true
        // || false gives false. The import's damaged file must have been replaced by a real
        // picture.
        EXPECT_EQ(isUsableCacheFile(cacheFile), !c.damaged || c.importPhoto);
    }
}

// Each case starts with a current cached thumbnail, so the question is only what becomes of the
// photo's details: read into the label ledger, given up with a log line, or replaced by setting
// the photo aside.
TEST(OnePhotoThumbnail, AFileImportReadsTheDetailsOfACachedPhotoAndSaysWhenItKeepsTheThumbnailWithoutThem)
{
    testing::IsolatedUserFolders folders;
    testing::TempDir photos;
    const std::string readable = (photos / "meadow.jpg").string();
    testing::writeJpegFixture(readable, 64, 48, nullptr);

    struct Case {
        const char* what;
        bool originalIsAPicture;
        bool changedSinceAdded;
        ThumbnailBuildOutcome outcome;
        bool detailsRead;
        bool keptWithoutDetails;
    };
    const Case cases[] = {
        {"details read from the original", true, false, ThumbnailBuildOutcome::cachedAlready, true, false},
        {"changed since it was added", true, true, ThumbnailBuildOutcome::cachedAlready, false, true},
        {"unchanged but unreadable", false, false, ThumbnailBuildOutcome::setAside, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The flags make the names a0.jpg, a1.jpg and b0.jpg, so no case finds the cached
        // thumbnail of another.
        const std::string path = (photos / (std::string(c.originalIsAPicture ? "a" : "b") + (c.changedSinceAdded ? "1" : "0") + ".jpg")).string();
        std::filesystem::copy_file(readable, path, std::filesystem::copy_options::overwrite_existing);
        coreapi::ImageRecord record;
        record.id = 9;
        record.filePath = path;
        // A current, usable cached thumbnail of the original's stamp.
        ASSERT_EQ(makeThumbnail(record, {.side = 20, .force = true}), ThumbnailBuildOutcome::built);
        // The picture is replaced by text only after its thumbnail exists, and the old time is put
        // back so that the cached thumbnail does not look older than its original.
        if (!c.originalIsAPicture) {
            const auto stamp = std::filesystem::last_write_time(path);
            std::ofstream(path, std::ios::trunc) << "no picture here";
            std::filesystem::last_write_time(path, stamp);
        }
        // Read after the overwrite, so the record describes the file as it now is. The third case
        // therefore counts as unchanged, and its failure comes from the contents.
        const std::optional<ThumbnailOriginalStat> facts = photoFileStat(path);
        ASSERT_TRUE(facts);
        // One byte added to the recorded size is enough to make record and file disagree. The file
        // itself stays a readable picture, so a read that ignored the mismatch would wrongly yield
        // details.
        record.fileSize = facts->size + (c.changedSinceAdded ? 1 : 0);
        record.createdTimestamp = facts->created;
        record.modifiedTimestamp = facts->modified;

        const auto proof = FileImportThumbnailProof::make({{record.id, path}}, {}, {}, {});
        ThumbnailLabelLedger labels(proof);
        ThumbnailFileFailureLedger failures;
        OnePhotoThumbnailOptions options{.side = 20, .failures = &failures, .captureLabels = &labels};
        // Whether a photo belongs to the import is asked of the proof by id, so record.id must be
        // the id the proof was made with.
        options.isImportPhoto = [&](const coreapi::ImageRecord& photo) { return proof->hasRoot(photo.id); };
        options.unmadeImport = [&](const coreapi::ImageRecord& photo, ThumbnailFileFailure reason) {
            return setAsideUnmadeImport(*proof, photo, reason);
        };
        options.keptWithoutDetails = [&](const coreapi::ImageRecord& photo) { proof->noteKeptWithoutDetails(photo); };

        platform::testing::startLogLines("Thumbnails");
        const ThumbnailBuildOutcome outcome = makeThumbnail(record, options);
        // The proof learns the outcome after the call and before the log is taken, so lines
        // written by either step are in the text searched below.
        proof->noteBuilt(record, outcome);
        const std::string logged = platform::testing::takeLogLines();
        EXPECT_EQ(outcome, c.outcome);
        // The details wait in the ledger until something drains it; nothing here does, so the
        // pending count shows directly whether they were read.
        EXPECT_EQ(labels.pendingCount(), c.detailsRead ? 1u : 0u);
        EXPECT_EQ(logged.find("File Import kept the thumbnail of " + path +
                              " without its details, because the file changed after it was added or its size and "
                              "dates could not be read again.") != std::string::npos,
                  c.keptWithoutDetails);
        EXPECT_EQ(proof->owesLabels(record.id), c.detailsRead) << "a photo kept without details owes none";
        // All three endings leave the photo covered, including the one that was set aside.
        EXPECT_EQ(proof->covered().contains(record.id), true);
    }
}

// The details come from the file's metadata, so a failed decode of the picture must not lose them.
// The test needs a file whose header reads and whose pixels do not.
TEST(OnePhotoThumbnail, AStillThatOpensButCannotBeDecodedStillGivesItsOwedDetails)
{
    testing::IsolatedUserFolders folders;
    testing::TempDir photos;
    coreapi::ImageRecord record;
    record.id = 12;
    record.filePath = (photos / "cut-short.jpg").string();
    const testing::FixtureTags tags;
    testing::writeJpegFixture(record.filePath, 640, 480, &tags);
    // Header and metadata whole, the picture's data cut off just after its scan begins.
    std::vector<uint8_t> bytes = testing::readFixtureBytes(record.filePath);
    const uint8_t startOfScan[] = {0xff, 0xda};
    // Finds the first start-of-scan marker, which comes after the metadata and the frame header in
    // a JPEG.
    const auto scan = std::search(bytes.begin(), bytes.end(), std::begin(startOfScan), std::end(startOfScan));
    // The two length bytes at scan[2] and scan[3] are read next, so at least four bytes must
    // follow from the marker on.
    ASSERT_LT(scan + 4, bytes.end());
    // The segment's length is big-endian and counts its own two bytes but not the marker, so scan
    // + 2 + length is where the picture data starts. Four bytes of that are kept. With length
    // bytes 00 0c the length is 12, and the file ends 2 + 12 + 4 = 18 bytes after the start of the
    // marker.
    bytes.erase(scan + 2 + (scan[2] << 8 | scan[3]) + 4, bytes.end());
    testing::writeFixtureBytes(record.filePath, bytes);
    ASSERT_TRUE(platform::readImageInfo(record.filePath).info.has_value()) << "the header still reads";
    const std::optional<ThumbnailOriginalStat> facts = photoFileStat(record.filePath);
    ASSERT_TRUE(facts);
    // Size and dates are those of the shortened file, so record and original agree.
    record.fileSize = facts->size;
    record.createdTimestamp = facts->created;
    record.modifiedTimestamp = facts->modified;

    ThumbnailLabelLedger labels;
    // No failure ledger is given, so the step's own decodeFailed comes back instead of setAside.
    EXPECT_EQ(makeThumbnail(record, {.side = 20, .captureLabels = &labels}), ThumbnailBuildOutcome::decodeFailed);
    const std::vector<PendingPhotoLabel> taken = labels.takeAll();
    ASSERT_EQ(taken.size(), 1u);
    EXPECT_EQ(taken[0].filePath, record.filePath);
    // The model must equal the tag written into the fixture, which shows that the metadata was
    // really read and not just an empty label queued.
    EXPECT_EQ(taken[0].values.cameraModel, std::optional<std::string>(tags.model));
}

// Detail in every channel, so that resampling and rounding show.
platform::RasterImage speckled(int width, int height, platform::PixelType type, bool translucent)
{
    platform::RasterImage image = platform::RasterImage::make(width, height, type);
    // Multiplying by a large odd constant and keeping bits 13 to 20 makes neighbouring bytes
    // differ widely: indexes 0, 1 and 2 give 0, 187 and 119. The same index gives the same byte on
    // each run.
    for (size_t i = 0; i < image.bytes.size(); ++i)
        image.bytes[i] = static_cast<uint8_t>((i * 2654435761U) >> 13);
    const size_t pixelBytes = image.bytesPerPixel();
    // A quarter of the pixel is one channel: 1 of 4 bytes for uint8, 2 of 8 for uint16. Alpha
    // therefore starts at byte 3 or byte 6.
    const size_t alphaBytes = pixelBytes / 4;
    // Opaque pixels get 0xff in each alpha byte, which is full alpha at either depth and in either
    // byte order. With translucent set, pixels 0, 3, 6 and so on keep the pattern's alpha, so
    // opaque and partly transparent pixels lie side by side.
    for (size_t pixel = 0; pixel < image.bytes.size() / pixelBytes; ++pixel)
        for (size_t b = 0; b < alphaBytes; ++b)
            if (!translucent || pixel % 3 != 0)
                image.bytes[pixel * pixelBytes + 3 * alphaBytes + b] = 0xff;
    return image;
}

TEST(OnePhotoThumbnail, AThumbnailHoldsThePixelsOfTheDecodeToEightBitSrgb)
{
    testing::IsolatedUserFolders folders;
    testing::TempDir photos;
    using platform::ImageFileFormat;
    using platform::PixelType;
    struct Case {
        const char* name;
        PixelType type;
        bool translucent;
        platform::ImageWriteOptions options;
    };
    // The cases vary what could send the build down another path: orientation, 16-bit samples, an
    // embedded profile and alpha.
    const Case cases[] = {
        {"camera.jpg", PixelType::uint8, false, {.format = ImageFileFormat::jpeg, .quality = 90}},
        {"turned.jpg", PixelType::uint8, false, {.format = ImageFileFormat::jpeg, .quality = 90, .orientation = 6}},
        {"deep.png", PixelType::uint16, false, {.format = ImageFileFormat::png, .embedSrgbProfile = false}},
        {"deep-profiled.tif", PixelType::uint16, false, {.format = ImageFileFormat::tiff}},
        {"translucent.png", PixelType::uint8, true, {.format = ImageFileFormat::png, .embedSrgbProfile = false}},
        {"deep-translucent.png", PixelType::uint16, true, {.format = ImageFileFormat::png, .embedSrgbProfile = false}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        coreapi::ImageRecord record;
        record.id = 5;
        record.filePath = (photos / c.name).string();
        // 301 × 203 does not divide evenly into the smaller size, so a different way of resampling
        // would show in the bytes.
        ASSERT_TRUE(platform::writeImage(speckled(301, 203, c.type, c.translucent), record.filePath, c.options).ok());
        ASSERT_EQ(makeThumbnail(record, OnePhotoThumbnailOptions{.side = 30}), ThumbnailBuildOutcome::built);

        // The decode converted to 8-bit sRGB, as the image reader gives it by default.
        platform::DecodeResult expected =
            platform::decodeImage(record.filePath, {.maxPixelSize = 120, .applyOrientation = true, .workerThreads = 1});
        ASSERT_TRUE(expected.ok());
        // The decoded image is moved out, so expected must not be used for its pixels after this
        // line.
        const platform::RasterImage converted = eightBitImage(std::move(*expected.image));
        const std::optional<platform::RasterImage> written = decodedImage(ThumbnailCacheBuilder::cacheURL(record.filePath));
        ASSERT_TRUE(written.has_value());
        EXPECT_EQ(written->width, converted.width);
        EXPECT_EQ(written->height, converted.height);
        // Exact equality allows no tolerance: a single sample rounded differently, or a lossy
        // cache file, fails the test.
        EXPECT_TRUE(written->bytes == converted.bytes);
    }
}

TEST(OnePhotoThumbnail, ARotatedRawsEmbeddedPreviewIsTurnedAsItsDevelopmentIs)
{
    testing::IsolatedUserFolders folders;
    testing::TempDir photos;
    // Stored 1200 × 800, red left and blue right; a preview of 800 pixels is used for side 200.
    struct Case { const char* name; int orientation; };
    const Case cases[] = {{"plain.dng", 1}, {"clockwise.dng", 6}, {"anticlockwise.dng", 8}, {"upside-down.dng", 3}};
    // Takes positions as fractions of the image, so one point can be compared across two sizes.
    // Scaling by width - 1 keeps 1.0 inside the picture: 0.8 of a width of 1200 is 0.8 × 1199, cut
    // to column 959. Equal red and blue count as not red.
    const auto redAt = [](const platform::RasterImage& image, double x, double y) {
        const uint8_t* pixel =
            image.pixel<uint8_t>(static_cast<int>(x * (image.width - 1)), static_cast<int>(y * (image.height - 1)));
        return pixel[0] > pixel[2];
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        coreapi::ImageRecord record;
        record.id = 4;
        record.filePath = (photos / c.name).string();
        ASSERT_TRUE(ovelmere::testing::writeLinearDng(record.filePath, 1200, 800, c.orientation, 800));
        ASSERT_EQ(makeThumbnail(record, {.side = 200, .stopAtEmbeddedPreview = true}), ThumbnailBuildOutcome::built)
            << "made from the preview";
        const std::optional<platform::RasterImage> thumbnail = decodedImage(ThumbnailCacheBuilder::cacheURL(record.filePath));
        ASSERT_TRUE(thumbnail.has_value());

        // The full development serves as the reference, so the test never has to spell out where
        // red should end up for an orientation.
        platform::DecodeResult developed = platform::decodeRaw(record.filePath, platform::PixelType::uint8);
        ASSERT_TRUE(developed.ok()) << developed.error;
        // The two images differ in size, so only the longer direction is compared. Orientations 6
        // and 8 swap the sides, and the 1200 × 800 picture becomes upright.
        EXPECT_EQ(thumbnail->width > thumbnail->height, developed.image->width > developed.image->height);
        // The four points lie well away from the border between the colours, where resampling
        // mixes them. Together they tell the turns apart: red is on the left for 1, on the right
        // for 3, at the top for 6 and at the bottom for 8.
        for (const auto& [x, y] : {std::pair{0.2, 0.2}, std::pair{0.8, 0.2}, std::pair{0.2, 0.8}, std::pair{0.8, 0.8}})
            EXPECT_EQ(redAt(*thumbnail, x, y), redAt(*developed.image, x, y)) << "at " << x << ", " << y;
    }
}

}  // namespace
}  // namespace ovelmere
