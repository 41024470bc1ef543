/*
 * These tests run whole imports of small Lightroom catalogues, built on disk, into a real core
 * database in isolated folders. The coordinator hands its request to the fixture, which starts the
 * run as a coroutine and pumps the Qt event loop until a flag says it has ended. The writer passes
 * its calls on to the core while noting their sizes, and callbacks stand in for cloud downloads,
 * consent and folder access. Results are read from the coordinator, the collected log lines, the
 * operation log and the thumbnail folder. The database lasts for one test, so a second import in
 * it meets the rows of the first.
 */
#include "app/lightroom/LightroomImportRun.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <functional>
#include <mutex>
#include <set>

#include <sqlite3.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QThreadPool>
#include <gtest/gtest.h>
#include <qcoro/qcorotask.h>

#include "app/cloud/CloudPromptWording.h"
#include "app/infrastructure/queues/DeferredWriterAdmission.h"
#include "app/lightroom/LightroomCatalogueWriter.h"
#include "app/lightroom/SmartCollectionMapper.h"
#include "app/lightroom/testing/LightroomCatalogFixture.h"
#include "app/operationlog/records/CullingProgressTracker.h"
#include "app/operationlog/records/NewJobAdmission.h"
#include "app/operationlog/records/OperationLogNotifier.h"
#include "app/operationlog/records/OperationLogRecorder.h"
#include "app/ovelmerecore/OvelmereCoreApi.h"
#include "app/thumbnails/lanes/ThumbnailLaneScheduler.h"
#include "platform/imageio/ImageSource.h"
#include "platform/imageio/ImageWriter.h"
#include "platform/testing/TempDir.h"

namespace ovelmere {
namespace {

using testing::FixtureImage;
using testing::LightroomCatalogFixture;

// The arguments are static because Qt refers to them for as long as the application object lives.
// Without that object the event loop that the waits below pump could not run.
void ensureApplication()
{
    static int argc = 1;
    static char name[] = "LightroomImportRunTest";
    static char* argv[] = {name, nullptr};
    if (!QCoreApplication::instance())
        new QCoreApplication(argc, argv);
}

// The import continues on this thread's event loop, so a wait that merely blocked would stall the
// very work it waits for. The condition is tested before any event is processed, and a condition
// that is already true returns at once. The 20 is an upper bound in milliseconds for one pass, so
// both the condition and the 120-second deadline are looked at often.
bool waitUntil(const std::function<bool()>& done)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

// Nothing ever counts as busy, so the coordinator launches inside startImport and does not park
// the request. launchImport depends on that when it looks for the request right after the call.
class NoOtherWriters : public DeferredWriterAdmission {
public:
    bool hasCatalogueMutationInProgress() const override { return false; }
    QCoro::Task<bool> acquireDeferredWriterAdmission(std::function<bool()>) override { co_return true; }
    void releaseDeferredWriterAdmission() override {}
};

// Writes through the core and remembers the size of every chunk and slice; can make the core's
// answer for one merge chunk a rolled-back one.
class WatchingWriter : public LightroomCatalogueWriter {
public:
    std::vector<size_t> mergeChunks;
    // Each entry pairs a keyword path with the number of photo ids in that slice; the ids
    // themselves are not kept.
    std::vector<std::pair<std::vector<std::string>, size_t>> keywordSlices;
    std::vector<std::pair<std::vector<std::string>, size_t>> verifySlices;
    std::vector<std::string> colorLabels;
    // Zero-based index of the chunk to fail. Left empty it equals no index, and every chunk goes
    // to the core.
    std::optional<size_t> rollBackChunk;

    QCoro::Task<coreapi::MergeChunkResult> mergeRecords(std::vector<coreapi::ImageMetadata> records) override
    {
        // Taken before the push, so the size is the index of the present chunk: 0 for the first
        // call, 1 for the second.
        const size_t index = mergeChunks.size();
        mergeChunks.push_back(records.size());
        // The core is not called for this chunk, so none of its rows reach the database, and all
        // of them are reported as failed. The run sees the same kind of answer as for a chunk the
        // core rolled back.
        if (rollBackChunk == index)
            co_return coreapi::MergeChunkResult{.failedRows = records.size(), .failureMessage = "disk I/O error"};
        co_return co_await LightroomCatalogueWriter::mergeRecords(std::move(records));
    }
    QCoro::Task<void> assignKeyword(std::vector<int64_t> ids, std::vector<std::string> path) override
    {
        // Noted before the forwarding call, because that call moves both the ids and the path
        // away.
        keywordSlices.emplace_back(path, ids.size());
        co_await LightroomCatalogueWriter::assignKeyword(std::move(ids), std::move(path));
    }
    QCoro::Task<void> applyColorLabel(std::vector<int64_t> ids, std::string label) override
    {
        colorLabels.push_back(label);
        co_await LightroomCatalogueWriter::applyColorLabel(std::move(ids), std::move(label));
    }
    QCoro::Task<bool> verify(std::vector<int64_t> ids, std::vector<std::string> labels,
                             coreapi::LibraryAssignmentKind kind) override
    {
        // Stored in the same shape as the keyword slices, so that a test can compare the two lists
        // directly.
        verifySlices.emplace_back(labels, ids.size());
        co_return co_await LightroomCatalogueWriter::verify(std::move(ids), std::move(labels), kind);
    }
};

class LightroomImportRunTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The application must exist before the blocking wait two lines further down, which spins
        // an event loop until the core has answered.
        ensureApplication();
        auto opening = coreapi::initializeCatalogue((m_folders.root() / "catalogue.db").string());
        ASSERT_TRUE(QCoro::waitFor(opening));
    }

    // Runs one import of `catalog` to its end.
    void importCatalog(const std::filesystem::path& catalog, std::shared_ptr<LightroomStopToken> stop = {},
                       LightroomImportRun::PreviewDownloads downloads = {})
    {
        const std::shared_ptr<bool> ended = launchImport(catalog, std::move(stop), std::move(downloads));
        ASSERT_TRUE(ended);
        ASSERT_TRUE(waitUntil([&] { return *ended; }));
    }

    // Starts one import of `catalog`; the flag turns true when it has ended. Null when the
    // coordinator did not launch it.
    std::shared_ptr<bool> launchImport(const std::filesystem::path& catalog, std::shared_ptr<LightroomStopToken> stop = {},
                                       LightroomImportRun::PreviewDownloads downloads = {})
    {
        // The run is shared because it has to outlive this function: the coroutine below holds its
        // own reference until the import ends.
        auto run = std::make_shared<LightroomImportRun>(m_coordinator, m_recorder, m_writer, m_pool,
                                                        [this](const std::string& line) { m_lines.push_back(line); });
        run->setPreviewDownloads(std::move(downloads));
        // The request is noted and answered at once without granting anything, so the run goes on
        // with the access it already had.
        run->setFolderAccessRequest([this](std::filesystem::path folder, std::string message) -> QCoro::Task<void> {
            m_accessRequests.emplace_back(std::move(folder), std::move(message));
            co_return;
        });
        // Only the file name of the photo counts: "/lift/A.JPG" becomes thumbnails/A.JPG.png.
        // Photos in one test therefore need distinct file names, whatever their folders. The hook
        // is called before the path is returned, so a hook that blocks also holds up the preview
        // job that asked.
        run->setThumbnailFileFor([this](const std::string& path) {
            if (m_onThumbnailLookup)
                m_onThumbnailLookup(std::filesystem::path(path).filename().native());
            return m_dir / "thumbnails" / (std::filesystem::path(path).filename().native() + ".png");
        });
        run->setBuildLaneScheduler(m_lanes);
        // The launch callback runs within this call and appends to m_requests, so the request can
        // be taken straight afterwards. The flags are copied from the fixture here and must be set
        // before the import is launched.
        m_coordinator.startImport(
            {.catalog = catalog, .stopToken = stop, .preventsCloudDownloads = m_preventsCloudDownloads,
             .collectsThumbnailSources = m_collectsThumbnailSources});
        // Anything but one request means the coordinator refused or parked the start, and there is
        // no run to wait for.
        if (m_requests.size() != 1)
            return nullptr;
        auto ended = std::make_shared<bool>(false);
        // The lambda captures nothing on purpose. Coroutine parameters are copied into the
        // coroutine's own frame, while captures would stay in the lambda object, which is gone as
        // soon as launchImport returns.
        auto running = [](std::shared_ptr<LightroomImportRun> r, LightroomImportRequest q,
                          std::shared_ptr<bool> flag) -> QCoro::Task<void> {
            co_await LightroomImportRun::start(std::move(r), std::move(q));
            *flag = true;
        };
        // The coroutine starts at once and carries on after its task object is dropped, so the
        // flag is the only sign that it has finished. The request is passed by value, which allows
        // the list to be cleared on the next line, ready for another launch.
        running(run, m_requests.front(), ended);
        m_requests.clear();
        return ended;
    }

