// Times the vector store's searches at the sizes a large library reaches and puts them beside
// the time it takes to read the same vectors once from memory. Builds a catalogue and a vector
// store in a temporary folder once per run: the image vectors first, then the face vectors,
// which grow through the sizes asked for and are searched at each.
//
//   VectorSearchBench [images] [face sizes, comma-separated]
//   (defaults: 1000000 image vectors of 768, faces at 100000 and 1000000 of 512)
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "catalogue/CatalogueLock.h"
#include "catalogue_worker/CatalogueOpening.h"
#include "platform/testing/TempDir.h"
#include "runtime/CoreRuntime.h"
#include "vector_records/ImageEmbeddingRecords.h"
#include "vector_store/FaceEmbeddings.h"
#include "vector_store/FaceSearch.h"
#include "vector_store/ImageEmbeddings.h"
#include "vector_store/SemanticSearchJobs.h"
#include "vector_store/VectorSnapshots.h"
#include "vector_store/VectorStore.h"

using namespace ovelmere::core;
using Clock = std::chrono::steady_clock;

namespace {

// Fills a vector store with random unit vectors, then measures it in a fixed order: a scan that
// also copies the raw words out, plain memory reads of that copy, a scan without copying, and last
// the searches. One random generator is handed through the upserts and searches, so the values
// drawn depend on the order of those calls. The searches share a cache of kept vector copies,
// which is cleared before a group of runs so that the group's first run can be reported as cold. A
// failed upsert, scan or search start ends the process, while a failed face search is only marked
// in its printed line.
constexpr const char* kSearchModel = "siglip2-base-patch16-256";
// Model, version and preprocessing are written into the stored image records, the scan filter and
// the search requests alike. They have to agree in all three places, or the scans and searches
// would look for other vectors than the ones stored.
constexpr const char* kSearchVersion = "1.0-onnx-fp32";
constexpr const char* kSearchPreprocessing = "squash256_bilinear_v1";
// Warm runs per measurement. The searches add one cold run before these, so they run four times.
constexpr int kRuns = 3;

double secondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Draws normally distributed components and divides them by their length, which gives directions
// spread evenly over the sphere. With components 3 and 4 the sum of squares is 25, so the result
// is 0.6 and 0.8.
std::vector<float> randomUnit(std::mt19937& random, size_t width)
{
    std::normal_distribution<float> normal;
    std::vector<float> values(width);
    double sum = 0;
    for (float& v : values) {
        v = normal(random);
        // Summed as double, so that adding hundreds of squares loses little precision before the
        // division.
        sum += double(v) * v;
    }
    for (float& v : values)
        v = static_cast<float>(v / std::sqrt(sum));
    return values;
}

// Lays the floats out as raw bytes, four for each value, so a vector of 768 becomes 3072 bytes.
std::vector<uint8_t> bytesOf(const std::vector<float>& values)
{
    std::vector<uint8_t> bytes(values.size() * 4);
    std::memcpy(bytes.data(), values.data(), bytes.size());  // the machine is little-endian
    return bytes;
}

// Looks for the line that starts with the field name, which must include its colon. The kernel
// gives these values in kB, so "VmRSS: 2048 kB" comes back as 2.0. Returns -1 if the status file
// can't be read or has no such line.
double residentMiB(const char* field)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind(field, 0) == 0)
            return std::atol(line.c_str() + std::strlen(field)) / 1024.0;
    }
    return -1;
}

void printMemory(const char* when)
{
    std::printf("  memory %s: resident %.0f MiB, peak %.0f MiB, kept vector copies %.0f MiB\n", when,
                residentMiB("VmRSS:"), residentMiB("VmHWM:"), vectorSnapshotCacheBytes() / 1048576.0);
}

// Median and best of kRuns timings; a search's first run, which reads the store into memory,
// is reported apart.
struct Timing {
    std::vector<double> seconds{};
    // Stays empty for scans and memory reads, whose text then leaves out the "first" part.
    std::optional<double> cold{};
    void add(double s) { seconds.push_back(s); }
    // Needs at least one added time, because it reads the middle and front of the sorted list.
    // With three runs of 0.5, 0.2 and 0.3 s, index 3 / 2 = 1 gives a median of 0.3 and the best is
    // 0.2.
    std::string text() const
    {
        std::string first;
        if (cold) {
            char out[64];
            std::snprintf(out, sizeof out, "first %.3f s, then ", *cold);
            first = out;
        }
        // Sorts a copy, which leaves the recorded order alone and lets the method stay const.
        std::vector<double> sorted = seconds;
        std::sort(sorted.begin(), sorted.end());
        char out[96];
        std::snprintf(out, sizeof out, "median %.3f s, best %.3f s", sorted[sorted.size() / 2], sorted.front());
        return first + out;
    }
};

