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
    qobject_cast<QStandardItemModel*>(this->model())->item(count() - 1)->setEnabled(false);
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
    setToolTip(QStringLiteral("Start the white balance from a preset"));
    for (EditorColorStartingPoint point : {EditorColorStartingPoint::asShot, EditorColorStartingPoint::autoNeutral,
                                           EditorColorStartingPoint::autoWarm, EditorColorStartingPoint::autoCool,
                                           EditorColorStartingPoint::averageNeutral, EditorColorStartingPoint::custom}) {
        addItem(label(point), int(point));
        if (point != EditorColorStartingPoint::asShot)
            qobject_cast<QStandardItemModel*>(this->model())->item(count() - 1)->setEnabled(false);
    }
    connect(this, &QComboBox::activated, this,
            [this](int index) { m_model.applyColorStartingPoint(EditorColorStartingPoint(itemData(index).toInt())); });
    connect(&m_model, &FloatingImageEditorModel::recipeChanged, this, &EditorColorStartingPointMenu::refresh);
    refresh();
}

void EditorColorStartingPointMenu::refresh()
{
    setCurrentIndex(findData(int(currentColorStartingPoint(m_model.recipe()))));
}

}  // namespace ovelmere
