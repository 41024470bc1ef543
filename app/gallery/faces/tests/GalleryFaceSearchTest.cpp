#include "app/gallery/faces/GalleryFaceSearch.h"

#include <algorithm>
#include <chrono>
#include <map>
#include <set>
#include <memory>

#include <QApplication>
#include <QCheckBox>
#include <QFrame>
#include <QLineEdit>
#include <QLabel>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QToolButton>
#include <QTest>
#include <gtest/gtest.h>

#include "app/collections/CatalogueCurationLease.h"
#include "app/gallery/commands/GalleryActions.h"
#include "app/gallery/common/EditorSaveDestinationCoordinator.h"
#include "app/gallery/common/ImageHelpers.h"
#include "app/gallery/faces/FacePickerSheet.h"
#include "app/gallery/faces/FaceRecognitionSearchProgress.h"
#include "app/gallery/faces/FaceSearchProgressStrip.h"
#include "app/gallery/faces/GalleryFaceRecognitionMenu.h"
#include "app/gallery/faces/GalleryFaceSearchHeader.h"
#include "app/gallery/tests/GalleryTestCatalogue.h"
#include "app/infrastructure/widgets/TextScale.h"
#include "app/operationlog/strip/FaceSearchProgressStatus.h"
#include "app/operationlog/strip/StripItemStyle.h"
#include "app/search/SemanticSearchRunner.h"
#include "app/thumbnails/cache/ThumbnailCacheBuilder.h"

using namespace ovelmere;
using ovelmere::testing::waitUntil;

namespace {

constexpr uint32_t kDimension = 8;

// What the run sent to the core, call by call.
struct SearchLog {
    std::vector<size_t> seedsPerCall{};
    std::vector<size_t> priorPerCall{};
    std::function<void(size_t call)> beforeCall{};
};

QCoro::Task<coreapi::FaceEmbeddingSearchResult> recordingSearch(std::shared_ptr<SearchLog> log,
                                                                std::vector<int64_t> seeds,
                                                                std::vector<int64_t> candidates,
                                                                std::vector<coreapi::FaceSearchMatchRecord> prior,
                                                                double threshold)
{
    log->seedsPerCall.push_back(seeds.size());
    log->priorPerCall.push_back(prior.size());
    if (log->beforeCall)
        log->beforeCall(log->seedsPerCall.size());
    auto searching = FaceSearchCore::core().searchSeeds(std::move(seeds), std::move(candidates), std::move(prior),
                                                        threshold);
    co_return co_await searching;
}

class GalleryFaceSearchFixture : public ovelmere::testing::GalleryCatalogueFixture {
protected:
    void SetUp() override
    {
        GalleryCatalogueFixture::SetUp();
        m_ids = addPhotos(roll("faces", 6), false);
        // Faces 1…100 look alike (one direction) and sit on photos 0-3; faces 200… on photos 4-5
        // point elsewhere.
        std::vector<coreapi::FaceEmbeddingVectorRecord> faces;
        for (int64_t face = 1; face <= 100; ++face)
            faces.push_back(face_(face, m_ids[static_cast<size_t>(face % 4)], 0));
        faces.push_back(face_(200, m_ids[4], 1));
        faces.push_back(face_(201, m_ids[5], 2));
        auto storing = coreapi::upsertFaceEmbeddings(faces);
        QCoro::waitFor(storing);

        m_view = std::make_unique<PhotosView>(*m_preferences);
        m_view->installCommands(m_lease, m_editorSaves);
        m_view->resize(900, 600);
        m_view->show();
        QCoro::waitFor(m_view->loadPage(1));
        FaceSearchCore core = FaceSearchCore::core();
        core.searchSeeds = [log = m_log](std::vector<int64_t> seeds, std::vector<int64_t> candidates,
                                         std::vector<coreapi::FaceSearchMatchRecord> prior, double threshold) {
            return recordingSearch(log, std::move(seeds), std::move(candidates), std::move(prior), threshold);
        };
        search().setCore(core);
    }

    static coreapi::FaceEmbeddingVectorRecord face_(int64_t id, int64_t image, uint32_t axis)
    {
        coreapi::FaceEmbeddingVectorRecord record;
        record.faceObservationId = id;
        record.imageId = image;
        record.analyzedImageId = image;
        record.faceIndex = static_cast<uint32_t>(id % 3);
        record.modelName = "test-faces";
        record.modelVersion = kFaceEmbeddingModelVersion;
        record.preprocessingVersion = kFaceCropRule;
        record.inputSize = 112;
        record.colorOrder = "rgb";
        record.normalization = "l2";
        record.embeddingDimension = kDimension;
        record.embeddingL2Norm = 1.0;
        record.vector.assign(kDimension, 0.0f);
        record.vector[axis] = 1.0f;
        return record;
    }

    static FaceRecognitionSeedGroup seeds(int64_t first, int64_t last, FaceSearchSubjectSeed subject = FaceGroupSeed{},
                                          bool named = false)
    {
        FaceRecognitionSeedGroup group;
        for (int64_t face = first; face <= last; ++face)
            group.seedFaceObservationIDs.push_back(face);
        group.isNamedPerson = named;
        group.subjectSeed = std::move(subject);
        group.explicitSeedFaceObservationIDs = {first};
        return group;
    }

    bool run(std::vector<FaceRecognitionSeedGroup> groups, FaceRecognitionMatchMode mode, int64_t faces = 1)
    {
        FacePickerChoice choice;
        choice.matchMode = mode;
        for (int64_t face = 0; face < faces; ++face)
            choice.faceObservationIDs.push_back(face + 1);
        const auto token = search().progress().begin();
        auto running = search().runOverSeedGroups(std::move(groups), {}, QStringLiteral("All Photos"), choice, token);
        return QCoro::waitFor(running);
    }

    GalleryFaceSearch& search() { return m_view->actions().faces(); }

    CatalogueCurationLease::BackupRestoreState m_backup{};
    CatalogueCurationLease m_lease{[this] { return m_backup; }};
    EditorSaveDestinationCoordinator m_editorSaves;
    std::unique_ptr<PhotosView> m_view;
    std::vector<int64_t> m_ids;
    std::shared_ptr<SearchLog> m_log = std::make_shared<SearchLog>();
};

}  // namespace

TEST_F(GalleryFaceSearchFixture, SendsAtMostTwentyFiveSeedsACallAndCarriesTheMatchesForward)
{
    auto* strip = m_view->findChild<FaceSearchProgressStrip*>();
    ASSERT_TRUE(strip);
    bool doneShownWithoutStop = false;
    QObject::connect(&search().progress(), &FaceRecognitionSearchProgress::changed, strip, [&] {
        if (strip->isVisibleTo(m_view.get()) && strip->label()->text() == QStringLiteral("Face search: done") &&
            strip->bar()->value() == strip->bar()->maximum() && !strip->stopButton()->isVisibleTo(strip))
            doneShownWithoutStop = true;
    });
    ASSERT_TRUE(run({seeds(1, 60)}, FaceRecognitionMatchMode::any));
    EXPECT_EQ(m_log->seedsPerCall, (std::vector<size_t>{25, 25, 10}));
    EXPECT_EQ(m_log->priorPerCall[0], 0u);
    EXPECT_GT(m_log->priorPerCall[1], 0u) << "the second call carries the first call's matches";
    const std::set<int64_t> shown(m_view->tabState().faceSearchResultIDs.begin(),
                                  m_view->tabState().faceSearchResultIDs.end());
    EXPECT_EQ(shown, (std::set<int64_t>{m_ids[0], m_ids[1], m_ids[2], m_ids[3]}));
    EXPECT_EQ(m_view->tabState().faceSearchTitle, "All Photos \u00B7 Selected Face \u00B7 4 photos");
    EXPECT_EQ(m_view->totalCount(), 4u) << "the gallery pages through the result";
    EXPECT_FALSE(search().progress().isSearching());
    // The finished state shows briefly without Stop, then the strip goes.
    EXPECT_TRUE(doneShownWithoutStop);
    EXPECT_TRUE(waitUntil([&] { return !strip->isVisibleTo(m_view.get()); }));
    EXPECT_FALSE(search().progress().isShowingCompletion());
}

