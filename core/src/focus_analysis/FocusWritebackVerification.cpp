#include "focus_analysis/FocusWritebackVerification.h"

#include <algorithm>
#include <map>
#include <optional>

#include "catalogue/IndexScanSettings.h"
#include "focus_analysis/FocusAnalysisWriteback.h"
#include "sql/Rows.h"

namespace ovelmere::core {
namespace {

std::string optionalText(const std::optional<std::string>& value)
{
    return value ? *value : "NULL";
}

std::string joined(const std::vector<std::string>& parts)
{
    std::string text;
    for (size_t i = 0; i < parts.size(); ++i)
        text += (i ? "; " : "") + parts[i];
    return text;
}

// The rows of each suspect target as evidence, keyed by target; a target without rows is
// absent. A failed read answers its text under `failure`.
struct RowListings {
    std::map<int64_t, std::vector<std::string>> rows{};
    std::optional<std::string> failure{};
};

RowListings suspectRowListings(Connection& connection, const std::map<int64_t, size_t>& suspectTargets)
{
    RowListings listings;
    Expected<Statement> statement = connection.prepare(
        "SELECT staged.target, images.rowid, images.id, images.focus_analysis_attempt_id, "
        "CAST(images.focus_scored_at AS VARCHAR) FROM " +
        std::string(kFocusTargetStage) + " staged JOIN images ON images.id = staged.target ORDER BY staged.position, "
                                         "images.rowid");
    if (!statement.ok()) {
        listings.failure = "<diagnostic unavailable: prepare failed: " + statement.error() + ">";
        return listings;
    }
    Expected<Rows> rows = statement->query();
    if (!rows.ok()) {
        listings.failure = "<diagnostic unavailable: execute failed: " + rows.error() + ">";
        return listings;
    }
    while (rows->next()) {
        RowReader read(rows->row());
        const auto target = read.get<int64_t>(0);
        if (!read.ok() || !suspectTargets.contains(target))
            continue;
        const auto rowid = read.get<std::optional<int64_t>>(1);
        const auto id = read.get<std::optional<int64_t>>(2);
        const auto attempt = read.get<std::optional<std::string>>(3);
        const auto scored = read.get<std::optional<std::string>>(4);
        std::vector<std::string>& listed = listings.rows[target];
        if (!read.ok()) {
            listed.push_back("<row unavailable: " + read.error() + ">");
            continue;
        }
        listed.push_back("rowid=" + (rowid ? std::to_string(*rowid) : "NULL") +
                         " id=" + (id ? std::to_string(*id) : "NULL") + " attempt=" + optionalText(attempt) +
                         " scored_at=" + optionalText(scored));
    }
    return listings;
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

std::vector<int64_t> sortedUnique(std::vector<int64_t> ids)
{
    std::sort(ids.begin(), ids.end());
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
    return ids;
}

struct TargetCounts {
    int64_t rowsForId = -1;
    int64_t matchingRows = -1;
    int64_t distinctRowids = -1;
};

}  // namespace

std::vector<FocusTargetVerification> verifyFocusTargets(Connection& connection,
                                                        const std::vector<FocusTargetWrite>& writes,
                                                        const std::vector<size_t>& suspect)
{
    const std::string stage(kFocusTargetStage);
    std::map<int64_t, size_t> suspectTargets;
    for (size_t position : suspect)
        suspectTargets.emplace(writes[position].target, position);

    std::map<size_t, TargetCounts> counted;
    std::map<std::string, std::vector<int64_t>> stamped;
    RowListings listings;
    std::string note;
    {
        const bool disabled = disableIndexScansForVerification(connection);
        FocusWritebackIndexScansDisabled restore(connection);
        if (!disabled)
            note += "; the index-scan settings could not be applied, so this verification may have run through the ART";
        Expected<Rows> counts = connection.query(
            "SELECT staged.position, COUNT(images.id), COUNT(images.id) FILTER (WHERE images.focus_analysis_attempt_id "
            "= staged.focus_analysis_attempt_id), COUNT(DISTINCT images.rowid) FROM " +
            stage + " staged LEFT JOIN images ON images.id = staged.target GROUP BY staged.position");
        std::optional<std::string> countError;
        if (!counts.ok())
            countError = counts.error();
        while (!countError && counts->next()) {
            RowReader read(counts->row());
            const auto position = read.get<int64_t>(0);
            const TargetCounts found{read.get<int64_t>(1), read.get<int64_t>(2), read.get<int64_t>(3)};
            if (!read.ok()) {
                countError = read.error();
                break;
            }
            counted[static_cast<size_t>(position)] = found;
        }
        if (countError) {
            counted.clear();
            note += "; the target-row verification SELECT failed: " + *countError;
        }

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
        listings = suspectRowListings(connection, suspectTargets);
    }

    // Where each target was staged, and each attempt's targets in staging order, to leave
    // out of a check the targets staged after it.
    std::map<int64_t, size_t> stagedAt;
    std::map<std::string, std::vector<size_t>> positionsOf;
    for (size_t i = 0; i < writes.size(); ++i) {
        stagedAt.emplace(writes[i].target, i);
        positionsOf[writes[i].result->analysisRunId].push_back(i);
    }

    std::vector<FocusTargetVerification> verifications;
    for (size_t position : suspect) {
        const FocusTargetWrite& write = writes[position];
        FocusTargetVerification check{
            .source = write.result->id, .target = write.target, .attempt = write.result->analysisRunId};
        if (auto found = counted.find(position); found != counted.end()) {
            check.rowsForId = found->second.rowsForId;
            check.matchingRows = found->second.matchingRows;
            check.distinctRowids = found->second.distinctRowids;
        }
        std::vector<int64_t> expected;
        for (size_t i : positionsOf[check.attempt]) {
            if (i > position)
                break;
            expected.push_back(writes[i].target);
        }
        expected = sortedUnique(std::move(expected));
        std::vector<int64_t> stampedSoFar;
        for (int64_t id : stamped[check.attempt]) {
            const auto at = stagedAt.find(id);
            const bool stagedLater =
                at != stagedAt.end() && at->second > position && writes[at->second].result->analysisRunId == check.attempt;
            if (!stagedLater)
                stampedSoFar.push_back(id);
        }
        check.confirmed = note.empty() && check.rowsForId == 1 && check.matchingRows == 1 &&
                          check.distinctRowids == 1 && stampedSoFar == expected;
        std::string rows = "<no rows>";
        if (listings.failure)
            rows = *listings.failure;
        else if (auto listed = listings.rows.find(check.target); listed != listings.rows.end())
            rows = joined(listed->second);
        check.evidence = "rows_for_id=" + std::to_string(check.rowsForId) +
                         " matching_rows=" + std::to_string(check.matchingRows) +
                         " distinct_rowids=" + std::to_string(check.distinctRowids) + "; this transaction stamped ids " +
                         idList(stampedSoFar) + ", expected " + idList(expected) + note + "; rows: " + rows;
        verifications.push_back(std::move(check));
    }
    return verifications;
}

}  // namespace ovelmere::core
