/*
 * Two combo boxes that mirror the model's recipe and write starting points back to it. Each choice
 * carries its enum value as item data, so a row is turned back into a starting point by that data,
 * never by its position or label. A user's choice goes to the model through activated, and
 * recipeChanged leads to refresh(), which selects the row that describes the recipe. The rows have
 * to exist before the first refresh(), since it looks them up by data.
 */
#include "app/editor/EditorStartingPointMenus.h"

#include <QStandardItemModel>

#include "app/editor/EditorStartingPoints.h"
#include "app/editor/FloatingImageEditorModel.h"

namespace ovelmere {

EditorToneStartingPointMenu::EditorToneStartingPointMenu(FloatingImageEditorModel& model, QWidget* parent)
    : QComboBox(parent), m_model(model)
{
    setObjectName(QStringLiteral("editorToneStartingPoint"));
    setAccessibleName(QStringLiteral("Tone starting point"));
    setToolTip(QStringLiteral("Start the tone from a preset: it replaces the tone controls and the tone curve"));
    for (EditorToneStartingPoint point : toneStartingPointMenuCases())
        addItem(label(point), int(point));
    addItem(label(EditorToneStartingPoint::custom), int(EditorToneStartingPoint::custom));
    // Custom describes a recipe and cannot be chosen: a disabled item refuses the user, while
    // setCurrentIndex() in refresh() can still show it. The this-> is needed because the
    // constructor's model parameter hides QComboBox::model().
    qobject_cast<QStandardItemModel*>(this->model())->item(count() - 1)->setEnabled(false);
    // activated comes only from the user, not from setCurrentIndex(). With currentIndexChanged,
    // each refresh() that moved the row would apply a starting point to the recipe again.
    connect(this, &QComboBox::activated, this,
            [this](int index) { m_model.applyToneStartingPoint(EditorToneStartingPoint(itemData(index).toInt())); });
    connect(&m_model, &FloatingImageEditorModel::recipeChanged, this, &EditorToneStartingPointMenu::refresh);
    refresh();
}

void EditorToneStartingPointMenu::refresh()
{
    setCurrentIndex(findData(int(currentToneStartingPoint(m_model.recipe()))));
}

EditorColorStartingPointMenu::EditorColorStartingPointMenu(FloatingImageEditorModel& model, QWidget* parent)
    : QComboBox(parent), m_model(model)
{
    setObjectName(QStringLiteral("editorColorStartingPoint"));
    setAccessibleName(QStringLiteral("Color starting point"));
    setToolTip(QStringLiteral("Choose an expanded Color starting point. Adjusting Temperature, Tint, or the RGB balance turns this to Custom."));
    auto* items = qobject_cast<QStandardItemModel*>(this->model());
    addItem(label(EditorColorStartingPoint::asShot), int(EditorColorStartingPoint::asShot));
    setItemData(count() - 1, QStringLiteral("Reset Temperature, Tint, and RGB balance to the photograph as shot"), Qt::ToolTipRole);
    insertSeparator(count());
    for (EditorColorStartingPoint point : {EditorColorStartingPoint::autoNeutral, EditorColorStartingPoint::autoWarm,
                                           EditorColorStartingPoint::autoCool, EditorColorStartingPoint::averageNeutral}) {
        addItem(label(point), int(point));
        setItemData(count() - 1, QStringLiteral("Measure the photograph and apply the %1 color starting point").arg(label(point)),
                    Qt::ToolTipRole);
    }
    insertSeparator(count());
    // This row shares the item data with the enum values, and the handler tells it apart by
    // pickNeutralData alone, so no EditorColorStartingPoint may have the value -1.
    addItem(QStringLiteral("Pick Neutral…"), pickNeutralData);
    setItemData(count() - 1, QStringLiteral("Sample a neutral gray or white area in the photograph"), Qt::ToolTipRole);
    addItem(label(EditorColorStartingPoint::custom), int(EditorColorStartingPoint::custom));
    items->item(count() - 1)->setEnabled(false);
    connect(this, &QComboBox::activated, this, [this](int index) {
        const int data = itemData(index).toInt();
        if (data == pickNeutralData)
            m_model.whiteBalance().armWhiteBalancePicker(EditorWhiteBalanceScope::global());
        else
            m_model.applyColorStartingPoint(EditorColorStartingPoint(data));
        // Arming the picker need not change the recipe, so the box is set back here to the
        // recipe's own row; otherwise it would go on showing "Pick Neutral…".
        refresh();
    });
    connect(&m_model, &FloatingImageEditorModel::recipeChanged, this, &EditorColorStartingPointMenu::refresh);
    connect(&m_model.whiteBalance(), &EditorWhiteBalancePicker::stateChanged, this, &EditorColorStartingPointMenu::refresh);
    refresh();
}

void EditorColorStartingPointMenu::refresh()
{
    setCurrentIndex(findData(int(currentColorStartingPoint(m_model.recipe()))));
    setEnabled(!m_model.whiteBalance().whiteBalanceSampling());
}

}  // namespace ovelmere
