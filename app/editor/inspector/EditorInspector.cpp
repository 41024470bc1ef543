/*
 * Builds the editor's inspector column and keeps its controls in step with the model. The
 * constructor lays out a scrolling list of sections whose slider rows read the current recipe
 * through one callback and write a changed copy back through another. When the model signals a
 * recipe, image or saving change, refresh() makes those rows read again, so the recipe stays the
 * single source of the shown values. A second path follows the active tool: refreshDetailSurface()
 * creates or drops the detail surface and scrolls to it, waiting if the column is hidden.
 * showMaskingWorkspace() swaps the scrolling list for another widget.
 */
#include "app/editor/inspector/EditorInspector.h"

#include <algorithm>
#include <functional>

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QShortcut>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include "app/editor/common/EditorTextScale.h"
#include "app/editor/inspector/EditorAdjustmentSections.h"
#include "app/editor/inspector/EditorColorGrading.h"
#include "app/editor/inspector/EditorHistogramSection.h"
#include "app/editor/inspector/EditorInlineToolSurfaces.h"
#include "app/editor/inspector/EditorStatusStrip.h"
#include "app/editor/inspector/EditorSection.h"
#include "app/editor/inspector/EditorSliderRow.h"
#include "app/editor/inspector/EditorStartingPointMenus.h"
#include "app/editor/inspector/EditorToneCurveEditor.h"
#include "app/editor/inspector/EditorToolButtonRow.h"
#include "app/editor/inspector/EditorWhiteBalanceControls.h"
#include "app/editor/model/EditorRangeSession.h"
#include "app/editor/model/EditorSemanticInstances.h"
#include "app/editor/model/EditorServices.h"
#include "app/editor/model/EditorWhiteBalancePicker.h"
#include "app/editor/model/FloatingImageEditorModel.h"
#include "app/launch/DialogButtonStyles.h"

