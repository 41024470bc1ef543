#pragma once

#include <string>
#include <type_traits>

#include "app/ovelmerecore/CoreInterfaceCheck.h"
#include "ovelmerecore/ovelmerecore.h"

namespace ovelmere::coreapi {

// Interprets the status of any call into the core: returns on code 0; code 1
// (releasing the error buffer) throws unexpectedCallError; code 2 (releasing the
// error buffer) throws corePanic with the core's message, or "Core panicked"
// when the buffer is empty; code 3 stops the program with "Cancellation not
// supported yet"; any other code throws unexpectedCallStatusCode.
void checkCallStatus(CoreCallStatus& status);

// A synchronous call: the interface check, a fresh status, the call, then the
// status check. `call` takes the status pointer and returns the entry point's value.
template <typename Call>
auto coreCall(Call&& call)
{
    ensureCoreInitialized();
    CoreCallStatus status{};
    if constexpr (std::is_void_v<decltype(call(&status))>) {
        call(&status);
        checkCallStatus(status);
    } else {
        auto value = call(&status);
        checkCallStatus(status);
        return value;
    }
}

}  // namespace ovelmere::coreapi
