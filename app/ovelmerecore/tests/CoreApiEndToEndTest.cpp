/*
 * Runs the core's public calls end to end in one process, against real catalogue files in
 * temporary folders. Tests that need a catalogue create the isolated folders, then wait for
 * initializeCatalogue to succeed. The calls after that mostly name no catalogue, so they depend on
 * that opening. Coroutine calls are driven to their end by QCoro::waitFor, which spins the event
 * loop of the application made once for the suite. Two tests bypass that layer and pass hand-built
 * bytes to the raw functions, going through poll, complete and free themselves.
 */
#include <algorithm>
#include <string>
#include <vector>

#include <QCoreApplication>
#include <gtest/gtest.h>
#include <qcoro/qcorotask.h>

#include "app/ovelmerecore/CoreValueCodec.h"
#include "app/ovelmerecore/OvelmereCoreApi.h"
#include "platform/testing/TempDir.h"

using namespace ovelmere::coreapi;

namespace {

class CoreApiEndToEnd : public testing::Test {
protected:
    // GoogleTest calls this once, before the first test of the suite. QCoreApplication keeps a
    // reference to argc and the pointer argv, so both must live as long as the application; static
    // storage gives all of them the life of the process. Without an application object, the event
    // loop behind QCoro::waitFor could not run.
    static void SetUpTestSuite()
    {
        static int argc = 1;
        static char name[] = "CoreApiEndToEndTest";
        static char* argv[] = {name, nullptr};
        static QCoreApplication app(argc, argv);
    }
};

}  // namespace

TEST_F(CoreApiEndToEnd, SplitsAndClassifiesFileNames)
{
    EXPECT_EQ(parseFilename("IMG_0412.cr3"),
              (ParsedFilename{.stem = "IMG_0412", .extensionLower = "cr3", .kind = ImageKind::raw}));
    // Only the last dot separates the extension: "photo.tar.gz" splits into "photo.tar" and "gz",
    // and the earlier dot stays in the stem.
    EXPECT_EQ(parseFilename("photo.tar.gz"),
              (ParsedFilename{.stem = "photo.tar", .extensionLower = "gz", .kind = ImageKind::other}));
    EXPECT_EQ(parseFilename("README"),
              (ParsedFilename{.stem = "README", .extensionLower = "metype", .kind = ImageKind::other}));

    struct Case { const char* extension; ImageKind kind; };
    // Matching ignores case but needs the whole extension: "JPG" and "Jpeg" are both jpeg, while
    // "jpe" falls through to other. An empty extension is also other, not an error.
    const Case cases[] = {
        {"JPG", ImageKind::jpeg}, {"Jpeg", ImageKind::jpeg}, {"HEIC", ImageKind::heif}, {"dng", ImageKind::dng},
        {"tif", ImageKind::tiff}, {"TIFF", ImageKind::tiff}, {"jpe", ImageKind::other}, {"webp", ImageKind::other},
        {"", ImageKind::other},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.extension);
        EXPECT_EQ(classifyImageKind(c.extension), c.kind);
    }
    EXPECT_EQ(getJpegExtensions(), (std::vector<std::string>{"jpg", "jpeg"}));
    // Vector equality fixes the order as well as the contents. "dng" is absent although it is
    // recognised above, because it has an image kind of its own.
    EXPECT_EQ(getRawExtensions(), (std::vector<std::string>{"nef", "cr2", "cr3", "arw", "raf", "rw2", "orf"}));
}

TEST_F(CoreApiEndToEnd, ReportsTheCoresFailureRecords)
{
    auto counters = dumpFailureCounters();
    // Names and counts are parallel lists, one count per site, so their lengths must agree. The
    // zeros below assume that nothing has failed earlier in the process; GoogleTest runs a suite
    // in the order of definition unless told to shuffle, which puts this test before those that
    // open a catalogue.
    const DroppedRowReport report = QCoro::waitFor(counters);
    EXPECT_EQ(report.siteNames.size(), report.siteCounts.size());
    EXPECT_EQ(report.totalDropped, 0u) << "nothing failed in this process";
    EXPECT_EQ(catalogueQueryErrorCount(), 0u);
    EXPECT_EQ(catalogueLastQueryError(), std::nullopt);
}

