/*
 * Takes a fresh number from one process-wide counter whenever a set's contents are replaced,
 * reduced or moved away.
 */
#include "app/gallery/tab/RevisedIDSet.h"

#include <atomic>
#include <utility>

namespace ovelmere {

uint64_t RevisedIDSet::nextRevision()
{
    // The first number handed out is 1, which leaves 0 to sets that were never changed.
    static std::atomic<uint64_t> last{0};
    return ++last;
}

RevisedIDSet::RevisedIDSet(RevisedIDSet&& other) noexcept
    : m_ids(std::exchange(other.m_ids, {}))
    , m_revision(std::exchange(other.m_revision, nextRevision()))
{
}

RevisedIDSet& RevisedIDSet::operator=(RevisedIDSet&& other) noexcept
{
    if (this == &other)
        return *this;
    m_ids = std::exchange(other.m_ids, {});
    m_revision = std::exchange(other.m_revision, nextRevision());
    return *this;
}

RevisedIDSet& RevisedIDSet::operator=(std::set<int64_t> ids)
{
    // Counts as a change even when the new ids equal the old ones, as they are not compared.
    m_ids = std::move(ids);
    m_revision = nextRevision();
    return *this;
}

bool RevisedIDSet::erase(int64_t id)
{
    if (m_ids.erase(id) == 0)
        return false;
    m_revision = nextRevision();
    return true;
}

void RevisedIDSet::clear()
{
    if (m_ids.empty())
        return;
    m_ids.clear();
    m_revision = nextRevision();
}

}  // namespace ovelmere
