#pragma once

#include <QMainWindow>

namespace ovelmere {

class ContentView;
class QuitGuard;

// The one main window (identifier "main", title "Ovelmere"). Closing it goes through the quit guard.
class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    MainWindow(ContentView* content, QuitGuard& quitGuard, QWidget* parent = nullptr);

    ContentView& content() const { return *m_content; }
    // 75 % of the screen's available area, centred; done once per launch.
    void fitToScreen();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    ContentView* m_content = nullptr;
    QuitGuard& m_quitGuard;
};

}  // namespace ovelmere
