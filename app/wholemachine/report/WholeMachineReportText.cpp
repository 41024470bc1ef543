/*
 * Lays out the plain text of a finished or stopped scan's report. wholeMachineReportDocument is
 * the centre: it turns the summary and the run's messages into an outcome block, then adds the
 * library figures, the libraries text, the files text and the discovery text, skipping those that
 * are empty. Sections are built as vectors of lines without newlines, in which an empty string is
 * a blank line, and joinLines turns them into text at the end. The finished document is then
 * passed to wholeMachineWholeReportText, which puts the title and time above it. Nothing here
 * keeps state between calls.
 */
#include "app/wholemachine/report/WholeMachineReportText.h"

#include <algorithm>
#include <limits>
#include <set>
#include <sstream>

#include <QRegularExpression>
#include <QString>
#include <QTextBoundaryFinder>

#include "app/wholemachine/ingest/WholeMachineProgressText.h"
#include "app/wholemachine/walk/WholeMachineDiscoveryRecords.h"

namespace ovelmere {

namespace {

// Both follow-up sentences are compared with whole messages, so they must match the sender's
// wording exactly. A message that differs by one character would be listed as a bullet, and the
// follow-up paragraph in the library section would be missing.
constexpr const char* kFollowUpDone = "Thumbnails, sharpness scores, groups of similar photos and face recognition are finished.";
constexpr const char* kFollowUpDoneShort = "Thumbnails, culling, grouping and face indexing finished.";
// The trailing space belongs to the prefix: its full size is cut off, so the reason starts at its
// first word.
constexpr const char* kStoppedPrefix = "The scan stopped. ";
constexpr const char* kToContinue =
    "To continue: open Scan Everything and choose Resume Saved Scan. It picks up where it stopped.";
// Also searched for and removed in wholeMachineStopCauseSentence, so a cause that already carries
// this sentence does not make the outcome paragraph say it twice.
constexpr const char* kSafe = "Everything added before that is safe in your library.";

// Splits at any run of whitespace, newlines included, so no word is empty and a text of blanks
// only gives an empty vector.
std::vector<std::string> words(const std::string& text)
{
    std::vector<std::string> result;
    std::istringstream stream(text);
    std::string word;
    while (stream >> word)
        result.push_back(word);
    return result;
}

bool startsWith(const std::string& text, const std::string& prefix)
{
    return text.compare(0, prefix.size(), prefix) == 0;
}

// Carries the verb as well as the noun, so callers only append "added". Zero takes the plural: "0
// photos and videos were added."
std::string photosWord(int64_t count)
{
    return count == 1 ? "photo or video was" : "photos and videos were";
}

// Only the first line of an item is wrapped and gets the bullet. Further lines keep their own
// breaks and are indented by six spaces, two deeper than the wrapped text. An empty item adds
// nothing.
void appendBullet(std::vector<std::string>& lines, const std::string& item)
{
    std::vector<std::string> pieces;
    std::string piece;
    std::istringstream stream(item);
    while (std::getline(stream, piece))
        pieces.push_back(piece);
    if (pieces.empty())
        return;
    appendWrapped(lines, pieces.front(), "  \u00b7 ", "    ");
    for (size_t i = 1; i < pieces.size(); ++i)
        lines.push_back("      " + pieces[i]);
}

}  // namespace

// Counts what a reader sees as characters, not bytes: an "e" followed by a combining accent is
// three bytes in UTF-8 but counts as one. Padding and wrapping rely on this to keep columns
// aligned. An empty text gives 0.
int64_t wholeMachineTextLength(const std::string& text)
{
    const QString string = QString::fromStdString(text);
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, string);
    int64_t count = 0;
    while (finder.toNextBoundary() != -1)
        ++count;
    return count;
}

std::string padRight(const std::string& text, int64_t width)
{
    const int64_t length = wholeMachineTextLength(text);
    // The comparison must come before the subtraction is used: a negative difference cast to
    // size_t would ask for an enormous string. Text that is already too long is returned uncut.
    return length >= width ? text : text + std::string(static_cast<size_t>(width - length), ' ');
}

std::string padLeft(const std::string& text, int64_t width)
{
    const int64_t length = wholeMachineTextLength(text);
    return length >= width ? text : std::string(static_cast<size_t>(width - length), ' ') + text;
}