TEST_F(CoreApiEndToEnd, OpensACatalogueAndRotatesItsIncarnation)
{
    ovelmere::testing::IsolatedUserFolders folders;
    const std::string path = (folders.root() / "library" / "catalogue.db").string();

    auto opening = initializeCatalogue(path);
    ASSERT_TRUE(QCoro::waitFor(opening));
    // This identity is read from the path, without waiting on a task. It is compared below with
    // the one reported alongside the incarnation of the open catalogue, so the two routes must
    // agree on the same file.
    const CatalogueFileIdentityResult identity = catalogueFileIdentity(path);
    EXPECT_FALSE(identity.fileIdentity.empty());
    EXPECT_EQ(identity.error, std::nullopt);

    auto reading = catalogueIncarnation();
    const CatalogueIncarnationResult first = QCoro::waitFor(reading);
    // An assertion rather than an expectation, since the rotation below is meaningless without a
    // valid first token.
    ASSERT_EQ(first.error, std::nullopt);
    EXPECT_FALSE(first.incarnation.empty());
    EXPECT_EQ(first.fileIdentity, identity.fileIdentity);

    // Rotation is a compare-and-replace: the caller hands in the token it believes to be current
    // and gets the new one back. Passing the first token a second time must therefore fail, as it
    // was replaced by this call.
    auto rotating = rotateCatalogueIncarnation(first.incarnation);
    const CatalogueIncarnationResult rotated = QCoro::waitFor(rotating);
    ASSERT_EQ(rotated.error, std::nullopt);
    EXPECT_NE(rotated.incarnation, first.incarnation);
    auto stale = rotateCatalogueIncarnation(first.incarnation);
    EXPECT_TRUE(QCoro::waitFor(stale).error.has_value()) << "the old token no longer matches";

    // An empty list of pairs counts as verified in a catalogue that has had no keywords assigned.
    auto mirrored = verifyMirroredKeywordPairs({});
    EXPECT_TRUE(QCoro::waitFor(mirrored).verified);
    auto checkpoint = checkpointCatalogue();
    EXPECT_TRUE(QCoro::waitFor(checkpoint));
}

TEST_F(CoreApiEndToEnd, AnUnreadableArgumentFailsTheCallAtCompletionNamingTheFirstOne)
{
    struct Case { std::vector<uint8_t> ids; std::vector<uint8_t> labels; const char* message; };
    // Lists start with a four-byte big-endian count. In the first case the count is 0, so the 7 is
    // one byte too many. In the second it is 1, but one byte remains where an id needs eight; the
    // labels are broken as well, yet only 'ids' is named because it is converted first. In the
    // third, one label is announced with a length of four 0xFF bytes, which is -1 as a signed
    // 32-bit number.
    const Case cases[] = {
        {{0, 0, 0, 0, 7}, {0, 0, 0, 0}, "Failed to convert arg 'ids':\njunk data left in buffer after lifting (count: 1)"},
        {{0, 0, 0, 1, 0}, {2}, "Failed to convert arg 'ids':\nnot enough bytes remaining in buffer (1 < 8)"},
        {{0, 0, 0, 0}, {0, 0, 0, 1, 0xFF, 0xFF, 0xFF, 0xFF},
         "Failed to convert arg 'labels':\nout of range integral type conversion attempted"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        const std::vector<uint8_t> kind{0, 0, 0, 1};
        // The call still returns a future when an argument is unreadable; the error appears only
        // in the status filled in at completion.
        const CoreFutureHandle future = ovelmerecore_fn_verify_library_assignments(
            lowerBytes(c.ids.data(), c.ids.size()), lowerBytes(c.labels.data(), c.labels.size()),
            lowerBytes(kind.data(), kind.size()));
        // The poll callback is a plain function pointer, so its lambda can't capture; a static
        // variable is how it hands the code back.
        static CoreFuturePoll answer = -1;
        // A static is initialised once for the whole loop, so each case has to reset it. Otherwise
        // the 0 of the previous case would hide a callback that never ran.
        answer = -1;
        // The answer is checked right after this line, with no event loop in between, so the
        // callback has to run inside the poll call itself.
        ovelmerecore_future_poll_buffer(future, [](uint64_t, CoreFuturePoll poll) { answer = poll; }, 0);
        EXPECT_EQ(answer, 0) << "finishes at its first poll";
        CoreCallStatus status{};
        ovelmerecore_future_complete_buffer(future, &status);
        ASSERT_EQ(status.code, 2);
        // The text is built from pointer and length, so it does not rely on a terminating zero.
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(status.errorBuffer.data), status.errorBuffer.len),
                  c.message);
        // The error buffer belongs to the caller after completion and is released separately from
        // the future.
        freeCoreBuffer(status.errorBuffer);
        ovelmerecore_future_free_buffer(future);
    }
}

