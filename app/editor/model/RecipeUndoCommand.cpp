/*
 * Swaps whole recipes in the editor model: undo saves the current recipe and restores the old one,
 * and redo puts the saved one back.
 */
#include "app/editor/model/RecipeUndoCommand.h"

#include "app/editor/model/FloatingImageEditorModel.h"

namespace ovelmere {

RecipeUndoCommand::RecipeUndoCommand(FloatingImageEditorModel& model, const QString& name, editing::NegativeConversionRecipe before)
    : QUndoCommand(name), m_model(&model), m_before(std::move(before))
{
}

void RecipeUndoCommand::undo()
{
    if (!m_model)
        return;
    // Must come before the restore, which replaces the recipe being saved.
    m_after = m_model->recipe();
    m_model->restoreRecipe(m_before);
}

void RecipeUndoCommand::redo()
{
    if (!m_pushed) {
        m_pushed = true;
        return;
    }
    if (m_model)
        m_model->restoreRecipe(m_after);
}

}  // namespace ovelmere
