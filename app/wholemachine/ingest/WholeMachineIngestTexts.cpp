/*
 * Turns the state and per-drive tallies of an ingest run into the text a user reads: live
 * progress, the closing headline and report, and a technical report. Nothing here changes the
 * state; each function reads its arguments and returns new strings. `completion` builds on
 * `composed`, which calls `headline`, `driveTableLines`, `notes` and, when downloads take part,
 * `appendCloudSection`. `markUnreachedRows` works on finished report text instead, and so relies
 * on the exact column layout that `driveTableLines` writes.
 */
#include "app/wholemachine/ingest/WholeMachineIngestTexts.h"

#include <algorithm>
#include <limits>

#include <QString>
#include <QTextBoundaryFinder>

#include "app/infrastructure/files/FileByteCount.h"
#include "app/wholemachine/ingest/WholeMachineProgressText.h"

namespace ovelmere::WholeMachineIngestTexts {

namespace {

using Tally = WholeMachineIngestDriveTally;

// `byteSizeText` reads this value as an unknown size, and `wholeMachineCountText` writes the same
// value as "at least ...", so neither shows it as an exact figure.
constexpr int64_t kSaturated = std::numeric_limits<int64_t>::max();
// Counts the prefix too. Only prose paragraphs are wrapped to it; table rows and the label lines
// with counts go in as they are and may be wider.
constexpr size_t kWrapWidth = 72;
// Both prefixes are four characters wide, so the later lines of a bulleted paragraph start under
// its first word. Changing one means changing the other.
const std::string kBullet = "  \u00b7 ";
const std::string kBulletNext = "    ";
const std::string kIndent = "  ";

std::string count(int64_t value)
{
    return wholeMachineCountText(value);
}

// The characters a reader sees: an accent written apart from its letter, or a flag, is one.
size_t characters(const std::string& text)
{
    // Bytes would not do as a length: an accented letter takes two or more of them in UTF-8 and
    // would pull the columns of the drive table out of line.
    const QString string = QString::fromStdString(text);
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, string);
    size_t count = 0;
    // `toNextBoundary` gives -1 once the end is passed, which ends the loop. An empty text gives
    // -1 at once, so its length is 0.
    while (finder.toNextBoundary() > 0)
        ++count;
    return count;
}

// Right-aligned in `width` characters; a longer text is written whole.
std::string rightAligned(const std::string& text, size_t width)
{
    // The comparison has to come before the subtraction: both sizes are unsigned, and a text
    // longer than `width` would wrap round to a huge number of spaces. "12" in a width of 11 gets
    // nine spaces.
    const size_t length = characters(text);
    return length >= width ? text : std::string(width - length, ' ') + text;
}

std::string leftAligned(const std::string& text, size_t width)
{
    const size_t length = characters(text);
    return length >= width ? text : text + std::string(width - length, ' ');
}

// An empty `text` adds no line at all, not even one with the prefix.
void appendWrapped(std::vector<std::string>& lines, const std::string& text, const std::string& first,
                   const std::string& next)
{
    for (std::string& line : wrapped(text, kWrapWidth, first, next))
        lines.push_back(std::move(line));
}

// Breaks go between lines only, so the text ends without one and an empty list gives an empty
// string. `markUnreachedRows` counts on this to put a split report back together unchanged.
std::string joined(const std::vector<std::string>& lines)
{
    std::string text;
    for (size_t i = 0; i < lines.size(); ++i)
        text += (i == 0 ? "" : "\n") + lines[i];
    return text;
}

// "Name 12, Other 3" over the tallies where `field` is above 0.
std::string perDrive(const std::vector<Tally>& tallies, int64_t Tally::*field)
{
    // Stays empty when no drive is above 0, which `notes` takes as the sign to leave out the whole
    // sentence.
    std::string items;
    for (const Tally& tally : tallies)
        if (tally.*field > 0)
            items += (items.empty() ? "" : ", ") + tally.displayName + " " + count(tally.*field);
    return items;
}

// Guards the sentence "Everything found was already in your library". With 40 candidates and 40
// already catalogued it can hold; a damaged 41st candidate makes it false. The checks on seen
// candidates, blocked roots and incomplete reasons keep the sentence away from a run that did not
// get through everything.
bool onlyAlreadyCatalogued(const WholeMachineIngestState& state)
{
    const int64_t already = state.sum(&Tally::skippedAlreadyCatalogued);
    const bool anyIncomplete = std::any_of(state.tallies.begin(), state.tallies.end(),
                                           [](const Tally& t) { return t.incompleteReason.has_value(); });
    // At least one is required, since a run that found nothing would otherwise pass with 0 equal
    // to 0.
    return already >= 1 && already == state.sum(&Tally::candidates) &&
           state.seenCandidates >= state.expectedCandidates && state.totalFailures() == 0 &&
           state.sum(&Tally::skippedCloudOnly) + state.sum(&Tally::skippedDamaged) +
                   state.sum(&Tally::skippedUnclassifiedCloud) ==
               0 &&
           state.savedBlockedRoots.empty() && !anyIncomplete;
}

// The first match wins, so the order ranks the endings: a saved failure, a reading stop, giving
// way to another writer, a requested stop, and only then the outcomes of a run that went to its
// end. A stopped run therefore never gets the "already in your library" sentence, even if it added
// nothing.
std::string headline(const WholeMachineIngestState& state)
{
    const int64_t added = state.sum(&Tally::inserted);
    // Only exactly 1 takes the singular; 0 reads "0 photos and videos".
    const std::string noun = added == 1 ? "photo or video" : "photos and videos";
    const std::string n = count(added);
    if (state.lastSavedFailure) {
        // The failure text may itself say that the photos are safe. The search for that phrase
        // keeps the headline from saying it twice, and it depends on the exact wording.
        const std::string& failure = *state.lastSavedFailure;
        return "The scan stopped after adding " + n + " " + noun + ". " +
               (failure.find("safe in your library") == std::string::npos ? "Everything added is kept. " : "") + failure;
    }
    if (state.metadataStopReason)
        return "The scan stopped after adding " + n + " " + noun + ". " + *state.metadataStopReason;
    if (state.stoppedForWriterAdmission)
        return "Stopped part-way: something else kept writing to your library, so the scan gave way. " + n + " " + noun +
               " added, and everything added is kept. Running Scan Everything again picks up the rest.";
    if (state.isStopRequested)
        return "Stopped early: " + n + " " + noun + " added. Running Scan Everything again picks up the rest.";
    if (added == 0 && onlyAlreadyCatalogued(state)) {
        const int64_t checked = state.sum(&Tally::skippedAlreadyCatalogued);
        return "Everything found was already in your library: " + count(checked) + " " +
               (checked == 1 ? "file" : "files") + " checked, nothing new to add.";
    }
    return n + " " + noun + " added to your library.";
}

// Gathers one sentence per remark in a fixed order and leaves out those with nothing to tell. An
// empty result makes `composed` drop the notes together with their blank line.
std::vector<std::string> notes(const WholeMachineIngestState& state)
{
    std::vector<std::string> found;
    for (const Tally& tally : state.tallies)
        if (tally.incompleteReason)
            found.push_back(tally.displayName + ": " + *tally.incompleteReason);
    if (const std::string items = perDrive(state.tallies, &Tally::directories); !items.empty())
        found.push_back("Folders that held photos or videos: " + items + ".");
    if (const std::string items = perDrive(state.tallies, &Tally::skippedUnclassifiedCloud); !items.empty())
        found.push_back("Files that could not be read, and that Ovelmere could not tell apart as in the cloud or "
                        "damaged, so they were passed over and not guessed at: " +
                        items + ".");
    for (const Tally& tally : state.tallies)
        if (tally.membershipChunkFailures >= 1)
            found.push_back("On " + tally.displayName + ", Ovelmere could not check " +
                            count(tally.membershipChunkFailures) + " " +
                            (tally.membershipChunkFailures == 1 ? "time" : "times") +
                            " whether photos were already in your library, so it read them again. That costs time, "
                            "never photos.");
    for (const Tally& tally : state.tallies)
        if (tally.yieldedToEditorSave >= 1)
            found.push_back("On " + tally.displayName + ", the scan paused " + count(tally.yieldedToEditorSave) + " " +
                            (tally.yieldedToEditorSave == 1 ? "time" : "times") +
                            " so a photo you were editing could save first.");
    // Noun and verb both follow the number: 1 gives "1 folder had been found when the scan stopped
    // and was left for next time."
    if (const int64_t d = state.foldersDrainedOnStop; d >= 1)
        found.push_back(count(d) + " " + (d == 1 ? "folder had" : "folders had") +
                        " been found when the scan stopped and " + (d == 1 ? "was" : "were") + " left for next time.");
    return found;
}

// Prints its main counts even when they are all 0, so `composed` calls it only if
// `downloadsArePart()`. The label lines are padded by hand to line up in a fixed-width font; the
// remarks after them are wrapped and appear only when they apply.
void appendCloudSection(std::vector<std::string>& lines, const WholeMachineIngestState& state)
{
    lines.push_back("");
    lines.push_back("  Downloaded from the cloud (you agreed to this before the scan started)");
    lines.push_back("    Files downloaded                  " + count(state.sum(&Tally::downloadHealed)) + "   (" +
                    byteSizeText(state.sum(&Tally::downloadBytesHealed)) + ")");
    lines.push_back("    Files tried                       " + count(state.sum(&Tally::downloadAttempted)));
    lines.push_back("    Downloads that failed             " + count(state.sum(&Tally::downloadFailed)));
    lines.push_back("    Still arriving when we stopped waiting  " + count(state.sum(&Tally::downloadTimedOut)));
    lines.push_back("    Stopped part-way through          " + count(state.sum(&Tally::downloadCancelled)));
    // The list by drive needs at least two drives that tried a download; with one it would only
    // repeat the total above.
    const auto tried = std::count_if(state.tallies.begin(), state.tallies.end(),
                                     [](const Tally& t) { return t.downloadAttempted > 0; });
    if (tried > 1) {
        std::string items;
        // `perDrive` would drop a drive that tried downloads and completed none. Here the
        // condition is on the tries and the number is of completed downloads, so such a drive is
        // listed with 0.
        for (const Tally& tally : state.tallies)
            if (tally.downloadAttempted > 0)
                items += (items.empty() ? "" : ", ") + tally.displayName + " " + count(tally.downloadHealed);
        appendWrapped(lines, "By drive: " + items + ".", kIndent, kIndent);
    }
    if (const int64_t p = state.sum(&Tally::downloadStillPlaceholder); p >= 1)
        appendWrapped(lines,
                      count(p) + " " + (p == 1 ? "file was" : "files were") + " said to be downloaded and " +
                          (p == 1 ? "is" : "are") + " still in the cloud. Please report this, it should not happen.",
                      kIndent, kIndent);
    // Timed-out downloads are counted apart from failed ones, and this text tells the reader why.
    // The pointer to the file names below covers both.
    if (state.sum(&Tally::downloadTimedOut) >= 1)
        appendWrapped(lines,
                      "\"Still arriving\" is not a failure. Your cloud app may well be finishing those downloads right "
                      "now. Run Scan Everything again later and they will be added once they are on this computer.",
                      kIndent, kIndent);
    if (state.sum(&Tally::downloadFailed) + state.sum(&Tally::downloadTimedOut) >= 1)
        appendWrapped(lines,
                      "The names of the files whose download failed or was still arriving are in View > Logging (the "
                      "first 500).",
                      kIndent, kIndent);
    if (state.downloadHaltedReason)
        appendWrapped(lines, *state.downloadHaltedReason, kIndent, kIndent);
}

}  // namespace