TEST(FaceRecognitionSearchProgress, CountsFractionsLinesAndOlderRunsFollowTheCurrentSearch)
{
    using Phase = FaceRecognitionSearchProgress::Phase;
    FaceRecognitionSearchProgress progress;
    const auto line = [&progress] {
        return progress.statusText(QString::number(progress.compared()), QString::number(progress.total()));
    };
    const FaceRecognitionSearchProgress::Run first = progress.begin();
    const auto started = progress.startedAt();
    EXPECT_EQ(line(), QStringLiteral("Face search: getting ready\u2026"));
    EXPECT_EQ(progress.progressFraction(started - std::chrono::seconds(1)), 0.0) << "a clock before the start";
    EXPECT_DOUBLE_EQ(progress.progressFraction(started + std::chrono::seconds(1)), 0.045);
    EXPECT_DOUBLE_EQ(progress.progressFraction(started + std::chrono::seconds(10)), 0.09);

    progress.beginComparing(first, -3);
    EXPECT_EQ(progress.total(), 0);
    EXPECT_DOUBLE_EQ(progress.progressFraction(started), 0.1);
    EXPECT_EQ(line(), QStringLiteral("Face search: compared 0 of 0 reference faces\u2026"));
    progress.beginComparing(first, 1);
    EXPECT_EQ(line(), QStringLiteral("Face search: compared 0 of 1 reference face\u2026"));
    progress.beginComparing(first, 30);
    progress.advance(first, 10);
    progress.advance(first, -5);
    EXPECT_EQ(progress.compared(), 10);
    progress.advance(first, 40);
    EXPECT_EQ(progress.compared(), 30) << "never above the total";
    EXPECT_DOUBLE_EQ(progress.progressFraction(started), 0.9);
    EXPECT_TRUE(progress.canStop());

    progress.requestStop();
    EXPECT_FALSE(progress.canStop());
    for (Phase phase : {Phase::comparing, Phase::finishing}) {
        if (phase == Phase::finishing)
            progress.beginFinishing(first);
        EXPECT_EQ(progress.phase(), phase);
        EXPECT_EQ(line(), QStringLiteral("Face search: stopping\u2026"));
    }

    // A newer search takes over: the older run's reports change nothing.
    const FaceRecognitionSearchProgress::Run second = progress.begin();
    progress.beginComparing(first, 99);
    progress.advance(first, 5);
    progress.complete(first);
    EXPECT_TRUE(progress.isSearching());
    EXPECT_EQ(progress.phase(), Phase::preparing);
    EXPECT_EQ(progress.total(), 0);
    progress.beginComparing(second, 2);
    EXPECT_EQ(line(), QStringLiteral("Face search: compared 0 of 2 reference faces\u2026"));
    progress.beginFinishing(second);
    EXPECT_FALSE(progress.canStop());
    EXPECT_EQ(line(), QStringLiteral("Face search: showing the results\u2026"));
    progress.complete(second);
    EXPECT_FALSE(progress.isSearching());
    EXPECT_TRUE(progress.isShowingCompletion());
    EXPECT_EQ(progress.compared(), 2);
    EXPECT_EQ(line(), QStringLiteral("Face search: done"));

    // A search begun while the finished state shows is not cleared by the pending hold.
    const FaceRecognitionSearchProgress::Run third = progress.begin();
    QTest::qWait(1000);
    EXPECT_TRUE(progress.isCurrent(third));
    EXPECT_FALSE(progress.isShowingCompletion());
}

TEST_F(GalleryFaceSearchFixture, StopDuringTheSecondOfFourBatchesAppliesNothing)
{
    auto* strip = m_view->findChild<FaceSearchProgressStrip*>();
    ASSERT_TRUE(strip);
    std::vector<QString> seen;
    m_log->beforeCall = [&](size_t call) {
        seen.push_back(strip->label()->text());
        if (call == 2)
            strip->stopButton()->click();
    };
    EXPECT_FALSE(run({seeds(1, 100)}, FaceRecognitionMatchMode::any));
    EXPECT_EQ(seen, (std::vector<QString>{"Face search: compared 0 of 100 reference faces\u2026",
                                          "Face search: compared 25 of 100 reference faces\u2026"}));
    EXPECT_FALSE(strip->isVisibleTo(m_view.get()));
    EXPECT_EQ(m_log->seedsPerCall, (std::vector<size_t>{25, 25})) << "the third batch is not sent";
    EXPECT_FALSE(m_view->tabState().faceSearchTitle);
    EXPECT_TRUE(m_view->tabState().faceSearchResultIDs.empty());
    EXPECT_FALSE(search().progress().isSearching());
    EXPECT_EQ(m_view->totalCount(), 6u);
}

TEST_F(GalleryFaceSearchFixture, TheRunningStripShowsItsBarThenItsLineAndAStopThatSaysWhatItDoes)
{
    auto* strip = m_view->findChild<FaceSearchProgressStrip*>();
    ASSERT_TRUE(strip);
    bool checked = false;
    m_log->beforeCall = [&](size_t call) {
        if (call != 2)
            return;
        checked = true;
        QCoreApplication::processEvents();
        EXPECT_TRUE(strip->isVisibleTo(m_view.get()));
        const QPoint bar = strip->bar()->mapTo(strip, QPoint(0, 0));
        const QPoint line = strip->label()->mapTo(strip, QPoint(0, 0));
        const QPoint stop = strip->stopButton()->mapTo(strip, QPoint(0, 0));
        EXPECT_LT(bar.x(), line.x()) << "the bar comes first";
        EXPECT_LT(line.x(), stop.x());
        EXPECT_EQ(strip->bar()->width(), scaled(180, currentTextScale(*m_preferences)));
        EXPECT_NEAR(strip->bar()->value() / double(strip->bar()->maximum()), 0.1 + 0.8 * 25 / 100.0, 0.01);
        EXPECT_EQ(strip->stopButton()->toolTip(),
                  "Stop this face search. Nothing is saved, and the photos on screen stay as they are.");
        EXPECT_EQ(strip->stopButton()->accessibleName(), "Stop face search");
        EXPECT_TRUE(strip->status()->findChild<QFrame*>()) << "its own separator line";
    };
    ASSERT_TRUE(run({seeds(1, 100)}, FaceRecognitionMatchMode::any));
    EXPECT_TRUE(checked);
}

TEST_F(GalleryFaceSearchFixture, ANewerRunMakesTheOlderOneGiveUpWithoutTouchingTheProgress)
{
    m_log->beforeCall = [this](size_t call) {
        if (call == 1)
            search().progress().begin();  // another search started meanwhile
    };
    EXPECT_FALSE(run({seeds(1, 30)}, FaceRecognitionMatchMode::any));
    EXPECT_EQ(m_log->seedsPerCall.size(), 1u);
    EXPECT_TRUE(search().progress().isSearching()) << "the newer run's progress stays";
    EXPECT_FALSE(m_view->tabState().faceSearchTitle);
}