namespace ovelmere {

namespace {

// The name the detail tool's surface carries in the scrolling column.
constexpr const char* kDetailSurfaceIdentity = "editor.inline.detail.surface";

using Recipe = editing::NegativeConversionRecipe;
using Field = double Recipe::*;

// How a row shows a recipe field. "Contrast" shows what is stored, not its negation: the render
// steepens the tones for a positive value (factor 1 + contrast / 200) and the Deep and Flat
// starting points store +24 and -24, so a negated row would read +20 for a flatter photo. Stored
// recipes mean the same either way; only the row's sign is at stake.
enum class Mapping { direct, negated, complement };

// Converts a stored recipe value to the number the slider shows. A stored black point of 0.1 reads
// -0.1; a stored white point of 0.9 reads +0.1, and a stored 1 reads 0.
double shown(double stored, Mapping mapping)
{
    switch (mapping) {
    case Mapping::negated: return -stored;
    case Mapping::complement: return 1 - stored;
    case Mapping::direct: break;
    }
    return stored;
}

double stored(double value, Mapping mapping)
{
    // Round trip for the white point: the slider at +0.1 stores 1 - 0.1 = 0.9, which shows as 1 -
    // 0.9 = +0.1 again. A new mapping that is not its own inverse needs separate code here.
    return shown(value, mapping);  // each mapping is its own inverse
}

// One line of a section's table. The tables fill it by position, so reordering the members would
// silently shift their values.
struct RowDefinition {
    const char* label;
    // A member pointer, so one pair of callbacks serves whichever recipe field is named. Null
    // turns the entry into a heading, and everything but its label is then ignored.
    Field field;
    Mapping mapping;
    // The limits are in shown units, like the default: -0.25 to 0.25 on the white point covers
    // stored values from 1.25 down to 0.75.
    double lower;
    double upper;
    const char* format;
    double defaultValue;  // as shown
    std::vector<QColor> track;
    const char* help = nullptr;
};

// The widgets a layout holds, depth first, in the order it places them.
void collectLaidOut(QLayout* layout, std::vector<QWidget*>& into)
{
    // Nested layouts are entered, but a widget's own layout is not; followLayoutOrder() does that
    // step itself. Items that are neither widget nor layout, such as stretches, are skipped.
    for (int index = 0; index < layout->count(); ++index) {
        QLayoutItem* item = layout->itemAt(index);
        if (QWidget* widget = item->widget())
            into.push_back(widget);
        else if (QLayout* inner = item->layout())
            collectLaidOut(inner, into);
    }
}

// Screen readers list a widget's children, and the focus chain walks them, in creation order;
// sections and rows built out of order are put back in the order the column shows them.
// Children outside the layout (overlays) stay above the laid-out ones.
void followLayoutOrder(QWidget* root, std::vector<QWidget*>& focusOrder)
{
    // A widget without a layout leaves this empty, so its child widgets count as overlays and keep
    // their relative order.
    std::vector<QWidget*> laidOut;
    if (root->layout())
        collectLaidOut(root->layout(), laidOut);
    // Gathered before the first raise(), because raising a widget moves it within the very child
    // list this loop walks.
    std::vector<QWidget*> overlays;
    for (QObject* child : root->children())
        if (auto* widget = qobject_cast<QWidget*>(child); widget && !widget->isWindow() &&
                                                          std::find(laidOut.begin(), laidOut.end(), widget) == laidOut.end())
            overlays.push_back(widget);
    // raise() moves a widget to the end of its parent's children, so raising in layout order sorts
    // them. With children C, O, A, B and a layout of A, B, C, this pass gives O, A, B, C and the
    // overlay pass then gives A, B, C, O.
    for (QWidget* widget : laidOut)
        widget->raise();
    for (QWidget* widget : overlays)
        widget->raise();
    for (QWidget* widget : laidOut) {
        // A widget is entered ahead of its descendants. Those that take focus by click alone, or
        // not at all, are left out, but their children are still visited.
        if (widget->focusPolicy() & Qt::TabFocus)
            focusOrder.push_back(widget);
        followLayoutOrder(widget, focusOrder);
    }
}

}  // namespace

// The model must outlive the inspector: the row callbacks and connections made here keep referring
// to it. The steps depend on order, since sections are looked up by key once added and the focus
// chain is read from the finished layout.
EditorInspector::EditorInspector(FloatingImageEditorModel& model, QWidget* parent)
    : QWidget(parent), m_model(model)
{
    setObjectName(QStringLiteral("editorInspector"));
    setAccessibleName(QStringLiteral("Inspector"));
    auto* column = new QVBoxLayout(this);
    m_column = column;
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    // The histogram section takes the preferences by reference, so without them it is left out and
    // the column starts with the tool buttons.
    if (model.services().preferences)
        column->addWidget(new EditorHistogramSection(model, *model.services().preferences, this));
    column->addWidget(new EditorToolButtonRow(model, this));
    auto* divider = new QFrame(this);
    divider->setFrameShape(QFrame::HLine);
    column->addWidget(divider);
    column->addWidget(new EditorInlineToolHost(model, this));

    auto* scroll = new QScrollArea(this);
    m_scroll = scroll;
    scroll->setObjectName(QStringLiteral("editorInspectorScroll"));
    scroll->setAccessibleName(QStringLiteral("Adjustments"));
    // The content follows the viewport's width, so no horizontal bar is needed. The vertical bar
    // is permanently on, which keeps that width from jumping when a section's height changes.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* content = new QWidget(scroll);
    auto* sections = new QVBoxLayout(content);
    sections->setContentsMargins(0, 0, 0, 0);
    sections->setSpacing(0);

    // Adds one titled section and its rows at the end of the column. The key is what section() and
    // row() later search by, so it has to be unique among the sections.
    const auto addSection = [&](const QString& title, const QString& key, const std::vector<RowDefinition>& rows) {
        auto* section = new EditorSection(title, key, &m_model.sectionExpansion(), content);
        m_sections.push_back(section);
        QString heading;  // rows under a heading ("Red primary") are named with it: "Red primary Hue"
        for (const RowDefinition& entry : rows) {
            if (!entry.field) {  // a heading
                auto* label = new QLabel(QString::fromUtf8(entry.label), section);
                // A semibold caption at the editor's text size, in the inspector's secondary text colour.
                setEditorFont(label, [label] {
                    QFont font = editorFont(label, TextStyle::caption);
                    font.setWeight(QFont::DemiBold);
                    return font;
                });
                label->setStyleSheet(QStringLiteral("color: rgb(170, 170, 170);"));
                label->setObjectName(QStringLiteral("editorSectionHeading"));
                label->setContentsMargins(0, 6, 0, 0);
                section->contentLayout()->addWidget(label);
                // Stays in force until the next heading. Rows ahead of the first one keep their
                // bare label, as "Shadows tint" does in Calibration.
                heading = label->text();
                continue;
            }
            // Copied out of the entry because the callbacks below live as long as the row, while
            // the table they come from is gone once addSection returns.
            const Field field = entry.field;
            const Mapping mapping = entry.mapping;
            EditorSliderRow::Definition rowDefinition{QString::fromUtf8(entry.label), entry.lower, entry.upper,
                                                      QString::fromUtf8(entry.format), entry.defaultValue, entry.track,
                                                      entry.help ? QString::fromUtf8(entry.help) : QString()};
            auto* row = new EditorSliderRow(
                rowDefinition, [this, field, mapping] { return shown(m_model.recipe().*field, mapping); },
                [this, field, mapping](double value) {
                    // The model takes a whole recipe, so the edit starts from a copy of the
                    // current one and leaves the other fields as they are.
                    Recipe next = m_model.recipe();
                    next.*field = stored(value, mapping);
                    m_model.setRecipeValue(next);
                },
                section);
            const QString name = QString::fromUtf8(entry.label);
            const QString spoken = heading.isEmpty() ? name : heading + QLatin1Char(' ') + name;
            row->setAccessibleName(spoken);
            row->track()->setAccessibleName(spoken);
            row->field()->setAccessibleName(spoken + QStringLiteral(" value"));
            section->contentLayout()->addWidget(row);
            // Rows registered here are the ones refresh() updates and row() can find. Headings
            // have already been skipped.
            m_rows.emplace_back(key, row);
        }
        sections->addWidget(section);
    };

    const auto luminance = EditorTrackPalette::luminance();
    // Defaults are given as shown, so the white point's 0 stands for a stored 1. The midpoint
    // rests at 1 between 0.5 and 2, hence its format without a sign.
    addSection(QStringLiteral("Tone"), QStringLiteral("tone"),
               {{"Exposure", &Recipe::exposure, Mapping::direct, -4, 4, "%+.2f", 0, luminance},
                {"Black point", &Recipe::blackPoint, Mapping::negated, -0.25, 0.25, "%+.3f", 0, luminance},
                {"White point", &Recipe::whitePoint, Mapping::complement, -0.25, 0.25, "%+.3f", 0, luminance},
                {"Midpoint", &Recipe::midpoint, Mapping::direct, 0.5, 2, "%.2f", 1, luminance},
                {"Shadows", &Recipe::shadows, Mapping::direct, -200, 200, "%+.0f", 0, luminance},
                {"Darks", &Recipe::darks, Mapping::direct, -200, 200, "%+.0f", 0, luminance},
                {"Lights", &Recipe::lights, Mapping::direct, -200, 200, "%+.0f", 0, luminance},
                {"Highlights", &Recipe::highlights, Mapping::direct, -200, 200, "%+.0f", 0, luminance},
                {"Contrast", &Recipe::contrast, Mapping::direct, -100, 100, "%+.0f", 0, luminance}});
    addSection(QStringLiteral("Color"), QStringLiteral("color"),
               {{"Temp.", &Recipe::temperature, Mapping::direct, -100, 100, "%+.0f", 0, EditorTrackPalette::temperature()},
                {"Tint", &Recipe::tint, Mapping::direct, -100, 100, "%+.0f", 0, EditorTrackPalette::tint()},
                {"Red", &Recipe::redBalance, Mapping::direct, -100, 100, "%+.0f", 0, EditorTrackPalette::redBalance()},
                {"Green", &Recipe::greenBalance, Mapping::direct, -100, 100, "%+.0f", 0, EditorTrackPalette::greenBalance()},
                {"Blue", &Recipe::blueBalance, Mapping::direct, -100, 100, "%+.0f", 0, EditorTrackPalette::blueBalance()}});
    // Added empty to claim its place between Color and Calibration; its controls are too different
    // for slider rows and are put in further down.
    addSection(QStringLiteral("Color Grading"), QStringLiteral("grading"), {});
    // The entries with a null field are headings, and their zero limits and empty format are never
    // read. Their order matters: a "Hue" row gets its spoken name from the heading above it.
    addSection(QStringLiteral("Calibration"), QStringLiteral("calibration"),
               {{"Shadows tint", &Recipe::calibShadowTint, Mapping::direct, -100, 100, "%+.0f", 0, EditorTrackPalette::shadowTint(),
                 "Tint the deepest shadows between green and magenta."},
                {"Red primary", nullptr, Mapping::direct, 0, 0, "", 0, {}},
                {"Hue", &Recipe::calibRedHue, Mapping::direct, -100, 100, "%+.0f", 0, EditorTrackPalette::redPrimaryHue(),
                 "Rotate the red primary toward magenta or toward orange."},
                {"Saturation", &Recipe::calibRedSat, Mapping::direct, -100, 100, "%+.0f", 0,
                 EditorTrackPalette::redPrimarySaturation(), "Strengthen or weaken the red primary."},
                {"Green primary", nullptr, Mapping::direct, 0, 0, "", 0, {}},
                {"Hue", &Recipe::calibGreenHue, Mapping::direct, -100, 100, "%+.0f", 0, EditorTrackPalette::greenPrimaryHue(),
                 "Rotate the green primary toward yellow or toward teal."},
                {"Saturation", &Recipe::calibGreenSat, Mapping::direct, -100, 100, "%+.0f", 0,
                 EditorTrackPalette::greenPrimarySaturation(), "Strengthen or weaken the green primary."},
                {"Blue primary", nullptr, Mapping::direct, 0, 0, "", 0, {}},
                {"Hue", &Recipe::calibBlueHue, Mapping::direct, -100, 100, "%+.0f", 0, EditorTrackPalette::bluePrimaryHue(),
                 "Rotate the blue primary toward teal or toward magenta."},
                {"Saturation", &Recipe::calibBlueSat, Mapping::direct, -100, 100, "%+.0f", 0,
                 EditorTrackPalette::bluePrimarySaturation(), "Strengthen or weaken the blue primary."}});

    // Hues in degrees, amounts in percent, the blend and balance as the recipe stores them.
    const auto bind = [this](Field field) {
        // The same read and copy-then-write pair as the slider rows use, but without a mapping:
        // grading values are shown as stored.
        return EditorValueBinding{[this, field] { return m_model.recipe().*field; },
                                  [this, field](double value) {
                                      Recipe next = m_model.recipe();
                                      next.*field = value;
                                      m_model.setRecipeValue(next);
                                  }};
    };
    // The bindings are matched by position: a hue and an amount for shadows, midtones, highlights
    // and global, then blending and balance. They share one type, so a swapped pair would still
    // compile and edit the wrong field.
    m_grading = new EditorColorGradingControls(
        {bind(&Recipe::gradeShadowsHue), bind(&Recipe::gradeShadowsAmount), bind(&Recipe::gradeMidtonesHue),
         bind(&Recipe::gradeMidtonesAmount), bind(&Recipe::gradeHighlightsHue), bind(&Recipe::gradeHighlightsAmount),
         bind(&Recipe::gradeGlobalHue), bind(&Recipe::gradeGlobalAmount), bind(&Recipe::gradeBlending), bind(&Recipe::gradeBalance)},
        m_model.services().preferences, content);
    // section() returns null for an unknown key and the result is used unchecked, so these lines
    // must follow the addSection calls and use the same keys.
    section(QStringLiteral("grading"))->contentLayout()->addWidget(m_grading);
    section(QStringLiteral("tone"))->contentLayout()->insertWidget(0, new EditorToneStartingPointMenu(m_model, content));
    // Inserted at 0 and then 1, so the menu comes first, the white balance row second and the
    // sliders after them.
    section(QStringLiteral("color"))->contentLayout()->insertWidget(0, new EditorColorStartingPointMenu(m_model, content));
    section(QStringLiteral("color"))->contentLayout()->insertWidget(1, new EditorWhiteBalanceRow(m_model, EditorWhiteBalanceScope::global(), content));
    auto* toneCurve = new EditorSection(QStringLiteral("Tone Curve"), QStringLiteral("toneCurve"), &m_model.sectionExpansion(), content);
    toneCurve->contentLayout()->addWidget(
        new EditorToneCurveEditor(m_model, m_model.services().preferences, EditorToneCurveEditScope::global(), toneCurve));
    // Tone sits at 0, so the curve goes in at 1 and pushes Color from 1 to 2. Color's index is
    // therefore looked up after this insertion.
    sections->insertWidget(sections->indexOf(section(QStringLiteral("tone"))) + 1, toneCurve);
    m_sections.push_back(toneCurve);
    // Black & White and Presence follow Color.
    int after = sections->indexOf(section(QStringLiteral("color")));
    // With Color at 2 these land at 3 and 4, ahead of Color Grading and Calibration. Like the tone
    // curve they are built outside addSection, so they join m_sections here and have no rows in
    // m_rows for refresh() to update.
    for (EditorSection* added : std::initializer_list<EditorSection*>{new EditorMonochromeSection(m_model, content),
                                                                       new EditorPresenceSection(m_model, content)}) {
        sections->insertWidget(++after, added);
        m_sections.push_back(added);
    }

    // The detail tool's surface ends the sections while that tool is active.
    m_detailHolder = new QWidget(content);
    m_detailHolder->setObjectName(QStringLiteral("editorDetailSurfaceHolder"));
    auto* detailLayout = new QVBoxLayout(m_detailHolder);
    detailLayout->setContentsMargins(0, 0, 0, 0);
    // Hidden while empty, so it takes no space in the column. The scroll animation also reads this
    // state to tell whether the tool is still open.
    m_detailHolder->hide();
    sections->addWidget(m_detailHolder);

    auto* footer = new QHBoxLayout;
    footer->setContentsMargins(14, 12, 14, 12);
    m_resetAll = new QPushButton(QStringLiteral("Reset All"), content);
    m_resetAll->setObjectName(QStringLiteral("editorResetAll"));
    m_resetAll->setAccessibleName(QStringLiteral("Reset All"));
    m_resetAll->setToolTip(QStringLiteral("Reset every editing adjustment, including crop and masks, to its default"));
    m_save = new QPushButton(QStringLiteral("Save…"), content);
    m_save->setObjectName(QStringLiteral("editorSave"));
    m_save->setAccessibleName(QStringLiteral("Save"));
    m_save->setToolTip(QStringLiteral("Render and save the edited photo (Ctrl+S) — beside the original, “_edited” name, "
                                      "catalog import per Settings"));
    applyPrimaryDialogButtonStyle(*m_save);
    footer->addWidget(m_resetAll);
    footer->addStretch(1);
    footer->addWidget(m_save);
    sections->addLayout(footer);
    // Takes up the spare height when the content is shorter than the viewport, so the sections and
    // footer stay packed at the top.
    sections->addStretch(1);
    std::vector<QWidget*> focusOrder;
    // Runs once the sections and footer are in place, because several of them were inserted out of
    // creation order. Widgets put into this column at build time belong above this call.
    followLayoutOrder(content, focusOrder);
    // Links neighbours: A, B, C gives the pairs A-B and B-C. Starting at 1 means an empty or
    // single-entry list links nothing.
    for (size_t index = 1; index < focusOrder.size(); ++index)
        QWidget::setTabOrder(focusOrder[index - 1], focusOrder[index]);
    // The content must have its layout before it is handed over, as QScrollArea expects; the
    // scroll area owns it from here on.
    scroll->setWidget(content);
    column->addWidget(scroll, 1);
    m_strip = new EditorStatusStrip(model, this);
    column->addWidget(m_strip);

    connect(m_resetAll, &QPushButton::clicked, this, &EditorInspector::resetAll);
    connect(m_save, &QPushButton::clicked, this, [this] { m_model.saveEditedPhoto(); });
    // Not the button's own shortcut: setText replaces that with the text's mnemonic.
    auto* saveKey = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_S), this);
    // Goes through the button's click so that both ways of saving share one path. Hiding a widget
    // does not disable it, so the shortcut also works while a masking workspace covers the column.
    connect(saveKey, &QShortcut::activated, this, [this] {
        if (m_save->isEnabled())
            m_save->click();
    });
    // The three signals meet in one refresh() because the Save button depends on the saving state
    // and the image, and the rows on the recipe.
    connect(&m_model, &FloatingImageEditorModel::isSavingChanged, this, &EditorInspector::refresh);
    connect(&m_model, &FloatingImageEditorModel::recipeChanged, this, &EditorInspector::refresh);
    connect(&m_model, &FloatingImageEditorModel::displayImageChanged, this, &EditorInspector::refresh);
    connect(&m_model, &FloatingImageEditorModel::activeToolChanged, this, &EditorInspector::refreshDetailSurface);
    scroll->installEventFilter(this);
    // The signals report later changes only, so the starting state is applied by hand. If the
    // detail tool is already active, its surface is built now and the scroll is left pending until
    // the column is shown.
    refresh();
    refreshDetailSurface();
}