// Newlines go only between the lines, so the result has none at its end unless the last line is
// empty.
std::string joinLines(const std::vector<std::string>& lines)
{
    std::string text;
    for (size_t i = 0; i < lines.size(); ++i) {
        if (i > 0)
            text += '\n';
        text += lines[i];
    }
    return text;
}

// Fills each line with as many words as fit. Existing line breaks and repeated spaces in the text
// are lost, and a text without words gives no lines, not even the prefix. Without `nextPrefix`,
// later lines repeat `firstPrefix`.
std::vector<std::string> wholeMachineWrapText(const std::string& text, int width, const std::string& firstPrefix,
                                              const std::optional<std::string>& nextPrefix)
{
    const std::vector<std::string> all = words(text);
    std::vector<std::string> lines;
    if (all.empty())
        return lines;
    std::string current = firstPrefix + all.front();
    int64_t length = wholeMachineTextLength(current);
    for (size_t i = 1; i < all.size(); ++i) {
        const int64_t wordLength = wholeMachineTextLength(all[i]);
        // The 1 is the space before the word. With width 10 and a prefix of two spaces, "abc"
        // makes the length 5, and "defg" still fits because 5 + 1 + 4 is 10. A word longer than
        // the width is not split; it runs over the edge on a line of its own.
        if (length + 1 + wordLength <= width) {
            current += " " + all[i];
            length += 1 + wordLength;
        } else {
            lines.push_back(current);
            current = nextPrefix.value_or(firstPrefix) + all[i];
            // Counted afresh because the new line's prefix may differ in length from the first
            // one.
            length = wholeMachineTextLength(current);
        }
    }
    lines.push_back(current);
    return lines;
}

void appendWrapped(std::vector<std::string>& lines, const std::string& text, const std::string& firstPrefix,
                   const std::optional<std::string>& nextPrefix)
{
    for (std::string& line : wholeMachineWrapText(text, kWholeMachineReportWidth, firstPrefix, nextPrefix))
        lines.push_back(std::move(line));
}

// Two names give "A and B", three give "A, B and C"; there is no comma before "and".
std::string wholeMachineListText(const std::vector<std::string>& names)
{
    if (names.empty())
        return {};
    std::string text = names.front();
    for (size_t i = 1; i < names.size(); ++i)
        text += (i + 1 == names.size() ? " and " : ", ") + names[i];
    return text;
}

std::string wholeMachineDriveKindNoun(const std::string& kindLabel)
{
    if (kindLabel == "Boot drive")
        return "startup disk";
    if (kindLabel == "External")
        return "external drive";
    if (kindLabel == "Network")
        return "network drive";
    if (kindLabel == "Time Machine")
        return "Time Machine backup drive";
    return "drive";
}

// The words are capitalised because the result opens a sentence. Zero, negative numbers and
// numbers above ten fall through to digits, which also keeps the array index within 0 to 9.
std::string wholeMachineNumberWord(int64_t count)
{
    static const char* const names[] = {"One", "Two", "Three", "Four", "Five", "Six", "Seven", "Eight", "Nine", "Ten"};
    if (count >= 1 && count <= 10)
        return names[count - 1];
    return wholeMachineCountText(count);
}

// Reduces a stop cause to text that can follow "Ovelmere stopped the scan." in the same paragraph.
// A cause made up only of the removed sentences comes back empty, and callers test for that.
std::string wholeMachineStopCauseSentence(const std::string& text)
{
    std::string rest = text;
    for (const std::string& removed : {std::string("The technical details are in View > Logging."), std::string(kSafe)}) {
        for (size_t at = rest.find(removed); at != std::string::npos; at = rest.find(removed))
            rest.erase(at, removed.size());
    }
    std::string sentence;
    // Joining the words again closes the gaps left by the removed sentences and flattens line
    // breaks.
    for (const std::string& word : words(rest))
        sentence += (sentence.empty() ? "" : " ") + word;
    // The prefix is nine bytes with its space, so "Ovelmere lost the drive" becomes "It lost the
    // drive".
    if (startsWith(sentence, "Ovelmere "))
        sentence = "It " + sentence.substr(9);
    if (!sentence.empty() && sentence.back() != '.' && sentence.back() != '!' && sentence.back() != '?')
        sentence += '.';
    return sentence;
}