namespace {

// Makes the metadata of a photo in the folder "/photos/roll" without creating a file. Name, video
// flag and capture time are what the tests vary; the size follows from the name, so "a.jpg" gets
// 1005 bytes.
ImageMetadata photo(const std::string& name, bool isVideo, const std::string& captured)
{
    ImageMetadata metadata;
    metadata.filePath = "/photos/roll/" + name;
    metadata.fileSize = 1000 + name.size();
    metadata.fileName = name;
    // Takes what follows the last dot. For a name without a dot, rfind gives npos, adding 1 wraps
    // to 0, and the whole name becomes the extension.
    metadata.fileExtension = name.substr(name.rfind('.') + 1);
    metadata.createdTimestamp = 1700000000;
    metadata.modifiedTimestamp = 1700000100;
    metadata.captureDatetime = captured;
    metadata.isVideo = isVideo;
    return metadata;
}

}  // namespace

TEST_F(CoreApiEndToEnd, IngestsPhotosAndPagesThemThroughGalleryQueries)
{
    ovelmere::testing::IsolatedUserFolders folders;
    auto opening = initializeCatalogue((folders.root() / "catalogue.db").string());
    ASSERT_TRUE(QCoro::waitFor(opening));

    // Capture times rise from a to c, one day apart, and only c is a video. The counts, page order
    // and day filters below all follow from this: three items, two stills, c newest.
    auto ingest = ingestMetadataWithResult({photo("a.jpg", false, "2024:05:01 10:00:00"),
                                            photo("b.cr3", false, "2024:05:02 10:00:00"),
                                            photo("c.mov", true, "2024:05:03 10:00:00")});
    const IngestMetadataResult ingested = QCoro::waitFor(ingest);
    EXPECT_EQ(ingested.insertedCount, 3u);
    EXPECT_EQ(ingested.imageIds.size(), 3u);
    auto again = ingestMetadata({photo("a.jpg", false, "2024:05:01 10:00:00")});
    EXPECT_EQ(QCoro::waitFor(again), 0u) << "a catalogued path is not added twice";

    // Only the path that is not yet catalogued comes back, so a caller can pass a whole folder
    // listing and ingest just the remainder.
    auto uncatalogued = filterUncataloguedPaths({"/photos/roll/a.jpg", "/photos/roll/new.jpg"});
    const FilePathsResult fresh = QCoro::waitFor(uncatalogued);
    EXPECT_TRUE(fresh.ok);
    EXPECT_EQ(fresh.paths, std::vector<std::string>{"/photos/roll/new.jpg"});

    auto all = countQueryImages({}, {}, false, false, MediaType::both);
    EXPECT_EQ(QCoro::waitFor(all), 3u);
    auto stills = countQueryImagesGallery({}, {}, false, false, false, "", MediaType::stillsOnly);
    EXPECT_EQ(QCoro::waitFor(stills), 2u);

    // Newest capture first, two to a page.
    auto firstPage = queryImagePage({}, {}, 2, 0, false, false, MediaType::both);
    // With a page size of 2 and offset 0 this yields c.mov (3 May) and b.cr3 (2 May); a.jpg would
    // be the only item at offset 2.
    const std::vector<ImageRecord> page = QCoro::waitFor(firstPage);
    ASSERT_EQ(page.size(), 2u);
    EXPECT_EQ(page[0].fileName, "c.mov");
    EXPECT_EQ(page[1].fileName, "b.cr3");
    EXPECT_EQ(page[1].filePath, "/photos/roll/b.cr3");
    // Offset 3 equals the number of photos, so the page starts just behind the last one. The
    // result is an empty list, not a failure.
    auto pastTheEnd = queryImagePageGallery({}, {}, 2, 3, false, false, false, "", MediaType::both);
    EXPECT_TRUE(QCoro::waitFor(pastTheEnd).empty());

    auto videos = queryImageIds({}, {}, false, false, MediaType::videosOnly);
    // The first row of the page above was c.mov, the one video, so its id is the whole expected
    // answer.
    EXPECT_EQ(QCoro::waitFor(videos), std::vector<int64_t>{page[0].id});
    auto inFolder = getImageCountForFilters("/photos/roll", "", false, false, MediaType::both);
    EXPECT_EQ(QCoro::waitFor(inFolder), 3);
    auto inOtherFolder = getImageCountForFilters("/photos/ro", "", false, false, MediaType::both);
    EXPECT_EQ(QCoro::waitFor(inOtherFolder), 0) << "a prefix matches whole folder names only";
    auto directories = getDirectories();
    EXPECT_EQ(QCoro::waitFor(directories), std::vector<std::string>{"/photos/roll"});
    // The video's day is left out, which leaves 1 and 2 May.
    auto days = captureDateCounts(MediaType::stillsOnly);
    EXPECT_EQ(QCoro::waitFor(days).size(), 2u);
    // The day is given without a time and matches the photo captured on it at 10:00:00.
    auto filtered = getImagesPageForFilters(10, 0, "/photos/roll", "2024:05:02", false, false, MediaType::both);
    const std::vector<ImageRecord> onTheSecond = QCoro::waitFor(filtered);
    ASSERT_EQ(onTheSecond.size(), 1u);
    EXPECT_EQ(onTheSecond[0].fileName, "b.cr3");
    // The predicate goes in as the third argument, the scope, while the ordinary filter stays
    // empty. The same count without it gave 3, so the zero comes from the scope alone.
    const std::vector<QueryPredicate> nothing{{.kind = "no_such_kind"}};
    auto none = countQueryImagesScoped({}, {}, nothing, {}, false, false, MediaType::both);
    EXPECT_EQ(QCoro::waitFor(none), 0u) << "an unknown kind in the scope selects no photo";
}