// Brings the surface in line with the active tool. A null m_detailSurface means it is closed, so a
// repeated call with the same tool neither builds a second one nor scrolls again.
void EditorInspector::refreshDetailSurface()
{
    const bool detail = m_model.activeTool() == EditorTool::detail;
    // Worked out before the surface is created, since the pointer it tests is set just below.
    const bool entered = detail && !m_detailSurface;
    if (entered) {
        m_detailSurface = new EditorInlineDetailSurface(m_model, m_detailHolder);
        m_detailSurface->setObjectName(QString::fromLatin1(kDetailSurfaceIdentity));
        m_detailHolder->layout()->addWidget(m_detailSurface);
        m_detailHolder->show();
    } else if (!detail && m_detailSurface) {
        // The surface may be running the click that closed it.
        m_detailSurface->hide();
        m_detailSurface->deleteLater();
        // Cleared at once rather than on deletion, so reopening the tool before the event loop
        // runs builds a fresh surface instead of reusing the dying one.
        m_detailSurface = nullptr;
        m_detailHolder->hide();
        // Drops a scroll still waiting for the column to appear; its target has just gone.
        m_scrollToDetailWhenShown = false;
    }
    if (entered)
        scrollToDetailSurface();
}

// Moves the column until the detail surface is at its top, or as near as the scroll range allows.
// While the column is hidden it just leaves a flag, which eventFilter() picks up on the next show.
void EditorInspector::scrollToDetailSurface()
{
    if (!m_scroll->isVisible()) {
        m_scrollToDetailWhenShown = true;
        return;
    }
    m_scrollToDetailWhenShown = false;
    // Two running animations would both set the scroll bar and pull the column in different
    // directions.
    if (m_scrollAnimation)
        m_scrollAnimation->stop();
    // The target is read at every step: the new surface is laid out while the column moves.
    QScrollBar* bar = m_scroll->verticalScrollBar();
    const int start = bar->value();
    auto* animation = new QVariantAnimation(this);
    m_scrollAnimation = animation;
    animation->setDuration(250);
    animation->setEasingCurve(QEasingCurve::InOutQuad);
    animation->setStartValue(0.0);
    animation->setEndValue(1.0);
    // The animation can outlast the holder, so the step checks a guarded pointer. Using the bar as
    // the connection's context ends the steps if the bar goes first.
    QPointer<QWidget> holder(m_detailHolder);
    connect(animation, &QVariantAnimation::valueChanged, bar, [bar, start, holder](const QVariant& progress) {
        // When the tool is closed midway the remaining steps do nothing, and the column stays
        // where it had got to.
        if (!holder || holder->isHidden())
            return;
        // The holder is a direct child of the scrolled content, so its y is the bar value that
        // puts it at the top. The bar cannot go past its maximum, so the target is held to that.
        const int target = std::min(holder->y(), bar->maximum());
        // From 100 to a target of 500, an eased progress of 0.5 gives 300. At 1.0 the result is
        // the target itself, even if that moved on the way.
        bar->setValue(start + qRound((target - start) * progress.toDouble()));
    });
    // The animation frees itself both at its natural end and when stop() cuts it short, so nothing
    // here deletes it.
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

// Queued so that the scroll starts after the show event has been handled. The event is passed on
// to the base class, never swallowed.
bool EditorInspector::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_scroll && event->type() == QEvent::Show && m_scrollToDetailWhenShown && m_detailSurface)
        QMetaObject::invokeMethod(this, &EditorInspector::scrollToDetailSurface, Qt::QueuedConnection);
    return QWidget::eventFilter(watched, event);
}

