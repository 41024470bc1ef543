#pragma once

#include <chrono>
#include <cstdint>
#include <map>

#include <QUuid>

#include "platform/threading/BootClock.h"

namespace ovelmere {

// The prepared scopes through which an importer that makes its own thumbnails holds a build
// open: each lives at most 300 s from its opening and reports how far it came. Main thread.
class ThumbnailPreparedScopes {
public:
    // Counts the time the machine sleeps: a wait limit ends on time across a suspend.
    using Clock = platform::BootClock;
    static constexpr auto kLifetime = std::chrono::seconds(300);

    QUuid open(int64_t total, Clock::time_point now);
    bool contains(const QUuid& id) const { return m_scopes.contains(id); }
    // The deadline of a known scope is reached (now at or after it).
    bool expired(const QUuid& id, Clock::time_point now) const;
    bool anyExpired(Clock::time_point now) const;
    // False for an unknown scope, which changes nothing.
    bool noteProgress(const QUuid& id, int64_t completed);
    void remove(const QUuid& id) { m_scopes.erase(id); }
    void clear() { m_scopes.clear(); }
    bool empty() const { return m_scopes.empty(); }
    int64_t completedSum() const;
    int64_t totalSum() const;

private:
    struct Scope {
        Clock::time_point deadline;
        int64_t completed = 0;
        int64_t total = 0;
    };
    std::map<QUuid, Scope> m_scopes;
};

}  // namespace ovelmere
