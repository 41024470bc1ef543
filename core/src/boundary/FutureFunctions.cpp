// The poll, cancel, complete and free functions of the twelve result kinds.
#include <variant>

#include "boundary/CoreFuture.h"

using namespace ovelmere::core::boundary;

// Defines the poll, cancel and free entry points for one result kind. The kind is pasted into the
// exported name and ValueType selects the future type behind the handle, so (u8, uint8_t) gives
// ovelmerecore_future_poll_u8, ovelmerecore_future_cancel_u8 and ovelmerecore_future_free_u8. The
// handle must belong to a future of that same ValueType, since these wrappers compare nothing
// before using it.
#define OVELMERECORE_FUTURE_FUNCTIONS(kind, ValueType)                                                          \
    extern "C" void ovelmerecore_future_poll_##kind(CoreFutureHandle handle, CoreContinuationCallback callback, \
                                                    uint64_t data)                                              \
    {                                                                                                           \
        futureFromHandle<ValueType>(handle)->poll(callback, data);                                              \
    }                                                                                                           \
    extern "C" void ovelmerecore_future_cancel_##kind(CoreFutureHandle handle)                                  \
    {                                                                                                           \
        futureFromHandle<ValueType>(handle)->cancel();                                                          \
    }                                                                                                           \
    extern "C" void ovelmerecore_future_free_##kind(CoreFutureHandle handle)                                    \
    {                                                                                                           \
        futureFromHandle<ValueType>(handle)->free();                                                            \
    }

// Kept apart from the other three because its return type is ValueType itself: std::monostate
// stands for "no value" inside the core but cannot be the result of a C function returning void,
// so that kind has a hand-written complete function below.
#define OVELMERECORE_FUTURE_COMPLETE(kind, ValueType)                                                           \
    extern "C" ValueType ovelmerecore_future_complete_##kind(CoreFutureHandle handle, CoreCallStatus* status)   \
    {                                                                                                           \
        return futureFromHandle<ValueType>(handle)->complete(status);                                           \
    }

// A kind needs its line both here and in the complete list, with the same ValueType in each, or
// its four functions would not agree on the future they address. Renaming a kind renames exported
// symbols, which breaks callers that link to them.
OVELMERECORE_FUTURE_FUNCTIONS(u8, uint8_t)
OVELMERECORE_FUTURE_FUNCTIONS(i8, int8_t)
OVELMERECORE_FUTURE_FUNCTIONS(u16, uint16_t)
OVELMERECORE_FUTURE_FUNCTIONS(i16, int16_t)
OVELMERECORE_FUTURE_FUNCTIONS(u32, uint32_t)
OVELMERECORE_FUTURE_FUNCTIONS(i32, int32_t)
OVELMERECORE_FUTURE_FUNCTIONS(u64, uint64_t)
OVELMERECORE_FUTURE_FUNCTIONS(i64, int64_t)
OVELMERECORE_FUTURE_FUNCTIONS(f32, float)
OVELMERECORE_FUTURE_FUNCTIONS(f64, double)
OVELMERECORE_FUTURE_FUNCTIONS(buffer, CoreBuffer)
OVELMERECORE_FUTURE_FUNCTIONS(void, std::monostate)

OVELMERECORE_FUTURE_COMPLETE(u8, uint8_t)
OVELMERECORE_FUTURE_COMPLETE(i8, int8_t)
OVELMERECORE_FUTURE_COMPLETE(u16, uint16_t)
OVELMERECORE_FUTURE_COMPLETE(i16, int16_t)
OVELMERECORE_FUTURE_COMPLETE(u32, uint32_t)
OVELMERECORE_FUTURE_COMPLETE(i32, int32_t)
OVELMERECORE_FUTURE_COMPLETE(u64, uint64_t)
OVELMERECORE_FUTURE_COMPLETE(i64, int64_t)
OVELMERECORE_FUTURE_COMPLETE(f32, float)
OVELMERECORE_FUTURE_COMPLETE(f64, double)
OVELMERECORE_FUTURE_COMPLETE(buffer, CoreBuffer)

extern "C" void ovelmerecore_future_complete_void(CoreFutureHandle handle, CoreCallStatus* status)
{
    // Whatever complete returns is dropped here, so status is all the caller has to tell success
    // from failure.
    futureFromHandle<std::monostate>(handle)->complete(status);
}