// Sorts the messages first, then picks one of four headings, then lists what is left over as
// bullets. Each heading sets the label for that list, and the label is printed only if there is at
// least one item.
std::vector<std::string> wholeMachineOutcomeLines(const WholeMachineScanSummary& summary, bool completed,
                                                  const std::vector<std::string>& messages)
{
    std::optional<std::string> reasonFromMessages;
    std::vector<std::string> others;
    std::set<std::string> seen;
    for (const std::string& message : messages) {
        if (startsWith(message, kStoppedPrefix)) {
            // The cause in the summary wins, and otherwise the first stop message supplies it.
            // Stop messages are never listed as bullets, whichever source is used.
            if (!summary.stopCause && !reasonFromMessages)
                reasonFromMessages = message.substr(std::string(kStoppedPrefix).size());
            continue;
        }
        if (message == kFollowUpDone || message == kFollowUpDoneShort)
            continue;
        // The set only detects repeats; the vector keeps the order in which messages first came.
        if (seen.insert(message).second)
            others.push_back(message);
    }
    const std::optional<std::string> reason = summary.stopCause ? summary.stopCause : reasonFromMessages;
    const std::string reasonSentence = reason ? wholeMachineStopCauseSentence(*reason) : std::string();

    // With no measured time, the phrases stay empty and the sentences read on without a duration.
    const bool timed = summary.elapsedSeconds > 0;
    const std::string duration = timed ? wholeMachineDurationText(summary.elapsedSeconds) : std::string();
    const std::string inDuration = timed ? " in " + duration : std::string();
    const std::string afterDuration = timed ? " after " + duration : std::string();
    std::string scope = "your drives";
    // Three of three drives gives "all 3 of your drives", one of one "the drive you chose", and
    // two of three "2 of your 3 drives". A total of zero keeps the general "your drives".
    if (summary.drivesTotal > 0 && summary.drivesTotal == summary.drivesLookedThrough)
        scope = summary.drivesTotal == 1 ? "the drive you chose" : "all " + wholeMachineCountText(summary.drivesTotal) + " of your drives";
    else if (summary.drivesTotal > 0)
        scope = wholeMachineCountText(summary.drivesLookedThrough) + " of your " + wholeMachineCountText(summary.drivesTotal) + " drives";

    std::vector<std::string> lines;
    std::string label;
    bool didNotFinish = false;
    const auto heading = [&lines](const char* text) {
        lines.push_back(text);
        lines.push_back({});
    };
    // The order of these tests matters. Completion outranks everything, and a stop by the user
    // outranks a reported cause, which then appears as a bullet further down instead of in the
    // paragraph. The last branch is for a run that is incomplete though nothing stopped it.
    if (completed) {
        heading("THE SCAN FINISHED");
        appendWrapped(lines, "Ovelmere looked through " + scope + inDuration + ". Everything it found that could be read is in your library.", "");
        label = "Also noted:";
    } else if (summary.stoppedByUser) {
        heading("YOU STOPPED THE SCAN");
        appendWrapped(lines, "You stopped the scan" + afterDuration + ". " + kSafe, "");
        lines.push_back({});
        appendWrapped(lines, kToContinue, "");
        label = "Still to do when you resume:";
    } else if (reason || summary.stoppedEarly) {
        // A reason that is present but empty still selects this heading; only its sentence is left
        // out of the paragraph.
        heading("THE SCAN DID NOT FINISH");
        std::string paragraph = "Ovelmere stopped the scan" + afterDuration + ".";
        if (reason && !reasonSentence.empty())
            paragraph += " " + reasonSentence;
        appendWrapped(lines, paragraph + " " + kSafe, "");
        lines.push_back({});
        appendWrapped(lines, kToContinue, "");
        label = "Still to do when you resume:";
        didNotFinish = true;
    } else {
        heading("THE SCAN FINISHED, WITH THINGS LEFT TO DO");
        appendWrapped(lines, "Ovelmere looked through " + scope + inDuration + ". Some things still need attention. They are listed here.", "");
        label = "Still to do:";
    }

    std::vector<std::string> items;
    for (const std::string& name : summary.drivesNotReached)
        items.push_back(name + " has not been looked at yet.");
    for (const auto& drive : summary.drivesNotFinished) {
        std::string item = drive.name + " is not finished.";
        if (drive.foldersNotOpened > 0) {
            const bool one = drive.foldersNotOpened == 1;
            item += " " + wholeMachineNumberWord(drive.foldersNotOpened) + " " + (one ? "folder" : "folders") +
                    " on it could not be opened. " + (one ? "It is" : "They are") + " named under " + drive.name + " below.";
        }
        items.push_back(item);
    }
    for (const auto& drive : summary.drivesLeftOut)
        items.push_back(drive.name + " was not looked through. " + drive.reason);
    if (summary.photosToReadAgain >= 1)
        items.push_back(wholeMachineCountText(summary.photosToReadAgain) + " " +
                        (summary.photosToReadAgain == 1 ? "photo needs" : "photos need") + " to be read again.");
    // The user-stop paragraph does not mention a cause, so a problem reported in the same run is
    // added here and not lost.
    if (!completed && summary.stoppedByUser && reason && !reasonSentence.empty())
        items.push_back("The scan also reported a problem. " + reasonSentence);
    for (const std::string& other : others)
        items.push_back(other);
    if (!items.empty()) {
        lines.push_back({});
        lines.push_back(label);
        for (const std::string& item : items)
            appendBullet(lines, item);
    }
    // The cause had its own pointer to the log removed, so this is the one place that gives it.
    if (didNotFinish) {
        lines.push_back({});
        lines.push_back("The technical details of the stop are in View > Logging.");
    }
    return lines;
}

