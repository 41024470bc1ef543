#pragma once

#include <string_view>

namespace ovelmere {

// Writes one developer diagnostic line to standard output and flushes it.
void printConsoleLine(std::string_view line);

}  // namespace ovelmere
