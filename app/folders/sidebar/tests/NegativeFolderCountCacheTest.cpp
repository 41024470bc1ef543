/*
 * Checks that the count cache asks its counter once per folder list, publishes the result and
 * drops it on a catalogue change. A fake counter answers after a delay, so a question can be
 * repeated, or the catalogue changed, while a count is still running.
 */
#include "app/folders/sidebar/NegativeFolderCountCache.h"

#include <QEventLoop>
#include <QTimer>
#include <gtest/gtest.h>
#include <qcoro/qcorotimer.h>

#include "app/infrastructure/testing/ModalAlerts.h"

using namespace ovelmere;

namespace {

struct ControlledCounter {
    int started = 0;
    std::vector<std::vector<std::string>> asked;
    uint64_t answer = 0;

    NegativeFolderCountCache::Counter counter()
    {
        // This lambda is not a coroutine itself: it records the question at once and hands only
        // the delayed answer to one.
        return [this](std::vector<std::string> prefixes) -> QCoro::Task<uint64_t> {
            ++started;
            asked.push_back(prefixes);
            return answerLater(this);
        };
    }

    // Answers on a later turn of the event loop, like the core does.
    static QCoro::Task<uint64_t> answerLater(ControlledCounter* self)
    {
        co_await QCoro::sleepFor(std::chrono::milliseconds(20));
        // Read after the sleep, so a test that changes the answer meanwhile gets the new value.
        co_return self->answer;
    }
};

void spin(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

}  // namespace

TEST(NegativeFolderCountCache, CountsOncePerFolderListAndForgetsOnACatalogueChange)
{
    ovelmere::testing::ensureApplication();
    ControlledCounter counter;
    counter.answer = 1204;
    NegativeFolderCountCache cache;
    cache.setCounter(counter.counter());
    int published = 0;
    QObject::connect(&cache, &NegativeFolderCountCache::countsChanged, [&] { ++published; });

    EXPECT_FALSE(cache.count({}));
    EXPECT_FALSE(cache.count({"/a/", "/b/"}));
    EXPECT_FALSE(cache.count({"/a/", "/b/"}));
    spin(100);
    // One run covers both identical questions, and the empty list started none.
    EXPECT_EQ(counter.started, 1);
    EXPECT_EQ(cache.count({"/a/", "/b/"}), std::optional<uint64_t>(1204));
    EXPECT_EQ(published, 1);

    // A change while a count runs: the late answer is dropped and the next question counts anew.
    counter.answer = 7;
    EXPECT_FALSE(cache.count({"/c/"}));
    cache.catalogueDidChange();
    spin(100);
    EXPECT_FALSE(cache.count({"/a/", "/b/"}));
    // The three runs are the first list, "/c/", and the first list again after the change
    // discarded its 1204.
    EXPECT_EQ(counter.started, 3);
    spin(100);
    EXPECT_EQ(cache.count({"/a/", "/b/"}), std::optional<uint64_t>(7));
}
