#include "app/infrastructure/queues/DeferredWriterStart.h"

#include <memory>
#include <optional>
#include <utility>

#include <QObject>
#include <gtest/gtest.h>

#include "app/infrastructure/queues/PollingWriterAdmission.h"
#include "app/infrastructure/testing/ModalAlerts.h"
#include "app/infrastructure/testing/WaitUntil.h"

namespace ovelmere {
namespace {

// The polling admission, with the answer of its last wait and the admissions it holds.
class WatchedAdmission : public DeferredWriterAdmission {
public:
    explicit WatchedAdmission(std::function<bool()> othersBusy)
        : m_polling(std::move(othersBusy))
    {
    }

    std::optional<bool> answer{};
    int held = 0;

    bool hasCatalogueMutationInProgress() const override { return m_polling.hasCatalogueMutationInProgress(); }
    QCoro::Task<bool> acquireDeferredWriterAdmission(std::function<bool()> cancelled) override
    {
        auto waiting = m_polling.acquireDeferredWriterAdmission(std::move(cancelled));
        const bool admitted = co_await std::move(waiting);
        if (admitted)
            ++held;
        answer = admitted;
        co_return admitted;
    }
    void releaseDeferredWriterAdmission() override
    {
        --held;
        m_polling.releaseDeferredWriterAdmission();
    }

private:
    PollingWriterAdmission m_polling;
};

}  // namespace

// A deferred start that is withdrawn, or whose owner goes, stops waiting while the other writer
// is still busy and holds nothing; one left alone starts, holding the admission, once it is idle.
TEST(DeferredWriterStart, AWithdrawnStartStopsWaitingAndAnotherStartsOnceTheWritersAreIdle)
{
    testing::ensureApplication();
    enum class End { withdrawn, ownerGone, writersIdle };
    struct Case {
        const char* name;
        End end;
    };
    for (const Case& c : {Case{"withdrawn", End::withdrawn}, Case{"its owner is gone", End::ownerGone},
                          Case{"the other writer becomes idle", End::writersIdle}}) {
        SCOPED_TRACE(c.name);
        bool busy = true;
        WatchedAdmission writers([&busy] { return busy; });
        auto owner = std::make_unique<QObject>();
        auto deferred = std::make_unique<DeferredWriterStart>(writers);
        int started = 0;
        int heldWhenStarted = 0;
        deferred->enterStart();
        ASSERT_TRUE(deferred->deferWhileBusy(owner.get(), [&] {
            ++started;
            heldWhenStarted = writers.held;
        }));
        testing::waitUntil([] { return false; }, 400);
        ASSERT_FALSE(writers.answer) << "still waiting while the other writer is busy";

        if (c.end == End::withdrawn) {
            EXPECT_TRUE(deferred->withdraw());
        } else if (c.end == End::ownerGone) {
            deferred.reset();  // the owner holds it
            owner.reset();
        } else {
            busy = false;
        }
        // Well before the 300 s limit, which a withdrawn start used to wait out.
        ASSERT_TRUE(testing::waitUntil([&writers] { return writers.answer.has_value(); }, 20000));
        const bool admitted = c.end == End::writersIdle;
        EXPECT_EQ(writers.answer, std::optional(admitted));
        EXPECT_EQ(started, admitted ? 1 : 0);
        EXPECT_EQ(heldWhenStarted, admitted ? 1 : 0) << "a start runs with the admission held";
        EXPECT_EQ(writers.held, 0) << "nothing held once the wait and the start are over";
        if (deferred) {
            EXPECT_EQ(deferred->waitingTicket(), 0);
        }
    }
}

}  // namespace ovelmere
