/*
 * Tests how the continuation handle map gives out and retires handles, how the callback finds its
 * continuation, and what happens when handles run out or a callback arrives during process exit. A
 * continuation that records its poll codes shows which one was resumed and with what. Two tests
 * build their own map; the callback tests use the shared one from continuationHandleMap(), where
 * coreContinuationCallback looks.
 */
#include <cstdlib>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "app/ovelmerecore/ContinuationHandleMap.h"
#include "app/ovelmerecore/CoreConversionError.h"
#include "platform/log/testing/LogLines.h"

using namespace ovelmere::coreapi;

namespace {

struct RecordingContinuation final : ParkedContinuation {
    std::vector<CoreFuturePoll> resumed;
    void resume(CoreFuturePoll poll) override { resumed.push_back(poll); }
};

// Left to the process's end on purpose: read by the exit handler below.
std::shared_ptr<RecordingContinuation>* parkedAtExit = nullptr;
uint64_t handleAtExit = 0;

// Runs as an exit handler and reports through the exit code: 7 when the continuation was resumed
// exactly once with code 1, otherwise 1. _Exit ends the process here, so no later handler can
// change that code.
void resumeAfterTheStaticsAreDestroyed()
{
    coreContinuationCallback(handleAtExit, 1);
    std::_Exit((*parkedAtExit)->resumed == std::vector<CoreFuturePoll>{1} ? 7 : 1);
}

}  // namespace

TEST(ContinuationHandleMap, GivesOutOddHandlesOnceEach)
{
    ContinuationHandleMap map;
    const auto continuation = std::make_shared<RecordingContinuation>();
    EXPECT_EQ(map.insert(continuation), 1u);
    EXPECT_EQ(map.insert(continuation), 3u);
    EXPECT_EQ(map.remove(1), continuation);
    EXPECT_EQ(map.insert(continuation), 5u) << "never reused";
    try {
        map.remove(1);
        ADD_FAILURE() << "a removed handle must be stale";
    } catch (const CoreConversionError& error) {
        EXPECT_EQ(error.kind(), CoreConversionError::Kind::unexpectedStaleHandle);
    }
    // Three inserts and one successful removal leave handles 3 and 5.
    EXPECT_EQ(map.size(), 2u);
}

TEST(ContinuationHandleMap, TheCallbackResumesTheContinuationOfItsHandleOnly)
{
    const auto first = std::make_shared<RecordingContinuation>();
    const auto second = std::make_shared<RecordingContinuation>();
    const uint64_t firstHandle = continuationHandleMap().insert(first);
    const uint64_t secondHandle = continuationHandleMap().insert(second);
    // Called in the reverse order of insertion and with different codes, so mixed-up handles would
    // show in the recorded values.
    coreContinuationCallback(secondHandle, 1);
    coreContinuationCallback(firstHandle, 0);
    EXPECT_EQ(first->resumed, std::vector<CoreFuturePoll>{0});
    EXPECT_EQ(second->resumed, std::vector<CoreFuturePoll>{1});

    // An even handle is never given out, and firstHandle was used up by its callback above. Both
    // must log a single line and resume nothing.
    for (const uint64_t stale : {uint64_t{2}, firstHandle}) {
        ovelmere::platform::testing::startLogLines("Console");
        coreContinuationCallback(stale, 0);
        const std::string printed = ovelmere::platform::testing::takeLogLines();
        EXPECT_NE(printed.find("continuation callback was given an invalid handle"), std::string::npos) << printed;
        EXPECT_EQ(std::count(printed.begin(), printed.end(), '\n'), 1);
    }
    EXPECT_EQ(first->resumed.size(), 1u);
}

TEST(ContinuationHandleMapDeathTest, StopsWhenTheHandlesAreUsedUp)
{
    // The start value is odd, and steps of 2 give UINT64_MAX - 4 and UINT64_MAX - 2; the third
    // insert must stop the program.
    ContinuationHandleMap map(UINT64_MAX - 4);
    const auto continuation = std::make_shared<RecordingContinuation>();
    EXPECT_EQ(map.insert(continuation), UINT64_MAX - 4);
    EXPECT_EQ(map.insert(continuation), UINT64_MAX - 2);
    EXPECT_DEATH(map.insert(continuation), "handles are used up");
}

// The core's threads outlive main(): a callback may come while the process destroys its static
// objects, and must still find its continuation.
TEST(ContinuationHandleMapDeathTest, ACallbackWhileTheProcessEndsStillFindsItsContinuation)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");  // a fresh process, where the map is not made yet
    // The statement runs in a child process, so the exit code is what brings the handler's finding
    // back to the test.
    EXPECT_EXIT(
        {
            // Registered before the map is made, so it runs after the map's destructor would.
            std::atexit(resumeAfterTheStaticsAreDestroyed);
            parkedAtExit = new std::shared_ptr<RecordingContinuation>(std::make_shared<RecordingContinuation>());
            handleAtExit = continuationHandleMap().insert(*parkedAtExit);
            std::exit(0);
        },
        ::testing::ExitedWithCode(7), "");
}