// The memory-read limit: one pass that adds up every 16-bit word of `words`, on one thread and
// on every core. Integer sums, so the compiler is free to vectorise them.
void timeMemoryRead(const char* what, const std::vector<uint16_t>& words)
{
    auto sumRange = [&](size_t first, size_t last) {
        uint64_t sum = 0;
        for (size_t i = first; i < last; ++i)
            sum += words[i];
        return sum;
    };
    Timing single;
    Timing parallel;
    // Gathers the sums of both passes and is printed at the end, so the compiler can't drop the
    // reads as unused work.
    uint64_t check = 0;
    for (int run = 0; run < kRuns; ++run) {
        Clock::time_point start = Clock::now();
        check += sumRange(0, words.size());
        single.add(secondsSince(start));
        // hardware_concurrency may return 0 when the count is unknown; at least one thread is then
        // used.
        const unsigned threads = std::max(1u, std::thread::hardware_concurrency());
        std::vector<uint64_t> sums(threads);
        // The clock starts before the threads are created and stops after they are joined, so the
        // parallel figure includes that cost.
        start = Clock::now();
        std::vector<std::thread> pool;
        // The index is captured by value because the loop changes it while the threads run. Each
        // thread writes its own slot of the sums, so no lock is needed.
        for (unsigned t = 0; t < threads; ++t)
            pool.emplace_back([&, t] {
                // Neighbouring ranges share their boundary, so no word is missed or counted twice
                // even when the division leaves a remainder. Ten words on four threads split into
                // 0-2, 2-5, 5-7 and 7-10, the end excluded.
                sums[t] = sumRange(words.size() * t / threads, words.size() * (t + 1) / threads);
            });
        for (std::thread& thread : pool)
            thread.join();
        parallel.add(secondsSince(start));
        for (uint64_t s : sums)
            check += s;
    }
    const double mib = words.size() * 2 / 1048576.0;
    std::printf("%s: memory read of %.0f MiB: one thread %s; all cores %s (check %llu)\n", what, mib,
                single.text().c_str(), parallel.text().c_str(), static_cast<unsigned long long>(check & 0xff));
}

// Streams the vector column of one contract out of the store without scoring it: the cost of
// the read alone. With `copy`, the raw vector bytes are kept for the memory-read pass.
void timeStoreScan(const char* what, std::string_view table, const std::string& filter, std::vector<uint16_t>* copy)
{
    Expected<OpenedTable> opened =
        table == kFaceEmbeddingTable ? openFaceTableForRead("bench") : openImageTableForRead("bench");
    if (!opened.ok() || !opened->present()) {
        std::printf("%s: the store could not be opened\n", what);
        std::exit(1);
    }
    Timing timing;
    uint64_t rows = 0;
    // A copying scan runs once, since a second pass would append the same vectors again. Its time
    // also includes the appending, which is why the callers scan again without a copy.
    for (int run = 0; run < (copy ? 1 : kRuns); ++run) {
        const Clock::time_point start = Clock::now();
        Expected<ChunkedResult> result = ChunkedResult::run(
            opened->connection->database(), "SELECT vector FROM " + std::string(table) + " WHERE " + filter);
        if (!result.ok()) {
            std::printf("%s: %s\n", what, result.error().c_str());
            std::exit(1);
        }
        // Reset for each run, so the printed count is that of one pass and not the total of all of
        // them.
        rows = 0;
        while (std::optional<ResultChunk> chunk = result->next()) {
            Expected<VectorColumn> column = chunk->vectorColumn("vector");
            if (copy && column.ok()) {
                // Counts 16-bit words: a half-precision component takes one and a single-precision
                // component two. A chunk of 2048 vectors of width 512 held as singles gives 2048 x
                // 512 x 2 = 2097152 words.
                const size_t words = chunk->size() * column->width * (column->halves ? 1 : 2);
                const auto* first = column->halves ? column->halves : reinterpret_cast<const uint16_t*>(column->singles);
                copy->insert(copy->end(), first, first + words);
            }
            rows += chunk->size();
        }
        timing.add(secondsSince(start));
    }
    std::printf("%s: store read alone (%llu vectors, no scoring): %s\n", what, static_cast<unsigned long long>(rows),
                timing.text().c_str());
}

