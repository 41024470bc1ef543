/*
 * Cuts a finished run's report and its technical text into numbered log events of bounded length
 * and writes them into one operation log run. Both texts go through the same splitter, and each
 * part then gets a heading with its number and the number of parts, so that the text can be put in
 * order again from the log. The coroutine at the end ties this together: it uses the run it is
 * given or opens one, appends the events in a single call and finishes the run last.
 */
#include "app/wholemachine/report/WholeMachineRunReportLog.h"

#include <algorithm>

#include "app/operationlog/records/OperationLogRecorder.h"

namespace ovelmere {

namespace {

std::string title(bool isResults)
{
    return isResults ? "Ovelmere: Scan Everything Results" : "Ovelmere: What Scan Everything Found";
}

// Breaks go between lines only, so joining the lines of a split text gives that text back with
// nothing added at its end.
std::string joined(const std::vector<std::string>& lines)
{
    std::string text;
    for (size_t i = 0; i < lines.size(); ++i)
        text += (i ? "\n" : "") + lines[i];
    return text;
}

OperationLogEvent partEvent(const char* reasonCode, const std::string& heading, const std::vector<std::string>& lines)
{
    return {.severity = OperationLogSeverity::info,
            .filePath = std::nullopt,
            .reasonCode = reasonCode,
            .message = heading + "\n" + joined(lines),
            .readsFileFacts = true};
}

}  // namespace

std::vector<std::vector<std::string>> wholeMachineReportParts(const std::string& text)
{
    std::vector<std::vector<std::string>> parts;
    if (text.empty())
        return parts;
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t end = text.find('\n'); end != std::string::npos; end = text.find('\n', start)) {
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    // What follows the last break is always kept, so a text ending in a break gets an empty last
    // line. Taking the substring at the very end of the text is valid and gives an empty string.
    lines.push_back(text.substr(start));
    // For example, 121 lines give parts of 60, 60 and 1; the minimum keeps the last part from
    // reaching past the list.
    for (size_t i = 0; i < lines.size(); i += kWholeMachineReportPartLines)
        parts.emplace_back(lines.begin() + static_cast<std::ptrdiff_t>(i),
                           lines.begin() + static_cast<std::ptrdiff_t>(std::min(lines.size(), i + kWholeMachineReportPartLines)));
    return parts;
}

OperationLogEvent wholeMachineReportPartEvent(size_t index, const std::vector<std::string>& lines, bool isResults,
                                              size_t parts)
{
    return partEvent("whole_machine_report",
                     title(isResults) + ", part " + std::to_string(index + 1) + " of " + std::to_string(parts), lines);
}

OperationLogEvent wholeMachineTechnicalPartEvent(size_t index, const std::vector<std::string>& lines, bool isResults,
                                                 size_t parts)
{
    return partEvent("whole_machine_technical",
                     title(isResults) + ", technical details, part " + std::to_string(index + 1) + " of " +
                         std::to_string(parts),
                     lines);
}

std::vector<OperationLogEvent> wholeMachineRunReportEvents(const std::string& document, const std::string& technical,
                                                           bool isResults)
{
    // The two texts are numbered apart: a report of 70 lines with 10 technical lines gives parts 1
    // and 2 of 2, then technical part 1 of 1.
    std::vector<OperationLogEvent> events;
    const auto reportParts = wholeMachineReportParts(document);
    for (size_t i = 0; i < reportParts.size(); ++i)
        events.push_back(wholeMachineReportPartEvent(i, reportParts[i], isResults, reportParts.size()));
    const auto technicalParts = wholeMachineReportParts(technical);
    for (size_t i = 0; i < technicalParts.size(); ++i)
        events.push_back(wholeMachineTechnicalPartEvent(i, technicalParts[i], isResults, technicalParts.size()));
    return events;
}

QCoro::Task<void> logWholeMachineRunReport(OperationLogRecorder* log, WholeMachineRetainedReport report, bool importRan,
                                           std::string technical)
{
    // Tested before a run is opened, so an empty report leaves no empty run behind; technical text
    // alone is not logged either.
    if (!log || report.document.empty())
        co_return;
    std::optional<int64_t> run = report.existingRunID;
    // Kept apart because run is filled in below and then no longer tells whether it was opened
    // here.
    const bool opened = !run;
    if (opened) {
        run = co_await log->beginOperationLogRun(OperationLogRunKind::wholeMachineScan);
        if (!run)
            co_return;
    }
    co_await log->appendOperationLogEvents(run, wholeMachineRunReportEvents(report.document, technical, importRan));
    if (!opened && !importRan)
        co_return;  // its owner finishes it
    // Negative succeeded, skipped and failed counts are logged as 0; the total and the outcome are
    // passed on unchanged.
    co_await log->finishOperationLogRun(run, report.outcome, report.total, std::max<int64_t>(report.succeeded, 0),
                                        std::max<int64_t>(report.skipped, 0), std::max<int64_t>(report.failed, 0),
                                        report.summary);
}

}  // namespace ovelmere
