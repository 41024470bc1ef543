#pragma once

#include <cstdint>
#include <set>

class QMenu;
class QWidget;

namespace ovelmere {

class BrowseView;

// The context menu of the browse table for the photos `ids`: stack expansion, the copy, ZIP and
// resized-copy commands (never replacing files) with their "JPEG only" toggle, revealing the
// files, culling and film-negative checks, flag, colour label and rating submenus, keyword
// removal, and clearing the selection. Curation items are disabled while a backup or restore
// holds the curation lease; the passes while their guards hold. Built anew each time it opens.
QMenu* buildBrowseContextMenu(BrowseView& view, const std::set<int64_t>& ids, QWidget* parent);

}  // namespace ovelmere
