#include "app/browse/status/BrowseJobProgress.h"

#include <QCoreApplication>
#include <QLocale>
#include <QPointer>

namespace ovelmere {

BrowseJobProgress::BrowseJobProgress(QString verb, QObject* parent, BrowseJobLook look)
    : QObject(parent)
    , m_verb(std::move(verb))
    , m_look(look)
{
}

QString BrowseJobProgress::text() const
{
    const auto count = [this](int value) {
        return m_look.groupsDigits ? QLocale().toString(value) : QString::number(value);
    };
    // The counts as reported: only the bar is held to the total.
    return m_verb + QStringLiteral("\u2026 ") + count(m_processed) + QStringLiteral(" of ") + count(m_total);
}

void BrowseJobProgress::start(int total)
{
    m_cancel = std::make_shared<std::atomic<bool>>(false);
    m_running = true;
    m_processed = 0;
    m_total = total;
    emit changed();
}

void BrowseJobProgress::finish()
{
    m_running = false;
    emit changed();
}

void BrowseJobProgress::requestCancel()
{
    m_cancel->store(true);
    emit cancelAsked();
}

void BrowseJobProgress::follow(bool running, int processed, int total)
{
    if (!running) {
        if (m_running)
            finish();
        return;
    }
    if (!m_running)
        start(total);
    if (processed == m_processed && total == m_total)
        return;
    m_processed = processed;
    m_total = total;
    emit changed();
}

void BrowseJobProgress::setProcessed(int processed)
{
    if (!m_running || processed == m_processed)
        return;
    m_processed = processed;
    emit changed();
}

std::function<bool(int, int)> BrowseJobProgress::workerProgress()
{
    // The worker holds the flag of this run and a guard; the count reaches this object on the
    // main thread, through the application object, which outlives every job.
    return [cancel = m_cancel, guard = QPointer<BrowseJobProgress>(this)](int done, int) {
        QMetaObject::invokeMethod(QCoreApplication::instance(), [guard, done] {
            if (guard)
                guard->setProcessed(done);
        }, Qt::QueuedConnection);
        return !cancel->load();
    };
}

}  // namespace ovelmere
