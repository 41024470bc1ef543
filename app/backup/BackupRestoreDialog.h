#pragma once

#include <optional>
#include <vector>

#include <QDialog>

#include "app/backup/BackupArchiveReader.h"

class QListWidget;
class QPushButton;

namespace ovelmere {

// The list of backups in the backup folder, newest first, with the two ways to restore one.
// A backup whose manifest could not be read is marked so and offers neither.
class BackupRestoreDialog : public QDialog {
    Q_OBJECT
public:
    enum class Choice { fullRestore, additiveRestore };

    BackupRestoreDialog(std::vector<BackupListEntry> entries, QWidget* parent = nullptr);

    std::optional<Choice> choice() const { return m_choice; }
    std::optional<BackupListEntry> selectedEntry() const;

private:
    void choose(Choice choice);

    std::vector<BackupListEntry> m_entries;
    QListWidget* m_list = nullptr;
    std::optional<Choice> m_choice{};
};

}  // namespace ovelmere
