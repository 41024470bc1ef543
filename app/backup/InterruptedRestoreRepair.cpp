/*
 * Settles, before the launch goes on, a restore swap that stopped part way.
 * settleRestoreBeforeLaunch takes the lock files, probes the marker, and turns the verdict into
 * one of three outcomes: tidy up and go on, ask the user for a repair, or end the launch.
 * restoreRepairChoices decides from what lies on disk which repairs are possible, and
 * repairInterruptedRestore asks it again before it moves anything. The live folder counts as
 * filled once it holds catalogue.db. The helpers that move data return the error text, so an empty
 * optional means success.
 */
#include "app/backup/InterruptedRestoreRepair.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <vector>

#include "app/backup/RestoreLaunchAlerts.h"
#include "app/infrastructure/process/ConsoleLine.h"
#include "platform/files/FileMoves.h"

namespace ovelmere {
namespace {

namespace fs = std::filesystem;
using Kind = RestoreSwapJournal::Verdict::Kind;
using Stage = RestoreSwapJournal::HalfSwapStage;

// The script in restoreScriptText writes its log under this name in the shelf, so the two must
// stay equal or a shelf with just a log would count as holding data.
constexpr char kScriptLogName[] = "restore-helper.log";

void say(const std::string& line)
{
    printConsoleLine(line, platform::LogLevel::notice);
}

bool isPresent(const fs::path& path)
{
    // symlink_status looks at the link itself, so a dangling link counts as present.
    std::error_code error;
    return fs::exists(fs::symlink_status(path, error));
}

// True when `folder` lists nothing but the names in `allowed` (a listing error counts as false).
bool holdsOnly(const fs::path& folder, std::initializer_list<fs::path> allowed)
{
    std::error_code error;
    // A failed open or increment sets error, which ends the loop and gives false; an empty folder
    // gives true.
    fs::directory_iterator entries(folder, error);
    for (; !error && entries != fs::directory_iterator(); entries.increment(error))
        if (std::find(allowed.begin(), allowed.end(), entries->path().filename()) == allowed.end())
            return false;
    return !error;
}

// A live app data folder that holds no data: absent, or only the lock file a launch made there
// before it found the interrupted swap.
bool liveFolderIsFree(const BackupLocations& locations)
{
    if (!isPresent(locations.appData))
        return true;
    std::error_code error;
    // A link standing in for the folder is not free, even when its target is empty.
    return fs::is_directory(fs::symlink_status(locations.appData, error))
           && holdsOnly(locations.appData, {locations.instanceLockFile().filename()});
}

std::optional<std::string> clearLiveFolder(const BackupLocations& locations)
{
    if (!isPresent(locations.appData))
        return std::nullopt;
    std::error_code error;
    fs::remove(locations.instanceLockFile(), error);
    // remove deletes a folder just when it is empty, so an unexpected file turns into an error
    // here and is not lost. A lock file that was missing is no error.
    if (!error)
        fs::remove(locations.appData, error);
    if (error)
        return "Could not remove the empty folder \"" + locations.appData.string() + "\": " + error.message();
    return std::nullopt;
}

std::optional<std::string> failed(const platform::SysStatus& status)
{
    return status.ok() ? std::nullopt : std::optional<std::string>(status.message());
}

// The staged settings the script would install: the live file's name, else the first "*.json".
std::optional<fs::path> stagedPreferences(const fs::path& staging, const fs::path& name)
{
    const fs::path folder = staging / "preferences";
    if (isPresent(folder / name))
        return folder / name;
    std::vector<fs::path> candidates;
    std::error_code error;
    fs::directory_iterator entries(folder, error);
    for (; !error && entries != fs::directory_iterator(); entries.increment(error)) {
        const fs::path item = entries->path();
        // The shell's *.json skips names with a leading dot, so they are skipped here too.
        if (item.extension() == ".json" && item.filename().string().front() != '.')
            candidates.push_back(item);
    }
    // Directory order is unspecified; sorting makes b.json and a.json yield a.json on each run.
    std::sort(candidates.begin(), candidates.end());
    return candidates.empty() ? std::nullopt : std::optional<fs::path>(candidates.front());
}

std::optional<std::string> installFile(const fs::path& from, const fs::path& to)
{
    std::error_code error;
    fs::create_directories(to.parent_path(), error);
    if (error)
        return "Could not make the folder \"" + to.parent_path().string() + "\": " + error.message();
    // This replaces an existing file at `to`, so a caller that wants the old settings kept must
    // move them away first.
    return failed(platform::moveReplacing(from, to));
}

// A shelf holding nothing but the script's log keeps no data.
void removeShelfIfEmpty(const fs::path& shelf)
{
    if (shelf.empty() || !isPresent(shelf) || !holdsOnly(shelf, {kScriptLogName}))
        return;
    std::error_code error;
    fs::remove_all(shelf, error);
    if (error)
        say("Restore swap journal: could not remove the empty set-aside folder " + shelf.string() + ": " + error.message());
}

// Deletes the folder with its contents, so callers must first know that no pending swap needs it.
// A failure is logged and does not stop the launch.
void removeStaging(const fs::path& staging)
{
    if (staging.empty() || !isPresent(staging))
        return;
    std::error_code error;
    fs::remove_all(staging, error);
    if (error)
        say("Restore swap journal: could not remove the staging folder " + staging.string() + ": " + error.message());
    else
        say("Restore swap journal: removed the staging folder " + staging.string() + ", which no restore needs.");
}

// Each step looks at the disk before it acts, so the function can take up a swap stopped at
// different points. Stopped right at the script's step 2, the previous settings are still live:
// they go to the shelf, then the staged appdata and the staged settings go in place. At step 4
// catalogue.db is already live, so the folder move is skipped and the settings follow.
std::optional<std::string> finish(const RestoreSwapLaunchState& state, const BackupLocations& locations)
{
    const fs::path shelf = state.shelfPath;
    const fs::path staging = state.stagingPath;
    const fs::path name = locations.preferencesFile.filename();
    std::error_code error;
    fs::create_directories(shelf, error);
    if (error)
        return "Could not make the folder \"" + shelf.string() + "\": " + error.message();
    // The previous settings join the previous catalogue on the shelf before anything replaces them.
    if (isPresent(locations.preferencesFile) && !isPresent(shelf / name))
        if (auto failure = failed(platform::moveNoReplace(locations.preferencesFile, shelf / name)))
            return failure;
    if (!isPresent(locations.appData / "catalogue.db")) {
        // The move below does not replace a folder, so one with just a lock file is cleared first.
        if (auto failure = clearLiveFolder(locations))
            return failure;
        if (auto failure = failed(platform::moveNoReplace(staging / "appdata", locations.appData)))
            return failure;
    }
    if (const auto staged = stagedPreferences(staging, name))
        if (auto failure = installFile(*staged, locations.preferencesFile))
            return failure;
    return std::nullopt;
}

std::optional<std::string> putBack(const RestoreSwapLaunchState& state, const BackupLocations& locations)
{
    const fs::path shelf = state.shelfPath;
    const fs::path staging = state.stagingPath;
    const fs::path name = locations.preferencesFile.filename();
    // With the backup's catalogue live, its folder moves to staging/appdata; otherwise just a
    // leftover lock file has to go. Either way the live path is free for the last move.
    if (isPresent(locations.appData / "catalogue.db")) {
        // The backup's catalogue goes back beside the rest of the backup, which is removed after.
        std::error_code error;
        fs::create_directories(staging, error);
        if (error)
            return "Could not make the folder \"" + staging.string() + "\": " + error.message();
        if (auto failure = failed(platform::moveNoReplace(locations.appData, staging / "appdata")))
            return failure;
    } else if (auto failure = clearLiveFolder(locations)) {
        return failure;
    }
    // Settings first: a repair stopped after them still finds the catalogue on the shelf.
    if (isPresent(shelf / name))
        if (auto failure = installFile(shelf / name, locations.preferencesFile))
            return failure;
    // This move comes last because restoreRepairChoices offers Put Back just while shelf/appdata
    // exists, so a failure before it does not use up the folder the offer depends on.
    return failed(platform::moveNoReplace(shelf / "appdata", locations.appData));
}

// At least one choice must be true: with neither, the last text would offer Put Back.
// settleRestoreBeforeLaunch returns before that case.
std::string repairOffer(const RestoreRepairChoices& choices)
{
    if (choices.canFinish && choices.canPutBack)
        return "Ovelmere can put this right now. Finish Restore puts the backup's catalog and settings in place and "
               "keeps your previous ones in the folder above. Put Back Previous Catalog returns to what you had. "
               "Ovelmere will not open a catalog until one of them is done.";
    if (choices.canFinish)
        return "Ovelmere can put this right now. Finish Restore puts the backup's catalog and settings in place and "
               "keeps your previous ones in the folder above. Ovelmere will not open a catalog until this is done.";
    return "Ovelmere can put this right now. Put Back Previous Catalog returns to the catalog and settings you had. "
           "Ovelmere will not open a catalog until this is done.";
}

// Shows the interrupted swap with the repairs it allows; the one chosen, or none for "Quit".
std::optional<RestoreRepair> askForRepair(const BackupAlertPresenter& alert, const RestoreSwapLaunchState& state,
                                          const RestoreRepairChoices& choices)
{
    const bool partially = state.verdict.stage == Stage::backupInstalledPartially;
    std::string text = "Ovelmere was replacing your catalog with a backup and stopped part way through. ";
    if (partially)
        text += "The backup's catalog is in place, but its settings and folder access were not installed yet. ";
    text += "Nothing has been deleted. Your thumbnails were not involved and are where they have always been.\n\n"
            "Your previous catalog and settings are in:\n"
            + state.shelfPath;
    if (isPresent(state.stagingPath))
        text += (partially ? "\n\nThe rest of the backup is unpacked in:\n" : "\n\nThe backup being restored is unpacked in:\n")
                + state.stagingPath;
    text += "\n\n" + repairOffer(choices);
    std::vector<std::string> buttons;
    // repairs runs parallel to buttons but has no item for Quit. With just Put Back allowed,
    // answer 0 maps to putBack, while 1 is Quit and falls outside repairs, as does a negative
    // answer; both give none.
    std::vector<RestoreRepair> repairs;
    if (choices.canFinish) {
        buttons.push_back("Finish Restore");
        repairs.push_back(RestoreRepair::finish);
    }
    if (choices.canPutBack) {
        buttons.push_back("Put Back Previous Catalog");
        repairs.push_back(RestoreRepair::putBack);
    }
    buttons.push_back("Quit");
    const int answer = alert({.style = BackupAlert::Style::critical,
                              .title = "A restore was interrupted",
                              .message = text,
                              .buttons = buttons,
                              .defaultButton = 0});
    if (answer < 0 || answer >= static_cast<int>(repairs.size()))
        return std::nullopt;
    return repairs[static_cast<size_t>(answer)];
}

// Lock descriptors held while the launch settles the swap; closing them releases the locks.
class HeldLocks {
public:
    HeldLocks() = default;
    HeldLocks(const HeldLocks&) = delete;
    HeldLocks& operator=(const HeldLocks&) = delete;
    ~HeldLocks()
    {
        for (const int descriptor : m_descriptors)
            ::close(descriptor);
    }

