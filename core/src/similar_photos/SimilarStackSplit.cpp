/*
 * Splits similar-photo stacks that mix file types, either in a member list held in memory or in
 * the stored table. The in-memory path only reads photo kinds and edits its copy of the list. The
 * stored path is a chain of temp tables: qx_split_mixed feeds qx_split_parts and qx_split_taken,
 * those two feed qx_split_ids, and the final insert joins the parts to their new numbers, so the
 * statements must run in that order. splitMixedStacks neither begins nor commits, so its caller
 * has to roll back when it fails; similarStackFileTypeSplitStep is the variant that owns its
 * transaction.
 */
#include "similar_photos/SimilarStackSplit.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <set>

#include "sql/RowCollect.h"
#include "sql/SqlLists.h"

namespace ovelmere::core {
namespace {

// Yields the two table expressions to put after WITH. The LEFT JOIN keeps members whose photo is
// gone; they get the type '' but do not count as unknown, because i.id is null too. A catalogued
// photo with a NULL kind does, and BOOL_OR then excludes its whole stack. Kinds 'a', 'a' and ''
// give two distinct types, so that stack is mixed.
std::string mixedStackDefinition(const std::string& filter, const std::string& limit)
{
    return "typed AS ( SELECT m.image_id, m.group_id, m.algorithm_version, COALESCE(i.image_kind, '') AS file_type, "
           "(i.id IS NOT NULL AND i.image_kind IS NULL) AS kind_unknown FROM similar_photo_group_member m LEFT JOIN "
           "images i ON i.id = m.image_id " +
           filter +
           " ), mixed AS ( SELECT algorithm_version, group_id FROM typed GROUP BY algorithm_version, group_id HAVING "
           "COUNT(DISTINCT file_type) > 1 AND NOT BOOL_OR(kind_unknown) ORDER BY algorithm_version, group_id " +
           limit + " )";
}

// The name goes in front of the database's text, so the caller can tell which stage stopped, as in
// "the delete failed: ...".
Status step(Connection& connection, const std::string& name, const std::string& sql)
{
    Status done = connection.execute(sql);
    if (!done.ok())
        return fail(name + " failed: " + done.error());
    return {};
}

// Copies every row of the snapshot stacks and works out its part, which is the rows sharing
// version, stack and file type. rep is the old representative if it lies in the part, else the
// smallest id. With photos 10 and 12 of one type, 11 and 13 of another, and 10 representing all,
// the parts get 10 and 11. The copy has to hold all columns, since the insert reads it after the
// originals are deleted.
constexpr const char* kSplitPlan =
    "CREATE OR REPLACE TEMP TABLE qx_split_parts AS WITH rows AS ( SELECT m.image_id, m.group_id, m.representative_id, "
    "m.member_rank, m.distance_to_representative, m.algorithm_version, m.threshold, m.created_at, m.origin, "
    "COALESCE(i.image_kind, '') AS file_type FROM similar_photo_group_member m JOIN qx_split_mixed g ON "
    "g.algorithm_version = m.algorithm_version AND g.group_id = m.group_id LEFT JOIN images i ON i.id = m.image_id ) "
    "SELECT r.*, COUNT(*) OVER (PARTITION BY r.algorithm_version, r.group_id, r.file_type) AS part_size, COALESCE( "
    "MAX(CASE WHEN r.image_id = r.representative_id THEN r.image_id END) OVER (PARTITION BY r.algorithm_version, "
    "r.group_id, r.file_type), MIN(r.image_id) OVER (PARTITION BY r.algorithm_version, r.group_id, r.file_type)) AS "
    "rep, ROW_NUMBER() OVER (PARTITION BY r.algorithm_version, r.group_id, r.file_type ORDER BY r.member_rank, "
    "r.image_id) - 1 AS new_rank FROM rows r;";

// Numbers still held by stacks that are not being split, per algorithm version. The numbers of the
// mixed stacks themselves are left out, because their rows are deleted before the insert and one
// of the parts may take the number over.
constexpr const char* kUsedNumbers =
    "CREATE OR REPLACE TEMP TABLE qx_split_taken AS SELECT DISTINCT m.algorithm_version, m.group_id FROM "
    "similar_photo_group_member m WHERE NOT EXISTS (SELECT 1 FROM qx_split_mixed g WHERE g.algorithm_version = "
    "m.algorithm_version AND g.group_id = m.group_id);";

// Picks a number for each part of two or more photos: its representative's id if free, else the
// lowest member id that is free. If all are taken, chosen_id is NULL and the number comes from the
// sequence or from the highest stored group or image id plus a running count, whichever is larger,
// so it lies above every number in use. Partitioning by chosen_id IS NULL makes that count start
// at 1 for the parts that need it.
constexpr const char* kNewNumbers =
    "CREATE OR REPLACE TEMP TABLE qx_split_ids AS WITH parts AS ( SELECT DISTINCT algorithm_version, group_id, "
    "file_type, rep FROM qx_split_parts WHERE part_size >= 2 ), free AS ( SELECT p.algorithm_version, p.group_id, "
    "p.file_type, MIN(p.image_id) AS lowest_free FROM qx_split_parts p WHERE p.part_size >= 2 AND NOT EXISTS (SELECT 1 "
    "FROM qx_split_taken t WHERE t.algorithm_version = p.algorithm_version AND t.group_id = p.image_id) GROUP BY "
    "p.algorithm_version, p.group_id, p.file_type ), chosen AS ( SELECT parts.algorithm_version, parts.group_id, "
    "parts.file_type, parts.rep, CASE WHEN NOT EXISTS (SELECT 1 FROM qx_split_taken t WHERE t.algorithm_version = "
    "parts.algorithm_version AND t.group_id = parts.rep) THEN parts.rep ELSE free.lowest_free END AS chosen_id FROM "
    "parts LEFT JOIN free ON free.algorithm_version = parts.algorithm_version AND free.group_id = parts.group_id AND "
    "free.file_type = parts.file_type ), base AS ( SELECT GREATEST( (SELECT COALESCE(MAX(group_id), 0) FROM "
    "similar_photo_group_member), (SELECT COALESCE(MAX(id), 0) FROM images)) AS above ) SELECT c.algorithm_version, "
    "c.group_id, c.file_type, c.rep, CASE WHEN c.chosen_id IS NOT NULL THEN c.chosen_id ELSE GREATEST( "
    "nextval('images_id_seq'), (SELECT above FROM base) + ROW_NUMBER() OVER (PARTITION BY c.chosen_id IS NULL ORDER "
    "BY c.algorithm_version, c.group_id, c.file_type)) END AS new_group_id FROM chosen c;";

// A stored distance stays only where the representative did not change. Under a new representative
// the old value measured something else, so it becomes 0 for the representative itself and NULL
// for the rest. Parts of one photo are filtered out, which is what takes such a photo out of its
// stack.
constexpr const char* kInsertParts =
    "INSERT INTO similar_photo_group_member ( image_id, group_id, representative_id, member_rank, "
    "distance_to_representative, algorithm_version, threshold, created_at, origin) SELECT p.image_id, s.new_group_id, "
    "p.rep, p.new_rank, CASE WHEN p.rep = p.representative_id THEN p.distance_to_representative WHEN p.image_id = "
    "p.rep THEN 0.0 ELSE NULL END, p.algorithm_version, p.threshold, p.created_at, p.origin FROM qx_split_parts p "
    "JOIN qx_split_ids s ON s.algorithm_version = p.algorithm_version AND s.group_id = p.group_id AND s.file_type = "
    "p.file_type WHERE p.part_size >= 2;";

// Clamps before the cast, as -1 would otherwise turn into the largest uint64_t.
uint64_t nonNegative(int64_t value)
{
    return value < 0 ? 0 : static_cast<uint64_t>(value);
}

bool finiteNonNegative(double value)
{
    // The isfinite test is what refuses NaN, for which value < 0 is false.
    return std::isfinite(value) && !(value < 0);
}

}  // namespace

bool isValidSimilarMember(const SimilarPhotoGroupMember& member)
{
    // An absent distance has to pass, because keepOneFileType clears distances that refer to a
    // replaced representative and its result is checked here again by the writer.
    return member.imageId >= 1 && member.groupId >= 1 && member.representativeId >= 1 &&
           finiteNonNegative(member.threshold) &&
           (!member.distanceToRepresentative || finiteNonNegative(*member.distanceToRepresentative));
}

// Works in passes over positions in the list: read the kinds, collect the types of each stack,
// gather the positions of each part, then rewrite or drop them. Members that stay keep their
// relative order, and each new stack is numbered by its representative's id.
Expected<std::vector<SimilarPhotoGroupMember>> keepOneFileType(Connection& connection,
                                                               std::vector<SimilarPhotoGroupMember> members)
{
    std::vector<int64_t> ids;
    for (const SimilarPhotoGroupMember& member : members)
        if (isValidSimilarMember(member))
            ids.push_back(member.imageId);
    std::sort(ids.begin(), ids.end());
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
    // With no valid member there is nothing to judge, and the query below would have an empty IN
    // list.
    if (ids.empty())
        return members;

    std::map<int64_t, std::optional<std::string>> kinds;
    constexpr size_t kChunk = 5000;
    // Keeps each IN list to 5000 ids at most; 12000 ids take three queries of 5000, 5000 and 2000.
    for (size_t start = 0; start < ids.size(); start += kChunk) {
        const std::vector<int64_t> chunk(ids.begin() + static_cast<std::ptrdiff_t>(start),
                                         ids.begin() + static_cast<std::ptrdiff_t>(std::min(ids.size(), start + kChunk)));
        Expected<Statement> statement =
            connection.prepare("SELECT id, image_kind FROM images WHERE id IN (" + idLiteralList(chunk) + ")");
        if (!statement.ok())
            return fail("file-type read prepare failed: " + statement.error());
        Expected<Rows> rows = statement->query();
        if (!rows.ok())
            return fail("file-type read failed: " + rows.error());
        using Kind = std::pair<int64_t, std::optional<std::string>>;
        CollectedRows<Kind> read =
            collectReadableRows<Kind>(*rows, "similar_member_file_types", [](const Row& row) -> Expected<Kind> {
                RowReader r(row);
                Kind kind{r.get<int64_t>(0), r.get<std::optional<std::string>>(1)};
                if (!r.ok())
                    return fail(r.error());
                return kind;
            });
        // A lost row would look like a photo missing from the catalogue, get the empty type and
        // split a stack wrongly, so the whole call fails instead.
        if (read.dropped > 0)
            return fail("the file-type read lost " + std::to_string(read.dropped) + " row(s)");
        for (auto& [id, kind] : read.values)
            kinds[id] = std::move(kind);
    }

    // The file type of a member: its kind when read and non-empty, else none (a type of its own).
    std::set<int64_t> unknownGroups;
    std::map<int64_t, std::set<std::optional<std::string>>> typesOfGroup;
    std::vector<std::optional<std::string>> typeAt(members.size());
    for (size_t i = 0; i < members.size(); ++i) {
        const SimilarPhotoGroupMember& member = members[i];
        if (!isValidSimilarMember(member))
            continue;
        const auto found = kinds.find(member.imageId);
        // A photo that is catalogued without a kind shields its whole stack from splitting. One
        // that is not catalogued, or has an empty kind, does not: it counts as the empty type,
        // just as '' does in the SQL version.
        if (found != kinds.end() && !found->second)
            unknownGroups.insert(member.groupId);
        if (found != kinds.end() && found->second && !found->second->empty())
            typeAt[i] = found->second;
        typesOfGroup[member.groupId].insert(typeAt[i]);
    }
    std::map<std::pair<int64_t, std::optional<std::string>>, std::vector<size_t>> parts;
    for (size_t i = 0; i < members.size(); ++i) {
        const SimilarPhotoGroupMember& member = members[i];
        if (!isValidSimilarMember(member) || unknownGroups.contains(member.groupId) ||
            typesOfGroup[member.groupId].size() < 2)
            continue;
        parts[{member.groupId, typeAt[i]}].push_back(i);
    }

    // Rows are flagged rather than erased here, because the parts refer to members by position.
    std::vector<bool> removed(members.size(), false);
    for (auto& [key, positions] : parts) {
        // Counts photos, not rows: a part that lists photo 5 twice holds one photo, and both rows
        // go.
        std::set<int64_t> distinct;
        for (size_t i : positions)
            distinct.insert(members[i].imageId);
        if (distinct.size() < 2) {
            for (size_t i : positions)
                removed[i] = true;
            continue;
        }
        // If several members name themselves representative, the largest id wins, matching the MAX
        // in kSplitPlan. The fallback takes the first element of the ordered set, which is the
        // smallest id.
        std::optional<int64_t> representative;
        for (size_t i : positions)
            if (members[i].imageId == members[i].representativeId &&
                (!representative || members[i].imageId > *representative))
                representative = members[i].imageId;
        const int64_t rep = representative.value_or(*distinct.begin());
        std::vector<size_t> ordered = positions;
        // The position as last key settles ties between duplicate rows, so the ranks come out the
        // same on each run.
        std::sort(ordered.begin(), ordered.end(), [&](size_t a, size_t b) {
            return std::tuple(members[a].memberRank, members[a].imageId, a) <
                   std::tuple(members[b].memberRank, members[b].imageId, b);
        });
        for (size_t rank = 0; rank < ordered.size(); ++rank) {
            SimilarPhotoGroupMember& member = members[ordered[rank]];
            // Must compare with the old representative before it is overwritten below; afterwards
            // the test would never hold and outdated distances would survive.
            if (member.representativeId != rep)
                member.distanceToRepresentative =
                    member.imageId == rep ? std::optional<double>(0.0) : std::optional<double>();
            member.groupId = rep;
            member.representativeId = rep;
            member.memberRank = static_cast<uint32_t>(std::min<size_t>(rank, UINT32_MAX));
        }
    }
    std::vector<SimilarPhotoGroupMember> kept;
    for (size_t i = 0; i < members.size(); ++i)
        if (!removed[i])
            kept.push_back(members[i]);
    return kept;
}

// Snapshots the mixed stacks, plans and numbers their parts, replaces the rows and then checks the
// result against the plan. An error can come after the delete, with the table half changed, so the
// caller must not commit then. The limit has no effect when a list of groups is given.
Expected<StackSplitCounts> splitMixedStacks(Connection& connection, const std::optional<std::vector<int64_t>>& groupIds,
                                            uint64_t limit)
{
    std::string filter;
    std::string limitText;
    if (groupIds) {
        // An empty list means no stacks, unlike an absent one, which means the first ones in
        // order.
        if (groupIds->empty())
            return StackSplitCounts{};
        filter = "WHERE m.group_id IN (" + idLiteralList(*groupIds) + ")";
    } else {
        limitText = "LIMIT " + std::to_string(std::max<uint64_t>(limit, 1));
    }
    // The set of stacks is fixed here once, so that later statements agree on it even while the
    // member table changes.
    if (Status s = step(connection, "the mixed-stack snapshot",
                        "CREATE OR REPLACE TEMP TABLE qx_split_mixed AS WITH " + mixedStackDefinition(filter, limitText) +
                            " SELECT * FROM mixed;");
        !s.ok())
        return fail(s.error());
    Expected<int64_t> mixed = connection.queryValue<int64_t>("SELECT COUNT(*) FROM qx_split_mixed");
    if (!mixed.ok())
        return fail("the mixed-stack snapshot count failed: " + mixed.error());
    if (*mixed == 0) {
        if (Status s = step(connection, "temp cleanup", "DROP TABLE qx_split_mixed;"); !s.ok())
            return fail(s.error());
        return StackSplitCounts{};
    }
    if (Status s = step(connection, "the split plan", kSplitPlan); !s.ok())
        return fail(s.error());
    if (Status s = step(connection, "the used-number snapshot", kUsedNumbers); !s.ok())
        return fail(s.error());
    if (Status s = step(connection, "the new stack numbers", kNewNumbers); !s.ok())
        return fail(s.error());
    Expected<Rows> plan = connection.query(kSplitPartSizeCountsSql);
    int64_t kept = 0, unstacked = 0;
    {
        std::optional<std::string> error;
        if (!plan.ok())
            error = plan.error();
        else if (!plan->next())
            error = "Query returned no rows";
        else {
            RowReader read(plan->row());
            // Column 0 is the number of photos the plan keeps, held until the check after the
            // insert.
            kept = read.get<int64_t>(0);
            unstacked = read.get<int64_t>(1);
            if (!read.ok())
                error = read.error();
        }
        if (error)
            return fail("the split plan count failed: " + *error);
    }
    // Has to precede the insert: it deletes by photo id, so run afterwards it would remove the new
    // rows as well.
    if (Status s = step(connection, "the delete",
                        "DELETE FROM similar_photo_group_member WHERE image_id IN (SELECT image_id FROM qx_split_parts);");
        !s.ok())
        return fail(s.error());
    if (Status s = step(connection, "the insert", kInsertParts); !s.ok())
        return fail(s.error());
    Expected<Rows> verify = connection.query(kSplitCensusSql);
    int64_t stillMixed = 0, present = 0;
    {
        std::optional<std::string> error;
        if (!verify.ok())
            error = verify.error();
        else if (!verify->next())
            error = "Query returned no rows";
        else {
            RowReader read(verify->row());
            stillMixed = read.get<int64_t>(0);
            present = read.get<int64_t>(1);
            if (!read.ok())
                error = read.error();
        }
        if (error)
            return fail("the verification read failed: " + *error);
    }
    // Catches an insert that lost or added photos as well as stacks that are still mixed; failing
    // here lets the caller undo the delete.
    if (stillMixed != 0 || present != kept)
        return fail("verification failed: " + std::to_string(stillMixed) + " written stack(s) still mix types, " +
                    std::to_string(present) + " of " + std::to_string(kept) + " kept photo(s) present");
    if (Status s = step(connection, "temp cleanup",
                        "DROP TABLE qx_split_ids; DROP TABLE qx_split_taken; DROP TABLE qx_split_parts; DROP TABLE "
                        "qx_split_mixed;");
        !s.ok())
        return fail(s.error());
    return StackSplitCounts{*mixed, kept, unstacked};
}

// A step size of 0 splits nothing and only counts. With 120 mixed stacks and a step size of 50,
// the answer is 50 split and 70 remaining. Stacks with a photo of unknown kind are not in that
// count, so a caller may repeat until it reaches 0.
SimilarStackFileTypeSplitStep similarStackFileTypeSplitStep(Connection& connection, uint32_t stepSize)
{
    // Splits, counts the mixed stacks that remain and commits in one transaction, so a step that
    // fails anywhere changes nothing.
    const auto failed = [&connection](std::string text, bool rollBack) {
        if (rollBack) {
            if (Status rolled = connection.execute("ROLLBACK;"); !rolled.ok())
                text += "; ROLLBACK failed: " + rolled.error();
        }
        // Built afresh, so counts already stored in result do not reach the caller after a
        // rollback.
        return SimilarStackFileTypeSplitStep{.message = text + "; nothing changed"};
    };
    SimilarStackFileTypeSplitStep result;
    if (Status begun = connection.execute("BEGIN TRANSACTION;"); !begun.ok())
        return failed("begin failed: " + begun.error(), false);
    if (stepSize > 0) {
        Expected<StackSplitCounts> split = splitMixedStacks(connection, std::nullopt, stepSize);
        if (!split.ok())
            return failed(split.error(), true);
        result.splitGroups = nonNegative(split->splitStacks);
        result.keptPhotos = nonNegative(split->keptPhotos);
        result.unstackedPhotos = nonNegative(split->unstackedPhotos);
    }
    // Counted before the commit, so that a failing count can still undo the split.
    Expected<int64_t> remaining =
        connection.queryValue<int64_t>("WITH " + mixedStackDefinition("", "") + " SELECT COUNT(*) FROM mixed");
    if (!remaining.ok())
        return failed("the mixed-stack count failed: " + remaining.error(), true);
    if (Status committed = connection.execute("COMMIT;"); !committed.ok()) {
        (void)connection.execute("ROLLBACK;");  // a failed commit has ended the transaction already
        return failed("commit failed: " + committed.error(), false);
    }
    result.remainingGroups = nonNegative(*remaining);
    result.ok = true;
    return result;
}

}  // namespace ovelmere::core
