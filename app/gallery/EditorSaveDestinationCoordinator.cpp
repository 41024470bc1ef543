/*
 * Hands out exclusive rights around editor saves: one external catalogue mutation at a time, and
 * one claim for each source file. A source claim first reads the file's identity on a blocking
 * queue, then checks and records ownership in one step without suspending. Both kinds of right are
 * given back with the value that was handed out, whose ID must still match the current holder.
 */
#include "app/gallery/EditorSaveDestinationCoordinator.h"

#include <filesystem>
#include <sys/stat.h>

#include <QPointer>

#include "app/infrastructure/BlockingFileQueues.h"

namespace ovelmere {

EditorSaveDestinationCoordinator::EditorSaveDestinationCoordinator(QObject* parent)
    : QObject(parent)
{
}

std::optional<EditorSaveDestinationCoordinator::ExternalCatalogueMutation>
EditorSaveDestinationCoordinator::beginExternalCatalogueMutation()
{
    // Refuses at once instead of waiting, so the caller decides whether to try again.
    if (m_current || m_catalogueBusy)
        return std::nullopt;
    // IDs start at 1 and are not reused, so a default token with ID 0 matches no mutation.
    m_current = m_nextID++;
    return ExternalCatalogueMutation{*m_current};
}

void EditorSaveDestinationCoordinator::endExternalCatalogueMutation(const ExternalCatalogueMutation& token)
{
    // A late or repeated end has no effect: if mutation 1 has ended and 2 is running, the token
    // with ID 1 does not clear it. An empty holder equals no ID.
    if (m_current == token.id)
        m_current.reset();
}

namespace {

// Two ways to recognise a file: the key joins paths that lead to it through links, the identity
// joins hard links, which have different paths but one inode.
struct SourceSnapshot {
    std::string key;
    std::optional<std::pair<uint64_t, uint64_t>> objectIdentity;
};

// The path with every link resolved (as far as it exists), and the file's own device and inode.
SourceSnapshot snapshotOf(const std::string& path)
{
    std::error_code error;
    std::filesystem::path resolved = std::filesystem::weakly_canonical(std::filesystem::path(path), error);
    // Falls back to tidying the path as text, which removes "." and ".." but resolves no link.
    if (error)
        resolved = std::filesystem::path(path).lexically_normal();
    SourceSnapshot snapshot{resolved.string(), std::nullopt};
    struct stat status {};
    // If the file cannot be read, the identity stays empty and the claim rests on the key alone.
    if (::lstat(path.c_str(), &status) == 0)
        snapshot.objectIdentity = std::pair<uint64_t, uint64_t>(status.st_dev, status.st_ino);
    return snapshot;
}

}  // namespace

QCoro::Task<EditorSaveDestinationCoordinator::SourceClaimResult> EditorSaveDestinationCoordinator::claimSource(std::string sourcePath)
{
    // The coordinator may be destroyed while the queue reads the file; the pointer then turns
    // null, and no member may be touched after the co_await.
    QPointer<EditorSaveDestinationCoordinator> self(this);
    // Named before co_await: GCC 12 double-frees a capturing lambda built inside a co_await expression.
    auto reading = runOnBlockingMetadataQueue([sourcePath] { return snapshotOf(sourcePath); });
    const SourceSnapshot snapshot = co_await std::move(reading);
    if (!self)
        co_return SourceClaimFailure{SourceClaimFailure::Kind::saveInProgress, {}};
    // The check and the entry happen together here, after the wait. Two claims for one file can
    // both be reading, but the one that resumes second finds the first as owner.
    co_return self->claimSource(sourcePath, snapshot.key, snapshot.objectIdentity);
}

EditorSaveDestinationCoordinator::SourceClaimResult EditorSaveDestinationCoordinator::claimSource(
    const std::string& sourcePath, const std::string& key, const std::optional<std::pair<uint64_t, uint64_t>>& objectIdentity)
{
    // Destinations are reserved under the path the save passed in, which may be the resolved form
    // or the one given here, so both are looked up.
    if (m_reservedPaths.contains(key) || m_reservedPaths.contains(sourcePath))
        return SourceClaimFailure{SourceClaimFailure::Kind::saveInProgress, {}};
    if (const auto owner = m_sourceKeyOwners.find(key); owner != m_sourceKeyOwners.end())
        return SourceClaimFailure{SourceClaimFailure::Kind::alreadyClaimed, owner->second};
    // Catches a file already claimed under another name, whose key differs.
    if (objectIdentity)
        if (const auto owner = m_sourceObjectOwners.find(*objectIdentity); owner != m_sourceObjectOwners.end())
            return SourceClaimFailure{SourceClaimFailure::Kind::alreadyClaimed, owner->second};
    SourceClaim claim{QUuid::createUuid(), key, objectIdentity, sourcePath};
    // Both maps are filled only after every check has passed, so a refused claim leaves no entry
    // behind.
    m_sourceKeyOwners[key] = claim.id;
    if (objectIdentity)
        m_sourceObjectOwners[*objectIdentity] = claim.id;
    return claim;
}

void EditorSaveDestinationCoordinator::releaseSourceClaim(const SourceClaim& claim)
{
    // Erases only an entry that this claim still owns, so releasing twice cannot free a later
    // claim on the same file. The key and the identity are checked separately.
    if (const auto owner = m_sourceKeyOwners.find(claim.key); owner != m_sourceKeyOwners.end() && owner->second == claim.id)
        m_sourceKeyOwners.erase(owner);
    if (claim.objectIdentity)
        if (const auto owner = m_sourceObjectOwners.find(*claim.objectIdentity);
            owner != m_sourceObjectOwners.end() && owner->second == claim.id)
            m_sourceObjectOwners.erase(owner);
}

}  // namespace ovelmere
