#pragma once

#include <QWidget>

namespace ovelmere {

// The Processing Status panel: a tool window that never takes keyboard focus or activates the
// application, has no minimise button and stays up while another application is active.
// Closing it only hides it; its controller decides what the close means.
class ProcessingStatusPanel : public QWidget {
    Q_OBJECT
public:
    static constexpr char kWindowIdentifier[] = "processing-status-window";

    explicit ProcessingStatusPanel(QWidget* content, QWidget* parent = nullptr);

signals:
    void closing();

protected:
    void closeEvent(QCloseEvent* event) override;
};

// Whether a window is one of the auxiliary windows, never to be taken for the main window.
bool isAuxiliaryWindow(const QWidget* window);

}  // namespace ovelmere
