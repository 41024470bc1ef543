/*
 * Turns the result of an import into the closing report: a title, a list of message lines and a
 * longer details text. importReportContent first asks nothingToReport, then builds the three parts
 * from the same result and the same stop message, so that they agree. presentImportReport wraps
 * the content in an ImportAlert and shows it through showImportAlert, which calls back into
 * addImportIssuesAccessory to place the details. The title names just the most pressing problem,
 * while the lines and sections cover each kind found, so a new kind of issue has to be added to
 * all of these functions.
 */
#include "app/fileimport/pass/ImportSummaryReport.h"

#include <QGridLayout>
#include <QLocale>
#include <QMessageBox>
#include <QPlainTextEdit>

#include "app/cloud/CloudFileClass.h"
#include "app/fileimport/pass/ImportIssueEvents.h"
#include "app/scan/pass/ChosenFileRead.h"
#include "app/scan/pass/ImportSummaryHelpers.h"

namespace ovelmere {
namespace {

// The most entries a details section lists by path. Sections that count files by folder and the
// lookup samples do not use it.
constexpr size_t kListed = 32;

// Groups digits as the user's locale does, so 12345 reads "12,345" in US English; plain digits
// stand in if the locale yields no text.
std::string grouped(int64_t value)
{
    const QString text = QLocale().toString(qlonglong(value));
    return text.isEmpty() ? std::to_string(value) : text.toStdString();
}

// Puts a blank line between parts and none at either end; no parts give an empty string.
std::string joinedBlank(const std::vector<std::string>& parts)
{
    std::string text;
    for (size_t i = 0; i < parts.size(); ++i)
        text += (i > 0 ? "\n\n" : "") + parts[i];
    return text;
}

// Shortens the list only. Callers pass the full size next to it, so the section still knows the
// true total.
std::vector<std::string> firstPaths(const std::vector<std::string>& paths)
{
    return {paths.begin(), paths.begin() + long(std::min(paths.size(), kListed))};
}

// One sum decides whether the import had storage trouble, for the title, the lines, the sections
// and nothingToReport alike, so these cannot disagree.
size_t storageTotal(const FileImportStorageIssues& issues)
{
    return issues.unconfirmed.size() + issues.unattempted.size() + issues.unsent.size();
}

// Meaningful only when storageTotal is at least 1. An unconfirmed photo takes precedence: 1
// unconfirmed and 5 unsent give the second sentence, while 5 unsent alone give the first.
std::string storageSentence(const FileImportStorageIssues& issues)
{
    return issues.unconfirmed.empty() ? "Import stopped before it could check every selected item in the library."
                                      : "The library could not confirm that every selected photo was stored.";
}

// The unreadable paths the system refuses as too long to open, and the rest, each in order: the
// report says the first for what they are.
struct UnreadablePaths {
    std::vector<std::string> tooLong{};
    std::vector<std::string> other{};
};

UnreadablePaths splitUnreadable(const std::vector<std::string>& paths)
{
    UnreadablePaths split;
    for (const std::string& path : paths)
        (pathIsTooLongToOpen(path) ? split.tooLong : split.other).push_back(path);
    return split;
}

// The lookup issues another try may read better: all but the entries left out for good.
int64_t retryableLookups(const ImportLookupIssues& issues)
{
    // A count of 10 with 4 entries left out gives 6. When the only issues are left-out entries
    // this is 0, and the title and the lines then offer no retry.
    return issues.count - int64_t(issues.leftOut.size());
}

// Serves both the storage line and the default lookup advice; messageLines compares against this
// text so that it is not printed twice.
constexpr char kSavedJobStorageAdvice[] =
    "The unfinished items were kept for another try. Each carries on by itself, or when you choose Try Again on its "
    "File Import line at the lower left.";

// The tests run from most to least pressing and the first match wins, so moving one changes which
// problem names the report. An import with both a stop and unconfirmed photos is titled "Import
// stopped", and messageLines then adds the storage sentence to make up for it.
std::string title(const ImportResult& result, const std::optional<std::string>& stop)
{
    if (stop)
        return "Import stopped";
    if (storageTotal(result.storageIssues) >= 1)
        return storageSentence(result.storageIssues);
    if (!result.verificationFailures.empty())
        return "Some chosen items could not be confirmed";
    const ImportLookupIssues& lookup = result.lookupIssues;
    // With no chosen item and no slow drive among the issues, those that remain all lie inside
    // chosen folders, so the title speaks of places.
    if (retryableLookups(lookup) >= 1)
        return lookup.chosenItemCount + lookup.slowDriveCount == 0 ? "Some places in the chosen folders could not be read"
                                                                   : "Some chosen items could not be read";
    if (!result.unsavedLogEvents.empty() || result.scanLogCloseUnconfirmed)
        return "Import logging was incomplete";
    // The folder titles below are meant for a result whose only trouble is folders set aside.
    // Testing for an empty folder list here also guarantees that at least one folder exists when
    // the singular or plural is picked.
    if (!result.onlineOnlyPaths.empty() || result.setAsideDirectoryPaths.empty() || !result.unreadablePaths.empty() ||
        !result.metadataFailures.empty() || !lookup.leftOut.empty())
        return "Import complete with skipped files";
    return result.setAsideDirectoryPaths.size() == 1 ? "A folder could not be read" : "Some folders could not be read";
}

std::vector<std::string> messageLines(const ImportResult& result, const std::optional<std::string>& stop)
{
    const bool storage = storageTotal(result.storageIssues) >= 1;
    std::vector<std::string> lines;
    // The first line is pushed on either branch, because importReportContent takes it as the count
    // line and the rest as advice. With storage trouble the line claims only what the library
    // confirmed and leaves out the number discovered.
    if (!storage)
        lines.push_back("Imported " + grouped(result.imported) + " of " + grouped(result.discovered) +
                        " discovered files.");
    else
        lines.push_back("The library confirmed " + grouped(result.imported) + " new " +
                        (result.imported == 1 ? "record" : "records") + ".");
    if (stop) {
        if (result.unreadAfterStopAdvice) {
            // The sentence about waiting files is cut out together with its leading space, since
            // the advice pushed next says what happens to those files. A message that does not
            // contain it stays unchanged.
            QString message = QString::fromStdString(*stop);
            message.remove(QStringLiteral(" The files not yet read stay waiting."));
            lines.push_back(message.toStdString());
            lines.push_back(*result.unreadAfterStopAdvice);
        } else {
            lines.push_back(*stop);
        }
        // Needed only after a stop: without one, the title already carries this same sentence.
        if (storage)
            lines.push_back(storageSentence(result.storageIssues));
    }
    if (const size_t n = result.metadataFailures.size(); n > 0)
        lines.push_back("Metadata could not be read for " + grouped(int64_t(n)) + " " + (n == 1 ? "file" : "files") +
                        ". To retry them, choose them with File > Import.");
    if (storage)
        lines.push_back(result.belongsToSavedJob ? kSavedJobStorageAdvice
                                                 : "To retry the unfinished items, choose them with File > Import.");
    if (!result.unsavedLogEvents.empty())
        lines.push_back("Logging could not confirm it saved the import details. They were written to the system log.");
    if (result.scanLogCloseUnconfirmed)
        lines.push_back("Logging could not confirm that it recorded the end of this import.");
    // Left-out entries do not count here, so a result with nothing else gets no retry advice and
    // is handled by the two sentences further down.
    if (retryableLookups(result.lookupIssues) >= 1) {
        lines.push_back(retryableLookupSummary(result.lookupIssues));
        std::string advice;
        if (!result.belongsToSavedJob) {
            advice = "Check the paths below. Once they open on this computer, choose them with File > Import.";
        } else {
            // Only an import that belongs to a saved job can carry on or be tried again, so the
            // kind of advice is asked for in this branch alone; otherwise the user has to choose
            // the items anew.
            switch (lookupAdviceKind(result)) {
            case 0:
                advice = "Ovelmere will carry on with them by itself when they can be opened on this computer.";
                break;
            case 1:
                advice = "Check the paths below. Once they open on this computer, choose Try Again on the File Import "
                         "line at the lower left for the folder you chose.";
                break;
            default:
                advice = kSavedJobStorageAdvice;
                break;
            }
        }
        // The storage lines above have already given this advice when both problems occur in a
        // saved job, so it is not repeated. The two other kinds of advice are still added.
        if (!(storage && advice == kSavedJobStorageAdvice && result.belongsToSavedJob))
            lines.push_back(advice);
    }
    // Another try reads the entries left out no better: each says what would.
    const LeftOutLookupSentences leftOut = leftOutLookupSentences(result.lookupIssues);
    // Picks between "Rename it" and "Rename them". The folder links must be a subset of the
    // left-out entries: the sizes are unsigned, and a larger link count would wrap round to a huge
    // number.
    const size_t names = result.lookupIssues.leftOut.size() - result.lookupIssues.folderLinks.size();
    if (!leftOut.names.empty())
        lines.push_back(leftOut.names + (names == 1 ? " Rename it so that its name can be read (its path is listed "
                                                      "below), then choose it with File > Import."
                                                    : " Rename them so that their names can be read (their paths are "
                                                      "listed below), then choose them with File > Import."));
    if (!leftOut.folderLinks.empty())
        lines.push_back(leftOut.folderLinks + (result.lookupIssues.folderLinks.size() == 1
                                                   ? " To add the photos it leads to, choose that folder itself with "
                                                     "File > Import."
                                                   : " To add the photos they lead to, choose those folders themselves "
                                                     "with File > Import."));
    // Noun and verb both follow the number: "1 file appears online-only", "3 files appear
    // online-only".
    if (const size_t n = result.onlineOnlyPaths.size(); n > 0)
        lines.push_back(grouped(int64_t(n)) + " file" + (n == 1 ? "" : "s") + " " + (n == 1 ? "appears" : "appear") +
                        " online-only. Make them available offline in your cloud-storage app, then choose them with "
                        "File > Import.");
    if (const size_t n = result.setAsideDirectoryPaths.size(); n == 1)
        lines.push_back("1 folder inside what you chose could not be read and was left out. Once it opens on this "
                        "computer, choose it with File > Import.");
    else if (n > 1)
        lines.push_back(grouped(int64_t(n)) + " folders inside what you chose could not be read and were left out. "
                                              "Once they open on this computer, choose them with File > Import.");
    const UnreadablePaths unreadable = splitUnreadable(result.unreadablePaths);
    if (const size_t n = unreadable.other.size(); n > 0)
        lines.push_back(grouped(int64_t(n)) + " file" + (n == 1 ? "" : "s") +
                        " could not be read. They may be damaged, unsupported, or temporarily inaccessible.");
    if (const size_t n = unreadable.tooLong.size(); n == 1)
        lines.push_back("1 file could not be read: its path is too long to open. Move it to a folder with a shorter "
                        "path, then choose it with File > Import.");
    else if (n > 1)
        lines.push_back(grouped(int64_t(n)) + " files could not be read: their paths are too long to open. Move them "
                                              "to folders with shorter paths, then choose them with File > Import.");
    return lines;
}

std::vector<std::string> detailSections(const ImportResult& result)
{
    // Ends the "more" lines, telling the user where the entries beyond the limit can be found. The
    // system log is mentioned only if some events had to go there.
    const std::string suffix = result.unsavedLogEvents.empty()
                                   ? "in View ▸ Logging."
                                   : "in View ▸ Logging, or in the system log where Logging could not save them.";
    std::vector<std::string> sections;
    if (const size_t n = result.metadataFailures.size(); n > 0) {
        std::vector<std::string> entries;
        // With 40 failures the first 32 are listed and the closing entry reads "8 more" followed
        // by the suffix.
        for (size_t i = 0; i < n && i < kListed; ++i)
            entries.push_back(result.metadataFailures[i].path + "\n" + result.metadataFailures[i].failure.message);
        if (n > kListed)
            entries.push_back(grouped(int64_t(n - kListed)) + " more " + suffix);
        sections.push_back("Metadata read failures\n" + joinedBlank(entries));
    }
    const FileImportStorageIssues& storage = result.storageIssues;
    if (storageTotal(storage) >= 1) {
        appendReportSection("Photos the library may not have stored", int64_t(storage.unconfirmed.size()),
                            firstPaths(storage.unconfirmed), suffix, sections);
        appendReportSection("Photos read but not sent to the library", int64_t(storage.unsent.size()),
                            firstPaths(storage.unsent), suffix, sections);
        // The heading follows the same distinction as the advice lines: only a saved job keeps its
        // items for another try.
        appendReportSection(result.belongsToSavedJob ? "Items kept for another try" : "Items left for another import",
                            int64_t(storage.unattempted.size()), firstPaths(storage.unattempted), suffix, sections);
    }
    if (const size_t n = result.verificationFailures.size(); n > 0) {
        std::vector<std::string> entries;
        for (size_t i = 0; i < n && i < kListed; ++i)
            entries.push_back(result.verificationFailures[i].path + "\n" +
                              verificationFailureSentence(result.verificationFailures[i].isFolder));
        appendReportSection("Chosen items that could not be confirmed", int64_t(n), entries, suffix, sections);
    }
    if (const size_t n = result.unsavedLogEvents.size(); n > 0) {
        std::vector<std::string> entries;
        for (size_t i = 0; i < n && i < kListed; ++i) {
            const OperationLogEvent& event = result.unsavedLogEvents[i];
            // Uses the same limits as the system log line, 1024 for the path and 1000 for the
            // message, but keeps the message's line breaks because this text is shown over several
            // lines.
            entries.push_back((event.filePath ? cutToCharacters(*event.filePath, 1024) + "\n" : std::string()) +
                              cutToCharacters(event.message, 1000));
        }
        // These events are the ones Logging could not save, so the shared suffix would point to
        // the wrong place; 33 events give "1 more in the system log."
        if (n > kListed)
            entries.push_back(grouped(int64_t(n - kListed)) + " more in the system log.");
        sections.push_back("Import details Logging could not save (" + grouped(int64_t(n)) + ")\n" + joinedBlank(entries));
    }
    // The heading has the full count, while the lines hold the kept samples and a closing line for
    // the rest.
    if (result.lookupIssues.count >= 1)
        sections.push_back("Source lookup failures (" + std::to_string(result.lookupIssues.count) + ")\n" +
                           joinedBlank(lookupReportLines(result.lookupIssues)));
    // Counts per folder instead of listing paths, so many files in one folder do not fill the
    // report.
    if (!result.onlineOnlyPaths.empty())
        sections.push_back("Online-only files by folder\n" +
                           folderCountLines(countsByParentFolder(result.onlineOnlyPaths)));
    appendReportSection("Folders that could not be read", int64_t(result.setAsideDirectoryPaths.size()),
                        firstPaths(result.setAsideDirectoryPaths), suffix, sections);
    const UnreadablePaths unreadable = splitUnreadable(result.unreadablePaths);
    if (!unreadable.other.empty())
        sections.push_back("Unreadable files by folder\n" + folderCountLines(countsByParentFolder(unreadable.other)));
    if (!unreadable.tooLong.empty())
        sections.push_back("Files with paths too long to open, by folder\n" +
                           folderCountLines(countsByParentFolder(unreadable.tooLong)));
    return sections;
}

// Has to test each list that the title, lines or sections draw on; one missed here would suppress
// the report when it is the only problem. A stop needs no test of its own because it comes from
// the metadata failures, and left-out entries are part of the lookup count.
bool nothingToReport(const ImportResult& result)
{
    return result.onlineOnlyPaths.empty() && result.unreadablePaths.empty() && result.lookupIssues.count < 1 &&
           storageTotal(result.storageIssues) < 1 && result.verificationFailures.empty() &&
           result.metadataFailures.empty() && result.unsavedLogEvents.empty() &&
           result.setAsideDirectoryPaths.empty() && !result.scanLogCloseUnconfirmed;
}

}  // namespace

std::optional<ImportSkipAlertContent> importReportContent(const ImportResult& result)
{
    if (nothingToReport(result))
        return std::nullopt;
    const std::optional<std::string> stop = readerStopMessage(result);
    std::vector<std::string> lines = messageLines(result, stop);
    ImportSkipAlertContent content;
    content.title = title(result, stop);
    content.informativeText = joinedBlank(lines);
    content.detailsText = joinedBlank(detailSections(result));
    // messageLines returns at least one line, so front() and begin() + 1 are valid even when there
    // is no advice.
    content.countLine = lines.front();
    content.adviceLines.assign(lines.begin() + 1, lines.end());
    return content;
}

// Builds the whole content to answer, so it says yes exactly when presentImportReport would show
// an alert.
bool importReportIsWorthShowing(const ImportResult& result)
{
    return importReportContent(result).has_value();
}

void addImportIssuesAccessory(const std::string& detailsText, QMessageBox& alert)
{
    // Parented to the alert, which deletes it, so nothing here has to free it.
    auto* detail = new QPlainTextEdit(&alert);
    detail->setObjectName(QStringLiteral("importIssues"));
    detail->setAccessibleName(QStringLiteral("Import issues"));
    detail->setReadOnly(true);
    // Follows setReadOnly because that call resets the interaction flags; in the other order,
    // selecting text with the keyboard would be lost.
    detail->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    // Lines wrap to the width of the box, so long paths stay readable without the horizontal
    // scroll bar switched off below.
    detail->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    detail->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    detail->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    detail->setMinimumSize(340, 112);
    detail->setPlainText(QString::fromStdString(detailsText));
    // QMessageBox lays its parts out on a grid; the detail goes below the texts and above the buttons.
    if (auto* grid = qobject_cast<QGridLayout*>(alert.layout())) {
        const int buttonsRow = grid->rowCount() - 1;
        // The buttons may start in the first or the second column, so both are tried.
        QLayoutItem* buttons = grid->itemAtPosition(buttonsRow, 0);
        if (!buttons)
            buttons = grid->itemAtPosition(buttonsRow, 1);
        if (buttons) {
            // removeItem takes the buttons out of the grid without deleting them. With the buttons
            // in row 3, the detail takes row 3 and they return in row 4, both across all columns.
            grid->removeItem(buttons);
            grid->addWidget(detail, buttonsRow, 0, 1, grid->columnCount());
            grid->addItem(buttons, buttonsRow + 1, 0, 1, grid->columnCount());
            return;
        }
        // Reached when the last row has no item in either column; the detail then gets a new row
        // below everything.
        grid->addWidget(detail, grid->rowCount(), 0, 1, grid->columnCount());
    }
}

// The style is informational even for a stopped import; the title tells the user how serious it
// is.
ImportAlert importReportAlert(const ImportSkipAlertContent& content)
{
    return {.style = ImportAlert::Style::informational, .title = content.title,
            .informativeText = content.informativeText, .detailsText = content.detailsText, .button = "Close"};
}

// Does nothing for an import without issues; otherwise it returns once the user has closed the
// alert.
void presentImportReport(const ImportResult& result, QWidget* parent)
{
    if (const std::optional<ImportSkipAlertContent> content = importReportContent(result))
        showImportAlert(importReportAlert(*content), parent);
}

}  // namespace ovelmere
