#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <QDateTime>
#include <QLocale>

#include "app/wholemachine/report/WholeMachineScanSummary.h"

namespace ovelmere {

// Text rules shared by every whole-machine report: lines joined with single line feeds,
// paragraphs wrapped at 72 characters (user-perceived characters, prefixes included).
inline constexpr int kWholeMachineReportWidth = 72;

// Words split at white space; no words gives no lines. A word longer than the width stands alone.
std::vector<std::string> wholeMachineWrapText(const std::string& text, int width, const std::string& firstPrefix,
                                              const std::optional<std::string>& nextPrefix = std::nullopt);
// Appends the wrapped lines of `text` to `lines`.
void appendWrapped(std::vector<std::string>& lines, const std::string& text, const std::string& firstPrefix,
                   const std::optional<std::string>& nextPrefix = std::nullopt);
// User-perceived characters of UTF-8 text.
int64_t wholeMachineTextLength(const std::string& text);
// Pads on the right (labels) or on the left (counts) to `width` characters; longer texts stay.
std::string padRight(const std::string& text, int64_t width);
std::string padLeft(const std::string& text, int64_t width);
std::string joinLines(const std::vector<std::string>& lines);

// "A", "A and B", "A, B and C".
std::string wholeMachineListText(const std::vector<std::string>& names);
// "Boot drive" gives "startup disk", "External" "external drive" and so on; else "drive".
std::string wholeMachineDriveKindNoun(const std::string& kindLabel);
// "One" to "Ten" for a sentence start; other counts as count text.
std::string wholeMachineNumberWord(int64_t count);
// A stop reason as a sentence of the report: without the two fixed sentences the report adds
// itself, white space collapsed, "Ovelmere " at its start turned into "It ", a full stop added.
std::string wholeMachineStopCauseSentence(const std::string& text);

// The opening section: heading, paragraphs and the to-do list.
std::vector<std::string> wholeMachineOutcomeLines(const WholeMachineScanSummary& summary, bool completed,
                                                  const std::vector<std::string>& messages);
// "WHAT IS IN YOUR LIBRARY NOW"; no lines when there is nothing to say.
std::vector<std::string> wholeMachineLibraryNowLines(const WholeMachineScanSummary& summary, bool followUpDone);
// The photo-library import's report without its "being made now" pair and trailing blank lines.
std::string wholeMachineLibrariesReportText(const std::string& text);

// What the report document is joined from.
struct WholeMachineReportSections {
    WholeMachineScanSummary summary{};
    bool completed = false;
    std::vector<std::string> messages{};
    std::string libraries{};  // the photo-library import's report, as written
    std::string files{};      // the drives section (ingest report), as written
    std::string discovery{};  // the discovery report, as written
};

// The whole report document: outcome, library now, libraries, drives and discovery sections.
std::string wholeMachineReportDocument(const WholeMachineReportSections& sections);
// The document of a completion snapshot written without a layout number, in its older order:
// how the run ended, the messages, an empty line, then the receipts, libraries, files and
// discovery texts as stored.
std::string wholeMachineUnlaidReportDocument(bool completed, const std::vector<std::string>& messages,
                                             const std::string& receipts, const std::string& libraries,
                                             const std::string& files, const std::string& discovery);

enum class WholeMachineReportKind { none, findings, results };

// The locale's long date without its weekday; with `abbreviatedMonth` the month's short name
// ("Mar 3, 2026", "3. März 2026").
QString wholeMachineLongDate(const QLocale& locale, const QDate& date, bool abbreviatedMonth);
// When a report was written: the locale's long date without its weekday, then its short time.
std::string wholeMachineReportWrittenAt(const QDateTime& when, const QLocale& locale);
// The title line, the writing date, two empty lines and the document, as Copy, Save and Print
// take it.
std::string wholeMachineWholeReportText(WholeMachineReportKind kind, const std::string& writtenAt,
                                        const std::string& document);
// "Ovelmere Scan Results" for results, "Ovelmere Scan Report" for findings.
std::string wholeMachineReportBaseName(WholeMachineReportKind kind);

}  // namespace ovelmere
