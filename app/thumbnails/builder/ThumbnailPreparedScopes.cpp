/*
 * Keeps the open scopes by id, with a fixed deadline and progress counts for each. The caller
 * supplies the time and removes scopes itself; expiry is reported here but erases nothing.
 */
#include "app/thumbnails/builder/ThumbnailPreparedScopes.h"

namespace ovelmere {

QUuid ThumbnailPreparedScopes::open(int64_t total, Clock::time_point now)
{
    const QUuid id = QUuid::createUuid();
    // The deadline is set once; noteProgress does not extend it.
    m_scopes[id] = Scope{.deadline = now + kLifetime, .completed = 0, .total = total};
    return id;
}

bool ThumbnailPreparedScopes::expired(const QUuid& id, Clock::time_point now) const
{
    const auto found = m_scopes.find(id);
    // An unknown id counts as not expired, so contains() has to tell it from a live scope.
    return found != m_scopes.end() && now >= found->second.deadline;
}

bool ThumbnailPreparedScopes::anyExpired(Clock::time_point now) const
{
    for (const auto& [id, scope] : m_scopes)
        if (now >= scope.deadline)
            return true;
    return false;
}

bool ThumbnailPreparedScopes::noteProgress(const QUuid& id, int64_t completed)
{
    const auto found = m_scopes.find(id);
    if (found == m_scopes.end())
        return false;
    // Replaces the count: reports of 3 and then 5 leave 5, not 8.
    found->second.completed = completed;
    return true;
}

int64_t ThumbnailPreparedScopes::completedSum() const
{
    int64_t sum = 0;
    for (const auto& [id, scope] : m_scopes)
        sum += scope.completed;
    return sum;
}

int64_t ThumbnailPreparedScopes::totalSum() const
{
    int64_t sum = 0;
    for (const auto& [id, scope] : m_scopes)
        sum += scope.total;
    return sum;
}

}  // namespace ovelmere
