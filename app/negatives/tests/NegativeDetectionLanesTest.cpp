#include "app/negatives/NegativeDetectionLanes.h"

#include <cmath>
#include <limits>

#include <QCoreApplication>
#include <QTimer>
#include <gtest/gtest.h>
#include <qcoro/qcorotask.h>

#include "NegativeCatalogueFixture.h"
#include "app/negatives/NegativeEngine.h"
#include "app/negatives/NegativeProbeScoring.h"

using namespace ovelmere;
using namespace ovelmere::negatives;

namespace {

platform::RasterImage grey(int width, int height)
{
    platform::RasterImage image = platform::RasterImage::make(width, height, platform::PixelType::uint8);
    std::fill(image.bytes.begin(), image.bytes.end(), uint8_t(128));
    return image;
}

NegativeFeatureDetector answering(double logit)
{
    return [logit](const platform::RgbImageView&, const editing::NegativeDetectionMetadata&) {
        editing::NegativeVerdict verdict;
        verdict.logit = logit;
        verdict.candidateKind = editing::NegativeKind::color;
        return verdict;
    };
}

}  // namespace

TEST(NegativeDetectionLanes, LaneLimitIsOnePerProcessorAndPerGibibyte)
{
    constexpr uint64_t gib = uint64_t(1) << 30;
    struct Case { int processors; uint64_t memory; int lanes; };
    for (const Case c : {Case{8, 16 * gib, 8}, Case{10, 8 * gib, 8}, Case{4, gib * 7 / 2, 3}, Case{0, 0, 1},
                         Case{16, gib / 2, 1}}) {
        SCOPED_TRACE(std::to_string(c.processors) + " processors, " + std::to_string(c.memory) + " bytes");
        EXPECT_EQ(negativeLaneLimit(c.processors, c.memory), c.lanes);
    }
}

TEST(NegativeDetectionLanes, DraftsFollowTheDetectorsAnswer)
{
    const NegativeDetectionInput input{.id = 7, .filePath = "/p.jpg", .probeScore = 7.5};
    const auto throwing = [](editing::NegativeDetectionError::Case which) -> NegativeFeatureDetector {
        return [which](const platform::RgbImageView&, const editing::NegativeDetectionMetadata&) -> editing::NegativeVerdict {
            throw editing::NegativeDetectionError(which);
        };
    };

    const NegativeDetectionDraft missing = analyzeCachedThumbnail(input, [](const std::string&) {
        return std::optional<platform::RasterImage>();
    }, answering(10));
    EXPECT_EQ(missing.status, "unreadable");
    EXPECT_FALSE(missing.errorDescription);
    EXPECT_EQ(missing.analyzeMilliseconds, 0);

    EXPECT_EQ(makeDraft(input, grey(64, 64), throwing(editing::NegativeDetectionError::Case::unreadableImage)).status,
              "unreadable");
    const NegativeDetectionDraft vision =
        makeDraft(input, grey(64, 64), throwing(editing::NegativeDetectionError::Case::visionFailed));
    EXPECT_EQ(vision.status, "failed");
    EXPECT_EQ(vision.errorDescription, "visionFailed");

    const NegativeDetectionDraft found = makeDraft(input, grey(64, 64), answering(10));
    EXPECT_EQ(found.status, "complete");
    EXPECT_EQ(found.kind, "color");
    EXPECT_EQ(found.keywords, (std::vector<std::string>{"film negative", "negative", "color negative"}));
    ASSERT_TRUE(found.confidence);
    EXPECT_GE(*found.confidence, 0.7);
    EXPECT_TRUE(found.signalsJSON);

    const NegativeDetectionDraft timedOut = timeoutDraft(input);
    EXPECT_EQ(timedOut.status, "failed");
    EXPECT_TRUE(timedOut.timedOut);
    EXPECT_TRUE(timedOut.keywords.empty());
}