TEST_F(CoreApiEndToEnd, ABooleanOrEnumerationArgumentThatCannotBeReadFailsTheCall)
{
    struct Case { int8_t duplicateFilter; std::vector<uint8_t> media; const char* message; };
    // A Boolean argument travels as one byte and 2 is refused. The media type is a four-byte
    // big-endian number: 3 converts, since the second case complains only about the byte after it,
    // while 4 is out of range. Three bytes are too short even though they end in a 3.
    const Case cases[] = {
        {2, {0, 0, 0, 3}, "Failed to convert arg 'apply_duplicate_filter':\nunexpected byte for Boolean"},
        {0, {0, 0, 0, 3, 0}, "Failed to convert arg 'media_type':\njunk data left in buffer after lifting (count: 1)"},
        {0, {0, 0, 0, 4}, "Failed to convert arg 'media_type':\nInvalid MediaType enum value: 4"},
        {0, {0, 0, 3}, "Failed to convert arg 'media_type':\nnot enough bytes remaining in buffer (3 < 4)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        const std::vector<uint8_t> empty{0, 0, 0, 0};
        const CoreFutureHandle future = ovelmerecore_fn_count_query_images(
            lowerBytes(empty.data(), empty.size()), lowerBytes(empty.data(), empty.size()), c.duplicateFilter, 0,
            lowerBytes(c.media.data(), c.media.size()));
        // The callback has nothing to do because the future finishes at its first poll, but the
        // poll itself can't be dropped: completion finds no outcome in a future that was never
        // polled.
        ovelmerecore_future_poll_u64(future, [](uint64_t, CoreFuturePoll) {}, 0);
        CoreCallStatus status{};
        // On failure the returned number is 0, which looks like a real count; only the status code
        // tells the two apart.
        EXPECT_EQ(ovelmerecore_future_complete_u64(future, &status), 0u);
        ASSERT_EQ(status.code, 2);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(status.errorBuffer.data), status.errorBuffer.len),
                  c.message);
        freeCoreBuffer(status.errorBuffer);
        ovelmerecore_future_free_u64(future);
    }
}

