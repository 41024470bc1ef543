// Times the focus writeback and the similar-photo stack reads on a generated catalogue.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include <unistd.h>

#include "catalogue/CatalogueOpen.h"
#include "catalogue/CatalogueSchema.h"
#include "focus_analysis/FocusAnalysisWriteback.h"
#include "similar_photos/SimilarPhotoStackReads.h"

namespace {

using namespace ovelmere::core;
using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Prints the failed SQL with its error, so callers need only stop when this answers false.
bool run(Connection& connection, const std::string& sql)
{
    Status done = connection.execute(sql);
    if (!done.ok())
        std::fprintf(stderr, "%s\n  failed: %s\n", sql.c_str(), done.error().c_str());
    return done.ok();
}

// Sorts its own copy, so the caller's samples keep their order. p runs from 0 to 1 and the index
// is rounded down: with 200 samples, 0.95 * 199 = 189.05 reads index 189, and 0.5 reads index 99,
// the lower of the two middle values. There must be at least one sample, because size() - 1 is
// unsigned.
double percentile(std::vector<double> values, double p)
{
    std::sort(values.begin(), values.end());
    return values[static_cast<size_t>(p * static_cast<double>(values.size() - 1))];
}

}  // namespace

// Builds the catalogue first, then times the focus writeback, the stack reads over the whole
// catalogue and the stack reads over RAWs. The order matters: the RAW stacks are added after the
// mixed reads, so those reads see JPEG stacks alone. The arguments are the photo count, the result
// count and the folder, each optional.
int main(int argc, char** argv)
{
    // The lower bounds also catch text that is not a number, which atoll turns into 0: such a
    // photo count becomes 1000 and such a result count becomes 1.
    const int64_t photos = argc > 1 ? std::max<int64_t>(1000, std::atoll(argv[1])) : 1'000'000;
    const int64_t results = argc > 2 ? std::max<int64_t>(1, std::atoll(argv[2])) : 100'000;
    // The process id keeps simultaneous default runs apart. In a folder given by the caller, an
    // existing catalogue.db is replaced.
    const std::filesystem::path folder =
        argc > 3 ? std::filesystem::path(argv[3])
                 : std::filesystem::temp_directory_path() / ("analysis-bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    const std::string path = (folder / "catalogue.db").string();
    // A write-ahead log left by an interrupted run must not be replayed into the new file.
    std::filesystem::remove(path);
    std::filesystem::remove(path + ".wal");

    // The file was just removed, so the tables filled below come from this call.
    std::optional<Connection> opened = openAndMigrateCatalogue(path);
    if (!opened) {
        std::fprintf(stderr, "could not open %s\n", path.c_str());
        return 1;
    }
    Connection& db = *opened;
    // A shared machine: few threads and a modest memory ceiling.
    if (!run(db, "SET threads = 3; SET memory_limit = '3GB';"))
        return 1;

    // Photos in folders of 500: every fifth stem is a JPEG with a RAW partner, the rest JPEGs.
    auto start = Clock::now();
    // One RAW per five JPEGs makes RAWs a sixth of the total: 1,000,000 photos give 166,666 RAWs
    // and 833,334 JPEGs. The JPEG count is at least five times the RAW count, so the last RAW
    // stem, 166,665 * 5 = 833,325, still has a JPEG.
    const int64_t raws = photos / 6;
    const int64_t jpegs = photos - raws;
    // The // operator is integer division in SQL, so rows 0 to 499 go to /bench/d0 and row 500
    // starts /bench/d1.
    const std::string insertJpegs =
        "INSERT INTO images (file_path, file_size, file_name, file_extension, file_stem, image_kind, directory_path, "
        "created_timestamp, modified_timestamp, is_video, capture_datetime, camera_model) SELECT '/bench/d' || (i // "
        "500) || '/IMG_' || i || '.jpg', 4000000, 'IMG_' || i || '.jpg', 'jpg', 'IMG_' || i, 'jpeg', '/bench/d' || (i "
        "// 500), i, i, FALSE, '2024:01:01 00:00:00', 'cam' FROM range(" +
        std::to_string(jpegs) + ") t(i)";
    // Folder and stem both come from i * 5, which puts each RAW beside the JPEG of the same name:
    // i = 100 gives /bench/d1/IMG_500.cr2.
    const std::string insertRaws =
        "INSERT INTO images (file_path, file_size, file_name, file_extension, file_stem, image_kind, directory_path, "
        "created_timestamp, modified_timestamp, is_video) SELECT '/bench/d' || ((i * 5) // 500) || '/IMG_' || (i * 5) "
        "|| '.cr2', 20000000, 'IMG_' || (i * 5) || '.cr2', 'cr2', 'IMG_' || (i * 5), 'raw', '/bench/d' || ((i * 5) // "
        "500), i, i, FALSE FROM range(" +
        std::to_string(raws) + ") t(i)";
    // JPEGs must go in first. The code below takes ids 1 to jpegs as JPEGs and the ids after them
    // as RAWs.
    if (!run(db, insertJpegs) || !run(db, insertRaws))
        return 1;
    // Stacks of three neighbouring JPEGs over the first 90% of them.
    const int64_t stacked = (jpegs * 9 / 10) / 3 * 3;
    // The first id of each three names the group and is its representative: ids 4, 5 and 6 get
    // group 4 and ranks 0, 1 and 2. The count was rounded down to a multiple of three, so no stack
    // is cut short. The reads below pass the same algorithm version as is stored here.
    if (!run(db, "INSERT INTO similar_photo_group_member (image_id, group_id, representative_id, member_rank, "
                 "distance_to_representative, algorithm_version, threshold, origin) SELECT id, id - ((id - 1) % 3), id "
                 "- ((id - 1) % 3), (id - 1) % 3, 0.1, 'similar-featureprint-v4', 0.3, 2 FROM images WHERE id <= " +
                     std::to_string(stacked)))
        return 1;
    // Moves the load from the write-ahead log into the database file before the timed parts begin.
    if (!run(db, "CHECKPOINT;"))
        return 1;
    std::printf("catalogue: %lld photos (%lld RAW partners), %lld stacked, built in %.1f s\n",
                static_cast<long long>(photos), static_cast<long long>(raws), static_cast<long long>(stacked),
                secondsSince(start));

    // Focus writeback: results for JPEGs spread over the catalogue, in chunks of 500.
    constexpr size_t kChunk = 500;
    std::vector<FocusAnalysisResult> chunk;
    uint64_t written = 0;
    std::vector<double> chunkSeconds;
    start = Clock::now();
    // Spreads the ids evenly: 833,334 JPEGs and 100,000 results give a step of 8, so ids 1, 9, 17
    // and so on. With more results than JPEGs the step is 1 and the remainder below wraps round,
    // so ids repeat.
    const int64_t step = std::max<int64_t>(1, jpegs / results);
    for (int64_t n = 0; n < results; ++n) {
        const int64_t id = 1 + (n * step) % jpegs;
        FocusAnalysisResult result{.id = id,
                                   .focusScore = 0.5,
                                   .focusBasis = "face",
                                   .algorithmVersion = "multi-subject-laplacian-v7",
                                   .analysisRunId = "bench-run",
                                   .status = "complete",
                                   .focusHumanScore = 0.6,
                                   .faceCount = 1u,
                                   .faceQualityBest = 0.7,
                                   .autoKeywords = {"sharp"}};
        result.faceObservations = {{.faceIndex = 0, .boundingBoxX = 0.2, .boundingBoxY = 0.2, .boundingBoxWidth = 0.3,
                                    .boundingBoxHeight = 0.3, .detectionConfidence = 0.9}};
        chunk.push_back(std::move(result));
        // The second condition sends the last, partly filled chunk; without it up to 499 results
        // would never be written.
        if (chunk.size() == kChunk || n + 1 == results) {
            // Covers the database call alone. The overall time, taken from start, also includes
            // building the results, so the chunk times add up to less than it.
            const auto chunkStart = Clock::now();
            const FocusAnalysisWritebackResult outcome = updateFocusAnalysisResults(db, chunk);
            chunkSeconds.push_back(secondsSince(chunkStart));
            if (outcome.failureStage) {
                std::fprintf(stderr, "writeback failed: %s\n", outcome.failedReason->c_str());
                return 1;
            }
            // Counts rows, not results: a result for a JPEG can also update its RAW partner, so
            // this may exceed the number of results sent.
            written += outcome.updated;
            chunk.clear();
        }
    }
    const double writeback = secondsSince(start);
    std::printf("focus writeback: %lld results -> %llu rows (RAW partners included) in %.1f s = %.0f results/s; "
                "chunk of %zu: median %.0f ms, p95 %.0f ms\n",
                static_cast<long long>(results), static_cast<unsigned long long>(written), writeback,
                static_cast<double>(results) / writeback, kChunk, 1000 * percentile(chunkSeconds, 0.5),
                1000 * percentile(chunkSeconds, 0.95));

    // Stack reads of gallery pages of 50 random photos.
    std::mt19937_64 random(42);
    // Both ends are included, so every id can be drawn, RAWs too, and an id may occur twice in a
    // page. The fixed seed makes runs with the same photo count comparable.
    std::uniform_int_distribution<int64_t> pick(1, photos);
    std::vector<double> memberMs;
    std::vector<double> summaryMs;
    size_t expanded = 0;
    for (int page = 0; page < 200; ++page) {
        std::vector<int64_t> ids;
        for (int i = 0; i < 50; ++i)
            ids.push_back(pick(random));
        auto t = Clock::now();
        // Even pages hide partners and odd pages do not, so the printed figures mix both settings.
        // The summaries are timed second on the same ids, so data read here may already be in
        // memory for them.
        expanded += similarPhotoStackMembersForIds(db, ids, "similar-featureprint-v4", page % 2 == 0).size();
        memberMs.push_back(1000 * secondsSince(t));
        t = Clock::now();
        (void)similarPhotoStackSummariesForIds(db, ids, "similar-featureprint-v4", page % 2 == 0);
        summaryMs.push_back(1000 * secondsSince(t));
    }
    std::printf("stack members, page of 50: median %.1f ms, p95 %.1f ms (%zu members over 200 pages)\n",
                percentile(memberMs, 0.5), percentile(memberMs, 0.95), expanded);
    std::printf("stack summaries, page of 50: median %.1f ms, p95 %.1f ms\n", percentile(summaryMs, 0.5),
                percentile(summaryMs, 0.95));

    // RAW stacks: the RAWs stacked in threes as well, pages drawn from them with partners
    // hidden, so every other member of a stack needs its folder searched for a JPEG.
    if (!run(db, "INSERT INTO similar_photo_group_member (image_id, group_id, representative_id, member_rank, "
                 "distance_to_representative, algorithm_version, threshold, origin) SELECT id, id - ((id - " +
                     std::to_string(jpegs + 1) + ") % 3), id - ((id - " + std::to_string(jpegs + 1) +
                     ") % 3), (id - " + std::to_string(jpegs + 1) +
                     ") % 3, 0.1, 'similar-featureprint-v4', 0.3, 2 FROM images WHERE id > " +
                     std::to_string(jpegs)) ||
        !run(db, "CHECKPOINT;"))
        return 1;
    // RAW ids start at jpegs + 1, and the stacks above count from there too: with 833,334 JPEGs
    // the first stack is 833,335 to 833,337. If the RAW count is not a multiple of three, the last
    // stack is smaller.
    std::uniform_int_distribution<int64_t> pickRaw(jpegs + 1, photos);
    // The sample lists are reused, so the earlier pages must be cleared or they would blend into
    // the RAW figures.
    memberMs.clear();
    summaryMs.clear();
    expanded = 0;
    for (int page = 0; page < 100; ++page) {
        std::vector<int64_t> ids;
        for (int i = 0; i < 50; ++i)
            ids.push_back(pickRaw(random));
        auto t = Clock::now();
        expanded += similarPhotoStackMembersForIds(db, ids, "similar-featureprint-v4", true).size();
        memberMs.push_back(1000 * secondsSince(t));
        t = Clock::now();
        (void)similarPhotoStackSummariesForIds(db, ids, "similar-featureprint-v4", true);
        summaryMs.push_back(1000 * secondsSince(t));
    }
    std::printf("RAW stack members, partners hidden, page of 50: median %.1f ms, p95 %.1f ms (%zu members over 100 "
                "pages)\n",
                percentile(memberMs, 0.5), percentile(memberMs, 0.95), expanded);
    std::printf("RAW stack summaries, partners hidden, page of 50: median %.1f ms, p95 %.1f ms\n",
                percentile(summaryMs, 0.5), percentile(summaryMs, 0.95));
    // Removes the generated folder only; one named by the caller stays, with its catalogue, for
    // inspection.
    if (argc <= 3)
        std::filesystem::remove_all(folder);
    return 0;
}
