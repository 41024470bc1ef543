/*
 * Edits one selection kept as a set of file paths beside a map from those paths to their records.
 * Each method here that adds or removes a path does the same in the map, so the two keep equal
 * keys. Photos known only by id sit in the off-page set until adoptOffPage meets their record on a
 * page. Clicks, deselect and adoptOffPage leave the epoch alone; clear and replace advance it.
 */
#include "app/gallery/tab/GallerySelectionState.h"

#include <algorithm>

namespace ovelmere {

namespace {

bool inRange(const std::vector<coreapi::ImageRecord>& shown, int index)
{
    return index >= 0 && index < static_cast<int>(shown.size());
}

}  // namespace

void GallerySelectionState::clear()
{
    selection.clear();
    selectionRecords.clear();
    offPageSelectionIDs.clear();
    literalStackMemberIDs.clear();
    selectAllReadFailed = false;
    advanceEpoch();
    selectionAnchorIndex.reset();
    selectionExtentIndex.reset();
}

bool GallerySelectionState::plainClick(const std::vector<coreapi::ImageRecord>& shown, int index)
{
    if (!inRange(shown, index))
        return false;
    const coreapi::ImageRecord& record = shown[static_cast<size_t>(index)];
    selection.clear();
    selectionRecords.clear();
    offPageSelectionIDs.clear();
    literalStackMemberIDs.clear();
    selection.insert(record.filePath);
    selectionRecords[record.filePath] = record;
    selectionAnchorIndex = index;
    selectionExtentIndex = index;
    return true;
}

bool GallerySelectionState::cmdClick(const std::vector<coreapi::ImageRecord>& shown, int index)
{
    if (!inRange(shown, index))
        return false;
    const coreapi::ImageRecord& record = shown[static_cast<size_t>(index)];
    // erase returns how many paths it removed, so one call both tests for the photo and takes it
    // out. Off-page ids stay, unlike after a plain click.
    if (selection.erase(record.filePath) > 0) {
        selectionRecords.erase(record.filePath);
    } else {
        selection.insert(record.filePath);
        selectionRecords[record.filePath] = record;
    }
    selectionAnchorIndex = index;
    selectionExtentIndex = index;
    return true;
}

GallerySelectionState::ShiftOutcome GallerySelectionState::shiftClick(const std::vector<coreapi::ImageRecord>& shown,
                                                                      int index)
{
    if (!inRange(shown, index))
        return ShiftOutcome::ignored;
    // The anchor is a bare row number, so it can point past the end once fewer rows are shown.
    if (!selectionAnchorIndex || !inRange(shown, *selectionAnchorIndex)) {
        plainClick(shown, index);
        return ShiftOutcome::plain;
    }
    const int from = std::min(*selectionAnchorIndex, index);
    const int to = std::max(*selectionAnchorIndex, index);
    // Rows already selected outside the range stay. With the anchor at 7, a shift-click on 3 adds
    // rows 3 to 7; the anchor remains 7, so a further one on 9 adds 7 to 9 and keeps 3 to 6.
    for (int row = from; row <= to; ++row) {
        const coreapi::ImageRecord& record = shown[static_cast<size_t>(row)];
        selection.insert(record.filePath);
        selectionRecords[record.filePath] = record;
    }
    selectionExtentIndex = index;
    return ShiftOutcome::extended;
}

void GallerySelectionState::replace(std::map<std::string, coreapi::ImageRecord> records)
{
    selection.clear();
    // The paths are copied out before the map is moved into its field.
    for (const auto& [path, record] : records)
        selection.insert(path);
    selectionRecords = std::move(records);
    literalStackMemberIDs.clear();
    selectionAnchorIndex.reset();
    selectionExtentIndex.reset();
    advanceEpoch();
}

void GallerySelectionState::deselect(const std::vector<std::string>& paths)
{
    for (const std::string& path : paths) {
        selection.erase(path);
        selectionRecords.erase(path);
    }
}

bool GallerySelectionState::adoptOffPage(const std::vector<coreapi::ImageRecord>& page)
{
    bool adopted = false;
    for (const coreapi::ImageRecord& record : page) {
        // Ids not waiting off the page are passed over; the others change over from id to path.
        if (!offPageSelectionIDs.erase(record.id))
            continue;
        selection.insert(record.filePath);
        selectionRecords[record.filePath] = record;
        adopted = true;
    }
    return adopted;
}

void GallerySelectionState::refreshLiteralStackMemberIDs(GalleryTabState& state,
                                                         const std::vector<coreapi::ImageRecord>& page)
{
    std::set<int64_t> members;
    for (int64_t group : state.expandedSimilarGroupIDs) {
        const auto records = state.expandedSimilarGroupRecords.find(group);
        if (records == state.expandedSimilarGroupRecords.end())
            continue;
        for (const coreapi::ImageRecord& record : records->second) {
            members.insert(record.id);
            if (selection.contains(record.filePath))
                literalStackMemberIDs.insert(record.id);
        }
    }
    // A selected page photo loses its mark when it belongs to no opened stack; unselected photos
    // and ids not on the page keep theirs.
    for (const coreapi::ImageRecord& record : page)
        if (selection.contains(record.filePath) && !members.contains(record.id))
            literalStackMemberIDs.erase(record.id);
    state.expandedSimilarGroupIDs.clear();
    state.expandedSimilarGroupRecords.clear();
    state.expandedSimilarGroupByImageID.clear();
}

}  // namespace ovelmere
