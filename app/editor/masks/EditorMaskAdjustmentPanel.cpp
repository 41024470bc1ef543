/*
 * Builds the slider, curve, white balance and grading controls for one mask layer and keeps its
 * sliders, grading and title in step with the recipe. Row tables describe the sliders; rebuild()
 * turns them into widgets whose closures look the layer up by ID, and edits from the sliders and
 * grading controls go through writeLayerValue() to the mask model. A change of layer or of
 * collapsed panels rebuilds the whole column, while a change of values only runs refresh(). A
 * rebuild replaces the rows, so a pointer from row() must not be kept across one.
 */
#include "app/editor/masks/EditorMaskAdjustmentPanel.h"

#include <cmath>
#include <utility>

#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include "app/editor/common/EditorButtonStyles.h"
#include "app/editor/common/EditorHoverTint.h"
#include "app/editor/inspector/EditorColorGrading.h"
#include "app/editor/inspector/EditorSliderRow.h"
#include "app/editor/inspector/EditorToneCurveEditor.h"
#include "app/editor/inspector/EditorWhiteBalanceControls.h"
#include "app/editor/masks/EditorMaskComponentControls.h"
#include "app/editor/model/EditorMaskModel.h"
#include "app/editor/model/EditorServices.h"
#include "app/editor/model/FloatingImageEditorModel.h"
#include "app/infrastructure/widgets/TextScale.h"

