/*
 * Turns a finished report text into a clipboard copy, a text file or a printout. Save and print
 * first ask through a modal dialog and end quietly when it is cancelled. Save then hands the
 * chosen path to the writer and shows a warning only when a reason comes back. Nothing is kept
 * between calls, and the file and the print job are named from the same base name and date stamp.
 */
#include "app/wholemachine/sheet/WholeMachineReportActions.h"

#include <QAbstractTextDocumentLayout>
#include <QClipboard>
#include <QDir>
#include <QFileDialog>
#include <QGuiApplication>
#include <QMessageBox>
#include <QPrintDialog>
#include <QPrinter>
#include <QSaveFile>
#include <QTextDocument>

#include "app/infrastructure/widgets/TextScale.h"
#include "app/wholemachine/sheet/WholeMachineSheetTexts.h"

namespace ovelmere::WholeMachineReportActions {

QString proposedFileName(WholeMachineReportKind kind, const QDate& day)
{
    return QString::fromStdString(wholeMachineReportBaseName(kind) + " " + reportDateStamp(day) + ".txt");
}

// An empty result means success; a string is the reason to show the user.
std::optional<QString> writeReport(const QString& path, const std::string& text)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return file.errorString();
    // The length compared below is that of the UTF-8 bytes, not of the characters: "é" counts as
    // two.
    const QByteArray bytes = QString::fromStdString(text).toUtf8();
    if (file.write(bytes) != bytes.size()) {
        // Read before cancelling, because cancelWriting puts its own error text in place of the
        // system's reason.
        const QString reason = file.errorString();
        file.cancelWriting();
        return reason;
    }
    // An older file at the path is replaced only here, so a failure before this point leaves its
    // contents as they were.
    if (!file.commit())
        return file.errorString();
    return std::nullopt;
}

void copy(const std::string& text)
{
    if (text.empty())
        return;
    QClipboard* clipboard = QGuiApplication::clipboard();
    clipboard->clear();
    clipboard->setText(QString::fromStdString(text));
}

void save(QWidget* parent, WholeMachineReportKind kind, const std::string& text)
{
    if (text.empty() || kind == WholeMachineReportKind::none)
        return;
    QFileDialog dialog(parent, QStringLiteral("Save the whole Scan Everything report as plain text."));
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setNameFilter(QStringLiteral("Plain text (*.txt)"));
    // A name typed without an extension gets this one: "drives" is saved as "drives.txt".
    dialog.setDefaultSuffix(QStringLiteral("txt"));
    dialog.setLabelText(QFileDialog::Accept, QStringLiteral("Save"));
    dialog.setDirectory(QDir::homePath());
    dialog.selectFile(proposedFileName(kind));
    dialog.setAccessibleName(QStringLiteral("Save Scan Everything report"));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return;
    if (const auto failure = writeReport(dialog.selectedFiles().constFirst(), text)) {
        QMessageBox alert(QMessageBox::Warning, QStringLiteral("The report could not be saved"),
                          QStringLiteral("The report could not be saved"), QMessageBox::Ok, parent);
        alert.setInformativeText(*failure);
        alert.setAccessibleName(QStringLiteral("The report could not be saved"));
        alert.exec();
    }
}

void print(QWidget* parent, WholeMachineReportKind kind, const std::string& text)
{
    if (text.empty() || kind == WholeMachineReportKind::none)
        return;
    QPrinter printer;
    const QString title = QString::fromStdString(wholeMachineReportBaseName(kind) + " " + reportDateStamp());
    printer.setDocName(title);
    QPrintDialog dialog(&printer, parent);
    dialog.setWindowTitle(title);
    dialog.setAccessibleName(QStringLiteral("Print Scan Everything report"));
    if (dialog.exec() != QDialog::Accepted)
        return;
    // Black monospaced 8-point text on white, wrapped to the printable width.
    QTextDocument document;
    document.setDefaultFont(fixedPitchFont(8));
    document.setDocumentMargin(0);
    document.setPlainText(QString::fromStdString(text));
    // The document has no page size of its own, so Qt lays it out for the printer's page.
    document.print(&printer);
}

}  // namespace ovelmere::WholeMachineReportActions