// Fills each line greedily: a word joins the line if line, space and word stay within `width`,
// otherwise it opens the next line after `nextPrefix`. With a width of 20 and a line of 14, a word
// of 5 fits (14 + 1 + 5 = 20) and one of 6 does not. A word is never split, so one longer than the
// width runs over it on its own line.
std::vector<std::string> wrapped(const std::string& text, size_t width, const std::string& firstPrefix,
                                 const std::string& nextPrefix)
{
    std::vector<std::string> lines;
    std::string line;
    size_t lineLength = 0;
    size_t start = 0;
    while (start <= text.size()) {
        // After the last word `find` gives npos, which is cut back to the text's size. `start`
        // then becomes size + 1 and ends the loop.
        const size_t end = std::min(text.find(' ', start), text.size());
        const std::string word = text.substr(start, end - start);
        start = end + 1;
        // Leading, doubled and trailing spaces yield empty words. Skipping them closes up the
        // gaps, and a text of spaces alone returns no lines.
        if (word.empty())
            continue;
        // Counts UTF-16 units, not the visible characters of `characters()`, so a line with emoji
        // or separate accents may break a little early but not late.
        const size_t wordLength = size_t(QString::fromStdString(word).size());
        // True for the first word only: from then on `line` holds at least a prefix and a word.
        // That first word is placed without a width check.
        if (lines.empty() && line.empty()) {
            line = firstPrefix + word;
            lineLength = size_t(QString::fromStdString(firstPrefix).size()) + wordLength;
        } else if (lineLength + 1 + wordLength > width) {
            lines.push_back(std::move(line));
            line = nextPrefix + word;
            lineLength = size_t(QString::fromStdString(nextPrefix).size()) + wordLength;
        } else {
            line += " " + word;
            lineLength += 1 + wordLength;
        }
    }
    if (!line.empty())
        lines.push_back(std::move(line));
    return lines;
}

