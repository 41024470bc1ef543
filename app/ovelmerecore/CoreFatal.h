#pragma once

#include <string_view>

namespace ovelmere::coreapi {

// Stops the program: a call into the core failed in a way the application never
// recovers from. Logs the fault "Fatal error: <message> (<file>:<line>)" (which
// also goes to standard error), then aborts.
[[noreturn]] void coreFatalError(std::string_view message, std::string_view file, int line);

// The file name every public function reports with its own number.
inline constexpr std::string_view kCoreApiSourceName = "ovelmerecore";

}  // namespace ovelmere::coreapi
