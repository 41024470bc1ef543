#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <QString>

#include "app/ovelmerecore/OvelmereCoreRecords.h"

namespace ovelmere {

// The groups of the information columns, in the order of the column editor's Add menu.
enum class BrowseColumnGroup { camera, exposure, image, file, rights };

// The information columns the browse table can show beside its fixed columns, in the order of
// every list built from all of them. The raw value (the stored name) is the case name.
enum class BrowseInfoColumn {
    cameraMake, cameraModel, lens, focalLength, aperture, shutter, iso, dimensions, colorSpace, bitDepth, gps,
    fileSize, kind, created, modified, indexed, filePath, copyright, creator, caption,
};

const std::vector<BrowseColumnGroup>& allBrowseColumnGroups();
const std::vector<BrowseInfoColumn>& allBrowseInfoColumns();
// focalLength, aperture, shutter, iso.
const std::vector<BrowseInfoColumn>& defaultBrowseColumns();

QString browseColumnGroupTitle(BrowseColumnGroup group);
std::string_view browseInfoColumnRawValue(BrowseInfoColumn column);
std::optional<BrowseInfoColumn> browseInfoColumnFromRawValue(std::string_view raw);
QString browseInfoColumnTitle(BrowseInfoColumn column);
BrowseColumnGroup browseInfoColumnGroup(BrowseInfoColumn column);
double browseInfoColumnIdealWidth(BrowseInfoColumn column);

// The stored choice ("browseColumns") read leniently: pieces split at ",", empty ones dropped,
// spaces and tabs trimmed, unknown names and later repeats ignored.
std::vector<BrowseInfoColumn> parseBrowseColumns(std::string_view raw);
std::string serializeBrowseColumns(const std::vector<BrowseInfoColumn>& columns);

// The cell text of a column for a record; none where the cell shows the em dash.
std::optional<QString> browseInfoCellText(BrowseInfoColumn column, const coreapi::ImageRecord& record);
// The text the table sorts the column by; numbers are zero-padded so that text order is
// number order, and absent values ("") sort first.
std::string browseInfoSortKey(BrowseInfoColumn column, const coreapi::ImageRecord& record);

// "yyyy-MM-dd HH:mm:ss" in the current time zone, of seconds since 1970.
QString browseDateText(int64_t seconds);

}  // namespace ovelmere