// 0 is passed on as a real size; only a negative value or the saturated one counts as unknown.
std::string byteSizeText(int64_t bytes)
{
    if (bytes < 0 || bytes == kSaturated)
        return "size unavailable";
    return fileByteCountText(bytes);
}

// The cap keeps the bar short of full: 50 of 200 gives 0.25, while 200 of 200 gives 0.99, as does
// a count that ran past the expectation. Returning no value when nothing is expected also avoids a
// division by 0.
std::optional<double> progressFraction(const WholeMachineIngestState& state)
{
    if (state.expectedCandidates <= 0)
        return std::nullopt;
    return std::min(double(state.seenCandidates) / double(state.expectedCandidates), 0.99);
}

// Each optional part brings its own leading line break, so a part that is left out leaves no blank
// line behind.
std::string progressText(const WholeMachineIngestState& state)
{
    std::string text = "Cataloging: " + count(state.sum(&Tally::inserted)) + " added, " +
                       count(state.sum(&Tally::skippedAlreadyCatalogued)) + " already in your library";
    if (state.downloadsArePart()) {
        // Once downloading has halted, the reason takes the place of the counts, the sizes and the
        // current file name.
        if (state.downloadHaltedReason) {
            text += "\n\u26a0\ufe0f " + *state.downloadHaltedReason;
        } else {
            // This wording wins if a cloud plan is set as well. It names no total number of files,
            // but the sizes below still follow when an expected size is known.
            if (state.materializeForMissingThumbnails)
                text += "\nDownloading for missing thumbnails: " + count(state.downloadProcessed) + " files processed";
            else
                text += "\nDownloading from the cloud: " + count(state.downloadProcessed) + " of " +
                        count(state.downloadExpectedFiles) + " files";
            if (state.downloadExpectedBytes > 0)
                text += "  \u00b7  " + byteSizeText(state.downloadBytesDone) + " of " +
                        byteSizeText(state.downloadExpectedBytes);
            if (!state.downloadCurrentName.empty())
                text += "\n" + state.downloadCurrentName;
        }
    }
    if (state.isStopRequested)
        text += "\nStopping at the next folder\u2026";
    return text;
}

