/*
 * Counts open claims in an integer shared between the lease and its claims, and refuses new claims
 * while the busy flag is set.
 */
#include "app/gallery/GalleryCurationLease.h"

#include <QMessageBox>

namespace ovelmere {

GalleryCurationLease::Claim::Claim(std::shared_ptr<int> openClaims)
    : m_openClaims(std::move(openClaims))
{
    ++*m_openClaims;
}

// The moved-from claim counts as released, so its destructor leaves the count alone: one claim
// returned through an optional counts 1, not 0.
GalleryCurationLease::Claim::Claim(Claim&& other) noexcept
    : m_openClaims(std::move(other.m_openClaims))
    , m_released(std::exchange(other.m_released, true))
{
}

void GalleryCurationLease::Claim::release()
{
    if (m_released || !m_openClaims)
        return;
    m_released = true;
    *m_openClaims = std::max(0, *m_openClaims - 1);
}

GalleryCurationLease::GalleryCurationLease(QWidget* alertParent, QObject* parent)
    : QObject(parent)
    , m_alertParent(alertParent)
{
}

// Claims already open stay open; only later calls to `claim()` are refused. A repeated value
// returns early, so it does not start a new period.
void GalleryCurationLease::setBackupOrRestoreRunning(bool running)
{
    if (m_busy == running)
        return;
    m_busy = running;
    m_toldThisPeriod = false;
}

std::optional<GalleryCurationLease::Claim> GalleryCurationLease::claim(const std::string& detail)
{
    if (!m_busy)
        return Claim(m_openClaims);
    // The flag is set before `exec()`, which runs an event loop: a command started from there is
    // refused without a second dialog.
    if (!std::exchange(m_toldThisPeriod, true)) {
        QMessageBox alert(QMessageBox::Information, QStringLiteral("Curation edits are paused"),
                          QStringLiteral("Curation edits are paused"), QMessageBox::Ok, m_alertParent);
        QString text = QStringLiteral("Flags, labels, ratings, keywords, collections and stacks can be changed again "
                                      "when the backup or restore finishes.");
        if (!detail.empty())
            text += QStringLiteral(" ") + QString::fromStdString(detail);
        alert.setInformativeText(text);
        alert.setAccessibleName(QStringLiteral("Curation edits are paused"));
        alert.exec();
    }
    return std::nullopt;
}

}  // namespace ovelmere
