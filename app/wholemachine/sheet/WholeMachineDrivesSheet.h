#pragma once

#include <functional>
#include <optional>
#include <string>

#include <QPointer>
#include <QWidget>

#include "app/wholemachine/sheet/WholeMachineSheetState.h"

class QLabel;
class QMessageBox;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

namespace ovelmere {

class WholeMachineSheetModel;

// The "Scan Everything" sheet: the title of the phase, its notes and body in a scrolling area,
// the catalogue summary and the action row, on the sheet's dark card. After Go it asks
// whether to minimize while the run goes on. Main thread.
class WholeMachineDrivesSheet : public QWidget {
    Q_OBJECT
public:
    // `mainWindow` gives the window to minimize; none when there is none. `minimize` minimizes it
    // and shows the processing status, also when it is minimized already; none: it is minimized.
    WholeMachineDrivesSheet(WholeMachineSheetModel& model, std::function<QWidget*()> mainWindow,
                            std::function<void(QWidget*)> minimize = {}, QWidget* parent = nullptr);

    QString phaseTitle() const;
    // Go's handler: starts the accepted run when `runID` is still current.
    void startRun(const std::string& runID);
    // The question "Minimize Ovelmere while Scan Everything runs?" while it is open.
    QMessageBox* minimizeQuestion() const;
    QPushButton* button(const QString& title) const;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void refresh();
    void rebuildBody(const WholeMachineSheetState& state);
    void rebuildFooter(const WholeMachineSheetState& state);
    QWidget* runButtons(const WholeMachineSheetState& state);
    QWidget* reportActions(const WholeMachineSheetState& state, bool shortLabels);
    void askToMinimize(const std::string& runID);
    void questionClosed();
    void scrollToLibrarySelection();

    WholeMachineSheetModel& m_model;
    std::function<QWidget*()> m_mainWindow;
    std::function<void(QWidget*)> m_minimize;
    std::optional<WholeMachineSheetState> m_shown;
    QLabel* m_title = nullptr;
    QScrollArea* m_scroll = nullptr;
    QWidget* m_footer = nullptr;
    QVBoxLayout* m_footerLayout = nullptr;
    std::optional<std::string> m_startWindowChoice;
    std::optional<std::string> m_pendingMinimizeRunID;
    QPointer<QMessageBox> m_question;
};

}  // namespace ovelmere
