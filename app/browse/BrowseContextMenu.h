#pragma once

#include <cstdint>
#include <set>

class QMenu;
class QWidget;

namespace ovelmere {

class BrowseView;

// The context menu of the browse table for the photos `ids`: stack expansion, copying to a
// folder (never replacing files) with its "JPEG only" toggle, revealing the files, flag, colour
// label and rating submenus, and clearing the selection. Curation items are disabled while a
// backup or restore holds the curation lease. Built anew each time it opens.
QMenu* buildBrowseContextMenu(BrowseView& view, const std::set<int64_t>& ids, QWidget* parent);

}  // namespace ovelmere
