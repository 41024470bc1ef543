#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace ovelmere::core {

// The ordered id lists of recent gallery queries, each kept with the change count of the
// connection it was read from and answered only while that count stands, so that a deep page
// is a slice of a list rather than a sort of every row before it. Holds the few most recently
// used lists; one thread at a time (the holder of the connection).
class KeptIdLists {
public:
    using List = std::shared_ptr<const std::vector<int64_t>>;

    explicit KeptIdLists(size_t capacity = 3) : m_capacity(capacity) {}

    // The list kept under `signature` at `changeCount`, or nothing. Every list kept at another
    // count is dropped.
    List find(const std::string& signature, uint64_t changeCount);
    // Keeps `ids` under `signature`, dropping the least recently used list beyond the capacity.
    List keep(std::string signature, uint64_t changeCount, std::vector<int64_t> ids);

private:
    struct Entry {
        std::string signature;
        uint64_t changeCount = 0;
        List ids;
    };

    size_t m_capacity;
    std::vector<Entry> m_entries{};  // most recently used first
};

}  // namespace ovelmere::core
