/*
 * Checks the face-embedding store and its cosine search against a plain reference search written
 * out here. Tests build records with faceRecord, upsert them, and query under the same version and
 * preprocessing pair, because stored faces are kept apart by that pair. The derived fixture stores
 * eight hand-made faces before its tests and keeps the same records in m_faces, from which
 * bruteForce works out the expected matches. The last test replaces the store's folder with a file
 * to see how the failure is reported.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <filesystem>
#include <fstream>
#include <map>
#include <tuple>

#include "VectorStoreFixture.h"
#include "vector_store/FaceEmbeddings.h"
#include "vector_store/FaceSearch.h"

namespace ovelmere::core {

namespace {

constexpr const char* kVersion = "face-v1";
constexpr const char* kPreprocessing = "crop-v1";

// Two records share a contract when version and vector length agree, as the other contract fields
// are fixed here. The dimension is read from the vector before the vector is moved out: designated
// initializers run in order, so the size must stay above the move. The stated norm is 1 whatever
// the vector holds.
FaceEmbeddingVectorRecord faceRecord(int64_t faceId, int64_t imageId, uint32_t faceIndex, std::vector<float> vector,
                                     std::string version = kVersion)
{
    return {.faceObservationId = faceId,
            .imageId = imageId,
            .analyzedImageId = imageId,
            .faceIndex = faceIndex,
            .modelName = "faces",
            .modelVersion = std::move(version),
            .preprocessingVersion = kPreprocessing,
            .inputSize = 112,
            .colorOrder = "rgb",
            .normalization = "unit",
            .embeddingDimension = static_cast<uint32_t>(vector.size()),
            .embeddingL2Norm = 1,
            .vector = std::move(vector)};
}

class FaceStore : public testing::OpenCatalogue {};

TEST_F(FaceStore, UpsertKeepsTheFirstContractAndTheLastRecordPerFace)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // The vector itself is finite, so only the stated norm can get this record rejected.
    FaceEmbeddingVectorRecord infiniteNorm = faceRecord(4, 1, 0, {1, 0});
    infiniteNorm.embeddingL2Norm = INFINITY;
    // The first record sets the version and dimension the rest must match. Four records drop out
    // and the two for face 1 collapse into one, so six requested become one stored.
    const FaceEmbeddingStoreResult result = upsertFaceEmbeddings({
        faceRecord(1, 1, 0, {1, 0}),
        faceRecord(2, 1, 1, {1, nan}),       // not finite
        faceRecord(3, 1, 2, {1, 0, 0}),      // another dimension
        infiniteNorm,
        faceRecord(5, 2, 0, {0, 1}, "v2"),   // another version
        faceRecord(1, 1, 0, {0, 1}),         // replaces the first record of face 1
    });
    EXPECT_EQ(result.status, "stored");
    EXPECT_EQ(result.requestedCount, 6u);
    EXPECT_EQ(result.storedCount, 1u);
    EXPECT_EQ(result.totalCount, 1u);
    Expected<std::vector<StoredFaceEmbedding>> stored = storedFaceEmbeddings(kVersion, kPreprocessing);
    ASSERT_TRUE(stored.ok()) << stored.error();
    ASSERT_EQ(stored->size(), 1u);
    // {0, 1} is the later vector of face 1; {1, 0} here would mean the first one had won.
    EXPECT_EQ((*stored)[0].vector, (std::vector<float>{0, 1}));

    // An empty request and a request with no usable record are told apart by status.
    EXPECT_EQ(upsertFaceEmbeddings({}).status, "empty");
    EXPECT_EQ(upsertFaceEmbeddings({faceRecord(9, 1, 0, {nan})}).status, "invalid");
    // The quote in the version must reach the store as plain data. Face 1 is already stored under
    // kVersion, and this upsert must not replace it: each version then counts one face and the
    // total is two.
    EXPECT_EQ(upsertFaceEmbeddings({faceRecord(1, 1, 0, {1, 0}, "v'2")}).storedCount, 1u);
    EXPECT_EQ(faceEmbeddingCount("v'2", kPreprocessing), 1u);
    EXPECT_EQ(faceEmbeddingCount(kVersion, kPreprocessing), 1u);
    EXPECT_EQ(*faceEmbeddingTotalCount(), 2u);
}

// The search as plainly written: every stored face against every seed, one best match
// per photo, sorted.
std::vector<FaceSearchMatchRecord> bruteForce(const std::vector<FaceEmbeddingVectorRecord>& faces,
                                              const std::vector<int64_t>& seedIds, double minimum, uint32_t limit)
{
    // Keyed by photo, so a photo with several faces or several matching seeds keeps a single
    // entry.
    std::map<int64_t, FaceSearchMatchRecord> best;
    for (const FaceEmbeddingVectorRecord& face : faces) {
        for (const FaceEmbeddingVectorRecord& seed : faces) {
            if (std::find(seedIds.begin(), seedIds.end(), seed.faceObservationId) == seedIds.end())
                continue;
            double dot = 0, na = 0, nb = 0;
            // The loop runs to the face's length and indexes the seed with it, so all faces passed
            // in must have the same dimension.
            for (size_t i = 0; i < face.vector.size(); ++i) {
                dot += double(face.vector[i]) * double(seed.vector[i]);
                na += double(face.vector[i]) * double(face.vector[i]);
                nb += double(seed.vector[i]) * double(seed.vector[i]);
            }
            // A zero-length vector has no direction; it scores 0 instead of dividing by zero, and
            // so still passes a minimum of 0.
            const double cosine = (na <= 0 || nb <= 0) ? 0 : dot / (std::sqrt(na) * std::sqrt(nb));
            if (cosine < minimum)
                continue;
            const FaceSearchMatchRecord m{face.imageId, face.faceObservationId, seed.faceObservationId, face.faceIndex,
                                          cosine};
            auto found = best.find(face.imageId);
            // The higher cosine wins, then the lower face id, then the lower seed id. With seeds 1
            // and 4, faces 2 and 3 of photo 11 both reach 0.8, and face 2 is kept.
            if (found == best.end() || m.cosine > found->second.cosine ||
                (m.cosine == found->second.cosine && m.faceObservationId < found->second.faceObservationId) ||
                (m.cosine == found->second.cosine && m.faceObservationId == found->second.faceObservationId &&
                 m.seedFaceObservationId < found->second.seedFaceObservationId))
                best[face.imageId] = m;
        }
    }
    std::vector<FaceSearchMatchRecord> all;
    for (auto& [id, m] : best)
        all.push_back(m);
    // Negating the cosine puts the best match first while the ids still sort upwards.
    std::sort(all.begin(), all.end(), [](const auto& a, const auto& b) {
        return std::tuple(-a.cosine, a.imageId, a.faceObservationId) < std::tuple(-b.cosine, b.imageId, b.faceObservationId);
    });
    // A limit of 0 means no limit. The cut comes after the sort, so it drops the weakest matches.
    if (limit && all.size() > limit)
        all.resize(limit);
    return all;
}

class FaceSearchOverHandMadeVectors : public FaceStore {
protected:
    void SetUp() override
    {
        // This override replaces the base set-up, so it has to be called here before anything is
        // stored.
        FaceStore::SetUp();
        // Photos 10-15; photo 11 holds two faces, photo 14 one face of zero length.
        m_faces = {
            faceRecord(1, 10, 0, {1, 0, 0}),     faceRecord(2, 11, 0, {0.8f, 0.6f, 0}),
            faceRecord(3, 11, 1, {0.6f, 0.8f, 0}), faceRecord(4, 12, 0, {0, 1, 0}),
            faceRecord(5, 13, 0, {0.8f, 0.6f, 0}), faceRecord(6, 14, 0, {0, 0, 0}),
            faceRecord(7, 15, 0, {-1, 0, 0}),    faceRecord(8, 15, 1, {0, 0, 1}),
        };
        // A fatal failure in SetUp keeps the test body from running on a partly filled store.
        ASSERT_EQ(upsertFaceEmbeddings(m_faces).storedCount, m_faces.size());
    }
    std::vector<FaceEmbeddingVectorRecord> m_faces;
};

TEST_F(FaceSearchOverHandMadeVectors, SeedSearchGivesTheBruteForceAnswer)
{
    // Seeds {1, 4} with limit 3 show the order: photos 10 and 12 score 1, photos 11 and 13 tie at
    // 0.8, and the limit keeps 11. Seed 7 points the other way, so a minimum of -1 lets negative
    // cosines through.
    struct Case { std::vector<int64_t> seeds; double minimum; uint32_t limit; };
    const Case cases[] = {
        {{1}, 0.0, 0}, {{1}, 0.7, 0}, {{1, 4}, 0.0, 0}, {{2, 8}, -1.0, 0}, {{1, 4}, 0.0, 3}, {{7}, -1.0, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "seeds " << c.seeds.size() << " min " << c.minimum << " limit " << c.limit);
        const FaceEmbeddingSearchResult result =
            faceEmbeddingSearchChecked(c.seeds, {}, kVersion, kPreprocessing, c.limit, c.minimum);
        ASSERT_TRUE(result.ok) << result.errorMessage.value_or("");
        EXPECT_EQ(result.matches, bruteForce(m_faces, c.seeds, c.minimum, c.limit));
    }
}

TEST_F(FaceSearchOverHandMadeVectors, OneMatchPerPhotoWithTheTieRulesAndTheSeedMatchingItself)
{
    const FaceEmbeddingSearchResult result = faceEmbeddingSearchChecked({1}, {}, kVersion, kPreprocessing, 0, 0.5);
    ASSERT_TRUE(result.ok);
    ASSERT_EQ(result.matches.size(), 3u);
    EXPECT_EQ(result.matches[0], (FaceSearchMatchRecord{10, 1, 1, 0, 1.0}));  // the seed's own photo
    // Photos 11 and 13 tie at 0.8: photo id ascending; photo 11 keeps its better face 2.
    EXPECT_EQ(result.matches[1].imageId, 11);
    EXPECT_EQ(result.matches[1].faceObservationId, 2);
    EXPECT_EQ(result.matches[2].imageId, 13);
}

TEST_F(FaceSearchOverHandMadeVectors, CandidatesPriorMatchesAndOddThresholds)
{
    // The seed's own photo 10 is not a candidate, yet face 1 still serves as seed. Photo 13 scores
    // 0.8 and photo 12 scores 0, so the better one comes first whatever the candidate order.
    const FaceEmbeddingSearchResult onlyTwo =
        faceEmbeddingSearchChecked({1}, {12, 13}, kVersion, kPreprocessing, 0, 0.0);
    ASSERT_EQ(onlyTwo.matches.size(), 2u);
    EXPECT_EQ(onlyTwo.matches[0].imageId, 13);

    // A threshold that is not a number acts as 0, so face 7 at -1 stays out and photo 15 is
    // represented by face 8.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    EXPECT_EQ(faceEmbeddingSearchChecked({1}, {}, kVersion, kPreprocessing, 0, nan).matches,
              bruteForce(m_faces, {1}, 0.0, 0));

    // No seeds: only the prior matches, the better of two for one photo, the low one dropped.
    const std::vector<FaceSearchMatchRecord> prior = {
        {20, 30, 1, 0, 0.9}, {20, 29, 1, 0, 0.9}, {21, 31, 1, 0, 0.2}, {22, 32, 1, 0, 0.95}};
    // Photo 22 is dropped despite its 0.95 because it is not a candidate, and photo 21 falls below
    // 0.5. The two entries for photo 20 tie, so the lower face id 29 wins.
    const FaceEmbeddingSearchResult refined =
        faceEmbeddingSearchChecked({}, {20, 21}, kVersion, kPreprocessing, 0, 0.5, prior);
    ASSERT_TRUE(refined.ok);
    EXPECT_EQ(refined.matches, (std::vector<FaceSearchMatchRecord>{{20, 29, 1, 0, 0.9}}));
}

TEST_F(FaceSearchOverHandMadeVectors, VectorSearchMatchesTheSeedFaceSearch)
{
    // Twice the vector of face 1: cosine ignores length, so the matches equal those of seed 1. No
    // stored face is the seed, hence seed id 0 in the expected records.
    const FaceEmbeddingSearchResult byVector =
        faceEmbeddingSearchVectorChecked({2, 0, 0}, {}, kVersion, kPreprocessing, 0, 0.0);
    ASSERT_TRUE(byVector.ok);
    std::vector<FaceSearchMatchRecord> expected = bruteForce(m_faces, {1}, 0.0, 0);
    for (FaceSearchMatchRecord& m : expected)
        m.seedFaceObservationId = 0;
    EXPECT_EQ(byVector.matches, expected);

    // A query that is not finite is not an error; it just matches nothing.
    const FaceEmbeddingSearchResult infinite =
        faceEmbeddingSearchVectorChecked({INFINITY, 0, 0}, {}, kVersion, kPreprocessing, 0, 0.0);
    EXPECT_TRUE(infinite.ok);
    EXPECT_TRUE(infinite.matches.empty());
    const FaceEmbeddingSearchResult zero =
        faceEmbeddingSearchVectorChecked({0, 0, 0}, {}, kVersion, kPreprocessing, 0, 0.0);
    EXPECT_EQ(zero.matches.size(), 6u);  // every photo at cosine 0
    for (const FaceSearchMatchRecord& m : zero.matches)
        EXPECT_EQ(m.cosine, 0.0);
}

TEST_F(FaceSearchOverHandMadeVectors, NearestNeighboursPerFace)
{
    // Asking for 0 neighbours still gives one per face.
    const std::vector<FaceEmbeddingNeighborRecord> one = faceEmbeddingNearestNeighbors(kVersion, kPreprocessing, 0);
    ASSERT_EQ(one.size(), m_faces.size());
    EXPECT_EQ(one[0].queryFaceObservationId, 1);
    EXPECT_EQ(one[0].neighborFaceObservationId, 2);  // faces 2 and 5 tie at 0.8: the stored order decides
    EXPECT_NEAR(one[0].cosine, 0.8, 1e-6);
    const std::vector<FaceEmbeddingNeighborRecord> three = faceEmbeddingNearestNeighbors(kVersion, kPreprocessing, 3);
    // Each of the eight faces has seven others to choose from, so three are always found: 24 rows.
    ASSERT_EQ(three.size(), 3 * m_faces.size());
    for (size_t i = 1; i < three.size(); ++i) {
        // Cosines fall only within one query face's rows; the next face starts again from its own
        // best.
        if (three[i].queryFaceObservationId == three[i - 1].queryFaceObservationId) {
            EXPECT_GE(three[i - 1].cosine, three[i].cosine);
        }
    }
}

TEST_F(FaceStore, ASingleFaceHasNoNeighbourAndAStoreFailureFailsTheCheckedSearch)
{
    ASSERT_EQ(upsertFaceEmbeddings({faceRecord(1, 10, 0, {1, 0})}).storedCount, 1u);
    // A face is never its own neighbour, so a lone face gives no rows even when five are asked
    // for.
    EXPECT_TRUE(faceEmbeddingNearestNeighbors(kVersion, kPreprocessing, 5).empty());

    // The folder must go first, since a file cannot be created in its place while it exists. The
    // temporary stream closes at the end of its statement, so the file is there before the search.
    std::filesystem::remove_all(folder() / "vector-store");
    std::ofstream(folder() / "vector-store") << "not a folder";
    const FaceEmbeddingSearchResult result = faceEmbeddingSearchChecked({1}, {}, kVersion, kPreprocessing, 0, 0);
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.errorMessage, "stored_face_embeddings: face-embedding store path is not a directory: " +
                                       (folder() / "vector-store").string());
    // The unchecked search gives an empty list for the same failure, which a caller cannot tell
    // from no matches.
    EXPECT_TRUE(faceEmbeddingSearch({1}, {}, kVersion, kPreprocessing, 0, 0).empty());
}

}  // namespace
}  // namespace ovelmere::core
