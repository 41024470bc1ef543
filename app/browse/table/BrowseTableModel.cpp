/*
 * Serves the browse table's records and columns to Qt views and keeps the rows in sorted order.
 * Thumbnails and their load states are held by file path, stack counts and match scores by record
 * id, so they are looked up when a cell is asked for and do not depend on row numbers. The setters
 * replace this state and announce the cells to repaint. Most text roles go through cellText, while
 * sort and sortBy lead to sortedRecords, which reads the scores last given to setMatchScores.
 */
#include "app/browse/table/BrowseTableModel.h"

#include <algorithm>
#include <cstdio>

#include <QApplication>
#include <QCollator>
#include <QLocale>
#include <QPalette>

#include "app/browse/table/BrowseMatchScores.h"
#include "app/infrastructure/widgets/FlagSymbol.h"
#include "app/infrastructure/widgets/TextScale.h"

namespace ovelmere {

namespace {

// Also the mark of an absent value: data compares cellText with it to choose the grey colour, to
// drop the match tooltip and to answer absentRole. A cell that returned this very text as its
// value would count as absent.
const QString kDash = QStringLiteral("\u2014");

// Tokens are compared exactly, and an unknown one gives none, so the cell shows the dash just as
// for a record without a flag.
std::optional<QString> flagLabel(const std::optional<std::string>& token)
{
    if (token && *token == "pick")
        return QStringLiteral("Picked");
    if (token && *token == "reject")
        return QStringLiteral("Rejected");
    return std::nullopt;
}

std::optional<QString> colourLabel(const std::optional<std::string>& token)
{
    static const std::map<std::string, QString> names{{"red", QStringLiteral("Red")},
                                                      {"yellow", QStringLiteral("Yellow")},
                                                      {"green", QStringLiteral("Green")},
                                                      {"blue", QStringLiteral("Blue")},
                                                      {"purple", QStringLiteral("Purple")}};
    if (!token)
        return std::nullopt;
    const auto found = names.find(*token);
    return found == names.end() ? std::nullopt : std::optional<QString>(found->second);
}

// An unknown or absent token gives an invalid QColor. The keys have to stay the same as in
// colourLabel: data asks for a colour only after the dash test, so each token that has a label
// needs its colour here.
QColor colourOf(const std::optional<std::string>& token)
{
    static const std::map<std::string, QColor> colours{{"red", QColor(255, 105, 97)},   {"yellow", QColor(255, 214, 10)},
                                                       {"green", QColor(48, 209, 88)},   {"blue", QColor(100, 170, 255)},
                                                       {"purple", QColor(210, 140, 255)}};
    const auto found = token ? colours.find(*token) : colours.end();
    return found == colours.end() ? QColor() : found->second;
}

}  // namespace

BrowseTableModel::BrowseTableModel(QObject* parent)
    : QAbstractTableModel(parent)
{
}

// A reset makes views drop their selection and current cell, so an equal list returns before one
// is begun.
void BrowseTableModel::setColumns(std::vector<BrowseTableColumn> columns)
{
    if (columns == m_columns)
        return;
    beginResetModel();
    m_columns = std::move(columns);
    endResetModel();
}

// Gives the first column of the kind, or -1. Several subject or info columns can share a kind, so
// the answer is unambiguous only for kinds that occur once, such as photo.
int BrowseTableModel::columnOf(BrowseTableColumn::Kind kind) const
{
    for (size_t column = 0; column < m_columns.size(); ++column)
        if (m_columns[column].kind == kind)
            return static_cast<int>(column);
    return -1;
}

// Only the rows are replaced. Thumbnails, stack counts and scores stay, so a record that is still
// there or comes back finds its picture again by path.
void BrowseTableModel::setRecords(std::vector<coreapi::ImageRecord> records)
{
    beginResetModel();
    m_records = std::move(records);
    endResetModel();
}

void BrowseTableModel::setStackCounts(std::unordered_map<int64_t, uint32_t> counts)
{
    m_stackCounts = std::move(counts);
    const int photo = columnOf(BrowseTableColumn::Kind::photo);
    // The guard is needed because with no rows the last row would be -1, which makes an invalid
    // index.
    if (photo >= 0 && !m_records.empty())
        emit dataChanged(index(0, photo), index(rowCount() - 1, photo));
}

// The scores and the kind belong together, since the percent of a score is worked out for its
// kind. The cells are repainted but the rows keep their places; a table sorted by match follows
// the new scores only at the next sortBy.
void BrowseTableModel::setMatchScores(std::unordered_map<int64_t, double> scores, std::string kind)
{
    m_matchScores = std::move(scores);
    m_matchKind = std::move(kind);
    if (!m_records.empty())
        emit dataChanged(index(0, 0), index(rowCount() - 1, columnCount() - 1));
}

void BrowseTableModel::repaintPath(const std::string& filePath)
{
    const int photo = columnOf(BrowseTableColumn::Kind::photo);
    if (photo < 0)
        return;
    // Goes through all rows without stopping at the first hit, as more than one record may carry
    // the same path.
    for (size_t row = 0; row < m_records.size(); ++row)
        if (m_records[row].filePath == filePath)
            emit dataChanged(index(static_cast<int>(row), photo), index(static_cast<int>(row), photo));
}

// A picture settles the earlier outcome: the path counts as attempted, and any reason or
// online-only mark left by setThumbnailUnavailable is removed.
void BrowseTableModel::setThumbnail(const std::string& filePath, const QImage& image)
{
    m_thumbnails[filePath] = image;
    m_attempted.insert(filePath);
    m_unsavedReasons.erase(filePath);
    m_onlineOnly.erase(filePath);
    repaintPath(filePath);
}

// Each call states the whole outcome, so an empty reason or a false onlineOnly erases what an
// earlier call had set. A picture already held is kept and still shown, which is why data reports
// online-only just for paths without one.
void BrowseTableModel::setThumbnailUnavailable(const std::string& filePath, const QString& unsavedReason,
                                               bool onlineOnly)
{
    m_attempted.insert(filePath);
    if (onlineOnly)
        m_onlineOnly.insert(filePath);
    else
        m_onlineOnly.erase(filePath);
    if (unsavedReason.isEmpty())
        m_unsavedReasons.erase(filePath);
    else
        m_unsavedReasons[filePath] = unsavedReason;
    repaintPath(filePath);
}

void BrowseTableModel::dropThumbnail(const std::string& filePath)
{
    // The sum makes both erasures run; with || a picture that was held would end the expression
    // early and leave the path marked as attempted. Forgetting the attempt turns attemptedRole
    // back to false.
    const bool held = m_thumbnails.erase(filePath) + m_attempted.erase(filePath) > 0;
    m_unsavedReasons.erase(filePath);
    m_onlineOnly.erase(filePath);
    if (held)
        repaintPath(filePath);
}

void BrowseTableModel::clearThumbnails()
{
    m_thumbnails.clear();
    m_attempted.clear();
    m_unsavedReasons.clear();
    m_onlineOnly.clear();
    const int photo = columnOf(BrowseTableColumn::Kind::photo);
    if (photo >= 0 && !m_records.empty())
        emit dataChanged(index(0, photo), index(rowCount() - 1, photo));
}

int BrowseTableModel::rowCount(const QModelIndex& parent) const
{
    // The table is flat, so a valid parent, meaning a cell, has no rows of its own, as Qt expects
    // of table models.
    return parent.isValid() ? 0 : static_cast<int>(m_records.size());
}

int BrowseTableModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(m_columns.size());
}

