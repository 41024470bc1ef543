#pragma once

#include <string_view>

namespace ovelmere::core {

// Writes one developer line to standard error, adding the line feed. Lines from
// concurrent operations never interleave. No decision may depend on these lines.
void writeDiagnostic(std::string_view line);

}  // namespace ovelmere::core