// Starts a search job and waits for it by polling. The time covers the start call through the poll
// that reports the end, and the returned status is the one from that last poll.
SemanticSearchStatus runJob(const SemanticSearchRequest& request, double& seconds)
{
    const Clock::time_point start = Clock::now();
    const SemanticSearchStart started = semanticSearchStart(request);
    if (!started.accepted) {
        std::printf("search refused: %s\n", started.error.value_or("").c_str());
        std::exit(1);
    }
    SemanticSearchStatus status;
    do {
        // The pause comes before each poll, so a measured time is at least 200 microseconds and
        // can run past the job's real end by about one pause.
        std::this_thread::sleep_for(std::chrono::microseconds(200));
        status = semanticSearchPoll(started.jobId);
    } while (!status.finished);
    seconds = secondsSince(start);
    return status;
}

void benchImages(int64_t photos, std::mt19937& random)
{
    constexpr int64_t kBatch = 5000;
    const Clock::time_point start = Clock::now();
    // Ids run from 1 to the photo count, and the last batch may be short: 12000 photos give
    // 1-5000, 5001-10000 and 10001-12000. The random vectors are made inside the timed loop, so
    // the printed rate includes making them.
    for (int64_t first = 1; first <= photos; first += kBatch) {
        std::vector<ImageEmbeddingRecord> records;
        for (int64_t id = first; id < first + kBatch && id <= photos; ++id)
            records.push_back(
                {id, kSearchModel, kSearchVersion, kSearchPreprocessing, 768, bytesOf(randomUnit(random, 768))});
        const ImageEmbeddingStoreResult stored = upsertImageEmbeddings(std::move(records), {});
        if (stored.status != "stored") {
            std::printf("image upsert failed: %s\n", stored.error.value_or("").c_str());
            std::exit(1);
        }
    }
    const double seconds = secondsSince(start);
    std::printf("image upsert: %lld vectors x 768 in %.1f s (%.0f vectors/s)\n", static_cast<long long>(photos),
                seconds, photos / seconds);
    printMemory("after the image upsert");

    const std::string filter = imageEmbeddingIdentityFilter(kSearchModel, kSearchVersion, kSearchPreprocessing);
    {
        // The copy lives in this block alone and is freed before the next scan and the searches,
        // which keeps it out of their memory figures. At a million vectors it holds 768 million
        // words, about 1465 MiB.
        std::vector<uint16_t> copy;
        // Room for one 16-bit word per component. Reserving up front keeps reallocation out of the
        // timed scan as long as the vectors arrive as halves.
        copy.reserve(static_cast<size_t>(photos) * 768);
        timeStoreScan("images", kImageEmbeddingTable, filter, &copy);
        timeMemoryRead("images", copy);
        printMemory("with the in-memory copy");
    }
    timeStoreScan("images", kImageEmbeddingTable, filter, nullptr);

    const std::vector<float> description = randomUnit(random, 768);
    for (const char* breadth : {"wide", "narrow"}) {
        Timing timing;
        SemanticSearchStatus status;
        clearVectorSnapshotCache();
        // Run -1 is the cold one and runs 0 to 2 go into the median.
        for (int run = -1; run < kRuns; ++run) {
            // The text changes from run to run, "bench -1" to "bench 2", while the description
            // vector stays the same.
            SemanticSearchRequest request{"looks_like",         "bench " + std::to_string(run), breadth,
                                          bytesOf(description), kSearchModel,                   kSearchVersion,
                                          kSearchPreprocessing};
            double s = 0;
            status = runJob(request, s);
            if (run < 0)
                timing.cold = s;
            else
                timing.add(s);
        }
        std::printf("images: description search (%s): %s; %llu scanned, %llu matched, phase %s\n", breadth,
                    timing.text().c_str(), static_cast<unsigned long long>(status.done),
                    static_cast<unsigned long long>(status.matched), status.phase.c_str());
    }
    Timing lookAlike;
    SemanticSearchStatus status;
    clearVectorSnapshotCache();
    for (int run = -1; run < kRuns; ++run) {
        // Runs -1 to 2 look for images 1 to 4, so unlike the description search each run has a
        // different subject. The request carries an image id and an empty vector.
        SemanticSearchRequest request{"similar_to", std::to_string(2 + run), "wide", {}, kSearchModel, kSearchVersion,
                                      kSearchPreprocessing};
        double s = 0;
        status = runJob(request, s);
        if (run < 0)
            lookAlike.cold = s;
        else
            lookAlike.add(s);
    }
    std::printf("images: look-alike search: %s; %llu matched, phase %s\n", lookAlike.text().c_str(),
                static_cast<unsigned long long>(status.matched), status.phase.c_str());
    printMemory("after the image searches");
    // Comes after the memory line, which should still show the kept image copies, and before the
    // face work, whose memory figures should not.
    clearVectorSnapshotCache();
}

