// The face read, face search, file-name and semantic search operations through their
// boundary bodies, polled as the boundary polls them, on a real catalogue and vector store.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <limits>
#include <map>
#include <optional>
#include <thread>
#include <tuple>

#include "CoreEntryPointCalls.h"
#include "VectorStoreFixture.h"
#include "OperationBodyRunner.h"
#include "boundary/CoreFuture.h"
#include "boundary/CoreOperationBodies.h"
#include "platform/log/testing/LogLines.h"
#include "vector_store/FaceEmbeddings.h"
#include "vector_store/ImageEmbeddings.h"

namespace ovelmere::core {
namespace {

namespace api = core::api;
namespace bodies = core::api::bodies;

using testing::bodyValue;

// The face vectors are stored under this pair of versions, and a search has to name the same pair
// to see them; the search for "face-v2" further down finds none.
constexpr const char* kModel = "face-v1";
constexpr const char* kCrop = "crop-v1";

// Runs first: nothing has opened the process's catalogue yet.
TEST(FaceSearchOperationsWithoutACatalogue, AnswerTheirNotOpenValues)
{
    // The lines logged by these reads are collected and then thrown away, as this test checks the
    // answers only.
    platform::testing::startLogLines();
    EXPECT_EQ(bodyValue(bodies::face_observation_count("v1")), 0u);
    EXPECT_TRUE(bodyValue(bodies::face_observations_for_image_ids({1, 2}, "v1")).empty());
    EXPECT_TRUE(bodyValue(bodies::face_cluster_runs(10)).empty());
    EXPECT_TRUE(bodyValue(bodies::face_cluster_members("run")).empty());
    EXPECT_TRUE(bodyValue(bodies::images_page_by_id("a.jpg")).empty());
    platform::testing::takeLogLines();

    // The plain reads above answer an empty value, but a checked search says that it could not
    // run: ok is false, and the message comes from the embedding read beneath it.
    const api::FaceEmbeddingSearchResult search =
        bodyValue(bodies::face_embedding_search_checked({1}, {}, kModel, kCrop, 0, 0.5));
    EXPECT_FALSE(search.ok);
    EXPECT_EQ(search.errorMessage, "stored_face_embeddings: catalogue path is not initialized");
    EXPECT_FALSE(bodyValue(bodies::face_embedding_missing_observation_page("v1", kModel, kCrop, 5)).storeOk);

    const api::SemanticPrepareResult prepared = bodyValue(bodies::semantic_search_prepare({}, {}));
    // Comparing whole records also pins the fields not named here to their defaults. The display
    // cap is given even when the catalogue is closed.
    EXPECT_EQ(prepared, (api::SemanticPrepareResult{.displayCap = 10000, .error = "The catalog is not open."}));
    const api::SemanticMatchScoresResult scores =
        bodyValue(bodies::semantic_match_scores({.kind = "looks_like", .op = "wide", .value = "cat"}, {1}));
    EXPECT_EQ(scores, (api::SemanticMatchScoresResult{.error = "The catalog is not open."}));
}

// The test's own copy of what goes into the vector store, from which bruteForce works out the
// expected matches without asking the code under test.
struct StoredFace {
    int64_t id = 0;
    int64_t imageId = 0;
    uint32_t faceIndex = 0;
    std::vector<float> vector{};
};

// The search as plainly written: every stored face of a candidate photo against every
// seed, the prior matches first, one best match per photo, sorted and cut to the limit.
std::vector<api::FaceSearchMatchRecord> bruteForce(const std::vector<StoredFace>& faces,
                                                   const std::vector<std::pair<int64_t, std::vector<float>>>& seeds,
                                                   const std::vector<int64_t>& candidates,
                                                   const std::vector<api::FaceSearchMatchRecord>& prior,
                                                   double threshold, uint32_t limit)
{
    // A threshold that is not finite, NaN or either infinity, counts as 0: opposite faces are
    // dropped and faces at exactly 0 are kept.
    const double minimum = std::isfinite(threshold) ? threshold : 0;
    // An empty candidate list allows any photo; it does not mean that none is allowed.
    auto candidate = [&](int64_t imageId) {
        return candidates.empty() || std::find(candidates.begin(), candidates.end(), imageId) != candidates.end();
    };
    std::map<int64_t, api::FaceSearchMatchRecord> best;
    // Keeps the better of two matches for one photo. Negating the cosine lets the smaller tuple
    // win with the higher cosine; ties go to the lower face id, then to the lower seed id. The
    // outcome therefore does not depend on the order in which matches are offered. Faces 30 and 29
    // of photo 20, both at 0.95, leave face 29.
    auto offer = [&](const api::FaceSearchMatchRecord& m) {
        auto found = best.find(m.imageId);
        if (found == best.end() ||
            std::tuple(-m.cosine, m.faceObservationId, m.seedFaceObservationId) <
                std::tuple(-found->second.cosine, found->second.faceObservationId, found->second.seedFaceObservationId))
            best[m.imageId] = m;
    };
    // Prior matches pass the same candidate and threshold tests as fresh ones, so the prior match
    // at 0.2 is lost when the minimum is 0.5. They are taken as they stand, with no stored face
    // looked up for them.
    for (const api::FaceSearchMatchRecord& m : prior)
        if (candidate(m.imageId) && m.cosine >= minimum)
            offer(m);
    for (const StoredFace& face : faces) {
        if (!candidate(face.imageId))
            continue;
        for (const auto& [seedId, seed] : seeds) {
            // The sums are taken in double and in element order because the results are compared
            // with EXPECT_EQ and not within a tolerance; adding in another order could change the
            // last bits.
            double dot = 0, na = 0, nb = 0;
            // The loop follows the seed's length and reads the face at the same positions, so a
            // seed may not be longer than the stored vectors. The callers here pass three values
            // on both sides.
            for (size_t i = 0; i < seed.size(); ++i) {
                dot += double(face.vector[i]) * double(seed[i]);
                na += double(face.vector[i]) * double(face.vector[i]);
                nb += double(seed[i]) * double(seed[i]);
            }
            // A vector of zero length has no direction, and dividing by its length would give NaN.
            // Taking the cosine as 0 keeps face 6 in the answer at a minimum of 0 and drops it at
            // 0.5.
            const double cosine = (na <= 0 || nb <= 0) ? 0 : dot / (std::sqrt(na) * std::sqrt(nb));
            if (cosine >= minimum)
                offer({face.imageId, face.id, seedId, face.faceIndex, cosine});
        }
    }
    std::vector<api::FaceSearchMatchRecord> all;
    for (const auto& [imageId, m] : best)
        all.push_back(m);
    // Best match first. The map holds one match for each photo, so the photo id is enough to
    // settle a tie in cosine.
    std::sort(all.begin(), all.end(), [](const auto& a, const auto& b) {
        return std::tuple(-a.cosine, a.imageId, a.faceObservationId) < std::tuple(-b.cosine, b.imageId, b.faceObservationId);
    });
    // A limit of 0 means no cut. Cutting after the sort is what makes the kept matches the best
    // ones.
    if (limit && all.size() > limit)
        all.resize(limit);
    return all;
}

class FaceSearchOperations : public testing::OpenCatalogue {
protected:
    void SetUp() override
    {
        // The base class opens the catalogue, so it has to run before any face or vector is
        // stored.
        OpenCatalogue::SetUp();
        // Photo 11 holds two faces, photo 14 one of zero length, photo 15 two.
        m_faces = {{1, 10, 0, {1, 0, 0}},     {2, 11, 0, {0.8f, 0.6f, 0}}, {3, 11, 1, {0.6f, 0.8f, 0}},
                   {4, 12, 0, {0, 1, 0}},     {5, 13, 0, {0.8f, 0.6f, 0}}, {6, 14, 0, {0, 0, 0}},
                   {7, 15, 0, {-1, 0, 0}},    {8, 15, 1, {0, 0, 1}}};
        std::vector<FaceEmbeddingVectorRecord> records;
        for (const StoredFace& face : m_faces) {
            // The face goes into the catalogue under the same id that its vector carries in the
            // store, which lets a search result be compared with m_faces by id.
            insertFace(face.id, face.imageId, face.imageId, face.faceIndex);
            records.push_back({.faceObservationId = face.id,
                               .imageId = face.imageId,
                               .analyzedImageId = face.imageId,
                               .faceIndex = face.faceIndex,
                               .modelName = "faces",
                               .modelVersion = kModel,
                               .preprocessingVersion = kCrop,
                               .embeddingDimension = 3,
                               .embeddingL2Norm = 1,
                               .vector = face.vector});
        }
        // Face 9 is face 1 seen from photo 9 (its partner): it has no vector of its own.
        insertFace(9, 9, 10, 0);
        // An assertion and not an expectation, because with a vector missing from the store the
        // searches would disagree with bruteForce for a misleading reason.
        ASSERT_EQ(upsertFaceEmbeddings(records).storedCount, m_faces.size());
    }

