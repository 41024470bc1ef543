/*
 * Runs the face net on tiny generated ONNX models, so each test decides the output length, the
 * values and the load failures. ModelFolder supplies the folder, a hand-set clock and a log; its
 * environment() feeds a FaceModelLoadState, through which FaceEmbedder::load() and
 * embedFaceRegion() obtain the net. The first tests look at single embeddings, the middle ones at
 * strikes and back-off while loading, and the last at the whole way from a picture region to a
 * vector.
 */
#include "app/faces/FaceEmbedder.h"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "app/faces/FaceRegionEmbedding.h"
#include "platform/ml/testing/TinyOnnxModels.h"
#include "platform/testing/TempDir.h"

namespace ovelmere::faces {
namespace {

constexpr int64_t kSide = 150;

// Must be declared before the load state that uses it and must not move, because the environment's
// callbacks hold a pointer to it. A new folder contains no model until write() is called, which
// the missing-model test depends on.
struct ModelFolder {
    testing::TempDir folder;
    std::vector<std::string> logged;
    // Uptime in seconds as the load state sees it; tests add to it instead of waiting.
    double now = 100;

    void write(int64_t outputs, float weightScale, std::vector<float> bias)
    {
        // The file name has to be the resource name plus ".onnx", or the load reports the model as
        // missing. Callers pass one bias value per output.
        testing::writeEmbeddingModel(folder / (std::string(kFaceEmbeddingModelResource) + ".onnx"), kSide, outputs,
                                     weightScale, bias);
    }
    FaceModelLoadState::Environment environment()
    {
        return {.modelsFolder = folder.path(),
                .uptimeSeconds = [this] { return now; },
                .log = [this](const std::string& line) { logged.push_back(line); }};
    }
};

QImage crop(int width, int height, QColor colour = QColor(200, 40, 90))
{
    QImage image(width, height, QImage::Format_RGBA8888);
    image.fill(colour);
    return image;
}

TEST(FaceEmbedder, EmbedsAUnitVectorAndRejectsOtherSizesBeforeTheNetRuns)
{
    ModelFolder models;
    models.write(128, 0.01f, std::vector<float>(128, 0.1f));
    FaceModelLoadState state(models.environment());
    const auto embedder = FaceEmbedder::load(state);
    ASSERT_TRUE(embedder);
    const FaceEmbeddingOutcome outcome = embedder->embedding(crop(kSide, kSide));
    ASSERT_EQ(outcome.kind, FaceEmbeddingOutcome::Kind::embedded);
    ASSERT_EQ(outcome.vector.size(), 128U);
    EXPECT_NEAR(outcome.norm, 1.0, 1e-5);
    EXPECT_TRUE(outcome.isUsable());
    // Different pixels point elsewhere.
    const FaceEmbeddingOutcome other = embedder->embedding(crop(kSide, kSide, QColor(10, 220, 30)));
    // Both vectors have length 1, so their dot product is the cosine of the angle between them; a
    // net that ignored its input would give about 1 and fail the check below.
    double cosine = 0;
    for (size_t i = 0; i < 128; ++i)
        cosine += double(outcome.vector[i]) * double(other.vector[i]);
    EXPECT_LT(cosine, 0.999);

    // One pixel too narrow, one pixel too high and an empty image: the size must match exactly,
    // and nothing is rescaled to fit.
    for (QSize size : {QSize(kSide - 1, kSide), QSize(kSide, kSide + 1), QSize(0, 0)})
        EXPECT_EQ(embedder->embedding(crop(size.width(), size.height())).kind,
                  FaceEmbeddingOutcome::Kind::inputRejected)
            << size.width() << " x " << size.height();
    EXPECT_TRUE(embedder->answersZeroInput());
    EXPECT_TRUE(models.logged.empty());
}

TEST(FaceEmbedder, AnOutputOfTheWrongLengthIsAModelFailureAndFailsTheProbe)
{
    // One value below and one above the expected 128, so neither a short nor a long output can
    // pass.
    for (int64_t outputs : {127, 129}) {
        ModelFolder models;
        models.write(outputs, 0.01f, std::vector<float>(size_t(outputs), 0.1f));
        FaceModelLoadState state(models.environment());
        const auto embedder = FaceEmbedder::load(state);
        ASSERT_TRUE(embedder);
        EXPECT_EQ(embedder->embedding(crop(kSide, kSide)).kind, FaceEmbeddingOutcome::Kind::modelFailed) << outputs;
        // The probe checks the output length as well, so a net that runs but answers wrongly does
        // not count as answering.
        EXPECT_FALSE(embedder->answersZeroInput()) << outputs;
    }
}

TEST(FaceEmbedder, AZeroOrNaNOutputComesBackUnchangedAndIsNotUsable)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char* what;
        float value;
    };
    for (const Case& c : {Case{"zero", 0.0f}, Case{"NaN", nan}}) {
        SCOPED_TRACE(c.what);
        ModelFolder models;
        // With a weight scale of 0 the picture has no influence and the output is the bias alone,
        // which puts exactly 0 or NaN into the vector.
        models.write(128, 0.0f, std::vector<float>(128, c.value));
        FaceModelLoadState state(models.environment());
        const auto embedder = FaceEmbedder::load(state);
        ASSERT_TRUE(embedder);
        const FaceEmbeddingOutcome outcome = embedder->embedding(crop(kSide, kSide));
        ASSERT_EQ(outcome.kind, FaceEmbeddingOutcome::Kind::embedded);
        ASSERT_EQ(outcome.vector.size(), 128U);
        // NaN is unequal even to itself, so EXPECT_EQ could never succeed for it and the two cases
        // need separate checks.
        if (std::isnan(c.value)) {
            EXPECT_TRUE(std::isnan(outcome.vector[0]));
            EXPECT_TRUE(std::isnan(outcome.norm));
        } else {
            EXPECT_EQ(outcome.vector[0], 0.0f);
            EXPECT_EQ(outcome.norm, 0.0);
        }
        EXPECT_FALSE(outcome.isUsable()) << "a vector that can never match";
        EXPECT_TRUE(embedder->answersZeroInput()) << "the net still answers";
    }
}

