#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "sql/Connection.h"

namespace ovelmere::core {

// An id list for "IN (...)": the ids as literals when the list is short, else a SELECT over a
// scratch table filled through the appender, dropped again when this goes. DuckDB parses a long
// list of literals slowly (a million ids took 8 s, the appender 0.5 s).
class StagedIdList {
public:
    static constexpr size_t kLiteralLimit = 1000;

    // `table` names the scratch table; one list per table name at a time on a connection.
    StagedIdList(Connection& connection, std::string table, const std::vector<int64_t>& ids);
    ~StagedIdList();
    StagedIdList(const StagedIdList&) = delete;
    StagedIdList& operator=(const StagedIdList&) = delete;

    // False when the scratch table could not be filled; `error()` says why.
    bool ok() const { return m_error.empty(); }
    const std::string& error() const { return m_error; }
    // What goes between the brackets of "IN (...)".
    const std::string& sql() const { return m_sql; }

private:
    Connection& m_connection;
    std::string m_table;
    bool m_staged = false;
    std::string m_sql{};
    std::string m_error{};
};

}  // namespace ovelmere::core
