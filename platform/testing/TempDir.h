#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace ovelmere::testing {

// A fresh folder under the system's temporary folder, removed with everything in it
// when the object dies.
class TempDir {
public:
    TempDir();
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

// Points XDG_DATA_HOME, XDG_CACHE_HOME, XDG_CONFIG_HOME and TMPDIR at folders inside
// one temporary folder for the lifetime of the object.
class IsolatedUserFolders {
public:
    IsolatedUserFolders();

    const std::filesystem::path& root() const { return m_root.path(); }

private:
    TempDir m_root;
    ScopedEnvironment m_environment;
};

}  // namespace ovelmere::testing
