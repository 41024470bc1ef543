#include "app/fileimport/unfinished/ControlAccessGate.h"

#include <QCoreApplication>
#include <QMetaObject>

namespace ovelmere {

bool ControlAccessGate::tryEnter(const ControlQueue& key)
{
    return m_waiters.try_emplace(key).second;
}

void ControlAccessGate::release(const ControlQueue& key)
{
    const auto found = m_waiters.find(key);
    if (found == m_waiters.end())
        return;
    if (found->second.empty()) {
        m_waiters.erase(found);
        return;
    }
    const std::coroutine_handle<> next = found->second.front();
    found->second.pop_front();
    // The key stays held for the waiter; it runs from the event loop, not inside the
    // body that released it.
    QMetaObject::invokeMethod(QCoreApplication::instance(), [next] { next.resume(); }, Qt::QueuedConnection);
}

}  // namespace ovelmere
