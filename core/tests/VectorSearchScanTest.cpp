// The searches' block-parallel scans of the kept vector copies, checked against the plain
// single-pass answers on stores larger than several scan blocks, with ties across blocks,
// and the kept copies checked against every kind of write.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <random>
#include <optional>
#include <unordered_map>
#include <unordered_set>

#include "VectorStoreFixture.h"
#include "queries/SemanticResultCache.h"
#include "runtime/CoreRuntime.h"
#include "support/HalfFloat.h"
#include "vector_store/EmbeddingRuntime.h"
#include "vector_store/FaceEmbeddings.h"
#include "vector_store/FaceSearch.h"
#include "vector_store/FaceVectorCleanup.h"
#include "vector_store/ImageEmbeddings.h"
#include "vector_store/PartedRead.h"
#include "vector_store/SeedGroupScoring.h"
#include "vector_store/SemanticSearchJobs.h"
#include "vector_store/VectorScanBlocks.h"
#include "vector_store/VectorScoring.h"
#include "vector_store/VectorSnapshots.h"

namespace ovelmere::core {

namespace {

// Sums whose rounding depends on their order: the rows side by side must give, bit for bit,
// the plain sum of each row in index order, for every count of rows and widths that do not
// divide evenly.
TEST(VectorScoring, RowsSideBySideGiveThePlainSumsBitForBit)
{
    std::mt19937 random(11);
    std::normal_distribution<float> normal(0.0f, 3.0f);
    for (const size_t width : {1u, 7u, 512u, 768u}) {
        for (const size_t rowCount : {1u, 3u, 4u, 9u}) {
            std::vector<std::vector<float>> singles(rowCount, std::vector<float>(width));
            std::vector<std::vector<uint16_t>> halves(rowCount, std::vector<uint16_t>(width));
            std::vector<double> query(width);
            for (double& q : query)
                q = static_cast<double>(normal(random) * 1e-3f);
            for (size_t r = 0; r < rowCount; ++r) {
                for (size_t i = 0; i < width; ++i) {
                    singles[r][i] = normal(random) * (i % 5 == 0 ? 1e4f : 1.0f);
                    halves[r][i] = halfFromFloat(normal(random));
                }
            }
            std::vector<const float*> singleRows;
            std::vector<const uint16_t*> halfRows;
            for (size_t r = 0; r < rowCount; ++r) {
                singleRows.push_back(singles[r].data());
                halfRows.push_back(halves[r].data());
            }
            std::vector<double> fromSingles(rowCount);
            std::vector<double> fromHalves(rowCount);
            dotProducts(singleRows.data(), rowCount, query.data(), width, KeepSingle{}, fromSingles.data());
            dotProducts(halfRows.data(), rowCount, query.data(), width, [](uint16_t bits) { return floatFromHalf(bits); },
                        fromHalves.data());
            for (size_t r = 0; r < rowCount; ++r) {
                double plainSingle = 0;
                double plainHalf = 0;
                for (size_t i = 0; i < width; ++i) {
                    plainSingle += static_cast<double>(singles[r][i]) * query[i];
                    plainHalf += static_cast<double>(floatFromHalf(halves[r][i])) * query[i];
                }
                EXPECT_EQ(fromSingles[r], plainSingle) << "width " << width << ", row " << r << " of " << rowCount;
                EXPECT_EQ(fromHalves[r], plainHalf) << "width " << width << ", row " << r << " of " << rowCount;
            }
        }
    }
}

TEST(VectorScoring, SeedsFourToARegisterGiveThePlainSumsBitForBit)
{
    if (!seedGroupScoringAvailable())
        GTEST_SKIP() << "the processor cannot score seeds in groups";
    std::mt19937 random(12);
    std::normal_distribution<float> normal(0.0f, 3.0f);
    for (const size_t width : {1u, 9u, 512u}) {
        for (const size_t seedCount : {2u, 4u, 5u, 9u}) {
            const size_t rowCount = 7;
            std::vector<std::vector<float>> rows(rowCount, std::vector<float>(width));
            std::vector<std::vector<double>> seeds(seedCount, std::vector<double>(width));
            for (auto& row : rows) {
                for (size_t i = 0; i < width; ++i)
                    row[i] = normal(random) * (i % 3 == 0 ? 1e4f : 1.0f);
            }
            for (auto& seed : seeds) {
                for (double& value : seed)
                    value = static_cast<double>(normal(random) * 1e-3f);  // single-precision values
            }
            std::vector<const float*> rowPointers;
            for (const auto& row : rows)
                rowPointers.push_back(row.data());
            std::vector<const double*> seedPointers;
            for (const auto& seed : seeds)
                seedPointers.push_back(seed.data());
            std::vector<double> out(seedCount * rowCount, -1.0);
            dotProductsBySeedGroups(rowPointers.data(), rowCount, groupSeeds(seedPointers, width), out.data(), rowCount);
            for (size_t s = 0; s < seedCount; ++s) {
                for (size_t r = 0; r < rowCount; ++r) {
                    double plain = 0;
                    for (size_t i = 0; i < width; ++i)
                        plain += static_cast<double>(rows[r][i]) * seeds[s][i];
                    EXPECT_EQ(out[s * rowCount + r], plain) << "width " << width << ", seed " << s << ", row " << r;
                }
            }
        }
    }
}

constexpr const char* kVersion = "face-v1";
constexpr const char* kPreprocessing = "crop-v1";
constexpr int64_t kPhotos = 37;
// Three scan blocks and a part of a fourth.
constexpr int64_t kFaces = 3 * static_cast<int64_t>(kScanBlockRows) + 123;

FaceEmbeddingVectorRecord faceRecord(int64_t faceId, std::vector<float> vector)
{
    const int64_t imageId = 1 + faceId % kPhotos;  // every photo has faces in every block
    return {.faceObservationId = faceId,
            .imageId = imageId,
            .analyzedImageId = imageId,
            .faceIndex = static_cast<uint32_t>(faceId / kPhotos),
            .modelName = "faces",
            .modelVersion = kVersion,
            .preprocessingVersion = kPreprocessing,
            .embeddingDimension = static_cast<uint32_t>(vector.size()),
            .embeddingL2Norm = 1,
            .vector = std::move(vector)};
}

// Vectors drawn from a handful of patterns, so that equal cosines fall in different blocks
// and in the same photo; an odd face carries a value that is not a small integer.
std::vector<float> pattern(int64_t faceId)
{
    std::vector<float> values(8, 0.0f);
    values[static_cast<size_t>(faceId % 5)] = 1.0f;
    values[static_cast<size_t>(3 + faceId % 3)] += faceId % 2 ? -1.0f : 0.5f;
    if (faceId % 97 == 0)
        values[7] = 0.1f * static_cast<float>(faceId % 11);
    return values;
}

// The answer of one plain pass over the stored rows: the search as written before the scans
// were split into blocks.
std::vector<FaceSearchMatchRecord> plainSeedSearch(const std::vector<int64_t>& seedIds,
                                                   const std::vector<int64_t>& candidateIds, double minimum,
                                                   uint32_t limit, const std::vector<FaceSearchMatchRecord>& prior)
{
    Expected<std::vector<StoredFaceEmbedding>> stored = storedFaceEmbeddings(kVersion, kPreprocessing);
    EXPECT_TRUE(stored.ok());
    std::vector<StoredFaceEmbedding> seeds;
    for (const StoredFaceEmbedding& face : *stored) {
        if (std::find(seedIds.begin(), seedIds.end(), face.faceObservationId) != seedIds.end())
            seeds.push_back(face);
    }
    std::optional<std::unordered_set<int64_t>> candidates;
    if (!candidateIds.empty())
        candidates.emplace(candidateIds.begin(), candidateIds.end());
    BestMatchTable table;
    for (const FaceSearchMatchRecord& match : prior) {
        if ((!candidates || candidates->contains(match.imageId)) && match.cosine >= minimum)
            offerMatch(table, match);
    }
    for (const StoredFaceEmbedding& face : *stored) {
        if (candidates && !candidates->contains(face.imageId))
            continue;
        for (const StoredFaceEmbedding& seed : seeds) {
            const double cosine = cosineSimilarity(face.vector, seed.vector);
            if (cosine >= minimum)
                offerMatch(table, {face.imageId, face.faceObservationId, seed.faceObservationId, face.faceIndex, cosine});
        }
    }
    return faceSearchOrderedMatches(table, limit);
}

// The stores here are read in parts, as large ones are.
class FaceScans : public testing::OpenCatalogue {
protected:
    void SetUp() override
    {
        setPartedReadMinimumRowsForTesting(1000);
        OpenCatalogue::SetUp();
        std::vector<FaceEmbeddingVectorRecord> faces;
        for (int64_t id = 1; id <= kFaces; ++id)
            faces.push_back(faceRecord(id, pattern(id)));
        ASSERT_EQ(upsertFaceEmbeddings(faces).storedCount, static_cast<uint64_t>(kFaces));
    }
    void TearDown() override { setPartedReadMinimumRowsForTesting(std::nullopt); }
};

TEST_F(FaceScans, SeedAndVectorSearchesGiveThePlainAnswerAcrossBlocks)
{
    const std::vector<FaceSearchMatchRecord> prior = {
        {3, 900001, 1, 0, 0.99}, {4, 900002, 1, 0, 2.0}, {5, 900003, 1, 0, 0.1}, {777, 900004, 1, 0, 1.0}};
    struct Case {
        std::vector<int64_t> seeds;
        std::vector<int64_t> candidates;
        double minimum;
        uint32_t limit;
        std::vector<FaceSearchMatchRecord> prior;
    };
    const Case cases[] = {
        {{1}, {}, 0.0, 0, {}},
        {{1}, {}, 0.5, 10, {}},
        {{2, 4101, 8200}, {}, -1.0, 0, {}},  // seeds in three blocks
        {{2, 4101, 8200}, {}, -1.0, 5, prior},
        {{3}, {}, 0.0, 1, {}},
        {{7, 13}, {2, 3, 5, 8, 13}, 0.2, 0, {}},
        {{7, 13}, {2, 3, 4, 5}, 0.2, 3, prior},
        {{12289}, {}, 0.0, 50, prior},  // a seed in the last, partial block
        {{424242}, {}, 0.0, 0, prior},  // an unknown seed: only the prior matches
    };
    for (const bool parted : {true, false}) {
        clearVectorSnapshotCache();
        if (!parted)
            setPartedReadMinimumRowsForTesting(std::nullopt);  // one streamed read
        for (const Case& c : cases) {
            SCOPED_TRACE(::testing::Message() << (parted ? "in parts" : "plain") << ", first seed " << c.seeds.front()
                                              << ", minimum " << c.minimum << ", limit " << c.limit << ", "
                                              << c.candidates.size() << " candidates");
            const FaceEmbeddingSearchResult result = faceEmbeddingSearchChecked(c.seeds, c.candidates, kVersion,
                                                                                kPreprocessing, c.limit, c.minimum, c.prior);
            ASSERT_TRUE(result.ok) << result.errorMessage.value_or("");
            EXPECT_EQ(result.matches, plainSeedSearch(c.seeds, c.candidates, c.minimum, c.limit, c.prior));
            EXPECT_FALSE(result.matches.empty());
        }
    }

    // By vector: the same as seeding with a stored face of that vector, the seed id 0.
    const std::vector<float> seed = pattern(1);
    std::vector<FaceSearchMatchRecord> expected = plainSeedSearch({1}, {}, 0.0, 0, {});
    for (FaceSearchMatchRecord& match : expected)
        match.seedFaceObservationId = 0;
    const FaceEmbeddingSearchResult byVector =
        faceEmbeddingSearchVectorChecked(seed, {}, kVersion, kPreprocessing, 0, 0.0);
    ASSERT_TRUE(byVector.ok);
    EXPECT_EQ(byVector.matches, expected);

    // A seed of another width compares at cosine 0 with every stored face: at a minimum of 0
    // every photo matches with its first face, in every block; above 0 none does.
    Expected<std::vector<StoredFaceEmbedding>> stored = storedFaceEmbeddings(kVersion, kPreprocessing);
    ASSERT_TRUE(stored.ok());
    BestMatchTable table;
    for (const StoredFaceEmbedding& face : *stored)
        offerMatch(table, {face.imageId, face.faceObservationId, 0, face.faceIndex, cosineSimilarity(face.vector, {1, 0, 0})});
    const FaceEmbeddingSearchResult narrow =
        faceEmbeddingSearchVectorChecked({1, 0, 0}, {}, kVersion, kPreprocessing, 0, 0.0);
    ASSERT_TRUE(narrow.ok);
    EXPECT_EQ(narrow.matches.size(), static_cast<size_t>(kPhotos));
    EXPECT_EQ(narrow.matches, faceSearchOrderedMatches(table, 0));
    EXPECT_TRUE(faceEmbeddingSearchVectorChecked({1, 0, 0}, {}, kVersion, kPreprocessing, 0, 0.01).matches.empty());
}

TEST_F(FaceScans, EveryWriteIsSeenByTheNextSearch)
{
    auto topFace = [] {
        const FaceEmbeddingSearchResult result =
            faceEmbeddingSearchVectorChecked({0, 0, 0, 0, 0, 0, 1, 0}, {}, kVersion, kPreprocessing, 1, 0.0);
        EXPECT_TRUE(result.ok);
        return result.matches.empty() ? FaceSearchMatchRecord{} : result.matches.front();
    };
    const FaceSearchMatchRecord before = topFace();
    EXPECT_GT(vectorSnapshotCacheBytes(), 0u);  // the copy is kept
    EXPECT_EQ(before.cosine, 0.0);  // no stored face has a part along the query

    // An upsert makes face 5000 point along the query.
    ASSERT_EQ(upsertFaceEmbeddings({faceRecord(5000, {0, 0, 0, 0, 0, 0, 2, 0})}).storedCount, 1u);
    EXPECT_EQ(topFace().faceObservationId, 5000);
    EXPECT_EQ(topFace().cosine, 1.0);

    // A delete takes it away again.
    ASSERT_FALSE(deleteFaceVectors(testing::holdVectorStoreWriteLock(), {5000}, "test").failed);
    EXPECT_EQ(topFace(), before);

    // A search while a writer holds the store's lock reads the store and keeps no copy; the
    // first search after the writer is done keeps one again.
    {
        const VectorStoreWriteGuard writing = testing::holdVectorStoreWriteLock();
        clearVectorSnapshotCache();
        EXPECT_EQ(topFace(), before);
        EXPECT_EQ(vectorSnapshotCacheBytes(), 0u);
    }
    EXPECT_EQ(topFace(), before);
    EXPECT_GT(vectorSnapshotCacheBytes(), 0u);
}

TEST_F(FaceScans, AnotherCatalogueNeverSeesTheseVectors)
{
    ASSERT_TRUE(faceEmbeddingSearchChecked({1}, {}, kVersion, kPreprocessing, 0, 0.0).ok);
    ASSERT_GT(vectorSnapshotCacheBytes(), 0u);
    ovelmere::testing::TempDir other;
    ASSERT_TRUE(coreRuntime().openCatalogue((other / "catalogue.db").string()).wait());
    const FaceEmbeddingSearchResult empty =
        faceEmbeddingSearchVectorChecked(pattern(1), {}, kVersion, kPreprocessing, 0, 0.0);
    EXPECT_TRUE(empty.ok);
    EXPECT_TRUE(empty.matches.empty());
    ASSERT_TRUE(upsertFaceEmbeddings({faceRecord(1, pattern(2))}).storedCount == 1);
    const FaceEmbeddingSearchResult one =
        faceEmbeddingSearchVectorChecked(pattern(2), {}, kVersion, kPreprocessing, 0, 0.0);
    ASSERT_EQ(one.matches.size(), 1u);
    EXPECT_DOUBLE_EQ(one.matches[0].cosine, 1.0);
}

constexpr size_t kWidth = 768;
constexpr int64_t kImages = 2 * static_cast<int64_t>(kScanBlockRows) + 77;

// Four values of 0.5 (a unit vector that half precision holds exactly) at positions drawn
// from a few, so that equal scores fall in different blocks.
std::vector<float> imagePattern(int64_t imageId)
{
    std::vector<float> values(kWidth, 0.0f);
    for (int64_t k = 0; k < 4; ++k)
        values[static_cast<size_t>((imageId * (k + 1) + k * 191) % 13 + 60 * k)] = k == 3 && imageId % 2 ? -0.5f : 0.5f;
    return values;
}

class ImageScans : public testing::OpenCatalogue {
protected:
    void SetUp() override
    {
        setPartedReadMinimumRowsForTesting(1000);
        OpenCatalogue::SetUp();
        exec("INSERT INTO images (file_path, file_size, file_name, file_extension, file_stem, image_kind, "
             "directory_path, created_timestamp, modified_timestamp) SELECT '/scan/' || range || '.jpg', 1, range || "
             "'.jpg', 'jpg', range::VARCHAR, 'jpeg', '/scan', 0, 0 FROM range(" +
             std::to_string(kImages) + ")");
        const int64_t first = value<int64_t>("SELECT MIN(id) FROM images");
        std::vector<ImageEmbeddingRecord> records;
        for (int64_t id = first; id < first + kImages; ++id)
            records.push_back(testing::imageRecord(id, imagePattern(id)));
        ASSERT_EQ(upsertImageEmbeddings(records, {}).stored, static_cast<uint64_t>(kImages));
        m_first = first;
    }
    void TearDown() override { setPartedReadMinimumRowsForTesting(std::nullopt); }

