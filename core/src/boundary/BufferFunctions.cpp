// The four buffer functions of the C interface and the core's buffer memory.
#include "boundary/BufferMemory.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>

#include "boundary/CallGuard.h"

namespace ovelmere::core::boundary {

namespace {
// Gives empty buffers a non-null data pointer. It is static storage, so it must not reach free or
// realloc; a capacity of 0 marks such buffers.
uint8_t g_placeholderByte = 0;
}

CoreBuffer emptyCoreBuffer()
{
    return {.capacity = 0, .len = 0, .data = &g_placeholderByte};
}

CoreBuffer copyToCoreBuffer(const uint8_t* bytes, size_t size)
{
    // malloc(0) may return null, which would be mistaken for a failed allocation below.
    if (size == 0)
        return emptyCoreBuffer();
    auto* data = static_cast<uint8_t*>(std::malloc(size));
    if (data == nullptr)
        throw std::bad_alloc();
    std::memcpy(data, bytes, size);
    return {.capacity = size, .len = size, .data = data};
}

CoreBuffer copyToCoreBuffer(std::string_view text)
{
    return copyToCoreBuffer(reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

// Judges the fields only against each other: null data needs capacity 0 and len 0, and a capacity
// of 8 with a len of 9 is refused.
std::string_view invalidBufferReason(const CoreBuffer& buffer)
{
    if (buffer.data == nullptr && buffer.capacity != 0)
        return "a buffer with a null data pointer had a non-zero capacity";
    if (buffer.data == nullptr && buffer.len != 0)
        return "a buffer with a null data pointer had a non-zero length";
    if (buffer.len > buffer.capacity)
        return "the buffer's length exceeds its capacity";
    return {};
}

std::string_view releaseCoreBuffer(CoreBuffer buffer)
{
    const std::string_view reason = invalidBufferReason(buffer);
    if (!reason.empty())
        return reason;
    // With capacity 0 there is no heap block: data is null or the placeholder, which free must not
    // get.
    if (buffer.capacity != 0)
        std::free(buffer.data);
    return {};
}

void setFaultStatus(CoreCallStatus* status, std::string_view message)
{
    if (status == nullptr)
        return;
    status->code = 2;
    status->errorBuffer = copyToCoreBuffer(message);
}

}  // namespace ovelmere::core::boundary

using namespace ovelmere::core::boundary;

extern "C" {

CoreBuffer ovelmerecore_buffer_alloc(uint64_t size, CoreCallStatus* status)
{
    // Exceptions must not cross the C interface, so the body runs in guardedCall, which turns them
    // into code 2 and a zero buffer.
    return guardedCall<CoreBuffer>(status, [&] {
        if (size > static_cast<uint64_t>(std::numeric_limits<int64_t>::max()))
            throw CoreFault("a buffer of " + std::to_string(size) + " bytes is larger than allowed");
        if (size == 0)
            return emptyCoreBuffer();
        // Zeroed memory, because len already covers the whole block and the caller may read all of
        // it.
        auto* data = static_cast<uint8_t*>(std::calloc(size, 1));
        if (data == nullptr)
            throw std::bad_alloc();
        return CoreBuffer{.capacity = size, .len = size, .data = data};
    });
}

CoreBuffer ovelmerecore_buffer_from_bytes(CoreByteView bytes, CoreCallStatus* status)
{
    return guardedCall<CoreBuffer>(status, [&] {
        if (bytes.len < 0)
            throw CoreFault("the byte length is negative");
        if (bytes.len == 0)
            return emptyCoreBuffer();
        // Tested after the zero length, so a null view of 0 bytes gives an empty buffer instead of
        // a fault.
        if (bytes.data == nullptr)
            throw CoreFault("a view with a null data pointer had a non-zero length");
        return copyToCoreBuffer(bytes.data, static_cast<size_t>(bytes.len));
    });
}

void ovelmerecore_buffer_free(CoreBuffer buffer, CoreCallStatus* status)
{
    guardedCall<void>(status, [&] {
        const std::string_view reason = releaseCoreBuffer(buffer);
        if (!reason.empty())
            throw CoreFault(std::string(reason));
    });
}

CoreBuffer ovelmerecore_buffer_reserve(CoreBuffer buffer, uint64_t additional, CoreCallStatus* status)
{
    return guardedCall<CoreBuffer>(status, [&] {
        const std::string_view reason = invalidBufferReason(buffer);
        if (!reason.empty())
            throw CoreFault(std::string(reason));
        // A null buffer becomes the placeholder one, so it leaves with a non-null pointer even
        // when nothing has to grow.
        if (buffer.data == nullptr)
            buffer = emptyCoreBuffer();
        if (buffer.capacity - buffer.len >= additional)
            return buffer;
        // Compared by subtraction, since len + additional could wrap for a huge additional.
        if (additional > static_cast<uint64_t>(std::numeric_limits<int64_t>::max()) - buffer.len)
            throw CoreFault("a buffer of more than " + std::to_string(std::numeric_limits<int64_t>::max()) +
                            " bytes is larger than allowed");
        const uint64_t needed = buffer.len + additional;
        // At least doubles, so that repeated small reserves seldom reallocate: capacity 10, len 8
        // and 5 more need 13 and get 20. The len stays 8; only the room grows.
        const uint64_t grown = std::max(needed, buffer.capacity * 2);
        // realloc on null acts as malloc, which keeps the placeholder away from it.
        uint8_t* old = buffer.capacity == 0 ? nullptr : buffer.data;
        auto* data = static_cast<uint8_t*>(std::realloc(old, grown));
        // A failed realloc leaves the old block allocated; after a successful one the pointer
        // passed in must not be used again.
        if (data == nullptr)
            throw std::bad_alloc();
        return CoreBuffer{.capacity = grown, .len = buffer.len, .data = data};
    });
}

}  // extern "C"
