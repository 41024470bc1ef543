#include "app/launch/MainWindow.h"

#include <QApplication>
#include <QCloseEvent>
#include <QPointer>
#include <QScreen>
#include <QWindow>

#include "app/infrastructure/process/QuitGuard.h"
#include "app/launch/ContentView.h"

namespace ovelmere {

MainWindow::MainWindow(ContentView* content, QuitGuard& quitGuard, QWidget* parent)
    : QMainWindow(parent)
    , m_content(content)
    , m_quitGuard(quitGuard)
{
    setObjectName(QStringLiteral("main"));
    setWindowTitle(QStringLiteral("Ovelmere"));
    setCentralWidget(content);
    m_quitGuard.setMainWindow(this);
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget* old, QWidget* now) {
        if (!now && old && old->window() != this)
            takeBackActivationFrom(old->window());
    });
}

void MainWindow::takeBackActivationFrom(QWidget* closing)
{
    const QWidget* over = closing->parentWidget() ? closing->parentWidget()->window() : nullptr;
    const QWindow* transientFor = closing->windowHandle() ? closing->windowHandle()->transientParent() : nullptr;
    if (over != this && (!transientFor || transientFor != windowHandle()))
        return;
    // The dialog is still shown while its focus goes; by the next turn it has closed, unless the
    // user went to another window or application, whose activation stays theirs.
    QMetaObject::invokeMethod(this, [this, dialog = QPointer(closing)] {
        if (dialog && dialog->isVisible())
            return;
        if (QApplication::activeWindow() || QApplication::activePopupWidget() || !isVisible() || isMinimized())
            return;
        activateWindow();
    }, Qt::QueuedConnection);
}

void MainWindow::fitToScreen()
{
    QScreen* screen = this->screen();
    if (!screen)
        return;
    const QRect available = screen->availableGeometry();
    const int width = static_cast<int>(available.width() * 0.75);
    const int height = static_cast<int>(available.height() * 0.75);
    setGeometry(available.x() + (available.width() - width) / 2, available.y() + (available.height() - height) / 2,
                width, height);
}

void MainWindow::closeEvent(QCloseEvent* event)
{
    // The window stays until the quit is approved; the application then ends as a whole.
    if (m_quitGuard.terminationWasApproved()) {
        event->accept();
        return;
    }
    event->ignore();
    if (m_quitGuard.windowShouldClose())
        m_quitGuard.requestQuit();
}

}  // namespace ovelmere