// Returns no lines at all when there are neither figures nor finished follow-up work, so the
// heading never stands alone.
std::vector<std::string> wholeMachineLibraryNowLines(const WholeMachineScanSummary& summary, bool followUpDone)
{
    std::vector<std::string> body;
    if (summary.addedFromDrives) {
        const int64_t drives = *summary.addedFromDrives;
        // Libraries were part of the run but their count is unknown, so no total is given and the
        // reader is sent to the libraries section.
        if (summary.hadLibraries && !summary.addedFromLibraries) {
            appendWrapped(body, wholeMachineCountText(drives) + " " + photosWord(drives) +
                                    " added from the rest of your drives. What your photo libraries added is under YOUR "
                                    "PHOTO LIBRARIES below.",
                          "  ");
        } else if (summary.hadLibraries) {
            // The branch above has taken the case without a value, so this dereference has one.
            const int64_t libraries = *summary.addedFromLibraries;
            const int64_t total = saturatingAdd(drives, libraries);
            body.push_back("  " + wholeMachineCountText(total) + " " + photosWord(total) + " added.");
            body.push_back({});
            const std::string fromLibraries = wholeMachineCountText(libraries);
            const std::string fromDrives = wholeMachineCountText(drives);
            // Both figures are padded to the longer one so that their last digits line up: with
            // 120 and 7, the 7 gets two spaces before it. The labels, 25 and 28 characters long,
            // are filled up to 31.
            const int64_t width = std::max(wholeMachineTextLength(fromLibraries), wholeMachineTextLength(fromDrives));
            body.push_back("  " + padRight("From your photo libraries", 31) + padLeft(fromLibraries, width));
            body.push_back("  " + padRight("From the rest of your drives", 31) + padLeft(fromDrives, width));
        } else {
            body.push_back("  " + wholeMachineCountText(drives) + " " + photosWord(drives) + " added.");
        }
        if (summary.isResumedRun) {
            body.push_back({});
            appendWrapped(body,
                          "These numbers are for this run only. What earlier runs of this scan added is already in your "
                          "library and is not counted again here.",
                          "  ");
        }
    }
    if (followUpDone) {
        if (!body.empty())
            body.push_back({});
        appendWrapped(body,
                      "Thumbnails, sharpness scores, groups of similar photos and face recognition have been made, once, "
                      "for everything together.",
                      "");
    }
    if (body.empty())
        return {};
    std::vector<std::string> lines{"WHAT IS IN YOUR LIBRARY NOW", {}};
    lines.insert(lines.end(), body.begin(), body.end());
    return lines;
}

