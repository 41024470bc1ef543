#pragma once

#include <functional>
#include <string>

#include <QWidget>

#include "app/operationlog/processingstatus/ProcessingServiceStates.h"

class QLabel;
class QProgressBar;
class QPushButton;

namespace ovelmere {

// The progress line of a film-negative detection run; the first rule that applies wins.
std::string negativeDetectionProgressText(const NegativeDetectionState& detection);
double negativeDetectionFraction(const NegativeDetectionState& detection);

// The status-strip item of a running film-negative detection: bar, one line, Cancel (disabled
// while the run is stopping). One accessible element. Main thread.
class NegativeDetectionStripStatus : public QWidget {
    Q_OBJECT
public:
    NegativeDetectionStripStatus(double textScale, std::function<void()> onCancel, QWidget* parent = nullptr);

    void setState(const NegativeDetectionState& detection);
    // Fonts, spacing and the bar's width follow a new UI text scale.
    Q_INVOKABLE void setTextScale(double textScale);
    QLabel* text() const { return m_text; }
    QProgressBar* bar() const { return m_bar; }
    QPushButton* cancelButton() const { return m_cancel; }

private:
    std::function<void()> m_onCancel;
    QProgressBar* m_bar = nullptr;
    QLabel* m_text = nullptr;
    QPushButton* m_cancel = nullptr;
};

// The symbol of a finished run's summary: "clock", "exclamationmark.triangle", "xmark.circle"
// or "checkmark.circle".
std::string negativeDetectionSummarySymbol(const NegativeDetectionSummary& summary);

// The summary of the run that just ended, until dismissed.
class NegativeDetectionSummaryStatus : public QWidget {
    Q_OBJECT
public:
    NegativeDetectionSummaryStatus(double textScale, const NegativeDetectionSummary& summary,
                                   std::function<void()> onDismiss, QWidget* parent = nullptr);

    Q_INVOKABLE void setTextScale(double textScale);
    QLabel* symbol() const { return m_symbol; }
    QLabel* message() const { return m_message; }
    QPushButton* dismissButton() const { return m_dismiss; }

private:
    QLabel* m_symbol = nullptr;
    QLabel* m_message = nullptr;
    QPushButton* m_dismiss = nullptr;
};

}  // namespace ovelmere
