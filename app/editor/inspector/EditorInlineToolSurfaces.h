#pragma once

#include <chrono>
#include <functional>
#include <optional>

#include <QWidget>

class QCheckBox;
class QComboBox;
class QLabel;
class QProgressBar;
class QPushButton;
class QToolButton;
class QVBoxLayout;

namespace ovelmere {

class EditorSliderRow;
class FloatingImageEditorModel;

// The frame every inline tool surface shares: the heading (title, and a summary on the right)
// over the surface's own content. Esc inside the surface runs its close action.
class EditorInlineToolChrome : public QWidget {
    Q_OBJECT
public:
    EditorInlineToolChrome(const QString& title, const QString& accessibilityName, QWidget* parent = nullptr);

    QLabel* summaryLabel() const { return m_summary; }
    // The heading row, one element to a screen reader.
    QWidget* heading() const { return m_heading; }
    // Absent hides the summary; prominent draws it in the primary colour (or the surface's own
    // prominent colour), else tertiary.
    void setSummary(const std::optional<QString>& summary, bool prominent, const QString& help = {});
    bool summaryIsProminent() const { return m_prominent; }

protected:
    QVBoxLayout* content() const { return m_content; }
    QPushButton* addButton(const QString& title, const QString& help);
    void setCloseAction(std::function<void()> close) { m_close = std::move(close); }
    // A hairline along the top edge as well as the bottom one.
    void setTopHairline(bool shown) { m_topHairline = shown; }
    // The colour rule of a prominent summary (the primary colour unless set).
    void setProminentSummaryStyle(const char* rule) { m_prominentStyle = rule; }
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QWidget* m_heading = nullptr;
    QLabel* m_summary = nullptr;
    QVBoxLayout* m_content = nullptr;
    bool m_prominent = false;
    bool m_topHairline = false;
    const char* m_prominentStyle = nullptr;
    std::function<void()> m_close{};
};

// "CROP": the aspect lock with its flip button, the canvas hint, Reset and Done.
class EditorInlineCropSurface : public EditorInlineToolChrome {
    Q_OBJECT
public:
    explicit EditorInlineCropSurface(FloatingImageEditorModel& model, QWidget* parent = nullptr);

    // The clamped straighten angle as "12.3°"; none at 0.
    static std::optional<QString> straightenSummary(double straightenDegrees);
    QComboBox* aspectPicker() const { return m_aspect; }
    QToolButton* flipButton() const { return m_flip; }
    QPushButton* resetButton() const { return m_reset; }
    QPushButton* doneButton() const { return m_done; }

private:
    void refresh();

    FloatingImageEditorModel& m_model;
    QComboBox* m_aspect = nullptr;
    QToolButton* m_flip = nullptr;
    QPushButton* m_reset = nullptr;
    QPushButton* m_done = nullptr;
};

// "HEAL": the brush size, Clear (every spot, one undo step) and Done.
class EditorInlineHealSurface : public EditorInlineToolChrome {
    Q_OBJECT
public:
    explicit EditorInlineHealSurface(FloatingImageEditorModel& model, QWidget* parent = nullptr);

    // "1 spot", "2 spots"; none without spots.
    static std::optional<QString> spotSummary(size_t count);
    EditorSliderRow* sizeRow() const { return m_size; }
    QPushButton* clearButton() const { return m_clear; }
    QPushButton* doneButton() const { return m_done; }

private:
    void refresh();

    FloatingImageEditorModel& m_model;
    EditorSliderRow* m_size = nullptr;
    QPushButton* m_clear = nullptr;
    QPushButton* m_done = nullptr;
};

// "DETAIL — 1:1": the one-to-one loupe, the denoise controls, Reset, Cancel (restores the values
// from when the tool opened) and OK (keeps them).
// The denoise model's preparation: a bar creeping to 90 % over 40 s from `startedAt` (full once
// complete, empty without a start), redrawn every 0.1 s, over "Preparing the denoise model…".
class EditorDenoisePreparationProgressView : public QWidget {
    Q_OBJECT
public:
    using Clock = std::chrono::system_clock;
    EditorDenoisePreparationProgressView(std::optional<Clock::time_point> startedAt, bool isComplete, QWidget* parent = nullptr);

    static double fraction(std::optional<Clock::time_point> startedAt, bool isComplete, Clock::time_point now);
    QProgressBar* bar() const { return m_bar; }

private:
    void tick();

    std::optional<Clock::time_point> m_startedAt;
    bool m_isComplete;
    QProgressBar* m_bar = nullptr;
};

class EditorInlineDetailSurface : public EditorInlineToolChrome {
    Q_OBJECT
public:
    explicit EditorInlineDetailSurface(FloatingImageEditorModel& model, QWidget* parent = nullptr);

    // "Amount 37 · Chroma only", "Amount 12" or "Off".
    static QString summary(double denoiseAmount, bool chromaOnly);
    EditorSliderRow* denoiseRow() const { return m_denoise; }
    QCheckBox* chromaOnlyBox() const { return m_chromaOnly; }
    QLabel* loupePreview() const { return m_loupe; }
    // While the denoise model is prepared its progress stands in for the controls; none otherwise.
    EditorDenoisePreparationProgressView* preparationView() const { return m_preparation; }
    QPushButton* resetButton() const { return m_reset; }
    QPushButton* cancelButton() const { return m_cancel; }
    QPushButton* okButton() const { return m_ok; }

private:
    void refresh();
    void refreshLoupe();
    void refreshDenoiseState();

    FloatingImageEditorModel& m_model;
    QLabel* m_loupe = nullptr;
    EditorSliderRow* m_denoise = nullptr;
    QCheckBox* m_chromaOnly = nullptr;
    EditorDenoisePreparationProgressView* m_preparation = nullptr;
    QPushButton* m_reset = nullptr;
    QPushButton* m_cancel = nullptr;
    QPushButton* m_ok = nullptr;
};

// Shows the inline surface of the model's active tool (crop, heal or white balance), nothing otherwise.
class EditorInlineToolHost : public QWidget {
    Q_OBJECT
public:
    explicit EditorInlineToolHost(FloatingImageEditorModel& model, QWidget* parent = nullptr);
    QWidget* surface() const { return m_surface; }

private:
    void refresh();

    FloatingImageEditorModel& m_model;
    QWidget* m_surface = nullptr;
};

}  // namespace ovelmere
