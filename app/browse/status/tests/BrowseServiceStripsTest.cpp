/*
 * Drives the browse tab's service strips by publishing states to a ProcessingStatusSources and
 * reading back which widgets show, their texts and their sizes. The fixture owns the sources and
 * the status stack; each test builds its BrowseServiceStrips on both, and the strips pick up what
 * the test publishes. Buttons call the fixture's actions, which count a stop or write a dismissed
 * notice out of the published state, so a dismiss comes back to the strips as a new state. Checks
 * follow a publish directly, without running the event loop, so the strips have to update within
 * the call.
 */
#include "app/browse/status/BrowseServiceStrips.h"

#include <QLabel>
#include <QLayout>
#include <QProgressBar>
#include <QPushButton>
#include <gtest/gtest.h>

#include "app/browse/status/BrowseStatusStack.h"
#include "app/gallery/panes/GalleryLongJobStrips.h"
#include "app/infrastructure/widgets/TextScale.h"
#include "app/infrastructure/testing/ModalAlerts.h"
#include "app/operationlog/processingstatus/EstimatedProgressStatus.h"
#include "app/operationlog/processingstatus/ProcessingStatusSources.h"
#include "app/operationlog/strip/NegativeDetectionStripStatus.h"
#include "app/operationlog/strip/SearchIndexStripStatus.h"

using namespace ovelmere;

namespace {

// Holds what the strips are built on. GoogleTest makes a new fixture object for each test, so
// states and stop counts don't carry over. The strips are locals of the test bodies and are
// destroyed before the stack and the sources they refer to.
class BrowseServiceStripsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A QWidget needs a running application object, so the stack is made after this call and
        // held by pointer; a plain member would be constructed too early.
        ovelmere::testing::ensureApplication();
        m_stack = std::make_unique<BrowseStatusStack>(std::vector<BrowseJobProgress*>{}, 64.0);
    }

    BrowseServiceStrips::Actions actions()
    {
        // The stage text ignores its argument and returns a fixed phrase. That is why a summary
        // with the failure message "x" is expected to read "the model failed".
        return {.stopCulling = [this] { ++m_stops; },
                .dismissCullingSummary = [this] { dismiss(&ProcessingStatusSnapshot::culling); },
                .cullingStageText = [](const std::optional<std::string>&) { return QStringLiteral("the model failed"); },
                .dismissSearchIndexFailure = [this] { dismiss(&ProcessingStatusSnapshot::search); },
                .dismissNegativeSummary = [this] { dismiss(&ProcessingStatusSnapshot::negatives); }};
    }

    // What the service does on a dismiss: its notice or summary is gone from what it publishes.
    template <typename State>
    void dismiss(std::optional<State> ProcessingStatusSnapshot::*service)
    {
        // Edits a copy and publishes it whole, so the other services' states stay as they were and
        // the strips hear of the change.
        ProcessingStatusSnapshot snapshot = m_sources.snapshot();
        // Throws if the service has not published a state yet, so a test must set one before it
        // clicks a dismiss button.
        State& state = (snapshot.*service).value();
        // Chosen at compile time by the state's fields: a state with a failure notice loses that,
        // as the search index does here, and the others lose their summary.
        if constexpr (requires { state.lastFailureNotice; })
            state.lastFailureNotice.reset();
        else
            state.lastSummary.reset();
        m_sources.setSnapshot(std::move(snapshot));
    }

    // The stack itself is never shown, so isVisible would be false for every strip. isVisibleTo
    // asks whether the strip would show if the stack did. A null strip counts as not shown.
    bool shown(QWidget* strip) const { return strip && strip->isVisibleTo(m_stack.get()); }

    ProcessingStatusSources m_sources;
    std::unique_ptr<BrowseStatusStack> m_stack;
    int m_stops = 0;
};

}  // namespace

TEST_F(BrowseServiceStripsTest, WithNoJobRunningNoStripShows)
{
    BrowseServiceStrips strips(*m_stack, m_sources, actions());
    // The casts give the list one element type, which the range loop needs in order to deduce it.
    for (QWidget* strip : {static_cast<QWidget*>(strips.cullingStrip()), strips.cullingSummary(),
                           static_cast<QWidget*>(strips.searchIndexStrip()), strips.searchIndexFailure(),
                           static_cast<QWidget*>(strips.negativeStrip()), strips.negativeSummary()})
        EXPECT_FALSE(shown(strip));
}

