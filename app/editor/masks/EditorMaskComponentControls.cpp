/*
 * Builds the widgets with which one mask component is edited, choosing the pieces by the
 * component's kind. makeMaskComponentControls() stacks them in a column, with helpers for the
 * scene checkboxes, the range group and the slider rows. Texts, button states and the choice of
 * pieces are read once while building, so showing a changed component takes another build; slider
 * rows instead look their value up in the recipe by layer and component id. Edits go to the
 * model's mask, range or semantic controllers, and a slider drag on a component value is bracketed
 * as one undo step, with its start and end reported through onSliderEditing.
 */
#include "app/editor/masks/EditorMaskComponentControls.h"

#include <algorithm>
#include <cmath>
#include <set>
#include <utility>

#include <QCheckBox>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include "EditingCore/ConversionModels/MaskRangeSemantics.h"
#include "app/editor/common/EditorButtonStyles.h"
#include "app/editor/common/EditorHoverTint.h"
#include "app/editor/common/EditorPalette.h"
#include "app/editor/inspector/EditorSliderRow.h"
#include "app/editor/inspector/EditorWhiteBalanceControls.h"
#include "app/editor/masks/EditorMaskBrushControls.h"
#include "app/editor/masks/EditorMaskingWorkspaceSupport.h"
#include "app/editor/model/EditorMaskModel.h"
#include "app/editor/model/EditorRangeSession.h"
#include "app/editor/model/EditorSemanticInstances.h"
#include "app/editor/model/FloatingImageEditorModel.h"
#include "app/infrastructure/widgets/LineLimitedLabel.h"
#include "app/infrastructure/widgets/TextScale.h"

