#include "app/operationlog/logviewer/OperationLogRunTableModel.h"

#include <QBrush>
#include <QPalette>
#include <QTimeZone>

#include "app/operationlog/logviewer/OperationLogPalette.h"
#include "app/operationlog/records/OperationLogFormatting.h"

namespace ovelmere {

QString resultsText(const coreapi::OperationLogRun& run)
{
    QStringList parts{QString::number(run.succeededCount) + QStringLiteral(" of ") + QString::number(run.totalCount)};
    if (run.skippedCount != 0)
        parts << QString::number(run.skippedCount) + QStringLiteral(" skipped");
    if (run.failedCount != 0)
        parts << QString::number(run.failedCount) + QStringLiteral(" failed");
    return parts.join(QStringLiteral(" \u00b7 "));
}

bool showsOutcomeInRed(const coreapi::OperationLogRun& run)
{
    return run.outcome == "failed" && outcomeLabel(run.outcome, run.summary) != QStringLiteral("Interrupted");
}

OperationLogRunTableModel::OperationLogRunTableModel(OperationLogViewerModel& model, QObject* parent)
    : QAbstractTableModel(parent)
    , m_model(model)
    , m_rows(model.visibleRuns())
{
    connect(&m_model, &OperationLogViewerModel::runsChanged, this, &OperationLogRunTableModel::refresh);
}

void OperationLogRunTableModel::refresh()
{
    std::vector<coreapi::OperationLogRun> rows = m_model.visibleRuns();
    if (rows == m_rows)
        return;
    const bool sameIds = rows.size() == m_rows.size()
                         && std::equal(rows.begin(), rows.end(), m_rows.begin(), [](const auto& a, const auto& b) {
                                return a.id == b.id;
                            });
    if (sameIds) {  // keeps the view's selection and scroll position
        m_rows = std::move(rows);
        emit dataChanged(index(0, 0), index(rowCount() - 1, columnsInTable - 1));
        return;
    }
    beginResetModel();
    m_rows = std::move(rows);
    endResetModel();
}

int OperationLogRunTableModel::rowOf(std::optional<int64_t> runId) const
{
    if (!runId)
        return -1;
    for (size_t row = 0; row < m_rows.size(); ++row)
        if (m_rows[row].id == *runId)
            return int(row);
    return -1;
}

int OperationLogRunTableModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

int OperationLogRunTableModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(Column::columnsInTable);
}

QString OperationLogRunTableModel::cellText(const coreapi::OperationLogRun& run, int column) const
{
    switch (column) {
    case operation: return QString::fromStdString(runKindTitleOrToken(run.kind));
    case started: return displayTime(run.startedAt, QTimeZone::systemTimeZone());
    case outcome: return outcomeLabel(run.outcome, run.summary);
    case results: return resultsText(run);
    case events: return QString::number(run.entryCount);
    }
    return {};
}

QVariant OperationLogRunTableModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    const coreapi::OperationLogRun& run = m_rows[size_t(index.row())];
    switch (role) {
    case Qt::DisplayRole:
        return cellText(run, index.column());
    case Qt::AccessibleTextRole:
        return headerData(index.column(), Qt::Horizontal, Qt::DisplayRole).toString() + QStringLiteral(": ")
               + cellText(run, index.column());
    case Qt::ForegroundRole:
        if (index.column() == outcome && showsOutcomeInRed(run))
            return QBrush(logFailureRed());
        return {};
    case Qt::TextAlignmentRole:
        if (index.column() == events)
            return int(Qt::AlignRight | Qt::AlignVCenter);
        return {};
    }
    return {};
}

QVariant OperationLogRunTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || (role != Qt::DisplayRole && role != Qt::AccessibleTextRole))
        return {};
    static const char* const titles[] = {"Operation", "Started", "Outcome", "Results", "Events"};
    return section >= 0 && section < columnCount() ? QString::fromLatin1(titles[section]) : QString();
}

}  // namespace ovelmere
