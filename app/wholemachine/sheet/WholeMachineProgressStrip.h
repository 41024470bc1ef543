#pragma once

#include <string>

#include <QWidget>

class QLabel;
class QMainWindow;
class QProgressBar;
class QPushButton;
class QVBoxLayout;

namespace ovelmere {

class WholeMachineSheetModel;

// A running "Scan Everything" at the foot of the main window: its stage, a detail text, a
// measured or estimated bar, a button back to the details and Stop. Hidden while idle; keeps
// nothing beyond what it last drew. Main thread.
class WholeMachineProgressStrip : public QWidget {
    Q_OBJECT
public:
    explicit WholeMachineProgressStrip(WholeMachineSheetModel& model, QWidget* parent = nullptr);

    // Puts the strip under the window's central widget, across its whole width.
    static WholeMachineProgressStrip* placeAtFoot(QMainWindow& window, WholeMachineSheetModel& model);

    QString phaseLabel() const;
    QString detailText() const;
    QProgressBar* bar() const { return m_bar; }
    QPushButton* reportButton() const { return m_report; }
    QPushButton* stopButton() const { return m_stop; }

private:
    void refresh();

    WholeMachineSheetModel& m_model;
    QLabel* m_label = nullptr;
    QLabel* m_detail = nullptr;
    QPushButton* m_report = nullptr;
    QPushButton* m_stop = nullptr;
    QProgressBar* m_bar = nullptr;
    QWidget* m_estimated = nullptr;
    QVBoxLayout* m_column = nullptr;
    QString m_estimateLabel;
    std::string m_runID;  // the run the strip was last drawn for; its buttons act on it
};

}  // namespace ovelmere