TEST_F(GalleryFaceSearchFixture, TitleNamesScopeSubjectsAndCountAndTheHeaderClearsIt)
{
    QWidget bar;
    auto& header = *new GalleryFaceSearchHeader(*m_view, search(), 1.4, &bar);
    bar.show();
    EXPECT_FALSE(header.isVisible()) << "no face search, no slot";
    EXPECT_TRUE(header.caption()->font().bold());
    EXPECT_DOUBLE_EQ(header.caption()->font().pointSizeF(), scaledFontPointSize(TextStyle::body, 1.4));
    EXPECT_DOUBLE_EQ(header.titleLabel()->font().pointSizeF(), scaledFontPointSize(TextStyle::body, 1.4));
    QMenu none;
    GalleryFaceSearchHeader::addCompactItems(&none, *m_view, search());
    EXPECT_TRUE(none.actions().isEmpty());

    // Three people searched together; the third never shares a photo with the first two.
    const std::vector<FaceRecognitionSeedGroup> groups = {
        seeds(1, 8, FaceGroupSeed{"Anna", std::nullopt, true}, true),
        seeds(9, 16, FaceGroupSeed{"Ben", std::nullopt, true}, true),
        seeds(200, 200, FaceGroupSeed{"Cleo", std::nullopt, true}, true)};
    ASSERT_TRUE(run(groups, FaceRecognitionMatchMode::all, 3));
    EXPECT_EQ(m_view->tabState().faceSearchTitle, "All Photos \u00B7 3 People \u00B7 All Together \u00B7 0 photos");
    EXPECT_TRUE(m_view->tabState().faceSearchResultIDs.empty());

    ASSERT_TRUE(run({groups[0], groups[1]}, FaceRecognitionMatchMode::all, 2));
    EXPECT_EQ(m_view->tabState().faceSearchTitle, "All Photos \u00B7 2 People \u00B7 All Together \u00B7 4 photos");
    EXPECT_TRUE(header.isVisible());
    EXPECT_EQ(header.titleLabel()->accessibleName(),
              QStringLiteral("All Photos \u00B7 2 People \u00B7 All Together \u00B7 4 photos"));
    EXPECT_FALSE(header.titleButton()->isVisible()) << "not started from the picker: plain text";
    // One line, cut at the end to the room the row has, and whole again once it has room.
    header.resize(200, header.sizeHint().height());
    EXPECT_TRUE(header.titleLabel()->text().endsWith(QChar(0x2026))) << header.titleLabel()->text().toStdString();
    header.resize(2000, header.sizeHint().height());
    EXPECT_EQ(header.titleLabel()->text(), QStringLiteral("All Photos \u00B7 2 People \u00B7 All Together \u00B7 4 photos"));

    // Ending the search ends the choice made among its matches.
    m_view->handlePlainClick(0);
    ASSERT_FALSE(m_view->selection().empty());
    header.clearButton()->click();
    EXPECT_FALSE(m_view->tabState().faceSearchTitle);
    EXPECT_FALSE(header.isVisible());
    EXPECT_TRUE(m_view->selection().empty());
    ASSERT_TRUE(waitUntil([&] { return !m_view->isLoading() && m_view->totalCount() == 6u; }));
}

