#pragma once

#include <functional>
#include <set>

#include <QPushButton>
#include <QWidget>

#include "EditingCore/ConversionModels/MaskLayer.h"

namespace ovelmere {

class FloatingImageEditorModel;

// A push button named by its text for accessibility, with the help as its tool tip.
QPushButton* textButton(const QString& text, const QString& help, QWidget* parent);

// The controls of one live component of the selected layer, by kind, top to bottom: a scene
// region's class checklist with "All" and its status line, or a person or object's summary;
// "Edge" (every kind but a brush and a range); then a range's settings, a radial gradient's
// "Edit on Picture" and "Feather", a linear gradient's placement state with "Edit" and "Place…",
// or a brush's settings (while it is the brush target), "Edge", its target button, stroke count
// and "Clear". Caption-2 texts are at `textScale`; the rest take the parent's font. `disabled`
// holds every control off; a range's "RANGE SETTINGS" header still folds its group, whose
// content keeps its ordinary look while held off.
// `onSliderEditing` is told when a slider drag starts and ends, so the owner keeps the controls
// while it runs. Main thread.
// The range components whose "RANGE SETTINGS" group is collapsed, kept by the owner across
// rebuilds; `changed` runs after a header click changed it.
// The header of a collapsible group of controls: a flat button with a chevron and the title; its
// help offers to show or hide "the <title> controls", its name to expand or collapse "<title>".
// The title is in `collapsibleGroupHeaderFont(textScale)`.
QPushButton* collapsibleGroupHeader(const QString& title, bool collapsed, double textScale, QWidget* parent);
// Semibold caption 2 at `textScale`, spaced 0.8.
QFont collapsibleGroupHeaderFont(double textScale);

struct EditorRangeSettingsCollapse {
    std::set<editing::Uuid>& collapsed;
    std::function<void()> changed;
};

QWidget* makeMaskComponentControls(FloatingImageEditorModel& model, const editing::MaskLayer& layer,
                                   const editing::MaskComponent& component, const std::function<void(bool)>& onSliderEditing,
                                   QWidget* parent, double textScale, const EditorRangeSettingsCollapse* rangeCollapse = nullptr,
                                   bool disabled = false);

}  // namespace ovelmere
