#include "app/thumbnails/cache/ThumbnailCacheFolder.h"

#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <mutex>

#include <sys/stat.h>

#include "app/infrastructure/files/SetAsideFiles.h"
#include "platform/files/AppFolders.h"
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
    if (name.size() <= 1 + hexLength + png.size() + suffix.size() || name[0] != '.' || !name.ends_with(suffix))
        return std::nullopt;
    for (size_t i = 1; i <= hexLength; ++i)
        if (!std::isxdigit(static_cast<unsigned char>(name[i])))
            return std::nullopt;
    if (name.compare(1 + hexLength, png.size(), png) != 0)
        return std::nullopt;
    const std::string tail = name.substr(1 + hexLength + png.size(), name.size() - suffix.size() - 1 - hexLength - png.size());
    const size_t dash = tail.find('-');
    if (dash == std::string::npos || dash == 0 || dash + 1 == tail.size() || dash > 9)
        return std::nullopt;
    for (size_t i = 0; i < tail.size(); ++i)
        if (i != dash && !std::isdigit(static_cast<unsigned char>(tail[i])))
            return std::nullopt;
    return static_cast<pid_t>(std::stol(tail.substr(0, dash)));
}

bool processIsGone(pid_t pid) { return pid <= 0 || (::kill(pid, 0) != 0 && errno == ESRCH); }

}  // namespace

ThumbnailFolderCheck readyThumbnailFolder(const fs::path& folder, std::chrono::system_clock::time_point now)
{
    static std::mutex turns;
    const std::lock_guard turn(turns);
    ThumbnailFolderCheck check;
    struct stat facts {};
    if (::lstat(folder.c_str(), &facts) == 0 && !S_ISDIR(facts.st_mode)) {
        std::string failure = "every name beside it was taken";
        for (int attempt = 0; attempt < kSetAsideAttempts && !check.movedAsideTo; ++attempt) {
            const fs::path aside = folder.parent_path() / setAsideName(folder.filename().string(), now, attempt);
            const platform::SysStatus moved = platform::moveNoReplace(folder, aside);
            if (moved.ok())
                check.movedAsideTo = aside;
            else if (moved.error != EEXIST) {
                failure = std::strerror(moved.error);
                break;
            }
        }
        if (!check.movedAsideTo) {
            check.notice = "Thumbnails cannot be saved: " + quoted(folder) +
                " is a file, not a folder, and it could not be moved aside (" + failure + ").";
            return check;
        }
    }
    check.ready = platform::ensureFolder(folder);
    if (check.movedAsideTo)
        check.notice = "The thumbnail folder " + quoted(folder) + " had been replaced by a file. The file was moved to " +
            quoted(*check.movedAsideTo) + (check.ready ? " and a new thumbnail folder was made." : ", but a new thumbnail folder could not be made.");
    else if (!check.ready)
        check.notice = "Thumbnails cannot be saved: the thumbnail folder " + quoted(folder) + " could not be made.";
    return check;
}

size_t sweepThumbnailStagingFiles(const fs::path& folder, pid_t self, std::chrono::system_clock::time_point now)
{
    std::error_code error;
    fs::directory_iterator it(folder, error);
    if (error)
        return 0;
    const auto nowSeconds = std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch()).count();
    size_t removed = 0;
    for (; it != fs::directory_iterator(); it.increment(error)) {
        if (error)
            break;
        const fs::path entry = it->path();
        const std::optional<pid_t> writer = stagingWriter(entry.filename().string());
        if (!writer || *writer == self)
            continue;
        struct stat facts {};
        if (::lstat(entry.c_str(), &facts) != 0 || !S_ISREG(facts.st_mode))
            continue;
        const bool old = nowSeconds - facts.st_mtime >= std::chrono::seconds(kStagingFileLifetime).count();
        if (!old && !processIsGone(*writer))
            continue;
        if (::unlink(entry.c_str()) == 0)
            ++removed;
    }
    return removed;
}

}  // namespace ovelmere
