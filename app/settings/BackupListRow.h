#pragma once

#include <optional>
#include <string>
#include <vector>

#include <QString>
#include <QWidget>

#include "app/backup/BackupArchiveReader.h"

namespace ovelmere {

// A backup a restore accepts: its manifest was read, its format is at most 1 and its thumbnail
// stamps are absent or of format 1.
bool isRestorableBackup(const BackupListEntry& entry);
// The entry the Restore block acts on: the one the user picked (by path; none when it is no
// longer listed), else the first restorable one.
std::optional<BackupListEntry> restoreSelection(const std::vector<BackupListEntry>& entries,
                                                const std::optional<std::string>& manualID);
// "1,234 items · Catalog only · <created> · 12 MB".
QString backupDetailText(const BackupListEntry& entry);

// One archive of the backups list: its file name and either its details or, when its manifest
// could not be read, a warning in orange.
class BackupListRow : public QWidget {
    Q_OBJECT
public:
    explicit BackupListRow(const BackupListEntry& entry, QWidget* parent = nullptr);
};

}  // namespace ovelmere
