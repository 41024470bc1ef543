/*
 * Answers at once with the number of still photos under a list of folder prefixes, or with nothing
 * while that number is being counted. A miss starts a coroutine that stores the number and emits
 * countsChanged, upon which a listener asks again. A catalogue change raises the generation, so
 * counts still running drop their answers.
 */
#include "app/folders/sidebar/NegativeFolderCountCache.h"

#include <QPointer>

#include "app/folders/sidebar/SourceTree.h"
#include "app/ovelmerecore/OvelmereCoreApi.h"

namespace ovelmere {
namespace {

QCoro::Task<uint64_t> countStillsUnder(std::vector<std::string> prefixes)
{
    const FolderPrefixQuery query = folderPrefixPredicates(prefixes);
    auto counting = coreapi::countQueryImages(query.predicates, query.connectors, false, true, coreapi::MediaType::stillsOnly);
    co_return co_await std::move(counting);
}

}  // namespace

NegativeFolderCountCache::NegativeFolderCountCache(QObject* parent) : QObject(parent), m_counter(countStillsUnder) {}

std::optional<uint64_t> NegativeFolderCountCache::count(const std::vector<std::string>& prefixes)
{
    // Order is part of the key: the same prefixes in another order are counted again.
    std::string key;
    for (size_t index = 0; index < prefixes.size(); ++index)
        key += (index ? "\n" : "") + prefixes[index];
    if (const auto found = m_counts.find(key); found != m_counts.end())
        return found->second;
    if (prefixes.empty() || m_inFlight.contains(key))
        return std::nullopt;
    // Marked before the load starts, because a counter that finishes without waiting erases the
    // mark inside loadCount.
    m_inFlight.insert(key);
    loadCount(QPointer(this), prefixes, m_generation, key);
    return std::nullopt;
}

QCoro::Task<void> NegativeFolderCountCache::loadCount(QPointer<NegativeFolderCountCache> self,
                                                      std::vector<std::string> prefixes, uint64_t generation,
                                                      std::string key)
{
    auto counting = self->m_counter(std::move(prefixes));
    const uint64_t count = co_await std::move(counting);
    if (!self || self->m_generation != generation)
        co_return;  // the catalogue changed while the count ran
    self->m_inFlight.erase(key);
    self->m_counts[key] = count;
    emit self->countsChanged();
}

void NegativeFolderCountCache::catalogueDidChange()
{
    ++m_generation;
    m_counts.clear();
    m_inFlight.clear();
    // Emitted after the clearing, so a listener that asks again starts a fresh load.
    emit countsChanged();
}

}  // namespace ovelmere
