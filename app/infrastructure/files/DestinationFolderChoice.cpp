/*
 * Asks the user for a folder and records it as a copy destination. chooseDestinationFolder() takes
 * the folder from the panel, makes a bookmark for it and passes that to the store. A failure at
 * either of the last two steps is logged and, if nobody has claimed the shared notice yet, shown
 * in a modal message. The folder is normally returned even then, because remembering it is
 * secondary to the command that asked.
 */
#include "app/infrastructure/files/DestinationFolderChoice.h"

#include <QFileDialog>
#include <QMessageBox>

#include "app/infrastructure/files/CopyDestinationBookmarkStore.h"
#include "app/infrastructure/process/ConsoleLine.h"

namespace ovelmere {
namespace {

void showListNotChangedNotice(bool defaultUnchanged, QWidget* parent)
{
    const QString title = QStringLiteral("This folder wasn't added to your Copy To list");
    QString text = QStringLiteral("Ovelmere couldn't update its saved list of copy destinations, so it left that list "
                                  "exactly as it is rather than replacing it.");
    if (defaultUnchanged)
        text += QStringLiteral(" Your default destination was not changed either.");
    text += QStringLiteral("\n\nIf this was a copy, the copy still goes ahead, and nothing was changed or removed.");
    text += QStringLiteral("\n\nYou may need to choose this folder again after the next launch.");
    // The title is passed twice, as the window title and as the main text, so the message still
    // shows its headline where a platform hides message box titles.
    QMessageBox alert(QMessageBox::Information, title, title, QMessageBox::NoButton, parent);
    alert.setObjectName(QStringLiteral("copyToListNotice"));
    alert.setInformativeText(text);
    alert.setDefaultButton(alert.addButton(QStringLiteral("OK"), QMessageBox::AcceptRole));
    alert.exec();
}

}  // namespace

std::optional<std::string> chooseFolder(const QString& message, const QString& prompt,
                                        const std::optional<std::string>& directory, QWidget* parent)
{
    QFileDialog panel(parent, message);
    panel.setObjectName(QStringLiteral("chooseFolderPanel"));
    panel.setFileMode(QFileDialog::Directory);
    panel.setOption(QFileDialog::ShowDirsOnly, true);
    panel.setAcceptMode(QFileDialog::AcceptOpen);
    panel.setLabelText(QFileDialog::Accept, prompt);
    if (directory)
        panel.setDirectory(QString::fromStdString(*directory));
    if (panel.exec() != QDialog::Accepted)
        return std::nullopt;
    const QStringList chosen = panel.selectedFiles();
    // Guards front() below, which must not be called on an empty list.
    if (chosen.isEmpty())
        return std::nullopt;
    return chosen.front().toStdString();
}

std::optional<std::filesystem::path> chooseFolderPath(QWidget* parent, QString message, QString prompt,
                                                      std::optional<std::filesystem::path> start)
{
    std::optional<std::string> directory;
    if (start)
        directory = start->string();
    const std::optional<std::string> folder = chooseFolder(message, prompt, directory, parent);
    if (!folder)
        return std::nullopt;
    return std::filesystem::path(*folder);
}

std::optional<std::string> chooseDestinationFolder(const DestinationFolderChooser& chooser,
                                                   const std::optional<std::string>& startingAt,
                                                   const QString& message, const QString& prompt, bool asDefault)
{
    // A panel set in the chooser replaces the dialog completely and is not given the parent
    // widget.
    const std::optional<std::string> folder = chooser.panel ? chooser.panel(message, prompt, startingAt)
                                                            : chooseFolder(message, prompt, startingAt, chooser.parent);
    if (!folder)
        return std::nullopt;

    const platform::MintedBookmark bookmark =
        chooser.mint ? chooser.mint(*folder) : platform::mintBookmark(*folder);
    // Both ways to fail end in one text. When no bookmark could be made, remember() is not called,
    // so the stored list is not touched.
    std::optional<std::string> failure;
    if (!bookmark.ok())
        failure = bookmark.error->description;
    else
        failure = chooser.store.remember(*folder, bookmark.data);

    if (failure) {
        // Logged before the notice is claimed, so later failures in the same run still leave a
        // trace although no message appears.
        printConsoleLine("Copy To destination could not be remembered: path='" + *folder + "' error=" + *failure,
                         platform::LogLevel::error);
        // Once the notice was shown in this run the folder goes back, also as a default: the
        // default's own setting then reports and refuses a folder it cannot keep.
        if (chooser.notice.claim()) {
            // True only for a default whose bookmark could not be made. If the bookmark was made
            // but the store refused it, the notice leaves out the sentence about the default and
            // the folder is still returned. The same flag picks the text and the result, so the
            // two agree.
            const bool defaultUnchanged = asDefault && !bookmark.ok();
            showListNotChangedNotice(defaultUnchanged, chooser.parent);
            if (defaultUnchanged)
                return std::nullopt;
        }
    }
    // No sandbox: access is a check, and its answer is not needed here.
    platform::startAccess(*folder);
    return folder;
}

}  // namespace ovelmere