// Returns the first match, or null. Labels can repeat within a section: "Hue" in "calibration"
// gives the red primary's row, which was added first.
EditorSliderRow* EditorInspector::row(const QString& sectionKey, const QString& label) const
{
    for (const auto& [key, row] : m_rows)
        if (key == sectionKey && row->definition().label == label)
            return row;
    return nullptr;
}

EditorSection* EditorInspector::section(const QString& key) const
{
    for (EditorSection* section : m_sections)
        if (section->key() == key)
            return section;
    return nullptr;
}

// Puts the workspace in the place of the scrolling list and status strip; null brings those back.
// The histogram, tool buttons and inline tool host stay above it either way.
void EditorInspector::showMaskingWorkspace(QWidget* workspace)
{
    if (m_workspace == workspace)
        return;
    if (m_workspace) {
        // Taking a widget out of the layout neither deletes nor reparents it: the old workspace
        // remains a hidden child of the inspector.
        m_column->removeWidget(m_workspace);
        m_workspace->hide();
    }
    m_workspace = workspace;
    // Inserted just ahead of the scroll area with the same stretch of 1, so it fills the height
    // the list gives up.
    if (workspace)
        m_column->insertWidget(m_column->indexOf(m_scroll), workspace, 1);
    // Showing the list again sends the show event that lets a pending scroll to the detail surface
    // run.
    m_scroll->setVisible(!workspace);
    m_strip->setVisible(!workspace);
    // A workspace hidden by an earlier swap stays hidden when it is put back in the layout, so it
    // is shown explicitly.
    if (workspace)
        workspace->show();
}

