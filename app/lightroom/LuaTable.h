#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace ovelmere {

struct LuaValue;
struct LuaTableRead;

// A table read from a rule text: positional entries in the order written and named entries
// (a repeated name keeps its last value). Compares by value.
// The members have no default initializers: those would need LuaValue complete here.
struct LuaTable {
    std::vector<LuaValue> items;
    std::map<std::string, LuaValue> keyed;

    // Reads the subset of table-constructor syntax the catalog's rule texts use: an optional
    // "name =" before one table of strings, numbers, booleans and tables, entries written as
    // "name = value" or as a value, separated by an optional ",". Anything else (nil, keys in
    // brackets, ";", comments, a text that ends early) makes the whole text unreadable: nothing.
    // Whatever follows the table is ignored.
    static std::optional<LuaTable> parse(std::string_view text);
    // The same, saying why a text was refused: a table nested more than `maxDepth` deep is
    // refused before it is read further (the reader recurses once per level).
    static LuaTableRead read(std::string_view text);
    static constexpr int maxDepth = 100;

    bool operator==(const LuaTable& other) const;
};

// One value: text, number (integers and fractions alike), boolean or table.
struct LuaValue {
    std::variant<std::string, double, bool, LuaTable> value{};

    const std::string* string() const { return std::get_if<std::string>(&value); }
    const double* number() const { return std::get_if<double>(&value); }
    const bool* boolean() const { return std::get_if<bool>(&value); }
    const LuaTable* table() const { return std::get_if<LuaTable>(&value); }

    bool operator==(const LuaValue& other) const { return value == other.value; }
};

struct LuaTableRead {
    std::optional<LuaTable> table{};  // empty when the text was refused
    bool nestedTooDeeply = false;
};

inline bool LuaTable::operator==(const LuaTable& other) const
{
    return items == other.items && keyed == other.keyed;
}

}  // namespace ovelmere
