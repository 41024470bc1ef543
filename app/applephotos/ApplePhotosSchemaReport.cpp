// The reader's diagnostic report of the schema it resolved.
#include "app/applephotos/ApplePhotosLibraryReader.h"

#include <algorithm>

#include <sqlite3.h>

namespace ovelmere {

namespace {

// Starts the report lines that open a topic or carry a probe row; the indented column mappings go
// without it.
constexpr const char* kTag = "[applePhotos schema]";
// Rows of the probe that are printed before the rest is cut off with one closing line.
constexpr int kMaxProbeRows = 40;

// Takes the list by value, so sorting leaves the caller's own copy in its order.
std::string joinedSorted(std::vector<std::string> names)
{
    std::sort(names.begin(), names.end());
    std::string text;
    for (size_t i = 0; i < names.size(); ++i)
        text += (i ? ", " : "") + names[i];
    return text;
}

// A cell as text, with numbers converted by SQLite. The characters are copied at once because
// SQLite's pointer stays valid only until the next step or finalize.
std::string cellText(sqlite3_stmt* statement, int index)
{
    if (sqlite3_column_type(statement, index) == SQLITE_NULL)
        return "NULL";
    const unsigned char* text = sqlite3_column_text(statement, index);
    return text ? std::string(reinterpret_cast<const char*>(text)) : "NULL";
}

}  // namespace

// Builds the report as a list of lines joined at the end, without a trailing newline. It needs the
// open database and the columns the reader has already resolved. A query that fails here marks the
// reader with m_hadReadFailure, but the lines gathered so far are still returned.
std::string ApplePhotosLibraryReader::schemaReport()
{
    if (!m_db)
        return std::string(kTag) + " (database closed)";
    std::vector<std::string> lines;
    lines.push_back(std::string(kTag) + " enrichment columns resolved:");
    for (const EnrichColumn& enrich : m_enrichProjection)
        lines.push_back("    " + enrich.label + " \u2190 " + enrich.expr);
    for (const char* table : {"ZADDITIONALASSETATTRIBUTES", "ZEXTENDEDATTRIBUTES", "ZKEYWORD", "ZGENERICALBUM"}) {
        const auto columns = columnsOf(table, nullptr);
        lines.push_back(std::string(kTag) + " " + table + " (" + std::to_string(columns.size())
                        + "): " + joinedSorted(columns));
    }
    for (const char* suffix : {"KEYWORDS", "ASSETS"})
        for (const std::string& table : joinTables(suffix, nullptr))
            lines.push_back(std::string(kTag) + " join " + table + ": " + joinedSorted(columnsOf(table, nullptr)));

    // The base conditions alone leave shared-album assets in, so they serve both as the wider
    // count below and as the filter of the probe. The probe writes WHERE unconditionally, so this
    // clause must not be empty.
    const auto conditions = baseConditions();
    std::string conditionsClause;
    for (size_t i = 0; i < conditions.size(); ++i)
        conditionsClause += (i ? " AND " : "") + conditions[i];
    const int64_t eligible = countAssets(eligibleWhereClause());
    const int64_t all = countAssets(conditionsClause);
    // With 120 assets under the base conditions and 100 eligible, this reports 20 excluded. The
    // counts come from two separate queries, so the difference is held at zero rather than printed
    // as a negative number.
    lines.push_back(std::string(kTag) + " shared-album exclusion: " + std::to_string(eligible) + " eligible, "
                    + std::to_string(std::max<int64_t>(0, all - eligible))
                    + " excluded (multi-component ZDIRECTORY), predicate: instr(ZASSET.ZDIRECTORY, '/') = 0");

    // Columns whose values are set against the directory shape. ZSAVEDASSETTYPE goes first; the
    // scope columns follow in sorted order, so the report does not depend on how the column
    // container iterates.
    std::vector<std::string> discriminators;
    if (m_assetColumns.contains("ZSAVEDASSETTYPE"))
        discriminators.push_back("ZSAVEDASSETTYPE");
    std::vector<std::string> scoped;
    for (const std::string& column : m_assetColumns)
        if (column.find("SCOPE") != std::string::npos && isLibraryTableOrColumnName(column))
            scoped.push_back(column);
    std::sort(scoped.begin(), scoped.end());
    discriminators.insert(discriminators.end(), scoped.begin(), scoped.end());
    if (discriminators.empty()) {
        lines.push_back(std::string(kTag)
                        + " discriminator probe: no ZSAVEDASSETTYPE and no scope-like ZASSET column in this schema "
                          "\u2014 shape is the only signal available.");
    } else {
        std::string columnList;
        std::string selected;
        // GROUP BY refers to result columns by position: 1 is the shape and the discriminators
        // start at 2. Two discriminators give "1, 2, 3", with the count in fourth place.
        std::string groups = "1";
        for (size_t i = 0; i < discriminators.size(); ++i) {
            columnList += (i ? ", " : "") + discriminators[i];
            selected += ", ZASSET." + quotedIdentifier(discriminators[i]);
            groups += ", " + std::to_string(i + 2);
        }
        lines.push_back(std::string(kTag) + " discriminator probe columns: " + columnList);
        // A null ZDIRECTORY makes the CASE test null and so lands under multi-component. Rows are
        // ordered by shape, then largest count first, so the row limit drops the rarer
        // combinations of the last shape first.
        const std::string sql = "SELECT CASE WHEN instr(ZASSET.ZDIRECTORY, '/') = 0 THEN 'single-component' ELSE "
                                "'multi-component' END"
            + selected + ", COUNT(*)\nFROM ZASSET\nWHERE " + conditionsClause + "\nGROUP BY " + groups
            + "\nORDER BY 1, COUNT(*) DESC";
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(m_db, sql.c_str(), -1, &statement, nullptr) != SQLITE_OK) {
            m_hadReadFailure = true;
            lines.push_back(std::string(kTag) + " discriminator probe: query failed \u2014 " + sqlite3_errmsg(m_db));
        } else {
            // Reading is zero-based: shape at 0, discriminators from 1, then the count. With two
            // discriminators the count is at index 3.
            const int countIndex = static_cast<int>(discriminators.size()) + 1;
            int written = 0;
            for (;;) {
                const int step = sqlite3_step(statement);
                if (step == SQLITE_DONE)
                    break;
                if (step != SQLITE_ROW) {
                    m_hadReadFailure = true;
                    break;
                }
                // Checked before printing, so the omission line appears only when a 41st row
                // really exists; exactly 40 rows end without it.
                if (written == kMaxProbeRows) {
                    lines.push_back(std::string(kTag) + "     \u2026 further combinations omitted");
                    break;
                }
                std::string shape = sqlite3_column_type(statement, 0) == SQLITE_NULL ? "?" : cellText(statement, 0);
                std::string values;
                for (size_t i = 0; i < discriminators.size(); ++i)
                    values += (i ? " " : "") + discriminators[i] + "=" + cellText(statement, static_cast<int>(i) + 1);
                lines.push_back(std::string(kTag) + "     " + shape + " \u00b7 " + values + " \u00b7 "
                                + std::to_string(sqlite3_column_int64(statement, countIndex)));
                ++written;
            }
            if (written == 0)
                lines.push_back(std::string(kTag) + "     (no eligible assets to cross)");
        }
        // Also reached after a failed prepare, where the statement is null and finalizing it does
        // nothing.
        sqlite3_finalize(statement);
    }

    std::string report;
    for (size_t i = 0; i < lines.size(); ++i)
        report += (i ? "\n" : "") + lines[i];
    return report;
}

}  // namespace ovelmere
