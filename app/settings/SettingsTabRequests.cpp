/*
 * Records a request for the Backup tab before signalling it, so a slot that runs during the signal
 * already finds the section.
 */
#include "app/settings/SettingsTabRequests.h"

#include <utility>

namespace ovelmere {

std::optional<BackupSettingsSection> SettingsTabRequests::takeRequestedSection()
{
    return std::exchange(m_requestedSection, std::nullopt);
}

void SettingsTabRequests::requestBackupTab(BackupSettingsSection section)
{
    m_backupTabPending = true;
    m_requestedSection = section;
    emit openBackupRestoreSettingsTab();
}

}  // namespace ovelmere
