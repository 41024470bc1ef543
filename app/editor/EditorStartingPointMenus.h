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

// The colour starting-point chooser at the top of "Color". The measured presets need a reading
// of the photo this editor does not take yet, so they are listed but cannot be chosen.
class EditorColorStartingPointMenu : public QComboBox {
    Q_OBJECT
public:
    explicit EditorColorStartingPointMenu(FloatingImageEditorModel& model, QWidget* parent = nullptr);

private:
    void refresh();
    FloatingImageEditorModel& m_model;
};

}  // namespace ovelmere
