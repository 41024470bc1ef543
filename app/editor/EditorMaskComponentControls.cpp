/*
 * Builds the controls shown under one mask component, chosen by its kind: placing and editing for
 * gradients, target and strokes for the brush, a chooser for people and objects, sliders for
 * ranges and tick boxes for scene regions. makeMaskComponentControls() is the entry point and
 * calls the helpers above it. Buttons and sliders keep only the layer and component IDs and send
 * their edits through the model, and sliders look the component up again at each read. Labels,
 * ticks and button states are taken once, when the controls are built.
 */
#include "app/editor/EditorMaskComponentControls.h"

#include <set>

#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/editor/EditorMaskModel.h"
#include "app/editor/EditorSemanticInstances.h"
#include "app/editor/EditorSliderRow.h"
#include "app/editor/FloatingImageEditorModel.h"

namespace ovelmere {

using editing::MaskComponent;
using editing::MaskKind;
using editing::MaskLayer;
using editing::Uuid;
using ToolKind = EditorMaskCanvasTool::Kind;

// Stands outside the unnamed namespace, so it has external linkage and other source files can use
// it too. The accessible name is a copy of the text: a caller that changes the text later has to
// change both.
QPushButton* textButton(const QString& text, const QString& help, QWidget* parent)
{
    auto* button = new QPushButton(text, parent);
    button->setAccessibleName(text);
    button->setToolTip(help);
    return button;
}

namespace {

// Wrapping lets a long status or hint run over several lines instead of forcing the column to its
// full width.
QLabel* secondary(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setWordWrap(true);
    label->setStyleSheet(QStringLiteral("color: rgb(136,136,136);"));
    return label;
}


// One drag of the row is one undo step "Adjust " + label; the owner hears when it starts and ends.
void bracketDrags(FloatingImageEditorModel& model, EditorSliderRow* row, const QString& label, const std::function<void(bool)>& onSliderEditing)
{
    // The row is both sender and context, so the connection ends with it. Label and callback are
    // copied because the parameters are references that may be gone when a drag starts; the model
    // is held by reference and must outlive the row.
    QObject::connect(row, &EditorSliderRow::editingChanged, row, [&model, label, onSliderEditing](bool editing) {
        if (editing)
            model.beginUndoBracket(QStringLiteral("Adjust ") + label);
        else
            model.endUndoBracket();
        // Calling an empty std::function throws, so an owner that passes none is skipped. The
        // owner hears of a start after the bracket is opened and of an end after it is closed.
        if (onSliderEditing)
            onSliderEditing(editing);
    });
    row->setAccessibleName(label);
}

// A slider over one component field, written as a live edit; one drag is one undo step.
EditorSliderRow* componentSlider(FloatingImageEditorModel& model, const QString& label, double lower, double upper, double reset,
                                 const QString& help, const Uuid& layerID, const Uuid& componentID,
                                 double MaskComponent::*field, void (EditorMaskModel::*write)(double, const Uuid&, const Uuid&),
                                 const std::function<void(bool)>& onSliderEditing, QWidget* parent)
{
    // The field pointer serves reading and the setter pointer serves writing, so both must name
    // the same setting: a mismatch would compile and show one value while changing another.
    auto* row = new EditorSliderRow(
        {label, lower, upper, QStringLiteral("%.2f"), reset, {}, help},
        [&model, layerID, componentID, field, reset] {
            // Searches by ID at every read instead of holding the component, because references
            // into the recipe's vectors do not survive its replacement.
            for (const MaskLayer& layer : model.recipe().maskLayers)
                if (layer.id == layerID)
                    for (const MaskComponent& component : layer.components)
                        if (component.id == componentID)
                            return component.*field;
            // A component that has left the recipe reads as the reset value, for instance 0.5 for
            // a radial feather, until the row itself is removed.
            return reset;
        },
        [&model, layerID, componentID, write](double value) { (model.masks().*write)(value, layerID, componentID); }, parent);
    bracketDrags(model, row, label, onSliderEditing);
    return row;
}

// Lays out a header, a two-column grid of tick boxes and, where nothing is ticked, a hint. All of
// it reflects the component passed in; nothing here updates it afterwards, so a changed selection
// shows when the controls are built again.
void addSceneSelector(FloatingImageEditorModel& model, const MaskLayer& layer, const MaskComponent& component, QVBoxLayout* column,
                      QWidget* parent)
{
    const std::vector<SceneClass>& classes = sceneClasses(component.kind);
    // A set gives quick lookups below and counts a repeated token once: the tokens a, a, b make a
    // size of 2, so with three classes the All button still appears.
    const std::set<std::string> selected(component.semanticClassTokens.begin(), component.semanticClassTokens.end());
    const Uuid layerID = layer.id, componentID = component.id;
    const QString region = QString::fromUtf8(editing::displayName(component.kind));
    auto* header = new QHBoxLayout();
    header->addWidget(secondary(QStringLiteral("Includes"), parent));
    header->addStretch(1);
    if (selected.size() < classes.size()) {
        QPushButton* all = textButton(QStringLiteral("All"), QStringLiteral("Select every ") + region.toLower() + QStringLiteral(" element again"),
                                      parent);
        all->setFlat(true);
        // The kind is copied because the component is a reference that may not last until the
        // click. The token list is then made from it when the button is pressed.
        const MaskKind kind = component.kind;
        QObject::connect(all, &QPushButton::clicked, parent, [&model, layerID, componentID, kind] {
            model.masks().selectAllSceneElements(layerID, componentID, sceneClassTokens(kind));
        });
        header->addWidget(all);
    }
    column->addLayout(header);
    auto* grid = new QGridLayout();
    grid->setVerticalSpacing(2);
    for (size_t i = 0; i < classes.size(); ++i) {
        const QString name = QString::fromUtf8(classes[i].displayName);
        auto* box = new QCheckBox(name, parent);
        box->setChecked(selected.contains(classes[i].token));
        box->setToolTip(QStringLiteral("Include ") + name.toLower() + QStringLiteral(" in this mask — untick to leave it out"));
        const std::string token = classes[i].token;
        // clicked() comes from a user's action and not from setChecked(), so filling in the
        // initial ticks does not toggle anything in the model. The token is copied into the
        // callback for the same reason as the IDs.
        QObject::connect(box, &QCheckBox::clicked, parent,
                         [&model, token, layerID, componentID] { model.masks().toggleSceneElement(token, layerID, componentID); });
        // Fills the grid row by row: index 4 goes to row 2, column 0, and index 5 to row 2, column
        // 1.
        grid->addWidget(box, int(i / 2), int(i % 2));
    }
    column->addLayout(grid);
    if (selected.empty())
        column->addWidget(secondary(QStringLiteral("Nothing selected — tick at least one to make this mask do anything."), parent));
}

// A slider over one range setting, shown as stored (fades in percent).
EditorSliderRow* rangeSlider(FloatingImageEditorModel& model, const QString& label, double lower, double upper, const char* format,
                             const QString& help, const Uuid& layerID, const Uuid& componentID, EditorMaskModel::RangeSetting setting,
                             std::function<double(const MaskComponent&)> read, const std::function<void(bool)>& onSliderEditing,
                             QWidget* parent)
{
    // Takes a read function instead of a field pointer, since some settings are optional and
    // others are shown on another scale. The write side passes the shown number on unchanged,
    // together with the setting it belongs to, so the unit must match what that setting's name
    // says, such as percent for the fades.
    auto* row = new EditorSliderRow(
        {label, lower, upper, QString::fromUtf8(format), 0, {}, help},
        [&model, layerID, componentID, read] {
            // The read callback runs on the component as it stands in the recipe now; if the IDs
            // match nothing, the slider shows 0, which is also its reset value.
            for (const MaskLayer& layer : model.recipe().maskLayers)
                if (layer.id == layerID)
                    for (const MaskComponent& component : layer.components)
                        if (component.id == componentID)
                            return read(component);
            return 0.0;
        },
        [&model, layerID, componentID, setting](double value) { model.masks().setRangeValue(setting, value, layerID, componentID); },
        parent);
    bracketDrags(model, row, label, onSliderEditing);
    return row;
}

// Expects a luminance or a colour range: whatever is not a luminance range gets the colour sliders
// at the end.
void addRangeSettings(FloatingImageEditorModel& model, const MaskLayer& layer, const MaskComponent& component,
                      const std::function<void(bool)>& onSliderEditing, QVBoxLayout* column, QWidget* parent)
{
    using Setting = EditorMaskModel::RangeSetting;
    // Returns before any range slider is made, so a format this code cannot edit is not
    // overwritten from here.
    if (!EditorMaskModel::isEditableRange(component)) {
        auto* notice = new QLabel(QStringLiteral("This range uses an unsupported newer format. Its mask remains safely inactive, and editing "
                                                 "controls are unavailable in this version."),
                                  parent);
        notice->setWordWrap(true);
        notice->setStyleSheet(QStringLiteral("color: rgb(201,151,75);"));
        notice->setAccessibleName(QStringLiteral("Unsupported range format"));
        column->addWidget(notice);
        return;
    }
    column->addWidget(secondary(QStringLiteral("RANGE SETTINGS"), parent));
    const Uuid layerID = layer.id, componentID = component.id;
    if (component.kind == MaskKind::luminanceRange) {
        // An absent expansion is shown as 0, the middle of -100 to 100, so components without a
        // stored value still get a working slider.
        column->addWidget(rangeSlider(model, QStringLiteral("Dark Extend"), -100, 100, "%+.0f",
                                      QStringLiteral("Positive/right extends every sampled band toward darker tones; negative/left tightens "
                                                     "its dark edge"),
                                      layerID, componentID, Setting::lowExpansion,
                                      [](const MaskComponent& c) { return c.luminanceRangeLowExpansion.value_or(0); }, onSliderEditing, parent));
        column->addWidget(rangeSlider(model, QStringLiteral("Light Extend"), -100, 100, "%+.0f",
                                      QStringLiteral("Positive/right extends every sampled band toward lighter tones; negative/left "
                                                     "tightens its light edge"),
                                      layerID, componentID, Setting::highExpansion,
                                      [](const MaskComponent& c) { return c.luminanceRangeHighExpansion.value_or(0); }, onSliderEditing, parent));
        // The fade is stored as a fraction and shown in percent: a rangeLowFeather of 0.25 appears
        // as 25.
        column->addWidget(rangeSlider(model, QStringLiteral("Low Fade"), 0, 100, "%.0f",
                                      QStringLiteral("Positive/right extends a softer fade outward below every sampled band without "
                                                     "narrowing its selected core"),
                                      layerID, componentID, Setting::lowFadePercent,
                                      [](const MaskComponent& c) { return c.rangeLowFeather * 100; }, onSliderEditing, parent));
        column->addWidget(rangeSlider(model, QStringLiteral("High Fade"), 0, 100, "%.0f",
                                      QStringLiteral("Positive/right extends a softer fade outward above every sampled band without "
                                                     "narrowing its selected core"),
                                      layerID, componentID, Setting::highFadePercent,
                                      [](const MaskComponent& c) { return c.rangeHighFeather * 100; }, onSliderEditing, parent));
        return;
    }
    column->addWidget(rangeSlider(model, QStringLiteral("Widen"), -300, 300, "%+.0f",
                                  QStringLiteral("Positive/right widens every sampled color cluster independently; negative/left tightens "
                                                 "each cluster"),
                                  layerID, componentID, Setting::colorExpansion,
                                  [](const MaskComponent& c) { return c.colorRangeExpansion.value_or(0); }, onSliderEditing, parent));
    // Unlike the luminance fades, colorFeather is read without a factor, so its stored value is
    // already on the slider's 0 to 100 scale.
    column->addWidget(rangeSlider(model, QStringLiteral("Feather"), 0, 100, "%.0f",
                                  QStringLiteral("Positive/right extends a softer fade outward beyond every selected color core"), layerID,
                                  componentID, Setting::colorFeather, [](const MaskComponent& c) { return c.colorFeather; },
                                  onSliderEditing, parent));
}

}  // namespace

// Returns a widget owned by parent, which the caller still has to place. The layer and component
// references are read only during this call, but the model is captured by reference in the
// callbacks and has to outlive the widget.
QWidget* makeMaskComponentControls(FloatingImageEditorModel& model, const MaskLayer& layer, const MaskComponent& component,
                                   const std::function<void(bool)>& onSliderEditing, QWidget* parent)
{
    auto* box = new QWidget(parent);
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(12, 0, 4, 4);
    column->setSpacing(2);
    EditorMaskModel& masks = model.masks();
    const Uuid layerID = layer.id, componentID = component.id;

    switch (component.kind) {
    case MaskKind::linearGradient: {
        // The first operand guards the second, which reads through the optional; the ID check
        // keeps a placement under way for another component from changing this one's status.
        const bool placing = masks.pendingLinearPlacement() && masks.pendingLinearPlacement()->componentID == componentID;
        // Equal end points mean a gradient with no length, which counts as not placed. One
        // differing coordinate is enough: (0.2, 0.5) to (0.2, 0.8) is placed.
        const bool placed = component.startX != component.endX || component.startY != component.endY;
        QString status = placed ? QStringLiteral("Placed") : QStringLiteral("Not placed yet");
        // Placing takes two clicks, so the prompt depends on whether the first point has been
        // recorded. It replaces "Placed" as well, which covers a gradient being placed again.
        if (placing)
            status = masks.pendingLinearPlacement()->firstSourcePoint
                         ? QStringLiteral("Now click where it fades to nothing — the gradient follows the mouse")
                         : QStringLiteral("Click on the picture where the effect is at full strength");
        column->addWidget(secondary(status, box));
        auto* buttons = new QHBoxLayout();
        const bool editing = masks.isCanvasToolActive(ToolKind::linearGradient, layerID, componentID);
        QPushButton* edit = textButton(editing ? QStringLiteral("Editing") : QStringLiteral("Edit"),
                                       QStringLiteral("Show and edit this linear gradient's handles on the picture"), box);
        // Checkable so that the button can stay pressed while this gradient's tool is active; the
        // click handler ignores the button's own state and simply asks the model to edit.
        edit->setCheckable(true);
        edit->setChecked(editing);
        QObject::connect(edit, &QPushButton::clicked, box, [&model, layerID, componentID] { model.masks().editGradient(layerID, componentID); });
        buttons->addWidget(edit);
        QPushButton* place = textButton(placed ? QStringLiteral("Place Again…") : QStringLiteral("Place…"),
                                        QStringLiteral("Click on the picture where the effect is at full strength, then where it fades to nothing"), box);
        QObject::connect(place, &QPushButton::clicked, box,
                         [&model, layerID, componentID] { model.masks().redrawLinearGradient(layerID, componentID); });
        buttons->addWidget(place);
        buttons->addStretch(1);
        column->addLayout(buttons);
        break;
    }
    case MaskKind::radialGradient: {
        const bool editing = masks.isCanvasToolActive(ToolKind::radialGradient, layerID, componentID);
        QPushButton* edit = textButton(editing ? QStringLiteral("Editing") : QStringLiteral("Edit on Picture"),
                                       QStringLiteral("Show and edit this radial gradient's handles on the picture"), box);
        edit->setCheckable(true);
        edit->setChecked(editing);
        QObject::connect(edit, &QPushButton::clicked, box, [&model, layerID, componentID] { model.masks().editGradient(layerID, componentID); });
        column->addWidget(edit);
        // The slider's lower limit is 0.02, so a feather of 0 cannot be set from here.
        column->addWidget(componentSlider(model, QStringLiteral("Feather"), 0.02, 1, 0.5,
                                          QStringLiteral("How gradually the oval fades from full effect to none — left is a crisp edge, "
                                                         "right fades across the whole radius"),
                                          layerID, componentID, &MaskComponent::feather, &EditorMaskModel::setComponentFeather,
                                          onSliderEditing, box));
        break;
    }
    case MaskKind::brush: {
        // The comparison is true only when a brush is armed and both IDs match, so without an
        // armed brush each brush component offers itself as a target.
        const bool target = masks.activeBrushComponent() == std::pair(layerID, componentID);
        QPushButton* aim = textButton(target ? QStringLiteral("Current mask brush target") : QStringLiteral("Paint into this component instead"),
                                      target ? QStringLiteral("New strokes paint into this component — click to put the brush away")
                                             : QStringLiteral("Paint into this mask component"),
                                      box);
        aim->setCheckable(true);
        aim->setChecked(target);
        QObject::connect(aim, &QPushButton::clicked, box, [&model, layerID, componentID] { model.masks().toggleBrushTarget(layerID, componentID); });
        auto* line = new QHBoxLayout();
        line->addWidget(aim);
        const size_t strokes = component.brushStrokes.size();
        // The stretch factor of 1 gives the spare width to the stroke count and so pushes Clear to
        // the right-hand end.
        line->addWidget(secondary(strokes == 0   ? QStringLiteral("Nothing painted yet")
                                  : strokes == 1 ? QStringLiteral("1 stroke")
                                                 : QString::number(strokes) + QStringLiteral(" strokes"),
                                  box),
                        1);
        QPushButton* clear = textButton(QStringLiteral("Clear"), QStringLiteral("Remove every stroke from this brush — the component stays (⌘Z restores them)"), box);
        // With no strokes there is nothing to remove, so the button is off and cannot ask for an
        // edit that changes nothing.
        clear->setEnabled(strokes > 0);
        QObject::connect(clear, &QPushButton::clicked, box, [&model, layerID, componentID] { model.masks().clearBrushStrokes(layerID, componentID); });
        line->addWidget(clear);
        column->addLayout(line);
        break;
    }
    case MaskKind::person:
    case MaskKind::object: {
        // People and objects share this branch because the same controller handles both; only the
        // wording differs. The callback below holds the controller by reference, so it too must
        // outlive the widget.
        EditorSemanticInstanceController& instances = model.semanticInstances();
        auto* line = new QHBoxLayout();
        line->addWidget(secondary(instances.componentSummary(component), box), 1);
        const bool person = component.kind == MaskKind::person;
        QPushButton* change = textButton(person ? QStringLiteral("Change People…") : QStringLiteral("Change Object…"),
                                         person ? QStringLiteral("Choose different people for this component — it keeps following exactly "
                                                                 "who you chose until you change it here")
                                                : QStringLiteral("Click a different detected object for this component — it keeps following "
                                                                 "exactly what you chose until you change it here"),
                                         box);
        QObject::connect(change, &QPushButton::clicked, box,
                         [&instances, layerID, componentID] { instances.editComponent(layerID, componentID); });
        line->addWidget(change);
        column->addLayout(line);
        const std::optional<editing::SemanticReplayStatus> status = instances.replayStatus(layerID, componentID);
        // No status and a resolved one both mean there is nothing to report; any other status adds
        // its message under the line.
        if (status && *status != editing::SemanticReplayStatus::resolved) {
            QLabel* notice = secondary(EditorSemanticInstanceController::replayStatusMessage(*status), box);
            notice->setObjectName(QStringLiteral("editorSemanticReplayStatus"));
            notice->setWordWrap(true);
            column->addWidget(notice);
        }
        break;
    }
    case MaskKind::luminanceRange:
    case MaskKind::colorRange: addRangeSettings(model, layer, component, onSliderEditing, column, box); break;
    // Scene regions are recognised by a predicate and not by case labels, so they arrive here. A
    // kind that is neither listed nor a scene region gets no controls of its own.
    default:
        if (editing::isSceneRegion(component.kind))
            addSceneSelector(model, layer, component, column, box);
        break;
    }
    // Placed after the switch, which each branch leaves by break, so the edge slider follows
    // whatever the kind has added. Its reset value 0 is the middle of the range from -1 to 1.
    column->addWidget(componentSlider(model, QStringLiteral("Edge"), -1, 1, 0,
                                      QStringLiteral("Soften the mask's edge — center is the exact boundary, right fades outward, left fades inward"),
                                      layerID, componentID, &MaskComponent::edgeFeather, &EditorMaskModel::setComponentEdgeFeather,
                                      onSliderEditing, box));
    return box;
}

}  // namespace ovelmere
