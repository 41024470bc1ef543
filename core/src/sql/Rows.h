#pragma once

#include <duckdb.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "support/Expected.h"

namespace ovelmere::core {

using Bytes = std::vector<uint8_t>;

// One row of a result, valid until its Rows moves on. Columns are read by their
// zero-based position in the select list:
// - int64_t: any integer column that fits, or a finite floating-point value in range,
//   truncated toward zero;
// - uint64_t: the same, failing for a negative value;
// - double: floating-point, decimal and integer columns;
// - std::string: text columns; Bytes: blob columns; bool: boolean columns;
// - std::optional of any of these: NULL gives an absent value.
// A required read of NULL fails, and so does a read past the last column. A failure
// concerns this row only.
class Row {
public:
    template <class T>
    Expected<T> get(uint64_t column) const;

    uint64_t columnCount() const;
    bool isNull(uint64_t column) const;

private:
    friend class Rows;
    Row(const class Rows* rows, uint64_t rowInChunk) : m_rows(rows), m_row(rowInChunk) {}

    const class Rows* m_rows;
    uint64_t m_row;
};

// The rows of an executed statement, stepped one at a time:
//     while (rows.next()) use(rows.row());
class Rows {
public:
    explicit Rows(duckdb_result result);
    Rows(Rows&& other) noexcept;
    Rows& operator=(Rows&& other) noexcept;
    Rows(const Rows&) = delete;
    Rows& operator=(const Rows&) = delete;
    ~Rows();

    // Steps to the next row; false after the last one.
    bool next();
    Row row() const { return Row(this, m_rowInChunk); }

    uint64_t columnCount() const { return m_columns.size(); }
    std::string columnName(uint64_t column) const;

private:
    friend class Row;
    struct Column {
        duckdb_type type = DUCKDB_TYPE_INVALID;
        duckdb_type decimalStorage = DUCKDB_TYPE_INVALID;
        uint8_t decimalScale = 0;
        std::string name{};
    };

    void release();

    duckdb_result m_result{};
    bool m_hasResult = false;
    std::vector<Column> m_columns{};
    duckdb_data_chunk m_chunk = nullptr;
    uint64_t m_chunkSize = 0;
    uint64_t m_rowInChunk = 0;
    bool m_started = false;
};

// Reads the columns of one row into a record, keeping the first failure:
//     RowReader read(row);
//     record.id = read.get<int64_t>(0);
//     if (!read.ok()) return fail(read.error());
class RowReader {
public:
    explicit RowReader(const Row& row) : m_row(row) {}

    // The value, or T{} after a failure (which is then kept if it is the first).
    template <class T>
    T get(uint64_t column)
    {
        Expected<T> value = m_row.get<T>(column);
        if (value.ok())
            return std::move(value).value();
        if (!m_error)
            m_error = value.error();
        return T{};
    }

    bool ok() const { return !m_error.has_value(); }
    const std::string& error() const { return *m_error; }

private:
    Row m_row;  // a copy: rows.row() hands out temporaries
    std::optional<std::string> m_error{};
};

}  // namespace ovelmere::core
