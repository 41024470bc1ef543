/*
 * Grants curation claims while no backup or restore runs; the start of one leaves claims already
 * granted in the count until they are released.
 */
#include "app/browse/CatalogueCurationLease.h"

#include <algorithm>

namespace ovelmere {

CatalogueCurationLease::CatalogueCurationLease(QObject* parent)
    : QObject(parent)
{
}

bool CatalogueCurationLease::claim(const QString& refusalText)
{
    if (m_busy) {
        if (!std::exchange(m_toldThisPeriod, true))
            emit refused(refusalText);
        return false;
    }
    ++m_liveClaims;
    return true;
}

void CatalogueCurationLease::release()
{
    m_liveClaims = std::max(0, m_liveClaims - 1);
}

void CatalogueCurationLease::setBackupOrRestoreRunning(bool running)
{
    m_busy = running;
    // Lets the first refusal of the next busy period be announced again.
    if (!running)
        m_toldThisPeriod = false;
}

}  // namespace ovelmere