// Adds the faces from first to last, both included, so a growing store is extended without writing
// the earlier ids again.
void upsertFaces(int64_t first, int64_t last, int64_t photos, std::mt19937& random)
{
    constexpr int64_t kBatch = 5000;
    const Clock::time_point start = Clock::now();
    for (int64_t batch = first; batch <= last; batch += kBatch) {
        std::vector<FaceEmbeddingVectorRecord> records;
        for (int64_t id = batch; id < batch + kBatch && id <= last; ++id)
            records.push_back({.faceObservationId = id,
                               .imageId = 1 + (id - 1) % photos,
                               .analyzedImageId = 1 + (id - 1) % photos,
                               .modelName = "faces",
                               .modelVersion = "v1",
                               .preprocessingVersion = "p1",
                               .embeddingDimension = 512,
                               .embeddingL2Norm = 1,
                               .vector = randomUnit(random, 512)});
        const FaceEmbeddingStoreResult stored = upsertFaceEmbeddings(std::move(records));
        if (stored.status != "stored") {
            std::printf("face upsert failed: %s\n", stored.message.c_str());
            std::exit(1);
        }
    }
    const double seconds = secondsSince(start);
    std::printf("face upsert: %lld vectors x 512 in %.1f s (%.0f vectors/s)\n",
                static_cast<long long>(last - first + 1), seconds, (last - first + 1) / seconds);
}

// Expects the store to hold exactly this many faces already. The version strings here repeat those
// written by upsertFaces and have to change together with them.
void benchFaces(int64_t faces, std::mt19937& random)
{
    char what[64];
    std::snprintf(what, sizeof what, "faces (%lld)", static_cast<long long>(faces));
    const std::string filter = faceEmbeddingVersionFilter("v1", "p1");
    {
        std::vector<uint16_t> copy;
        // Two 16-bit words for each of the 512 components, the size of single-precision floats. A
        // million faces take about 1953 MiB.
        copy.reserve(static_cast<size_t>(faces) * 1024);
        timeStoreScan(what, kFaceEmbeddingTable, filter, &copy);
        timeMemoryRead(what, copy);
        printMemory("with the in-memory copy");
    }
    timeStoreScan(what, kFaceEmbeddingTable, filter, nullptr);
    // Dot products of independent random unit vectors of this width scatter around 0 by about 1 /
    // sqrt(512) = 0.044. A minimum of 0.3 is thus far outside the usual spread, while about half
    // of the pairs lie above 0.
    for (double threshold : {0.3, 0.0}) {
        for (size_t seeds : {1, 5}) {
            std::vector<int64_t> seedIds;
            // Five seeds are the faces 1, 8, 15, 22 and 29; a single seed is face 1.
            for (size_t i = 0; i < seeds; ++i)
                seedIds.push_back(static_cast<int64_t>(1 + i * 7));
            Timing timing;
            FaceEmbeddingSearchResult result;
            // Cleared for each pair of threshold and seed count, so that every printed line has a
            // cold run of its own.
            clearVectorSnapshotCache();
            for (int run = -1; run < kRuns; ++run) {
                const Clock::time_point start = Clock::now();
                result = faceEmbeddingSearchChecked(seedIds, {}, "v1", "p1", 50, threshold);
                if (run < 0)
                    timing.cold = secondsSince(start);
                else
                    timing.add(secondsSince(start));
            }
            std::printf("%s: top-50 search by %zu seed face(s), minimum %.1f: %s; %zu matches%s\n", what, seeds,
                        threshold, timing.text().c_str(), result.matches.size(), result.ok ? "" : " (failed)");
        }
    }
    // Drawn after the upserts, so this vector is a new one and not a copy of a stored face.
    // Drawing it also moves the generator on, which affects the faces added for the next size.
    const std::vector<float> seedVector = randomUnit(random, 512);
    Timing timing;
    FaceEmbeddingSearchResult result;
    clearVectorSnapshotCache();
    for (int run = -1; run < kRuns; ++run) {
        const Clock::time_point start = Clock::now();
        result = faceEmbeddingSearchVectorChecked(seedVector, {}, "v1", "p1", 50, 0.0);
        if (run < 0)
            timing.cold = secondsSince(start);
        else
            timing.add(secondsSince(start));
    }
    std::printf("%s: top-50 search by a vector, minimum 0: %s; %zu matches%s\n", what, timing.text().c_str(),
                result.matches.size(), result.ok ? "" : " (failed)");
    printMemory("after the face searches");
}