TEST_F(GalleryFaceSearchFixture, TheFindQueryNarrowsTheResultInFaceSearchOrder)
{
    ASSERT_TRUE(run({seeds(1, 4)}, FaceRecognitionMatchMode::any));
    m_view->tabState().findPredicates = {coreapi::QueryPredicate{.kind = "filename_contains",
                                                                 .value = std::string("IMG_0001")}};
    auto refining = search().deriveFaceSearchRefinement();
    QCoro::waitFor(refining);
    ASSERT_TRUE(m_view->tabState().faceSearchRefinedIDs);
    EXPECT_EQ(*m_view->tabState().faceSearchRefinedIDs, std::vector<int64_t>{m_ids[1]});
    EXPECT_EQ(m_view->tabState().faceSearchTitle, "All Photos \u00B7 Selected Face \u00B7 1 photo");
    const std::vector<int64_t> result = m_view->tabState().faceSearchResultIDs;
    ASSERT_EQ(result.size(), 4u);
    EXPECT_TRUE(search().canCarryFaceSearchRefinement(result, m_view->tabState().findPredicates, {}));
    // Only a result that lost ids, in the same order, under the same query keeps the refinement.
    std::vector<int64_t> fewer = result;
    std::erase(fewer, result[0] == m_ids[1] ? result[1] : result[0]);
    std::vector<int64_t> more = result;
    more.push_back(m_ids[5]);
    std::vector<int64_t> reordered = result;
    std::swap(reordered[0], reordered[1]);
    struct Case {
        const char* what;
        std::vector<int64_t> ids;
        bool otherQuery;
        bool carried;
    };
    const Case cases[] = {
        {"ids removed", fewer, false, true},
        {"an id added", more, false, false},
        {"ids reordered", reordered, false, false},
        {"the find query changed", result, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<coreapi::QueryPredicate> query = m_view->tabState().findPredicates;
        if (c.otherQuery)
            query.front().value = "IMG_0002";
        EXPECT_EQ(search().canCarryFaceSearchRefinement(c.ids, query, {}), c.carried);
    }

    m_view->tabState().findPredicates.clear();
    auto clearing = search().deriveFaceSearchRefinement();
    QCoro::waitFor(clearing);
    EXPECT_FALSE(m_view->tabState().faceSearchRefinedIDs);
    EXPECT_EQ(m_view->tabState().faceSearchTitle, "All Photos \u00B7 Selected Face \u00B7 4 photos");
    EXPECT_FALSE(search().canCarryFaceSearchRefinement(result, {}, {})) << "no refined list, nothing to carry";
}

TEST_F(GalleryFaceSearchFixture, AStoppedDescriptionSearchShowsNothingOfTheFaceSearchAndSaysWhy)
{
    ASSERT_TRUE(run({seeds(1, 4)}, FaceRecognitionMatchMode::any));
    SemanticSearchRunner runner;
    search().setSemanticSearchRunner(&runner);
    PhotosViewHooks hooks = m_view->hooks();
    hooks.prepareSemanticQuery = [](std::vector<coreapi::QueryPredicate>,
                                    std::vector<coreapi::Connector>) -> QCoro::Task<GallerySemanticPreparation> {
        co_return GallerySemanticPreparation{.outcome = GallerySemanticPreparation::Outcome::stopped};
    };
    m_view->setHooks(hooks);
    auto refine = [&](const char* words) {
        m_view->tabState().findPredicates = {
            coreapi::QueryPredicate{.kind = "looks_like", .value = std::string(words), .num = 0.5}};
        auto refining = search().deriveFaceSearchRefinement();
        QCoro::waitFor(refining);
    };

    refine("red car");
    ASSERT_TRUE(m_view->tabState().faceSearchRefinedIDs);
    EXPECT_TRUE(m_view->tabState().faceSearchRefinedIDs->empty()) << "not the unrefined result";
    EXPECT_EQ(m_view->tabState().faceSearchTitle, "All Photos \u00B7 Selected Face \u00B7 0 photos");
    ASSERT_TRUE(runner.outcome(SemanticSearchTab::gallery));
    EXPECT_EQ(*runner.outcome(SemanticSearchTab::gallery),
              (SemanticSearchOutcome{false, "The search was stopped, so no photos are shown for it."}));

    // A problem already shown stays in place.
    const SemanticSearchOutcome problem{true, SemanticSearchRunner::kPrepareFailed};
    runner.setOutcome(problem, SemanticSearchTab::gallery);
    refine("blue boat");
    EXPECT_EQ(runner.outcome(SemanticSearchTab::gallery), problem);
}

TEST_F(GalleryFaceSearchFixture, SeedGroupsKeepEachChosenFaceOnceWithItsTypedName)
{
    EXPECT_TRUE(QCoro::waitFor(search().makeFaceRecognitionSeedGroups({}, {})).empty());
    auto grouping = search().makeFaceRecognitionSeedGroups({5, 5, 6, 7}, {{6, "  Anna  "}, {7, " \n "}});
    const std::vector<FaceRecognitionSeedGroup> groups = QCoro::waitFor(grouping);
    ASSERT_EQ(groups.size(), 3u) << "the face chosen twice makes one group";
    EXPECT_EQ(groups[0].seedFaceObservationIDs, std::vector<int64_t>{5});
    EXPECT_FALSE(groups[0].isNamedPerson);
    EXPECT_TRUE(groups[1].isNamedPerson);
    EXPECT_EQ(std::get<FaceGroupSeed>(groups[1].subjectSeed).persistenceName, "Anna");
    EXPECT_FALSE(std::get<FaceGroupSeed>(groups[1].subjectSeed).matchedExistingPerson);
    EXPECT_FALSE(groups[2].isNamedPerson) << "a name of blanks is no name";
}

TEST_F(GalleryFaceSearchFixture, ResultsShowTheLatestCaptureFirst)
{
    ASSERT_TRUE(run({seeds(1, 4)}, FaceRecognitionMatchMode::any));
    EXPECT_EQ(m_view->tabState().faceSearchResultIDs, (std::vector<int64_t>{m_ids[3], m_ids[2], m_ids[1], m_ids[0]}));
    EXPECT_TRUE(m_view->selection().empty());
}

TEST_F(GalleryFaceSearchFixture, TheSubmenuAsksForAPhotosStateOnceAndOffersWhatItAllows)
{
    auto titles = [](QAction* parent) {
        QStringList list;
        for (QAction* action : parent->menu()->actions())
            list << (action->isSeparator() ? QStringLiteral("-") : action->text());
        delete parent->menu();
        return list;
    };
    // A photo the page did not ask about (it left the catalogue since).
    coreapi::ImageRecord photo = m_view->currentPageImages().front();
    photo.id = 424242;
    photo.filePath += ".gone";
    EXPECT_EQ(titles(m_view->actions().faceMenu().faceRecognitionSubmenuItem({photo}, 1, nullptr)), QStringList{"Checking status…"});
    EXPECT_EQ(titles(m_view->actions().faceMenu().faceRecognitionSubmenuItem({photo}, 1, nullptr)), QStringList{"Checking status…"});
    EXPECT_TRUE(m_view->actions().faceMenu().menuStatesRequested().contains(photo.id));
    // The core knows no state for it: it is asked for again next time.
    ASSERT_TRUE(waitUntil([&] { return !m_view->actions().faceMenu().menuStatesRequested().contains(photo.id); }));
    EXPECT_FALSE(m_view->actions().faceMenu().menuStates().contains(photo.id));

    struct Case {
        std::optional<std::string> status;
        uint32_t faces;
        uint32_t indexed;
        bool unreadable;
        QStringList rows;
    };
    const Case cases[] = {
        {std::nullopt, 2, 2, false, {"Manually Select Face to Search…", "Automatic faces not analyzed yet"}},
        {"done", 0, 0, false, {"Manually Select Face to Search…"}},
        {"done", 2, 2, true, {"Face index can't be read", "-", "Manually Select Face to Search…"}},
        {"done", 3, 0, false, {"Build Face Recognition Index", "-", "Manually Select Face to Search…"}},
        {"done", 3, 2, false, {"Update Face Recognition Index", "-", "Manually Select Face to Search…"}},
        {"done", 1, 1, false, {"Search This Face in Current View…", "Search This Face in All Photos…"}},
        {"done", 4, 4, false, {"Choose Face to Search in Current View…", "Choose Face to Search in All Photos…"}},
    };
    for (const Case& c : cases) {
        m_view->actions().faceMenu().applyFaceRecognitionMenuStates({{photo.id, c.status, c.faces, c.indexed, c.unreadable}}, {photo.id});
        EXPECT_EQ(titles(m_view->actions().faceMenu().faceRecognitionSubmenuItem({photo}, 1, nullptr)), c.rows);
    }
    QAction* two = m_view->actions().faceMenu().faceRecognitionSubmenuItem({}, 2, nullptr);
    EXPECT_EQ(two->text(), QStringLiteral("Face Recognition (2)"));
    EXPECT_EQ(titles(two), QStringList{"Select one photo"});
}

TEST_F(GalleryFaceSearchFixture, ThePickerStartsTheSearchAndTheHeaderReopensItWithItsChoices)
{
    QWidget bar;
    auto& header = *new GalleryFaceSearchHeader(*m_view, search(), 1.0, &bar);
    bar.show();
    FaceRecognitionPickerRequest request;
    request.record = m_view->currentPageImages().front();
    for (int64_t face : {3, 200}) {
        QImage crop(160, 160, QImage::Format_ARGB32);
        crop.fill(Qt::gray);
        request.candidates.push_back({face, static_cast<uint32_t>(face % 3), crop, std::nullopt, std::nullopt});
    }
    request.initialScope = FaceRecognitionSearchScope::allPhotos;

    auto* sheet = new FacePickerSheet(search(), request);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    sheet->show();
    sheet->search();  // nothing chosen: no search, no active request
    QCoreApplication::processEvents();
    EXPECT_TRUE(sheet->isVisible()) << "Search stays disabled while no face is picked";
    sheet->cancel();
    EXPECT_FALSE(search().activePickerRequest());
    EXPECT_FALSE(search().progress().isSearching());

    FacePickerSheet chooser(search(), request);
    chooser.toggleFace(3);
    const FacePickerChoice choice = chooser.choice();
    EXPECT_EQ(choice.faceObservationIDs, std::vector<int64_t>{3});
    search().startFaceSearchFromPicker(choice, request);
    ASSERT_TRUE(waitUntil([&] { return search().activePickerRequest().has_value(); }));
    EXPECT_EQ(search().activePickerRequest()->initialSelectedFaceIDs, std::set<int64_t>{3});
    EXPECT_EQ(m_view->tabState().faceSearchTitle, "All Photos \u00B7 Selected Face \u00B7 4 photos");
    EXPECT_TRUE(header.titleButton()->isVisible()) << "a picker search can be edited";
    EXPECT_EQ(header.titleButton()->toolTip(), QStringLiteral("Edit this face search"));

    QMenu compact;
    GalleryFaceSearchHeader::addCompactItems(&compact, *m_view, search());
    ASSERT_EQ(compact.actions().size(), 3);
    EXPECT_EQ(compact.actions()[0]->text(), QStringLiteral("Edit Face Search…"));
    EXPECT_EQ(compact.actions()[1]->text(), QStringLiteral("Clear Face Search"));
    EXPECT_TRUE(compact.actions()[2]->isSeparator());
    search().progress().begin();  // another search runs: editing waits
    QMenu busy;
    GalleryFaceSearchHeader::addCompactItems(&busy, *m_view, search());
    EXPECT_FALSE(busy.actions()[0]->isEnabled());
    EXPECT_EQ(busy.actions()[0]->toolTip(), QStringLiteral("A face search is already running. Stop it first, with "
                                                           "the Stop button beside its progress bar."));
    EXPECT_FALSE(header.titleButton()->isEnabled());
    search().progress().reset();

    header.titleButton()->click();
    ASSERT_TRUE(search().pickerRequest());
    EXPECT_EQ(search().pickerRequest()->initialSelectedFaceIDs, std::set<int64_t>{3});
    FacePickerSheet* reopened = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (auto* picker = qobject_cast<FacePickerSheet*>(widget); picker && picker->isVisible() && picker != &chooser)
                reopened = picker;
        return reopened != nullptr;
    }));
    EXPECT_EQ(reopened->choice().faceObservationIDs, std::vector<int64_t>{3});
    reopened->cancel();
    EXPECT_FALSE(search().pickerRequest());
    EXPECT_TRUE(search().activePickerRequest()) << "cancelling keeps the search shown";
}

