#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace ovelmere {

// "N records could not be written to the catalog while importing <name>."
std::string catalogWriteFailureSummary(uint64_t count, const std::string& importName);
// The summary's first sentence with what a rolled-back batch means, and the first failure's text.
std::string catalogWriteFailureExplanation(uint64_t count, const std::string& importName,
                                           const std::optional<std::string>& firstFailure);

// "N records could not be written — see View ▸ Logging", one line for a status.
std::string catalogWriteFailureStatusLine(uint64_t count);

}  // namespace ovelmere
