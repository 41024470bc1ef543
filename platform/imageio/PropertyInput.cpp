/*
 * Copies byte ranges from a descriptor or from memory, clipping each request to the known size and
 * returning the count delivered. The descriptor reader also latches failures in a flag, under a
 * lock because reads may overlap on several threads.
 */
#include "platform/imageio/PropertyInput.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <unistd.h>

namespace ovelmere::platform {
namespace {

constexpr size_t kLargestRead = 1 << 20;

}  // namespace

size_t DescriptorPropertyInput::readAt(int64_t position, uint8_t* buffer, size_t count)
{
    if (position < 0 || position >= m_size || count < 1)
        return 0;
    // With size 100, a request for 64 bytes at 90 is cut to 10, which is not a failure.
    const size_t wanted = static_cast<size_t>(std::min<int64_t>(m_size - position, static_cast<int64_t>(count)));
    size_t done = 0;
    while (done < wanted) {
        const size_t ask = std::min(wanted - done, kLargestRead);
        const ssize_t got = ::pread(m_descriptor, buffer + done, ask, position + static_cast<int64_t>(done));
        if (got < 0 && errno == EINTR)
            continue;
        // Zero means the file ends before `m_size`. The bytes already read still count in the
        // result.
        if (got <= 0) {
            markFailed();
            return done;
        }
        done += static_cast<size_t>(got);
    }
    return done;
}

bool DescriptorPropertyInput::readFailed() const
{
    std::lock_guard lock(m_errorLock);
    return m_readFailed;
}

void DescriptorPropertyInput::markFailed()
{
    // The flag is never cleared, so one failure marks the input for good.
    std::lock_guard lock(m_errorLock);
    m_readFailed = true;
}

size_t MemoryPropertyInput::readAt(int64_t position, uint8_t* buffer, size_t count)
{
    if (position < 0 || position >= size() || count < 1)
        return 0;
    const size_t wanted = std::min(count, m_bytes.size() - static_cast<size_t>(position));
    std::memcpy(buffer, m_bytes.data() + position, wanted);
    return wanted;
}

}  // namespace ovelmere::platform
