/*
 * Turns what a walk found into plain report text, built as a list of lines that is joined at the
 * end. The section builders return an empty list when they have nothing to tell and otherwise
 * finish with a blank line, so wholeMachineFindingsDocument can append them one after another
 * without separators of its own. The walk report comes last.
 */
#include "app/wholemachine/sheet/WholeMachineFindingsReport.h"

#include <limits>

#include "app/infrastructure/files/FileByteCount.h"
#include "app/wholemachine/ingest/WholeMachineProgressText.h"
#include "app/wholemachine/report/WholeMachineReportText.h"
#include "app/wholemachine/sheet/WholeMachineSheetTexts.h"

namespace ovelmere {

namespace {

constexpr int kLabelWidth = 31;

// Indent and padding together fill kLabelWidth: 4 spaces plus 27 padded columns make 31, so the
// values of the rows line up. "Can be downloaded now" has 21 characters and gets 6 spaces after
// it.
std::string label(const std::string& text)
{
    return "    " + padRight(text, kLabelWidth - 4);
}

}  // namespace

std::vector<std::string> wholeMachineCloudOnlySectionLines(const std::vector<WholeMachineCloudOfferRoot>& roots)
{
    // One offer is enough to pass this check; after it, each root gets a block, even one with
    // nothing to download, which then shows its zero count and any notes but no size or disk
    // verdict.
    if (!WholeMachineCloudOffer{.roots = roots}.hasCloudOffer())
        return {};
    std::vector<std::string> lines{"PHOTOS THAT ARE ONLY IN THE CLOUD", ""};
    for (const WholeMachineCloudOfferRoot& root : roots) {
        lines.push_back("  " + root.displayName + "   (" + root.rootPath + ")");
        lines.push_back(label("Can be downloaded now") + wholeMachineCountText(root.eligibleCount));
        if (root.eligibleCount > 0) {
            // A negative total or one at the int64_t maximum is not printed as a figure; the row
            // then says that the size is unavailable.
            if (root.eligibleBytes >= 0 && root.eligibleBytes < std::numeric_limits<int64_t>::max())
                lines.push_back(label("About") + fileByteCountText(root.eligibleBytes));
            else
                lines.push_back(label("Download size") + "size unavailable");
            lines.push_back("    " + wholeMachineVerdictSentence(root.disk));
        }
        if (const auto note = root.alreadyCataloguedNote())
            lines.push_back("    " + *note);
        if (root.countIsApproximate)
            lines.push_back("    These could not all be checked against your library one by one, so these numbers are an "
                            "estimate.");
        if (root.eligibleZeroByteCount > 0)
            lines.push_back("    " + wholeMachineCountText(root.eligibleZeroByteCount) +
                            " of those report no size, so the real download is larger than the figure above.");
        if (root.damagedCount > 0)
            lines.push_back("    " + wholeMachineCountText(root.damagedCount) +
                            " more are damaged (they hold no picture at all) and can never be downloaded.");
        lines.push_back("");
    }
    return lines;
}

std::vector<std::string> wholeMachineLibraryChoiceLines(const std::vector<WholeMachineLibraryCandidate>& candidates,
                                                        const std::set<std::string>& selectedPaths)
{
    if (candidates.empty())
        return {};
    std::vector<std::string> lines{"THE PHOTO LIBRARIES YOU CAN CHOOSE"};
    for (const WholeMachineLibraryCandidate& candidate : candidates) {
        // "Not chosen" is exactly 10 characters and "Chosen" is padded to match, so the paths
        // start in the same column. A candidate counts as chosen only when its path string is in
        // the set exactly.
        lines.push_back("  " + padRight(selectedPaths.contains(candidate.path) ? "Chosen" : "Not chosen", 10) + "  " +
                        candidate.path);
        if (candidate.ineligibility)
            lines.push_back("    " + candidate.ineligibility->eligibilityText());
    }
    lines.push_back("");
    return lines;
}

std::string wholeMachineFindingsDocument(const WholeMachineFindingsSections& sections)
{
    std::vector<std::string> lines;
    // wasCancelled only picks the wording here; without isPartial it has no effect.
    if (sections.isPartial) {
        appendWrapped(lines,
                      sections.wasCancelled ? "This report is not complete: the look was stopped before it finished."
                                            : "This report is not complete: some folders or drives could not be looked "
                                              "through.",
                      "");
        lines.push_back("");
    }
    if (!sections.headline.empty()) {
        lines.push_back(sections.headline);
        lines.push_back("");
    }
    // The loop keeps the returned temporary list alive until it ends, so its strings can be moved
    // out instead of copied.
    for (std::string& line : wholeMachineCloudOnlySectionLines(sections.cloudRoots))
        lines.push_back(std::move(line));
    for (std::string& line : wholeMachineLibraryChoiceLines(sections.candidates, sections.selectedPaths))
        lines.push_back(std::move(line));
    // Added as a single element, so line breaks inside the report stay as they are and nothing is
    // wrapped again.
    lines.push_back(sections.discoveryReport);
    return joinLines(lines);
}

}  // namespace ovelmere