// The leading space belongs to the result: `composed` appends it straight after a finished
// sentence, and an empty result then adds nothing.
std::string readAgainPhrase(const WholeMachineIngestState& state)
{
    const int64_t again = state.sum(&Tally::metadataFailures);
    if (again < 1)
        return {};
    return " " + count(again) + " " + (again == 1 ? "photo needs" : "photos need") + " to be read again.";
}

// The headline grows by whole sentences, each with a leading space and added only from a count of
// 1 up. The report keeps a fixed order: drive table, meaning of the columns, pointer to the log,
// notes, cloud section.
CompletionTexts composed(const WholeMachineIngestState& state)
{
    CompletionTexts texts{.headline = headline(state)};
    texts.headline += readAgainPhrase(state);
    if (const int64_t staged = state.sum(&Tally::stagedReturns); staged >= 1)
        texts.headline += " " + count(staged) + " " + (staged == 1 ? "returning photo is" : "returning photos are") +
                          " waiting for an identity check.";
    if (const int64_t healed = state.sum(&Tally::downloadHealed); healed >= 1)
        texts.headline += " " + count(healed) + " " + (healed == 1 ? "file was" : "files were") +
                          " downloaded from the cloud (" + byteSizeText(state.sum(&Tally::downloadBytesHealed)) + ").";

    std::vector<std::string> lines{"THE REST OF YOUR DRIVES", ""};
    // Table rows must not go through `appendWrapped`: it closes up runs of spaces, which would
    // destroy the columns and the layout that `markUnreachedRows` measures.
    for (std::string& line : driveTableLines(state.tallies))
        lines.push_back(std::move(line));
    lines.push_back("");
    lines.push_back("  What the columns mean:");
    // Each paragraph opens with a column heading of `driveTableLines`, so a heading renamed there
    // has to be renamed here. "Added" has no paragraph.
    for (const char* paragraph :
         {"Already in your library: photos that were in your library before this run reached them, brought in by "
          "your photo libraries or by an earlier scan. They were not read a second time.",
          "Only in the cloud: the photo is not on this computer. Ovelmere never downloads a photo just to look at "
          "it. Make these available offline in your cloud app and scan again, and they will be added.",
          "Damaged: the file holds no picture at all, here or in the cloud. Nothing can bring it back.",
          "Could not be read: the file would not open as a picture.",
          "To be read again: reading was interrupted. Resume Saved Scan reads them."})
        appendWrapped(lines, paragraph, kBullet, kBulletNext);
    lines.push_back("");
    appendWrapped(lines, "The names of the files to be read again are in View > Logging (the first 500).", kIndent,
                  kIndent);
    const std::vector<std::string> found = notes(state);
    if (!found.empty()) {
        lines.push_back("");
        for (const std::string& note : found)
            appendWrapped(lines, note, kBullet, kBulletNext);
    }
    if (state.downloadsArePart())
        appendCloudSection(lines, state);
    texts.report = joined(lines);
    return texts;
}

