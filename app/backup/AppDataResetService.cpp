/*
 * Arms a helper script before asking the application to quit, so that the deletion happens once
 * the process has gone. `resetAllData` checks, asks, claims the catalogue, starts the helper and
 * requests the quit, in that order. The helper's pid, the script's path and the claim are kept as
 * members, because a refused quit has to undo all three through `disarm`. A nonzero `m_helper` is
 * what marks a reset as armed.
 */
#include "app/backup/AppDataResetService.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "app/backup/QuitTimeScripts.h"
#include "app/backup/UuidText.h"

namespace ovelmere {

// Keeps a reference to `backup`, which must therefore outlive this object.
AppDataResetService::AppDataResetService(BackupRestoreService& backup, Environment environment, QObject* parent)
    : QObject(parent)
    , m_backup(backup)
    , m_environment(std::move(environment))
{
}

// Gives no plan when any of the three paths is empty, so a plan made here has no blank target. The
// pid is that of this process, the one the script has to wait for.
std::optional<AppDataResetService::Plan> AppDataResetService::makePlan() const
{
    const BackupLocations& locations = m_backup.locations();
    if (locations.appData.empty() || locations.thumbnailCache.empty() || locations.preferencesFile.empty())
        return std::nullopt;
    return Plan{.appDataDirectory = locations.appData,
                .thumbnailCacheDirectory = locations.thumbnailCache,
                .preferencesFile = locations.preferencesFile,
                .parentProcessID = ::getpid()};
}

// True only for the second button, index 1; Cancel is the default.
bool AppDataResetService::confirmReset()
{
    return m_backup.alert()({.style = BackupAlert::Style::critical,
                             .title = "Reset all Ovelmere data?",
                             .message = "This deletes Ovelmere's catalog, generated data, thumbnail cache, preferences, and "
                                        "folder-access bookmarks on this computer.\n\nOriginal photo and video files are "
                                        "not touched.\n\nOvelmere will quit to complete the reset. The next launch will "
                                        "behave like a brand-new install.",
                             .buttons = {"Cancel", "Reset and Quit"},
                             .defaultButton = 0})
           == 1;
}

pid_t AppDataResetService::startResetHelper(const Plan& plan)
{
    // Stored before the launch so that `disarm` can find the script and delete it.
    m_script = m_backup.environment().temporaryFolder / ("ovelmere-reset-" + newUuidText() + ".sh");
    // The script receives these by position: pid, app data, thumbnail cache, preferences file.
    // Their order has to match the script's text.
    return startHelperScript(m_script, resetScriptText(),
                             {std::to_string(plan.parentProcessID), plan.appDataDirectory.string(),
                              plan.thumbnailCacheDirectory.string(), plan.preferencesFile.string()},
                             helperEnvironment(currentEnvironment()));
}

// Without an installed busy check the answer is false, so a reset is refused rather than started
// with the writers' state unknown.
bool AppDataResetService::writersIdle() const
{
    return m_backup.hasWritersBusyCheck() && m_backup.confirmWritersIdleQuietly() && !m_backup.isBackingUp()
           && !m_backup.isRestoring();
}

void AppDataResetService::showResetUnavailable()
{
    m_backup.alert()({.style = BackupAlert::Style::informational,
                      .title = "Reset is unavailable",
                      .message = "Finish or stop the current import, build, copy, culling, or face-recognition job "
                                 "before resetting Ovelmere."});
}

void AppDataResetService::resetAllData()
{
    const auto showAlert = [this](const std::string& title, const std::string& message) { m_backup.warn(title, message); };
    if (m_helper != 0 || m_backup.isRestoreAlreadyArmed()) {
        showAlert("Ovelmere is finishing a restore", "A restore is already waiting for you to quit. Quit Ovelmere to finish it.");
        return;
    }
    // Made before the question, so the user is not asked to confirm a reset that cannot be
    // prepared.
    const std::optional<Plan> plan = makePlan();
    if (!plan) {
        showAlert("Cannot prepare reset", "Ovelmere could not locate its app container paths.");
        return;
    }
    if (!confirmReset())
        return;
    // Tested after the confirmation, as work may have begun while the question was open.
    if (!writersIdle()) {
        showResetUnavailable();
        return;
    }
    // True means that the editor has already shown its own alert, so nothing more is said here.
    if (m_environment.presentEditorWritingSave && m_environment.presentEditorWritingSave())
        return;
    std::optional<std::string> failure;
    const auto& environment = m_backup.environment();
    // The catalogue is claimed before the helper exists, so a refused claim leaves no process to
    // stop.
    if (environment.beginCatalogueReplacement) {
        const auto claim = environment.beginCatalogueReplacement("reset", std::nullopt, std::nullopt);
        failure = claim.error;
        m_barrier = claim.operation;
    }
    if (!failure) {
        try {
            m_helper = startResetHelper(*plan);
        } catch (const std::exception& error) {
            // If the launch throws, `m_helper` stays 0, and the error joins a refused claim in the
            // one failure path below, which gives back any claim.
            failure = error.what();
        }
    }
    if (failure) {
        if (m_barrier && environment.abandonCatalogueReplacement)
            environment.abandonCatalogueReplacement(*m_barrier);
        m_barrier.reset();
        showAlert("Cannot start reset", "Ovelmere could not start the reset helper. No data was deleted.\n\n" + *failure);
        return;
    }
    // On success the helper stays armed and the claim is kept until the process ends. An absent
    // hook counts as a refused quit.
    if (m_environment.requestTermination && m_environment.requestTermination())
        return;
    // Refused (a photo is still being saved): a helper left waiting would delete everything
    // at some later quit the user no longer connects with the reset.
    disarm();
    showAlert("Reset was not completed", "Ovelmere could not quit \u2014 a photo is still being saved \u2014 so the reset "
                                         "was called off and no data was deleted. Reset again once the save has finished.");
}

// Undoes an armed reset: stops the helper, deletes its script and gives back the claim. Each part
// is skipped when there is nothing to undo.
void AppDataResetService::disarm()
{
    // The wait after the signal reaps the child, and it comes before the script is deleted.
    // Zeroing the pid makes `isTerminatingForReset` false again.
    if (m_helper != 0) {
        ::kill(m_helper, SIGTERM);
        ::waitpid(m_helper, nullptr, 0);
        m_helper = 0;
    }
    if (!m_script.empty())
        ::unlink(m_script.c_str());
    const auto& environment = m_backup.environment();
    if (m_barrier && environment.abandonCatalogueReplacement)
        environment.abandonCatalogueReplacement(*m_barrier);
    m_barrier.reset();
}

}  // namespace ovelmere
