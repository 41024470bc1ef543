/*
 * Holds two shell scripts that work after the application has quit, and starts such a script as a
 * process of its own. launchRestoreScript writes the swap marker first, then startHelperScript
 * writes the script to disk and spawns /bin/sh on it. Both scripts wait until the parent process
 * is gone or its instance lock is free, then hold that lock while they move or delete data. The
 * scripts read their input by position, so the order of arguments on the C++ side has to match.
 */
#include "app/backup/QuitTimeScripts.h"

#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

#include "app/backup/BackupManifest.h"
#include "app/backup/RestoreSwapJournal.h"
#include "app/backup/UuidText.h"
#include "platform/files/AtomicFileWriter.h"

extern char** environ;

namespace ovelmere {

// mark N rewrites the marker through a temporary file and a rename once step N's work is done, so
// a stopped script leaves the last finished step: step=2 means the old app data has been moved to
// the shelf, while the settings may not be there yet. startedAt is read back from the existing
// marker, so it survives each rewrite. The marker is removed after step 5 and before the staging
// folder.
std::string restoreScriptText()
{
    // Descriptor 9 stays on the live lock file even after its folder moves to the shelf, and 8 on
    // the staged one that becomes live. Both are closed before the relaunch, because a program
    // that inherited them would share the locks.
    return R"SCRIPT(#!/bin/sh
set -u
parent_pid="$1"
staging="$2"
app_data="$3"
preferences_plist="$4"
safety="$5"
bundle_id="$6"
plist_name="$7"
app_bundle="$8"
marker="$9"
lock_file="$app_data/com.quenmoor.Ovelmere.instance.lock"
staged_lock="$staging/appdata/com.quenmoor.Ovelmere.instance.lock"

log() {
    if [ -d "$safety" ]; then
        printf '%s %s\n' "$(date +%Y-%m-%dT%H:%M:%S%z)" "$1" >> "$safety/restore-helper.log" 2>/dev/null || true
    fi
}

fail() {
    log "FAILED: $1"
    exit 1
}

make_folder() {
    mkdir -p "$1" || fail "mkdir $1"
}

# -T: a folder that appeared at the destination is never moved into.
move() {
    mv -T "$1" "$2" || fail "mv $1 -> $2"
}

mark() {
    {
        printf 'version=2\n'
        printf 'startedAt=%s\n' "$started_at"
        printf 'step=%s\n' "$1"
        printf 'shelf=%s\n' "$safety"
        printf 'staging=%s\n' "$staging"
        printf 'appData=%s\n' "$app_data"
        printf 'preferencesPlist=%s\n' "$preferences_plist"
    } > "$marker.tmp" || fail "write marker $1"
    mv -f "$marker.tmp" "$marker" || fail "install marker $1"
    log "step $1"
    if [ "${QX_RESTORE_SWAP_STOP_AFTER:-}" = "$1" ]; then
        log "stop-after $1"
        exit 9
    fi
}

# The application holds the single-instance lock until its process ends; a free lock means it
# has gone even when its process id was taken by another program.
while kill -0 "$parent_pid" 2>/dev/null; do
    if [ -e "$lock_file" ] && flock -n "$lock_file" true 2>/dev/null; then
        break
    fi
    sleep 0.2
done
# Held until the relaunch: the live lock, and the staged one that becomes live at step 4.
if [ -f "$lock_file" ]; then
    exec 9<"$lock_file"
    flock -x 9
fi
# A launch that found this restore never begun may have removed the staging folder meanwhile:
# then there is nothing to put in place, and nothing is moved.
if [ ! -d "$staging/appdata" ]; then
    exit 1
fi
: >> "$staged_lock"
exec 8<"$staged_lock"
flock -x 8

started_at=""
if [ -f "$marker" ]; then
    started_at=$(sed -n 's/^startedAt=//p' "$marker" | head -n 1)
fi
if [ -z "$started_at" ]; then
    started_at=$(date -u +%Y-%m-%dT%H:%M:%SZ)
fi

mark 0
make_folder "$safety"
exec 2>>"$safety/restore-helper.log"
mark 1
if [ -e "$app_data" ]; then
    move "$app_data" "$safety/appdata"
fi
mark 2
if [ -e "$preferences_plist" ]; then
    move "$preferences_plist" "$safety/$plist_name"
fi
mark 3
if [ -e "$staging/appdata" ]; then
    move "$staging/appdata" "$app_data"
fi
mark 4
make_folder "$(dirname "$preferences_plist")"
if [ -e "$staging/preferences/$plist_name" ]; then
    move "$staging/preferences/$plist_name" "$preferences_plist"
else
    for candidate in "$staging/preferences/"*.json; do
        if [ -e "$candidate" ]; then
            move "$candidate" "$preferences_plist"
            break
        fi
    done
fi
mark 5
rm -f "$marker"
log "swap complete"
rm -rf "$staging"
exec 8<&- 9<&-
"$app_bundle" </dev/null >/dev/null 2>&1 &
rm -f "$0")SCRIPT";
}

