/*
 * Keeps a set of photo ids in step with a catalogue query. Each sign of change restarts a
 * single-shot timer, whose timeout runs the query and swaps in the new set; listeners are told
 * only when the set differs. Nothing is scheduled until the catalogue has been declared ready.
 */
#include "app/negatives/NegativeKeywordIndex.h"

#include <QPointer>

#include "app/negatives/NegativeEngine.h"
#include "app/ovelmerecore/OvelmereCoreApi.h"

namespace ovelmere::negatives {
namespace {

QCoro::Task<std::vector<int64_t>> keywordQuery()
{
    coreapi::QueryPredicate filmNegative;
    filmNegative.kind = "keyword_has";
    filmNegative.value = std::string(editing::NegativeDetector::keywordFilmNegative);
    coreapi::QueryPredicate negative;
    negative.kind = "keyword_has";
    negative.value = std::string(editing::NegativeDetector::keywordNegative);
    std::vector<coreapi::QueryPredicate> predicates{filmNegative, negative};
    std::vector<coreapi::Connector> connectors{coreapi::Connector::or_};
    co_return co_await coreapi::queryImageIds(std::move(predicates), std::move(connectors), false, false,
                                              coreapi::MediaType::stillsOnly);
}

}  // namespace

NegativeKeywordIndex::NegativeKeywordIndex(Query query, std::chrono::milliseconds debounce, QObject* parent)
    : QObject(parent), m_query(query ? std::move(query) : Query(keywordQuery))
{
    m_debounce.setSingleShot(true);
    m_debounce.setInterval(debounce);
    // The returned task is dropped on purpose: a QCoro task starts at once and runs on without its
    // handle.
    connect(&m_debounce, &QTimer::timeout, this, [this] { refresh(); });
}

void NegativeKeywordIndex::start()
{
    if (m_catalogueReady)
        return;
    // Must be set before the call below, which does nothing while the flag is false.
    m_catalogueReady = true;
    scheduleRefresh();
}

void NegativeKeywordIndex::scheduleRefresh()
{
    if (!m_catalogueReady)
        return;
    m_debounce.start();  // restarts a pending delay
}

bool NegativeKeywordIndex::contains(int64_t imageID)
{
    // The answer comes from the set as it stands, so before the first rebuild it is false for
    // every photo.
    if (m_catalogueReady && !m_hasRefreshed && !m_refreshInFlight)
        scheduleRefresh();
    return m_imageIDs.contains(imageID);
}

QCoro::Task<void> NegativeKeywordIndex::refresh()
{
    // Queries never overlap: however many requests arrive during one, they fold into a single
    // further round.
    if (m_refreshInFlight) {
        m_refreshQueued = true;
        co_return;
    }
    QPointer self(this);
    m_refreshInFlight = true;
    m_refreshQueued = false;
    do {
        // Cleared before the query, so a request arriving while it is awaited is seen by the loop
        // condition.
        m_refreshQueued = false;
        const std::vector<int64_t> ids = co_await m_query();
        // The index may be destroyed during the wait; no member may be touched before this check.
        if (!self)
            co_return;
        std::set<int64_t> found(ids.begin(), ids.end());
        if (found != m_imageIDs) {
            m_imageIDs = std::move(found);
            emit imageIDsChanged();
        }
        m_hasRefreshed = true;
    } while (m_refreshQueued);
    m_refreshInFlight = false;
}

}  // namespace ovelmere::negatives