void EditorInspector::refresh()
{
    for (const auto& [key, row] : m_rows)
        row->refresh();
    m_grading->refresh();
    m_save->setText(m_model.isSaving() ? QStringLiteral("Saving…") : QStringLiteral("Save…"));
    // Saving needs no save in progress, an image to save and a callback that can present the save
    // panel. The callback is looked at only when refresh() runs.
    m_save->setEnabled(!m_model.isSaving() && !m_model.displayImage().isNull() &&
                       static_cast<bool>(m_model.services().presentSavePanel));
}

void EditorInspector::resetAll()
{
    // What works on the recipe being replaced ends first; the crop and heal tools stay open.
    m_model.whiteBalance().setWhiteBalanceScope({});
    m_model.rangeSession().endRangeMaskSession();
    m_model.semanticInstances().cancelSession();
    m_model.closeDetailToolKeepingSettings();  // the reset replaces the denoise settings too
    // Starts from a default-constructed recipe, so a field added to the recipe later is reset too
    // without a change here. The conversion stage is the one value set by hand.
    Recipe reset;
    reset.conversionStage = editing::ConversionStage::identity;
    // Replaces the recipe in one step under a single name, instead of resetting row by row.
    m_model.setRecipe(reset, QStringLiteral("Reset All"));
}

}  // namespace ovelmere
