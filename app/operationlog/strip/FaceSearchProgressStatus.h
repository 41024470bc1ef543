#pragma once

#include <functional>

#include <QWidget>

#include "app/operationlog/records/StripServiceStates.h"

class QHBoxLayout;
class QLabel;
class QProgressBar;
class QTimer;

namespace ovelmere {

class StripPauseButton;

// Placed by the gallery itself: a running face search with its own separator and background,
// and Stop while the search can still stop. Main thread; redraws the bar while preparing.
class FaceSearchProgressStatus : public QWidget {
    Q_OBJECT
public:
    FaceSearchProgressStatus(double textScale, std::function<void()> onStop, QWidget* parent = nullptr);

    void setState(const FaceSearchProgressState& progress);
    // Fonts, the row's margins and spacing and the bar's width follow a new UI text scale.
    Q_INVOKABLE void setTextScale(double textScale);
    QLabel* text() const { return m_text; }
    QProgressBar* bar() const { return m_bar; }
    StripPauseButton* stopButton() const { return m_stop; }

private:
    void refreshBar();

    std::function<void()> m_onStop;
    FaceSearchProgressState m_state;
    QHBoxLayout* m_row = nullptr;
    QProgressBar* m_bar = nullptr;
    QLabel* m_text = nullptr;
    StripPauseButton* m_stop = nullptr;
    QTimer* m_timer = nullptr;
};

}  // namespace ovelmere
