#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace ovelmere {

// One request to bring a placeholder's bytes onto the disk. Shared by the waiting engine call, the
// request's background thread and, while parked, the registry.
struct CloudMaterializeTrigger {
    bool isSettled = false;                 // guarded by the registry's lock
    std::optional<std::string> settledError;  // guarded by the registry's lock
    std::chrono::system_clock::time_point evidenceAt;  // by when the download should have finished
};

// The book of download requests. A request that outlives its caller's wait is parked here; while any is
// parked the engine starts no new one. A request, once started, is never cancelled. Any thread.
class CloudMaterializeTriggerRegistry {
public:
    // Reads the file so that a provider fetches it; answers the error text, nothing on success. Runs on
    // a background thread of its own and may block for as long as the provider takes.
    using CoordinatedRead = std::function<std::optional<std::string>(const std::filesystem::path&)>;

    // A plain read of the file's first byte: the only way a provider here learns that bytes are wanted.
    static std::optional<std::string> readFirstByte(const std::filesystem::path& path);

    explicit CloudMaterializeTriggerRegistry(CoordinatedRead read = &readFirstByte);

    std::shared_ptr<CloudMaterializeTrigger> startTrigger(const std::filesystem::path& path, double allowanceSeconds);
    void settle(const std::shared_ptr<CloudMaterializeTrigger>& trigger, std::optional<std::string> error);
    bool hasParkedTriggers() const;
    void parkIfUnsettled(const std::shared_ptr<CloudMaterializeTrigger>& trigger);
    bool isSettled(const CloudMaterializeTrigger& trigger) const;
    std::optional<std::string> settledError(const CloudMaterializeTrigger& trigger) const;
    // True when a parked request has outlived its own allowance.
    bool hasLapsedEntry() const;
    int64_t inFlight() const;

private:
    struct State;
    std::shared_ptr<State> m_state;
};

}  // namespace ovelmere
