#pragma once

#include <exception>
#include <string>
#include <type_traits>

#include "boundary/BufferMemory.h"
#include "boundary/LiftFailure.h"
#include "ovelmerecore/ovelmerecore.h"

namespace ovelmere::core::boundary {

// The text a caught failure carries: its own message, or "Unknown panic!" when
// it carries none.
std::string faultMessage(std::exception_ptr failure);

// Runs `body` inside the status protocol: on a normal return its value is
// returned and the status is untouched; any exception becomes code 2 with its
// message and a zero value is returned.
template <typename Result, typename Body>
Result guardedCall(CoreCallStatus* status, Body&& body)
{
    try {
        if constexpr (std::is_void_v<Result>)
            body();
        else
            return body();
    } catch (...) {
        setFaultStatus(status, faultMessage(std::current_exception()));
    }
    if constexpr (!std::is_void_v<Result>)
        return Result{};
}

}  // namespace ovelmere::core::boundary
