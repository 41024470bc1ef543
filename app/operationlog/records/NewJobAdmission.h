#pragma once

#include <map>
#include <memory>

#include <QObject>
#include <QPointer>
#include <QUuid>
#include <qcoro/qcorotask.h>

#include "app/infrastructure/queues/AdmissionDeadline.h"

namespace ovelmere {

// The gate that holds back every new operation-log run while the application is not ready for
// new work (a restore being settled). Open when created; whoever closes it opens it again.
// Main thread only; a waiter's cancellation may come from any thread.
class NewJobAdmission : public QObject {
    Q_OBJECT
public:
    explicit NewJobAdmission(QObject* parent = nullptr);

    bool isOpen() const { return m_open; }
    // Opening resumes every waiter; closing only stores the flag.
    void setOpen(bool open);

    // Returns when admission is open or `cancellation` was cancelled, whichever comes first.
    QCoro::Task<void> waitForAdmission(std::shared_ptr<AdmissionCancellationToken> cancellation);

    size_t waiterCount() const { return m_waiters.size(); }

private:
    class Waiter;
    void resumeCancelled(QUuid id);

    bool m_open = true;
    std::map<QUuid, QPointer<Waiter>> m_waiters;
};

}  // namespace ovelmere
