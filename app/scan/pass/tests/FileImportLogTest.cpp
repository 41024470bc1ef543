/*
 * Runs the operation log writer and the pending video warning flush against a PathImportPass and
 * checks what each leaves behind. The first test writes to a real catalogue in a temporary folder,
 * the second swaps the append call for a counter that can report a short write, and the third
 * swaps the image lookup. Callbacks in the services struct record into locals, so they are set
 * before the pass is built from that struct. Each coroutine is run to its end with waitFor before
 * the locals and the pass's fields are compared.
 */
#include "app/scan/pass/ImportLogEventWriter.h"

#include <fstream>

#include "app/scan/pass/PendingVideoWarningFlush.h"
#include "app/scan/testing/FileImportFixtures.h"
#include "platform/testing/TempDir.h"

namespace ovelmere {
namespace {

// The value is a by-value parameter, so it lives in the coroutine frame. A lambda that returns
// this task is no coroutine itself, and its captures need not outlive the call.
QCoro::Task<uint64_t> answerStored(uint64_t stored)
{
    co_return stored;
}

QCoro::Task<std::vector<coreapi::ImageRecord>> answerRecords(std::vector<coreapi::ImageRecord> records)
{
    co_return records;
}

// Each message is the event's index, so the first event handed back tells exactly where writing
// stopped.
std::vector<OperationLogEvent> numberedEvents(size_t count)
{
    std::vector<OperationLogEvent> events;
    for (size_t i = 0; i < count; ++i)
        events.push_back({.severity = OperationLogSeverity::warning, .reasonCode = "test_event",
                          .message = std::to_string(i)});
    return events;
}

class FileImportLog : public testing::FileImportTest {};

TEST_F(FileImportLog, WritesEveryEventInChunksOf500WithTheFileFactsAskedFor)
{
    ovelmere::testing::IsolatedUserFolders folders;
    ASSERT_TRUE(QCoro::waitFor(coreapi::initializeCatalogue((folders.root() / "catalogue.db").string())));
    const std::optional<int64_t> runId = QCoro::waitFor(coreapi::beginOperationLog("file_import"));
    ASSERT_TRUE(runId);
    const std::filesystem::path video = folders.root() / "clip.mov";
    // The temporary stream closes at the end of this statement, so all 1234 bytes are on disk
    // before the writer asks for the file's size.
    std::ofstream(video) << std::string(1234, 'v');

    std::vector<size_t> chunks;
    int notices = 0;
    FileImportPassServices services{.operationLogDidChange = [&notices] { ++notices; }};
    // The size is noted before the entries are moved on to the real catalogue; after the move the
    // vector could no longer be relied on for it.
    services.catalogue.appendOperationLogEntries = [&chunks](int64_t run, std::vector<coreapi::OperationLogEntryInput> entries) {
        chunks.push_back(entries.size());
        return coreapi::appendOperationLogEntries(run, std::move(entries));
    };
    PathImportPass pass({}, {}, std::nullopt, services);
    std::vector<OperationLogEvent> events = numberedEvents(1200);
    // Only this event carries a file path. The numbered ones have none, so the search by path
    // below can match just this row.
    events[0] = videoSubstitutionEvents(video.string(), {VideoMetadataSubstitutions::rotation})[0];

    const std::vector<OperationLogEvent> unwritten = QCoro::waitFor(writeLogEvents(events, runId, pass));
    EXPECT_TRUE(unwritten.empty());
    EXPECT_EQ(chunks, (std::vector<size_t>{500, 500, 200}));
    // Three chunks give one notice: the change callback runs once for the whole write, not once
    // per chunk.
    EXPECT_EQ(notices, 1);
    const std::vector<coreapi::OperationLogEntryRecord> rows =
        QCoro::waitFor(coreapi::operationLogEntries(*runId, std::nullopt, 5000, 0));
    EXPECT_EQ(rows.size(), 1200u);
    const auto facts = std::find_if(rows.begin(), rows.end(), [&](const coreapi::OperationLogEntryRecord& row) {
        return row.filePath == video.string();
    });
    ASSERT_NE(facts, rows.end());
    EXPECT_EQ(facts->fileByteSize, 1234);
    EXPECT_TRUE(facts->fileModifiedAt.has_value());

    // While a receipt is pending the same event is written without the file's facts.
    pass.pendingReceipt["/p/x.jpg"] = {0};
    // A run of its own keeps the new row apart from the 1200 above, so its query returns exactly
    // one.
    const std::optional<int64_t> second = QCoro::waitFor(coreapi::beginOperationLog("file_import"));
    ASSERT_TRUE(second);
    EXPECT_TRUE(QCoro::waitFor(writeLogEvents({events[0]}, second, pass)).empty());
    const std::vector<coreapi::OperationLogEntryRecord> bare =
        QCoro::waitFor(coreapi::operationLogEntries(*second, std::nullopt, 10, 0));
    ASSERT_EQ(bare.size(), 1u);
    EXPECT_EQ(bare[0].fileByteSize, std::nullopt);
}

TEST_F(FileImportLog, HandsBackWhatItCouldNotWriteFromTheFailingChunkOn)
{
    // secondChunkStores is what the fake append reports for its second call, and firstUnwritten is
    // the index of the first event expected back.
    struct Case { const char* name; std::optional<int64_t> runId; bool current; uint64_t secondChunkStores;
                  size_t firstUnwritten; size_t calls; int notices; };
    // In the short write, chunk one stores 500 and chunk two reports 499 of 500. The whole second
    // chunk counts as unwritten, so events 500 to 1199 come back, 700 in all, and the third chunk
    // is not tried. A superseded attempt makes no append call yet still gives one notice, while a
    // missing run gives none.
    const Case cases[] = {
        {"no run", std::nullopt, true, 500, 0, 0, 0},
        {"short write in the second chunk", 9, true, 499, 500, 2, 1},
        {"attempt superseded before the first chunk", 9, false, 500, 0, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CatalogueBindingRegistry registry;
        const FileImportAttempt attempt{.runId = 9, .binding = {.incarnation = "i", .fileIdentity = "f"}};
        // The baseline equals the attempt's own binding in every case, so the cases differ only in
        // run id, currency and the second answer.
        registry.setBaseline(attempt.binding);
        size_t calls = 0;
        int notices = 0;
        FileImportPassServices services{.bindings = &registry,
                                        .isCurrentAttempt = [&c](const FileImportAttempt&) { return c.current; },
                                        .operationLogDidChange = [&notices] { ++notices; }};
        services.catalogue.appendOperationLogEntries = [&](int64_t, std::vector<coreapi::OperationLogEntryInput> entries) {
            ++calls;
            return answerStored(calls == 2 ? c.secondChunkStores : entries.size());
        };
        PathImportPass pass({}, {}, attempt, services);
        const std::vector<OperationLogEvent> events = numberedEvents(1200);
        // The attempt holds run 9 even in the case without a run, so this shows that the writer
        // goes by the run id it is passed and does not fall back on the attempt's.
        const std::vector<OperationLogEvent> unwritten = QCoro::waitFor(writeLogEvents(events, c.runId, pass));
        // This has to be an ASSERT, because front() below is undefined on an empty vector.
        ASSERT_EQ(unwritten.size(), events.size() - c.firstUnwritten);
        EXPECT_EQ(unwritten.front().message, std::to_string(c.firstUnwritten));
        EXPECT_EQ(calls, c.calls);
        EXPECT_EQ(notices, c.notices);
    }
}

TEST_F(FileImportLog, PendingVideoWarningsNameTheVideosTheirBatchAdded)
{
    const VideoMetadataSubstitutions rotation{VideoMetadataSubstitutions::rotation};
    std::vector<size_t> lookups;
    FileImportPassServices services;
    // Only ids 1 and 2 have rows. Any other id is left out of the answer, which is how a row that
    // was not found looks to the flush.
    services.catalogue.getImagesForIds = [&lookups](std::vector<int64_t> ids) {
        lookups.push_back(ids.size());
        std::vector<coreapi::ImageRecord> found;
        for (const int64_t id : ids) {
            if (id == 1)
                found.push_back({.id = 1, .filePath = "/v/b.mov"});
            if (id == 2)
                found.push_back({.id = 2, .filePath = "/v/still.jpg"});
        }
        return answerRecords(found);
    };
    PathImportPass pass({}, {}, std::nullopt, services);
    const std::vector<VideoWarningEntry> three{{"/v/a.mov", rotation}, {"/v/b.mov", rotation}, {"/v/c.mov", rotation}};
    // Batch one resolves to b.mov and still.jpg, and only b.mov is among its three videos. Batch
    // two cannot tell which video was added, so it names both.
    pass.pendingVideoWarnings = {
        {.ids = {1, 2}, .videos = three},                           // only b was added
        {.ids = {404}, .videos = {{"/v/d.mov", rotation}, {"/v/e.mov", rotation}}},  // a row not found: all
        {.ids = {}, .videos = {{"/v/f.mov", rotation}}},            // nothing added: none
    };
    // With the three above this makes 25 batches, looked up as 10, 10 and 5. The ids of the first
    // ten add up to 2 + 1 + 0 = 3. The later groups have none, and the lookup is still called for
    // them.
    for (int i = 0; i < 22; ++i)
        pass.pendingVideoWarnings.push_back({.ids = {}, .videos = three});
    QCoro::waitFor(flushPendingVideoWarnings(pass));
    EXPECT_EQ(lookups, (std::vector<size_t>{3, 0, 0})) << "10, 10 and 5 batches per call";
    std::vector<std::string> named;
    for (const OperationLogEvent& event : pass.warnings.events)
        named.push_back(event.filePath.value_or(""));
    EXPECT_EQ(named, (std::vector<std::string>{"/v/b.mov", "/v/d.mov", "/v/e.mov"}));

    // Filling the list to its limit also drops the events from the first half. Id 404 has no row,
    // so all three videos ask for a warning, and with no room left they are only counted.
    pass.warnings.events.assign(VideoSubstitutionWarningCap::limit, OperationLogEvent{});
    pass.pendingVideoWarnings = {{.ids = {404}, .videos = three}};
    QCoro::waitFor(flushPendingVideoWarnings(pass));
    EXPECT_EQ(pass.warnings.events.size(), VideoSubstitutionWarningCap::limit);
    EXPECT_EQ(pass.warnings.rowsSuppressed, 3);
    EXPECT_EQ(videoWarningOverflowEvents(pass.warnings.rowsSuppressed)[0].message.substr(0, 2), "3 ");
}

}  // namespace
}  // namespace ovelmere
