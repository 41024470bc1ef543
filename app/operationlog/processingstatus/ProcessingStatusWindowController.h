#pragma once

#include <functional>

#include <QObject>
#include <QPointer>

#include "app/operationlog/processingstatus/ProcessingStatusPanel.h"

class QWidget;

namespace ovelmere {



// Keeps at most one Processing Status panel: opened from View ▸ Processing Status, or shown by
// itself when the main window is minimised while work is in progress and hidden again when the
// main window comes back. Closing the panel stops nothing. Main thread; the application owns it.
class ProcessingStatusWindowController : public QObject {
    Q_OBJECT
public:
    enum class Presentation { automatic, requested, none };

    struct Providers {
        std::function<QWidget*()> mainWindow{};
        std::function<bool()> hasWorkInProgress{};
        std::function<QWidget*()> makeContent{};   // a new content view, owned by the panel
        std::function<double()> textScale{};        // the footer's text scale
    };

    explicit ProcessingStatusWindowController(QObject* parent = nullptr);
    ~ProcessingStatusWindowController() override;

    // Launch configuration: installs the providers and starts watching the main window's
    // minimise and restore; nothing when already configured.
    void configure(Providers providers);
    bool isConfigured() const { return m_watching; }

    // View ▸ Processing Status.
    void showRequested();
    // The Scan Everything sheet asks to minimise the main window while its run works.
    void miniaturizeMainWindow(QWidget* window);
    // The quit path: closes the panel without bringing the main window back.
    void closeForQuit();
    // Application termination: closes the panel, stops watching and drops the providers.
    void tearDown();
    // "Show Library": the main window back from the Dock, in front and active.
    void showLibrary() { bringMainWindowForward(); }

    Presentation presentation() const { return m_presentation; }
    ProcessingStatusPanel* panel() const { return m_panel; }
    bool isClosingForQuit() const { return m_closingForQuit; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void show();
    void mainWindowDidMiniaturize(QWidget* window);
    void mainWindowDidDeminiaturize(QWidget* window);
    void panelClosing(ProcessingStatusPanel* panel);
    void bringMainWindowForward();
    QWidget* mainWindow() const;
    void showAutomaticallyIfBusy();

    Providers m_providers;
    bool m_watching = false;
    Presentation m_presentation = Presentation::none;
    bool m_closingForQuit = false;
    QPointer<ProcessingStatusPanel> m_panel;
    // A closed panel waiting for its deferred delete; it goes with the controller at the latest, while
    // what its content observes is still there.
    QPointer<ProcessingStatusPanel> m_releasedPanel;
};

}  // namespace ovelmere