    // The summary the coordinator's last run left in the operation log.
    std::string runSummary()
    {
        // The log also holds earlier imports of the same test, so the run is matched by the id the
        // coordinator published. A run that is not found or has no summary gives an empty string.
        for (const coreapi::OperationLogRun& run : QCoro::waitFor(coreapi::listOperationLogs(10)))
            if (run.id == m_coordinator.operationLogRunId())
                return run.summary.value_or("");
        return {};
    }

    // "reason: message" of each event of the coordinator's last run whose reason starts with `prefix`.
    std::vector<std::string> runEvents(const std::string& prefix)
    {
        std::vector<std::string> events;
        // A coordinator without a run id asks for run 0. Entries of other runs are not mixed in,
        // which lets a test that imports repeatedly check each import on its own.
        for (const coreapi::OperationLogEntryRecord& entry :
             QCoro::waitFor(coreapi::operationLogEntries(m_coordinator.operationLogRunId().value_or(0), std::nullopt, 50, 0)))
            if (entry.reasonCode.starts_with(prefix))
                events.push_back(entry.reasonCode + ": " + entry.message);
        return events;
    }

    // A previews package with one index row per (image id, uuid), digest "d", no orientation.
    static void writePreviewIndex(const std::filesystem::path& previews, const std::vector<std::pair<int64_t, std::string>>& rows)
    {
        std::filesystem::create_directories(previews);
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open((previews / "previews.db").c_str(), &db), SQLITE_OK);
        std::string sql = "CREATE TABLE ImageCacheEntry (imageId, uuid, digest, orientation);";
        // The digest is part of a preview's file name, so the files that go with these rows are
        // named after the uuid, then "-d_" and the size of the level.
        for (const auto& [id, uuid] : rows)
            sql += "INSERT INTO ImageCacheEntry VALUES (" + std::to_string(id) + ", '" + uuid + "', 'd', NULL);";
        ASSERT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close(db);
    }

    // Asks for the ids 1 to 6000, more than any catalogue built here holds, and gets back only
    // those that exist. Three photos in the database give three records.
    std::vector<coreapi::ImageRecord> allImages()
    {
        std::vector<int64_t> ids;
        for (int64_t id = 1; id <= 6000; ++id)
            ids.push_back(id);
        return QCoro::waitFor(coreapi::getImagesForIds(ids));
    }

    // Declared first, so the isolated folders exist before the objects below are built and go away
    // after them.
    testing::IsolatedUserFolders m_folders;
    testing::TempDir m_dir;
    OperationLogNotifier m_notifier;
    NewJobAdmission m_admission;
    CullingProgressTracker m_culling{m_notifier, {}};
    // Holds on to the three objects before it, so the declaration order matters here too.
    OperationLogRecorder m_recorder{m_notifier, m_admission, m_culling};
    NoOtherWriters m_writers;
    std::vector<LightroomImportRequest> m_requests;
    bool m_collectsThumbnailSources = false;
    bool m_preventsCloudDownloads = false;
    std::vector<std::pair<std::filesystem::path, std::string>> m_accessRequests;
    // The callback writes to m_requests and the coordinator consults m_writers; both are declared
    // earlier so that they outlive it.
    LightroomImportCoordinator m_coordinator{m_writers, [this](LightroomImportRequest r) { m_requests.push_back(r); }};
    WatchingWriter m_writer;
    QThreadPool m_pool;
    // Lines pile up over all imports of a test. A test that imports more than once clears them
    // before it checks for the text of a single run.
    std::vector<std::string> m_lines;
    ThumbnailLaneScheduler m_lanes;
    // Called on the lift's threads with the file name of every photo whose thumbnail is looked up.
    std::function<void(const std::string& name)> m_onThumbnailLookup{};
};

