/*
 * Runs the selection rules and the closing of expanded stacks on plain state objects, with no
 * window and no catalogue. page() gives records whose id, row and file number agree, and paths()
 * builds the same path strings, so an expected selection can be written as row numbers. Each test
 * takes one state through a sequence, so the order of the calls matters to the later expectations.
 */
#include "app/gallery/tab/GallerySelectionState.h"

#include <limits>

#include <gtest/gtest.h>

using namespace ovelmere;

namespace {

std::vector<coreapi::ImageRecord> page(int count)
{
    std::vector<coreapi::ImageRecord> records;
    for (int id = 0; id < count; ++id) {
        coreapi::ImageRecord record;
        record.id = id;
        record.filePath = "/p/" + std::to_string(id) + ".jpg";
        records.push_back(record);
    }
    return records;
}

std::set<std::string> paths(std::initializer_list<int> ids)
{
    std::set<std::string> made;
    for (int id : ids)
        made.insert("/p/" + std::to_string(id) + ".jpg");
    return made;
}

}  // namespace

TEST(GallerySelectionState, ClicksFollowTheirKind)
{
    const std::vector<coreapi::ImageRecord> shown = page(10);
    GallerySelectionState state;
    state.offPageSelectionIDs = {40, 41};
    EXPECT_EQ(state.shiftClick(shown, 4), GallerySelectionState::ShiftOutcome::plain) << "no anchor yet";
    EXPECT_EQ(state.selection, paths({4}));
    EXPECT_TRUE(state.offPageSelectionIDs.empty()) << "a plain click leaves only the clicked photo";
    EXPECT_EQ(state.shiftClick(shown, 2), GallerySelectionState::ShiftOutcome::extended);
    EXPECT_EQ(state.shiftClick(shown, 6), GallerySelectionState::ShiftOutcome::extended);
    EXPECT_EQ(state.selection, paths({2, 3, 4, 5, 6})) << "both ranges from the one anchor";
    EXPECT_EQ(state.selectionAnchorIndex, 4);
    EXPECT_EQ(state.selectionExtentIndex, 6);

    const int epoch = state.gallerySelectionEpoch;
    state.plainClick(shown, 1);
    EXPECT_TRUE(state.cmdClick(shown, 1));
    EXPECT_TRUE(state.selection.empty());
    EXPECT_EQ(state.selectionAnchorIndex, 1);
    EXPECT_EQ(state.gallerySelectionEpoch, epoch) << "clicks are no wholesale change";
    // Ten records have rows 0 to 9, so 10 is the first row past the end and -1 lies before the
    // start.
    EXPECT_FALSE(state.plainClick(shown, 10));
    EXPECT_EQ(state.shiftClick(shown, -1), GallerySelectionState::ShiftOutcome::ignored);

    // A range from 3 to 12 would run past the ten records, so an anchor outside the page has to
    // count as no anchor.
    state.selectionAnchorIndex = 12;  // the page changed under the anchor
    EXPECT_EQ(state.shiftClick(shown, 3), GallerySelectionState::ShiftOutcome::plain);
    state.clear();
    EXPECT_EQ(state.gallerySelectionEpoch, epoch + 1);
    EXPECT_FALSE(state.selectionAnchorIndex);

    // Incrementing an int at its maximum is undefined in C++, so the wrap needs something other
    // than a plain ++. Replacing with an empty selection still counts as a change.
    state.gallerySelectionEpoch = std::numeric_limits<int>::max();
    state.replace({});
    EXPECT_EQ(state.gallerySelectionEpoch, std::numeric_limits<int>::min()) << "the epoch wraps";
}

TEST(GallerySelectionState, ClosingStacksRemembersMembersSelectedOnTheirOwn)
{
    const std::vector<coreapi::ImageRecord> shown = page(3);
    GalleryTabState tab;
    // Group 8 is open but has no records here; closing has to clear it as well.
    tab.expandedSimilarGroupIDs = {7, 8};
    tab.expandedSimilarGroupRecords[7] = {page(3)[1], page(3)[2]};
    tab.expandedSimilarGroupByImageID = {{1, 7}, {2, 7}};
    GallerySelectionState state;
    state.selection = paths({0, 2});
    // Photo 0 is on the page and in no open group, so it loses its mark. Photo 2 is selected and
    // maps to group 7, so it gains one. Photo 1 is a member but not selected, and 99 is not on the
    // page and keeps its mark.
    state.literalStackMemberIDs = {0, 99};
    state.refreshLiteralStackMemberIDs(tab, {shown[0]});
    EXPECT_EQ(state.literalStackMemberIDs, (std::set<int64_t>{2, 99}))
        << "a selected member is literal; a selected page photo that was not a member no longer is";
    EXPECT_TRUE(tab.expandedSimilarGroupIDs.empty() && tab.expandedSimilarGroupRecords.empty() &&
                tab.expandedSimilarGroupByImageID.empty());
    EXPECT_EQ(state.selection, paths({0, 2})) << "the selection itself stays";
}
