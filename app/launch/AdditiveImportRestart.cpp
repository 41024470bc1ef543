#include "app/launch/AdditiveImportRestart.h"

#include <chrono>

#include <QPointer>
#include <qcoro/qcorotimer.h>

#include "platform/prefs/Preferences.h"

namespace ovelmere {
namespace {

constexpr std::chrono::seconds kPollInterval{1};

bool ask(const std::function<bool()>& hook)
{
    return hook && hook();
}

}  // namespace

AdditiveImportRestart::AdditiveImportRestart(platform::Preferences& preferences, QObject* parent)
    : QObject(parent)
    , m_preferences(preferences)
{
    // Preference observers run on the thread that made the change; the identity is read here.
    QPointer self(this);
    m_preferencesObserver = m_preferences.addObserver([self](const std::string& key) {
        if (key != kSourceAuditPendingKey)
            return;
        QMetaObject::invokeMethod(
            self.data(),
            [self] {
                if (self)
                    self->reevaluate();
            },
            Qt::QueuedConnection);
    });
}

AdditiveImportRestart::~AdditiveImportRestart()
{
    m_preferences.removeObserver(m_preferencesObserver);
}

void AdditiveImportRestart::install(AdditiveImportRestartServices services)
{
    m_services = std::move(services);
    reevaluate();
}

void AdditiveImportRestart::setLaunchAllowsRestart(bool allows)
{
    m_launchAllowsRestart = allows;
    reevaluate();
}

std::optional<QUuid> AdditiveImportRestart::pendingAdditiveImportReviewToken() const
{
    if (!m_launchAllowsRestart || m_preferences.boolValue(kSourceAuditPendingKey) || ask(m_services.backingUp)
        || ask(m_services.restoring) || !m_services.pendingReview)
        return std::nullopt;
    return m_services.pendingReview();
}

bool AdditiveImportRestart::needsAdditiveImportReview(bool restoredLibraryHandedOff, bool auditPending)
{
    if (restoredLibraryHandedOff)
        return true;
    const std::optional<QUuid> review = m_services.pendingReview ? m_services.pendingReview() : std::nullopt;
    if (!auditPending && !ask(m_services.restoring) && !review && !m_preferences.boolValue(kSourceAuditPendingKey))
        return false;
    // One review at a time: a pending one is reused until the restart consumes it.
    if (!review && m_services.setPendingReview)
        m_services.setPendingReview(QUuid::createUuid());
    return true;
}

void AdditiveImportRestart::reevaluate()
{
    const std::optional<QUuid> identity = pendingAdditiveImportReviewToken();
    if (identity == m_identity)
        return;
    m_identity = identity;
    ++m_generation;  // the task of the old identity ends at its next look
    if (identity)
        resumeFileImportsAfterAdditiveRestore(m_generation);  // not awaited: the task runs by itself
}

QCoro::Task<bool> AdditiveImportRestart::waitForAdditiveImportRestart(QUuid token, uint64_t generation)
{
    QPointer self(this);
    while (true) {
        if (pendingAdditiveImportReviewToken() != token || cancelled(generation)
            || m_preferences.boolValue(kSourceAuditPendingKey))
            co_return false;
        const std::optional<bool> busy = m_services.writersBusy ? m_services.writersBusy() : std::nullopt;
        if (busy && !*busy)
            co_return true;
        // No check installed yet, or a writer is busy: look again in a second.
        co_await QCoro::sleepFor(kPollInterval);
        if (!self || cancelled(generation))
            co_return false;
    }
}

QCoro::Task<void> AdditiveImportRestart::resumeFileImportsAfterAdditiveRestore(uint64_t generation)
{
    QPointer self(this);
    const std::optional<QUuid> token = pendingAdditiveImportReviewToken();
    if (!token)
        co_return;
    if (!co_await waitForAdditiveImportRestart(*token, generation) || !self)
        co_return;
    while (ask(m_services.savedScanUnreadable)) {
        co_await QCoro::sleepFor(kPollInterval);
        if (!self || cancelled(generation))
            co_return;
    }
    if (m_services.readResumableFileImports) {
        auto reading = m_services.readResumableFileImports();
        co_await std::move(reading);
        if (!self)
            co_return;
    }
    // The token stays pending when the restart may no longer run.
    if (!co_await waitForAdditiveImportRestart(*token, generation) || !self)
        co_return;
    if (ask(m_services.carryOnOwed) && !ask(m_services.carryOnRunning) && m_services.startCarryOn)
        m_services.startCarryOn();
    // A newer review is left for the task its own identity starts.
    if (m_services.pendingReview && m_services.pendingReview() == token && m_services.setPendingReview)
        m_services.setPendingReview(std::nullopt);
}

}  // namespace ovelmere
