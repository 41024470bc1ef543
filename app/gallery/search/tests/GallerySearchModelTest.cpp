#include "app/gallery/search/GallerySearchModel.h"

#include <chrono>
#include <memory>

#include <QSignalSpy>
#include <gtest/gtest.h>
#include <qcoro/qcorotimer.h>

#include "app/infrastructure/testing/ModalAlerts.h"
#include "app/query/QueryHeaderFieldState.h"

using namespace ovelmere;

namespace {

// A preparation that waits until the test opens the gate, then answers as told. Each waiting
// preparation holds the gate, so one still asleep when its test ends touches nothing freed.
struct Gate {
    bool open = false;
    std::optional<std::string> error{};
    int calls = 0;
    int answered = 0;
};

QCoro::Task<coreapi::SemanticPrepareResult> waitForGate(std::shared_ptr<Gate> gate)
{
    ++gate->calls;
    while (!gate->open)
        co_await QCoro::sleepFor(std::chrono::milliseconds(2));
    ++gate->answered;
    co_return coreapi::SemanticPrepareResult{.error = gate->error};
}

bool waitUntil(const std::function<bool()>& done)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

class GallerySearchModelTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ovelmere::testing::ensureApplication();
        // The description's search job: an encoder and a core job that finish at once.
        SemanticSearchRunner::JobServices job;
        job.encode = [](const std::string&) {
            std::vector<float> unit(768, 0.0f);
            unit[0] = 1.0f;
            return SemanticQueryEncoding(SemanticQueryVector{unit, false});
        };
        job.start = [](coreapi::SemanticSearchRequest) -> QCoro::Task<coreapi::SemanticSearchStart> {
            co_return coreapi::SemanticSearchStart{.jobId = 1, .accepted = true};
        };
        job.poll = [](int64_t) -> QCoro::Task<coreapi::SemanticSearchStatus> {
            co_return coreapi::SemanticSearchStatus{.phase = "finished", .finished = true};
        };
        job.pollInterval = std::chrono::milliseconds(1);
        m_runner.setJobServices(std::move(job));
    }

    // Every preparation answers before the model and runner it answers to are destroyed.
    void TearDown() override
    {
        m_gate->open = true;
        EXPECT_TRUE(waitUntil([&] { return m_gate->answered == m_gate->calls; }));
    }

    std::shared_ptr<Gate> m_gate = std::make_shared<Gate>();
    SemanticSearchRunner m_runner{[this](std::vector<coreapi::QueryPredicate>, std::vector<Connector>) {
        return waitForGate(m_gate);
    }};
    GallerySearchModel m_model{SemanticSearchTab::gallery, m_runner};
    QueryHeaderFieldState m_field;
};

FilterSegment rating(int stars)
{
    return FilterSegment::make(segment::Rating{RatingOp::gte, stars});
}

}  // namespace

TEST_F(GallerySearchModelTest, SummaryJoinsWithConnectorWordsAndReadsMissingOnesAsAnd)
{
    m_model.setSegments({rating(2), FilterSegment::make(segment::ColorAny{}), rating(4)});
    m_model.setConnectors({Connector::or_});
    EXPECT_EQ(m_model.summary(), QStringLiteral("Star rating ≥ 2  EITHER  Any color label  AND BOTH  Star rating ≥ 4"));

    QSignalSpy segments(&m_model, &GallerySearchModel::segmentsChanged);
    std::vector<FilterSegment> same = m_model.segments();
    m_model.setSegments(same);
    EXPECT_EQ(segments.count(), 0) << "an equal array notifies nobody";
}

TEST_F(GallerySearchModelTest, DescriptionWordsApplyOnlyAfterTheirPreparation)
{
    m_model.setSegments({rating(3)});
    bool applied = false;
    m_model.submitDescriptionSearch(description::Words{QStringLiteral("  Red   CAR  ")}, [&] { applied = true; },
                                    m_field);
    EXPECT_TRUE(m_model.applyPending());
    EXPECT_EQ(m_model.segments().size(), 1u) << "nothing changes before the preparation is ready";

    // A second change while pending is refused and the field snaps back to the query's words.
    m_field.setDraft(QStringLiteral("typed"));
    m_field.setDirty(true);
    m_model.submitDescriptionSearch(description::Words{QStringLiteral("other")}, {}, m_field);
    EXPECT_EQ(m_field.draft(), QString());
    EXPECT_FALSE(m_field.isDirty());

    m_gate->open = true;
    ASSERT_TRUE(waitUntil([&] { return applied; }));
    ASSERT_EQ(m_model.segments().size(), 2u);
    EXPECT_EQ(std::get<segment::LooksLike>(m_model.segments()[1].kind).words, QStringLiteral("red car"));
    EXPECT_EQ(m_model.connectors(), std::vector<Connector>{Connector::and_});
    EXPECT_EQ(m_field.draft(), QStringLiteral("red car"));

    // Return in an empty field removes the looks-like condition, at once (none is left to prepare).
    m_model.submitDescriptionSearch(description::Words{QString()}, {}, m_field);
    EXPECT_EQ(m_model.segments().size(), 1u);
    EXPECT_TRUE(m_model.connectors().empty());
    EXPECT_FALSE(m_model.applyPending());
}

