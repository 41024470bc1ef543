#pragma once

#include <QPointer>
#include <QUndoCommand>

#include "EditingCore/ConversionModels/NegativeConversionRecipe.h"

namespace ovelmere {

class FloatingImageEditorModel;

// One undo step of the editor: the recipe before the step; the recipe after it is taken when
// the step is undone, so that a burst of edits joined into one step redoes to its end.
class RecipeUndoCommand : public QUndoCommand {
public:
    RecipeUndoCommand(FloatingImageEditorModel& model, const QString& name, editing::NegativeConversionRecipe before);

    void undo() override;
    void redo() override;

private:
    QPointer<FloatingImageEditorModel> m_model;
    editing::NegativeConversionRecipe m_before;
    editing::NegativeConversionRecipe m_after{};
    bool m_pushed = false;  // QUndoStack::push runs redo once; the edit is already applied
};

}  // namespace ovelmere
