/*
 * Writes the plain-text report and the headline of a finished scan. Each candidate's outcome
 * becomes one detail string, which is cut at the " · " separator into parts; a part that reads as
 * a label and a count goes into an aligned column, and the others are wrapped as prose. Widths are
 * counted in characters, not bytes, so accented names do not upset the layout.
 */
#include "app/wholemachine/libraries/WholeMachineLibraryReport.h"

#include <cctype>
#include <filesystem>

#include <QLocale>

namespace ovelmere::WholeMachineLibraryReport {

namespace {

constexpr const char* kFollowUpSentence = " Thumbnails, culling and face indexing now run on their own.";
// Width of label, gap and number together, not counting the indent of four.
constexpr size_t kCountColumn = 33;
// A wrapped line stays below this width, indent included, unless a single word is too long for it.
constexpr size_t kWrapLimit = 73;

// Characters as the user sees them; the texts here hold no combining marks.
size_t visibleLength(const std::string& text)
{
    size_t length = 0;
    // UTF-8 continuation bytes have the form 10xxxxxx and are not counted, so "é", two bytes long,
    // counts as one.
    for (unsigned char c : text)
        if ((c & 0xC0) != 0x80)
            ++length;
    return length;
}

// Empty parts are kept, and a text without the separator comes back as one part. The separator
// must not be empty: it would be found at the same place again and again, and the loop would not
// end.
std::vector<std::string> splitOn(const std::string& text, const std::string& separator)
{
    std::vector<std::string> parts;
    size_t start = 0;
    for (size_t at = text.find(separator); at != std::string::npos; at = text.find(separator, start)) {
        parts.push_back(text.substr(start, at - start));
        start = at + separator.size();
    }
    parts.push_back(text.substr(start));
    return parts;
}

std::string trimmed(const std::string& text)
{
    const size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos)
        return {};
    // Some other character exists by now, so the search from the end cannot fail.
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

std::string libraries(int count) { return count == 1 ? "library" : "libraries"; }

std::vector<std::string> wrapped(const std::string& part)
{
    std::vector<std::string> lines;
    // Three spaces, since each word brings one of its own; together they make the indent of four
    // that continued lines also have.
    std::string line = "   ";
    bool any = false;
    for (const std::string& word : splitOn(part, " ")) {
        if (word.empty())
            continue;
        // With 60 characters on the line, a word of 11 still fits (72) and a word of 12 moves down
        // (73). The first word is placed without this test, so a long one does not leave an empty
        // line above it.
        if (any && visibleLength(line) >= 5 && visibleLength(line) + 1 + visibleLength(word) >= kWrapLimit) {
            lines.push_back(line);
            line = "    " + word;
            continue;
        }
        line += " " + word;
        any = true;
    }
    lines.push_back(line);
    return lines;
}

// Imported and skipped outcomes already carry their full text; the others get an opening here that
// says what became of the library.
std::string entryDetail(const WholeMachineLibraryCandidate& candidate)
{
    using Kind = WholeMachineLibraryOutcome::Kind;
    const WholeMachineLibraryOutcome& outcome = candidate.outcome;
    switch (outcome.kind) {
    case Kind::imported:
    case Kind::skipped: return outcome.text;
    case Kind::failed: return "Could not be added. " + outcome.text;
    case Kind::notChosen:
        // An ineligible library could not have been ticked, so it reads as left out, not as
        // unchosen.
        return candidate.ineligibility ? "Left out. " + candidate.ineligibility->skipReason()
                                       : "Not chosen. " + candidate.detailText();
    // The report is written after the scan, so a library still pending or running was cut off.
    case Kind::pending:
    case Kind::running: return "Not finished. The scan ended before this library was done.";
    case Kind::stopped: return "Not started. The scan stopped before its turn.";
    case Kind::stoppedMidway:
        return "Stopped part-way. The photos read so far are in your library, and this one starts again from the "
               "beginning next time.";
    }
    return {};
}

}  // namespace

std::string groupedInteger(int64_t value)
{
    // The current locale's grouping, always grouped (the C locale leaves its "," out by default).
    QLocale locale;
    // Only this copy of the locale changes, not the application's default.
    locale.setNumberOptions(locale.numberOptions() & ~QLocale::OmitGroupSeparator);
    return locale.toString(qlonglong(value)).toStdString();
}

// A requested stop is told first, even when libraries failed. With 2 imported, 1 failed and 3
// stopped it says "2 of 6"; skipped and unchosen libraries are not part of that total.
std::string headline(int imported, int failed, int stopped, bool stopRequested, bool followUp)
{
    const int total = imported + failed + stopped;
    const std::string tail = followUp ? kFollowUpSentence : "";
    if (stopRequested)
        return "Stopped early: " + std::to_string(imported) + " of " + std::to_string(total) + " chosen " +
               libraries(total) + " were imported. Running Scan Everything again picks up the rest." + tail;
    if (failed >= 1)
        return std::to_string(imported) + " " + libraries(imported) + " imported, " + std::to_string(failed) +
               " failed. Every one is named below." + tail;
    if (imported >= 1)
        return std::to_string(imported) + " " + libraries(imported) + " imported." + kFollowUpSentence;
    return "Nothing was imported.";
}

std::vector<std::string> outcomeReportLines(const std::string& detail)
{
    std::vector<std::string> lines;
    for (const std::string& part : splitOn(detail, kWholeMachineSeparator)) {
        const std::vector<std::string> pieces = splitOn(part, ": ");
        // A count needs exactly one ": " followed by a digit. "Photos added: 1,204 (3 twice)"
        // qualifies, while "Error: disk full" is wrapped as prose.
        if (pieces.size() == 2 && !pieces[1].empty() && std::isdigit(static_cast<unsigned char>(pieces[1][0]))) {
            const std::string& label = pieces[0];
            const size_t space = pieces[1].find(' ');
            const std::string number = pieces[1].substr(0, space);
            const std::string remark = space == std::string::npos ? "" : trimmed(pieces[1].substr(space));
            // Words after the number must be in brackets. "Note: 3 files were locked" is a
            // sentence, and the column would tear it apart.
            if (remark.empty() || remark.front() == '(') {
                // Leaving out the first letter matches both "Updated" and "updated". Such a count
                // is dropped when it is zero, while other zero counts stay.
                const bool updated = label.size() >= 6 && label.compare(label.size() - 6, 6, "pdated") == 0;
                if (updated && number == "0")
                    continue;
                const size_t used = visibleLength(label) + visibleLength(number);
                // "Photos added" (12) and "1,204" (5) use 17, so the gap is 16 and the number ends
                // at 33. From 32 on the gap is one space, which also keeps the unsigned
                // subtraction from wrapping around.
                const size_t gap = used + 1 < kCountColumn ? kCountColumn - used : 1;
                lines.push_back("    " + label + std::string(gap, ' ') + number + (remark.empty() ? "" : "   " + remark));
                continue;
            }
        }
        for (std::string& line : wrapped(part))
            lines.push_back(std::move(line));
    }
    return lines;
}

// Lists the candidates in the order given, each with its title, details, path and an empty line,
// then the closing notes.
std::string report(const std::vector<WholeMachineLibraryCandidate>& candidates, bool followUp)
{
    std::vector<std::string> lines{"YOUR PHOTO LIBRARIES", ""};
    int dataless = 0;
    for (const WholeMachineLibraryCandidate& candidate : candidates) {
        const std::string label = candidate.kindLabel == ".photoslibrary" ? "Apple Photos library"
                                  : candidate.kindLabel == ".lrcat"      ? "Lightroom catalog"
                                                                         : candidate.kindLabel;
        // Only the last extension goes: "Trip 2.1.lrcat" becomes "Trip 2.1". If nothing is left,
        // the full display name is used.
        std::string name = std::filesystem::path(candidate.displayName).stem().string();
        if (name.empty())
            name = candidate.displayName;
        lines.push_back("  " + label + ": " + name + "   (on " + candidate.volumeName + ")");
        for (std::string& line : outcomeReportLines(entryDetail(candidate)))
            lines.push_back(std::move(line));
        lines.push_back("    " + candidate.path);
        lines.push_back("");
        // Counted by reason and not by outcome, for the download advice below.
        if (candidate.ineligibility && candidate.ineligibility->reason == WholeMachineIneligibility::Reason::dataless)
            ++dataless;
    }
    if (dataless >= 1) {
        const bool one = dataless == 1;
        lines.push_back("  " + std::to_string(dataless) + (one ? " library was" : " libraries were") +
                        " left out because " + (one ? "it is" : "they are") + " not downloaded to this");
        lines.emplace_back("  computer. Ovelmere never downloads a library to read it. Download");
        lines.push_back(std::string("  ") + (one ? "it" : "them") + " in your cloud app, then run Scan Everything again.");
        lines.emplace_back("");
    }
    lines.emplace_back("");
    if (followUp) {
        lines.emplace_back("  Thumbnails, sharpness scores, groups of similar photos and face");
        lines.emplace_back("  recognition are being made now, once, for everything together.");
    }
    std::string text;
    // Line breaks go between the lines, so none is added after the last.
    for (size_t i = 0; i < lines.size(); ++i)
        text += (i ? "\n" : "") + lines[i];
    return text;
}

}  // namespace ovelmere::WholeMachineLibraryReport