FaceRecognitionPickerRequest pickerRequest(const coreapi::ImageRecord& record, std::vector<int64_t> faces)
{
    FaceRecognitionPickerRequest request;
    request.record = record;
    for (int64_t face : faces) {
        QImage crop(160, 160, QImage::Format_ARGB32);
        crop.fill(Qt::gray);
        request.candidates.push_back({face, static_cast<uint32_t>(face - 1), crop, std::nullopt, std::nullopt});
    }
    return request;
}

QCoro::Task<std::vector<QString>> knownNames()
{
    co_return std::vector<QString>{QStringLiteral("Anders"), QStringLiteral("anna"), QStringLiteral("Bob")};
}

TEST_F(GalleryFaceSearchFixture, OneFaceGetsTheSingleFaceCardAndItsNameGoesWithTheSearch)
{
    FaceRecognitionPickerRequest request = pickerRequest(m_view->currentPageImages().front(), {7});
    request.candidates[0].personName = "Bob ";
    request.initialMatchMode = FaceRecognitionMatchMode::all;
    request.initialSearchBreadth = FaceRecognitionSearchBreadth::narrow;
    FacePickerSheet sheet(search(), request, {.loadNames = knownNames});
    ASSERT_TRUE(waitUntil([&] { return !sheet.nameSuggestionsFor({}).empty(); }));
    EXPECT_TRUE(sheet.isSingleFaceLayout());
    EXPECT_EQ(sheet.selectedFaceIDs(), std::set<int64_t>{7}) << "the face is selected as the sheet appears";
    EXPECT_TRUE(sheet.canSearch());
    EXPECT_FALSE(sheet.showsMatchMode());
    EXPECT_EQ(sheet.displayName(7), QStringLiteral("Bob"));
    FacePickerChoice choice = sheet.choice();
    EXPECT_EQ(choice.faceObservationIDs, std::vector<int64_t>{7});
    EXPECT_EQ(choice.matchMode, FaceRecognitionMatchMode::any);
    EXPECT_EQ(choice.breadth, FaceRecognitionSearchBreadth::narrow);
    EXPECT_EQ(choice.typedName, "Bob");
    EXPECT_TRUE(choice.typedNameFaceIDs.empty());

    sheet.show();
    sheet.beginSingleFaceRename();
    ASSERT_TRUE(sheet.renameField());
    EXPECT_EQ(sheet.renameField()->text(), QStringLiteral("Bob"));
    EXPECT_EQ(sheet.renameField()->placeholderText(), QStringLiteral("Face 7"));
    sheet.renameField()->clear();
    sheet.commitSingleFaceRename();
    choice = sheet.choice();
    EXPECT_EQ(sheet.displayName(7), QStringLiteral("Face 7"));
    EXPECT_FALSE(choice.typedName) << "a generic name is never a search name";
    EXPECT_TRUE(choice.personNameByFaceID.empty());
    EXPECT_EQ(choice.typedNameFaceIDs, std::set<int64_t>{7});

    // Suggestions while typing: prefix matches, the exact name left out, case kept apart.
    EXPECT_EQ(sheet.nameSuggestionsFor(QStringLiteral("  an ")),
              (std::vector<QString>{QStringLiteral("Anders"), QStringLiteral("anna")}));
    EXPECT_TRUE(sheet.nameSuggestionsFor(QStringLiteral("anna")).empty());
    EXPECT_EQ(sheet.nameSuggestionsFor(QStringLiteral("Anna")), std::vector<QString>{QStringLiteral("anna")});
    sheet.beginSingleFaceRename();
    sheet.pickSingleFaceSuggestion(QStringLiteral("Anders"));
    EXPECT_EQ(sheet.choice().typedName, "Anders");

    // During a backup or restore the sheet can be used but not searched from.
    bool busy = true;
    FacePickerSheet waiting(search(), request, {.backupOrRestoreBusy = [&] { return busy; }, .loadNames = knownNames});
    EXPECT_FALSE(waiting.canSearch());
    QPushButton* searchButton = nullptr;
    for (QPushButton* button : waiting.findChildren<QPushButton*>())
        if (button->text() == QStringLiteral("Search"))
            searchButton = button;
    ASSERT_TRUE(searchButton);
    EXPECT_FALSE(searchButton->isEnabled());
    busy = false;
    EXPECT_TRUE(waiting.canSearch());
    EXPECT_TRUE(waitUntil([&] { return searchButton->isEnabled(); }))
        << "Search comes back by itself when the backup ends while the sheet is open";
    busy = true;
    EXPECT_TRUE(waitUntil([&] { return !searchButton->isEnabled(); }));
}

