#include "app/settings/BackupListRow.h"

#include <QFile>
#include <QLabel>
#include <QVBoxLayout>

#include "app/backup/BackupPhrases.h"
#include "app/backup/SetAsideCopies.h"
#include "app/settings/SettingsControls.h"

namespace ovelmere {

bool isRestorableBackup(const BackupListEntry& entry)
{
    return entry.manifest && entry.manifest->formatVersion <= 1 &&
           entry.manifest->thumbnailStampFormatVersion.value_or(1) == 1;
}

std::optional<BackupListEntry> restoreSelection(const std::vector<BackupListEntry>& entries,
                                                const std::optional<std::string>& manualID)
{
    for (const BackupListEntry& entry : entries)
        if (manualID ? entry.url.string() == *manualID : isRestorableBackup(entry))
            return entry;
    return std::nullopt;
}

QString backupDetailText(const BackupListEntry& entry)
{
    if (!entry.manifest)
        return {};
    const BackupManifest& manifest = *entry.manifest;
    const std::string mode =
        manifest.backupMode == BackupMode::catalogueOnly ? "Catalog only" : "Catalog with thumbnails";
    const std::string size = entry.fileSize ? byteCountText(*entry.fileSize) : "size unknown";
    return QString::fromStdString(itemCountPhrase(manifest.imageCount, manifest.videoCount) + " \u00b7 " + mode +
                                  " \u00b7 " + displayCreatedAt(manifest.createdAt) + " \u00b7 " + size);
}

BackupListRow::BackupListRow(const BackupListEntry& entry, QWidget* parent)
    : QWidget(parent)
{
    const QString name = QFile::decodeName(entry.fileName.c_str());
    setAccessibleName(name);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(4, 2, 4, 2);
    column->setSpacing(2);
    auto* title = new QLabel(name, this);
    title->setTextFormat(Qt::PlainText);
    column->addWidget(title);
    if (entry.manifest) {
        column->addWidget(captionLabel(backupDetailText(entry), this));
    } else {
        QLabel* warning = captionLabel(
            QStringLiteral("Manifest unreadable \u2014 this file may not be a Ovelmere backup"), this);
        markAsWarning(warning);
        column->addWidget(warning);
    }
}

}  // namespace ovelmere