    void insertFace(int64_t id, int64_t imageId, int64_t analyzedImageId, uint32_t faceIndex)
    {
        // The id is set by hand so that the tests can speak of face 1 or face 9 by number.
        addFace({.imageId = imageId, .faceIndex = static_cast<int>(faceIndex), .analyzedImageId = analyzedImageId,
                 .id = id});
    }

    // Seeds come out in the order of m_faces, whatever the order of the ids, and an id that is not
    // there is skipped. With no ids the list is empty, and a search then rests on its prior
    // matches alone.
    std::vector<std::pair<int64_t, std::vector<float>>> seedVectors(const std::vector<int64_t>& ids) const
    {
        std::vector<std::pair<int64_t, std::vector<float>>> seeds;
        for (const StoredFace& face : m_faces)
            if (std::find(ids.begin(), ids.end(), face.id) != ids.end())
                seeds.emplace_back(face.id, face.vector);
        return seeds;
    }

    std::vector<StoredFace> m_faces;
};

TEST_F(FaceSearchOperations, CheckedSearchesGiveTheBruteForceAnswer)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Photos 20 and 21 have no stored face and appear only here. Faces 30 and 29 tie on photo 20,
    // photo 12 also has a stored face that competes with the 0.99, and the 0.2 lies below the
    // minimum of 0.5 used with this list.
    const std::vector<api::FaceSearchMatchRecord> prior = {
        {20, 30, 1, 0, 0.95}, {20, 29, 1, 0, 0.95}, {12, 40, 1, 0, 0.99}, {21, 31, 1, 0, 0.2}};
    struct Case {
        std::vector<int64_t> seeds;
        std::vector<int64_t> candidates;
        std::vector<api::FaceSearchMatchRecord> prior;
        double threshold;
        uint32_t limit;
    };
    // With seed 1 and a minimum of 0.5, photo 10 matches at 1 and photos 11 and 13 at about 0.8.
    // In the case with candidates 12 and 20 and a limit of 1, photo 12 at 0.99 pushes out photo 20
    // at 0.95. The case without seeds can answer from the prior matches only.
    const Case cases[] = {
        {{1}, {}, {}, 0.5, 0},        {{1}, {}, {}, 0.0, 0},       {{1, 4}, {}, {}, 0.0, 3},
        {{2, 8}, {}, {}, -1.0, 0},    {{1}, {12, 13}, {}, 0.0, 0}, {{1}, {}, {}, nan, 0},
        {{1}, {}, {}, INFINITY, 0},   {{1}, {}, prior, 0.5, 0},    {{}, {20, 21}, prior, 0.5, 0},
        {{1}, {12, 20}, prior, 0.5, 1}, {{4}, {}, {}, 0.99, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "seeds " << c.seeds.size() << " candidates " << c.candidates.size()
                                          << " prior " << c.prior.size() << " threshold " << c.threshold << " limit "
                                          << c.limit);
        const std::vector<api::FaceSearchMatchRecord> expected =
            bruteForce(m_faces, seedVectors(c.seeds), c.candidates, c.prior, c.threshold, c.limit);
        const api::FaceEmbeddingSearchResult refined = bodyValue(bodies::face_embedding_search_refine_checked(
            c.seeds, c.candidates, kModel, kCrop, c.limit, c.prior, c.threshold));
        ASSERT_TRUE(refined.ok) << refined.errorMessage.value_or("");
        EXPECT_EQ(refined.matches, expected);
        // The plain search has no argument for prior matches, so the two forms are comparable only
        // when there are none. They must then agree on the whole result, not just on the matches.
        if (c.prior.empty()) {
            const api::FaceEmbeddingSearchResult plain = bodyValue(
                bodies::face_embedding_search_checked(c.seeds, c.candidates, kModel, kCrop, c.limit, c.threshold));
            EXPECT_EQ(plain, refined);
        }
    }
}

TEST_F(FaceSearchOperations, ASeedSeenThroughAPartnerSearchesWithTheFaceItWasAnalysedAs)
{
    // Face 9 has no vector of its own. It was analysed on photo 10 with index 0, which is face 1,
    // so that face's vector is searched with. The expected matches also name face 1 as their seed,
    // not 9. The minimum of 0.7 keeps photos 10, 11 and 13.
    const api::FaceEmbeddingSearchResult result =
        bodyValue(bodies::face_embedding_search_checked({9}, {}, kModel, kCrop, 0, 0.7));
    ASSERT_TRUE(result.ok);
    EXPECT_EQ(result.matches, bruteForce(m_faces, seedVectors({1}), {}, {}, 0.7, 0));
}

TEST_F(FaceSearchOperations, VectorSearchesMatchTheSeedFaceSearchInBothForms)
{
    struct Case { std::vector<float> vector; double threshold; uint32_t limit; };
    // The vectors need not have length 1: {2, 0, 0} gives the same cosines as {1, 0, 0}. For {1,
    // 1, 0} the NaN threshold reads as 0, and photos 11 and 13, at about 1.4 / 1.414 = 0.99, fill
    // the limit of 2. The zero vector meets each photo at cosine 0.
    const Case cases[] = {{{2, 0, 0}, 0.0, 0}, {{0, 0.5f, 0}, 0.5, 0}, {{1, 1, 0}, std::nan(""), 2}, {{0, 0, 0}, 0.0, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.vector[0] << "," << c.vector[1] << " threshold " << c.threshold);
        // A search by vector has no seed face, so its matches carry 0 as the seed id.
        const std::vector<api::FaceSearchMatchRecord> expected =
            bruteForce(m_faces, {{0, c.vector}}, {}, {}, c.threshold, c.limit);
        const api::FaceEmbeddingSearchResult plain =
            bodyValue(bodies::face_embedding_search_vector_checked(c.vector, {}, kModel, kCrop, c.limit, c.threshold));
        ASSERT_TRUE(plain.ok) << plain.errorMessage.value_or("");
        EXPECT_EQ(plain.matches, expected);
        EXPECT_EQ(bodyValue(bodies::face_embedding_search_vector_refine_checked(c.vector, {}, kModel, kCrop, c.limit,
                                                                             c.threshold)),
                  plain);
    }
    // No vector is stored for this model version, which is a successful search with no matches and
    // not an error.
    const api::FaceEmbeddingSearchResult otherContract =
        bodyValue(bodies::face_embedding_search_vector_checked({1, 0, 0}, {}, "face-v2", kCrop, 0, 0.0));
    EXPECT_TRUE(otherContract.ok);
    EXPECT_TRUE(otherContract.matches.empty());
}

TEST_F(FaceSearchOperations, FaceReadsAndTheMissingPageComeThroughWhole)
{
    // Eight faces with vectors and the partner face 9, which is counted like the others.
    EXPECT_EQ(bodyValue(bodies::face_observation_count("v1")), 9u);
    // Photo 11 is asked for first but photo 9 is answered first, and the two faces of photo 11
    // follow by face index. Face 9 keeps both photo ids, its own and the one it was analysed on.
    const std::vector<api::FaceObservationRecord> faces = bodyValue(bodies::face_observations_for_image_ids({11, 9}, "v1"));
    ASSERT_EQ(faces.size(), 3u);
    EXPECT_EQ(std::tuple(faces[0].id, faces[0].imageId, faces[0].analyzedImageId), std::tuple(9, 9, 10));
    EXPECT_EQ(std::tuple(faces[1].id, faces[1].faceIndex), std::tuple(2, 0u));
    EXPECT_EQ(std::tuple(faces[2].id, faces[2].faceIndex), std::tuple(3, 1u));
    EXPECT_EQ(faces[2].boundingBoxWidth, 1.0);
    EXPECT_EQ(faces[2].detectionConfidence, std::nullopt);

    // Two new faces without vectors. Face 9 has no vector either, but it is not owed one, so the
    // page of one begins with face 20.
    insertFace(20, 16, 16, 0);
    insertFace(21, 16, 16, 1);
    const api::FaceObservationWorkSet page =
        bodyValue(bodies::face_embedding_missing_observation_page("v1", kModel, kCrop, 1));
    EXPECT_TRUE(page.storeOk);
    EXPECT_EQ(page.storeError, std::nullopt);
    EXPECT_EQ(page.unreadableHalf, std::nullopt);
    ASSERT_EQ(page.observations.size(), 1u);
    EXPECT_EQ(page.observations[0].id, 20);

    exec("INSERT INTO face_cluster_run VALUES ('r1', 'v1', 'm', 'p', 0.6, 1, 2, TIMESTAMP '2025-02-03 04:05:06')");
    exec("INSERT INTO face_cluster_member (run_id, cluster_id, face_observation_id, image_id, analyzed_image_id, "
         "face_index, member_rank, cluster_size, nearest_neighbor_face_observation_id, nearest_neighbor_cosine) VALUES "
         "('r1', 1, 2, 11, 11, 0, 0, 2, 5, 1.0), ('r1', 1, 5, 13, 13, 0, 1, 2, NULL, NULL)");
    // A limit of 0 still reads one run, and here that is the only run stored.
    EXPECT_EQ(bodyValue(bodies::face_cluster_runs(0)),
              (std::vector<api::FaceClusterRunSummary>{{"r1", "v1", "m", "p", 0.6, 1, 2, "2025-02-03 04:05:06"}}));
    EXPECT_EQ(bodyValue(bodies::face_cluster_members(" r1")),
              (std::vector<api::FaceClusterMemberRecord>{{"r1", 1, 2, 11, 11, 0, 0, 2, 5, 1.0},
                                                         {"r1", 1, 5, 13, 13, 0, 1, 2, std::nullopt, std::nullopt}}));
}

// Four-value faces, one of them the zero vector, searched through the core's C entry points.
class FaceSearchAcrossWidths : public testing::OpenCatalogue {
protected:
    void SetUp() override
    {
        OpenCatalogue::SetUp();
        const std::vector<std::vector<float>> vectors = {{1, 0, 0, 0}, {0, 1, 0, 0}, {-1, 0, 0, 0}, {0, 0, 0, 0}};
        std::vector<FaceEmbeddingVectorRecord> records;
        for (size_t i = 0; i < vectors.size(); ++i) {
            // The catalogue hands out the photo and face ids, so each record is built from the ids
            // just returned. Each photo has a single face, which makes the number of matches equal
            // to the number of photos kept.
            const int64_t photo = addPhoto("/w/" + std::to_string(i) + ".jpg");
            records.push_back({.faceObservationId = addFace({.imageId = photo, .faceIndex = 0}),
                               .imageId = photo,
                               .analyzedImageId = photo,
                               .faceIndex = 0,
                               .modelName = "faces",
                               .modelVersion = kModel,
                               .preprocessingVersion = kCrop,
                               .embeddingDimension = 4,
                               .embeddingL2Norm = 1,
                               .vector = vectors[i]});
        }
        ASSERT_EQ(upsertFaceEmbeddings(records).storedCount, vectors.size());
    }

