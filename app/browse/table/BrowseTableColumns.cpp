/*
 * Decides which columns the browse table has, in what order, and how each is titled, keyed and
 * limited in width. browseTableColumns turns the query's condition kinds into subjects through
 * filterColumnSubject and builds the list of BrowseTableColumn values. Each value carries a kind,
 * and its subject or info field matters only when the kind is the matching one. Information
 * columns pass their title, raw name and ideal width on from the BrowseInfoColumn functions.
 */
#include "app/browse/table/BrowseTableColumns.h"

#include <algorithm>
#include <cmath>

namespace ovelmere {

namespace {

const char* subjectName(FilterColumnSubject subject)
{
    switch (subject) {
    case FilterColumnSubject::date: return "date";
    case FilterColumnSubject::rating: return "rating";
    case FilterColumnSubject::flag: return "flag";
    case FilterColumnSubject::color: return "color";
    case FilterColumnSubject::match: return "match";
    }
    return "";
}

}  // namespace

QString BrowseTableColumn::title() const
{
    switch (kind) {
    case Kind::photo: return QStringLiteral("Photo");
    case Kind::id: return QStringLiteral("ID");
    case Kind::fileName: return QStringLiteral("File Name");
    case Kind::info: return browseInfoColumnTitle(info);
    case Kind::subject:
        switch (subject) {
        case FilterColumnSubject::date: return QStringLiteral("Date");
        case FilterColumnSubject::rating: return QStringLiteral("Rating");
        case FilterColumnSubject::flag: return QStringLiteral("Flag");
        case FilterColumnSubject::color: return QStringLiteral("Color");
        case FilterColumnSubject::match: return QStringLiteral("Score");
        }
    }
    return {};
}

// Widths and places are stored under these keys, so changing a string loses touch with what was
// stored under the old one. They are apart from the titles: the column titled "Score" has the key
// "subject.match".
QString BrowseTableColumn::customizationId() const
{
    switch (kind) {
    case Kind::photo: return QStringLiteral("photo");
    case Kind::id: return QStringLiteral("id");
    case Kind::fileName: return QStringLiteral("fileName");
    case Kind::subject: return QStringLiteral("subject.") + QString::fromUtf8(subjectName(subject));
    // data() hands over a bare pointer, which fromUtf8 reads up to a terminating zero, so the raw
    // value has to end in one.
    case Kind::info: return QStringLiteral("info.") + QString::fromUtf8(browseInfoColumnRawValue(info).data());
    }
    return {};
}

double BrowseTableColumn::idealWidth() const
{
    switch (kind) {
    case Kind::photo: return 72;
    case Kind::id: return 60;
    case Kind::fileName: return 250;
    case Kind::info: return browseInfoColumnIdealWidth(info);
    case Kind::subject:
        switch (subject) {
        case FilterColumnSubject::date: return 170;
        case FilterColumnSubject::rating: return 90;
        case FilterColumnSubject::flag: return 110;
        case FilterColumnSubject::color: return 90;
        case FilterColumnSubject::match: return 64;
        }
    }
    return 80;
}

// The photo column has its ideal width as both minimum and maximum, which fixes it at 72 within
// these limits.
double BrowseTableColumn::minimumWidth() const
{
    switch (kind) {
    case Kind::photo: return idealWidth();
    case Kind::id: return 44;
    case Kind::fileName: return 150;
    case Kind::info:
    case Kind::subject: return 60;
    }
    return 60;
}

// A file name column asked for 100 gets 150 and one asked for 500 gets 400, while an information
// column keeps 500 because it has no maximum. The maximum is applied last and would win if the two
// limits ever crossed.
double browseColumnWidthWithinLimits(const BrowseTableColumn& column, double width)
{
    width = std::max(width, column.minimumWidth());
    if (const std::optional<double> widest = column.maximumWidth())
        width = std::min(width, *widest);
    return width;
}

std::optional<double> BrowseTableColumn::maximumWidth() const
{
    switch (kind) {
    case Kind::photo: return idealWidth();
    case Kind::id: return 160;
    case Kind::fileName: return 400;
    case Kind::info:
    case Kind::subject: return std::nullopt;
    }
    return std::nullopt;
}

// The match is exact and case-sensitive apart from the "date_" prefix, which takes in every kind
// that begins with it. Kinds without a subject give none, and browseTableColumns then adds nothing
// for them.
std::optional<FilterColumnSubject> filterColumnSubject(const std::string& kind)
{
    if (kind == "rating" || kind == "rating_unrated")
        return FilterColumnSubject::rating;
    // The kinds that ask for no flag or no colour bring no column of their own.
    if (kind == "flag")
        return FilterColumnSubject::flag;
    if (kind == "color" || kind == "any_color")
        return FilterColumnSubject::color;
    if (kind.starts_with("date_"))
        return FilterColumnSubject::date;
    if (kind == "looks_like" || kind == "similar_to")
        return FilterColumnSubject::match;
    return std::nullopt;
}

// With thumbnails, the kinds "rating", "looks_like", "rating_unrated", no collection and the
// information column lens, the result is photo, ID, file name, rating, match, lens, date, flag,
// color. The second rating kind adds nothing because listed already holds that subject.
std::vector<BrowseTableColumn> browseTableColumns(bool withPhoto, const std::vector<std::string>& conditionKinds,
                                                  bool collectionChosen, const std::vector<BrowseInfoColumn>& info)
{
    using Kind = BrowseTableColumn::Kind;
    std::vector<BrowseTableColumn> columns;
    if (withPhoto)
        columns.push_back({.kind = Kind::photo});
    columns.push_back({.kind = Kind::id});
    columns.push_back({.kind = Kind::fileName});
    std::vector<FilterColumnSubject> listed;
    for (const std::string& kind : conditionKinds) {
        const std::optional<FilterColumnSubject> subject = filterColumnSubject(kind);
        if (!subject || (*subject == FilterColumnSubject::match && collectionChosen))
            continue;
        if (std::find(listed.begin(), listed.end(), *subject) != listed.end())
            continue;
        listed.push_back(*subject);
        columns.push_back({.kind = Kind::subject, .subject = *subject});
    }
    for (BrowseInfoColumn column : info)
        columns.push_back({.kind = Kind::info, .info = column});
    // Match is left out of this list on purpose of order: it appears only when a condition brings
    // it, whereas the other four subjects end up in the table exactly once either way.
    for (FilterColumnSubject subject : {FilterColumnSubject::date, FilterColumnSubject::rating,
                                        FilterColumnSubject::flag, FilterColumnSubject::color})
        if (std::find(listed.begin(), listed.end(), subject) == listed.end())
            columns.push_back({.kind = Kind::subject, .subject = subject});
    return columns;
}

// The width is the thumbnail side plus 8, with the side held to the same range as in
// browseThumbnailSide: 20 gives 40, 64 gives 72 and 300 gives 264. The fallback 72 likewise equals
// the fallback side 64 plus 8.
double browsePhotoColumnWidth(double storedSide)
{
    if (!std::isfinite(storedSide))
        return 72;
    if (storedSide <= 32)
        return 40;
    return std::min(storedSide, 256.0) + 8;
}

double browseThumbnailSide(double storedSide)
{
    // Tested first because NaN fails both comparisons of std::clamp and would come out unchanged;
    // infinities take the fallback too instead of an end of the range.
    if (!std::isfinite(storedSide))
        return 64;
    return std::clamp(storedSide, 32.0, 256.0);
}

}  // namespace ovelmere