TEST_F(LightroomImportRunTest, CataloguesMastersWithTheirKeywordsLabelsAndCollections)
{
    const auto catalog = m_dir / "Trips.lrcat";
    {
        // The inner block ends the fixture's life before the import opens the file it wrote.
        LightroomCatalogFixture fixture(catalog);
        const int64_t folder = fixture.addFolder(fixture.addRoot("/photos/"), "2019/");
        // Each value here needs converting: the rating 3.4 becomes 3, the label loses its blanks
        // and capital, and the capture time loses its fraction and takes the EXIF form with
        // colons. The shutter speed is an APEX value, so 7 means 1 / 2^7 = 1/128 of a second.
        const int64_t still = fixture.addImage({.folder = folder, .baseName = "IMG_1", .extension = "CR2",
                                                .captureTime = "2019-07-14T15:32:10.45", .rating = 3.4, .pick = 1,
                                                .colorLabels = " Red ", .aperture = 4.0, .shutterSpeed = 7.0,
                                                .harvestedExif = true});
        // The rating 7 is capped at 5 and the pick value -1 turns into a reject. The label is no
        // plain colour and goes through applyColorLabel, while the red one above travels with its
        // merged record. With no extension given, the fixture's photo ends in JPG.
        const int64_t other = fixture.addImage({.folder = folder, .baseName = "IMG_2", .rating = 7, .pick = -1,
                                                .colorLabels = "Client Pick"});
        // A copy that points to a master image. It gets no row of its own, which is why the five
        // catalogue entries' worth of data below still yields three paths.
        fixture.addImage({.folder = folder, .baseName = "IMG_1", .extension = "CR2", .masterImage = still});
        const int64_t clip = fixture.addImage({.folder = folder, .baseName = "CLIP", .extension = "MOV",
                                               .fileFormat = "VIDEO"});
        fixture.addVideoInfo(clip, "1e/2", "1e/1", 1);
        // The keyword reaches the writer as its full path from the root, "Places" then "Paris".
        // Both photos carry it, so one slice with two ids is enough.
        const int64_t places = fixture.addKeyword("Places", std::nullopt);
        const int64_t paris = fixture.addKeyword("Paris", places);
        fixture.tagImage(still, paris);
        fixture.tagImage(other, paris);
        const int64_t set = fixture.addCollection("2024", std::nullopt, "com.adobe.ag.library.group");
        // The photo is put into "Trip" only, but the set around it gets the photo as well, which
        // makes two memberships.
        const int64_t trip = fixture.addCollection("Trip", set, "com.adobe.ag.library.collection");
        // Two collections share this name, one with a photo and one empty. Both are skipped, and
        // each leaves its own log line.
        const int64_t quick1 = fixture.addCollection("Quick Collection", std::nullopt, "com.adobe.ag.library.collection");
        fixture.addCollection("Quick Collection", std::nullopt, "com.adobe.ag.library.collection");
        fixture.addToCollection(still, trip);
        fixture.addToCollection(other, quick1);
    }
    importCatalog(catalog);

    EXPECT_EQ(m_coordinator.phase().kind, LightroomImportPhaseKind::done);
    EXPECT_EQ(m_coordinator.insertedImages(), 2);
    EXPECT_EQ(m_coordinator.insertedVideos(), 1);
    EXPECT_EQ(m_coordinator.rolledBackRecords(), 0u);
    EXPECT_TRUE(m_coordinator.savedReceiptEligible());
    EXPECT_FALSE(m_coordinator.showsImportSheet());

    std::map<std::string, coreapi::ImageRecord> byPath;
    for (const coreapi::ImageRecord& record : allImages())
        byPath[record.filePath] = record;
    ASSERT_EQ(byPath.size(), 3u);
    const coreapi::ImageRecord& raw = byPath.at("/photos/2019/IMG_1.CR2");
    EXPECT_EQ(raw.rating, 3);
    EXPECT_EQ(raw.flag, "pick");
    EXPECT_EQ(raw.colorLabel, "red");
    EXPECT_EQ(raw.captureDatetime, "2019:07:14 15:32:10");
    EXPECT_EQ(byPath.at("/photos/2019/IMG_2.JPG").rating, 5);
    EXPECT_EQ(byPath.at("/photos/2019/IMG_2.JPG").flag, "reject");
    EXPECT_TRUE(byPath.contains("/photos/2019/CLIP.MOV"));
    EXPECT_DOUBLE_EQ(*raw.aperture, 4.0);
    EXPECT_DOUBLE_EQ(*raw.shutterSpeed, 1.0 / 128.0);

    EXPECT_EQ(m_writer.keywordSlices,
              (std::vector<std::pair<std::vector<std::string>, size_t>>{{{"Places", "Paris"}, 2}}));
    EXPECT_EQ(m_writer.colorLabels, (std::vector<std::string>{"Client Pick"}));
    EXPECT_EQ(m_coordinator.collectionsAssigned(), 2);  // "2024" and "Trip" for one photo
    int quickLines = 0;
    // Searching backwards from position 0 can match only at the very start, so this is a prefix
    // test. Each matching line adds 1.
    for (const std::string& line : m_lines)
        quickLines += line.rfind("[lrImport] skipping Lightroom Quick Collection (", 0) == 0;
    EXPECT_EQ(quickLines, 2);
    EXPECT_NE(std::find(m_lines.begin(), m_lines.end(),
                        "[lrImport] collections: 2 collections, 2 memberships, 2 rows changed "
                        "(a re-import changing 0 = idempotent)"),
              m_lines.end());
}

TEST_F(LightroomImportRunTest, SavesTranslatableSmartCollectionsAndRecordsTheOthers)
{
    const auto catalog = m_dir / "Smart.lrcat";
    {
        LightroomCatalogFixture fixture(catalog);
        fixture.addImage({.folder = fixture.addFolder(fixture.addRoot("/s/"), "")});
        const char* module = "ag.library.smart_collection";
        const char* smart = "com.adobe.ag.library.smart_collection";
        // Two rules joined by "intersect" become two predicates with a single "and" between them:
        // there is one connector fewer than there are predicates.
        fixture.addCollectionContent(fixture.addCollection("Best picks", std::nullopt, smart),
                                     "s = { { criteria = \"rating\", operation = \">=\", value = 4 }, "
                                     "{ criteria = \"pick\", operation = \"==\", value = 1 }, combine = \"intersect\" }",
                                     module);
        // This rule translates in form, but a bound of 0 stars has no counterpart among the saved
        // queries, so the whole collection is skipped with that reason.
        fixture.addCollectionContent(fixture.addCollection("Any stars", std::nullopt, smart),
                                     "s = { { criteria = \"rating\", operation = \">\", value = 0 }, "
                                     "combine = \"intersect\" }",
                                     module);
        // The rule itself would do, but the match mode "all" is not known, and that alone rules
        // the collection out.
        fixture.addCollectionContent(fixture.addCollection("Everything", std::nullopt, smart),
                                     "s = { { criteria = \"rating\", operation = \">\", value = 2 }, combine = \"all\" }",
                                     module);
    }
    importCatalog(catalog);
    const SmartCollectionImportSummary& summary = m_coordinator.smartCollectionSummary();
    EXPECT_EQ(summary.imported, (std::vector<std::string>{"Best picks"}));
    EXPECT_TRUE(summary.persistenceVerified);
    ASSERT_EQ(summary.skipped.size(), 2u);
    EXPECT_EQ(summary.skipped[0].name, "Any stars");
    EXPECT_EQ(summary.skipped[0].reason, "a 0-star bound doesn't translate (rule: rating >)");
    EXPECT_EQ(summary.skipped[1].reason, "match mode \u201Call\u201D isn't supported");

    // Stays 0 when no saved query has the name, and the assertion below then stops the test before
    // it loads anything.
    int64_t savedId = 0;
    for (const coreapi::SavedQueryInfo& saved : QCoro::waitFor(coreapi::listSavedQueries()))
        if (saved.name == "Best picks")
            savedId = saved.id;
    ASSERT_NE(savedId, 0);
    const auto payload = QCoro::waitFor(coreapi::loadSavedQuery(savedId));
    ASSERT_TRUE(payload);
    EXPECT_EQ(payload->predicates.size(), 2u);
    EXPECT_EQ(payload->connectors, (std::vector<coreapi::Connector>{coreapi::Connector::and_}));

    // Adds up the entries of all listed runs, so it does not matter which run recorded them. Each
    // skipped collection leaves one entry, and the imported one leaves none.
    int unmappable = 0;
    for (const coreapi::OperationLogRun& run : QCoro::waitFor(coreapi::listOperationLogs(10)))
        for (const coreapi::OperationLogEntryRecord& entry :
             QCoro::waitFor(coreapi::operationLogEntries(run.id, std::nullopt, 50, 0)))
            unmappable += entry.reasonCode == "unmappable_rule";
    EXPECT_EQ(unmappable, 2);
    EXPECT_NE(std::find(m_lines.begin(), m_lines.end(),
                        "[lrImport] smart collections: 1 imported as saved queries, 2 skipped \u2014 Any stars: "
                        "a 0-star bound doesn't translate (rule: rating >); Everything: match mode \u201Call\u201D "
                        "isn't supported"),
              m_lines.end());
}

TEST_F(LightroomImportRunTest, SkipsSmartCollectionsWhoseNameIsTakenAndWritesNothingForThem)
{
    // An empty list is a valid call: nothing is imported or skipped, and having nothing to check
    // counts as verified.
    const SmartCollectionImportSummary none = QCoro::waitFor(importSmartCollections({}));
    EXPECT_TRUE(none.imported.empty());
    EXPECT_TRUE(none.skipped.empty());
    EXPECT_TRUE(none.persistenceVerified);

    ASSERT_TRUE(QCoro::waitFor(coreapi::saveQuery("Taken", {{.kind = "rating", .op = "gte", .stars = uint8_t{3}}}, {})));
    const std::string rule = "s = { { criteria = \"pick\", operation = \"==\", value = 1 }, combine = \"union\" }";
    // The order of the entries matters. The first meets the name saved above. The second has both
    // a taken name and an unknown match mode and is skipped for the mode, so translation is judged
    // before the name. The third is saved, and the fourth then finds that fresh name taken.
    const SmartCollectionImportSummary summary = QCoro::waitFor(importSmartCollections({
        {"Taken", rule},
        {"Taken", "s = { { criteria = \"pick\", operation = \"==\", value = 1 }, combine = \"all\" }"},
        {"Twice", rule},
        {"Twice", rule},
    }));
    EXPECT_EQ(summary.imported, (std::vector<std::string>{"Twice"}));
    EXPECT_TRUE(summary.persistenceVerified);
    std::vector<std::string> reasons;
    for (const SmartCollectionSkip& skip : summary.skipped)
        reasons.push_back(skip.reason);
    EXPECT_EQ(reasons, (std::vector<std::string>{"a saved query with this name already exists",
                                                 "match mode \u201Call\u201D isn't supported",
                                                 "a saved query with this name already exists"}));
    // The query saved by hand and "Twice"; the three skipped entries added nothing.
    EXPECT_EQ(QCoro::waitFor(coreapi::listSavedQueries()).size(), 2u);
}