    static api::FaceEmbeddingSearchResult search(const std::vector<float>& seed, double threshold, bool refining)
    {
        // The arguments are lowered into buffers and the call answers with a future handle, which
        // awaitCoreRecord turns into the result. The status code tells whether the call itself
        // went through; whether the search succeeded is in the result's ok, which the tests check
        // for themselves.
        const CoreBuffer seedBuffer = boundary::lowerValue(seed);
        const CoreBuffer candidates = boundary::lowerValue(std::vector<int64_t>{});
        const CoreBuffer model = boundary::lowerStringValue(kModel);
        const CoreBuffer crop = boundary::lowerStringValue(kCrop);
        const CoreFutureHandle call =
            refining ? ovelmerecore_fn_face_embedding_search_vector_refine_checked(seedBuffer, candidates, model, crop, 0,
                                                                                   threshold)
                     : ovelmerecore_fn_face_embedding_search_vector_checked(seedBuffer, candidates, model, crop, 0,
                                                                            threshold);
        CoreCallStatus status{};
        const auto result = testing::awaitCoreRecord<api::FaceEmbeddingSearchResult>(call, status);
        EXPECT_EQ(status.code, 0);
        return result;
    }
};

TEST_F(FaceSearchAcrossWidths, ASeedOfAnotherWidthComparesAtCosineZero)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case { std::vector<float> seed; double threshold; size_t matches; };
    // The outcome is all or nothing: the four photos stand at cosine 0, so a minimum of 0 or below
    // keeps 4 and a minimum of 0.01 or 0.5 keeps none. {1, 0, 0} agrees with the first stored face
    // in its first three values, yet it is not compared over that shared part.
    const Case cases[] = {
        {{1, 0, 0}, 0.0, 4},       {{1, 0, 0}, -1.0, 4},       {{1, 0, 0}, nan, 4},  // NaN reads as 0
        {{1, 0, 0, 0, 0}, 0.0, 4}, {{0, 0, 0, 0, 1}, -0.5, 4}, {{1, 0, 0}, 0.01, 0},
        {{1, 0, 0, 0, 0}, 0.5, 0},
    };
    for (const Case& c : cases) {
        // The plain and the refining entry point have to treat a differing width alike.
        for (const bool refining : {false, true}) {
            SCOPED_TRACE(::testing::Message() << c.seed.size() << " values, threshold " << c.threshold
                                              << (refining ? ", refining" : ""));
            const api::FaceEmbeddingSearchResult result = search(c.seed, c.threshold, refining);
            EXPECT_TRUE(result.ok) << result.errorMessage.value_or("");
            ASSERT_EQ(result.matches.size(), c.matches);
            for (const api::FaceSearchMatchRecord& match : result.matches) {
                EXPECT_EQ(match.cosine, 0.0);
                EXPECT_EQ(match.seedFaceObservationId, 0);
            }
        }
    }
}

