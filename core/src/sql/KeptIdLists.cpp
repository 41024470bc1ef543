/*
 * Looks up and stores id lists by signature and change count, with the entry used last at the
 * front. A lookup first drops entries of another change count, so a hit was stored at the count
 * asked for; storing replaces an entry of the same signature and cuts the tail beyond the
 * capacity.
 */
#include "sql/KeptIdLists.h"

#include <algorithm>

namespace ovelmere::core {

KeptIdLists::List KeptIdLists::find(const std::string& signature, uint64_t changeCount)
{
    std::erase_if(m_entries, [&](const Entry& entry) { return entry.changeCount != changeCount; });
    const auto found = std::find_if(m_entries.begin(), m_entries.end(),
                                    [&](const Entry& entry) { return entry.signature == signature; });
    if (found == m_entries.end())
        return nullptr;
    std::rotate(m_entries.begin(), found, found + 1);
    return m_entries.front().ids;
}

KeptIdLists::List KeptIdLists::keep(std::string signature, uint64_t changeCount, std::vector<int64_t> ids)
{
    std::erase_if(m_entries, [&](const Entry& entry) { return entry.signature == signature; });
    List list = std::make_shared<const std::vector<int64_t>>(std::move(ids));
    m_entries.insert(m_entries.begin(), Entry{std::move(signature), changeCount, list});
    if (m_entries.size() > m_capacity)
        m_entries.resize(m_capacity);
    return list;
}

}  // namespace ovelmere::core
