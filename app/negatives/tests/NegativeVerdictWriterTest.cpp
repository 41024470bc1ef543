/*
 * Runs the verdict writer against a scripted catalogue answer and checks the tallies, the channel
 * state and the number of write calls. A test raises the channel's pending count, hands over
 * drafts either as one batch or through the stream, and waits for the outcome. The outcome of one
 * batch can be passed into the next, which is how counts add up and a failure carries over. The
 * job is created in the fixture's catalogue, but writeback itself is replaced by a callback.
 */
#include "app/negatives/NegativeVerdictWriter.h"

#include <gtest/gtest.h>

#include "NegativeCatalogueFixture.h"

using namespace ovelmere;
using namespace ovelmere::negatives;
using namespace ovelmere::negatives::testing;

namespace {

// Stands in for the catalogue's writeback: it records the batch size and returns the given answer.
// The answer is taken by value so that it lives in the coroutine's frame, while the calls vector
// is used through a pointer and must outlive the task.
QCoro::Task<coreapi::NegativeDetectionWritebackResult> answerWith(std::vector<size_t>* calls,
                                                                  coreapi::NegativeDetectionWritebackResult answer,
                                                                  size_t count)
{
    calls->push_back(count);
    co_return answer;
}

class Writer : public NegativeCatalogue {
protected:
    void SetUp() override
    {
        // The base fixture is set up before the job is created, since creating it uses the
        // catalogue.
        NegativeCatalogue::SetUp();
        const auto job = QCoro::waitFor(coreapi::createAnalysisJob("negative_detection", "whole_catalogue",
                                                                   std::nullopt, "film-negative-v4", "run-1", 10));
        ASSERT_TRUE(job);
        m_jobID = job->id;
    }

    NegativeWriterContext context(coreapi::NegativeDetectionWritebackResult answer)
    {
        NegativeWriterContext c;
        c.channel = m_channel;
        c.jobID = m_jobID;
        c.detectorVersion = "film-negative-v4";
        c.analysisRunID = "run-1";
        c.hooks.print = [lines = m_lines](const std::string& line) { lines->add(line); };
        // The callback is a plain lambda that starts the coroutine and passes its captures as
        // arguments, so the coroutine does not depend on the lambda staying alive. It points at
        // m_calls itself, so clearing that vector between rows also resets what later calls append
        // to.
        c.writeResults = [calls = &m_calls, answer](std::vector<coreapi::NegativeDetectionResult> results) {
            return answerWith(calls, answer, results.size());
        };
        return c;
    }

    // Paths follow from the ids, so draft 1 gets "/p/1.jpg", the path the failure test looks for.
    static std::vector<NegativeWriterItem> items(const std::vector<NegativeDetectionDraft>& drafts)
    {
        std::vector<NegativeWriterItem> out;
        for (const auto& draft : drafts)
            out.push_back({.draft = draft, .filePath = "/p/" + std::to_string(draft.id) + ".jpg"});
        return out;
    }

    // Plays the part of the sender as well as the writer: the batch is added to pending first,
    // because the writer takes it off again and the tests expect 0 at the end. The guard's scope
    // ends before the wait, so the lock is not held while the writer works on the same channel.
    NegativeWriterOutcome write(std::vector<NegativeDetectionDraft> drafts, coreapi::NegativeDetectionWritebackResult answer,
                                NegativeWriterOutcome outcome = {})
    {
        {
            std::lock_guard guard(m_channel->lock);
            m_channel->pending += static_cast<int64_t>(drafts.size());
        }
        return QCoro::waitFor(writeVerdictBatch(items(drafts), std::move(outcome), context(std::move(answer))));
    }

    int64_t m_jobID = 0;
    // The 10 returns as totalCandidateCount in the progress snapshot.
    std::shared_ptr<NegativeWritebackChannel> m_channel = std::make_shared<NegativeWritebackChannel>(10);
    std::vector<size_t> m_calls;
};

const NegativeDetectionDraft kFound{.id = 1, .status = "complete", .confidence = 0.9, .keywords = {"film negative"}};
const NegativeDetectionDraft kPlain{.id = 2, .status = "complete", .confidence = 0.1};
const NegativeDetectionDraft kTimedOut{.id = 3, .status = "failed", .timedOut = true};
const NegativeDetectionDraft kBroken{.id = 4, .status = "failed", .errorDescription = "visionFailed"};
const NegativeDetectionDraft kNoThumbnail{.id = 5, .status = "unreadable"};

}  // namespace

