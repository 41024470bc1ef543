#pragma once

#include <functional>
#include <optional>
#include <set>

#include <QObject>
#include <QPointer>
#include <qcoro/qcorotask.h>

#include "app/infrastructure/queues/DeferredWriterAdmission.h"

namespace ovelmere {

// The starts an import defers while another catalogue writer is busy. Each deferral gets a
// ticket; at most one ticket waits at a time (a newer deferral replaces it), and a ticket
// withdrawn while it waited, or whose owner is gone, stops waiting and starts nothing. Main
// thread only.
class DeferredWriterStart {
public:
    explicit DeferredWriterStart(DeferredWriterAdmission& writers);

    // Called on entry of every start, before it checks anything.
    void enterStart() { m_didCommit = false; }
    // When another writer is busy: defers `start`, which runs once admitted (with the admission
    // held, so it finds the writers busy only when someone else took over) unless withdrawn or
    // `owner` is gone; answers true. Otherwise answers false and does nothing.
    bool deferWhileBusy(QObject* owner, std::function<void()> start);
    // Withdraws the waiting ticket; true also when nothing waits and no admitted start has
    // committed since the last start was entered.
    bool withdraw();

    int waitingTicket() const { return m_waiting.value_or(0); }
    int counter() const { return m_counter; }

private:
    QCoro::Task<void> waitForAdmission(QPointer<QObject> owner, int ticket, std::function<void()> start);
    bool claim(int ticket);

    DeferredWriterAdmission& m_writers;
    int m_counter = 0;
    std::optional<int> m_waiting{};
    std::set<int> m_withdrawn{};
    bool m_didCommit = false;
};

}  // namespace ovelmere
