/*
 * Builds the sliders for one mask layer and keeps them in step with the model. rebuild() clears
 * the column and makes the brush block and the table-driven layer rows for the current layer ID;
 * refresh() only re-reads values and brush state. Rows hold no values of their own source: they
 * read from the recipe or the mask model through callbacks and write back through the mask model.
 * Changes to the recipe or the mask state lead to refresh(), while a different layer ID leads to
 * rebuild().
 */
#include "app/editor/EditorWhiteBalanceControls.h"
#include "app/editor/EditorMaskAdjustmentPanel.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/editor/EditorButtonStyles.h"
#include "app/editor/EditorMaskModel.h"
#include "app/editor/EditorSliderRow.h"
#include "app/editor/FloatingImageEditorModel.h"

namespace ovelmere {

using editing::MaskLayer;
using Mode = editing::MaskCombineMode;

namespace {

// How a row shows a layer field, as the global rows do: "Black point" mirrored, "White point"
// complemented, everything else (Contrast included) the stored value itself.
enum class Mapping { direct, negated, complement };

// Each mapping is its own inverse, so the same function serves reading and writing. A stored white
// point of 0.9 is shown as 1 - 0.9 = 0.1, and writing 0.1 stores 0.9 again.
double mapped(double value, Mapping mapping)
{
    switch (mapping) {
    case Mapping::direct: return value;
    case Mapping::negated: return -value;
    case Mapping::complement: return 1 - value;
    }
    return value;
}

// One table entry per slider. The limits and the reset value are on the shown scale, not the
// stored one: a white point row running from -0.25 to 0.25 covers stored values from 1.25 down to
// 0.75.
struct LayerRow {
    const char* label;
    // A pointer to member lets one loop serve all the tables; a new field needs only a new entry.
    double MaskLayer::*field;
    Mapping mapping;
    double lower, upper;
    const char* format;
    double reset;  // as shown
};

const LayerRow kToneRows[] = {
    {"Exposure", &MaskLayer::exposure, Mapping::direct, -4, 4, "%+.2f", 0},
    {"Black point", &MaskLayer::blackPoint, Mapping::negated, -0.25, 0.25, "%+.3f", 0},
    {"White point", &MaskLayer::whitePoint, Mapping::complement, -0.25, 0.25, "%+.3f", 0},
    {"Midpoint", &MaskLayer::midpoint, Mapping::direct, 0.5, 2.0, "%.2f", 1.0},
    {"Shadows", &MaskLayer::shadows, Mapping::direct, -200, 200, "%+.0f", 0},
    {"Darks", &MaskLayer::darks, Mapping::direct, -200, 200, "%+.0f", 0},
    {"Lights", &MaskLayer::lights, Mapping::direct, -200, 200, "%+.0f", 0},
    {"Highlights", &MaskLayer::highlights, Mapping::direct, -200, 200, "%+.0f", 0},
    {"Contrast", &MaskLayer::contrast, Mapping::direct, -100, 100, "%+.0f", 0},
};

const LayerRow kColorRows[] = {
    {"Temp.", &MaskLayer::temperature, Mapping::direct, -100, 100, "%+.0f", 0},
    {"Tint", &MaskLayer::tint, Mapping::direct, -100, 100, "%+.0f", 0},
    {"Red", &MaskLayer::redBalance, Mapping::direct, -100, 100, "%+.0f", 0},
    {"Green", &MaskLayer::greenBalance, Mapping::direct, -100, 100, "%+.0f", 0},
    {"Blue", &MaskLayer::blueBalance, Mapping::direct, -100, 100, "%+.0f", 0},
};

const LayerRow kPresenceRows[] = {
    {"Texture", &MaskLayer::texture, Mapping::direct, -100, 100, "%+.0f", 0},
    {"Clarity", &MaskLayer::clarity, Mapping::direct, -100, 100, "%+.0f", 0},
    {"Dehaze", &MaskLayer::dehaze, Mapping::direct, -100, 100, "%+.0f", 0},
    {"Vibrance", &MaskLayer::vibrance, Mapping::direct, -100, 100, "%+.0f", 0},
    {"Saturation", &MaskLayer::saturation, Mapping::direct, -100, 100, "%+.0f", 0},
};

QLabel* heading(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    QFont font = label->font();
    font.setBold(true);
    label->setFont(font);
    label->setContentsMargins(0, 6, 0, 0);
    return label;
}

}  // namespace

EditorMaskAdjustmentPanel::EditorMaskAdjustmentPanel(FloatingImageEditorModel& model, QWidget* parent)
    : QWidget(parent), m_model(model)
{
    setObjectName(QStringLiteral("editorMaskAdjustments"));
    setAccessibleName(QStringLiteral("Mask adjustments"));
    setEditorPreserveDisabledControlAppearance(this, true);
    m_column = new QVBoxLayout(this);
    m_column->setContentsMargins(0, 0, 0, 0);
    m_column->setSpacing(2);
    // Both signals are needed: the layer rows read the recipe, while the brush rows and the Paint
    // and Erase buttons read the mask model.
    connect(&model, &FloatingImageEditorModel::recipeChanged, this, &EditorMaskAdjustmentPanel::refresh);
    connect(&model.masks(), &EditorMaskModel::stateChanged, this, &EditorMaskAdjustmentPanel::refresh);
    rebuild();
}

// Compares the label exactly and searches brush rows and layer rows alike. The result is null for
// an unknown label or while no layer is set, and the pointer must not be kept across a rebuild.
EditorSliderRow* EditorMaskAdjustmentPanel::row(const QString& label) const
{
    for (EditorSliderRow* candidate : m_rows)
        if (candidate->definition().label == label)
            return candidate;
    return nullptr;
}

void EditorMaskAdjustmentPanel::setLayer(std::optional<editing::Uuid> layerID)
{
    if (layerID == m_layerID) {
        refresh();
        return;
    }
    m_layerID = layerID;
    rebuild();
}

void EditorMaskAdjustmentPanel::rebuild()
{
    // takeAt() hands over the layout item, which has to be deleted here, but not the widget inside
    // it. deleteLater() puts the widget's end off to the event loop, so a rebuild started from one
    // of its own signals does not destroy the sender in mid-call.
    while (QLayoutItem* item = m_column->takeAt(0)) {
        if (QWidget* widget = item->widget())
            widget->deleteLater();
        delete item;
    }
    // The old widgets are about to go, so every pointer to them is dropped before the early return
    // below; refresh() and row() would otherwise reach dead objects.
    m_rows.clear();
    m_brush = nullptr;
    m_paint = m_erase = nullptr;
    if (!m_layerID)
        return;
    // Copied into the callbacks, so that a slider keeps addressing the layer it was built for even
    // after m_layerID has moved on.
    const editing::Uuid layerID = *m_layerID;
    EditorMaskModel& masks = m_model.masks();

    m_brush = new QWidget(this);
    auto* brushColumn = new QVBoxLayout(m_brush);
    brushColumn->setContentsMargins(0, 0, 0, 0);
    auto* modes = new QHBoxLayout();
    m_paint = new QPushButton(QStringLiteral("Paint"), m_brush);
    m_erase = new QPushButton(QStringLiteral("Erase"), m_brush);
    // The checked look comes from refresh(), which compares the model's brush mode; the buttons
    // are not tied together in an exclusive group.
    for (QPushButton* button : {m_paint, m_erase}) {
        button->setCheckable(true);
        button->setAccessibleName(button->text());
        button->setToolTip(QStringLiteral("Paint adds to the mask; Erase takes it back away. Both use the same size and feather."));
        modes->addWidget(button);
    }
    connect(m_paint, &QPushButton::clicked, this, [this] { m_model.masks().setActiveBrushMode(Mode::add); });
    connect(m_erase, &QPushButton::clicked, this, [this] { m_model.masks().setActiveBrushMode(Mode::subtract); });
    brushColumn->addLayout(modes);
    // Brush settings belong to the mask model and not to a recipe field, so each row names a
    // getter and a setter. These rows open no undo bracket.
    struct BrushRow {
        const char* label;
        double lower, upper;
        const char* format;
        double reset;
        const char* help;
        double (EditorMaskModel::*read)() const;
        void (EditorMaskModel::*write)(double);
    };
    const BrushRow brushRows[] = {
        {"Size", 4, 120, "%.0f", 24, "Brush size for new strokes — right-click the picture to park the solid ring without painting",
         &EditorMaskModel::brushRadius, &EditorMaskModel::setBrushRadius},
        {"Feather", 0, 1, "%.2f", 0.5, "Edge softness for new strokes — 0 is a hard edge; right-click parks the dashed ring while you adjust it",
         &EditorMaskModel::brushFeather, &EditorMaskModel::setBrushFeather},
        {"Intensity", 0, 1, "%.2f", 1, "Stroke strength for new strokes — right-click parks the ring without painting or creating an undo step",
         &EditorMaskModel::brushIntensity, &EditorMaskModel::setBrushIntensity},
    };
    for (const BrushRow& entry : brushRows) {
        // The member pointers are copied into the callbacks because brushRows ends with this
        // function. Capturing masks by reference refers to the model's own object and so outlasts
        // the local name.
        auto* row = new EditorSliderRow({QString::fromUtf8(entry.label), entry.lower, entry.upper, QString::fromUtf8(entry.format),
                                         entry.reset, {}, QString::fromUtf8(entry.help)},
                                        [&masks, read = entry.read] { return (masks.*read)(); },
                                        [&masks, write = entry.write](double value) { (masks.*write)(value); }, m_brush);
        row->setAccessibleName(QStringLiteral("Brush ") + QString::fromUtf8(entry.label));
        brushColumn->addWidget(row);
        m_rows.push_back(row);
    }
    m_column->addWidget(m_brush);

    // The row array is a generic parameter because the tables differ in length and therefore in
    // type.
    const auto addRows = [&](const QString& title, const auto& rows) {
        m_column->addWidget(heading(title, this));
        for (const LayerRow& entry : rows) {
            const double MaskLayer::*field = entry.field;
            const Mapping mapping = entry.mapping;
            const QString label = QString::fromUtf8(entry.label);
            auto* row = new EditorSliderRow(
                {label, entry.lower, entry.upper, QString::fromUtf8(entry.format), entry.reset, {}, {}},
                [this, layerID, field, mapping, fallback = 0.0] {
                    // The layer is looked up by ID at each read, so a replaced recipe or a new
                    // layer order leaves no stale reference. If the layer is gone, the row shows
                    // 0.
                    for (const MaskLayer& layer : m_model.recipe().maskLayers)
                        if (layer.id == layerID)
                            return mapped(layer.*field, mapping);
                    return fallback;
                },
                [this, layerID, field, mapping](double value) {
                    // Editing a value hides the mask overlay, so the change itself can be seen;
                    // the test avoids repeating the call during a drag.
                    if (m_model.masks().overlayVisible())
                        m_model.masks().setOverlayVisible(false);
                    // The local pointer points to a const field, so the cast restores the writable
                    // type. mapped() converts the shown value back: black point +0.1 is stored as
                    // -0.1.
                    m_model.masks().setMaskLayerValue(layerID, const_cast<double MaskLayer::*>(field), mapped(value, mapping));
                },
                this);
            // The start and the end of a drag must both arrive, since the bracket opened by the
            // first is closed only by the second.
            connect(row, &EditorSliderRow::editingChanged, this, [this, label](bool editing) {
                if (editing)
                    m_model.beginUndoBracket(QStringLiteral("Adjust ") + label);
                else
                    m_model.endUndoBracket();
            });
            row->setAccessibleName(QStringLiteral("Mask ") + label);
            m_column->addWidget(row);
            m_rows.push_back(row);
        }
    };
    addRows(QStringLiteral("Tone"), kToneRows);
    addRows(QStringLiteral("Color"), kColorRows);
    // Kept out of m_rows, so neither row() nor refresh() here deals with it.
    m_column->addWidget(new EditorWhiteBalanceRow(m_model, EditorWhiteBalanceScope::mask(layerID), this));
    addRows(QStringLiteral("Presence"), kPresenceRows);
    refresh();
}

void EditorMaskAdjustmentPanel::refresh()
{
    // The three brush widgets are created and cleared together, so one test covers them all. With
    // no active mode both comparisons are false and neither button is checked.
    if (m_brush) {
        const std::optional<Mode> mode = m_model.masks().activeBrushMode();
        const bool armed = m_model.masks().activeBrushComponent().has_value();
        // Hiding the block leaves its sliders in m_rows, so they are still refreshed while out of
        // sight.
        m_brush->setVisible(armed);
        m_paint->setChecked(mode == Mode::add);
        m_erase->setChecked(mode == Mode::subtract);
    }
    for (EditorSliderRow* row : m_rows)
        row->refresh();
}

}  // namespace ovelmere
