#pragma once

#include <cstdint>
#include <set>

namespace ovelmere {

// A set of catalogue ids that knows when it changed. Every change gives it a revision no other
// set in the process holds, and a copy keeps its revision, so two sets with one revision hold
// the same ids. A follower keeps the revision alone and notices a change of a million ids
// without copying or comparing them. Main thread.
class RevisedIDSet {
public:
    using const_iterator = std::set<int64_t>::const_iterator;
    using iterator = const_iterator;

    RevisedIDSet() = default;
    RevisedIDSet(const RevisedIDSet&) = default;
    RevisedIDSet& operator=(const RevisedIDSet&) = default;
    // The moved-from set is left empty, under a revision of its own.
    RevisedIDSet(RevisedIDSet&& other) noexcept;
    RevisedIDSet& operator=(RevisedIDSet&& other) noexcept;
    RevisedIDSet& operator=(std::set<int64_t> ids);

    const std::set<int64_t>& ids() const { return m_ids; }
    bool empty() const { return m_ids.empty(); }
    std::size_t size() const { return m_ids.size(); }
    bool contains(int64_t id) const { return m_ids.contains(id); }
    const_iterator begin() const { return m_ids.begin(); }
    const_iterator end() const { return m_ids.end(); }

    // Whether the id was there; only a removal is a change.
    bool erase(int64_t id);
    // Emptying an empty set changes nothing.
    void clear();

    // 0 for a set that never held an id.
    uint64_t revision() const { return m_revision; }

private:
    static uint64_t nextRevision();

    std::set<int64_t> m_ids{};
    uint64_t m_revision = 0;
};

}  // namespace ovelmere