// Sorts the sizes in ascending order because the store only grows: after a larger size, a smaller
// one could no longer be measured. "1000000,100000" is therefore run as 100000, then 1000000.
std::vector<int64_t> sizesFrom(const char* text)
{
    std::vector<int64_t> sizes;
    std::stringstream list(text);
    std::string item;
    while (std::getline(list, item, ','))
        sizes.push_back(std::atoll(item.c_str()));
    std::sort(sizes.begin(), sizes.end());
    return sizes;
}

}  // namespace

int main(int argc, char** argv)
{
    // Line buffering shows each result as soon as it is printed, even when the output goes to a
    // file or pipe.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    // Zero, a negative number or text that isn't a number becomes 1, which keeps the modulo in
    // upsertFaces valid.
    const int64_t photos = std::max<int64_t>(1, argc > 1 ? std::atoll(argv[1]) : 1000000);
    const std::vector<int64_t> faceSizes = sizesFrom(argc > 2 ? argv[2] : "100000,1000000");
    ovelmere::testing::TempDir folder;
    if (!coreRuntime().openCatalogue((folder / "catalogue.db").string()).wait())
        return 1;
    {
        // The guard is held for this block only, so the catalogue is released before the vector
        // work begins.
        CatalogueGuard guard = lockCatalogue();
        // Creates the image rows in one statement, without any files on disk. range(n) yields 0 to
        // n - 1, so the paths start at /bench/0.jpg.
        Status filled = guard.connection().execute(
            "INSERT INTO images (file_path, file_size, file_name, file_extension, file_stem, image_kind, "
            "directory_path, created_timestamp, modified_timestamp) SELECT '/bench/' || range || '.jpg', 1, range || "
            "'.jpg', 'jpg', range::VARCHAR, 'jpeg', '/bench', 0, 0 FROM range(" +
            std::to_string(photos) + ")");
        if (!filled.ok())
            return 1;
    }
    // The store's database cache is capped as a desktop would want it; the kept vector copies
    // are outside it and reported with the memory lines.
    {
        const std::optional<std::string> store = vectorStoreFolderFor((folder / "catalogue.db").string());
        Expected<VectorConnection> connection = VectorConnection::connect(*store);
        if (!connection.ok() || !connection->execute("SET memory_limit = '3GB'").ok())
            return 1;
    }
    // A fixed seed makes runs with the same arguments draw the same vectors, so their timings can
    // be compared.
    std::mt19937 random(7);
    std::printf("threads: %u\n", std::thread::hardware_concurrency());
    benchImages(photos, random);
    int64_t stored = 0;
    for (int64_t faces : faceSizes) {
        // Adds just the missing faces: for 100000 and then 1000000, the second step writes 100001
        // to 1000000. A size listed twice is searched again without an upsert.
        if (faces > stored)
            upsertFaces(stored + 1, faces, photos, random);
        stored = std::max(stored, faces);
        benchFaces(faces, random);
    }
    printMemory("at the end");
    return 0;
}
