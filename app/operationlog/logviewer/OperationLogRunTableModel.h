#pragma once

#include <QAbstractTableModel>

#include "app/operationlog/records/OperationLogViewerModel.h"

namespace ovelmere {

// "40 of 42 · 2 failed": succeeded of total, then skipped and failed when not 0.
QString resultsText(const coreapi::OperationLogRun& run);
// Whether the run's outcome is shown in red: failed, and not labelled Interrupted.
bool showsOutcomeInRed(const coreapi::OperationLogRun& run);

// The run table's rows: the visible runs of the viewer model, one row per run, with the
// columns Operation, Started, Outcome, Results and Events. Main thread.
class OperationLogRunTableModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column { operation, started, outcome, results, events, columnsInTable };

    explicit OperationLogRunTableModel(OperationLogViewerModel& model, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    const std::vector<coreapi::OperationLogRun>& rows() const { return m_rows; }
    // The row of a run id, or -1.
    int rowOf(std::optional<int64_t> runId) const;

private:
    void refresh();
    QString cellText(const coreapi::OperationLogRun& run, int column) const;

    OperationLogViewerModel& m_model;
    std::vector<coreapi::OperationLogRun> m_rows;
};

}  // namespace ovelmere
