// Times the vector store at a realistic size: upserts, semantic search jobs and face
// searches over a catalogue and store made in a temporary folder.
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "catalogue_worker/CatalogueOpening.h"
#include "lib/CatalogueLock.h"
#include "lib/ImageEmbeddingRecords.h"
#include "platform/testing/TempDir.h"
#include "vector_store/FaceEmbeddings.h"
#include "vector_store/FaceSearch.h"
#include "vector_store/ImageEmbeddings.h"
#include "vector_store/SearchIndexWork.h"
#include "vector_store/SemanticSearchJobs.h"

using namespace ovelmere::core;
using Clock = std::chrono::steady_clock;

namespace {

double secondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

std::vector<float> randomUnit(std::mt19937& random, size_t width)
{
    std::normal_distribution<float> normal;
    std::vector<float> values(width);
    double sum = 0;
    for (float& v : values) {
        v = normal(random);
        sum += double(v) * v;
    }
    for (float& v : values)
        v = static_cast<float>(v / std::sqrt(sum));
    return values;
}

std::vector<uint8_t> bytesOf(const std::vector<float>& values)
{
    std::vector<uint8_t> bytes(values.size() * 4);
    std::memcpy(bytes.data(), values.data(), bytes.size());  // the machine is little-endian
    return bytes;
}

long peakResidentKiB()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmHWM:", 0) == 0)
            return std::atol(line.c_str() + 6);
    }
    return -1;
}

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
        std::this_thread::sleep_for(std::chrono::microseconds(200));
        status = semanticSearchPoll(started.jobId);
    } while (!status.finished);
    seconds = secondsSince(start);
    return status;
}

}  // namespace

int main(int argc, char** argv)
{
    const int64_t photos = argc > 1 ? std::atoll(argv[1]) : 200000;
    const int64_t faces = argc > 2 ? std::atoll(argv[2]) : 100000;
    ovelmere::testing::TempDir folder;
    if (!initializeCatalogue((folder / "catalogue.db").string()))
        return 1;
    {
        CatalogueGuard guard = lockCatalogue();
        Status filled = guard.connection().execute(
            "INSERT INTO images (file_path, file_size, file_name, file_extension, file_stem, image_kind, "
            "directory_path, created_timestamp, modified_timestamp) SELECT '/bench/' || range || '.jpg', 1, range || "
            "'.jpg', 'jpg', range::VARCHAR, 'jpeg', '/bench', 0, 0 FROM range(" +
            std::to_string(photos) + ")");
        if (!filled.ok())
            return 1;
    }
    std::mt19937 random(7);
    std::printf("threads: %u\n", std::thread::hardware_concurrency());

    // Image vectors, in batches as the index builder sends them.
    constexpr int64_t kImageBatch = 2000;
    Clock::time_point start = Clock::now();
    for (int64_t first = 1; first <= photos; first += kImageBatch) {
        std::vector<ImageEmbeddingRecord> records;
        for (int64_t id = first; id < first + kImageBatch && id <= photos; ++id)
            records.push_back({id, "siglip2-base-patch16-256", "1.0-coreml-fp16", "squash256_bilinear_v1", 768,
                               bytesOf(randomUnit(random, 768))});
        const ImageEmbeddingStoreResult stored = upsertImageEmbeddings(std::move(records), {});
        if (stored.status != "stored") {
            std::printf("image upsert failed: %s\n", stored.error.value_or("").c_str());
            return 1;
        }
    }
    const double imageUpsert = secondsSince(start);
    std::printf("image upsert: %lld vectors x 768 in %.2f s (%.0f vectors/s)\n", static_cast<long long>(photos),
                imageUpsert, photos / imageUpsert);

    const std::vector<float> description = randomUnit(random, 768);
    for (const char* breadth : {"wide", "narrow"}) {
        for (int run = 0; run < 3; ++run) {
            SemanticSearchRequest request{"looks_like", "bench " + std::to_string(run), breadth, bytesOf(description),
                                          "siglip2-base-patch16-256", "1.0-coreml-fp16", "squash256_bilinear_v1"};
            double seconds = 0;
            const SemanticSearchStatus status = runJob(request, seconds);
            std::printf("description search (%s) run %d: %.3f s, %llu scanned, %llu matched, phase %s\n", breadth, run,
                        seconds, static_cast<unsigned long long>(status.done),
                        static_cast<unsigned long long>(status.matched), status.phase.c_str());
        }
    }
    for (int run = 0; run < 3; ++run) {
        SemanticSearchRequest request{"similar_to", std::to_string(1 + run), "wide", {}, "siglip2-base-patch16-256",
                                      "1.0-coreml-fp16", "squash256_bilinear_v1"};
        double seconds = 0;
        const SemanticSearchStatus status = runJob(request, seconds);
        std::printf("look-alike search run %d: %.3f s, %llu matched\n", run, seconds,
                    static_cast<unsigned long long>(status.matched));
    }
    start = Clock::now();
    const SearchIndexWorkCount work = searchIndexWorkCount("1.0-coreml-fp16", "squash256_bilinear_v1");
    std::printf("search-index work count: %.3f s (%llu remaining)\n", secondsSince(start),
                static_cast<unsigned long long>(work.remaining));

    // Face vectors.
    constexpr int64_t kFaceBatch = 5000;
    start = Clock::now();
    for (int64_t first = 1; first <= faces; first += kFaceBatch) {
        std::vector<FaceEmbeddingVectorRecord> records;
        for (int64_t id = first; id < first + kFaceBatch && id <= faces; ++id)
            records.push_back({.faceObservationId = id,
                               .imageId = 1 + (id - 1) % std::max<int64_t>(photos, 1),
                               .analyzedImageId = 1 + (id - 1) % std::max<int64_t>(photos, 1),
                               .modelName = "faces",
                               .modelVersion = "v1",
                               .preprocessingVersion = "p1",
                               .embeddingDimension = 512,
                               .embeddingL2Norm = 1,
                               .vector = randomUnit(random, 512)});
        const FaceEmbeddingStoreResult stored = upsertFaceEmbeddings(std::move(records));
        if (stored.status != "stored") {
            std::printf("face upsert failed: %s\n", stored.message.c_str());
            return 1;
        }
    }
    const double faceUpsert = secondsSince(start);
    std::printf("face upsert: %lld vectors x 512 in %.2f s (%.0f vectors/s)\n", static_cast<long long>(faces),
                faceUpsert, faces / faceUpsert);
    for (size_t seeds : {1, 5}) {
        std::vector<int64_t> seedIds;
        for (size_t i = 0; i < seeds; ++i)
            seedIds.push_back(static_cast<int64_t>(1 + i * 7));
        for (int run = 0; run < 3; ++run) {
            start = Clock::now();
            const FaceEmbeddingSearchResult result = faceEmbeddingSearchChecked(seedIds, {}, "v1", "p1", 0, 0.3);
            std::printf("face search, %zu seed(s), run %d: %.3f s, %zu matches%s\n", seeds, run, secondsSince(start),
                        result.matches.size(), result.ok ? "" : " (failed)");
        }
    }
    const std::vector<float> seedVector = randomUnit(random, 512);
    for (int run = 0; run < 3; ++run) {
        start = Clock::now();
        const FaceEmbeddingSearchResult result = faceEmbeddingSearchVectorChecked(seedVector, {}, "v1", "p1", 100, 0.0);
        std::printf("face search by vector, run %d: %.3f s, %zu matches\n", run, secondsSince(start),
                    result.matches.size());
    }
    std::printf("peak resident memory: %.1f MiB\n", peakResidentKiB() / 1024.0);
    return 0;
}
