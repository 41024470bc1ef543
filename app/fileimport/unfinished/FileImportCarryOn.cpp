/*
 * Keeps the state of one import job that is being carried on, from judging what a pass did for
 * each chosen item to wording what the user is told. verdict turns a pass's result into an item's
 * State, and waitingLine turns that State into a message with its possible actions. A later stage
 * that is held adds one line of its own, built from the processing fields and the items they refer
 * to. Items and the drives that stage waits for are matched by the string processingRoot gives,
 * and forgottenIDs takes items out of that matching. When forgetting removes the last such drive,
 * the hold is lifted and processing is owed again.
 */
#include "app/fileimport/unfinished/FileImportCarryOn.h"

#include <algorithm>

#include "app/infrastructure/queues/AdmissionDeadline.h"
#include "app/scan/pass/PathImportPass.h"
#include "platform/volumes/MountTable.h"

namespace ovelmere {
namespace {

using State = FileImportCarryOn::State;

// Trailing slashes are ignored, so "/media/ann/CARD/" gives "CARD". The size check keeps back()
// off an empty string; a bare "/" gives an empty name.
std::string lastComponent(const std::string& text)
{
    std::string trimmed = text;
    while (trimmed.size() > 1 && trimmed.back() == '/')
        trimmed.pop_back();
    const size_t slash = trimmed.rfind('/');
    return slash == std::string::npos ? trimmed : trimmed.substr(slash + 1);
}

// A removable volume is named by its mount folder; anything else by the item's own name.
std::string label(const FileImportCarryOn::Item& item)
{
    if (item.pick)
        if (const std::optional<std::string> root = item.removableVolumeRoot())
            return pathText(lastComponent(*root));
    return lastComponent(pathText(item.path));
}

}  // namespace

// Paths are raw bytes that need not be UTF-8. Messages use this repaired text, while the lines
// built below carry the unrepaired path in their `path` field, since the repaired one may no
// longer name the file.
std::string pathText(const std::string& bytes)
{
    return repairedUtf8(bytes);
}

std::optional<std::string> FileImportCarryOn::Item::effectiveVolumeRoot() const
{
    if (!pick)
        return std::nullopt;
    return pick->effectiveVolumeRoot();
}

std::optional<std::string> FileImportCarryOn::Item::removableVolumeRoot() const
{
    if (!pick)
        return std::nullopt;
    // The recorded root counts only while the mount table still gives that same root back for it.
    // Otherwise the root is looked up afresh from the picked path, and there may be none.
    if (pick->volumeRoot && platform::volumeRootForPath(*pick->volumeRoot) == *pick->volumeRoot)
        return pick->volumeRoot;
    return platform::volumeRootForPath(pick->path);
}

// A job that already brought some files in starts with processing owed, so those files are passed
// on even if no further item is read.
FileImportCarryOn::FileImportCarryOn(const coreapi::CarryOnJob& job, ScanCatalogueBindingValue bound,
                                     std::vector<Item> made)
    : runId(job.runId), binding(std::move(bound)), choiceJSON(job.choiceJson), items(std::move(made)),
      needsProcessing(job.succeededCount != 0)
{
}

// The pointer leads into `items`: it must not be kept across a change that adds, removes or moves
// items. An unknown id gives null.
FileImportCarryOn::Item* FileImportCarryOn::item(const QUuid& id)
{
    const auto found = std::find_if(items.begin(), items.end(), [&](const Item& i) { return i.id == id; });
    return found == items.end() ? nullptr : &*found;
}

// True for an empty list as well.
bool FileImportCarryOn::allItemsDone() const
{
    return std::all_of(items.begin(), items.end(), [](const Item& i) { return i.state == State::done; });
}

// Gives no line for a state that needs no word to the user, such as done. Every line made here can
// be forgotten; the flags decide whether it also offers Try Again, shows a check under way or
// counts as needing a person.
std::optional<FileImportWaitingItem> FileImportCarryOn::waitingLine(const Item& item, int64_t runID)
{
    FileImportWaitingItem line{.runID = runID, .itemID = uuidRecordText(item.id), .path = item.path, .canForget = true};
    const std::string path = pathText(item.path);
    // An item being edited keeps the wording of the state it came from: with editingFrom = failed
    // it still reads "stopped at". Without a recorded state it reads as missing.
    const State state =
        item.state == State::editing ? item.editingFrom.value_or(State::missing) : item.state;
    const bool onVolume = item.pick && item.pick->volumeIdentity && !item.pick->volumeIdentity->empty();
    const auto flags = [&](bool tryAgain, bool checking, bool person) {
        line.canTryAgain = tryAgain;
        line.isChecking = checking;
        line.needsPerson = person;
    };
    // Tested on the item's real state and ahead of the others, so a check the user asked for shows
    // as running instead of as plain waiting.
    if (item.userCheck && (item.state == State::checking || item.state == State::editing)) {
        line.message = "File Import is checking " + label(item) + " (" + path + ").";
        flags(true, true, true);
    } else if (state == State::checking || state == State::missing || state == State::editing) {
        line.message = "File Import is waiting for " + label(item) + " (" + path + ").";
        flags(true, false, true);
    } else if (state == State::unverified) {
        const bool file = item.pick && item.pick->kind == FileImportPick::Kind::file;
        line.message = "File Import could not confirm that " + path +
                       (file ? " is still the file you chose, so it did not read the file this time. Choose Try "
                               "Again to check it again, or choose it again with File > Import."
                             : " is still the folder you chose, so it did not read the folder this time. Choose "
                               "Try Again to check it again, or choose it again with File > Import.") +
                       (onVolume ? " If a different card or drive is there now, put back the one you chose, or "
                                   "choose Forget."
                                 : "");
        flags(true, false, true);
    } else if (state == State::failed || state == State::held) {
        line.message = "File Import stopped at " + path + ". Choose Try Again to continue.";
        flags(true, false, true);
    } else if (state == State::deferred) {
        line.message = "File Import is waiting for its turn to read " + path + ".";
        flags(false, false, false);
    } else if (state == State::reselect) {
        line.message = "File Import needs you to choose " + path +
                       (onVolume ? " again. Choose it with File > Import. If a different card or drive is there "
                                   "now, put back the one you chose, or choose Forget."
                                 : " again. Choose it with File > Import.");
        // Without a pick there is nothing to check again, so choosing the item anew is the way on.
        flags(item.pick.has_value(), false, true);
    } else {
        return std::nullopt;
    }
    return line;
}

// The first finished item in list order stands for the job; until one is done, stageActionID does.
QUuid FileImportCarryOn::namedItem() const
{
    const auto done = std::find_if(items.begin(), items.end(), [](const Item& i) { return i.state == State::done; });
    return done != items.end() ? done->id : stageActionID;
}

// The key that ties an item to processingRoots. An item without a known volume root is keyed by
// its own path, so an entry in that set need not be a drive.
std::string FileImportCarryOn::processingRoot(const Item& item)
{
    return item.effectiveVolumeRoot().value_or(item.path);
}

// Drops a root only when forgotten items need it and no remaining item does. With roots A and B,
// where A serves one forgotten item and B a forgotten and a kept one, the result is {B} and true.
// A root that matches no item stays, since nothing shows that it was given up.
std::pair<std::set<std::string>, bool> FileImportCarryOn::prunedProcessingRoots(const std::set<std::string>& roots) const
{
    std::set<std::string> kept;
    bool changed = false;
    for (const std::string& root : roots) {
        bool keptNeeds = false;
        bool forgottenNeeds = false;
        for (const Item& item : items) {
            if (!item.pick || processingRoot(item) != root)
                continue;
            (forgottenIDs.contains(item.id) ? forgottenNeeds : keptNeeds) = true;
        }
        if (!keptNeeds && forgottenNeeds)
            changed = true;
        else
            kept.insert(root);
    }
    return {kept, changed};
}

// Preferred items win outright: if even one is found, the items that merely sit on the awaited
// roots are left out. `excluding` applies to both groups. The pointers lead into `items` and share
// its lifetime.
std::vector<const FileImportCarryOn::Item*> FileImportCarryOn::stageItems(const std::set<QUuid>& excluding,
                                                                           const std::set<QUuid>& preferring) const
{
    std::vector<const Item*> preferred;
    std::vector<const Item*> onRoots;
    for (const Item& item : items) {
        if (excluding.contains(item.id))
            continue;
        if (preferring.contains(item.id))
            preferred.push_back(&item);
        if (item.pick && processingRoots.contains(processingRoot(item)))
            onRoots.push_back(&item);
    }
    return preferred.empty() ? onRoots : preferred;
}

// Matters only while the stage waits for a drive to come back. Call it after forgottenIDs has
// changed, since pruning reads that set.
void FileImportCarryOn::releaseForgottenProcessingRoots()
{
    if (!waitsForProcessingReconnect)
        return;
    auto [kept, changed] = prunedProcessingRoots(processingRoots);
    if (!changed)
        return;
    processingRoots = std::move(kept);
    // No drive is left to wait for, so nothing would ever end the hold from outside.
    if (processingRoots.empty())
        liftProcessingHold();
}

// Clears every trace of the hold together, because waitingLines reads these fields in combination
// and a leftover would word the next hold wrongly. Setting needsProcessing makes the stage owed
// again instead of lost.
void FileImportCarryOn::liftProcessingHold()
{
    heldProcessingStage.reset();
    processingItemID.reset();
    processingPaused = false;
    processingCause.clear();
    waitsForProcessingRelease = false;
    waitsForProcessingReconnect = false;
    processingRoots.clear();
    processingNamedItems.clear();
    processingLabelPath.reset();
    processingLabelText.reset();
    reconnectStamps.clear();
    needsProcessing = true;
}

// Asks the stage to stop and does not wait for it to end. Without a running stage's handle it does
// nothing.
void FileImportCarryOn::stopRunningStage()
{
    if (stageStop)
        stageStop->cancel();
}

// Item lines come first, in list order, followed by at most one line for the held stage.
std::vector<FileImportWaitingItem> FileImportCarryOn::waitingLines() const
{
    std::vector<FileImportWaitingItem> lines;
    for (const Item& item : items)
        if (std::optional<FileImportWaitingItem> line = waitingLine(item, runId))
            lines.push_back(std::move(*line));
    // A held intake stage gets no line of its own here. The check for empty items also protects
    // the items.front() fallback further down.
    if (!heldProcessingStage || *heldProcessingStage == FileImportStage::intake || !processingItemID || items.empty())
        return lines;
    const bool thumbnails = *heldProcessingStage == FileImportStage::thumbnail;

    // The subject: the items the stage is about when it waits for them by name or drive, else
    // the first item read in, else the photos as a whole.
    std::vector<const Item*> subjects;
    std::vector<const Item*> onRoots;
    for (const Item& item : items) {
        if (forgottenIDs.contains(item.id))
            continue;
        // An item may land in both lists. The named ones are used if there are any, so a drive
        // shared with other items does not widen the message.
        if (processingNamedItems.contains(item.id))
            subjects.push_back(&item);
        if (item.pick && processingRoots.contains(processingRoot(item)))
            onRoots.push_back(&item);
    }
    if (subjects.empty())
        subjects = std::move(onRoots);  // none named, or every named item forgotten
    std::string subject = "the photos it brought in";
    std::string path;
    bool plural = true;
    bool named = false;
    // Three subjects read as "<first path> and 2 other chosen items", two as "<first path> and 1
    // other chosen item". A stage that waits for neither a drive nor a labelled path goes to the
    // first finished item instead.
    if ((waitsForProcessingReconnect || processingLabelPath) && !subjects.empty()) {
        subject = pathText(subjects.front()->path);
        path = subjects.front()->path;
        named = true;
        plural = subjects.size() >= 2;
        if (plural) {
            const size_t others = subjects.size() - 1;
            subject += " and " + std::to_string(others) + " other chosen " + (others == 1 ? "item" : "items");
        }
    } else {
        for (const Item& item : items)
            if (item.state == State::done && !forgottenIDs.contains(item.id)) {
                subject = pathText(item.path);
                path = item.path;
                named = true;
                plural = false;
                break;
            }
    }
    // The message then speaks of the photos as a whole, but the line still needs a path: that of
    // the item the stage was recorded under, or the first item's if that one is no longer listed.
    if (!named) {
        const auto processing = std::find_if(items.begin(), items.end(),
                                             [this](const Item& i) { return i.id == *processingItemID; });
        path = (processing != items.end() ? *processing : items.front()).path;
    }
    const std::string photos = named ? "the photos from " + subject : subject;
    FileImportWaitingItem line{.runID = runId, .itemID = uuidRecordText(*processingItemID), .path = path};
    const auto flags = [&line](bool person) {
        line.canTryAgain = person;
        line.needsPerson = person;
    };
    if (waitsForProcessingReconnect) {
        std::optional<std::string> drive;
        // A drive is called by name only when it is the single root awaited and is itself a mount
        // root. An item's own path used as a key fails this test and reads as "the drive that
        // holds ...".
        if (processingRoots.size() == 1 && platform::volumeRootForPath(*processingRoots.begin()) == *processingRoots.begin())
            drive = pathText(lastComponent(*processingRoots.begin()));
        const std::string drives =
            (processingRoots.size() < 2 ? "the drive that holds " : "the drives that hold ") + subject;
        const std::string pronoun = plural ? "their" : "its";
        if (thumbnails)
            line.message = drive ? "File Import is waiting for " + *drive + " before it makes the thumbnails for " +
                                       subject + "."
                                 : "File Import is waiting for " + drives + " before it makes " + pronoun +
                                       " thumbnails.";
        else if (drive)
            line.message = "File Import is waiting for " + *drive + " before it passes " + photos +
                           " to Intelligent Culling.";
        else
            line.message = "File Import is waiting for " + drives + " before it passes " +
                           (named ? pronoun + " photos" : std::string("them")) + " to Intelligent Culling.";
        flags(true);
    } else if (!waitsForProcessingRelease && !advanceRetry && !needsProcessing) {
        if (thumbnails)
            line.message = processingPaused
                               ? "File Import paused the thumbnails for " + subject + ". Choose Try Again to continue."
                               : "File Import could not make the thumbnails for " + subject + ". " +
                                     (processingCause.empty() ? "Choose Try Again to continue." : processingCause);
        else
            line.message = processingPaused ? "File Import paused before passing " + photos +
                                                  " to Intelligent Culling. Choose Try Again to continue."
                                            : "File Import could not pass " + photos +
                                                  " to Intelligent Culling. Choose Try Again to continue.";
        flags(true);
    } else {
        line.message = thumbnails ? "File Import will make the thumbnails for " + subject +
                                        " when other work finishes. It carries on by itself."
                                  : "File Import will pass " + photos +
                                        " to Intelligent Culling when other work finishes. It carries on by itself.";
        flags(false);
    }
    lines.push_back(std::move(line));
    return lines;
}

namespace {

// A lookup sample ("path\nreason") of the pick's path or, for a folder, of a path below it.
bool pickOwnsEntry(const FileImportPick& pick, const std::string& entry)
{
    // The newline closes the path, so a pick of "/a/b" does not claim a sample for "/a/bc".
    if (entry.starts_with(pick.path + '\n'))
        return true;
    // The closing slash keeps "/photos" from owning "/photos2/x.jpg"; a pick that already ends in
    // one, such as "/", does not get a second.
    const std::string prefix = pick.path.ends_with('/') ? pick.path : pick.path + '/';
    return pick.kind == FileImportPick::Kind::directory && entry.starts_with(prefix);
}

// Whether `sample` tells of an entry left out for good (its name is not UTF-8): another try
// reads it no better, so it never holds its item back.
bool leftOutSample(const ImportLookupIssues& issues, const std::string& sample)
{
    return std::any_of(issues.leftOut.begin(), issues.leftOut.end(),
                       [&sample](const std::string& path) { return sample.starts_with(path + '\n'); });
}

}  // namespace

// Decides from a pass's result whether the item is finished. The checks run from the most specific
// cause to plain counting, and the first that applies wins. Whatever cannot be explained by the
// counts ends as failed, so done means that every found file is accounted for.
FileImportCarryOn::State FileImportCarryOn::Item::verdict(const ImportResult& result, const FileImportRootResult& root,
                                                          const FileImportPick& pick,
                                                          const std::set<std::string>& unreadable, bool severalRoots)
{
    using Disposition = FileImportRootResult::Disposition;
    if (root.verificationRefused)
        return State::unverified;
    if (root.disposition == Disposition::unavailable)
        return State::missing;
    if (root.folderSyncRecordOwed)
        return State::failed;
    const FileImportStorageIssues& storage = result.storageIssues;
    const ImportLookupIssues& issues = result.lookupIssues;
    // Entries left out for good do not count against the item: 3 issues with 1 left out leave 2
    // worth another try.
    const int64_t retryable = issues.count - int64_t(issues.leftOut.size());
    // With several roots the issues are shared by all picks, so they must be traced to this one.
    // With a single root any issue is its own.
    if (severalRoots) {
        for (const std::vector<std::string>* paths : {&storage.unconfirmed, &storage.unattempted, &storage.unsent})
            for (const std::string& path : *paths)
                if (pick.covers(path))
                    return State::failed;
        if (root.disposition == Disposition::unfinished && retryable >= 1) {
            int64_t sampled = 0;
            for (const std::string& sample : issues.samples) {
                if (leftOutSample(issues, sample))
                    continue;
                ++sampled;
                if (pickOwnsEntry(pick, sample))
                    return State::failed;
            }
            // An issue without a sample may be this item's.
            if (sampled != retryable)
                return State::failed;
        }
    } else if (retryable != 0 || !storage.empty()) {
        return State::failed;
    }
    const int64_t discovered = root.discovered, verified = root.verified, skipped = root.skipped;
    // Counts that contradict each other prove nothing, so they fail before any arithmetic relies
    // on them.
    if (verified < 0 || skipped < 0 || root.setAsideDirectories < 0 || discovered < verified)
        return State::failed;
    // The pick itself fell under the walker's skip rules.
    if (skipped == 1 && root.disposition == Disposition::deliberatelySkipped && discovered == 0)
        return State::done;
    // With 10 discovered and 7 verified, 3 remain. A finished root needs all 3 to be skipped; an
    // unfinished one with 1 skipped needs exactly 2 unreadable paths, both covered by the pick.
    const int64_t remaining = discovered - verified;
    if (skipped > remaining)
        return State::failed;
    if (root.disposition != Disposition::unfinished)
        return remaining == skipped ? State::done : State::failed;
    // Unfinished: what was found but neither verified nor skipped must be this pick's unreadable files.
    if (unreadable.empty() || remaining - skipped != int64_t(unreadable.size()))
        return State::failed;
    for (const std::string& path : unreadable)
        if (!pick.covers(path))
            return State::failed;
    return State::done;
}

// For a result that may span several picks: only paths this pick covers count. If the result has
// no entry for the pick, its earlier record stays as it was.
void FileImportCarryOn::notePassSkips(const ImportResult& result, const FileImportPick& pick)
{
    const auto root = std::find_if(result.rootResults.begin(), result.rootResults.end(),
                                   [&pick](const FileImportRootResult& r) { return r.itemID == pick.itemID; });
    if (root == result.rootResults.end())
        return;
    bool leftOut = root->setAsideDirectories > 0;
    for (const std::string& path : result.unreadablePaths)
        leftOut = leftOut || pick.covers(path);
    for (const ImportMetadataFailure& failure : result.metadataFailures)
        leftOut = leftOut || pick.covers(failure.path);
    for (const std::string& path : result.lookupIssues.leftOut)
        leftOut = leftOut || pick.covers(path);
    // Tells of the whole pass, not of this pick: one unsaved event or an unconfirmed close of the
    // scan log marks each pick noted from this result as not logged.
    const bool logged = result.unsavedLogEvents.empty() && !result.scanLogCloseUnconfirmed;
    passSkips[pick.itemID] = {leftOut, logged};
}

// Takes the whole result as this one item's, so nothing is filtered by path. It also counts more
// than notePassSkips does, among them online-only files, failed verifications and storage issues.
// The new record replaces the item's earlier one.
void FileImportCarryOn::noteItemPassSkips(const QUuid& itemID, const ImportResult& result)
{
    const bool leftOut = !result.onlineOnlyPaths.empty() || !result.unreadablePaths.empty() ||
                         !result.verificationFailures.empty() || !result.metadataFailures.empty() ||
                         !result.setAsideDirectoryPaths.empty() || result.lookupIssues.count > 0 ||
                         !result.storageIssues.empty();
    const bool logged = result.unsavedLogEvents.empty() && !result.scanLogCloseUnconfirmed;
    passSkips[itemID] = {leftOut, logged};
}

}  // namespace ovelmere