// Adds what concerns the run as a whole to the texts of `composed`. Blocked drives get one general
// sentence in the headline and their reasons at the end of the report.
CompletionTexts completion(const WholeMachineIngestState& state, const SavedThumbnailRepairReport& repairs,
                           const std::vector<std::string>& order)
{
    CompletionTexts texts = composed(state);
    texts.headline = "This run: " + texts.headline;
    if (!state.savedBlockedRoots.empty())
        texts.headline += " Some drives could not be read and are waiting.";
    if (repairs.count >= 1) {
        const std::string sentence =
            "Thumbnails that could not be made and will be tried again: " + count(repairs.count) + ".";
        texts.headline += " " + sentence;
        // The report so far ends without a line break, so two are needed to leave a blank line
        // before the sentence.
        texts.report += "\n\n  " + sentence + "\n" + joined(repairs.details);
    }
    // Walking `order` and not the map gives the drives in the caller's sequence; the map alone
    // would give them sorted by root, as `technicalReport` does. Roots without an entry are passed
    // over.
    for (const std::string& root : order)
        if (const auto blocked = state.savedBlockedRoots.find(root); blocked != state.savedBlockedRoots.end())
            texts.report += "\n\n  " + root + " was not read. " + blocked->second;
    return texts;
}

// Each column ties its heading to the tally field it shows, so headings and numbers come from one
// list and stay in step. A row is two spaces, the padded name and then the right-aligned counts.
std::vector<std::string> driveTableLines(const std::vector<Tally>& tallies)
{
    struct Column {
        const char* first;
        const char* second;
        size_t width;
        int64_t Tally::*field;
    };
    // The widths add up to 68 (11 + 14 + 11 + 9 + 11 + 12), and `markUnreachedRows` relies on that
    // sum and on there being six columns. Adding, removing or resizing a column means changing it
    // too.
    static const Column columns[] = {
        {"Added", "", 11, &Tally::inserted},
        {"Already in", "your library", 14, &Tally::skippedAlreadyCatalogued},
        {"Only in", "the cloud", 11, &Tally::skippedCloudOnly},
        {"Damaged", "", 9, &Tally::skippedDamaged},
        {"Could not", "be read", 11, &Tally::failed},
        {"To be read", "again", 12, &Tally::metadataFailures},
    };
    size_t longest = 0;
    for (const Tally& tally : tallies)
        longest = std::max(longest, characters(tally.displayName));
    // Leaves at least two spaces after the longest name: 16 characters give 18, 17 give 19. With
    // short names a row is 2 + 18 + 68 = 88 characters, as long as each count fits its column.
    const size_t nameWidth = longest <= 16 ? 18 : longest + 2;
    std::string first = "  " + std::string(nameWidth, ' ');
    std::string second = first;
    for (const Column& column : columns) {
        first += rightAligned(column.first, column.width);
        second += rightAligned(column.second, column.width);
    }
    std::vector<std::string> lines{first, second};
    for (const Tally& tally : tallies) {
        std::string line = "  " + leftAligned(tally.displayName, nameWidth);
        for (const Column& column : columns)
            line += rightAligned(count(tally.*column.field), column.width);
        lines.push_back(std::move(line));
    }
    return lines;
}