// Row and column must be in range, as nothing is checked here; data does so before it calls. Every
// branch that finds no value leaves text unset and ends at the dash.
QString BrowseTableModel::cellText(int row, int column) const
{
    const coreapi::ImageRecord& record = m_records[static_cast<size_t>(row)];
    const BrowseTableColumn& which = m_columns[static_cast<size_t>(column)];
    std::optional<QString> text;
    switch (which.kind) {
    case BrowseTableColumn::Kind::photo: return QString::fromStdString(record.fileName);
    case BrowseTableColumn::Kind::id: return QString::number(record.id);
    case BrowseTableColumn::Kind::fileName: return QString::fromStdString(record.fileName);
    case BrowseTableColumn::Kind::info:
        text = browseInfoCellText(which.info, record);
        if (text && text->isEmpty())  // an empty text shows as absent
            text.reset();
        break;
    case BrowseTableColumn::Kind::subject:
        switch (which.subject) {
        case FilterColumnSubject::date:
            if (record.captureDatetime)
                text = QString::fromStdString(*record.captureDatetime);
            break;
        case FilterColumnSubject::rating:
            // A rating of 3 becomes three stars. Zero has to be kept out, as it would give an
            // empty string instead of the dash.
            if (record.rating && *record.rating > 0)
                text = QString(static_cast<int>(*record.rating), QChar(0x2605));
            break;
        case FilterColumnSubject::flag: text = flagLabel(record.flag); break;
        case FilterColumnSubject::color: text = colourLabel(record.colorLabel); break;
        case FilterColumnSubject::match:
            // Two things can be missing: the record may have no score, or matchPercent may give
            // none for the kind or for a score that is not finite. Both end as the dash.
            if (const auto found = m_matchScores.find(record.id); found != m_matchScores.end())
                if (const std::optional<int64_t> percent = matchPercent(m_matchKind, found->second))
                    text = QString::number(*percent);
            break;
        }
        break;
    }
    return text ? *text : kDash;
}

