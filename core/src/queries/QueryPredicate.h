#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace ovelmere::core {

// One condition of a gallery, browse or saved query. `kind` names the condition; which
// of the other fields it reads is the compiler's business (PredicateCompiler.h).
struct QueryPredicate {
    std::string kind{};
    std::optional<std::string> day{};     // "YYYY:MM:DD"
    std::optional<std::string> dayEnd{};  // upper day of "date_between"
    std::optional<std::string> op{};      // comparison word, unit, breadth or origin filter
    std::optional<uint8_t> stars{};
    std::optional<std::string> value{};
    std::optional<double> num{};
    std::optional<double> numEnd{};
};

// Connector i joins predicate i + 1 to everything before it, strictly left to right.
enum class Connector { and_, or_, xor_ };

}  // namespace ovelmere::core
