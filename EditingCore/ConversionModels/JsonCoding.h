#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "EditingCore/ConversionModels/Uuid.h"

namespace ovelmere::editing {

// Every record of the data model encodes to and decodes from this JSON type; it keeps the
// keys in the order they were written.
using Json = nlohmann::ordered_json;

// Why a JSON value could not become a record. The message names the key path.
class JsonDecodingError : public std::runtime_error {
public:
    enum class Kind { keyNotFound, valueNotFound, typeMismatch, dataCorrupted };
    JsonDecodingError(Kind kind, const std::string& message) : std::runtime_error(message), m_kind(kind) {}
    Kind kind() const { return m_kind; }

private:
    Kind m_kind;
};

// A record holds a value JSON cannot carry (a Double that is NaN or infinite).
class JsonEncodingError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

namespace json {

// Scalar readers: the value must have the JSON type of the field or the read throws
// JsonDecodingError (typeMismatch; a malformed UUID is dataCorrupted). `what` names the
// value in the message.
double readDouble(const Json& value, std::string_view what);
// A JSON integer, or a number without a fraction that fits in 64 bits.
int64_t readInt(const Json& value, std::string_view what);
bool readBool(const Json& value, std::string_view what);
std::string readString(const Json& value, std::string_view what);
Uuid readUuid(const Json& value, std::string_view what);

// A Double as a JSON number; throws JsonEncodingError when it is not finite.
Json writeDouble(double value, std::string_view what);

// An enumeration stored as its raw string; `parse` returns nothing for a string that names
// no case, which fails with dataCorrupted.
template <typename Enum, typename Parse>
Enum readEnum(const Json& value, std::string_view what, Parse parse)
{
    const std::string raw = readString(value, what);
    const std::optional<Enum> parsed = parse(raw);
    if (!parsed)
        throw JsonDecodingError(JsonDecodingError::Kind::dataCorrupted,
                                "Cannot initialize " + std::string(what) + " from invalid value \"" + raw + "\".");
    return *parsed;
}

// The members of one JSON object, looked up by exact, case-sensitive key. A key holding
// null counts as missing.
class ObjectReader {
public:
    // Throws typeMismatch when the value is not an object.
    ObjectReader(const Json& value, std::string_view typeName);

    // The value of the key, or nullptr when it is missing or null.
    const Json* find(std::string_view key) const;
    bool has(std::string_view key) const { return find(key) != nullptr; }
    // The value of the key; throws keyNotFound (missing) or valueNotFound (null).
    const Json& require(std::string_view key) const;
    // "Type.key", for messages.
    std::string path(std::string_view key) const;

    double requiredDouble(std::string_view key) const { return readDouble(require(key), path(key)); }
    int64_t requiredInt(std::string_view key) const { return readInt(require(key), path(key)); }
    bool requiredBool(std::string_view key) const { return readBool(require(key), path(key)); }
    std::string requiredString(std::string_view key) const { return readString(require(key), path(key)); }

    double doubleOr(std::string_view key, double fallback) const;
    int64_t intOr(std::string_view key, int64_t fallback) const;
    bool boolOr(std::string_view key, bool fallback) const;
    std::string stringOr(std::string_view key, const std::string& fallback) const;
    Uuid uuidOrRandom(std::string_view key) const;

    std::optional<double> optionalDouble(std::string_view key) const;
    std::optional<int64_t> optionalInt(std::string_view key) const;
    std::optional<std::string> optionalString(std::string_view key) const;

    // An array of the key, each element read by `element(value, what)`; empty when missing.
    template <typename T, typename Element>
    std::vector<T> arrayOr(std::string_view key, Element element) const
    {
        const Json* value = find(key);
        if (!value)
            return {};
        return readArray<T>(*value, path(key), element);
    }

    template <typename T, typename Element>
    std::optional<std::vector<T>> optionalArray(std::string_view key, Element element) const
    {
        const Json* value = find(key);
        if (!value)
            return std::nullopt;
        return readArray<T>(*value, path(key), element);
    }

    template <typename T, typename Element>
    std::vector<T> requiredArray(std::string_view key, Element element) const
    {
        return readArray<T>(require(key), path(key), element);
    }

    template <typename T, typename Element>
    static std::vector<T> readArray(const Json& value, const std::string& what, Element element)
    {
        if (!value.is_array())
            throw JsonDecodingError(JsonDecodingError::Kind::typeMismatch,
                                    "Expected an array for " + what + ".");
        std::vector<T> result;
        result.reserve(value.size());
        for (size_t i = 0; i < value.size(); ++i)
            result.push_back(element(value[i], what + "[" + std::to_string(i) + "]"));
        return result;
    }

private:
    const Json& m_object;
    std::string m_typeName;
};

// Element readers for arrays of records that have `static T fromJson(const Json&)`.
template <typename T>
T readRecord(const Json& value, std::string_view)
{
    return T::fromJson(value);
}

Json writeUuidList(const std::vector<Uuid>& ids);
Uuid readUuidElement(const Json& value, std::string_view what);

template <typename T>
Json writeRecordList(const std::vector<T>& records)
{
    Json array = Json::array();
    for (const T& record : records)
        array.push_back(record.toJson());
    return array;
}

}  // namespace json
}  // namespace ovelmere::editing
