#pragma once

#include <string_view>

#include "platform/log/Logger.h"

namespace ovelmere::core {

// Logs one developer line of the core (category "Core"), at error unless told: what the core
// could not do. Standard error and syslog take it when the process's level allows; lines from
// concurrent operations never interleave. No decision may depend on these lines.
void writeDiagnostic(std::string_view line, platform::LogLevel level = platform::LogLevel::error);

// Whether a line at `level` would be logged: check it before work done only for a line.
inline bool diagnosticWanted(platform::LogLevel level)
{
    return platform::logLevelEnabled(level);
}

}  // namespace ovelmere::core
