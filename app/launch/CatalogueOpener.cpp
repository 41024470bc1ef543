/*
 * Opens the catalogue at launch and, when that fails, finds the reason and offers ways round it.
 * openCatalogueAtLaunch reports only success or failure; diagnoseCatalogueTrouble then inspects
 * the file, its log, folder and disk from the outside. Its answer feeds catalogueFailureText and
 * says whether the catalogue or its log may be renamed out of the way. The renaming functions keep
 * a file's contents and return a reason as text when they fail. The probes and moves expect the
 * catalogue to be closed in this process.
 */
#include "app/launch/CatalogueOpener.h"

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <optional>

#include <fcntl.h>
#include <unistd.h>

#include "app/infrastructure/files/DiskSpace.h"
#include "app/infrastructure/process/ConsoleLine.h"
#include "app/infrastructure/process/StartupPerformance.h"
#include "app/ovelmerecore/OvelmereCoreApi.h"
#include "platform/files/AppFolders.h"
#include "platform/files/FileMoves.h"

namespace ovelmere {

std::filesystem::path catalogueFilePath()
{
    const std::filesystem::path folder = platform::applicationDataFolder();
    // Appending to an empty folder would give a relative path and put a catalogue in the working
    // directory. An empty path instead tells the callers that there is no folder.
    if (folder.empty())
        return {};
    return folder / "catalogue.db";
}

// Both parameters are taken by value because the coroutine uses them after it has been suspended,
// when a caller's temporaries may be gone.
QCoro::Task<bool> openCatalogueAtLaunch(std::filesystem::path catalogue,
                                        std::function<QCoro::Task<void>()> bindSavedScan)
{
    if (catalogue.empty()) {
        printConsoleLine("Failed to access Application Support directory", platform::LogLevel::error);
        co_return false;
    }
    const std::string path = catalogue.string();
    const double openStart = systemUptimeSeconds();
    const bool opened = co_await coreapi::initializeCatalogue(path);
    // Marked before the result is checked, so a failed open is timed as well.
    StartupPerformance::process().mark("catalog_open_and_migrate", 0, openStart);
    if (!opened) {
        printConsoleLine("Failed to initialize catalogue at " + path, platform::LogLevel::error);
        co_return false;
    }
    const double bindingStart = systemUptimeSeconds();
    // The binding waits for a successful open, since it needs the catalogue. It is awaited, so
    // true means both have finished.
    if (bindSavedScan)
        co_await bindSavedScan();
    StartupPerformance::process().mark("saved_scan_binding", 0, bindingStart);
    printConsoleLine("Catalogue initialized at " + path, platform::LogLevel::info);
    co_return true;
}


namespace {

std::string quoted(const std::filesystem::path& path)
{
    return "\u201C" + path.string() + "\u201D";
}

// The errno of opening `file` for reading and writing, as the database does; 0 when it opens.
int openForChangeError(const std::filesystem::path& file)
{
    // O_CREAT is left out, so a missing file gives ENOENT and is not created by the probe. Closing
    // a descriptor drops this process's own POSIX locks on that file, so the probe must not run
    // while the catalogue is open here.
    const int fd = ::open(file.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0)
        return errno;
    ::close(fd);
    return 0;
}

bool isPermissionError(int error)
{
    // A read-only disk gives EROFS, which is not counted here because it needs different advice.
    return error == EACCES || error == EPERM;
}

// Whether another process holds a lock on `file`, as an open database does on its file.
bool lockedByAnotherProgram(const std::filesystem::path& file)
{
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct flock lock {};
    // Asking about a write lock finds both read and write locks of others. The zeroed start and
    // length cover the whole file, and F_GETLK takes no lock itself. It does not report locks held
    // by this process.
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    const bool held = ::fcntl(fd, F_GETLK, &lock) == 0 && lock.l_type != F_UNLCK;
    ::close(fd);
    return held;
}

// The trouble of a catalogue file or log that Ovelmere may not read or change, if it is that.
std::optional<CatalogueTrouble> accessTrouble(const std::filesystem::path& catalogue)
{
    const int catalogueError = openForChangeError(catalogue);
    // The checks run from the file to its surroundings and the first trouble found is returned.
    // Each leaves mayBeSetAside false: the file may be sound, and renaming it would hide good
    // data.
    if (catalogueError == EROFS)
        return CatalogueTrouble{.explanation = "The catalog file " + quoted(catalogue) +
                                               " is on a disk that can only be read. Make that disk writable, "
                                               "then open Ovelmere again."};
    if (isPermissionError(catalogueError))
        return CatalogueTrouble{.explanation = "Ovelmere does not have permission to read and change its catalog "
                                               "file " + quoted(catalogue) + ". Give your user account permission "
                                               "to read and write that file, then open Ovelmere again."};
    const std::filesystem::path folder = catalogue.parent_path();
    // The log is made beside the catalogue, so the folder must allow new entries, which takes both
    // write and search permission. AT_EACCESS tests the effective user, as opening a file does;
    // the default would test the real one.
    if (::faccessat(AT_FDCWD, folder.c_str(), W_OK | X_OK, AT_EACCESS) != 0 && isPermissionError(errno))
        return CatalogueTrouble{.explanation = "Ovelmere does not have permission to write in the folder of its "
                                               "catalog, " + quoted(folder) + ". Give your user account permission "
                                               "to write in that folder, then open Ovelmere again."};
    const std::filesystem::path log = catalogue.string() + ".wal";
    std::error_code error;
    // symlink_status looks at the entry itself, so a link whose target is gone still counts as
    // present.
    const bool logThere = std::filesystem::exists(std::filesystem::symlink_status(log, error));
    if (logThere && isPermissionError(openForChangeError(log)))
        return CatalogueTrouble{.explanation = "Ovelmere does not have permission to read and change " + quoted(log) +
                                               ", which holds the latest changes to its catalog. Give your user "
                                               "account permission to read and write that file, then open Ovelmere "
                                               "again: the changes in it are kept."};
    if (lockedByAnotherProgram(catalogue))
        return CatalogueTrouble{.explanation = "The catalog file " + quoted(catalogue) +
                                               " is in use by another program. Quit that program, then open "
                                               "Ovelmere again."};
    return std::nullopt;
}

}  // namespace

CatalogueTrouble diagnoseCatalogueTrouble(const std::filesystem::path& catalogue)
{
    if (catalogue.empty())
        return {.explanation = "Ovelmere could not find the folder where it keeps its data."};
    // Asked before the file is examined, because a full disk can stop a sound catalogue from
    // opening and it would otherwise be reported as damaged.
    if (auto full = DiskSpace::fullDiskExplanation(catalogue.string(), kCatalogueOpenFreeRoomBytes))
        return {.explanation = *full + " Make room on that disk, then open Ovelmere again."};
    std::error_code error;
    const auto status = std::filesystem::symlink_status(catalogue, error);
    const std::string named = "\u201C" + catalogue.string() + "\u201D";
    if (error || !std::filesystem::exists(status))
        return {.explanation = "Ovelmere could not create its catalog " + named +
                               ". Check that you may write to that folder, then open Ovelmere again."};
    // The entry itself is examined, so a symbolic link also lands here, as a folder does. Renaming
    // moves the link and not its target.
    if (!std::filesystem::is_regular_file(status))
        return {.explanation = "The place of the catalog, " + named + ", holds something that is not a file.",
                .mayBeSetAside = true};
    if (std::optional<CatalogueTrouble> access = accessTrouble(catalogue))
        return *access;
    // Damage is concluded by elimination: the file exists, can be opened for writing and is not
    // locked by others. The log is offered only at this point, after accessTrouble has ruled out a
    // permission problem with it.
    const bool logThere = std::filesystem::exists(std::filesystem::symlink_status(catalogue.string() + ".wal", error));
    return {.explanation = "The catalog file " + named + " could not be read: it may be damaged.",
            .mayBeSetAside = true,
            .logMayBeSetAside = logThere};
}

SetAsideCatalogue setAsideDamagedCatalogue(const std::filesystem::path& catalogue, const std::string& stamp)
{
    const std::filesystem::path folder = catalogue.parent_path();
    const std::string stem = catalogue.stem().string() + " (damaged " + stamp + ")";
    std::filesystem::path target = folder / (stem + catalogue.extension().string());
    // rename replaces an existing file on POSIX systems, so a free name is looked for first. A
    // second file with the same stamp becomes "catalogue (damaged 2026-12-28 19.20.05) 2.db".
    for (int n = 2; std::filesystem::exists(std::filesystem::symlink_status(target)); ++n)
        target = folder / (stem + " " + std::to_string(n) + catalogue.extension().string());
    std::error_code error;
    std::filesystem::rename(catalogue, target, error);
    if (error)
        return {.failure = error.message()};
    const std::filesystem::path log = catalogue.string() + ".wal";
    if (std::filesystem::exists(std::filesystem::symlink_status(log, error))) {
        // The log follows under the new name plus ".wal", so the pair still belongs together. Left
        // behind, it would lie beside the new empty catalogue as if it were that one's log.
        std::filesystem::rename(log, target.string() + ".wal", error);
        if (error) {
            // The catalogue goes back rather than leave a log that belongs to another file.
            std::error_code undo;
            std::filesystem::rename(target, catalogue, undo);
            return {.failure = error.message()};
        }
    }
    return {.movedTo = target};
}

SetAsideCatalogue setAsideCatalogueLog(const std::filesystem::path& catalogue, const std::string& stamp)
{
    const std::filesystem::path log = catalogue.string() + ".wal";
    const std::string stem = catalogue.stem().string() + " (unreadable " + stamp + ")";
    // stem() removes just the last extension, so both parts are put back after the stamp:
    // "catalogue (unreadable 2026-12-28 19.20.05).db.wal".
    const std::string extension = catalogue.extension().string() + ".wal";
    std::filesystem::path target = catalogue.parent_path() / (stem + extension);
    for (int n = 2;; ++n) {
        // The move itself reports a taken name, so no separate check is needed. EEXIST leads to
        // the next number, starting with 2; another error ends the loop and is returned.
        const platform::SysStatus moved = platform::moveNoReplace(log, target);
        if (moved.ok())
            return {.movedTo = target};
        if (moved.error != EEXIST)
            return {.failure = moved.message()};
        target = catalogue.parent_path() / (stem + " " + std::to_string(n) + extension);
    }
}

std::string putBackCatalogueLog(const std::filesystem::path& catalogue, const std::filesystem::path& setAside)
{
    // Refused when the catalogue has made a new log in the meantime, because that one holds newer
    // changes.
    const platform::SysStatus moved = platform::moveNoReplace(setAside, catalogue.string() + ".wal");
    return moved.ok() ? std::string() : moved.message();
}

std::string catalogueLogSetAsideText(const std::filesystem::path& setAside)
{
    return "Ovelmere could not read the latest changes to the catalog, so it opened without them; the file that "
           "holds them is kept as " + quoted(setAside) + ".";
}

std::string catalogueSetAsideStamp()
{
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char text[32];
    // Dots replace the colons of a time, which some file systems refuse in names. The 19
    // characters and the terminator fit in the buffer.
    std::strftime(text, sizeof text, "%Y-%m-%d %H.%M.%S", &local);
    return text;
}

std::string catalogueFailureText(const CatalogueTrouble& trouble, const std::vector<std::string>& backups)
{
    std::string text = "The catalog database could not be opened. No catalog data was removed.\n\n" + trouble.explanation;
    // Without the offer to set the file aside, backups are not mentioned either, since the trouble
    // lies outside the file.
    if (!trouble.mayBeSetAside)
        return text + "\n\nPress OK to close Ovelmere, then try opening it again.";
    text += "\n\nSet Aside and Start Empty keeps the file beside it under a dated name and starts an empty catalog.";
    if (!backups.empty()) {
        text += " You can then bring back one of your backups with File \u25B8 Restore from Backup\u2026: ";
        // Names appear in the order given, so the caller decides which five are seen. Seven
        // backups give five names joined by commas and then " and 2 more".
        const size_t shown = std::min<size_t>(backups.size(), 5);
        for (size_t i = 0; i < shown; ++i)
            text += (i == 0 ? "" : ", ") + backups[i];
        if (backups.size() > shown)
            text += " and " + std::to_string(backups.size() - shown) + " more";
        text += ".";
    }
    return text + "\n\nPress OK to close Ovelmere without changing anything.";
}

}  // namespace ovelmere
