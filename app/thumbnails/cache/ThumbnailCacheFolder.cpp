/*
 * Makes the thumbnail folder usable and clears out abandoned staging files. readyThumbnailFolder
 * moves aside whatever stands in the folder's place, makes the folder, tests that it can be
 * written, and returns a ready flag with two texts: the notice says what happened, the cause
 * explains the errno. sweepThumbnailStagingFiles recognises staging files by their names and
 * removes those that are old or whose writer has ended.
 */
#include "app/thumbnails/cache/ThumbnailCacheFolder.h"

#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <mutex>

#include <sys/stat.h>
#include <unistd.h>

#include "app/infrastructure/files/SetAsideFiles.h"
#include "platform/files/FileMoves.h"

namespace ovelmere {

namespace fs = std::filesystem;

namespace {

constexpr int kSetAsideAttempts = 100;

std::string quoted(const fs::path& path) { return "\u201C" + path.string() + "\u201D"; }

// The writer's process id of ".<64 hex>.png.<pid>-<n>.partial"; nothing for any other name.
std::optional<pid_t> stagingWriter(const std::string& name)
{
    constexpr std::string_view suffix = ".partial";
    constexpr size_t hexLength = 64;
    constexpr std::string_view png = ".png.";
    // The fixed parts take 1 + 64 + 5 + 8 = 78 characters, so a name needs at least 79. This also
    // keeps the subtraction for the tail below from wrapping around.
    if (name.size() <= 1 + hexLength + png.size() + suffix.size() || name[0] != '.' || !name.ends_with(suffix))
        return std::nullopt;
    // Either letter case passes. The cast matters because isxdigit is undefined for negative char
    // values.
    for (size_t i = 1; i <= hexLength; ++i)
        if (!std::isxdigit(static_cast<unsigned char>(name[i])))
            return std::nullopt;
    if (name.compare(1 + hexLength, png.size(), png) != 0)
        return std::nullopt;
    // For a name ending in ".png.4321-7.partial", 84 characters long, this takes 84 - 78 = 6
    // characters from position 70: "4321-7".
    const std::string tail = name.substr(1 + hexLength + png.size(), name.size() - suffix.size() - 1 - hexLength - png.size());
    const size_t dash = tail.find('-');
    // Both sides of the dash must be present. At most nine digits may precede it, so the number
    // stays within 999,999,999 and fits a 32-bit pid_t.
    if (dash == std::string::npos || dash == 0 || dash + 1 == tail.size() || dash > 9)
        return std::nullopt;
    // Only the first dash is exempt, so "12-3-4" is refused.
    for (size_t i = 0; i < tail.size(); ++i)
        if (i != dash && !std::isdigit(static_cast<unsigned char>(tail[i])))
            return std::nullopt;
    return static_cast<pid_t>(std::stol(tail.substr(0, dash)));
}

// Signal 0 delivers nothing and only tests for the process. A refusal with EPERM means it exists
// under another user, so ESRCH alone counts as gone. Zero and negative ids are settled first
// because kill reads them as process groups. A reused id looks alive, which leaves such a file to
// the age limit.
bool processIsGone(pid_t pid) { return pid <= 0 || (::kill(pid, 0) != 0 && errno == ESRCH); }

// Makes the folder and its parents; the errno of the step that failed, 0 when a folder stands.
int makeFolder(const fs::path& folder)
{
    std::error_code error;
    fs::create_directories(folder, error);
    // A second error code keeps this check from overwriting the reason creation failed. Whether a
    // folder stands decides the result, even if creation reported an error.
    std::error_code checked;
    if (fs::is_directory(folder, checked))
        return 0;
    return error ? error.value() : ENOTDIR;
}

}  // namespace

std::string thumbnailFolderCause(const fs::path& folder, int error)
{
    const std::string named = "the thumbnail folder " + quoted(folder);
    switch (error) {
    case EROFS:
        return "Thumbnails cannot be saved because " + named +
               " is on a disk that is read-only; Try Again cannot help until that disk can be written.";
    case EACCES:
    case EPERM:
        return "Thumbnails cannot be saved because Ovelmere is not allowed to write in " + named +
               "; Try Again cannot help until its permissions let Ovelmere write there.";
    case ENOSPC:
    case EDQUOT:
        return "Thumbnails cannot be saved because the disk of " + named +
               " is full; Try Again cannot help until some space is freed there.";
    // ENOTDIR also covers a file in the place of a parent folder. EEXIST is what
    // readyThumbnailFolder passes when it ran out of names for moving the file aside.
    case ENOTDIR:
    case EEXIST:
        return "Thumbnails cannot be saved because a file stands where " + named +
               " or one of the folders around it should be; Try Again cannot help until that file is moved.";
    default:
        return "Thumbnails cannot be saved because " + named + " could not be made or written (" +
               std::strerror(error) + "); Try Again cannot help until it can be.";
    }
}

ThumbnailFolderCheck readyThumbnailFolder(const fs::path& folder, std::chrono::system_clock::time_point now)
{
    // One mutex for the whole process. Without it, two threads could both see the file, and the
    // slower one would then move aside the folder the faster one had just made.
    static std::mutex turns;
    const std::lock_guard turn(turns);
    ThumbnailFolderCheck check;
    struct stat facts {};
    // lstat looks at the entry itself, so a symbolic link, even one to a folder, is moved aside
    // too. A missing path fails here and goes straight to being made.
    if (::lstat(folder.c_str(), &facts) == 0 && !S_ISDIR(facts.st_mode)) {
        // This text, with moveError still 0, stands only if every attempt found its name taken.
        std::string failure = "every name beside it was taken";
        int moveError = 0;
        for (int attempt = 0; attempt < kSetAsideAttempts && !check.movedAsideTo; ++attempt) {
            const fs::path aside = folder.parent_path() / setAsideName(folder.filename().string(), now, attempt);
            // The move never overwrites, so EEXIST just means trying the next name. Any other
            // error ends the attempts.
            const platform::SysStatus moved = platform::moveNoReplace(folder, aside);
            if (moved.ok())
                check.movedAsideTo = aside;
            else if (moved.error != EEXIST) {
                moveError = moved.error;
                failure = std::strerror(moved.error);
                break;
            }
        }
        // Nothing can be made while the file still holds the path, so the check ends here with
        // ready left as it was.
        if (!check.movedAsideTo) {
            check.notice = "Thumbnails cannot be saved: " + quoted(folder) +
                " is a file, not a folder, and it could not be moved aside (" + failure + ").";
            check.cause = thumbnailFolderCause(folder, moveError == 0 ? EEXIST : moveError);
            return check;
        }
    }
    int error = makeFolder(folder);
    // A folder on a read-only disk, or one this process may not write in, stands but takes nothing.
    const bool made = error == 0;
    // Making entries in a folder needs both write and search permission. The result of making it
    // was saved in made beforehand, because error is now reused for the access failure and the
    // notices tell the two apart.
    if (made && ::access(folder.c_str(), W_OK | X_OK) != 0)
        error = errno;
    check.ready = error == 0;
    if (!check.ready)
        check.cause = thumbnailFolderCause(folder, error);
    // A moved file is reported even on success; otherwise a ready folder leaves the notice unset.
    // If the file was moved and the folder made but not writable, ready is false, the cause
    // explains the access error, and the notice ends with "cannot be written".
    if (check.movedAsideTo)
        check.notice = "The thumbnail folder " + quoted(folder) + " had been replaced by a file. The file was moved to " +
            quoted(*check.movedAsideTo) +
            (check.ready ? " and a new thumbnail folder was made."
             : made      ? ", but the new thumbnail folder cannot be written."
                         : ", but a new thumbnail folder could not be made.");
    else if (!made)
        check.notice = "Thumbnails cannot be saved: the thumbnail folder " + quoted(folder) + " could not be made.";
    else if (!check.ready)
        check.notice = "Thumbnails cannot be saved: the thumbnail folder " + quoted(folder) + " cannot be written (" +
            std::strerror(error) + ").";
    return check;
}

size_t sweepThumbnailStagingFiles(const fs::path& folder, pid_t self, std::chrono::system_clock::time_point now)
{
    std::error_code error;
    fs::directory_iterator it(folder, error);
    // A folder that is missing or cannot be read counts as nothing removed.
    if (error)
        return 0;
    const auto nowSeconds = std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch()).count();
    size_t removed = 0;
    for (; it != fs::directory_iterator(); it.increment(error)) {
        if (error)
            break;
        const fs::path entry = it->path();
        const std::optional<pid_t> writer = stagingWriter(entry.filename().string());
        // This process's own files stay however old they are, since it may still be writing them.
        if (!writer || *writer == self)
            continue;
        struct stat facts {};
        if (::lstat(entry.c_str(), &facts) != 0 || !S_ISREG(facts.st_mode))
            continue;
        // Age alone is enough to remove a file, and so is a writer that has gone. A modification
        // time in the future gives a negative age, so such a file goes only once its writer has.
        const bool old = nowSeconds - facts.st_mtime >= std::chrono::seconds(kStagingFileLifetime).count();
        if (!old && !processIsGone(*writer))
            continue;
        // Only successful removals count, so a file that something else deleted first is left out.
        if (::unlink(entry.c_str()) == 0)
            ++removed;
    }
    return removed;
}

}  // namespace ovelmere
