#pragma once

#include <QComboBox>

namespace ovelmere {

class FloatingImageEditorModel;

// The tone starting-point chooser: shows the recipe's current preset (or "Custom") and applies a
// chosen one as one undo step.
class EditorToneStartingPointMenu : public QComboBox {
    Q_OBJECT
public:
    explicit EditorToneStartingPointMenu(FloatingImageEditorModel& model, QWidget* parent = nullptr);

private:
    void refresh();
    FloatingImageEditorModel& m_model;
};

// The colour starting-point chooser at the top of "Color": As Shot, the measured presets and
// "Pick Neutral…", which arms the photo's eyedropper. Disabled while a measurement runs.
class EditorColorStartingPointMenu : public QComboBox {
    Q_OBJECT
public:
    static constexpr int pickNeutralData = -1;
    explicit EditorColorStartingPointMenu(FloatingImageEditorModel& model, QWidget* parent = nullptr);

private:
    void refresh();
    FloatingImageEditorModel& m_model;
};

}  // namespace ovelmere
