#include "app/operationlog/logviewer/OperationLogEventTableModel.h"

#include <QBrush>
#include <QFile>
#include <QTimeZone>

#include "app/operationlog/logviewer/OperationLogPalette.h"
#include "app/operationlog/records/OperationLogFormatting.h"

namespace ovelmere {
namespace {

QString pathText(const std::optional<std::string>& path)
{
    return path ? QFile::decodeName(QByteArray::fromStdString(*path)) : QString();
}

}  // namespace

OperationLogEventTableModel::OperationLogEventTableModel(OperationLogViewerModel& model, QObject* parent)
    : QAbstractTableModel(parent)
    , m_model(model)
    , m_rowCount(model.entries().size())
{
    connect(&m_model, &OperationLogViewerModel::entriesChanged, this, &OperationLogEventTableModel::refresh);
}

void OperationLogEventTableModel::refresh()
{
    const size_t now = m_model.entries().size();
    if (now > m_rowCount && m_rowCount > 0) {  // a page was appended: the loaded rows stay put
        emit dataChanged(index(0, 0), index(int(m_rowCount) - 1, columnsInTable - 1));
        beginInsertRows({}, int(m_rowCount), int(now) - 1);
        m_rowCount = now;
        endInsertRows();
        return;
    }
    beginResetModel();
    m_rowCount = now;
    endResetModel();
}

int OperationLogEventTableModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_rowCount);
}

int OperationLogEventTableModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(Column::columnsInTable);
}

QString OperationLogEventTableModel::cellText(const coreapi::OperationLogEntryRecord& entry, int column) const
{
    switch (column) {
    case severity: return severityName(entry.severity);
    case file: return fileNameText(entry.filePath);
    case location: return folderText(entry.filePath);
    case size: return entry.fileByteSize ? byteCountText(*entry.fileByteSize) : kMissingValueText;
    case created: return fileDateText(entry.fileCreatedAt).value_or(kMissingValueText);
    case reason: return QString::fromStdString(entry.reasonCode);
    case message: return QString::fromStdString(entry.message);
    case time: return displayTime(entry.createdAt, QTimeZone::systemTimeZone());
    }
    return {};
}

QVariant OperationLogEventTableModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || size_t(index.row()) >= std::min(m_rowCount, m_model.entries().size()))
        return {};
    const coreapi::OperationLogEntryRecord& entry = m_model.entries()[size_t(index.row())];
    switch (role) {
    case Qt::DisplayRole:
        return index.column() == severity ? QVariant() : QVariant(cellText(entry, index.column()));
    case Qt::DecorationRole:
        return index.column() == severity ? QVariant(severityIcon(entry.severity)) : QVariant();
    case Qt::AccessibleTextRole: {
        const QString title = headerData(index.column(), Qt::Horizontal, Qt::DisplayRole).toString();
        return (title.isEmpty() ? QStringLiteral("Severity") : title) + QStringLiteral(": ")
               + cellText(entry, index.column());
    }
    case Qt::ToolTipRole:
        if (index.column() == file || index.column() == location)
            return pathText(entry.filePath);
        if (index.column() == message)
            return QString::fromStdString(entry.message);
        if (index.column() == reason && !entry.reasonCode.empty())
            return reasonText(entry.reasonCode);  // the code's sentence, for a reader who does not know it
        return {};
    case Qt::ForegroundRole:
        if (index.column() == location)
            return QBrush(logSecondaryText());
        return {};
    case Qt::TextAlignmentRole:
        if (index.column() == size)
            return int(Qt::AlignRight | Qt::AlignVCenter);
        return {};
    }
    return {};
}

QVariant OperationLogEventTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || (role != Qt::DisplayRole && role != Qt::AccessibleTextRole))
        return {};
    static const char* const titles[] = {"", "File", "Location", "Size", "Created", "Reason", "Message", "Time"};
    if (section < 0 || section >= columnCount())
        return {};
    if (role == Qt::AccessibleTextRole && section == severity)
        return QStringLiteral("Severity");
    return QString::fromLatin1(titles[section]);
}

}  // namespace ovelmere