TEST(NegativeDetectionLanes, CancellingThePassEndsTheWaitForTheWritersBacklog)
{
    static int argc = 1;
    static char name[] = "AppNegativesTests";
    static char* argv[] = {name, nullptr};
    if (!QCoreApplication::instance())
        static QCoreApplication app(argc, argv);
    // Nobody drains the writer and 300 items are already pending, so the lanes hold back after the
    // one photo's result; the photo's own work cancels the pass once admitted.
    auto group = std::make_shared<NegativeLaneGroup>();
    group->inputs = {NegativeDetectionInput{.id = 1, .filePath = "/p.jpg"}};
    group->channel = std::make_shared<NegativeWritebackChannel>(1);
    group->channel->pending = 300;
    group->probe = std::make_shared<NegativeDetectionConcurrencyProbe>();
    NegativeWriterStream writer;
    group->writer = &writer;
    group->detect = answering(0);
    group->loadThumbnail = [token = group->admissionToken](const std::string&) {
        token->cancel();
        return std::optional<platform::RasterImage>();
    };
    bool writerStoppedFirst = false;
    QTimer writerStops;
    writerStops.setSingleShot(true);
    QObject::connect(&writerStops, &QTimer::timeout, [channel = group->channel, &writerStoppedFirst] {
        std::lock_guard guard(channel->lock);
        channel->stop = true;
        writerStoppedFirst = true;
    });
    writerStops.start(std::chrono::seconds(20));

    QCoro::waitFor(runDetectionLanes(group));
    EXPECT_FALSE(writerStoppedFirst) << "the lanes waited on until the writer stopped";
    ASSERT_TRUE(writer.hasItem()) << "the admitted photo's draft is still sent";
    EXPECT_EQ(writer.take().draft->status, "unreadable");
    EXPECT_EQ(group->nextIndex, 1u);
}

TEST(NegativeDetectionLanes, ContentionAndSeriesTexts)
{
    NegativeDetectionContention contention;
    contention.overlapMinSeconds = 1.2;
    contention.overlapMaxSeconds = 3.4;
    EXPECT_EQ(contention.text(), "contention=no");
    contention.pauseCount = 2;
    contention.chainWaitSeconds = 40.5;
    contention.pausedFor = {"the search index build", "Intelligent Culling"};
    EXPECT_EQ(contention.text(),
              "contention=yes[Intelligent_Culling+the_search_index_build] overlap=1.2\u20133.4s chainWait=40.5s pauses=2");
    TimingSeries series;
    EXPECT_EQ(series.summaryText(), "mean 0.0/max 0.0 ms \u00d70");
    series.add(1.0);
    series.add(3.0);
    EXPECT_EQ(series.summaryText(), "mean 2.0/max 3.0 ms \u00d72");
}

TEST(NegativeProbe, WithoutTrainedWeightsTheProbeAddsNoEvidenceAndTheFeatureLogitDecides)
{
    namespace Combined = editing::NegativeDetector::Combined;
    const std::vector<double> untrained(kProbeDimension, 0.0);
    std::vector<double> trained = untrained;
    trained[3] = 0.25;
    EXPECT_EQ(negativeProbeBias(untrained), Combined::probeMean);
    EXPECT_EQ(negativeProbeBias(trained), Combined::probeBias);

    editing::NegativeVerdict strong;
    strong.logit = 6;
    strong.candidateKind = editing::NegativeKind::color;
    EXPECT_FALSE(editing::NegativeDetector::combine(strong, Combined::probeBias).kind)
        << "the bias alone outweighs any feature logit a photo can reach";
    EXPECT_EQ(editing::NegativeDetector::combine(strong, negativeProbeBias(untrained)).kind, editing::NegativeKind::color);
    editing::NegativeVerdict weak = strong;
    weak.logit = -2;
    EXPECT_FALSE(editing::NegativeDetector::combine(weak, negativeProbeBias(untrained)).kind);
}