TEST_F(Writer, CountsWhatTheCatalogueWroteAndSkipsStaleDrafts)
{
    // Draft 2 is reported stale and drops out of the tallies. Of the other four, kFound is
    // complete and detected, kTimedOut and kBroken make 2 failed, and kNoThumbnail is unreadable.
    const NegativeWriterOutcome outcome = write({kFound, kPlain, kTimedOut, kBroken, kNoThumbnail},
                                                {.updated = 4, .keywordsAdded = 1, .skippedStaleIds = {2}});
    EXPECT_FALSE(outcome.failure);
    EXPECT_EQ(outcome.completeCount, 1);
    EXPECT_EQ(outcome.detectedCount, 1);
    EXPECT_EQ(outcome.failedCount, 2);
    EXPECT_EQ(outcome.unreadableCount, 1);
    EXPECT_EQ(outcome.timeoutCount, 1);
    EXPECT_EQ(outcome.detectorErrorCount, 1);
    EXPECT_EQ(outcome.firstDetectorError, "visionFailed");
    EXPECT_EQ(outcome.skippedStaleCount, 1);
    EXPECT_EQ(outcome.keywordsAdded, 1u);
    EXPECT_EQ(m_channel->pending, 0);
    EXPECT_EQ(m_channel->progressSnapshot(),
              (NegativeDetectionRunnerProgress{.completeCount = 1, .unreadableCount = 1, .failedCount = 2,
                                               .detectedCount = 1, .totalCandidateCount = 10}));

    // Every photo stale is not a failure.
    const NegativeWriterOutcome allStale = write({kPlain}, {.updated = 0, .skippedStaleIds = {2}}, outcome);
    EXPECT_FALSE(allStale.failure);
    // The earlier outcome was passed in, so 1 stale draft from before and 1 now make 2, and
    // completeCount stays at 1.
    EXPECT_EQ(allStale.skippedStaleCount, 2);
    EXPECT_EQ(allStale.completeCount, 1);
}

TEST_F(Writer, FailuresStopThePassAndLaterBatchesWriteNothing)
{
    struct Case { const char* name; coreapi::NegativeDetectionWritebackResult answer; std::string stage; std::string diagnostic; };
    // The failure's stage depends on what the answer holds: "writeback_" plus the given stage,
    // "writeback_unknown" for a reason without a stage, and plain "writeback" when no row was
    // updated though nothing was reported as failed.
    const Case cases[] = {
        {"stage only", {.failureStage = "catalogue"}, "writeback_catalogue",
         "The catalog could not record 2 film-negative verdicts [stage=catalogue]: Film-negative writeback returned a "
         "failure stage without a diagnostic."},
        {"reason only", {.failedReason = "disk full"}, "writeback_unknown",
         "The catalog could not record 2 film-negative verdicts [stage=unknown]: disk full"},
        {"nothing updated", {.updated = 0, .warnings = {"a", "b"}}, "writeback",
         "2 film-negative verdicts updated 0 catalog rows; stopping instead of re-processing the same photos. "
         "Catalog said: a | b"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The row before left stop and failed set and one call recorded, so each row needs a new
        // channel and an empty list.
        m_channel = std::make_shared<NegativeWritebackChannel>(10);
        m_calls.clear();
        const NegativeWriterOutcome failed = write({kFound, kPlain}, c.answer);
        ASSERT_TRUE(failed.failure);
        EXPECT_EQ(failed.failure->stage, c.stage);
        EXPECT_EQ(failed.failure->reasonCode, "negative_detection_writeback_failed");
        EXPECT_EQ(failed.failure->diagnostic, c.diagnostic);
        // The path of the batch's first item stands for the batch.
        EXPECT_EQ(failed.failure->sourceFilePath, "/p/1.jpg");
        EXPECT_EQ(failed.completeCount, 0);
        EXPECT_TRUE(m_channel->stop && m_channel->failed);
        // This answer would succeed, so the lack of a second call can only come from the earlier
        // failure. The batch must still leave pending at 0.
        const NegativeWriterOutcome after = write({kPlain}, {.updated = 1}, failed);
        EXPECT_EQ(m_calls.size(), 1u) << "a batch after a failure makes no catalogue call";
        EXPECT_EQ(after.completeCount, 0);
        EXPECT_EQ(m_channel->pending, 0);
    }
}

TEST_F(Writer, WriterLoopBatchesBySixtyFourAndOnDrain)
{
    NegativeWriterStream stream;
    // Each batch is answered with one updated row, yet completeCount ends at 65: the tally follows
    // the drafts, not the updated number.
    coreapi::NegativeDetectionWritebackResult answer{.updated = 1};
    auto writer = runNegativeWriter(&stream, context(answer));
    // One more than a full batch, so 64 go out together and the last draft waits until the drain.
    for (int i = 0; i < 65; ++i) {
        {
            // Pending goes up before the send, so the writer cannot take off a draft that was not
            // yet counted.
            std::lock_guard guard(m_channel->lock);
            ++m_channel->pending;
        }
        stream.send({.draft = NegativeDetectionDraft{.id = i + 1, .status = "complete", .confidence = 0.5},
                     .filePath = "/p.jpg"});
    }
    QCoro::waitFor(drainWriter(&stream));
    EXPECT_EQ(m_calls, (std::vector<size_t>{64, 1}));
    QCoro::waitFor(drainWriter(&stream));  // nothing gathered: no call
    EXPECT_EQ(m_calls.size(), 2u);
    // Ends the stream, so that the writer's loop can finish and its task can be waited for.
    stream.finish();
    const NegativeWriterOutcome outcome = QCoro::waitFor(std::move(writer));
    EXPECT_EQ(outcome.completeCount, 65);
    EXPECT_EQ(m_channel->pending, 0);
}
