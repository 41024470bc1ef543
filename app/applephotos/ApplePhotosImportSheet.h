#pragma once

#include <vector>

#include <QDialog>
#include <QPointer>
#include <QString>

class QLabel;
class QProgressBar;
class QPushButton;
class QVBoxLayout;

namespace ovelmere {

class ApplePhotosImportCoordinator;

// One row of the finished import's result: a freedesktop icon name standing for its symbol (empty for
// the closing note, which has none) and the text.
struct ApplePhotosResultRow {
    QString symbol{};
    QString text{};
    bool operator==(const ApplePhotosResultRow&) const = default;
};

// Shows one Apple Photos import while it runs and its result when it ends; reads only the coordinator.
// Cannot be closed while the import is busy; Done returns the coordinator to idle and hands the imported
// photos on for thumbnails.
class ApplePhotosImportSheet : public QDialog {
    Q_OBJECT
public:
    ApplePhotosImportSheet(ApplePhotosImportCoordinator& coordinator, QWidget* parent = nullptr);

    QString titleText() const;
    QString phaseText() const;
    std::vector<ApplePhotosResultRow> resultRows() const;
    void finish();

protected:
    void reject() override;

private:
    void refresh();
    void showResultRows();

    QPointer<ApplePhotosImportCoordinator> m_coordinator;
    QLabel* m_title = nullptr;
    QLabel* m_phase = nullptr;
    QProgressBar* m_progress = nullptr;
    QLabel* m_counts = nullptr;
    QWidget* m_progressBlock = nullptr;
    QWidget* m_resultBlock = nullptr;
    std::vector<ApplePhotosResultRow> m_shownRows;
    QLabel* m_message = nullptr;  // the cancelled text or the failure
    QPushButton* m_done = nullptr;
};

}  // namespace ovelmere
