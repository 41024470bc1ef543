#pragma once

#include <functional>
#include <string>
#include <vector>

#include <QWidget>
#include <qcoro/qcorotask.h>

#include "app/operationlog/records/OperationLogViewerModel.h"

class QComboBox;
class QLabel;
class QPushButton;
class QSplitter;
class QTableView;

namespace ovelmere {

class OperationLogEventsPane;
class OperationLogRunTableModel;

// What the Logging window asks of the rest of the application. Empty members take the
// defaults: the core's reads, a save dialog, the warning confirmation and alert, the file manager.
struct OperationLogViewerServices {
    OperationLogCatalogueReads reads = OperationLogCatalogueReads::core();
    CurationLeaseHooks curation{};
    std::function<bool()> backupOrRestoreRunning{};
    // Calls `changed` whenever the backup service's state changes, for as long as `context` exists.
    std::function<void(QObject* context, std::function<void()> changed)> watchBackupOrRestore{};
    // The chosen export file, or empty when the user cancelled.
    std::function<QString(QWidget* parent, const QString& proposedName)> chooseExportPath{};
    std::function<bool(QWidget* parent)> confirmClearHistory{};
    std::function<void(QWidget* parent, const QString& error)> showExportFailure{};
    std::function<void(std::vector<std::string> paths)> reveal{};
};

// The content of the Logging window: a header bar with the Operation and Severity filters,
// "Export as Text…" and "Clear History…", the run table, and the events pane below it.
// All state lives in the viewer model. Main thread.
class OperationLogViewerView : public QWidget {
    Q_OBJECT
public:
    OperationLogViewerView(OperationLogViewerModel& model, OperationLogViewerServices services,
                           QWidget* parent = nullptr);

    QComboBox* kindPicker() const { return m_kind; }
    QComboBox* severityPicker() const { return m_severity; }
    QPushButton* exportButton() const { return m_export; }
    QPushButton* clearButton() const { return m_clear; }
    QTableView* runTable() const { return m_runs; }
    QLabel* runPlaceholder() const { return m_runPlaceholder; }
    OperationLogEventsPane* eventsPane() const { return m_events; }

    // Asks for a file and writes the selected run there; the alert tells of a failure.
    QCoro::Task<void> exportSelectedRun();
    // Asks for confirmation, then clears the finished history.
    QCoro::Task<void> clearHistory();
    // Re-reads the enabled states; also on every change of the backup service's state.
    void refreshCommands();

protected:
    // Keeps the empty-table text over the whole run table's viewport, whose size settles after the view's.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* buildHeader();
    void refreshKinds();
    void refreshRuns();
    void refreshSelection();

    OperationLogViewerModel& m_model;
    OperationLogViewerServices m_services;
    QComboBox* m_kind = nullptr;
    QComboBox* m_severity = nullptr;
    QPushButton* m_export = nullptr;
    QPushButton* m_clear = nullptr;
    QTableView* m_runs = nullptr;
    QLabel* m_runPlaceholder = nullptr;
    OperationLogRunTableModel* m_runModel = nullptr;
    OperationLogEventsPane* m_events = nullptr;
    bool m_updatingSelection = false;
};

}  // namespace ovelmere
