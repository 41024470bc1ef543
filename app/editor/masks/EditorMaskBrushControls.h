#pragma once

#include <functional>
#include <vector>

#include <QWidget>

class QLabel;
class QPushButton;

namespace ovelmere {

class EditorSliderRow;
class FloatingImageEditorModel;

// The mask brush's settings, shown in a brush component's controls while it is the brush target:
// Paint / Erase (the target's combine mode, one undo step) and the Size, Feather and Intensity
// of strokes painted afterwards (no undo step). Follows the mask model's brush state. Main thread.
class EditorMaskBrushControls : public QWidget {
    Q_OBJECT
public:
    // `onSliderEditing` hears when a slider drag starts (true) and ends (false).
    EditorMaskBrushControls(FloatingImageEditorModel& model, std::function<void(bool)> onSliderEditing, QWidget* parent = nullptr);

    QPushButton* paintButton() const { return m_paint; }
    QPushButton* eraseButton() const { return m_erase; }
    QLabel* intensityPercent() const { return m_intensityPercent; }
    // The brush intensity as a whole percentage, halves away from zero ("13%" for 0.125).
    static QString brushIntensityPercent(double intensity);

private:
    void refresh();

    FloatingImageEditorModel& m_model;
    QPushButton* m_paint = nullptr;
    QPushButton* m_erase = nullptr;
    QLabel* m_intensityPercent = nullptr;
    std::vector<EditorSliderRow*> m_rows{};
};

}  // namespace ovelmere
