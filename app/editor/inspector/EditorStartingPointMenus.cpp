/*
 * Builds the pull-down rows that pick a tone or colour starting point for the photograph. The base
 * row lays out the caption and button and keeps the menu's check marks; each derived row adds its
 * items in its constructor and ties them to the model. A chosen item goes to the model, and the
 * row then works out the current choice from the recipe again, so it stores no choice of its own.
 * Items have to be added before the first refresh, which appends the "Custom" entry at the end of
 * the menu.
 */
#include "app/editor/inspector/EditorStartingPointMenus.h"

#include <QAction>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QToolButton>

#include "app/editor/common/EditorButtonStyles.h"
#include "app/editor/common/EditorPalette.h"
#include "app/editor/model/EditorStartingPoints.h"
#include "app/editor/model/FloatingImageEditorModel.h"

namespace ovelmere {

namespace {
// Dynamic property that holds an item's choice number; showCurrent compares it with the current
// one.
constexpr char kChoiceProperty[] = "startingPointChoice";
}

EditorStartingPointRow::EditorStartingPointRow(const QString& accessibleName, const QString& help, QWidget* parent) : QWidget(parent)
{
    setAccessibleName(accessibleName);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    auto* caption = new QLabel(QStringLiteral("Starting Point"), this);
    caption->setStyleSheet(EditorPalette::textColorRule(EditorPalette::gray181));
    setEditorFont(caption, TextStyle::caption);
    row->addWidget(caption);
    row->addStretch(1);
    m_button = new QToolButton(this);
    m_button->setAccessibleName(accessibleName);
    m_button->setToolTip(help);
    m_button->setAutoRaise(true);
    m_button->setPopupMode(QToolButton::InstantPopup);
    m_button->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    setEditorFont(m_button, TextStyle::caption);
    // setMenu does not take ownership, so the button is made the menu's parent and deletes it.
    m_menu = new QMenu(m_button);
    m_menu->setAccessibleName(accessibleName);
    // A QMenu shows no item tooltips unless told to, and the help given to addChoice would stay
    // unseen.
    m_menu->setToolTipsVisible(true);
    m_button->setMenu(m_menu);
    row->addWidget(m_button);
}

// Being checkable marks an item as a choice: showCurrent passes over items that are not. With
// empty help the tooltip stays Qt's default, the item's own text.
QAction* EditorStartingPointRow::addChoice(const QString& title, int data, const QString& help)
{
    QAction* action = m_menu->addAction(title);
    action->setCheckable(true);
    action->setProperty(kChoiceProperty, data);
    if (!help.isEmpty())
        action->setToolTip(help);
    return action;
}

void EditorStartingPointRow::showCurrent(const QString& title, int data, bool isCustom)
{
    // Made on the first call rather than in the constructor, so that the divider and "Custom" land
    // after the items a derived row has added by then.
    if (!m_custom) {
        m_customDivider = m_menu->addSeparator();
        m_custom = m_menu->addAction(QStringLiteral("Custom"));
        m_custom->setEnabled(false);
    }
    // The items are in no exclusive group, so this loop is what keeps at most one checked. A
    // custom state clears them all, whatever `data` is.
    for (QAction* action : m_menu->actions())
        if (action->isCheckable())
            action->setChecked(!isCustom && action->property(kChoiceProperty).toInt() == data);
    m_customDivider->setVisible(isCustom);
    m_custom->setVisible(isCustom);
    m_button->setText(title);
    // The accessible name stays fixed, so the description is what tells a screen reader the
    // current choice.
    m_button->setAccessibleDescription(title);
}

QString EditorStartingPointRow::currentText() const
{
    return m_button->text();
}

// Compares the exact text and returns the first match in menu order. A hidden "Custom" is found
// too, once showCurrent has run.
QAction* EditorStartingPointRow::action(const QString& title) const
{
    for (QAction* action : m_menu->actions())
        if (!action->isSeparator() && action->text() == title)
            return action;
    return nullptr;
}

EditorToneStartingPointMenu::EditorToneStartingPointMenu(FloatingImageEditorModel& model, QWidget* parent)
    : EditorStartingPointRow(QStringLiteral("Tone starting point"),
                             QStringLiteral("Choose an expanded Tone and Tone Curve starting point. Adjusting any of the controls it "
                                            "sets turns this to Custom."),
                             parent),
      m_model(model)
{
    setObjectName(QStringLiteral("editorToneStartingPoint"));
    // A click flips a checkable item's own mark, so picking the current choice again would uncheck
    // it. The refresh after applying sets the marks from the recipe once more, without relying on
    // recipeChanged.
    for (EditorToneStartingPoint point : toneStartingPointMenuCases())
        connect(addChoice(label(point), int(point), {}), &QAction::triggered, this, [this, point] {
            m_model.applyToneStartingPoint(point);
            refresh();
        });
    connect(&m_model, &FloatingImageEditorModel::recipeChanged, this, &EditorToneStartingPointMenu::refresh);
    refresh();
}

void EditorToneStartingPointMenu::refresh()
{
    const EditorToneStartingPoint current = currentToneStartingPoint(m_model.recipe());
    showCurrent(label(current), int(current), current == EditorToneStartingPoint::custom);
}

EditorColorStartingPointMenu::EditorColorStartingPointMenu(FloatingImageEditorModel& model, QWidget* parent)
    : EditorStartingPointRow(QStringLiteral("Color starting point"),
                             QStringLiteral("Choose an expanded Color starting point. Adjusting Temperature, Tint, or the RGB balance "
                                            "turns this to Custom."),
                             parent),
      m_model(model)
{
    setObjectName(QStringLiteral("editorColorStartingPoint"));
    // Each connection below keeps its own copy of this lambda, which captures only `this` and so
    // stays usable after the constructor returns.
    const auto apply = [this](EditorColorStartingPoint point) {
        m_model.applyColorStartingPoint(point);
        refresh();
    };
    connect(addChoice(label(EditorColorStartingPoint::asShot), int(EditorColorStartingPoint::asShot),
                      QStringLiteral("Reset Temperature, Tint, and RGB balance to the photograph as shot")),
            &QAction::triggered, this, [apply] { apply(EditorColorStartingPoint::asShot); });
    m_menu->addSeparator();
    for (EditorColorStartingPoint point : {EditorColorStartingPoint::autoNeutral, EditorColorStartingPoint::autoWarm,
                                           EditorColorStartingPoint::autoCool, EditorColorStartingPoint::averageNeutral})
        connect(addChoice(label(point), int(point),
                          QStringLiteral("Measure the photograph and apply the %1 color starting point").arg(label(point))),
                &QAction::triggered, this, [apply, point] { apply(point); });
    m_menu->addSeparator();
    // Added straight to the menu, not through addChoice, so it never carries a check mark. It only
    // arms the picker for the global scope; the shown choice still follows the recipe.
    QAction* pick = m_menu->addAction(QStringLiteral("Pick Neutral…"));
    pick->setToolTip(QStringLiteral("Sample a neutral gray or white area in the photograph"));
    connect(pick, &QAction::triggered, this, [this] {
        m_model.whiteBalance().armWhiteBalancePicker(EditorWhiteBalanceScope::global());
        refresh();
    });
    connect(&m_model, &FloatingImageEditorModel::recipeChanged, this, &EditorColorStartingPointMenu::refresh);
    connect(&m_model.whiteBalance(), &EditorWhiteBalancePicker::stateChanged, this, &EditorColorStartingPointMenu::refresh);
    refresh();
}

// Runs on picker state changes as well as recipe changes, because the button's enabled state
// depends on sampling and not on the recipe.
void EditorColorStartingPointMenu::refresh()
{
    const EditorColorStartingPoint current = currentColorStartingPoint(m_model.recipe());
    showCurrent(label(current), int(current), current == EditorColorStartingPoint::custom);
    m_button->setEnabled(!m_model.whiteBalance().whiteBalanceSampling());
}

}  // namespace ovelmere