TEST_F(CoreApiEndToEnd, KeepsSavedQueriesRunsAndJobsInTheCatalogue)
{
    ovelmere::testing::IsolatedUserFolders folders;
    auto opening = initializeCatalogue((folders.root() / "catalogue.db").string());
    ASSERT_TRUE(QCoro::waitFor(opening));

    // Two predicates need one connector between them. They set different optional fields, so the
    // comparison after loading also shows that unset fields stay unset.
    const std::vector<QueryPredicate> predicates{{.kind = "rating", .op = "gte", .stars = uint8_t{3}},
                                                 {.kind = "camera_model", .value = "Zeiss Ikon"}};
    auto saving = saveQuery("  Keepers ", predicates, {Connector::or_});
    const std::optional<SavedQueryInfo> saved = QCoro::waitFor(saving);
    ASSERT_TRUE(saved.has_value());
    // Blanks around the name are trimmed before it is stored: "  Keepers " becomes "Keepers".
    EXPECT_EQ(saved->name, "Keepers");
    auto listing = listSavedQueries();
    EXPECT_EQ(QCoro::waitFor(listing), std::vector<SavedQueryInfo>{*saved});
    auto loading = loadSavedQuery(saved->id);
    const std::optional<SavedQueryPayload> payload = QCoro::waitFor(loading);
    ASSERT_TRUE(payload.has_value());
    EXPECT_EQ(payload->predicates, predicates);
    EXPECT_EQ(payload->connectors, std::vector<Connector>{Connector::or_});
    auto deleting = deleteSavedQuery(saved->id);
    EXPECT_TRUE(QCoro::waitFor(deleting));
    // Loading a deleted id gives an empty optional rather than raising an error.
    auto missing = loadSavedQuery(saved->id);
    EXPECT_EQ(QCoro::waitFor(missing), std::nullopt);

    // A run is begun, filled and finished under the id returned here; the steps below all depend
    // on it.
    auto beginning = beginOperationLog("file_import");
    const std::optional<int64_t> run = QCoro::waitFor(beginning);
    ASSERT_TRUE(run.has_value());
    auto appending = appendOperationLogEntries(
        *run, {{.severity = "warning", .filePath = "/photos/a.jpg", .reasonCode = "unreadable", .message = "Bad file."}});
    EXPECT_EQ(QCoro::waitFor(appending), 1u);
    auto finishing = finishOperationLog(*run, "completed", 1, 0, 0, 1, "One file could not be read.");
    EXPECT_TRUE(QCoro::waitFor(finishing));
    auto runs = listOperationLogs(10);
    const std::vector<OperationLogRun> listed = QCoro::waitFor(runs);
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0].outcome, "completed");
    EXPECT_EQ(listed[0].failedCount, 1u);
    auto entries = operationLogEntries(*run, std::nullopt, 10, 0);
    const std::vector<OperationLogEntryRecord> events = QCoro::waitFor(entries);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].message, "Bad file.");

    // A job starts as "queued" and the first progress report moves it to "running"; no separate
    // start call is made.
    auto creating = createAnalysisJob("focus_quality", "whole_catalogue", std::nullopt, "v1", "run-1", 40);
    const std::optional<AnalysisJob> job = QCoro::waitFor(creating);
    ASSERT_TRUE(job.has_value());
    EXPECT_EQ(job->status, "queued");
    auto progressing = updateAnalysisJobProgress(job->id, 5, 4, 1, 0, 4, std::nullopt);
    const std::optional<AnalysisJob> progressed = QCoro::waitFor(progressing);
    ASSERT_TRUE(progressed.has_value());
    EXPECT_EQ(progressed->status, "running");
    EXPECT_EQ(progressed->processedCount, 5u);
    // A refused status must leave the job open, which the next call proves by finishing the same
    // job properly.
    auto refusing = finishAnalysisJob(job->id, "done", std::nullopt);
    EXPECT_EQ(QCoro::waitFor(refusing), std::nullopt) << "not a terminal status";
    auto finishingJob = finishAnalysisJob(job->id, "completed", std::nullopt);
    EXPECT_EQ(QCoro::waitFor(finishingJob)->status, "completed");
}

