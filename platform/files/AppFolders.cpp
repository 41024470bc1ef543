/*
 * Derives the per-user folders from the environment anew on each call, so a changed variable
 * counts from the next call on. Asking for a path creates nothing; ensureFolder is the separate
 * step that does.
 */
#include "platform/files/AppFolders.h"

#include <cstdlib>
#include <system_error>

#include <pwd.h>
#include <unistd.h>

namespace ovelmere::platform {

namespace {

std::filesystem::path homeFolder()
{
    // An empty HOME counts as unset; the password database is asked next, and the root folder is
    // the last resort.
    if (const char* home = std::getenv("HOME"); home && *home)
        return home;
    if (const passwd* entry = ::getpwuid(::getuid()); entry && entry->pw_dir)
        return entry->pw_dir;
    return "/";
}

// An XDG variable counts only when set to an absolute path; otherwise its default applies.
std::filesystem::path xdgFolder(const char* variable, const char* defaultBelowHome)
{
    if (const char* value = std::getenv(variable); value && *value == '/')
        return value;
    return homeFolder() / defaultBelowHome;
}

}  // namespace

std::filesystem::path applicationDataFolder()
{
    return xdgFolder("XDG_DATA_HOME", ".local/share") / "Ovelmere";
}

std::filesystem::path cachesFolder()
{
    return xdgFolder("XDG_CACHE_HOME", ".cache") / "com.quenmoor.Ovelmere";
}

std::filesystem::path configurationFolder()
{
    return xdgFolder("XDG_CONFIG_HOME", ".config") / "Ovelmere";
}

std::filesystem::path temporaryFolder()
{
    if (const char* value = std::getenv("TMPDIR"); value && *value == '/')
        return value;
    return "/tmp";
}

bool ensureFolder(const std::filesystem::path& folder)
{
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    // The final check decides, since create_directories also returns false for a folder that
    // already exists. A plain file at the path gives false.
    return std::filesystem::is_directory(folder, error);
}

}  // namespace ovelmere::platform
