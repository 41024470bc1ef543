/*
 * Builds two inspector sections whose sliders edit single fields of the model's conversion recipe.
 * Both make their rows through fieldRow, which reads a field by member pointer, writes back a
 * changed copy of the recipe and refreshes the row on recipeChanged. The black and white section
 * also listens to that signal itself, to keep its checkbox, mix and hint in step with the recipe.
 * The sections hold the model by reference, so it must outlive them.
 */
#include "app/editor/inspector/EditorAdjustmentSections.h"

#include <QCheckBox>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

#include "app/editor/common/EditorButtonStyles.h"
#include "app/editor/inspector/EditorSliderRow.h"
#include "app/editor/model/FloatingImageEditorModel.h"

namespace ovelmere {

namespace {

using Recipe = editing::NegativeConversionRecipe;
using Field = double Recipe::*;

struct Band {
    const char* label;
    Field field;
    // A fraction of a full turn, so 1.0 / 12 is 30° and 2.0 / 3 is 240°. It is used for the
    // slider's track and does not enter the recipe.
    double hue;
    const char* help;
};

// Listed in the order the rows appear. The labels double as the keys for band(), and the hues are
// written with a floating-point numerator because 1 / 12 in integers would be 0.
const Band kBands[] = {
    {"Red", &Recipe::monoRed, 0, "Brighten or darken how reds convert to gray — skin, brick, and red clothing."},
    {"Orange", &Recipe::monoOrange, 1.0 / 12, "Brighten or darken how oranges convert to gray — most skin tones sit here."},
    {"Yellow", &Recipe::monoYellow, 1.0 / 6,
     "Brighten or darken how yellows convert to gray — sunlit foliage, sand, and autumn leaves."},
    {"Green", &Recipe::monoGreen, 1.0 / 3, "Brighten or darken how greens convert to gray — grass and leaves."},
    {"Aqua", &Recipe::monoAqua, 1.0 / 2,
     "Brighten or darken how blue-greens convert to gray — water, and the pale sky near the horizon."},
    {"Blue", &Recipe::monoBlue, 2.0 / 3, "Brighten or darken how blues convert to gray — lower it for a dark, dramatic sky."},
    {"Purple", &Recipe::monoPurple, 19.0 / 24,
     "Brighten or darken how purples convert to gray — deep shadow in a blue sky, and violet flowers."},
    {"Magenta", &Recipe::monoMagenta, 11.0 / 12, "Brighten or darken how magentas and pinks convert to gray."},
};

// A −100…100 row bound to one recipe field: each write changes that field alone. `spoken` names
// it for screen readers where the label alone is used by another row.
EditorSliderRow* fieldRow(FloatingImageEditorModel& model, const QString& label, Field field, std::vector<QColor> track,
                          const QString& help, const QString& spoken, QWidget* parent, bool reversed = false)
{
    // Both callbacks keep a reference to the model and a copy of the member pointer, so the row
    // depends on the model staying alive. The sign in the format shows 25 as "+25".
    auto* row = new EditorSliderRow(
        {label, -100, 100, QStringLiteral("%+.0f"), 0, std::move(track), help, reversed}, [&model, field] { return model.recipe().*field; },
        [&model, field](double value) {
            // The recipe is copied afresh at each write, so changes made through other rows since
            // the last one are kept.
            Recipe next = model.recipe();
            next.*field = value;
            model.setRecipeValue(next);
        },
        parent);
    row->setAccessibleName(spoken);
    row->track()->setAccessibleName(spoken);
    row->field()->setAccessibleName(spoken + QStringLiteral(" value"));
    // With the row as receiver, the connection ends when the row is destroyed.
    QObject::connect(&model, &FloatingImageEditorModel::recipeChanged, row, &EditorSliderRow::refresh);
    return row;
}

EditorSliderRow* findRow(const std::vector<EditorSliderRow*>& rows, const QString& label)
{
    // The comparison is exact and case-sensitive; a label that matches no row gives null.
    for (EditorSliderRow* row : rows)
        if (row->definition().label == label)
            return row;
    return nullptr;
}

}  // namespace

EditorMonochromeSection::EditorMonochromeSection(FloatingImageEditorModel& model, QWidget* parent)
    : EditorSection(QStringLiteral("Black & White"), QStringLiteral("monochrome"), &model.sectionExpansion(), parent), m_model(model)
{
    m_toggle = new QCheckBox(QStringLiteral("Convert to black and white"), this);
    m_toggle->setAccessibleName(QStringLiteral("Convert to black and white"));
    m_toggle->setToolTip(
        QStringLiteral("Convert the photograph to black and white. The mix below then sets how bright each color converts to."));
    m_toggle->setStyleSheet(QStringLiteral("color: rgb(181, 181, 181);"));
    setEditorFont(m_toggle, TextStyle::caption);
    contentLayout()->addWidget(m_toggle);
    m_mix = new QWidget(this);
    auto* mix = new QVBoxLayout(m_mix);
    mix->setContentsMargins(0, 0, 0, 0);
    mix->setSpacing(6);
    for (const Band& band : kBands) {
        EditorSliderRow* row = fieldRow(m_model, QString::fromUtf8(band.label), band.field,
                                        EditorTrackPalette::monochromeBand(band.hue), QString::fromUtf8(band.help),
                                        QStringLiteral("Black and white ") + QString::fromUtf8(band.label), m_mix);
        mix->addWidget(row);
        m_bands.push_back(row);
    }
    // refresh() casts this effect to fade the mix, so it must be set before the first refresh and
    // keep this type. The widget owns it.
    m_mix->setGraphicsEffect(new QGraphicsOpacityEffect(m_mix));
    contentLayout()->addWidget(m_mix);
    m_hint = new QLabel(QStringLiteral("Turn on Convert to black and white to use the mix."), this);
    m_hint->setWordWrap(true);
    m_hint->setStyleSheet(QStringLiteral("color: rgb(170, 170, 170);"));
    setEditorFont(m_hint, TextStyle::caption2);
    contentLayout()->addWidget(m_hint);
    // setChecked does not emit clicked, so the update in refresh() does not write back to the
    // model.
    connect(m_toggle, &QCheckBox::clicked, this, [this](bool on) { m_model.setMonochrome(on); });
    connect(&m_model, &FloatingImageEditorModel::recipeChanged, this, &EditorMonochromeSection::refresh);
    refresh();
}

EditorSliderRow* EditorMonochromeSection::band(const QString& label) const { return findRow(m_bands, label); }

void EditorMonochromeSection::refresh()
{
    const bool on = m_model.recipe().monochrome;
    m_toggle->setChecked(on);
    // Disabling the container disables the rows inside it too, and the opacity below shows that
    // state at 45 %.
    m_mix->setEnabled(on);
    static_cast<QGraphicsOpacityEffect*>(m_mix->graphicsEffect())->setOpacity(on ? 1.0 : 0.45);
    m_hint->setVisible(!on);
}

EditorPresenceSection::EditorPresenceSection(FloatingImageEditorModel& model, QWidget* parent)
    : EditorSection(QStringLiteral("Presence"), QStringLiteral("presence"), &model.sectionExpansion(), parent), m_model(model)
{
    // Dehaze grows towards the dark, leading end of its track.
    const std::tuple<const char*, Field, std::vector<QColor>, bool> rows[] = {
        {"Texture", &Recipe::texture, EditorTrackPalette::luminance(), false},
        {"Clarity", &Recipe::clarity, EditorTrackPalette::luminance(), false},
        {"Dehaze", &Recipe::dehaze, EditorTrackPalette::dehaze(), true},
        {"Vibrance", &Recipe::vibrance, EditorTrackPalette::vibrance(), false},
        {"Saturation", &Recipe::saturation, EditorTrackPalette::vibrance(), false},
    };
    // The rows follow recipeChanged on their own, so this section needs no refresh of its own. The
    // label serves as the spoken name as well, and as the key for row().
    for (const auto& [label, field, track, reversed] : rows) {
        EditorSliderRow* row = fieldRow(m_model, QString::fromUtf8(label), field, track, {}, QString::fromUtf8(label), this, reversed);
        contentLayout()->addWidget(row);
        m_rows.push_back(row);
    }
}

EditorSliderRow* EditorPresenceSection::row(const QString& label) const { return findRow(m_rows, label); }

}  // namespace ovelmere
