#pragma once

#include <functional>

#include "app/infrastructure/queues/DeferredWriterAdmission.h"

namespace ovelmere {

// The writer admission built on a busy check: granted once the check answers false, looked at
// every quarter second for at most 300 s. One admission is held at a time; the start it admits
// checks only the other writers, so it is not deferred behind its own admission. Main thread only.
class PollingWriterAdmission : public DeferredWriterAdmission {
public:
    explicit PollingWriterAdmission(std::function<bool()> othersBusy = {});
    void setOthersBusy(std::function<bool()> othersBusy) { m_othersBusy = std::move(othersBusy); }

    bool hasCatalogueMutationInProgress() const override;
    QCoro::Task<bool> acquireDeferredWriterAdmission() override;
    void releaseDeferredWriterAdmission() override { m_held = false; }

private:
    std::function<bool()> m_othersBusy;
    bool m_held = false;
};

}  // namespace ovelmere
