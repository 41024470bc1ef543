#pragma once

#include <sys/types.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

namespace ovelmere {

// The shell scripts that finish a full restore or a reset after the application has quit.
// Both wait for the application's process to end and then take the single-instance lock
// (flock on the lock file in the app data folder), so neither a relaunched instance nor a
// reused process id ever meets a folder being moved or deleted.
std::string restoreScriptText();
std::string resetScriptText();

// The variable that stops the restore script after a named step; never passed on.
constexpr const char* kRestoreStopAfterVariable = "QX_RESTORE_SWAP_STOP_AFTER";
bool keepsHelperEnvironmentVariable(const std::string& name);
// `environment` ("NAME=value" entries) without the stop-after variable.
std::vector<std::string> helperEnvironment(const std::vector<std::string>& environment);
// This process's environment, as entries.
std::vector<std::string> currentEnvironment();

struct HelperLaunchError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Writes `text` to a new 0700 script file (atomically) and starts "/bin/sh" on it with
// `arguments` in a session of its own, no descriptor but 0-2 inherited. Answers the pid.
pid_t startHelperScript(const std::filesystem::path& script, const std::string& text,
                        const std::vector<std::string>& arguments, const std::vector<std::string>& environment);

// The path of the running program, read from /proc/self/exe.
std::filesystem::path runningProgramPath();

struct RestoreScriptPaths {
    std::filesystem::path staging;
    std::filesystem::path appData;
    std::filesystem::path preferencesFile;
    std::filesystem::path shelf;
    std::filesystem::path marker;
    std::filesystem::path program;  // relaunched when the swap is done
};

// Refuses paths a marker line cannot hold (before anything is written), writes the marker at
// step 0, writes and starts the restore script. When the script cannot be written or started
// the marker is removed again. Throws HelperLaunchError.
pid_t launchRestoreScript(const RestoreScriptPaths& paths, const std::filesystem::path& temporaryFolder, pid_t parent,
                          const std::vector<std::string>& environment);

}  // namespace ovelmere
