/*
 * Runs semantic searches as background jobs that callers start, poll and cancel by number. A start
 * checks the request, registers a job and spawns a task; the task finds the query vector, scores a
 * snapshot of the stored image vectors against it and saves the matches in the catalogue under the
 * request's key. Pollers see only phase, progress and match count, since the matches go to the
 * catalogue and not into the status. The registry mutex guards the job map, each job's own mutex
 * guards its status and finish time, and the cancel flag is atomic.
 */
#include "vector_store/SemanticSearchJobs.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <mutex>

#include "catalogue/CatalogueLock.h"
#include "catalogue/OperationGuard.h"
#include "queries/SemanticResultCache.h"
#include "queries/SemanticResultKey.h"
#include "support/Diagnostics.h"
#include "support/HalfFloat.h"
#include "support/UnicodeText.h"
#include "vector_records/ImageEmbeddingRecords.h"
#include "vector_store/EmbeddingRuntime.h"
#include "vector_store/ImageEmbeddings.h"
#include "vector_store/VectorScanBlocks.h"
#include "vector_store/VectorScoring.h"
#include "vector_store/VectorSnapshots.h"
#include "vector_store/VectorStore.h"

namespace ovelmere::core {

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::string_view kSearchModel = "siglip2-base-patch16-256";
constexpr std::string_view kSearchVersion = "1.0-onnx-fp32";
constexpr std::string_view kSearchPreprocessing = "squash256_bilinear_v1";
// Expired jobs are removed only when another search starts, so a finished job can stay pollable
// for longer than this. It can also go sooner, when the registry is full and a new search needs
// its place.
constexpr auto kFinishedJobLifetime = std::chrono::seconds(120);

// Shared by the registry and the running task through shared_ptr, so it outlives whichever lets go
// first. An empty finishedAt means the job is still running, which also protects it from eviction.
// The cancel flag sits outside the mutex so that scoring threads can test it without locking.
struct SemanticJob {
    std::mutex mutex;
    SemanticSearchStatus status{.phase = "reading"};
    std::optional<Clock::time_point> finishedAt{};
    std::atomic<bool> cancelRequested{false};

