/*
 * Gives tests folders and environment variables of their own and undoes both afterwards.
 * IsolatedUserFolders joins the two: it makes its temporary folders first, then points the user
 * folder variables at them. Its members are destroyed in reverse order, so the environment is
 * restored before the folders it pointed to are removed.
 */
#include "platform/testing/TempDir.h"

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <stdexcept>
#include <system_error>

#include <sys/statvfs.h>

namespace ovelmere::testing {

namespace {

std::filesystem::path systemTemporaryFolder()
{
    const char* base = std::getenv("TMPDIR");
    // An empty TMPDIR counts as unset.
    return base && *base ? base : "/tmp";
}

// Free bytes on the volume of `folder` beyond what the thumbnail builder keeps free there, less a
// margin for the test's own files; negative when short, nothing when the volume cannot be read.
std::optional<double> roomBeyondThumbnailReserve(const std::filesystem::path& folder)
{
    struct statvfs disk {};
    if (::statvfs(folder.c_str(), &disk) != 0)
        return std::nullopt;
    const double total = static_cast<double>(disk.f_blocks) * static_cast<double>(disk.f_frsize);
    // f_bavail counts the blocks open to unprivileged users, which can be fewer than all free
    // ones.
    const double free = static_cast<double>(disk.f_bavail) * static_cast<double>(disk.f_frsize);
    constexpr double kMargin = 2e9;
    // On a 1 TB volume with 160 GB free, 150 GB are reserved and 8 GB remain after the margin.
    return free - std::min(total * 0.15, 200e9) - kMargin;
}

std::filesystem::path cacheBase()
{
    const std::filesystem::path usual = systemTemporaryFolder();
    const std::optional<double> room = roomBeyondThumbnailReserve(usual);
    // A volume that cannot be read is not taken as full, so the usual folder stays.
    if (room && *room < 0) {
        const std::optional<double> shared = roomBeyondThumbnailReserve("/dev/shm");
        if (shared && *shared > 0)
            return "/dev/shm";
    }
    return usual;
}

}  // namespace

TempDir::TempDir()
    : TempDir(systemTemporaryFolder())
{
}

TempDir::TempDir(const std::filesystem::path& base)
{
    // mkdtemp replaces the X's in place, so it needs a writable string, which then holds the real
    // path.
    std::string pattern = (base / "ovelmere-test-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr)
        throw std::runtime_error("Could not make a temporary folder from " + pattern);
    m_path = pattern;
}

TempDir::~TempDir()
{
    std::error_code ignored;
    std::filesystem::remove_all(m_path, ignored);
}

ScopedEnvironment::~ScopedEnvironment()
{
    // Newest first: a variable changed twice has two entries, and the oldest, with the value from
    // before this object, must be put back last.
    for (auto it = m_saved.rbegin(); it != m_saved.rend(); ++it) {
        if (it->second)
            ::setenv(it->first.c_str(), it->second->c_str(), 1);
        else
            ::unsetenv(it->first.c_str());
    }
}

void ScopedEnvironment::remember(const std::string& name)
{
    const char* value = std::getenv(name.c_str());
    // The value is copied because a later setenv may invalidate the pointer from getenv.
    m_saved.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
}

void ScopedEnvironment::set(const std::string& name, const std::string& value)
{
    remember(name);
    ::setenv(name.c_str(), value.c_str(), 1);
}

void ScopedEnvironment::unset(const std::string& name)
{
    remember(name);
    ::unsetenv(name.c_str());
}

IsolatedUserFolders::IsolatedUserFolders()
    : m_cacheRoot(cacheBase())
{
    for (const char* name : {"data", "config", "tmp"})
        std::filesystem::create_directories(m_root.path() / name);
    std::filesystem::create_directories(m_cacheRoot.path() / "cache");
    m_environment.set("XDG_DATA_HOME", (m_root.path() / "data").string());
    m_environment.set("XDG_CACHE_HOME", (m_cacheRoot.path() / "cache").string());
    m_environment.set("XDG_CONFIG_HOME", (m_root.path() / "config").string());
    m_environment.set("TMPDIR", (m_root.path() / "tmp").string());
}

}  // namespace ovelmere::testing
