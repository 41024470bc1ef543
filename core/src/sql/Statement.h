#pragma once

#include <duckdb.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "sql/Rows.h"
#include "support/Expected.h"

namespace ovelmere::core {

// One value bound to a statement parameter. Outside input reaches SQL only this way.
// `int` binds a 32-bit integer, the other integers 64-bit ones; an absent optional,
// nullptr, std::nullopt and std::monostate bind SQL NULL.
class SqlParam {
public:
    using Value = std::variant<std::monostate, bool, int32_t, int64_t, uint64_t, double, std::string, Bytes>;

    SqlParam() = default;
    SqlParam(std::nullptr_t) {}
    SqlParam(std::nullopt_t) {}
    SqlParam(std::monostate) {}
    SqlParam(bool value) : m_value(value) {}
    SqlParam(int value) : m_value(int32_t{value}) {}
    SqlParam(long value) : m_value(int64_t{value}) {}
    SqlParam(long long value) : m_value(static_cast<int64_t>(value)) {}
    SqlParam(unsigned value) : m_value(uint64_t{value}) {}
    SqlParam(unsigned long value) : m_value(uint64_t{value}) {}
    SqlParam(unsigned long long value) : m_value(static_cast<uint64_t>(value)) {}
    SqlParam(double value) : m_value(value) {}
    SqlParam(const char* value) : m_value(std::string(value)) {}
    SqlParam(std::string value) : m_value(std::move(value)) {}
    SqlParam(std::string_view value) : m_value(std::string(value)) {}
    SqlParam(Bytes value) : m_value(std::move(value)) {}
    template <class T>
    SqlParam(const std::optional<T>& value) : SqlParam(value ? SqlParam(*value) : SqlParam())
    {
    }
    // Any variant whose alternatives are bindable, such as a query fragment's values.
    template <class... Ts>
    SqlParam(const std::variant<Ts...>& value)
        : SqlParam(std::visit([](const auto& inner) { return SqlParam(inner); }, value))
    {
    }

    const Value& value() const { return m_value; }
    bool isNull() const { return std::holds_alternative<std::monostate>(m_value); }

private:
    Value m_value{};
};

// A prepared statement with positional parameters, plain "?" (in order) or numbered
// "?1", "?2" (a number may repeat). Not cached: prepared, run and dropped.
class Statement {
public:
    explicit Statement(duckdb_prepared_statement statement) : m_statement(statement) {}
    // Every run of a statement that may change the database (anything but a SELECT) first adds one
    // to `*changes`; null counts nothing. The counter outlives the statement.
    void countChangesIn(uint64_t* changes) { m_changes = changes; }
    Statement(Statement&& other) noexcept;
    Statement& operator=(Statement&& other) noexcept;
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    ~Statement();

    uint64_t parameterCount() const;
    // Binds parameter `index` (1-based).
    Status bind(uint64_t index, const SqlParam& value);
    // Binds the values to parameters 1..n in order.
    Status bindAll(const std::vector<SqlParam>& values);
    // Binds parameter `index` to one VARCHAR[] of `values` (at least one), so that a statement
    // filters by any number of texts with one parameter; fails when a value is not valid UTF-8.
    Status bindTextList(uint64_t index, const std::vector<std::string>& values);
    // Runs a statement without rows; answers the number of rows it changed.
    Expected<uint64_t> execute();
    // Runs a statement and answers its rows.
    Expected<Rows> query();

private:
    void noteRun();

    duckdb_prepared_statement m_statement = nullptr;
    uint64_t* m_changes = nullptr;
};

}  // namespace ovelmere::core
