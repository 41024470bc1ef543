#pragma once

#include <string_view>

#include "platform/log/Logger.h"

namespace ovelmere {

// Logs one developer console line, category "Console", at `level`: detail at info unless
// told. Standard error and syslog take it when the process's level allows.
void printConsoleLine(std::string_view line, platform::LogLevel level = platform::LogLevel::info);

}  // namespace ovelmere
