#pragma once

#include <duckdb.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "sql/DatabaseFile.h"
#include "support/Expected.h"

namespace ovelmere::core {

// A column read as a batch: a fixed-size list column's values, row after row.
struct VectorColumn {
    enum class Element { half, single } element = Element::single;
    uint64_t width = 0;
    const uint16_t* halves = nullptr;
    const float* singles = nullptr;
    const uint64_t* validity = nullptr;  // of the list column; null when every row is valid

    bool rowValid(uint64_t row) const { return !validity || (validity[row / 64] >> (row % 64)) & 1u; }
    double at(uint64_t row, uint64_t index) const;
};

// One fetched chunk of a query: the row count and typed access to its columns.
class ResultChunk {
public:
    ResultChunk(ResultChunk&& other) noexcept;
    ResultChunk(const ResultChunk&) = delete;
    ResultChunk& operator=(const ResultChunk&) = delete;
    ResultChunk& operator=(ResultChunk&&) = delete;
    ~ResultChunk();

    uint64_t size() const;
    // The column named `name` when it holds 64-bit signed integers; null otherwise.
    const int64_t* int64Column(std::string_view name, const uint64_t** validity) const;
    // The column named `name` when it holds 32-bit unsigned integers; null otherwise.
    const uint32_t* uint32Column(std::string_view name, const uint64_t** validity) const;
    const double* doubleColumn(std::string_view name) const;
    // A text cell of the column named `name`; absent for a missing column or NULL.
    std::optional<std::string> text(std::string_view name, uint64_t row) const;
    // A fixed-size list column of halves (their raw bits) or singles; failure texts
    // "no fixed-size vector column" or "an unexpected vector type: <type>".
    Expected<VectorColumn> vectorColumn(std::string_view name) const;

private:
    friend class ChunkedResult;
    ResultChunk(duckdb_data_chunk chunk, duckdb_result* result) : m_chunk(chunk), m_result(result) {}
    int64_t columnIndex(std::string_view name) const;

    duckdb_data_chunk m_chunk;
    duckdb_result* m_result;
};

// A query whose rows are read one chunk at a time, streamed, so that a scan of a whole table
// never holds more than a few chunks.
class ChunkedResult {
public:
    static Expected<ChunkedResult> run(DatabaseConnection& connection, const std::string& sql);
    ChunkedResult(ChunkedResult&& other) noexcept;
    ChunkedResult(const ChunkedResult&) = delete;
    ChunkedResult& operator=(const ChunkedResult&) = delete;
    ChunkedResult& operator=(ChunkedResult&&) = delete;
    ~ChunkedResult();

    // The next chunk; absent after the last, and when the query failed on the way: then
    // failure() says why, and the chunks read before it are not the whole answer.
    std::optional<ResultChunk> next();
    const std::optional<std::string>& failure() const { return m_failure; }

private:
    ChunkedResult() = default;
    std::unique_ptr<duckdb_result> m_result{};
    duckdb_prepared_statement m_prepared = nullptr;
    bool m_ended = false;
    std::optional<std::string> m_failure{};
};

}  // namespace ovelmere::core