// Unlike `composed`, this shows root paths and the stop and failure details as they were recorded,
// in lines that are not wrapped. The main counts of a drive are printed even at 0; identity
// checks, unconfirmed storage, downloads and failed library checks appear only from 1 up.
std::string technicalReport(const WholeMachineIngestState& state)
{
    std::vector<std::string> lines{"ADDING PHOTOS FROM YOUR DRIVES, IN DETAIL", ""};
    // An empty detail is treated like a missing one, so the heading never stands above a blank
    // line.
    if (state.metadataStopDetail && !state.metadataStopDetail->empty()) {
        lines.push_back("  WHY READING STOPPED, IN THE SYSTEM'S OWN WORDS");
        lines.push_back("    " + *state.metadataStopDetail);
        lines.push_back("");
    }
    if (state.lastSavedFailure) {
        lines.push_back("  WHAT THE RUN REPORTED WHEN IT ENDED");
        lines.push_back("    " + *state.lastSavedFailure);
        lines.push_back("");
    }
    for (const Tally& tally : state.tallies) {
        lines.push_back("  " + tally.displayName + "   (" + tally.rootPath + ")");
        lines.push_back("    Prepared for the library               : " + count(tally.extracted));
        if (tally.stagedReturns >= 1)
            lines.push_back("    Waiting for an identity check          : " + count(tally.stagedReturns));
        if (tally.unprovedInputs >= 1)
            lines.push_back("    Storage still to be confirmed          : " + count(tally.unprovedInputs));
        lines.push_back("    Added to your library                  : " + count(tally.inserted));
        lines.push_back("    Already in your library                : " + count(tally.skippedAlreadyCatalogued));
        lines.push_back("    Left in the cloud                      : " + count(tally.skippedCloudOnly));
        lines.push_back("    Damaged                                : " + count(tally.skippedDamaged));
        lines.push_back("    Unreadable, kind not known             : " + count(tally.skippedUnclassifiedCloud));
        lines.push_back("    Could not be read                      : " + count(tally.failed));
        lines.push_back("    To be read again                       : " + count(tally.metadataFailures));
        lines.push_back("    Folders that held photos or videos     : " + count(tally.directories));
        lines.push_back("    Photos and videos handed over by the scan of the folders : " + count(tally.candidates));
        if (tally.downloadAttempted >= 1)
            lines.push_back("    Downloads tried " + count(tally.downloadAttempted) + ", completed " +
                            count(tally.downloadHealed) + ", failed " + count(tally.downloadFailed) +
                            ", still arriving " + count(tally.downloadTimedOut) + ", stopped " +
                            count(tally.downloadCancelled) + ", still in the cloud afterwards " +
                            count(tally.downloadStillPlaceholder));
        if (tally.membershipChunkFailures >= 1)
            lines.push_back("    The check \"is this photo already in the library\" failed for " +
                            count(tally.membershipChunkFailures) + " batches, so those photos were read again. " +
                            tally.membershipFailureSample.value_or(""));
        if (tally.incompleteReason)
            lines.push_back("    Not finished: " + *tally.incompleteReason);
        lines.push_back("");
    }
    for (const auto& [root, reason] : state.savedBlockedRoots)
        lines.push_back("  Not read: " + root + ". " + reason);
    // The detail is preferred and the reason is the fallback; the line is left out only when both
    // are absent.
    if (const auto halted = state.downloadHaltedDetail ? state.downloadHaltedDetail : state.downloadHaltedReason)
        lines.push_back("  Downloading stopped: " + *halted);
    lines.push_back("  These numbers are for this run of the scan only. The scan's saved progress is kept:");
    lines.push_back("  a file that failed is tried again only when Retry Failed Saved Files is chosen,");
    lines.push_back("  and stopping keeps every folder already looked through.");
    return joined(lines);
}

