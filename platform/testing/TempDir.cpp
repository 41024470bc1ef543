#include "platform/testing/TempDir.h"

#include <cstdlib>
#include <stdexcept>
#include <system_error>

namespace ovelmere::testing {

TempDir::TempDir()
{
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/ovelmere-test-XXXXXX";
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
{
    for (const char* name : {"data", "cache", "config", "tmp"})
        std::filesystem::create_directories(m_root.path() / name);
    m_environment.set("XDG_DATA_HOME", (m_root.path() / "data").string());
    m_environment.set("XDG_CACHE_HOME", (m_root.path() / "cache").string());
    m_environment.set("XDG_CONFIG_HOME", (m_root.path() / "config").string());
    m_environment.set("TMPDIR", (m_root.path() / "tmp").string());
}

}  // namespace ovelmere::testing
