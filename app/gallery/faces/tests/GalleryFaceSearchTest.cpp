/*
 * Runs face searches through the gallery view and checks what each one leaves in the view's tab
 * state, its progress strip and its header. The fixture supplies the view, the search object and a
 * log of the calls sent to the search core, and a hook in that log lets a test act in the middle
 * of a run. A run turns chosen faces into seed groups, sends the seeds in batches, then applies
 * result ids and a title, which a find query may narrow afterwards. A run that is stopped,
 * overtaken or failed returns false and leaves the tab state as it was. One test drives the
 * progress object alone, without a view.
 */
#include "app/gallery/faces/GalleryFaceSearch.h"

#include <chrono>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <QFrame>
#include <QLabel>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

#include "app/gallery/faces/FaceRecognitionSearchProgress.h"
#include "app/gallery/faces/FaceSearchProgressStrip.h"
#include "app/gallery/faces/GalleryFaceSearchHeader.h"
#include "app/gallery/faces/tests/GalleryFaceSearchFixture.h"
#include "app/infrastructure/widgets/TextScale.h"
#include "app/operationlog/strip/FaceSearchProgressStatus.h"
#include "app/operationlog/strip/StripItemStyle.h"
#include "app/search/SemanticSearchRunner.h"

using namespace ovelmere;
using ovelmere::testing::GalleryFaceSearchFixture;
using ovelmere::testing::oneDetectedFace;
using ovelmere::testing::waitUntil;
using ovelmere::testing::recordingSearch;

// Sixty seeds split into 25, 25 and 10, so three calls are logged. The first has no prior matches
// to pass on; the second must receive those of the first, or matches from earlier batches would be
// lost from the final result.
TEST_F(GalleryFaceSearchFixture, SendsAtMostTwentyFiveSeedsACallAndCarriesTheMatchesForward)
{
    auto* strip = m_view->findChild<FaceSearchProgressStrip*>();
    ASSERT_TRUE(strip);
    bool doneShownWithoutStop = false;
    // The done state is short-lived, so it is caught from the change signal while the run is going
    // on instead of being looked for afterwards. The flag is set once and never reset, so one
    // matching moment is enough.
    QObject::connect(&search().progress(), &FaceRecognitionSearchProgress::changed, strip, [&] {
        if (strip->isVisibleTo(m_view.get()) && strip->label()->text() == QStringLiteral("Face search: done") &&
            strip->bar()->value() == strip->bar()->maximum() && !strip->stopButton()->isVisibleTo(strip))
            doneShownWithoutStop = true;
    });
    ASSERT_TRUE(run({seeds(1, 60)}, FaceRecognitionMatchMode::any));
    EXPECT_EQ(m_log->seedsPerCall, (std::vector<size_t>{25, 25, 10}));
    EXPECT_EQ(m_log->priorPerCall[0], 0u);
    EXPECT_GT(m_log->priorPerCall[1], 0u) << "the second call carries the first call's matches";
    // Compared as a set because the order of the ids is not the subject here;
    // ResultsShowTheLatestCaptureFirst covers it.
    const std::set<int64_t> shown(m_view->tabState().faceSearchResultIDs.begin(),
                                  m_view->tabState().faceSearchResultIDs.end());
    EXPECT_EQ(shown, (std::set<int64_t>{m_ids[0], m_ids[1], m_ids[2], m_ids[3]}));
    EXPECT_EQ(m_view->tabState().faceSearchTitle, "All Photos \u00B7 Selected Face \u00B7 4 photos");
    EXPECT_EQ(m_view->totalCount(), 4u) << "the gallery pages through the result";
    EXPECT_FALSE(search().progress().isSearching());
    // The finished state shows briefly without Stop, then the strip goes.
    EXPECT_TRUE(doneShownWithoutStop);
    // The strip hides some time after the run has returned, so this has to wait for it instead of
    // checking at once.
    EXPECT_TRUE(waitUntil([&] { return !strip->isVisibleTo(m_view.get()); }));
    EXPECT_FALSE(search().progress().isShowingCompletion());
}