QVariant BrowseTableModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount() || index.column() >= columnCount())
        return {};
    const coreapi::ImageRecord& record = m_records[static_cast<size_t>(index.row())];
    const BrowseTableColumn& column = m_columns[static_cast<size_t>(index.column())];
    const bool photo = column.kind == BrowseTableColumn::Kind::photo;
    switch (role) {
    // The photo cell gives no display text, although cellText has the file name for it; its
    // picture is served under thumbnailRole.
    case Qt::DisplayRole: return photo ? QVariant() : QVariant(cellText(index.row(), index.column()));
    case Qt::AccessibleTextRole:
        if (photo) {
            QString name = QStringLiteral("Thumbnail of ") + QString::fromStdString(record.fileName);
            // The same test as onlineOnlyRole, so the spoken text and the role agree: once a
            // picture is held, the file is no longer announced as only in the cloud.
            if (m_onlineOnly.contains(record.filePath) && !m_thumbnails.contains(record.filePath))
                name += QStringLiteral(", only in the cloud");
            if (const auto stack = m_stackCounts.find(record.id); stack != m_stackCounts.end())
                name += QStringLiteral(", stack of %1").arg(stack->second);
            return name;
        }
        return column.title() + QStringLiteral(": ") + cellText(index.row(), index.column());
    case Qt::ToolTipRole:
        if (column.kind == BrowseTableColumn::Kind::subject && column.subject == FilterColumnSubject::match &&
            cellText(index.row(), index.column()) != kDash)
            return QStringLiteral("How closely each photo matches the last description or photo condition in the "
                                  "query \u2014 100 is the closest.");
        if (column.kind == BrowseTableColumn::Kind::info && column.info == BrowseInfoColumn::filePath)
            return QString::fromStdString(record.filePath);
        if (photo)
            if (const auto unsaved = m_unsavedReasons.find(record.filePath); unsaved != m_unsavedReasons.end())
                return unsaved->second;
        return {};
    case Qt::ForegroundRole:
        // The dash test comes first so that absent values are grey in every column, ahead of the
        // rating and colour branches. A rejected flag is grey as well, though it has a text.
        if (cellText(index.row(), index.column()) == kDash ||
            (column.kind == BrowseTableColumn::Kind::subject && column.subject == FilterColumnSubject::flag &&
             record.flag == std::optional<std::string>("reject")))
            return QApplication::palette().color(QPalette::PlaceholderText);
        if (column.kind == BrowseTableColumn::Kind::subject && column.subject == FilterColumnSubject::color)
            return colourOf(record.colorLabel);
        if (column.kind == BrowseTableColumn::Kind::subject && column.subject == FilterColumnSubject::rating)
            return QColor(255, 214, 10);
        return {};
    case Qt::TextAlignmentRole:
        if (column.kind == BrowseTableColumn::Kind::subject && column.subject == FilterColumnSubject::match)
            return QVariant::fromValue(Qt::AlignRight | Qt::AlignVCenter);
        return QVariant::fromValue(Qt::AlignLeft | Qt::AlignVCenter);
    case recordIdRole: return QVariant::fromValue<qlonglong>(record.id);
    case thumbnailRole:
        if (const auto found = m_thumbnails.find(record.filePath); found != m_thumbnails.end())
            return found->second;
        return QImage();
    case attemptedRole: return m_attempted.contains(record.filePath);
    case onlineOnlyRole: return m_onlineOnly.contains(record.filePath) && !m_thumbnails.contains(record.filePath);
    case stackCountRole:
        // A record without an entry answers 0, unsigned like the stored counts.
        if (const auto found = m_stackCounts.find(record.id); found != m_stackCounts.end())
            return found->second;
        return 0u;
    case sortKeyRole: return QString::fromStdString(sortKey(record, column));
    case absentRole: return cellText(index.row(), index.column()) == kDash;
    case textStyleRole:
        if (column.kind == BrowseTableColumn::Kind::info &&
            (column.info == BrowseInfoColumn::indexed || column.info == BrowseInfoColumn::filePath))
            return static_cast<int>(TextStyle::caption);
        if (column.kind == BrowseTableColumn::Kind::subject && column.subject == FilterColumnSubject::rating)
            return static_cast<int>(TextStyle::caption2);
        return {};
    case monospacedDigitsRole:
        return column.kind == BrowseTableColumn::Kind::subject && column.subject == FilterColumnSubject::match;
    case Qt::DecorationRole:
        // The icon takes its colour from this cell's own ForegroundRole, so it follows the text.
        // For a reject that is the placeholder colour; a pick has no foreground set, so an invalid
        // QColor is passed on.
        if (column.kind == BrowseTableColumn::Kind::subject && column.subject == FilterColumnSubject::flag &&
            (record.flag == std::optional<std::string>("pick") || record.flag == std::optional<std::string>("reject")))
            return flagSymbolIcon(*record.flag == "reject" ? FlagSymbol::slashed : FlagSymbol::filled,
                                  data(index, Qt::ForegroundRole).value<QColor>());
        return {};
    default: return {};
    }
}