TEST_F(FaceSearchAcrossWidths, ASeedOfTheStoredWidthStillMatchesDownToTheMinimum)
{
    // The cosines are 1, 0, 0 and -1, the second 0 being the zero vector's. The minimum is
    // inclusive, so -1.0 keeps the opposite face, and the results run from best to worst.
    const api::FaceEmbeddingSearchResult all = search({1, 0, 0, 0}, -1.0, false);
    ASSERT_TRUE(all.ok) << all.errorMessage.value_or("");
    ASSERT_EQ(all.matches.size(), 4u);
    EXPECT_DOUBLE_EQ(all.matches.front().cosine, 1.0);
    EXPECT_DOUBLE_EQ(all.matches.back().cosine, -1.0);
    EXPECT_EQ(search({1, 0, 0, 0}, 0.0, true).matches.size(), 3u);  // the opposite face is below 0
}

class ImagesByFileName : public testing::OpenCatalogue {};

TEST_F(ImagesByFileName, MatchesTheWholeNameInAnyCaseInIdOrderAndNoVideo)
{
    // These two names differ only in case and folder, so both must be found. The later rows are
    // near misses: no quote, an underscore in its place, and the name followed by a second
    // extension.
    const int64_t first = addPhoto("/a/o'brien.jpg");
    const int64_t second = addPhoto("/b/O'BRIEN.jpg");
    addPhoto("/c/obrien.jpg");
    const int64_t underscore = addPhoto("/d/o_brien.jpg");
    addPhoto("/e/o'brien.jpg.jpg");
    const int64_t video = addPhoto("/f/o'brien.jpg");
    // The name of this row would match; being a video is what keeps it out of the answers.
    exec("UPDATE images SET is_video = TRUE WHERE id = ?", {video});

    struct Case { const char* name; std::vector<int64_t> ids; };
    // The underscore and the percent sign are plain characters here. As wildcards, "o_brien.jpg"
    // would also find the names with a quote, and "o%" would find the other photos too. A name
    // without its extension, an empty name and one with quotes inside find nothing.
    const Case cases[] = {
        {"o'brien.jpg", {first, second}}, {"O'Brien.JPG", {first, second}}, {"o_brien.jpg", {underscore}}, {"o%", {}},
        {"o'brien", {}},                  {"", {}},                         {"x' OR '1'='1", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<int64_t> ids;
        for (const api::ImageRecord& record : bodyValue(bodies::images_page_by_id(c.name)))
            ids.push_back(record.id);
        EXPECT_EQ(ids, c.ids);
    }
    // The case of the question does not carry over into the answer: the path comes back as it was
    // stored.
    const std::vector<api::ImageRecord> records = bodyValue(bodies::images_page_by_id("O'BRIEN.JPG"));
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[1].filePath, "/b/O'BRIEN.jpg");
}