    // Locks each of `files` that exists, without waiting; false when another process holds one.
    bool lockAll(const std::vector<fs::path>& files)
    {
        for (const fs::path& file : files) {
            // O_NONBLOCK keeps a pipe under this name from stalling the launch, and O_NOFOLLOW
            // refuses a link.
            const int descriptor = ::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
            if (descriptor < 0)
                continue;
            if (::flock(descriptor, LOCK_EX | LOCK_NB) != 0) {
                const int error = errno;
                ::close(descriptor);
                // EWOULDBLOCK alone means another holder. Locks taken before it stay in
                // m_descriptors until the object is destroyed.
                if (error == EWOULDBLOCK)
                    return false;
                continue;
            }
            m_descriptors.push_back(descriptor);
        }
        return true;
    }

private:
    std::vector<int> m_descriptors;
};

}  // namespace

RestoreRepairChoices restoreRepairChoices(const RestoreSwapLaunchState& state, const BackupLocations& locations)
{
    if (state.verdict.kind != Kind::halfSwapped)
        return {};
    const bool liveCatalogue = isPresent(locations.appData / "catalogue.db");
    const bool shelved = !state.shelfPath.empty() && isPresent(fs::path(state.shelfPath) / "appdata");
    // At this stage the backup's catalogue should be live already: finishing needs just that, and
    // putting back also needs the old folder on the shelf.
    if (state.verdict.stage == Stage::backupInstalledPartially)
        return {.canFinish = liveCatalogue, .canPutBack = liveCatalogue && shelved};
    const bool liveFree = !liveCatalogue && liveFolderIsFree(locations);
    // Finishing needs a shelf path, since finish makes that folder and moves the previous settings
    // there. For a stop after step 2, with the live folder gone and both appdata folders present,
    // both flags are true; without staging/appdata canPutBack alone remains.
    return {.canFinish = liveFree && !state.shelfPath.empty() && isPresent(fs::path(state.stagingPath) / "appdata"),
            .canPutBack = liveFree && shelved};
}

std::optional<std::string> repairInterruptedRestore(RestoreRepair repair, const RestoreSwapLaunchState& state,
                                                    const BackupLocations& locations)
{
    // The folders may have changed while the alert was open, so the choices are worked out afresh.
    const RestoreRepairChoices choices = restoreRepairChoices(state, locations);
    if (repair == RestoreRepair::finish ? !choices.canFinish : !choices.canPutBack)
        return std::string("The folders are no longer as the interrupted restore left them.");
    // A failure returns with the marker still in place, so the next launch can judge the swap
    // again.
    if (auto failure = repair == RestoreRepair::finish ? finish(state, locations) : putBack(state, locations))
        return failure;
    say(repair == RestoreRepair::finish ? "Restore swap journal: the interrupted restore was finished at launch."
                                        : "Restore swap journal: the interrupted restore was undone at launch.");
    // The marker goes before the staging folder: a staging folder without one is swept next time.
    removeRestoreSwapMarker(state.markerPath);
    removeStaging(state.stagingPath);
    // After a finish the shelf holds the previous data and stays; after putting back it may hold
    // just the log.
    if (repair == RestoreRepair::putBack)
        removeShelfIfEmpty(state.shelfPath);
    return std::nullopt;
}

bool settleRestoreBeforeLaunch(const BackupLocations& locations, const BackupAlertPresenter& alert)
{
    const bool markerExists = isPresent(locations.restoreSwapMarker());
    const bool liveExists = isPresent(locations.appData);
    // Without a data folder and a marker there is nothing to settle, and no lock to exclude others with.
    if (!markerExists && !liveExists)
        return true;
    const std::optional<RestoreSwapProbeResult> probed = markerExists ? probeRestoreSwap(locations) : std::nullopt;
    const fs::path staging = probed ? fs::path(probed->stagingPath) : locations.stagingFolder();
    std::vector<fs::path> locks{locations.instanceLockFile(), staging / "appdata" / locations.instanceLockFile().filename()};
    // A flock belongs to the open file, not to its path: when the script moves the live folder to
    // the shelf, the lock file goes along, still locked. The shelved copy has to be tried too.
    if (probed && !probed->shelfPath.empty())
        locks.push_back(fs::path(probed->shelfPath) / "appdata" / locations.instanceLockFile().filename());
    // Lives until the function returns, so tidying and repairs run under the locks, and they are
    // released before the lease that follows.
    HeldLocks held;
    if (!held.lockAll(locks)) {
        // A running instance holds its lock, a restore script the live and the staged one.
        if (liveExists)
            return true;  // the lease that follows finds the other instance
        alert({.style = BackupAlert::Style::warning,
               .title = "Ovelmere is already running",
               .message = "Another Ovelmere process is starting or running. Use that instance, or wait for it to "
                          "finish quitting and try again.",
               .buttons = {"Close"}});
        return false;
    }
    // Here a missing live folder means that the marker exists but gave no probe; the staging
    // folder is then kept, since no live data stands beside it.
    if (!probed) {
        if (liveExists)
            removeStaging(staging);
        return true;
    }
    // A marker that cannot be parsed is replaced by the fallback, so the probe of the folders
    // still gets a verdict.
    const auto parsed = RestoreSwapJournal::Marker::parse(probed->markerContents);
    const RestoreSwapLaunchState state{
        .verdict = RestoreSwapJournal::verdict(parsed ? *parsed : RestoreSwapJournal::fallbackMarker(), probed->probe),
        .shelfPath = probed->shelfPath,
        .stagingPath = probed->stagingPath,
        .applicationSupportPath = probed->applicationSupportPath,
        .appDataPath = probed->appDataPath,
        .markerPath = probed->markerPath};
    switch (state.verdict.kind) {
    case Kind::noSwapPending: return true;
    case Kind::completed:
        // The marker is left for the launch's own check, which removes it and says so.
        removeStaging(staging);
        return true;
    // The script makes the shelf before its first move, so one may exist here; it goes if it holds
    // no more than the log.
    case Kind::didNotStart:
        removeStaging(staging);
        removeShelfIfEmpty(state.shelfPath);
        return true;
    case Kind::halfSwapped: break;
    }
    const RestoreRepairChoices choices = restoreRepairChoices(state, locations);
    if (!choices.canFinish && !choices.canPutBack) {
        presentInterruptedRestoreAlert(alert, state);
        return false;
    }
    const std::optional<RestoreRepair> repair = askForRepair(alert, state, choices);
    if (!repair)
        return false;
    if (const auto failure = repairInterruptedRestore(*repair, state, locations)) {
        say("Restore swap journal: the interrupted restore could not be put right: " + *failure);
        alert({.style = BackupAlert::Style::warning,
               .title = "The restore could not be put right",
               .message = *failure
                          + "\n\nNothing has been deleted. Ovelmere will offer this again the next time it opens.",
               .buttons = {"Quit"}});
        return false;
    }
    return true;
}

std::function<bool()> restoreSettlingBeforeLease()
{
    // Places and presenter are made when the returned function runs, not when it is handed out.
    return [] { return settleRestoreBeforeLaunch(BackupLocations::current(), messageBoxPresenter({})); };
}

}  // namespace ovelmere
