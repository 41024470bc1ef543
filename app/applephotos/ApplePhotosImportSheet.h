#pragma once

#include <QDialog>
#include <QPointer>

class QLabel;
class QProgressBar;
class QPushButton;
class QVBoxLayout;

namespace ovelmere {

class ApplePhotosImportCoordinator;

// Shows one Apple Photos import while it runs and its result when it ends; reads only the coordinator.
// Cannot be closed while the import is busy; Done returns the coordinator to idle and hands the imported
// photos on for thumbnails.
class ApplePhotosImportSheet : public QDialog {
    Q_OBJECT
public:
    ApplePhotosImportSheet(ApplePhotosImportCoordinator& coordinator, QWidget* parent = nullptr);

    QString titleText() const;
    QString phaseText() const;
    QStringList resultRows() const;
    void finish();

protected:
    void reject() override;

private:
    void refresh();

    QPointer<ApplePhotosImportCoordinator> m_coordinator;
    QLabel* m_title = nullptr;
    QLabel* m_phase = nullptr;
    QProgressBar* m_progress = nullptr;
    QLabel* m_counts = nullptr;
    QLabel* m_result = nullptr;
    QPushButton* m_done = nullptr;
};

}  // namespace ovelmere
