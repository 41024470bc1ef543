/*
 * Resets both DuckDB index-scan settings to their defaults when the guard ends. A destructor has
 * no status to return, so each failure becomes a diagnostic naming its statement. The connection
 * must outlive the guard.
 */
#include "catalogue/IndexScanSettings.h"

#include <string>

#include "support/Diagnostics.h"

namespace ovelmere::core {

FocusWritebackIndexScansDisabled::~FocusWritebackIndexScansDisabled()
{
    for (const char* statement : {"RESET SESSION index_scan_max_count;", "RESET SESSION index_scan_percentage;"}) {
        Status reset = m_connection->execute(statement);
        if (!reset.ok())
            writeDiagnostic(std::string("update_focus_analysis_results: could not restore the index-scan settings "
                                        "after the writeback verification (") +
                            statement + ": " + reset.error() + ")");
    }
}

}  // namespace ovelmere::core
