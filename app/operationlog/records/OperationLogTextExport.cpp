/*
 * Renders one recorded run as plain text and saves such a text to disk. operationLogText builds
 * the head from the run record, then fetches the events page by page through the supplied reads,
 * and appendEvent adds the lines of each. The lines are collected in a list and joined at the end,
 * so the whole log is in memory at once. Writing is a separate step that runs on the blocking
 * metadata queue and answers with an error text or nothing.
 */
#include "app/operationlog/records/OperationLogTextExport.h"

#include <QFile>
#include <QSaveFile>
#include <QStringList>
#include <QtConcurrent/QtConcurrentRun>
#include <qcoro/qcorofuture.h>

#include "app/infrastructure/queues/BlockingFileQueues.h"
#include "app/operationlog/records/OperationLogFormatting.h"

namespace ovelmere {
namespace {

const QString kDot = QStringLiteral(" \u00b7 ");

// A date that cannot be parsed is shown as stored instead of being dropped from the log.
QString storedDateText(const std::string& iso, const QTimeZone& zone)
{
    const std::optional<QDateTime> parsed = parseFileDate(iso);
    return parsed ? formatTime(*parsed, zone, true) : QString::fromStdString(iso);
}

// Adds one to three lines: the head is always written, the message and the file facts only when
// there are any. An "error" entry with reason "copy_failed" and path "/a/b.jpg" starts as "[ERROR]
// copy_failed — /a/b.jpg".
void appendEvent(QStringList& lines, const coreapi::OperationLogEntryRecord& entry, const QTimeZone& zone)
{
    QString first = QLatin1Char('[') + QString::fromStdString(entry.severity).toUpper() + QStringLiteral("] ")
                    + QString::fromStdString(entry.reasonCode);
    // The path is held as the bytes of a file name, so it is decoded as one and not assumed to be
    // UTF-8 like the other texts.
    if (entry.filePath && !entry.filePath->empty())
        first += QStringLiteral(" \u2014 ") + QFile::decodeName(QByteArray::fromStdString(*entry.filePath));
    lines << first;
    if (!entry.message.empty())
        lines << QStringLiteral("    ") + QString::fromStdString(entry.message);
    QStringList facts;
    // Tests for presence, not for a value above zero, so an empty file still gets its "0 bytes".
    if (entry.fileByteSize)
        facts << byteCountText(*entry.fileByteSize);
    if (entry.fileCreatedAt && !entry.fileCreatedAt->empty())
        facts << QStringLiteral("created ") + storedDateText(*entry.fileCreatedAt, zone);
    if (entry.fileModifiedAt && !entry.fileModifiedAt->empty())
        facts << QStringLiteral("modified ") + storedDateText(*entry.fileModifiedAt, zone);
    if (!facts.isEmpty())
        lines << QStringLiteral("    ") + facts.join(kDot);
}

}  // namespace

// A "copy" run started at 10:05:00 UTC on 2026-03-04 gives "Ovelmere Log - Copy - 2026-03-04
// 11:05:00.txt" in a zone one hour ahead of UTC.
QString operationLogExportFileName(const coreapi::OperationLogRun& run, const QTimeZone& zone)
{
    return QStringLiteral("Ovelmere Log - ") + QString::fromStdString(runKindTitleOrToken(run.kind))
           + QStringLiteral(" - ") + displayTime(run.startedAt, zone) + QStringLiteral(".txt");
}

// The run, zone and reads are taken by value, so they live in the coroutine and survive the
// suspensions between pages.
QCoro::Task<QString> operationLogText(coreapi::OperationLogRun run, QTimeZone zone, OperationLogCatalogueReads reads)
{
    QStringList lines;
    lines << QStringLiteral("Ovelmere Operation Log");
    lines << QStringLiteral("Operation: ") + QString::fromStdString(runKindTitleOrToken(run.kind));
    lines << QStringLiteral("Started:  ") + displayTimeWithZone(run.startedAt, zone);
    // An open run has no finish time and simply lacks this line.
    if (run.finishedAt)
        lines << QStringLiteral("Finished: ") + displayTimeWithZone(*run.finishedAt, zone);
    lines << QStringLiteral("Outcome:  ") + outcomeLabel(run.outcome, run.summary);
    lines << QStringLiteral("Totals:   ") + QString::number(run.totalCount) + QStringLiteral(" total") + kDot
                 + QString::number(run.succeededCount) + QStringLiteral(" succeeded") + kDot
                 + QString::number(run.skippedCount) + QStringLiteral(" skipped") + kDot
                 + QString::number(run.failedCount) + QStringLiteral(" failed");
    if (run.summary && !run.summary->empty())
        lines << QStringLiteral("Summary:  ") + QString::fromStdString(*run.summary);
    lines << QString();

    constexpr uint32_t pageSize = OperationLogViewerModel::entryPageSize;
    uint32_t offset = 0;
    while (true) {
        auto reading = reads.entries(run.id, std::nullopt, pageSize, offset);
        const std::vector<coreapi::OperationLogEntryRecord> page = co_await std::move(reading);
        for (const coreapi::OperationLogEntryRecord& entry : page)
            appendEvent(lines, entry, zone);
        // A page that is not full is the last one. If pages held 100 events, 250 would take reads
        // at offsets 0, 100 and 200, and exactly 200 would need a third, empty read to end the
        // loop. The page size must be above 0, or this test could never succeed.
        if (page.size() < pageSize)
            break;
        offset += uint32_t(page.size());
    }
    // Without events the last line is still the blank one that closed the head, so no second one
    // is added.
    if (!lines.last().isEmpty())
        lines << QString();
    // The number comes from the run record, not from the events read above, so the two can differ
    // if events were added since the record was read.
    lines << QStringLiteral("(%1 recorded event%2)").arg(run.entryCount).arg(run.entryCount == 1 ? "" : "s");
    co_return lines.join(QLatin1Char('\n'));
}

QCoro::Task<std::optional<QString>> writeOperationLogText(QString text, QString path)
{
    auto writing = QtConcurrent::run(&blockingMetadataQueue(), [text = std::move(text), path = std::move(path)]()
                                                                   -> std::optional<QString> {
        // QSaveFile writes to a temporary file and replaces the target only in commit(), so a
        // failure before that leaves an existing file at `path` as it was.
        QSaveFile file(path);
        if (!file.open(QIODevice::WriteOnly))
            return file.errorString();
        const QByteArray bytes = text.toUtf8();
        if (file.write(bytes) != bytes.size()) {
            // Copied before cancelWriting(), which sets an error text of its own and would hide
            // the real cause.
            const QString error = file.errorString();
            file.cancelWriting();
            return error;
        }
        // Late write errors and a failed replacement show up only here, so success is reported
        // only after this call.
        if (!file.commit())
            return file.errorString();
        return std::nullopt;
    });
    co_return co_await writing;
}

}  // namespace ovelmere
