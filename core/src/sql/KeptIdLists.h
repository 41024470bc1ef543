#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace ovelmere::core {

// Answers of recent reads, each kept with the change count of the connection it was read from
// and given back only while that count stands. Holds the few most recently used answers; one
// thread at a time (the holder of the connection).
template <class Value>
class KeptAnswers {
public:
    explicit KeptAnswers(size_t capacity) : m_capacity(capacity) {}

    // The answer kept under `signature` at `changeCount`, or nothing. Every answer kept at another
    // count is dropped.
    std::optional<Value> find(const std::string& signature, uint64_t changeCount)
    {
        std::erase_if(m_entries, [&](const Entry& entry) { return entry.changeCount != changeCount; });
        const auto found = std::find_if(m_entries.begin(), m_entries.end(),
                                        [&](const Entry& entry) { return entry.signature == signature; });
        if (found == m_entries.end())
            return std::nullopt;
        std::rotate(m_entries.begin(), found, found + 1);
        return m_entries.front().value;
    }

    // Keeps `value` under `signature`, dropping the least recently used answer beyond the capacity.
    Value keep(std::string signature, uint64_t changeCount, Value value)
    {
        std::erase_if(m_entries, [&](const Entry& entry) { return entry.signature == signature; });
        m_entries.insert(m_entries.begin(), Entry{std::move(signature), changeCount, value});
        if (m_entries.size() > m_capacity)
            m_entries.resize(m_capacity);
        return value;
    }

private:
    struct Entry {
        std::string signature;
        uint64_t changeCount = 0;
        Value value;
    };

    size_t m_capacity;
    std::vector<Entry> m_entries{};  // most recently used first
};

// The ordered id lists of recent gallery queries, so that a deep page is a slice of a list rather
// than a sort of every row before it.
class KeptIdLists {
public:
    using List = std::shared_ptr<const std::vector<int64_t>>;

    explicit KeptIdLists(size_t capacity = 3) : m_lists(capacity) {}

    // The list kept under `signature` at `changeCount`, or null.
    List find(const std::string& signature, uint64_t changeCount)
    {
        return m_lists.find(signature, changeCount).value_or(nullptr);
    }
    List keep(std::string signature, uint64_t changeCount, std::vector<int64_t> ids)
    {
        return m_lists.keep(std::move(signature), changeCount,
                            std::make_shared<const std::vector<int64_t>>(std::move(ids)));
    }

private:
    KeptAnswers<List> m_lists;
};

// The counts of recent gallery queries: paging through one query asks its count again and again.
using KeptCounts = KeptAnswers<uint64_t>;

// The rows of recent gallery queries per capture day (the capture time's first ten characters, null
// for undated rows) in their gallery order: a deep page is found among the rows of a day or two.
using DayCounts = std::shared_ptr<const std::vector<std::pair<std::optional<std::string>, int64_t>>>;
using KeptDayCounts = KeptAnswers<DayCounts>;

}  // namespace ovelmere::core
