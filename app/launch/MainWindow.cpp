#include "app/launch/MainWindow.h"

#include <QCloseEvent>
#include <QScreen>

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
