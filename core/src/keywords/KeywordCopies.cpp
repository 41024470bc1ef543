/*
 * Copies keyword rows from photo to photo, either between the RAW and JPEG/HEIF files that share a
 * folder and stem, or between explicit id pairs. Both routes insert with a NOT EXISTS test on the
 * path, so running them again adds nothing for paths already present. The mirror tolerates the
 * failure of one half, while the pair copy is all or nothing.
 */
#include "keywords/KeywordCopies.h"

#include "catalogue/InlineCatalogueLock.h"

namespace ovelmere::core {

// The order of the directions matters, because the second statement sees what the first inserted.
// With two RAW files and one JPEG in a group, a keyword on the first RAW reaches the JPEG in the
// first pass and the second RAW in the second.
uint64_t mirrorKeywordRowsAcrossPairsImpl(Connection& connection)
{
    struct Direction {
        const char* name;
        const char* condition;
    };
    uint64_t total = 0;
    for (const Direction& direction :
         {Direction{"raw -> jpeg/heif", "dst.image_kind IN ('jpeg', 'heif') AND src.image_kind = 'raw'"},
          Direction{"jpeg/heif -> raw", "dst.image_kind = 'raw' AND src.image_kind IN ('jpeg', 'heif')"}}) {
        // DISTINCT merges rows that come out identical when several sources in a group carry the
        // same keyword. Status and hidden_at travel with the row, so a hidden keyword stays hidden
        // on the copy, while created_at is set anew.
        Expected<uint64_t> inserted = connection.run(
            std::string("INSERT INTO keyword (image_id, label, path, status, origin, created_at, hidden_at, collection, "
                        "color) SELECT DISTINCT dst.id, k.label, k.path, k.status, k.origin, CURRENT_TIMESTAMP, "
                        "k.hidden_at, k.collection, k.color FROM images dst JOIN images src ON src.file_stem = "
                        "dst.file_stem AND src.directory_path = dst.directory_path JOIN keyword k ON k.image_id = "
                        "src.id WHERE ") +
            direction.condition +
            " AND NOT EXISTS (SELECT 1 FROM keyword k2 WHERE k2.image_id = dst.id AND k2.path = k.path)");
        if (!inserted.ok()) {
            writeDiagnostic(std::string("mirror_keyword_rows_across_pairs (") + direction.name + "): " +
                            inserted.error());
            continue;
        }
        total += *inserted;
    }
    return total;
}

uint64_t mirrorKeywordRowsAcrossPairs()
{
    return withOpenCatalogue<uint64_t>(0, mirrorKeywordRowsAcrossPairsImpl);
}

// The lists are matched by position: sources {1, 5} and destinations {2, 5} copy 1 to 2 and skip
// the second pair. Pairs run in order and see earlier inserts, so 1 to 2 followed by 2 to 3 also
// carries the keywords of 1 on to 3.
uint64_t copyKeywordRowsForImagePairsImpl(Connection& connection, const std::vector<int64_t>& sourceIds,
                                          const std::vector<int64_t>& destinationIds)
{
    if (sourceIds.empty() && destinationIds.empty())
        return 0;
    // Checked before the loop, which indexes both lists by the length of the first.
    if (sourceIds.size() != destinationIds.size()) {
        writeDiagnostic("copy_keyword_rows_for_image_pairs: id arrays differ in length (" +
                        std::to_string(sourceIds.size()) + " vs " + std::to_string(destinationIds.size()) + ")");
        return 0;
    }
    if (Status begun = connection.execute("BEGIN TRANSACTION;"); !begun.ok()) {
        writeDiagnostic("copy_keyword_rows_for_image_pairs: begin failed: " + begun.error());
        return 0;
    }
    uint64_t total = 0;
    for (size_t i = 0; i < sourceIds.size(); ++i) {
        if (sourceIds[i] == destinationIds[i])
            continue;
        // Numbered parameters let the destination id be bound once and used twice, as the new
        // owner and in the test for existing paths.
        Expected<uint64_t> inserted = connection.run(
            "INSERT INTO keyword (image_id, label, path, status, origin, created_at, hidden_at, collection, color, "
            "is_video) SELECT ?2, k.label, k.path, k.status, k.origin, CURRENT_TIMESTAMP, k.hidden_at, k.collection, "
            "k.color, k.is_video FROM keyword k WHERE k.image_id = ?1 AND NOT EXISTS (SELECT 1 FROM keyword k2 WHERE "
            "k2.image_id = ?2 AND k2.path = k.path)",
            {sourceIds[i], destinationIds[i]});
        if (!inserted.ok()) {
            writeDiagnostic("copy_keyword_rows_for_image_pairs (" + std::to_string(sourceIds[i]) + " -> " +
                            std::to_string(destinationIds[i]) + "): " + inserted.error());
            (void)connection.execute("ROLLBACK;");
            return 0;
        }
        total += *inserted;
    }
    if (Status committed = connection.execute("COMMIT;"); !committed.ok()) {
        writeDiagnostic("copy_keyword_rows_for_image_pairs: commit failed: " + committed.error());
        return 0;
    }
    return total;
}

uint64_t copyKeywordRowsForImagePairs(const std::vector<int64_t>& sourceIds, const std::vector<int64_t>& destinationIds)
{
    return withOpenCatalogue<uint64_t>(0, [&](Connection& connection) {
        return copyKeywordRowsForImagePairsImpl(connection, sourceIds, destinationIds);
    });
}

}  // namespace ovelmere::core
