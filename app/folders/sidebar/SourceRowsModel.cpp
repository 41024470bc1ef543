/*
 * Serves the sidebar's rows to Qt's view as a flat, single-column list and turns each row into its
 * tooltip and spoken text. The sidebar replaces the rows as a whole; every index then passes
 * through one bounds-checked lookup that data, flags and the delegate share. The free functions
 * below hold the wording and status colours, so what is painted and what is read aloud come from
 * the same source.
 */
#include "app/folders/sidebar/SourceRowsModel.h"

#include <QColor>
#include <QFile>

#include "app/folders/actions/SourceCountFormatter.h"
#include "app/folders/sidebar/SyncBadgeChip.h"

namespace ovelmere {

// The reset makes views drop their indexes. Pointers obtained from item() before this call must
// not be used after it, because the vector they point into is replaced.
void SourceRowsModel::setRows(std::vector<SourceRowItem> rows)
{
    beginResetModel();
    m_rows = std::move(rows);
    endResetModel();
}

// Returns null for an invalid or out-of-range index, so callers need only one check. The pointer
// stays good until the next setRows.
const SourceRowItem* SourceRowsModel::item(const QModelIndex& index) const
{
    if (!index.isValid() || index.row() < 0 || static_cast<size_t>(index.row()) >= m_rows.size())
        return nullptr;
    return &m_rows[static_cast<size_t>(index.row())];
}

// A linear search for the first match. The kind is compared as well, so equal paths on rows of
// different kinds are not confused. Returns -1 when there is no match.
int SourceRowsModel::rowOfPath(const std::string& path, SourceRowItem::Kind kind) const
{
    for (size_t row = 0; row < m_rows.size(); ++row)
        if (m_rows[row].kind == kind && m_rows[row].path == path)
            return static_cast<int>(row);
    return -1;
}

int SourceRowsModel::rowCount(const QModelIndex& parent) const
{
    // A valid parent means a question about children of a row, and a flat list has none.
    return parent.isValid() ? 0 : static_cast<int>(m_rows.size());
}

QVariant SourceRowsModel::data(const QModelIndex& index, int role) const
{
    const SourceRowItem* row = item(index);
    if (!row)
        return {};
    switch (role) {
    case Qt::DisplayRole:
        return row->name;
    case Qt::AccessibleTextRole:
        return sourceRowAccessibleText(*row);
    case Qt::ToolTipRole:
        // A library's tooltip is its path, while the header and "All Sources" have none. The block
        // that follows still belongs to this case and handles folders.
        if (row->kind != SourceRowItem::Kind::folder)
            return row->kind == SourceRowItem::Kind::library ? QFile::decodeName(row->path.c_str()) : QVariant();
    {
        // The badge is drawn in the row, so its help joins the row's own.
        const QString own = row->status ? sourceStatusHelp(row->status->status) : QFile::decodeName(row->path.c_str());
        if (row->pending && !SyncBadgeChip{*row->pending}.isEmpty())
            return own + QStringLiteral("\n") + SyncBadgeChip{*row->pending}.helpText();
        return own;
    }
    default:
        return {};
    }
}

Qt::ItemFlags SourceRowsModel::flags(const QModelIndex& index) const
{
    const SourceRowItem* row = item(index);
    // The header stays enabled but cannot be selected. An index without a row gets the same flags.
    if (!row || row->kind == SourceRowItem::Kind::librariesHeader)
        return Qt::ItemIsEnabled;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable;
}

QString sourceRowCountText(const std::optional<int64_t>& count)
{
    if (!count)
        return QStringLiteral("(...)");
    return QStringLiteral("(") + SourceCountFormatter::shared().string(*count) + QStringLiteral(")");
}

// Unlike a folder's count, an unknown library count reads as "0" and not as a placeholder.
QString sourceLibraryCountText(const std::optional<int64_t>& count)
{
    return SourceCountFormatter::shared().string(count.value_or(0));
}

QColor sourceStatusColor(SourceLocationStatus status)
{
    // Lightened for the dark sidebar grey, so the names stay readable (4.5:1).
    switch (status) {
    case SourceLocationStatus::moved:
        return QColor(255, 105, 97);
    case SourceLocationStatus::driveDisconnected:
        return QColor(100, 170, 255);
    case SourceLocationStatus::needsAccess:
        return QColor(174, 174, 178);
    }
    // A status not handled above yields an invalid QColor.
    return {};
}

QString sourceStatusHelp(SourceLocationStatus status)
{
    switch (status) {
    case SourceLocationStatus::moved:
        return QStringLiteral("This folder was moved or deleted — right-click to choose its new location.");
    case SourceLocationStatus::driveDisconnected:
        return QStringLiteral("The drive for this folder is disconnected. Reconnect it, or right-click to choose a new "
                              "location.");
    case SourceLocationStatus::needsAccess:
        return QStringLiteral("Ovelmere doesn’t have permission to read this folder — right-click to grant access, or "
                              "choose its new location if it moved.");
    }
    return {};
}

// Appends the row's state in a fixed order after name and count, for example "Trips (12),
// expanded, selected". Expansion is mentioned only when there are children to show.
QString sourceRowAccessibleText(const SourceRowItem& item)
{
    switch (item.kind) {
    case SourceRowItem::Kind::allSources:
        return item.count && *item.count > 0 ? QStringLiteral("All Sources ") + sourceRowCountText(item.count)
                                             : QStringLiteral("All Sources");
    case SourceRowItem::Kind::librariesHeader:
        return item.name;
    case SourceRowItem::Kind::library:
        return item.name + QStringLiteral(" ") + sourceLibraryCountText(item.count);
    case SourceRowItem::Kind::folder:
        break;
    }
    QString text = item.name + QStringLiteral(" ") + sourceRowCountText(item.count);
    if (item.hasChildren)
        text += item.expanded ? QStringLiteral(", expanded") : QStringLiteral(", collapsed");
    if (item.selected)
        text += QStringLiteral(", selected");
    if (item.status)
        text += QStringLiteral(", ") + sourceStatusHelp(item.status->status);
    if (item.pending) {
        const QString summary = syncBadgeSummary(item.pending->adds, item.pending->removals);
        // A diff can be present and still have an empty summary; the word "changes" is then left
        // out.
        if (!summary.isEmpty())
            text += QStringLiteral(", changes ") + summary;
    }
    if (item.removing)
        text += QStringLiteral(", removing");
    return text;
}

}  // namespace ovelmere
