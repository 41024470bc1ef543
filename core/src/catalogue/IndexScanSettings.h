#pragma once

#include "sql/Connection.h"

namespace ovelmere::core {

// Created right after a writer switched DuckDB's index scans off for its verification
// reads; on every path out it runs "RESET SESSION index_scan_max_count;" and then
// "RESET SESSION index_scan_percentage;" (the second even when the first failed). A
// failure is only written to standard error.
class FocusWritebackIndexScansDisabled {
public:
    explicit FocusWritebackIndexScansDisabled(Connection& connection) : m_connection(&connection) {}
    FocusWritebackIndexScansDisabled(const FocusWritebackIndexScansDisabled&) = delete;
    FocusWritebackIndexScansDisabled& operator=(const FocusWritebackIndexScansDisabled&) = delete;
    ~FocusWritebackIndexScansDisabled();

private:
    Connection* m_connection;
};

}  // namespace ovelmere::core