QVariant BrowseTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || section < 0 || section >= columnCount())
        return QAbstractTableModel::headerData(section, orientation, role);
    if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole)
        return m_columns[static_cast<size_t>(section)].title();
    return {};
}

// Keys are compared byte by byte, ascending, so a missing value, given as "", comes before all
// others. File names are the exception: sortedRecords compares them with a collator, and the key
// returned here serves sortKeyRole.
std::string BrowseTableModel::sortKey(const coreapi::ImageRecord& record, const BrowseTableColumn& column) const
{
    switch (column.kind) {
    case BrowseTableColumn::Kind::photo: return "";
    case BrowseTableColumn::Kind::id: {
        // Flipping the top bit maps id -1 to 9223372036854775807 and id 5 to 9223372036854775813.
        // Padding to 20 digits, the length of the largest 64-bit value, makes text order equal
        // number order, and the buffer has room for these and the final zero.
        char key[32];
        // Shifted so that negative ids sort before positive ones as text.
        std::snprintf(key, sizeof key, "%020llu", static_cast<unsigned long long>(record.id) ^ (1ull << 63));
        return key;
    }
    case BrowseTableColumn::Kind::fileName: return record.fileName;
    case BrowseTableColumn::Kind::info: return browseInfoSortKey(column.info, record);
    case BrowseTableColumn::Kind::subject:
        switch (column.subject) {
        case FilterColumnSubject::date: return record.captureDatetime.value_or("");
        case FilterColumnSubject::rating: return record.rating ? std::to_string(*record.rating) : "";
        case FilterColumnSubject::flag: return record.flag.value_or("");
        case FilterColumnSubject::color: return record.colorLabel.value_or("");
        case FilterColumnSubject::match: {
            // The Match sort orders by score itself (sortedByMatch); the key only marks the column.
            return "";
        }
        }
    }
    return "";
}