namespace ovelmere {

using editing::MaskLayer;

namespace {

// How a row shows a layer field, as the global rows do: "Black point" mirrored, "White point"
// complemented, everything else (Contrast included) the stored value itself.
enum class Mapping { direct, negated, complement };

// Used for both reading and writing, which works because each mapping undoes itself. A stored
// white point of 1.1 shows as -0.1, and writing -0.1 stores 1 - (-0.1) = 1.1. A new mapping that
// is not its own inverse would need a separate function for writes.
double mapped(double value, Mapping mapping)
{
    switch (mapping) {
    case Mapping::direct: return value;
    case Mapping::negated: return -value;
    case Mapping::complement: return 1 - value;
    }
    return value;
}

// One slider as data. Bounds and reset are in shown units, after the mapping: the white point's
// reset of 0 stands for a stored 1.
struct LayerRow {
    // Also the key for row() and part of the undo and accessible names, so labels must stay unique
    // across the three tables.
    const char* label;
    // A member pointer lets the same entry serve the row's reader and its writer.
    double MaskLayer::*field;
    Mapping mapping;
    double lower, upper;
    const char* format;
    double reset;  // as shown
    // Called when a row is built, so the tables themselves hold no colour lists.
    std::vector<QColor> (*track)();
    bool reversed = false;  // grows towards the leading end of its track
};

// Rows appear in table order. A mapped row's stored range runs the other way: the white point's
// -0.25 to 0.25 covers stored 1.25 down to 0.75.
const LayerRow kToneRows[] = {
    {"Exposure", &MaskLayer::exposure, Mapping::direct, -4, 4, "%+.2f", 0, &EditorTrackPalette::luminance},
    {"Black point", &MaskLayer::blackPoint, Mapping::negated, -0.25, 0.25, "%+.3f", 0, &EditorTrackPalette::luminance},
    {"White point", &MaskLayer::whitePoint, Mapping::complement, -0.25, 0.25, "%+.3f", 0, &EditorTrackPalette::luminance},
    {"Midpoint", &MaskLayer::midpoint, Mapping::direct, 0.5, 2.0, "%.2f", 1.0, &EditorTrackPalette::luminance},
    {"Shadows", &MaskLayer::shadows, Mapping::direct, -200, 200, "%+.0f", 0, &EditorTrackPalette::luminance},
    {"Darks", &MaskLayer::darks, Mapping::direct, -200, 200, "%+.0f", 0, &EditorTrackPalette::luminance},
    {"Lights", &MaskLayer::lights, Mapping::direct, -200, 200, "%+.0f", 0, &EditorTrackPalette::luminance},
    {"Highlights", &MaskLayer::highlights, Mapping::direct, -200, 200, "%+.0f", 0, &EditorTrackPalette::luminance},
    {"Contrast", &MaskLayer::contrast, Mapping::direct, -100, 100, "%+.0f", 0, &EditorTrackPalette::luminance},
};

const LayerRow kColorRows[] = {
    {"Temp.", &MaskLayer::temperature, Mapping::direct, -100, 100, "%+.0f", 0, &EditorTrackPalette::temperature},
    {"Tint", &MaskLayer::tint, Mapping::direct, -100, 100, "%+.0f", 0, &EditorTrackPalette::tint},
    {"Red", &MaskLayer::redBalance, Mapping::direct, -100, 100, "%+.0f", 0, &EditorTrackPalette::redBalance},
    {"Green", &MaskLayer::greenBalance, Mapping::direct, -100, 100, "%+.0f", 0, &EditorTrackPalette::greenBalance},
    {"Blue", &MaskLayer::blueBalance, Mapping::direct, -100, 100, "%+.0f", 0, &EditorTrackPalette::blueBalance},
};

const LayerRow kPresenceRows[] = {
    {"Texture", &MaskLayer::texture, Mapping::direct, -100, 100, "%+.0f", 0, &EditorTrackPalette::luminance},
    {"Clarity", &MaskLayer::clarity, Mapping::direct, -100, 100, "%+.0f", 0, &EditorTrackPalette::luminance},
    {"Dehaze", &MaskLayer::dehaze, Mapping::direct, -100, 100, "%+.0f", 0, &EditorTrackPalette::dehaze, true},
    {"Vibrance", &MaskLayer::vibrance, Mapping::direct, -100, 100, "%+.0f", 0, &EditorTrackPalette::vibrance},
    {"Saturation", &MaskLayer::saturation, Mapping::direct, -100, 100, "%+.0f", 0, &EditorTrackPalette::vibrance},
};

}  // namespace

EditorMaskAdjustmentPanel::EditorMaskAdjustmentPanel(FloatingImageEditorModel& model, QWidget* parent)
    : QWidget(parent), m_model(model)
{
    setObjectName(QStringLiteral("editorMaskAdjustments"));
    setAccessibleName(QStringLiteral("Mask adjustments"));
    setEditorPreserveDisabledControlAppearance(this, true);
    // The title stack, then the panel stack, spaced as the other parts of the layer's detail.
    m_column = new QVBoxLayout(this);
    m_column->setContentsMargins(0, 0, 0, 0);
    m_column->setSpacing(10);
    // Changed values refresh the controls and do not rebuild them, so a slider is not destroyed in
    // the middle of its own drag.
    connect(&model, &FloatingImageEditorModel::recipeChanged, this, &EditorMaskAdjustmentPanel::refresh);
    connect(&model.masks(), &EditorMaskModel::stateChanged, this, &EditorMaskAdjustmentPanel::refresh);
    // Every mask created or selected starts with its panels collapsed.
    connect(&model.masks(), &EditorMaskModel::revealRequested, this, &EditorMaskAdjustmentPanel::collapseAll);
    rebuild();
}

// Null when no slider has the label. The curve, white balance and grading controls are not in this
// list, and it is empty while no layer is set.
EditorSliderRow* EditorMaskAdjustmentPanel::row(const QString& label) const
{
    for (EditorSliderRow* candidate : m_rows)
        if (candidate->definition().label == label)
            return candidate;
    return nullptr;
}

void EditorMaskAdjustmentPanel::setLayer(std::optional<editing::Uuid> layerID, const QString& pendingName)
{
    // Stored before the comparison, so a new pending name for the same layer still reaches the
    // title through refresh().
    m_pendingName = pendingName;
    if (layerID == m_layerID) {
        refresh();
        return;
    }
    // Another layer needs new controls, because the closures in the old ones hold the old layer's
    // ID by value.
    m_layerID = layerID;
    rebuild();
}

// Only the panel bodies are disabled, so the headers can still open and close them. The flag is
// kept because rebuild() makes new bodies and must apply it to them.
void EditorMaskAdjustmentPanel::setAdjustmentsDisabled(bool disabled)
{
    m_adjustmentsDisabled = disabled;
    for (QWidget* body : m_bodies)
        body->setEnabled(!disabled);
}

void EditorMaskAdjustmentPanel::setTextScale(double scale)
{
    m_textScale = scale;
    applyTitleFonts();
}

// The old widgets are deleted later, so they outlive this call. The pointers to them are dropped
// here, so that refresh() and setAdjustmentsDisabled() reach only the new ones. The collapsed set,
// disabled flag and text scale live in members and carry over.
void EditorMaskAdjustmentPanel::rebuild()
{
    // takeAt() hands over the layout item, and deleting that item does not delete its widget, so
    // each is disposed of separately.
    while (QLayoutItem* item = m_column->takeAt(0)) {
        if (QWidget* widget = item->widget())
            widget->deleteLater();
        delete item;
    }
    m_rows.clear();
    m_bodies.clear();
    m_grading = nullptr;
    m_title = m_scope = nullptr;
    // Without a layer the column stays empty, and the null title makes refresh() and
    // applyTitleFonts() skip the heading.
    if (!m_layerID)
        return;
    const editing::Uuid layerID = *m_layerID;

    // The title names the layer; five collapsible panels follow, each starting collapsed. Both
    // stacks stand 4 points below what precedes them.
    auto* titles = new QWidget(this);
    auto* titleStack = new QVBoxLayout(titles);
    titleStack->setContentsMargins(0, 4, 0, 0);
    titleStack->setSpacing(2);
    auto* title = new QLabel(titles);
    m_title = title;
    title->setObjectName(QStringLiteral("editorMaskAdjustmentsTitle"));
    title->setStyleSheet(QStringLiteral("color: rgb(181,181,181);"));
    titleStack->addWidget(title);
    auto* scope = new QLabel(titles);
    m_scope = scope;
    scope->setWordWrap(true);
    scope->setStyleSheet(QStringLiteral("color: rgb(136,136,136);"));
    titleStack->addWidget(scope);
    m_column->addWidget(titles);
    // Needed here for the two heading labels; the new headers are given the text scale when they
    // are created below.
    applyTitleFonts();

    const auto slider = [this, layerID](const LayerRow& entry, QWidget* parent) {
        // This pointer adds const to the table's plain double member. The writer below casts it
        // away again, which is allowed because the field itself is not const.
        const double MaskLayer::*field = entry.field;
        const Mapping mapping = entry.mapping;
        const QString label = QString::fromUtf8(entry.label);
        auto* row = new EditorSliderRow(
            {label, entry.lower, entry.upper, QString::fromUtf8(entry.format), entry.reset, entry.track(), {},
             entry.reversed},
            // A row whose layer has gone keeps the last value it showed.
            [this, layerID, field, mapping, last = entry.reset]() mutable {
                // The layer is looked up by ID on every read, since a pointer or index into the
                // recipe's layers could go stale when they change. The remembered value is the
                // shown one and starts at the row's reset.
                for (const MaskLayer& layer : m_model.recipe().maskLayers)
                    if (layer.id == layerID)
                        return last = mapped(layer.*field, mapping);
                return last;
            },
            [this, layerID, field, mapping](double value) { writeLayerValue(layerID, const_cast<double MaskLayer::*>(field), mapped(value, mapping)); },
            parent);
        // One drag can write many values. The bracket opens when editing starts and closes when it
        // ends, with a name such as "Adjust Exposure".
        connect(row, &EditorSliderRow::editingChanged, this, [this, label](bool editing) {
            if (editing)
                m_model.beginUndoBracket(QStringLiteral("Adjust ") + label);
            else
                m_model.endUndoBracket();
        });
        row->setAccessibleName(QStringLiteral("Mask ") + label);
        m_rows.push_back(row);
        return row;
    };
    // Takes a table of any length by reference. The layout's parentWidget() is the panel body,
    // which becomes the parent of the rows.
    const auto addSliders = [&](QVBoxLayout* body, const auto& rows) {
        for (const LayerRow& entry : rows)
            body->addWidget(slider(entry, body->parentWidget()));
    };
    // A binding whose layer has gone keeps the last value it showed, as the rows do.
    const auto bind = [this, layerID](double MaskLayer::*field) {
        // Grading values pass through unmapped, in stored units. Each binding has its own last
        // value, 0 until a read first finds the layer.
        return EditorValueBinding{[this, layerID, field, last = 0.0]() mutable {
                                      for (const MaskLayer& layer : m_model.recipe().maskLayers)
                                          if (layer.id == layerID)
                                              return last = layer.*field;
                                      return last;
                                  },
                                  [this, layerID, field](double value) { writeLayerValue(layerID, field, value); }};
    };

    auto* panels = new QWidget(this);
    auto* panelStack = new QVBoxLayout(panels);
    panelStack->setContentsMargins(0, 4, 0, 0);
    panelStack->setSpacing(8);
    bool first = true;
    for (const Panel panel : {Panel::tone, Panel::toneCurve, Panel::color, Panel::presence, Panel::colorGrading}) {
        // exchange() returns true only on the first pass, so the five panels get four dividers
        // between them.
        if (!std::exchange(first, false)) {
            // The line keeps 2 points of its own above and below, beside the stack's spacing.
            auto* dividerRow = new QWidget(panels);
            auto* dividerPadding = new QVBoxLayout(dividerRow);
            dividerPadding->setContentsMargins(0, 2, 0, 2);
            auto* divider = new QFrame(dividerRow);
            divider->setFixedHeight(1);
            divider->setStyleSheet(QStringLiteral("background: rgb(26,26,26);"));
            dividerPadding->addWidget(divider);
            panelStack->addWidget(dividerRow);
        }
        // A panel stacks its header over its body, which is left out while collapsed.
        auto* group = new QWidget(panels);
        auto* groupStack = new QVBoxLayout(group);
        groupStack->setContentsMargins(0, 0, 0, 0);
        groupStack->setSpacing(6);
        const QString panelTitle = panelTitleText(panel);
        // Read from the member set, so a panel the user opened stays open when the rebuild comes
        // from a change of layer, unless collapseAll() has run.
        const bool collapsed = m_collapsed.contains(panel);
        QPushButton* header = collapsibleGroupHeader(panelTitle, collapsed, m_textScale, group);
        // applyTitleFonts() finds the headers by this name, so the two strings must match.
        header->setObjectName(QStringLiteral("editorMaskPanelHeader"));
        connect(header, &QPushButton::clicked, this, [this, panel] { toggleCollapsed(panel); });
        groupStack->addWidget(header);
        auto* body = new QWidget(group);
        body->setObjectName(QStringLiteral("editorMaskPanelBody"));
        auto* bodyColumn = new QVBoxLayout(body);
        bodyColumn->setContentsMargins(0, 0, 0, 0);
        bodyColumn->setSpacing(2);
        switch (panel) {
        case Panel::tone: addSliders(bodyColumn, kToneRows); break;
        // The curve editor, like the white balance row below, is scoped to the layer by ID and
        // works on the model directly. Neither is kept in a member, so refresh() does not call
        // them.
        case Panel::toneCurve:
            bodyColumn->addWidget(new EditorToneCurveEditor(m_model, m_model.services().preferences, EditorToneCurveEditScope::mask(layerID), body));
            break;
        case Panel::color:
            bodyColumn->addWidget(new EditorWhiteBalanceRow(m_model, EditorWhiteBalanceScope::mask(layerID), body));
            addSliders(bodyColumn, kColorRows);
            break;
        case Panel::presence: addSliders(bodyColumn, kPresenceRows); break;
        case Panel::colorGrading:
            // The bindings go by position: hue then amount for shadows, midtones, highlights and
            // global, then blending and balance. All ten have the same type, so a swapped pair
            // would still compile.
            m_grading = new EditorColorGradingControls(
                {bind(&MaskLayer::gradeShadowsHue), bind(&MaskLayer::gradeShadowsAmount), bind(&MaskLayer::gradeMidtonesHue),
                 bind(&MaskLayer::gradeMidtonesAmount), bind(&MaskLayer::gradeHighlightsHue), bind(&MaskLayer::gradeHighlightsAmount),
                 bind(&MaskLayer::gradeGlobalHue), bind(&MaskLayer::gradeGlobalAmount), bind(&MaskLayer::gradeBlending),
                 bind(&MaskLayer::gradeBalance)},
                m_model.services().preferences, body);
            bodyColumn->addWidget(m_grading);
            break;
        }
        // A hidden body takes no room in the stack, but its sliders are still created, so row()
        // finds them in collapsed panels too.
        body->setVisible(!collapsed);
        body->setEnabled(!m_adjustmentsDisabled);
        m_bodies.push_back(body);
        groupStack->addWidget(body);
        panelStack->addWidget(group);
    }
    m_column->addWidget(panels);
    // The title and scope labels have no text until this call.
    refresh();
}

// The title and scope labels are set and cleared together, so one null check covers both. Changing
// fonts in place lets setTextScale() keep the existing controls instead of rebuilding them.
void EditorMaskAdjustmentPanel::applyTitleFonts()
{
    if (!m_title)
        return;
    QFont titleFont = scaledFont(TextStyle::caption2, m_textScale);
    titleFont.setWeight(QFont::DemiBold);
    titleFont.setLetterSpacing(QFont::AbsoluteSpacing, 0.8);
    m_title->setFont(titleFont);
    m_scope->setFont(scaledFont(TextStyle::caption2, m_textScale));
    for (QPushButton* header : findChildren<QPushButton*>(QStringLiteral("editorMaskPanelHeader")))
        header->setFont(collapsibleGroupHeaderFont(m_textScale));
}

// The switch has no default, so a compiler that checks enum switches can point out a panel added
// without a title.
QString EditorMaskAdjustmentPanel::panelTitleText(Panel panel)
{
    switch (panel) {
    case Panel::tone: return QStringLiteral("TONE");
    case Panel::toneCurve: return QStringLiteral("TONE CURVE");
    case Panel::color: return QStringLiteral("COLOR");
    case Panel::presence: return QStringLiteral("PRESENCE");
    case Panel::colorGrading: return QStringLiteral("COLOR GRADING");
    }
    return {};
}

void EditorMaskAdjustmentPanel::toggleCollapsed(Panel panel)
{
    // erase() returns how many it removed: 1 means the panel was collapsed and is now open, 0
    // means it was open and must be inserted.
    if (!m_collapsed.erase(panel))
        m_collapsed.insert(panel);
    // Rebuilt after this click has returned: the header that was clicked goes with it.
    QTimer::singleShot(0, this, &EditorMaskAdjustmentPanel::rebuild);
}

void EditorMaskAdjustmentPanel::collapseAll()
{
    // With everything already collapsed a rebuild would only replace the controls with identical
    // ones.
    if (m_collapsed == kAllPanels)
        return;
    m_collapsed = kAllPanels;
    // Runs at once, unlike in toggleCollapsed(): the constructor connects this to the mask model's
    // signal, not to a click on a header that the rebuild removes.
    rebuild();
}

bool EditorMaskAdjustmentPanel::isCollapsed(Panel panel) const
{
    return m_collapsed.contains(panel);
}

// Expects the stored value, so the sliders map theirs back before calling and the grading bindings
// pass theirs unchanged. Once hidden, the overlay is not shown again from here.
void EditorMaskAdjustmentPanel::writeLayerValue(const editing::Uuid& layerID, double MaskLayer::*field, double value)
{
    // The overlay hides while an adjustment is dragged, so the change itself can be judged.
    if (m_model.masks().overlayVisible())
        m_model.masks().setOverlayVisible(false);
    m_model.masks().setMaskLayerValue(layerID, field, value);
}

void EditorMaskAdjustmentPanel::refresh()
{
    if (m_title && m_layerID) {
        // The pending name serves while the recipe has no layer with this ID; once it does, the
        // layer's own name wins. If the resulting name is empty, the labels keep their text. A
        // layer named "Sky" gives "SKY ADJUSTMENTS" and "only the sky mask".
        QString name = m_pendingName;
        for (const MaskLayer& layer : m_model.recipe().maskLayers)
            if (layer.id == *m_layerID) {
                name = QString::fromStdString(layer.name);
                break;
            }
        if (!name.isEmpty()) {
            m_title->setText(name.toUpper() + QStringLiteral(" ADJUSTMENTS"));
            m_scope->setText(QStringLiteral("These controls affect only the ") + name.toLower() + QStringLiteral(" mask."));
        }
    }
    for (EditorSliderRow* row : m_rows)
        row->refresh();
    // An undo, redo or paste changes the layer's grade behind the wheels and their two rows.
    if (m_grading)
        m_grading->refresh();
}

}  // namespace ovelmere
