#pragma once

#include <QObject>
#include <QPointer>
#include <QWidget>

#include "app/operationlog/logviewer/OperationLogViewerView.h"

namespace ovelmere {

class OperationLogNotifier;

// The Logging window: one top-level window holding the log viewer over its own viewer model,
// which observes the notifier while the window is open. Dark, 980 × 620 at first, never
// smaller than 640 × 420. Closing it stops the observation and releases window and model.
class OperationLogWindow : public QWidget {
    Q_OBJECT
public:
    OperationLogWindow(OperationLogNotifier& notifier, OperationLogViewerServices services);

    OperationLogViewerModel& model() const { return *m_model; }
    OperationLogViewerView& view() const { return *m_view; }

signals:
    void closed();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    OperationLogViewerModel* m_model = nullptr;
    OperationLogViewerView* m_view = nullptr;
};

// Keeps at most one Logging window: show() brings the open one forward, restoring it when
// minimised, or builds a new one centred on the screen, with its list loaded afresh and no
// filter set. The application object owns the one controller. Main thread.
class OperationLogWindowController : public QObject {
    Q_OBJECT
public:
    OperationLogWindowController(OperationLogNotifier& notifier, OperationLogViewerServices services,
                                 QObject* parent = nullptr);

    void show();
    // Closes the window when one is open (the quit guard's auxiliary windows).
    void closeWindow();
    OperationLogWindow* window() const { return m_window; }

private:
    OperationLogNotifier& m_notifier;
    OperationLogViewerServices m_services;
    QPointer<OperationLogWindow> m_window;
};

}  // namespace ovelmere
