/*
 * Holds the selection in m_selectionState and sends it outwards from here. Calls that change the
 * selected paths end in applySelection(), which hands the paths to the grid model and then emits
 * selectionChanged(). Clicks arrive as positions in galleryDisplayRecords(), so they count the
 * members of opened stacks as well as the page's own photos. Plain clicks, and Shift clicks that
 * act as plain ones, go on to showSelectionInDetailPanel(), the one place here that fills the
 * detail panel.
 */
#include "app/gallery/tab/PhotosView.h"

#include <algorithm>

#include "app/gallery/commands/GalleryCloudOnlyFlows.h"
#include "app/gallery/grid/GalleryGridModel.h"
#include "app/gallery/panes/GalleryPanelLayout.h"
#include "app/gallery/panes/SelectAllReadFailedStatus.h"

// The selection: plain, Ctrl and Shift clicks, the double click and the rotate buttons, and the
// selection replaced or cleared from outside.

namespace ovelmere {

void PhotosView::deselectPaths(const std::vector<std::string>& paths)
{
    m_selectionState.deselect(paths);
    // The panel is emptied only when its own photo is among the paths; deselecting others leaves
    // it as it is.
    if (m_detailPanelFilePath && std::find(paths.begin(), paths.end(), *m_detailPanelFilePath) != paths.end())
        clearDetailPanel();
    applySelection();
}

void PhotosView::replaceSelection(std::map<std::string, coreapi::ImageRecord> records)
{
    m_selectionState.replace(std::move(records));
    applySelection();
}

void PhotosView::tabDidChange()
{
    clearSelection();
}

void PhotosView::clearSelection()
{
    m_selectionState.clear();
    // The strip is a widget with its own visibility, so clearing the state does not hide it.
    m_selectAllReadFailedStrip->setVisible(false);
    applySelection();
}

void PhotosView::setSelectAllReadFailed(bool failed)
{
    m_selectionState.selectAllReadFailed = failed;
    m_selectAllReadFailedStrip->setVisible(failed);
}

void PhotosView::refreshLiteralStackMemberIDs()
{
    m_selectionState.refreshLiteralStackMemberIDs(m_state, m_pageRecords);
}

void PhotosView::handlePlainClick(int index)
{
    // One list serves both the click and the panel, so the index means the same photo in both. The
    // index is used below only after plainClick() has accepted it.
    const std::vector<coreapi::ImageRecord> records = galleryDisplayRecords();
    if (!m_selectionState.plainClick(records, index))
        return;
    applySelection();
    showSelectionInDetailPanel(records[static_cast<size_t>(index)]);
}

// Changes the selection alone; the detail panel keeps the photo it was showing.
void PhotosView::handleCmdClick(int index)
{
    if (m_selectionState.cmdClick(galleryDisplayRecords(), index))
        applySelection();
}

void PhotosView::handleShiftClick(int index)
{
    const std::vector<coreapi::ImageRecord> records = galleryDisplayRecords();
    // An ignored click changes nothing, a plain one also fills the detail panel, and any other
    // outcome only updates the selection.
    const GallerySelectionState::ShiftOutcome outcome = m_selectionState.shiftClick(records, index);
    if (outcome == GallerySelectionState::ShiftOutcome::ignored)
        return;
    applySelection();
    if (outcome == GallerySelectionState::ShiftOutcome::plain)
        showSelectionInDetailPanel(records[static_cast<size_t>(index)]);
}

void PhotosView::showSelectionInDetailPanel(const coreapi::ImageRecord& record)
{
    // Nothing is recorded or decoded for a collapsed panel; setDetailPanelCollapsed() catches up
    // when it opens.
    if (detailPanelCollapsed())
        return;
    // The panel keeps its width and the window its size; only its content is another photo's.
    const bool another = m_detailPanelFilePath != record.filePath;
    if (another)
        m_panels->keepDetailPanelWidth();
    // Overwritten only after the comparison above, which would otherwise find the same photo every
    // time.
    m_detailPanelFilePath = record.filePath;
    m_detailPanelRecord = record;
    m_panels->setDetailRecord(record);
    refreshDetailPanelMaterializeDownload();
    // Sent for the same photo too, with false, since its record may have changed.
    emit detailPanelRecordChanged(another);
    if (m_hooks.decodeDetailPanelImage)
        m_hooks.decodeDetailPanelImage(record, false);
    if (m_hooks.loadDetailPanelVideoDetails)
        m_hooks.loadDetailPanelVideoDetails(record);
}

void PhotosView::setDetailPanelCollapsed(bool collapsed)
{
    // Comes first because showSelectionInDetailPanel() returns at once while the panel is
    // collapsed.
    m_panels->setDetailPanelCollapsed(collapsed);
    if (collapsed)
        return;
    if (const std::optional<coreapi::ImageRecord> record = selectedRecordForDetailPanel())
        showSelectionInDetailPanel(*record);
}

std::optional<coreapi::ImageRecord> PhotosView::selectedRecordForDetailPanel() const
{
    // With several photos selected the anchor decides, provided it is in range and still selected;
    // otherwise the first selected photo in display order does. With tiles 2, 5 and 7 selected,
    // anchor 5 gives tile 5, while anchor 4 gives tile 2.
    const std::set<std::string>& selected = m_selectionState.selection;
    const std::vector<coreapi::ImageRecord> records = galleryDisplayRecords();
    const auto isSelected = [&selected](const coreapi::ImageRecord& record) {
        return selected.contains(record.filePath);
    };
    if (const std::optional<int> anchor = m_selectionState.selectionAnchorIndex;
        selected.size() > 1 && anchor && *anchor >= 0 && *anchor < static_cast<int>(records.size())
        && isSelected(records[static_cast<size_t>(*anchor)]))
        return records[static_cast<size_t>(*anchor)];
    // Display order rather than the selection's own records: those may be older than the page.
    const auto first = std::find_if(records.begin(), records.end(), isSelected);
    // The selection may lie wholly outside the displayed records; the panel then stays as it was.
    if (first == records.end())
        return std::nullopt;
    return *first;
}

void PhotosView::handleDoubleClick(int index)
{
    const std::vector<coreapi::ImageRecord> records = galleryDisplayRecords();
    if (index < 0 || index >= static_cast<int>(records.size()))
        return;
    // The click selects the photo before it is opened. The record opened comes from the list taken
    // before the click, so a slot that changes the page meanwhile cannot swap it.
    handlePlainClick(index);
    GalleryCloudOnlyFlows::openInDetailPanel(this, records[static_cast<size_t>(index)]);
}

void PhotosView::startRotateTask(int index, bool left)
{
    const std::vector<coreapi::ImageRecord> records = galleryDisplayRecords();
    if (index < 0 || index >= static_cast<int>(records.size()))
        return;
    GalleryCloudOnlyFlows::rotateFromGallery(this, records[static_cast<size_t>(index)], left);
}

int PhotosView::displayIndexOf(const std::string& path) const
{
    const std::vector<coreapi::ImageRecord> records = galleryDisplayRecords();
    for (size_t index = 0; index < records.size(); ++index)
        if (records[index].filePath == path)
            return static_cast<int>(index);
    return -1;
}

void PhotosView::applySelection()
{
    // The model is updated before the signal, so slots find the grid already in step.
    m_model->setSelection(m_selectionState.selection);
    emit selectionChanged();
}

void PhotosView::replaceSelection(std::set<std::string> paths, std::map<std::string, coreapi::ImageRecord> records,
                                  std::set<int64_t> offPageIDs, std::optional<int> anchor, std::optional<int> extent)
{
    // Paths, records, off-page ids, anchor and extent are replaced together, so nothing of the
    // previous selection stays behind in these fields.
    m_selectionState.selection = std::move(paths);
    m_selectionState.selectionRecords = std::move(records);
    m_selectionState.offPageSelectionIDs = std::move(offPageIDs);
    m_selectionState.selectionAnchorIndex = anchor;
    m_selectionState.selectionExtentIndex = extent;
    applySelection();
}

}  // namespace ovelmere