TEST_F(GalleryFaceSearchFixture, PickingTwoFacesOffersPhotosContainAndHandsOnTheFacesInCandidateOrder)
{
    FaceRecognitionPickerRequest request = pickerRequest(m_view->currentPageImages().front(), {1, 2, 3});
    request.initialScope = FaceRecognitionSearchScope::currentView;
    FacePickerSheet sheet(search(), request, {.loadNames = knownNames});
    sheet.show();
    EXPECT_FALSE(sheet.isSingleFaceLayout());
    EXPECT_FALSE(sheet.canSearch()) << "nothing picked";
    auto labels = [&] {
        QStringList texts;
        for (QPushButton* button : sheet.findChildren<QPushButton*>())
            if (button->isVisibleTo(&sheet))
                texts.push_back(button->text());
        return texts;
    };
    sheet.toggleFace(3);
    sheet.toggleFace(1);
    EXPECT_TRUE(sheet.showsMatchMode());
    EXPECT_TRUE(labels().contains(QStringLiteral("All Together")));
    EXPECT_TRUE(labels().contains(QStringLiteral("Any Selected")));
    const auto columns = sheet.findChildren<QLabel*>();
    EXPECT_TRUE(std::any_of(columns.begin(), columns.end(), [&](QLabel* label) {
        return label->text() == QStringLiteral("Photos Contain") && label->isVisibleTo(&sheet);
    }));
    sheet.setMatchMode(FaceRecognitionMatchMode::all);
    sheet.setBreadth(FaceRecognitionSearchBreadth::wide);

    sheet.beginGridRename(2);
    ASSERT_TRUE(sheet.renameField());
    sheet.renameField()->setText(QStringLiteral("   "));
    sheet.commitGridRename();
    EXPECT_TRUE(sheet.renameField()) << "a blank name is not saved";
    sheet.renameField()->setText(QStringLiteral(" Carol "));
    sheet.commitGridRename();
    EXPECT_EQ(sheet.displayName(2), QStringLiteral("Carol"));
    EXPECT_TRUE(sheet.selectedFaceIDs().contains(2)) << "naming a face picks it";

    const FacePickerChoice choice = sheet.choice();
    EXPECT_EQ(choice.faceObservationIDs, (std::vector<int64_t>{1, 2, 3}));
    EXPECT_EQ(choice.scope, FaceRecognitionSearchScope::currentView);
    EXPECT_EQ(choice.matchMode, FaceRecognitionMatchMode::all);
    EXPECT_EQ(choice.breadth, FaceRecognitionSearchBreadth::wide);
    EXPECT_FALSE(choice.typedName) << "several faces search without one name";
    EXPECT_EQ(choice.personNameByFaceID, (std::map<int64_t, std::string>{{2, "Carol"}}));
    EXPECT_EQ(choice.typedNameFaceIDs, std::set<int64_t>{2});

    // Down to one face: the column hides and the match mode falls back to any.
    sheet.toggleFace(1);
    sheet.toggleFace(3);
    EXPECT_FALSE(sheet.showsMatchMode());
    EXPECT_EQ(sheet.matchMode(), FaceRecognitionMatchMode::any);
    EXPECT_EQ(sheet.choice().typedName, "Carol");
    EXPECT_TRUE(sheet.choice().typedNameFaceIDs.contains(2));

    // The known names are listed under the field as it opens and follow what is typed; a row names the face.
    FacePickerSheet listing(search(), request, {.loadNames = knownNames});
    listing.show();
    ASSERT_TRUE(waitUntil([&] { return !listing.nameSuggestionsFor({}).empty(); }));
    listing.beginGridRename(3);
    ASSERT_TRUE(listing.renameField());
    const auto rowTexts = [&] {
        QStringList texts;
        for (QPushButton* row : listing.listedSuggestions())
            texts.push_back(row->text());
        return texts;
    };
    EXPECT_EQ(rowTexts(), (QStringList{"Anders", "anna", "Bob"})) << "an empty field lists every known name";
    QTest::keyClicks(listing.renameField(), QStringLiteral("an"));
    EXPECT_EQ(rowTexts(), (QStringList{"Anders", "anna"}));
    QTest::keyClicks(listing.renameField(), QStringLiteral("na"));
    EXPECT_TRUE(listing.listedSuggestions().empty()) << "the exact name is not offered again";
    listing.renameField()->setText(QStringLiteral("b"));
    ASSERT_EQ(listing.listedSuggestions().size(), 1u);
    QTest::mouseClick(listing.listedSuggestions().front(), Qt::LeftButton);
    EXPECT_FALSE(listing.renameField()) << "a picked name is saved at once";
    EXPECT_EQ(listing.displayName(3), QStringLiteral("Bob"));
    EXPECT_TRUE(listing.selectedFaceIDs().contains(3));

    // A sheet opening with nothing picked and All Together: naming a face picks one face only,
    // so the match mode falls back to any before a second face is picked.
    FaceRecognitionPickerRequest together = pickerRequest(m_view->currentPageImages().front(), {1, 2, 3});
    together.initialMatchMode = FaceRecognitionMatchMode::all;
    FacePickerSheet named(search(), together, {.loadNames = knownNames});
    named.show();
    named.beginGridRename(1);
    ASSERT_TRUE(named.renameField());
    named.renameField()->setText(QStringLiteral("Dora"));
    named.commitGridRename();
    EXPECT_EQ(named.matchMode(), FaceRecognitionMatchMode::any);
    named.toggleFace(2);
    EXPECT_TRUE(named.showsMatchMode());
    EXPECT_EQ(named.choice().matchMode, FaceRecognitionMatchMode::any);
}

TEST_F(GalleryFaceSearchFixture, ALongFileNameIsShortenedInTheMiddleInBothLayouts)
{
    const std::string longName = "IMG_" + std::string(400, '7') + "_final.jpg";
    for (const std::vector<int64_t>& faces : {std::vector<int64_t>{1}, std::vector<int64_t>{1, 2}}) {
        FaceRecognitionPickerRequest request = pickerRequest(m_view->currentPageImages().front(), faces);
        request.record.fileName = longName;
        FacePickerSheet sheet(search(), request, {.loadNames = knownNames});
        sheet.show();
        QLabel* title = nullptr;
        for (QLabel* label : sheet.findChildren<QLabel*>())
            if (label->accessibleName() == QString::fromStdString(longName))
                title = label;
        ASSERT_TRUE(title) << faces.size() << " faces";
        EXPECT_TRUE(title->text().startsWith(QStringLiteral("IMG_7")));
        EXPECT_TRUE(title->text().endsWith(QStringLiteral("_final.jpg")));
        EXPECT_TRUE(title->text().contains(QChar(0x2026))) << "shortened, not cut";
        EXPECT_LE(sheet.width(), faces.size() == 1 ? 860 : 980) << "the name does not widen the sheet";
    }
}

TEST_F(GalleryFaceSearchFixture, PickerCandidatesAreCropsOfTheAnalysedPhotosThumbnailInFaceOrder)
{
    const std::vector<coreapi::ImageRecord> page = m_view->currentPageImages();
    const coreapi::ImageRecord clicked = page[0];
    const coreapi::ImageRecord analysed = page[1];
    // Only the analysed photo has a cached thumbnail: blue on its left half, red on its right.
    platform::RasterImage thumbnail = ovelmere::testing::solidImage(400, 300, 0, 0, 255);
    for (int y = 0; y < 300; ++y)
        for (int x = 200; x < 400; ++x) {
            uint8_t* pixel = thumbnail.pixel<uint8_t>(x, y);
            pixel[0] = 255;
            pixel[2] = 0;
        }
    ASSERT_TRUE(writeThumbnailPNG(thumbnail, ThumbnailCacheBuilder::cacheURL(analysed.filePath), std::nullopt));

    auto face = [&](int64_t id, uint32_t index, int64_t analysedID, double x) {
        coreapi::FaceObservationRecord record;
        record.id = id;
        record.imageId = clicked.id;
        record.analyzedImageId = analysedID;
        record.faceIndex = index;
        record.boundingBoxX = x;
        record.boundingBoxY = 0.4;
        record.boundingBoxWidth = 0.1;
        record.boundingBoxHeight = 0.1;
        return record;
    };
    auto cropping = search().faceRecognitionFaceCandidates(
        clicked, {face(12, 2, analysed.id, 0.7), face(10, 0, analysed.id, 0.1), face(11, 1, clicked.id, 0.5)});
    const std::vector<FaceRecognitionFaceCandidate> candidates = QCoro::waitFor(cropping);
    ASSERT_EQ(candidates.size(), 2u) << "the face analysed on the clicked photo has no cached thumbnail";
    EXPECT_EQ(candidates[0].faceObservationID, 10);
    EXPECT_EQ(candidates[1].faceObservationID, 12);
    for (const FaceRecognitionFaceCandidate& candidate : candidates) {
        EXPECT_EQ(candidate.image.size(), QSize(160, 160));
        EXPECT_FALSE(candidate.personID);
        EXPECT_FALSE(candidate.personName);
    }
    EXPECT_GT(qBlue(candidates[0].image.pixel(80, 80)), 200) << "cut from the left of the analysed photo";
    EXPECT_GT(qRed(candidates[1].image.pixel(80, 80)), 200) << "cut from the right";
}

