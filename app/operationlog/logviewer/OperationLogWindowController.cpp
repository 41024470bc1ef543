/*
 * Builds the Logging window on demand and forgets it as soon as it closes. The window makes its
 * viewer model first, hands it to the view by reference, and then starts observing and loads the
 * run list. On the way out it stops the observation, emits closed() once the close is accepted,
 * and leaves its own deletion to the event loop.
 */
#include "app/operationlog/logviewer/OperationLogWindowController.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QVBoxLayout>

#include "app/launch/DarkPalette.h"
#include "app/operationlog/logviewer/OperationLogPalette.h"

namespace ovelmere {

OperationLogWindow::OperationLogWindow(OperationLogNotifier& notifier, OperationLogViewerServices services)
    : QWidget(nullptr, Qt::Window)
{
    setObjectName(QStringLiteral("operation-log-window"));
    setWindowTitle(QStringLiteral("Logging"));
    setAccessibleName(QStringLiteral("Logging"));
    // An accepted close queues the deletion; the model and view go with the window as its
    // children.
    setAttribute(Qt::WA_DeleteOnClose);
    QPalette palette = darkPalette();
    palette.setColor(QPalette::Window, logWindowBackground());
    setPalette(palette);
    setAutoFillBackground(true);
    setMinimumSize(640, 420);
    resize(980, 620);

    // Copied out here because services is moved into the view two lines down and must not be read
    // after that.
    CurationLeaseHooks curation = services.curation;
    m_model = new OperationLogViewerModel(notifier, services.reads, std::move(curation), this);
    m_view = new OperationLogViewerView(*m_model, std::move(services), this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_view);

    // Observing begins before the first read, so a change announced during that read finds the
    // model already listening.
    m_model->startObserving();
    m_model->reload();  // suspends while the core answers; opening never blocks
}

void OperationLogWindow::closeEvent(QCloseEvent* event)
{
    m_model->stopObserving();
    QWidget::closeEvent(event);
    if (event->isAccepted())
        emit closed();
}

OperationLogWindowController::OperationLogWindowController(OperationLogNotifier& notifier,
                                                           OperationLogViewerServices services, QObject* parent)
    : QObject(parent)
    , m_notifier(notifier)
    , m_services(std::move(services))
{
}

void OperationLogWindowController::show()
{
    if (!m_window) {
        m_window = new OperationLogWindow(m_notifier, m_services);
        // Deletion follows the close later; the next show() must build a new window at once.
        connect(m_window, &OperationLogWindow::closed, this, [this] { m_window = nullptr; });
        // Only a new window is centred; one that is already open keeps its place.
        if (QScreen* screen = QGuiApplication::primaryScreen()) {
            QRect frame = m_window->frameGeometry();
            frame.moveCenter(screen->availableGeometry().center());
            m_window->move(frame.topLeft());
        }
    }
    // A minimised window comes back as it was.
    m_window->setWindowState(m_window->windowState() & ~Qt::WindowMinimized);
    m_window->show();
    m_window->raise();
    m_window->activateWindow();
}

void OperationLogWindowController::closeWindow()
{
    if (m_window)
        m_window->close();
}

}  // namespace ovelmere
