/*
 * Exercises the C interface for byte buffers: allocating, copying from a view, growing and
 * freeing. Each call reports through a CoreCallStatus, where code 0 is success and code 2 is a
 * refused argument with a message in errorBuffer. Buffers returned by the library, error messages
 * included, are released with ovelmerecore_buffer_free.
 */
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "ovelmerecore/ovelmerecore.h"

namespace {

// Copies the message before freeing its buffer, so it may be called only once per failed status.
// The release reports into a separate status, leaving the caller's code untouched.
std::string errorText(CoreCallStatus& status)
{
    std::string text(reinterpret_cast<const char*>(status.errorBuffer.data), status.errorBuffer.len);
    CoreCallStatus freeStatus{};
    ovelmerecore_buffer_free(status.errorBuffer, &freeStatus);
    return text;
}

}  // namespace

TEST(BoundaryBuffers, MakeBuffersOfZeroBytesWithAPlaceholderPointer)
{
    const uint8_t byte = 7;
    // With length 0 the pointer does not matter: a null one and a valid one must give the same
    // result.
    for (const uint8_t* data : {static_cast<const uint8_t*>(nullptr), &byte}) {
        CoreCallStatus status{};
        const CoreBuffer buffer = ovelmerecore_buffer_from_bytes({0, data}, &status);
        EXPECT_EQ(status.code, 0);
        EXPECT_EQ(buffer.capacity, 0u);
        EXPECT_EQ(buffer.len, 0u);
        EXPECT_NE(buffer.data, nullptr);
        ovelmerecore_buffer_free(buffer, &status);
        EXPECT_EQ(status.code, 0);
    }
}

TEST(BoundaryBuffers, AllocatesZeroedBytesAndCopiesViews)
{
    CoreCallStatus status{};
    const CoreBuffer five = ovelmerecore_buffer_alloc(5, &status);
    ASSERT_EQ(status.code, 0);
    EXPECT_EQ(five.capacity, 5u);
    EXPECT_EQ(five.len, 5u);
    EXPECT_EQ(std::memcmp(five.data, "\0\0\0\0\0", 5), 0);
    ovelmerecore_buffer_free(five, &status);

    const uint8_t bytes[] = {1, 2, 3};
    const CoreBuffer copy = ovelmerecore_buffer_from_bytes({3, bytes}, &status);
    ASSERT_EQ(status.code, 0);
    // The result must own its storage, as the view's bytes belong to the caller.
    EXPECT_NE(copy.data, bytes);
    EXPECT_EQ(std::memcmp(copy.data, bytes, 3), 0);
    ovelmerecore_buffer_free(copy, &status);
    EXPECT_EQ(status.code, 0);
}

TEST(BoundaryBuffers, RefuseInvalidBuffersAndViewsWithCodeTwo)
{
    struct Case { CoreBuffer buffer; const char* message; };
    uint8_t byte = 0;
    // Each case breaks one rule: null data requires both capacity and length to be zero, and the
    // length may not exceed the capacity.
    const Case cases[] = {
        {{.capacity = 4, .len = 0, .data = nullptr}, "a buffer with a null data pointer had a non-zero capacity"},
        {{.capacity = 0, .len = 2, .data = nullptr}, "a buffer with a null data pointer had a non-zero length"},
        {{.capacity = 1, .len = 2, .data = &byte}, "the buffer's length exceeds its capacity"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        CoreCallStatus status{};
        ovelmerecore_buffer_free(c.buffer, &status);  // releases nothing: `byte` is on the stack
        EXPECT_EQ(status.code, 2);
        EXPECT_EQ(errorText(status), c.message);
        CoreCallStatus reserveStatus{};
        // Reserve must apply the same checks as free, with the same messages, before it touches
        // the memory.
        const CoreBuffer reserved = ovelmerecore_buffer_reserve(c.buffer, 1, &reserveStatus);
        EXPECT_EQ(reserveStatus.code, 2);
        EXPECT_EQ(reserved.data, nullptr);
        EXPECT_EQ(errorText(reserveStatus), c.message);
    }

    CoreCallStatus negative{};
    ovelmerecore_buffer_from_bytes({-1, &byte}, &negative);
    EXPECT_EQ(negative.code, 2);
    EXPECT_EQ(errorText(negative), "the byte length is negative");
    CoreCallStatus nullData{};
    ovelmerecore_buffer_from_bytes({3, nullptr}, &nullData);
    EXPECT_EQ(nullData.code, 2);
    EXPECT_EQ(errorText(nullData), "a view with a null data pointer had a non-zero length");

    CoreCallStatus huge{};
    // 2^63 is one more than the largest signed 64-bit value. The message is not compared;
    // errorText is called only to release it.
    ovelmerecore_buffer_alloc(uint64_t{1} << 63, &huge);
    EXPECT_EQ(huge.code, 2);
    errorText(huge);

    CoreCallStatus zero{};
    ovelmerecore_buffer_free(CoreBuffer{}, &zero);
    EXPECT_EQ(zero.code, 0);
}

// Reserve takes over the buffer passed in, so each result replaces its argument and only the last
// one is freed.
TEST(BoundaryBuffers, ReserveReallocatesOnlyWhenTheSpareRoomIsTooSmall)
{
    CoreCallStatus status{};
    const uint8_t bytes[] = {9, 8};
    CoreBuffer buffer = ovelmerecore_buffer_from_bytes({2, bytes}, &status);
    buffer = ovelmerecore_buffer_reserve(buffer, 0, &status);
    EXPECT_EQ(buffer.capacity, 2u);
    buffer = ovelmerecore_buffer_reserve(buffer, 10, &status);
    ASSERT_EQ(status.code, 0);
    // The request counts from the length, not the capacity: 2 bytes used plus 10 more needs at
    // least 12.
    EXPECT_GE(buffer.capacity, 12u);
    EXPECT_EQ(buffer.len, 2u);
    EXPECT_EQ(buffer.data[1], 8);
    // Asks for exactly the spare room, the largest request that must not move the data.
    const CoreBuffer same = ovelmerecore_buffer_reserve(buffer, buffer.capacity - buffer.len, &status);
    EXPECT_EQ(same.data, buffer.data);
    EXPECT_EQ(same.capacity, buffer.capacity);
    ovelmerecore_buffer_free(same, &status);

    // An all-null buffer is a valid empty start and grows like any other.
    CoreBuffer fromNull = ovelmerecore_buffer_reserve(CoreBuffer{}, 3, &status);
    ASSERT_EQ(status.code, 0);
    EXPECT_GE(fromNull.capacity, 3u);
    EXPECT_EQ(fromNull.len, 0u);
    ovelmerecore_buffer_free(fromNull, &status);
    EXPECT_EQ(status.code, 0);
}