TEST_F(GalleryFaceSearchFixture, NamesAreNotSavedWhileABackupRunsAndTheTitleSaysSo)
{
    m_backup = {.isBackingUp = true, .busyEpoch = m_backup.busyEpoch + 1};
    ovelmere::testing::AlertAnswerer answers({});
    auto saving = search().naming().saveFaceSearchNames(
        {{seeds(1, 4, FaceGroupSeed{std::nullopt, "Dana", false}, true), {{0, 1, 1, 0, 0.9}}}}, std::nullopt, 0.58);
    const FaceSearchNamesSaved saved = QCoro::waitFor(saving);
    EXPECT_TRUE(saved.refused);
    EXPECT_TRUE(saved.saved.empty());

    // A run whose names were refused titles a subject it did not match by its face, not the typed name.
    ASSERT_TRUE(run({seeds(1, 4, FaceGroupSeed{std::nullopt, "Dana", false}, true)}, FaceRecognitionMatchMode::any));
    EXPECT_EQ(m_view->tabState().faceSearchTitle, "All Photos \u00B7 Selected Face \u00B7 4 photos");
    EXPECT_EQ(m_lease.activeClaimCount(), 0);
}

TEST_F(GalleryFaceSearchFixture, NamesAreSavedOnlyWhereAGroupHasOneAndACoreRefusalIsShown)
{
    ovelmere::testing::AlertAnswerer answers({});
    const std::vector<coreapi::FaceSearchMatchRecord> matches{{m_ids[0], 999, 999, 0, 0.9}};
    auto save = [&](std::vector<FaceSearchGroupResult> groups, std::optional<std::string> typed) {
        auto saving = search().naming().saveFaceSearchNames(std::move(groups), std::move(typed), 0.58);
        return QCoro::waitFor(saving);
    };
    // Two groups without a name of their own: the name typed for the search names neither.
    FaceSearchNamesSaved saved = save({{seeds(1, 1), matches}, {seeds(2, 2), matches}}, "Dana");
    EXPECT_TRUE(saved.saved.empty());
    // One group and a name of blanks only.
    saved = save({{seeds(1, 1), matches}}, " \n ");
    EXPECT_FALSE(saved.refused);
    EXPECT_TRUE(saved.saved.empty());
    // A named group without matches is skipped too.
    saved = save({{seeds(1, 1, FaceGroupSeed{std::nullopt, "Dana", false}, true), {}}}, std::nullopt);
    EXPECT_TRUE(answers.seen().empty()) << "nothing reached the core";

    // The core refuses: matches of faces it does not hold. The user reads its reason.
    saved = save({{seeds(1, 1), matches}}, "  Dana ");
    EXPECT_TRUE(saved.saved.empty());
    EXPECT_FALSE(saved.refused);
    ASSERT_EQ(answers.seen().size(), 1u);
    EXPECT_EQ(answers.seen()[0].title, "Could not save face-search name");
    EXPECT_EQ(answers.seen()[0].informativeText, "No persisted face observations were found for the search matches.");
    EXPECT_EQ(answers.seen()[0].buttons, QStringList{"OK"});

    auto one = search().naming().saveFaceSearchName(matches, "Dana", 0.58, {});
    EXPECT_TRUE(QCoro::waitFor(one).saved.empty());
    EXPECT_EQ(answers.seen().size(), 2u) << "the one-name save shows the same alert";
    EXPECT_EQ(m_lease.activeClaimCount(), 0) << "every claim is given back";
}

TEST_F(GalleryFaceSearchFixture, ADrawnRegionIsSearchedByItsEmbeddingAndItsSheetClosesEitherWay)
{
    const coreapi::ImageRecord photo = m_view->currentPageImages()[0];
    ASSERT_TRUE(writeThumbnailPNG(ovelmere::testing::solidImage(120, 90, 90, 90, 90),
                                  ThumbnailCacheBuilder::cacheURL(photo.filePath), std::nullopt));
    std::optional<std::vector<float>> embedding;
    int embeddings = 0;
    std::vector<std::vector<int64_t>> candidatesSent;
    std::function<void()> duringSearch;
    FaceSearchCore core = FaceSearchCore::core();
    core.embedRegion = [&](QImage, QRectF) {
        ++embeddings;
        return [](std::optional<std::vector<float>> answer) -> QCoro::Task<std::optional<std::vector<float>>> {
            co_return answer;
        }(embedding);
    };
    core.searchVector = [&](std::vector<float>, std::vector<int64_t> candidates, double) {
        candidatesSent.push_back(candidates);
        if (duringSearch)
            duringSearch();
        coreapi::FaceEmbeddingSearchResult result{.ok = true};
        // Two faces of one photo match, then one of another.
        result.matches = {{m_ids[4], 200, 0, 0, 0.99}, {m_ids[4], 201, 0, 1, 0.98}, {m_ids[5], 202, 0, 0, 0.97}};
        return [](coreapi::FaceEmbeddingSearchResult answer) -> QCoro::Task<coreapi::FaceEmbeddingSearchResult> {
            co_return answer;
        }(std::move(result));
    };
    search().setCore(core);
    ovelmere::testing::AlertAnswerer answers({});
    const QRectF box(0.2, 0.2, 0.3, 0.3);

    // Cancel closes the sheet and starts nothing.
    search().beginManualFaceSelection(photo);
    ASSERT_TRUE(search().manualFaceSelectionRequest());
    search().cancelManualFaceSelection();
    EXPECT_FALSE(search().manualFaceSelectionRequest());
    EXPECT_EQ(embeddings, 0);
    EXPECT_FALSE(search().progress().isSearching());

    // A region the model cannot embed: one alert, and no progress left showing.
    search().beginManualFaceSelection(photo);
    search().searchManualFaceRegion(box, FaceRecognitionSearchScope::allPhotos, FaceRecognitionSearchBreadth::medium,
                                    std::nullopt);
    EXPECT_FALSE(search().manualFaceSelectionRequest()) << "the sheet closes before any work";
    ASSERT_TRUE(waitUntil([&] { return answers.seen().size() == 1u && !search().progress().isSearching(); }));
    EXPECT_EQ(answers.seen()[0].title, "Could not prepare face search");
    EXPECT_EQ(answers.seen()[0].informativeText,
              "The selected face region could not be embedded with the current face-recognition model.");
    EXPECT_TRUE(candidatesSent.empty());
    EXPECT_FALSE(m_view->tabState().faceSearchTitle);

    // Embedded: the whole catalogue is searched; each matched photo is shown once; a name of
    // blanks names nothing.
    embedding = std::vector<float>(kDimension, 0.5f);
    auto running = search().runManualRegionFaceSearch(QImage(120, 90, QImage::Format_RGB32),
                                                      FaceRecognitionSearchScope::allPhotos,
                                                      FaceRecognitionSearchBreadth::medium, "   ", box);
    EXPECT_TRUE(QCoro::waitFor(running));
    ASSERT_EQ(candidatesSent.size(), 1u);
    EXPECT_TRUE(candidatesSent[0].empty());
    EXPECT_EQ(m_view->tabState().faceSearchResultIDs.size(), 2u);
    EXPECT_EQ(m_view->tabState().faceSearchTitle, "All Photos \u00B7 Manual Face \u00B7 2 photos");
    EXPECT_FALSE(search().progress().isSearching());
    EXPECT_EQ(answers.seen().size(), 1u) << "no name, nothing saved, no alert";

    // A newer face search begun while the core answers makes this one give up.
    m_view->tabState().faceSearchTitle.reset();
    duringSearch = [&] { (void)search().progress().begin(); };
    auto superseded = search().runManualRegionFaceSearch(QImage(120, 90, QImage::Format_RGB32),
                                                         FaceRecognitionSearchScope::allPhotos,
                                                         FaceRecognitionSearchBreadth::medium, std::nullopt, box);
    EXPECT_FALSE(QCoro::waitFor(superseded));
    EXPECT_FALSE(m_view->tabState().faceSearchTitle) << "nothing applied";
    EXPECT_EQ(m_lease.activeClaimCount(), 0);
}

