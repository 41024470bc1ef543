/*
 * Turns the counts recorded by a scan into plain text for finding faults, reading the scan's
 * result without changing it. Each drive gets a block of its own; the discovery text puts the
 * access list and totals before those blocks and the batch figures after them. The details text
 * then joins sections that were already built, and a failure note can still be added to finished
 * text under the same heading. No state is kept between calls, and lines print in the order they
 * are pushed, so moving a push moves the text.
 */
#include "app/wholemachine/report/WholeMachineTechnicalText.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

#include "app/infrastructure/files/FileByteCount.h"
#include "app/wholemachine/ingest/WholeMachineProgressText.h"
#include "app/wholemachine/report/WholeMachineReportText.h"
#include "app/wholemachine/walk/WholeMachineExclusionKeys.h"

namespace ovelmere {

namespace {

using Root = WholeMachineRootDiscovery;
// Marks a number too large to be held exactly. sizeText and the batch comparison both test for it,
// so a value that has hit the ceiling is not presented as an exact one.
constexpr int64_t kLargest = std::numeric_limits<int64_t>::max();

// What a startup disk took when this code was measured.
constexpr double kReferenceFoldersPerSecond = 64.2;
constexpr double kReferenceFilesPerSecond = 1136.0;
// These reference figures are only printed. No calculation in this file reads them, so changing
// one alters the wording of the comparison section and nothing else.
constexpr int64_t kReferenceFolders = 18697;
constexpr int64_t kReferenceFiles = 331192;
constexpr double kReferenceSeconds = 291;
constexpr int64_t kReferenceMedia = 79317;

std::string count(int64_t value)
{
    return wholeMachineCountText(value);
}

// Pads on the left to nine characters so the counts in the lists line up at their last digit: 0
// becomes eight spaces and then 0.
std::string column(int64_t value)
{
    return padLeft(count(value), 9);
}

// Two kinds of value mean that no usable size exists: a negative one and the int64_t maximum. Zero
// is neither, so it goes on to fileByteCountText as a real size.
std::string sizeText(int64_t bytes)
{
    return bytes == kLargest || bytes < 0 ? "size unavailable" : fileByteCountText(bytes);
}

std::string rule()
{
    // The line is built by appending a string 64 times because U+2500 takes several bytes in UTF-8
    // and does not fit in one char. The 64 therefore counts characters on screen, not bytes.
    std::string line;
    for (int i = 0; i < 64; ++i)
        line += "\u2500";
    return line;
}

std::string oneDecimal(double value)
{
    // snprintf is given the buffer's size, so an extremely large value is cut to 63 characters and
    // still ends with a terminator.
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.1f", value);
    return buffer;
}

std::string speed(int64_t counted, double seconds)
{
    // Written as a negated comparison so that NaN is caught along with zero and negative times;
    // infinity needs the second test. Each of them gives "0.0" instead of a division.
    if (!(seconds > 0) || !std::isfinite(seconds))
        return "0.0";
    // A negative count is treated as 0. The quotient is tested again because a tiny positive time
    // can still overflow to infinity. With ordinary input, 1200 folders in 125 seconds give "9.6".
    const double quotient = static_cast<double>(std::max<int64_t>(counted, 0)) / seconds;
    return oneDecimal(std::isfinite(quotient) ? quotient : 0);
}

// Any one of these signs makes the drive's numbers lower bounds. walkedLines uses the answer
// twice, for the warning at its top and for the wording of an empty library list, so both places
// stay in agreement.
bool isNotFinished(const Root& root)
{
    return root.cancelled || root.becameUnreachableDuringWalk || root.checkpointIncompleteReason;
}

int64_t exclusionCount(const Root& root, const std::string& key)
{
    // A lookup with find leaves the const map alone and makes an absent key read as 0, which lets
    // walkedLines print a line for a reason that never occurred.
    const auto found = root.exclusions.find(key);
    return found == root.exclusions.end() ? 0 : found->second;
}

void blockedLines(const Root& root, std::vector<std::string>& lines)
{
    // Nothing at all is printed when no record of blocked folders exists. A record that is present
    // prints its heading even if its count is 0.
    if (!root.blockedDirectories)
        return;
    const auto& blocked = *root.blockedDirectories;
    lines.push_back("  FOLDERS THAT COULD NOT BE OPENED: " + count(blocked.count));
    for (const auto& sample : blocked.samples) {
        lines.push_back("    " + sample.path);
        if (!sample.reason.empty())
            lines.push_back("      " + sample.reason);
    }
    // The samples may be fewer than the full count. With a count of 3 and one sample, the line
    // says 2 more; when the samples cover the count, it is omitted.
    const auto shown = static_cast<int64_t>(blocked.samples.size());
    if (shown < blocked.count)
        lines.push_back("    " + count(blocked.count - shown) + " more are kept with the saved scan.");
    lines.push_back("    Resume Saved Scan tries the same paths again on the same drive. A network");
    lines.push_back("    drive that was disconnected and connected again, or Ovelmere being");
    lines.push_back("    restarted, can mean a new scan is needed for that drive.");
    lines.push_back({});
}

// Appends the counts of a drive that was looked through. The caller must have dealt with an
// unwalked drive first, since the zeros printed here would otherwise read as real results.
void walkedLines(const Root& root, std::vector<std::string>& lines)
{
    const bool notFinished = isNotFinished(root);
    if (notFinished) {
        lines.push_back("  NOT FINISHED: " + root.unfinishedReason().value_or("reason not recorded"));
        lines.push_back("  Every number for this drive is a lower bound: folders that were never");
        lines.push_back("  reached are not counted anywhere.");
    }
    lines.push_back("  Folders looked through        : " + count(root.directoriesVisited));
    lines.push_back("  Files seen                    : " + count(root.filesSeen));
    lines.push_back("  Photos and videos             : " + count(root.mediaCandidates));
    lines.push_back("  Time taken                    : " + wholeMachineTechnicalDurationText(root.elapsedSeconds));
    lines.push_back("  Speed                         : " + speed(root.directoriesVisited, root.elapsedSeconds) +
                    " folders a second, " + speed(root.filesSeen, root.elapsedSeconds) + " files a second");
    lines.push_back("  Folders that would not open   : " + count(root.directoriesUnreadable));
    lines.push_back("  Items that would not read     : " + count(root.entriesUnreadable));
    lines.push_back("  Folders remembered so that none is read twice : " + count(root.visitedIdentityCount));
    lines.push_back("    (this is the whole memory cost of the scan's guard against going in circles)");
    lines.push_back({});

    lines.push_back("  EVERY REASON SOMETHING CAN BE LEFT OUT, WITH ITS COUNT");
    lines.push_back("  Every reason is listed every time. A reason that did not apply prints 0;");
    lines.push_back("  a missing line and a zero line mean different things.");
    const auto& keys = wholeMachineExclusionKeys();
    const auto& wording = wholeMachineExclusionWording();
    // Goes through the fixed key list, not the drive's own map, so the set and order of these
    // lines is the same for every drive. Each listed key needs an entry in the wording table,
    // because at() does not supply a default.
    for (const std::string& key : keys)
        lines.push_back("    " + column(exclusionCount(root, key)) + "  " + wording.at(key));
    // Picks up keys that the fixed list does not know, so their counts are still shown, under the
    // raw key. With alpha and zeta recorded, alpha comes first whatever order they were added in.
    for (const auto& [key, value] : root.exclusions)  // std::map: ascending text order
        if (std::find(keys.begin(), keys.end(), key) == keys.end())
            lines.push_back("    " + column(value) + "  " + key + "  (a reason not on the list)");
    lines.push_back({});

    lines.push_back("  ON THIS COMPUTER, OR ONLY IN THE CLOUD: THE FOUR GROUPS");
    // Shares one layout among the four groups. The single space after the padded label keeps it
    // apart from the number even when the label is longer than its 44 columns, as the one for
    // damaged files is.
    const auto group = [&lines](const char* label, int64_t files, int64_t bytes) {
        lines.push_back("    " + padRight(label, 44) + " " + column(files) + "   " + sizeText(bytes));
    };
    group("on this computer or drive", root.localCount, root.localBytes);
    group("only in the cloud", root.placeholderCount, root.placeholderBytes);
    group("damaged (no picture data, here or in the cloud)", root.damagedOrNeverUploadedCount, root.damagedBytes);
    group("size could not be read", root.unknownAllocationCount, root.unknownAllocationBytes);
    lines.push_back("    Of the cloud-only files, " + count(root.datalessFlagCount) +
                    " were marked as cloud-only by the cloud service itself and " +
                    count(root.allocationOnlyPlaceholderCount) +
                    " were recognized only because they take up no room on the disk.");
    lines.push_back({});

    lines.push_back("  CHECK OF THE CLOUD COUNT AGAINST A SECOND METHOD");
    lines.push_back("    the second, fuller test says cloud-only : " + count(root.probeSaysOnlineOnlyCount));
    lines.push_back("    the four groups above say cloud-only    : " + count(root.placeholderCount));
    // Adds up the files that the second test calls cloud-only but that were put in one of the
    // other three groups. It is not the difference between the two totals above. With 2 damaged, 1
    // of unknown size and 4 local, the text reports 7 and then names each part. The sums saturate
    // so that huge counts cannot overflow.
    const int64_t disagreement =
        saturatingAdd(saturatingAdd(root.probeSaysOnlineOnlyInDamagedBucket, root.probeSaysOnlineOnlyInUnknownBucket),
                      root.probeSaysOnlineOnlyInLocalBucket);
    if (disagreement == 0)
        lines.push_back("    The two agree exactly.");
    else
        lines.push_back("    They disagree on " + count(disagreement) + " files: " +
                        count(root.probeSaysOnlineOnlyInDamagedBucket) + " that the groups call damaged, " +
                        count(root.probeSaysOnlineOnlyInUnknownBucket) + " whose size could not be read, " +
                        count(root.probeSaysOnlineOnlyInLocalBucket) +
                        " that the groups call on this computer. This is worth looking into; it is not a rounding "
                        "difference.");
    lines.push_back({});

    lines.push_back("  SHORTCUTS AND BUNDLES");
    lines.push_back("    shortcuts to folders, not followed : " + count(root.symlinkedDirectoriesSkipped));
    lines.push_back("    shortcuts to files, not followed   : " + count(root.symlinkedFilesSkipped));
    lines.push_back("    shortcuts that lead nowhere        : " + count(root.symlinksUnresolvable));
    lines.push_back("    folders reached a second time      : " + count(root.symlinkCyclesDetected));
    if (root.symlinkCyclesDetected == 0) {
        lines.push_back("      (zero means none was met. The guard against going in circles has");
        lines.push_back("       still never had to act in a real scan, so this is not proof that it works.)");
    }
    lines.push_back("    application and library bundles passed over : " + count(root.packagesSkipped));
    lines.push_back({});

    lines.push_back("  PHOTO LIBRARIES FOUND HERE");
    if (root.libraries.empty()) {
        // An empty list proves something only after a complete walk, so a stopped or incomplete
        // one must not claim a real zero.
        lines.push_back(notFinished ? "    None so far. The drive was not looked through to the end, so this is not a real zero."
                                    : "    None. The whole drive was looked through, so this is a real zero.");
    } else {
        // Sorts a copy because the drive's record is const. Paths compare as plain text, so
        // capitals come before small letters, and the stable sort keeps sightings with equal paths
        // in their recorded order.
        std::vector<WholeMachineLibrarySighting> libraries = root.libraries;
        std::stable_sort(libraries.begin(), libraries.end(), [](const auto& a, const auto& b) { return a.path < b.path; });
        for (const WholeMachineLibrarySighting& library : libraries) {
            lines.push_back("    " + padRight(library.kind, 22) + " " + library.classification +
                            (library.isDatalessSkip ? "  (stored in the cloud, not readable right now)" : "") +
                            (library.reachableOnlyViaSymlink
                                 ? "  (reached only through a shortcut, so nothing inside it was counted)"
                                 : ""));
            lines.push_back("      " + library.path + "   (" + std::to_string(library.depthBelowRoot) + " folders down)");
        }
    }
    // Sightings beyond the limit exist only as a number, so this line is the one sign that the
    // list above is incomplete.
    if (root.librarySightingsDropped > 0)
        lines.push_back("    " + count(root.librarySightingsDropped) +
                        " more were found and not listed (the list has a limit so a report cannot grow without bound).");
    lines.push_back({});

    lines.push_back("  PROBLEMS, EXACTLY AS THE SYSTEM REPORTED THEM");
    if (root.errorCount == 0)
        lines.push_back("    None.");
    for (const std::string& sample : root.errorSamples)
        lines.push_back("    " + sample);
    // The recorded total can exceed the kept samples: 30 errors with 20 samples give "and 10 more
    // (only the first 20 are listed)".
    const auto samples = static_cast<int64_t>(root.errorSamples.size());
    if (samples < root.errorCount)
        lines.push_back("    and " + count(root.errorCount - samples) + " more (only the first " + count(samples) +
                        " are listed).");
    if (!root.unreadableHomes.empty()) {
        lines.push_back("    Other people's home folders that would not open (" +
                        count(static_cast<int64_t>(root.unreadableHomes.size())) + "), not an error; they are left out either way:");
        // At most eight names are listed, while the heading above gives the full number. Twelve
        // homes therefore print "(12)" followed by the first eight.
        for (size_t i = 0; i < root.unreadableHomes.size() && i < 8; ++i)
            lines.push_back("      " + root.unreadableHomes[i]);
    }
    lines.push_back({});
}

}  // namespace

std::vector<std::string> wholeMachineTechnicalDriveLines(const WholeMachineRootDiscovery& root)
{
    std::vector<std::string> lines{rule(), root.displayName + "   [" + root.kindLabel + "]   " + root.rootPath, rule()};
    // Blocked folders and notes are written before the walked test, so they also appear for a
    // drive that was not looked through.
    blockedLines(root, lines);
    if (root.technicalNotes)
        for (const std::string& note : *root.technicalNotes)
            lines.push_back("  " + note);
    // The early return keeps count lines out of an unwalked drive's block, where a row of zeros
    // would look like a finding. The drive still shows its heading and the reason.
    if (!root.walked) {
        lines.push_back("  Not looked through: " + root.notWalkedReason.value_or("reason not recorded"));
        lines.push_back("  No counts are shown for this drive because none were taken.");
        lines.push_back({});
        return lines;
    }
    walkedLines(root, lines);
    return lines;
}

// Builds the whole discovery text in one pass over ready results. With addsPhotos set, the batch
// section leaves out the received count and the comparison that depends on it.
std::string wholeMachineDiscoveryTechnicalText(const WholeMachineDiscoveryResult& discovery,
                                               const std::vector<WholeMachineAccessLine>& accessLines, bool addsPhotos)
{
    std::vector<std::string> lines;
    if (!accessLines.empty()) {
        lines.push_back("WHAT OVELMERE WAS ALLOWED TO READ, IN DETAIL");
        lines.push_back({});
        for (const WholeMachineAccessLine& line : accessLines)
            lines.push_back("  " + padRight(line.displayName, 28) + "  " + padRight(line.statusLabel, 26) + "  " + line.detail);
        lines.push_back({});
    }
    int64_t libraries = 0;
    int64_t blocked = 0;
    // These two totals are gathered by hand because neither is a plain number field of the drive.
    // The library total counts the entries kept in each list. The blocked total uses the recorded
    // count, not the number of samples; a missing record adds nothing, and a negative count adds
    // 0.
    for (const Root& root : discovery.roots) {
        libraries = saturatingAdd(libraries, static_cast<int64_t>(root.libraries.size()));
        if (root.blockedDirectories)
            blocked = saturatingAdd(blocked, std::max<int64_t>(root.blockedDirectories->count, 0));
    }
    lines.push_back("THE SCAN OF YOUR FOLDERS, IN DETAIL");
    lines.push_back({});
    lines.push_back("  Folders looked through : " + count(discovery.total(&Root::directoriesVisited)));
    lines.push_back("  Files seen             : " + count(discovery.total(&Root::filesSeen)));
    lines.push_back("  Photos and videos      : " + count(discovery.total(&Root::mediaCandidates)));
    lines.push_back("  Photo libraries        : " + count(libraries));
    lines.push_back("  Time taken             : " + wholeMachineTechnicalDurationText(discovery.overallElapsedSeconds));
    lines.push_back("  Problems               : " + count(discovery.total(&Root::errorCount)));
    lines.push_back("  Folders that could not be opened : " + count(blocked));
    if (discovery.checkpointError)
        lines.push_back("  The scan's saved progress reported: " + *discovery.checkpointError);

    lines.push_back({});
    lines.push_back("HOW THIS COMPARES WITH THE SPEED MEASURED ON A STARTUP DISK");
    lines.push_back("  When this part of Ovelmere was built, a startup disk was read at " +
                    oneDecimal(kReferenceFoldersPerSecond) + " folders a second and " +
                    oneDecimal(kReferenceFilesPerSecond) + " files a second: " + count(kReferenceFolders) +
                    " folders and " + count(kReferenceFiles) + " files in " + wholeMachineTechnicalDurationText(kReferenceSeconds) +
                    ", finding " + count(kReferenceMedia) + " photos and videos.");
    lines.push_back("  That is a number for an internal disk. The speed of external and network drives");
    lines.push_back("  was never measured that way, so an estimate for one is worked out from the");
    lines.push_back("  startup disk's number until a real scan supplies its own. Each drive's own speed");
    lines.push_back("  in this scan is printed under the drive below.");
    lines.push_back({});

    // The loop keeps the returned vector alive until it ends, so its strings can be moved out
    // instead of copied.
    for (const Root& root : discovery.roots)
        for (std::string& line : wholeMachineTechnicalDriveLines(root))
            lines.push_back(std::move(line));

    lines.push_back(rule());
    lines.push_back("HOW THE WORK WAS HANDED ALONG");
    lines.push_back("  The scan hands the photos it finds onward one folder's worth (a batch) at a time.");
    lines.push_back("  Batches sent out      : " + count(discovery.batchesEmitted));
    if (addsPhotos) {
        lines.push_back("  Largest single batch  : " + count(discovery.largestBatchFiles) + " files");
    } else {
        lines.push_back("  Batches received      : " + count(discovery.batchesReceived));
        lines.push_back("  Largest single batch  : " + count(discovery.largestBatchFiles) + " files");
        // This test has to come before the equality test: two counts that both stopped at the
        // maximum compare equal even if the true numbers differ, and the text would then claim
        // that every batch arrived.
        if (discovery.batchesEmitted == kLargest || discovery.batchesReceived == kLargest) {
            lines.push_back("  At least one batch count is larger than can be shown exactly.");
        } else if (discovery.batchesEmitted == discovery.batchesReceived) {
            lines.push_back("  Every batch that was sent was received, then let go. One folder's worth of");
            lines.push_back("  photos is the most that was ever held at once.");
        } else {
            lines.push_back("  These two numbers do not match. That is worth looking into.");
        }
    }
    if (discovery.batchesDropped >= 1)
        lines.push_back("  Batches found after the stop and left for next time : " + count(discovery.batchesDropped));
    lines.push_back({});
    return joinLines(lines);
}

namespace {

// Shared by the details text and appendRunFailureNote, so a note added later stands under exactly
// the same words as one that was there from the start.
constexpr char kFailureNotesHeading[] = "WHAT STOPPED THE RUN, IN THE SYSTEM'S OWN WORDS";

}  // namespace

// The order of the blocks is fixed here and empty sections are skipped with their headings and
// blank lines, so no heading stands alone. When forResults is false, the result is just the
// introduction and, if there is one, the discovery text.
std::string wholeMachineTechnicalDetailsText(const WholeMachineTechnicalDetailsSections& sections)
{
    std::vector<std::string> lines{"Ovelmere: Scan Everything, technical details",
                                   "These lines are for finding a fault. Nothing here is needed to use the report,",
                                   "which is kept beside them in plain words.", ""};
    if (sections.forResults) {
        if (!sections.failureNotes.empty()) {
            lines.push_back(kFailureNotesHeading);
            for (const std::string& note : sections.failureNotes)
                lines.push_back("  " + note);
            lines.push_back("");
        }
        if (!sections.savedReceiptSummary.empty()) {
            lines.push_back(sections.savedReceiptSummary);
            lines.push_back("");
        }
        if (!sections.librariesHeadline.empty()) {
            lines.push_back("THE PHOTO LIBRARIES, IN ONE LINE");
            lines.push_back("  " + sections.librariesHeadline);
            lines.push_back("");
        }
        // ingestReport serves only as the switch for this block and is not printed. Without it,
        // the ingest headline and technical text are left out even when they are filled.
        if (!sections.ingestReport.empty()) {
            if (!sections.ingestHeadline.empty()) {
                lines.push_back("THE REST OF YOUR DRIVES, IN ONE LINE");
                lines.push_back("  " + sections.ingestHeadline);
                lines.push_back("");
            }
            lines.push_back(sections.ingestTechnical);
            lines.push_back("");
        }
    }
    if (!sections.discoveryTechnical.empty())
        lines.push_back(sections.discoveryTechnical);
    return joinLines(lines);
}

void appendRunFailureNote(std::string& technical, const std::string& note, bool firstNote)
{
    if (firstNote) {
        // The double break is tested first, since such text also ends with a single one. Details
        // of "x" gain two breaks, "x\n" gains one and "x\n\n" none, so exactly one empty line
        // precedes the heading. Empty details get none.
        if (!technical.empty())
            technical += technical.ends_with("\n\n") ? "" : technical.ends_with('\n') ? "\n" : "\n\n";
        technical += std::string(kFailureNotesHeading) + "\n";
    } else if (!technical.empty() && !technical.ends_with('\n')) {
        // A later note gets no heading. A break is added only if the text lacks one, so the note
        // does not run on from the previous line.
        technical += '\n';
    }
    technical += "  " + note + "\n";
}

}  // namespace ovelmere
