/*
 * Builds a small column of brush settings, a Paint / Erase pair above three slider rows, and keeps
 * it in step with the model's EditorMaskModel. The constructor makes the widgets once, the rows
 * from a table, and none of the brush settings is stored here. A click or drag writes to the mask
 * model; its stateChanged signal leads to refresh(), which reads the mode, target and slider
 * values back into the widgets. refresh() uses the buttons, the percent label and the rows without
 * null checks, so its first call has to come after they are all built.
 */
#include "app/editor/masks/EditorMaskBrushControls.h"

#include <cmath>
#include <optional>
#include <utility>

#include <QHBoxLayout>
#include <QLabel>
#include <QPalette>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/editor/common/EditorButtonStyles.h"
#include "app/editor/common/EditorHoverTint.h"
#include "app/editor/common/EditorPalette.h"
#include "app/editor/inspector/EditorSliderRow.h"
#include "app/editor/model/EditorMaskModel.h"
#include "app/editor/model/FloatingImageEditorModel.h"

namespace ovelmere {

using Mode = editing::MaskCombineMode;

EditorMaskBrushControls::EditorMaskBrushControls(FloatingImageEditorModel& model, std::function<void(bool)> onSliderEditing, QWidget* parent)
    : QWidget(parent), m_model(model)
{
    setObjectName(QStringLiteral("editorMaskBrushControls"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(5);
    // The Paint / Erase picker keeps its own size and is tinted under the pointer.
    auto* picker = new QWidget(this);
    picker->setObjectName(QStringLiteral("editorBrushModePicker"));
    picker->setAccessibleName(QStringLiteral("Brush mode"));
    auto* modes = new QHBoxLayout(picker);
    modes->setContentsMargins(0, 0, 0, 0);
    m_paint = new QPushButton(QStringLiteral("Paint"), picker);
    m_erase = new QPushButton(QStringLiteral("Erase"), picker);
    // The two buttons are checkable but share no exclusive group, so Qt lets a click uncheck the
    // chosen one; that at most one shows chosen comes from refresh().
    for (QPushButton* button : {m_paint, m_erase}) {
        button->setCheckable(true);
        button->setAccessibleName(button->text());
        modes->addWidget(button);
    }
    applyEditorHoverTint(picker);
    // A click on the chosen segment changes nothing in the model; the refresh keeps it shown chosen.
    const auto choose = [this](Mode mode) {
        // Should a listener destroy this widget while the mode is being set, the guarded pointer
        // turns null and refresh() is skipped instead of running on a dead object.
        QPointer<EditorMaskBrushControls> self(this);
        m_model.masks().setActiveBrushMode(mode);
        if (self)
            refresh();
    };
    // setChecked() does not emit clicked, so refresh() can set the checks without writing the mode
    // back to the model.
    connect(m_paint, &QPushButton::clicked, this, [choose] { choose(Mode::add); });
    connect(m_erase, &QPushButton::clicked, this, [choose] { choose(Mode::subtract); });
    column->addWidget(picker, 0, Qt::AlignLeft);

    // One entry per slider: read and write are member pointers called on the mask model, and
    // spoken is a plain function pointer, which is why the lambdas in the table capture nothing.
    struct BrushRow {
        const char* label;
        double lower, upper;
        const char* help;
        double (EditorMaskModel::*read)() const;
        void (EditorMaskModel::*write)(double);
        QString (*spoken)(double);  // what a screen reader hears of the slider's value
    };
    const BrushRow brushRows[] = {
        {"Size", 4, 120, "Brush size for new strokes — right-click the picture to park the solid ring without painting",
         &EditorMaskModel::brushRadius, &EditorMaskModel::setBrushRadius,
         [](double value) { return QString::number(std::lround(value)); }},
        {"Feather", 0, 1, "Edge softness for new strokes — 0 is a hard edge; right-click parks the dashed ring while you adjust it",
         &EditorMaskModel::brushFeather, &EditorMaskModel::setBrushFeather,
         [](double value) { return QString::asprintf("%.2f", value); }},
        {"Intensity", 0.01, 1, "Stroke strength for new strokes — right-click parks the ring without painting or creating an undo step",
         &EditorMaskModel::brushIntensity, &EditorMaskModel::setBrushIntensity, &EditorMaskBrushControls::brushIntensityPercent},
    };
    // The row callbacks capture this reference, which binds them to the mask model itself and not
    // to the local name, so they stay valid after the constructor returns for as long as the model
    // lives.
    EditorMaskModel& masks = m_model.masks();
    for (const BrushRow& entry : brushRows) {
        // One line of label and slider; only the slider sets the value, so it stays within its range.
        auto* row = new EditorSliderRow({.label = QString::fromUtf8(entry.label),
                                         .lower = entry.lower,
                                         .upper = entry.upper,
                                         .help = QString::fromUtf8(entry.help),
                                         .labelWidth = 44,
                                         .labelStyle = TextStyle::caption2,
                                         .labelMinimumScale = 0.7,
                                         .valueDisplay = EditorSliderRow::ValueDisplay::none,
                                         .isOneLine = true,
                                         .labelColor = EditorPalette::gray136,
                                         .resetsOnDoubleClick = false},
                                        [&masks, read = entry.read] { return (masks.*read)(); },
                                        [&masks, write = entry.write](double value) { (masks.*write)(value); }, this);
        row->setAccessibleName(QStringLiteral("Brush ") + QString::fromUtf8(entry.label));
        row->track()->setValueText(entry.spoken);
        applyEditorHoverTint(row);
        // A rebuild of the controls around the row waits for the end of its drag.
        if (onSliderEditing)
            connect(row, &EditorSliderRow::editingChanged, this, onSliderEditing);
        // Comparing the member pointer picks out the Intensity row without relying on its label or
        // position. The label made here is the one refresh() writes to, so a table without this
        // entry would leave m_intensityPercent null.
        if (entry.read == &EditorMaskModel::brushIntensity) {
            // Intensity also reads as a whole percentage at the end of its line.
            m_intensityPercent = new QLabel(row);
            m_intensityPercent->setObjectName(QStringLiteral("editorBrushIntensityPercent"));
            QPalette palette = m_intensityPercent->palette();
            for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive})
                palette.setColor(group, QPalette::WindowText, EditorPalette::gray181);
            m_intensityPercent->setPalette(palette);
            m_intensityPercent->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
            // Equal-width digits and a fixed label width stop the slider from changing length as
            // the text goes from "1%" to "100%". Both follow the text scale: the width of 34
            // becomes 51 at a scale of 1.5.
            followEditorTextScale(m_intensityPercent, [percent = m_intensityPercent] {
                percent->setFont(monospacedDigitFont(editorFont(percent, TextStyle::caption2)));
                percent->setFixedWidth(qRound(34 * editorTextScale(percent)));
            });
            row->addTrailing(m_intensityPercent);
        }
        column->addWidget(row);
        m_rows.push_back(row);
    }
    connect(&masks, &EditorMaskModel::stateChanged, this, &EditorMaskBrushControls::refresh);
    refresh();
}

QString EditorMaskBrushControls::brushIntensityPercent(double intensity)
{
    // Rounding comes after the scaling: 0.456 gives 45.6 and reads "46%", and the slider's lower
    // end of 0.01 reads "1%".
    return QString::number(std::lround(intensity * 100)) + QStringLiteral("%");
}

void EditorMaskBrushControls::refresh()
{
    EditorMaskModel& masks = m_model.masks();
    const std::optional<Mode> mode = masks.activeBrushMode();
    const std::optional<std::pair<editing::Uuid, editing::Uuid>> target = masks.activeBrushComponent();
    // mode is empty when the model reports no brush mode, and an empty optional equals neither
    // value, so both buttons then show unchosen.
    m_paint->setChecked(mode == Mode::add);
    m_erase->setChecked(mode == Mode::subtract);
    // target is tested first because the stacking query needs its layer and component ids; without
    // a target the plain text applies.
    const QString help = target && masks.isStackedComponent(target->first, target->second)
                             ? QStringLiteral("Paint grows the mask beneath this brush; Erase takes the selection back off it — "
                                              "including off a flattened result. Both use the same size and feather.")
                             : QStringLiteral("Paint adds to the mask; Erase takes it back away. Both use the same size and feather.");
    m_paint->setToolTip(help);
    m_erase->setToolTip(help);
    m_intensityPercent->setText(brushIntensityPercent(masks.brushIntensity()));
    for (EditorSliderRow* row : m_rows)
        row->refresh();
}

}  // namespace ovelmere
