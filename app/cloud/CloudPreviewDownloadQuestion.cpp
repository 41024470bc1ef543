/*
 * Shows the preview wording as a modal box and reports consent by comparing the clicked button
 * with the second one, so the order of the wording's buttons decides the meaning.
 */
#include "app/cloud/CloudPreviewDownloadQuestion.h"

#include <vector>

#include <QMessageBox>
#include <QPushButton>

#include "app/cloud/CloudPromptWording.h"

namespace ovelmere {

bool askToDownloadCloudPreviews(QWidget* parent, int64_t count, int64_t byteCount, bool isLibrary)
{
    const CloudPromptText prompt = cloudPreviewDownloadPrompt(count, byteCount, isLibrary);
    QMessageBox box(parent);
    box.setIcon(QMessageBox::Question);
    box.setText(QString::fromStdString(prompt.title));
    box.setInformativeText(QString::fromStdString(prompt.message));
    box.setAccessibleName(QString::fromStdString(prompt.title));
    std::vector<QAbstractButton*> buttons;
    for (const std::string& title : prompt.buttons)
        buttons.push_back(box.addButton(QString::fromStdString(title), QMessageBox::AcceptRole));
    // The first button declines, so accepting the default downloads nothing. Taking the front
    // needs at least one button in the wording.
    box.setDefaultButton(qobject_cast<QPushButton*>(buttons.front()));
    box.exec();
    return buttons.size() > 1 && box.clickedButton() == buttons[1];
}

}  // namespace ovelmere