// A running pass hides its stored summary; once it ends the summary shows until dismissed.
TEST_F(BrowseServiceStripsTest, CullingShowsTheRunningPassElseItsSummaryUntilDismissed)
{
    BrowseServiceStrips strips(*m_stack, m_sources, actions());
    CullingState culling{.isAnalyzing = true, .phase = CullingPhase::analyzing, .analyzedCount = 3,
                         .totalCandidateCount = 45};
    // Stands for the result of an earlier pass, still stored while the next one runs.
    culling.lastSummary = CullingSummary{.analyzedCount = 1};
    m_sources.setCulling(culling);
    EXPECT_TRUE(shown(strips.cullingStrip()));
    EXPECT_FALSE(shown(strips.cullingSummary())) << "only the running strip";
    EXPECT_EQ(strips.cullingStrip()->text(), QStringLiteral("Running Intelligent Culling\u2026 3 of 45 processed"));
    // With no photo processed and a chunk size known, the line changes from the counts to the size
    // of the first chunk.
    culling.analyzedCount = 0;
    culling.currentChunkCount = 200;
    m_sources.setCulling(culling);
    EXPECT_EQ(strips.cullingStrip()->text(), QStringLiteral("Running Intelligent Culling\u2026 starting first 200"))
        << "the first chunk's size reaches the line";
    strips.cullingStrip()->button()->click();
    EXPECT_EQ(m_stops, 1);

    culling.isAnalyzing = false;
    culling.phase = CullingPhase::idle;
    // The candidate count of 45 is still set from above, and 40 analyzed plus 5 skipped make the
    // 45 processed.
    culling.lastSummary = CullingSummary{.analyzedCount = 40, .skippedCount = 5, .similarStackCount = 2};
    m_sources.setCulling(culling);
    EXPECT_FALSE(shown(strips.cullingStrip()));
    ASSERT_TRUE(shown(strips.cullingSummary()));
    EXPECT_EQ(strips.cullingSummaryText()->text(),
              "Intelligent Culling complete: 45 of 45 processed · 40 analyzed · 5 skipped");
    // The click clears the summary in the sources through the dismiss action, and the strip must
    // be gone by the time click returns.
    strips.cullingSummary()->findChild<QPushButton*>()->click();
    EXPECT_FALSE(shown(strips.cullingSummary()));
}

