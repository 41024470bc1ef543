/*
 * Pins down how search index embedding limits its lanes, reports progress, gives up on repeated
 * failures and sorts the outcome of each photo. The first three tests use plain values, while the
 * EmbedThumbnail tests write real PNG thumbnails and model files to disk. Those go from a single
 * photo through embedThumbnail to a whole page through processPage, which shares a counter, a
 * cancellation token and a model holder across its items. Order matters in them: a thumbnail must
 * be in the cache and the vision model loaded before an embedding can succeed.
 */
#include "app/search/SearchIndexEmbedding.h"

#include <fstream>

#include <QCoreApplication>
#include <gtest/gtest.h>
#include <qcoro/qcorotask.h>

#include "app/infrastructure/queues/AdmissionDeadline.h"
#include "app/search/tests/SearchModelFixture.h"
#include "app/thumbnails/cache/ThumbnailCacheBuilder.h"
#include "app/thumbnails/lanes/ThumbnailLaneScheduler.h"
#include "platform/testing/TempDir.h"

namespace ovelmere::search {
namespace {

// Each row lets a different limit win. With 10 cores and 16 GiB, 3 items get 3 lanes but 5000
// items get 8; 16 cores with 1 GiB drop to 1, and halving that memory still leaves 1, never 0.
TEST(SearchIndexLanes, AreBoundByCoresMemoryAndItems)
{
    // The 64-bit operand matters because 16 * GiB is 2^34, which would not fit in 32 bits.
    constexpr uint64_t GiB = uint64_t(1) << 30;
    struct Case {
        int64_t cores;
        uint64_t memory;
        int64_t items;
        int64_t lanes;
    };
    const Case cases[] = {
        {10, 16 * GiB, 3, 3}, {10, 16 * GiB, 5000, 8}, {2, 16 * GiB, 100, 1}, {16, GiB, 100, 1}, {16, GiB / 2, 100, 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(searchIndexLaneCount(c.cores, c.memory, c.items), c.lanes) << c.cores << " " << c.memory << " " << c.items;
}

// Sixty items reach the callback at 25 and 50; the last 10 are seen only through publishNow, which
// returns the full total of 60.
TEST(SearchIndexProgress, PublishesEveryTwentyFiveFinishedItems)
{
    std::vector<int64_t> published;
    SearchIndexProgressCounter counter([&](int64_t count) { published.push_back(count); });
    for (int i = 0; i < 60; ++i)
        counter.recordFinished();
    EXPECT_EQ(published, (std::vector<int64_t>{25, 50}));
    EXPECT_EQ(counter.publishNow(), 60);
}

// The streak carries over from page to page, and a single success resets it. In these lists false
// is a failure and true a success.
TEST(PredictionFailureStreak, StopsAtTwoHundredFailuresInARowAcrossPages)
{
    const auto failures = [](size_t n) { return std::vector<bool>(n, false); };
    const auto joined = [](std::vector<bool> a, const std::vector<bool>& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    // stopsAtPage is the zero-based page whose add call first returns true, or -1 if none does.
    struct Case { const char* what; std::vector<std::vector<bool>> pages; int stopsAtPage; };
    const Case cases[] = {
        {"199, a success, 199 more", {joined(joined(failures(199), {true}), failures(199))}, -1},
        {"200 in one page", {failures(200)}, 0},
        {"200 over two pages", {failures(150), failures(50)}, 1},
        {"the 200th in the middle of a page", {failures(120), joined(failures(80), {true, true})}, 1},
        {"a success between pages starts again", {failures(199), {true}, failures(199)}, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PredictionFailureStreak streak;
        int stoppedAt = -1;
        for (size_t page = 0; page < c.pages.size() && stoppedAt < 0; ++page)
            if (streak.add(c.pages[page]))
                stoppedAt = int(page);
        EXPECT_EQ(stoppedAt, c.stopsAtPage);
    }
}

class EmbedThumbnail : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // Qt allows one application object per process, so an existing one is kept.
        if (!QCoreApplication::instance()) {
            // QCoreApplication holds argc by reference and keeps using argv, so these must live as
            // long as the static app.
            static int argc = 1;
            static char name[] = "AppSearchTests";
            static char* argv[] = {name, nullptr};
            static QCoreApplication app(argc, argv);
        }
    }
    void writeThumbnail(const std::string& path, const QImage& picture)
    {
        const auto file = ThumbnailCacheBuilder::cacheURL(path);
        std::filesystem::create_directories(file.parent_path());
        ASSERT_TRUE(picture.save(QString::fromStdString(file.string()), "PNG"));
    }

    ovelmere::testing::IsolatedUserFolders m_folders;
    ovelmere::testing::TempDir m_models;
    // GoogleTest builds a new fixture object for each test, so cancelling this token in one test
    // does not reach another.
    AdmissionCancellationToken m_token;
};

TEST_F(EmbedThumbnail, AnswersWhyAPhotoCouldNotBeEmbedded)
{
    // No model files exist yet, so this holder also shows that a missing or unreadable thumbnail
    // is reported ahead of an unavailable model.
    SearchModelHolder missing(m_models.path());
    EXPECT_TRUE(std::holds_alternative<item::MissingThumbnail>(embedThumbnail("/p/none.jpg", m_token, missing)));

    const auto bad = ThumbnailCacheBuilder::cacheURL("/p/bad.jpg");
    std::filesystem::create_directories(bad.parent_path());
    std::ofstream(bad) << "not a picture";
    EXPECT_TRUE(std::holds_alternative<item::UnreadableThumbnail>(embedThumbnail("/p/bad.jpg", m_token, missing)));

    writeThumbnail("/p/a.jpg", testing::patternPicture(40, 30));
    const auto notLoaded = embedThumbnail("/p/a.jpg", m_token, missing);
    ASSERT_TRUE(std::holds_alternative<item::ModelUnavailable>(notLoaded));
    EXPECT_EQ(std::get<item::ModelUnavailable>(notLoaded).reason, "the search model is not loaded");
    // loadVisionModel returns an optional failure reason, so a value means it failed. The failed
    // attempt also changes the reason embedThumbnail gives afterwards.
    EXPECT_TRUE(missing.loadVisionModel());
    EXPECT_EQ(std::get<item::ModelUnavailable>(embedThumbnail("/p/a.jpg", m_token, missing)).reason,
              "the search model is missing from the application bundle");

    testing::writeSearchModelFiles(m_models.path(), true, false);
    SearchModelHolder models(m_models.path(), 1);
    ASSERT_EQ(models.loadVisionModel(), std::nullopt);
    const auto embedded = embedThumbnail("/p/a.jpg", m_token, models);
    ASSERT_TRUE(std::holds_alternative<item::Embedded>(embedded));
    EXPECT_EQ(std::get<item::Embedded>(embedded).vector.size(), 3072u);

    // With the thumbnail removed as well, the result shows that cancellation is reported before a
    // missing file.
    m_token.cancel();
    std::filesystem::remove(ThumbnailCacheBuilder::cacheURL("/p/a.jpg"));
    EXPECT_TRUE(std::holds_alternative<item::SkippedForCancel>(embedThumbnail("/p/a.jpg", m_token, models)));
}

TEST_F(EmbedThumbnail, PagesComeBackInPageOrderWithEveryOutcomeSorted)
{
    testing::writeSearchModelFiles(m_models.path(), true, false);
    auto models = std::make_shared<SearchModelHolder>(m_models.path(), 1);
    ASSERT_EQ(models->loadVisionModel(), std::nullopt);
    std::vector<SearchIndexWorkSnapshot> page;
    for (int i = 0; i < 12; ++i) {
        const std::string path = "/p/" + std::to_string(i) + ".jpg";
        // Items 3, 7 and 11 get no thumbnail, which leaves 9 of the 12 to embed.
        if (i % 4 != 3)
            writeThumbnail(path, testing::patternPicture(32 + i, 24, i));
        page.push_back({.imageID = 100 + i, .filePath = path,
                        .staleGeneration = i == 0 ? std::optional<int64_t>(7) : std::nullopt});
    }
    ThumbnailLaneScheduler scheduler;
    auto counter = std::make_shared<SearchIndexProgressCounter>([](int64_t) {});
    auto token = std::make_shared<AdmissionCancellationToken>();
    // waitFor runs an event loop until the task ends, so the scheduler on the stack outlives the
    // work that points to it.
    const SearchIndexPageOutcome outcome = QCoro::waitFor(processPage(page, counter, token, models, &scheduler));
    EXPECT_EQ(outcome.attempted, 12);
    ASSERT_EQ(outcome.drafts.size(), 9u);
    std::vector<int64_t> ids;
    for (const SearchIndexDraft& draft : outcome.drafts)
        ids.push_back(draft.imageID);
    EXPECT_EQ(ids, (std::vector<int64_t>{100, 101, 102, 104, 105, 106, 108, 109, 110}));
    EXPECT_EQ(outcome.drafts[0].staleGeneration, 7);
    EXPECT_EQ(outcome.missingThumbnailPaths, (std::vector<std::string>{"/p/3.jpg", "/p/7.jpg", "/p/11.jpg"}));
    // Nine results for twelve attempts: missing thumbnails add no entry, neither success nor
    // failure.
    EXPECT_EQ(outcome.predictionResults, std::vector<bool>(9, true));

    // A cancelled run takes no item at all.
    token->cancel();
    const SearchIndexPageOutcome cancelled = QCoro::waitFor(processPage(page, counter, token, models, &scheduler));
    EXPECT_EQ(cancelled.attempted, 0);
    EXPECT_TRUE(cancelled.drafts.empty());

    // Without a loaded model the page names why and counts no embedding.
    models->releaseVisionModel();
    const SearchIndexPageOutcome unloaded = QCoro::waitFor(
        processPage(page, counter, std::make_shared<AdmissionCancellationToken>(), models, &scheduler));
    EXPECT_EQ(unloaded.modelUnavailableReason, "the search model is not loaded");
    EXPECT_TRUE(unloaded.drafts.empty());
}

}  // namespace
}  // namespace ovelmere::search
