// The writer admission of PhotosThumbnailBuilder: a start that waits for another catalogue
// writer, and a preparation that waits for the catalogue to fall quiet.

#include "app/thumbnails/builder/PhotosThumbnailBuilder.h"

#include <QPointer>
#include <qcoro/qcorotimer.h>

#include "app/thumbnails/builder/PhotosThumbnailBuilderState.h"
#include "platform/prefs/Preferences.h"

namespace ovelmere {

namespace {

constexpr auto kWriterWaitLimit = std::chrono::seconds(300);

// One writer-admission request whose asker may stop waiting: a grant that comes after the asker
// left is given back at once.
struct AdmissionRequest {
    bool answered = false;
    bool abandoned = false;
    std::optional<QUuid> owner{};
    std::function<void(QUuid)> release{};

    void abandon()
    {
        abandoned = true;
        if (answered && owner && release)
            release(*owner);
    }
};

// The wait ends, holding nothing, once the request is given up or its asker is gone.
QCoro::Task<void> askForAdmission(std::function<QCoro::Task<std::optional<QUuid>>(std::function<bool()>)> acquire,
                                  std::shared_ptr<AdmissionRequest> request, QPointer<QObject> asker)
{
    auto asking = acquire([request, asker] { return request->abandoned || !asker; });
    request->owner = co_await std::move(asking);
    request->answered = true;
    if (request->abandoned && request->owner && request->release)
        request->release(*request->owner);
}

}  // namespace

// The writer admission, or none when it was refused or did not come within `limit`.
QCoro::Task<std::optional<QUuid>> PhotosThumbnailBuilder::writerAdmissionWithin(std::chrono::seconds limit)
{
    QPointer self(this);
    auto request = std::make_shared<AdmissionRequest>();
    request->release = m_services.releaseWriterAdmission;
    askForAdmission(m_services.acquireWriterAdmission, request, QPointer<QObject>(this));
    const Clock::time_point deadline = now() + limit;
    while (!request->answered) {
        if (now() >= deadline) {
            request->abandon();
            assign(m_lastFailureNotice, std::optional(FailureNotice::writerWaitEnded()));
            co_return std::nullopt;
        }
        co_await QCoro::sleepFor(m_services.writerPoll);
        if (!self) {
            request->abandon();
            co_return std::nullopt;
        }
    }
    co_return request->owner;
}

QCoro::Task<void> PhotosThumbnailBuilder::startAfterWriterAdmission(
    std::vector<coreapi::ImageRecord> records, bool culling, bool coversWholeCatalogue,
    std::optional<ThumbnailCompletionObserver> observer,
    std::optional<std::string> statusJobIdentity, double side, std::chrono::seconds waitingAtMost)
{
    QPointer self(this);
    std::optional<QUuid> owner = QUuid();
    if (m_services.acquireWriterAdmission)
        owner = co_await writerAdmissionWithin(waitingAtMost);
    if (!self)
        co_return;
    if (!owner) {
        if (observer && observer->ticket)
            observer->ticket->thumbnailsStopped("Thumbnail preparation stopped waiting for another catalog writer.");
        // What this request asked for is left to a later build.
        m_services.preferences.setBool(kInProgressKey, true);
        co_return;
    }
    // The admission held is this request's own: the start goes ahead while it is held.
    m_holdsWriterAdmission = true;
    startObserved(std::move(records), culling, coversWholeCatalogue, std::move(observer), std::move(statusJobIdentity),
                  side, kWriterAdmissionWait);
    m_holdsWriterAdmission = false;
    if (m_services.releaseWriterAdmission)
        m_services.releaseWriterAdmission(*owner);
}

QCoro::Task<bool> PhotosThumbnailBuilder::waitForWriter(std::shared_ptr<Preparation> preparation)
{
    QPointer self(this);
    if (!preparationGoesOn(preparation)) {
        stopPreparation(preparation->completions);
        co_return false;
    }
    const Clock::time_point deadline = now() + kWriterWaitLimit;
    // A catalogue mutation, or a deferred writer admission held by another service (this build's
    // own, held while its start runs, does not count).
    const auto writerBusy = [this] {
        return (m_services.writerBusy && m_services.writerBusy()) ||
               (!m_holdsWriterAdmission && m_services.writerAdmissionHeld && m_services.writerAdmissionHeld());
    };
    while (writerBusy()) {
        assign(m_preparationWaitingForWriter, true);
        if (!preparationGoesOn(preparation)) {
            stopPreparation(preparation->completions);
            co_return false;
        }
        if (now() >= deadline) {
            assign(m_lastFailureNotice, std::optional(FailureNotice::writerWaitEnded()));
            stopPreparation(preparation->completions);
            co_return false;
        }
        co_await QCoro::sleepFor(m_services.writerPoll);
        if (!self)
            co_return false;
    }
    co_return true;
}

}  // namespace ovelmere
