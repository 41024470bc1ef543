/*
 * Compares the vector table with the catalogue to find photos that still need a vector and to tell
 * which given ids are indexed, and scores stored vectors against a linear probe. Each entry point
 * runs its work as a vector task and turns a failure into fields of its answer. The two stores are
 * read one after the other, so the catalogue lock is not held during a table scan: the work list
 * scans first and locks afterwards, while the presence lookup copies what it needs from the
 * catalogue, unlocks, and then opens the table. The probe reads the table alone. Long id lists are
 * split to keep the SQL statements bounded.
 */
#include "vector_store/SearchIndexWork.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <unordered_map>
#include <unordered_set>

#include "catalogue/CatalogueLock.h"
#include "queries/SemanticResultKey.h"
#include "sql/SqlLists.h"
#include "support/Diagnostics.h"
#include "vector_records/ImageEmbeddingRecords.h"
#include "vector_store/ImageEmbeddings.h"
#include "vector_store/VectorTask.h"

namespace ovelmere::core {

namespace {

constexpr size_t kChunk = 500;
// The presence lookup counts only rows stored under exactly this identity; a vector of another
// model or version leaves a photo not indexed. The other operations take their identity from the
// caller.
constexpr std::string_view kSearchModel = "siglip2-base-patch16-256";
constexpr std::string_view kSearchVersion = "1.0-onnx-fp32";
constexpr std::string_view kSearchPreprocessing = "squash256_bilinear_v1";

// `half` says which side could not be read, "index" or "catalogue", and is what the caller gets.
// `text` goes to the diagnostics only.
struct HalfFailure {
    std::string half{};
    std::string text{};
};

// `failure` has a meaning only while `work` is absent.
struct WorkOutcome {
    std::optional<SearchIndexWork> work{};
    HalfFailure failure{};
};

WorkOutcome searchIndexWork(bool collect, uint64_t limit, const std::string& modelVersion,
                            const std::string& preprocessingVersion, int64_t afterId)
{
    Expected<OpenedTable> table = openImageTableForRead("search_index_work");
    if (!table.ok())
        return {.failure = {"index", table.error()}};
    // Stays empty when there is no table, so the catalogue read then treats no photo as having a
    // vector.
    std::unordered_set<int64_t> present;
    if (table->present()) {
        Expected<std::unordered_set<int64_t>> ids =
            scanImageVectorIds(*table->connection, faceEmbeddingVersionFilter(modelVersion, preprocessingVersion));
        if (!ids.ok())
            return {.failure = {"index", ids.error()}};
        present = std::move(*ids);
    }
    CatalogueGuard guard = lockCatalogue();
    if (!guard.isOpen())
        return {.failure = {"catalogue", "the catalogue is not initialized"}};
    Expected<SearchIndexWork> work = searchIndexWorkFromCatalogue(guard.connection(), present, afterId, collect, limit);
    if (!work.ok())
        return {.failure = {"catalogue", work.error()}};
    return {.work = std::move(*work)};
}

template <class Answer>
WorkOutcome runWork(std::string_view operation, bool collect, uint64_t limit, std::string modelVersion,
                    std::string preprocessingVersion, int64_t afterId)
{
    return runVectorTask(
        operation, "read the search index",
        [=] { return searchIndexWork(collect, limit, modelVersion, preprocessingVersion, afterId); },
        [](VectorTaskFailure failure, const std::string& text) {
            // A failure of the task as a whole does not tell which side it came from and is booked
            // under "index". Only errors returned by the catalogue steps carry "catalogue".
            if (failure == VectorTaskFailure::taskFailed)
                return WorkOutcome{.failure = {"index", "search_index_work: the work task failed: " + text}};
            return WorkOutcome{.failure = {"index", text}};
        });
}

// Queries the ids in slices, so 1200 ids become lists of 500, 500 and 200. No ids means no query
// and an empty set. One failed slice fails the whole lookup, since a partial set would make
// indexed photos look unindexed.
Expected<std::unordered_set<int64_t>> currentVectorIds(VectorConnection& connection, const std::string& filter,
                                                       const std::vector<int64_t>& ids)
{
    std::unordered_set<int64_t> found;
    for (size_t first = 0; first < ids.size(); first += kChunk) {
        const std::vector<int64_t> chunk(ids.begin() + static_cast<ptrdiff_t>(first),
                                         ids.begin() + static_cast<ptrdiff_t>(std::min(ids.size(), first + kChunk)));
        Expected<std::unordered_set<int64_t>> scanned =
            scanImageVectorIds(connection, filter + " AND image_id IN (" + idLiteralList(chunk) + ")");
        if (!scanned.ok())
            return fail(scanned.error());
        found.insert(scanned->begin(), scanned->end());
    }
    return found;
}

SemanticVectorPresenceResult presenceTask(const std::vector<int64_t>& ids)
{
    auto failed = [](std::string text) {
        writeDiagnostic("semantic_vector_presence: " + text);
        return SemanticVectorPresenceResult{.error = std::move(text)};
    };
    // Checked before either store is touched, so an oversized request costs no read.
    if (ids.size() > kPresenceIdsPerCall)
        return failed("request: " + std::to_string(ids.size()) + " ids asked for; at most " +
                      std::to_string(kPresenceIdsPerCall) + " per call");
    // The inner block releases the catalogue lock before the vector table is opened. `read` is a
    // copy, so the answer reflects the catalogue as it was at that moment.
    PresenceRead read;
    {
        CatalogueGuard guard = lockCatalogue();
        if (!guard.isOpen())
            return failed("catalog: the catalog is not open");
        Expected<PresenceRead> catalogue = semanticPresenceCatalogueRead(guard.connection(), ids);
        if (!catalogue.ok())
            return failed("catalog: " + catalogue.error());
        read = std::move(*catalogue);
    }
    uint64_t storeCount = 0;
    std::unordered_set<int64_t> withVector;
    Expected<OpenedTable> table = openImageTableForRead("semantic_vector_presence");
    if (!table.ok())
        return failed("index: " + table.error());
    if (table->present()) {
        VectorConnection& connection = *table->connection;
        // One snapshot for the count and every scan.
        if (Status pinned = connection.execute("BEGIN TRANSACTION"); !pinned.ok())
            return failed("index: the search index version could not be pinned: " + pinned.error());
        const std::string filter = imageEmbeddingIdentityFilter(kSearchModel, kSearchVersion, kSearchPreprocessing);
        Expected<uint64_t> count = connection.countRows(kImageEmbeddingTable, filter);
        if (!count.ok())
            return failed("index: the search index could not be counted: " + count.error());
        storeCount = *count;
        // With no row of this identity in the store, no id can match and the id scans are skipped.
        if (storeCount > 0) {
            // Several requested ids can resolve to the same photo. Pairs 8 to 3 and 3 to 3 leave a
            // single 3 to look up.
            std::vector<int64_t> resolved;
            for (const PresencePair& pair : read.pairs)
                resolved.push_back(pair.resolvedId);
            std::sort(resolved.begin(), resolved.end());
            resolved.erase(std::unique(resolved.begin(), resolved.end()), resolved.end());
            Expected<std::unordered_set<int64_t>> found = currentVectorIds(connection, filter, resolved);
            if (!found.ok())
                return failed("index: " + found.error());
            withVector = std::move(*found);
        }
        (void)connection.execute("COMMIT");
    }
    std::unordered_map<int64_t, int64_t> resolvedOf;
    for (const PresencePair& pair : read.pairs)
        resolvedOf[pair.imageId] = pair.resolvedId;
    const std::unordered_set<int64_t> stale(read.stale.begin(), read.stale.end());
    SemanticVectorPresenceResult result{.storeOk = true, .storeCount = storeCount};
    // Gives one item per requested id, in request order and with duplicates kept. An id the
    // catalogue read did not pair is "missing" and stands as its own resolved id.
    for (int64_t id : ids) {
        auto found = resolvedOf.find(id);
        if (found == resolvedOf.end()) {
            result.items.push_back({id, id, "missing"});
            continue;
        }
        const int64_t resolved = found->second;
        // A stale mark outweighs an existing row. If id 8 resolves to 3 and 3 has a vector but is
        // marked stale, the item is 8, 3, "not_indexed".
        const bool indexed = !stale.contains(resolved) && withVector.contains(resolved);
        result.items.push_back({id, resolved, indexed ? "indexed" : "not_indexed"});
    }
    return result;
}

// An absent score means the vector could not be scored or that rows of the same photo disagreed.
// `conflicted` tells the second case apart, so that it is reported just once per photo.
struct ProbeRow {
    std::optional<double> score{};
    bool conflicted = false;
};

// The score is the bias plus the dot product of the weights and the vector scaled to length 1.
// Vector (3, 4) has length 5, so with weights (1, 0.5) and bias 0.1 it scores 0.6 + 0.4 + 0.1 =
// 1.1.
ImageEmbeddingProbeScores probeTask(const std::vector<int64_t>& ids, const std::string& modelName,
                                    const std::string& modelVersion, const std::string& preprocessingVersion,
                                    const std::vector<double>& weights, double bias)
{
    // Tested before the empty-list shortcut, so an unusable probe is reported even when no ids are
    // given.
    if (weights.empty() || !std::isfinite(bias) ||
        !std::all_of(weights.begin(), weights.end(), [](double w) { return std::isfinite(w); }))
        return {.error = "image_embedding_probe_scores: the probe weights and bias must be finite and non-empty"};
    if (ids.empty())
        return {.storeOk = true};
    Expected<OpenedTable> table = openImageTableForRead("image_embedding_probe_scores");
    if (!table.ok())
        return {.error = table.error()};
    // A missing table is a successful read with one absent score for each requested id, which
    // keeps the positions aligned.
    if (!table->present())
        return {.storeOk = true, .scores = std::vector<std::optional<double>>(ids.size())};
    // The sorted copy without repeats drives the queries, while `ids` keeps the order and the
    // repeats for the answer.
    std::vector<int64_t> unique = ids;
    std::sort(unique.begin(), unique.end());
    unique.erase(std::unique(unique.begin(), unique.end()), unique.end());
    const std::string filter = imageEmbeddingIdentityFilter(modelName, modelVersion, preprocessingVersion);
    std::vector<std::string> reasons;
    std::map<int64_t, ProbeRow> rows;
    for (size_t first = 0; first < unique.size(); first += kChunk) {
        const std::vector<int64_t> chunk(unique.begin() + static_cast<ptrdiff_t>(first),
                                         unique.begin() + static_cast<ptrdiff_t>(std::min(unique.size(), first + kChunk)));
        const std::string condition = filter + " AND image_id IN (" + idLiteralList(chunk) + ")";
        // Counted first so that the streamed read can be checked against it once it ends.
        Expected<uint64_t> count = table->connection->countRows(kImageEmbeddingTable, condition);
        if (!count.ok())
            return {.error = "the image-vector read failed: " + count.error()};
        Expected<ChunkedResult> read =
            ChunkedResult::run(table->connection->database(), "SELECT image_id, vector FROM image_embeddings WHERE " + condition);
        if (!read.ok())
            return {.error = "the image-vector read failed: " + read.error()};
        uint64_t readRows = 0;
        while (std::optional<ResultChunk> batch = read->next()) {
            Expected<std::vector<ReadVector>> vectors = imageEmbeddingVectorsFromChunk(*batch);
            if (!vectors.ok())
                return {.error = vectors.error()};
            for (const ReadVector& vector : *vectors) {
                ++readRows;
                std::optional<double> score;
                // The length is computed again because rounding to half precision leaves a stored
                // unit vector only roughly of length 1.
                double sum = 0;
                for (double v : vector.values)
                    sum += v * v;
                const double norm = std::sqrt(sum);
                // Shuts out vectors of another size than the weights, and a zero length, which
                // would mean dividing by zero.
                if (!vector.values.empty() && vector.values.size() == weights.size() && sum > 0 && std::isfinite(norm)) {
                    double total = bias;
                    bool finite = true;
                    for (size_t i = 0; i < weights.size(); ++i) {
                        finite = finite && std::isfinite(vector.values[i]);
                        total += vector.values[i] / norm * weights[i];
                    }
                    if (finite && std::isfinite(total))
                        score = total;
                }
                if (!score)
                    reasons.push_back("image " + std::to_string(vector.imageId) + ": its stored vector (" +
                                      std::to_string(vector.values.size()) + " values) cannot be scored by a " +
                                      std::to_string(weights.size()) + "-weight probe");
                auto [found, inserted] = rows.emplace(vector.imageId, ProbeRow{.score = score});
                // Rows of the same photo are compared by their scores. Two rows scoring 0.5 keep
                // 0.5, while 0.5 and 0.7 leave no score, as does one scored and one unscorable
                // row. Once a photo is conflicted, its further rows change nothing.
                if (!inserted && !found->second.conflicted && found->second.score != score) {
                    reasons.push_back("image " + std::to_string(vector.imageId) +
                                      ": the store holds two different vectors");
                    found->second = {.conflicted = true};
                }
            }
        }
        // The loop above stops on a failure just as it does at the end of the rows, so without
        // this test a broken read would show only as a wrong count.
        if (read->failure())
            return {.error = "the image-vector read failed: " + *read->failure()};
        if (readRows != *count)
            return {.error = "the image-vector read returned " + std::to_string(readRows) +
                             " row(s) where the store counted " + std::to_string(*count)};
    }
    ImageEmbeddingProbeScores result{.storeOk = true};
    // Scores line up with `ids` by position: for 5, 2, 5 and a row for 5 only, the answer is its
    // score, absent, its score.
    for (int64_t id : ids) {
        auto found = rows.find(id);
        result.scores.push_back(found == rows.end() ? std::nullopt : found->second.score);
    }
    // Here `error` is set although `storeOk` stays true, since the other scores still hold. A
    // caller must judge the read by `storeOk`. At most three reasons are quoted, after the full
    // number.
    if (!reasons.empty()) {
        std::vector<std::string> first(reasons.begin(), reasons.begin() + static_cast<ptrdiff_t>(std::min<size_t>(3, reasons.size())));
        result.error = std::to_string(reasons.size()) + " stored vector(s) could not be scored: " + joinTexts(first, "; ");
    }
    return result;
}

}  // namespace

SearchIndexWorkCount searchIndexWorkCount(std::string modelVersion, std::string preprocessingVersion)
{
    // Runs the same task as the page, but collects no items and starts at the smallest 64-bit
    // value, so that the cursor holds back no remaining work.
    const WorkOutcome outcome = runWork<SearchIndexWorkCount>("search_index_work_count", false, 0,
                                                              std::move(modelVersion), std::move(preprocessingVersion),
                                                              std::numeric_limits<int64_t>::min());
    if (!outcome.work) {
        writeDiagnostic("search_index_work_count: " + outcome.failure.text);
        return {.unreadableHalf = outcome.failure.half};
    }
    return {.storeOk = true, .remaining = outcome.work->candidates};
}

SearchIndexWorkPage searchIndexWorkPage(std::string modelVersion, std::string preprocessingVersion,
                                        int64_t afterImageId, uint32_t limit)
{
    // A limit of 0 becomes 1 and one of 50000 becomes 10000, so a page request neither asks for
    // nothing nor grows without bound.
    const uint32_t clamped = std::clamp<uint32_t>(limit, 1, 10000);
    WorkOutcome outcome = runWork<SearchIndexWorkPage>("search_index_work_page", true, clamped, std::move(modelVersion),
                                                       std::move(preprocessingVersion), afterImageId);
    if (!outcome.work) {
        writeDiagnostic("search_index_work_page: " + outcome.failure.text);
        return {.unreadableHalf = outcome.failure.half};
    }
    return {.storeOk = true, .items = std::move(outcome.work->items)};
}

SemanticVectorPresenceResult semanticVectorPresence(std::vector<int64_t> imageIds)
{
    return runVectorTask(
        "semantic_vector_presence", "read the search index", [ids = std::move(imageIds)] { return presenceTask(ids); },
        [](VectorTaskFailure failure, const std::string& text) {
            const std::string error =
                failure == VectorTaskFailure::taskFailed ? "presence: the lookup task failed: " + text : text;
            // Only failures of the task itself are logged here; presenceTask has already logged
            // the errors it returns.
            writeDiagnostic("semantic_vector_presence: " + error);
            return SemanticVectorPresenceResult{.error = error};
        });
}

ImageEmbeddingProbeScores imageEmbeddingProbeScores(std::vector<int64_t> imageIds, std::string modelName,
                                                    std::string modelVersion, std::string preprocessingVersion,
                                                    std::vector<double> weights, double bias)
{
    ImageEmbeddingProbeScores result = runVectorTask(
        "image_embedding_probe_scores", "read the search index",
        [=] { return probeTask(imageIds, modelName, modelVersion, preprocessingVersion, weights, bias); },
        [](VectorTaskFailure failure, const std::string& text) {
            return ImageEmbeddingProbeScores{
                .error = failure == VectorTaskFailure::taskFailed
                             ? "image_embedding_probe_scores: the read task failed: " + text
                             : text};
        });
    // A failed task's answer already names the operation.
    if (result.error)
        writeDiagnostic(result.error->starts_with("image_embedding_probe_scores: ")
                            ? *result.error
                            : "image_embedding_probe_scores: " + *result.error);
    // Scores are handed out only with a successful read, so a caller does not see a list from a
    // failed one.
    if (!result.storeOk)
        result.scores.clear();
    return result;
}

}  // namespace ovelmere::core
