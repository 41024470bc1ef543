/*
 * Turns a list of segments into keyword levels and puts those levels on one photo or on many as
 * active rows. Both insert functions walk the levels of keywordMaterializedRows from the root
 * down, add the origin bit where an active row lacks it and insert a row where none is active.
 * Neither opens a transaction, and a failure ends the walk with earlier levels already written, so
 * the caller has to roll back.
 */
#include "keywords/KeywordPaths.h"

#include "sql/SqlLists.h"
#include "support/UnicodeText.h"

namespace ovelmere::core {

bool isValidKeywordSegment(const std::string& segment)
{
    return segment.find(kKeywordSeparator) == std::string::npos && !trimUnicodeWhiteSpace(segment).empty();
}

std::vector<KeywordLevel> keywordMaterializedRows(const std::vector<std::string>& segments)
{
    std::vector<KeywordLevel> levels;
    std::string path;
    for (const std::string& segment : segments) {
        if (!isValidKeywordSegment(segment))
            return {};
        std::string label = trimUnicodeWhiteSpace(segment);
        path = levels.empty() ? label : path + kKeywordSeparator + label;
        // The label is moved only after the path has been built from it, and the path is copied
        // because the next level extends it.
        levels.push_back({std::move(label), path});
    }
    return levels;
}

Expected<uint64_t> insertOrMergeActiveKeywordForImage(Connection& connection, int64_t imageId,
                                                      const std::vector<std::string>& segments, int32_t origin)
{
    uint64_t changed = 0;
    const std::string where = " for image_id=" + std::to_string(imageId);
    // Invalid segments give no levels, so the answer is 0 and not an error; a caller that has to
    // tell the two apart checks the segments first.
    for (const KeywordLevel& level : keywordMaterializedRows(segments)) {
        Expected<Rows> existing = connection.query(
            "SELECT 1 FROM keyword WHERE image_id = ? AND path = ? AND status = 1 LIMIT 1", {imageId, level.path});
        if (!existing.ok())
            return fail("insert_or_merge_active_keyword_for_image: keyword existence SELECT failed" + where +
                        " path=" + level.path + ": " + existing.error());
        if (existing->next()) {
            // The last condition makes a repeated call change nothing: origin 2 with bit 1 becomes
            // 3, and the next call finds no row to change.
            Expected<uint64_t> widened = connection.run(
                "UPDATE keyword SET origin = (origin | ?) WHERE image_id = ? AND path = ? AND status = 1 AND "
                "(origin & ?) = 0",
                {origin, imageId, level.path, origin});
            if (!widened.ok())
                return fail("insert_or_merge_active_keyword_for_image: UPDATE keyword origin failed" + where +
                            " path=" + level.path + ": " + widened.error());
            // Counts the level once, however many active rows the UPDATE reached.
            changed += *widened > 0 ? 1 : 0;
            continue;
        }
        Expected<uint64_t> inserted = connection.run(
            "INSERT INTO keyword (image_id, label, path, status, origin, created_at, is_video) VALUES (?, ?, ?, 1, ?, "
            "CURRENT_TIMESTAMP, COALESCE((SELECT is_video FROM images WHERE id = ? LIMIT 1), FALSE))",
            {imageId, level.label, level.path, origin, imageId});
        if (!inserted.ok())
            return fail("insert_or_merge_active_keyword_for_image: INSERT keyword failed" + where + " label=" +
                        level.label + " path=" + level.path + ": " + inserted.error());
        ++changed;
    }
    return changed;
}

Expected<uint64_t> insertOrMergeActiveKeywordForImages(Connection& connection, const std::vector<int64_t>& imageIds,
                                                       const std::vector<std::string>& segments, int32_t origin)
{
    if (imageIds.empty())
        return uint64_t{0};
    // DISTINCT makes an id listed twice one row. The NOT EXISTS test below could not do that, as
    // it does not see rows the same statement is inserting.
    const std::string photos = "(SELECT DISTINCT UNNEST([" + idLiteralList(imageIds) + "]::BIGINT[]) AS id)";
    uint64_t changed = 0;
    for (const KeywordLevel& level : keywordMaterializedRows(segments)) {
        Expected<uint64_t> widened = connection.run(
            "UPDATE keyword SET origin = (origin | ?1) WHERE image_id IN " + photos +
                " AND path = ?2 AND status = 1 AND (origin & ?1) = 0",
            {origin, level.path});
        if (!widened.ok())
            return fail("insert_or_merge_active_keyword_for_images: UPDATE keyword origin failed path=" + level.path +
                        ": " + widened.error());
        // A photo whose row was widened above has an active row and is passed over here, so the
        // sum does not count it twice. The LEFT JOIN keeps ids that have no row in images.
        Expected<uint64_t> inserted = connection.run(
            "INSERT INTO keyword (image_id, label, path, status, origin, created_at, is_video) SELECT p.id, ?1, ?2, 1, "
            "?3, CURRENT_TIMESTAMP, COALESCE(i.is_video, FALSE) FROM " + photos +
                " p LEFT JOIN images i ON i.id = p.id WHERE NOT EXISTS (SELECT 1 FROM keyword k WHERE k.image_id = p.id "
                "AND k.path = ?2 AND k.status = 1) ORDER BY p.id",
            {level.label, level.path, origin});
        if (!inserted.ok())
            return fail("insert_or_merge_active_keyword_for_images: INSERT keyword failed label=" + level.label +
                        " path=" + level.path + ": " + inserted.error());
        changed += *widened + *inserted;
    }
    return changed;
}

}  // namespace ovelmere::core