    // The scores a description search stores, by photo.
    std::map<int64_t, double> storedScores(const std::vector<float>& query, const std::string& text)
    {
        SemanticSearchRequest request{.kind = "looks_like",
                                      .value = text,
                                      .breadth = "wide",
                                      .queryVector = testing::littleEndianBytes(query),
                                      .modelName = testing::kSearchModel,
                                      .modelVersion = testing::kSearchVersion,
                                      .preprocessingVersion = testing::kSearchPreprocessing};
        const SemanticSearchStart start = semanticSearchStart(request);
        EXPECT_TRUE(start.accepted) << start.error.value_or("");
        SemanticSearchStatus status;
        do {
            status = semanticSearchPoll(start.jobId);
        } while (!status.finished);
        EXPECT_EQ(status.phase, "finished") << status.error.value_or("");
        EXPECT_EQ(status.done, static_cast<uint64_t>(kImages + m_extra));
        std::map<int64_t, double> scores;
        for (int64_t first = m_first; first < m_first + kImages + m_extra; first += kSemanticScoreIdsPerCall) {
            std::vector<int64_t> ids;
            for (int64_t id = first; id < std::min<int64_t>(first + kSemanticScoreIdsPerCall, m_first + kImages + m_extra);
                 ++id)
                ids.push_back(id);
            const SemanticMatchScoresResult read =
                semanticMatchScores({.kind = "looks_like", .op = "wide", .value = text}, ids);
            EXPECT_TRUE(read.keyPresent) << read.error.value_or("");
            for (const SemanticMatchScore& score : read.scores)
                scores[score.imageId] = score.score;
        }
        return scores;
    }

