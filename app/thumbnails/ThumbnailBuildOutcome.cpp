/*
 * Keeps a tally of why files of a run got no thumbnail and answers sums over it. Writers and
 * readers take the same mutex, and readers return copies or plain numbers, so recording can go on
 * while a caller works with an answer.
 */
#include "app/thumbnails/ThumbnailBuildOutcome.h"

namespace ovelmere {

namespace {

constexpr size_t kListed = 500;

bool unreachable(ThumbnailFileFailure reason)
{
    switch (reason) {
    case ThumbnailFileFailure::driveNotConnected:
    case ThumbnailFileFailure::fileMissing:
    case ThumbnailFileFailure::noAccess:
    case ThumbnailFileFailure::couldNotBeRead:
    case ThumbnailFileFailure::stateNotSettled: return true;
    default: return false;
    }
}

}  // namespace

void ThumbnailFailureLedger::record(const std::string& path, ThumbnailFileFailure reason, int systemError)
{
    std::lock_guard lock(m_mutex);
    // The count rises even when the list is full: after 600 failures the counts add up to 600
    // while the list holds the first 500, which bounds memory without losing totals.
    ++m_counts[reason];
    if (m_listed.size() < kListed)
        m_listed.push_back({path, reason, systemError});
}

std::map<ThumbnailFileFailure, int64_t> ThumbnailFailureLedger::counts() const
{
    std::lock_guard lock(m_mutex);
    return m_counts;
}

std::vector<ThumbnailFailureLedger::Entry> ThumbnailFailureLedger::listed() const
{
    std::lock_guard lock(m_mutex);
    return m_listed;
}

int64_t ThumbnailFailureLedger::fileFailureCount() const
{
    std::lock_guard lock(m_mutex);
    int64_t count = 0;
    // With 3 fileMissing, 1 noPicture and 2 thumbnailNotSaved this gives 4.
    for (const auto& [reason, n] : m_counts)
        if (reason != ThumbnailFileFailure::thumbnailNotSaved)
            count += n;
    return count;
}

int64_t ThumbnailFailureLedger::unreachableCount() const
{
    std::lock_guard lock(m_mutex);
    int64_t count = 0;
    for (const auto& [reason, n] : m_counts)
        if (unreachable(reason))
            count += n;
    return count;
}

int64_t ThumbnailFailureLedger::notSavedCount() const
{
    std::lock_guard lock(m_mutex);
    const auto found = m_counts.find(ThumbnailFileFailure::thumbnailNotSaved);
    return found == m_counts.end() ? 0 : found->second;
}

}  // namespace ovelmere
