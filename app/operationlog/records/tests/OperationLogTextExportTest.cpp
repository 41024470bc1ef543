/*
 * Checks the plain-text export of one run: the header, a block for each event, the closing count,
 * the paging and the writing to disk. PageReads takes the catalogue's place, serving slices of a
 * list in memory and noting what was asked for. copyRun() gives a finished run that tests alter,
 * and exported() waits for the finished text. The run's entryCount and the list of events are
 * separate inputs, so each test has to keep them in agreement.
 */
#include "app/operationlog/records/OperationLogTextExport.h"

#include <filesystem>
#include <fstream>

#include <QCoreApplication>
#include <gtest/gtest.h>

#include "app/infrastructure/testing/ModalAlerts.h"
#include "platform/testing/FileText.h"
#include "platform/testing/TempDir.h"

using namespace ovelmere;

namespace {

using Entries = std::vector<coreapi::OperationLogEntryRecord>;

// The reads capture this, so the object must outlive the export. Afterwards its lists show which
// pages were requested, in order.
struct PageReads {
    Entries events;
    std::vector<uint32_t> offsets;
    std::vector<std::optional<std::string>> severities;

    OperationLogCatalogueReads reads()
    {
        OperationLogCatalogueReads reads;
        // The run id is ignored, as there is one list. The coroutine has no co_await and so
        // finishes within the call; with one added, it could outlive the lambda that holds the
        // captured this.
        reads.entries = [this](int64_t, std::optional<std::string> severity, uint32_t limit,
                               uint32_t offset) -> QCoro::Task<Entries> {
            offsets.push_back(offset);
            severities.push_back(severity);
            // Both ends are held to the list's size. Offset 1000 of 1234 events gives the last
            // 234, and an offset at the very end gives an empty page.
            const size_t first = std::min<size_t>(offset, events.size());
            const size_t last = std::min<size_t>(first + limit, events.size());
            co_return Entries(events.begin() + long(first), events.begin() + long(last));
        };
        return reads;
    }
};

coreapi::OperationLogRun copyRun()
{
    // The start has a fraction of a second to show that the export leaves it out.
    return {.id = 7, .kind = "copy", .startedAt = "2026-03-04 17:05:09.5", .finishedAt = "2026-03-04 17:07:41",
            .outcome = "completed", .totalCount = 12, .succeededCount = 11, .skippedCount = 0, .failedCount = 1,
            .summary = std::nullopt, .entryCount = 1};
}

QString exported(const coreapi::OperationLogRun& run, PageReads& pages, const QTimeZone& zone)
{
    return QCoro::waitFor(operationLogText(run, zone, pages.reads()));
}

class TextExport : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        ovelmere::testing::ensureApplication();
    }
};

}  // namespace

TEST_F(TextExport, WritesTheHeaderOneBlockPerEventAndTheRecordedCount)
{
    PageReads pages;
    // The event's own createdAt does not appear in the expected text. The file dates do, moved
    // into the export's zone: 08:12:44Z becomes 09:12:44 +01:00.
    pages.events = {{.id = 1, .runId = 7, .severity = "error", .filePath = "/Volumes/Card/DCIM/IMG_0001.JPG",
                     .reasonCode = "destination_occupied", .message = "Nothing was overwritten.",
                     .createdAt = "2026-03-04 17:06:00", .fileByteSize = 2'400'000,
                     .fileCreatedAt = "2026-03-01T08:12:44Z", .fileModifiedAt = "2026-03-01T08:12:44Z"}};
    const QString text = exported(copyRun(), pages, QTimeZone("Europe/Paris"));
    // Compared as a whole, so spacing, the absent summary line, the singular "event" and the
    // missing final newline are all fixed here.
    EXPECT_EQ(text, QString::fromUtf8("Ovelmere Operation Log\n"
                                      "Operation: Copy\n"
                                      "Started:  2026-03-04 18:05:09 +01:00\n"
                                      "Finished: 2026-03-04 18:07:41 +01:00\n"
                                      "Outcome:  Completed\n"
                                      "Totals:   12 total · 11 succeeded · 0 skipped · 1 failed\n"
                                      "\n"
                                      "[ERROR] destination_occupied — /Volumes/Card/DCIM/IMG_0001.JPG\n"
                                      "    Nothing was overwritten.\n"
                                      "    2.4 MB · created 2026-03-01 09:12:44 +01:00 · modified 2026-03-01 "
                                      "09:12:44 +01:00\n"
                                      "\n"
                                      "(1 recorded event)"));
    // The name uses the start time in the given zone, but without the offset that the header
    // shows.
    EXPECT_EQ(operationLogExportFileName(copyRun(), QTimeZone("Europe/Paris")),
              QStringLiteral("Ovelmere Log - Copy - 2026-03-04 18:05:09.txt"));
}

