#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <vector>

#include <QObject>
#include <qcoro/qcorotask.h>

#include "app/gallery/menus/GalleryFindLikeThisOne.h"
#include "app/ovelmerecore/OvelmereCoreRecords.h"

namespace ovelmere {

// Whether "Find Photos Like This One" can search from each photo the user is looking at: the
// core tells which photos have a current vector in the search index. Holds the 2000 photos
// asked about last; lookups go out 500 ids at a time, one at a time per photo; an invalidation
// (index or catalogue changed) drops every answer, including those still on their way, and asks
// again for the held photos. Main thread.
class SemanticSimilarMenuStateCache : public QObject {
    Q_OBJECT
public:
    using Lookup = std::function<QCoro::Task<coreapi::SemanticVectorPresenceResult>(std::vector<int64_t>)>;
    static constexpr size_t kHeldLimit = 2000;
    static constexpr size_t kChunk = 500;

    // `lookup` defaults to the core's presence query.
    explicit SemanticSimilarMenuStateCache(Lookup lookup = {}, QObject* parent = nullptr);

    // The photos a page shows: held, and asked about unless known or asked already.
    void prefetch(std::vector<int64_t> ids);
    // The one photo a menu is built for: held and asked about afresh unless a lookup runs.
    void request(int64_t id);
    void invalidate();
    // Whether the search model is known to be unusable; an empty index then reads "unavailable".
    void setModelUnavailableProbe(std::function<bool()> probe) { m_modelUnavailable = std::move(probe); }

    std::optional<SemanticSimilarMenuState> state(int64_t id) const;
    const std::deque<int64_t>& held() const { return m_held; }
    bool isInFlight(int64_t id) const { return m_inFlight.contains(id); }
    // Raised by every invalidation.
    int64_t generation() const { return m_generation; }

signals:
    // Some photo's state changed (an answer came, or an invalidation dropped them).
    void statesChanged();

private:
    void notifyIfChanged();
    void hold(const std::vector<int64_t>& ids);
    void setState(int64_t id, std::optional<SemanticSimilarMenuState> state);
    void lookUp(std::vector<int64_t> ids);
    void apply(const std::vector<int64_t>& asked, const coreapi::SemanticVectorPresenceResult& answer);

    Lookup m_lookup;
    std::map<int64_t, SemanticSimilarMenuState> m_states{};
    int64_t m_generation = 0;
    std::deque<int64_t> m_held{};
    std::set<int64_t> m_inFlight{};
    bool m_reprefetchScheduled = false;
    bool m_statesChanged = false;
    std::function<bool()> m_modelUnavailable{};
};

}  // namespace ovelmere