    SemanticSearchStatus snapshot()
    {
        std::lock_guard lock(mutex);
        return status;
    }
};

struct Registry {
    std::mutex mutex;
    std::map<uint64_t, std::shared_ptr<SemanticJob>> jobs;
    uint64_t lastId = 0;
};

// Despite its name this takes no lock: callers must lock registry.mutex themselves before touching
// jobs or lastId.
Registry& lockSemanticJobsRegistry()
{
    static Registry* registry = new Registry;  // lives until the process ends
    return *registry;
}

// What the task needs from the request, copied so that it doesn't depend on the caller's memory.
// For looks_like the query is filled during validation; for similar_to it stays empty until
// readSeedVector loads it.
struct JobParameters {
    std::string kind{};
    std::string key{};
    double threshold = 0;
    std::vector<double> query{};  // looks_like
    int64_t seedId = 0;           // similar_to
};

// The two seed outcomes end the job as finished with a flag set, not as failures. indexUnreadable
// and failed both end in the failed phase, but only the former also clears storeOk.
enum class OutcomeKind { finished, cancelled, seedMissing, seedNotIndexed, indexUnreadable, failed };

struct SemanticSearchOutcome {
    OutcomeKind kind = OutcomeKind::failed;
    uint64_t matched = 0;
    std::string text{};
};

SemanticSearchOutcome outcome(OutcomeKind kind, std::string text = {})
{
    return {.kind = kind, .text = std::move(text)};
}

// Widens a 16-bit float by lookup: all 65536 bit patterns are converted once, on first use, so
// scoring does one array read per value. Initialisation of the local static is thread-safe, and
// the table is only read afterwards.
const float* halfTable()
{
    static const std::vector<float>& table = *new std::vector<float>([] {  // never destroyed
        std::vector<float> values(65536);
        for (uint32_t bits = 0; bits < 65536; ++bits)
            values[bits] = floatFromHalf(static_cast<uint16_t>(bits));
        return values;
    }());
    return table.data();
}

// The query dot each valid row, in double precision, index order; matches at or above
// the threshold are appended.
void scoreRows(const VectorColumn& vectors, const int64_t* ids, uint64_t rows, const std::vector<double>& query,
               double threshold, std::vector<std::pair<int64_t, double>>& out)
{
    const float* widen = halfTable();
    const uint64_t width = vectors.width;
    for (uint64_t row = 0; row < rows; ++row) {
        if (!vectors.rowValid(row))
            continue;
        double score = 0;
        if (vectors.element == VectorColumn::Element::half) {
            const uint16_t* values = vectors.halves + row * width;
            for (uint64_t i = 0; i < width; ++i)
                score += query[i] * static_cast<double>(widen[values[i]]);
        } else {
            const float* values = vectors.singles + row * width;
            for (uint64_t i = 0; i < width; ++i)
                score += query[i] * static_cast<double>(values[i]);
        }
        // The finite check matters for positive infinity, which would pass the threshold; NaN
        // would fail the comparison anyway.
        if (std::isfinite(score) && score >= threshold)
            out.emplace_back(ids[row], score);
    }
}

struct ScoredChunk {
    std::vector<std::pair<int64_t, double>> matches{};
    uint64_t rows = 0;
    std::optional<std::string> error{};
};

// Makes every check on the chunk before scoring a row, so an error comes back with no matches at
// all. The row count covers the whole chunk, including rows whose vector is not valid and gets
// skipped.
ScoredChunk scoreChunk(const ResultChunk& chunk, const std::vector<double>& query, double threshold)
{
    ScoredChunk scored;
    const uint64_t* validity = nullptr;
    const int64_t* ids = chunk.int64Column("image_id", &validity);
    if (!ids)
        return {.error = "the search read returned no Int64 image_id column"};
    Expected<VectorColumn> vectors = chunk.vectorColumn("vector");
    if (!vectors.ok()) {
        // This one error text is compared literally in order to be reworded; other errors are
        // phrased as what the index holds. Changing the text in vectorColumn would change which
        // message appears here.
        if (vectors.error() == "no fixed-size vector column")
            return {.error = "the search read returned no fixed-size vector column"};
        return {.error = "the search index holds " + vectors.error()};
    }
    // scoreRows reads one query value per stored value, so a wider vector would run past the end
    // of the query.
    if (vectors->width != query.size())
        return {.error = "the search index holds " + std::to_string(vectors->width) + "-wide vectors; the query is " +
                         std::to_string(query.size()) + "-wide"};
    scored.rows = chunk.size();
    for (uint64_t row = 0; row < scored.rows; ++row) {
        // Validity is one bit per row in 64-bit words, with a set bit meaning present: row 70 is
        // bit 6 of word 1. A null bitmap is taken to mean that no id is NULL.
        if (validity && !((validity[row / 64] >> (row % 64)) & 1u))
            return {.error = "the search read returned a NULL image_id"};
    }
    scoreRows(*vectors, ids, scored.rows, query, threshold, scored.matches);
    return scored;
}

void keepBest(std::unordered_map<int64_t, double>& matches, int64_t id, double score)
{
    auto [found, inserted] = matches.emplace(id, score);
    if (!inserted && score > found->second)
        found->second = score;
}

// Assembles the value byte by byte, so it depends on neither the alignment of the buffer nor the
// processor's byte order. Bytes 00 00 80 3F give 0x3F800000, which is 1.0.
float littleEndianFloat(const uint8_t* bytes)
{
    return std::bit_cast<float>(static_cast<uint32_t>(bytes[0]) | (static_cast<uint32_t>(bytes[1]) << 8) |
                                (static_cast<uint32_t>(bytes[2]) << 16) | (static_cast<uint32_t>(bytes[3]) << 24));
}

// The seed photo's stand-in and whether it is current, under the catalogue lock.
std::optional<SemanticSearchOutcome> resolveSeed(int64_t seedId, int64_t& resolved)
{
    // The guard lives only as long as this function, so the catalogue is not held locked during
    // the index read and the scoring that follow.
    CatalogueGuard guard = lockCatalogue();
    if (!guard.isOpen())
        return outcome(OutcomeKind::failed, "The catalog is not open.");
    Expected<PresenceRead> read = semanticPresenceCatalogueRead(guard.connection(), {seedId});
    if (!read.ok())
        return outcome(OutcomeKind::failed, "the seed photo could not be read: " + read.error());
    if (read->pairs.empty())
        return outcome(OutcomeKind::seedMissing);
    resolved = read->pairs.front().resolvedId;
    // Staleness is looked up for the resolved photo, not the one asked about, because it is the
    // resolved photo's vector that becomes the query. One mark is enough to end the search as not
    // indexed.
    Expected<int64_t> stale = guard.connection().queryValue<int64_t>(
        "SELECT COUNT(*) FROM image_vector_stale WHERE image_id = ?1", {resolved});
    if (!stale.ok())
        return outcome(OutcomeKind::failed, "the seed photo's index state could not be read: " + stale.error());
    if (*stale > 0)
        return outcome(OutcomeKind::seedNotIndexed);
    return std::nullopt;
}

// Loads the resolved photo's vector into the query and returns nothing on success; a returned
// outcome ends the search. No matching row means not indexed, while a failed read or a wrong width
// means the index is unreadable.
std::optional<SemanticSearchOutcome> readSeedVector(VectorConnection& connection, const std::string& filter,
                                                    int64_t resolved, std::vector<double>& query)
{
    const std::string condition = filter + " AND image_id = " + std::to_string(resolved);
    Expected<uint64_t> count = connection.countRows(kImageEmbeddingTable, condition);
    if (!count.ok())
        return outcome(OutcomeKind::indexUnreadable, "the seed photo's vector could not be counted: " + count.error());
    if (*count == 0)
        return outcome(OutcomeKind::seedNotIndexed);
    Expected<ChunkedResult> rows =
        ChunkedResult::run(connection.database(), "SELECT image_id, vector FROM image_embeddings WHERE " + condition + " LIMIT 1024");
    if (!rows.ok())
        return outcome(OutcomeKind::indexUnreadable, "the seed photo's vector could not be read: " + rows.error());
    // next() can come back empty for a failure as well as for the end of the rows, so failure() is
    // tested first; otherwise a read error would be reported as a photo that is not indexed.
    std::optional<ResultChunk> chunk = rows->next();
    if (rows->failure())
        return outcome(OutcomeKind::indexUnreadable, "the seed photo's vector could not be read: " + *rows->failure());
    // The count and the select are separate statements, so an empty result is still handled here
    // even though the count was above zero.
    if (!chunk || chunk->size() == 0)
        return outcome(OutcomeKind::seedNotIndexed);
    Expected<std::vector<ReadVector>> vectors = imageEmbeddingVectorsFromChunk(*chunk);
    if (!vectors.ok())
        return outcome(OutcomeKind::indexUnreadable, "the seed photo's vector could not be read: " + vectors.error());
    if (vectors->empty())
        return outcome(OutcomeKind::seedNotIndexed);
    const std::vector<double>& values = vectors->front().values;
    if (values.size() != kSearchVectorWidth)
        return outcome(OutcomeKind::indexUnreadable, "the seed photo's stored vector holds " +
                                                         std::to_string(values.size()) + " values, not " +
                                                         std::to_string(kSearchVectorWidth));
    query.clear();
    // Rounds each value to single precision, so that a seed query has the same kind of values as a
    // description query, which is decoded from 32-bit floats.
    for (double v : values)
        query.push_back(static_cast<double>(static_cast<float>(v)));
    return std::nullopt;
}

// Last step of a search, also used with an empty map when there is no table. Pairs are sorted by
// photo id, which makes the saved order independent of the hash map's order.
SemanticSearchOutcome saveMatches(SemanticJob& job, const JobParameters& parameters,
                                  const std::unordered_map<int64_t, double>& matches)
{
    std::vector<std::pair<int64_t, double>> pairs(matches.begin(), matches.end());
    std::sort(pairs.begin(), pairs.end());
    if (job.cancelRequested.load())
        return outcome(OutcomeKind::cancelled);
    {
        std::lock_guard lock(job.mutex);
        job.status.phase = "saving";
    }
    const auto now = std::chrono::system_clock::now();
    const std::string time = semanticTimestampText(now);
    // The cutoff passed to the save is the time 60 seconds before now, in the same text form as
    // the time itself.
    const std::string cutoff = semanticTimestampText(now - std::chrono::seconds(60));
    CatalogueGuard guard = lockCatalogue();
    // Tested again because waiting for the catalogue lock can take a while. This is the last look
    // at the flag: a cancel that arrives later no longer stops the save, and the job ends as
    // finished.
    if (job.cancelRequested.load())
        return outcome(OutcomeKind::cancelled);
    if (!guard.isOpen())
        return outcome(OutcomeKind::failed, "The search results could not be saved: The catalog is not open.");
    Expected<uint64_t> stored = semanticSaveResult(guard.connection(), parameters.key, pairs, time, cutoff);
    if (!stored.ok())
        return outcome(OutcomeKind::failed, "The search results could not be saved: " + stored.error());
    return {.kind = OutcomeKind::finished, .matched = *stored};
}

// Scores every vector of the copy against the query, block by block on every core, keeping
// the best score per photo at or above the threshold. False when the job was cancelled.
bool scoreSnapshot(SemanticJob& job, const ImageVectorSnapshot& images, const JobParameters& parameters,
                   std::unordered_map<int64_t, double>& matches)
{
    const size_t width = images.width;
    const float* widen = halfTable();
    // One result list per block, so threads append matches without sharing a container or taking a
    // lock.
    std::vector<std::vector<std::pair<int64_t, double>>> found(scanBlockCount(images.size()));
    std::atomic<uint64_t> done{0};
    forEachScanBlock(images.size(), [&](size_t first, size_t last) {
        // Cancelling doesn't break out of the block loop; the blocks still to come return at once,
        // and the check after the loop reports the cancellation.
        if (job.cancelRequested.load())
            return;
        const size_t count = last - first;
        std::vector<double> scores(count);
        if (images.halves) {
            std::vector<const uint16_t*> rows(count);
            for (size_t k = 0; k < count; ++k)
                rows[k] = images.halfValues.data() + (first + k) * width;
            dotProducts(rows.data(), count, parameters.query.data(), width,
                        [widen](uint16_t bits) { return widen[bits]; }, scores.data());
        } else {
            std::vector<const float*> rows(count);
            for (size_t k = 0; k < count; ++k)
                rows[k] = images.singleValues.data() + (first + k) * width;
            dotProducts(rows.data(), count, parameters.query.data(), width, KeepSingle{}, scores.data());
        }
        // Dividing the block's first row by the block size gives its index in found, which relies
        // on blocks starting at multiples of kScanBlockRows.
        std::vector<std::pair<int64_t, double>>& out = found[first / kScanBlockRows];
        for (size_t k = 0; k < count; ++k) {
            if (std::isfinite(scores[k]) && scores[k] >= parameters.threshold)
                out.emplace_back(images.imageIds[first + k], scores[k]);
        }
        const uint64_t scanned = done.fetch_add(count) + count;
        std::lock_guard lock(job.mutex);
        // Blocks can reach the mutex in a different order from their additions. If the thread that
        // counted 2000 rows gets here before the one that counted 1000, max keeps the reported
        // progress from falling back.
        job.status.done = std::max(job.status.done, scanned);
    });
    if (job.cancelRequested.load())
        return false;
    // Merged on one thread after the scan, so the map needs no lock. A photo with rows in several
    // blocks is reduced to its best score here.
    for (const std::vector<std::pair<int64_t, double>>& block : found) {
        for (const auto& [id, value] : block)
            keepBest(matches, id, value);
    }
    return true;
}

// Carries one search from seed to saved result, and each early return is an outcome for
// recordSearchOutcome. The seed is resolved in the catalogue before the index is opened, so a
// missing or stale seed ends the job without any index read.
SemanticSearchOutcome runSemanticSearch(SemanticJob& job, JobParameters parameters)
{
    int64_t resolved = 0;
    if (parameters.kind == "similar_to") {
        if (std::optional<SemanticSearchOutcome> ended = resolveSeed(parameters.seedId, resolved))
            return *ended;
    }
    std::unordered_map<int64_t, double> matches;
    Expected<OpenedTable> table = openImageTableForRead("semantic_search");
    if (!table.ok())
        return outcome(OutcomeKind::indexUnreadable, table.error());
    // With no table there is nothing to compare. A seed search ends as not indexed, but a
    // description search is a valid search without matches, so its empty result is saved under its
    // key like any other.
    if (!table->present()) {
        if (parameters.kind == "similar_to")
            return outcome(OutcomeKind::seedNotIndexed);
        return saveMatches(job, parameters, matches);
    }
    VectorConnection& connection = *table->connection;
    const std::string filter = imageEmbeddingIdentityFilter(kSearchModel, kSearchVersion, kSearchPreprocessing);
    if (parameters.kind == "similar_to") {
        if (std::optional<SemanticSearchOutcome> ended = readSeedVector(connection, filter, resolved, parameters.query))
            return *ended;
    }
    // The callback publishes the expected total while the snapshot is still being read, so pollers
    // have a figure early. The cancel flag is handed in too, and a successful read without a
    // snapshot is treated as a cancellation.
    Expected<ImageSnapshotRead> read =
        imageVectorSnapshot(connection, filter, job.cancelRequested, [&job](uint64_t total) {
            std::lock_guard lock(job.mutex);
            job.status.total = total;
        });
    if (!read.ok())
        return outcome(OutcomeKind::indexUnreadable, read.error());
    if (!read->snapshot)
        return outcome(OutcomeKind::cancelled);
    const ImageVectorSnapshot& images = *read->snapshot;
    {
        std::lock_guard lock(job.mutex);
        job.status.total = images.rowsRead;
    }
    // An empty snapshot skips the width check and goes on to save an empty result. For any other,
    // the check must precede scoring, which steps through query and rows with the snapshot's
    // width.
    if (images.rowsRead > 0 && images.width != parameters.query.size())
        return outcome(OutcomeKind::indexUnreadable, "the search index holds " + std::to_string(images.width) +
                                                         "-wide vectors; the query is " +
                                                         std::to_string(parameters.query.size()) + "-wide");
    if (!scoreSnapshot(job, images, parameters, matches))
        return outcome(OutcomeKind::cancelled);
    {
        std::lock_guard lock(job.mutex);
        // Scoring counts images.size() rows while the total is rowsRead, so this brings done level
        // with the total.
        job.status.done = images.rowsRead;
    }
    if (job.cancelRequested.load())
        return outcome(OutcomeKind::cancelled);
    return saveMatches(job, parameters, matches);
}

// Turns an outcome into the status that pollers see. Phase, flags, error and finished change under
// one lock, so a poll can't see a finished job without its result. Setting finishedAt starts the
// job's lifetime and makes it evictable.
void recordSearchOutcome(SemanticJob& job, const SemanticSearchOutcome& result)
{
    if (result.kind == OutcomeKind::indexUnreadable)
        writeDiagnostic("semantic_search: the index could not be read: " + result.text);
    else if (result.kind == OutcomeKind::failed)
        writeDiagnostic("semantic_search: " + result.text);
    std::lock_guard lock(job.mutex);
    SemanticSearchStatus& status = job.status;
    switch (result.kind) {
    case OutcomeKind::finished:
        status.phase = "finished";
        status.matched = result.matched;
        break;
    case OutcomeKind::cancelled: status.phase = "cancelled"; break;
    case OutcomeKind::seedMissing:
        status.phase = "finished";
        status.seedMissing = true;
        break;
    case OutcomeKind::seedNotIndexed:
        status.phase = "finished";
        status.seedNotIndexed = true;
        break;
    case OutcomeKind::indexUnreadable:
        status.phase = "failed";
        status.storeOk = false;
        status.error = result.text;
        break;
    case OutcomeKind::failed:
        status.phase = "failed";
        status.error = result.text;
        break;
    }
    status.finished = true;
    job.finishedAt = Clock::now();
}

void semanticSearchTask(std::shared_ptr<SemanticJob> job, JobParameters parameters)
{
    // Nothing may escape the task. Without the handler a throwing search would never get a
    // finishedAt, so pollers would wait forever and the job would occupy a registry place for
    // good.
    try {
        recordSearchOutcome(*job, runSemanticSearch(*job, std::move(parameters)));
    } catch (...) {
        const std::string text = faultMessageText(std::current_exception());
        writeDiagnostic("semantic_search: a panic inside the job was caught: " + text);
        recordDroppedRows("semantic_search_job.panic.query_failed", 1);
        std::lock_guard lock(job->mutex);
        job->status.phase = "failed";
        job->status.error = internalErrorReport("finish the search", text);
        job->status.finished = true;
        job->finishedAt = Clock::now();
    }
}

SemanticSearchStart refused(std::string text)
{
    return {.error = std::move(text)};
}

std::string fourDecimals(double value)
{
    char text[64];
    std::snprintf(text, sizeof text, "%.4f", value);
    return text;
}

// Checks the request; fills the parameters or answers the refusal.
std::optional<std::string> validateRequest(const SemanticSearchRequest& request, JobParameters& parameters)
{
    // The checks run from cheap to detailed and the first failure decides the message. Parameters
    // may be partly filled on a refusal, so the caller must not use them then.
    if (request.kind != "looks_like" && request.kind != "similar_to")
        return "\"" + request.kind + "\" is not a kind of search.";
    const std::optional<double> threshold = semanticBreadthThreshold(request.kind, request.breadth);
    if (!threshold)
        return "\"" + request.breadth + "\" is not a search breadth (narrow, medium or wide).";
    parameters.kind = request.kind;
    parameters.threshold = *threshold;
    // The query is scored only against index rows of this exact model, version and preprocessing,
    // and vectors made by another combination would not be comparable.
    if (request.modelName != kSearchModel || request.modelVersion != kSearchVersion ||
        request.preprocessingVersion != kSearchPreprocessing)
        return "The search model (" + request.modelName + " " + request.modelVersion + " " +
               request.preprocessingVersion + ") does not match the search index (" + std::string(kSearchModel) + " " +
               std::string(kSearchVersion) + " " + std::string(kSearchPreprocessing) + ").";
    if (request.kind == "similar_to") {
        const std::optional<int64_t> seed = parsePhotoId(request.value);
        if (!seed)
            return "\"" + request.value + "\" is not a photo id.";
        if (!request.queryVector.empty())
            return std::string("A \"similar to\" search carries no vector; the seed photo's is read.");
        parameters.seedId = *seed;
    } else {
        if (trimUnicodeWhiteSpace(request.value).empty())
            return std::string("The description is empty.");
        // Four bytes per float; the exact size is required before decoding because the loop below
        // reads without further bounds checks.
        const size_t expected = kSearchVectorWidth * 4;
        if (request.queryVector.size() != expected)
            return "The description's vector holds " + std::to_string(request.queryVector.size()) + " bytes, not " +
                   std::to_string(expected) + " (" + std::to_string(kSearchVectorWidth) + " floats).";
        double sum = 0;
        for (size_t i = 0; i < kSearchVectorWidth; ++i) {
            const float value = littleEndianFloat(request.queryVector.data() + 4 * i);
            // NaN has to be caught here, because a NaN length would slip through the test below:
            // comparing it with 0.001 is false.
            if (!std::isfinite(value))
                return std::string("The description's vector holds a value that is not a number.");
            parameters.query.push_back(static_cast<double>(value));
            sum += static_cast<double>(value) * static_cast<double>(value);
        }
        const double length = std::sqrt(sum);
        // Allows for rounding in single precision: a length of 1.0005 passes, and 1.0020 is
        // refused.
        if (std::abs(length - 1.0) > 0.001)
            return "The description's vector is not normalized (its length is " + fourDecimals(length) + ", not 1).";
    }
    // The key uses the value as it was sent; the trimmed text above serves only to detect an empty
    // description.
    const std::optional<std::string> key = semanticResultKey(request.kind, request.value, request.breadth);
    if (!key)
        return std::string("The search could not be keyed.");
    parameters.key = *key;
    return std::nullopt;
}

SemanticSearchStart startImpl(const SemanticSearchRequest& request)
{
    // The runtime is fetched first, but its failure is reported only after validation, so a faulty
    // request gets its own refusal even when the runtime is unavailable.
    Expected<EmbeddingRuntime*> runtime = faceEmbeddingRuntime("semantic_search_start.face_runtime_unavailable.query_failed");
    JobParameters parameters;
    if (std::optional<std::string> refusal = validateRequest(request, parameters))
        return refused(*refusal);
    if (!runtime.ok())
        return refused("The search could not start: " + runtime.error());

    Registry& registry = lockSemanticJobsRegistry();
    auto job = std::make_shared<SemanticJob>();
    uint64_t id = 0;
    {
        // Lock order is registry first, then job. No code here takes the registry mutex while
        // holding a job's mutex, and keeping it so avoids a deadlock.
        std::lock_guard lock(registry.mutex);
        const Clock::time_point now = Clock::now();
        std::erase_if(registry.jobs, [&](const auto& entry) {
            std::lock_guard jobLock(entry.second->mutex);
            return entry.second->finishedAt && now - *entry.second->finishedAt >= kFinishedJobLifetime;
        });
        // When the registry is still full after the clean-up, the job that finished first gives up
        // its place, with the lower id deciding a tie. Running jobs are never evicted, so if none
        // has finished the new search is refused.
        if (registry.jobs.size() >= kSemanticJobLimit) {
            std::optional<std::pair<Clock::time_point, uint64_t>> oldest;
            for (const auto& [jobId, held] : registry.jobs) {
                std::lock_guard jobLock(held->mutex);
                if (held->finishedAt && (!oldest || std::pair(*held->finishedAt, jobId) < *oldest))
                    oldest = std::pair(*held->finishedAt, jobId);
            }
            if (!oldest)
                return refused(std::to_string(registry.jobs.size()) +
                               " searches are already running; wait for one to finish.");
            registry.jobs.erase(oldest->second);
        }
        id = registry.lastId + 1;
        // Id 0 is skipped when the counter wraps round, so an accepted search never has the number
        // 0.
        if (id == 0)
            id = 1;
        registry.lastId = id;
        // Registered before the task is spawned, so the returned id can be polled or cancelled at
        // once, even if the task hasn't begun.
        registry.jobs[id] = job;
    }
    (void)nextEmbeddingTaskNumber();
    (*runtime)->spawn([job, parameters = std::move(parameters)]() mutable {
        semanticSearchTask(std::move(job), std::move(parameters));
    });
    return {.jobId = id, .accepted = true};
}

}  // namespace