TEST_F(TextExport, OpenRunsAndBareEventsLeaveOutWhatTheyDoNotHave)
{
    coreapi::OperationLogRun run = copyRun();
    // Takes away what an unfinished run lacks. The summary is set to empty instead, which must
    // leave out its line just as a missing one does.
    run.finishedAt.reset();
    run.outcome.reset();
    run.summary = "";
    run.entryCount = 3;
    run.kind = "future_kind";
    PageReads pages;
    // The first event is a heading and nothing more. A size of 0 is still a size and prints "0
    // bytes". An empty path leaves no dash behind, a message of two lines is indented on its first
    // line only, and an unreadable date is printed as stored.
    pages.events = {{.id = 1, .severity = "info", .reasonCode = "bare", .message = ""},
                    {.id = 2, .severity = "notice", .reasonCode = "sized", .message = "", .fileByteSize = 0},
                    {.id = 3, .severity = "warning", .filePath = "", .reasonCode = "odd_date", .message = "a\nb",
                     .fileModifiedAt = "yesterday"}};
    const QString text = exported(run, pages, QTimeZone::utc());
    EXPECT_FALSE(text.contains(QStringLiteral("Finished: ")));
    EXPECT_FALSE(text.contains(QStringLiteral("Summary:")));
    EXPECT_TRUE(text.contains(QStringLiteral("Operation: future_kind\n")));
    EXPECT_TRUE(text.contains(QString::fromUtf8("Outcome:  Running…\n")));
    EXPECT_TRUE(text.endsWith(QString::fromUtf8("failed\n\n[INFO] bare\n[NOTICE] sized\n    0 bytes\n"
                                                "[WARNING] odd_date\n    a\nb\n    modified yesterday\n\n"
                                                "(3 recorded events)")))
        << text.toStdString();
    EXPECT_EQ(pages.severities.front(), std::nullopt) << "every severity is exported";

    // The same run again, now failed. The first word of its summary turns the outcome line into
    // "Interrupted", and the full summary gets a line of its own.
    run.outcome = "failed";
    run.finishedAt = "2026-03-04 17:07:41";
    run.summary = "Interrupted, the app quit before this copy finished.";
    run.entryCount = 0;
    PageReads none;
    const QString interrupted = exported(run, none, QTimeZone::utc());
    EXPECT_TRUE(interrupted.contains(QStringLiteral("Outcome:  Interrupted\n")));
    EXPECT_TRUE(interrupted.contains(QStringLiteral("Summary:  Interrupted, the app quit")));
    EXPECT_TRUE(interrupted.endsWith(QStringLiteral("copy finished.\n\n(0 recorded events)")))
        << "one empty line before the trailer, never two";
}

TEST_F(TextExport, ReadsPagesOf500UntilAShortOne)
{
    struct Case { size_t events; std::vector<uint32_t> offsets; };
    // A page shorter than 500 ends the reading, so 499 events take one read. Exactly 500 need a
    // second read that comes back empty, and 1234 arrive as 500, 500 and 234.
    const Case cases[] = {{0, {0}}, {499, {0}}, {500, {0, 500}}, {1234, {0, 500, 1000}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.events);
        PageReads pages;
        for (size_t index = 0; index < c.events; ++index)
            pages.events.push_back({.id = int64_t(index + 1), .severity = "info",
                                    .reasonCode = "event_" + std::to_string(index + 1), .message = ""});
        coreapi::OperationLogRun run = copyRun();
        run.entryCount = c.events;
        const QString text = exported(run, pages, QTimeZone::utc());
        EXPECT_EQ(pages.offsets, c.offsets);
        // Counts the blocks in the text, since a page that was dropped or written twice would
        // still leave the offsets right.
        EXPECT_EQ(text.count(QStringLiteral("[INFO] ")), qsizetype(c.events));
        EXPECT_TRUE(text.endsWith(QStringLiteral("(%1 recorded events)").arg(c.events)));
    }
}

TEST_F(TextExport, WritesUtf8OrAnswersTheSystemErrorLeavingNoFile)
{
    ovelmere::testing::TempDir folder;
    const std::filesystem::path target = folder / "Ovelmere Log - Copy.txt";
    // Puts a file in the way, so the write has to replace it and leave none of the old text
    // behind.
    std::ofstream(target) << "an older export";
    // The ellipsis and the accented letter take more than one byte in UTF-8, so a different
    // encoding would fail the comparison.
    const QString text = QString::fromUtf8("Outcome:  Running…\n[INFO] é");
    EXPECT_EQ(QCoro::waitFor(writeOperationLogText(text, QString::fromStdString(target.string()))), std::nullopt);
    EXPECT_EQ(ovelmere::testing::readText(target), text.toStdString()) << "replaced, UTF-8, no byte-order mark";

    // The parent folder does not exist, so the write must fail. It also must not create the
    // folder.
    const std::filesystem::path missing = folder / "no such folder" / "log.txt";
    const std::optional<QString> error =
        QCoro::waitFor(writeOperationLogText(text, QString::fromStdString(missing.string())));
    ASSERT_TRUE(error);
    EXPECT_FALSE(error->isEmpty());
    EXPECT_FALSE(std::filesystem::exists(missing.parent_path()));
    // The one entry is the first export. A temporary file left by either write would make it two.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.path()), {}), 1) << "no partial file left";
}
