#pragma once

#include <optional>
#include <string>
#include <vector>

#include <QString>

#include "app/browse/table/BrowseInfoColumn.h"

namespace ovelmere {

// The columns a query's conditions bring into the browse table.
enum class FilterColumnSubject { date, rating, flag, color, match };

// One column of the browse table.
struct BrowseTableColumn {
    enum class Kind { photo, id, fileName, subject, info };
    Kind kind = Kind::id;
    FilterColumnSubject subject = FilterColumnSubject::date;
    BrowseInfoColumn info = BrowseInfoColumn::cameraMake;

    QString title() const;
    // "photo", "id", "fileName", "subject.<name>", "info.<raw value>": the key of its stored width and place.
    QString customizationId() const;
    double idealWidth() const;
    // The narrowest the user may make the column.
    double minimumWidth() const;
    // The widest the column may be made, by the user or by fitting it to its texts; none means no limit.
    std::optional<double> maximumWidth() const;
    bool operator==(const BrowseTableColumn&) const = default;
};

// One key of the table's sort order: a column's sort value and its direction. The order is a
// list of them, the first deciding and each later one breaking the ties of those before it.
struct BrowseSortComparator {
    BrowseTableColumn column;
    bool ascending = true;
    bool operator==(const BrowseSortComparator&) const = default;
};

// `width` held within the column's minimum and maximum.
double browseColumnWidthWithinLimits(const BrowseTableColumn& column, double width);

// The subject a core condition kind brings, if any ("rating" → rating, "date_between" → date,
// "looks_like" → match, …).
std::optional<FilterColumnSubject> filterColumnSubject(const std::string& predicateKind);

// Photo (with thumbnails), ID, File Name, the query's condition columns in the order of its
// conditions (match only while no collection is chosen), the chosen information columns, then
// the date, rating, flag and color columns not listed yet.
std::vector<BrowseTableColumn> browseTableColumns(bool withPhoto, const std::vector<std::string>& conditionKinds,
                                                  bool collectionChosen, const std::vector<BrowseInfoColumn>& info);

// The width of the photo column for the stored thumbnail side.
double browsePhotoColumnWidth(double storedSide);
// The stored side clamped to 32…256; 64 when not a finite number.
double browseThumbnailSide(double storedSide);

}  // namespace ovelmere
