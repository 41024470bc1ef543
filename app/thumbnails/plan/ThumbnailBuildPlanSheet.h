#pragma once

#include <string>
#include <vector>

#include <QDateTime>
#include <QDialog>
#include <QPointer>

class QCheckBox;
class QKeyEvent;
class QLabel;
class QPushButton;
class QVBoxLayout;

namespace ovelmere {

class EstimatedProgressStatus;
class ThumbnailBuildPlanCoordinator;

// The window-modal "Build Thumbnails" sheet. It keeps no state: every line and control follows
// the coordinator and is rebuilt whenever the coordinator announces a change. Cancel and Build
// end the presentation; Build also hands the ready records on. Main thread.
class ThumbnailBuildPlanSheet : public QDialog {
    Q_OBJECT
public:
    explicit ThumbnailBuildPlanSheet(ThumbnailBuildPlanCoordinator& coordinator, QWidget* parent = nullptr);

    // The texts, for the sheet and its tests.
    static std::string headerSummary(int trigger, long long buildCount);
    static std::string cloudSizePhrase(long long bytesKnown, long long unknownCount);
    static std::string absentDriveNames(const std::vector<std::string>& volumes);

    QPushButton* buildButton() const { return m_build; }
    QPushButton* cancelButton() const { return m_cancel; }
    // The text lines of the issue rows, top to bottom, for tests and screen readers.
    QStringList issueLines() const;
    QString summaryLine() const;
    // When the present check's checking status started: a rebuilt row keeps its bar, a new
    // check starts it again from empty.
    QDateTime checkingStartedAt() const { return m_checkingStartedAt; }

protected:
    // Cancel has no key: the cancel key leaves the sheet open. Return still answers Build.
    void keyPressEvent(QKeyEvent* event) override;

private:
    void refresh();
    void rebuildRows();
    QWidget* row(const QString& name, const QString& icon, const QColor& iconColour, QWidget* textColumn, QWidget* control);

    ThumbnailBuildPlanCoordinator& m_coordinator;
    QLabel* m_summary;
    QLabel* m_footerSummary;
    QWidget* m_rows;
    QVBoxLayout* m_rowsLayout;
    QWidget* m_rowsDivider;
    EstimatedProgressStatus* m_counting;
    QPushButton* m_cancel;
    QPushButton* m_build;
    long long m_checkingGeneration = -1;
    QDateTime m_checkingStartedAt{};
    long long m_countingPass = -1;
    double m_textScale = 1.0;
};

}  // namespace ovelmere
