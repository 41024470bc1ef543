#pragma once

#include <duckdb.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "sql/Connection.h"
#include "sql/Statement.h"
#include "support/Expected.h"

namespace ovelmere::core {

// Rows written into one table through DuckDB's appender, far cheaper than an INSERT per row.
// Values go in column order; endRow() closes a row and flush() writes what was appended (the
// appender's end flushes too, ignoring a failure). Each step answers false on failure, and
// error() then gives DuckDB's text. Move-only; used by one thread at a time.
class Appender {
public:
    // The appender of `catalog`.`schema`.`table` ("temp", "main" for a scratch table, an empty
    // catalog for the connection's own database); the
    // failure text is DuckDB's, or "could not create the appender" when it gives none.
    // Appending does not count as a change of the connection (scratch tables feed reads too):
    // a caller appending to a catalogue table calls noteChange() itself.
    static Expected<Appender> open(Connection& connection, std::string_view catalog, std::string_view schema,
                                   std::string_view table);
    // The same on a connection held elsewhere (the vector store's).
    static Expected<Appender> openOn(duckdb_connection connection, std::string_view catalog, std::string_view schema,
                                     std::string_view table);

    Appender(Appender&& other) noexcept;
    Appender& operator=(Appender&& other) noexcept;
    Appender(const Appender&) = delete;
    Appender& operator=(const Appender&) = delete;
    ~Appender();

    // Names the next column the rows fill; once any is named, the columns left out take their
    // defaults. Appends nothing itself.
    bool addColumn(const std::string& name);
    // One value into the current row: NULL for a null parameter, otherwise as SqlParam binds it.
    bool append(const SqlParam& value);
    bool append(int64_t value);
    bool endRow();
    bool flush();
    // DuckDB's text for the last failure, "unknown appender error" when it gives none.
    std::string error() const;

    duckdb_appender handle() const { return m_appender; }

private:
    explicit Appender(duckdb_appender appender) : m_appender(appender) {}

    duckdb_appender m_appender = nullptr;
};

}  // namespace ovelmere::core