namespace ovelmere {

using editing::MaskComponent;
using editing::MaskKind;
using editing::MaskLayer;
using editing::Uuid;
using ToolKind = EditorMaskCanvasTool::Kind;

QPushButton* textButton(const QString& text, const QString& help, QWidget* parent)
{
    auto* button = new QPushButton(text, parent);
    button->setAccessibleName(text);
    button->setToolTip(help);
    return button;
}

// The arrow, tooltip and accessible name derive from collapsed at the moment of building and are
// not updated here later, so a caller that folds its group makes a new header. For a collapsed
// "RANGE SETTINGS" the text is "▸ RANGE SETTINGS" and a screen reader hears "Expand range
// settings".
QPushButton* collapsibleGroupHeader(const QString& title, bool collapsed, double textScale, QWidget* parent)
{
    const QString lower = title.toLower();
    QPushButton* header = textButton((collapsed ? QStringLiteral("▸ ") : QStringLiteral("▾ ")) + title,
                                     (collapsed ? QStringLiteral("Show") : QStringLiteral("Hide")) + QStringLiteral(" the ") + lower +
                                         QStringLiteral(" controls"),
                                     parent);
    // Replaces the name textButton() took from the text, which would begin with the arrow
    // character.
    header->setAccessibleName((collapsed ? QStringLiteral("Expand ") : QStringLiteral("Collapse ")) + lower);
    setEditorButtonStyle(header, EditorDisclosureButtonStyle{});
    header->setFont(collapsibleGroupHeaderFont(textScale));
    return header;
}

// The letter spacing is absolute, so it stays at 0.8 pixels while the glyphs grow with the text
// scale.
QFont collapsibleGroupHeaderFont(double textScale)
{
    QFont emphasis = scaledFont(TextStyle::caption2, textScale);
    emphasis.setWeight(QFont::DemiBold);
    emphasis.setLetterSpacing(QFont::AbsoluteSpacing, 0.8);
    return emphasis;
}

namespace {

// makeMaskComponentControls() compares child names with this to leave the range group enabled when
// it disables the rest, so the name set in addRangeSettings() and the one tested there have to be
// the same.
constexpr const char* kRangeSettingsGroup = "editorRangeSettings";

// A wrapping caption-2 status text in secondary grey.
QLabel* secondary(const QString& text, double textScale, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setWordWrap(true);
    label->setFont(scaledFont(TextStyle::caption2, textScale));
    label->setStyleSheet(QStringLiteral("color: rgb(136,136,136);"));
    return label;
}

// A button drawn selected while `selected`, which a screen reader hears as its value.
void showSelected(QAbstractButton* button, const EditorButtonStyle& style, bool selected)
{
    // The caller has already put the selected flag into style; `selected` feeds just the spoken
    // value here, so the two have to agree.
    setEditorButtonStyle(button, style);
    setEditorButtonAccessibleValue(button, selected ? QStringLiteral("Selected") : QStringLiteral("Not selected"));
}

// A wrapping caption-2 text in `colour`.
QLabel* caption2Text(const QString& text, const QColor& colour, double textScale, QWidget* parent)
{
    return maskingworkspace::wrappingText(text, scaledFont(TextStyle::caption2, textScale), colour, parent);
}

// The sample button's eyedropper in `colour`; a tone sample's is drawn half full (its upper half faint).
QIcon eyedropperIcon(bool halfFull, const QColor& colour)
{
    QPixmap pixmap(QSize(32, 32));
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    drawEyedropper(painter, QRectF(0, 0, 32, 32), colour);
    if (halfFull) {
        // DestinationIn keeps what is drawn and multiplies its alpha by that of the fill: 115 of
        // 255 leaves the upper 16 rows at about 45 percent, while the lower half lies outside the
        // rectangle and stays as drawn.
        painter.setCompositionMode(QPainter::CompositionMode_DestinationIn);
        painter.fillRect(QRectF(0, 0, 32, 16), QColor(0, 0, 0, 115));
    }
    // Painting has to end before the pixmap is handed to the icon, as a pixmap should not be
    // copied while a painter is active on it.
    painter.end();
    return QIcon(pixmap);
}

// One drag of the row is one undo step "Adjust " + label; the owner hears when it starts and ends.
void bracketDrags(FloatingImageEditorModel& model, EditorSliderRow* row, const QString& label, const std::function<void(bool)>& onSliderEditing)
{
    // The row is both sender and context, so the connection ends with it. The label and the
    // callback are copied because the lambda outlives this function, while the model is held by
    // reference and has to outlive the row.
    QObject::connect(row, &EditorSliderRow::editingChanged, row, [&model, label, onSliderEditing](bool editing) {
        // The start and end of a drag open and close the bracket as a pair. The owner hears
        // afterwards, so by the time it is told of the end the undo step is closed.
        if (editing)
            model.beginUndoBracket(QStringLiteral("Adjust ") + label);
        else
            model.endUndoBracket();
        if (onSliderEditing)
            onSliderEditing(editing);
    });
    row->setAccessibleName(label);
    applyEditorHoverTint(row);
}

// A slider over one component field, written as a live edit; one drag is one undo step.
EditorSliderRow* componentSlider(FloatingImageEditorModel& model, const QString& label, double lower, double upper, double reset,
                                 const QString& help, const Uuid& layerID, const Uuid& componentID,
                                 double MaskComponent::*field, void (EditorMaskModel::*write)(double, const Uuid&, const Uuid&),
                                 const std::function<void(bool)>& onSliderEditing, QWidget* parent, double snapToZeroBelow = 0)
{
    auto* row = new EditorSliderRow(
        {label, lower, upper, QStringLiteral("%.2f"), reset, {}, help},
        [&model, layerID, componentID, field, reset] {
            // The getter searches the recipe afresh by id on each call instead of keeping a
            // reference to the component, which a change to the recipe's vectors could leave
            // dangling. If the layer or component has since been deleted, the loops find nothing
            // and the reset value is shown.
            for (const MaskLayer& layer : model.recipe().maskLayers)
                if (layer.id == layerID)
                    for (const MaskComponent& component : layer.components)
                        if (component.id == componentID)
                            return component.*field;
            return reset;
        },
        [&model, layerID, componentID, write, snapToZeroBelow, lower, upper](double value) {
            // A value typed into the field stays within the slider's bounds, as a drag does.
            value = std::clamp(value, lower, upper);
            (model.masks().*write)(std::abs(value) < snapToZeroBelow ? 0.0 : value, layerID, componentID);
        },
        parent);
    bracketDrags(model, row, label, onSliderEditing);
    return row;
}

// Tokens stored in the component are matched against the class list of its kind, and a class whose
// token is stored gets a tick. At most one status line follows the grid, chosen in the order
// nothing selected, segmentation unavailable, nothing found.
void addSceneSelector(FloatingImageEditorModel& model, const MaskLayer& layer, const MaskComponent& component, double textScale,
                      QVBoxLayout* column, QWidget* parent)
{
    const std::vector<SceneClass>& classes = sceneClasses(component.kind);
    // The set serves the lookup for each checkbox and counts a repeated token once, so the size
    // comparison below is about distinct tokens.
    const std::set<std::string> selected(component.semanticClassTokens.begin(), component.semanticClassTokens.end());
    // The ids are copied because the click handlers run long after this call, when the layer and
    // component references may no longer be valid.
    const Uuid layerID = layer.id, componentID = component.id;
    const QString region = QString::fromUtf8(editing::displayName(component.kind));
    const QFont caption2 = scaledFont(TextStyle::caption2, textScale);
    auto* header = new QHBoxLayout();
    header->addWidget(caption2Text(QStringLiteral("Includes"), EditorPalette::gray136, textScale, parent));
    header->addStretch(1);
    // The button is offered when fewer tokens are stored than the kind has classes: with 3 of 5
    // ticked it appears, with all 5 it does not.
    if (selected.size() < classes.size()) {
        QPushButton* all = textButton(QStringLiteral("All"), QStringLiteral("Select every ") + region.toLower() + QStringLiteral(" element again"),
                                      parent);
        all->setFlat(true);
        all->setFont(caption2);
        all->setStyleSheet(EditorPalette::textColorRule(EditorPalette::focusBlue));
        applyEditorHoverTint(all);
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
        box->setFont(caption2);
        box->setChecked(selected.contains(classes[i].token));
        box->setAccessibleName(name);
        applyEditorHoverTint(box);
        box->setToolTip(QStringLiteral("Include ") + name.toLower() + QStringLiteral(" in this mask — untick to leave it out"));
        const std::string token = classes[i].token;
        // setChecked() does not emit clicked, so giving the box its tick writes nothing to the
        // model. The handler sends the token and not the box's new state; which way to switch is
        // left to the model.
        QObject::connect(box, &QCheckBox::clicked, parent,
                         [&model, token, layerID, componentID] { model.masks().toggleSceneElement(token, layerID, componentID); });
        // Two columns filled row by row: the fifth class, i = 4, lands in row 2, column 0.
        grid->addWidget(box, int(i / 2), int(i % 2));
    }
    column->addLayout(grid);
    // With nothing ticked the function returns here, so neither of the segmentation queries below
    // is made.
    if (selected.empty()) {
        QLabel* line = caption2Text(QStringLiteral("Nothing selected — tick at least one to make this mask do anything."),
                                    EditorPalette::gray136, textScale, parent);
        column->addWidget(line);
        return;
    }
    // Then why the region's segmentation could not run, or that it ran and found none of it.
    if (const std::optional<QString> unavailable = model.masks().segmentationUnavailableMessage(component)) {
        QLabel* line = caption2Text(*unavailable, EditorPalette::amber, textScale, parent);
        line->setObjectName(QStringLiteral("editorSceneUnavailable"));
        column->addWidget(line);
        // Returning here keeps the "not present" text away, which would claim a result that a
        // segmentation unable to run has not given.
        return;
    }
    if (model.masks().isSegmentationAbsent(component)) {
        // Kinds without a text of their own fall to the last branch, so a newly added scene kind
        // still gets a sentence, though a general one.
        const char* absence = component.kind == MaskKind::land         ? "Land not present in this image."
                              : component.kind == MaskKind::water      ? "Water not present in this image."
                              : component.kind == MaskKind::vegetation ? "Vegetation not present in this image."
                              : component.kind == MaskKind::buildings  ? "Built environment not present in this image."
                                                                       : "Nothing of that kind was found in this image.";
        QLabel* line = caption2Text(QString::fromUtf8(absence), EditorPalette::gray136, textScale, parent);
        line->setObjectName(QStringLiteral("editorSceneAbsence"));
        column->addWidget(line);
    }
}

// A slider over one range setting, its value in `format` as plain text beside its label: `read`
// gives the shown value, `convert` the setting and the value it stores. Only a drag or the keys
// change it, each drag one step named after the row.
EditorSliderRow* rangeSlider(FloatingImageEditorModel& model, const QString& label, double lower, double upper, const char* format,
                             const QString& help, const Uuid& layerID, const Uuid& componentID,
                             std::function<std::pair<EditorMaskModel::RangeSetting, double>(double)> convert,
                             std::function<double(const MaskComponent&)> read, const std::function<void(bool)>& onSliderEditing,
                             QWidget* parent)
{
    auto* row = new EditorSliderRow(
        {.label = label,
         .lower = lower,
         .upper = upper,
         .format = QString::fromUtf8(format),
         .help = help,
         .labelStyle = TextStyle::caption2,
         .labelMinimumScale = 0.8,
         .valueDisplay = EditorSliderRow::ValueDisplay::text,
         .labelColor = EditorPalette::gray136,
         .resetsOnDoubleClick = false},
        [&model, layerID, componentID, read] {
            // As in componentSlider(), the component is looked up by id for each read; when it is
            // gone the slider shows 0.
            for (const MaskLayer& layer : model.recipe().maskLayers)
                if (layer.id == layerID)
                    for (const MaskComponent& component : layer.components)
                        if (component.id == componentID)
                            return read(component);
            return 0.0;
        },
        [&model, layerID, componentID, convert](double value) {
            // convert picks the setting as well as the stored value, so a row can write to a
            // different setting for each range format, and what is stored need not equal what is
            // shown: a Dark Extend of 40 in the percent form becomes lowExpansion 0.4.
            const auto [setting, stored] = convert(value);
            model.masks().setRangeValue(setting, stored, layerID, componentID);
        },
        parent);
    bracketDrags(model, row, label, onSliderEditing);
    row->setToolTip(help);
    row->setAccessibleDescription(help);
    return row;
}

// Percent (V3) sliders show a unit expansion ×100; very small moves store 0.
double percentExpansion(double value)
{
    // The ends are pinned first, then the dead zone around zero applies: -150 gives -1, 40 gives
    // 0.4, and 0.4 gives 0. Half a percent here is the same threshold as the 0.005 in
    // unitExpansion().
    if (value <= -100)
        return -1;
    if (value > 100)
        return 1;
    return std::abs(value) < 0.5 ? 0 : value / 100;
}

double unitExpansion(double value)
{
    // Clamping precedes the dead zone: 1.7 gives 1, 0.004 gives 0 and 0.25 passes unchanged. The
    // value is already in units, so there is no division by 100.
    const double clamped = std::clamp(value, -1.0, 1.0);
    return std::abs(clamped) < 0.005 ? 0 : clamped;
}

QString contributionTitle(const std::optional<editing::MaskRangeSourceGeometry>& geometry, size_t index)
{
    // A contribution without a recorded geometry cannot be called a point or a rectangle, and its
    // title carries no number.
    if (!geometry)
        return QStringLiteral("Previous Range");
    // The number is the position in the whole list, shared by both shapes and also counting
    // entries without geometry: a point followed by a rectangle reads "Point 1" and "Rectangle 2".
    // After a removal the later ones move down a number, so a title does not identify a sample.
    return (geometry->isPoint() ? QStringLiteral("Point ") : QStringLiteral("Rectangle ")) + QString::number(index + 1);
}

// One sampled contribution (or the band of a legacy range) with its remove button.
QWidget* contributionRow(const QString& title, const QString& detail, const QString& removeLabel, std::function<void()> onRemove,
                         double textScale, QWidget* parent)
{
    auto* row = new QFrame(parent);
    row->setObjectName(QStringLiteral("editorRangeContribution"));
    row->setAccessibleName(title);
    // The rule selects by object name, so the background goes to the frame alone; a rule without a
    // selector would apply to the labels and the button inside it as well.
    row->setStyleSheet(QStringLiteral("#editorRangeContribution { background: rgba(26,26,26,115); border-radius: 4px; }"));
    auto* line = new QHBoxLayout(row);
    // Padding follows the text scale and is rounded to whole pixels: at 1.25 the 6 and 4 become 8
    // and 5.
    const int padH = int(std::lround(6 * textScale)), padV = int(std::lround(4 * textScale));
    line->setContentsMargins(padH, padV, padH, padV);
    line->setSpacing(6);
    auto* texts = new QVBoxLayout();
    texts->setSpacing(1);
    auto* name = new QLabel(title, row);
    QFont titleFont = scaledFont(TextStyle::caption2, textScale);
    titleFont.setWeight(QFont::Medium);
    name->setFont(titleFont);
    name->setStyleSheet(EditorPalette::textColorRule(EditorPalette::gray181));
    texts->addWidget(name);
    // One line whose digits keep their width; a narrow row elides it rather than widening.
    auto* detailText = new LineLimitedLabel(1, row);
    detailText->setText(detail);
    detailText->setFont(monospacedDigitFont(scaledFont(TextStyle::caption2, textScale)));
    detailText->setStyleSheet(EditorPalette::textColorRule(EditorPalette::gray136));
    texts->addWidget(detailText);
    line->addLayout(texts, 1);
    // The remove button needs both a callback and a label; the row of a legacy range passes
    // neither and shows just its texts.
    if (onRemove && !removeLabel.isEmpty()) {
        QToolButton* remove =
            maskingworkspace::iconButton(QStringLiteral("✕"), removeLabel, QStringLiteral("Remove this sampled contribution"), row);
        remove->setAccessibleDescription(QStringLiteral("Undo restores it"));
        setEditorButtonStyle(remove, EditorHoverIconButtonStyle{false});
        QObject::connect(remove, &QToolButton::clicked, row, std::move(onRemove));
        line->addWidget(remove);
    }
    return row;
}

void addRangeSettings(FloatingImageEditorModel& model, const MaskLayer& layer, const MaskComponent& component,
                      const std::function<void(bool)>& onSliderEditing, const EditorRangeSettingsCollapse* collapse,
                      double textScale, bool disabled, QVBoxLayout* into, QWidget* owner)
{
    using Setting = EditorMaskModel::RangeSetting;
    const Uuid layerID = layer.id, componentID = component.id;
    // The header, then the content, 5 apart in a group standing 2 below what precedes it.
    auto* group = new QWidget(owner);
    group->setObjectName(QString::fromLatin1(kRangeSettingsGroup));
    auto* groupColumn = new QVBoxLayout(group);
    groupColumn->setContentsMargins(0, 2, 0, 0);
    groupColumn->setSpacing(5);
    into->addWidget(group);
    // The group's header folds it away; every group starts expanded.
    const bool collapsed = collapse && collapse->collapsed.contains(componentID);
    QPushButton* header = collapsibleGroupHeader(QStringLiteral("RANGE SETTINGS"), collapsed, textScale, group);
    // Without a collapse store the group counts as expanded and its header is made but disabled,
    // as there is nowhere to keep a folded state.
    header->setEnabled(collapse != nullptr);
    // The struct is copied into the handler, since the pointer is the caller's and may not last
    // until a click. The handler is a const lambda, so changing `collapsed` through it compiles
    // because that member refers to a set kept elsewhere; the copy therefore still changes the
    // owner's set.
    if (collapse)
        QObject::connect(header, &QPushButton::clicked, group, [collapse = *collapse, componentID] {
            // erase() returns the number of elements removed, so this flips membership: an id in
            // the set is taken out, and one that was not there gives 0 and is inserted.
            if (!collapse.collapsed.erase(componentID))
                collapse.collapsed.insert(componentID);
            // The owner is told last, when the set already has its new state. The handler does not
            // alter the header or the content itself, so showing the change takes a rebuild.
            if (collapse.changed)
                collapse.changed();
        });
    groupColumn->addWidget(header);
    // A folded group ends at its header: none of the content is built, so there are no hidden
    // sliders or handlers meanwhile.
    if (collapsed)
        return;
    // Held off while the component waits, the content keeps its ordinary look.
    auto* content = new QWidget(group);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(5);
    groupColumn->addWidget(content);
    // Only the content is disabled and not the group, because a disabled parent disables its
    // children and the header has to go on folding the group while a component waits.
    content->setEnabled(!disabled);
    setEditorPreserveDisabledControlAppearance(content, disabled);
    // A format this editor cannot read: the group holds only the notice. (A colour range in the
    // tones' L* form is read, lists nothing and takes no edit.)
    if (!EditorMaskModel::isRangeFormatSupported(component)) {
        QLabel* notice = caption2Text(QStringLiteral("This range uses an unsupported newer format. Its mask remains safely inactive, and "
                                                     "editing controls are unavailable in this version."),
                                      EditorPalette::amber, textScale, content);
        notice->setAccessibleName(QStringLiteral("Unsupported range format"));
        notice->setAccessibleDescription(QStringLiteral("The mask remains inactive and cannot be edited in this version"));
        column->addWidget(notice);
        // Returning after the notice keeps the code below from interpreting the fields of a format
        // it does not know.
        return;
    }
    const bool tone = component.kind == MaskKind::luminanceRange;
    EditorRangeSession& range = model.rangeSession();
    const std::optional<EditorRangeMaskSession>& session = range.session();
    // Both ids have to match; a session armed on another component leaves this button offering to
    // add samples.
    const bool armedHere = session && session->layerID == layerID && session->componentID == componentID;

    // Start or finish a sampling pass on this component.
    QPushButton* sample = textButton(armedHere ? QStringLiteral("Finish")
                                     : tone   ? QStringLiteral("Add Luminance Samples")
                                              : QStringLiteral("Add Color Samples"),
                                     armedHere ? QStringLiteral("Finish this picking pass and keep accepted samples")
                                     : tone    ? QStringLiteral("Click a tone or draw any rectangle to add an independent luminance contribution")
                                               : QStringLiteral("Click a color or draw any rectangle to add an independent color contribution"),
                                     content);
    sample->setObjectName(QStringLiteral("editorRangeSampleButton"));
    if (armedHere)
        sample->setAccessibleDescription(QStringLiteral("Ends this picking pass and keeps accepted samples"));
    else
        sample->setAccessibleDescription(sample->toolTip());
    setEditorButtonAccessibleValue(sample, armedHere ? QStringLiteral("Selected") : QStringLiteral("Not selected"));
    // The symbol in the label's colour: white on the selected fill, dark on the plain one.
    sample->setIcon(eyedropperIcon(tone, armedHere ? EditorPalette::white : EditorPalette::gray32));
    const int symbol = int(std::lround(12 * textScale));
    sample->setIconSize(QSize(symbol, symbol));
    setEditorButtonStyle(sample, EditorHoverActionButtonStyle{.isSelected = armedHere});
    setEditorButtonLabelFont(sample, scaledFont(TextStyle::caption2, textScale));
    // While the session reports that it is sampling, the button is off in both its roles, so this
    // button can neither finish nor start a pass until that is over.
    sample->setEnabled(!range.isSampling());
    // armedHere is captured by value, so the click does what the label said when it was built,
    // even if the session has changed since.
    QObject::connect(sample, &QPushButton::clicked, content, [&model, layerID, componentID, armedHere] {
        if (armedHere)
            model.rangeSession().endRangeMaskSession();
        else
            model.rangeSession().resume(layerID, componentID);
    });
    column->addWidget(sample);

    // The samples: a count with "Clear Samples", then one row each.
    const std::optional<std::string>& version = component.rangeSemanticsVersion;
    // A missing version counts as the first format. Together with v3 below this leaves one more
    // supported case, contributions stored without the percent scale, for which both flags are
    // false.
    const bool legacy = !version || *version == editing::MaskRangeSemantics::id;
    const bool v3 = version && *version == editing::MaskRangeSemanticsV3::id;
    // Rows are gathered before any is added to the layout, because the count line that stands
    // above them needs their number.
    std::vector<QWidget*> rows;
    if (tone) {
        if (legacy) {
            // A legacy tone range is one band, so it lists as one row without a remove button. Its
            // bounds may be stored in either order; min and max print 0.6 and 0.2 as "0.20–0.60".
            rows.push_back(contributionRow(QStringLiteral("Previous Range"),
                                           QString::asprintf("%.2f–%.2f", std::min(component.rangeLower, component.rangeUpper),
                                                             std::max(component.rangeLower, component.rangeUpper)),
                                           {}, {}, textScale, content));
        } else if (component.luminanceRangeContributions) {
            size_t index = 0;
            for (const editing::MaskLuminanceRangeContribution& c : *component.luminanceRangeContributions) {
                const QString title = contributionTitle(c.sourceGeometry, index++);
                // The percent form prints the ordered bounds as whole percentages: 0.254 and 0.5
                // read "L 25–50".
                const double lower = std::min(c.baseLower, c.baseUpper), upper = std::max(c.baseLower, c.baseUpper);
                // The handler keeps the sample's id and not its index or a reference, since both
                // of those could go stale once contributions are removed.
                const Uuid sampleID = c.id;
                rows.push_back(contributionRow(
                    title, v3 ? QString::asprintf("L %.0f–%.0f", lower * 100, upper * 100) : QString::asprintf("%.2f–%.2f", c.baseLower, c.baseUpper),
                    QStringLiteral("Remove ") + title.toLower() + QStringLiteral(" luminance contribution"),
                    [&model, layerID, componentID, sampleID] { model.masks().removeRangeSample(layerID, componentID, sampleID); }, textScale,
                    content));
            }
        }
    } else {
        if (legacy) {
            // Unlike a legacy tone range, which lists its band in any case, a legacy colour range
            // without samples lists nothing and gets the empty text below. With samples it is one
            // row however many there are: three read "3 colors" under a count of "1 sample".
            if (!component.colorSamples.empty())
                rows.push_back(contributionRow(QStringLiteral("Previous Range"),
                                               component.colorSamples.size() == 1
                                                   ? QStringLiteral("1 color")
                                                   : QString::number(component.colorSamples.size()) + QStringLiteral(" colors"),
                                               {}, {}, textScale, content));
        } else if (!v3 && component.colorRangeContributions) {
            size_t index = 0;
            for (const editing::MaskColorRangeContribution& c : *component.colorRangeContributions) {
                const QString title = contributionTitle(c.sourceGeometry, index++);
                const Uuid sampleID = c.id;
                // A contribution with 3 representatives and a base radius of 12 reads "3 colors ·
                // base ΔE 12". The size is cast to int because the printf-style %d takes an int
                // and not a size_t.
                rows.push_back(contributionRow(
                    title,
                    c.representatives.size() == 1 ? QString::asprintf("1 color · base ΔE %.0f", c.baseRadius)
                                                  : QString::asprintf("%d colors · base ΔE %.0f", int(c.representatives.size()), c.baseRadius),
                    QStringLiteral("Remove ") + title.toLower() + QStringLiteral(" color contribution"),
                    [&model, layerID, componentID, sampleID] { model.masks().removeRangeSample(layerID, componentID, sampleID); }, textScale,
                    content));
            }
        }
    }
    // The empty text takes the place of the count line, so Clear Samples is offered only when at
    // least one row is listed.
    if (rows.empty()) {
        column->addWidget(caption2Text(tone ? QStringLiteral("No tones sampled — this component selects nothing.")
                                            : QStringLiteral("No colors sampled — this component selects nothing."),
                                       EditorPalette::gray136, textScale, content));
    } else {
        auto* countRow = new QHBoxLayout();
        auto* count = new QLabel(rows.size() == 1 ? QStringLiteral("1 sample") : QString::number(rows.size()) + QStringLiteral(" samples"), content);
        QFont countFont = scaledFont(TextStyle::caption2, textScale);
        countFont.setWeight(QFont::Medium);
        count->setFont(countFont);
        count->setStyleSheet(EditorPalette::textColorRule(EditorPalette::gray181));
        countRow->addWidget(count);
        countRow->addStretch(1);
        QPushButton* clear = textButton(QStringLiteral("Clear Samples"),
                                        tone ? QStringLiteral("Remove every sampled luminance contribution from this component")
                                             : QStringLiteral("Remove every sampled color contribution from this component"),
                                        content);
        clear->setAccessibleDescription(QStringLiteral("Removes all sampled contributions; Undo restores them"));
        setEditorButtonLabelFont(clear, scaledFont(TextStyle::caption2, textScale));
        QObject::connect(clear, &QPushButton::clicked, content,
                         [&model, layerID, componentID] { model.masks().clearRangeSamples(layerID, componentID); });
        countRow->addWidget(clear);
        column->addLayout(countRow);
        for (QWidget* row : rows)
            column->addWidget(row);
    }

    if (tone) {
        // L* ranges show their settings in percent, the older forms as stored.
        const auto expansion = [v3](double value) { return v3 ? percentExpansion(value) : unitExpansion(value); };
        // A stored unit expansion is multiplied by 100 in the percent form, so -0.25 shows as -25.
        // An unset value shows as 0, and so does a legacy range whatever it stores.
        const auto shownExpansion = [v3, legacy](const std::optional<double>& stored) {
            return legacy ? 0.0 : stored.value_or(0) * (v3 ? 100 : 1);
        };
        // The track runs from -100 to 100 in the percent form and from -1 to 1 otherwise. It has
        // to match the two conversions above, or values would be shown or stored a hundred times
        // off.
        const double extent = v3 ? 100 : 1;
        const char* extendFormat = v3 ? "%+.0f" : "%+.2f";
        column->addWidget(rangeSlider(model, QStringLiteral("Dark Extend"), -extent, extent, extendFormat,
                                      QStringLiteral("Positive/right extends every sampled band toward darker tones; negative/left tightens "
                                                     "its dark edge"),
                                      layerID, componentID, [expansion](double v) { return std::pair(Setting::lowExpansion, expansion(v)); },
                                      [shownExpansion](const MaskComponent& c) { return shownExpansion(c.luminanceRangeLowExpansion); },
                                      onSliderEditing, content));
        column->addWidget(rangeSlider(model, QStringLiteral("Light Extend"), -extent, extent, extendFormat,
                                      QStringLiteral("Positive/right extends every sampled band toward lighter tones; negative/left "
                                                     "tightens its light edge"),
                                      layerID, componentID, [expansion](double v) { return std::pair(Setting::highExpansion, expansion(v)); },
                                      [shownExpansion](const MaskComponent& c) { return shownExpansion(c.luminanceRangeHighExpansion); },
                                      onSliderEditing, content));
        const double fadeScale = v3 ? 100 : 1;
        // Unlike the expansions, the fade goes to the model unscaled: 25 in the percent form is
        // sent as lowFadePercent 25, and 0.25 otherwise as lowFeather 0.25, the setting telling
        // the model which unit it gets. The getter reads rangeLowFeather in both cases and
        // multiplies it by 100 for percent.
        column->addWidget(rangeSlider(model, QStringLiteral("Low Fade"), 0, fadeScale, v3 ? "%.0f" : "%.2f",
                                      QStringLiteral("Positive/right extends a softer fade outward below every sampled band without "
                                                     "narrowing its selected core"),
                                      layerID, componentID,
                                      [v3](double v) { return std::pair(v3 ? Setting::lowFadePercent : Setting::lowFeather, v); },
                                      [fadeScale](const MaskComponent& c) { return c.rangeLowFeather * fadeScale; }, onSliderEditing,
                                      content));
        column->addWidget(rangeSlider(model, QStringLiteral("High Fade"), 0, fadeScale, v3 ? "%.0f" : "%.2f",
                                      QStringLiteral("Positive/right extends a softer fade outward above every sampled band without "
                                                     "narrowing its selected core"),
                                      layerID, componentID,
                                      [v3](double v) { return std::pair(v3 ? Setting::highFadePercent : Setting::highFeather, v); },
                                      [fadeScale](const MaskComponent& c) { return c.rangeHighFeather * fadeScale; }, onSliderEditing,
                                      content));
    } else {
        // Widen shows the stored expansion for this one version and 0 for the others. Both colour
        // sliders send their value unconverted, so a Widen of +20 is passed on as colorExpansion
        // 20.
        const bool contributions = version && *version == editing::MaskRangeSemanticsV2::id;
        // A colour range in the tones' form takes no edit: its values show, and say why they stay.
        const QString refused = EditorRangeSession::unsupportedFormatText();
        EditorSliderRow* widen = rangeSlider(model, QStringLiteral("Widen"), -300, 300, "%+.0f",
                                             v3 ? refused
                                                : QStringLiteral("Positive/right widens every sampled color cluster independently; "
                                                                 "negative/left tightens each cluster"),
                                             layerID, componentID, [](double v) { return std::pair(Setting::colorExpansion, v); },
                                             [contributions](const MaskComponent& c) { return contributions ? c.colorRangeExpansion.value_or(0) : 0.0; },
                                             onSliderEditing, content);
        EditorSliderRow* feather = rangeSlider(model, QStringLiteral("Feather"), 0, 100, "%.0f",
                                               v3 ? refused
                                                  : QStringLiteral("Positive/right extends a softer fade outward beyond every selected color core"),
                                               layerID, componentID, [](double v) { return std::pair(Setting::colorFeather, v); },
                                               [](const MaskComponent& c) { return c.colorFeather; }, onSliderEditing, content);
        if (v3)
            for (EditorSliderRow* row : {widen, feather}) {
                row->setEnabled(false);
                row->setToolTip(refused);
            }
        column->addWidget(widen);
        column->addWidget(feather);
    }

    // The pass message of a session armed on this component.
    if (armedHere && range.message()) {
        // The armedHere test matters when several range groups are open: the message then appears
        // only under the component whose pass it belongs to.
        QLabel* message =
            caption2Text(*range.message(), range.messageIsError() ? EditorPalette::amber : EditorPalette::gray136, textScale, content);
        message->setObjectName(QStringLiteral("editorRangeSamplingMessage"));
        column->addWidget(message);
    }
}

}  // namespace

// layer and component are read only during the call, while model has to outlive the returned box,
// because the handlers keep a reference to it. rangeCollapse may be null, which leaves a range
// group expanded with its header off. With disabled set the box is still built in full, but of its
// controls only the range group's header can respond.
QWidget* makeMaskComponentControls(FloatingImageEditorModel& model, const MaskLayer& layer, const MaskComponent& component,
                                   const std::function<void(bool)>& onSliderEditing, QWidget* parent, double textScale,
                                   const EditorRangeSettingsCollapse* rangeCollapse, bool disabled)
{
    auto* box = new QWidget(parent);
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(12, 0, 4, 4);
    column->setSpacing(2);
    EditorMaskModel& masks = model.masks();
    const Uuid layerID = layer.id, componentID = component.id;

    // Top to bottom: the scene classes or the chosen people and object, the edge (every kind but
    // the brush and the ranges, whose own feathers shape their edge), then the kind's own
    // controls; a brush takes its edge before its target controls.
    const auto addEdge = [&] {
        // The last argument is the snap width: 0.03 and -0.03 are both stored as 0, while 0.05 is
        // kept. Where it is left at its default of 0, no value is small enough to snap.
        column->addWidget(componentSlider(model, QStringLiteral("Edge"), -1, 1, 0,
                                          QStringLiteral("Soften the mask's edge — center is the exact boundary, right fades outward, left fades inward"),
                                          layerID, componentID, &MaskComponent::edgeFeather, &EditorMaskModel::setComponentEdgeFeather,
                                          onSliderEditing, box, 0.04));  // the centre snaps to the exact boundary
    };
    if (editing::isSceneRegion(component.kind))
        addSceneSelector(model, layer, component, textScale, column, box);
    if (component.kind == MaskKind::person || component.kind == MaskKind::object) {
        EditorSemanticInstanceController& instances = model.semanticInstances();
        auto* line = new QHBoxLayout();
        auto* summary = new LineLimitedLabel(2, box);
        summary->setObjectName(QStringLiteral("editorSemanticSummary"));
        summary->setText(instances.componentSummary(component));
        summary->setFont(scaledFont(TextStyle::caption2, textScale));
        summary->setStyleSheet(EditorPalette::textColorRule(EditorPalette::gray136));
        line->addWidget(summary, 1);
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
        // The notice appears just for a status that exists and is not resolved; a component for
        // which the controller has no status gets none.
        if (status && *status != editing::SemanticReplayStatus::resolved) {
            // In the caption size the controls inherit.
            QLabel* notice = maskingworkspace::wrappingText(EditorSemanticInstanceController::replayStatusMessage(*status),
                                                            EditorPalette::amber, box);
            notice->setObjectName(QStringLiteral("editorSemanticReplayStatus"));
            column->addWidget(notice);
        }
    }
    const bool rangeKind = component.kind == MaskKind::luminanceRange || component.kind == MaskKind::colorRange;
    if (!rangeKind && component.kind != MaskKind::brush)
        addEdge();
    switch (component.kind) {
    case MaskKind::luminanceRange:
    case MaskKind::colorRange:
        addRangeSettings(model, layer, component, onSliderEditing, rangeCollapse, textScale, disabled, column, box);
        break;
    case MaskKind::radialGradient: {
        // True while the canvas tool is the radial one and is aimed at this very component. The
        // button text, its selected look, the state text and its colour all come from this one
        // flag, so they agree within a build.
        const bool editing = masks.isCanvasToolActive(ToolKind::radialGradient, layerID, componentID);
        QPushButton* edit = textButton(editing ? QStringLiteral("Editing") : QStringLiteral("Edit on Picture"),
                                       QStringLiteral("Show and edit this radial gradient's handles on the picture"), box);
        showSelected(edit, EditorHoverActionButtonStyle{.isSelected = editing}, editing);
        QObject::connect(edit, &QPushButton::clicked, box, [&model, layerID, componentID] { model.masks().editGradient(layerID, componentID); });
        auto* handles = new QHBoxLayout();
        handles->setSpacing(8);
        QLabel* state = secondary(editing ? QStringLiteral("Editing on the picture") : QStringLiteral("Handles hidden"), textScale, box);
        if (editing)
            state->setStyleSheet(QStringLiteral("color: rgb(142,197,255);"));
        handles->addWidget(state, 1);
        handles->addWidget(edit);
        column->addLayout(handles);
        // The lower bound keeps the fade from narrowing to nothing: a typed 0 is clamped to 0.02
        // and stored as that, since no snap width is passed here.
        column->addWidget(componentSlider(model, QStringLiteral("Feather"), 0.02, 1, 0.5,
                                          QStringLiteral("How gradually the oval fades from full effect to none — left is a crisp edge, "
                                                         "right fades across the whole radius"),
                                          layerID, componentID, &MaskComponent::feather, &EditorMaskModel::setComponentFeather,
                                          onSliderEditing, box));
        break;
    }
    case MaskKind::linearGradient: {
        const bool placing = masks.pendingLinearPlacement() && masks.pendingLinearPlacement()->componentID == componentID;
        // A gradient collapsed onto one point is not placed.
        const bool placed = std::abs(component.startX - component.endX) >= 0.0005 || std::abs(component.startY - component.endY) >= 0.0005;
        // A difference along one axis is enough to count as placed: a start of (0.2, 0.5) with an
        // end of (0.2, 0.9) does, while two ends closer than 0.0005 in both x and y do not.
        QString status = placed ? QStringLiteral("Placed") : QStringLiteral("Not placed yet");
        // A running placement overrides either text. Until firstSourcePoint is set the prompt asks
        // for the full-strength click, and from then on for the click where the effect ends.
        if (placing)
            status = masks.pendingLinearPlacement()->firstSourcePoint
                         ? QStringLiteral("Now click where it fades to nothing — the gradient follows the mouse")
                         : QStringLiteral("Click on the picture where the effect is at full strength");
        auto* line = new QHBoxLayout();
        line->setSpacing(8);
        QLabel* state = secondary(status, textScale, box);
        state->setObjectName(QStringLiteral("editorLinearGradientStatus"));
        if (placing || !placed)
            state->setStyleSheet(QStringLiteral("color: rgb(201,151,75);"));
        line->addWidget(state, 1);
        // A placement under way keeps its clicks to itself: no second one can start.
        if (!placing) {
            // Editing needs two distinct ends to work on, so a gradient not yet placed gets just
            // "Place…", and a placed one gets Edit and "Place Again…".
            if (placed) {
                const bool editing = masks.isCanvasToolActive(ToolKind::linearGradient, layerID, componentID);
                QPushButton* edit = textButton(editing ? QStringLiteral("Editing") : QStringLiteral("Edit"),
                                               QStringLiteral("Show and edit this linear gradient's handles on the picture"), box);
                showSelected(edit, EditorHoverActionButtonStyle{.isSelected = editing}, editing);
                QObject::connect(edit, &QPushButton::clicked, box,
                                 [&model, layerID, componentID] { model.masks().editGradient(layerID, componentID); });
                line->addWidget(edit);
            }
            QPushButton* place = textButton(placed ? QStringLiteral("Place Again…") : QStringLiteral("Place…"),
                                            QStringLiteral("Click on the picture where the effect is at full strength, then where it fades to nothing"), box);
            QObject::connect(place, &QPushButton::clicked, box,
                             [&model, layerID, componentID] { model.masks().redrawLinearGradient(layerID, componentID); });
            line->addWidget(place);
        }
        column->addLayout(line);
        break;
    }
    case MaskKind::brush: {
        // The brush's own settings stand only while it is the brush target.
        const bool target = masks.activeBrushComponent() == std::pair(layerID, componentID);
        // An empty active target does not equal the id pair, so with no brush target no component
        // shows these settings. They get the same callback as the other sliders, so the caller
        // hears of their drags too.
        if (target)
            column->addWidget(new EditorMaskBrushControls(model, onSliderEditing, box));
        addEdge();
        // The brush symbol; what it does is said by its accessible name and its help.
        auto* aim = new QToolButton(box);
        aim->setText(QStringLiteral("✎"));
        aim->setObjectName(QStringLiteral("maskBrushTarget"));
        aim->setAccessibleName(target ? QStringLiteral("Current mask brush target") : QStringLiteral("Paint into this mask component"));
        aim->setToolTip(target ? QStringLiteral("New strokes paint into this component — click to put the brush away")
                               : QStringLiteral("Paint into this component instead"));
        showSelected(aim, EditorHoverIconButtonStyle{.isSelected = target}, target);
        // One button both aims the brush here and puts it away. The handler passes only the ids
        // and leaves the direction to the model, while the texts above describe the state at
        // building.
        QObject::connect(aim, &QToolButton::clicked, box, [&model, layerID, componentID] { model.masks().toggleBrushTarget(layerID, componentID); });
        auto* line = new QHBoxLayout();
        line->addWidget(aim);
        const size_t strokes = component.brushStrokes.size();
        QLabel* count = secondary(strokes == 0   ? QStringLiteral("Nothing painted yet")
                                  : strokes == 1 ? QStringLiteral("1 stroke")
                                                 : QString::number(strokes) + QStringLiteral(" strokes"),
                                  textScale, box);
        if (strokes == 0)
            count->setStyleSheet(QStringLiteral("color: rgb(201,151,75);"));
        line->addWidget(count, 1);
        // With no strokes there is nothing to clear, so the button is left out and not merely
        // disabled.
        if (strokes > 0) {
            QPushButton* clear =
                textButton(QStringLiteral("Clear"), QStringLiteral("Remove every stroke from this brush — the component stays (Ctrl+Z restores them)"), box);
            QObject::connect(clear, &QPushButton::clicked, box,
                             [&model, layerID, componentID] { model.masks().clearBrushStrokes(layerID, componentID); });
            line->addWidget(clear);
        }
        column->addLayout(line);
        break;
    }
    // Kinds with no case are complete by now: a person or object component already has its summary
    // line and its edge slider.
    default: break;
    }
    // Direct children are enough, as disabling a widget disables its descendants, and the pieces
    // placed in nested rows are children of box too. Disabling the range group as a whole would
    // also stop its header from folding it.
    if (disabled)
        for (QWidget* piece : box->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
            if (piece->objectName() != QLatin1String(kRangeSettingsGroup))  // holds its own content off
                piece->setEnabled(false);
    return box;
}

}  // namespace ovelmere
