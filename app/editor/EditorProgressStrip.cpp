/*
 * Shows a message above a thin bar and fills both anew from the model's current state whenever its
 * loading flag or the progress presentation changes.
 */
#include "app/editor/EditorProgressStrip.h"

#include <cmath>

#include <QLabel>
#include <QProgressBar>
#include <QVBoxLayout>

#include "app/editor/FloatingImageEditorModel.h"

namespace ovelmere {

EditorProgressStrip::EditorProgressStrip(FloatingImageEditorModel& model, QWidget* parent)
    : QWidget(parent), m_model(model)
{
    setObjectName(QStringLiteral("editorProgressStrip"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(14, 6, 14, 8);
    column->setSpacing(4);
    m_message = new QLabel(this);
    m_message->setWordWrap(true);
    m_bar = new QProgressBar(this);
    m_bar->setTextVisible(false);
    m_bar->setFixedHeight(6);
    m_bar->setAccessibleName(QStringLiteral("Progress"));
    column->addWidget(m_message);
    column->addWidget(m_bar);
    connect(&m_model, &FloatingImageEditorModel::isLoadingChanged, this, &EditorProgressStrip::refresh);
    connect(&m_model.editorProgress(), &EditorProgressCoordinator::presentationChanged, this, &EditorProgressStrip::refresh);
    // Sets the first state, as no signal may have come yet.
    refresh();
}

void EditorProgressStrip::refresh()
{
    // Loading takes precedence over any operation. A range of 0 to 0 turns QProgressBar into a
    // busy indicator.
    if (m_model.isLoading()) {
        m_message->setText(QStringLiteral("Opening the photo…"));
        m_bar->setRange(0, 0);
        m_bar->setAccessibleDescription(m_message->text());
        show();
        return;
    }
    const std::optional<EditorProgressPresentation>& presentation = m_model.editorProgress().presentation();
    if (!presentation) {
        hide();
        return;
    }
    m_message->setText(presentation->message);
    // The range must be set again, since loading may have left it at 0 to 0. QProgressBar counts
    // in integers, so the fraction is shown in thousandths: 0.45 becomes 450.
    m_bar->setRange(0, 1000);
    m_bar->setValue(int(std::lround(presentation->fraction * 1000)));
    m_bar->setAccessibleDescription(presentation->message);
    show();
}

}  // namespace ovelmere
