#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "app/scan/records/FileImportRecords.h"

namespace ovelmere {

// Files per parent folder, most first; equal counts by folder text, ascending.
std::vector<std::pair<std::string, int64_t>> countsByParentFolder(const std::vector<std::string>& paths);

// "  <folder>  (<count>)" for the first 25 folders, then "  …and <n> more folder(s)";
// counts grouped as the user's locale writes them. Joined by line breaks.
std::string folderCountLines(const std::vector<std::pair<std::string, int64_t>>& counts);

// Appends "<title> (<count>)", a line break and the lines separated by blank lines, with
// "<rest> more <noun>" after them when the count exceeds them; nothing below a count of 1.
// Both numbers are plain digits.
void appendReportSection(const std::string& title, int64_t count, std::vector<std::string> lines,
                         const std::string& moreNoun, std::vector<std::string>& report);

// Which advice follows the list of items that could not be looked up, leaving out the entries
// left out for good: 1 when only plain lookups failed (check the paths and try again), 0 when
// every failure concerns chosen items whose drives were found gone and the rest finished
// cleanly (the import carries on by itself), 2 otherwise.
int lookupAdviceKind(const ImportResult& result);

}  // namespace ovelmere
