#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace ovelmere {

// "a: 10, b: 2": named counters sorted by name (equal names kept side by side), each as its
// name, ": " and its number, joined by ", "; the empty text for none.
std::string countsSummary(std::vector<std::pair<std::string, uint64_t>> counters);

}  // namespace ovelmere
