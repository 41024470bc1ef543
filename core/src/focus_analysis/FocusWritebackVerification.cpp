#include "focus_analysis/FocusWritebackVerification.h"

#include <algorithm>
#include <map>
#include <optional>

#include "catalogue/IndexScanSettings.h"
#include "focus_analysis/FocusAnalysisWriteback.h"
#include "focus_analysis/FocusWritebackStatements.h"
#include "sql/Rows.h"

namespace ovelmere::core {
namespace {

std::string optionalText(const std::optional<std::string>& value)
{
    return value ? *value : "NULL";
}

// The rows of `target` as evidence for a verification message.
std::string targetRowListing(Connection& connection, int64_t target)
{
    Expected<Statement> statement = connection.prepare(
        "SELECT rowid, id, focus_analysis_attempt_id, CAST(focus_scored_at AS VARCHAR) FROM images WHERE id = ?1");
    if (!statement.ok())
        return "<diagnostic unavailable: prepare failed: " + statement.error() + ">";
    Status bound = statement->bindAll({target});
    Expected<Rows> rows = bound.ok() ? statement->query() : Expected<Rows>(fail(bound.error()));
    if (!rows.ok())
        return "<diagnostic unavailable: execute failed: " + rows.error() + ">";
    std::vector<std::string> listed;
    while (rows->next()) {
        RowReader read(rows->row());
        const auto rowid = read.get<std::optional<int64_t>>(0);
        const auto id = read.get<std::optional<int64_t>>(1);
        const auto attempt = read.get<std::optional<std::string>>(2);
        const auto scored = read.get<std::optional<std::string>>(3);
        if (!read.ok()) {
            listed.push_back("<row unavailable: " + read.error() + ">");
            continue;
        }
        listed.push_back("rowid=" + (rowid ? std::to_string(*rowid) : "NULL") +
                         " id=" + (id ? std::to_string(*id) : "NULL") + " attempt=" + optionalText(attempt) +
                         " scored_at=" + optionalText(scored));
    }
    if (listed.empty())
        return "<no rows>";
    std::string text;
    for (size_t i = 0; i < listed.size(); ++i)
        text += (i ? "; " : "") + listed[i];
    return text;
}

// At most this many ids are listed in evidence; the comparison always uses all of them.
constexpr size_t kListedIds = 64;

std::string idList(const std::vector<int64_t>& ids)
{
    std::string text = "[";
    for (size_t i = 0; i < ids.size() && i < kListedIds; ++i)
        text += (i ? ", " : "") + std::to_string(ids[i]);
    if (ids.size() > kListedIds)
        text += ", … " + std::to_string(ids.size() - kListedIds) + " more";
    return text + "]";
}

bool oneWrite(const FocusTargetCheck& check)
{
    return check.rowsForId == 1 && check.matchingRows == 1 && check.distinctRowids == 1;
}

}  // namespace

FocusStatementVerification verifyFocusStatement(Connection& connection)
{
    const std::string stage(kFocusTargetStage);
    std::vector<FocusTargetCheck> checks;
    std::map<std::string, std::vector<int64_t>> expected;
    std::map<std::string, std::vector<int64_t>> stamped;
    std::string note;
    {
        const bool disabled = disableIndexScansForVerification(connection);
        FocusWritebackIndexScansDisabled restore(connection);
        if (!disabled)
            note += "; the index-scan settings could not be applied, so this verification may have run through the ART";
        Expected<Rows> counts = connection.query(
            "SELECT staged.source, staged.target, staged.focus_analysis_attempt_id, COUNT(images.id), COUNT(images.id) "
            "FILTER (WHERE images.focus_analysis_attempt_id = staged.focus_analysis_attempt_id), COUNT(DISTINCT "
            "images.rowid) FROM " +
            stage +
            " staged LEFT JOIN images ON images.id = staged.target GROUP BY staged.position, staged.source, "
            "staged.target, staged.focus_analysis_attempt_id ORDER BY staged.position");
        std::optional<std::string> countError;
        if (!counts.ok())
            countError = counts.error();
        while (!countError && counts->next()) {
            RowReader read(counts->row());
            FocusTargetCheck check{.source = read.get<int64_t>(0),
                                   .target = read.get<int64_t>(1),
                                   .attempt = read.get<std::string>(2),
                                   .rowsForId = read.get<int64_t>(3),
                                   .matchingRows = read.get<int64_t>(4),
                                   .distinctRowids = read.get<int64_t>(5)};
            if (!read.ok()) {
                countError = read.error();
                break;
            }
            expected[check.attempt].push_back(check.target);
            checks.push_back(std::move(check));
        }
        if (countError)
            note += "; the target-row verification SELECT failed: " + *countError;

        Expected<Rows> stampedRows = connection.query(
            "SELECT id, focus_analysis_attempt_id FROM images WHERE focus_scored_at = CAST(CURRENT_TIMESTAMP AS "
            "TIMESTAMP) AND focus_analysis_attempt_id IN (SELECT focus_analysis_attempt_id FROM " +
            stage + ") ORDER BY id");
        std::optional<std::string> stampError;
        if (!stampedRows.ok())
            stampError = stampedRows.error();
        while (!stampError && stampedRows->next()) {
            RowReader read(stampedRows->row());
            const int64_t id = read.get<int64_t>(0);
            std::string attempt = read.get<std::string>(1);
            if (!read.ok()) {
                stampError = read.error();
                break;
            }
            stamped[attempt].push_back(id);
        }
        if (stampError) {
            stamped.clear();
            note += "; the transaction-wide verification SELECT failed: " + *stampError;
        }
    }
    for (auto& [attempt, ids] : expected) {
        std::sort(ids.begin(), ids.end());
        ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
    }

    FocusStatementVerification verification;
    const FocusTargetCheck* named = nullptr;
    for (const FocusTargetCheck& check : checks) {
        verification.matchingTotal += check.matchingRows;
        verification.distinctTotal += check.distinctRowids;
        if (!named && !oneWrite(check))
            named = &check;
    }
    for (const FocusTargetCheck& check : checks)
        if (!named && stamped[check.attempt] != expected[check.attempt])
            named = &check;
    verification.confirmed = note.empty() && !checks.empty() && !named;
    if (!named && !checks.empty())
        named = &checks.front();
    if (named)
        verification.named = *named;
    const std::string& attempt = verification.named.attempt;
    verification.evidence = "rows_for_id=" + std::to_string(verification.named.rowsForId) +
                            " matching_rows=" + std::to_string(verification.named.matchingRows) +
                            " distinct_rowids=" + std::to_string(verification.named.distinctRowids) +
                            "; this transaction stamped ids " + idList(stamped[attempt]) + ", expected " +
                            idList(expected[attempt]) + note + "; rows: " +
                            (named ? targetRowListing(connection, verification.named.target) : "<no rows>");
    return verification;
}

}  // namespace ovelmere::core
