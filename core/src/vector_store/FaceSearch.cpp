/*
 * Ranks stored faces by cosine against seed faces or one given vector, and lists the nearest
 * neighbours of the stored faces. The Checked operations move their arguments into a task run by
 * runVectorTask; the task takes the contract's snapshot, scanFaces scores it in blocks, and
 * bestMatchesInOrder reduces the result, with any prior matches, to one match per photo in answer
 * order. Two orders hold the design together: replaces picks the winner within a photo,
 * answersBefore ranks the winners. Parallel work shares no mutable table: each slice or block
 * writes its own slot, and the slots are merged after the loop. The table functions built on
 * BestMatchTable apply the same rules to embeddings already in memory.
 */
#include "vector_store/FaceSearch.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <set>
#include <unordered_map>
#include <utility>

#include "faces/FaceOperations.h"
#include "support/Diagnostics.h"
#include "vector_records/ImageEmbeddingRecords.h"
#include "vector_records/SourceLocations.h"
#include "vector_store/EmbeddingRuntime.h"
#include "vector_store/SeedGroupScoring.h"
#include "vector_store/VectorScanBlocks.h"
#include "vector_store/VectorScoring.h"
#include "vector_store/VectorSnapshots.h"
#include "vector_store/VectorTask.h"

namespace ovelmere::core {

namespace {

// Both forEachSlice and faceSearchBestByImage count slices from this value, and the two counts
// must agree. With 2500 faces there are (2500 + 1023) / 1024 = 3 slices, the last covering 2048 to
// 2499.
constexpr size_t kFacesPerSlice = 1024;
// Rows scored against every seed before the next rows: a few tens of KiB, held in the cache.
constexpr size_t kRowsPerSeedPass = 32;

// Each float is widened before it is multiplied, so the product of two 24-bit significands is
// exact in a double and only the additions round.
double sumOfSquares(const std::vector<float>& values)
{
    double sum = 0;
    for (float v : values)
        sum += static_cast<double>(v) * static_cast<double>(v);
    return sum;
}

// The cosine with both sums of squares taken before: the same sums as cosineSimilarity.
double cosineWithNorms(const std::vector<float>& a, double na, const std::vector<float>& b, double nb)
{
    // The 0 returned here and below is an ordinary cosine, not a sign of "no match": such a pair
    // still qualifies when the minimum is 0 or negative.
    if (a.size() != b.size() || a.empty())
        return 0;
    if (na <= 0 || nb <= 0)
        return 0;
    double dot = 0;
    const float* x = a.data();
    const float* y = b.data();
    for (size_t i = 0; i < a.size(); ++i)
        dot += static_cast<double>(x[i]) * static_cast<double>(y[i]);
    // scanFaces forms its quotient in the same way. Ties are decided by exact equality of doubles,
    // so changing the formula in one place only could change which match wins.
    return dot / (std::sqrt(na) * std::sqrt(nb));
}

// Decides whether m takes the photo from e. It is strict, so a match never replaces an identical
// one. For example, at equal cosine 0.8 and equal face 12, seed 5 replaces seed 9; at equal
// cosine, face 11 replaces face 12 whatever the seeds are.
bool replaces(const FaceSearchMatchRecord& m, const FaceSearchMatchRecord& e)
{
    if (m.cosine != e.cosine)
        return m.cosine > e.cosine;
    if (m.faceObservationId != e.faceObservationId)
        return m.faceObservationId < e.faceObservationId;
    return m.seedFaceObservationId < e.seedFaceObservationId;
}

// Answer order: cosine descending, then image id, then face id.
bool answersBefore(const FaceSearchMatchRecord& a, const FaceSearchMatchRecord& b)
{
    if (a.cosine != b.cosine)
        return a.cosine > b.cosine;
    if (a.imageId != b.imageId)
        return a.imageId < b.imageId;
    return a.faceObservationId < b.faceObservationId;
}

// Answer order; the first `limit` when it is not 0.
std::vector<FaceSearchMatchRecord> inAnswerOrder(std::vector<FaceSearchMatchRecord> matches, uint32_t limit)
{
    // Only the first `limit` places need sorting when more matches exist. Callers pass at most one
    // match per photo, so the image id already settles equal cosines and the answer does not
    // depend on the input order.
    if (limit != 0 && matches.size() > limit) {
        std::partial_sort(matches.begin(), matches.begin() + limit, matches.end(), answersBefore);
        matches.resize(limit);
    } else {
        std::sort(matches.begin(), matches.end(), answersBefore);
    }
    return matches;
}

// A NaN or infinite threshold becomes 0. Left as NaN it would make every "at or above the minimum"
// test false and silently empty the answer.
double finiteOrZero(double value)
{
    return std::isfinite(value) ? value : 0;
}

// An empty id list means no restriction, not "no photo": the absent optional lets every photo
// through. Duplicate ids collapse in the set.
std::optional<std::unordered_set<int64_t>> candidateFilter(const std::vector<int64_t>& ids)
{
    if (ids.empty())
        return std::nullopt;
    return std::unordered_set<int64_t>(ids.begin(), ids.end());
}

// A runtime that cannot be had is not an error for the search. The null pointer makes forEachSlice
// run the same slices one after another on the calling thread.
EmbeddingRuntime* runtimeForScans()
{
    Expected<EmbeddingRuntime*> runtime = faceEmbeddingRuntime("face_search.face_runtime_unavailable.query_failed");
    return runtime.ok() ? *runtime : nullptr;
}

// Runs body(slice) for the slices of `count` items, in parallel when a runtime is there.
void forEachSlice(size_t count, const std::function<void(size_t first, size_t last)>& body)
{
    // Rounds up, so a partial last slice is counted, and 0 items give 0 slices. The min in run
    // then cuts the last slice's end back to count.
    const size_t slices = (count + kFacesPerSlice - 1) / kFacesPerSlice;
    auto run = [&](size_t slice) { body(slice * kFacesPerSlice, std::min(count, (slice + 1) * kFacesPerSlice)); };
    // A single slice gains nothing from other threads, so the runtime is not even asked for.
    EmbeddingRuntime* runtime = slices > 1 ? runtimeForScans() : nullptr;
    if (!runtime) {
        for (size_t slice = 0; slice < slices; ++slice)
            run(slice);
        return;
    }
    // run and body refer to objects on the callers' stacks, so this relies on parallelFor
    // returning only after every slice is done. Slices may run at the same time, so body may write
    // only to places that belong to its own slice.
    runtime->parallelFor(slices, run);
}

}  // namespace

double cosineSimilarity(const std::vector<float>& a, const std::vector<float>& b)
{
    if (a.size() != b.size() || a.empty())
        return 0;
    return cosineWithNorms(a, sumOfSquares(a), b, sumOfSquares(b));
}

void offerMatch(BestMatchTable& table, const FaceSearchMatchRecord& match)
{
    // emplace leaves an existing entry untouched and returns its position, so one lookup serves
    // both the first match of a photo and the comparison with the match it already has.
    auto [found, inserted] = table.emplace(match.imageId, match);
    if (!inserted && replaces(match, found->second))
        found->second = match;
}

BestMatchTable faceSearchBestByImage(const std::vector<StoredFaceEmbedding>& stored,
                                     const std::vector<StoredFaceEmbedding>& seeds,
                                     const std::optional<std::unordered_set<int64_t>>& candidates,
                                     const std::vector<FaceSearchMatchRecord>& prior, double minimumCosine)
{
    auto passes = [&](int64_t imageId) { return !candidates || candidates->contains(imageId); };
    BestMatchTable table;
    // Prior matches go through the same photo filter and minimum as new ones, so a match kept from
    // an earlier, looser search drops out here.
    for (const FaceSearchMatchRecord& match : prior) {
        if (passes(match.imageId) && match.cosine >= minimumCosine)
            offerMatch(table, match);
    }
    // This comes after the prior matches on purpose: without seeds or stored faces the answer is
    // still the prior matches that qualify.
    if (seeds.empty() || stored.empty())
        return table;
    // Runs parallel to seeds by index. Taking the sums once leaves only the dot product to compute
    // for each face and seed pair.
    std::vector<double> seedNorms;
    for (const StoredFaceEmbedding& seed : seeds)
        seedNorms.push_back(sumOfSquares(seed.vector));
    // Each slice keeps its own table; the rule is a total order, so merging the slices'
    // winners gives the table a single pass would.
    const size_t slices = (stored.size() + kFacesPerSlice - 1) / kFacesPerSlice;
    std::vector<BestMatchTable> partial(slices);
    forEachSlice(stored.size(), [&](size_t first, size_t last) {
        // first is a multiple of the slice size, so the division gives the slice number: 2048 /
        // 1024 = 2. No other slice writes this table, which is why no lock is needed.
        BestMatchTable& local = partial[first / kFacesPerSlice];
        for (size_t i = first; i < last; ++i) {
            const StoredFaceEmbedding& face = stored[i];
            if (!passes(face.imageId))
                continue;
            const double norm = sumOfSquares(face.vector);
            for (size_t s = 0; s < seeds.size(); ++s) {
                const double cosine = cosineWithNorms(face.vector, norm, seeds[s].vector, seedNorms[s]);
                // A NaN cosine fails this comparison and so never enters the table, where it would
                // break the ordering rules.
                if (cosine >= minimumCosine)
                    offerMatch(local, {.imageId = face.imageId,
                                       .faceObservationId = face.faceObservationId,
                                       .seedFaceObservationId = seeds[s].faceObservationId,
                                       .faceIndex = face.faceIndex,
                                       .cosine = cosine});
            }
        }
    });
    for (const BestMatchTable& local : partial) {
        for (const auto& [imageId, match] : local)
            offerMatch(table, match);
    }
    return table;
}

// The table holds one match per photo, keyed by image id; that order is discarded here and
// replaced by the answer order.
std::vector<FaceSearchMatchRecord> faceSearchOrderedMatches(const BestMatchTable& table, uint32_t limit)
{
    std::vector<FaceSearchMatchRecord> matches;
    for (const auto& [imageId, match] : table)
        matches.push_back(match);
    return inAnswerOrder(std::move(matches), limit);
}

namespace {

// A seed prepared for scanning. Its values are widened to double once, instead of again for every
// row it is compared with, and its sum of squares travels with it.
struct ScanSeed {
    int64_t faceObservationId = 0;
    std::vector<double> values{};
    double sumOfSquares = 0;
};

ScanSeed scanSeed(int64_t faceObservationId, const float* values, size_t width, double sumOfSquares)
{
    return {.faceObservationId = faceObservationId,
            .values = std::vector<double>(values, values + width),
            .sumOfSquares = sumOfSquares};
}

// The best match of each photo among `matches`, then the first `limit` of those in answer order.
void keepFirstPhotos(std::vector<FaceSearchMatchRecord>& matches, uint32_t limit)
{
    // Sorting by photo and then by replaces puts each photo's winner first in its run, and
    // std::unique keeps the first of a run. Of cosines 0.7, 0.9 and 0.8 for one photo, 0.9 stays.
    // Duplicates must go before the cut, or several faces of one photo could use up the limit.
    std::sort(matches.begin(), matches.end(), [](const FaceSearchMatchRecord& a, const FaceSearchMatchRecord& b) {
        return a.imageId != b.imageId ? a.imageId < b.imageId : replaces(a, b);
    });
    matches.erase(std::unique(matches.begin(), matches.end(),
                              [](const FaceSearchMatchRecord& a, const FaceSearchMatchRecord& b) {
                                  return a.imageId == b.imageId;
                              }),
                  matches.end());
    if (matches.size() > limit) {
        // Only membership in the first `limit` matters here, so the kept matches are left
        // unordered; bestMatchesInOrder sorts them later.
        std::nth_element(matches.begin(), matches.begin() + limit, matches.end(), answersBefore);
        matches.resize(limit);
    }
}

// Every face of a candidate photo against every seed, block by block on every core; each
// face answers its best seed at or above the minimum (higher cosine, then smaller seed id),
// the only match of that face that could win its photo. With a limit, a block keeps only the
// best match of each photo and of those the first `limit` in answer order: a photo it drops
// is behind `limit` other photos whose best matches are at least as good, so it cannot be
// answered, and a photo that is answered keeps the match that wins it.
std::vector<FaceSearchMatchRecord> scanFaces(const FaceVectorSnapshot& faces, const std::vector<ScanSeed>& seeds,
                                             const std::optional<std::unordered_set<int64_t>>& candidates,
                                             double minimumCosine, uint32_t limit)
{
    // One result list per scan block, sized before the scan so that parallel blocks write to
    // separate elements and the outer vector never reallocates under them.
    std::vector<std::vector<FaceSearchMatchRecord>> found(scanBlockCount(faces.size()));
    if (seeds.empty())
        return {};
    // Several seeds of the rows' width are scored four at a time where the processor allows.
    std::optional<SeedGroups> grouped;
    // The grouped path scores all seeds with one width, so a single seed of another width sends
    // the whole scan down the seed by seed path below, which skips such seeds.
    const bool allComparable = std::all_of(seeds.begin(), seeds.end(), [&](const ScanSeed& seed) {
        return faces.width != 0 && seed.values.size() == faces.width;
    });
    if (seeds.size() > 1 && allComparable && seedGroupScoringAvailable()) {
        std::vector<const double*> values;
        for (const ScanSeed& seed : seeds)
            values.push_back(seed.values.data());
        grouped = groupSeeds(values, faces.width);
    }
    forEachScanBlock(faces.size(), [&](size_t first, size_t last) {
        // indexes and rows are parallel: position k among the candidate rows of this block stands
        // for snapshot row indexes[k]. If rows 4 and 9 are the first to pass the filter, k = 1
        // means row 9. Below, k addresses the working arrays and indexes[k] the snapshot.
        std::vector<size_t> indexes;
        std::vector<const float*> rows;
        for (size_t i = first; i < last; ++i) {
            if (!candidates || candidates->contains(faces.imageIds[i])) {
                indexes.push_back(i);
                rows.push_back(faces.row(i));
            }
        }
        // The dots table is laid out seed by seed, each seed owning count consecutive entries, so
        // seed s and row k meet at s * count + k. With count 100, seed 2 and row 40 give entry
        // 240. Both scoring paths must fill this same layout.
        const size_t count = indexes.size();
        // Every seed against a few rows at a time, so that the rows are read from memory once.
        std::vector<double> dots(count * seeds.size());
        for (size_t group = 0; group < count; group += kRowsPerSeedPass) {
            const size_t rowsInGroup = std::min(kRowsPerSeedPass, count - group);
            if (grouped) {
                // The offset group selects the first row of this pass within each seed's stretch,
                // and count is the distance from one seed's stretch to the next.
                dotProductsBySeedGroups(rows.data() + group, rowsInGroup, *grouped, dots.data() + group, count);
                continue;
            }
            for (size_t s = 0; s < seeds.size(); ++s) {
                if (faces.width != 0 && seeds[s].values.size() == faces.width)
                    dotProducts(rows.data() + group, rowsInGroup, seeds[s].values.data(), faces.width, KeepSingle{},
                                dots.data() + s * count + group);
            }
        }
        std::vector<double> best(count);
        std::vector<int64_t> bestSeed(count);
        // A separate flag is needed because best starts at 0 and a match may be negative. With a
        // minimum of -0.5, a first cosine of -0.2 must be taken although it is below that initial
        // 0.
        std::vector<char> matched(count, 0);
        for (size_t s = 0; s < seeds.size(); ++s) {
            const ScanSeed& seed = seeds[s];
            // A seed of another width compares at cosine 0 with every face, as a zero vector does:
            // it matches only where the minimum is 0 or below.
            const bool comparable = faces.width != 0 && seed.values.size() == faces.width;
            for (size_t k = 0; k < count; ++k) {
                const double norm = faces.sumsOfSquares[indexes[k]];
                double cosine = 0;
                // Guards the division: a zero vector on either side keeps cosine 0 instead of
                // dividing by zero.
                if (comparable && norm > 0 && seed.sumOfSquares > 0)
                    cosine = dots[s * count + k] / (std::sqrt(norm) * std::sqrt(seed.sumOfSquares));
                // Written as a negated "at or above" so that a NaN is rejected too; testing cosine
                // < minimumCosine would let it through.
                if (!(cosine >= minimumCosine))
                    continue;
                if (!matched[k] || cosine > best[k] || (cosine == best[k] && seed.faceObservationId < bestSeed[k])) {
                    matched[k] = 1;
                    best[k] = cosine;
                    bestSeed[k] = seed.faceObservationId;
                }
            }
        }
        // Relies on blocks starting at multiples of kScanBlockRows, so that each block finds its
        // own list.
        std::vector<FaceSearchMatchRecord>& out = found[first / kScanBlockRows];
        for (size_t k = 0; k < count; ++k) {
            if (!matched[k])
                continue;
            const size_t i = indexes[k];
            out.push_back({.imageId = faces.imageIds[i],
                           .faceObservationId = faces.faceObservationIds[i],
                           .seedFaceObservationId = bestSeed[k],
                           .faceIndex = faces.faceIndexes[i],
                           .cosine = best[k]});
        }
        // A limit of 0 means no limit, so nothing is cut. Otherwise the cut bounds what each block
        // hands on, while the final limit is applied after all blocks and the prior matches are
        // merged.
        if (limit != 0 && out.size() > limit)
            keepFirstPhotos(out, limit);
    });
    std::vector<FaceSearchMatchRecord> all;
    for (std::vector<FaceSearchMatchRecord>& block : found)
        all.insert(all.end(), block.begin(), block.end());
    return all;
}

// The best match per photo among the prior matches that still qualify and the scan's, in
// answer order. The rule is a total order, so the order of offering does not matter.
std::vector<FaceSearchMatchRecord> bestMatchesInOrder(const std::vector<FaceSearchMatchRecord>& prior,
                                                      const std::vector<FaceSearchMatchRecord>& scanned,
                                                      const std::optional<std::unordered_set<int64_t>>& candidates,
                                                      double minimumCosine, uint32_t limit)
{
    // Applies the same rule as offerMatch on a hash table. Its iteration order is arbitrary, which
    // is harmless because inAnswerOrder sorts what comes out.
    std::unordered_map<int64_t, FaceSearchMatchRecord> table;
    auto offer = [&](const FaceSearchMatchRecord& match) {
        auto [found, inserted] = table.emplace(match.imageId, match);
        if (!inserted && replaces(match, found->second))
            found->second = match;
    };
    // Only prior matches are tested here; scanFaces has already applied the filter and the minimum
    // to its own.
    for (const FaceSearchMatchRecord& match : prior) {
        if ((!candidates || candidates->contains(match.imageId)) && match.cosine >= minimumCosine)
            offer(match);
    }
    for (const FaceSearchMatchRecord& match : scanned)
        offer(match);
    std::vector<FaceSearchMatchRecord> matches;
    matches.reserve(table.size());
    for (const auto& [imageId, match] : table)
        matches.push_back(match);
    return inAnswerOrder(std::move(matches), limit);
}

// The contract's face vectors, or an empty copy when there is no store or table.
Expected<std::shared_ptr<const FaceVectorSnapshot>> contractFaces(std::string_view modelVersion,
                                                                  std::string_view preprocessingVersion)
{
    Expected<OpenedTable> table = openFaceTableForRead("stored_face_embeddings");
    if (!table.ok())
        return fail(table.error());
    // A missing store or table is a normal state, not a failure: the search then answers from the
    // prior matches alone. An error in opening the table is passed on instead.
    if (!table->present())
        return std::make_shared<const FaceVectorSnapshot>();
    return faceVectorSnapshot(*table->connection, faceEmbeddingVersionFilter(modelVersion, preprocessingVersion));
}

}  // namespace

Expected<std::vector<FaceSearchMatchRecord>> faceEmbeddingSearchTask(
    const std::vector<int64_t>& seedFaceObservationIds, const std::vector<int64_t>& candidateImageIds,
    std::string_view modelVersion, std::string_view preprocessingVersion, double minimumCosine, uint32_t limit,
    const std::vector<FaceSearchMatchRecord>& priorMatches)
{
    const std::optional<std::unordered_set<int64_t>> candidates = candidateFilter(candidateImageIds);
    const double minimum = finiteOrZero(minimumCosine);
    // Without seeds nothing can be scanned, so the prior matches are filtered and ordered without
    // opening the store.
    if (seedFaceObservationIds.empty())
        return bestMatchesInOrder(priorMatches, {}, candidates, minimum, limit);
    Expected<std::shared_ptr<const FaceVectorSnapshot>> stored = contractFaces(modelVersion, preprocessingVersion);
    if (!stored.ok())
        return fail(stored.error());
    const FaceVectorSnapshot& faces = **stored;
    // A seed seen on a partner photo finds the vector of the face it was analysed as.
    std::set<std::pair<int64_t, int64_t>> seedPairs;
    // The pairs are looked up only when there are stored faces that could match them.
    if (faces.size() > 0)
        seedPairs = faceObservationPairsForIds(seedFaceObservationIds);
    const std::unordered_set<int64_t> seedIds(seedFaceObservationIds.begin(), seedFaceObservationIds.end());
    std::vector<ScanSeed> seeds;
    for (size_t i = 0; i < faces.size(); ++i) {
        // The two ways of recognising a seed are joined by "or", so a row becomes a seed at most
        // once, even if its id was given twice or both tests hold. The seed carries the stored
        // row's own face id, which may differ from the requested id when only the pair matched;
        // that stored id is the one reported in the matches.
        if (seedIds.contains(faces.faceObservationIds[i]) ||
            seedPairs.contains({faces.analyzedImageIds[i], int64_t{faces.faceIndexes[i]}}))
            seeds.push_back(scanSeed(faces.faceObservationIds[i], faces.row(i), faces.width, faces.sumsOfSquares[i]));
    }
    return bestMatchesInOrder(priorMatches, scanFaces(faces, seeds, candidates, minimum, limit), candidates, minimum,
                              limit);
}

Expected<std::vector<FaceSearchMatchRecord>> faceEmbeddingSearchVectorTask(
    const std::vector<float>& seedVector, const std::vector<int64_t>& candidateImageIds, std::string_view modelVersion,
    std::string_view preprocessingVersion, double minimumCosine, uint32_t limit)
{
    // An empty vector or one with a NaN or infinity has no usable direction. It answers an empty
    // list as a success, before the store is opened.
    if (seedVector.empty() || !std::all_of(seedVector.begin(), seedVector.end(), [](float v) { return std::isfinite(v); }))
        return std::vector<FaceSearchMatchRecord>{};
    Expected<std::shared_ptr<const FaceVectorSnapshot>> stored = contractFaces(modelVersion, preprocessingVersion);
    if (!stored.ok())
        return fail(stored.error());
    const std::optional<std::unordered_set<int64_t>> candidates = candidateFilter(candidateImageIds);
    const double minimum = finiteOrZero(minimumCosine);
    // The vector belongs to no stored face, so every match of this search reports seed id 0.
    const std::vector<ScanSeed> seed{scanSeed(0, seedVector.data(), seedVector.size(), sumOfSquares(seedVector))};
    return bestMatchesInOrder({}, scanFaces(**stored, seed, candidates, minimum, limit), candidates, minimum,
                              limit);
}

std::vector<FaceEmbeddingNeighborRecord> faceEmbeddingNearestNeighborsTask(std::string_view modelVersion,
                                                                           std::string_view preprocessingVersion,
                                                                           uint32_t k)
{
    // A k of 0 is treated as 1.
    const size_t wanted = k == 0 ? 1 : k;
    Expected<std::vector<StoredFaceEmbedding>> stored = storedFaceEmbeddings(modelVersion, preprocessingVersion);
    if (!stored.ok()) {
        writeDiagnostic("face_embedding_nearest_neighbors: " + stored.error());
        return {};
    }
    const std::vector<StoredFaceEmbedding>& faces = *stored;
    std::vector<double> norms;
    for (const StoredFaceEmbedding& face : faces)
        norms.push_back(sumOfSquares(face.vector));
    // A face is not its own neighbour, so at most size - 1 are available. With 5 faces and k = 10,
    // take is 4 and there are 20 records; with one face it is 0 and the answer is empty. The empty
    // case is tested first because size - 1 would wrap around.
    const size_t take = faces.empty() ? 0 : std::min(wanted, faces.size() - 1);
    std::vector<FaceEmbeddingNeighborRecord> records(faces.size() * take);
    forEachSlice(faces.size(), [&](size_t first, size_t last) {
        std::vector<std::pair<double, size_t>> candidates;
        for (size_t q = first; q < last; ++q) {
            candidates.clear();
            for (size_t c = 0; c < faces.size(); ++c) {
                if (c != q)
                    candidates.emplace_back(cosineWithNorms(faces[q].vector, norms[q], faces[c].vector, norms[c]), c);
            }
            // Cosine descending, stored order among equals: the first `take` of a stable sort.
            auto before = [](const std::pair<double, size_t>& a, const std::pair<double, size_t>& b) {
                return a.first != b.first ? a.first > b.first : a.second < b.second;
            };
            std::partial_sort(candidates.begin(), candidates.begin() + static_cast<ptrdiff_t>(take), candidates.end(),
                              before);
            for (size_t n = 0; n < take; ++n) {
                const StoredFaceEmbedding& query = faces[q];
                const StoredFaceEmbedding& neighbor = faces[candidates[n].second];
                // Each query owns the take entries starting at q * take, so slices fill the
                // preallocated vector without overlapping or locking.
                records[q * take + n] = {.queryFaceObservationId = query.faceObservationId,
                                         .neighborFaceObservationId = neighbor.faceObservationId,
                                         .queryImageId = query.imageId,
                                         .neighborImageId = neighbor.imageId,
                                         .queryAnalyzedImageId = query.analyzedImageId,
                                         .neighborAnalyzedImageId = neighbor.analyzedImageId,
                                         .queryFaceIndex = query.faceIndex,
                                         .neighborFaceIndex = neighbor.faceIndex,
                                         .cosine = candidates[n].first};
            }
        }
    });
    // Replaces stored order by query face id. Among equal cosines, stored order has already
    // decided which neighbours made the cut; the neighbour id only decides how the kept ones are
    // listed.
    std::stable_sort(records.begin(), records.end(),
                     [](const FaceEmbeddingNeighborRecord& a, const FaceEmbeddingNeighborRecord& b) {
                         if (a.queryFaceObservationId != b.queryFaceObservationId)
                             return a.queryFaceObservationId < b.queryFaceObservationId;
                         if (a.cosine != b.cosine)
                             return a.cosine > b.cosine;
                         return a.neighborFaceObservationId < b.neighborFaceObservationId;
                     });
    return records;
}

namespace {

FaceEmbeddingSearchResult searchAnswer(std::string_view prefix, Expected<std::vector<FaceSearchMatchRecord>> outcome)
{
    (void)prefix;
    // The diagnostic gets the full error text, while the caller gets it with the source locations
    // stripped. ok keeps its default and matches stays empty.
    if (!outcome.ok()) {
        writeDiagnostic(outcome.error());
        return {.errorMessage = stripSourceLocations(outcome.error())};
    }
    return {.ok = true, .matches = std::move(*outcome)};
}

template <class Work>
FaceEmbeddingSearchResult runSearch(std::string_view operation, std::string_view prefix, Work work)
{
    using Outcome = Expected<std::vector<FaceSearchMatchRecord>>;
    // Failures of the task machinery become ordinary errors, so searchAnswer handles them like
    // errors from the search itself. A failed task, for instance, reads "face_embedding_search:
    // task " followed by the text; kinds not named here pass their text on unchanged.
    Outcome outcome = runVectorTask(operation, "search the face index", std::move(work),
                                    [prefix](VectorTaskFailure failure, const std::string& text) -> Outcome {
                                        if (failure == VectorTaskFailure::runtimeUnavailable)
                                            return fail(std::string(prefix) + ": " + text);
                                        if (failure == VectorTaskFailure::taskFailed)
                                            return fail(std::string(prefix) + ": task " + text);
                                        return fail(text);
                                    });
    return searchAnswer(prefix, std::move(outcome));
}

}  // namespace

FaceEmbeddingSearchResult faceEmbeddingSearchChecked(std::vector<int64_t> seedFaceObservationIds,
                                                     std::vector<int64_t> candidateImageIds, std::string modelVersion,
                                                     std::string preprocessingVersion, uint32_t limit, double threshold,
                                                     std::vector<FaceSearchMatchRecord> priorMatches)
{
    return runSearch("face_embedding_search_checked", "face_embedding_search",
                     [seeds = std::move(seedFaceObservationIds), candidates = std::move(candidateImageIds),
                      modelVersion = std::move(modelVersion), preprocessingVersion = std::move(preprocessingVersion),
                      limit, threshold, prior = std::move(priorMatches)] {
                         // The operation takes limit before threshold, the task takes them the
                         // other way round. Both are numbers that convert silently, so a swap
                         // would compile.
                         return faceEmbeddingSearchTask(seeds, candidates, modelVersion, preprocessingVersion, threshold,
                                                        limit, prior);
                     });
}

std::vector<FaceSearchMatchRecord> faceEmbeddingSearch(std::vector<int64_t> seedFaceObservationIds,
                                                       std::vector<int64_t> candidateImageIds, std::string modelVersion,
                                                       std::string preprocessingVersion, uint32_t limit, double threshold)
{
    // No prior matches are passed. A failure looks the same as no match to the caller, but
    // searchAnswer has still written it to the diagnostics.
    return faceEmbeddingSearchChecked(std::move(seedFaceObservationIds), std::move(candidateImageIds),
                                      std::move(modelVersion), std::move(preprocessingVersion), limit, threshold)
        .matches;
}

FaceEmbeddingSearchResult faceEmbeddingSearchVectorChecked(std::vector<float> seedVector,
                                                           std::vector<int64_t> candidateImageIds,
                                                           std::string modelVersion, std::string preprocessingVersion,
                                                           uint32_t limit, double threshold)
{
    return runSearch("face_embedding_search_vector_checked", "face_embedding_search_vector",
                     [seed = std::move(seedVector), candidates = std::move(candidateImageIds),
                      modelVersion = std::move(modelVersion), preprocessingVersion = std::move(preprocessingVersion),
                      limit, threshold] {
                         return faceEmbeddingSearchVectorTask(seed, candidates, modelVersion, preprocessingVersion,
                                                              threshold, limit);
                     });
}

std::vector<FaceSearchMatchRecord> faceEmbeddingSearchVector(std::vector<float> seedVector,
                                                             std::vector<int64_t> candidateImageIds,
                                                             std::string modelVersion, std::string preprocessingVersion,
                                                             uint32_t limit, double threshold)
{
    return faceEmbeddingSearchVectorChecked(std::move(seedVector), std::move(candidateImageIds), std::move(modelVersion),
                                            std::move(preprocessingVersion), limit, threshold)
        .matches;
}

std::vector<FaceEmbeddingNeighborRecord> faceEmbeddingNearestNeighbors(std::string modelVersion,
                                                                       std::string preprocessingVersion, uint32_t k)
{
    // The closure owns its copies of the version strings, because the task itself only takes views
    // of them. A failure to run the task yields an empty list, just as a failed read does inside
    // the task.
    return runVectorTask(
        "face_embedding_nearest_neighbors", "search the face index",
        [modelVersion = std::move(modelVersion), preprocessingVersion = std::move(preprocessingVersion), k] {
            return faceEmbeddingNearestNeighborsTask(modelVersion, preprocessingVersion, k);
        },
        [](VectorTaskFailure, const std::string&) { return std::vector<FaceEmbeddingNeighborRecord>{}; });
}

}  // namespace ovelmere::core
