/*
 * Reads numbers out of property values and looks up dictionary entries without inserting or
 * throwing. A value that does not fit the wanted kind gives nothing, and lookups return pointers
 * into the dictionary, valid only while the entry exists.
 */
#include "platform/imageio/PropertyDictionary.h"

#include <cmath>
#include <limits>

namespace ovelmere::platform {

// Unlike `real`, this does not accept a Boolean.
std::optional<int64_t> PropertyValue::integer() const
{
    if (const auto* number = std::get_if<int64_t>(&m_storage))
        return *number;
    if (const auto* number = std::get_if<double>(&m_storage)) {
        // The bound lies just under 2^63, about 9.22e18, so the cast cannot overflow. 3.0 gives 3;
        // 3.5, NaN and infinities give nothing.
        if (std::isfinite(*number) && std::trunc(*number) == *number && std::fabs(*number) < 9.0e18)
            return static_cast<int64_t>(*number);
    }
    return std::nullopt;
}

std::optional<double> PropertyValue::real() const
{
    if (const auto* number = std::get_if<double>(&m_storage))
        return *number;
    // Beyond 2^53 the nearest double may differ from the integer.
    if (const auto* number = std::get_if<int64_t>(&m_storage))
        return static_cast<double>(*number);
    if (const auto* flag = std::get_if<bool>(&m_storage))
        return *flag ? 1.0 : 0.0;
    return std::nullopt;
}

bool PropertyValue::isNumber() const
{
    return std::holds_alternative<int64_t>(m_storage) || std::holds_alternative<double>(m_storage) ||
           std::holds_alternative<bool>(m_storage);
}

const PropertyValue* findProperty(const PropertyDictionary& dictionary, std::string_view key)
{
    const auto found = dictionary.find(key);
    return found == dictionary.end() ? nullptr : &found->second;
}

const PropertyDictionary* findGroup(const PropertyDictionary& dictionary, std::string_view key)
{
    const PropertyValue* value = findProperty(dictionary, key);
    return value ? value->dictionary() : nullptr;
}

}  // namespace ovelmere::platform
