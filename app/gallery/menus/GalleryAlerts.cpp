/*
 * Builds each message box on the stack and runs it with exec(), so a call returns once the user
 * has answered, while a nested event loop keeps delivering other events.
 */
#include "app/gallery/menus/GalleryAlerts.h"

#include <QMessageBox>
#include <QPushButton>

namespace ovelmere {

void showGalleryAlert(QWidget* parent, const QString& message, const QString& informativeText)
{
    QMessageBox alert(QMessageBox::Information, message, message, QMessageBox::Ok, parent);
    alert.setInformativeText(informativeText);
    alert.setAccessibleName(message);
    alert.setWindowModality(Qt::ApplicationModal);
    alert.exec();
}

void presentOpenForEditingFailure(QWidget* parent, const QString& message)
{
    const QString title = QStringLiteral("Couldn’t open the photo for editing");
    QMessageBox alert(QMessageBox::Warning, title, title, QMessageBox::Ok, parent);
    alert.setInformativeText(message);
    alert.setAccessibleName(title);
    alert.setWindowModality(Qt::ApplicationModal);
    alert.exec();
}

bool askGalleryAlert(QWidget* parent, const QString& message, const QString& informativeText,
                     const QString& firstButton, const QString& secondButton)
{
    QMessageBox alert(QMessageBox::Question, message, message, QMessageBox::NoButton, parent);
    alert.setInformativeText(informativeText);
    alert.setAccessibleName(message);
    // The roles decide what Escape does: as the sole button with RejectRole, the first one is
    // taken as the escape button, so closing the box counts as choosing it and gives false.
    QPushButton* first = alert.addButton(firstButton, QMessageBox::RejectRole);
    QPushButton* second = alert.addButton(secondButton, QMessageBox::AcceptRole);
    alert.setDefaultButton(first);
    alert.setWindowModality(Qt::ApplicationModal);
    alert.exec();
    // Compares the button itself, because exec() returns no standard button value for custom
    // buttons.
    return alert.clickedButton() == second;
}

}  // namespace ovelmere