// Gives an image vector that stands at this cosine to atCosine(1), the query vector used by
// default below. The near photo, stored at 0.9, reads back with a score of about 0.9.
std::vector<float> atCosine(double cosine)
{
    return testing::imageVectorAtCosine(cosine);
}

class SemanticSearchOperations : public testing::OpenCatalogue {
protected:
    void SetUp() override
    {
        OpenCatalogue::SetUp();
        m_near = addPhoto("/p/near.jpg");
        m_far = addPhoto("/p/far.jpg");
        // The two vectors lie on either side of what a "wide" search accepts: 0.9 matches and -0.5
        // does not.
        ASSERT_EQ(upsertImageEmbeddings({testing::imageRecord(m_near, atCosine(0.9)),
                                         testing::imageRecord(m_far, atCosine(-0.5))},
                                        {})
                      .stored,
                  2u);
    }

    // The kind, the text and the breadth are what a later condition has to repeat, as kind, value
    // and op, to find the scores stored by this search. The vector travels as little-endian bytes.
    static api::SemanticSearchRequest describe(std::string text, std::vector<float> vector = atCosine(1))
    {
        return {.kind = "looks_like",
                .value = std::move(text),
                .breadth = "wide",
                .queryVector = testing::littleEndianBytes(vector),
                .modelName = testing::kSearchModel,
                .modelVersion = testing::kSearchVersion,
                .preprocessingVersion = testing::kSearchPreprocessing};
    }

