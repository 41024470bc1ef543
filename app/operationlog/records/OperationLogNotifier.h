#pragma once

#include <QObject>

#include "app/operationlog/records/OperationLogRecords.h"

namespace ovelmere {

// The one object that announces changes of the operation log. The application creates it and
// hands it to the recorder, the culling progress tracker and every log window. Main thread.
class OperationLogNotifier : public QObject {
    Q_OBJECT
public:
    explicit OperationLogNotifier(QObject* parent = nullptr);

    void postDidChange() { emit operationLogDidChange(); }
    void postProgressDidChange(const OperationLogProgressChange& change) { emit operationLogProgressDidChange(change); }

signals:
    // Events were appended, a run was finished, or open runs were closed.
    void operationLogDidChange();
    // A culling progress sample was stored.
    void operationLogProgressDidChange(const ovelmere::OperationLogProgressChange& change);
};

}  // namespace ovelmere
