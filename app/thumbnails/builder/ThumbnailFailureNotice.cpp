/*
 * Builds the user's notice for a thumbnail build that did not end cleanly. Fixed texts cover stops
 * before or during preparation, while thumbnailNoticeAfterRun picks one notice from a finished
 * run's counts and composes its text from the message helpers. Nothing is kept between calls; the
 * caller holds the previous notice and replaces, clears or leaves it according to the two levels
 * of the returned optional.
 */
#include "app/thumbnails/builder/ThumbnailFailureNotice.h"

#include <algorithm>
#include <vector>

#include "app/operationlog/processingstatus/ProcessingStatusWording.h"
#include "app/thumbnails/prune/ThumbnailCachePrunePolicy.h"

namespace ovelmere {
namespace {

// ThumbnailBuildRunFacts::problem() tests the same limit as a literal 10, so a change here has to
// be made there too, or the notice and the recorded outcome disagree.
constexpr int64_t kWriteStorm = 10;

std::string count(int64_t value) { return ThumbnailCachePrunePolicy::formattedCount(value); }

}  // namespace

ThumbnailFailureNotice ThumbnailFailureNotice::recordLookup(int64_t built)
{
    return {Kind::recordLookup, 0, built,
            "Thumbnails stopped because some imported records could not be read. Run Build Thumbnail Cache to retry. "
            "Culling and face indexing were not started."};
}

ThumbnailFailureNotice ThumbnailFailureNotice::preparationTimedOut(int64_t built)
{
    return {Kind::writerWait, 0, built,
            "Thumbnail preparation timed out. Run Build Thumbnail Cache to retry. Culling and face indexing were not "
            "started."};
}

ThumbnailFailureNotice ThumbnailFailureNotice::writerWaitEnded()
{
    return {Kind::writerWait, 0, 0,
            "Thumbnails stopped waiting for another operation to finish. Run Build Thumbnail Cache to retry. Culling "
            "and face indexing were not started."};
}

std::string ThumbnailFailureNotice::diskFullMessage(int64_t made)
{
    // Zero gets its own sentence, so the text does not say that 0 were made.
    const std::string part = made < 1 ? "None were made. " : count(made) + " were made before it ran out. ";
    return "Thumbnails stopped because the disk is nearly full. " + part +
           "Culling and face indexing were NOT started, because they need those thumbnails. Free some space and "
           "Ovelmere will pick up where it stopped.";
}

std::string ThumbnailFailureNotice::writeStormMessage(int64_t writeFailures, const std::string& suffix)
{
    // The storm text drops the suffix: at 9 failures the set-aside sentence is still appended, at
    // 10 it is not.
    if (writeFailures >= kWriteStorm)
        return count(writeFailures) +
               " thumbnails could not be saved. The thumbnail folder may be full or unwritable. Culling and face "
               "indexing were NOT started, because they need those thumbnails. Free some space and run Build "
               "Thumbnail Cache again.";
    return count(writeFailures) +
           " thumbnail(s) could not be saved. Everything else was built; those photos will be retried on the next "
           "build." + suffix;
}

std::string ThumbnailFailureNotice::filesSetAsideMessage(int64_t unreadable, int64_t onlineOnly, int64_t unreachable)
{
    // The same sentence the processing status gives for these files.
    return ProcessingStatusWording::thumbnailFailureSentence(unreadable, onlineOnly, unreachable);
}

std::optional<std::optional<ThumbnailFailureNotice>> thumbnailNoticeAfterRun(
    bool diskGateTripped, int64_t writeFailures, int64_t built, int64_t made, bool stopped,
    const std::optional<ThumbnailFilesWithoutThumbnail>& files)
{
    using Notice = ThumbnailFailureNotice;
    const auto setAsideSentence = [&]() -> std::string {
        if (!files || files->withoutThumbnailCount() < 1)
            return "";
        const int64_t online = files->count(ThumbnailFileFailure::onlyInICloud);
        const int64_t unreachable = files->notReachedCount();
        // Unreadable is what remains after the other two: 7 files without a thumbnail, 2 online
        // and 1 unreachable give 4.
        return Notice::filesSetAsideMessage(files->withoutThumbnailCount() - online - unreachable, online, unreachable);
    };
    // Tested before the stop, so a full disk is reported even for a stopped run. The larger of
    // built and made is used, so the text does not claim fewer thumbnails than this run built.
    if (diskGateTripped)
        return std::optional(Notice{Notice::Kind::diskFull, writeFailures, built, Notice::diskFullMessage(std::max(built, made))});
    if (writeFailures >= 1) {
        const std::string sentence = stopped ? "" : setAsideSentence();
        const std::string suffix = sentence.empty() ? "" : " " + sentence;
        return std::optional(
            Notice{Notice::Kind::writeStorm, writeFailures, built, Notice::writeStormMessage(writeFailures, suffix)});
    }
    if (stopped)
        return std::nullopt;
    const std::string sentence = setAsideSentence();
    // The outer optional is filled and the inner one empty, which clears the previous notice; the
    // nullopt above leaves it standing.
    if (sentence.empty())
        return std::optional<Notice>();
    return std::optional(Notice{Notice::Kind::filesSetAside, 0, built, sentence});
}

}  // namespace ovelmere
