#pragma once

#include <QWidget>

class QLabel;
class QProgressBar;
class QPushButton;

namespace ovelmere {

class BrowseJobProgress;

// One status strip of the browse tab: a progress bar, "Copying… 3 of 10" and Cancel, shown
// while its job runs. Follows the job's progress without a timer.
class BrowseJobStrip : public QWidget {
    Q_OBJECT
public:
    // `textScale` sizes its text, bar and spacing with the window's text.
    explicit BrowseJobStrip(BrowseJobProgress& progress, QWidget* parent = nullptr, double textScale = 1.0);

    QString text() const;

private:
    void refresh();

    BrowseJobProgress& m_progress;
    QProgressBar* m_bar = nullptr;
    QLabel* m_label = nullptr;
    QPushButton* m_cancel = nullptr;
};

}  // namespace ovelmere