// Takes four arguments: process id, app data, thumbnail cache, settings file. app_data has to be a
// full path, since the shelves and the staging folder are looked up beside it; the pattern stands
// outside the quotes so that the shell expands it. There is no marker and no relaunch.
std::string resetScriptText()
{
    return R"SCRIPT(#!/bin/sh
parent_pid="$1"
app_data="$2"
thumbnail_cache="$3"
preferences_plist="$4"
lock_file="$app_data/com.quenmoor.Ovelmere.instance.lock"

while kill -0 "$parent_pid" 2>/dev/null; do
    if [ -e "$lock_file" ] && flock -n "$lock_file" true 2>/dev/null; then
        break
    fi
    sleep 0.2
done
if [ -f "$lock_file" ]; then
    exec 9<"$lock_file"
    flock -x 9
fi

rm -rf "$app_data"
app_support=$(dirname "$app_data")
rm -rf "$app_support"/Ovelmere-PreRestore-* "$app_support/Ovelmere-RestoreStaging"
rm -rf "$thumbnail_cache"
rm -f "$preferences_plist"
rm -f "$0")SCRIPT";
}

bool keepsHelperEnvironmentVariable(const std::string& name)
{
    return name != kRestoreStopAfterVariable;
}

std::vector<std::string> helperEnvironment(const std::vector<std::string>& environment)
{
    std::vector<std::string> kept;
    // "PATH=/bin" is tested as "PATH"; an entry without '=' is tested whole, since find then gives
    // npos.
    for (const std::string& entry : environment)
        if (keepsHelperEnvironmentVariable(entry.substr(0, entry.find('='))))
            kept.push_back(entry);
    return kept;
}

std::vector<std::string> currentEnvironment()
{
    std::vector<std::string> entries;
    for (char** entry = environ; entry && *entry; ++entry)
        entries.emplace_back(*entry);
    return entries;
}

pid_t startHelperScript(const std::filesystem::path& script, const std::string& text,
                        const std::vector<std::string>& arguments, const std::vector<std::string>& environment)
{
    const platform::SysStatus written = platform::writeFileAtomically(script, text, platform::WriteMode::replace);
    if (!written.ok())
        throw HelperLaunchError(written.message());
    if (::chmod(script.c_str(), 0700) != 0)
        throw HelperLaunchError("Could not make \"" + script.string() + "\" executable: " + std::strerror(errno));

    // The shell takes the script path as $0, which the script's last line removes, and
    // arguments[0] as $1.
    std::vector<std::string> argumentStrings{"/bin/sh", script.string()};
    argumentStrings.insert(argumentStrings.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    // argv points into argumentStrings, so that vector must not change until the spawn returns;
    // envp relies on environmentStrings in the same way.
    for (std::string& argument : argumentStrings)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    std::vector<std::string> environmentStrings = environment;
    std::vector<char*> envp;
    for (std::string& entry : environmentStrings)
        envp.push_back(entry.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // An inherited descriptor of the instance lock would keep the lock held, and the script would
    // wait on itself.
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // A session of its own keeps the script apart from the application's terminal. Blocked and
    // ignored signals pass through exec, so the mask is emptied and SIGPIPE and SIGHUP go back to
    // their defaults.
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attributes, &none);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    sigaddset(&defaults, SIGHUP);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    pid_t pid = 0;
    const int result = ::posix_spawn(&pid, "/bin/sh", &actions, &attributes, argv.data(), envp.data());
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    // posix_spawn returns the error number and does not report through errno.
    if (result != 0)
        throw HelperLaunchError(std::string("Could not start /bin/sh: ") + std::strerror(result));
    return pid;
}

std::filesystem::path runningProgramPath()
{
    std::error_code error;
    const std::filesystem::path path = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::filesystem::path() : path;
}

pid_t launchRestoreScript(const RestoreScriptPaths& paths, const std::filesystem::path& temporaryFolder, pid_t parent,
                          const std::vector<std::string>& environment)
{
    // The marker keeps one value per line, so a path with a line break would corrupt it.
    // paths.program is not in the marker and is not tested.
    for (const std::filesystem::path* path : {&paths.staging, &paths.appData, &paths.preferencesFile, &paths.shelf,
                                              &paths.marker})
        if (RestoreSwapJournal::pathBreaksMarkerLine(path->string()))
            throw HelperLaunchError("The path \"" + path->string()
                                    + "\" holds a line break, which the restore marker cannot record.");
    const RestoreSwapJournal::Marker marker{.version = 2,
                                            .startedAt = iso8601(std::chrono::system_clock::now()),
                                            .step = 0,
                                            .shelf = paths.shelf.string(),
                                            .staging = paths.staging.string(),
                                            .appData = paths.appData.string(),
                                            .preferencesPlist = paths.preferencesFile.string()};
    // Written before the script starts, so a script that never gets to run still leaves step 0 for
    // the next launch to judge.
    const platform::SysStatus written = platform::writeFileAtomically(paths.marker, marker.text(), platform::WriteMode::replace);
    if (!written.ok())
        throw HelperLaunchError(written.message());
    const std::filesystem::path script = temporaryFolder / ("ovelmere-restore-" + newUuidText() + ".sh");
    try {
        // These become $1 to $9 of restoreScriptText, in that order.
        return startHelperScript(script, restoreScriptText(),
                                 {std::to_string(parent), paths.staging.string(), paths.appData.string(),
                                  paths.preferencesFile.string(), paths.shelf.string(), "com.quenmoor.Ovelmere",
                                  paths.preferencesFile.filename().string(), paths.program.string(), paths.marker.string()},
                                 helperEnvironment(environment));
    } catch (...) {
        ::unlink(paths.marker.c_str());
        // With no script started, a marker left behind would report a swap that nobody carries
        // out, so it is unlinked before the rethrow.
        throw;
    }
}

}  // namespace ovelmere
