/*
 * Runs the preview lift on a made-up library package in a temporary folder and checks which
 * previews become thumbnails, how the others are counted and what is printed. The fixture hands
 * out a Services object that maps a photo path to a PNG in a second temporary folder and collects
 * console lines; tests copy it and replace single callbacks. A lift runs to its end under
 * QCoro::waitFor, or through liftInto when a test has to look at it midway. Jobs run on pool
 * threads, so state shared with a callback there is atomic or guarded by a mutex.
 */
#include "app/applephotos/ApplePhotosPreviewLift.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <thread>

#include <QCoreApplication>
#include <QThreadPool>
#include <gtest/gtest.h>

#include "app/applephotos/ApplePhotosImportCoordinator.h"
#include "app/cloud/CloudPromptWording.h"
#include "app/gallery/common/ImageHelpers.h"
#include "app/infrastructure/testing/WaitUntil.h"
#include "app/thumbnails/lanes/ThumbnailLaneScheduler.h"
#include "app/thumbnails/photo/WithoutThumbnailSentence.h"
#include "platform/imageio/ImageWriter.h"
#include "platform/testing/TempDir.h"

namespace ovelmere {
namespace {

namespace fs = std::filesystem;
using namespace applephotoslift;

// The index keys are in capitals. This one and kThird hold small letters and must be converted
// before a lookup, while kSecond can be looked up as it stands.
constexpr const char* kFirst = "1d9e5c3a-7b2f-4e11-9a60-0c5d2b7e8f41";
constexpr const char* kSecond = "A4B2C1D0-5E6F-4711-8899-AABBCCDDEEFF";
constexpr const char* kThird = "77777777-8888-4999-aaaa-bbbbbbbbbbbb";

// Creates the application object that Qt's event loop needs, once per process; later calls find
// the instance and do nothing. QCoreApplication keeps a reference to argc and the argv pointer for
// its whole life, so both are static instead of locals.
void ensureApplication()
{
    if (!QCoreApplication::instance()) {
        static int argc = 1;
        static char name[] = "ApplePhotosPreviewLiftTest";
        static char* argv[] = {name, nullptr};
        new QCoreApplication(argc, argv);
    }
}

// Writes a colour gradient under a temporary name and renames it, so a file under the final name
// is complete. The assertion inside leaves only this helper, not the calling test.
void writeJpeg(const fs::path& file, int width, int height)
{
    fs::create_directories(file.parent_path());
    platform::RasterImage image = platform::RasterImage::make(width, height, platform::PixelType::uint8);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            uint8_t* pixel = image.pixel<uint8_t>(x, y);
            // The cast wraps at 256, so in a picture 1600 wide the red ramp starts again at x =
            // 256, 512 and so on.
            pixel[0] = static_cast<uint8_t>(x);
            pixel[1] = static_cast<uint8_t>(y);
            pixel[2] = 90;
            pixel[3] = 255;
        }
    const fs::path written = file.native() + ".tmp.jpg";
    ASSERT_TRUE(platform::writeImage(image, written, {}).ok());
    fs::rename(written, file);
}

void writeBytes(const fs::path& file, const std::string& bytes)
{
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << bytes;
}

// A file whose bytes are elsewhere: its size, with no blocks allocated.
void writePlaceholder(const fs::path& file, off_t size)
{
    fs::create_directories(file.parent_path());
    // O_TRUNC drops the content of an earlier file, so none of its blocks remain; ftruncate then
    // sets the length without writing data.
    const int descriptor = ::open(file.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
    ASSERT_GE(descriptor, 0);
    ASSERT_EQ(::ftruncate(descriptor, size), 0);
    ::close(descriptor);
}

// Starts a lift that the test does not await. The parameters are taken by value because the
// coroutine outlives the call and keeps its own copies, and the shared pointer keeps the place for
// the result alive. The optional stays empty until the lift has ended, so has_value() is the sign
// of completion.
QCoro::Task<void> liftInto(std::shared_ptr<std::optional<ApplePhotosLiftSummary>> summary, fs::path library,
                           std::map<std::string, ApplePhotosLiftAsset> assets, Services services)
{
    *summary = co_await lift(std::move(library), std::move(assets), false, nullptr, std::move(services));
}

class ApplePhotosPreviewLiftTest : public ::testing::Test {
protected:
    void SetUp() override { ensureApplication(); }

    fs::path derivatives() const { return m_library / "resources" / "derivatives"; }
    // Appends to the full file name, so "/photos/one.jpg" gives "one.jpg.png". The folder is
    // dropped: two photos with the same name would share a thumbnail, so tests use distinct names.
    fs::path thumbnailFor(const std::string& path) const { return m_thumbnails.path() / (fs::path(path).filename().string() + ".png"); }
    // The lambdas hold this, so the returned object must not outlive the fixture. With no question
    // and no download set, a preview stored elsewhere is left alone and counted as online only.
    Services services()
    {
        return {.thumbnailFileFor = [this](const std::string& path) { return thumbnailFor(path); },
                .askToDownload = {},
                .download = {},
                .console = [this](const std::string& line) { m_lines.push_back(line); }};
    }

    testing::TempDir m_folder;
    testing::TempDir m_thumbnails;
    // Initialised from m_folder, so it must stay declared after it.
    fs::path m_library = m_folder.path() / "Photos Library.photoslibrary";
    std::vector<std::string> m_lines;
};

// The key is the part of the file name before the first "_", in capitals, or the whole name with
// its extension when there is no "_". The files below cover accepted names, rejected names and
// places that must not be searched.
TEST_F(ApplePhotosPreviewLiftTest, TheIndexKeysPreviewsByTheirUuidAndKeepsTheLargest)
{
    const fs::path folder = derivatives() / "1";
    writeBytes(folder / (std::string(kFirst) + "_1_105_c.jpeg"), std::string(100, 'a'));
    writeBytes(folder / (std::string(kFirst) + "_4_5005_c.jpeg"), std::string(250, 'b'));  // larger: chosen
    writeBytes(folder / (std::string(kSecond) + "_1_201_a.HEIC"), "x");                    // capitals accepted
    writeBytes(folder / (std::string(kThird) + ".JPG"), "y");                               // no "_": name with extension
    writeBytes(folder / "ABC-1_1_105_c.jpeg", "short");                                     // piece too short
    writeBytes(folder / "0123456789012345678901234567890123456_1.jpeg", "no dash");        // no "-" in the piece
    // From here on the decoys carry kSecond's UUID and are larger than its one-byte HEIC: 10 bytes
    // here, 999 in the hidden and scopes folders, 250 behind the link. If one of them were
    // indexed, it would win on size and the file name check below would fail.
    writeBytes(folder / (std::string(kSecond) + "_1.png"), "other type");
    writeBytes(folder / (std::string(kSecond) + "_1.mov"), "other type");
    writeBytes(derivatives() / ".hidden" / (std::string(kSecond) + "_9.jpeg"), std::string(999, 'h'));
    writeBytes(m_library / "scopes" / "derivatives" / (std::string(kSecond) + "_9.jpeg"), std::string(999, 's'));
    fs::create_symlink(folder / (std::string(kFirst) + "_4_5005_c.jpeg"),
                       folder / (std::string(kSecond) + "_99_link.jpeg"));

    const std::map<std::string, fs::path> index = derivativeIndex(m_library, false);
    std::string upperFirst = kFirst;
    std::transform(upperFirst.begin(), upperFirst.end(), upperFirst.begin(), ::toupper);
    // With no "_" in the name the extension belongs to the key, so it ends in ".JPG".
    std::string upperThird = std::string(kThird) + ".JPG";
    std::transform(upperThird.begin(), upperThird.end(), upperThird.begin(), ::toupper);
    // One key for each of the three UUIDs; kFirst's two files share a key.
    ASSERT_EQ(index.size(), 3u);
    EXPECT_EQ(index.at(upperFirst).filename(), std::string(kFirst) + "_4_5005_c.jpeg");
    EXPECT_EQ(index.at(kSecond).filename(), std::string(kSecond) + "_1_201_a.HEIC");
    EXPECT_TRUE(index.contains(upperThird));

    // Preferring local files: a small local preview wins over a larger one stored elsewhere.
    writePlaceholder(folder / (std::string(kSecond) + "_5_big.jpeg"), 250000);
    // Enlarged from one byte so that it holds real data on disk, yet stays below the placeholder's
    // 250000. By size alone the placeholder wins, so only the flag can turn the choice round.
    writeBytes(folder / (std::string(kSecond) + "_1_201_a.HEIC"), std::string(100000, 'l'));
    EXPECT_EQ(derivativeIndex(m_library, false).at(kSecond).filename(), std::string(kSecond) + "_5_big.jpeg");
    EXPECT_EQ(derivativeIndex(m_library, true).at(kSecond).filename(), std::string(kSecond) + "_1_201_a.HEIC");

    // A package that does not exist gives an empty index, not an exception.
    EXPECT_TRUE(derivativeIndex(m_folder.path() / "absent.photoslibrary", false).empty());
}

// Four assets, one for each outcome: a picture that decodes, text that does not, an empty file,
// and a UUID with no preview at all.
TEST_F(ApplePhotosPreviewLiftTest, LiftsPreviewsAsThumbnailsAndCountsWhatItCannot)
{
    writeJpeg(derivatives() / "0" / (std::string(kFirst) + "_1_105_c.jpeg"), 1600, 1200);
    writeBytes(derivatives() / "0" / (std::string(kSecond) + "_1_105_c.jpeg"), "not a picture");
    writeBytes(derivatives() / "0" / (std::string(kThird) + "_1_105_c.jpeg"), "");
    std::map<std::string, ApplePhotosLiftAsset> assets{
        {kFirst, {"/photos/one.jpg", 1700000000, false}},
        {kSecond, {"/photos/two.jpg", 1700000000, false}},
        {kThird, {"/photos/three.jpg", 1700000000, false}},
        {"00000000-0000-4000-8000-000000000000", {"/photos/four.jpg", 1700000000, false}},
    };
    const ApplePhotosLiftSummary summary = QCoro::waitFor(lift(m_library, assets, false, nullptr, services()));
    EXPECT_EQ(summary.lifted, 1);
    EXPECT_EQ(summary.readFail, 1);
    EXPECT_EQ(summary.damaged, 1) << "an empty preview";
    EXPECT_EQ(summary.noDerivative, 1);
    const std::optional<platform::RasterImage> thumbnail = decodedImage(thumbnailFor("/photos/one.jpg"));
    ASSERT_TRUE(thumbnail);
    // The longer edge is brought down to 800, so 1600 x 1200 is halved.
    EXPECT_EQ(std::max(thumbnail->width, thumbnail->height), 800);
    EXPECT_EQ(fs::last_write_time(thumbnailFor("/photos/one.jpg")).time_since_epoch().count() != 0, true);
    ASSERT_FALSE(m_lines.empty());
    // The counts cover the four assets once each: 1 lifted, 1 without a derivative, 1 read failure
    // and 1 empty.
    EXPECT_EQ(m_lines.back(), "[applePhotos] derivative lift: 1 lifted, 0 already cached, 1 without a derivative, 1 "
                              "read failures, 0 online-only skipped, 0 downloaded on request, 1 empty or unreadable");

    // A second lift finds the thumbnail made.
    m_lines.clear();
    EXPECT_EQ(QCoro::waitFor(lift(m_library, assets, false, nullptr, services())).cachedAlready, 1);

    // No previews at all: every asset is counted, the folders are named, no summary line.
    m_lines.clear();
    fs::remove_all(derivatives());
    const ApplePhotosLiftSummary none = QCoro::waitFor(lift(m_library, assets, false, nullptr, services()));
    // Counts one.jpg too, although its thumbnail from the first lift still exists: with an empty
    // index the lift does not look for cached thumbnails.
    EXPECT_EQ(none.noDerivative, 4);
    ASSERT_EQ(m_lines.size(), 1u);
    EXPECT_TRUE(m_lines[0].starts_with("[applePhotos] derivative lift: indexed 0 derivatives")) << m_lines[0];
}

TEST_F(ApplePhotosPreviewLiftTest, AThumbnailThatCannotBeWrittenIsNotCountedAsLifted)
{
    writeJpeg(derivatives() / "0" / (std::string(kFirst) + "_1_105_c.jpeg"), 1600, 1200);
    // A regular file takes the name of the folder the thumbnail should go into, so
    // "blocker/one.png" cannot be created. The preview itself decodes, and the failed write is
    // counted under readFail.
    writeBytes(m_thumbnails.path() / "blocker", "a file where the cache folder should be");
    Services blocked = services();
    blocked.thumbnailFileFor = [this](const std::string&) { return m_thumbnails.path() / "blocker" / "one.png"; };
    const ApplePhotosLiftSummary summary =
        QCoro::waitFor(lift(m_library, {{kFirst, {"/photos/one.jpg", 1700000000, false}}}, false, nullptr, blocked));
    EXPECT_EQ(summary.lifted, 0);
    EXPECT_EQ(summary.readFail, 1);
}

// Follows the build slot through the lift: the test takes it, the scan parks, the slot is
// released, then the previews run one after another. The thread counts show that a parked step
// occupies no pool thread.
TEST_F(ApplePhotosPreviewLiftTest, TheLiftWaitsForABuildSlotWithoutHoldingAThread)
{
    for (const char* id : {kFirst, kSecond, kThird})
        writeJpeg(derivatives() / "0" / (std::string(id) + "_1_105_c.jpeg"), 400, 300);
    const std::map<std::string, ApplePhotosLiftAsset> assets{{kFirst, {"/photos/one.jpg", 1700000000, false}},
                                                             {kSecond, {"/photos/two.jpg", 1700000000, false}},
                                                             {kThird, {"/photos/three.jpg", 1700000000, false}}};
    const auto busyThreads = [] {
        return QThreadPool::globalInstance()->activeThreadCount() + thumbnailBuildQueue().activeThreadCount();
    };
    // The later checks for zero busy threads mean something only if no earlier work is still
    // running.
    ASSERT_EQ(busyThreads(), 0);
    ThumbnailLaneScheduler scheduler;
    scheduler.displayStarted();
    ASSERT_TRUE(scheduler.tryStartBuild());  // the one build allowed beside the display is taken
    Services limited = services();
    limited.scheduler = &scheduler;
    // The first preview's job holds the build queue until the test lets it go on.
    std::atomic<int> started = 0;
    std::atomic<bool> goOn = false;
    struct LetGo {
        // Without this release, an early return would leave the first job spinning forever in its
        // loop. The guard is declared after goOn, so it is destroyed before the flag it sets.
        std::atomic<bool>& goOn;
        ~LetGo() { goOn = true; }
    } letGo{goOn};  // also when an assertion ends the test early
    limited.thumbnailFileFor = [&](const std::string& path) {
        // Only the first caller sees 0 and spins; the others pass straight through. Spinning keeps
        // the thread occupied, so the queue reports one active thread while the test looks.
        if (started++ == 0)
            while (!goOn)
                std::this_thread::yield();
        return thumbnailFor(path);
    };
    auto summary = std::make_shared<std::optional<ApplePhotosLiftSummary>>();
    // The task starts at once and returns here at its first suspension. Dropping the returned Task
    // does not stop it.
    liftInto(summary, m_library, assets, limited);

    // The scan waits for the slot, and no thread waits with it.
    ASSERT_TRUE(ovelmere::testing::waitUntil([&] { return scheduler.parkedCount() == 1; }, 10000));
    EXPECT_EQ(busyThreads(), 0);
    // No preview has been touched yet: what is parked is the scan that comes before them.
    EXPECT_EQ(started, 0);
    EXPECT_FALSE(*summary);

    // One preview at a time beside the display: the others wait parked, holding no thread.
    scheduler.buildFinished();
    ASSERT_TRUE(ovelmere::testing::waitUntil([&] { return started == 1 && scheduler.parkedCount() == 2; }, 10000));
    EXPECT_EQ(thumbnailBuildQueue().activeThreadCount(), 1) << "only the job holding the slot";
    EXPECT_EQ(QThreadPool::globalInstance()->activeThreadCount(), 0);
    EXPECT_EQ(scheduler.buildRunning(), 1);
    goOn = true;

    ASSERT_TRUE(ovelmere::testing::waitUntil([&] { return summary->has_value(); }, 10000));
    EXPECT_EQ((*summary)->lifted, 3);
    EXPECT_EQ(started, 3);
    EXPECT_EQ(scheduler.buildRunning(), 0) << "every slot is given back";
    EXPECT_EQ(scheduler.parkedCount(), 0u);
    // Pairs with displayStarted above.
    scheduler.displayFinished();
}

TEST_F(ApplePhotosPreviewLiftTest, PreviewsStoredElsewhereAreDownloadedOnlyWhenTheUserAgrees)
{
    const fs::path stored = derivatives() / "0" / (std::string(kFirst) + "_1_105_c.jpeg");
    writePlaceholder(stored, 4096);
    const std::map<std::string, ApplePhotosLiftAsset> assets{{kFirst, {"/photos/one.jpg", 1700000000, false}}};

    // Unattended: nothing is asked, the preview is counted with its size.
    int asked = 0;
    Services quiet = services();
    // The comma expression counts the call and answers yes. Since the answer would be yes, a count
    // of 0 shows that the unattended flag alone kept the question from being asked.
    quiet.askToDownload = [&](int64_t, int64_t) { return ++asked, true; };
    const ApplePhotosLiftSummary unattended = QCoro::waitFor(lift(m_library, assets, true, nullptr, quiet));
    EXPECT_EQ(asked, 0);
    EXPECT_EQ(unattended.onlineOnly, 1);
    EXPECT_EQ(unattended.onlineOnlyBytes, 4096);
    EXPECT_EQ(unattended.onlineOnlyDownloaded, 0);

    // Asked and agreed: the download brings the bytes, the preview is lifted.
    Services agreeing = services();
    agreeing.askToDownload = [&](int64_t count, int64_t bytes) {
        EXPECT_EQ(count, 1);
        EXPECT_EQ(bytes, 4096);
        return ++asked, true;
    };
    agreeing.download = [&](fs::path file, double maxWait) -> QCoro::Task<CloudMaterializeOutcome> {
        // The limit is 120 plus 300 for each 1e9 bytes, here 120.0012288. The comparison is exact,
        // so the lift must compute it in the same order of operations.
        EXPECT_EQ(maxWait, 120.0 + 300.0 * 4096 / 1e9);
        fs::remove(file);
        // Puts a real picture where the placeholder was, so the lift has something to decode once
        // the outcome says materialized.
        writeJpeg(file, 640, 480);
        co_return CloudMaterializeOutcome{.kind = CloudMaterializeOutcome::Kind::materialized};
    };
    const ApplePhotosLiftSummary fetched = QCoro::waitFor(lift(m_library, assets, false, nullptr, agreeing));
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(fetched.lifted, 1);
    // A fetched preview leaves the online-only count and its bytes, and appears under both lifted
    // and onlineOnlyDownloaded.
    EXPECT_EQ(fetched.onlineOnly, 0);
    EXPECT_EQ(fetched.onlineOnlyDownloaded, 1);
    EXPECT_EQ(fetched.onlineOnlyBytes, 0);
    EXPECT_TRUE(fs::exists(thumbnailFor("/photos/one.jpg")));
}

TEST_F(ApplePhotosPreviewLiftTest, TheFirstPassRefillsItsWindowAsPreviewsFinishAndReportsEveryTwoHundred)
{
    // 450 previews of every kind the first pass counts, and five assets without one.
    const auto uuid = [](int n) {
        std::string digits = std::to_string(n);
        // Pads to eight digits, so 7 becomes "00000007-0000-...". The map then sorts by number,
        // and asset 200 is the 201st.
        return std::string(8 - digits.size(), '0') + digits + "-0000-4000-8000-000000000000";
    };
    std::map<std::string, ApplePhotosLiftAsset> assets;
    for (int n = 0; n < 455; ++n) {
        const std::string path = "/photos/" + std::to_string(n) + ".jpg";
        assets.emplace(uuid(n), ApplePhotosLiftAsset{path, 1700000000, false});
        const fs::path preview = derivatives() / "0" / (uuid(n) + "_1_105_c.jpeg");
        // The remainder spreads 450 previews evenly, 90 of each kind. The numbers 450 to 454 go to
        // the default branch and get no file.
        switch (n < 450 ? n % 5 : 5) {
        case 0: writeJpeg(preview, 64, 48); break;
        // The text "cached" is no image, yet the asset counts as cached: the lift does not decode
        // a thumbnail it finds.
        case 1: writeBytes(thumbnailFor(path), "cached"); writeBytes(preview, "x"); break;
        case 2: writeBytes(preview, "not a picture"); break;
        case 3: writeBytes(preview, ""); break;
        case 4: writePlaceholder(preview, 1000); break;
        default: break;
        }
    }
    // The first preview holds its job until the 201st has started, which only a window that
    // refills as jobs finish allows.
    std::mutex mutex;
    std::condition_variable looked;
    bool laterJobStarted = false;
    bool firstJobSawIt = false;
    Services watched = services();
    watched.thumbnailFileFor = [&](const std::string& path) {
        std::unique_lock lock(mutex);
        if (path == "/photos/200.jpg") {
            laterJobStarted = true;
            looked.notify_all();
        } else if (path == "/photos/0.jpg") {
            // Waiting releases the mutex, without which the job for asset 200 could not enter this
            // callback. The time limit turns a window that does not refill into a failed
            // expectation instead of a hang.
            firstJobSawIt = looked.wait_for(lock, std::chrono::seconds(30), [&] { return laterJobStarted; });
        }
        return thumbnailFor(path);
    };
    ApplePhotosImportCoordinator coordinator({}, {});
    std::vector<int64_t> processed;
    QObject listening;
    QObject::connect(&coordinator, &ApplePhotosImportCoordinator::changed, &listening, [&] {
        // A total of 450 leaves out the five assets without a preview. The changed signal can
        // arrive again with the same count, so repeats are dropped.
        if (coordinator.phase() == ApplePhotosImportPhase::liftingThumbnails && coordinator.total() == 450 &&
            (processed.empty() || processed.back() != coordinator.processed()))
            processed.push_back(coordinator.processed());
    });

    const ApplePhotosLiftSummary summary = QCoro::waitFor(lift(m_library, assets, false, &coordinator, watched));
    EXPECT_TRUE(firstJobSawIt);
    // One report at the start, one at each full 200, and a last one for the remaining 50.
    EXPECT_EQ(processed, (std::vector<int64_t>{0, 200, 400, 450}));
    EXPECT_EQ(summary.lifted, 90);
    EXPECT_EQ(summary.cachedAlready, 90);
    EXPECT_EQ(summary.readFail, 90);
    EXPECT_EQ(summary.damaged, 90);
    EXPECT_EQ(summary.onlineOnly, 90);
    // The placeholders are 1000 bytes each and nobody can be asked about them, so all 90 stay
    // online only.
    EXPECT_EQ(summary.onlineOnlyBytes, 90 * 1000);
    EXPECT_EQ(summary.noDerivative, 5);
}

TEST(ApplePhotosPreviewTexts, SentencesAndTheDownloadQuestion)
{
    EXPECT_EQ(withoutThumbnailSentence(1, "no preview picture in Apple Photos"),
              "1 of them has no preview picture in Apple Photos, so it has no thumbnail here yet.");
    EXPECT_EQ(withoutThumbnailSentence(3, "no preview picture in Apple Photos"),
              "3 of them have no preview picture in Apple Photos, so they have no thumbnail here yet.");
    ApplePhotosLiftSummary summary;
    summary.packageIssue = "issue";
    summary.readFail = 2;
    summary.noDerivative = 1;
    // The package issue comes first, then the read failures, then the missing previews. Counts
    // left at zero add no sentence.
    EXPECT_EQ(withoutThumbnailNotes(summary),
              (std::vector<std::string>{"issue",
                                        "2 of them have a preview picture in Apple Photos that could not be read, so "
                                        "they have no thumbnail here yet.",
                                        "1 of them has no preview picture in Apple Photos, so it has no thumbnail "
                                        "here yet."}));

    // A size of -1 means unknown. The last argument chooses between "library" and "catalog" in the
    // message.
    const CloudPromptText one = cloudPreviewDownloadPrompt(1, -1, true);
    EXPECT_EQ(one.title, "Download 1 preview?");
    EXPECT_EQ(one.message, "1 preview image for this library is stored online only (size unavailable). Ovelmere "
                           "skipped it so it wouldn\u2019t download it without asking. Downloading it now means "
                           "thumbnails appear immediately; skipping means they\u2019ll be built from the originals "
                           "later.");
    EXPECT_EQ(one.buttons, (std::vector<std::string>{"Skip them", "Download previews"}));
    EXPECT_EQ(cloudPreviewDownloadPrompt(0, 0, false).title, "Download 0 previews?");
    // Zero is a known size and is printed, unlike -1 above.
    EXPECT_NE(cloudPreviewDownloadPrompt(2, 0, false).message.find("for this catalog are stored online only (about Zero KB)"),
              std::string::npos);
    // The largest value is also treated as unknown, not formatted as a number.
    EXPECT_NE(cloudPreviewDownloadPrompt(2, INT64_MAX, true).message.find("(size unavailable)"), std::string::npos);
}

}  // namespace
}  // namespace ovelmere
