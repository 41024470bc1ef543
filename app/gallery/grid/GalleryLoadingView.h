#pragma once

#include <QDateTime>
#include <QWidget>

class QLabel;
class QProgressBar;
class QTimer;

namespace ovelmere {

// What the gallery column shows while a page is on its way: a bar filling over an estimated
// seven seconds (its clock starts each time the view is shown) above "Loading images...".
// Main thread; redraws ten times a second while shown.
class GalleryLoadingView : public QWidget {
    Q_OBJECT
public:
    static constexpr double estimatedSeconds = 7.0;

    explicit GalleryLoadingView(QWidget* parent = nullptr);
    QProgressBar* bar() const { return m_bar; }

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void refresh();

    QProgressBar* m_bar = nullptr;
    QLabel* m_text = nullptr;
    QTimer* m_timer = nullptr;
    QDateTime m_startedAt = QDateTime::currentDateTimeUtc();
};

}  // namespace ovelmere
