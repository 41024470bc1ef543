#include "app/operationlog/processingstatus/ProcessingActivityProtection.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <gtest/gtest.h>

#include "app/infrastructure/testing/ModalAlerts.h"
#include "app/operationlog/processingstatus/LogindSleepInhibitor.h"
#include "platform/log/Logger.h"

namespace ovelmere {
namespace {

class ActivityProtection : public ::testing::Test {
protected:
    void SetUp() override { ovelmere::testing::ensureApplication(); }

    // Both callbacks capture the fixture, so a protection built from them must not outlive it.
    ProcessingActivityProtection::Activity countingActivity()
    {
        return {.begin = [this] {
                    ++begun;
                    return ActivityToken(std::make_shared<int>(begun));
                },
                .end = [this](ActivityToken) { ++ended; }};
    }

    int begun = 0;
    int ended = 0;
};

TEST_F(ActivityProtection, HoldsOneActivityWhileTheReadingIsTrue)
{
    bool working = true;
    ProcessingActivityProtection protection(countingActivity());
    protection.start([&] { return working; });
    EXPECT_EQ(begun, 1) << "a reading already true begins at once";

    for (int change = 0; change < 5; ++change)
        protection.workMayHaveChanged();
    QCoreApplication::processEvents();
    EXPECT_EQ(begun, 1) << "never restarted while it stays true";

    // Two reports come before the event loop runs, and the activity must still end a single time.
    working = false;
    protection.workMayHaveChanged();
    protection.workMayHaveChanged();
    QCoreApplication::processEvents();
    EXPECT_EQ(ended, 1);
    EXPECT_FALSE(protection.holdsActivity());
    protection.workMayHaveChanged();
    QCoreApplication::processEvents();
    EXPECT_EQ(ended, 1) << "ending happens once";
}

TEST_F(ActivityProtection, StartTwiceKeepsTheFirstReadingAndStopMakesScheduledReadsStale)
{
    ProcessingActivityProtection protection(countingActivity());
    protection.start([] { return false; });
    // The number stays the same when a second start is ignored and grows by one on stop, which
    // marks reads scheduled earlier as stale.
    const int64_t generation = protection.generation();
    int secondReads = 0;
    protection.start([&] {
        ++secondReads;
        return true;
    });
    EXPECT_EQ(protection.generation(), generation);
    EXPECT_EQ(secondReads, 0);

    protection.workMayHaveChanged();
    protection.stop();
    QCoreApplication::processEvents();
    EXPECT_EQ(begun, 0) << "a re-read scheduled before stop does nothing";
    EXPECT_EQ(protection.generation(), generation + 1);

    bool working = true;
    protection.start([&] { return working; });
    EXPECT_EQ(begun, 1) << "a new reading observes again";
    protection.stop();
    EXPECT_EQ(ended, 1) << "stop ends a held activity";
}

TEST_F(ActivityProtection, WithoutABusTheWorkGoesOnAndThatIsLoggedOnce)
{
    std::vector<std::string> warnings;
    platform::ScopedLogCapture capture([&](const platform::LogMessage& message) {
        if (message.category == "Activity")
            warnings.push_back(message.text);
    });
    // A connection name that was never opened gives a disconnected bus, so no inhibitor can be
    // taken. The protection must still report that it holds an activity.
    auto inhibitor = std::make_shared<LogindSleepInhibitor>(QDBusConnection(QStringLiteral("no-such-connection")));
    ProcessingActivityProtection protection(LogindSleepInhibitor::activity(inhibitor));
    bool working = true;
    protection.start([&] { return working; });
    EXPECT_TRUE(protection.holdsActivity());
    // Going to false and back to true makes a second begin on the same inhibitor, which has
    // already logged its warning.
    working = false;
    protection.workMayHaveChanged();
    QCoreApplication::processEvents();
    working = true;
    protection.workMayHaveChanged();
    QCoreApplication::processEvents();
    EXPECT_TRUE(protection.holdsActivity());
    EXPECT_EQ(warnings.size(), 1u);
    EXPECT_TRUE(inhibitor->hasLoggedUnavailable());
}

}  // namespace
}  // namespace ovelmere
