/*
 * Builds the English sentences of the processing status from counts, outcomes and phases. The
 * functions keep no state: they pick a sentence by a fixed order of checks, so where several facts
 * hold at once the first match decides what the user reads. Counts go through countText(), and the
 * helpers word() and counted() choose between singular and plural. Optional sentences are built
 * with a leading space or left empty, so they can be appended without further checks.
 */
#include "app/operationlog/processingstatus/ProcessingStatusWording.h"

#include <algorithm>

#include <QDateTime>
#include <QLocale>

#include "app/infrastructure/notices/ChosenItemNotices.h"
#include "app/operationlog/records/OperationLogFormatting.h"

namespace ovelmere {

// A negative count is shown as zero.
std::string countText(int64_t count)
{
    return formattedCount(std::max<int64_t>(count, 0));
}

// Only the lower end of the done count is limited: -3 of 10 reads "0 of 10", while 12 of 10 stays
// as it is.
std::string doneOfTotalText(int64_t done, int64_t total)
{
    if (total < 1)
        return "Total not yet available";
    return formattedCount(std::max<int64_t>(done, 0)) + " of " + formattedCount(total);
}

namespace ProcessingStatusWording {
namespace {

// Has no leading space, so callers put one in front.
const char* kLogPointer = "The details are in View > Logging.";

// The singular form only for a count of exactly 1.
std::string word(int64_t count, const char* singular, const char* plural)
{
    return count == 1 ? singular : plural;
}

// The two forms may include a verb, which keeps noun and verb in agreement: 1 with "file has" and
// "files have" gives "1 file has", 3 gives "3 files have".
std::string counted(int64_t count, const char* singular, const char* plural)
{
    return countText(count) + " " + word(count, singular, plural);
}

}  // namespace

// The saved results use these words as their JSON keys, so a changed word makes entries stored
// under the old one unreadable.
std::string stepKey(IdleStep step)
{
    switch (step) {
    case IdleStep::thumbnails: return "thumbnails";
    case IdleStep::culling: return "culling";
    case IdleStep::faces: return "faces";
    case IdleStep::search: return "search";
    case IdleStep::negatives: return "negatives";
    }
    return {};
}

// Values outside 1 to 5 mean there is no waiting text, and idleDetail() then falls back to the
// earlier run.
std::optional<std::string> idleWaitingText(IdleWaiting waiting)
{
    switch (waiting) {
    case 1: return "Still has work to do.";
    case 2: return "Waiting to start. It runs after thumbnails are made.";
    case 3: return "Waiting to start. It runs after Intelligent Culling.";
    case 4: return "Waiting to start. It runs after the search index is built.";
    case 5: return "Waiting: Scan Everything has not finished adding photos. Choose File > Scan Everything to continue it.";
    default: return std::nullopt;
    }
}

// The steps read the counts differently: thumbnails use total and done, negatives use found and
// done, and the others build on done, skipped or failed. A caller filling an EarlierRun has to
// follow the reading of its step.
std::string earlierCounts(IdleStep step, const EarlierRun& run)
{
    switch (step) {
    case IdleStep::thumbnails: {
        std::string text = counted(run.total, "file", "files") + " checked, " + counted(run.done, "thumbnail", "thumbnails")
                         + " made.";
        // Each count is limited before adding, so a negative one cannot cancel the other. Skipped
        // 2 and failed 1 give "3 files have no thumbnail."
        const int64_t without = std::max<int64_t>(run.skipped, 0) + std::max<int64_t>(run.failed, 0);
        if (without >= 1)
            text += " " + counted(without, "file has", "files have") + " no thumbnail.";
        return text;
    }
    // Unlike the other steps, culling names its zero counts too, as in "12 analyzed, 0 skipped, 0
    // failed."
    case IdleStep::culling:
        return countText(run.done) + " analyzed, " + countText(run.skipped) + " skipped, " + countText(run.failed)
             + " failed.";
    case IdleStep::faces: {
        std::string text = counted(run.done, "face", "faces") + " added.";
        if (run.failed >= 1)
            text += " " + counted(run.failed, "face", "faces") + " could not be added.";
        return text;
    }
    case IdleStep::search: {
        std::string text = counted(run.done, "photo", "photos") + " added to search.";
        // Continues the sentence before it, so the noun is left out: "1 was left out." or "3 were
        // left out."
        if (run.skipped >= 1)
            text += " " + counted(run.skipped, "was", "were") + " left out.";
        if (run.failed >= 1)
            text += " " + counted(run.failed, "photo", "photos") + " could not be added.";
        return text;
    }
    // Found 1 and done 40 give "1 film negative found in 40 photos."
    case IdleStep::negatives:
        return counted(run.found, "film negative", "film negatives") + " found in " + counted(run.done, "photo", "photos")
             + ".";
    }
    return {};
}

std::string earlierRunLine(IdleStep step, const EarlierRun& run)
{
    switch (run.ending) {
    case EarlierEnding::none: return "No earlier run is recorded.";
    case EarlierEnding::finished: return "Finished " + run.when + ". " + earlierCounts(step, run);
    case EarlierEnding::stopped: return "Stopped before finishing, " + run.when + ". " + earlierCounts(step, run);
    // A run that ended on a problem shows its time but no counts.
    case EarlierEnding::problem: return "Stopped on a problem, " + run.when + ".";
    }
    return {};
}

// A reason for waiting outranks the earlier run, which appears only when there is none.
std::string idleDetail(IdleStep step, IdleWaiting waiting, const EarlierRun& run)
{
    if (auto text = idleWaitingText(waiting))
        return *text;
    return earlierRunLine(step, run);
}

// The progress text arrives already worded and is inserted unchanged; the line break puts the
// thumbnail counts on a second line.
Titled thumbnailActivity(const std::string& progress, int64_t made, int64_t ofAbout, int64_t notSaved)
{
    std::string detail = "Files checked: " + progress + ".\n" + countText(made) + " thumbnails made, of about "
                       + countText(ofAbout) + ".";
    if (notSaved >= 1)
        detail += " " + countText(notSaved) + " could not be saved.";
    return {"Thumbnails", detail};
}

// The problem gets a line of its own and is added both to a waiting text and to an earlier run.
Titled thumbnailIdle(const std::optional<std::string>& lastProblem, IdleWaiting waiting, const EarlierRun& run)
{
    std::string detail = idleDetail(IdleStep::thumbnails, waiting, run);
    if (lastProblem)
        detail += "\nLast problem: " + *lastProblem;
    return {"Thumbnails", detail};
}

Titled thumbnailCacheActivity(const std::string& progress, int64_t made)
{
    return {"Thumbnail cache", progress + "; " + countText(made) + " thumbnails made."};
}

// Works in two stages: the failure stage and message are first reduced to one reason, then the
// reason and the cancelled flag choose the sentence. The count, retry and set-aside texts are
// prepared beforehand because several branches share them.
Titled cullingLastResult(const CullingSummary& summary)
{
    std::string counts = counted(summary.analyzedCount, "photo", "photos") + " analyzed.";
    if (summary.skippedCount >= 1)
        counts += " " + countText(summary.skippedCount) + " had no usable thumbnail and "
                + word(summary.skippedCount, "was", "were") + " skipped.";
    if (summary.failedCount >= 1)
        counts += " " + countText(summary.failedCount) + " could not be analyzed.";
    const std::string retry = summary.willResumeAtNextLaunch ? " Ovelmere will try again the next time it opens." : "";
    enum class Reason { none, save, grouping, read, vision } reason = Reason::none;
    // Without a stage, a failure message alone is treated as a failed save; a stage that matches
    // none of the names below ends there as well.
    if (!summary.failureStage)
        reason = summary.failureMessage ? Reason::save : Reason::none;
    else if (*summary.failureStage == "grouping")
        reason = Reason::grouping;
    else if (*summary.failureStage == "work_set")
        reason = Reason::read;
    else if (*summary.failureStage == "vision_unavailable")
        reason = Reason::vision;
    else
        reason = Reason::save;
    // Used only by the branches for a run without a failure that was not cancelled; the other
    // sentences leave it out.
    std::string setAside;
    if (summary.similarSetAsideCount == 1)
        setAside = " 1 photo could not be compared with others, because it has no usable thumbnail. " + std::string(kLogPointer);
    else if (summary.similarSetAsideCount > 1)
        setAside = " " + countText(summary.similarSetAsideCount)
                 + " photos could not be compared with others, because they have no usable thumbnail. " + kLogPointer;
    std::string detail;
    switch (reason) {
    case Reason::read:
        detail = "Stopped because the catalog could not be read. " + counts + retry + " " + kLogPointer;
        break;
    case Reason::vision:
        detail = "Stopped because Apple's image analysis is not available on this computer right now. " + counts + retry
               + " " + kLogPointer;
        break;
    case Reason::save:
        detail = "Stopped because its results could not be saved to the catalog. " + counts + retry + " " + kLogPointer;
        break;
    // A cancelled grouping leaves out the pointer to the log, while one that did not finish by
    // itself includes it.
    case Reason::grouping:
        detail = summary.wasCancelled
                   ? counts + " It was stopped before grouping similar photos finished." + retry
                   : counts + " Grouping similar photos did not finish." + retry + " " + kLogPointer;
        break;
    // With all three counts at 0 the text says no photos needed analyzing. If 4 were skipped and
    // nothing else happened it reads "Finished. 0 photos analyzed. 4 had no usable thumbnail and
    // were skipped."
    case Reason::none:
        if (summary.wasCancelled)
            detail = "Stopped before finishing. " + counts;
        else if (summary.analyzedCount + summary.skippedCount + summary.failedCount == 0)
            detail = "No photos needed analyzing." + setAside;
        else
            detail = "Finished. " + counts + setAside;
        break;
    }
    return {"Intelligent Culling: last result", detail};
}

// The checks run from the facts that invalidate the most to the plain finish, and each returns. A
// failed save comes first because it makes the added count meaningless, and the up-to-date text
// comes after the cases in which the index or the records could not be fully read.
Titled faceLastResult(const FaceBuildFacts& facts)
{
    const std::string title = "Face recognition index: last result";
    const std::string ready =
        facts.readyCount >= 1 ? " " + counted(facts.readyCount, "face is", "faces are") + " ready for face search." : "";
    // Either flag produces the same warning, which the later results append so that a good outcome
    // does not hide missing records.
    const std::string leftOut = facts.recordsLeftOut || facts.workSetIncomplete
                                  ? " Some face records could not be read from the catalog and were left out, so face "
                                    "search may be missing some faces."
                                  : "";
    if (facts.saveFailed)
        return {title, "The faces from this build could not be saved, so none of them were added. Ovelmere will try "
                       "again the next time the index builds."};
    // The part number selects what could not be read: 0 is the index, 1 the catalog's face
    // records, and any other value both.
    if (facts.workSetUnreadable) {
        if (facts.unreadablePart == 0)
            return {title, "Ovelmere could not read the face recognition index, so no faces were added. This is not the "
                           "same as the index being up to date: the app does not know which faces are in it. It will "
                           "try again the next time the index builds."};
        if (facts.unreadablePart == 1)
            return {title, "Ovelmere could not read the face records in its catalog, so no faces were added. This is not "
                           "the same as the index being up to date: the app does not know which faces still need "
                           "adding. It will try again the next time the index builds."};
        return {title, "Ovelmere could not read the face recognition index or the face records in its catalog, so no "
                       "faces were added. This is not the same as the index being up to date. It will try again the "
                       "next time the index builds."};
    }
    // A stopped run reports what was added so far and leaves out the number of faces ready for
    // search.
    if (facts.wasCancelled) {
        if (facts.embeddedCount < 1)
            return {title, "Stopped before finishing. Nothing new was added." + leftOut};
        return {title, "Stopped before finishing. " + counted(facts.embeddedCount, "face", "faces") + " added so far "
                           + word(facts.embeddedCount, "is", "are")
                           + " saved. The rest are picked up the next time the index builds." + leftOut};
    }
    // Must stand before the up-to-date check, or a run with unread records could be reported as up
    // to date. The left-out sentence is not appended, since this text already says the same.
    if (facts.workSetIncomplete)
        return {title, "Everything Ovelmere could read is already in the index, but some face records could not be "
                       "read from the catalog, so face search may be missing some faces." + ready};
    if (facts.upToDate)
        return {title, "Already up to date." + ready};
    // Faces missed for want of the model are set apart from other failures, because the text
    // promises another try for them.
    if (facts.modelUnavailableCount >= 1) {
        std::string detail = "Not finished. ";
        if (facts.embeddedCount >= 1)
            detail += counted(facts.embeddedCount, "face", "faces") + " added. ";
        detail += "Face recognition could not be used during this build, so "
                + counted(facts.modelUnavailableCount, "face was", "faces were") + " not added. Ovelmere will try "
                + word(facts.modelUnavailableCount, "that face", "them") + " again by itself, usually the next time it opens.";
        // The failed count is taken to include the faces missed for want of the model: 5 failed
        // with 3 of those leaves 2 other faces.
        const int64_t others = facts.failedCount - facts.modelUnavailableCount;
        if (others >= 1)
            detail += " " + counted(others, "other face", "other faces") + " could not be added.";
        return {title, detail + ready + leftOut};
    }
    if (facts.failedCount == 0 && facts.embeddedCount == 0)
        return {title, "Finished. No new faces were found." + ready + leftOut};
    // One sentence is enough when the faces just added are all that are ready, or when no ready
    // count is given. Added 7 and ready 7 give "Finished. 7 faces are ready for face search.";
    // with 90 ready, the code below reports both numbers.
    if (facts.failedCount == 0 && (facts.readyCount == 0 || facts.readyCount == facts.embeddedCount))
        return {title, "Finished. " + counted(facts.embeddedCount, "face is", "faces are") + " ready for face search."
                           + leftOut};
    std::string detail = "Finished. " + counted(facts.embeddedCount, "face", "faces") + " added";
    // The failure part brings its own full stop: 7 added and 2 failed give "Finished. 7 faces
    // added, 2 could not be added."
    detail += facts.failedCount >= 1 ? ", " + countText(facts.failedCount) + " could not be added." : std::string(".");
    return {title, detail + ready + leftOut};
}

Titled searchActivity(const SearchActivityFacts& facts)
{
    std::string detail;
    // The first fact that holds is shown, so pausing outranks waiting for another job, and the
    // progress text appears when none of the others applies.
    if (facts.isCancelling)
        detail = "Pausing after the photos in progress.";
    else if (facts.pausedFor)
        detail = "Waiting for " + *facts.pausedFor + " to finish.";
    else if (facts.finding)
        detail = "Finding photos to add.";
    else if (facts.loadingModel)
        detail = "Getting ready.";
    else
        detail = facts.progress;
    return {"Search index", detail};
}

// Outcome 0 is a finished run, 1 a paused one, and other values read as a failure. searchIdle()
// handles outcome 3 before calling this, so it does not show up as a failure from there.
Titled searchLastResult(int outcome, int64_t added, int64_t leftOut, int64_t failed)
{
    std::string detail;
    if (outcome == 0)
        detail = "Finished. " + counted(added, "photo", "photos") + " added to search.";
    else if (outcome == 1)
        detail = "Paused. " + counted(added, "photo", "photos") + " added to search so far.";
    else
        detail = "The search index could not be brought up to date. " + counted(added, "photo", "photos")
               + " added before it stopped. " + kLogPointer;
    // Pronoun and verb both follow the count: "1 was left out because it has no usable thumbnail."
    // against "2 were left out because they have no usable thumbnail."
    if (leftOut >= 1)
        detail += " " + counted(leftOut, "was", "were") + " left out because " + word(leftOut, "it has", "they have")
                + " no usable thumbnail.";
    if (failed >= 1)
        detail += " " + countText(failed) + " could not be added.";
    return {"Search index: last result", detail};
}

// A problem is reported before waiting, waiting before remaining work, and a result comes last.
// The earlier run is needed only when there is no result to show.
Titled searchIdle(const SearchIdleFacts& facts, const EarlierRun& run)
{
    if (facts.hasProblem) {
        std::string detail;
        // The missing description search is tested first because it has its own remedy for the
        // user; the general sentence at the end covers a problem that matches no known cause.
        if (facts.descriptionSearchUnavailable)
            detail = "Searching by description is not available on this computer right now. To try again, choose File > "
                     "Build Search Index.";
        else if (facts.outcome == 2)
            detail = "The search index could not be brought up to date. " + std::string(kLogPointer);
        else if (facts.outcome == 0 && facts.failed >= 1)
            detail = "The search index is built, but " + counted(facts.failed, "photo", "photos") + " could not be added.";
        else
            detail = "The search index reported a problem.";
        return {"Search index: last problem", detail};
    }
    if (facts.waitingForOtherJobs)
        return {"Search index", "Waiting for other jobs to finish."};
    if (facts.stillHasWork)
        return {"Search index", "The search index still has work to do."};
    // Outcome 3 stands for having no result here, so the saved earlier run takes its place.
    if (facts.outcome == 3)
        return {"Search index", earlierRunLine(IdleStep::search, run)};
    return searchLastResult(facts.outcome, facts.added, facts.leftOut, facts.failed);
}

std::string lightroomPhaseTitle(LightroomPhase phase)
{
    // There is no default case, which lets a compiler warn when a phase is added without a title;
    // the return after the switch covers values outside the enumeration.
    switch (phase) {
    case LightroomPhase::idle: return "Idle";
    case LightroomPhase::preparing: return "Preparing the catalog";
    case LightroomPhase::importingImages: return "Adding photos";
    case LightroomPhase::importingVideos: return "Adding videos";
    case LightroomPhase::importingKeywords: return "Importing keywords";
    case LightroomPhase::importingCollections: return "Importing collections";
    case LightroomPhase::importingSmartCollections: return "Importing smart collections";
    case LightroomPhase::liftingPreviews: return "Reusing Lightroom's previews";
    case LightroomPhase::cataloguingSidecars: return "Adding the JPEG partners of RAW files";
    case LightroomPhase::done: return "Import finished";
    case LightroomPhase::cancelled: return "Stopped";
    case LightroomPhase::failed: return "Stopped on a problem";
    }
    return {};
}

std::string applePhotosPhaseTitle(ApplePhotosPhase phase)
{
    // Both importers share the wording for the three ending phases, so a change to one of those
    // titles belongs in lightroomPhaseTitle() too.
    switch (phase) {
    case ApplePhotosPhase::idle: return "Idle";
    case ApplePhotosPhase::preparing: return "Preparing the library";
    case ApplePhotosPhase::importingAssets: return "Adding photos and videos";
    case ApplePhotosPhase::removingSharedAlbumRecords: return "Checking shared albums";
    case ApplePhotosPhase::liftingThumbnails: return "Reusing Apple Photos thumbnails";
    case ApplePhotosPhase::importingKeywords: return "Importing keywords";
    case ApplePhotosPhase::importingAlbums: return "Importing albums";
    case ApplePhotosPhase::done: return "Import finished";
    case ApplePhotosPhase::cancelled: return "Stopped";
    case ApplePhotosPhase::failed: return "Stopped on a problem";
    }
    return {};
}

// Names the cause directly when there is one and lists them with their counts when there are
// several. The result is empty when no file failed.
std::string thumbnailFailureSentence(int64_t unopenable, int64_t notOnThisComputer, int64_t unreachable)
{
    // Limiting the counts first keeps the total equal to the sum of the causes named below; a -1
    // would otherwise lower the total without being listed.
    unopenable = std::max<int64_t>(unopenable, 0);
    notOnThisComputer = std::max<int64_t>(notOnThisComputer, 0);
    unreachable = std::max<int64_t>(unreachable, 0);
    const int64_t total = unopenable + notOnThisComputer + unreachable;
    if (total < 1)
        return {};
    const std::string head = "A thumbnail could not be made for " + counted(total, "file", "files");
    // Each comparison adds 1 when true. With a single cause the total equals that cause's count,
    // so the total can also choose singular or plural.
    const int causes = (unopenable > 0) + (notOnThisComputer > 0) + (unreachable > 0);
    if (causes == 1) {
        if (unopenable > 0)
            return head + word(total, ", because it", ", because they") + " could not be opened as a picture or video. "
                 + kLogPointer;
        if (notOnThisComputer > 0)
            return head
                 + word(total, ", because its Apple Photos original is", ", because their Apple Photos originals are")
                 + " not on this computer. " + kLogPointer;
        return head + word(total, ", because it is", ", because they are")
             + " not reachable: the file or its drive was not found, or could not be read. " + kLogPointer;
    }
    // At least two causes remain here, so the list has a last part to join with "and". Unopenable
    // 2 and unreachable 1 start "A thumbnail could not be made for 3 files: 2 could not be opened
    // as a picture or video, and 1 is not reachable".
    std::vector<std::string> parts;
    if (unopenable > 0)
        parts.push_back(countText(unopenable) + " could not be opened as a picture or video");
    if (notOnThisComputer > 0)
        parts.push_back(countText(notOnThisComputer) + " "
                        + word(notOnThisComputer, "is an Apple Photos original that is",
                               "are Apple Photos originals that are")
                        + " not on this computer");
    if (unreachable > 0)
        parts.push_back(countText(unreachable) + " " + word(unreachable, "is", "are")
                        + " not reachable (the file or its drive was not found, or could not be read)");
    std::string text = head + ": ";
    // Joins all parts but the last, with a comma before each except the first; the last follows
    // after the loop. Two parts take one pass, three take two.
    for (size_t index = 0; index + 1 < parts.size(); ++index)
        text += (index ? ", " : "") + parts[index];
    return text + ", and " + parts.back() + ". " + kLogPointer;
}

std::string whenText(int64_t endedSecondsSince1970, int64_t nowSecondsSince1970)
{
    // Both times are turned into local time before their years are compared, so the turn of the
    // year follows the user's clock and not UTC.
    const QDateTime ended = QDateTime::fromSecsSinceEpoch(endedSecondsSince1970).toLocalTime();
    const QDateTime now = QDateTime::fromSecsSinceEpoch(nowSecondsSince1970).toLocalTime();
    const QLocale locale;
    // The flag is true when the years differ, not when much time has passed: a run on 31 December
    // seen on 1 January sets it, one from January seen in November does not.
    const QString date = abbreviatedDateText(ended.date(), locale, ended.date().year() != now.date().year());
    return (date + QStringLiteral(", ") + locale.toString(ended.time(), QLocale::ShortFormat)).toStdString();
}

}  // namespace ProcessingStatusWording
}  // namespace ovelmere