TEST_F(LightroomImportRunTest, LiftsPreviewsIntoThePhotosThumbnails)
{
    const auto catalog = m_dir / "Lifted.lrcat";
    int64_t withPreview = 0;
    {
        LightroomCatalogFixture fixture(catalog);
        const int64_t folder = fixture.addFolder(fixture.addRoot("/lift/"), "");
        withPreview = fixture.addImage({.folder = folder, .baseName = "A"});
        // B gets no row in the preview index, so it is neither lifted nor counted as a photo
        // without a preview.
        fixture.addImage({.folder = folder, .baseName = "B"});
    }
    const auto previews = m_dir / "Lifted Previews.lrdata";
    // A preview lies under the first letter of its uuid, then under the first four, here C/C0FF,
    // and its file is named uuid, digest and size.
    std::filesystem::create_directories(previews / "C" / "C0FF");
    platform::RasterImage image = platform::RasterImage::make(1200, 600, platform::PixelType::uint8);
    // The picture is written under a .jpg name and then moved, since files in the package carry no
    // extension.
    ASSERT_TRUE(platform::writeImage(image, (previews / "level.jpg").native(), {}).ok());
    std::filesystem::rename(previews / "level.jpg", previews / "C" / "C0FF" / "C0FFEE-d_1200");
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open((previews / "previews.db").c_str(), &db), SQLITE_OK);
    // The second row names an image id the catalogue does not have. It must be ignored although
    // its uuid leads to a real file, so the lifted count stays at 1.
    const std::string sql = "CREATE TABLE ImageCacheEntry (imageId, uuid, digest, orientation);"
                            "INSERT INTO ImageCacheEntry VALUES (" + std::to_string(withPreview) + ", 'C0FFEE', 'd', 'CD');"
                            "INSERT INTO ImageCacheEntry VALUES (999, 'C0FFEE', 'd', NULL);";
    ASSERT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);

    importCatalog(catalog);
    EXPECT_EQ(m_coordinator.previewLiftSummary().lifted, 1);
    EXPECT_EQ(m_coordinator.previewLiftSummary().noPreview, 0);
    EXPECT_TRUE(std::filesystem::exists(m_dir / "thumbnails" / "A.JPG.png"));
    EXPECT_FALSE(std::filesystem::exists(m_dir / "thumbnails" / "B.JPG.png"));
    EXPECT_NE(std::find(m_lines.begin(), m_lines.end(),
                        "[lrImport] preview lift: 1 lifted, 0 already cached, 0 no preview, 0 read failures, "
                        "0 online-only skipped, 0 downloaded on request, 0 empty or unreadable"),
              m_lines.end());
}

TEST_F(LightroomImportRunTest, PreviewsInTheCloudAreCountedAndDownloadedOnlyWhenTheUserAgrees)
{
    const auto catalog = m_dir / "Cloudy.lrcat";
    std::vector<int64_t> ids;
    {
        LightroomCatalogFixture fixture(catalog);
        const int64_t folder = fixture.addFolder(fixture.addRoot("/cloud/"), "");
        for (const char* name : {"A", "B", "C"})
            ids.push_back(fixture.addImage({.folder = folder, .baseName = name}));
    }
    const auto previews = m_dir / "Cloudy Previews.lrdata";
    // For "AAAA" this gives A/AAAA/AAAA-d_1024 inside the package.
    const auto level = [&](const std::string& uuid) { return previews / uuid.substr(0, 1) / uuid.substr(0, 4) / (uuid + "-d_1024"); };
    std::filesystem::create_directories(level("AAAA").parent_path());
    std::filesystem::create_directories(level("BBBB").parent_path());
    std::filesystem::create_directories(level("CCCC").parent_path());
    const platform::RasterImage image = platform::RasterImage::make(1024, 512, platform::PixelType::uint8);
    ASSERT_TRUE(platform::writeImage(image, (m_dir / "real.jpg").native(), {}).ok());
    std::filesystem::copy_file(m_dir / "real.jpg", level("AAAA"));
    // B's bytes are elsewhere: 5 MB with nothing allocated. C's preview is empty.
    { std::ofstream(level("BBBB")).flush(); }
    // The file claims a size of 5,000,000 bytes with no storage behind it, which the import takes
    // for a preview that is only online. C has a size of zero as well as no storage, and is
    // counted as damaged instead.
    std::filesystem::resize_file(level("BBBB"), 5'000'000);
    { std::ofstream(level("CCCC")).flush(); }
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open((previews / "previews.db").c_str(), &db), SQLITE_OK);
    std::string sql = "CREATE TABLE ImageCacheEntry (imageId, uuid, digest, orientation);";
    // The uuid repeats one letter four times, so the second photo gets "BBBB". This ties the rows
    // to the files made above.
    for (size_t i = 0; i < ids.size(); ++i)
        sql += "INSERT INTO ImageCacheEntry VALUES (" + std::to_string(ids[i]) + ", '" + std::string(4, "ABC"[i])
            + "', 'd', NULL);";
    ASSERT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);

    std::vector<std::pair<int64_t, uint64_t>> asked;
    std::vector<std::pair<std::filesystem::path, double>> downloads;
    // Plays the cloud provider: it puts a real picture over the placeholder, so the lift that
    // follows finds bytes to read. It refers to locals of the test, which stay alive because
    // importCatalog returns only after the run has ended.
    const auto download = [&](std::filesystem::path file, double maxWait) -> QCoro::Task<CloudMaterializeOutcome> {
        downloads.emplace_back(file, maxWait);
        std::filesystem::copy_file(m_dir / "real.jpg", file, std::filesystem::copy_options::overwrite_existing);
        co_return CloudMaterializeOutcome{.kind = CloudMaterializeOutcome::Kind::materialized};
    };
    bool agree = false;
    const auto ask = [&](int64_t count, uint64_t bytes) {
        asked.emplace_back(count, bytes);
        return agree;
    };
    // The user is asked once, with the number and the total size of the online previews, and
    // declines. Nothing is downloaded, and the bytes still count as outstanding.
    importCatalog(catalog, {}, {.ask = ask, .download = download});
    EXPECT_TRUE(downloads.empty());
    EXPECT_EQ(asked, (std::vector<std::pair<int64_t, uint64_t>>{{1, 5'000'000}}));
    PreviewLiftSummary summary = m_coordinator.previewLiftSummary();
    EXPECT_EQ(summary.lifted, 1);
    EXPECT_EQ(summary.onlineOnly, 1);
    EXPECT_EQ(summary.onlineOnlyBytes, 5'000'000u);
    EXPECT_EQ(summary.damaged, 1);
    EXPECT_FALSE(std::filesystem::exists(m_dir / "thumbnails" / "B.JPG.png"));
    const std::string cloudLine =
        "1 of them has a Lightroom preview that is only in the cloud, so it has no thumbnail here yet.";
    const std::string emptyLine =
        "1 of them has a Lightroom preview that is empty or cannot be reached, so it has no thumbnail here yet.";
    // Only the end of the summary is compared: the cloud sentence comes before the one on empty
    // previews, after whatever else the run had to report.
    EXPECT_TRUE(runSummary().ends_with(" " + cloudLine + " " + emptyLine)) << runSummary();

    // Without this A would be found in the thumbnail folder and not be lifted a second time. The
    // catalogue rows of the first import stay in place.
    std::filesystem::remove_all(m_dir / "thumbnails");
    asked.clear();
    agree = true;
    importCatalog(catalog, {}, {.ask = ask, .download = download});
    EXPECT_EQ(asked, (std::vector<std::pair<int64_t, uint64_t>>{{1, 5'000'000}}));
    ASSERT_EQ(downloads.size(), 1u);
    EXPECT_EQ(downloads[0].first, level("BBBB"));
    // The longest wait grows with the size: 5,000,000 bytes are 0.005 of 10^9, so 120 + 300 *
    // 0.005 = 121.5.
    EXPECT_DOUBLE_EQ(downloads[0].second, 120 + 300 * 0.005);
    summary = m_coordinator.previewLiftSummary();
    // A is lifted again and B after its download. C remains empty, so its sentence is still in the
    // summary while the cloud sentence is gone.
    EXPECT_EQ(summary.lifted, 2);
    EXPECT_EQ(summary.onlineOnly, 0);
    EXPECT_EQ(summary.onlineOnlyDownloaded, 1);
    EXPECT_EQ(summary.onlineOnlyBytes, 0u);
    EXPECT_TRUE(std::filesystem::exists(m_dir / "thumbnails" / "B.JPG.png"));
    EXPECT_TRUE(runSummary().ends_with(" " + emptyLine)) << runSummary();
    EXPECT_EQ(runSummary().find(cloudLine), std::string::npos) << "the downloaded preview has its thumbnail";

    // Gathers the preview events of both runs, one for the refusal and one for the download. Both
    // lists are sorted before the comparison, so the order in which the log returns its runs has
    // no influence.
    std::vector<std::string> liftEvents;
    for (const coreapi::OperationLogRun& run : QCoro::waitFor(coreapi::listOperationLogs(10)))
        for (const coreapi::OperationLogEntryRecord& entry :
             QCoro::waitFor(coreapi::operationLogEntries(run.id, std::nullopt, 50, 0)))
            if (entry.reasonCode.starts_with("preview_"))
                liftEvents.push_back(entry.reasonCode + ": " + entry.message);
    std::vector<std::string> expected{"preview_online_only: " + cloudPreviewOutcomeLine(1, false, false),
                                      "preview_online_only: " + cloudPreviewOutcomeLine(1, true, false)};
    std::sort(liftEvents.begin(), liftEvents.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(liftEvents, expected);
}

