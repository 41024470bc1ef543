/*
 * Carries a table header's column order and widths to and from JSON. Applying sets the widths
 * first and then moves the sections; reading back walks the sections from left to right and merges
 * the result into the JSON kept so far. Both ways identify a column by its customization id and
 * use the header's logical index as the index into the column vector, so the two must agree.
 */
#include "app/browse/table/BrowseColumnLayout.h"

#include <algorithm>

#include <QHeaderView>
#include <QSignalBlocker>

#include "app/scan/common/CheckedConversions.h"

namespace ovelmere {

void applyBrowseColumnLayout(QHeaderView& header, const std::vector<BrowseTableColumn>& columns,
                             const nlohmann::json& layout)
{
    // Keeps listeners of the header from seeing, or saving, a layout that is only half applied.
    const QSignalBlocker blocker(&header);
    const nlohmann::json widths =
        layout.is_object() && layout.contains("widths") ? layout["widths"] : nlohmann::json::object();
    const nlohmann::json order = layout.is_object() && layout.contains("order") ? layout["order"] : nlohmann::json::array();
    for (size_t column = 0; column < columns.size(); ++column) {
        const std::string id = columns[column].customizationId().toStdString();
        const double ideal = columns[column].idealWidth();
        // A stored width no section can have is not used: the column keeps its ideal width.
        std::optional<int32_t> width;
        if (widths.is_object() && widths.contains(id) && widths[id].is_number())
            width = truncatedInt32IfRepresentable(std::max(40.0, widths[id].get<double>()));
        if (width && columns[column].kind != BrowseTableColumn::Kind::photo)
            width = static_cast<int32_t>(browseColumnWidthWithinLimits(columns[column], *width));
        if (!width)
            width = truncatedInt32IfRepresentable(std::max(40.0, ideal));
        header.resizeSection(static_cast<int>(column), width.value_or(40));
    }
    if (!order.is_array())
        return;
    int target = 0;
    for (const nlohmann::json& entry : order) {
        if (!entry.is_string())
            continue;
        for (size_t column = 0; column < columns.size(); ++column)
            if (columns[column].customizationId().toStdString() == entry.get<std::string>()) {
                // Each move shifts other sections, so the visual index is looked up afresh. From A
                // B C, the order [C, A] gives C A B, then leaves A at 1 and B last. An unknown id
                // does not use up a position.
                header.moveSection(header.visualIndex(static_cast<int>(column)), target++);
                break;
            }
    }
}

nlohmann::json browseColumnLayout(const QHeaderView& header, const std::vector<BrowseTableColumn>& columns,
                                  nlohmann::json stored)
{
    if (!stored.is_object())
        stored = nlohmann::json::object();
    nlohmann::json widths =
        stored.contains("widths") && stored["widths"].is_object() ? stored["widths"] : nlohmann::json::object();
    // Built anew from the sections, so unlike the widths it forgets columns that are not shown.
    nlohmann::json order = nlohmann::json::array();
    for (int visual = 0; visual < header.count(); ++visual) {
        const int logical = header.logicalIndex(visual);
        if (logical < 0 || static_cast<size_t>(logical) >= columns.size())
            continue;
        const BrowseTableColumn& column = columns[static_cast<size_t>(logical)];
        const std::string id = column.customizationId().toStdString();
        order.push_back(id);
        if (column.kind != BrowseTableColumn::Kind::photo)  // the photo column's width follows the thumbnails
            widths[id] = header.sectionSize(logical);
    }
    stored["widths"] = widths;
    stored["order"] = order;
    return stored;
}

}  // namespace ovelmere
