/*
 * Tells whether a volume is non-local while keeping callers from waiting on slow mounts where it
 * can. isNonLocal looks in this run's answers, then in the preferences, and measures on the
 * calling thread only when both have nothing. A remembered answer is returned at once while
 * measure runs in the pool and replaces it in both places. m_memoLock guards the two members that
 * hold this run's state, and memoryLock guards the stored table; measure takes them one after the
 * other, not nested.
 */
#include "app/fileimport/common/VolumeStatus.h"

#include <QThreadPool>
#include <nlohmann/json.hpp>

#include "platform/prefs/Preferences.h"
#include "platform/volumes/MountTable.h"

namespace ovelmere {

VolumeStatus::VolumeStatus(platform::Preferences& preferences, TypeOf typeOf, QThreadPool* background)
    : m_preferences(preferences), m_typeOf(std::move(typeOf)), m_background(background)
{
    if (!m_background) {
        // Re-checks run side by side, so a volume slow to answer holds up no other.
        m_background = new QThreadPool();
        m_background->setMaxThreadCount(kConcurrentReobservations);
        m_ownsBackground = true;
    }
}

VolumeStatus::~VolumeStatus()
{
    // Queued measurements use this object through a bare pointer, so its own pool is drained while
    // the members still exist.
    if (m_ownsBackground) {
        m_background->waitForDone();
        delete m_background;
    }
}

std::shared_ptr<VolumeStatus> VolumeStatus::sharedFor(platform::Preferences& preferences)
{
    // The lock and the map are never freed, so they stay usable during static destruction. The map
    // holds weak pointers: an instance ends with its last holder, and the next call makes a new
    // one.
    static auto* lock = new std::mutex;
    static auto* instances = new std::map<const platform::Preferences*, std::weak_ptr<VolumeStatus>>;
    const std::lock_guard guard(*lock);
    std::weak_ptr<VolumeStatus>& slot = (*instances)[&preferences];
    if (std::shared_ptr<VolumeStatus> existing = slot.lock())
        return existing;
    auto made = std::make_shared<VolumeStatus>(preferences);
    slot = made;
    return made;
}

std::string VolumeStatus::volumeRoot(const std::string& path)
{
    return platform::volumeRootForPath(path).value_or("/");
}

std::optional<std::string> VolumeStatus::mountType(const std::string& root)
{
    if (root.empty() || root.front() != '/')
        return std::nullopt;
    const std::vector<platform::MountEntry> mounts = platform::currentMounts();
    // A root that is only a folder on the disk above it, not a mount of its own, holds no
    // volume: an unmounted card's empty folder must not answer for the card.
    const std::optional<platform::MountEntry> mount = platform::mountContaining(mounts, root);
    // With no card in, /mnt/Card is contained by the mount "/", which differs from the root asked
    // for, so no type is given.
    if (!mount || (root != "/" && mount->mountPoint != root))
        return std::nullopt;
    return mount->fsType;
}

bool VolumeStatus::isNonLocalType(const std::string& fsType)
{
    // "fuseblk" is a local disk driven through FUSE (NTFS, exFAT); other FUSE mounts reach
    // their files elsewhere.
    return platform::isNetworkFileSystem(fsType) || fsType == "fuse" || fsType.starts_with("fuse.");
}

bool VolumeStatus::isNonLocalVolume(const std::string& path, std::map<std::string, bool>& memo)
{
    // The memo is keyed by volume and not by path, so a batch of files on one card asks isNonLocal
    // once.
    const std::string root = volumeRoot(path);
    if (const auto found = memo.find(root); found != memo.end())
        return found->second;
    const bool answer = isNonLocal(root);
    memo[root] = answer;
    return answer;
}

bool VolumeStatus::isNonLocal(const std::string& root)
{
    {
        // The lock ends with this block because measure and requestReobservation take the same
        // mutex, which is not recursive.
        const std::lock_guard lock(m_memoLock);
        if (const auto found = m_observed.find(root); found != m_observed.end())
            return found->second;
    }
    const std::optional<bool> remembered = rememberedType(root);
    if (!remembered)
        return measure(root);
    requestReobservation(root);
    return *remembered;
}

std::optional<bool> VolumeStatus::rememberedType(const std::string& root) const
{
    const std::optional<nlohmann::json> stored = m_preferences.value(kMemoryKey);
    if (!stored || !stored->is_object())
        return std::nullopt;
    // One value that is not a boolean voids the whole table, the same rule remember applies before
    // it writes.
    for (const auto& [key, value] : stored->items())
        if (!value.is_boolean())
            return std::nullopt;
    const auto found = stored->find(root);
    return found == stored->end() ? std::nullopt : std::optional<bool>(found->get<bool>());
}

bool VolumeStatus::measure(const std::string& root)
{
    // No lock is held here, since asking a dead share may block for long and would stop answers
    // for other volumes.
    const std::optional<std::string> type = m_typeOf(root);
    if (!type)
        return false;
    const bool answer = isNonLocalType(*type);
    {
        const std::lock_guard lock(m_memoLock);
        m_observed[root] = answer;
    }
    if (root != "/") {
        // remember takes no lock itself, so this one spans its read and its write; otherwise two
        // instances could overwrite each other's entries.
        const std::lock_guard lock(memoryLock());
        remember(answer, root);
    }
    return answer;
}

void VolumeStatus::requestReobservation(const std::string& root)
{
    {
        const std::lock_guard lock(m_memoLock);
        // The root stays in the set after the measurement, which limits it to one per run until
        // forget is called. If that measurement finds no type, the remembered answer goes on being
        // served.
        if (!m_reobserveRequested.insert(root).second)
            return;
    }
    m_background->start([this, root] { measure(root); });
}

void VolumeStatus::remember(bool nonLocal, const std::string& root)
{
    std::optional<nlohmann::json> stored = m_preferences.value(kMemoryKey);
    nlohmann::json table = nlohmann::json::object();
    if (stored && stored->is_object()) {
        bool allBooleans = true;
        for (const auto& [key, value] : stored->items())
            allBooleans = allBooleans && value.is_boolean();
        if (allBooleans)
            table = *stored;
    }
    // An unchanged answer is not written again. Reading a bool is valid because the table holds
    // nothing else by now.
    if (const auto found = table.find(root); found != table.end() && found->get<bool>() == nonLocal)
        return;
    table[root] = nonLocal;
    m_preferences.set(kMemoryKey, table);
}

std::mutex& VolumeStatus::memoryLock()
{
    static std::mutex lock;
    return lock;
}

void VolumeStatus::forget(const std::string& root)
{
    // The stored answer stays, so the next isNonLocal serves it once more and requests a new
    // measurement.
    const std::lock_guard lock(m_memoLock);
    m_observed.erase(root);
    m_reobserveRequested.erase(root);
}

void VolumeStatus::waitForBackground()
{
    m_background->waitForDone();
}

}  // namespace ovelmere
