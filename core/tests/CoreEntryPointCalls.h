// Calls through the core's C entry points as the application makes them: a future driven
// to its end by poll, complete and free, and a buffer result read back as its record.
#pragma once

#include <future>

#include "boundary/CoreApiCodec.h"
#include "ovelmerecore/ovelmerecore.h"

namespace ovelmere::core::testing {

// Drives one future of the core's C interface to its end.
template <class Poll, class Complete, class Free>
auto awaitCore(CoreFutureHandle handle, Poll poll, Complete complete, Free release, CoreCallStatus& status)
{
    for (;;) {
        std::promise<CoreFuturePoll> woken;
        std::future<CoreFuturePoll> outcome = woken.get_future();
        poll(
            handle,
            [](uint64_t data, CoreFuturePoll answer) {
                reinterpret_cast<std::promise<CoreFuturePoll>*>(data)->set_value(answer);
            },
            reinterpret_cast<uint64_t>(&woken));
        if (outcome.get() == 0)
            break;
    }
    status = CoreCallStatus{};
    auto value = complete(handle, &status);
    release(handle);
    return value;
}

// A future whose result is a buffer, read back as `T`.
template <class T>
T awaitCoreRecord(CoreFutureHandle handle, CoreCallStatus& status)
{
    return boundary::liftValue<T>(awaitCore(handle, ovelmerecore_future_poll_buffer,
                                            ovelmerecore_future_complete_buffer, ovelmerecore_future_free_buffer,
                                            status));
}

template <class T>
T liftResult(CoreBuffer buffer)
{
    return boundary::liftValue<T>(buffer);
}

}  // namespace ovelmere::core::testing
