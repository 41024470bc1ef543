#pragma once

#include <QWidget>

class QComboBox;
class QLabel;
class QProgressBar;
class QPushButton;
class QPlainTextEdit;
class QVBoxLayout;

namespace ovelmere {

class WholeMachineDrivesCoordinator;

// The "Scan Everything" window: one independent window beside the main window that follows the
// coordinator (drive list and choices, Go, live progress, Stop, report). Closing it ends the
// presentation; a run goes on. Main thread.
class WholeMachineDetailsWindow : public QWidget {
    Q_OBJECT
public:
    static constexpr const char* kIdentifier = "whole-machine-details-window";

    explicit WholeMachineDetailsWindow(WholeMachineDrivesCoordinator& coordinator, QWidget* parent = nullptr);
    // The first size for a screen's available area of `width` by `height`.
    static QSize contentSize(int width, int height);
    // Shows the window while the coordinator presents, hides it otherwise; every new request to
    // show it brings the window forward.
    void sync();
    // Puts the "Scan Everything" sheet in place of the plain controls; the window owns it.
    void setSheet(QWidget* sheet);

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void refresh();
    void rebuildDrives();

    WholeMachineDrivesCoordinator& m_coordinator;
    QLabel* m_status = nullptr;
    QWidget* m_drives = nullptr;
    QVBoxLayout* m_drivesLayout = nullptr;
    QPushButton* m_go = nullptr;
    QPushButton* m_stop = nullptr;
    QProgressBar* m_progress = nullptr;
    QLabel* m_progressText = nullptr;
    QPlainTextEdit* m_report = nullptr;
    std::vector<std::string> m_shownRoots;
    QWidget* m_sheet = nullptr;
    uint64_t m_shownRequest = 0;
    bool m_startsFresh = true;
};

}  // namespace ovelmere