TEST(FaceEmbedder, AMissingModelIsUnavailableAtOnceAndLoggedOnce)
{
    ModelFolder models;
    FaceModelLoadState state(models.environment());
    EXPECT_FALSE(FaceEmbedder::load(state));
    // Far beyond both back-off times of 10 and 30 seconds, so the second refusal cannot be put
    // down to waiting.
    models.now += 1000;
    EXPECT_FALSE(FaceEmbedder::load(state));
    // A model that appears later is not looked at again in this process.
    models.write(128, 0.01f, std::vector<float>(128, 0.1f));
    EXPECT_FALSE(FaceEmbedder::load(state));
    ASSERT_EQ(models.logged.size(), 1U);
    EXPECT_EQ(models.logged[0],
              "[face embedder] Face recognition model resource missing from the models folder — face embedding is "
              "unavailable for this run.");
    // A missing file uses up all three strikes at once, the same end state that repeated load
    // failures reach step by step.
    EXPECT_EQ(state.strikes(), 3);
}

TEST(FaceEmbedder, LoadFailuresBackOffTenThenThirtySecondsAndStopAtThree)
{
    ModelFolder models;
    models.write(128, 0.01f, std::vector<float>(128, 0.1f));
    bool failing = true;
    auto environment = models.environment();
    // Stands in for a load error: a string makes the attempt fail with that text, nullopt lets it
    // go on. `failing` is captured by reference, so it must outlive the state and can be switched
    // between attempts.
    environment.loadFailure = [&]() -> std::optional<std::string> {
        return failing ? std::optional<std::string>("broken") : std::nullopt;
    };
    FaceModelLoadState state(environment);
    EXPECT_FALSE(FaceEmbedder::load(state));
    EXPECT_EQ(models.logged.back(),
              "[face embedder] Face recognition model load failed (strike 1 of 3, retrying after 10 s): broken");
    // The first failure was at 100, so the next attempt is due at 110; at 105 the call is refused
    // without a log line or a strike.
    models.now += 5;
    EXPECT_FALSE(FaceEmbedder::load(state));
    EXPECT_EQ(models.logged.size(), 1U) << "no attempt inside the back-off";
    // Exactly 110: the end of the back-off already allows an attempt. It fails too, which moves
    // the next one to 140.
    models.now += 5;
    EXPECT_FALSE(FaceEmbedder::load(state));
    EXPECT_EQ(models.logged.back(),
              "[face embedder] Face recognition model load failed (strike 2 of 3, retrying after 30 s): broken");
    // At 139 the state is still waiting, and at 140 the third strike falls; the log grows only
    // with real attempts.
    models.now += 29;
    EXPECT_FALSE(FaceEmbedder::load(state));
    EXPECT_EQ(models.logged.size(), 2U);
    models.now += 1;
    EXPECT_FALSE(FaceEmbedder::load(state));
    EXPECT_EQ(models.logged.back(),
              "[face embedder] Face recognition model load failed 3 times (last error: broken) — face embedding is now "
              "unavailable for the rest of this run.");
    // The cause is gone and the clock stands at 1140, yet three strikes are final for this state.
    failing = false;
    models.now += 1000;
    EXPECT_FALSE(FaceEmbedder::load(state)) << "off until the next launch";
    EXPECT_EQ(models.logged.size(), 3U);
}

