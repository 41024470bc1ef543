/*
 * Replaces the stacks of a photo selection with proposed ones inside one transaction. The proposal
 * is first cut to one file type per stack, which decides which selected photos are really
 * replaced. Then the older stacks around those photos are read, judged and repaired, and only
 * after that are the new rows inserted. A last split checks the stacks touched on the way.
 * Planning is kept apart from writing: planLeftovers works on rows already read, and
 * applyLeftovers carries out its plan.
 */
#include "similar_photos/SimilarStackWriter.h"

#include <algorithm>
#include <map>
#include <set>

#include "similar_photos/SimilarStackSplit.h"
#include "sql/RowCollect.h"
#include "support/Diagnostics.h"
#include "support/UnicodeText.h"

namespace ovelmere::core {
namespace {

constexpr const char* kLabel = "replace_similar_photo_groups";
constexpr int kHandMadeOrigin = 1;

struct LeftoverRow {
    int64_t groupId = 0;
    int64_t imageId = 0;
    bool photoExists = false;
};

// What the selection leaves behind in the stacks it touches.
struct LeftoverPlan {
    std::vector<int64_t> missing{};                      // rows whose photo is gone
    std::vector<int64_t> dissolved{};                    // stacks left with fewer than two photos
    std::vector<std::pair<int64_t, int64_t>> rekeyed{};  // (old key, smallest survivor)
};

void say(const std::string& text)
{
    writeDiagnostic(std::string(kLabel) + ": " + text);
}

// For use after BEGIN only. Returns 0 so that a caller can report, roll back and leave in one
// statement.
uint64_t abandon(Connection& connection, const std::string& text)
{
    say(text);
    (void)connection.execute("ROLLBACK;");
    return 0;
}

// Sorting comes first because std::unique removes only neighbouring duplicates.
std::vector<int64_t> sortedUnique(std::vector<int64_t> ids)
{
    std::sort(ids.begin(), ids.end());
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
    return ids;
}

// Taken before and after the file-type cut; the difference between the two sets is the photos that
// lost their proposed stack.
std::set<int64_t> validImageIds(const std::vector<SimilarPhotoGroupMember>& members)
{
    std::set<int64_t> ids;
    for (const SimilarPhotoGroupMember& member : members)
        if (isValidSimilarMember(member))
            ids.insert(member.imageId);
    return ids;
}

// Every row of every stack that holds a replaced photo, is keyed by one or is represented by one.
Expected<std::vector<LeftoverRow>> readLeftoverRows(Connection& connection, const std::vector<int64_t>& replaced)
{
    const std::string list = idLiteralList(replaced);
    // Fetches whole stacks, not just the selected photos' rows, because the number of photos
    // staying behind decides what happens to a stack. photo_exists tells apart rows whose photo
    // has left the catalogue.
    Expected<Statement> statement = connection.prepare(
        "SELECT m.group_id, m.image_id, EXISTS (SELECT 1 FROM images i WHERE i.id = m.image_id) AS photo_exists FROM "
        "similar_photo_group_member m WHERE m.group_id IN (SELECT DISTINCT group_id FROM similar_photo_group_member "
        "WHERE image_id IN (" +
        list + ") OR group_id IN (" + list + ") OR representative_id IN (" + list +
        ")) ORDER BY m.group_id, m.image_id");
    if (!statement.ok())
        return fail("leftover plan prepare " + statement.error() + "; nothing written");
    Expected<Rows> rows = statement->query();
    if (!rows.ok())
        return fail("leftover plan query " + rows.error() + "; nothing written");
    CollectedRows<LeftoverRow> read = collectReadableRows<LeftoverRow>(
        *rows, "create_stack.leftover_plan", [](const Row& row) -> Expected<LeftoverRow> {
            RowReader r(row);
            LeftoverRow leftover{r.get<int64_t>(0), r.get<int64_t>(1), r.get<bool>(2)};
            if (!r.ok())
                return fail(r.error());
            return leftover;
        });
    // A dropped row would be taken for a photo that left, and could dissolve a stack that still
    // has two.
    if (read.dropped > 0)
        return fail("the leftover plan dropped " + std::to_string(read.dropped) + " row(s); nothing written");
    return std::move(read.values);
}

// Judges every stack met in the rows by the photos that stay in it.
LeftoverPlan planLeftovers(const std::vector<LeftoverRow>& rows, const std::set<int64_t>& replaced)
{
    LeftoverPlan plan;
    std::map<int64_t, std::vector<int64_t>> survivors;
    for (const LeftoverRow& row : rows) {
        // Creates the entry even if no photo of the stack survives, so that a fully emptied stack
        // is still judged below.
        std::vector<int64_t>& stack = survivors[row.groupId];
        if (!row.photoExists)
            plan.missing.push_back(row.imageId);
        else if (!replaced.contains(row.imageId))
            stack.push_back(row.imageId);
    }
    for (const auto& [groupId, stayers] : survivors) {
        if (stayers.size() < 2)
            plan.dissolved.push_back(groupId);
        else if (replaced.contains(groupId))
            plan.rekeyed.emplace_back(groupId, *std::min_element(stayers.begin(), stayers.end()));
    }
    plan.missing = sortedUnique(std::move(plan.missing));
    return plan;
}

// Runs before the inserts, so the selected photos' old rows are gone when their new ones arrive.
// Stops at the first error and leaves the undoing to the caller's rollback.
Status applyLeftovers(Connection& connection, const std::string& replacedCondition, const LeftoverPlan& plan)
{
    // Goes through images, so it misses replaced photos that are no longer catalogued; their rows
    // are in plan.missing and go next.
    if (Expected<uint64_t> done = connection.run(
            "DELETE FROM similar_photo_group_member WHERE image_id IN (SELECT id FROM images WHERE " +
            replacedCondition + ")");
        !done.ok())
        return fail(done.error());
    if (!plan.missing.empty())
        if (Expected<uint64_t> done = connection.run("DELETE FROM similar_photo_group_member WHERE image_id IN (" +
                                                     idLiteralList(plan.missing) + ")");
            !done.ok())
            return fail(done.error());
    // Dissolving comes before re-keying, since a new key may equal the number of a dissolved
    // stack, and the delete would then take the re-keyed rows too.
    for (int64_t groupId : plan.dissolved)
        if (Expected<uint64_t> done = connection.run("DELETE FROM similar_photo_group_member WHERE group_id = ?1", {groupId});
            !done.ok())
            return fail(done.error());
    for (const auto& [oldKey, newKey] : plan.rekeyed)
        if (Expected<uint64_t> done = connection.run(
                "UPDATE similar_photo_group_member SET group_id = ?1, representative_id = ?1 WHERE group_id = ?2",
                {newKey, oldKey});
            !done.ok())
            return fail(done.error());
    return {};
}

}  // namespace

uint64_t writeSelectionStacks(Connection& connection, const std::vector<int64_t>& ids,
                              const std::vector<SimilarPhotoGroupMember>& members, const std::string& algorithmVersion)
{
    // The trimmed text is what gets stored in each row; the version carried by the members
    // themselves is not used.
    const std::string version = trimUnicodeWhiteSpace(algorithmVersion);
    if (version.empty()) {
        say("empty algorithm version");
        return 0;
    }
    // Tested before BEGIN, so this return leaves no transaction open.
    if (!idInList(ids))
        return 0;
    if (Status begun = connection.execute("BEGIN TRANSACTION;"); !begun.ok()) {
        say("begin " + begun.error());
        return 0;
    }
    const std::set<int64_t> proposed = validImageIds(members);
    Expected<std::vector<SimilarPhotoGroupMember>> regrouped = keepOneFileType(connection, members);
    if (!regrouped.ok())
        return abandon(connection, regrouped.error() + "; nothing written");
    const std::set<int64_t> kept = validImageIds(*regrouped);
    // Refuses only if the file-type cut removed every valid member. A proposal with no valid
    // member to begin with goes on, and the selected photos then simply leave their stacks.
    if (!proposed.empty() && kept.empty())
        return abandon(connection,
                       "no file type in the selection has two photos; nothing changed (one file type per stack)");
    std::vector<int64_t> touched = validMemberGroupIds(*regrouped);

    // A selected photo proposed for a stack that the file-type rule took from it keeps its own.
    std::vector<int64_t> replaced;
    // With 1, 2 and 3 selected and proposed as one stack, where only 3 has another type, the cut
    // drops 3 and replaced becomes 1 and 2. Photo 3 is then treated like an unselected one, and
    // its older stack is not touched on its account.
    for (int64_t id : ids)
        if (!proposed.contains(id) || kept.contains(id))
            replaced.push_back(id);
    if (replaced.empty()) {
        (void)connection.execute("ROLLBACK;");
        return 0;
    }

    Expected<std::vector<LeftoverRow>> leftovers = readLeftoverRows(connection, replaced);
    if (!leftovers.ok())
        return abandon(connection, leftovers.error());
    const LeftoverPlan plan = planLeftovers(*leftovers, std::set<int64_t>(replaced.begin(), replaced.end()));
    if (Status applied = applyLeftovers(connection, *idInList(replaced), plan); !applied.ok())
        return abandon(connection, "leftover rule failed: " + applied.error());
    // Re-keyed stacks now live under a new number, so that number has to be checked for mixed
    // types too.
    for (const auto& [oldKey, newKey] : plan.rekeyed)
        touched.push_back(newKey);

    uint64_t written = 0;
    for (const SimilarPhotoGroupMember& member : *regrouped) {
        if (!isValidSimilarMember(member)) {
            say("skipped invalid member image_id=" + std::to_string(member.imageId));
            continue;
        }
        // Any failed insert gives up the whole replacement, while an invalid member is merely
        // skipped.
        Expected<uint64_t> row = connection.run(
            "INSERT INTO similar_photo_group_member ( image_id, group_id, representative_id, member_rank, "
            "distance_to_representative, algorithm_version, threshold, origin ) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)",
            {member.imageId, member.groupId, member.representativeId, int64_t{member.memberRank},
             member.distanceToRepresentative, version, member.threshold, kHandMadeOrigin});
        if (!row.ok())
            return abandon(connection,
                           "insert image_id=" + std::to_string(member.imageId) + " failed: " + row.error());
        written += *row;
    }
    // The first cut saw only the proposal. This one sees the stored rows, including those that
    // already carried one of the touched numbers. The limit of 0 is ignored because a list is
    // passed.
    Expected<StackSplitCounts> split = splitMixedStacks(connection, sortedUnique(std::move(touched)), 0);
    if (!split.ok())
        return abandon(connection, split.error() + "; nothing written");
    if (Status committed = connection.execute("COMMIT;"); !committed.ok()) {
        // Whatever the failed commit left open must not linger past the catalogue lock.
        say("commit " + committed.error());
        (void)connection.execute("ROLLBACK;");
        return 0;
    }
    return written;
}

}  // namespace ovelmere::core
