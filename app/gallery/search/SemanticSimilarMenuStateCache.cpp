#include "app/gallery/search/SemanticSimilarMenuStateCache.h"

#include <algorithm>
#include <utility>

#include <QPointer>
#include <QTimer>

#include "app/ovelmerecore/OvelmereCoreApi.h"
#include "platform/log/Logger.h"

namespace ovelmere {

namespace {

platform::Logger logger()
{
    return platform::Logger(std::string(platform::kAppLogSubsystem), "SimilarMenu");
}

}  // namespace

SemanticSimilarMenuStateCache::SemanticSimilarMenuStateCache(Lookup lookup, QObject* parent)
    : QObject(parent)
    , m_lookup(std::move(lookup))
{
    if (!m_lookup)
        m_lookup = [](std::vector<int64_t> ids) -> QCoro::Task<coreapi::SemanticVectorPresenceResult> {
            co_return co_await coreapi::semanticVectorPresence(std::move(ids));
        };
}

std::optional<SemanticSimilarMenuState> SemanticSimilarMenuStateCache::state(int64_t id) const
{
    const auto found = m_states.find(id);
    if (found == m_states.end())
        return std::nullopt;
    return found->second;
}

void SemanticSimilarMenuStateCache::hold(const std::vector<int64_t>& ids)
{
    const std::set<int64_t> moving(ids.begin(), ids.end());
    std::erase_if(m_held, [&](int64_t id) { return moving.contains(id); });
    m_held.insert(m_held.end(), ids.begin(), ids.end());
    while (m_held.size() > kHeldLimit) {
        const int64_t oldest = m_held.front();
        m_held.pop_front();
        setState(oldest, std::nullopt);
        m_inFlight.erase(oldest);
    }
}

void SemanticSimilarMenuStateCache::setState(int64_t id, std::optional<SemanticSimilarMenuState> state)
{
    if (state) {
        const auto [found, inserted] = m_states.try_emplace(id, *state);
        if (!inserted && found->second == *state)
            return;
        found->second = *state;
    } else if (m_states.erase(id) == 0) {
        return;
    }
    m_statesChanged = true;
}

void SemanticSimilarMenuStateCache::notifyIfChanged()
{
    if (!std::exchange(m_statesChanged, false))
        return;
    emit statesChanged();
}

void SemanticSimilarMenuStateCache::prefetch(std::vector<int64_t> ids)
{
    std::set<int64_t> seen;
    std::erase_if(ids, [&](int64_t id) { return !seen.insert(id).second; });
    if (ids.size() > kHeldLimit)
        ids.erase(ids.begin(), ids.end() - static_cast<std::ptrdiff_t>(kHeldLimit));
    hold(ids);
    std::vector<int64_t> candidates;
    for (int64_t id : ids) {
        if (m_inFlight.contains(id))
            continue;
        const std::optional<SemanticSimilarMenuState> known = state(id);
        if (known && *known != SemanticSimilarMenuState::checking)
            continue;
        if (!known)
            setState(id, SemanticSimilarMenuState::checking);
        candidates.push_back(id);
    }
    for (size_t start = 0; start < candidates.size(); start += kChunk) {
        std::vector<int64_t> chunk(candidates.begin() + static_cast<std::ptrdiff_t>(start),
                                   candidates.begin() + static_cast<std::ptrdiff_t>(std::min(start + kChunk, candidates.size())));
        m_inFlight.insert(chunk.begin(), chunk.end());
        lookUp(std::move(chunk));
    }
    notifyIfChanged();
}

void SemanticSimilarMenuStateCache::request(int64_t id)
{
    hold({id});
    if (!state(id))
        setState(id, SemanticSimilarMenuState::checking);
    notifyIfChanged();
    if (m_inFlight.contains(id))
        return;
    m_inFlight.insert(id);
    lookUp({id});
}

void SemanticSimilarMenuStateCache::lookUp(std::vector<int64_t> ids)
{
    [](QPointer<SemanticSimilarMenuStateCache> self, std::vector<int64_t> ids, int64_t generation,
       Lookup lookup) -> QCoro::Task<void> {
        auto looking = lookup(ids);
        const coreapi::SemanticVectorPresenceResult answer = co_await looking;
        if (!self || self->m_generation != generation)
            co_return;
        self->apply(ids, answer);
        self->notifyIfChanged();
    }(QPointer(this), std::move(ids), m_generation, m_lookup);
}

void SemanticSimilarMenuStateCache::apply(const std::vector<int64_t>& asked,
                                          const coreapi::SemanticVectorPresenceResult& answer)
{
    for (int64_t id : asked)
        m_inFlight.erase(id);
    const std::set<int64_t> held(m_held.begin(), m_held.end());
    std::vector<int64_t> heldAsked;
    for (int64_t id : asked)
        if (held.contains(id))
            heldAsked.push_back(id);
    auto giveAll = [&](SemanticSimilarMenuState state) {
        for (int64_t id : heldAsked)
            setState(id, state);
    };
    if (!answer.storeOk) {
        const std::string error = answer.error.value_or("");
        if (error.starts_with("catalog:")) {
            giveAll(SemanticSimilarMenuState::checking);  // briefly unavailable: the next prefetch asks again
            return;
        }
        logger().notice("[similar menu] the presence lookup could not answer: " + error);
        giveAll(SemanticSimilarMenuState::indexUnreadable);
        return;
    }
    if (answer.storeCount == 0) {
        giveAll(m_modelUnavailable && m_modelUnavailable() ? SemanticSimilarMenuState::unavailable
                                                           : SemanticSimilarMenuState::indexNotBuilt);
        return;
    }
    std::map<int64_t, SemanticSimilarMenuState> answered;
    for (const coreapi::SemanticVectorPresence& item : answer.items) {
        SemanticSimilarMenuState state = SemanticSimilarMenuState::indexUnreadable;
        if (item.state == "indexed")
            state = SemanticSimilarMenuState::ready;
        else if (item.state == "not_indexed")
            state = SemanticSimilarMenuState::notIndexed;
        else if (item.state == "missing")
            state = SemanticSimilarMenuState::missing;
        else
            logger().notice("[similar menu] the presence lookup answered an unknown state \"" + item.state + "\" for " +
                            std::to_string(item.imageId));
        answered[item.imageId] = state;
    }
    for (int64_t id : heldAsked) {
        if (const auto found = answered.find(id); found != answered.end())
            setState(id, found->second);
        else if (state(id) == SemanticSimilarMenuState::checking)
            setState(id, std::nullopt);
    }
}

void SemanticSimilarMenuStateCache::invalidate()
{
    ++m_generation;
    m_inFlight.clear();
    m_statesChanged = m_statesChanged || !m_states.empty();
    m_states.clear();
    notifyIfChanged();
    if (m_held.empty() || m_reprefetchScheduled)
        return;
    m_reprefetchScheduled = true;
    QTimer::singleShot(0, this, [this] {
        m_reprefetchScheduled = false;
        prefetch(std::vector<int64_t>(m_held.begin(), m_held.end()));
    });
}

}  // namespace ovelmere
