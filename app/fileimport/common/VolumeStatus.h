#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>

#include "app/folders/locations/SourceVolumeLocality.h"

class QThreadPool;

namespace ovelmere {

namespace platform {
class Preferences;
}

// Whether a path lies on a volume that is not stored locally (a network share or a FUSE
// mount), so that callers can skip work that only makes sense on local disks. Answers live at
// three levels: the caller's memo for one batch, this run's memo, and the preference
// "volumeTypeMemoryByRoot" across launches. A remembered answer is served at once and measured
// again in the background once per run. Any thread.
class VolumeStatus : public SourceVolumeLocality {
public:
    static constexpr const char* kMemoryKey = "volumeTypeMemoryByRoot";
    // Background re-measurements that may run at once in a pool of this object's own.
    static constexpr int kConcurrentReobservations = 8;
    // The file-system type of the mount holding `root`; nothing when it cannot be told.
    using TypeOf = std::function<std::optional<std::string>(const std::string& root)>;

    // `background`: where re-measurements run; none: a pool of this object's own.
    explicit VolumeStatus(platform::Preferences& preferences, TypeOf typeOf = mountType,
                          QThreadPool* background = nullptr);
    ~VolumeStatus() override;
    VolumeStatus(const VolumeStatus&) = delete;
    VolumeStatus& operator=(const VolumeStatus&) = delete;

    // The one instance over `preferences` that the views and the sources sidebar share, so that
    // this run's answers and background re-measurements are the program's, not each view's.
    static std::shared_ptr<VolumeStatus> sharedFor(platform::Preferences& preferences);

    // The volume folder of a path under a removable mount root, else "/".
    static std::string volumeRoot(const std::string& path);
    static std::optional<std::string> mountType(const std::string& root);
    static bool isNonLocalType(const std::string& fsType);

    bool isNonLocalVolume(const std::string& path, std::map<std::string, bool>& memo);
    bool isNonLocal(const std::string& root) override;
    std::optional<bool> rememberedType(const std::string& root) const;
    // Measures now on the calling thread and records the answer; a root that cannot be
    // measured answers false and records nothing.
    bool measure(const std::string& root);
    void requestReobservation(const std::string& root);
    void remember(bool nonLocal, const std::string& root);
    // Drops this run's answer for `root` and its re-measurement request: the source monitor
    // calls it when a volume is mounted or unmounted there, so that another volume at the
    // same place is measured again.
    void forget(const std::string& root) override;
    // Waits for the background re-measurements; for tests and shutdown.
    void waitForBackground();

private:
    platform::Preferences& m_preferences;
    TypeOf m_typeOf;
    QThreadPool* m_background;
    bool m_ownsBackground = false;
    std::mutex m_memoLock;
    std::map<std::string, bool> m_observed;
    std::set<std::string> m_reobserveRequested;
    // Serialises every read-modify-write of the remembered types across all instances: the
    // views and the sources sidebar each own one over the same preferences.
    static std::mutex& memoryLock();
};

}  // namespace ovelmere
