/*
 * Asks a modal two-button question and turns the answer into a bool; forgetting the destination is
 * left to the caller.
 */
#include "app/fileimport/removable/RemovableDestinationClear.h"

#include <QMessageBox>
#include <QPushButton>

namespace ovelmere {

bool confirmClearingRemovableDestination(QWidget* parent)
{
    QMessageBox alert(parent);
    alert.setIcon(QMessageBox::Information);
    alert.setText(QStringLiteral("Clear saved removable-import destination?"));
    alert.setInformativeText(QStringLiteral("The saved destination will be forgotten. The next import from removable "
                                            "storage will prompt you to choose a destination.\n\nThis does not delete or "
                                            "modify any files on disk."));
    QPushButton* cancel = alert.addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
    QPushButton* clear = alert.addButton(QStringLiteral("Clear"), QMessageBox::AcceptRole);
    // Enter and Escape both lead to Cancel, so a stray key keeps the saved destination.
    alert.setDefaultButton(cancel);
    alert.setEscapeButton(cancel);
    alert.setAccessibleName(alert.text());
    alert.exec();
    // Valid only after exec has returned; whatever ends the dialog other than Clear gives false.
    return alert.clickedButton() == clear;
}

}  // namespace ovelmere
