/*
 * Looks up the similar-photo groups of requested photos under one algorithm version, either as
 * member rows or as counts per photo. Both reads write the id condition into the SQL text, bind
 * the trimmed version as ?1 and collect the rows that can be read. They differ in their fallback:
 * the member read answers one-photo stacks for ungrouped photos and after a failure, while the
 * summary read leaves such photos out and answers an empty list. Failures are written as
 * diagnostics and are not returned to the caller.
 */
#include "lib/SimilarPhotoStackReads.h"

#include "lib/Diagnostics.h"
#include "lib/RowCollect.h"
#include "lib/SqlLists.h"
#include "lib/UnicodeText.h"

namespace ovelmere::core {
namespace {

// True when image i is a raw file with a JPEG or HEIF of the same stem in the same directory. Both
// readers negate this text, so the COALESCE matters: a NULL kind could make the whole test NULL,
// its negation would not be true either, and WHERE would drop the photo.
constexpr const char* kRawPartner =
    "(COALESCE(i.image_kind, '') = 'raw' AND EXISTS ( SELECT 1 FROM images j WHERE j.image_kind IN ('jpeg', 'heif') "
    "AND j.file_stem = i.file_stem AND j.directory_path = i.directory_path ))";

// Narrows a count for the 32-bit result fields: negatives become 0 and larger values keep their
// low 32 bits, so 7 stays 7 and 4294967297 becomes 1.
uint32_t lowBits(int64_t count)
{
    return count < 0 ? 0 : static_cast<uint32_t>(static_cast<uint64_t>(count) & 0xffffffffu);
}

// Makes every id its own group and representative at rank 0, the same shape as the second UNION
// branch of the member query. Input order and duplicates are kept.
std::vector<SimilarPhotoStackMember> singletons(const std::vector<int64_t>& ids)
{
    std::vector<SimilarPhotoStackMember> members;
    for (int64_t id : ids)
        members.push_back({id, id, id, 0});
    return members;
}

}  // namespace

std::vector<SimilarPhotoStackMember> similarPhotoStackMembersForIds(Connection& connection,
                                                                    const std::vector<int64_t>& ids,
                                                                    const std::string& algorithmVersion,
                                                                    bool hideRawPartners)
{
    const std::string label = "similar_photo_stack_members_for_ids";
    const std::optional<std::string> condition = idInList(ids);
    if (!condition)
        return {};
    const std::string version = trimUnicodeWhiteSpace(algorithmVersion);
    // A blank version skips the database, so ids without an images row are answered as singletons
    // too.
    if (version.empty())
        return singletons(ids);
    // A requested photo stays in its stack even if it is a raw with a partner; other such raws are
    // removed. The LEFT JOIN keeps members without an images row, because their kind then reads as
    // '' and the partner test is false.
    const std::string filter = hideRawPartners ? std::string(" LEFT JOIN images i ON i.id = gm.image_id WHERE "
                                                             "(gm.image_id = rm.image_id OR NOT ") +
                                                     kRawPartner + ")"
                                               : "";
    // UNION also removes repeats: asking for 5 and 7, both in a group of 5, 7 and 9, joins to six
    // rows and leaves three. An ungrouped photo gets a NULL group_id from the LEFT JOIN, and the
    // second branch turns it into a singleton.
    const std::string sql =
        "WITH requested AS (SELECT id AS image_id FROM images WHERE " + *condition +
        "), requested_membership AS (SELECT r.image_id, m.group_id FROM requested r LEFT JOIN "
        "similar_photo_group_member m ON m.image_id = r.image_id AND m.algorithm_version = ?1), expanded AS (SELECT "
        "gm.image_id, gm.group_id, gm.representative_id, gm.member_rank FROM requested_membership rm JOIN "
        "similar_photo_group_member gm ON gm.group_id = rm.group_id AND gm.algorithm_version = ?1" +
        filter +
        " UNION SELECT rm.image_id, rm.image_id AS group_id, rm.image_id AS representative_id, 0 AS member_rank FROM "
        "requested_membership rm WHERE rm.group_id IS NULL) SELECT image_id, group_id, representative_id, member_rank "
        "FROM expanded ORDER BY group_id, member_rank, image_id";
    Expected<Statement> statement = connection.prepare(sql);
    if (!statement.ok()) {
        writeDiagnostic(label + ": prepare " + statement.error());
        return singletons(ids);
    }
    Status bound = statement->bindAll({version});
    Expected<Rows> rows = bound.ok() ? statement->query() : Expected<Rows>(fail(bound.error()));
    if (!rows.ok()) {
        writeDiagnostic(label + ": query " + rows.error());
        return singletons(ids);
    }
    CollectedRows<SimilarPhotoStackMember> read = collectReadableRows<SimilarPhotoStackMember>(
        *rows, label, [](const Row& row) -> Expected<SimilarPhotoStackMember> {
            RowReader r(row);
            SimilarPhotoStackMember member{r.get<int64_t>(0), r.get<int64_t>(1), r.get<int64_t>(2),
                                           lowBits(r.get<int64_t>(3))};
            if (!r.ok())
                return fail(r.error());
            return member;
        });
    // An empty result also arises when none of the ids is in images; they then come back as
    // singletons, though a partly successful read leaves unknown ids out.
    return read.values.empty() ? singletons(ids) : std::move(read.values);
}

// Answers a row for a requested photo and its group. The inner join on membership drops ungrouped
// photos, so an empty list can mean no groups, a blank version or a failed query.
std::vector<SimilarPhotoStackSummary> similarPhotoStackSummariesForIds(Connection& connection,
                                                                       const std::vector<int64_t>& ids,
                                                                       const std::string& algorithmVersion,
                                                                       bool hideRawPartners)
{
    const std::string label = "similar_photo_stack_summaries_for_ids";
    const std::optional<std::string> condition = idInList(ids);
    const std::string version = trimUnicodeWhiteSpace(algorithmVersion);
    if (!condition || version.empty())
        return {};
    const std::string filter =
        hideRawPartners ? std::string(" WHERE (gm.image_id = rm.image_id OR NOT ") + kRawPartner + ")" : "";
    // The physical count is files, the logical count distinct directory and stem pairs; a file
    // without a stem counts by its id. A group of a/x raw, a/x JPEG and a/y JPEG has 3 physical
    // and 2 logical photos. With raw partners hidden, a request for a/y counts 2 and 2.
    const std::string sql =
        "WITH requested AS (SELECT id AS image_id FROM images WHERE " + *condition +
        "), requested_membership AS (SELECT r.image_id, m.group_id FROM requested r JOIN similar_photo_group_member m "
        "ON m.image_id = r.image_id AND m.algorithm_version = ?1) SELECT rm.image_id, rm.group_id, COUNT(DISTINCT ( "
        "COALESCE(i.directory_path, '') || '/' || COALESCE(i.file_stem, CAST(i.id AS VARCHAR)) )) AS logical_count, "
        "COUNT(*) AS physical_count FROM requested_membership rm JOIN similar_photo_group_member gm ON gm.group_id = "
        "rm.group_id AND gm.algorithm_version = ?1 JOIN images i ON i.id = gm.image_id" +
        filter + " GROUP BY rm.image_id, rm.group_id";
    Expected<Statement> statement = connection.prepare(sql);
    if (!statement.ok()) {
        writeDiagnostic(label + ": prepare " + statement.error());
        return {};
    }
    Status bound = statement->bindAll({version});
    Expected<Rows> rows = bound.ok() ? statement->query() : Expected<Rows>(fail(bound.error()));
    if (!rows.ok()) {
        writeDiagnostic(label + ": query " + rows.error());
        return {};
    }
    return std::move(collectReadableRows<SimilarPhotoStackSummary>(
                         *rows, label,
                         [](const Row& row) -> Expected<SimilarPhotoStackSummary> {
                             RowReader r(row);
                             SimilarPhotoStackSummary summary{r.get<int64_t>(0), r.get<int64_t>(1),
                                                              lowBits(r.get<int64_t>(2)), lowBits(r.get<int64_t>(3))};
                             if (!r.ok())
                                 return fail(r.error());
                             return summary;
                         })
                         .values);
}

}  // namespace ovelmere::core
