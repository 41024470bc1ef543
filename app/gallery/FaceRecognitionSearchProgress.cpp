/*
 * Moves one set of progress fields through the phases of a search and emits `changed` after every
 * accepted update, while calls that carry the number of an older run return without touching
 * anything.
 */
#include "app/gallery/FaceRecognitionSearchProgress.h"

#include <algorithm>

namespace ovelmere {

FaceRecognitionSearchProgress::FaceRecognitionSearchProgress(QObject* parent)
    : QObject(parent)
{
}

FaceRecognitionSearchProgress::Run FaceRecognitionSearchProgress::begin()
{
    ++m_generation;
    m_isSearching = true;
    m_stopRequested = false;
    m_phase = Phase::preparing;
    m_total = 0;
    m_compared = 0;
    emit changed();
    return m_generation;
}

void FaceRecognitionSearchProgress::setTotal(int64_t total, Run run)
{
    if (!isCurrent(run))
        return;
    m_phase = Phase::comparing;
    m_total = std::max<int64_t>(total, 0);
    m_compared = 0;
    emit changed();
}

void FaceRecognitionSearchProgress::addCompared(int64_t count, Run run)
{
    if (!isCurrent(run))
        return;
    // Negative counts add nothing and the sum stops at the total: at 90 of 100, adding 20 gives
    // 100. Before `setTotal` the total is 0, so the count stays 0.
    m_compared = std::min(m_total, m_compared + std::max<int64_t>(count, 0));
    emit changed();
}

void FaceRecognitionSearchProgress::beginFinishing(Run run)
{
    if (!isCurrent(run))
        return;
    m_phase = Phase::finishing;
    emit changed();
}

void FaceRecognitionSearchProgress::complete(Run run)
{
    if (m_generation != run)
        return;
    m_phase = Phase::complete;
    m_compared = m_total;
    emit changed();
}

// The generation stays as it is, so the next `begin()` still hands out a number no earlier run
// holds.
void FaceRecognitionSearchProgress::reset()
{
    m_isSearching = false;
    m_stopRequested = false;
    m_phase = Phase::preparing;
    m_total = 0;
    m_compared = 0;
    emit changed();
}

void FaceRecognitionSearchProgress::requestStop()
{
    if (!m_isSearching)
        return;
    m_stopRequested = true;
    emit changed();
}

}  // namespace ovelmere
