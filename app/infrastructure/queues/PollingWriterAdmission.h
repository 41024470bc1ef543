#pragma once

#include <functional>
#include <optional>

#include <QUuid>

#include "app/infrastructure/queues/DeferredWriterAdmission.h"

namespace ovelmere {

// The writer admission built on a busy check: a start is deferred while the check answers true.
// The admission it then waits for comes from the application's shared coordinator once one is
// given; until then it is granted once the check answers false, looked at every quarter second
// for at most 300 s. One admission is held at a time; the start it admits checks only the other
// writers, so it is not deferred behind its own admission. Main thread only.
class PollingWriterAdmission : public DeferredWriterAdmission {
public:
    // Answers the owner of an admission granted, or none when it was refused or, holding
    // nothing, once its argument, the waiter's cancellation (may be empty), answers true.
    using SharedAcquire = std::function<QCoro::Task<std::optional<QUuid>>(std::function<bool()> cancelled)>;

    explicit PollingWriterAdmission(std::function<bool()> othersBusy = {});
    void setOthersBusy(std::function<bool()> othersBusy) { m_othersBusy = std::move(othersBusy); }
    void setShared(SharedAcquire acquire, std::function<void(QUuid)> release);

    bool hasCatalogueMutationInProgress() const override;
    QCoro::Task<bool> acquireDeferredWriterAdmission(std::function<bool()> cancelled = {}) override;
    void releaseDeferredWriterAdmission() override;

private:
    std::function<bool()> m_othersBusy;
    SharedAcquire m_sharedAcquire;
    std::function<void(QUuid)> m_sharedRelease;
    std::optional<QUuid> m_sharedOwner;
    bool m_held = false;
};

}  // namespace ovelmere
