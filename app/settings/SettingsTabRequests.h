#pragma once

#include <optional>

#include <QObject>

namespace ovelmere {

// The Backup tab's two blocks that a request can bring into view.
enum class BackupSettingsSection { backup, restore };

// How the rest of the application asks the settings window for its Backup tab: a pending flag
// that a window opened later acts on, the section to scroll to, and the notification
// "openBackupRestoreSettingsTab" that an open window acts on. One per application. Main thread.
class SettingsTabRequests : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    bool backupTabPending() const { return m_backupTabPending; }
    void clearBackupTabRequest() { m_backupTabPending = false; }

    // Read once by the Backup tab, which empties it.
    std::optional<BackupSettingsSection> takeRequestedSection();
    const std::optional<BackupSettingsSection>& requestedSection() const { return m_requestedSection; }

    // The command behind "Backup…" and "Restore…": records the request, then posts the
    // notification. The caller opens the window afterwards.
    void requestBackupTab(BackupSettingsSection section);
    // Posts the notification alone.
    void postOpenBackupRestoreSettingsTab() { emit openBackupRestoreSettingsTab(); }

signals:
    void openBackupRestoreSettingsTab();

private:
    bool m_backupTabPending = false;
    std::optional<BackupSettingsSection> m_requestedSection{};
};

}  // namespace ovelmere
