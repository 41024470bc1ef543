/*
 * Opens a similar-photo stack by loading its members into m_state and closes it by taking them out
 * again. Both ways finish through showDisplayRecords(), which rebuilds the model from that state,
 * and then centre the stack's tile. Opening is a coroutine with two waits, so it checks again
 * after each whether its work still applies. Closing is synchronous and also moves the selection
 * from the vanishing members to the tile that remains.
 */
#include "app/gallery/tab/PhotosView.h"

#include <algorithm>

#include <QPointer>

#include "app/gallery/common/SimilarGroupingIdentifier.h"
#include "app/gallery/grid/GalleryGridModel.h"
#include "app/gallery/grid/GalleryGridView.h"
#include "app/gallery/tab/GalleryStackExpansion.h"
#include "app/ovelmerecore/OvelmereCoreApi.h"

// Similar-photo stacks opened in place on the page and closed onto their tile.

namespace ovelmere {

// Reads everything from the members, so callers change the state first and call this afterwards.
void PhotosView::showDisplayRecords()
{
    m_model->setRecords(galleryDisplayRecords());
    m_model->setStackCounts(galleryShownStackCounts(m_state, m_similarStackSummaries));
    m_model->setSelection(m_selectionState.selection);
    m_model->setMaterializingPaths(m_materializingPaths);
    loadNearThumbnails();  // tiles that kept their photo keep their load
    updateScreen();
    emit selectionCommandInputsChanged();  // a stack opened or closed
}

// The record is taken by value because a reference could dangle once the coroutine is suspended.
QCoro::Task<void> PhotosView::expandSimilarStack(coreapi::ImageRecord representative)
{
    QPointer self(this);
    const auto summary = m_similarStackSummaries.find(representative.id);
    if (summary == m_similarStackSummaries.end() || summary->second.logicalCount <= 1)
        co_return;
    // Copied out because the summaries may change during the waits below, which would leave the
    // iterator invalid.
    const int64_t group = summary->second.groupId;
    if (isStackExpanded(group))
        co_return;
    std::vector<int64_t> one{representative.id};
    const std::vector<coreapi::SimilarPhotoStackMember> members = co_await coreapi::similarPhotoStackMembersForIds(
        std::move(one), kSimilarGroupingIdentifier, displayFlags().showRawJpegPairsAsOne);
    if (!self)
        co_return;
    std::vector<int64_t> ids;
    std::unordered_map<int64_t, uint32_t> rankByID;
    // Members of other groups are passed over; should an id come twice, emplace keeps its first
    // rank.
    for (const coreapi::SimilarPhotoStackMember& member : members)
        if (member.groupId == group) {
            ids.push_back(member.imageId);
            rankByID.emplace(member.imageId, member.memberRank);
        }
    if (ids.empty())
        co_return;
    std::vector<coreapi::ImageRecord> records = co_await coreapi::getImagesForIds(std::move(ids));
    // During the waits the view may have gone, another call may have opened this stack, or the
    // page may have moved on and dropped the summary.
    if (!self || records.empty() || isStackExpanded(group) || !m_similarStackSummaries.contains(representative.id))
        co_return;
    GalleryStackExpansion::sortInMemberOrder(records, rankByID);
    // The tile's own photo leads its stack wherever its rank puts it.
    const auto own = std::find_if(records.begin(), records.end(),
                                  [&](const coreapi::ImageRecord& record) { return record.id == representative.id; });
    // Moves only the tile's photo and keeps the others in order: 21, 22, 2, 23 becomes 2, 21, 22,
    // 23 when the tile is 2. If the photo was not loaded, the caller's record is put in front
    // instead.
    if (own != records.end())
        std::rotate(records.begin(), own, own + 1);
    else
        records.insert(records.begin(), representative);
    std::vector<int64_t> memberIDs;
    for (const coreapi::ImageRecord& record : records) {
        m_state.expandedSimilarGroupByImageID[record.id] = group;
        memberIDs.push_back(record.id);
    }
    m_state.expandedSimilarGroupIDs.insert(group);
    m_state.expandedSimilarGroupRecords[group] = std::move(records);
    showDisplayRecords();
    emit similarStackOpened(memberIDs);
    // Rows are looked up after the model has its new records, since the positions before that are
    // out of date.
    const auto& shown = m_model->records();
    for (size_t row = 0; row < shown.size(); ++row)
        if (shown[row].id == representative.id)
            m_grid->scrollTo(m_model->index(static_cast<int>(row)), QAbstractItemView::PositionAtCenter);
}

void PhotosView::collapseSimilarStack(int64_t groupId)
{
    // A group that is not open is left alone, with no reload, scroll or signal.
    if (!m_state.expandedSimilarGroupIDs.erase(groupId))
        return;
    const auto found = m_state.expandedSimilarGroupRecords.find(groupId);
    std::vector<coreapi::ImageRecord> members;
    if (found != m_state.expandedSimilarGroupRecords.end()) {
        // Moved out before the erase, which destroys the map's entry; the loop below still needs
        // the members.
        members = std::move(found->second);
        m_state.expandedSimilarGroupRecords.erase(found);
    }
    std::erase_if(m_state.expandedSimilarGroupByImageID, [&](const auto& entry) { return entry.second == groupId; });
    // The tile is the page photo whose summary names this group. There may be none on the page.
    const auto representative = std::find_if(m_pageRecords.begin(), m_pageRecords.end(), [&](const auto& record) {
        const auto summary = m_similarStackSummaries.find(record.id);
        return summary != m_similarStackSummaries.end() && summary->second.groupId == groupId;
    });
    bool hadSelection = false;
    // Hidden members must not stay selected. If 2 leads 21 and 22 and only 21 was selected, 2 is
    // selected in its place; without a tile on the page the members are simply deselected.
    for (const coreapi::ImageRecord& member : members) {
        if (representative != m_pageRecords.end() && member.id == representative->id)
            continue;
        // The erase stands to the left of || so that it runs for each member; the other way round,
        // it would be skipped after the first hit.
        hadSelection = m_selectionState.selection.erase(member.filePath) > 0 || hadSelection;
        m_selectionState.selectionRecords.erase(member.filePath);
        m_selectionState.literalStackMemberIDs.erase(member.id);
    }
    if (hadSelection && representative != m_pageRecords.end()) {
        m_selectionState.selection.insert(representative->filePath);
        m_selectionState.selectionRecords[representative->filePath] = *representative;
    }
    // Both are positions in the display order, which shifts when the members leave it.
    m_selectionState.selectionAnchorIndex.reset();
    m_selectionState.selectionExtentIndex.reset();
    // The closed stack's tile is centred, as an opened one is; the reload alone would go to the top.
    if (representative != m_pageRecords.end())
        m_galleryAnchorPath = representative->filePath;
    else
        m_galleryAnchorPath.reset();
    m_galleryAnchorPlacement = GalleryAnchorPlacement::centered;
    m_appliedAnchorToken = ++m_galleryAnchorToken;  // placed here, not again by the next page load
    ++m_gridReloadToken;
    showDisplayRecords();
    const auto& shown = m_model->records();
    for (size_t row = 0; m_galleryAnchorPath && row < shown.size(); ++row)
        if (shown[row].filePath == *m_galleryAnchorPath)
            m_grid->scrollTo(m_model->index(static_cast<int>(row)), QAbstractItemView::PositionAtCenter);
    // Emitted directly, as showDisplayRecords() has already given the model the new selection.
    emit selectionChanged();
}

}  // namespace ovelmere
