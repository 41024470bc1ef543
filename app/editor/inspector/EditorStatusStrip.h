#pragma once

#include <QWidget>

class QLabel;
class QProgressBar;
class QPropertyAnimation;
class QStackedWidget;
class QVBoxLayout;

namespace ovelmere {

class FloatingImageEditorModel;
class EditorDenoisePreparationProgressView;

// The band under the inspector that shows the window's long work: the operation the progress
// coordinator presents (icon once complete, message, percentage or "FAILED", bar), else the
// denoise model's preparation outside the detail tool, else nothing (the canvas shows the photo
// opening).
// Insets, spacing, bar and type follow the editor's text scale. It keeps one height whatever it shows, empty included, so the column never jumps.
class EditorStatusStrip : public QWidget {
    Q_OBJECT
public:
    explicit EditorStatusStrip(FloatingImageEditorModel& model, QWidget* parent = nullptr);

    // The nearest whole percent of `fraction` (halves away from zero) and "%".
    static QString percentText(double fraction);

    QWidget* progressRow() const { return m_row; }
    QLabel* icon() const { return m_icon; }
    QLabel* message() const { return m_message; }
    QLabel* percentage() const { return m_percentage; }
    QProgressBar* bar() const { return m_bar; }
    // The preparation view while it is shown; null otherwise.
    EditorDenoisePreparationProgressView* preparationView() const { return m_preparation; }

private:
    void refresh();
    void showRow(const QString& message, double fraction, bool isComplete, bool failed);
    void showPreparation();
    // Moves the bar to `value`, easing out; a run towards the same value goes on.
    void animateBarTo(int value);
    // Insets, spacing, type and bar at the editor's text scale now.
    void applyTextScale();

    FloatingImageEditorModel& m_model;
    bool m_failed = false;  // the row shows a failure
    QVBoxLayout* m_inset = nullptr;
    QVBoxLayout* m_rowStack = nullptr;
    QStackedWidget* m_pages = nullptr;
    QWidget* m_row = nullptr;
    QLabel* m_icon = nullptr;
    QLabel* m_message = nullptr;
    QLabel* m_percentage = nullptr;
    QProgressBar* m_bar = nullptr;
    QPropertyAnimation* m_barAnimation = nullptr;  // width changes ease out over 0.16 s
    QWidget* m_preparationPage = nullptr;
    QVBoxLayout* m_preparationLayout = nullptr;
    EditorDenoisePreparationProgressView* m_preparation = nullptr;
    QWidget* m_empty = nullptr;
};

}  // namespace ovelmere