TEST_F(LightroomImportRunTest, StartsTheNextPreviewAsEachOneFinishesAndReportsEveryHundred)
{
    const auto catalog = m_dir / "Window.lrcat";
    std::vector<std::pair<int64_t, std::string>> rows;
    {
        LightroomCatalogFixture fixture(catalog);
        const int64_t folder = fixture.addFolder(fixture.addRoot("/window/"), "");
        // One transaction around all inserts; otherwise SQLite would commit each of them on its
        // own, which is far slower.
        fixture.begin();
        for (int i = 0; i < 250; ++i)
            rows.emplace_back(fixture.addImage({.folder = folder, .baseName = "IMG_" + std::to_string(i)}),
                              "U" + std::to_string(1000 + i));
        fixture.commit();
    }
    writePreviewIndex(m_dir / "Window Previews.lrdata", rows);  // no preview files: every job is quick

    // The first job holds its place until the 101st has started, which only a window that
    // refills as jobs finish allows.
    std::mutex mutex;
    std::condition_variable looked;
    bool laterJobStarted = false;
    bool firstJobSawIt = false;
    // Runs on the lift's worker threads, so the shared flags are guarded by the mutex. IMG_100 is
    // the 101st photo because the names count from 0. Waiting releases the mutex, which lets that
    // job set the flag, and the predicate covers the case where it was set before the wait began.
    // After 30 seconds the wait gives up with false, so a window that does not refill fails the
    // test and does not hang it.
    m_onThumbnailLookup = [&](const std::string& name) {
        std::unique_lock lock(mutex);
        if (name == "IMG_100.JPG") {
            laterJobStarted = true;
            looked.notify_all();
        } else if (name == "IMG_0.JPG") {
            firstJobSawIt = looked.wait_for(lock, std::chrono::seconds(30), [&] { return laterJobStarted; });
        }
    };
    std::vector<int64_t> processed;
    // Serves as the context of the connection, which ends when this object is destroyed. The
    // coordinator outlives the test body, and a later signal would otherwise write to a vector
    // that no longer exists.
    QObject listening;
    QObject::connect(&m_coordinator, &LightroomImportCoordinator::changed, &listening, [&] {
        // The signal also fires for other values and other phases, so only counts seen while
        // previews are lifted are kept, and repeats are dropped.
        if (m_coordinator.phase().kind == LightroomImportPhaseKind::liftingPreviews
            && (processed.empty() || processed.back() != m_coordinator.processed()))
            processed.push_back(m_coordinator.processed());
    });
    importCatalog(catalog);
    // The hook refers to locals of this test but is stored in the fixture, so it is removed before
    // they go out of scope.
    m_onThumbnailLookup = nullptr;

    EXPECT_TRUE(firstJobSawIt);
    // Progress is published at each full hundred and once more at the end: 250 jobs give 100, 200
    // and the remainder at 250, after the 0 on entering the phase.
    EXPECT_EQ(processed, (std::vector<int64_t>{0, 100, 200, 250}));
    EXPECT_EQ(m_coordinator.previewLiftSummary().noPreview, 250);
}

