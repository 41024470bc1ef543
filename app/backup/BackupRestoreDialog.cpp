/*
 * Shows the backups as rows of text and lets the user pick one together with a way to restore it.
 * Row n of the list stands for m_entries[n], and selectedEntry relies on that to turn the current
 * row back into an entry. The two restore buttons go through choose, which records the choice and
 * accepts the dialog. The caller reads choice() and selectedEntry() afterwards; a cancelled dialog
 * leaves choice() empty.
 */
#include "app/backup/BackupRestoreDialog.h"

#include <algorithm>

#include <QDialogButtonBox>
#include <QFile>
#include <QGuiApplication>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QVBoxLayout>

#include "app/backup/BackupPhrases.h"
#include "app/backup/SetAsideCopies.h"

namespace ovelmere {

BackupRestoreDialog::BackupRestoreDialog(std::vector<BackupListEntry> entries, QWidget* parent)
    : QDialog(parent)
    , m_entries(std::move(entries))
{
    setWindowTitle(QStringLiteral("Restore from Backup"));
    setAccessibleName(QStringLiteral("Restore from Backup"));
    auto* layout = new QVBoxLayout(this);
    auto* label = new QLabel(m_entries.empty() ? QStringLiteral("There are no backups in the backup folder.")
                                               : QStringLiteral("Choose a backup:"));
    layout->addWidget(label);
    m_list = new QListWidget;
    m_list->setAccessibleName(QStringLiteral("Backups"));
    for (const BackupListEntry& entry : m_entries) {
        // File names are bytes on disk, so they are decoded with the file-system encoding rather
        // than taken as UTF-8 text.
        QString text = QFile::decodeName(entry.fileName.c_str());
        if (entry.manifest)
            text += QStringLiteral(" \u2014 ")
                    + QString::fromStdString(displayCreatedAt(entry.manifest->createdAt) + ", "
                                             + itemCountPhrase(entry.manifest->imageCount, entry.manifest->videoCount));
        else
            text += QStringLiteral(" \u2014 unreadable: its manifest could not be read, so it cannot be restored");
        auto* item = new QListWidgetItem(text, m_list);
        item->setData(Qt::AccessibleTextRole, text);
    }
    // An empty list has no row to select, so the current row stays at -1 and both restore buttons
    // end up disabled.
    if (!m_entries.empty())
        m_list->setCurrentRow(0);
    // Each row whole, name and date, without a sideways scroll: the list is as wide as its
    // longest row, up to most of the screen; a longer row wraps.
    int widest = 0;
    for (int row = 0; row < m_list->count(); ++row)
        widest = std::max(widest, m_list->fontMetrics().horizontalAdvance(m_list->item(row)->text()));
    const QScreen* screen = parent ? parent->screen() : QGuiApplication::primaryScreen();
    // Four fifths of the usable width: a 1920-pixel screen gives a limit of 1536. With no screen
    // to ask, 1200 is used.
    const int limit = screen ? screen->availableGeometry().width() * 4 / 5 : 1200;
    const int chrome = 2 * m_list->frameWidth() + m_list->style()->pixelMetric(QStyle::PM_ScrollBarExtent) + 24;
    m_list->setMinimumWidth(std::min(widest + chrome, limit));
    m_list->setWordWrap(true);
    m_list->setTextElideMode(Qt::ElideNone);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    layout->addWidget(m_list);
    auto* buttons = new QDialogButtonBox;
    QPushButton* cancel = buttons->addButton(QStringLiteral("Cancel"), QDialogButtonBox::RejectRole);
    // The action role does not close a dialog by itself, so both restore buttons depend on the
    // click connections below.
    QPushButton* add = buttons->addButton(QStringLiteral("Add to Catalog\u2026"), QDialogButtonBox::ActionRole);
    QPushButton* replace = buttons->addButton(QStringLiteral("Restore\u2026"), QDialogButtonBox::ActionRole);
    for (QPushButton* button : {cancel, add, replace})
        button->setAccessibleName(button->text());
    // Only a backup whose manifest was read can be restored either way.
    const auto offerRestores = [this, add, replace] {
        const auto entry = selectedEntry();
        add->setEnabled(entry && entry->manifest);
        replace->setEnabled(entry && entry->manifest);
    };
    connect(m_list, &QListWidget::currentRowChanged, this, offerRestores);
    // Row 0 was selected before the signal was connected, so the buttons need this first call to
    // get their state.
    offerRestores();
    // Pressing Enter cancels instead of starting a restore.
    cancel->setDefault(true);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(add, &QPushButton::clicked, this, [this] { choose(Choice::additiveRestore); });
    connect(replace, &QPushButton::clicked, this, [this] { choose(Choice::fullRestore); });
    layout->addWidget(buttons);
}

// Checks the manifest again, whatever state the buttons are in, and sets the choice only just
// before accepting.
void BackupRestoreDialog::choose(Choice choice)
{
    const auto entry = selectedEntry();
    if (!entry || !entry->manifest)
        return;
    m_choice = choice;
    accept();
}

std::optional<BackupListEntry> BackupRestoreDialog::selectedEntry() const
{
    const int row = m_list->currentRow();
    // Qt reports -1 when no row is current; that and a row past the entries both give no entry.
    if (row < 0 || row >= static_cast<int>(m_entries.size()))
        return std::nullopt;
    return m_entries[static_cast<size_t>(row)];
}

}  // namespace ovelmere
