#pragma once

#include <vector>

#include <nlohmann/json.hpp>

#include "app/browse/table/BrowseTableColumns.h"

class QHeaderView;

namespace ovelmere {

// The user's order and widths of the browse table's columns, kept as
// {"order": [customization ids], "widths": {id: points}}. Widths of columns not shown now
// are kept, so a column that comes back has its width again.

// Applies a layout: widths (the column's ideal width where none is given, never below 40),
// then the order; columns it does not name keep their places after those it does.
void applyBrowseColumnLayout(QHeaderView& header, const std::vector<BrowseTableColumn>& columns,
                             const nlohmann::json& layout);
// The layout the header shows now, merged into the one kept so far.
nlohmann::json browseColumnLayout(const QHeaderView& header, const std::vector<BrowseTableColumn>& columns,
                                  nlohmann::json stored);

}  // namespace ovelmere
