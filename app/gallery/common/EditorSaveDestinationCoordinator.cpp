/*
 * Decides, from tables held in memory, who may use a file or write to the catalogue: open editors
 * claim sources, saves reserve destinations, and catalogue writers and prompts take turns. Path
 * identities are read first, in an awaited step; the checks and the recording then run together
 * with no suspension, so no other coroutine on the same thread can slip between them. The tables
 * are used without a lock, so calls belong on one thread. Every grant carries an id, and a release
 * acts only while that id still matches, which makes a late or repeated release do nothing.
 */
#include "app/gallery/common/EditorSaveDestinationCoordinator.h"

#include <filesystem>
#include <sys/stat.h>
#include <time.h>

#include <QPointer>
#include <qcoro/qcorosignal.h>
#include <qcoro/qcorotimer.h>

#include "app/infrastructure/process/ConsoleLine.h"
#include "app/infrastructure/queues/BlockingFileQueues.h"

namespace ovelmere {

EditorSaveDestinationCoordinator::EditorSaveDestinationCoordinator(QObject* parent)
    : QObject(parent)
{
}

// Refuses at once instead of waiting. An admitted deferred writer blocks it, and
// deferredWriterMustWait() looks at m_current in turn, so the two exclude each other. The caller
// must hand the token back, or deferred writers stay blocked.
std::optional<EditorSaveDestinationCoordinator::ExternalCatalogueMutation>
EditorSaveDestinationCoordinator::beginExternalCatalogueMutation()
{
    if (hasCatalogueMutationInProgress() || m_deferredWriterOwner || isBackupOrRestoreRunning() || writersBusy())
        return std::nullopt;
    m_current = m_nextID++;
    return ExternalCatalogueMutation{*m_current};
}

// An old token does not match a newer mutation's id, so it cannot end work that belongs to someone
// else.
void EditorSaveDestinationCoordinator::endExternalCatalogueMutation(const ExternalCatalogueMutation& token)
{
    if (m_current == token.id)
        m_current.reset();
}

namespace {

// The clock that keeps counting while the machine sleeps, so a wait across a suspend ends on time.
std::chrono::nanoseconds continuousNow()
{
    timespec now{};
    clock_gettime(CLOCK_BOOTTIME, &now);
    return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

}  // namespace

// Judges the other writers by writersBusy(); the empty callback passed on is not consulted in this
// mode.
QCoro::Task<std::optional<EditorSaveDestinationCoordinator::DeferredWriterAdmission>>
EditorSaveDestinationCoordinator::acquireDeferredWriterAdmission(std::optional<FileImportReservation> reservation,
                                                                 std::chrono::milliseconds limit,
                                                                 std::function<bool()> cancelled)
{
    return waitForDeferredWriterAdmission(std::move(reservation), {}, true, limit, std::move(cancelled));
}

// Here the caller's own writersIdle replaces the writersBusy() check, while the coordinator's
// other conditions still apply.
QCoro::Task<std::optional<EditorSaveDestinationCoordinator::DeferredWriterAdmission>>
EditorSaveDestinationCoordinator::acquireDeferredWriterAdmission(std::optional<FileImportReservation> reservation,
                                                                 std::function<bool()> writersIdle,
                                                                 std::chrono::milliseconds limit,
                                                                 std::function<bool()> cancelled)
{
    return waitForDeferredWriterAdmission(std::move(reservation), std::move(writersIdle), false, limit,
                                          std::move(cancelled));
}

// The coordinator's own state is looked at first, so the caller's callback runs only when nothing
// else stands in the way.
bool EditorSaveDestinationCoordinator::deferredWriterMustWait(const std::function<bool()>& writersIdle,
                                                              bool useWritersBusyCheck) const
{
    if (!m_catalogueMutationReservations.empty() || m_current || m_catalogueBusy || m_deferredWriterOwner
        || isBackupOrRestoreRunning())
        return true;
    if (useWritersBusyCheck)
        return writersBusy();
    // An empty callback cannot confirm that the writers are idle, so it counts as a reason to
    // wait.
    return !writersIdle || !writersIdle();
}

// Polls until admission is possible or the limit has passed. Giving up, by cancellation or by
// losing the import slot, is tested before admission, so a caller that no longer wants the grant
// never becomes owner and has nothing to release.
QCoro::Task<std::optional<EditorSaveDestinationCoordinator::DeferredWriterAdmission>>
EditorSaveDestinationCoordinator::waitForDeferredWriterAdmission(std::optional<FileImportReservation> reservation,
                                                                 std::function<bool()> writersIdle,
                                                                 bool useWritersBusyCheck,
                                                                 std::chrono::milliseconds limit,
                                                                 std::function<bool()> cancelled)
{
    // The coordinator can be destroyed while this coroutine sleeps, so members may be touched only
    // after self has been tested again.
    QPointer self(this);
    const auto deadline = continuousNow() + limit;
    for (;;) {
        // A coordinator that is gone ends the wait at once.
        if (!self)
            co_return std::nullopt;
        // A writer that gave up takes nothing and is no refusal: no line.
        if (cancelled && cancelled())
            co_return std::nullopt;
        // The File Import that asked no longer owns its slot.
        if (reservation && (!m_heldFileImportReservation || m_heldFileImportReservation() != *reservation))
            co_return std::nullopt;
        // The owner is set with no suspension after the last look, and only after the busy check
        // was asked: a held admission counts as a busy writer there.
        if (!deferredWriterMustWait(writersIdle, useWritersBusyCheck)) {
            m_deferredWriterOwner = QUuid::createUuid();
            co_return DeferredWriterAdmission{*m_deferredWriterOwner};
        }
        // Tested after the attempt above, so even a limit of zero gets one look, and a writer that
        // falls idle during the last sleep is still admitted.
        if (continuousNow() >= deadline) {
            // The division drops part seconds: a limit of 2500 ms is printed as 2s.
            printConsoleLine("[writer admission] refused after " + std::to_string(limit.count() / 1000)
                             + "s — catalogue writers still busy");
            co_return std::nullopt;
        }
        co_await QCoro::sleepFor(kDeferredAdmissionInterval);
    }
}

void EditorSaveDestinationCoordinator::releaseDeferredWriterAdmission(const DeferredWriterAdmission& admission)
{
    if (m_deferredWriterOwner == admission.id)
        m_deferredWriterOwner.reset();
}

namespace {

// The identity stays empty when the file's status cannot be read; a claim then rests on the key
// alone.
struct SourceSnapshot {
    std::string key;
    std::optional<std::pair<uint64_t, uint64_t>> objectIdentity;
};

// The path's canonical key, and the file's own device and inode.
SourceSnapshot snapshotOf(const std::string& path)
{
    SourceSnapshot snapshot{EditorSavePathIdentity::canonicalKeyNow(path), std::nullopt};
    struct stat status {};
    // lstat does not follow a final symbolic link, so for a link this records the link's own inode
    // and not its target's.
    if (::lstat(path.c_str(), &status) == 0)
        snapshot.objectIdentity = std::pair<uint64_t, uint64_t>(status.st_dev, status.st_ino);
    return snapshot;
}

}  // namespace

// Reads the identity on the blocking queue, then leaves the decision to the overload below. The
// path is taken by value because the coroutine still needs it after the suspension.
QCoro::Task<EditorSaveDestinationCoordinator::SourceClaimResult> EditorSaveDestinationCoordinator::claimSource(std::string sourcePath)
{
    QPointer<EditorSaveDestinationCoordinator> self(this);
    // Named before co_await: GCC 12 double-frees a capturing lambda built inside a co_await expression.
    auto reading = runOnBlockingMetadataQueue([sourcePath] { return snapshotOf(sourcePath); });
    const SourceSnapshot snapshot = co_await std::move(reading);
    // With the coordinator gone there are no tables to ask, so the claim is refused and no owner
    // is named.
    if (!self)
        co_return SourceClaimFailure{SourceClaimFailure::Kind::saveInProgress, {}};
    co_return self->claimSource(sourcePath, snapshot.key, snapshot.objectIdentity);
}

// Every check comes before the first write, so a refused claim leaves no trace. Files are compared
// by key and by device and inode: two hard links have different paths but one inode, so the second
// claim is still refused. Reservations are tested first, so a file being saved reports
// saveInProgress even if an editor has also claimed it.
EditorSaveDestinationCoordinator::SourceClaimResult EditorSaveDestinationCoordinator::claimSource(
    const std::string& sourcePath, const std::string& key, const std::optional<std::pair<uint64_t, uint64_t>>& objectIdentity)
{
    if (m_reservedPaths.contains(key) || m_reservedPaths.contains(sourcePath) || m_reservedKeyOwners.contains(key))
        return SourceClaimFailure{SourceClaimFailure::Kind::saveInProgress, {}};
    if (objectIdentity && m_reservedObjectOwners.contains(*objectIdentity))
        return SourceClaimFailure{SourceClaimFailure::Kind::saveInProgress, {}};
    // The present owner's id goes back with the refusal, so the caller can tell which claim holds
    // the file.
    if (const auto owner = m_sourceKeyOwners.find(key); owner != m_sourceKeyOwners.end())
        return SourceClaimFailure{SourceClaimFailure::Kind::alreadyClaimed, owner->second};
    if (objectIdentity)
        if (const auto owner = m_sourceObjectOwners.find(*objectIdentity); owner != m_sourceObjectOwners.end())
            return SourceClaimFailure{SourceClaimFailure::Kind::alreadyClaimed, owner->second};
    // The claim keeps the key and identity as they were read, so its release finds the same
    // entries even if the path has since come to name another file.
    SourceClaim claim{QUuid::createUuid(), key, objectIdentity, sourcePath};
    m_sourceKeyOwners[key] = claim.id;
    if (objectIdentity)
        m_sourceObjectOwners[*objectIdentity] = claim.id;
    return claim;
}

// Each entry is removed only if this claim still owns it; the same key may have been claimed again
// since.
void EditorSaveDestinationCoordinator::releaseSourceClaim(const SourceClaim& claim)
{
    if (const auto owner = m_sourceKeyOwners.find(claim.key); owner != m_sourceKeyOwners.end() && owner->second == claim.id)
        m_sourceKeyOwners.erase(owner);
    if (claim.objectIdentity)
        if (const auto owner = m_sourceObjectOwners.find(*claim.objectIdentity);
            owner != m_sourceObjectOwners.end() && owner->second == claim.id)
            m_sourceObjectOwners.erase(owner);
}

// Only the first three kinds use the name; the others ignore it, which is why they can be built
// with an empty one.
std::string EditorSaveDestinationCoordinator::ReservationFailure::description() const
{
    switch (kind) {
    case Kind::destinationBusy:
        return "Another editor is already saving " + name +
               " or its recipe sidecar. Choose a different name, or wait for that save to finish.";
    case Kind::destinationUsedByOpenEditor:
        return name + " is an open editor\u2019s non-destructive source. Close that editor or choose a different destination.";
    case Kind::symbolicLink:
        return name + " is a symbolic link. Ovelmere leaves symbolic links and their targets untouched; choose the real "
                      "destination file instead.";
    case Kind::catalogueMutationBusy:
        return "Another editor is already finishing a catalog-aware save. Wait for it to finish, then choose Save again.";
    case Kind::noLongerActive:
        return "This save no longer owns its destination. Choose Save again.";
    case Kind::cancelled:
        return "The save was cancelled.";
    }
    return {};
}

// Appends to the whole file name, extension included: photo.jpg gives photo.jpg.ovelmere.json, so
// photo.jpg and photo.tif have separate sidecars.
std::string EditorSaveDestinationCoordinator::sidecarPath(const std::string& destination)
{
    return destination + ".ovelmere.json";
}

QCoro::Task<bool> EditorSaveDestinationCoordinator::isDestinationReserved(std::string path)
{
    // Nothing reserved: no trip to the path-identity queue (a copy asks once per file).
    if (m_reservedKeyOwners.empty() && m_reservedPaths.empty())
        co_return false;
    QPointer<EditorSaveDestinationCoordinator> self(this);
    const std::string key = co_await EditorSavePathIdentity::canonicalKey(path);
    // Asked after the suspension, so a reservation made or released meanwhile is taken into
    // account. A coordinator that is gone answers false.
    co_return self && self->isKeyReserved(key);
}

// Takes one snapshot of the destination and its sidecar together, since a save reserves both.
QCoro::Task<EditorSaveDestinationCoordinator::ReservationResult> EditorSaveDestinationCoordinator::reserve(std::string destination)
{
    QPointer<EditorSaveDestinationCoordinator> self(this);
    const EditorSavePathIdentity::ReservationSnapshot snapshot =
        co_await EditorSavePathIdentity::reservationSnapshot(destination, sidecarPath(destination));
    if (!self)
        co_return ReservationFailure{ReservationFailure::Kind::cancelled, {}};
    co_return self->reserve(destination, snapshot);
}

// Reserves all keys and file identities or none: the tables change only after the last check has
// passed. The result must be given to releaseReservation(), or these paths stay busy for later
// saves and claims.
EditorSaveDestinationCoordinator::ReservationResult EditorSaveDestinationCoordinator::reserve(
    const std::string& destination, const EditorSavePathIdentity::ReservationSnapshot& snapshot)
{
    const std::string name = std::filesystem::path(destination).filename().string();
    // Refused before any table is looked at, and named after the link that the snapshot found.
    if (snapshot.symbolicLinkName)
        return ReservationFailure{ReservationFailure::Kind::symbolicLink, *snapshot.symbolicLinkName};
    Reservation reservation{.id = QUuid::createUuid(),
                            .destination = destination,
                            .sidecarURL = sidecarPath(destination),
                            .destinationExistedWhenChosen = snapshot.destinationExisted,
                            .sidecarExistedWhenChosen = snapshot.sidecarExisted,
                            .destinationIdentityWhenChosen = snapshot.destinationIdentity,
                            .sidecarIdentityWhenChosen = snapshot.sidecarIdentity,
                            .resolvedDestination = snapshot.resolvedDestination,
                            .keys = {snapshot.keys.begin(), snapshot.keys.end()}};
    // A file that does not exist yet has no identity, so a save to a new name is guarded by its
    // keys alone.
    for (const auto& identity : {snapshot.destinationIdentity, snapshot.sidecarIdentity})
        if (identity)
            reservation.objectIdentities.insert({identity->device, identity->inode});
    for (const std::string& key : reservation.keys)
        if (m_reservedKeyOwners.contains(key) || m_reservedPaths.contains(key))
            return ReservationFailure{ReservationFailure::Kind::destinationBusy, name};
    for (const std::string& key : reservation.keys)
        if (m_sourceKeyOwners.contains(key))
            return ReservationFailure{ReservationFailure::Kind::destinationUsedByOpenEditor, name};
    // Catches a destination that is the editor's source under another name, such as a hard link,
    // where the keys differ but the inode is the same.
    for (const auto& object : reservation.objectIdentities)
        if (m_sourceObjectOwners.contains(object))
            return ReservationFailure{ReservationFailure::Kind::destinationUsedByOpenEditor, name};
    for (const std::string& key : reservation.keys)
        m_reservedKeyOwners[key] = reservation.id;
    for (const auto& object : reservation.objectIdentities)
        m_reservedObjectOwners[object] = reservation.id;
    // Keeps a copy of the keys, which stillOwnsDestination() compares with those in the caller's
    // reservation.
    m_activeReservations[reservation.id] = reservation.keys;
    return reservation;
}

// Erasing the active entry doubles as the test for a repeated release: the second call erases
// nothing and returns.
void EditorSaveDestinationCoordinator::releaseReservation(const Reservation& reservation)
{
    if (m_activeReservations.erase(reservation.id) == 0)
        return;
    for (const std::string& key : reservation.keys)
        if (const auto owner = m_reservedKeyOwners.find(key); owner != m_reservedKeyOwners.end() && owner->second == reservation.id)
            m_reservedKeyOwners.erase(owner);
    for (const auto& object : reservation.objectIdentities)
        if (const auto owner = m_reservedObjectOwners.find(object);
            owner != m_reservedObjectOwners.end() && owner->second == reservation.id)
            m_reservedObjectOwners.erase(owner);
    // Also ends a catalogue mutation that this save began, so a save that fails halfway does not
    // keep the other writers waiting.
    m_catalogueMutationReservations.erase(reservation.id);
}

// The id alone is not enough: a reservation whose keys differ from those recorded is no longer
// taken as the owner.
bool EditorSaveDestinationCoordinator::stillOwnsDestination(const Reservation& reservation) const
{
    const auto active = m_activeReservations.find(reservation.id);
    return active != m_activeReservations.end() && active->second == reservation.keys;
}

// An empty result means success. The reservation must still be active, and a mutation already in
// progress is refused rather than queued.
std::optional<EditorSaveDestinationCoordinator::ReservationFailure> EditorSaveDestinationCoordinator::beginCatalogueMutation(
    const Reservation& reservation)
{
    if (!m_activeReservations.contains(reservation.id))
        return ReservationFailure{ReservationFailure::Kind::noLongerActive, {}};
    if (hasCatalogueMutationInProgress())
        return ReservationFailure{ReservationFailure::Kind::catalogueMutationBusy, {}};
    m_catalogueMutationReservations.insert(reservation.id);
    return std::nullopt;
}

// For a reservation that is no longer active there is nothing left to do, because its release has
// already removed the mutation.
void EditorSaveDestinationCoordinator::endCatalogueMutation(const Reservation& reservation)
{
    if (m_activeReservations.contains(reservation.id))
        m_catalogueMutationReservations.erase(reservation.id);
}

// Lets one prompt hold the lease at a time and serves the others in order of arrival. A returned
// lease must be released, or the waiters stay queued until they cancel.
QCoro::Task<std::optional<QUuid>> EditorSaveDestinationCoordinator::acquirePromptLease(std::function<bool()> cancelled)
{
    if (cancelled && cancelled())
        co_return std::nullopt;
    const QUuid lease = QUuid::createUuid();
    if (!m_promptOwner) {
        m_promptOwner = lease;
        co_return lease;
    }
    m_promptWaiters.push_back(lease);
    QPointer<EditorSaveDestinationCoordinator> self(this);
    while (self && m_promptOwner != lease) {
        if (cancelled && cancelled()) {
            // Leaves the queue first; otherwise the lease would later pass to a caller that has
            // gone, and nobody would release it.
            std::erase(m_promptWaiters, lease);
            co_return std::nullopt;
        }
        // Wakes on a handover or after the interval. The timeout matters because cancellation
        // sends no signal here and is noticed only when the loop comes round.
        auto handedOver = qCoro(this, &EditorSaveDestinationCoordinator::promptLeaseHandedOver, kDeferredAdmissionInterval);
        co_await std::move(handedOver);
    }
    if (!self)
        co_return std::nullopt;
    // The lease may arrive just as the caller cancels. By then it is owned, so it has to be passed
    // on, not merely dropped from the queue.
    if (cancelled && cancelled()) {
        releasePromptLease(lease);
        co_return std::nullopt;
    }
    co_return lease;
}

void EditorSaveDestinationCoordinator::releasePromptLease(const QUuid& lease)
{
    if (m_promptOwner != lease)
        return;
    if (m_promptWaiters.empty()) {
        m_promptOwner.reset();
        return;
    }
    // Ownership moves straight to the first waiter and is never empty in between, so a newcomer
    // cannot overtake the queue. It is set before the signal, because a woken waiter compares
    // m_promptOwner with its own lease; those that do not match go back to waiting.
    m_promptOwner = m_promptWaiters.front();
    m_promptWaiters.pop_front();
    emit promptLeaseHandedOver(*m_promptOwner);
}

}  // namespace ovelmere
