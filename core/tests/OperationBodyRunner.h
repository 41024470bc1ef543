// Drives an operation body of the core boundary to its answer on the test's thread, as
// the boundary's future would: poll, wait for the waker, poll again.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <utility>
#include <variant>

#include "boundary/CoreFuture.h"

namespace ovelmere::core::testing {

// A wake target that counts wakes; the test holds its one reference.
class WakeCounter final : public boundary::CoreFutureBase {};

template <typename T>
std::variant<T, boundary::OperationFailure> runBody(boundary::OperationPtr<T> operation)
{
    auto* anchor = new WakeCounter;
    std::variant<T, boundary::OperationFailure> answer = boundary::OperationFailure{.message = "never answered"};
    {
        const boundary::Waker waker(anchor);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        for (;;) {
            boundary::PollOutcome<T> outcome = operation->poll(waker);
            if (outcome) {
                answer = std::move(*outcome);
                break;
            }
            if (std::chrono::steady_clock::now() > deadline)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    anchor->release();
    return answer;
}

// The body's value; a failed call fails the test and answers T{}.
template <typename T>
T bodyValue(boundary::OperationPtr<T> operation)
{
    std::variant<T, boundary::OperationFailure> answer = runBody(std::move(operation));
    if (auto* failure = std::get_if<boundary::OperationFailure>(&answer)) {
        ADD_FAILURE() << "the call failed: " << failure->message;
        return T{};
    }
    return std::move(std::get<T>(answer));
}

}  // namespace ovelmere::core::testing