TEST_F(GalleryFaceSearchFixture, FacesNamedAsSomeoneElseMoveOnlyWhenTheUserSaysSo)
{
    // One detected face on each of photos 0-3; Dana holds the first two.
    std::vector<coreapi::FocusAnalysisResult> analysed;
    for (size_t index = 0; index < 4; ++index) {
        coreapi::FocusAnalysisResult result;
        result.id = m_ids[index];
        result.focusScore = 5;
        result.focusBasis = "face";
        result.algorithmVersion = kFaceAnalysisVersion;
        result.analysisRunId = "FIXTURE";
        result.status = "complete";
        result.faceCount = 1;
        result.faceObservations.push_back(
            {.faceIndex = 0, .boundingBoxX = 0.3, .boundingBoxY = 0.3, .boundingBoxWidth = 0.2, .boundingBoxHeight = 0.2});
        analysed.push_back(result);
    }
    ASSERT_EQ(QCoro::waitFor(coreapi::updateFocusAnalysisResults(analysed)).updated, 4u);
    const std::vector<int64_t> photos(m_ids.begin(), m_ids.begin() + 4);
    std::map<int64_t, int64_t> faceOf;
    for (const coreapi::FaceObservationRecord& face :
         QCoro::waitFor(coreapi::faceObservationsForImageIds(photos, kFaceAnalysisVersion)))
        faceOf[face.imageId] = face.id;
    ASSERT_EQ(faceOf.size(), 4u);
    const std::vector<int64_t> faces{faceOf[m_ids[0]], faceOf[m_ids[1]], faceOf[m_ids[2]], faceOf[m_ids[3]]};
    ASSERT_EQ(QCoro::waitFor(coreapi::assignFaceObservationsToPerson({faces[0], faces[1]}, "Dana")).status, "assigned");
    // The owners' names in the order of `faces`.
    auto ownerNames = [&] {
        std::map<int64_t, std::string> owners;
        for (const coreapi::PersonFaceAssignmentRecord& owner :
             QCoro::waitFor(coreapi::personAssignmentsForFaceObservations(faces)))
            owners[owner.faceObservationId] = owner.personName;
        std::vector<std::string> names;
        for (int64_t face : faces)
            names.push_back(owners[face]);
        return names;
    };

    // A search seeded by the fourth face names its matches Erin; Dana's two stay hers for now.
    std::vector<coreapi::FaceSearchMatchRecord> matches;
    for (size_t index = 0; index < 4; ++index)
        matches.push_back({m_ids[index], faces[index], faces[3], 0, 0.99});
    FaceSearchNamesSaved saved;
    {
        ovelmere::testing::AlertAnswerer answers({});
        auto saving = search().naming().saveFaceSearchName(matches, "Erin", 0.58, {faces[3]});
        saved = QCoro::waitFor(saving);
        EXPECT_TRUE(answers.seen().empty());
    }
    ASSERT_EQ(saved.saved.size(), 1u);
    ASSERT_EQ(saved.saved[0].leftWithOtherPeopleFaces.size(), 2u);
    EXPECT_EQ(ownerNames(), (std::vector<std::string>{"Dana", "Dana", "Erin", "Erin"}));
    auto offer = [&](std::set<std::string> nameKeys) {
        auto offering = search().naming().offerToMoveFacesNamedAsOthers(saved.saved, {}, std::move(nameKeys), 0.58);
        QCoro::waitFor(offering);
    };

    // A name the user did not type is offered nothing.
    {
        ovelmere::testing::AlertAnswerer answers({});
        offer({"zoe"});
        EXPECT_TRUE(answers.seen().empty());
    }
    // "Leave Them" is the default and moves nothing.
    {
        ovelmere::testing::AlertAnswerer answers({"Leave Them"});
        offer({"erin"});
        ASSERT_EQ(answers.seen().size(), 1u);
        EXPECT_EQ(answers.seen()[0].title, "2 of these faces are already named as someone else (Dana 2).");
        QStringList buttons = answers.seen()[0].buttons;
        buttons.sort();
        EXPECT_EQ(buttons, (QStringList{"Leave Them", "Move 2 to Erin"}));
        EXPECT_EQ(answers.seen()[0].defaultButton, "Leave Them");
        EXPECT_EQ(ownerNames(), (std::vector<std::string>{"Dana", "Dana", "Erin", "Erin"}));
    }
    // While a backup runs the move is refused and said so.
    {
        m_backup = {.isBackingUp = true, .busyEpoch = m_backup.busyEpoch + 1};
        ovelmere::testing::AlertAnswerer answers({"Move 2 to Erin"});
        offer({"erin"});
        // The lease's own notice of the running backup may come first.
        ASSERT_GE(answers.seen().size(), 2u);
        EXPECT_EQ(answers.seen().back().title, "Faces not moved");
        EXPECT_EQ(answers.seen().back().informativeText,
                  "A backup or restore is running, so these faces keep their current names.");
        EXPECT_EQ(ownerNames(), (std::vector<std::string>{"Dana", "Dana", "Erin", "Erin"}));
        m_backup = {.isBackingUp = false, .busyEpoch = m_backup.busyEpoch + 1};
    }
    // Moving gives Erin the faces.
    {
        ovelmere::testing::AlertAnswerer answers({"Move 2 to Erin"});
        offer({"erin"});
        EXPECT_EQ(answers.seen().size(), 1u);
        EXPECT_EQ(ownerNames(), (std::vector<std::string>{"Erin", "Erin", "Erin", "Erin"}));
    }
    EXPECT_EQ(m_lease.activeClaimCount(), 0);
}

TEST_F(GalleryFaceSearchFixture, AnIndexThatCannotBeReadStopsTheRunWithItsAlertAndAppliesNothing)
{
    ASSERT_TRUE(run({seeds(1, 4)}, FaceRecognitionMatchMode::any));
    const std::optional<std::string> before = m_view->tabState().faceSearchTitle;
    int calls = 0;
    FaceSearchCore core = FaceSearchCore::core();
    core.searchSeeds = [&calls, log = m_log](std::vector<int64_t> seeds, std::vector<int64_t> candidates,
                                             std::vector<coreapi::FaceSearchMatchRecord> prior, double threshold) {
        if (++calls < 2)
            return recordingSearch(log, std::move(seeds), std::move(candidates), std::move(prior), threshold);
        return []() -> QCoro::Task<coreapi::FaceEmbeddingSearchResult> {
            co_return coreapi::FaceEmbeddingSearchResult{.ok = false, .errorMessage = "  vector store closed \n"};
        }();
    };
    search().setCore(core);
    ovelmere::testing::AlertAnswerer answers({});
    // The first batch of the second group fails.
    EXPECT_FALSE(run({seeds(1, 4), seeds(200, 201)}, FaceRecognitionMatchMode::any, 2));
    ASSERT_EQ(answers.seen().size(), 1u);
    EXPECT_EQ(answers.seen()[0].title, "Face search couldn't run");
    EXPECT_EQ(answers.seen()[0].informativeText,
              "Ovelmere could not read the face recognition index, so this search has no answer \u2014 this is not "
              "the same as finding no matches. Try again later.\n\nvector store closed");
    EXPECT_EQ(answers.seen()[0].buttons, QStringList{"OK"});
    EXPECT_EQ(m_view->tabState().faceSearchTitle, before) << "the previous face search stays";
    EXPECT_FALSE(search().progress().isSearching());
}
