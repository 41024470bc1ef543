/*
 * Runs folder scans over real files and a real catalogue database, then compares the report with
 * what the catalogue returns. Each test builds its tree below isolated user folders and opens a
 * catalogue there before the first scan, because the scan stores its records through the core's
 * process-wide calls. Three of the tests scan the same folder again, since the outcome of a later
 * scan depends on what the earlier one stored and remembered.
 */
#include "app/scan/service/ScanService.h"

#include <algorithm>
#include <fstream>
#include <map>

#include <sys/stat.h>
#include <sys/vfs.h>

#include <QCoreApplication>
#include <QThreadPool>
#include <gtest/gtest.h>
#include <qcoro/qcorotask.h>

#include "app/cloud/CloudFileClass.h"
#include "app/ovelmerecore/OvelmereCoreApi.h"
#include "app/scan/reading/FolderListing.h"
#include "app/scan/testing/CoreApplication.h"
#include "app/scan/testing/ReaderHarness.h"
#include "platform/imageio/testing/PropertyFixtureFiles.h"
#include "platform/testing/TempDir.h"
#include "platform/video/testing/VideoFixtureWriter.h"

namespace ovelmere {
namespace {

namespace fs = std::filesystem;
using ovelmere::testing::FixtureTags;
using ovelmere::testing::ReaderHarness;
using ovelmere::testing::VideoFixture;

// Creates the parent folders as needed and writes the bytes unchanged; an empty text leaves a file
// of zero length.
void writeText(const fs::path& path, const std::string& text)
{
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// A photographer's folder: every kind the scan reads, and everything it must leave alone
// or survive.
struct FixtureTree {
    explicit FixtureTree(const fs::path& root) : root(root)
    {
        // One set of tags serves the tagged photos, so the tests can expect the same camera and
        // capture time from JPEG, TIFF and DNG. Files written with a null pointer instead carry no
        // tags.
        const FixtureTags tags;
        fs::create_directories(root / "Trip" / "Day 2");
        ovelmere::testing::writeJpegFixture(root / "Trip" / "IMG_0001.JPG", 64, 48, &tags);
        ovelmere::testing::writeJpegFixture(root / "Trip" / "plain.jpg", 40, 30, nullptr);
        ovelmere::testing::writeJpegFixture(root / "Trip" / "it's a \"quoted\" café – 写真.jpg", 32, 24, &tags);
        ovelmere::testing::writeTiffFixture(root / "Trip" / "Day 2" / "scan.tif", 32, 24, &tags);
        ovelmere::testing::writeDngFixture(root / "Trip" / "Day 2" / "raw.dng", 64, 40, &tags);
        ovelmere::testing::writePngFixture(root / "Trip" / "Day 2" / "graphic.png", 20, 10, nullptr);
        // The result decides whether the first test expects nine readable files or eight, and
        // whether it looks up phone.heic.
        hasHeif = ovelmere::testing::writeHeifFixture(root / "Trip" / "phone.heic", 48, 32, &tags);
        // The 24 frames are later expected to last about 1 s at 24 frames per second, the rate
        // being the fixture's default. The quarter turn is given so that the stored rotation can
        // be told apart from the frame size.
        ovelmere::testing::writeVideoFixture(root / "Trip" / "clip.mp4",
                                             VideoFixture{.width = 96, .height = 64, .frames = 24, .rotationDegrees = 90,
                                                          .creationTime = "2021-07-04T18:30:05Z",
                                                          .location = "+48.8584+002.2945+035.000/"});
        // The upper-case extension checks that the kind still comes back as "mov". This is also
        // the clip with sound; the other one must report none.
        ovelmere::testing::writeVideoFixture(root / "Trip" / "Day 2" / "CLIP.MOV",
                                             VideoFixture{.width = 80, .height = 48, .frames = 30,
                                                          .framesPerSecond = 30, .withAudio = true});
        // Never listed: hidden, packages, trash, other files.
        for (const char* folder : {".hidden", "Edits.lrdata", "#recycle"})
            fs::create_directories(root / folder);
        // These four are real JPEGs, so only their name or folder can keep them out. If one were
        // listed, the listed count in the first test would be too high.
        ovelmere::testing::writeJpegFixture(root / ".hidden" / "secret.jpg", 16, 16, nullptr);
        ovelmere::testing::writeJpegFixture(root / "Trip" / ".dotfile.jpg", 16, 16, nullptr);
        ovelmere::testing::writeJpegFixture(root / "Edits.lrdata" / "preview.jpg", 16, 16, nullptr);
        ovelmere::testing::writeJpegFixture(root / "#recycle" / "old.jpg", 16, 16, nullptr);
        writeText(root / "Trip" / "notes.txt", "not a photo");
        // Listed but unreadable.
        writeText(root / "Trip" / "broken.jpg", std::string(3000, 'x'));
        ::chmod((root / "Trip" / "broken.jpg").c_str(), 0);
        // The first test later writes a real JPEG over this file, to show that a remembered file
        // is read again once it changes.
        writeText(root / "Trip" / "zero.jpg", "");
        // The extension gets it listed; the content, which is no video, makes the read fail.
        writeText(root / "Trip" / "broken.mp4", std::string(5000, 'v'));
    }

    fs::path root;
    bool hasHeif = false;
};

// `count` copies of one small JPEG, 400 to a folder.
void writeJpegCopies(const fs::path& root, int count)
{
    const FixtureTags tags;
    // The model lies beside `root`, not below it, so the tree never holds more than `count` files.
    const fs::path model = root.parent_path() / "model.jpg";
    ovelmere::testing::writeJpegFixture(model, 16, 12, &tags);
    for (int i = 0; i < count; ++i) {
        // With 2150 copies this fills roll-0 to roll-4 with 400 files each and puts the last 150
        // in roll-5.
        const fs::path folder = root / ("roll-" + std::to_string(i / 400));
        fs::create_directories(folder);
        // The number is not padded, so by name IMG_10 comes before IMG_2 and creation order is no
        // guide to listing order. Copying throws when the target exists, so `root` must be a fresh
        // folder.
        fs::copy_file(model, folder / ("IMG_" + std::to_string(i) + ".jpg"));
    }
    fs::remove(model);
}

// The catalogued paths of `ids`, in the order of `ids`.
std::vector<std::string> pathsOf(const std::vector<int64_t>& ids)
{
    // The records are keyed by id first, so the result does not depend on the order in which the
    // catalogue returns them. An id without a record keeps its place as "(missing)", which makes a
    // comparison fail at that position instead of shifting the rest.
    std::map<int64_t, std::string> byId;
    for (coreapi::ImageRecord& record : QCoro::waitFor(coreapi::getImagesForIds(ids)))
        byId.emplace(record.id, std::move(record.filePath));
    std::vector<std::string> paths;
    for (int64_t id : ids)
        paths.push_back(byId.count(id) ? byId.at(id) : "(missing)");
    return paths;
}

class FolderScan : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ovelmere::testing::ensureCoreApplication(); }
};

// Scans one mixed tree three times: first everything is new, then nothing has changed, then one
// unreadable file has become a real photo.
TEST_F(FolderScan, CataloguesEachSupportedFileOnceAndRemembersTheUnreadable)
{
    // Declared first and so destroyed last, after the preferences and the service that work with
    // paths below it.
    ovelmere::testing::IsolatedUserFolders folders;
    const fs::path root = folders.root() / "Pictures";
    const FixtureTree tree(root);
    ASSERT_TRUE(QCoro::waitFor(coreapi::initializeCatalogue((folders.root() / "library" / "catalogue.db").string())));

    ReaderHarness harness;
    platform::Preferences preferences(folders.root() / "preferences.json");
    QThreadPool metadataLane;
    QThreadPool wholeMachineLane;
    // The service keeps references to the reader, the preferences and both lanes, so they are
    // declared before it and outlive it.
    ScanService service(harness.reader, preferences, metadataLane, wholeMachineLane);
    int completions = 0;
    QObject::connect(&service, &ScanService::scanDidComplete, [&](const FolderScanReport&) { ++completions; });

    const FolderScanReport first = QCoro::waitFor(service.scanFolder(root.string()));
    ASSERT_EQ(first.error, std::nullopt);
    const int64_t readable = tree.hasHeif ? 9 : 8;
    // The three unreadable files count as listed, while the hidden, package, trash and text files
    // do not: 9 + 3 = 12 with the HEIF file, 11 without.
    EXPECT_EQ(first.listed, readable + 3);
    EXPECT_EQ(first.inserted, readable);
    EXPECT_EQ(first.failures, std::vector<ImportMetadataFailure>{});
    std::vector<std::string> unreadable = first.unreadable;
    std::sort(unreadable.begin(), unreadable.end());
    const std::string trip = (root / "Trip").string();
    EXPECT_EQ(unreadable, (std::vector<std::string>{trip + "/broken.jpg", trip + "/broken.mp4", trip + "/zero.jpg"}));
    std::vector<std::string> remembered = QCoro::waitFor(coreapi::rememberedUnreadableFiles());
    std::sort(remembered.begin(), remembered.end());
    // What the user is told about and what is remembered must be the same set; both lists are
    // sorted because their order is not under test.
    EXPECT_EQ(remembered, unreadable);
    EXPECT_FALSE(service.isScanning());
    EXPECT_EQ(service.lastCompletedCount(), uint64_t(readable));
    // Progress counts the unreadable files as processed too, while the completed count above
    // covers only those that were catalogued.
    EXPECT_EQ(service.processedFiles(), readable + 3);

    std::map<std::string, coreapi::ImageRecord> byName;
    // A second record with the same file name would not be added, so the map would end up smaller
    // than the number of readable files.
    for (coreapi::ImageRecord& record : QCoro::waitFor(coreapi::getImagesForIds(first.insertedIds)))
        byName.emplace(record.fileName, std::move(record));
    ASSERT_EQ(int64_t(byName.size()), readable) << "each file once";

    const coreapi::ImageRecord& photo = byName.at("IMG_0001.JPG");
    // The file on disk ends in "JPG"; the catalogue holds the extension in lower case.
    EXPECT_EQ(photo.fileExtension, "jpg");
    EXPECT_EQ(photo.cameraMake, "Quenmoor");
    EXPECT_EQ(photo.cameraModel, "QX-7");
    EXPECT_EQ(photo.lensModel, "QX 50mm F1.8");
    EXPECT_EQ(photo.focalLength, 50.0);
    EXPECT_EQ(photo.aperture, 2.8);
    // 0.004 s is an exposure of 1/250 s.
    EXPECT_EQ(photo.shutterSpeed, 0.004);
    EXPECT_EQ(photo.iso, 400u);
    EXPECT_EQ(photo.captureDatetime, "2024:05:06 07:08:09");
    EXPECT_EQ(photo.pixelWidth, 64u);
    EXPECT_EQ(photo.pixelHeight, 48u);
    ASSERT_TRUE(photo.gpsLatitude && photo.gpsLongitude);
    EXPECT_NEAR(*photo.gpsLatitude, 51.51, 0.01);
    // West is stored as a negative number, so losing the hemisphere would move the photo to the
    // other side of Greenwich.
    EXPECT_LT(*photo.gpsLongitude, 0) << "west";
    EXPECT_EQ(photo.creator, "Ada Field");
    EXPECT_EQ(photo.fileSize, fs::file_size(root / "Trip" / "IMG_0001.JPG"));

    const coreapi::ImageRecord& plain = byName.at("plain.jpg");
    // A value the file does not carry stays absent rather than becoming empty text; the pixel size
    // is still read.
    EXPECT_EQ(plain.cameraMake, std::nullopt);
    EXPECT_EQ(plain.captureDatetime, std::nullopt);
    EXPECT_EQ(plain.pixelWidth, 40u);

    // Quotes, spaces and characters beyond ASCII must survive the whole way from the file name to
    // the catalogue and back.
    EXPECT_EQ(byName.at("it's a \"quoted\" café – 写真.jpg").filePath, trip + "/it's a \"quoted\" café – 写真.jpg");
    for (const char* name : {"scan.tif", "raw.dng"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(byName.at(name).cameraModel, "QX-7");
        EXPECT_EQ(byName.at(name).captureDatetime, "2024:05:06 07:08:09");
    }
    EXPECT_EQ(byName.at("scan.tif").pixelWidth, 32u);
    EXPECT_EQ(byName.at("raw.dng").pixelWidth, 64u);
    EXPECT_EQ(byName.at("graphic.png").pixelWidth, 20u);
    if (tree.hasHeif) {
        EXPECT_EQ(byName.at("phone.heic").pixelWidth, 48u);
    }

    const coreapi::ImageRecord& clip = byName.at("clip.mp4");
    // Width and height stay as encoded, 96 × 64, with the rotation stored beside them; turned for
    // display the clip would be 64 × 96.
    EXPECT_EQ(clip.pixelWidth, 96u);
    EXPECT_EQ(clip.pixelHeight, 64u);
    EXPECT_EQ(clip.rotation, 90);
    // The video's creation time, 2021-07-04T18:30:05Z, is stored in the colon form that photos
    // use, so both kinds share one format.
    EXPECT_EQ(clip.captureDatetime, "2021:07:04 18:30:05");
    ASSERT_TRUE(clip.gpsLatitude);
    EXPECT_NEAR(*clip.gpsLatitude, 48.8584, 1e-4);
    const std::optional<coreapi::VideoDetails> clipDetails = QCoro::waitFor(coreapi::getVideoDetails(clip.id));
    ASSERT_TRUE(clipDetails);
    ASSERT_TRUE(clipDetails->durationSeconds);
    EXPECT_NEAR(*clipDetails->durationSeconds, 1.0, 0.1);
    EXPECT_EQ(clipDetails->frameRate, 24.0);
    EXPECT_EQ(clipDetails->videoCodec, "mp4v");
    EXPECT_EQ(clipDetails->videoKind, "mp4");
    EXPECT_EQ(clipDetails->hasAudio, false);

    const coreapi::ImageRecord& movie = byName.at("CLIP.MOV");
    EXPECT_EQ(movie.rotation, 0);
    const std::optional<coreapi::VideoDetails> movieDetails = QCoro::waitFor(coreapi::getVideoDetails(movie.id));
    ASSERT_TRUE(movieDetails);
    EXPECT_EQ(movieDetails->videoKind, "mov");
    EXPECT_EQ(movieDetails->frameRate, 30.0);
    EXPECT_EQ(movieDetails->hasAudio, true);
    EXPECT_EQ(movieDetails->audioCodec, "aac");
    EXPECT_EQ(movieDetails->audioChannels, 2);
    EXPECT_EQ(movieDetails->audioSampleRate, 44100);

    // The same tree again: nothing new, nothing read, the unreadable files left alone.
    const FolderScanReport second = QCoro::waitFor(service.scanFolder(root.string()));
    EXPECT_EQ(second.error, std::nullopt);
    EXPECT_EQ(second.inserted, 0);
    EXPECT_EQ(second.read, 0);
    // The listed files now split into the two groups left alone: 9 already catalogued and 3
    // remembered as unreadable, or 8 and 3 without the HEIF file.
    EXPECT_EQ(second.alreadyCatalogued, readable);
    EXPECT_EQ(second.rememberedUnreadable, 3);
    EXPECT_EQ(QCoro::waitFor(coreapi::getImageCountAll(false, false, coreapi::MediaType::both)), uint64_t(readable));
    EXPECT_EQ(completions, 2);

    // A remembered file that changes is tried again.
    ::chmod((root / "Trip" / "zero.jpg").c_str(), 0644);
    ovelmere::testing::writeJpegFixture(root / "Trip" / "zero.jpg", 8, 8, nullptr);
    const FolderScanReport third = QCoro::waitFor(service.scanFolder(root.string()));
    EXPECT_EQ(third.inserted, 1);
    // broken.jpg and broken.mp4 are as they were, so 3 − 1 = 2 files are still left alone.
    EXPECT_EQ(third.rememberedUnreadable, 2);
}

// With batches of 1000, the 2150 files are stored as 1000, 1000 and 150.
TEST_F(FolderScan, StoresTheRecordsOfEveryBatchInListingOrder)
{
    ovelmere::testing::IsolatedUserFolders folders;
    const fs::path root = folders.root() / "Pictures";
    writeJpegCopies(root, 2150);  // three batches, the last one short
    ASSERT_TRUE(QCoro::waitFor(coreapi::initializeCatalogue((folders.root() / "library" / "catalogue.db").string())));
    ReaderHarness harness;
    platform::Preferences preferences(folders.root() / "preferences.json");
    QThreadPool metadataLane;
    ScanService service(harness.reader, preferences, metadataLane, metadataLane);

    const FolderScanReport report = QCoro::waitFor(service.scanFolder(root.string()));
    ASSERT_EQ(report.error, std::nullopt);
    EXPECT_EQ(report.read, 2150);
    EXPECT_EQ(report.inserted, 2150);
    EXPECT_FALSE(report.paused);
    EXPECT_EQ(service.processedFiles(), 2150);
    // Rising ids, together with paths equal to the listing, show that the rows were written in
    // listing order even though concurrent reads can finish in another order.
    EXPECT_TRUE(std::is_sorted(report.insertedIds.begin(), report.insertedIds.end()));
    EXPECT_EQ(pathsOf(report.insertedIds), listMediaFiles(root.string(), {}));
}

TEST_F(FolderScan, APauseStoresWhatWasReadAndTheNextScanReadsTheRest)
{
    ovelmere::testing::IsolatedUserFolders folders;
    const fs::path root = folders.root() / "Pictures";
    // More files than the reads may run ahead of storing, so that a pause always leaves some.
    writeJpegCopies(root, 2100);
    ASSERT_TRUE(QCoro::waitFor(coreapi::initializeCatalogue((folders.root() / "library" / "catalogue.db").string())));
    ReaderHarness harness;
    platform::Preferences preferences(folders.root() / "preferences.json");
    QThreadPool metadataLane;
    ScanService service(harness.reader, preferences, metadataLane, metadataLane);
    // Asks for the pause at the first published count above zero, so that some files have been
    // read. A change to 0 is passed over, since a pause then could leave nothing to store.
    const auto pauseOnce = QObject::connect(&service, &ScanService::processedFilesChanged, [&] {
        if (service.processedFiles() > 0)
            service.requestPause();
    });

    const FolderScanReport paused = QCoro::waitFor(service.scanFolder(root.string()));
    // Without this the second scan would be paused as well.
    QObject::disconnect(pauseOnce);
    ASSERT_EQ(paused.error, std::nullopt);
    ASSERT_TRUE(paused.paused);
    EXPECT_GT(paused.read, 0);
    EXPECT_LT(paused.read, 2100);
    EXPECT_EQ(paused.inserted, paused.read) << "every file read was stored";
    // The request ends with the pass it paused; the scan below has to run to its end.
    EXPECT_FALSE(service.isPauseRequested());
    const std::vector<std::string> listing = listMediaFiles(root.string(), {});
    // Files start in listing order and reads in flight are allowed to finish, so what was read is
    // an unbroken run from the start of the listing. If 300 were read, they are its first 300
    // entries.
    EXPECT_EQ(pathsOf(paused.insertedIds), std::vector<std::string>(listing.begin(), listing.begin() + paused.read))
        << "the files start in listing order";

    const FolderScanReport rest = QCoro::waitFor(service.scanFolder(root.string()));
    EXPECT_FALSE(rest.paused);
    EXPECT_EQ(rest.alreadyCatalogued, paused.inserted);
    // The two scans must add up without overlap: after 300 rows from the first, the second finds
    // 300 catalogued and inserts 1800.
    EXPECT_EQ(rest.inserted, 2100 - paused.inserted);
    EXPECT_EQ(QCoro::waitFor(coreapi::getImageCountAll(false, false, coreapi::MediaType::both)), 2100u);
}

TEST_F(FolderScan, AStoppingReadFailureEndsTheScanWithItsMessage)
{
    ovelmere::testing::IsolatedUserFolders folders;
    const fs::path root = folders.root() / "Pictures";
    writeJpegCopies(root, 40);
    ASSERT_TRUE(QCoro::waitFor(coreapi::initializeCatalogue((folders.root() / "library" / "catalogue.db").string())));
    ReaderHarness harness;
    // Takes the harness's parts but a program path that does not exist, so the fault lies with the
    // reader and not with the photos.
    ImageMetadataReader missing("/nonexistent/OvelmereTagwell", harness.settings, harness.admission, harness.pool,
                                harness.streak, harness.sampler);
    platform::Preferences preferences(folders.root() / "preferences.json");
    QThreadPool metadataLane;
    ScanService service(missing, preferences, metadataLane, metadataLane);

    const FolderScanReport report = QCoro::waitFor(service.scanFolder(root.string()));
    ASSERT_TRUE(report.error);
    EXPECT_NE(report.error->find("reads photo details is missing"), std::string::npos) << *report.error;
    // A stopping failure and a pause both end the reading early, but the report must keep them
    // apart.
    EXPECT_FALSE(report.paused);
    EXPECT_EQ(report.inserted, 0);
    ASSERT_FALSE(report.failures.empty());
    // Several reads may be in flight when the first one fails, so the number of failures is not
    // fixed. What holds is that each file read is a failure and none is stored.
    EXPECT_EQ(int64_t(report.failures.size()), report.read);
    EXPECT_EQ(service.lastError(), report.error);
}

// The first `keep` bytes of `from`, with every byte from `mutateFrom` on xor-ed with `mask`
// on a stride: a RAW header a decoder starts on and then finds nothing it expects.
void writeMutatedCopy(const fs::path& from, const fs::path& to, size_t keep, size_t mutateFrom, uint8_t mask)
{
    std::ifstream in(from, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Taking the smaller size keeps a short source at its own length; resizing it up to `keep`
    // would pad it with zero bytes.
    bytes.resize(std::min(bytes.size(), keep));
    // Starting from 8, bytes 8, 15, 22 and so on change while the rest stay. A mask of 0 changes
    // nothing and leaves a plain truncation.
    for (size_t i = mutateFrom; i < bytes.size(); i += 7)
        bytes[i] = char(uint8_t(bytes[i]) ^ mask);
    std::ofstream(to, std::ios::binary) << bytes;
}

// Fills a folder with entries that could hang, crash or confuse a reader, and expects the scan to
// end normally with each one accounted for.
TEST_F(FolderScan, FinishesATreeOfHostileEntriesAndReportsEachOnceWithItsReason)
{
    ovelmere::testing::IsolatedUserFolders folders;
    const fs::path root = folders.root() / "Hostile";
    // The bytes FE and FF never occur in valid UTF-8, so neither this folder name nor the file
    // name below can be stored as text.
    fs::create_directories(root / "folder\xFE");
    ovelmere::testing::writeJpegFixture(root / "good.jpg", 32, 24, nullptr);
    ovelmere::testing::writeJpegFixture(root / "bad\xFF.jpg", 32, 24, nullptr);
    ovelmere::testing::writeJpegFixture(root / "folder\xFE" / "inside.jpg", 32, 24, nullptr);
    // Opening a FIFO to read normally blocks until a writer appears, and none ever does here, so a
    // plain open would hang the scan. The three extensions try it as a TIFF, a video and a JPEG.
    for (const char* name : {"pipe.tif", "pipe.mp4", "pipe.jpg"})
        ASSERT_EQ(::mkfifo((root / name).c_str(), 0600), 0);
    // The first argument is the target: this link points to a file that does not exist, the next
    // one to itself.
    fs::create_symlink(root / "gone.jpg", root / "dangling.jpg");
    fs::create_symlink(root / "loop.jpg", root / "loop.jpg");
    // 2 GB with no block allocated: on a local disk a sparse file, not a provider's placeholder.
    struct statfs system{};
    // When the file system cannot be queried it counts as not local; the sparse files are then
    // neither made nor expected.
    const bool localDisk = ::statfs(root.c_str(), &system) == 0 && isLocalDiskFileSystem(uint64_t(system.f_type));
    if (localDisk) {
        for (const char* name : {"sparse.jpg", "sparse.mp4"}) {
            std::ofstream(root / name).close();
            // Sets the length to 2^31 = 2147483648 bytes, the number in the expected reasons,
            // without writing any data.
            fs::resize_file(root / name, int64_t(1) << 31);
        }
    }
    const FixtureTags tags;
    // Kept outside the scanned folder, so it does not appear as an entry of its own.
    ovelmere::testing::writeDngFixture(folders.root() / "model.dng", 64, 40, &tags);
    // Changes start at byte 8, right after the TIFF header that a DNG begins with, so the file
    // still looks like a RAW file at first.
    writeMutatedCopy(folders.root() / "model.dng", root / "crafted.dng", 1 << 20, 8, 0x5A);
    // The zero mask leaves the bytes alone: this is the start of a DNG cut to at most 300 bytes,
    // under another RAW extension.
    writeMutatedCopy(folders.root() / "model.dng", root / "truncated.iiq", 300, 200, 0x00);
    ASSERT_TRUE(QCoro::waitFor(coreapi::initializeCatalogue((folders.root() / "library" / "catalogue.db").string())));

    ReaderHarness harness;
    platform::Preferences preferences(folders.root() / "preferences.json");
    QThreadPool metadataLane;
    ScanService service(harness.reader, preferences, metadataLane, metadataLane);
    const FolderScanReport first = QCoro::waitFor(service.scanFolder(root.string()));
    ASSERT_EQ(first.error, std::nullopt);

    // The names that are not UTF-8 never reach the catalogue; each is reported once, escaped.
    EXPECT_EQ(first.lookupIssues.count, 2);
    for (const std::string& shown : {root.string() + "/bad\\xFF.jpg", root.string() + "/folder\\xFE"}) {
        SCOPED_TRACE(shown);
        EXPECT_EQ(std::count(first.lookupIssues.samples.begin(), first.lookupIssues.samples.end(),
                             shown + "\nReading the name: " + std::string(kNameNotUtf8)),
                  1);
    }

    // Every other entry is catalogued or reported unreadable, exactly once; what cannot be
    // opened as content says why.
    const std::vector<std::string> catalogued = pathsOf(first.insertedIds);
    // crafted.dng and truncated.iiq have no entry here because either outcome is accepted for
    // them, catalogued or unreadable.
    const std::map<std::string, std::string> expectedReasons{
        {"pipe.tif", "it is a FIFO, not a regular file"},
        {"pipe.mp4", "it is a FIFO, not a regular file"},
        {"pipe.jpg", "it is a FIFO, not a regular file"},
        {"dangling.jpg", "it is a symbolic link"},
        {"loop.jpg", "it is a symbolic link that cannot be followed: its links lead round in a loop"},
        {"sparse.jpg", "it is 2147483648 bytes long but has no blocks allocated on this disk (a sparse file)"},
        {"sparse.mp4", "it is 2147483648 bytes long but has no blocks allocated on this disk (a sparse file)"},
    };
    for (const char* name : {"good.jpg", "pipe.tif", "pipe.mp4", "pipe.jpg", "dangling.jpg", "loop.jpg", "sparse.jpg", "sparse.mp4",
                             "crafted.dng", "truncated.iiq"}) {
        SCOPED_TRACE(name);
        if (std::string_view(name).starts_with("sparse.") && !localDisk)
            continue;
        const std::string path = (root / name).string();
        // Adding the counts from both lists and expecting 1 rules out an entry that was dropped,
        // listed twice, or both catalogued and reported unreadable.
        const auto seen = std::count(catalogued.begin(), catalogued.end(), path) +
                          std::count(first.unreadable.begin(), first.unreadable.end(), path);
        EXPECT_EQ(seen, 1);
        if (const auto reason = expectedReasons.find(name); reason != expectedReasons.end()) {
            EXPECT_EQ(first.unreadableReasons.at(path), "Could not read \"" + path + "\": " + reason->second + ".");
        }
    }
    // The sum above would also accept good.jpg as unreadable, so the one plain photo is checked to
    // be in the catalogue.
    EXPECT_EQ(std::count(catalogued.begin(), catalogued.end(), (root / "good.jpg").string()), 1);
    // Bad files belong in the unreadable list; they must not appear as metadata failures.
    EXPECT_TRUE(first.failures.empty());
    for (const std::string& path : first.unreadable) {
        SCOPED_TRACE(path);
        // This also covers crafted.dng and truncated.iiq if they could not be read, without fixing
        // the wording of their reason.
        EXPECT_TRUE(first.unreadableReasons.contains(path)) << "every unreadable file says why";
    }

    // Nothing is offered again while it stays as it is.
    const FolderScanReport second = QCoro::waitFor(service.scanFolder(root.string()));
    EXPECT_EQ(second.error, std::nullopt);
    EXPECT_EQ(second.read, 0);
    // Each file found unreadable the first time is now left alone, including the pipes and links,
    // so a repeated scan does not read them again.
    EXPECT_EQ(second.rememberedUnreadable, int64_t(first.unreadable.size()));
}

}  // namespace
}  // namespace ovelmere
