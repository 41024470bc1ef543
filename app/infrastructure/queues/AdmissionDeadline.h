#pragma once

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <optional>

#include <QObject>
#include <QPointer>
#include <QTimer>
#include <qcoro/qcorosignal.h>
#include <qcoro/qcorotask.h>

#include "app/infrastructure/process/StartupPerformance.h"

namespace ovelmere {

// Withdraws runs that still wait for admission. Shared between the party that cancels and the
// runs that observe it; any thread may cancel.
class AdmissionCancellationToken {
public:
    void cancel();
    bool isCancelled() const;
    // Calls `handler` once on cancellation; none when the token is already cancelled.
    std::optional<uint64_t> observe(std::function<void()> handler);
    void removeObserver(uint64_t id);

private:
    mutable std::mutex m_mutex;
    bool m_cancelled = false;
    uint64_t m_nextObservationID = 0;
    std::map<uint64_t, std::function<void()>> m_observers;
};

enum class AdmissionOutcome { completed, timedOut, cancelledBeforeAdmission };

template <typename T>
struct AdmissionRun {
    AdmissionOutcome outcome = AdmissionOutcome::cancelledBeforeAdmission;
    std::optional<T> value{};      // the job's value, or the time-out value
    double admissionWaitSeconds = 0;
};

// Announces that a run settled; lives on the main thread.
class AdmissionSettleSignal : public QObject {
    Q_OBJECT
signals:
    void settled();
};

namespace admission_detail {

template <typename T>
struct DeadlineBox {
    AdmissionSettleSignal signal;
    bool completed = false;
    bool admitted = false;
    bool noticeFired = false;
    double startedAt = systemUptimeSeconds();
    double deadlineSeconds = 0;
    AdmissionRun<T> result{};
    std::function<T()> timeoutValue{};
    std::shared_ptr<AdmissionCancellationToken> token{};
    std::optional<uint64_t> observation{};

    void settle(AdmissionOutcome outcome, std::optional<T> value, double wait)
    {
        completed = true;
        result = {outcome, std::move(value), std::max(wait, 0.0)};
        if (token && observation)
            token->removeObserver(*observation);
        emit signal.settled();
    }
    double sinceStart() const { return std::max(systemUptimeSeconds() - startedAt, 0.0); }
};

template <typename T>
QCoro::Task<void> runJob(std::shared_ptr<DeadlineBox<T>> box,
                         std::function<QCoro::Task<std::optional<T>>(std::function<bool()>)> job)
{
    std::weak_ptr<DeadlineBox<T>> weak = box;
    std::function<bool()> admit = [weak]() {
        auto box = weak.lock();
        if (!box || box->completed)
            return false;
        if (!box->admitted) {
            box->admitted = true;
            box->result.admissionWaitSeconds = box->sinceStart();
            // The deadline counts from admission; one past the timer's reach, or not a number, waits as
            // long as a timer can.
            const double limitMs = double(std::numeric_limits<int>::max());
            const double deadlineMs = std::isnan(box->deadlineSeconds) ? limitMs : box->deadlineSeconds * 1000;
            QTimer::singleShot(std::chrono::milliseconds(static_cast<int64_t>(std::clamp(deadlineMs, 0.0, limitMs))),
                               &box->signal, [weak] {
                                   auto box = weak.lock();
                                   if (box && !box->completed)
                                       box->settle(AdmissionOutcome::timedOut, box->timeoutValue(),
                                                   box->result.admissionWaitSeconds);
                               });
        }
        return true;
    };
    std::optional<T> value = co_await job(admit);
    if (box->completed)
        co_return;  // a late result after a time-out or a withdrawal is dropped
    const double wait = box->admitted ? box->result.admissionWaitSeconds : box->sinceStart();
    box->settle(value ? AdmissionOutcome::completed : AdmissionOutcome::cancelledBeforeAdmission, std::move(value),
                wait);
}

}  // namespace admission_detail

// Runs a job that must first be admitted and then finish within `seconds` of its admission.
// The job gets an `admit` function (false once the run has settled). A token withdraws the run
// only while it waits; `slowAdmission` hears once when admission takes longer than
// `slowNotice`. The caller always gets an answer. Main thread; the job resumes there.
template <typename T>
QCoro::Task<AdmissionRun<T>> runWithAdmissionDeadline(
    double seconds, std::shared_ptr<AdmissionCancellationToken> token, std::function<void(double)> slowAdmission,
    std::function<QCoro::Task<std::optional<T>>(std::function<bool()>)> admitAndRun, std::function<T()> timeoutValue,
    std::chrono::milliseconds slowNotice = std::chrono::seconds(30))
{
    auto box = std::make_shared<admission_detail::DeadlineBox<T>>();
    box->deadlineSeconds = std::max(seconds, 0.0);
    box->timeoutValue = std::move(timeoutValue);
    std::weak_ptr<admission_detail::DeadlineBox<T>> weak = box;
    if (slowAdmission)
        QTimer::singleShot(slowNotice, &box->signal, [weak, slowAdmission] {
            auto box = weak.lock();
            if (!box || box->completed || box->admitted || box->noticeFired)
                return;
            box->noticeFired = true;
            slowAdmission(box->sinceStart());
        });
    if (token) {
        box->token = token;
        QPointer<AdmissionSettleSignal> signal(&box->signal);
        box->observation = token->observe([weak, signal] {
            // Withdrawal happens on the main thread, where the run lives.
            QMetaObject::invokeMethod(signal.data(), [weak] {
                auto box = weak.lock();
                if (box && !box->completed && !box->admitted)
                    box->settle(AdmissionOutcome::cancelledBeforeAdmission, std::nullopt, box->sinceStart());
            }, Qt::QueuedConnection);
        });
        if (!box->observation)
            box->settle(AdmissionOutcome::cancelledBeforeAdmission, std::nullopt, 0);
    }
    if (!box->completed)
        admission_detail::runJob<T>(box, std::move(admitAndRun));
    if (!box->completed)
        co_await qCoro(&box->signal, &AdmissionSettleSignal::settled);
    co_return box->result;
}

// The form for jobs answering yes or no: admitted at once, so the deadline counts from the
// start; true only when the job finished in time with true.
QCoro::Task<bool> runFlagWithDeadline(double seconds, std::function<QCoro::Task<bool>()> job);

}  // namespace ovelmere
