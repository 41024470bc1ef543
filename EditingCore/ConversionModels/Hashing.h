#pragma once

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "EditingCore/ConversionModels/Uuid.h"

namespace ovelmere::editing {

class Hasher;

// A record that feeds its stored properties, in declaration order, into a hasher.
template <typename T>
concept HashableRecord = requires(const T& value, Hasher& hasher) { value.hashInto(hasher); };

// Order-sensitive 64-bit FNV-1a hasher whose rules match the records' equality: +0 and -0
// hash alike, an optional hashes a presence flag then its value, a list its count then its
// elements. Text that compares by canonical equivalence goes through combineText.
class Hasher {
public:
    void combine(double value);
    void combine(int64_t value);
    void combine(bool value);
    void combine(std::string_view text);
    void combine(const Uuid& id) { combineBytes(id.bytes().data(), id.bytes().size()); }
    // Text by its NFC form, so canonically equivalent texts hash alike; laid out as combine
    // lays out the same text, optional and list.
    void combineText(std::string_view text);
    void combineText(const std::string& text) { combineText(std::string_view(text)); }
    void combineText(const std::optional<std::string>& text);
    void combineText(const std::vector<std::string>& texts);

    void combine(int value) { combine(static_cast<int64_t>(value)); }
    void combine(const char* text) { combine(std::string_view(text)); }

    template <HashableRecord T>
    void combine(const T& record) { record.hashInto(*this); }

    template <typename T>
    void combine(const std::optional<T>& value)
    {
        combine(value.has_value());
        if (value)
            combine(*value);
    }

    template <typename T>
    void combine(const std::vector<T>& values)
    {
        combine(static_cast<int64_t>(values.size()));
        for (const T& value : values)
            combine(value);
    }

    size_t finalize() const { return static_cast<size_t>(m_state); }

private:
    void combineBytes(const uint8_t* bytes, size_t count);

    uint64_t m_state = 1469598103934665603ULL;
};

// The hash of one record, for std::hash specialisations.
template <HashableRecord T>
size_t hashOf(const T& record)
{
    Hasher hasher;
    record.hashInto(hasher);
    return hasher.finalize();
}

}  // namespace ovelmere::editing
