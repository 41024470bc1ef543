#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace ovelmere::platform {

// A point in time as a property value: seconds since 1 January 2001 UTC, the epoch
// of property lists.
struct PropertyDate {
    double secondsSince2001 = 0;
    bool operator==(const PropertyDate&) const = default;
};

// A byte blob as a property value.
struct PropertyData {
    std::vector<uint8_t> bytes{};
    bool operator==(const PropertyData&) const = default;
};

class PropertyValue;
using PropertyArray = std::vector<PropertyValue>;
using PropertyDictionary = std::map<std::string, PropertyValue, std::less<>>;

// One value of an image property dictionary: the kinds a property list can hold.
class PropertyValue {
public:
    using Storage = std::variant<std::string, int64_t, double, bool, PropertyDate, PropertyData, PropertyArray,
                                 PropertyDictionary>;

    PropertyValue() = default;
    PropertyValue(std::string text) : m_storage(std::move(text)) {}
    PropertyValue(const char* text) : m_storage(std::string(text)) {}
    PropertyValue(int64_t number) : m_storage(number) {}
    PropertyValue(int number) : m_storage(int64_t{number}) {}
    PropertyValue(double number) : m_storage(number) {}
    PropertyValue(bool flag) : m_storage(flag) {}
    PropertyValue(PropertyDate date) : m_storage(date) {}
    PropertyValue(PropertyData data) : m_storage(std::move(data)) {}
    PropertyValue(PropertyArray array) : m_storage(std::move(array)) {}
    PropertyValue(PropertyDictionary dictionary) : m_storage(std::move(dictionary)) {}

    const Storage& storage() const { return m_storage; }

    const std::string* string() const { return std::get_if<std::string>(&m_storage); }
    const PropertyArray* array() const { return std::get_if<PropertyArray>(&m_storage); }
    const PropertyDictionary* dictionary() const { return std::get_if<PropertyDictionary>(&m_storage); }
    // An integer, or a real with no fraction that fits, as an integer.
    std::optional<int64_t> integer() const;
    // Any number (integer, real or Boolean) as a real.
    std::optional<double> real() const;
    bool isNumber() const;

    bool operator==(const PropertyValue& other) const { return m_storage == other.m_storage; }

private:
    Storage m_storage{std::string()};
};

// The value under `key`, or null when absent.
const PropertyValue* findProperty(const PropertyDictionary& dictionary, std::string_view key);
// The dictionary under `key`, or null when absent or not a dictionary.
const PropertyDictionary* findGroup(const PropertyDictionary& dictionary, std::string_view key);

}  // namespace ovelmere::platform
