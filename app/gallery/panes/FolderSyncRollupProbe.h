#pragma once

#include <QObject>

#include "app/operationlog/records/StripServiceStates.h"

namespace ovelmere {

// Copies whether the folder-sync sweep has changed folders waiting into the gallery's flag: the
// flag is written, and announced, only when it differs. The owner feeds it the sweep's state once
// when the gallery appears and on every change. Main thread.
class FolderSyncRollupProbe : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    void observe(const FolderSyncSweepState& sweep);
    bool isPending() const { return m_isPending; }

signals:
    void isPendingChanged(bool pending);

private:
    bool m_isPending = false;
};

}  // namespace ovelmere
