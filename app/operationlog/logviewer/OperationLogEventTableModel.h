#pragma once

#include <QAbstractTableModel>

#include "app/operationlog/records/OperationLogViewerModel.h"

namespace ovelmere {

// The events table's rows: the loaded events of the selected run, with a severity mark and the
// columns File, Location, Size, Created, Reason, Message and Time. Main thread.
class OperationLogEventTableModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column { severity, file, location, size, created, reason, message, time, columnsInTable };

    explicit OperationLogEventTableModel(OperationLogViewerModel& model, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    void refresh();
    QString cellText(const coreapi::OperationLogEntryRecord& entry, int column) const;

    OperationLogViewerModel& m_model;
    size_t m_rowCount = 0;
};

}  // namespace ovelmere