TEST(FaceEmbedder, ASuccessfulLoadAfterAFailureClearsTheStrikes)
{
    ModelFolder models;
    models.write(128, 0.01f, std::vector<float>(128, 0.1f));
    bool failing = true;
    auto environment = models.environment();
    environment.loadFailure = [&]() -> std::optional<std::string> {
        return failing ? std::optional<std::string>("busy") : std::nullopt;
    };
    FaceModelLoadState state(environment);
    EXPECT_FALSE(FaceEmbedder::load(state));
    EXPECT_EQ(state.strikes(), 1);
    failing = false;
    // Just reaches the end of the 10-second back-off; one second less and the load would still be
    // refused.
    models.now += 10;
    EXPECT_TRUE(FaceEmbedder::load(state));
    EXPECT_EQ(state.strikes(), 0);
    // The hook would now fail any new attempt, so success shows that the net already held by the
    // state is reused.
    failing = true;
    EXPECT_TRUE(FaceEmbedder::load(state)) << "a loaded net stays loaded";
}

TEST(FaceEmbedder, ARegionIsEmbeddedOnlyWhenACropCanBeCutFromIt)
{
    ModelFolder models;
    models.write(128, 0.01f, std::vector<float>(128, 0.1f));
    int loads = 0;
    auto environment = models.environment();
    // Never fails; it only counts load attempts, which tells a refused crop apart from a refused
    // net.
    environment.loadFailure = [&loads]() -> std::optional<std::string> {
        ++loads;
        return std::nullopt;
    };
    FaceModelLoadState state(environment);
    const QImage picture = crop(300, 200);
    // Three ways to have no crop: a box without width, a box wholly outside the picture, and a
    // null picture. Each must return before the costly model load.
    EXPECT_FALSE(embedFaceRegion(picture, QRectF(0.4, 0.4, 0, 0.2), state));
    EXPECT_FALSE(embedFaceRegion(picture, QRectF(1.5, 1.5, 0.2, 0.2), state));
    EXPECT_FALSE(embedFaceRegion(QImage(), QRectF(0.4, 0.4, 0.2, 0.2), state));
    EXPECT_EQ(loads, 0) << "no crop, no net";

    const std::optional<std::vector<float>> vector = embedFaceRegion(picture, QRectF(0.4, 0.4, 0.2, 0.2), state);
    EXPECT_EQ(loads, 1);
    ASSERT_TRUE(vector);
    ASSERT_EQ(vector->size(), 128u);
    double norm = 0;
    // Summed in double, so that adding 128 float squares does not use up the tolerance below.
    for (float value : *vector)
        norm += double(value) * value;
    EXPECT_NEAR(std::sqrt(norm), 1.0, 1e-4);
}

}  // namespace
}  // namespace ovelmere::faces
