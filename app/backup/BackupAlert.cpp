/*
 * Turns a BackupAlert into a blocking message box and answers with the position of the button
 * pressed.
 */
#include "app/backup/BackupAlert.h"

#include <QAbstractButton>
#include <QMessageBox>
#include <QPushButton>

namespace ovelmere {

BackupAlertPresenter messageBoxPresenter(std::function<QWidget*()> parent)
{
    // The parent is asked for at each alert, not once here, so the box opens over the window
    // current at that moment.
    return [parent = std::move(parent)](const BackupAlert& alert) {
        QMessageBox box(parent ? parent() : nullptr);
        box.setIcon(alert.style == BackupAlert::Style::informational ? QMessageBox::Information
                    : alert.style == BackupAlert::Style::critical    ? QMessageBox::Critical
                                                                     : QMessageBox::Warning);
        box.setText(QString::fromStdString(alert.title));
        box.setInformativeText(QString::fromStdString(alert.message));
        box.setAccessibleName(QString::fromStdString(alert.title));
        std::vector<QPushButton*> buttons;
        for (const std::string& title : alert.buttons) {
            QPushButton* button = box.addButton(QString::fromStdString(title), QMessageBox::ActionRole);
            button->setAccessibleName(QString::fromStdString(title));
            buttons.push_back(button);
        }
        // An index outside the list sets no default button here.
        if (alert.defaultButton >= 0 && alert.defaultButton < static_cast<int>(buttons.size()))
            box.setDefaultButton(buttons[static_cast<size_t>(alert.defaultButton)]);
        box.exec();
        // Compares button pointers, not titles, so equal titles still give different answers: with
        // "Cancel" and "Restore", pressing the second returns 1.
        for (size_t i = 0; i < buttons.size(); ++i)
            if (box.clickedButton() == buttons[i])
                return static_cast<int>(i);
        return -1;
    };
}

}  // namespace ovelmere
