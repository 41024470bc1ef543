/*
 * Turns a yes-or-no reading of active work into one held token. start() installs the reading and
 * observes at once, workMayHaveChanged() queues another observation, and observe() takes or gives
 * up the token when the answer differs from what is held. start() and stop() both raise a
 * generation number, so an observation queued in an earlier period does nothing.
 */
#include "app/operationlog/processingstatus/ProcessingActivityProtection.h"

#include <utility>

#include <QPointer>

namespace ovelmere {

ProcessingActivityProtection::ProcessingActivityProtection(Activity activity, QObject* parent)
    : QObject(parent)
    , m_functions(std::move(activity))
{
}

void ProcessingActivityProtection::start(std::function<bool()> readActiveWork)
{
    if (m_readActiveWork || !readActiveWork)
        return;
    m_readActiveWork = std::move(readActiveWork);
    ++m_generation;
    observe(m_generation);
}

void ProcessingActivityProtection::stop()
{
    ++m_generation;
    m_readActiveWork = nullptr;
    if (m_activity) {
        // The member is emptied before end runs, so holdsActivity() is already false inside that
        // callback.
        ActivityToken held = std::exchange(m_activity, nullptr);
        if (m_functions.end)
            m_functions.end(std::move(held));
    }
}

void ProcessingActivityProtection::workMayHaveChanged()
{
    if (!m_readActiveWork || m_scheduledFor == m_generation)
        return;
    m_scheduledFor = m_generation;
    QPointer self(this);
    const int64_t generation = m_generation;
    QMetaObject::invokeMethod(this, [self, generation] {
        if (!self)
            return;
        // Cleared before the reading runs, so a change reported during it queues a further
        // re-read.
        self->m_scheduledFor.reset();
        self->observe(generation);
    }, Qt::QueuedConnection);
}

void ProcessingActivityProtection::observe(int64_t generation)
{
    if (generation != m_generation || !m_readActiveWork)
        return;
    const bool active = m_readActiveWork();
    if (active && !m_activity) {
        if (m_functions.begin)
            m_activity = m_functions.begin();
    } else if (!active && m_activity) {
        ActivityToken held = std::exchange(m_activity, nullptr);
        if (m_functions.end)
            m_functions.end(std::move(held));
    }
}

}  // namespace ovelmere
