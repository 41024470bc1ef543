#include "app/search/ImageVectorStaleCoalescer.h"

#include <chrono>
#include <deque>

#include <gtest/gtest.h>
#include <qcoro/qcorotimer.h>

#include "app/infrastructure/testing/ModalAlerts.h"

namespace ovelmere::search {
namespace {

using Ids = std::vector<int64_t>;

// A writer that answers each call after a pause, with the next scripted outcome (then success).
struct ScriptedWriter {
    std::deque<bool> outcomes{};
    std::vector<Ids> calls{};

    ImageVectorStaleCoalescer::Writer writer()
    {
        return [this](Ids ids) -> QCoro::Task<coreapi::ImageVectorStaleMarkResult> {
            calls.push_back(ids);
            bool ok = true;
            if (!outcomes.empty()) {
                ok = outcomes.front();
                outcomes.pop_front();
            }
            co_await QCoro::sleepFor(std::chrono::milliseconds(20));
            coreapi::ImageVectorStaleMarkResult result;
            result.ok = ok;
            result.marked = ok ? ids.size() : 0;
            if (!ok)
                result.error = "catalogue busy";
            co_return result;
        };
    }
};

TEST(ImageVectorStaleCoalescer, TheDrainWaitsForAWriteUnderWayAndWritesTheMarksItCouldNotSave)
{
    testing::ensureApplication();
    ScriptedWriter script{.outcomes = {false}};
    ImageVectorStaleCoalescer coalescer(script.writer());
    EXPECT_TRUE(QCoro::waitFor(coalescer.drain())) << "nothing to write";
    EXPECT_TRUE(script.calls.empty());

    QCoro::Task<coreapi::ImageVectorStaleMarkResult> marking = coalescer.mark({7, 3});
    EXPECT_TRUE(coalescer.isWriting());
    EXPECT_TRUE(QCoro::waitFor(coalescer.drain()));
    EXPECT_FALSE(QCoro::waitFor(std::move(marking)).ok);
    EXPECT_EQ(script.calls, (std::vector<Ids>{{7, 3}, {3, 7}})) << "the drain retries what the first write refused";
    EXPECT_EQ(coalescer.pendingCount(), 0u);
    EXPECT_FALSE(coalescer.isWriting());
}

TEST(ImageVectorStaleCoalescer, ADrainThatCannotWriteSaysSoAndKeepsTheMarks)
{
    testing::ensureApplication();
    ScriptedWriter script{.outcomes = {false, false, false}};
    ImageVectorStaleCoalescer coalescer(script.writer());
    QCoro::waitFor(coalescer.mark({5}));
    QCoro::waitFor(coalescer.mark({5, 2}));
    EXPECT_EQ(coalescer.pendingCount(), 2u) << "the same photo is pending once";
    EXPECT_FALSE(QCoro::waitFor(coalescer.drain()));
    EXPECT_EQ(script.calls.back(), (Ids{2, 5}));
    EXPECT_EQ(coalescer.pendingCount(), 2u);
    EXPECT_TRUE(QCoro::waitFor(coalescer.drain())) << "a later drain writes them";
    EXPECT_EQ(coalescer.pendingCount(), 0u);
}

}  // namespace
}  // namespace ovelmere::search
