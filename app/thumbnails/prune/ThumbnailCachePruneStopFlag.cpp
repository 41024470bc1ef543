/*
 * Both methods take the same mutex, so a request made on one thread is seen by every later check
 * on another.
 */
#include "app/thumbnails/prune/ThumbnailCachePruneStopFlag.h"

namespace ovelmere {

void ThumbnailCachePruneStopFlag::requestStop()
{
    std::lock_guard lock(m_mutex);
    m_requested = true;
}

bool ThumbnailCachePruneStopFlag::isStopRequested() const
{
    std::lock_guard lock(m_mutex);
    return m_requested;
}

}  // namespace ovelmere