// Splits the report into rows, rewrites those that qualify and joins them again. Being named as
// unreached is not enough: a drive with any count above 0 keeps its numbers.
std::string markUnreachedRows(const std::string& report, const std::vector<std::string>& unreachedDriveNames)
{
    if (unreachedDriveNames.empty())
        return report;
    // Must equal the sum of the column widths in `driveTableLines`.
    constexpr int kCountColumns = 68;
    std::vector<std::string> rows;
    size_t start = 0;
    // `<=` keeps the empty last row of a report that ends in a line break, so that break survives
    // the joining.
    while (start <= report.size()) {
        const size_t end = std::min(report.find('\n', start), report.size());
        rows.push_back(report.substr(start, end - start));
        start = end + 1;
    }
    for (const std::string& name : unreachedDriveNames) {
        // The prefix alone can also match a longer name. For "Data" the row of "Data Two" matches,
        // but its rest has seven words, "Two" and six zeros, so the word count below leaves it
        // alone.
        const std::string prefix = "  " + name + " ";
        for (std::string& row : rows) {
            if (row.rfind(prefix, 0) != 0)
                continue;
            // Exactly six words after the name, each "0".
            size_t words = 0;
            bool allZero = true;
            const std::string rest = row.substr(prefix.size());
            for (size_t at = 0; at < rest.size();) {
                const size_t space = std::min(rest.find(' ', at), rest.size());
                // False on each further space of the padding, so runs of spaces do not count as
                // words.
                if (space > at) {
                    ++words;
                    allZero = allZero && rest.substr(at, space - at) == "0";
                }
                at = space + 1;
            }
            if (words != 6 || !allZero)
                continue;
            const int nameLength = int(characters(name));
            // Recovers the name column from the row itself: 88 - 2 - 68 = 18. The name's own
            // length as the lower bound keeps a short row from giving a negative width, which the
            // cast to `size_t` would turn into a huge one.
            const int width = std::max(nameLength, int(characters(row)) - 2 - kCountColumns);
            row = "  " + leftAligned(name, size_t(width)) + "   not looked at yet";
        }
    }
    return joined(rows);
}

// A reading stop comes before a saved failure here, the reverse of `headline`. The wording of a
// saved failure is not passed on; the reader gets a general sentence that points to the log.
std::optional<std::string> runFailureText(const WholeMachineIngestState& state)
{
    if (state.metadataStopReason)
        return state.metadataStopReason;
    if (state.lastSavedFailure)
        return "Ovelmere ran into a problem it could not get past. The technical details are in View > Logging.";
    return std::nullopt;
}

}  // namespace ovelmere::WholeMachineIngestTexts
