/*
 * Checks how a job, its deadline and its cancellation token race each other, using real timers of
 * a few milliseconds. The jobs sleep, ask for admission and sleep again, so each case is set by
 * how those two sleeps compare with the deadline, the cancel time or the notice time. The last
 * test covers the form that answers a plain flag.
 */
#include "app/infrastructure/queues/AdmissionDeadline.h"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>
#include <qcoro/qcorotimer.h>

#include "app/infrastructure/testing/ModalAlerts.h"

using namespace ovelmere;
using namespace std::chrono_literals;

namespace {

using Job = std::function<QCoro::Task<std::optional<int>>(std::function<bool()>)>;

// Waits `before`, asks for admission, then works for `after` and answers 7.
QCoro::Task<std::optional<int>> timedJob(std::chrono::milliseconds before, std::chrono::milliseconds after,
                                         std::shared_ptr<bool> admitted, std::function<bool()> admit)
{
    // This sleep comes before `admit` is called, so it counts as waiting and not against the
    // deadline.
    co_await QCoro::sleepFor(before);
    *admitted = admit();
    if (!*admitted)
        co_return std::nullopt;
    co_await QCoro::sleepFor(after);
    co_return 7;
}

Job job(std::chrono::milliseconds before, std::chrono::milliseconds after, std::shared_ptr<bool> admitted)
{
    // The lambda only forwards. timedJob is the coroutine and takes its arguments by value, so its
    // frame keeps them alive across the sleeps.
    return [=](std::function<bool()> admit) { return timedJob(before, after, admitted, std::move(admit)); };
}

// Runs one job to its end. A value of -1 marks a time-out, and the default notice of 30 s lies far
// beyond the sleeps used here.
AdmissionRun<int> runNow(double seconds, std::shared_ptr<AdmissionCancellationToken> token, Job work,
                         std::function<void(double)> slow = {}, std::chrono::milliseconds notice = 30s)
{
    ovelmere::testing::ensureApplication();
    auto running = runWithAdmissionDeadline<int>(seconds, std::move(token), std::move(slow), std::move(work),
                                                 [] { return -1; }, notice);
    // Spins an event loop until the run settles, which also lets the cancel timers set by the
    // tests fire.
    return QCoro::waitFor(running);
}

}  // namespace

TEST(AdmissionDeadline, AnswersWhicheverSettlesFirst)
{
    auto admitted = std::make_shared<bool>(false);
    const auto done = runNow(1.0, nullptr, job(10ms, 10ms, admitted));
    EXPECT_EQ(done.outcome, AdmissionOutcome::completed);
    EXPECT_EQ(done.value, 7);
    // The bound is half of the 10 ms slept, which leaves room for a timer that fires a little
    // early.
    EXPECT_GE(done.admissionWaitSeconds, 0.005);

    const auto late = runNow(0.05, nullptr, job(0ms, 2000ms, admitted));
    EXPECT_EQ(late.outcome, AdmissionOutcome::timedOut);
    EXPECT_EQ(late.value, -1) << "the caller's time-out value";

    const auto zero = runNow(0, nullptr, job(0ms, 200ms, admitted));
    EXPECT_EQ(zero.outcome, AdmissionOutcome::timedOut) << "no time at all after admission";

    // A deadline past a timer's reach waits as long as a timer can, where its count overflowed.
    for (const double far : {1e12, std::numeric_limits<double>::infinity(), std::nan("")}) {
        const auto distant = runNow(far, nullptr, job(0ms, 20ms, admitted));
        EXPECT_EQ(distant.outcome, AdmissionOutcome::completed) << far;
        EXPECT_EQ(distant.value, 7);
    }

    // Never calls `admit`, so even a deadline of 0 s does not cut off its 20 ms of work: the
    // deadline counts from admission.
    const auto unadmitted = runNow(0, nullptr, [](std::function<bool()>) -> QCoro::Task<std::optional<int>> {
        co_await QCoro::sleepFor(20ms);
        co_return 3;
    });
    EXPECT_EQ(unadmitted.outcome, AdmissionOutcome::completed) << "a job may answer without asking for admission";
    EXPECT_GE(unadmitted.admissionWaitSeconds, 0.015) << "the wait runs up to its end";
}

TEST(AdmissionDeadline, ATokenWithdrawsOnlyRunsThatStillWait)
{
    auto cancelledEarly = std::make_shared<AdmissionCancellationToken>();
    // Cancelled before the run begins; the job would have asked for admission 10 ms later.
    cancelledEarly->cancel();
    auto admitted = std::make_shared<bool>(true);
    const auto early = runNow(1.0, cancelledEarly, job(10ms, 0ms, admitted));
    EXPECT_EQ(early.outcome, AdmissionOutcome::cancelledBeforeAdmission);

    auto waiting = std::make_shared<AdmissionCancellationToken>();
    // Fires at about 20 ms, while the job is still in the 500 ms sleep before its request.
    QTimer::singleShot(20ms, [waiting] { waiting->cancel(); });
    const auto withdrawn = runNow(1.0, waiting, job(500ms, 0ms, admitted));
    EXPECT_EQ(withdrawn.outcome, AdmissionOutcome::cancelledBeforeAdmission);

    auto afterAdmission = std::make_shared<AdmissionCancellationToken>();
    // Fires at about 40 ms, inside the 100 ms the job works after being admitted at once.
    QTimer::singleShot(40ms, [afterAdmission] { afterAdmission->cancel(); });
    const auto kept = runNow(1.0, afterAdmission, job(0ms, 100ms, admitted));
    EXPECT_EQ(kept.outcome, AdmissionOutcome::completed) << "an admitted job keeps running under its deadline";
}

TEST(AdmissionDeadline, ASlowAdmissionIsAnnouncedOnce)
{
    auto admitted = std::make_shared<bool>(false);
    std::vector<double> notices;
    // Admission takes 150 ms against a notice time of 50 ms. A repeating notice would have time to
    // come again, so a single entry shows that it is given once.
    runNow(1.0, nullptr, job(150ms, 0ms, admitted), [&](double waited) { notices.push_back(waited); }, 50ms);
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_GE(notices[0], 0.04);
    notices.clear();
    runNow(1.0, nullptr, job(0ms, 0ms, admitted), [&](double waited) { notices.push_back(waited); }, 50ms);
    EXPECT_TRUE(notices.empty());
}

TEST(AdmissionDeadline, TheFlagFormIsTrueOnlyForATimelyTrue)
{
    ovelmere::testing::ensureApplication();
    auto quick = runFlagWithDeadline(1.0, []() -> QCoro::Task<bool> { co_return true; });
    EXPECT_TRUE(QCoro::waitFor(quick));
    // The job would answer true after 500 ms, but the 20 ms limit ends the wait first and the
    // answer is false.
    auto slow = runFlagWithDeadline(0.02, []() -> QCoro::Task<bool> {
        co_await QCoro::sleepFor(500ms);
        co_return true;
    });
    EXPECT_FALSE(QCoro::waitFor(slow));
}
