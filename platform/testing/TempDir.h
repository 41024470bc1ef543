#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace ovelmere::testing {

// A fresh folder under the system's temporary folder (or under `base`), removed with everything
// in it when the object dies.
class TempDir {
public:
    TempDir();
    explicit TempDir(const std::filesystem::path& base);
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return m_path; }
    std::filesystem::path operator/(const std::filesystem::path& relative) const { return m_path / relative; }

private:
    std::filesystem::path m_path;
};

// Sets environment variables for its lifetime and restores the earlier values after.
class ScopedEnvironment {
public:
    ScopedEnvironment() = default;
    ~ScopedEnvironment();
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

    void set(const std::string& name, const std::string& value);
    void unset(const std::string& name);

private:
    void remember(const std::string& name);
    std::vector<std::pair<std::string, std::optional<std::string>>> m_saved;
};

// Points XDG_DATA_HOME, XDG_CONFIG_HOME and TMPDIR at folders inside one temporary folder for
// the lifetime of the object, and XDG_CACHE_HOME at one on a volume with room for thumbnails:
// the builder leaves 15 % of a volume free (at most 200 GB), so on a machine whose temporary
// volume is fuller than that the cache goes to shared memory when it has the room.
class IsolatedUserFolders {
public:
    IsolatedUserFolders();

    const std::filesystem::path& root() const { return m_root.path(); }
    const std::filesystem::path& cacheRoot() const { return m_cacheRoot.path(); }

private:
    TempDir m_root;
    TempDir m_cacheRoot;
    ScopedEnvironment m_environment;
};

}  // namespace ovelmere::testing
