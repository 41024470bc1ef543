/*
 * Turns named counters into one line of text in a stable order.
 */
#include "app/infrastructure/notices/CountsSummary.h"

#include <algorithm>

namespace ovelmere {

std::string countsSummary(std::vector<std::pair<std::string, uint64_t>> counters)
{
    // The list is taken by value, so sorting leaves the caller's order alone. Names compare by
    // character code: "B" comes before "a".
    std::stable_sort(counters.begin(), counters.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::string text;
    for (const auto& [name, count] : counters) {
        if (!text.empty())
            text += ", ";
        text += name + ": " + std::to_string(count);
    }
    return text;
}

}  // namespace ovelmere