    int64_t m_first = 0;
    int64_t m_extra = 0;
};

// The plain scores: one pass over the stored rows, chunk by chunk as the store streams them,
// each vector against the query in index order; those at or above the wide threshold.
std::map<int64_t, double> plainScores(const std::vector<float>& query)
{
    std::map<int64_t, double> scores;
    Expected<OpenedTable> table = openImageTableForRead("test");
    EXPECT_TRUE(table.ok());
    if (!table.ok() || !table->present())
        return scores;
    Expected<ChunkedResult> rows = ChunkedResult::run(
        table->connection->database(), "SELECT image_id, vector FROM image_embeddings WHERE " +
                                           imageEmbeddingIdentityFilter(testing::kSearchModel, testing::kSearchVersion,
                                                                        testing::kSearchPreprocessing));
    EXPECT_TRUE(rows.ok());
    const std::vector<double> widened(query.begin(), query.end());
    std::unordered_map<int64_t, double> matches;
    while (std::optional<ResultChunk> chunk = rows->next())
        EXPECT_TRUE(semanticScoreBatch(*chunk, widened, matches, 0.098947).ok());
    scores.insert(matches.begin(), matches.end());
    return scores;
}

// The same photos, with the same scores up to the last digits the result cache writes.
void expectSameScores(const std::map<int64_t, double>& stored, const std::map<int64_t, double>& expected)
{
    ASSERT_EQ(stored.size(), expected.size());
    for (auto s = stored.begin(), e = expected.begin(); s != stored.end(); ++s, ++e) {
        ASSERT_EQ(s->first, e->first);
        EXPECT_NEAR(s->second, e->second, 1e-12) << "photo " << s->first;
    }
}

TEST_F(ImageScans, DescriptionSearchScoresEveryPhotoAsOnePassWouldAndSeesEveryWrite)
{
    // Weights from -1 to 3 over the positions the photos use, scaled to unit length.
    std::vector<float> query(kWidth, 0.0f);
    double sum = 0;
    for (size_t block = 0; block < 4; ++block) {
        for (size_t p = 60 * block; p < 60 * block + 13; ++p) {
            const double weight = static_cast<double>(p % 5) - 1;
            sum += weight * weight;
        }
    }
    for (size_t block = 0; block < 4; ++block) {
        for (size_t p = 60 * block; p < 60 * block + 13; ++p)
            query[p] = static_cast<float>((static_cast<double>(p % 5) - 1) / std::sqrt(sum));
    }
    const std::map<int64_t, double> expected = plainScores(query);
    ASSERT_GT(expected.size(), 100u);
    ASSERT_LT(expected.size(), static_cast<size_t>(kImages) - 100);
    expectSameScores(storedScores(query, "first"), expected);
    EXPECT_GT(vectorSnapshotCacheBytes(), 0u);

    // A photo added and one changed after the copy was kept are both scored by the next search.
    addPhoto("/scan/extra.jpg");
    m_extra = 1;
    std::vector<float> along(kWidth, 0.0f);
    along[3] = 1.0f;
    const int64_t added = m_first + kImages;
    ASSERT_EQ(upsertImageEmbeddings({testing::imageRecord(added, along), testing::imageRecord(m_first, along)}, {})
                  .stored,
              2u);
    const std::map<int64_t, double> second = plainScores(query);
    EXPECT_TRUE(second.contains(added));
    EXPECT_TRUE(second.contains(m_first));
    expectSameScores(storedScores(query, "second"), second);

    // After a reset there is nothing to score.
    ASSERT_TRUE(resetImageEmbeddings().ok);
    m_extra = -kImages;
    EXPECT_TRUE(storedScores(query, "third").empty());
}

}  // namespace
}  // namespace ovelmere::core
