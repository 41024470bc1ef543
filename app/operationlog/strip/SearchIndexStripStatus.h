#pragma once

#include <functional>
#include <optional>
#include <string>

#include <QLabel>
#include <QPointer>
#include <QWidget>

#include "app/infrastructure/widgets/LineLimitedLabel.h"
#include "app/operationlog/processingstatus/EstimatedProgressStatus.h"
#include "app/operationlog/processingstatus/ProcessingServiceStates.h"

class QProgressBar;
class QPushButton;

namespace ovelmere {

class StripPauseButton;

std::string searchIndexProgressText(const SearchIndexState& search);
// The determinate bar's value outside the finding and model-loading phases.
double searchIndexFraction(const SearchIndexState& search);
// "n photo(s) not indexed yet", "some photos not indexed yet", or no note.
std::optional<std::string> semanticIndexNoteText(const SearchIndexState& search);

// The status-strip item of a running search-index build: a time-estimated bar while photos are
// found or the model loads (restarted by each phase), else the counted bar; one line; Pause
// (disabled while pausing). One accessible element. Main thread.
class SearchIndexStripStatus : public QWidget {
    Q_OBJECT
public:
    // `onPause` asks the builder to pause at the user's request.
    SearchIndexStripStatus(double textScale, std::function<void()> onPause, QWidget* parent = nullptr);

    void setState(const SearchIndexState& search);
    // Fonts, spacing and the bars' widths follow a new UI text scale, the estimated bar's too.
    Q_INVOKABLE void setTextScale(double textScale);
    QLabel* text() const { return m_text; }
    QProgressBar* bar() const { return m_bar; }
    EstimatedProgressStatus* estimatedBar() const { return m_estimate; }
    StripPauseButton* pauseButton() const { return m_pause; }

private:
    double m_textScale;
    std::function<void()> m_onPause;
    std::optional<SearchIndexPhase> m_estimatePhase{};
    QProgressBar* m_bar = nullptr;
    QPointer<EstimatedProgressStatus> m_estimate;
    QLabel* m_text = nullptr;
    StripPauseButton* m_pause = nullptr;
};

// The strip notice after a failed build.
class SearchIndexFailureStatus : public QWidget {
    Q_OBJECT
public:
    SearchIndexFailureStatus(double textScale, const std::string& message, std::function<void()> onDismiss,
                             QWidget* parent = nullptr);

    // Fonts and spacing follow a new UI text scale; the symbol keeps its size.
    Q_INVOKABLE void setTextScale(double textScale);
    QLabel* text() const { return m_text; }
    QPushButton* dismissButton() const { return m_dismiss; }

private:
    QLabel* m_text = nullptr;
    QPushButton* m_dismiss = nullptr;
};

// One line saying how many photos are not indexed yet; hidden when there is no note.
class SemanticIndexNote : public LineLimitedLabel {
    Q_OBJECT
public:
    SemanticIndexNote(double textScale, QWidget* parent = nullptr);
    // The font follows a new UI text scale.
    Q_INVOKABLE void setTextScale(double textScale);
    void setState(const SearchIndexState& search);
};

}  // namespace ovelmere
