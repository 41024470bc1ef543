#include "app/gallery/search/SemanticSimilarPanelPrefetchProbe.h"

#include <algorithm>
#include <utility>

#include "app/gallery/search/SemanticSimilarMenuStateCache.h"

namespace ovelmere {

SemanticSimilarPanelPrefetchProbe::SemanticSimilarPanelPrefetchProbe(SemanticSimilarMenuStateCache& cache,
                                                                     std::optional<int64_t> recordID, QObject* parent)
    : QObject(parent)
    , m_cache(cache)
    , m_recordID(recordID)
    , m_generation(cache.generation())
{
    connect(&m_cache, &SemanticSimilarMenuStateCache::statesChanged, this,
            &SemanticSimilarPanelPrefetchProbe::statesChanged);
    m_needed = prefetchNeeded();
    if (m_needed)
        ask();
}

bool SemanticSimilarPanelPrefetchProbe::prefetchNeeded() const
{
    return m_recordID && !m_cache.state(*m_recordID);
}

void SemanticSimilarPanelPrefetchProbe::setRecordID(std::optional<int64_t> recordID)
{
    if (recordID == m_recordID)
        return;
    m_recordID = recordID;
    m_askedAfterEmptyAnswer = false;
    if (m_recordID)
        ask();  // even when its state is known: the ask keeps it among the held photos
    m_needed = prefetchNeeded();
}

void SemanticSimilarPanelPrefetchProbe::statesChanged()
{
    const bool needed = prefetchNeeded();
    if (needed == m_needed)
        return;
    m_needed = needed;
    if (!needed)
        return;
    // Held and no invalidation since: only a lookup that answered nothing for the photo drops its
    // state. Asking after every such answer would ask for as long as the core leaves it out.
    const bool held = std::ranges::find(m_cache.held(), *m_recordID) != m_cache.held().end();
    if (m_cache.generation() != m_generation || !held)
        m_askedAfterEmptyAnswer = false;
    else if (std::exchange(m_askedAfterEmptyAnswer, true))
        return;
    ask();
}

void SemanticSimilarPanelPrefetchProbe::ask()
{
    m_generation = m_cache.generation();
    m_needed = false;  // the ask gives the photo a state, so a lookup that drops it again is a change
    m_cache.prefetch({*m_recordID});
    m_needed = prefetchNeeded();
}

}  // namespace ovelmere
