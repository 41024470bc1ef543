/*
 * Owns one DuckDB prepared statement from binding to running. Parameters are bound first, one by
 * one or as a single list; execute() or query() then runs the statement and turns DuckDB's error
 * text into a failure. Both runs pass through noteRun(), which raises a counter owned elsewhere.
 * The handle is destroyed by whichever object holds it last.
 */
#include "sql/Statement.h"

#include <utility>

namespace ovelmere::core {

// The source is left with a null handle, so its destructor has nothing to destroy.
Statement::Statement(Statement&& other) noexcept
    : m_statement(std::exchange(other.m_statement, nullptr)), m_changes(std::exchange(other.m_changes, nullptr))
{
}

Statement& Statement::operator=(Statement&& other) noexcept
{
    if (this != &other) {
        // The handle held so far is released before it is overwritten, or it would leak.
        if (m_statement)
            duckdb_destroy_prepare(&m_statement);
        m_statement = std::exchange(other.m_statement, nullptr);
        m_changes = std::exchange(other.m_changes, nullptr);
    }
    return *this;
}

Statement::~Statement()
{
    if (m_statement)
        duckdb_destroy_prepare(&m_statement);
}

uint64_t Statement::parameterCount() const
{
    return duckdb_nparams(m_statement);
}

Status Statement::bind(uint64_t index, const SqlParam& param)
{
    // The type held by the variant selects the DuckDB bind call at compile time; the last branch
    // takes Bytes. Text is passed with its length, so a zero byte inside does not cut it short.
    const duckdb_state state = std::visit(
        [&](const auto& value) -> duckdb_state {
            using T = std::decay_t<decltype(value)>;
            if constexpr (std::is_same_v<T, std::monostate>)
                return duckdb_bind_null(m_statement, index);
            else if constexpr (std::is_same_v<T, bool>)
                return duckdb_bind_boolean(m_statement, index, value);
            else if constexpr (std::is_same_v<T, int32_t>)
                return duckdb_bind_int32(m_statement, index, value);
            else if constexpr (std::is_same_v<T, int64_t>)
                return duckdb_bind_int64(m_statement, index, value);
            else if constexpr (std::is_same_v<T, uint64_t>)
                return duckdb_bind_uint64(m_statement, index, value);
            else if constexpr (std::is_same_v<T, double>)
                return duckdb_bind_double(m_statement, index, value);
            else if constexpr (std::is_same_v<T, std::string>)
                return duckdb_bind_varchar_length(m_statement, index, value.data(), value.size());
            else
                return duckdb_bind_blob(m_statement, index, value.data(), value.size());
        },
        param.value());
    if (state == DuckDBError) {
        const char* error = duckdb_prepare_error(m_statement);
        return fail("could not bind parameter " + std::to_string(index) + (error ? std::string(": ") + error : ""));
    }
    return {};
}

Status Statement::bindAll(const std::vector<SqlParam>& values)
{
    for (size_t i = 0; i < values.size(); ++i) {
        // DuckDB counts parameters from 1, so values[0] goes to parameter 1. The first failure
        // ends the loop, with the earlier values already bound.
        Status bound = bind(i + 1, values[i]);
        if (!bound.ok())
            return bound;
    }
    return {};
}

Status Statement::bindTextList(uint64_t index, const std::vector<std::string>& values)
{
    const std::string failure = "could not bind parameter " + std::to_string(index);
    if (values.empty())
        return fail(failure + ": an empty list");
    std::vector<duckdb_value> items;
    items.reserve(values.size());
    for (const std::string& value : values) {
        // A null item means the text was refused. The loop stops there, and the shorter items list
        // marks the failure for the checks below.
        duckdb_value item = duckdb_create_varchar_length(value.data(), value.size());
        if (!item)
            break;
        items.push_back(item);
    }
    duckdb_value list = nullptr;
    if (items.size() == values.size()) {
        duckdb_logical_type text = duckdb_create_logical_type(DUCKDB_TYPE_VARCHAR);
        list = duckdb_create_list_value(text, items.data(), items.size());
        duckdb_destroy_logical_type(&text);
    }
    // The items are destroyed before any of the returns below, so a refused text or a failed list
    // does not leak those already made.
    for (duckdb_value& item : items)
        duckdb_destroy_value(&item);
    if (items.size() != values.size())
        return fail(failure + ": a value is not valid UTF-8");
    if (!list)
        return fail(failure + ": the list could not be made");
    const duckdb_state state = duckdb_bind_value(m_statement, index, list);
    duckdb_destroy_value(&list);
    if (state == DuckDBError) {
        const char* error = duckdb_prepare_error(m_statement);
        return fail(failure + (error ? std::string(": ") + error : ""));
    }
    return {};
}

void Statement::noteRun()
{
    // Called before the run, so a statement that then fails is counted too.
    if (m_changes && duckdb_prepared_statement_type(m_statement) != DUCKDB_STATEMENT_TYPE_SELECT)
        ++*m_changes;
}

Expected<uint64_t> Statement::execute()
{
    noteRun();
    duckdb_result result;
    if (duckdb_execute_prepared(m_statement, &result) == DuckDBError) {
        const char* error = duckdb_result_error(&result);
        // The message belongs to the result, so it is copied before the result is destroyed. A
        // failed result needs destroying as well.
        std::string text = error ? error : "unknown error";
        duckdb_destroy_result(&result);
        return fail(std::move(text));
    }
    const uint64_t changed = duckdb_rows_changed(&result);
    duckdb_destroy_result(&result);
    return changed;
}

Expected<Rows> Statement::query()
{
    noteRun();
    duckdb_result result;
    if (duckdb_execute_prepared(m_statement, &result) == DuckDBError) {
        const char* error = duckdb_result_error(&result);
        std::string text = error ? error : "unknown error";
        duckdb_destroy_result(&result);
        return fail(std::move(text));
    }
    // Unlike in execute(), the result is not destroyed here, because the returned Rows still reads
    // from it.
    return Rows(result);
}

}  // namespace ovelmere::core
