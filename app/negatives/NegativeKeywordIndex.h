#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <set>
#include <vector>

#include <QObject>
#include <QTimer>
#include <qcoro/qcorotask.h>

namespace ovelmere::negatives {

// The ids of the photos carrying the keyword "film negative" or "negative", kept in memory and
// rebuilt from the catalogue half a second after the last sign of a change. Inert until
// start(). Main thread.
class NegativeKeywordIndex : public QObject {
    Q_OBJECT
public:
    // The rebuild's query; empty: query_image_ids over the two keywords, stills only.
    using Query = std::function<QCoro::Task<std::vector<int64_t>>()>;

    explicit NegativeKeywordIndex(Query query = {}, std::chrono::milliseconds debounce = std::chrono::milliseconds(500),
                                  QObject* parent = nullptr);

    const std::set<int64_t>& imageIDs() const { return m_imageIDs; }
    bool catalogueReady() const { return m_catalogueReady; }
    bool hasRefreshed() const { return m_hasRefreshed; }
    // Whether the photo carries a film-negative keyword; asks for a first rebuild when none ran yet.
    bool contains(int64_t imageID);

    // Binds the index once the catalogue is open and schedules the first rebuild; once only.
    void start();
    QCoro::Task<void> refresh();

public slots:
    // A film-negative pass ended, the catalogue changed, an import finished or keywords changed.
    void scheduleRefresh();

signals:
    void imageIDsChanged();

private:
    Query m_query;
    std::set<int64_t> m_imageIDs{};
    bool m_catalogueReady = false;
    bool m_hasRefreshed = false;
    bool m_refreshInFlight = false;
    bool m_refreshQueued = false;
    QTimer m_debounce;
};

}  // namespace ovelmere::negatives
