/*
 * Wraps a DuckDB appender handle for bulk inserts into one table. A row is built by appending its
 * values in column order and closing it with endRow; flush pushes the buffered rows to the table.
 * The calls report success as a bool, and error() gives the text for the last failure. One object
 * owns the handle at a time, and moving hands it over.
 */
#include "sql/Appender.h"

#include <type_traits>
#include <utility>
#include <variant>

namespace ovelmere::core {

Expected<Appender> Appender::open(Connection& connection, std::string_view catalog, std::string_view schema,
                                  std::string_view table)
{
    return openOn(connection.handle(), catalog, schema, table);
}

Expected<Appender> Appender::openOn(duckdb_connection connection, std::string_view catalog, std::string_view schema,
                                    std::string_view table)
{
    // The C interface needs zero-terminated names, which a string_view does not promise.
    const std::string catalogName(catalog);
    const std::string schemaName(schema);
    const std::string tableName(table);
    duckdb_appender appender = nullptr;
    // An empty catalog is passed as null, which selects the default one.
    if (duckdb_appender_create_ext(connection, catalog.empty() ? nullptr : catalogName.c_str(), schemaName.c_str(),
                                   tableName.c_str(), &appender) == DuckDBError) {
        // A failed create may still leave an appender that holds the message, so the text is
        // copied before the destroy frees it.
        const char* text = appender ? duckdb_appender_error(appender) : nullptr;
        std::string error = text ? text : "could not create the appender";
        duckdb_appender_destroy(&appender);
        return fail(std::move(error));
    }
    return Appender(appender);
}

// Leaves the source with a null handle, so the appender is destroyed once.
Appender::Appender(Appender&& other) noexcept : m_appender(std::exchange(other.m_appender, nullptr)) {}

Appender& Appender::operator=(Appender&& other) noexcept
{
    if (this != &other) {
        if (m_appender)
            duckdb_appender_destroy(&m_appender);
        m_appender = std::exchange(other.m_appender, nullptr);
    }
    return *this;
}

// Destroying also flushes what is left, but a failure there goes unreported; call flush first to
// learn of it.
Appender::~Appender()
{
    if (m_appender)
        duckdb_appender_destroy(&m_appender);
}

// Picks the DuckDB call by the type held in the parameter. Text is passed with its length, so
// embedded zero bytes survive, and the last branch takes the remaining type as a blob.
bool Appender::append(const SqlParam& param)
{
    const duckdb_state state = std::visit(
        [this](const auto& value) -> duckdb_state {
            using T = std::decay_t<decltype(value)>;
            if constexpr (std::is_same_v<T, std::monostate>)
                return duckdb_append_null(m_appender);
            else if constexpr (std::is_same_v<T, bool>)
                return duckdb_append_bool(m_appender, value);
            else if constexpr (std::is_same_v<T, int32_t>)
                return duckdb_append_int32(m_appender, value);
            else if constexpr (std::is_same_v<T, int64_t>)
                return duckdb_append_int64(m_appender, value);
            else if constexpr (std::is_same_v<T, uint64_t>)
                return duckdb_append_uint64(m_appender, value);
            else if constexpr (std::is_same_v<T, double>)
                return duckdb_append_double(m_appender, value);
            else if constexpr (std::is_same_v<T, std::string>)
                return duckdb_append_varchar_length(m_appender, value.data(), value.size());
            else
                return duckdb_append_blob(m_appender, value.data(), value.size());
        },
        param.value());
    return state == DuckDBSuccess;
}

bool Appender::append(int64_t value)
{
    return duckdb_append_int64(m_appender, value) == DuckDBSuccess;
}

// Narrows the appender to the named columns; the others get their default value or NULL.
bool Appender::addColumn(const std::string& name)
{
    return duckdb_appender_add_column(m_appender, name.c_str()) == DuckDBSuccess;
}

// Fails if the number of values appended does not match the expected columns.
bool Appender::endRow()
{
    return duckdb_appender_end_row(m_appender) == DuckDBSuccess;
}

bool Appender::flush()
{
    return duckdb_appender_flush(m_appender) == DuckDBSuccess;
}

std::string Appender::error() const
{
    // A moved-from object has no handle to ask, so it gets the general text.
    const char* text = m_appender ? duckdb_appender_error(m_appender) : nullptr;
    return text ? text : "unknown appender error";
}

}  // namespace ovelmere::core
