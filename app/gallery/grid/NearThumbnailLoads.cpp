/*
 * Keeps at most one load per path, and tells a request to abandon before letting go of it,
 * whichever method drops it.
 */
#include "app/gallery/grid/NearThumbnailLoads.h"

#include "app/thumbnails/lanes/ThumbnailDisplayRequest.h"

namespace ovelmere {

void NearThumbnailLoads::replace(const std::string& filePath, std::shared_ptr<ThumbnailDisplayRequest> request)
{
    // For a new path operator[] makes a null entry, hence the test below. The stored request must
    // not be null, since the other methods call through it untested.
    std::shared_ptr<ThumbnailDisplayRequest>& held = m_requests[filePath];
    if (held)
        held->abandon();
    held = std::move(request);
}

void NearThumbnailLoads::abandon(const std::string& filePath)
{
    const auto found = m_requests.find(filePath);
    if (found == m_requests.end())
        return;
    found->second->abandon();
    m_requests.erase(found);
}

void NearThumbnailLoads::abandonAll()
{
    for (const auto& [path, request] : m_requests)
        request->abandon();
    m_requests.clear();
}

void NearThumbnailLoads::keepOnly(const std::unordered_set<std::string>& near)
{
    std::erase_if(m_requests, [&near](const auto& entry) {
        if (near.contains(entry.first))
            return false;
        entry.second->abandon();
        return true;
    });
}

}  // namespace ovelmere
