#include "similar_photos/SimilarPhotoGroups.h"

#include <algorithm>
#include <map>

#include "similar_photos/SimilarStackSplit.h"
#include "support/Diagnostics.h"
#include "support/UnicodeText.h"

namespace ovelmere::core {
namespace {

constexpr int kHandMadeOrigin = 1;
constexpr int kAutomaticOrigin = 2;
const char* const kNotCommitted = "Grouping membership transaction did not commit";

std::vector<int64_t> sortedUnique(std::vector<int64_t> ids)
{
    std::sort(ids.begin(), ids.end());
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
    return ids;
}

std::vector<int64_t> writtenStacks(const std::vector<SimilarPhotoGroupMember>& members)
{
    return sortedUnique(validMemberGroupIds(members));
}

std::vector<SqlParam> memberValues(const SimilarPhotoGroupMember& member, const std::string& version)
{
    return {member.imageId, member.groupId,    member.representativeId, int64_t{member.memberRank},
            member.distanceToRepresentative, version, member.threshold, kAutomaticOrigin};
}

void rollbackQuietly(Connection& connection)
{
    (void)connection.execute("ROLLBACK;");
}

}  // namespace

bool similarHandMadeOverlapGuard(Connection& connection, const std::vector<int64_t>& anchors,
                                 const std::vector<SimilarPhotoGroupMember>& members, const std::string& label)
{
    const int64_t lowest = anchors.empty() ? 0 : *std::min_element(anchors.begin(), anchors.end());
    const int64_t highest = anchors.empty() ? 0 : *std::max_element(anchors.begin(), anchors.end());
    if (members.empty())
        return true;
    std::vector<int64_t> imageIds;
    std::vector<int64_t> groupIds;
    for (const SimilarPhotoGroupMember& member : members) {
        imageIds.push_back(member.imageId);
        groupIds.push_back(member.groupId);
    }
    const std::string over = label + ": refused the unit over anchors " + std::to_string(lowest) + "…" +
                             std::to_string(highest) + " — ";
    Expected<int64_t> count = connection.queryValue<int64_t>(
        "SELECT COUNT(*) FROM similar_photo_group_member WHERE origin = " + std::to_string(kHandMadeOrigin) +
        " AND (image_id IN (" + idLiteralList(sortedUnique(imageIds)) + ") OR group_id IN (" +
        idLiteralList(sortedUnique(groupIds)) + "))");
    if (!count.ok()) {
        writeDiagnostic(over + "the hand-made overlap census failed: " + count.error() +
                        "; treated as an overlap, nothing deleted, nothing written (S24 Guard 3 fails closed)");
        return false;
    }
    if (*count == 0)
        return true;
    writeDiagnostic(over + "its groups name " + std::to_string(*count) +
                    " hand-made membership row(s); nothing deleted, nothing written (S24 Guard 3)");
    return false;
}

uint64_t replaceSimilarPhotoGroups(Connection& connection, const std::vector<SimilarPhotoGroupMember>& input,
                                   const std::string& algorithmVersion)
{
    const std::string label = "replace_similar_photo_groups";
    const std::string version = trimUnicodeWhiteSpace(algorithmVersion);
    if (version.empty()) {
        writeDiagnostic(label + ": empty algorithm version");
        return 0;
    }
    if (Status begun = connection.execute("BEGIN TRANSACTION;"); !begun.ok()) {
        writeDiagnostic(label + ": begin " + begun.error());
        return 0;
    }
    Expected<std::vector<SimilarPhotoGroupMember>> members = keepOneFileType(connection, input);
    if (!members.ok()) {
        writeDiagnostic(label + ": " + members.error() + "; nothing written");
        rollbackQuietly(connection);
        return 0;
    }
    const std::vector<int64_t> stacks = writtenStacks(*members);
    std::vector<int64_t> anchors;
    for (const SimilarPhotoGroupMember& member : *members)
        anchors.push_back(member.imageId);
    if (!similarHandMadeOverlapGuard(connection, anchors, *members, label)) {
        rollbackQuietly(connection);
        return 0;
    }
    Expected<uint64_t> deleted = connection.run(
        "DELETE FROM similar_photo_group_member WHERE algorithm_version = ?1 AND origin IS DISTINCT FROM " +
            std::to_string(kHandMadeOrigin),
        {version});
    if (!deleted.ok()) {
        writeDiagnostic(label + ": delete " + deleted.error());
        rollbackQuietly(connection);
        return 0;
    }
    uint64_t inserted = 0;
    for (const SimilarPhotoGroupMember& member : *members) {
        if (!isValidSimilarMember(member)) {
            writeDiagnostic(label + ": skipped invalid member image_id=" + std::to_string(member.imageId));
            continue;
        }
        Expected<uint64_t> row = connection.run(
            "INSERT INTO similar_photo_group_member (image_id, group_id, representative_id, member_rank, "
            "distance_to_representative, algorithm_version, threshold, origin) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)",
            memberValues(member, version));
        if (!row.ok()) {
            writeDiagnostic(label + ": insert image_id=" + std::to_string(member.imageId) + " failed: " + row.error());
            rollbackQuietly(connection);
            return 0;
        }
        inserted += *row;
    }
    Expected<StackSplitCounts> split = splitMixedStacks(connection, stacks, 0);
    if (!split.ok()) {
        writeDiagnostic(label + ": " + split.error() + "; nothing written");
        rollbackQuietly(connection);
        return 0;
    }
    if (Status committed = connection.execute("COMMIT;"); !committed.ok()) {
        writeDiagnostic(label + ": commit " + committed.error());
        return 0;
    }
    return inserted;
}

Expected<uint64_t> upsertSimilarPhotoGroupsForIds(Connection& connection, const std::vector<int64_t>& ids,
                                                  const std::vector<SimilarPhotoGroupMember>& input,
                                                  const std::string& algorithmVersion)
{
    const std::string label = "upsert_similar_photo_groups_for_ids";
    const std::string version = trimUnicodeWhiteSpace(algorithmVersion);
    const std::optional<std::string> selection = idInList(ids);
    if (!selection || version.empty())
        return fail(kNotCommitted);
    const auto abandon = [&](const std::string& line) -> Expected<uint64_t> {
        if (!line.empty())
            writeDiagnostic(label + ": " + line);
        rollbackQuietly(connection);
        return fail(kNotCommitted);
    };
    if (Status begun = connection.execute("BEGIN TRANSACTION;"); !begun.ok()) {
        writeDiagnostic(label + ": begin " + begun.error());
        return fail(kNotCommitted);
    }
    Expected<std::vector<SimilarPhotoGroupMember>> members = keepOneFileType(connection, input);
    if (!members.ok())
        return abandon(members.error() + "; nothing written");
    const std::vector<int64_t> stacks = writtenStacks(*members);
    if (!similarHandMadeOverlapGuard(connection, ids, *members, label))
        return abandon("");
    Expected<uint64_t> deleted = connection.run(
        "DELETE FROM similar_photo_group_member WHERE algorithm_version = ?1 AND image_id IN (SELECT id FROM images "
        "WHERE " +
            *selection + ") AND origin IS DISTINCT FROM " + std::to_string(kHandMadeOrigin),
        {version});
    if (!deleted.ok())
        return abandon("delete " + deleted.error());

    uint64_t valid = 0;
    std::vector<const SimilarPhotoGroupMember*> validMembers;
    std::map<int64_t, size_t> lastOccurrence;
    for (const SimilarPhotoGroupMember& member : *members) {
        if (!isValidSimilarMember(member)) {
            writeDiagnostic(label + ": skipped invalid member image_id=" + std::to_string(member.imageId));
            continue;
        }
        ++valid;
        lastOccurrence[member.imageId] = validMembers.size();
        validMembers.push_back(&member);
    }
    std::vector<const SimilarPhotoGroupMember*> kept;
    for (size_t i = 0; i < validMembers.size(); ++i)
        if (lastOccurrence[validMembers[i]->imageId] == i)
            kept.push_back(validMembers[i]);
    constexpr size_t kChunk = 500;
    for (size_t start = 0; start < kept.size(); start += kChunk) {
        const size_t end = std::min(kept.size(), start + kChunk);
        std::string sql =
            "INSERT INTO similar_photo_group_member (image_id, group_id, representative_id, member_rank, "
            "distance_to_representative, algorithm_version, threshold, origin) VALUES ";
        std::vector<SqlParam> params;
        for (size_t i = start; i < end; ++i) {
            sql += i == start ? "(?, ?, ?, ?, ?, ?, ?, ?)" : ", (?, ?, ?, ?, ?, ?, ?, ?)";
            for (SqlParam& value : memberValues(*kept[i], version))
                params.push_back(std::move(value));
        }
        sql += " ON CONFLICT (image_id) DO UPDATE SET group_id = excluded.group_id, representative_id = "
               "excluded.representative_id, member_rank = excluded.member_rank, distance_to_representative = "
               "excluded.distance_to_representative, algorithm_version = excluded.algorithm_version, threshold = "
               "excluded.threshold, origin = excluded.origin, created_at = now()";
        Expected<uint64_t> inserted = connection.run(sql, params);
        if (!inserted.ok())
            return abandon("insert " + std::to_string(end - start) + " member(s) failed: " + inserted.error());
    }
    Expected<StackSplitCounts> split = splitMixedStacks(connection, stacks, 0);
    if (!split.ok())
        return abandon(split.error() + "; nothing written");
    if (Status committed = connection.execute("COMMIT;"); !committed.ok())
        return abandon("commit " + committed.error());
    return valid;
}

SimilarPhotoWriteResult upsertSimilarPhotoGroupsForIdsChecked(Connection& connection, const std::vector<int64_t>& ids,
                                                              const std::vector<SimilarPhotoGroupMember>& members,
                                                              const std::string& algorithmVersion)
{
    // The same writer: an invalid member is skipped, noted and not counted.
    Expected<uint64_t> written = upsertSimilarPhotoGroupsForIds(connection, ids, members, algorithmVersion);
    if (!written.ok())
        return {};
    return {.success = true, .written = *written};
}

}  // namespace ovelmere::core
