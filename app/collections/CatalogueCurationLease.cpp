/*
 * Grants curation claims while no backup or restore runs, and refuses them otherwise with one
 * alert per run. The lease and its claims share one counter through a shared_ptr, so a claim can
 * still count itself down after the lease is gone. The text and log line for an unreadable
 * catalogue page are built here too.
 */
#include "app/collections/CatalogueCurationLease.h"

#include <algorithm>

#include <QMessageBox>

#include "platform/log/Logger.h"

namespace ovelmere {

CatalogueCurationLease::Claim::Claim(std::shared_ptr<int64_t> activeClaims)
    : m_activeClaims(std::move(activeClaims))
{
    ++*m_activeClaims;
}

// The source is left released and without a counter, so its destructor takes nothing off. claim()
// relies on this when it moves a new Claim into the optional: the count goes from 0 to 1 and stays
// there.
CatalogueCurationLease::Claim::Claim(Claim&& other) noexcept
    : m_activeClaims(std::move(other.m_activeClaims))
    , m_released(std::exchange(other.m_released, true))
{
}

CatalogueCurationLease::Claim& CatalogueCurationLease::Claim::operator=(Claim&& other) noexcept
{
    // Without this test a self-move would release the claim it is meant to keep.
    if (this != &other) {
        // The claim held so far is given back first, or the count would stay one too high.
        release();
        m_activeClaims = std::move(other.m_activeClaims);
        m_released = std::exchange(other.m_released, true);
    }
    return *this;
}

void CatalogueCurationLease::Claim::release()
{
    if (m_released || !m_activeClaims)
        return;
    m_released = true;
    *m_activeClaims = std::max<int64_t>(0, *m_activeClaims - 1);
}

CatalogueCurationLease::CatalogueCurationLease(std::function<BackupRestoreState()> readBackupState, QObject* parent)
    : QObject(parent)
    , m_readBackupState(std::move(readBackupState))
{
}

// Asks the reader afresh and leaves m_lastRefusedEpoch alone, so greying a menu does not use up a
// run's one alert.
bool CatalogueCurationLease::backupOrRestoreRunning() const
{
    if (!m_readBackupState)
        return false;
    const BackupRestoreState state = m_readBackupState();
    return state.isBackingUp || state.isRestoring;
}

QString CatalogueCurationLease::refusalTitle(BusyKind kind)
{
    return kind == BusyKind::backup ? QStringLiteral("Not right now \u2014 a backup is running")
                                    : QStringLiteral("Not right now \u2014 a restore is running");
}

QString CatalogueCurationLease::refusalText(BusyKind kind, const std::optional<QString>& note)
{
    const QString fixed =
        kind == BusyKind::backup
            ? QStringLiteral("Ovelmere is writing your backup, so ratings, flags, color labels, keywords, collections, "
                             "stacks, face names and saved queries are paused until it finishes. Nothing was changed."
                             "\n\nYou can keep browsing and searching while the backup runs.")
            : QStringLiteral("Ovelmere is restoring a backup, so ratings, flags, color labels, keywords, collections, "
                             "stacks, face names and saved queries are paused until it finishes. Nothing was changed."
                             "\n\nYou can keep browsing and searching while the restore runs.");
    return note ? *note + QStringLiteral("\n\n") + fixed : fixed;
}

std::optional<CatalogueCurationLease::Claim> CatalogueCurationLease::claim(const std::optional<QString>& note)
{
    // One snapshot serves the decision, the epoch and the kind, so the three agree.
    const BackupRestoreState state = m_readBackupState ? m_readBackupState() : BackupRestoreState{};
    if (!state.isBackingUp && !state.isRestoring)
        return Claim(m_activeClaims);
    // Starts empty, so even epoch 0 gets its alert. With epoch 3 the first refusal is shown and
    // later ones are silent; epoch 4 shows one again.
    if (m_lastRefusedEpoch == state.busyEpoch)
        return std::nullopt;
    // Stored before exec(), whose nested event loop may bring another claim; that one is then
    // refused silently instead of opening a second alert.
    m_lastRefusedEpoch = state.busyEpoch;
    const BusyKind kind = state.isBackingUp ? BusyKind::backup : BusyKind::restore;
    QMessageBox alert(QMessageBox::Information, refusalTitle(kind), refusalTitle(kind), QMessageBox::Ok);
    alert.setInformativeText(refusalText(kind, note));
    alert.setWindowModality(Qt::ApplicationModal);
    alert.setAccessibleName(refusalTitle(kind));
    // Emitted before exec(), which returns only once the alert is dismissed.
    emit refusalShown(kind);
    alert.exec();
    return std::nullopt;
}

std::string cataloguePageReadFailureText(const std::string& label, const std::optional<std::string>& detail)
{
    return label + ": a page of the catalog could not be read: " + detail.value_or("no detail was recorded");
}

void logCataloguePageReadFailure(const std::string& label, const std::optional<std::string>& detail)
{
    // A function-local static: made once even when the first callers race.
    static const platform::Logger logger(std::string(platform::kAppLogSubsystem), "CatalogRead");
    logger.error(cataloguePageReadFailureText(label, detail));
}

}  // namespace ovelmere
