/*
 * Assigns, hides, restores, renames and moves keywords by writing rows of the keyword table, where
 * status 1 is active and 0 is hidden. Input is checked first, then the catalogue is taken through
 * withOpenCatalogue. Assigning, renaming and moving run in inTransaction, so a failed step undoes
 * the ones before it, while hiding and restoring share a single UPDATE. Renaming and moving work
 * out the old and the new path and leave the subtree's rows to moveSubtree, which merges, copies
 * and hides in that order.
 */
#include "keywords/KeywordEdits.h"

#include "catalogue/InlineCatalogueLock.h"
#include "keywords/KeywordPaths.h"
#include "sql/SqlLists.h"
#include "support/UnicodeText.h"

namespace ovelmere::core {
namespace {

// Takes the path and then the path with a separator after it. That separator keeps the sibling
// "Trees" out when "Tree" is hidden, and status = 1 leaves hidden_at of rows hidden earlier as it
// was.
constexpr std::string_view kHideSubtreeSql =
    "UPDATE keyword SET status = 0, hidden_at = CURRENT_TIMESTAMP WHERE status = 1 AND (path = ? OR "
    "starts_with(path, ?))";

// Joins the segments as given, without trimming, so the result matches stored rows only when the
// segments already have their stored form. `count` must not exceed the number of segments.
std::string joinedPath(const std::vector<std::string>& segments, size_t count)
{
    std::string path;
    for (size_t i = 0; i < count; ++i)
        path += (i == 0 ? "" : std::string(1, kKeywordSeparator)) + segments[i];
    return path;
}

// Number of Unicode scalar values in UTF-8 text (continuation bytes are not counted).
int64_t characterCount(const std::string& text)
{
    int64_t count = 0;
    // In é (bytes C3 A9) the first byte masks to C0 and counts, the second masks to 80 and does
    // not, so the two bytes give 1.
    for (unsigned char c : text)
        count += (c & 0xc0) != 0x80 ? 1 : 0;
    return count;
}

// Runs `steps` between BEGIN and COMMIT; a failed step has already written its line and
// is rolled back here. Answers the steps' value or 0.
template <class Steps>
uint64_t inTransaction(Connection& connection, std::string_view operation, Steps&& steps)
{
    if (Status begun = connection.execute("BEGIN TRANSACTION;"); !begun.ok()) {
        writeDiagnostic(std::string(operation) + ": begin failed: " + begun.error());
        return 0;
    }
    // The steps hand their error back in the result; it is written here after the operation's
    // name, and the rollback takes back what earlier steps changed.
    Expected<uint64_t> result = steps();
    if (!result.ok()) {
        writeDiagnostic(std::string(operation) + ": " + result.error());
        (void)connection.execute("ROLLBACK;");
        return 0;
    }
    if (Status committed = connection.execute("COMMIT;"); !committed.ok()) {
        writeDiagnostic(std::string(operation) + ": commit failed: " + committed.error());
        return 0;
    }
    return *result;
}

Expected<uint64_t> step(Expected<uint64_t> result, std::string_view what)
{
    if (!result.ok())
        return fail(std::string(what) + " failed: " + result.error());
    return result;
}

// Copies the active rows of the node and its subtree to `newPath` + their tail and hides the
// old rows. A photo gets at most one active row per target path: one it already carries is
// kept and gains the moved rows' origin bits (so that hiding one origin later cannot take a
// keyword the other origin put there), and repeated source rows become one row with the
// union of their origins. The targets never overlap the subtree (the callers refuse that).
Expected<uint64_t> moveSubtree(Connection& connection, const std::string& oldPath, const std::string& newPath,
                               const std::optional<std::string>& newLabel)
{
    const std::string prefix = oldPath + kKeywordSeparator;
    // SQL substr counts characters from 1, not bytes, so the tail starts one past the old path's
    // length. For the old path A, U+001F, B the start is 4: the node's own row has an empty tail
    // and lands on newPath itself, while a child C keeps U+001F and C.
    const int64_t start = characterCount(oldPath) + 1;
    const std::string label = newLabel ? "CASE WHEN k.path = ?3 THEN ?5 ELSE k.label END" : "k.label";
    std::vector<SqlParam> params{newPath, start, oldPath, prefix};
    Expected<uint64_t> merged = connection.run(
        "UPDATE keyword SET origin = keyword.origin | s.bits FROM (SELECT k.image_id, ?1 || substr(k.path, ?2) AS "
        "target, BIT_OR(k.origin) AS bits FROM keyword k WHERE k.status = 1 AND (k.path = ?3 OR starts_with(k.path, "
        "?4)) GROUP BY k.image_id, k.path) s WHERE keyword.image_id = s.image_id AND keyword.path = s.target AND "
        "keyword.status = 1 AND (keyword.origin | s.bits) <> keyword.origin",
        params);
    if (!merged.ok())
        return fail("move merge failed: " + merged.error());
    // The label is ?5 and is added only now, because the merge above names four parameters and the
    // insert names the fifth only when there is a new label.
    if (newLabel)
        params.push_back(*newLabel);
    Expected<uint64_t> moved = connection.run(
        "INSERT INTO keyword (image_id, label, path, status, origin, created_at, is_video) SELECT k.image_id, MIN(" +
            label +
            "), ?1 || substr(k.path, ?2), 1, BIT_OR(k.origin), CURRENT_TIMESTAMP, BOOL_OR(k.is_video) FROM keyword k "
            "WHERE k.status = 1 AND (k.path = ?3 OR starts_with(k.path, ?4)) AND NOT EXISTS (SELECT 1 FROM keyword e "
            "WHERE e.image_id = k.image_id AND e.status = 1 AND e.path = ?1 || substr(k.path, ?2)) GROUP BY "
            "k.image_id, k.path",
        params);
    if (!moved.ok())
        return fail("move insert failed: " + moved.error());
    // Hiding comes last because both statements above find their source rows by status = 1 and
    // would find none afterwards. The answer counts these hidden rows, not the copied ones.
    return step(connection.run(kHideSubtreeSql, {oldPath, prefix}), "hide");
}

}  // namespace

uint64_t assignKeywordForIds(const std::vector<int64_t>& ids, const std::vector<std::string>& segments)
{
    // The insert below would answer a plain 0 for bad segments, with no error; this test gives
    // them their own line and spares the transaction.
    if (keywordMaterializedRows(segments).empty()) {
        writeDiagnostic("assign_keyword_for_ids: empty or invalid segments");
        return 0;
    }
    return withOpenCatalogue<uint64_t>(0, [&](Connection& connection) {
        return inTransaction(connection, "assign_keyword_for_ids", [&]() -> Expected<uint64_t> {
            Expected<uint64_t> added = insertOrMergeActiveKeywordForImages(connection, ids, segments, 1);
            if (!added.ok())
                return fail("insert failed: " + added.error());
            return *added;
        });
    });
}

namespace {

uint64_t setSubtreeStatus(const std::vector<int64_t>& ids, const std::string& path, bool restore)
{
    const std::optional<std::string> idList = idInList(ids);
    if (!idList || path.empty())
        return 0;
    const std::string imageIdList = "image_" + *idList;
    // Each direction touches only rows in the opposite state, so the answer counts real changes.
    // Restoring takes every hidden row of the path on these photos, including those a rename or
    // move left there.
    const std::string sql = restore ? "UPDATE keyword SET status = 1, hidden_at = NULL WHERE status = 0 AND "
                                    : "UPDATE keyword SET status = 0, hidden_at = CURRENT_TIMESTAMP WHERE status = 1 AND ";
    const char* operation = restore ? "restore_keyword_for_ids" : "remove_keyword_for_ids";
    return withOpenCatalogue<uint64_t>(0, [&](Connection& connection) -> uint64_t {
        Expected<uint64_t> changed =
            connection.run(sql + imageIdList + " AND (path = ? OR starts_with(path, ?))", {path, path + kKeywordSeparator});
        if (!changed.ok()) {
            writeDiagnostic(std::string(operation) + ": " + changed.error());
            return 0;
        }
        return *changed;
    });
}

}  // namespace

uint64_t removeKeywordForIds(const std::vector<int64_t>& ids, const std::string& path)
{
    return setSubtreeStatus(ids, path, false);
}

uint64_t restoreKeywordForIds(const std::vector<int64_t>& ids, const std::string& path)
{
    return setSubtreeStatus(ids, path, true);
}

uint64_t renameKeyword(const std::vector<std::string>& segments, const std::string& newLabel)
{
    if (segments.empty())
        return 0;
    const std::string label = trimUnicodeWhiteSpace(newLabel);
    if (!isValidKeywordSegment(newLabel)) {
        writeDiagnostic("rename_keyword: invalid new label");
        return 0;
    }
    for (const std::string& segment : segments)
        if (!isValidKeywordSegment(segment)) {
            writeDiagnostic("rename_keyword: invalid segment");
            return 0;
        }
    const std::string oldPath = joinedPath(segments, segments.size());
    const std::string parent = joinedPath(segments, segments.size() - 1);
    // A label holds no separator, so the new path cannot lie below the old one and moveSubtree's
    // targets stay clear of its source: renaming Tree to Trees gives a path that begins with Tree
    // but not with Tree and U+001F.
    const std::string newPath = segments.size() == 1 ? label : parent + kKeywordSeparator + label;
    if (newPath == oldPath)
        return 0;  // the node keeps its name: nothing to move
    return withOpenCatalogue<uint64_t>(0, [&](Connection& connection) {
        return inTransaction(connection, "rename_keyword",
                             [&] { return moveSubtree(connection, oldPath, newPath, label); });
    });
}

uint64_t reparentKeyword(const std::vector<std::string>& segments, const std::vector<std::string>& newParent)
{
    if (segments.empty())
        return 0;
    for (const auto* list : {&segments, &newParent})
        for (const std::string& segment : *list)
            if (!isValidKeywordSegment(segment)) {
                writeDiagnostic("reparent_keyword: invalid segment");
                return 0;
            }
    // An empty result can only mean the root here, since invalid segments, which also give an
    // empty list, were refused above.
    const std::vector<KeywordLevel> parents = keywordMaterializedRows(newParent);
    const std::string oldPath = joinedPath(segments, segments.size());
    const std::string label = trimUnicodeWhiteSpace(segments.back());
    // Below the parent levels the photos are given, which are trimmed.
    const std::string newPath = parents.empty() ? label : parents.back().path + kKeywordSeparator + label;
    if (newPath == oldPath)
        return 0;  // already under that parent: nothing to move
    // Below itself, its copies would be hidden with it and the node lost.
    if (newPath.starts_with(oldPath + kKeywordSeparator)) {
        writeDiagnostic("reparent_keyword: a keyword cannot move under itself");
        return 0;
    }
    return withOpenCatalogue<uint64_t>(0, [&](Connection& connection) {
        return inTransaction(connection, "reparent_keyword", [&]() -> Expected<uint64_t> {
            const std::string prefix = oldPath + kKeywordSeparator;
            // The new parent levels go in before the move, since they are derived from the still
            // active rows of the old subtree, which moveSubtree hides.
            for (const KeywordLevel& level : parents) {
                // A level the photo already carries is left as it is. Otherwise bits 1 and 2 are
                // gathered separately from the rows of a group, so one row with origin 1 and
                // another with origin 2 give the new level 3.
                Expected<uint64_t> ancestor = connection.run(
                    "INSERT INTO keyword (image_id, label, path, status, origin, created_at, is_video) SELECT "
                    "k.image_id, ?, ?, 1, (CASE WHEN SUM(CASE WHEN (k.origin & 1) <> 0 THEN 1 ELSE 0 END) > 0 THEN 1 "
                    "ELSE 0 END) + (CASE WHEN SUM(CASE WHEN (k.origin & 2) <> 0 THEN 1 ELSE 0 END) > 0 THEN 2 ELSE 0 "
                    "END), CURRENT_TIMESTAMP, k.is_video FROM keyword k WHERE k.status = 1 AND (k.path = ? OR "
                    "starts_with(k.path, ?)) AND NOT EXISTS (SELECT 1 FROM keyword existing WHERE existing.image_id = "
                    "k.image_id AND existing.status = 1 AND existing.path = ?) GROUP BY k.image_id, k.is_video",
                    {level.label, level.path, oldPath, prefix, level.path});
                if (!ancestor.ok())
                    return fail("ancestor insert failed: " + ancestor.error());
            }
            return moveSubtree(connection, oldPath, newPath, std::nullopt);
        });
    });
}

}  // namespace ovelmere::core
