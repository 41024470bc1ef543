/*
 * Checks keyword rows against what a caller expects, using read queries only. Both entry points go
 * through guarded, which hands them the catalogue connection and turns a failure into an
 * unverified result with its reason, and both stop if checkTransactionBoundary reports an error.
 * One compares, for each expected value, the number of photos holding it with the number asked
 * about; the other has a single query look for a keyword path present on one side of a raw and
 * JPEG or HEIF pair and absent on the other.
 */
#include "saved_work/LibraryAssignmentVerification.h"

#include <set>

#include "catalogue/OperationGuard.h"
#include "catalogue_incarnation/CatalogueIncarnation.h"
#include "sql/SqlLists.h"
#include "support/UnicodeText.h"

namespace ovelmere::core {
namespace {

// Joins the segments of a stored keyword path, which is why validLabel refuses a label that
// contains it: such a label would read as two levels.
constexpr std::string_view kUnitSeparator = "\x1f";

LibraryAssignmentVerificationResult notVerified(std::string text)
{
    return {.verified = false, .error = std::move(text)};
}

LibraryAssignmentVerificationResult verified()
{
    return {.verified = true};
}

// Blankness is judged on the trimmed text but the separator is searched for in the original, so
// one at the edge of a label is refused whatever trimming does to it.
bool validLabel(const std::string& trimmed, const std::string& original)
{
    return !trimmed.empty() && original.find(kUnitSeparator) == std::string::npos;
}

// The values to test and the SQL condition that goes with them.
std::optional<std::pair<std::vector<std::string>, std::string>> assignmentValues(const std::vector<std::string>& labels,
                                                                                 LibraryAssignmentKind kind)
{
    if (kind == LibraryAssignmentKind::keywordPath) {
        // Without this refusal an empty list would yield no values to test, and the caller's loop
        // would report success having checked nothing.
        if (labels.empty())
            return std::nullopt;
        std::vector<std::string> paths;
        std::string path;
        for (const std::string& label : labels) {
            const std::string segment = trimUnicodeWhiteSpace(label);
            if (!validLabel(segment, label))
                return std::nullopt;
            // Each segment extends the previous path, so every ancestor is tested too: the labels
            // "Places" and " Norway " give "Places", then "Places", the separator and "Norway".
            path = paths.empty() ? segment : path + std::string(kUnitSeparator) + segment;
            paths.push_back(path);
        }
        return std::pair{paths, std::string("path = ?")};
    }
    if (labels.empty())
        return std::nullopt;
    std::vector<std::string> distinct;
    std::set<std::string> seen;
    for (const std::string& label : labels) {
        // Trimming serves only the blank test here. The label is kept as given, so surrounding
        // spaces take part in the comparison with the stored label.
        if (!validLabel(trimUnicodeWhiteSpace(label), label))
            return std::nullopt;
        if (seen.insert(label).second)
            distinct.push_back(label);
    }
    // Every kind other than keywordPath and collection is tested as a colour.
    const char* flag = kind == LibraryAssignmentKind::collection ? "collection = TRUE" : "color = TRUE";
    return std::pair{distinct, std::string("label = ? AND ") + flag};
}

// Work receives the open connection and returns the result itself; the two other callbacks shape
// the answer when there is no catalogue or when the guard catches a failure.
template <class Work>
LibraryAssignmentVerificationResult guarded(const char* faultKey, Work work)
{
    return guardCatalogueOperation(
        faultKey, [] { return notVerified("Catalogue is not initialized"); },
        [&](Catalogue& catalogue) { return work(catalogue.connection); },
        [](const std::string& text) { return notVerified(text); });
}

}  // namespace

LibraryAssignmentVerificationResult verifyLibraryAssignments(const std::vector<int64_t>& ids,
                                                             const std::vector<std::string>& labels,
                                                             LibraryAssignmentKind kind)
{
    return guarded("verify_library_assignments.query_failed", [&](Connection& connection) {
        if (Status boundary = checkTransactionBoundary(connection); !boundary.ok())
            return notVerified(boundary.error());
        const std::set<int64_t> distinct(ids.begin(), ids.end());
        // No photos means nothing can be missing, and this is decided before the labels are looked
        // at, so invalid labels pass when ids is empty.
        if (distinct.empty())
            return verified();
        const auto values = assignmentValues(labels, kind);
        if (!values)
            return notVerified(kind == LibraryAssignmentKind::keywordPath ? "Keyword path is empty or invalid"
                                                                           : "Assignment labels are empty or invalid");
        // The ids are written into the text as literals and the value stays a bound parameter, so
        // one statement serves every value. DISTINCT keeps a photo with several matching rows from
        // counting twice.
        const std::string sql = "SELECT count(DISTINCT image_id) FROM keyword WHERE image_id IN (" +
                                idLiteralList({distinct.begin(), distinct.end()}) + ") AND status = 1 AND " +
                                values->second;
        for (const std::string& value : values->first) {
            Expected<int64_t> count = connection.queryValue<int64_t>(sql, {value});
            if (!count.ok())
                return notVerified("Cannot verify library assignments: " + count.error());
            // Repeated ids were merged first, so ids 7, 7 and 9 need a count of 2; a count of 1
            // means one photo lacks the value.
            if (*count != static_cast<int64_t>(distinct.size()))
                return notVerified("Some library assignments are missing from committed catalog state");
        }
        return verified();
    });
}

LibraryAssignmentVerificationResult verifyMirroredKeywordPairs(const std::vector<int64_t>& ids)
{
    return guarded("verify_mirrored_keyword_pairs.query_failed", [&](Connection& connection) {
        if (Status boundary = checkTransactionBoundary(connection); !boundary.ok())
            return notVerified(boundary.error());
        const std::set<int64_t> distinct(ids.begin(), ids.end());
        if (distinct.empty())
            return verified();
        const std::string list = idLiteralList({distinct.begin(), distinct.end()});
        // A pair shares folder and file stem and is taken if either side is in the list. The sides
        // step lists each pair in both directions, so one NOT EXISTS test finds a path missing
        // from the raw photo as well as from its partner.
        const std::string sql =
            "WITH pairs AS (SELECT r.id AS raw_id, p.id AS partner_id FROM images r JOIN images p "
            "ON p.file_stem = r.file_stem AND p.directory_path = r.directory_path "
            "WHERE r.image_kind = 'raw' AND p.image_kind IN ('jpeg', 'heif') AND (r.id IN (" + list + ") OR p.id IN (" + list +
            "))), "
            "sides AS (SELECT raw_id AS source, partner_id AS target FROM pairs "
            "UNION ALL SELECT partner_id, raw_id FROM pairs) "
            "SELECT EXISTS (SELECT 1 FROM sides s JOIN keyword k ON k.image_id = s.source "
            "WHERE NOT EXISTS (SELECT 1 FROM keyword t WHERE t.image_id = s.target AND t.path = k.path))";
        Expected<bool> unmirrored = connection.queryValue<bool>(sql);
        if (!unmirrored.ok())
            return notVerified("Cannot verify mirrored keyword rows: " + unmirrored.error());
        if (*unmirrored)
            return notVerified("Some RAW/JPEG keyword pairs remain unmirrored");
        return verified();
    });
}

}  // namespace ovelmere::core