TEST_F(CoreApiEndToEnd, MarksAndReadsBackPhotoRecordsAndKeywords)
{
    ovelmere::testing::IsolatedUserFolders folders;
    auto opening = initializeCatalogue((folders.root() / "catalogue.db").string());
    ASSERT_TRUE(QCoro::waitFor(opening));
    auto ingest = ingestMetadataWithResult({photo("a.jpg", false, "2024:05:01 10:00:00"),
                                            photo("b.jpg", false, "2024:05:02 10:00:00")});
    std::vector<int64_t> ids = QCoro::waitFor(ingest).imageIds;
    ASSERT_EQ(ids.size(), 2u);
    // The paging check further down needs ids[0] to be the lower id, and sorting saves the test
    // from relying on the order in which ingestion reports them.
    std::sort(ids.begin(), ids.end());

    auto rating = updateRatingForIds(ids, 4);
    EXPECT_EQ(QCoro::waitFor(rating), 2u);
    // Rotation is addressed by path, unlike the rating, and must touch only that photo: b.jpg is
    // expected to stay at 0 below.
    auto rotation = updateImageRotation("/photos/roll/a.jpg", 90);
    EXPECT_TRUE(QCoro::waitFor(rotation));
    auto reading = getImagesForIds(ids);
    const std::vector<ImageRecord> records = QCoro::waitFor(reading);
    ASSERT_EQ(records.size(), 2u);
    // The expected rotation is chosen by file name, so the order of the returned records does not
    // matter.
    for (const ImageRecord& record : records) {
        SCOPED_TRACE(record.fileName);
        EXPECT_EQ(record.rating, uint8_t{4});
        EXPECT_EQ(record.rotation, record.fileName == "a.jpg" ? 90 : 0);
    }
    // Asks for records whose id comes after ids[0]. The starting id itself is excluded, so of two
    // photos only the second is returned, although ten were allowed.
    auto after = imageRecordsAfterChecked(ids[0], 10, MediaType::both);
    const ImageRecordsPageResult page = QCoro::waitFor(after);
    EXPECT_TRUE(page.success);
    ASSERT_EQ(page.records.size(), 1u);
    EXPECT_EQ(page.records[0].id, ids[1]);

    // The two strings form one keyword path from parent to child. The test asks only for some
    // assignment and for a row labelled "Harbour", leaving open whether the parent has a row too.
    auto assigning = assignKeywordForIds(ids, {"Places", "Harbour"});
    EXPECT_GT(QCoro::waitFor(assigning), 0u);
    auto keywords = keywordsForImage(ids[0]);
    const std::vector<KeywordRow> rows = QCoro::waitFor(keywords);
    ASSERT_FALSE(rows.empty());
    EXPECT_TRUE(std::any_of(rows.begin(), rows.end(), [](const KeywordRow& row) { return row.label == "Harbour"; }));

    auto remembering = recordUnreadableFiles({{.filePath = "/photos/bad.nef", .fileSize = 9, .modifiedEpoch = 5,
                                               .reason = "truncated"},
                                              {.filePath = "/photos/worse.nef", .fileSize = 7, .modifiedEpoch = 5,
                                               .reason = "truncated"}});
    EXPECT_EQ(QCoro::waitFor(remembering), 2u);
    // The second lookup differs from the remembered file only in its size, 8 instead of 7. The
    // modification time is equal in both, so the size alone must rule it out.
    auto matching = unreadableFileMatches({{.filePath = "/photos/bad.nef", .fileSize = 9, .modifiedEpoch = 5},
                                           {.filePath = "/photos/worse.nef", .fileSize = 8, .modifiedEpoch = 5}});
    EXPECT_EQ(QCoro::waitFor(matching), std::vector<std::string>{"/photos/bad.nef"}) << "size must match too";
}

