#pragma once

#include <set>
#include <string>

namespace ovelmere {

class FolderAccessStores;

// The grants active in this process and the coverage rule other areas read them with.
// Main thread; the coverage functions are pure and safe on any thread.
class GrantRegistry {
public:
    // A root "/" covers every absolute path; another root covers itself and what lies below it.
    // The path loses one trailing "/"; roots are used as given.
    static bool isCovered(const std::string& path, const std::set<std::string>& roots);
    static std::set<std::string> pathsCoveredBy(const std::set<std::string>& paths, const std::string& root);
    static std::set<std::string> pathsNotCoveredBy(const std::set<std::string>& paths, const std::string& root);
    static std::string displayName(const std::string& path);

    void registerActiveGrant(const std::string& path, bool isDirectory, bool isPersisted);
    // Adopts a folder the user has just chosen: stores its grant, then starts access. True only
    // when access started and the grant was stored.
    bool relocate(const std::string& path, FolderAccessStores& stores);
    // Removes the stored grant (with and without a trailing "/"); access already active stays.
    void removeStoredGrant(const std::string& path, FolderAccessStores& stores);
    // Forgets the grants under an unmounted volume's root; returns the paths taken out.
    std::set<std::string> releaseUnder(const std::string& root);

    const std::set<std::string>& activeGrantPaths() const { return m_activeGrantPaths; }
    const std::set<std::string>& activeFolderGrants() const { return m_activeFolderGrants; }
    const std::set<std::string>& persistedFolderGrants() const { return m_persistedFolderGrants; }

private:
    std::set<std::string> m_activeGrantPaths;
    std::set<std::string> m_activeFolderGrants;
    std::set<std::string> m_persistedFolderGrants;
};

}  // namespace ovelmere
