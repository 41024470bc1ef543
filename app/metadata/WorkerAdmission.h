#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <sys/types.h>
#include <vector>

#include "app/metadata/MetadataReadOutcome.h"
#include "app/metadata/MetadataReaderSettings.h"

namespace ovelmere {

// The reader slots: at most `limit` reads hold one at once, and none is admitted while
// a worker that would not end (a survivor) is still around. Any thread may call.
class WorkerAdmission {
public:
    explicit WorkerAdmission(const MetadataReaderSettings& settings);

    // Takes a slot (nothing answered) or answers why not; blocks up to the slot wait.
    // A taken slot must be given back with release() on every path.
    std::optional<MetadataReadFailure> admit();
    void release();
    // Another subsystem may change the slot count at any time (the whole-machine ingest
    // sets 16...48 and later 16 again).
    void setLimit(int limit);
    // A worker that did not exit after being killed: reads are refused until a reaper
    // thread has collected it.
    void addSurvivor(pid_t pid);

    int active() const;
    int limit() const;
    std::vector<pid_t> survivors() const;

private:
    struct State {
        mutable std::mutex lock;
        std::condition_variable condition;
        int active = 0;
        std::set<pid_t> survivors;
        int limit = 16;
        bool loggedSurvivorStop = false;
        bool loggedWaitStop = false;
    };
    static void reapSurvivor(std::shared_ptr<State> state, pid_t pid);
    MetadataReadFailure survivorFailure(std::unique_lock<std::mutex>& lock);

    const MetadataReaderSettings& m_settings;
    std::shared_ptr<State> m_state;  // shared with reaper threads, which may outlive this object
};

}  // namespace ovelmere
