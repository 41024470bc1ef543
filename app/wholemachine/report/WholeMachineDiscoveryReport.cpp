/*
 * Turns the results of a whole-machine look through the user's drives into one plain-text report.
 * The section helpers append to a shared vector of lines, so the order of calls is the order on
 * the page; the lines are joined once at the end. A drive that was walked gets counts, cloud and
 * damage remarks, left-out items and libraries, while an unwalked one gets the reason. Whether a
 * drive was finished runs through the wording, because unfinished counts must not read as totals.
 * Permission notes pass through a rewrite, a duplicate check and two merges before they are
 * printed. Small public functions supply status texts and the sections that can be built on their
 * own.
 */
#include "app/wholemachine/report/WholeMachineDiscoveryReport.h"

#include <algorithm>
#include <limits>
#include <set>

#include "app/infrastructure/files/FileByteCount.h"
#include "app/wholemachine/ingest/WholeMachineProgressText.h"
#include "app/wholemachine/report/WholeMachineReportText.h"
#include "app/wholemachine/walk/WholeMachineExclusionKeys.h"

namespace ovelmere {

namespace {

using Root = WholeMachineRootDiscovery;
// Stands for an unknown size as well as being the numeric limit, so it is not printed as a byte
// count.
constexpr int64_t kLargest = std::numeric_limits<int64_t>::max();
// Matched against the end of notes byte for byte, so a change of wording here stops the merge from
// finding them. The leading space belongs to the suffix; cutting it off leaves just the drive
// name.
constexpr const char* kPermissionSuffix = " had no permission of its own, so Ovelmere asked for it. It will keep working after a restart.";
// Shared by the note rewrite, which appends it, and the merge, which looks for it. Both must use
// the same text.
constexpr const char* kReadableSuffix = " could be read when the scan began.";

std::string count(int64_t value)
{
    return wholeMachineCountText(value);
}

std::string sizeText(int64_t bytes)
{
    // Negative values are treated like the ceiling value, as a size that is not known.
    if (bytes == kLargest || bytes < 0)
        return "size unavailable";
    return fileByteCountText(bytes);
}

// Puts the count before the matching noun. Only 1 takes the singular, so 0 gives "0 folders".
std::string things(int64_t value, const char* one, const char* many)
{
    return count(value) + " " + (value == 1 ? one : many);
}

// Applies to walked drives alone: a drive that was never walked returns false here and is reported
// by unwalkedDrive instead.
bool isNotFinished(const Root& root)
{
    return root.walked && (root.cancelled || root.becameUnreachableDuringWalk || root.checkpointIncompleteReason);
}

// Damaged files count against this too, so a drive with one damaged file and no cloud placeholders
// is not described as entirely local.
bool isAllLocal(const Root& root)
{
    return root.placeholderCount == 0 && root.unknownAllocationCount == 0 && root.damagedOrNeverUploadedCount == 0;
}

bool endsWith(const std::string& text, const std::string& suffix)
{
    // The length check must come first, since the subtraction is unsigned and would wrap around
    // for a text shorter than the suffix.
    return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

bool startsWith(const std::string& text, const std::string& prefix)
{
    // No length check is needed: compare stops at the end of a shorter text, which then comes out
    // unequal.
    return text.compare(0, prefix.size(), prefix) == 0;
}

void lookOnlyHeader(const WholeMachineDiscoveryResult& discovery, std::vector<std::string>& lines)
{
    // One drive marked as stopped by the user is enough. An unset stoppedByUser counts as false,
    // which leads to the neutral heading when the look was cancelled for another reason.
    const bool userStopped = std::any_of(discovery.roots.begin(), discovery.roots.end(),
                                         [](const Root& root) { return root.stoppedByUser.value_or(false); });
    const char* stoppedBody =
        "Everything below is what was counted up to that point, and nothing more. Folders that had not been reached are "
        "not counted: they were not looked at. Nothing was added to your library and nothing was changed, so running "
        "Scan Everything again starts over.";
    if (discovery.cancelled) {
        lines.push_back(userStopped ? "YOU STOPPED THE LOOK BEFORE IT FINISHED" : "THE LOOK STOPPED BEFORE IT FINISHED");
        lines.push_back({});
        appendWrapped(lines, stoppedBody, "");
    } else {
        lines.push_back("THIS WAS A LOOK ONLY");
        lines.push_back({});
        appendWrapped(lines,
                      "Nothing was added to your library, nothing was downloaded from the cloud, and no photo or photo "
                      "library was opened. Every number below came from folder listings and file details alone.",
                      "");
    }
    lines.push_back({});
    lines.push_back({});
}

void overallParagraph(const WholeMachineDiscoveryResult& discovery, std::vector<std::string>& lines)
{
    lines.push_back("WHAT THE SCAN LOOKED THROUGH");
    lines.push_back({});
    const auto& roots = discovery.roots;
    // Counted apart from the number of roots, because chosen drives may have been skipped. The two
    // figures pick the wording of the paragraph below.
    const auto walked = static_cast<int64_t>(std::count_if(roots.begin(), roots.end(), [](const Root& r) { return r.walked; }));
    const auto n = static_cast<int64_t>(roots.size());
    if (roots.empty()) {
        lines.push_back("  No drives were chosen, so there was nothing to look through.");
    } else if (walked == 0) {
        appendWrapped(lines, "None of the drives could be looked through. Each one is named below with the reason.", "  ");
    } else {
        // One chosen and walked drive reads "on the drive you chose", 3 of 3 reads "on all 3 of
        // your drives", and 2 of 3 reads "on 2 of your 3 drives".
        const std::string scope = n == 1 && walked == 1 ? "on the drive you chose"
                                  : n == walked         ? "on all " + count(n) + " of your drives"
                                                        : "on " + count(walked) + " of your " + count(n) + " drives";
        int64_t libraries = 0;
        for (const Root& root : roots)
            libraries = saturatingAdd(libraries, static_cast<int64_t>(root.libraries.size()));
        std::string paragraph =
            "In all: " + things(discovery.total(&Root::directoriesVisited), "folder", "folders") + " and " +
            things(discovery.total(&Root::filesSeen), "file", "files") + " " + scope + ", in " +
            wholeMachineDurationText(discovery.overallElapsedSeconds) + ". It found " +
            things(discovery.total(&Root::mediaCandidates), "photo or video", "photos and videos") + " and " +
            things(libraries, "photo library", "photo libraries") + ".";
        // Names the drives whose walk broke off, so that the totals are read as lower bounds.
        // Drives that were never walked do not appear here, because isNotFinished rejects them.
        std::vector<std::string> unfinished;
        for (const Root& root : roots)
            if (isNotFinished(root))
                unfinished.push_back(root.displayName);
        if (!unfinished.empty())
            paragraph += " Because " + wholeMachineListText(unfinished) + (unfinished.size() == 1 ? " is" : " are") +
                         " not finished, the real numbers are higher.";
        appendWrapped(lines, paragraph, "  ");
    }
    // Stands outside the branches above, so listing errors are reported even when no drive could
    // be walked.
    const int64_t errors = discovery.total(&Root::errorCount);
    if (errors >= 1)
        appendWrapped(lines,
                      things(errors, "folder or file", "folders or files") + " could not be listed and " +
                          (errors == 1 ? "was" : "were") +
                          " passed over. The system's own words for each are in View > Logging.",
                      "  ");
    lines.push_back({});
}

void walkedDrive(const Root& root, const WholeMachineDiscoveryReportInputs& inputs, std::vector<std::string>& lines)
{
    const bool notFinished = isNotFinished(root);
    const bool allLocal = isAllLocal(root);
    // The startup drive is called "computer" in the sentences that follow; other kinds are called
    // "drive".
    const std::string macOrDrive = root.kindLabel == "Boot drive" ? "computer" : "drive";
    lines.push_back("  " + root.displayName + "   (" + wholeMachineDriveKindNoun(root.kindLabel) + ")" +
                    (notFinished ? "   NOT FINISHED" : ""));
    std::string paragraph = "Looked through " + things(root.directoriesVisited, "folder", "folders") + " and " +
                            things(root.filesSeen, "file", "files") + " in " + wholeMachineDurationText(root.elapsedSeconds) +
                            (root.cancelled ? " before the scan stopped." : ".");
    // The sentence is left open so that the branches below can end it. With no photos it just gets
    // a full stop. "All on this drive" is claimed for a finished walk with nothing in the cloud,
    // unknown or damaged; an unfinished local walk gives the bare size; otherwise the size is tied
    // to what is on the drive, because localBytes does not cover the cloud files.
    paragraph += " Found " + things(root.mediaCandidates, "photo or video", "photos and videos");
    if (root.mediaCandidates < 1)
        paragraph += ".";
    else if (!notFinished && allLocal)
        paragraph += ": all on this " + macOrDrive + ", " + sizeText(root.localBytes) + ".";
    else if (allLocal)
        paragraph += ", " + sizeText(root.localBytes) + ".";
    else
        paragraph += ", " + sizeText(root.localBytes) + " on this " + macOrDrive + ".";
    if (notFinished)
        paragraph += " Folders the scan never reached are not counted here.";
    appendWrapped(lines, paragraph, "    ");
    // The sentences inside say "of them", meaning the photos and videos just counted, so they need
    // at least one such file.
    if (!allLocal && root.mediaCandidates >= 1) {
        if (root.placeholderCount > 0)
            appendWrapped(lines,
                          count(root.placeholderCount) + " " + (root.placeholderCount == 1 ? "of them is" : "of them are") +
                              " only in the cloud (" + sizeText(root.placeholderBytes) + ").",
                          "    ");
        if (root.unknownAllocationCount > 0)
            appendWrapped(lines,
                          "For " + count(root.unknownAllocationCount) + " of them, Ovelmere could not tell whether the file is on this " +
                              macOrDrive + " or only in the cloud.",
                          "    ");
    }
    if (root.damagedOrNeverUploadedCount > 0)
        appendWrapped(lines,
                      count(root.damagedOrNeverUploadedCount) + " " +
                          (root.damagedOrNeverUploadedCount == 1 ? "of them holds" : "of them hold") +
                          " no picture at all, here or in the cloud (damaged).",
                      "    ");
    // Skipped for a cancelled walk, which the first sentence already mentions, and when blocked
    // directories are recorded, because those get their own list and advice further down.
    if (!root.cancelled && (root.becameUnreachableDuringWalk || root.checkpointIncompleteReason) && !root.blockedDirectories)
        if (const auto reason = root.unfinishedReason())
            appendWrapped(lines, *reason, "    ");
    const int64_t unreadable = saturatingAdd(root.directoriesUnreadable, root.entriesUnreadable);
    if (unreadable >= 1)
        appendWrapped(lines,
                      things(unreadable, "folder or item", "folders or items") + " would not open and " +
                          (unreadable == 1 ? "was" : "were") +
                          " passed over. The system's own words for each are in View > Logging.",
                      "    ");
    const auto groups = wholeMachineLeftOutGroups(root.exclusions);
    if (!groups.empty()) {
        lines.push_back(std::string("    Left out on purpose") + (notFinished ? ", so far" : "") + ":");
        for (const auto& [label, value] : groups)
            lines.push_back("      " + padRight(label, 42) + " " + padLeft(count(value), 8));
    }
    wholeMachineFoldersNotOpenedLines(root.blockedDirectories, root.kindLabel == "Network", lines);
    // The offer of cloud downloads belongs to a look that adds nothing. The pointer stays null
    // when no offer matches this drive, and the section then falls back on the walk's own counts.
    if (!inputs.addsPhotos) {
        const WholeMachineCloudOfferRoot* offer = nullptr;
        for (const WholeMachineCloudOfferRoot& candidate : inputs.cloudOffers)
            if (candidate.rootPath == root.rootPath)
                offer = &candidate;  // the later entry wins
        wholeMachineCloudOnlyLines(root, offer, lines);
    }
    if (!root.libraries.empty()) {
        lines.push_back(std::string("    Photo libraries found here") + (notFinished ? ", so far" : "") + ":");
        // A copy, because the root is const and the list has to be sorted by path. The stable sort
        // keeps sightings with equal paths in the order they were found.
        std::vector<WholeMachineLibrarySighting> libraries = root.libraries;
        std::stable_sort(libraries.begin(), libraries.end(),
                         [](const auto& a, const auto& b) { return a.path < b.path; });
        for (const WholeMachineLibrarySighting& library : libraries) {
            // The backup test comes first, so a classification containing both words is labelled
            // as a backup copy. A classification with neither word is printed as it stands.
            const std::string label = library.classification.find("BACKUPS") != std::string::npos ? "Lightroom backup copy"
                                      : library.classification.find("UNSUPPORTED") != std::string::npos
                                          ? "iPhoto or Aperture library (cannot be read)"
                                          : library.classification;
            // The two literal spaces keep the path apart from the label even when the label takes
            // up the whole 20 columns.
            lines.push_back("      " + padRight(label, 20) + "  " + library.path);
            if (library.isDatalessSkip)
                appendWrapped(lines, "It is stored in the cloud, so it cannot be read right now.", "        ");
            if (library.reachableOnlyViaSymlink)
                appendWrapped(lines,
                              "It is reached only through a shortcut. The scan does not follow shortcuts, so nothing "
                              "inside it was counted.",
                              "        ");
        }
    } else if (notFinished) {
        // An empty list after a broken-off walk proves nothing, so the wording differs from the
        // plain "none" below.
        appendWrapped(lines,
                      "No photo libraries found so far. This drive was not looked through to the end, so one may be in "
                      "a folder the scan never reached.",
                      "    ");
    } else {
        lines.push_back("    No photo libraries were found here.");
    }
    // These sightings were counted but not kept in the list above. The remark about the unfinished
    // scan keeps the number from being taken as final.
    if (root.librarySightingsDropped > 0)
        appendWrapped(lines,
                      count(root.librarySightingsDropped) + " " + (root.librarySightingsDropped == 1 ? "more was" : "more were") +
                          " found and " + (root.librarySightingsDropped == 1 ? "is" : "are") +
                          " not listed, to keep this report a readable length." +
                          (notFinished ? " The scan of this drive is not finished either." : ""),
                      "      ");
    if (!root.unreadableHomes.empty()) {
        const auto homes = static_cast<int64_t>(root.unreadableHomes.size());
        appendWrapped(lines,
                      things(homes, "other person's home folder", "other people's home folders") +
                          " would not open. That is not a fault: other people's home folders are left out either way.",
                      "    ");
    }
    lines.push_back({});
}

void unwalkedDrive(const Root& root, std::vector<std::string>& lines)
{
    // A cancelled scan may simply not have come to this drive, hence "YET". Otherwise the reason
    // printed below explains why it was left out.
    lines.push_back("  " + root.displayName + "   (" + wholeMachineDriveKindNoun(root.kindLabel) + ")   " +
                    (root.cancelled ? "NOT LOOKED AT YET" : "NOT LOOKED AT"));
    appendWrapped(lines, wholeMachineUnwalkedReasonText(root.notWalkedReason), "    ");
    wholeMachineFoldersNotOpenedLines(root.blockedDirectories, root.kindLabel == "Network", lines);
    lines.push_back({});
}

void allowedSection(const WholeMachineDiscoveryReportInputs& inputs, std::vector<std::string>& lines)
{
    lines.push_back({});
    lines.push_back("WHAT OVELMERE WAS ALLOWED TO READ");
    lines.push_back({});
    // Prepared before anything is printed, because whether notes remain after rewriting decides on
    // the blank line further down.
    const std::vector<std::string> notes = wholeMachineReportNotes(inputs.notes);
    if (inputs.accessLines.empty()) {
        lines.push_back("  No drives were chosen.");
    } else {
        int64_t longest = 0;
        for (const WholeMachineAccessLine& line : inputs.accessLines)
            longest = std::max(longest, wholeMachineTextLength(line.displayName));
        // The name column is at least 22 wide and leaves two spaces after the longest name: a
        // longest name of 12 gives 22, and one of 25 gives 27.
        const int64_t width = longest < 20 ? 22 : longest + 2;
        // The plain wording is preferred; the short status label steps in when no plain text was
        // supplied.
        for (const WholeMachineAccessLine& line : inputs.accessLines)
            lines.push_back("  " + padRight(line.displayName, width) +
                            (line.plainStatus.empty() ? line.statusLabel : line.plainStatus));
    }
    if (!inputs.accessLines.empty() || !notes.empty())
        lines.push_back({});
    // The bullet prefix takes four columns on screen, and the continuation indent is four spaces,
    // so wrapped text lines up under the first word.
    for (const std::string& note : notes)
        appendWrapped(lines, note, "  \u00b7 ", "    ");
    // Anything below 1 reads as not asked, so a negative count is not printed.
    const int64_t prompts = inputs.permissionPrompts;
    const std::string sentence =
        prompts < 1    ? "You were not asked for permission during this scan."
        : prompts == 1 ? "You were asked for permission once. Drives you have allowed will not ask again."
                       : "You were asked for permission " + count(prompts) + " times. Drives you have allowed will not ask again.";
    appendWrapped(lines, sentence, "  \u00b7 ", "    ");
    lines.push_back({});
}

}  // namespace

// Gives the short label. isListable matters just for notGranted, where a drive may be readable
// without a verified grant. The switch has no default, which lets the compiler warn when a new
// status is added; a value outside the enum yields an empty string.
std::string wholeMachineStatusLabel(WholeMachineGrantStatus status, bool isListable)
{
    switch (status) {
    case WholeMachineGrantStatus::alreadyReadable: return "Already granted";
    case WholeMachineGrantStatus::grantedNow: return "Granted";
    case WholeMachineGrantStatus::notGranted: return isListable ? "Drive grant not verified" : "No access";
    case WholeMachineGrantStatus::excludedTimeMachine: return "Excluded (Time Machine)";
    case WholeMachineGrantStatus::unavailable: return "Drive unavailable";
    case WholeMachineGrantStatus::unverifiedSource: return "Saved source unverified";
    case WholeMachineGrantStatus::skippedInSavedScan: return "Skipped in saved scan";
    }
    return {};
}

// Gives the wording for the report itself. It is coarser than the label: both granted states
// become "Allowed", as the reader need not know when the grant was made.
std::string wholeMachinePlainStatus(WholeMachineGrantStatus status, bool isListable)
{
    switch (status) {
    case WholeMachineGrantStatus::alreadyReadable:
    case WholeMachineGrantStatus::grantedNow: return "Allowed";
    case WholeMachineGrantStatus::notGranted:
        return isListable ? "Can be read now, but no permission was saved" : "Not allowed";
    case WholeMachineGrantStatus::excludedTimeMachine: return "Left out (Time Machine backups are never scanned)";
    case WholeMachineGrantStatus::unavailable: return "Not connected";
    case WholeMachineGrantStatus::unverifiedSource: return "Not checked (could not confirm it is the same drive)";
    case WholeMachineGrantStatus::skippedInSavedScan: return "Not checked (left out of this scan)";
    }
    return {};
}

// Describes what was observed instead of the status name. Four statuses have a fixed answer; the
// remaining ones combine two independent facts, whether the drive can be listed now and whether a
// saved permission covers it.
std::string wholeMachineAccessDetail(WholeMachineGrantStatus status, bool isListable,
                                     const std::optional<std::string>& ledgerRoot)
{
    switch (status) {
    case WholeMachineGrantStatus::excludedTimeMachine: return "Backups are never scanned";
    case WholeMachineGrantStatus::unavailable: return "Drive not found at its expected location";
    case WholeMachineGrantStatus::unverifiedSource:
    case WholeMachineGrantStatus::skippedInSavedScan: return "Access not checked";
    default: break;
    }
    std::string line = isListable ? "Readable" : "Not readable";
    // An absent ledger root means that no saved permission applies, which can be true of a drive
    // that is readable at the moment.
    if (!ledgerRoot)
        return line + " \u00b7 no saved permission for this drive";
    std::string name = "the startup disk";
    if (*ledgerRoot != "/") {
        std::string trimmed = *ledgerRoot;
        // Trailing slashes go first, or the last path component would be empty: "/Volumes/Photos/"
        // becomes "/Volumes/Photos" and yields "Photos". A text without any slash is used whole,
        // since npos + 1 wraps to 0.
        while (trimmed.size() > 1 && trimmed.back() == '/')
            trimmed.pop_back();
        name = trimmed.substr(trimmed.find_last_of('/') + 1);
    }
    return line + " \u00b7 permission saved for " + name;
}

// Adds up raw exclusion counts under the labels of the group table. Rows come in the table's
// order, with "Other reasons" last, and groups whose sum is zero are dropped.
std::vector<std::pair<std::string, int64_t>> wholeMachineLeftOutGroups(const std::map<std::string, int64_t>& exclusions)
{
    const auto& groups = wholeMachineExclusionGroups();
    std::vector<std::pair<std::string, int64_t>> rows;
    std::set<std::string> grouped;
    for (const auto& [label, keys] : groups) {
        int64_t sum = 0;
        for (const std::string& key : keys) {
            // The key is marked as known before its count is looked up, so a key in the table
            // cannot turn up again under "Other reasons".
            grouped.insert(key);
            if (const auto found = exclusions.find(key); found != exclusions.end() && found->second > 0)
                sum = saturatingAdd(sum, found->second);
        }
        if (sum >= 1)
            rows.emplace_back(label, sum);
    }
    int64_t other = 0;
    // Collects positive counts for keys the table does not mention, so a new exclusion key still
    // shows in the report before it is given a group.
    for (const auto& [key, value] : exclusions)
        if (!grouped.count(key) && value > 0)
            other = saturatingAdd(other, value);
    if (other >= 1)
        rows.emplace_back("Other reasons", other);
    return rows;
}

// Translates a recorded note into the report's wording. No value means the note is to be left out,
// while an unrecognized note comes back unchanged, so new notes are still shown.
std::optional<std::string> wholeMachineReportNoteRewrite(const std::string& note)
{
    if (note == "Cloud folder access was checked before Go.")
        return std::nullopt;
    static const std::pair<const char*, const char*> folders[] = {
        {"CloudStorage", "Your cloud apps folder (Dropbox, Google Drive, OneDrive and similar)"},
        {"Mobile Documents", "iCloud Drive"},
    };
    for (const auto& [folder, name] : folders) {
        const std::string x = folder;
        // For example, "Mobile Documents was readable when access was checked." becomes "iCloud
        // Drive could be read when the scan began." Ending in the shared suffix is what lets the
        // later merge recognize it.
        if (note == x + " was readable when access was checked.")
            return name + std::string(kReadableSuffix);
        if (note == x + " was not present when access was checked.")
            return name + std::string(" is not set up on this computer.");
        // Matches the beginning alone, so a note that goes on with further detail is still
        // recognized; that detail is dropped.
        if (startsWith(note, x + " could not be read when access was checked."))
            return name + std::string(" could not be read when the scan began. Its files may be missing from this scan.");
    }
    return note;
}

namespace {

// Replaces two or more notes ending in `suffix` by one note, in the place of the first.
std::vector<std::string> mergeNotes(const std::vector<std::string>& notes, const std::string& suffix, bool useNames)
{
    // Holds what stands before the suffix in each matching note. Without useNames the names are
    // not printed, and just their number matters.
    std::vector<std::string> names;
    for (const std::string& note : notes)
        if (endsWith(note, suffix))
            names.push_back(note.substr(0, note.size() - suffix.size()));
    // A single note already reads correctly in the singular, so the list goes back untouched.
    if (names.size() < 2)
        return notes;
    const std::string merged = useNames ? wholeMachineListText(names) +
                                              " had no permission of their own, so Ovelmere asked for it. They will keep "
                                              "working after a restart."
                                        : "Your cloud folders were checked before the scan began and could be read.";
    std::vector<std::string> result;
    // The first match is replaced by the merged note and later matches are dropped. Other notes
    // keep their order.
    bool placed = false;
    for (const std::string& note : notes) {
        if (!endsWith(note, suffix)) {
            result.push_back(note);
        } else if (!placed) {
            result.push_back(merged);
            placed = true;
        }
    }
    return result;
}

}  // namespace

// The merged sentence lists the names taken from the notes, so the suffix passed in must leave
// nothing but a name in front of it.
std::vector<std::string> wholeMachineMergedPermissionNotes(const std::vector<std::string>& notes, const std::string& suffix)
{
    return mergeNotes(notes, suffix, true);
}

// The merged sentence speaks of cloud folders in general and names none, so this fits just notes
// about those folders.
std::vector<std::string> wholeMachineMergedReadableNotes(const std::vector<std::string>& notes, const std::string& suffix)
{
    return mergeNotes(notes, suffix, false);
}

// Produces the notes as printed. Rewriting has to come before merging, since it creates the
// readable suffix that the second merge searches for.
std::vector<std::string> wholeMachineReportNotes(const std::vector<std::string>& notes)
{
    std::vector<std::string> kept;
    for (const std::string& note : notes) {
        const auto rewritten = wholeMachineReportNoteRewrite(note);
        // Compared after rewriting, so two different recorded notes that turn into the same
        // sentence are printed once. Without this, a repeated note would also count twice in the
        // merge and put the same name in the list twice.
        if (rewritten && std::find(kept.begin(), kept.end(), *rewritten) == kept.end())
            kept.push_back(*rewritten);
    }
    kept = wholeMachineMergedPermissionNotes(kept, kPermissionSuffix);
    return wholeMachineMergedReadableNotes(kept, kReadableSuffix);
}

// Lists the folders that would not open, followed by one piece of advice that suits the failures.
// A missing record or a count below 1 adds nothing, so callers can pass the field without checking
// it.
void wholeMachineFoldersNotOpenedLines(const std::optional<ScanWorklistStore::BlockedDirectories>& blocked,
                                       bool isNetworkDrive, std::vector<std::string>& lines)
{
    if (!blocked || blocked->count < 1)
        return;
    // The full number, which may exceed the samples kept. With a count of 5 and 3 samples, three
    // paths are listed, followed by "2 more are not listed here."
    const int64_t total = blocked->count;
    const bool one = total == 1;
    lines.push_back("    " + wholeMachineNumberWord(total) + " " + (one ? "folder" : "folders") + " could not be opened:");
    for (const auto& sample : blocked->samples)
        lines.push_back("      " + sample.path);
    const auto shown = static_cast<int64_t>(blocked->samples.size());
    if (shown < total)
        lines.push_back("      " + count(total - shown) + " " + (total - shown == 1 ? "more is" : "more are") +
                        " not listed here.");
    // The reason is free text, so three wordings of the same "no such file" error are recognized.
    // The bracket and the colon after the 2 keep codes such as 20 or 21 from matching.
    const auto isNotFound = [](const auto& sample) {
        return sample.reason.find("system error 2 (") != std::string::npos ||
               sample.reason.find("(errno 2:") != std::string::npos ||
               sample.reason.find("No such file or directory") != std::string::npos;
    };
    // Points into blocked->samples, which is const here and outlives this vector.
    std::vector<const ScanWorklistStore::BlockedDirectories::Sample*> notFound;
    for (const auto& sample : blocked->samples)
        if (isNotFound(sample))
            notFound.push_back(&sample);
    std::string explanation;
    // One not-found sample is enough to choose this advice. On a network drive the name itself is
    // the likely cause; elsewhere the folder has more likely been moved or deleted.
    if (!notFound.empty() && isNetworkDrive) {
        // Looks for a tilde in the last path component, as in "FOLDER~1". The text says "is" when
        // all not-found samples have one and "may be" otherwise. The list is not empty here, so
        // all_of cannot succeed for lack of samples.
        const bool allStandIns = std::all_of(notFound.begin(), notFound.end(), [](const auto* sample) {
            return sample->path.substr(sample->path.find_last_of('/') + 1).find('~') != std::string::npos;
        });
        explanation = std::string("The network drive ") + (allStandIns ? "is" : "may be") + " showing a stand-in name for " +
                      (one ? "it" : "each") +
                      ". That usually means the folder's real name has a character the drive cannot store, or ends in a "
                      "period or a space. Rename the folder on the drive using letters, numbers, hyphens and "
                      "underscores, then choose Resume Saved Scan.";
    } else if (!notFound.empty()) {
        explanation = std::string(one ? "This folder was" : "These folders were") + " not found where the scan had seen " +
                      (one ? "it" : "them") + ". " + (one ? "It" : "They") +
                      " may have been renamed, moved or deleted since. Choose Resume Saved Scan to look again.";
    } else {
        explanation = std::string("Ovelmere could not open ") + (one ? "it" : "them") + ". Choose Resume Saved Scan to try again.";
    }
    // True when some samples failed for another reason, which the advice above does not explain.
    // When no samples were kept, both sizes are 0 and the sentence is left out.
    if (notFound.size() != blocked->samples.size())
        explanation += " The system's own words for each folder are in View > Logging.";
    appendWrapped(lines, explanation, "      ");
}

// Describes what could be fetched from the cloud for one drive. Where an offer exists, its figures
// replace the walk's raw placeholder counts, because an offer separates new files from those
// already in the library.
void wholeMachineCloudOnlyLines(const WholeMachineRootDiscovery& root, const WholeMachineCloudOfferRoot* offer,
                                std::vector<std::string>& lines)
{
    const int64_t m = offer ? offer->eligibleCount : root.placeholderCount;
    const int64_t b = offer ? offer->eligibleBytes : root.placeholderBytes;
    const int64_t z = offer ? offer->eligibleZeroByteCount : root.zeroBytePlaceholderCount;
    const int64_t l = offer ? offer->alreadyCatalogued : 0;
    // Wider than isNotFinished: a drive that was never walked counts as unfinished here, so that
    // finding nothing is not presented as a result.
    const bool notFinished =
        !root.walked || root.cancelled || root.becameUnreachableDuringWalk || root.checkpointIncompleteReason;
    const int64_t d = root.damagedOrNeverUploadedCount;
    // The section is left out when it would have nothing to tell: a finished walk with no cloud
    // files, none already catalogued and none damaged.
    if (!(root.placeholderCount > 0 || l > 0 || notFinished || d > 0))
        return;
    const std::string indent = "      ";
    lines.push_back(std::string("    Photos that could be downloaded from the cloud") + (notFinished ? ", so far" : "") + ":");
    if (m > 0) {
        lines.push_back(indent + things(m, "file", "files") + ", " +
                        (b == kLargest || b < 0 ? "size unavailable" : "about " + fileByteCountText(b)) + ".");
    } else if (const int64_t t = root.placeholderCount; t > 0) {
        appendWrapped(lines,
                      "None that are new. All " + things(t, "cloud-only file", "cloud-only files") + " here " +
                          (t == 1 ? "is" : "are") + " already in your library.",
                      indent);
    } else if (notFinished) {
        appendWrapped(lines,
                      "None found in the part that was looked through. Because this drive is not finished, that is not "
                      "the same as none on the drive.",
                      indent);
    } else {
        // The walk is finished and found no placeholders, so the section was opened by catalogued
        // or damaged files, which the paragraphs below report.
        appendWrapped(lines, "None. No cloud-only photos were found here.", indent);
    }
    if (l > 0)
        appendWrapped(lines,
                      count(l) + " " + (l == 1 ? "more is" : "more are") +
                          " already in your library (added while on this computer, in the cloud now). Right-click them and "
                          "choose Materialize to bring them back to this computer whenever you want. This scan has nothing "
                          "to do about them.",
                      indent);
    if (offer && offer->countIsApproximate)
        appendWrapped(lines,
                      "Ovelmere could not check every one of these against your library, so these numbers are its best "
                      "estimate.",
                      indent);
    // Files that report no size add nothing to the byte figure, so the reader is told that the
    // figure is too low.
    if (z > 0)
        appendWrapped(lines,
                      count(z) + " " + (z == 1 ? "of those reports" : "of those report") +
                          " no size at all, so the real download is larger than the figure above by however much " +
                          (z == 1 ? "it weighs" : "they weigh") + ". The drive cannot say how much that is.",
                      indent);
    // Damaged files are kept out of the download figure and mentioned on their own, because
    // downloading cannot bring them back.
    if (d == 1)
        appendWrapped(lines,
                      "1 file is counted apart as damaged: it holds no picture at all, here or in the cloud, so it could "
                      "never be downloaded and is not in the figure above.",
                      indent);
    else if (d > 1)
        appendWrapped(lines,
                      count(d) + " files are counted apart as damaged: they hold no picture at all, here or in the cloud, "
                                 "so they could never be downloaded and are not in the figure above.",
                      indent);
}

// Builds the report without changing its inputs. When photos are being added, the look-only header
// is left out, and walkedDrive leaves out the cloud section on the same condition.
std::string wholeMachineDiscoveryReport(const WholeMachineDiscoveryResult& discovery,
                                        const WholeMachineDiscoveryReportInputs& inputs)
{
    std::vector<std::string> lines;
    if (!inputs.addsPhotos)
        lookOnlyHeader(discovery, lines);
    overallParagraph(discovery, lines);
    // Drives appear in the order of the discovery result, and the split on walked gives each one
    // exactly one entry.
    for (const Root& root : discovery.roots) {
        if (root.walked)
            walkedDrive(root, inputs, lines);
        else
            unwalkedDrive(root, lines);
    }
    allowedSection(inputs, lines);
    return joinLines(lines);
}

}  // namespace ovelmere