// The summary says how the pass ended and what it processed, nothing more: the stacks a pass
// made are not part of it.
TEST_F(BrowseServiceStripsTest, TheCullingSummaryReadsTheCountsOfThePass)
{
    BrowseServiceStrips strips(*m_stack, m_sources, actions());
    struct Case {
        const char* name;
        CullingSummary summary;
        int64_t candidates;
        const char* text;
    };
    // The processed count is the sum of analyzed, skipped and failed, held to the candidates: 100
    // and 20 of 100 read "100 of 100", though the parts keep their own numbers. With no candidates
    // the "of" part is dropped. When nothing was processed, a short sentence replaces the counts,
    // and which one depends on whether the pass was cancelled, failed or had nothing to do.
    const Case cases[] = {
        {"complete, nothing failed", {.analyzedCount = 40, .skippedCount = 5, .similarStackCount = 2}, 45,
         "Intelligent Culling complete: 45 of 45 processed · 40 analyzed · 5 skipped"},
        {"more counted than candidates", {.analyzedCount = 100, .failedCount = 20}, 100,
         "Intelligent Culling complete: 100 of 100 processed · 100 analyzed · 20 failed"},
        {"no candidate count", {.analyzedCount = 1234}, 0,
         "Intelligent Culling complete: 1,234 processed · 1,234 analyzed"},
        {"cancelled after some", {.analyzedCount = 5, .wasCancelled = true, .similarStackCount = 1}, 10,
         "Intelligent Culling cancelled: 5 of 10 processed · 5 analyzed"},
        {"stopped, resumes", {.skippedCount = 3, .failureMessage = "x", .willResumeAtNextLaunch = true}, 3,
         "Intelligent Culling stopped (the model failed — resumes at next launch; check View ▸ Logging): 3 of 3 "
         "processed · 3 skipped"},
        {"cancelled before any", {.wasCancelled = true}, 10, "Intelligent Culling cancelled."},
        {"nothing to do", {}, 0, "No photos needed Intelligent Culling."},
        {"stopped before any", {.failureMessage = "x"}, 10,
         "Intelligent Culling stopped — the model failed. Check View ▸ Logging for available details."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The analyzing flag stays off, as a running pass would hide the summary. One set of
        // strips serves all the cases, so each publish must also replace the text of the case
        // before.
        CullingState culling{.totalCandidateCount = c.candidates};
        culling.lastSummary = c.summary;
        m_sources.setCulling(culling);
        ASSERT_TRUE(shown(strips.cullingSummary()));
        EXPECT_EQ(strips.cullingSummaryText()->text(), QString::fromUtf8(c.text));
        // The accessible name has to follow the text, or a screen reader would announce an older
        // summary.
        EXPECT_EQ(strips.cullingSummaryText()->accessibleName(), QString::fromUtf8(c.text));
    }
}

// At a text scale of 2: 380-point bars, items 20 apart, the strip's insets, a bordered button and
// callout texts; a grouping with no fraction yet runs the whole bar.
TEST_F(BrowseServiceStripsTest, TheCullingStripsGrowWithTheTextScale)
{
    BrowseServiceStrips strips(*m_stack, m_sources, actions(), 2.0);
    CullingState culling{.isAnalyzing = true, .phase = CullingPhase::analyzing, .analyzedCount = 9,
                         .totalCandidateCount = 10};
    m_sources.setCulling(culling);
    GalleryLongJobStrip* strip = strips.cullingStrip();
    ASSERT_TRUE(shown(strip));
    // The unscaled bar is 190 wide, so a scale of 2 gives 380.
    EXPECT_EQ(strip->bar()->width(), 380);
    // 9 of 10 photos put the bar at 900, so its steps are thousandths of the pass.
    EXPECT_EQ(strip->bar()->value(), 900);
    EXPECT_EQ(strip->layout()->spacing(), 20);
    EXPECT_EQ(strip->layout()->contentsMargins(), QMargins(12, 6, 12, 0));
    EXPECT_FALSE(strip->button()->isFlat()) << "only the dismiss and the materializing Cancel are borderless";
    EXPECT_DOUBLE_EQ(strip->button()->font().pointSizeF(), scaledFontPointSize(TextStyle::callout, 2.0));

    culling.phase = CullingPhase::groupingSimilarPhotos;
    culling.similarGroupingStage = SimilarGroupingStage::loadingCandidates;
    m_sources.setCulling(culling);
    // Qt draws a progress bar whose minimum and maximum are both 0 as a busy bar.
    EXPECT_EQ(strip->bar()->maximum(), 0) << "no fraction: the bar runs";
    EXPECT_EQ(strip->bar()->width(), 380) << "a whole bar, not a spinner";

    // Starts from an empty state, because the analyzing flag left on would keep the summary
    // hidden.
    culling = {};
    culling.lastSummary = CullingSummary{.analyzedCount = 1};
    m_sources.setCulling(culling);
    ASSERT_TRUE(shown(strips.cullingSummary()));
    EXPECT_EQ(strips.cullingSummary()->layout()->spacing(), 20);
    EXPECT_EQ(strips.cullingSummary()->layout()->contentsMargins(), QMargins(12, 6, 12, 0));
    EXPECT_DOUBLE_EQ(strips.cullingSummaryText()->font().pointSizeF(), scaledFontPointSize(TextStyle::callout, 2.0));

    // No state is published after this call, so the summary already on screen has to be resized by
    // the call itself: its spacing goes from 20 to 10.
    strips.setTextScale(1.0);
    EXPECT_EQ(strips.cullingSummary()->layout()->spacing(), 10) << "the summary follows a new text size";
    EXPECT_DOUBLE_EQ(strips.cullingSummaryText()->font().pointSizeF(), scaledFontPointSize(TextStyle::callout, 1.0));
}

// A failure notice waits while the index builds again, and its dismiss removes it at once; the
// negatives summary likewise.
TEST_F(BrowseServiceStripsTest, NoticesAndSummariesShowWhenTheirServiceRestsAndGoWhenDismissed)
{
    BrowseServiceStrips strips(*m_stack, m_sources, actions());
    SearchIndexState search{.isBuilding = true};
    // The notice is set along with the building flag, so the strips get both at once and must
    // choose the running strip.
    search.lastFailureNotice = "The search index could not be built.";
    m_sources.setSearch(search);
    EXPECT_TRUE(shown(strips.searchIndexStrip()));
    EXPECT_FALSE(shown(strips.searchIndexFailure())) << "not while the index is being built";
    search.isBuilding = false;
    m_sources.setSearch(search);
    EXPECT_FALSE(shown(strips.searchIndexStrip()));
    ASSERT_TRUE(shown(strips.searchIndexFailure()));
    // The accessor returns a plain QWidget, so the cast gives access to the text and the dismiss
    // button. The ASSERT before it has ruled out null.
    auto* failure = static_cast<SearchIndexFailureStatus*>(strips.searchIndexFailure());
    EXPECT_TRUE(failure->text()->text().contains("The search index could not be built."))
        << failure->text()->text().toStdString();
    failure->dismissButton()->click();
    EXPECT_FALSE(shown(strips.searchIndexFailure()));
    // The notice must be gone from the published state too, or the next publish would bring it
    // back.
    EXPECT_FALSE(m_sources.snapshot().search->lastFailureNotice);

    NegativeDetectionState negatives{.isRunning = true, .totalCandidateCount = 10};
    m_sources.setNegatives(negatives);
    EXPECT_TRUE(shown(strips.negativeStrip()));
    negatives.isRunning = false;
    negatives.lastSummary = NegativeDetectionSummary{.message = "Checked 10 photos; 2 are film negatives."};
    m_sources.setNegatives(negatives);
    EXPECT_FALSE(shown(strips.negativeStrip()));
    ASSERT_TRUE(shown(strips.negativeSummary()));
    // Kept to compare with the pointer after an unrelated publish. A summary rebuilt on every
    // change would fail the comparison and could vanish under a click.
    QWidget* summary = strips.negativeSummary();
    m_sources.setCulling(CullingState{});
    EXPECT_EQ(strips.negativeSummary(), summary) << "another service's change leaves the summary in place";
    static_cast<NegativeDetectionSummaryStatus*>(summary)->dismissButton()->click();
    EXPECT_FALSE(shown(strips.negativeSummary()));
    // Delivers events still posted while the strips, the stack and the sources exist.
    QCoreApplication::processEvents();
}