// Drives the progress object directly through preparing, comparing, finishing and completion.
// Every report carries the run token that begin() returned, and a report with an outdated token is
// ignored.
TEST(FaceRecognitionSearchProgress, CountsFractionsLinesAndOlderRunsFollowTheCurrentSearch)
{
    using Phase = FaceRecognitionSearchProgress::Phase;
    FaceRecognitionSearchProgress progress;
    // The counts are passed in as text already formatted, while the wording around them comes from
    // the object's own state: with a total of 1 the line says "face", with 0, 2 or 30 it says
    // "faces".
    const auto line = [&progress] {
        return progress.statusText(QString::number(progress.compared()), QString::number(progress.total()));
    };
    const FaceRecognitionSearchProgress::Run first = progress.begin();
    const auto started = progress.startedAt();
    EXPECT_EQ(line(), QStringLiteral("Face search: getting ready\u2026"));
    // While preparing there is nothing to count, so the fraction grows with elapsed time. A time
    // before the start gives 0 instead of a negative value, and after ten seconds it is 0.09,
    // still below the 0.1 where comparing begins, so the bar does not move backwards at the change
    // of phase.
    EXPECT_EQ(progress.progressFraction(started - std::chrono::seconds(1)), 0.0) << "a clock before the start";
    EXPECT_DOUBLE_EQ(progress.progressFraction(started + std::chrono::seconds(1)), 0.045);
    EXPECT_DOUBLE_EQ(progress.progressFraction(started + std::chrono::seconds(10)), 0.09);

    // A negative total is taken as 0. The fraction then stays at 0.1, with no division by the
    // empty total.
    progress.beginComparing(first, -3);
    EXPECT_EQ(progress.total(), 0);
    EXPECT_DOUBLE_EQ(progress.progressFraction(started), 0.1);
    EXPECT_EQ(line(), QStringLiteral("Face search: compared 0 of 0 reference faces\u2026"));
    progress.beginComparing(first, 1);
    EXPECT_EQ(line(), QStringLiteral("Face search: compared 0 of 1 reference face\u2026"));
    progress.beginComparing(first, 30);
    // Advances add up but are bounded on both sides: 10 gives 10, the -5 is ignored, and 40 more
    // would make 50 but stops at the total of 30. Comparing covers 0.1 to 0.9 of the bar, so 30 of
    // 30 gives 0.1 + 0.8 = 0.9.
    progress.advance(first, 10);
    progress.advance(first, -5);
    EXPECT_EQ(progress.compared(), 10);
    progress.advance(first, 40);
    EXPECT_EQ(progress.compared(), 30) << "never above the total";
    EXPECT_DOUBLE_EQ(progress.progressFraction(started), 0.9);
    EXPECT_TRUE(progress.canStop());

    // A stop can be asked for once; after that canStop() is false and the stopping line replaces
    // the line of the phase. The run itself is still current, so its phase can move on.
    progress.requestStop();
    EXPECT_FALSE(progress.canStop());
    for (Phase phase : {Phase::comparing, Phase::finishing}) {
        // The first pass checks the comparing phase the run is already in, and the second moves it
        // to finishing before checking. The stopping line has to survive that change.
        if (phase == Phase::finishing)
            progress.beginFinishing(first);
        EXPECT_EQ(progress.phase(), phase);
        EXPECT_EQ(line(), QStringLiteral("Face search: stopping\u2026"));
    }

    // A newer search takes over: the older run's reports change nothing, and tell no view.
    const FaceRecognitionSearchProgress::Run second = progress.begin();
    int changes = 0;
    // Connected after the second begin(), so the signal from starting that run is not counted.
    QObject::connect(&progress, &FaceRecognitionSearchProgress::changed, [&] { ++changes; });
    progress.beginComparing(first, 99);
    progress.advance(first, 5);
    progress.complete(first);
    // This token is current, but the second run is still preparing with a total of 0, so the
    // advance is cut to 0 and no change is signalled.
    progress.advance(second, 3);
    EXPECT_EQ(changes, 0) << "nothing a view shows changed: no total to advance within";
    EXPECT_TRUE(progress.isSearching());
    EXPECT_EQ(progress.phase(), Phase::preparing);
    EXPECT_EQ(progress.total(), 0);
    progress.beginComparing(second, 2);
    EXPECT_EQ(line(), QStringLiteral("Face search: compared 0 of 2 reference faces\u2026"));
    // Finishing starts here with 0 of 2 compared. From this phase on the run can no longer be
    // stopped, and complete() brings the compared count up to the total, which is why it reads 2
    // below.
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
    // Waiting runs the event loop, which lets the hold left over from the second run's completion
    // end while the third run is current. If that hold did not check which run it belongs to, it
    // would reset the third one.
    QTest::qWait(1000);
    EXPECT_TRUE(progress.isCurrent(third));
    EXPECT_FALSE(progress.isShowingCompletion());
}