    // Asks every 5 ms until the job has finished. After 60 seconds the latest status is returned
    // as it is, so a stuck job fails the caller's check on the phase and does not hang the test.
    // The steady clock keeps the deadline clear of changes to the system time.
    static api::SemanticSearchStatus pollToEnd(uint64_t jobId)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        for (;;) {
            api::SemanticSearchStatus status = bodyValue(bodies::semantic_search_poll(static_cast<int64_t>(jobId)));
            if (status.finished || std::chrono::steady_clock::now() > deadline)
                return status;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }

    int64_t m_near = 0, m_far = 0;
};

TEST_F(SemanticSearchOperations, StartPollAndReadTheStoredScores)
{
    const api::QueryPredicate condition{.kind = "looks_like", .op = "wide", .value = "red car"};
    // missing holds positions in the list of conditions, not ids, so {0} is the first and only
    // condition, which has no stored scores yet.
    EXPECT_EQ(bodyValue(bodies::semantic_search_prepare({condition}, {})).missing, (std::vector<uint32_t>{0}));

    const api::SemanticSearchStart start = bodyValue(bodies::semantic_search_start(describe("red car")));
    ASSERT_TRUE(start.accepted) << start.error.value_or("");
    EXPECT_GT(start.jobId, 0u);
    const api::SemanticSearchStatus status = pollToEnd(start.jobId);
    EXPECT_EQ(status.phase, "finished");
    EXPECT_TRUE(status.storeOk);
    EXPECT_EQ(status.total, 2u);
    EXPECT_EQ(status.matched, 1u);

    // Once the job has finished, the same condition is no longer missing, and its scores can be
    // used for ordering.
    const api::SemanticPrepareResult prepared = bodyValue(bodies::semantic_search_prepare({condition}, {}));
    EXPECT_TRUE(prepared.missing.empty());
    EXPECT_TRUE(prepared.ordersByScore);
    // Three ids are asked for and one score comes back. The far photo did not match and 424242 is
    // neither of the two photos; both are left out and not given a score of 0. keyPresent is about
    // the condition, so it is false for "blue car", which was never searched.
    const api::SemanticMatchScoresResult scores =
        bodyValue(bodies::semantic_match_scores(condition, {m_far, m_near, 424242}));
    EXPECT_TRUE(scores.keyPresent);
    ASSERT_EQ(scores.scores.size(), 1u);
    EXPECT_EQ(scores.scores[0].imageId, m_near);
    EXPECT_NEAR(scores.scores[0].score, 0.9, 1e-3);
    EXPECT_FALSE(bodyValue(bodies::semantic_match_scores({.kind = "looks_like", .op = "wide", .value = "blue car"},
                                                      {m_near}))
                     .keyPresent);
}

