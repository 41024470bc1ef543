#pragma once

#include <QDialog>
#include <QElapsedTimer>
#include <QStringList>
#include <QTimer>

class QLabel;
class QProgressBar;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

namespace ovelmere {

class LightroomImportCoordinator;

// The window-modal sheet of a catalog import the user started: the step and progress while the
// catalog is read and merged, then the outcome. Holds no state of its own; it redraws from the
// coordinator on every change. It cannot be dismissed while the import is active and has no
// control that stops it; afterwards "Done" returns the coordinator to idle.
class LightroomImportSheet : public QDialog {
    Q_OBJECT
public:
    LightroomImportSheet(LightroomImportCoordinator& coordinator, QWidget* parent);

    void refresh();

protected:
    void reject() override;

private:
    void finish();
    void showSummary(const QStringList& lines, const QStringList& symbols, int dividerBefore);

    LightroomImportCoordinator& m_coordinator;
    QLabel* m_title = nullptr;
    QLabel* m_step = nullptr;
    QProgressBar* m_bar = nullptr;
    QLabel* m_count = nullptr;
    QLabel* m_message = nullptr;
    // The summary's rows (a symbol and its text each), the divider and the smart-collection list.
    QWidget* m_summary = nullptr;
    QVBoxLayout* m_summaryRows = nullptr;
    QStringList m_shownSummary;
    QWidget* m_progress = nullptr;
    QWidget* m_smartCollections = nullptr;
    QVBoxLayout* m_smartCollectionRows = nullptr;
    QStringList m_shownSmartCollectionRows;
    QScrollArea* m_smartCollectionsArea = nullptr;
    QPushButton* m_done = nullptr;
    // The estimated bar's clock, started when the bar is first shown, and its redraws.
    QElapsedTimer m_estimateStarted;
    QTimer* m_estimateTicks = nullptr;
};

}  // namespace ovelmere
