/*
 * Builds a message box from an ImportAlert and blocks until it is closed, with the alert's title
 * serving as window title, main text and accessible name.
 */
#include "app/fileimport/pass/ImportAlert.h"

#include <QMessageBox>

#include "app/fileimport/pass/ImportSummaryReport.h"

namespace ovelmere {

void showImportAlert(const ImportAlert& alert, QWidget* parent)
{
    QMessageBox box(alert.style == ImportAlert::Style::warning ? QMessageBox::Warning : QMessageBox::Information,
                    QString::fromStdString(alert.title), QString::fromStdString(alert.title), QMessageBox::NoButton,
                    parent);
    box.setObjectName(QStringLiteral("importAlert"));
    box.setAccessibleName(QString::fromStdString(alert.title));
    box.setInformativeText(QString::fromStdString(alert.informativeText));
    box.addButton(QString::fromStdString(alert.button), QMessageBox::AcceptRole);
    // Comes after the texts, since the accessory places itself by the rows the box's grid has at
    // that moment.
    if (alert.detailsText)
        addImportIssuesAccessory(*alert.detailsText, box);
    box.exec();
}

}  // namespace ovelmere
