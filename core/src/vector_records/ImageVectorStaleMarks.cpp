#include "vector_records/ImageVectorStaleMarks.h"

#include <algorithm>
#include <set>

#include "catalogue/CatalogueLock.h"
#include "catalogue/ImageRecord.h"
#include "catalogue/OperationGuard.h"
#include "sql/RowCollect.h"
#include "sql/SqlLists.h"
#include "support/Diagnostics.h"
#include "vector_records/SourceLocations.h"

namespace ovelmere::core {

namespace {

constexpr size_t kChunk = 500;

std::vector<std::vector<int64_t>> chunksOf(const std::vector<int64_t>& ids)
{
    std::vector<std::vector<int64_t>> chunks;
    for (size_t first = 0; first < ids.size(); first += kChunk)
        chunks.emplace_back(ids.begin() + static_cast<ptrdiff_t>(first),
                            ids.begin() + static_cast<ptrdiff_t>(std::min(ids.size(), first + kChunk)));
    return chunks;
}

Expected<int64_t> readId(const Row& row)
{
    return row.get<int64_t>(0);
}

// Ends a failed pass: rolls back and words the failure.
Failure rolledBack(Connection& connection, const std::string& text)
{
    Status undone = connection.execute("ROLLBACK;");
    if (undone.ok())
        return fail(text + "; nothing was changed (rolled back)");
    return fail(text + "; its ROLLBACK also failed: " + undone.error());
}

Expected<uint64_t> markInTransaction(Connection& connection, const std::vector<int64_t>& unique)
{
    std::set<int64_t> targets;
    for (const std::vector<int64_t>& chunk : chunksOf(unique)) {
        const std::string list = idLiteralList(chunk);
        Expected<Rows> rows = connection.query(
            "SELECT id FROM images WHERE id IN (" + list +
            ") AND NOT (image_kind = 'raw' AND EXISTS ( SELECT 1 FROM images j WHERE j.image_kind IN ('jpeg', 'heif') "
            "AND j.file_stem = images.file_stem AND j.directory_path = images.directory_path )) UNION SELECT j.id FROM "
            "images r JOIN images j ON j.directory_path = r.directory_path AND j.file_stem = r.file_stem WHERE r.id IN (" +
            list + ") AND r.image_kind = 'raw' AND j.image_kind IN ('jpeg', 'heif')");
        if (!rows.ok())
            return fail("the photos to mark could not be resolved: " + rows.error());
        CollectedRows<int64_t> read = collectReadableRows<int64_t>(*rows, "mark_image_vectors_stale.targets", readId);
        if (read.dropped > 0)
            return fail(std::to_string(read.dropped) + " photo(s) to mark could not be resolved");
        targets.insert(read.values.begin(), read.values.end());
    }
    uint64_t marked = 0;
    for (const std::vector<int64_t>& chunk : chunksOf(std::vector<int64_t>(targets.begin(), targets.end()))) {
        Expected<Rows> rows =
            connection.query("SELECT image_id FROM image_vector_stale WHERE image_id IN (" + idLiteralList(chunk) + ")");
        if (!rows.ok())
            return fail("the existing stale marks could not be read: " + rows.error());
        CollectedRows<int64_t> existing =
            collectReadableRows<int64_t>(*rows, "mark_image_vectors_stale.already_marked", readId);
        if (existing.dropped > 0)
            return fail(std::to_string(existing.dropped) + " existing stale mark(s) could not be read");
        std::set<int64_t> already(existing.values.begin(), existing.values.end());
        std::vector<int64_t> fresh;
        for (int64_t id : chunk) {
            if (!already.contains(id))
                fresh.push_back(id);
        }
        if (!already.empty()) {
            Status updated = connection.execute(
                "UPDATE image_vector_stale SET generation = nextval('image_vector_stale_generation_seq') WHERE image_id "
                "IN (" +
                idLiteralList(std::vector<int64_t>(already.begin(), already.end())) + ");");
            if (!updated.ok())
                return fail("re-marking the image vectors stale failed: " + updated.error());
        }
        if (!fresh.empty()) {
            Status inserted = connection.execute(
                "INSERT INTO image_vector_stale (image_id, generation) SELECT id, "
                "nextval('image_vector_stale_generation_seq') FROM images WHERE id IN (" +
                idLiteralList(fresh) + ");");
            if (!inserted.ok())
                return fail("marking the image vectors stale failed: " + inserted.error());
        }
        Expected<int64_t> count = connection.queryValue<int64_t>(
            "SELECT COUNT(*) FROM image_vector_stale WHERE image_id IN (" + idLiteralList(chunk) + ")");
        if (!count.ok())
            return fail("the stale marks could not be verified: " + count.error());
        marked += nonNegativeCount(*count);
    }
    return marked;
}

std::string markTuples(const std::vector<ImageVectorStaleMark>& marks)
{
    std::vector<std::string> tuples;
    for (const ImageVectorStaleMark& mark : marks)
        tuples.push_back("(" + std::to_string(mark.imageId) + ", " + std::to_string(mark.generation) + ")");
    return joinTexts(tuples, ", ");
}

Expected<uint64_t> consumeInTransaction(Connection& connection, const std::vector<ImageVectorStaleMark>& marks)
{
    uint64_t consumed = 0;
    for (size_t first = 0; first < marks.size(); first += kChunk) {
        const std::vector<ImageVectorStaleMark> chunk(marks.begin() + static_cast<ptrdiff_t>(first),
                                                      marks.begin() +
                                                          static_cast<ptrdiff_t>(std::min(marks.size(), first + kChunk)));
        const std::string tuples = markTuples(chunk);
        const std::string count = "SELECT COUNT(*) FROM image_vector_stale s JOIN (VALUES " + tuples +
                                  ") AS c(image_id, generation) ON s.image_id = c.image_id AND s.generation = "
                                  "c.generation";
        Expected<int64_t> before = connection.queryValue<int64_t>(count);
        if (!before.ok())
            return fail("the consumed marks could not be read: " + before.error());
        Status deleted = connection.execute(
            "DELETE FROM image_vector_stale WHERE EXISTS (SELECT 1 FROM (VALUES " + tuples +
            ") AS c(image_id, generation) WHERE c.image_id = image_vector_stale.image_id AND c.generation = "
            "image_vector_stale.generation);");
        if (!deleted.ok())
            return fail("the consumed marks could not be deleted: " + deleted.error());
        Expected<int64_t> after = connection.queryValue<int64_t>(count);
        if (!after.ok())
            return fail("the consumed marks could not be re-read: " + after.error());
        if (*after != 0)
            return fail(std::to_string(*after) + " consumed mark(s) were still present after the delete");
        consumed += nonNegativeCount(*before);
    }
    return consumed;
}

// The rest of a work-walk row whose id has been read.
Expected<SearchIndexWorkItem> readCandidate(const Row& row, int64_t id)
{
    RowReader read(row);
    SearchIndexWorkItem item{.imageId = id,
                             .filePath = read.get<std::string>(1),
                             .isVideo = read.get<bool>(2),
                             .staleGeneration = read.get<std::optional<int64_t>>(3)};
    if (!read.ok())
        return fail(read.error());
    return item;
}

struct CandidatePage {
    std::vector<SearchIndexWorkItem> items{};
    uint64_t rows = 0;
    uint64_t idless = 0;  // rows whose id could not be read
};

// Reads one page of the work walk. A row that cannot be read is left out and counted under
// "search_index_work.candidates"; `cursor` still moves past it when its id reads, so a page
// that ends on such rows is not read again. A row without a readable id cannot be passed.
CandidatePage readCandidatePage(Rows& rows, int64_t& cursor)
{
    CandidatePage page;
    uint64_t dropped = 0;
    std::optional<std::string> firstError;
    auto drop = [&dropped, &firstError](const std::string& error) {
        dropped = saturatingAdd(dropped, 1);
        if (!firstError)
            firstError = error;
    };
    while (rows.next()) {
        ++page.rows;
        const Row row = rows.row();
        Expected<int64_t> id = row.get<int64_t>(0);
        if (!id.ok()) {
            ++page.idless;
            drop(id.error());
            continue;
        }
        cursor = *id;
        Expected<SearchIndexWorkItem> item = readCandidate(row, *id);
        if (item.ok())
            page.items.push_back(std::move(item).value());
        else
            drop(item.error());
    }
    reportDroppedRows("search_index_work.candidates", dropped, firstError);
    return page;
}

}  // namespace

Expected<uint64_t> markImageVectorsStaleImpl(Connection& connection, const std::vector<int64_t>& ids)
{
    if (ids.empty())
        return uint64_t{0};
    std::vector<int64_t> unique = ids;
    std::sort(unique.begin(), unique.end());
    unique.erase(std::unique(unique.begin(), unique.end()), unique.end());
    if (Status begun = connection.execute("BEGIN TRANSACTION;"); !begun.ok())
        return fail("BEGIN failed: " + begun.error());
    Expected<uint64_t> marked = markInTransaction(connection, unique);
    if (!marked.ok())
        return rolledBack(connection, marked.error());
    if (Status committed = connection.execute("COMMIT;"); !committed.ok()) {
        (void)connection.execute("ROLLBACK;");
        return fail("COMMIT failed: " + committed.error());
    }
    return marked;
}

ImageVectorStaleMarkResult markImageVectorsStale(const std::vector<int64_t>& ids)
{
    return guardCatalogueOperation(
        faultCounterKey("mark_image_vectors_stale"),
        [] {
            writeDiagnostic("mark_image_vectors_stale: The catalogue is not initialized.");
            return ImageVectorStaleMarkResult{.error = "The catalogue is not initialized."};
        },
        [&](Catalogue& catalogue) {
            Expected<uint64_t> marked = markImageVectorsStaleImpl(catalogue.connection, ids);
            if (!marked.ok()) {
                writeDiagnostic("mark_image_vectors_stale: " + marked.error());
                return ImageVectorStaleMarkResult{.error = stripSourceLocations(marked.error())};
            }
            return ImageVectorStaleMarkResult{.ok = true, .marked = *marked};
        },
        [](const std::string& text) {
            return ImageVectorStaleMarkResult{.error = internalErrorReport("mark the image vectors stale", text)};
        });
}

Expected<uint64_t> consumeImageVectorStaleMarksFromCatalogue(const std::vector<ImageVectorStaleMark>& marks)
{
    if (marks.empty())
        return uint64_t{0};
    CatalogueGuard guard = lockCatalogue();
    if (!guard.isOpen())
        return fail("the catalogue is not initialized");
    std::vector<ImageVectorStaleMark> unique = marks;
    std::sort(unique.begin(), unique.end(), staleMarkBefore);
    unique.erase(std::unique(unique.begin(), unique.end()), unique.end());
    Connection& connection = guard.connection();
    if (Status begun = connection.execute("BEGIN TRANSACTION;"); !begun.ok())
        return fail("BEGIN failed: " + begun.error());
    Expected<uint64_t> consumed = consumeInTransaction(connection, unique);
    if (!consumed.ok())
        return rolledBack(connection, consumed.error());
    if (Status committed = connection.execute("COMMIT;"); !committed.ok()) {
        (void)connection.execute("ROLLBACK;");
        return fail("COMMIT failed: " + committed.error());
    }
    return consumed;
}

Expected<PresenceRead> semanticPresenceCatalogueRead(Connection& connection, const std::vector<int64_t>& ids)
{
    if (ids.empty())
        return PresenceRead{};
    std::vector<int64_t> unique = ids;
    std::sort(unique.begin(), unique.end());
    unique.erase(std::unique(unique.begin(), unique.end()), unique.end());
    Expected<Rows> rows = connection.query(
        "SELECT a.id AS image_id, CASE WHEN a.image_kind = 'raw' THEN COALESCE(MIN(t.id) FILTER (WHERE t.image_kind = "
        "'jpeg'), MIN(t.id) FILTER (WHERE t.image_kind = 'heif'), a.id) ELSE a.id END AS resolved_id FROM images a LEFT "
        "JOIN images t ON t.directory_path = a.directory_path AND t.file_stem = a.file_stem AND t.image_kind IN "
        "('jpeg', 'heif') WHERE a.id IN (" +
        idLiteralList(unique) + ") GROUP BY a.id, a.image_kind");
    if (!rows.ok())
        return fail("the photos could not be looked up: " + rows.error());
    CollectedRows<PresencePair> pairs = collectReadableRows<PresencePair>(
        *rows, "semantic_vector_presence.twins.query_failed", [](const Row& row) -> Expected<PresencePair> {
            Expected<int64_t> id = row.get<int64_t>(0);
            Expected<int64_t> resolved = row.get<int64_t>(1);
            if (!id.ok())
                return fail(id.error());
            if (!resolved.ok())
                return fail(resolved.error());
            return PresencePair{.imageId = *id, .resolvedId = *resolved};
        });
    if (pairs.dropped > 0)
        return fail(std::to_string(pairs.dropped) + " photo row(s) could not be read");
    PresenceRead read{.pairs = std::move(pairs.values)};
    if (read.pairs.empty())
        return read;
    std::vector<int64_t> resolved;
    for (const PresencePair& pair : read.pairs)
        resolved.push_back(pair.resolvedId);
    std::sort(resolved.begin(), resolved.end());
    resolved.erase(std::unique(resolved.begin(), resolved.end()), resolved.end());
    Expected<Rows> marks = connection.query("SELECT DISTINCT image_id FROM image_vector_stale WHERE image_id IN (" +
                                            idLiteralList(resolved) + ")");
    if (!marks.ok())
        return fail("the index marks could not be read: " + marks.error());
    CollectedRows<int64_t> stale =
        collectReadableRows<int64_t>(*marks, "semantic_vector_presence.stale.query_failed", readId);
    if (stale.dropped > 0)
        return fail(std::to_string(stale.dropped) + " index mark(s) could not be read");
    read.stale = std::move(stale.values);
    std::sort(read.stale.begin(), read.stale.end());
    return read;
}

Expected<SearchIndexWork> searchIndexWorkFromCatalogue(Connection& connection, const std::unordered_set<int64_t>& present,
                                                       int64_t cursor, bool collect, uint64_t limit)
{
    Expected<Statement> statement = connection.prepare(
        "SELECT images.id, images.file_path, COALESCE(images.is_video, FALSE), s.generation FROM images LEFT JOIN "
        "image_vector_stale s ON s.image_id = images.id WHERE images.id > ?1 AND " +
        std::string(kRawJpegCollapseCondition) + " ORDER BY images.id LIMIT " + std::to_string(kCandidateScanPage));
    if (!statement.ok())
        return fail("the search-index candidates could not be prepared: " + statement.error());
    SearchIndexWork work;
    for (;;) {
        if (Status bound = statement->bind(1, cursor); !bound.ok())
            return fail("the search-index candidates could not be read: " + bound.error());
        Expected<Rows> rows = statement->query();
        if (!rows.ok())
            return fail("the search-index candidates could not be read: " + rows.error());
        CandidatePage page = readCandidatePage(*rows, cursor);
        if (page.idless > 0)
            return fail(std::to_string(page.idless) + " search-index candidate row(s) had no readable id");
        for (SearchIndexWorkItem& item : page.items) {
            if (!present.empty() && present.contains(item.imageId) && !item.staleGeneration)
                continue;
            ++work.candidates;
            if (collect) {
                work.items.push_back(std::move(item));
                if (work.items.size() >= limit)
                    return work;
            }
        }
        if (page.rows != static_cast<uint64_t>(kCandidateScanPage))
            return work;
    }
}

}  // namespace ovelmere::core