TEST_F(CoreApiEndToEnd, KeepsASavedScanWorklistBoundToItsCatalogue)
{
    ovelmere::testing::IsolatedUserFolders folders;
    auto opening = initializeCatalogue((folders.root() / "catalogue.db").string());
    ASSERT_TRUE(QCoro::waitFor(opening));
    auto reading = catalogueIncarnation();
    const CatalogueIncarnationResult incarnation = QCoro::waitFor(reading);
    ASSERT_EQ(incarnation.error, std::nullopt);
    // The binding joins the incarnation and file identity of the catalogue just opened, and it
    // goes along with each worklist call so that a saved scan can't be applied to a different
    // catalogue.
    const ScanWorklistBinding binding{.incarnation = incarnation.incarnation, .fileIdentity = incarnation.fileIdentity};

    const ScanWorklistJob job{.jobId = "scan-1", .payload = "{}"};
    // Worklist calls return their outcome directly, without a task to wait for. The outcome holds
    // one of several alternatives, so comparing it checks the kind of answer as well as its
    // content.
    EXPECT_EQ(scanWorklistCreateJob(binding, job), (ScanWorklistOutcome{.value = ScanWorklistOutcome::Job{.job = job}}));
    EXPECT_EQ(scanWorklistLoadJobs(binding), (ScanWorklistOutcome{.value = ScanWorklistOutcome::Job{.job = job}}));

    using Operation = ScanWorklistOperation;
    using Outcome = ScanWorklistOutcome;
    // "seed:/a" is refused as reserved while "seedling" is accepted below. Sharing the letters
    // "seed" is therefore not enough to reserve a key.
    EXPECT_EQ(scanWorklistPerform(binding, "scan-1", {.value = Operation::WriteState{.key = "seed:/a", .value = "x"}}),
              (Outcome{.value = Outcome::Failure{.message = "The saved scan state key is reserved."}}));
    EXPECT_EQ(scanWorklistPerform(binding, "scan-1", {.value = Operation::WriteState{.key = "seedling", .value = "x"}}),
              (Outcome{.value = Outcome::Done{}}));
    EXPECT_EQ(scanWorklistPerform(binding, "scan-1", {.value = Operation::ReadState{.key = "seedling"}}),
              (Outcome{.value = Outcome::State{.value = "x"}}));

    // The file identity is the right one here and only the incarnation differs, so a mismatch in
    // that half is enough for a refusal.
    const ScanWorklistBinding stranger{.incarnation = "other", .fileIdentity = incarnation.fileIdentity};
    const Outcome refused = scanWorklistPerform(stranger, "scan-1", {.value = Operation::Supersede{}});
    EXPECT_TRUE(std::holds_alternative<Outcome::Failure>(refused.value)) << "another catalogue's binding is refused";
}

TEST_F(CoreApiEndToEnd, CountsForABackupAndRemovesPhotos)
{
    ovelmere::testing::IsolatedUserFolders folders;
    auto opening = initializeCatalogue((folders.root() / "catalogue.db").string());
    ASSERT_TRUE(QCoro::waitFor(opening));
    auto ingest = ingestMetadataWithResult({photo("a.jpg", false, "2024:05:01 10:00:00"),
                                            photo("b.mov", true, "2024:05:02 10:00:00")});
    const std::vector<int64_t> ids = QCoro::waitFor(ingest).imageIds;
    ASSERT_EQ(ids.size(), 2u);

    auto counting = backupManifestCounts();
    const BackupCounts counts = QCoro::waitFor(counting);
    EXPECT_EQ(counts.imageCount, 1u);
    EXPECT_EQ(counts.videoCount, 1u);

    // No file was created at this path. A missing backup is reported through a flag in the result
    // instead of an exception.
    auto candidates = countMergeCandidates((folders.root() / "no-backup.db").string());
    EXPECT_FALSE(QCoro::waitFor(candidates).backupReadable);

    // It does not matter which of the two photos ids[0] stands for, because the remaining count
    // covers both stills and videos.
    auto removing = removeImagesByIds({ids[0]});
    EXPECT_EQ(QCoro::waitFor(removing), 1u);
    auto remaining = getImageCountAll(false, false, MediaType::both);
    EXPECT_EQ(QCoro::waitFor(remaining), 1u);
}
