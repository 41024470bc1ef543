#pragma once

#include <vector>

#include "app/editor/inspector/EditorSection.h"

class QCheckBox;
class QLabel;

namespace ovelmere {

class EditorSliderRow;
class FloatingImageEditorModel;

// "Black & White": the switch to gray and the eight-band gray mix, usable while the switch is on.
class EditorMonochromeSection : public EditorSection {
    Q_OBJECT
public:
    explicit EditorMonochromeSection(FloatingImageEditorModel& model, QWidget* parent = nullptr);

    QCheckBox* toggle() const { return m_toggle; }
    QWidget* mix() const { return m_mix; }
    QLabel* hint() const { return m_hint; }
    EditorSliderRow* band(const QString& label) const;

private:
    void refresh();

    FloatingImageEditorModel& m_model;
    QCheckBox* m_toggle = nullptr;
    QWidget* m_mix = nullptr;
    QLabel* m_hint = nullptr;
    std::vector<EditorSliderRow*> m_bands{};
};

// "Presence": texture, clarity, dehaze, vibrance and saturation.
class EditorPresenceSection : public EditorSection {
    Q_OBJECT
public:
    explicit EditorPresenceSection(FloatingImageEditorModel& model, QWidget* parent = nullptr);
    EditorSliderRow* row(const QString& label) const;

private:
    FloatingImageEditorModel& m_model;
    std::vector<EditorSliderRow*> m_rows{};
};

}  // namespace ovelmere
