/*
 * Holds one unfinished import as a run id, a catalogue binding and a list of items, and turns its
 * state into the lines shown to the user. waitingLines asks waitingLine for the text of each item,
 * then may add one more line for a held processing stage. File names reach the messages through
 * pathText, which repairs bad UTF-8, while a line's path field keeps the original bytes.
 */
#include "app/fileimport/FileImportCarryOn.h"

#include <algorithm>

#include "app/scan/PathImportPass.h"
#include "platform/volumes/MountTable.h"

namespace ovelmere {
namespace {

using State = FileImportCarryOn::State;

std::string lastComponent(const std::string& text)
{
    // Trailing slashes go first, or the last component would be empty: "/media/CARD//" is cut to
    // "/media/CARD" and gives "CARD". Text without a slash comes back whole.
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
        if (const std::optional<std::string> root = item.effectiveVolumeRoot())
            return pathText(lastComponent(*root));
    return lastComponent(pathText(item.path));
}

}  // namespace

std::string pathText(const std::string& bytes)
{
    return repairedUtf8(bytes);
}

std::optional<std::string> FileImportCarryOn::Item::effectiveVolumeRoot() const
{
    if (!pick)
        return std::nullopt;
    // The stored root counts only while the mount lookup maps it to itself. Otherwise the root is
    // looked up afresh from the picked path, and there may be none.
    if (pick->volumeRoot && platform::volumeRootForPath(*pick->volumeRoot) == *pick->volumeRoot)
        return pick->volumeRoot;
    return platform::volumeRootForPath(pick->path);
}

// A job with at least one success still needs processing: a succeededCount of 3 sets
// needsProcessing, 0 leaves it false.
FileImportCarryOn::FileImportCarryOn(const coreapi::CarryOnJob& job, ScanCatalogueBindingValue bound,
                                     std::vector<Item> made)
    : runId(job.runId), binding(std::move(bound)), choiceJSON(job.choiceJson), items(std::move(made)),
      needsProcessing(job.succeededCount != 0)
{
}

FileImportCarryOn::Item* FileImportCarryOn::item(const QUuid& id)
{
    // The pointer leads into the items vector, so it is good only until that vector grows, shrinks
    // or is replaced.
    const auto found = std::find_if(items.begin(), items.end(), [&](const Item& i) { return i.id == id; });
    return found == items.end() ? nullptr : &*found;
}

bool FileImportCarryOn::allItemsDone() const
{
    // An empty list counts as done, since all_of is true for no items.
    return std::all_of(items.begin(), items.end(), [](const Item& i) { return i.state == State::done; });
}

std::optional<FileImportWaitingItem> FileImportCarryOn::waitingLine(const Item& item, int64_t runID)
{
    FileImportWaitingItem line{.runID = runID, .itemID = uuidRecordText(item.id), .path = item.path, .canForget = true};
    const std::string path = pathText(item.path);
    // An item being edited is described by the state it came from, so one edited from failed still
    // reads as stopped. With no such state recorded it reads as missing.
    const State state =
        item.state == State::editing ? item.editingFrom.value_or(State::missing) : item.state;
    const bool onVolume = item.pick && item.pick->volumeIdentity && !item.pick->volumeIdentity->empty();
    const auto flags = [&](bool tryAgain, bool checking, bool person) {
        line.canTryAgain = tryAgain;
        line.isChecking = checking;
        line.needsPerson = person;
    };
    // This tests the item's own state, not the resolved one, and comes first: with userCheck set,
    // an item in editing shows as being checked whatever state it was edited from.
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
        // Try Again is offered only when a pick is recorded; without one the item has to be chosen
        // again or forgotten.
        flags(item.pick.has_value(), false, true);
    } else {
        // States without a text here, such as done, give no line, and waitingLines skips the item.
        return std::nullopt;
    }
    return line;
}

std::vector<FileImportWaitingItem> FileImportCarryOn::waitingLines() const
{
    std::vector<FileImportWaitingItem> lines;
    for (const Item& item : items)
        if (std::optional<FileImportWaitingItem> line = waitingLine(item, runId))
            lines.push_back(std::move(*line));
    // The extra line needs a held stage other than intake and an item id to file it under. The
    // check for an empty list also keeps items.front() below valid.
    if (!heldProcessingStage || *heldProcessingStage == FileImportStage::intake || !processingItemID || items.empty())
        return lines;
    // The photos are named by the first item that was read in.
    std::string subject = "the photos it brought in";
    std::string path = items.front().path;
    bool named = false;
    for (const Item& item : items)
        if (item.state == State::done && !forgottenIDs.contains(item.id)) {
            // If the first item is done but forgotten and the second is done, the second names the
            // photos.
            subject = pathText(item.path);
            path = item.path;
            named = true;
            break;
        }
    // Only a real path takes "the photos from" in front; the fallback subject already begins with
    // "the photos".
    const std::string photos = named ? "the photos from " + subject : subject;
    FileImportWaitingItem line{.runID = runId, .itemID = uuidRecordText(*processingItemID), .path = path, .canTryAgain = true,
                               .needsPerson = true};
    if (*heldProcessingStage == FileImportStage::thumbnail)
        line.message = processingPaused
                           ? "File Import paused the thumbnails for " + subject + ". Choose Try Again to continue."
                           : "File Import could not make the thumbnails for " + subject +
                                 ". Choose Try Again to continue.";
    else
        line.message = processingPaused ? "File Import paused before passing " + photos +
                                              " to Intelligent Culling. Choose Try Again to continue."
                                        : "File Import could not pass " + photos +
                                              " to Intelligent Culling. Choose Try Again to continue.";
    lines.push_back(std::move(line));
    return lines;
}

}  // namespace ovelmere
