#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

namespace ovelmere::editing {

// Text held by the records compares by Unicode canonical equivalence: a precomposed "é"
// equals "e" followed by U+0301. Records keep and encode text exactly as given; only
// equality and hashing look through the form. Bytes that are not UTF-8 are kept as they
// are by normalisation, so they match only the same bytes.

// True when every byte is ASCII, text that every normalisation form leaves unchanged.
bool isAscii(std::string_view text);

// The NFC form of UTF-8 text; ASCII is returned without a call into ICU.
std::string canonicalForm(std::string_view text);

// Equal bytes are equal at once; otherwise the NFC forms are compared.
bool canonicallyEqual(std::string_view a, std::string_view b);

namespace detail {

template <typename T>
bool sameField(const T& a, const T& b)
{
    return a == b;
}

inline bool sameField(const std::string& a, const std::string& b) { return canonicallyEqual(a, b); }

inline bool sameField(const std::optional<std::string>& a, const std::optional<std::string>& b)
{
    return a && b ? canonicallyEqual(*a, *b) : a.has_value() == b.has_value();
}

inline bool sameField(const std::vector<std::string>& a, const std::vector<std::string>& b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (!canonicallyEqual(a[i], b[i]))
            return false;
    return true;
}

}  // namespace detail

// Member-wise equality over two std::tie lists of a record's stored properties, in order:
// text by canonical equivalence, every other field by its own `==` (IEEE for Doubles).
template <typename... T>
bool sameFields(const std::tuple<const T&...>& a, const std::tuple<const T&...>& b)
{
    return std::apply(
        [&b](const T&... left) {
            return std::apply([&left...](const T&... right) { return (detail::sameField(left, right) && ...); }, b);
        },
        a);
}

}  // namespace ovelmere::editing
