#include "app/ovelmerecore/ContinuationHandleMap.h"

#include <cstdio>
#include <limits>

#include "app/ovelmerecore/CoreConversionError.h"
#include "app/ovelmerecore/CoreFatal.h"
#include "platform/log/Logger.h"

namespace ovelmere::coreapi {

uint64_t ContinuationHandleMap::insert(std::shared_ptr<ParkedContinuation> continuation)
{
    std::lock_guard lock(m_lock);
    const uint64_t handle = m_currentHandle;
    if (handle >= std::numeric_limits<uint64_t>::max() - 1)
        coreFatalError("The continuation handles are used up", kCoreApiSourceName, __LINE__);
    m_currentHandle += 2;
    m_map.emplace(handle, std::move(continuation));
    return handle;
}

std::shared_ptr<ParkedContinuation> ContinuationHandleMap::remove(uint64_t handle)
{
    std::shared_ptr<ParkedContinuation> continuation;
    {
        std::lock_guard lock(m_lock);
        const auto found = m_map.find(handle);
        if (found != m_map.end()) {
            continuation = std::move(found->second);
            m_map.erase(found);
        }
    }
    if (!continuation)
        throw CoreConversionError(CoreConversionError::Kind::unexpectedStaleHandle);
    return continuation;
}

size_t ContinuationHandleMap::size() const
{
    std::lock_guard lock(m_lock);
    return m_map.size();
}

ContinuationHandleMap& continuationHandleMap()
{
    // Never destroyed: the core's threads outlive main() and may call back while the process ends.
    static ContinuationHandleMap* const map = new ContinuationHandleMap();
    return *map;
}

}  // namespace ovelmere::coreapi

extern "C" void coreContinuationCallback(uint64_t callbackData, CoreFuturePoll poll)
{
    using namespace ovelmere::coreapi;
    std::shared_ptr<ParkedContinuation> continuation;
    try {
        continuation = continuationHandleMap().remove(callbackData);
    } catch (const CoreConversionError&) {
        ovelmere::platform::Logger(std::string(ovelmere::platform::kAppLogSubsystem), "Console")
            .error("The core's continuation callback was given an invalid handle: " + std::to_string(callbackData));
        return;
    }
    continuation->resume(poll);
}