TEST_F(LightroomImportRunTest, PreviewWorkWaitsForTheBuildLaneWhileThumbnailsAreShown)
{
    const auto catalog = m_dir / "Lane.lrcat";
    std::vector<std::pair<int64_t, std::string>> rows;
    {
        LightroomCatalogFixture fixture(catalog);
        const int64_t folder = fixture.addFolder(fixture.addRoot("/lane/"), "");
        rows.emplace_back(fixture.addImage({.folder = folder, .baseName = "A"}), "AAAA");
        rows.emplace_back(fixture.addImage({.folder = folder, .baseName = "B"}), "BBBB");
    }
    const auto previews = m_dir / "Lane Previews.lrdata";
    writePreviewIndex(previews, rows);
    const auto level = [&](const std::string& uuid) { return previews / uuid.substr(0, 1) / uuid / (uuid + "-d_1024"); };
    const platform::RasterImage image = platform::RasterImage::make(1024, 512, platform::PixelType::uint8);
    ASSERT_TRUE(platform::writeImage(image, (m_dir / "real.jpg").native(), {}).ok());
    std::filesystem::create_directories(level("AAAA").parent_path());
    std::filesystem::copy_file(m_dir / "real.jpg", level("AAAA"));
    std::filesystem::create_directories(level("BBBB").parent_path());
    { std::ofstream(level("BBBB")).flush(); }
    std::filesystem::resize_file(level("BBBB"), 5'000'000);  // its bytes are elsewhere

    std::mutex mutex;
    std::set<std::string> lookedUp;
    // Called on worker threads while the test thread reads the size, hence the lock on both sides.
    // A set is used because B is looked up twice, once before and once after its download, and
    // must count once.
    m_onThumbnailLookup = [&](const std::string& name) {
        std::lock_guard lock(mutex);
        lookedUp.insert(name);
    };
    const auto lookups = [&] {
        std::lock_guard lock(mutex);
        return lookedUp.size();
    };
    // A thumbnail is being shown and a build already runs: further builds wait their turn.
    m_lanes.displayStarted();
    ASSERT_TRUE(m_lanes.tryStartBuild());
    // Takes over the build that was just started. Releasing it is what lets the parked work in, so
    // the test controls the lane through this object.
    BuildSlot running(m_lanes);
    // Occupies the lane again as soon as the file is there, so the second lift of B has to wait
    // like the first one. EXPECT is used because ASSERT contains a plain return, which a coroutine
    // may not have.
    const auto download = [&](std::filesystem::path file, double) -> QCoro::Task<CloudMaterializeOutcome> {
        std::filesystem::copy_file(m_dir / "real.jpg", file, std::filesystem::copy_options::overwrite_existing);
        EXPECT_TRUE(m_lanes.tryStartBuild());
        running = BuildSlot(m_lanes);
        co_return CloudMaterializeOutcome{.kind = CloudMaterializeOutcome::Kind::materialized};
    };
    const auto ask = [](int64_t, uint64_t) { return true; };
    // The run is launched without waiting for its end, since the test must step in at several
    // points on the way.
    const std::shared_ptr<bool> ended = launchImport(catalog, {}, {.ask = ask, .download = download});
    ASSERT_TRUE(ended);

    ASSERT_TRUE(waitUntil([&] { return m_lanes.parkedCount() > 0; }));
    EXPECT_EQ(lookups(), 0u) << "no preview is read before the lane admits it";
    // Lets the first round through. A is lifted, B turns out to be online-only, and its download
    // then closes the lane again.
    running.release();
    // The downloaded preview is lifted again only once the lane admits it.
    ASSERT_TRUE(waitUntil([&] { return *ended || (lookups() == 2 && m_lanes.parkedCount() > 0); }));
    // The wait above also stops when the run has ended, so a lift that ignored the lane shows up
    // here at once and not after the long timeout.
    ASSERT_FALSE(*ended);
    EXPECT_FALSE(std::filesystem::exists(m_dir / "thumbnails" / "B.JPG.png"));
    // Opens the lane for the last time and ends the display, after which nothing is left to hold
    // back the second lift of B.
    running.release();
    m_lanes.displayFinished();
    ASSERT_TRUE(waitUntil([&] { return *ended; }));
    m_onThumbnailLookup = nullptr;

    const PreviewLiftSummary& summary = m_coordinator.previewLiftSummary();
    EXPECT_EQ(summary.lifted, 2);
    EXPECT_EQ(summary.onlineOnlyDownloaded, 1);
    EXPECT_TRUE(std::filesystem::exists(m_dir / "thumbnails" / "B.JPG.png"));
    // Every build that was admitted has given its place back.
    EXPECT_EQ(m_lanes.buildRunning(), 0);
}

TEST_F(LightroomImportRunTest, WithDownloadsWithheldLiftsOnlyLocalPreviewsAndNeverAsks)
{
    m_preventsCloudDownloads = true;
    const auto catalog = m_dir / "Held.lrcat";
    std::vector<int64_t> ids;
    {
        LightroomCatalogFixture fixture(catalog);
        const int64_t folder = fixture.addFolder(fixture.addRoot("/held/"), "");
        for (const char* name : {"A", "B", "C"})
            ids.push_back(fixture.addImage({.folder = folder, .baseName = name}));
    }
    const auto previews = m_dir / "Held Previews.lrdata";
    // The size is a parameter because one photo may have several levels in the package, and this
    // test gives A two of them.
    const auto level = [&](const std::string& uuid, int size) {
        return previews / uuid.substr(0, 1) / uuid.substr(0, 4) / (uuid + "-d_" + std::to_string(size));
    };
    for (const char* uuid : {"AAAA", "BBBB", "CCCC"})
        std::filesystem::create_directories(level(uuid, 0).parent_path());
    ASSERT_TRUE(platform::writeImage(platform::RasterImage::make(640, 320, platform::PixelType::uint8),
                                     (m_dir / "local.jpg").native(), {})
                    .ok());
    // A: the nearest level is elsewhere, a smaller one is here. B: only here, and its old
    // thumbnail does not decode. C: only elsewhere.
    const auto placeholder = [](const std::filesystem::path& file) {
        { std::ofstream(file).flush(); }
        // Growing an empty file makes it report 3,000,000 bytes without any being stored, so it
        // passes for a preview that is only online.
        std::filesystem::resize_file(file, 3'000'000);
    };
    placeholder(level("AAAA", 1024));
    // With the nearest level out of reach, the smaller one on disk has to be used and not the
    // whole photo given up. C has no such second level and is the one counted as online-only.
    std::filesystem::copy_file(m_dir / "local.jpg", level("AAAA", 640));
    std::filesystem::copy_file(m_dir / "local.jpg", level("BBBB", 1024));
    std::filesystem::create_directories(m_dir / "thumbnails");
    { std::ofstream(m_dir / "thumbnails" / "B.JPG.png") << "not a picture"; }
    placeholder(level("CCCC", 1024));
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open((previews / "previews.db").c_str(), &db), SQLITE_OK);
    std::string sql = "CREATE TABLE ImageCacheEntry (imageId, uuid, digest, orientation);";
    for (size_t i = 0; i < ids.size(); ++i)
        sql += "INSERT INTO ImageCacheEntry VALUES (" + std::to_string(ids[i]) + ", '" + std::string(4, "ABC"[i])
            + "', 'd', NULL);";
    ASSERT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);

    int asked = 0;
    // The answer would be yes, so the count of 0 below shows that the question is never put while
    // downloads are withheld, and not that it was declined.
    const auto ask = [&](int64_t, uint64_t) {
        ++asked;
        return true;
    };
    const auto download = [](std::filesystem::path, double) -> QCoro::Task<CloudMaterializeOutcome> {
        co_return CloudMaterializeOutcome{.kind = CloudMaterializeOutcome::Kind::materialized};
    };
    importCatalog(catalog, {}, {.ask = ask, .download = download});
    EXPECT_EQ(asked, 0);
    const PreviewLiftSummary summary = m_coordinator.previewLiftSummary();
    EXPECT_EQ(summary.lifted, 2);
    // The text file in B's place is not accepted as a cached thumbnail, so B is lifted anew.
    EXPECT_EQ(summary.cachedAlready, 0);
    EXPECT_EQ(summary.onlineOnly, 1);
    EXPECT_EQ(summary.onlineOnlyBytes, 3'000'000u);
    EXPECT_FALSE(summary.packageIssue);
    // Decoding shows that real pictures were written. Both are 640 wide because A falls back to
    // its 640 level and B's file, though named 1024, holds the same 640 by 320 picture.
    for (const char* name : {"A.JPG.png", "B.JPG.png"}) {
        const platform::DecodeResult thumbnail = platform::decodeImage(m_dir / "thumbnails" / name, {});
        ASSERT_TRUE(thumbnail.image) << name;
        EXPECT_EQ(thumbnail.image->width, 640) << name;
    }
    EXPECT_FALSE(std::filesystem::exists(m_dir / "thumbnails" / "C.JPG.png"));

    // An index whose bytes are elsewhere is not read; a missing package says nothing.
    std::filesystem::remove(previews / "previews.db");
    // The index now exists by name and size only. Reading it could trigger a download, so it is
    // reported as unavailable both in the summary and in a log line.
    placeholder(previews / "previews.db");
    m_lines.clear();
    importCatalog(catalog, {}, {.ask = ask, .download = download});
    EXPECT_EQ(m_coordinator.previewLiftSummary().packageIssue,
              "The previews Lightroom keeps for this catalog could not be read, so Ovelmere did not use them.");
    EXPECT_NE(std::find(m_lines.begin(), m_lines.end(),
                        "[lrImport] preview lift: Could not open the Lightroom catalog: The previews database is "
                        "unavailable locally. "
                        "\u2014 builder covers"),
              m_lines.end());
    // With the whole package gone, and downloads still withheld, the fallback line must not appear
    // at all.
    std::filesystem::remove_all(previews);
    m_lines.clear();
    importCatalog(catalog, {}, {.ask = ask, .download = download});
    for (const std::string& line : m_lines)
        EXPECT_EQ(line.find("builder covers"), std::string::npos) << line;
}

