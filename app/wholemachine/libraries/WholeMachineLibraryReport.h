#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "app/wholemachine/libraries/WholeMachineLibraryRecords.h"

namespace ovelmere {

// The library import's completion texts: one headline and a plain-text report that names
// every candidate with what happened to it.
namespace WholeMachineLibraryReport {

// The current locale's grouped integer, as the per-library result texts write counts.
std::string groupedInteger(int64_t value);

// `followUp`: the run imported a library or wrote catalogue rows, so the thumbnail pass runs.
std::string headline(int imported, int failed, int stopped, bool stopRequested, bool followUp);

// One detail text as indented report lines: "Label: 12" parts become aligned count lines,
// every other part is wrapped at 72 characters.
std::vector<std::string> outcomeReportLines(const std::string& detail);

std::string report(const std::vector<WholeMachineLibraryCandidate>& candidates, bool followUp);

}  // namespace WholeMachineLibraryReport

}  // namespace ovelmere
