#pragma once

#include <optional>
#include <string_view>

namespace ovelmere::editing {

// Enumerations stored as strings specialise this: the case whose raw value is exactly `raw`
// (case-sensitive), or nothing. rawValue(E) and displayName(E) are plain overloads beside
// each enumeration.
template <typename E>
std::optional<E> enumFromRawValue(std::string_view raw);

}  // namespace ovelmere::editing