TEST_F(LightroomImportRunTest, APackageThatIsMissingOrUnreadableStillReportsThePreviewLift)
{
    const auto catalog = m_dir / "Bare.lrcat";
    {
        LightroomCatalogFixture fixture(catalog);
        fixture.addImage({.folder = fixture.addFolder(fixture.addRoot("/bare/"), ""), .baseName = "A"});
    }
    const auto previews = m_dir / "Bare Previews.lrdata";
    const std::string issue =
        "The previews Lightroom keeps for this catalog could not be read, so Ovelmere did not use them.";
    // Each row describes one state of the package, whether downloads are withheld, and what the
    // run should say. Only an unreadable index together with withheld downloads yields an issue in
    // the summary and an event in the log; the two rows without withholding leave just a log line.
    const struct {
        const char* road;
        bool unreadableIndex;
        bool withheld;
        bool saysBuilderCovers;
        std::vector<std::string> events;
    } roads[] = {
        {"missing package", false, false, true, {}},
        {"missing package, downloads withheld", false, true, false, {}},
        {"unreadable index", true, false, true, {}},
        {"unreadable index, downloads withheld", true, true, true, {"preview_package_unavailable: " + issue}},
    };
    for (const auto& road : roads) {
        SCOPED_TRACE(road.road);
        // Every pass starts without a package, so the unreadable index of one row does not leak
        // into another.
        std::filesystem::remove_all(previews);
        if (road.unreadableIndex) {
            std::filesystem::create_directories(previews);
            std::ofstream(previews / "previews.db") << "not an index";
        }
        m_preventsCloudDownloads = road.withheld;
        m_lines.clear();
        importCatalog(catalog);

        // The expected events double as the expected issue: a row without events must leave the
        // issue unset.
        EXPECT_EQ(m_coordinator.previewLiftSummary().packageIssue,
                  road.events.empty() ? std::nullopt : std::optional(issue));
        // Counted and not merely searched for, so a line logged twice would fail as well.
        EXPECT_EQ(std::count_if(m_lines.begin(), m_lines.end(),
                                [](const std::string& line) { return line.ends_with(" \u2014 builder covers"); }),
                  road.saysBuilderCovers ? 1 : 0);
        if (road.saysBuilderCovers && !road.unreadableIndex) {
            EXPECT_NE(std::find(m_lines.begin(), m_lines.end(),
                                "[lrImport] preview lift: no previews package at " + previews.native()
                                    + " \u2014 builder covers"),
                      m_lines.end());
        }
        // The counts are logged in all four cases, with zeros when nothing could be lifted.
        EXPECT_NE(std::find(m_lines.begin(), m_lines.end(),
                            "[lrImport] preview lift: 0 lifted, 0 already cached, 0 no preview, 0 read failures, "
                            "0 online-only skipped, 0 downloaded on request, 0 empty or unreadable"),
                  m_lines.end());
        // Reads only the events of the latest run, so the passes before it do not add to the list.
        EXPECT_EQ(runEvents("preview_"), road.events);
        // The run goes on with the sidecars and closes.
        EXPECT_TRUE(std::any_of(m_lines.begin(), m_lines.end(),
                                [](const std::string& line) { return line.starts_with("[lrImport] sidecar JPEGs: "); }));
        EXPECT_EQ(m_coordinator.phase().kind, LightroomImportPhaseKind::done);
    }
}

TEST_F(LightroomImportRunTest, AnUnreadablePreviewIndexAsksForTheCatalogsFolder)
{
    if (::geteuid() == 0)
        GTEST_SKIP() << "the superuser reads every file, so no index is unreadable";
    const auto catalog = m_dir / "Locked.lrcat";
    {
        LightroomCatalogFixture fixture(catalog);
        fixture.addImage({.folder = fixture.addFolder(fixture.addRoot("/locked/"), "")});
    }
    const auto previews = m_dir / "Locked Previews.lrdata";
    std::filesystem::create_directories(previews);
    { std::ofstream(previews / "previews.db") << "index"; }
    // With no permission bits left, even the owner cannot open the index, although it can still be
    // seen in its folder.
    std::filesystem::permissions(previews / "previews.db", std::filesystem::perms::none);
    importCatalog(catalog);
    ASSERT_EQ(m_accessRequests.size(), 1u);
    // Access is requested for the folder that holds the catalogue, not for the previews package
    // inside it.
    EXPECT_EQ(m_accessRequests[0].first, m_dir.path());
    EXPECT_TRUE(m_accessRequests[0].second.starts_with("Ovelmere can reuse Lightroom\u2019s ready-made previews "
                                                       "(\u201CLocked Previews.lrdata\u201D)"));
    EXPECT_EQ(m_coordinator.phase().kind, LightroomImportPhaseKind::done) << "the import itself is not held up";
}

TEST_F(LightroomImportRunTest, CataloguesSidecarJpegsWithTheirMastersThumbnail)
{
    const auto photos = m_dir / "shoot";
    std::filesystem::create_directories(photos / "v1.2");
    platform::RasterImage image = platform::RasterImage::make(32, 16, platform::PixelType::uint8);
    ASSERT_TRUE(platform::writeImage(image, (photos / "IMG_1.jpg").native(), {}).ok());
    const auto catalog = m_dir / "Pairs.lrcat";
    {
        LightroomCatalogFixture fixture(catalog);
        const int64_t folder = fixture.addFolder(fixture.addRoot(photos.native() + "/"), "");
        // The extensions come as a list separated by commas, of which only the JPEG matters. The
        // catalogue writes it as JPG while the file on disk ends in .jpg, and the new record
        // carries the name found on disk.
        fixture.addImage({.folder = folder, .baseName = "IMG_1", .extension = "CR2", .fileFormat = "RAW",
                          .rating = 4, .sidecarExtensions = "xmp, JPG"});
        fixture.addImage({.folder = folder, .baseName = "IMG_2", .extension = "CR2", .fileFormat = "RAW",
                          .sidecarExtensions = "JPG"});  // its JPEG is not on disk
        // A name without an extension in a folder with a dot. Cutting the whole path at its last
        // dot would turn v1.2/README into v1.JPG, so the dot has to be looked for in the file name
        // alone.
        fixture.addImage({.folder = fixture.addFolder(fixture.addRoot(photos.native() + "/"), "v1.2/"),
                          .baseName = "README", .extension = "", .sidecarExtensions = "JPG"});
    }
    std::filesystem::create_directories(m_dir / "thumbnails");
    // The master's thumbnail is there beforehand, and the JPEG's thumbnail is derived from it
    // under the name IMG_1.jpg.png.
    ASSERT_TRUE(platform::writeImage(image, (m_dir / "thumbnails" / "IMG_1.CR2.png").native(), {}).ok());

    importCatalog(catalog);
    const SidecarImportSummary& summary = m_coordinator.sidecarSummary();
    EXPECT_EQ(summary.catalogued, 1);
    EXPECT_EQ(summary.missingOnDisk, 1);  // IMG_2; README has no extension and gives no candidate
    EXPECT_EQ(summary.thumbnailsAliased, 1);
    EXPECT_TRUE(summary.identitiesComplete);
    ASSERT_EQ(summary.imageIds.size(), 1u);
    EXPECT_TRUE(std::filesystem::exists(m_dir / "thumbnails" / "IMG_1.jpg.png"));
    const auto records = QCoro::waitFor(coreapi::getImagesForIds(summary.imageIds));
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].filePath, (photos / "IMG_1.jpg").native());
    // The rating comes from the master, since the catalogue has no entry of its own for the JPEG.
    EXPECT_EQ(records[0].rating, 4);
    // Photos found by the sidecar pass join the ids handed to the post-import work.
    EXPECT_TRUE(m_coordinator.postImportImageIds().contains(summary.imageIds[0]));
    // The number of mirrored keyword rows is taken from the summary, so this checks that line and
    // summary agree and does not fix the figure itself.
    const std::string counts = "[lrImport] sidecar JPEGs: 1 catalogued, 0 updated, 0 already catalogued, "
                               "1 missing on disk, " + std::to_string(summary.keywordRowsMirrored)
                               + " keyword rows mirrored, 1 thumbnails aliased";
    EXPECT_NE(std::find(m_lines.begin(), m_lines.end(), counts), m_lines.end());
}