// Takes out the notice that follow-up work is still running, which would be out of date in a
// report written afterwards, and trims blank lines at the end.
std::string wholeMachineLibrariesReportText(const std::string& text)
{
    std::vector<std::string> lines;
    std::string line;
    std::istringstream stream(text);
    while (std::getline(stream, line))
        lines.push_back(line);
    if (!text.empty() && text.back() == '\n')
        lines.push_back({});
    for (size_t i = 0; i + 1 < lines.size(); ++i) {
        // The notice is recognised by its two wrapped lines, indentation included. If the
        // libraries text were wrapped at another width, it would no longer match and would stay
        // in.
        if (lines[i] == "  Thumbnails, sharpness scores, groups of similar photos and face" &&
            lines[i + 1] == "  recognition are being made now, once, for everything together.") {
            lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(i), lines.begin() + static_cast<std::ptrdiff_t>(i + 2));
            break;
        }
    }
    // The document sets its own spacing between sections. A text of blank lines only shrinks to
    // nothing here and is then skipped as a section.
    while (!lines.empty() && lines.back().find_first_not_of(" \t\r\n") == std::string::npos)
        lines.pop_back();
    return joinLines(lines);
}

std::string wholeMachineReportDocument(const WholeMachineReportSections& sections)
{
    std::vector<std::string> lines = wholeMachineOutcomeLines(sections.summary, sections.completed, sections.messages);
    bool followUpDone = false;
    // wholeMachineOutcomeLines drops these same messages, so the flag is what carries the news
    // into the library section.
    for (const std::string& message : sections.messages)
        followUpDone = followUpDone || message == kFollowUpDone || message == kFollowUpDoneShort;
    std::string discovery = sections.discovery;
    // Whatever comes before this heading is cut off; a text without the heading is used whole.
    if (const size_t at = discovery.find("WHAT THE SCAN LOOKED THROUGH"); at != std::string::npos)
        discovery = discovery.substr(at);
    const std::string texts[] = {joinLines(wholeMachineLibraryNowLines(sections.summary, followUpDone)),
                                 wholeMachineLibrariesReportText(sections.libraries), sections.files, discovery};
    for (const std::string& text : texts) {
        if (text.empty())
            continue;
        // Two empty entries make two blank lines between sections. The section itself goes in as
        // one entry that contains its own line breaks.
        lines.push_back({});
        lines.push_back({});
        lines.push_back(text);
    }
    return joinLines(lines);
}

// Puts the parts together as they come: messages are neither filtered nor wrapped, and an empty
// part still leaves a blank line.
std::string wholeMachineUnlaidReportDocument(bool completed, const std::vector<std::string>& messages,
                                             const std::string& receipts, const std::string& libraries,
                                             const std::string& files, const std::string& discovery)
{
    std::vector<std::string> lines{completed ? "The scan finished." : "The scan ended with some work not done."};
    lines.insert(lines.end(), messages.begin(), messages.end());
    lines.insert(lines.end(), {std::string(), receipts, libraries, files, discovery});
    return joinLines(lines);
}

QString wholeMachineLongDate(const QLocale& locale, const QDate& date, bool abbreviatedMonth)
{
    QString format = locale.dateFormat(QLocale::LongFormat);
    // Removes the weekday name from the locale's pattern together with its comma or spaces, at the
    // start or at the end: "dddd, MMMM d, yyyy" becomes "MMMM d, yyyy". The order of day, month
    // and year stays that of the locale.
    format.remove(QRegularExpression(QStringLiteral("^d{4}[,\\s]*|[,\\s]*d{4}$")));
    if (abbreviatedMonth)
        format.replace(QStringLiteral("MMMM"), QStringLiteral("MMM"));
    return locale.toString(date, format.trimmed());
}

std::string wholeMachineReportWrittenAt(const QDateTime& when, const QLocale& locale)
{
    return (wholeMachineLongDate(locale, when.date(), false) + QLatin1Char(' ') +
            locale.toString(when.time(), QLocale::ShortFormat))
        .toStdString();
}

std::string wholeMachineWholeReportText(WholeMachineReportKind kind, const std::string& writtenAt,
                                        const std::string& document)
{
    if (kind == WholeMachineReportKind::none)
        return {};
    const std::string title = kind == WholeMachineReportKind::results ? "Ovelmere: Scan Everything Results"
                                                                      : "Ovelmere: What Scan Everything Found";
    // Three newlines end the time line and leave two blank lines, the same gap as between the
    // sections.
    return title + "\n" + writtenAt + "\n\n\n" + document;
}

std::string wholeMachineReportBaseName(WholeMachineReportKind kind)
{
    // Unlike the report text, this has no empty result for `none`: every kind other than `results`
    // gets the second name.
    return kind == WholeMachineReportKind::results ? "Ovelmere Scan Results" : "Ovelmere Scan Report";
}

}  // namespace ovelmere
