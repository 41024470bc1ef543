/*
 * Turns the counters and flags of one pass into the sentence the user reads. The status text goes
 * by strict precedence: a ready-made notice, then a failure, then a pass that processed photos,
 * then a cancellation, then the missing model, and last the texts for a pass with nothing to
 * check. The coverage detail is a fragment appended to two of those branches, so it starts with a
 * space and carries no full stop.
 */
#include "app/negatives/NegativeDetectionSummary.h"

#include <vector>

#include "app/infrastructure/notices/ChosenItemNotices.h"

namespace ovelmere::negatives {
namespace {

std::string photos(int64_t n) { return n == 1 ? "photo" : "photos"; }

std::string counted(int64_t n) { return formattedCount(n); }

}  // namespace

NegativeDetectionSummary NegativeDetectionSummary::noticeOnly(std::string text)
{
    NegativeDetectionSummary summary;
    summary.notice = std::move(text);
    return summary;
}

std::string NegativeDetectionSummary::vectorCoverageText() const
{
    // Photos without a verdict are not part of this sum: with noVerdictCount 4 and the other three
    // at 0 the text stays empty.
    const int64_t owed = notIndexedCount + waitingReindexCount + unreadableVectorCount;
    if (owed <= 0)
        return {};
    std::vector<std::string> clauses;
    if (notIndexedCount > 0)
        clauses.push_back(counted(notIndexedCount) + (notIndexedCount == 1 ? " isn't" : " aren't") +
                          " in the search index yet");
    if (waitingReindexCount > 0)
        clauses.push_back(counted(waitingReindexCount) + (waitingReindexCount == 1 ? " is" : " are") +
                          " waiting to be re-indexed");
    if (unreadableVectorCount > 0)
        clauses.push_back(counted(unreadableVectorCount) + " couldn't be read from the search index");
    // With 2 not indexed, 1 waiting and 1 without a verdict this gives " 3 photos not checked: 2
    // aren't in the search index yet, 1 is waiting to be re-indexed; 1 has no film-negative
    // verdict yet".
    std::string text = " " + counted(owed) + " " + photos(owed) + " not checked: ";
    for (size_t i = 0; i < clauses.size(); ++i)
        text += (i ? ", " : "") + clauses[i];
    if (noVerdictCount > 0)
        text += "; " + counted(noVerdictCount) + (noVerdictCount == 1 ? " has" : " have") +
                " no film-negative verdict yet";
    return text;
}

// Repeats the conditions statusText has already ruled out when it calls this, so the answer also
// holds for a caller that asks it directly.
bool NegativeDetectionSummary::checkedNothingForWantOfTheModel() const
{
    const bool owed = notIndexedCount + waitingReindexCount + unreadableVectorCount > 0;
    return !notice && !failureMessage && !wasCancelled && completeCount + unreadableCount + failedCount == 0 && owed &&
           missingModel;
}

std::string NegativeDetectionSummary::statusText() const
{
    if (notice)
        return *notice;
    const int64_t processed = completeCount + unreadableCount + failedCount;
    const std::string resume = willResumeAtNextLaunch ? " It will resume at the next launch." : "";
    const std::string logging = " Check View \u25b8 Logging for details.";
    // Counts unreadable and failed photos too, unlike the normal result below: 5 complete, 2
    // unreadable and 1 failed read "after 8 photos" here but "found in 5 photos" there.
    if (failureMessage && processed > 0)
        return "Film-negative detection stopped after " + counted(processed) + " " + photos(processed) + ", " +
               counted(detectedCount) + " found." + resume + logging;
    if (failureMessage)
        return "Film-negative detection stopped because the catalog could not be read or written." + resume + logging;
    const bool owed = notIndexedCount + waitingReindexCount + unreadableVectorCount > 0;
    if (processed > 0) {
        std::string text = "Film negatives: " + counted(detectedCount) + " found in " + counted(completeCount) + " " +
                           photos(completeCount);
        if (unreadableCount > 0)
            text += " \u00b7 " + counted(unreadableCount) + " skipped (no usable thumbnail)";
        if (failedCount > 0)
            text += " \u00b7 " + counted(failedCount) + " failed";
        if (owed)
            text += " \u00b7" + vectorCoverageText();
        // The cancelled clause ends in a full stop, with or without the resume sentence, so the
        // model sentence after it needs only a space; without a cancellation it must bring its own
        // ". ".
        if (wasCancelled)
            text += " \u00b7 cancelled." + resume;
        if (owed && missingModel)
            text += (wasCancelled ? " " : ". ") + *missingModel;
        return text;
    }
    if (wasCancelled)
        return "Film-negative detection cancelled." + resume;
    // Nothing could be checked: what the pass needs is the whole answer.
    if (checkedNothingForWantOfTheModel())
        return *missingModel;
    const std::string base = isSelection ? "Film negatives: none of the selected photos needed checking (videos, and "
                                           "photos already checked, are skipped)."
                                         : "Film negatives: no photos needed checking.";
    return owed ? base + vectorCoverageText() + "." : base;
}

}  // namespace ovelmere::negatives
