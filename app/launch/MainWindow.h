#pragma once

#include <QMainWindow>

namespace ovelmere {

class ContentView;
class QuitGuard;

// The one main window (identifier "main", title "Ovelmere"). Closing it goes through the quit guard.
// A dialog opened over it that closes while it has the focus hands the activation back to it when
// no other window takes it, as a desktop without a window manager leaves none active.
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
    void takeBackActivationFrom(QWidget* closing);

    ContentView* m_content = nullptr;
    QuitGuard& m_quitGuard;
};

}  // namespace ovelmere