TEST_F(SemanticSearchOperations, RefusalsCancelsAndUnknownJobs)
{
    std::vector<float> tooLong = atCosine(1);
    // The first value alone makes the vector at least 1.002 long, which is refused. No job is
    // made, so the job id stays 0 and the reason is in the error.
    tooLong[0] = 1.002f;
    const api::SemanticSearchStart refused = bodyValue(bodies::semantic_search_start(describe("red car", tooLong)));
    EXPECT_FALSE(refused.accepted);
    EXPECT_EQ(refused.jobId, 0u);
    ASSERT_TRUE(refused.error.has_value());
    EXPECT_EQ(refused.error->rfind("The description's vector is not normalized (its length is ", 0), 0u)
        << *refused.error;

    // The job cannot store its matches while the catalogue is held: cancel it meanwhile.
    std::optional<CatalogueGuard> held(lockCatalogue());
    // Starting and cancelling both answer while this test holds the catalogue, so neither call may
    // wait for its lock.
    const api::SemanticSearchStart start = bodyValue(bodies::semantic_search_start(describe("red car")));
    ASSERT_TRUE(start.accepted);
    bodyValue(bodies::semantic_search_cancel(static_cast<int64_t>(start.jobId)));
    // The order matters: the cancel has to be in place before the catalogue is released, or the
    // job could store its matches and finish first. The release has to come before the polling,
    // because the reads after it need the catalogue.
    held.reset();
    const api::SemanticSearchStatus cancelled = pollToEnd(start.jobId);
    EXPECT_EQ(cancelled.phase, "cancelled");
    EXPECT_TRUE(cancelled.finished);
    // The cancelled job left no scores behind, so the condition is still reported as missing.
    EXPECT_EQ(bodyValue(bodies::semantic_search_prepare(
                         {{.kind = "looks_like", .op = "wide", .value = "red car"}}, {}))
                  .missing,
              (std::vector<uint32_t>{0}));

    // An id that names no job answers as finished, so a caller that polls until the end stops at
    // once. The negative id is tried because the operations take a signed number while the job ids
    // they are given are unsigned.
    const api::SemanticSearchStatus unknown{.phase = "unknown", .finished = true, .storeOk = true};
    for (int64_t id : {int64_t{-1}, int64_t{0}, int64_t{987654321}}) {
        SCOPED_TRACE(id);
        // Cancelling an unknown job has no effect that the poll would show.
        bodyValue(bodies::semantic_search_cancel(id));
        EXPECT_EQ(bodyValue(bodies::semantic_search_poll(id)), unknown);
    }
}

}  // namespace
}  // namespace ovelmere::core