TEST_F(LightroomImportRunTest, MergesInChunksAndWritesKeywordsInVerifiedSlices)
{
    const auto catalog = m_dir / "Big.lrcat";
    {
        LightroomCatalogFixture fixture(catalog);
        const int64_t folder = fixture.addFolder(fixture.addRoot("/big/"), "");
        const int64_t keyword = fixture.addKeyword("Everyone", std::nullopt);
        fixture.begin();
        // The count is chosen to give two full portions and a remainder: 2000 + 2000 + 500 = 4500,
        // for the merge as well as for the keyword.
        for (int i = 0; i < 4500; ++i) {
            const int64_t id = fixture.addImage({.folder = folder, .baseName = "IMG_" + std::to_string(i)});
            fixture.tagImage(id, keyword);
        }
        fixture.commit();
    }
    m_collectsThumbnailSources = true;
    importCatalog(catalog);
    EXPECT_EQ(m_writer.mergeChunks, (std::vector<size_t>{2000, 2000, 500}));
    EXPECT_EQ(m_writer.keywordSlices, (std::vector<std::pair<std::vector<std::string>, size_t>>{
                                          {{"Everyone"}, 2000}, {{"Everyone"}, 2000}, {{"Everyone"}, 500}}));
    // Every slice written is verified with the same path and the same number of ids, in the same
    // order.
    EXPECT_EQ(m_writer.verifySlices, m_writer.keywordSlices);
    EXPECT_EQ(m_coordinator.keywordsAssigned(), 4500);
    EXPECT_EQ(m_coordinator.insertedImages(), 4500);
    EXPECT_TRUE(m_coordinator.savedReceiptEligible());
    ASSERT_TRUE(m_coordinator.savedThumbnailSources());
    EXPECT_EQ(m_coordinator.savedThumbnailSources()->size(), 4500u);
    // The front element is checked by prefix and lower bound only, so the test does not depend on
    // which photo comes first.
    const ScanLibraryThumbnailSource& source = m_coordinator.savedThumbnailSources()->front();
    EXPECT_TRUE(source.path.starts_with("/big/IMG_"));
    EXPECT_GE(source.id, 1);
    EXPECT_FALSE(source.appleAsset);
}

TEST_F(LightroomImportRunTest, RolledBackChunksAreCountedAndKeepTheSheetOpen)
{
    const auto catalog = m_dir / "Roll.lrcat";
    {
        LightroomCatalogFixture fixture(catalog);
        const int64_t folder = fixture.addFolder(fixture.addRoot("/roll/"), "");
        fixture.begin();
        // One photo more than a full chunk holds, so the second chunk has a single record.
        for (int i = 0; i < 2001; ++i)
            fixture.addImage({.folder = folder, .baseName = "IMG_" + std::to_string(i)});
        fixture.commit();
    }
    // The index counts from 0, so this fails the second chunk and leaves the first in the
    // database.
    m_writer.rollBackChunk = 1;
    m_collectsThumbnailSources = true;
    importCatalog(catalog);
    EXPECT_EQ(m_writer.mergeChunks, (std::vector<size_t>{2000, 1}));
    EXPECT_EQ(m_coordinator.insertedImages(), 2000);
    EXPECT_EQ(m_coordinator.rolledBackRecords(), 1u);
    // A chunk that was rolled back does not fail the run. It ends as done with 2000 photos, but
    // the sheet stays open and the receipt is not eligible.
    EXPECT_EQ(m_coordinator.phase().kind, LightroomImportPhaseKind::done);
    EXPECT_TRUE(m_coordinator.showsImportSheet());
    EXPECT_FALSE(m_coordinator.savedReceiptEligible());
    EXPECT_FALSE(m_coordinator.savedThumbnailSources()) << "sources are kept only for an eligible receipt";
}

TEST_F(LightroomImportRunTest, AStopBeforeTheFirstChunkEndsTheRunAsCancelled)
{
    const auto catalog = m_dir / "Stopped.lrcat";
    {
        LightroomCatalogFixture fixture(catalog);
        fixture.addImage({.folder = fixture.addFolder(fixture.addRoot("/stop/"), "")});
    }
    auto stop = std::make_shared<LightroomStopToken>();
    // Cancelled before the launch, so the run meets the stop before its first write. The token is
    // shared with the request, which is how a cancel reaches the run.
    stop->cancel();
    importCatalog(catalog, stop);
    EXPECT_EQ(m_coordinator.phase().kind, LightroomImportPhaseKind::cancelled);
    EXPECT_TRUE(m_writer.mergeChunks.empty());
    EXPECT_TRUE(m_writer.keywordSlices.empty());
    bool cancelledRun = false;
    // The cancelled run must still be closed in the operation log with its outcome, not just in
    // the coordinator's phase.
    for (const coreapi::OperationLogRun& run : QCoro::waitFor(coreapi::listOperationLogs(10)))
        cancelledRun = cancelledRun || (run.kind == "lr_import" && run.outcome == "cancelled");
    EXPECT_TRUE(cancelledRun);
}

TEST_F(LightroomImportRunTest, ACatalogThatCannotBeReadFailsTheRunWithItsDescription)
{
    const auto catalog = m_dir / "Broken.lrcat";
    {
        LightroomCatalogFixture fixture(catalog);
        // The file remains a valid database that opens normally, and the failure comes only when
        // the import queries the missing table. The message therefore speaks of reading, not
        // opening, and ends with SQLite's own text.
        fixture.exec("DROP TABLE AgLibraryRootFolder");
    }
    importCatalog(catalog);
    EXPECT_EQ(m_coordinator.phase().kind, LightroomImportPhaseKind::failed);
    EXPECT_EQ(m_coordinator.phase().failureMessage,
              "Could not read the Lightroom catalog: no such table: AgLibraryRootFolder");
    EXPECT_TRUE(m_coordinator.showsImportSheet());
    // Reading fails before anything is merged, so no part of the broken catalogue reaches the
    // core.
    EXPECT_TRUE(m_writer.mergeChunks.empty());
}

}  // namespace
}  // namespace ovelmere
