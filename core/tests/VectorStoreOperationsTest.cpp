// The vector-store operations through their boundary bodies where they answer without the
// catalogue or without the embedding runtime.
#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "OperationBodyRunner.h"
#include "boundary/CoreFuture.h"
#include "boundary/CoreOperationBodies.h"
#include "catalogue/CatalogueLock.h"
#include "platform/log/testing/LogLines.h"
#include "platform/testing/TempDir.h"
#include "runtime/CoreRuntime.h"
#include "support/FailureCounters.h"
#include "vector_store/EmbeddingRuntime.h"

namespace ovelmere::core {
namespace {

namespace api = core::api;
namespace bodies = core::api::bodies;

using testing::bodyValue;

// Runs before anything in this process opens a catalogue.
TEST(VectorStoreOperationsWithoutACatalogue, MarkingNothingNeedsNoCatalogueAndCanonicalisationFails)
{
    // An empty list has nothing to mark, so it answers ok with no catalogue open. A single id is
    // enough to reach the catalogue and get the error text below.
    EXPECT_EQ(bodyValue(bodies::mark_image_vectors_stale({})), (api::ImageVectorStaleMarkResult{.ok = true}));
    const api::ImageVectorStaleMarkResult marked = bodyValue(bodies::mark_image_vectors_stale({1}));
    EXPECT_FALSE(marked.ok);
    EXPECT_EQ(marked.error, "The catalogue is not initialized.");

    // Capture starts after the marking calls, so anything they log stays out of the text compared
    // below. That comparison covers the whole capture, so a second line would fail it as well.
    platform::testing::startLogLines();
    const api::CanonicalizeFaceEmbeddingsResult canonical = bodyValue(bodies::canonicalize_face_embeddings());
    EXPECT_EQ(platform::testing::takeLogLines(), "Catalogue not initialized\n");
    EXPECT_EQ(canonical, (api::CanonicalizeFaceEmbeddingsResult{.vectorDeleteFailed = true}));
}

// Needs a process in which the embedding runtime has not been built yet. Each operation
// answers its failure values, and the runtime's line is the only one it writes.
TEST(VectorStoreOperationsWithoutARuntime, AnswerTheirFailureValuesWithTheRuntimesOneLine)
{
    // The failure must be set before the first request for the runtime. A runtime that already
    // exists is handed out regardless, which is what the probe below finds out.
    setEmbeddingRuntimeBuildFailureForTesting("no threads left");
    platform::testing::startLogLines();
    // The probe has a key of its own, so the failure it causes is not added to the three operation
    // counters checked at the end. Its log line is taken and dropped for the same reason.
    const bool built = faceEmbeddingRuntime("vector_store_operations_test.face_runtime_unavailable.query_failed").ok();
    platform::testing::takeLogLines();
    if (built) {
        // Cleared on this way out too, because the setting outlives the test and GTEST_SKIP
        // returns from it at once.
        setEmbeddingRuntimeBuildFailureForTesting(std::nullopt);
        GTEST_SKIP() << "the embedding runtime was built earlier in this process";
    }
    ovelmere::testing::TempDir folder;
    ASSERT_TRUE(coreRuntime().openCatalogue((folder / "catalogue.db").string()).wait());
    {
        // The guard is confined to this block so that the catalogue lock is free again before the
        // operations run.
        CatalogueGuard guard = lockCatalogue();
        // Three queued rows give the retry something to count: its answer must report 3 even
        // though the runtime it needs cannot be built.
        const Expected<uint64_t> queued =
            guard.connection().run("INSERT INTO face_vector_pending_delete (face_observation_id) VALUES (4), (5), (6)");
        ASSERT_TRUE(queued.ok()) << queued.error();
    }

    const std::string unavailable = "the face embedding runtime is unavailable: no threads left";
    // The key is the operation's name plus a fixed suffix. For image_embedding_count the line
    // reads "image_embedding_count.face_runtime_unavailable.query_failed: the face embedding
    // runtime is unavailable: no threads left" and a newline.
    const auto runtimeLine = [&](const std::string& operation) {
        return operation + ".face_runtime_unavailable.query_failed: " + unavailable + "\n";
    };
    // Each operation gets a capture of its own, so a missing or extra line can be pinned to the
    // operation that caused it.
    platform::testing::startLogLines();
    const api::FaceVectorDeleteRetryResult retry = bodyValue(bodies::retry_pending_face_vector_deletes());
    const std::string retryLines = platform::testing::takeLogLines();
    platform::testing::startLogLines();
    const api::ImageEmbeddingCount counted = bodyValue(bodies::image_embedding_count("fp16", "v1"));
    const std::string countLines = platform::testing::takeLogLines();
    platform::testing::startLogLines();
    const api::ImageEmbeddingResetResult reset = bodyValue(bodies::reset_image_embeddings());
    const std::string resetLines = platform::testing::takeLogLines();
    setEmbeddingRuntimeBuildFailureForTesting(std::nullopt);

    // Nothing was deleted, so the remaining count equals the pending count. The runtime's error
    // text is passed on behind the retry's own prefix.
    EXPECT_EQ(retry, (api::FaceVectorDeleteRetryResult{.status = api::FaceVectorDeleteRetryStatus::failed,
                                                       .pendingCount = 3,
                                                       .remainingCount = 3,
                                                       .message = "Face-vector cleanup could not start: " +
                                                                  unavailable}));
    // A failed count answers a default-made record, so here the reason is checked through the log
    // line alone.
    EXPECT_EQ(counted, api::ImageEmbeddingCount{});
    EXPECT_EQ(reset, (api::ImageEmbeddingResetResult{.error = unavailable}));
    for (const auto& [operation, lines] : {std::pair{std::string("retry_pending_face_vector_deletes"), retryLines},
                                           std::pair{std::string("image_embedding_count"), countLines},
                                           std::pair{std::string("reset_image_embeddings"), resetLines}}) {
        EXPECT_EQ(lines, runtimeLine(operation)) << operation;
        // The failure is counted under the same key as it is logged, once for the one call each
        // operation made.
        EXPECT_EQ(failureCount(operation + ".face_runtime_unavailable.query_failed"), 1u) << operation;
    }
}

}  // namespace
}  // namespace ovelmere::core