TEST_F(GallerySearchModelTest, ClearWhilePreparingDropsTheLaterResult)
{
    m_model.submitDescriptionSearch(description::Words{QStringLiteral("dog")}, {}, m_field);
    ASSERT_TRUE(m_model.applyPending());
    m_model.clear();
    EXPECT_FALSE(m_model.applyPending());
    m_gate->open = true;
    ASSERT_TRUE(waitUntil([&] { return m_gate->calls == 1 && m_gate->answered == 1; }));
    for (int i = 0; i < 20; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    EXPECT_TRUE(m_model.segments().empty()) << "the voided attempt never restores a query";
}

TEST_F(GallerySearchModelTest, AFailedSheetQueryComesBackAsTheDraft)
{
    m_model.setSegments({rating(1)});
    m_gate->error = "no index";
    const FilterQuery wanted{{rating(5), FilterSegment::make(segment::LooksLike{"sea", SemanticBreadth::wide, true})},
                             {Connector::xor_}};
    m_model.applyQuery(wanted, true, {});
    m_gate->open = true;
    ASSERT_TRUE(waitUntil([&] { return !m_model.applyPending(); }));
    EXPECT_EQ(m_model.segments().size(), 1u) << "a failed preparation keeps the old query";
    ASSERT_TRUE(m_runner.outcome(SemanticSearchTab::gallery).has_value());
    EXPECT_EQ(m_runner.outcome(SemanticSearchTab::gallery)->message, SemanticSearchRunner::kPrepareFailed);
    const std::optional<FilterQuery> draft = m_model.takeUnappliedDialogDraft();
    ASSERT_TRUE(draft.has_value());
    EXPECT_EQ(*draft, wanted);
    EXPECT_FALSE(m_model.takeUnappliedDialogDraft().has_value()) << "taken once";
}

// A description change that does not apply leaves the field holding the query's words, no longer
// dirty: after a failed preparation the query still has its old words; once the model is gone it
// has none.
TEST_F(GallerySearchModelTest, ADescriptionChangeThatDoesNotApplyPutsTheQuerysWordsBackInTheField)
{
    struct Case {
        const char* name;
        bool releaseModel;
        QString wordsAfter;
    };
    const Case cases[] = {
        {"the preparation fails", false, QStringLiteral("sea")},
        {"the model is released while it prepares", true, QString()},
    };
    m_gate->error = "no index";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto model = std::make_unique<GallerySearchModel>(SemanticSearchTab::gallery, m_runner);
        const std::vector<FilterSegment> held{rating(2),
                                              FilterSegment::make(segment::LooksLike{"sea", SemanticBreadth::wide, true})};
        model->setSegments(held);
        model->setConnectors({Connector::and_});
        m_field.setDraft(QStringLiteral("red car"));
        m_field.setDirty(true);
        const int calls = m_gate->calls;
        bool applied = false;
        model->submitDescriptionSearch(description::Words{QStringLiteral("red car")}, [&] { applied = true; },
                                       m_field);
        ASSERT_TRUE(waitUntil([&] { return m_gate->calls == calls + 1; }));
        if (c.releaseModel)
            model.reset();
        m_gate->open = true;
        ASSERT_TRUE(waitUntil([&] { return m_runner.outcome(SemanticSearchTab::gallery).has_value(); }))
            << "the runner reports the failure";
        for (int i = 0; i < 20; ++i)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        EXPECT_FALSE(m_field.isDirty());
        EXPECT_EQ(m_field.draft(), c.wordsAfter);
        EXPECT_FALSE(applied);
        if (model) {
            EXPECT_FALSE(model->applyPending());
            EXPECT_EQ(model->segments(), held) << "the query is unchanged";
        }
        m_gate->open = false;
    }
}