// A stop throws the whole run away: matches already found in the first batch are not shown as a
// partial result, and the gallery keeps all six photos.
TEST_F(GalleryFaceSearchFixture, StopDuringTheSecondOfFourBatchesAppliesNothing)
{
    auto* strip = m_view->findChild<FaceSearchProgressStrip*>();
    ASSERT_TRUE(strip);
    std::vector<QString> seen;
    // The hook runs before a batch is searched, and calls count from 1. The label therefore shows
    // what the earlier batches completed: 0 before the first call and 25 before the second.
    m_log->beforeCall = [&](size_t call) {
        seen.push_back(strip->label()->text());
        // The click comes when the second call is already under way, so that call is still logged.
        // The run notices the stop before it sends the third batch.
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
    // The expectations sit inside a hook and would pass unnoticed if no second call came. This
    // flag, tested at the end, proves that they ran.
    bool checked = false;
    m_log->beforeCall = [&](size_t call) {
        if (call != 2)
            return;
        checked = true;
        // Lets pending layout and show events run first, because the positions and widths below
        // are only meaningful once the strip has been laid out.
        QCoreApplication::processEvents();
        EXPECT_TRUE(strip->isVisibleTo(m_view.get()));
        // The positions are mapped into the strip's own coordinates so they can be compared even
        // if the widgets have different parents.
        const QPoint bar = strip->bar()->mapTo(strip, QPoint(0, 0));
        const QPoint line = strip->label()->mapTo(strip, QPoint(0, 0));
        const QPoint stop = strip->stopButton()->mapTo(strip, QPoint(0, 0));
        EXPECT_LT(bar.x(), line.x()) << "the bar comes first";
        EXPECT_LT(line.x(), stop.x());
        EXPECT_EQ(strip->bar()->width(), scaled(180, currentTextScale(*m_preferences)));
        // With 25 of 100 compared the expected fraction is 0.1 + 0.8 * 0.25 = 0.3. The bar holds
        // whole numbers, hence the tolerance.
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
    // Calling begin() makes the running search's token outdated during its first call. Thirty
    // seeds would need a second batch of 5, but the older run finds it is no longer current and
    // sends nothing more.
    m_log->beforeCall = [this](size_t call) {
        if (call == 1)
            search().progress().begin();  // another search started meanwhile
    };
    EXPECT_FALSE(run({seeds(1, 30)}, FaceRecognitionMatchMode::any));
    EXPECT_EQ(m_log->seedsPerCall.size(), 1u);
    // The older run must not complete or reset the progress on its way out, since that would end
    // the display of the newer one.
    EXPECT_TRUE(search().progress().isSearching()) << "the newer run's progress stays";
    EXPECT_FALSE(m_view->tabState().faceSearchTitle);
}

TEST_F(GalleryFaceSearchFixture, TitleNamesScopeSubjectsAndCountAndTheHeaderClearsIt)
{
    QWidget bar;
    // The header is owned by its parent widget, which deletes it at the end of the test, so it is
    // held by reference and not deleted here.
    auto& header = *new GalleryFaceSearchHeader(*m_view, search(), 1.4, &bar);
    bar.show();
    EXPECT_FALSE(header.isVisible()) << "no face search, no slot";
    EXPECT_TRUE(header.caption()->font().bold());
    EXPECT_DOUBLE_EQ(header.caption()->font().pointSizeF(), scaledFontPointSize(TextStyle::body, 1.4));
    EXPECT_DOUBLE_EQ(header.titleLabel()->font().pointSizeF(), scaledFontPointSize(TextStyle::body, 1.4));
    // The compact menu follows the same rule as the header: without a face search it gets no
    // items.
    QMenu none;
    GalleryFaceSearchHeader::addCompactItems(&none, *m_view, search());
    EXPECT_TRUE(none.actions().isEmpty());

    // Three people searched together; the third never shares a photo with the first two.
    const std::vector<FaceRecognitionSeedGroup> groups = {
        seeds(1, 8, FaceGroupSeed{"Anna", std::nullopt, true}, true),
        seeds(9, 16, FaceGroupSeed{"Ben", std::nullopt, true}, true),
        seeds(200, 200, FaceGroupSeed{"Cleo", std::nullopt, true}, true)};
    // In this mode a photo must match every group, so one person who shares no photo with the
    // others empties the result. The run still succeeds and sets a title with 0 photos; an empty
    // answer is not a failure.
    ASSERT_TRUE(run(groups, FaceRecognitionMatchMode::all, 3));
    EXPECT_EQ(m_view->tabState().faceSearchTitle, "All Photos \u00B7 3 People \u00B7 All Together \u00B7 0 photos");
    EXPECT_TRUE(m_view->tabState().faceSearchResultIDs.empty());

    ASSERT_TRUE(run({groups[0], groups[1]}, FaceRecognitionMatchMode::all, 2));
    EXPECT_EQ(m_view->tabState().faceSearchTitle, "All Photos \u00B7 2 People \u00B7 All Together \u00B7 4 photos");
    EXPECT_TRUE(header.isVisible());
    // The accessible name carries the full title whatever the width of the row, while the drawn
    // text may be shortened.
    EXPECT_EQ(header.titleLabel()->accessibleName(),
              QStringLiteral("All Photos \u00B7 2 People \u00B7 All Together \u00B7 4 photos"));
    EXPECT_FALSE(header.titleButton()->isVisible()) << "not started from the picker: plain text";
    // One line, cut at the end to the room the row has, and whole again once it has room.
    header.resize(200, header.sizeHint().height());
    EXPECT_TRUE(header.titleLabel()->fitted().text.endsWith(QChar(0x2026)))
        << header.titleLabel()->fitted().text.toStdString();
    header.resize(2000, header.sizeHint().height());
    EXPECT_EQ(header.titleLabel()->fitted().text,
              QStringLiteral("All Photos \u00B7 2 People \u00B7 All Together \u00B7 4 photos"));

    // Ending the search ends the choice made among its matches.
    m_view->handlePlainClick(0);
    // Makes sure there is a selection to lose; otherwise the check after the clear button would
    // prove nothing.
    ASSERT_FALSE(m_view->selection().empty());
    header.clearButton()->click();
    EXPECT_FALSE(m_view->tabState().faceSearchTitle);
    EXPECT_FALSE(header.isVisible());
    EXPECT_TRUE(m_view->selection().empty());
    // Clearing reloads the gallery asynchronously, so the full count of six is only there once
    // loading has ended.
    ASSERT_TRUE(waitUntil([&] { return !m_view->isLoading() && m_view->totalCount() == 6u; }));
}

TEST_F(GalleryFaceSearchFixture, TheFindQueryNarrowsTheResultInFaceSearchOrder)
{
    ASSERT_TRUE(run({seeds(1, 4)}, FaceRecognitionMatchMode::any));
    // The predicate matches one of the four photos found. The refined ids are kept beside the full
    // result, which stays at four ids, while the title counts the refined list.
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
    // Removes one id that is not the refined match. Results come latest first, so result[0] is
    // m_ids[3] and goes, leaving m_ids[2], m_ids[1] and m_ids[0]. The refined photo is still among
    // them, so the refinement can be carried.
    std::erase(fewer, result[0] == m_ids[1] ? result[1] : result[0]);
    std::vector<int64_t> more = result;
    // This photo is not in the result and was never tested against the find query, so the refined
    // list cannot speak for it.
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

    // With no find query the refinement becomes absent, not empty, and the title counts the full
    // result again.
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
    // Starts from the view's current hooks and replaces a single one, so the others keep working.
    PhotosViewHooks hooks = m_view->hooks();
    // Stands for a user stopping the preparation: the hook reports that outcome straight away,
    // with no query to run.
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
    // An empty list and an absent one differ here: absent means the result is shown unrefined,
    // empty means no photo passed. A stopped description has to give the empty one, or photos
    // never checked against the words would appear as matches.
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

TEST_F(GalleryFaceSearchFixture, ARefinementRunningADescriptionUnpreparedIsNamedOnceByTheCensus)
{
    ASSERT_TRUE(run({seeds(1, 4)}, FaceRecognitionMatchMode::any));
    SemanticSearchRunner runner;
    std::vector<std::string> printed;
    SemanticSearchRunner::JobServices job;
    // Collects the lines the runner would print, so the census report can be compared word for
    // word.
    job.standardOutput = [&printed](const std::string& line) { printed.push_back(line); };
    runner.setJobServices(std::move(job));
    search().setSemanticSearchRunner(&runner);
    PhotosViewHooks hooks = m_view->hooks();
    hooks.prepareSemanticQuery = {};  // nothing prepares the description before the query runs
    m_view->setHooks(hooks);
    // Two different descriptions are run unprepared, yet one line is expected: the report is made
    // once for the place that ran them, not once for each query.
    for (const char* words : {"red car", "blue boat"}) {
        m_view->tabState().findPredicates = {
            coreapi::QueryPredicate{.kind = "looks_like", .value = std::string(words), .num = 0.5}};
        auto refining = search().deriveFaceSearchRefinement();
        QCoro::waitFor(refining);
    }
    EXPECT_EQ(printed, std::vector<std::string>{"[semantic census] PhotosView.deriveFaceSearchRefinement ran a semantic "
                                                "condition that did not pass through SemanticSearchRunner.prepare"});
}

TEST_F(GalleryFaceSearchFixture, SeedGroupsKeepEachChosenFaceOnceWithItsTypedName)
{
    EXPECT_TRUE(QCoro::waitFor(search().makeFaceRecognitionSeedGroups({}, {})).empty());
    // Face 5 is given twice and makes one group, and the groups keep the order of the choice: 5,
    // 6, 7. Typed names are trimmed first, so "  Anna  " becomes "Anna" and the blanks for face 7
    // leave it unnamed. No stored person is called Anna, so nothing is matched.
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

TEST_F(GalleryFaceSearchFixture, SeedGroupsTakeTheFacesOfTheirOwnOrOfTheNamedPerson)
{
    // One detected face on each of photos 0-4; Dana holds the first two, Erin the third and fifth.
    std::vector<coreapi::FocusAnalysisResult> analysed;
    for (size_t index = 0; index < 5; ++index)
        analysed.push_back(oneDetectedFace(m_ids[index]));
    ASSERT_EQ(QCoro::waitFor(coreapi::updateFocusAnalysisResults(analysed)).updated, 5u);
    // The store assigns the face ids, so they are read back and looked up by photo. After this
    // f[i] is the face on photo i, whatever order the records came in.
    std::map<int64_t, int64_t> faceOf;
    for (const coreapi::FaceObservationRecord& face : QCoro::waitFor(coreapi::faceObservationsForImageIds(
             std::vector<int64_t>(m_ids.begin(), m_ids.begin() + 5), kFaceAnalysisVersion)))
        faceOf[face.imageId] = face.id;
    ASSERT_EQ(faceOf.size(), 5u);
    std::vector<int64_t> f;
    for (size_t index = 0; index < 5; ++index)
        f.push_back(faceOf[m_ids[index]]);
    ASSERT_EQ(QCoro::waitFor(coreapi::assignFaceObservationsToPerson({f[0], f[1]}, "Dana")).status, "assigned");
    ASSERT_EQ(QCoro::waitFor(coreapi::assignFaceObservationsToPerson({f[2], f[4]}, "Erin")).status, "assigned");
    // Leaves out the chosen face, which is checked separately as the first seed. The rest is
    // compared as a set because its order is not fixed; the size check further down catches
    // repeats that a set would hide.
    auto others = [](const FaceRecognitionSeedGroup& group) {
        return std::set<int64_t>(group.seedFaceObservationIDs.begin() + 1, group.seedFaceObservationIDs.end());
    };

    // Typed names are matched to stored people without regard to case or outer blanks. For f[1], "
    // dana " is the person it already belongs to, so it adds no group of its own. The other four
    // faces each make one.
    auto grouping = search().makeFaceRecognitionSeedGroups(
        {f[0], f[1], f[2], f[3], f[4]}, {{f[1], " dana "}, {f[2], "DANA"}, {f[3], "erin  "}, {f[4], "Zoe"}});
    const std::vector<FaceRecognitionSeedGroup> groups = QCoro::waitFor(grouping);
    ASSERT_EQ(groups.size(), 4u) << "Dana's second face, typed with her own name, joins her first";
    struct Expected {
        int64_t chosen;
        std::set<int64_t> others;
        FaceGroupSeed seed;
    };
    // The seed holds the person the face belongs to, the name typed for it, and whether a stored
    // person was found. So f[2] is Erin's but typed "DANA" and takes Dana's faces f[0] and f[1],
    // f[3] belongs to nobody and takes Erin's, and f[4] typed "Zoe" finds no such person and stays
    // alone.
    const Expected expected[] = {
        {f[0], {f[1]}, {"Dana", std::nullopt, true}},
        {f[2], {f[0], f[1]}, {"Erin", "DANA", true}},
        {f[3], {f[2], f[4]}, {std::nullopt, "erin", true}},
        {f[4], {}, {"Erin", "Zoe", false}},
    };
    for (size_t index = 0; index < groups.size(); ++index) {
        SCOPED_TRACE(index);
        EXPECT_EQ(groups[index].seedFaceObservationIDs.front(), expected[index].chosen) << "the chosen face comes first";
        EXPECT_EQ(others(groups[index]), expected[index].others);
        EXPECT_EQ(groups[index].seedFaceObservationIDs.size(), expected[index].others.size() + 1) << "no repeats";
        // The explicit list holds just the face that opened the group, not the ones added from the
        // person. In Dana's group f[1] was also chosen, yet it counts as an added seed.
        EXPECT_EQ(groups[index].explicitSeedFaceObservationIDs, std::vector<int64_t>{expected[index].chosen});
        EXPECT_TRUE(groups[index].isNamedPerson);
        EXPECT_EQ(std::get<FaceGroupSeed>(groups[index].subjectSeed), expected[index].seed);
    }
}

TEST_F(GalleryFaceSearchFixture, TheCurrentViewIsSearchedByItsIdsAndAnUnreadableOneEndsTheRun)
{
    FacePickerChoice choice;
    choice.faceObservationIDs = {1};
    choice.scope = FaceRecognitionSearchScope::currentView;
    PhotosViewHooks hooks = m_view->hooks();
    // No value means the current view could not be read, which is different from a view without
    // photos: this one fails the run, while the empty list further down succeeds with no results.
    hooks.currentScopeIDs = []() -> QCoro::Task<std::optional<std::vector<int64_t>>> { co_return std::nullopt; };
    m_view->setHooks(hooks);
    EXPECT_FALSE(QCoro::waitFor(search().runFaceSearch(choice)));
    EXPECT_FALSE(search().progress().isSearching()) << "the run's progress is reset";
    EXPECT_TRUE(m_log->seedsPerCall.empty()) << "nothing reached the core";
    EXPECT_FALSE(m_view->tabState().faceSearchTitle);

    const std::vector<int64_t> shown{m_ids[0], m_ids[1]};
    hooks.currentScopeIDs = [shown]() -> QCoro::Task<std::optional<std::vector<int64_t>>> { co_return shown; };
    m_view->setHooks(hooks);
    EXPECT_TRUE(QCoro::waitFor(search().runFaceSearch(choice)));
    EXPECT_EQ(m_view->tabState().faceSearchTitle, "Current View \u00B7 Selected Face \u00B7 2 photos");
    const std::set<int64_t> found(m_view->tabState().faceSearchResultIDs.begin(),
                                  m_view->tabState().faceSearchResultIDs.end());
    EXPECT_EQ(found, std::set<int64_t>(shown.begin(), shown.end()));

    // A current view holding no photos finds nothing; it never asks the core, which would take the
    // empty list as the whole catalogue.
    m_log->seedsPerCall.clear();
    hooks.currentScopeIDs = []() -> QCoro::Task<std::optional<std::vector<int64_t>>> {
        co_return std::vector<int64_t>{};
    };
    m_view->setHooks(hooks);
    EXPECT_TRUE(QCoro::waitFor(search().runFaceSearch(choice)));
    EXPECT_TRUE(m_log->seedsPerCall.empty()) << "nothing reached the core";
    EXPECT_TRUE(m_view->tabState().faceSearchResultIDs.empty());
}

// In the fixture a higher index means a later capture, so the ids come back in reverse, and a
// finished search selects nothing.
TEST_F(GalleryFaceSearchFixture, ResultsShowTheLatestCaptureFirst)
{
    ASSERT_TRUE(run({seeds(1, 4)}, FaceRecognitionMatchMode::any));
    EXPECT_EQ(m_view->tabState().faceSearchResultIDs, (std::vector<int64_t>{m_ids[3], m_ids[2], m_ids[1], m_ids[0]}));
    EXPECT_TRUE(m_view->selection().empty());
}

TEST_F(GalleryFaceSearchFixture, AnIndexThatCannotBeReadStopsTheRunWithItsAlertAndAppliesNothing)
{
    ASSERT_TRUE(run({seeds(1, 4)}, FaceRecognitionMatchMode::any));
    // Keeps the title of a successful search, to show later that a failing run leaves it alone.
    const std::optional<std::string> before = m_view->tabState().faceSearchTitle;
    int calls = 0;
    // Takes the regular core and replaces its seed search only. The first call goes to the
    // recording search; every later one reports failure.
    FaceSearchCore core = FaceSearchCore::core();
    core.searchSeeds = [&calls, log = m_log](std::vector<int64_t> seeds, std::vector<int64_t> candidates,
                                             std::vector<coreapi::FaceSearchMatchRecord> prior, double threshold) {
        if (++calls < 2)
            return recordingSearch(log, std::move(seeds), std::move(candidates), std::move(prior), threshold);
        // The coroutine lambda captures nothing, which matters because the lambda object is gone
        // once this statement ends, while the coroutine may still have to run.
        return []() -> QCoro::Task<coreapi::FaceEmbeddingSearchResult> {
            co_return coreapi::FaceEmbeddingSearchResult{.ok = false, .errorMessage = "  vector store closed \n"};
        }();
    };
    search().setCore(core);
    // Must exist before the run, since the alert comes up and is answered while the run is in
    // progress.
    ovelmere::testing::AlertAnswerer answers({});
    // The first batch of the second group fails.
    EXPECT_FALSE(run({seeds(1, 4), seeds(200, 201)}, FaceRecognitionMatchMode::any, 2));
    ASSERT_EQ(answers.seen().size(), 1u);
    EXPECT_EQ(answers.seen()[0].title, "Face search couldn't run");
    // The core's message is trimmed before it is added, so "  vector store closed \n" ends the
    // text without blanks or a line break.
    EXPECT_EQ(answers.seen()[0].informativeText,
              "Ovelmere could not read the face recognition index, so this search has no answer \u2014 this is not "
              "the same as finding no matches. Try again later.\n\nvector store closed");
    EXPECT_EQ(answers.seen()[0].buttons, QStringList{"OK"});
    EXPECT_EQ(m_view->tabState().faceSearchTitle, before) << "the previous face search stays";
    EXPECT_FALSE(search().progress().isSearching());
}
