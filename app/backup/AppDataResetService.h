#pragma once

#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <optional>

#include <QObject>

#include "app/backup/BackupRestoreService.h"

namespace ovelmere {

// The reset of all data: deletes the app data folder, the thumbnail cache and the preferences
// file after the application has quit, through a script that waits for it. The user's photos
// are never touched. Main thread only.
class AppDataResetService : public QObject {
    Q_OBJECT
public:
    struct Plan {
        std::filesystem::path appDataDirectory;
        std::filesystem::path thumbnailCacheDirectory;
        std::filesystem::path preferencesFile;
        pid_t parentProcessID = 0;
    };

    struct Environment {
        // The first editor writing a save shows its save-in-progress alert: true then.
        std::function<bool()> presentEditorWritingSave{};
        // Asks the application to quit: false when the quit was refused.
        std::function<bool()> requestTermination{};
    };

    AppDataResetService(BackupRestoreService& backup, Environment environment, QObject* parent = nullptr);

    // The whole command, from the confirmation to the request to quit.
    void resetAllData();
    // True while an armed reset waits for the quit: the quit then skips its confirmations.
    bool isTerminatingForReset() const { return m_helper != 0; }

    // No writer busy (a writer test installed), no backup and no restore running.
    bool writersIdle() const;
    void showResetUnavailable();

    std::optional<Plan> makePlan() const;
    // Writes and starts the script for `plan`; the helper's pid. Throws HelperLaunchError.
    pid_t startResetHelper(const Plan& plan);

private:
    bool confirmReset();
    void disarm();

    BackupRestoreService& m_backup;
    Environment m_environment;
    pid_t m_helper = 0;
    std::filesystem::path m_script{};
    std::optional<QUuid> m_barrier{};
};

}  // namespace ovelmere
