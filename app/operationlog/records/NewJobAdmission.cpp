#include "app/operationlog/records/NewJobAdmission.h"

#include <qcoro/qcorosignal.h>

namespace ovelmere {

// One suspended caller: the gate resumes it by emitting resumed().
class NewJobAdmission::Waiter : public QObject {
    Q_OBJECT
public:
    void resume() { emit resumed(); }
signals:
    void resumed();
};

NewJobAdmission::NewJobAdmission(QObject* parent)
    : QObject(parent)
{
}

void NewJobAdmission::setOpen(bool open)
{
    m_open = open;
    if (!open)
        return;
    std::map<QUuid, QPointer<Waiter>> taken;
    taken.swap(m_waiters);
    for (auto& [id, waiter] : taken)
        if (waiter)
            waiter->resume();
}

void NewJobAdmission::resumeCancelled(QUuid id)
{
    const auto found = m_waiters.find(id);
    if (found == m_waiters.end())
        return;
    QPointer<Waiter> waiter = found->second;
    m_waiters.erase(found);
    if (waiter)
        waiter->resume();
}

QCoro::Task<void> NewJobAdmission::waitForAdmission(std::shared_ptr<AdmissionCancellationToken> cancellation)
{
    const QUuid id = QUuid::createUuid();
    QPointer self(this);
    auto cancelled = [&cancellation] { return cancellation && cancellation->isCancelled(); };
    while (self && !m_open && !cancelled()) {
        // Deleted later: the caller resumes inside the waiter's own signal.
        auto* waiter = new Waiter;
        m_waiters[id] = waiter;
        std::optional<uint64_t> observation;
        if (cancellation) {
            // The table belongs to the main thread: the cancellation hops there before touching it.
            observation = cancellation->observe([self, id] {
                if (NewJobAdmission* gate = self.data())
                    QMetaObject::invokeMethod(
                        gate, [self, id] { if (self) self->resumeCancelled(id); }, Qt::QueuedConnection);
            });
            if (!observation) {  // cancelled between the check and now
                m_waiters.erase(id);
                waiter->deleteLater();
                break;
            }
        }
        co_await qCoro(waiter, &Waiter::resumed);
        waiter->deleteLater();
        if (cancellation && observation)
            cancellation->removeObserver(*observation);
        if (self)
            m_waiters.erase(id);
    }
}

}  // namespace ovelmere

#include "NewJobAdmission.moc"
