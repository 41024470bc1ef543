/*
 * Runs the lookups that precede a shared-album removal and changes no row. One query selects the
 * photos deep enough under an originals folder. The census then takes photo ids and walks a table
 * of dependent tables, adding up matching rows and collecting the ids that have any. The public
 * functions pass through one guarded wrapper to the Impl functions, which take an open connection.
 * A failed step ends the call with a result holding just a false ok and a message, so partial
 * lists and partial counts are dropped.
 */
#include "removal/SharedAlbumCleanup.h"
#include "sql/RowCollect.h"

#include <algorithm>
#include <set>

#include "catalogue/OperationGuard.h"
#include "sql/SqlLists.h"

namespace ovelmere::core {
namespace {

// Ids go into the SQL text itself, so the chunk size bounds the length of a statement: 1,200 ids
// make three rounds of 500, 500 and 200.
constexpr size_t kIdChunk = 500;

AppleSharedAlbumCleanupTargets failedTargets(std::string message)
{
    return {.ok = false, .errorMessage = std::move(message)};
}

AppleSharedAlbumDependentCensus failedCensus(std::string message)
{
    return {.ok = false, .errorMessage = std::move(message)};
}

// Ties a table to the columns that can hold a photo id and, through a pointer to member, to the
// census field its count is added to. The census loop needs nothing else to cover a table.
struct DependentTable {
    const char* name;
    std::vector<const char*> idColumns;
    uint64_t AppleSharedAlbumDependentCensus::*count;
};

const std::vector<DependentTable>& dependentTables()
{
    static const std::vector<DependentTable>& kTables = *new std::vector<DependentTable>{  // never destroyed
        {"keyword", {"image_id"}, &AppleSharedAlbumDependentCensus::keywordRows},
        {"face_observation", {"image_id", "analyzed_image_id"}, &AppleSharedAlbumDependentCensus::faceObservationRows},
        {"person_face_assignment", {"image_id", "analyzed_image_id"},
         &AppleSharedAlbumDependentCensus::personFaceAssignmentRows},
        {"face_cluster_member", {"image_id", "analyzed_image_id"}, &AppleSharedAlbumDependentCensus::faceClusterMemberRows},
        {"similar_photo_group_member", {"image_id", "representative_id"},
         &AppleSharedAlbumDependentCensus::similarPhotoGroupMemberRows},
        {"similar_photo_featureprint", {"image_id"}, &AppleSharedAlbumDependentCensus::similarPhotoFeatureprintRows},
    };
    return kTables;
}

// Result and Argument are deduced from the work function, so one wrapper serves both operations. A
// closed catalogue and a caught fault are both turned into a Result by `failed`. An error that the
// work itself returns is written out and then passed on unchanged.
template <class Result, class Argument>
Result guarded(std::string_view operation, Result (*work)(Connection&, const Argument&), const Argument& argument,
               Result (*failed)(std::string))
{
    Result result = guardCatalogueOperation(
        faultCounterKey(operation),
        [&] {
            writeDiagnostic("Catalogue not initialized");
            return failed("Catalogue not initialized");
        },
        [&](Catalogue& catalogue) {
            Result answer = work(catalogue.connection, argument);
            if (answer.errorMessage && !answer.errorMessage->empty())
                writeDiagnostic(*answer.errorMessage);
            return answer;
        },
        [&](const std::string& fault) { return failed(internalErrorReport("read the catalogue", fault)); });
    return result;
}

}  // namespace

AppleSharedAlbumCleanupTargets appleSharedAlbumCleanupTargetsImpl(Connection& connection,
                                                                  const std::string& originalsPrefix)
{
    const std::string operation = "apple_shared_album_cleanup_targets";
    // Every path starts with the empty string, so an empty prefix must never reach the query,
    // where it would select from the whole images table.
    if (originalsPrefix.empty())
        return failedTargets(operation + " refused: empty originals prefix");
    if (!originalsPrefix.ends_with("/originals/"))
        return failedTargets(operation + " refused: prefix does not end with '/originals/' (" + originalsPrefix + ")");
    // The ending alone would admit any folder called originals. This check also requires a package
    // folder somewhere above it.
    if (originalsPrefix.find(".photoslibrary/") == std::string::npos)
        return failedTargets(operation + " refused: prefix is not inside a '.photoslibrary/' package (" +
                             originalsPrefix + ")");
    // The tail is the path after the prefix, and it must hold two slashes. "A/B/c.jpg" is kept,
    // while "A/c.jpg" fails the second instr and "c.jpg" the first. Because starts_with compares
    // literally, a "%" or "_" in the folder name is no wildcard.
    Expected<Statement> statement = connection.prepare(
        "WITH rel AS (SELECT id, file_path, substring(file_path, length(?2) + 1) AS tail FROM images WHERE "
        "starts_with(file_path, ?1)) SELECT id, file_path FROM rel WHERE instr(tail, '/') > 0 AND "
        "instr(substring(tail, instr(tail, '/') + 1), '/') > 0 ORDER BY id");
    if (!statement.ok())
        return failedTargets(operation + ": prepare failed: " + statement.error());
    // The prefix is bound twice: ?1 filters the paths and ?2 gives the length to cut off. A bind
    // error is carried into `rows`, so the check below reports both kinds of failure.
    Status bound = statement->bindAll({originalsPrefix, originalsPrefix});
    Expected<Rows> rows = bound.ok() ? statement->query() : Expected<Rows>(fail(bound.error()));
    if (!rows.ok())
        return failedTargets(operation + ": query failed: " + rows.error());
    AppleSharedAlbumCleanupTargets targets{.ok = true};
    while (rows->next()) {
        RowReader read(rows->row());
        const int64_t id = read.get<int64_t>(0);
        std::string path = read.get<std::string>(1);
        if (!read.ok())
            return failedTargets(operation + ": row decode failed: " + read.error());
        // Both lists grow in the same step and only after the whole row has decoded, which keeps
        // them parallel.
        targets.imageIds.push_back(id);
        targets.filePaths.push_back(std::move(path));
    }
    return targets;
}

// An empty id list runs no statement and gives an ok census with no encumbered ids.
AppleSharedAlbumDependentCensus appleSharedAlbumDependentCensusImpl(Connection& connection,
                                                                    const std::vector<int64_t>& ids)
{
    const std::string operation = "apple_shared_album_dependent_census";
    AppleSharedAlbumDependentCensus census{.ok = true};
    // One set spans all tables and chunks. It removes repeats between them and gives the ascending
    // order that the result promises.
    std::set<int64_t> encumbered;
    for (size_t start = 0; start < ids.size(); start += kIdChunk) {
        const std::string list = idLiteralList(std::vector<int64_t>(
            ids.begin() + static_cast<std::ptrdiff_t>(start),
            ids.begin() + static_cast<std::ptrdiff_t>(std::min(ids.size(), start + kIdChunk))));
        const auto condition = [&](std::string_view column) { return std::string(column) + " IN (" + list + ")"; };
        for (const DependentTable& table : dependentTables()) {
            std::vector<std::string> conditions;
            std::vector<std::string> members;
            for (const char* column : table.idColumns) {
                conditions.push_back(condition(column));
                members.push_back(std::string("SELECT ") + column + " AS id FROM " + table.name + " WHERE " +
                                  condition(column));
            }
            // The columns are joined with OR in one count, so a row with image_id 7 and
            // analyzed_image_id 9 counts once when both ids are in this chunk. If the two ids fall
            // into different chunks, it counts once in each.
            Expected<int64_t> count = connection.queryValue<int64_t>(std::string("SELECT COUNT(*) FROM ") + table.name +
                                                                     " WHERE " + joinTexts(conditions, " OR "));
            if (!count.ok())
                return failedCensus(operation + ": counting " + table.name + " failed: " + count.error());
            census.*table.count += nonNegativeCount(*count);
            // Here each column is read separately, because both ids of a row may be encumbered:
            // the row with 7 and 9 yields both. Each branch repeats its own condition, so an id
            // outside the chunk is not picked up from the other column.
            Expected<Statement> statement =
                connection.prepare("SELECT DISTINCT id FROM (" + joinTexts(members, " UNION ALL ") + ") ORDER BY id");
            if (!statement.ok())
                return failedCensus(operation + ": preparing the " + table.name + " union failed: " + statement.error());
            Expected<Rows> rows = statement->query();
            if (!rows.ok())
                return failedCensus(operation + ": reading the " + table.name + " union failed: " + rows.error());
            while (rows->next()) {
                Expected<int64_t> id = rows->row().get<int64_t>(0);
                if (!id.ok())
                    return failedCensus(operation + ": decoding the " + table.name + " union failed: " + id.error());
                encumbered.insert(*id);
            }
        }
        // The queue is matched to photos through its face observation, so an entry whose
        // observation row is gone is not counted. No ids are collected here, since the
        // face_observation pass above has already found the same photos.
        Expected<int64_t> queued = connection.queryValue<int64_t>(
            "SELECT COUNT(*) FROM face_vector_pending_delete q JOIN face_observation fo ON fo.id = "
            "q.face_observation_id WHERE " +
            condition("fo.image_id") + " OR " + condition("fo.analyzed_image_id"));
        if (!queued.ok())
            return failedCensus(operation + ": counting the queued vector deletes failed: " + queued.error());
        census.queuedVectorDeletes += nonNegativeCount(*queued);
    }
    census.encumberedImageIds.assign(encumbered.begin(), encumbered.end());
    return census;
}

AppleSharedAlbumCleanupTargets appleSharedAlbumCleanupTargets(const std::string& originalsPrefix)
{
    return guarded("apple_shared_album_cleanup_targets",
                                                   appleSharedAlbumCleanupTargetsImpl, originalsPrefix, failedTargets);
}

AppleSharedAlbumDependentCensus appleSharedAlbumDependentCensus(const std::vector<int64_t>& ids)
{
    return guarded("apple_shared_album_dependent_census",
                                                    appleSharedAlbumDependentCensusImpl, ids, failedCensus);
}

}  // namespace ovelmere::core
