#pragma once

#include <functional>
#include <string>

#include <QWidget>

#include "app/operationlog/records/StripServiceStates.h"

class QLabel;
class QProgressBar;
class QPushButton;
class QTimer;

namespace ovelmere {

class StripPauseButton;

// The runner's progress text with its counts formatted (a count beyond the signed range is
// taken as the largest signed value).
std::string semanticSearchText(const SemanticSearchRunnerState& runner);

// A running description or look-alike search: a bar that creeps on a timer while the model loads
// and the search starts, the runner's line, and Stop until a stop is requested. Main thread.
class SemanticSearchStripStatus : public QWidget {
    Q_OBJECT
public:
    SemanticSearchStripStatus(double textScale, std::function<void()> onStop, QWidget* parent = nullptr);

    void setState(const SemanticSearchRunnerState& runner);
    // Fonts, spacing and the bar's width follow a new UI text scale.
    Q_INVOKABLE void setTextScale(double textScale);
    QLabel* text() const { return m_text; }
    QProgressBar* bar() const { return m_bar; }
    StripPauseButton* stopButton() const { return m_stop; }
    bool isTimelineRunning() const;

private:
    void redrawBar();

    SemanticSearchRunnerState m_state;
    QProgressBar* m_bar = nullptr;
    QLabel* m_text = nullptr;
    StripPauseButton* m_stop = nullptr;
    QTimer* m_timeline = nullptr;
};

// The outcome message the runner left for one tab, with a dismiss button; nothing without one.
class SemanticSearchOutcomeStatus : public QWidget {
    Q_OBJECT
public:
    SemanticSearchOutcomeStatus(double textScale, SemanticSearchTab tab, std::function<void(SemanticSearchTab)> onDismiss,
                                QWidget* parent = nullptr);

    void setState(const SemanticSearchRunnerState& runner);
    // Fonts and spacing follow a new UI text scale; the symbol keeps its size.
    Q_INVOKABLE void setTextScale(double textScale);
    QLabel* symbol() const { return m_symbol; }
    QLabel* message() const { return m_message; }
    QPushButton* dismissButton() const { return m_dismiss; }

private:
    SemanticSearchTab m_tab;
    QLabel* m_symbol = nullptr;
    QLabel* m_message = nullptr;
    QPushButton* m_dismiss = nullptr;
};

}  // namespace ovelmere
