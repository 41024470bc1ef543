/*
 * Shows, hides and releases a single status panel in step with the main window. An
 * application-wide event filter turns window state changes into minimise and restore steps, and
 * the presentation value remembers whether the panel came up by itself or on request, which
 * decides if a restore hides it. show() reuses a living panel or builds one from the providers;
 * panelClosing() forgets it and schedules its deletion. configure() must run first, because
 * without a content provider no panel is built.
 */
#include "app/operationlog/processingstatus/ProcessingStatusWindowController.h"

#include <QApplication>
#include <QScreen>
#include <QVBoxLayout>
#include <QWindowStateChangeEvent>

#include "app/operationlog/processingstatus/ProcessingStatusContentView.h"
#include "app/operationlog/processingstatus/ProcessingStatusFooter.h"
#include "app/operationlog/processingstatus/ProcessingStatusPanel.h"

namespace ovelmere {

ProcessingStatusWindowController::ProcessingStatusWindowController(QObject* parent)
    : QObject(parent)
{
}

ProcessingStatusWindowController::~ProcessingStatusWindowController()
{
    if (m_watching)
        qApp->removeEventFilter(this);
    // Deleting directly is fine even with a deferred delete pending, because a QObject removes its
    // posted events when destroyed. If the deferred delete already ran, the QPointer is null and
    // nothing happens.
    delete m_panel;
    delete m_releasedPanel;
}

void ProcessingStatusWindowController::configure(Providers providers)
{
    // A second call leaves the first providers in place; tearDown() makes the controller
    // configurable again.
    if (m_watching)
        return;
    m_providers = std::move(providers);
    // Every window's state change passes here; only the main window's counts.
    qApp->installEventFilter(this);
    m_watching = true;
}

QWidget* ProcessingStatusWindowController::mainWindow() const
{
    return m_providers.mainWindow ? m_providers.mainWindow() : nullptr;
}

bool ProcessingStatusWindowController::eventFilter(QObject* watched, QEvent* event)
{
    // The filter sees events of objects throughout the application, so the cheap type test comes
    // first. The widget test is what makes the cast below valid.
    if (event->type() != QEvent::WindowStateChange || !watched->isWidgetType())
        return false;
    auto* window = static_cast<QWidget*>(watched);
    if (!window->isWindow())
        return false;
    // The event carries just the old state and the new one is read from the window. Going from
    // maximised to normal, for example, has the minimised flag in neither and triggers nothing.
    const auto* change = static_cast<QWindowStateChangeEvent*>(event);
    const bool wasMinimized = change->oldState() & Qt::WindowMinimized;
    const bool isMinimized = window->windowState() & Qt::WindowMinimized;
    if (isMinimized && !wasMinimized)
        mainWindowDidMiniaturize(window);
    else if (wasMinimized && !isMinimized)
        mainWindowDidDeminiaturize(window);
    // Returning false lets the event go on to its own target.
    return false;
}

void ProcessingStatusWindowController::showAutomaticallyIfBusy()
{
    if (!m_providers.makeContent || !m_providers.hasWorkInProgress)
        return;
    // A panel opened on request keeps its mode, so a later restore of the main window does not
    // hide it.
    if (m_providers.hasWorkInProgress() && m_presentation == Presentation::none) {
        m_presentation = Presentation::automatic;
        show();
    }
}

void ProcessingStatusWindowController::mainWindowDidMiniaturize(QWidget* window)
{
    QWidget* main = mainWindow();
    if (!main || main != window)
        return;
    showAutomaticallyIfBusy();
}

void ProcessingStatusWindowController::mainWindowDidDeminiaturize(QWidget* window)
{
    QWidget* main = mainWindow();
    if (!main || main != window)
        return;
    if (m_presentation != Presentation::automatic)
        return;
    m_presentation = Presentation::none;
    // Hiding sends no close event, so panelClosing() does not run and m_panel stays set.
    if (m_panel)
        m_panel->hide();  // the panel stays alive for the next show
}

void ProcessingStatusWindowController::showRequested()
{
    // This also takes over a panel that came up by itself, which then stays open when the main
    // window is restored.
    m_presentation = Presentation::requested;
    show();
}

void ProcessingStatusWindowController::show()
{
    if (m_panel) {
        m_panel->show();
        m_panel->raise();
        return;
    }
    if (!m_providers.makeContent)
        return;
    auto* body = new QWidget;
    auto* layout = new QVBoxLayout(body);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    QWidget* content = m_providers.makeContent();
    layout->addWidget(content, 1);
    auto* panel = new ProcessingStatusPanel(body);
    // The footer's callback may outlive the panel, so it checks a guarded pointer rather than a
    // raw one.
    QPointer<ProcessingStatusPanel> weakPanel(panel);
    const double scale = m_providers.textScale ? m_providers.textScale() : 1.1;
    auto* footer = new ProcessingStatusFooter([weakPanel] {
        if (weakPanel)
            weakPanel->close();
    }, scale, body);
    layout->addWidget(footer);
    // The provider may return some other widget, in which case the footer keeps the scale it was
    // built with.
    if (auto* view = qobject_cast<ProcessingStatusContentView*>(content))
        connect(view, &ProcessingStatusContentView::textScaleChanged, footer, &ProcessingStatusFooter::setTextScale);
    connect(panel, &ProcessingStatusPanel::closing, this, [this, weakPanel] { panelClosing(weakPanel); });
    m_panel = panel;
    // Centring happens once, when the panel is built; the reuse path above does not move it.
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        QRect frame = panel->frameGeometry();
        frame.moveCenter(screen->availableGeometry().center());
        panel->move(frame.topLeft());
    }
    panel->show();
    panel->raise();
}

void ProcessingStatusWindowController::miniaturizeMainWindow(QWidget* window)
{
    if (!window)
        return;
    // A window that is already minimised would produce no state change, so the busy check is made
    // directly in that case.
    if (!(window->windowState() & Qt::WindowMinimized)) {
        window->showMinimized();  // the state change then shows the panel
        return;
    }
    showAutomaticallyIfBusy();
}

void ProcessingStatusWindowController::panelClosing(ProcessingStatusPanel* closing)
{
    // The pointer is cleared first so the next show() builds a new panel. Deletion is deferred
    // because this code runs inside a signal of the panel itself.
    if (closing && closing == m_panel) {
        m_presentation = Presentation::none;
        m_panel = nullptr;
        m_releasedPanel = closing;
        closing->deleteLater();  // the controller releases the panel
    }
    if (m_closingForQuit)
        return;
    QWidget* main = mainWindow();
    if (main && (main->windowState() & Qt::WindowMinimized))
        bringMainWindowForward();
}

void ProcessingStatusWindowController::bringMainWindowForward()
{
    QWidget* main = mainWindow();
    if (!main)
        return;
    // Removes just the minimised flag, so a window that was maximised before comes back maximised.
    if (main->windowState() & Qt::WindowMinimized)
        main->setWindowState((main->windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
    main->show();
    main->raise();
    main->activateWindow();
}

void ProcessingStatusWindowController::closeForQuit()
{
    // close() delivers its event before returning, so panelClosing() finds the flag set and leaves
    // the main window minimised.
    m_closingForQuit = true;
    if (m_panel)
        m_panel->close();
    m_closingForQuit = false;
}

void ProcessingStatusWindowController::tearDown()
{
    closeForQuit();
    if (m_watching)
        qApp->removeEventFilter(this);
    m_watching = false;
    // Dropping the providers releases whatever they captured. A later showRequested() then finds
    // no content provider and builds no panel.
    m_providers = {};
}

}  // namespace ovelmere