// Replaces the whole order by the one column; ties keep the order the rows had before, because the
// sort is stable. The photo column has no sort value and is ignored.
void BrowseTableModel::sort(int column, Qt::SortOrder order)
{
    if (column < 0 || column >= columnCount() || m_columns[static_cast<size_t>(column)].kind == BrowseTableColumn::Kind::photo)
        return;
    sortBy({{.column = m_columns[static_cast<size_t>(column)], .ascending = order == Qt::AscendingOrder}});
}

void BrowseTableModel::sortBy(const std::vector<BrowseSortComparator>& order)
{
    if (order.empty())
        return;
    emit layoutAboutToBeChanged();
    // The move leaves m_records empty until the result is assigned, so sortedRecords has to work
    // on its argument and must not read the member.
    m_records = sortedRecords(std::move(m_records), order);
    emit layoutChanged();
}

// Just the count is compared. A list of equal length is announced as a mere change of layout, so
// the caller must pass the same records in another order; different rows belong in setRecords.
void BrowseTableModel::setRecordOrder(std::vector<coreapi::ImageRecord> records)
{
    if (records.size() != m_records.size()) {  // other rows, not a new order of these
        setRecords(std::move(records));
        return;
    }
    emit layoutAboutToBeChanged();
    m_records = std::move(records);
    emit layoutChanged();
}

// Works on its own copy and changes nothing in the model. With rating descending and then file
// name ascending, a record rated 5 comes before two rated 4, and those two are ordered by name.
std::vector<coreapi::ImageRecord> BrowseTableModel::sortedRecords(std::vector<coreapi::ImageRecord> records,
                                                                  const std::vector<BrowseSortComparator>& order) const
{
    if (order.empty())
        return records;
    // File names compare as the file manager lists them: letter case aside, digits by value.
    QLocale locale = QLocale::system();
    if (locale.language() == QLocale::C)  // the C locale collates by code point, digits as text
        locale = QLocale(QLocale::English);
    QCollator collator(locale);
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    // With both settings "img2" comes before "IMG10", where a plain byte comparison would put
    // "IMG10" first.
    collator.setNumericMode(true);
    // Negative, zero or positive as a sorts before, with or after b by the column's value, ascending.
    const auto compare = [&](const BrowseTableColumn& column, const coreapi::ImageRecord& a,
                             const coreapi::ImageRecord& b) {
        if (column.kind == BrowseTableColumn::Kind::fileName)
            return collator.compare(QString::fromStdString(a.fileName), QString::fromStdString(b.fileName));
        return sortKey(a, column).compare(sortKey(b, column));
    };
    // Whether a comes before b by the comparators from `first` on: the first that orders the two decides.
    const auto before = [&](size_t first) {
        // The index first is captured by value because it ends when before returns, while the
        // comparator is used afterwards. The captured references point to things that outlive the
        // sort.
        return [&, first](const coreapi::ImageRecord& a, const coreapi::ImageRecord& b) {
            for (size_t key = first; key < order.size(); ++key)
                if (const int sign = compare(order[key].column, a, b); sign != 0)
                    return order[key].ascending ? sign < 0 : sign > 0;
            return false;
        };
    };
    const BrowseTableColumn& leading = order.front().column;
    // Scores order the rows only when match is the first key; the remaining keys then break its
    // ties through before(1). As a later key, match compares "" with "" and so decides nothing.
    if (leading.kind == BrowseTableColumn::Kind::subject && leading.subject == FilterColumnSubject::match)
        return sortedByMatch(std::move(records), m_matchScores, order.front().ascending, before(1));
    // Records equal in all keys keep their incoming order, which std::sort would not promise.
    std::stable_sort(records.begin(), records.end(), before(0));
    return records;
}

}  // namespace ovelmere
