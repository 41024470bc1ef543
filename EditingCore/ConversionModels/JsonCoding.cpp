/*
 * Checked conversion between JSON values and the types of the records. The read functions test the
 * kind of a value before taking it and throw an error that names the field. ObjectReader adds the
 * key lookup on top: find serves the optional and fallback accessors, require serves mandatory
 * keys, and both lead into the same read functions. Writing refuses numbers that JSON cannot
 * express.
 */
#include "EditingCore/ConversionModels/JsonCoding.h"

#include <cmath>

namespace ovelmere::editing::json {

namespace {

// Being noreturn, it lets readInt end in a call to it without a return value.
[[noreturn]] void mismatch(std::string_view expected, std::string_view what)
{
    throw JsonDecodingError(JsonDecodingError::Kind::typeMismatch,
                            "Expected " + std::string(expected) + " for " + std::string(what) + ".");
}

}  // namespace

double readDouble(const Json& value, std::string_view what)
{
    // Integers are accepted too, so 3 reads as 3.0; beyond 2^53 an integer may be rounded.
    if (!value.is_number())
        mismatch("a number", what);
    return value.get<double>();
}

int64_t readInt(const Json& value, std::string_view what)
{
    // The library also reports unsigned values as integers, hence the second test. Parsed text
    // such as 5 is stored unsigned and -5 signed, so both branches are in regular use.
    if (value.is_number_integer() && !value.is_number_unsigned())
        return value.get<int64_t>();
    if (value.is_number_unsigned()) {
        const uint64_t unsignedValue = value.get<uint64_t>();
        // 9223372036854775807 still passes; one more would turn negative in the cast, so it is
        // rejected.
        if (unsignedValue > static_cast<uint64_t>(INT64_MAX))
            mismatch("an integer that fits in 64 bits", what);
        return static_cast<int64_t>(unsignedValue);
    }
    // A whole number written as a float is accepted: 3.0 gives 3, while 3.5 falls through to the
    // mismatch. The range is tested before the cast because converting an out-of-range double is
    // undefined behaviour.
    if (value.is_number_float()) {
        const double number = value.get<double>();
        // 2^63 itself is out of range; every double below it converts exactly.
        if (std::isfinite(number) && std::trunc(number) == number && number >= -9223372036854775808.0
            && number < 9223372036854775808.0)
            return static_cast<int64_t>(number);
    }
    mismatch("an integer", what);
}

bool readBool(const Json& value, std::string_view what)
{
    if (!value.is_boolean())
        mismatch("a Boolean", what);
    return value.get<bool>();
}

std::string readString(const Json& value, std::string_view what)
{
    if (!value.is_string())
        mismatch("a string", what);
    return value.get<std::string>();
}

Uuid readUuid(const Json& value, std::string_view what)
{
    const std::string text = readString(value, what);
    const std::optional<Uuid> id = Uuid::parse(text);
    // A value that is not a string has already failed as typeMismatch; a string that does not
    // parse is reported as dataCorrupted.
    if (!id)
        throw JsonDecodingError(JsonDecodingError::Kind::dataCorrupted,
                                "Attempted to decode a UUID from invalid string \"" + text + "\" for "
                                    + std::string(what) + ".");
    return *id;
}

Uuid readUuidElement(const Json& value, std::string_view what)
{
    return readUuid(value, what);
}

Json writeDouble(double value, std::string_view what)
{
    // JSON has no NaN or infinity, and the library would print them as null, which a required key
    // rejects on reading.
    if (!std::isfinite(value))
        throw JsonEncodingError("Unable to encode the non-finite number of " + std::string(what) + " in JSON.");
    return Json(value);
}

Json writeUuidList(const std::vector<Uuid>& ids)
{
    // Starting from an explicit array makes an empty list encode as [] rather than null.
    Json array = Json::array();
    for (const Uuid& id : ids)
        array.push_back(id.toString());
    return array;
}

ObjectReader::ObjectReader(const Json& value, std::string_view typeName)
    : m_object(value), m_typeName(typeName)
{
    // The lookups below rely on this check, so a reader for anything but an object never comes
    // into being.
    if (!value.is_object())
        mismatch("an object", typeName);
}

// Treats null like a missing key. The pointer leads into the object held by the reader, so use it
// only while that object exists.
const Json* ObjectReader::find(std::string_view key) const
{
    const auto it = m_object.find(key);
    if (it == m_object.end() || it->is_null())
        return nullptr;
    return &*it;
}

// Unlike find, it tells the two failures apart: keyNotFound for an absent key, valueNotFound for
// null.
const Json& ObjectReader::require(std::string_view key) const
{
    const auto it = m_object.find(key);
    if (it == m_object.end())
        throw JsonDecodingError(JsonDecodingError::Kind::keyNotFound, "No value for the key " + path(key) + ".");
    if (it->is_null())
        throw JsonDecodingError(JsonDecodingError::Kind::valueNotFound, "Found null for the key " + path(key) + ".");
    return *it;
}

std::string ObjectReader::path(std::string_view key) const
{
    return m_typeName + "." + std::string(key);
}

// The fallback covers only a missing or null key. A present value of the wrong type throws, so
// damaged data is not silently replaced by a default.
double ObjectReader::doubleOr(std::string_view key, double fallback) const
{
    const Json* value = find(key);
    return value ? readDouble(*value, path(key)) : fallback;
}

int64_t ObjectReader::intOr(std::string_view key, int64_t fallback) const
{
    const Json* value = find(key);
    return value ? readInt(*value, path(key)) : fallback;
}

bool ObjectReader::boolOr(std::string_view key, bool fallback) const
{
    const Json* value = find(key);
    return value ? readBool(*value, path(key)) : fallback;
}

std::string ObjectReader::stringOr(std::string_view key, const std::string& fallback) const
{
    const Json* value = find(key);
    return value ? readString(*value, path(key)) : fallback;
}

// Without a stored id, each call makes a new one, so decoding the same JSON twice gives two
// different ids.
Uuid ObjectReader::uuidOrRandom(std::string_view key) const
{
    const Json* value = find(key);
    return value ? readUuid(*value, path(key)) : Uuid::random();
}

// Absence is passed on as nothing instead of a default, so the caller can tell a missing value
// from a stored 0.
std::optional<double> ObjectReader::optionalDouble(std::string_view key) const
{
    const Json* value = find(key);
    if (!value)
        return std::nullopt;
    return readDouble(*value, path(key));
}

std::optional<int64_t> ObjectReader::optionalInt(std::string_view key) const
{
    const Json* value = find(key);
    if (!value)
        return std::nullopt;
    return readInt(*value, path(key));
}

std::optional<std::string> ObjectReader::optionalString(std::string_view key) const
{
    const Json* value = find(key);
    if (!value)
        return std::nullopt;
    return readString(*value, path(key));
}

}  // namespace ovelmere::editing::json
