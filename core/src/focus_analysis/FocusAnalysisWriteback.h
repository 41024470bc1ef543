#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "focus_analysis/FocusAnalysisResult.h"
#include "sql/Connection.h"

namespace ovelmere::core {

// Seams for tests that need the database to misreport an UPDATE's row count: `beforeUpdate`
// runs for each target before the UPDATE that writes it, `reportedCount` may replace the
// count of rows written for `target`, `reportedTotal` the count a set-based UPDATE reported
// for all its targets together, and `readWithoutIndex` whether the rows written were read
// back with index scans off.
struct AnalysisWritebackProbe {
    std::function<void(Connection&, int64_t target)> beforeUpdate{};
    std::function<uint64_t(int64_t target, uint64_t reported)> reportedCount{};
    std::function<uint64_t(uint64_t reported)> reportedTotal{};
    std::function<bool(bool applied)> readWithoutIndex{};
};

// Writes one chunk of focus results in one transaction: the focus and face columns, the
// faces and the automatic keywords, on each source and (for a complete JPEG or HEIF) its
// RAW partners. Set-based: the values are staged and a few statements cover the whole chunk.
// A target the UPDATE did not write exactly once is verified against the table, and every
// target is when the UPDATE's own count disagrees with its targets' rows or those rows could
// not be read with index scans off; a confirmed write stands (with a warning of its own for a
// count other than 1, and one on the first target for a disagreeing total), an unconfirmed
// one rolls back and the chunk is replayed once.
FocusAnalysisWritebackResult updateFocusAnalysisResults(Connection& connection,
                                                        const std::vector<FocusAnalysisResult>& results,
                                                        const AnalysisWritebackProbe& probe = {});

// A label as a quoted literal: quote, backslash and control characters escaped.
std::string quotedLabel(const std::string& label);

// Switches DuckDB's index scans off for a verification read; true when both settings took.
bool disableIndexScansForVerification(Connection& connection);

}  // namespace ovelmere::core