// Scores a single chunk on the calling thread and merges it into the caller's map, without a job
// or progress. On an error the map is left as it was. The result is the number of rows in the
// chunk, not of matches.
Expected<uint64_t> semanticScoreBatch(const ResultChunk& chunk, const std::vector<double>& query,
                                      std::unordered_map<int64_t, double>& matches, double threshold)
{
    ScoredChunk scored = scoreChunk(chunk, query, threshold);
    if (scored.error)
        return fail(*scored.error);
    for (const auto& [id, value] : scored.matches)
        keepBest(matches, id, value);
    return scored.rows;
}

SemanticSearchStart semanticSearchStart(const SemanticSearchRequest& request)
{
    return runFaultGuarded(
        faultCounterKey("semantic_search_start"), [&] { return startImpl(request); },
        [](const std::string& text) { return refused(internalErrorReport("start the search", text)); });
}

SemanticSearchStatus semanticSearchPoll(uint64_t jobId)
{
    return runFaultGuarded(
        faultCounterKey("semantic_search_poll"),
        [&] {
            // The pointer is copied under the registry lock and the status read after releasing
            // it. The copy keeps the job alive if another start evicts it in between, and a busy
            // job doesn't block the registry.
            std::shared_ptr<SemanticJob> job;
            {
                Registry& registry = lockSemanticJobsRegistry();
                std::lock_guard lock(registry.mutex);
                auto found = registry.jobs.find(jobId);
                if (found != registry.jobs.end())
                    job = found->second;
            }
            // Covers ids never issued as well as jobs already removed. finished is true so that a
            // caller polling until the end stops.
            if (!job)
                return SemanticSearchStatus{.phase = "unknown", .finished = true};
            return job->snapshot();
        },
        [](const std::string& text) {
            return SemanticSearchStatus{
                .phase = "unknown", .finished = true, .error = internalErrorReport("check on the search", text)};
        });
}

// Only sets the flag and returns without waiting: the job reports cancelled once its task reaches
// a check. An unknown id does nothing, and a job that has already finished keeps its status.
void semanticSearchCancel(uint64_t jobId)
{
    runFaultGuarded(
        faultCounterKey("semantic_search_cancel"),
        [&] {
            Registry& registry = lockSemanticJobsRegistry();
            std::lock_guard lock(registry.mutex);
            auto found = registry.jobs.find(jobId);
            if (found != registry.jobs.end())
                found->second->cancelRequested.store(true);
        },
        [](const std::string&) {});
}

}  // namespace ovelmere::core
