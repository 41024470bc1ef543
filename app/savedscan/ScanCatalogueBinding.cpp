/*
 * Decides when resumable scan work may use the catalogue, by tying it to a pair of incarnation and
 * file identity. Work opens with bootstrap, which asks the core for the current pair, settles a
 * barrier file left on disk and publishes the pair as the baseline. Scans then take a reservation
 * with admitSavedScan, check it with confirmAdmission and give it back with release. A replacement
 * runs the other way: it needs no reservations, raises the invalidating flag, writes the barrier
 * and ends in abandonment, additive settlement or another bootstrap. The flag lives in memory and
 * the barrier on disk, so a replacement cut short still blocks scans after a restart.
 */
#include "app/savedscan/ScanCatalogueBinding.h"

#include <sys/stat.h>

#include <cstdio>

#include <QPointer>

#include "app/ovelmerecore/OvelmereCoreApi.h"
#include "platform/files/AppFolders.h"

namespace ovelmere {

namespace {

using Barrier = ScanCatalogueInvalidationFile::Barrier;
using BindingError = ScanCatalogueBinding::BindingError;

BindingError unavailable(std::string message)
{
    return BindingError{.message = std::move(message)};
}

// Keeps only the description; the failure's domain and code are dropped here, so callers of the
// binding cannot branch on them.
BindingError fromFileFailure(const ScanCatalogueInvalidationFile::Failure& failure)
{
    return unavailable(failure.description);
}

// The core receives operation IDs in this form, upper case without braces, which is also how the
// barrier file stores them.
std::string upperUuid(const QUuid& id)
{
    return id.toString(QUuid::WithoutBraces).toUpper().toStdString();
}

constexpr const char* kPendingText = "Saved scan catalog binding is unavailable while reset or restore is pending.";
constexpr const char* kNoNewIncarnation = "Catalog replacement did not create a new incarnation.";
// Shared by the whole first gate of beginCatalogueReplacement, so it also answers for a running
// bootstrap, a pending invalidation or a missing barrier path.
constexpr const char* kStillOwned =
    "A saved scan still owns the catalog. Stop it and wait for its checkpoint before replacing the catalog.";
constexpr const char* kNoLongerMatches = "Catalog invalidation barrier no longer matches this helper.";
constexpr const char* kAdditiveNotOwner = "Additive restore does not own catalog invalidation.";
constexpr const char* kClosed = "Saved scan catalog binding closed while this was pending.";

}  // namespace

// The lambdas capture nothing, so the returned struct can be copied and kept for any length of
// time.
CatalogueIncarnationCalls CatalogueIncarnationCalls::core()
{
    return CatalogueIncarnationCalls{
        .current = [] { return coreapi::catalogueIncarnation(); },
        .rotate = [](std::string expected) { return coreapi::rotateCatalogueIncarnation(std::move(expected)); },
        .restore =
            [](std::string installed, std::string staged, std::optional<std::string> source, std::string operation) {
                return coreapi::restoreCatalogueIncarnation(std::move(installed), std::move(staged), std::move(source),
                                                            std::move(operation));
            },
        .rotateAdditive =
            [](std::string incarnation, std::string fileIdentity, std::string operation) {
                return coreapi::rotateAdditiveRestoreIncarnation(std::move(incarnation), std::move(fileIdentity),
                                                                 std::move(operation));
            },
    };
}

// Starts closed: without a baseline ensureAvailable refuses, so nothing is admitted until
// bootstrap has succeeded. The registry is written directly rather than through the setters, as no
// listener can be connected to this object yet.
ScanCatalogueBinding::ScanCatalogueBinding(std::optional<std::filesystem::path> barrierPath,
                                           CatalogueBindingRegistry& registry, CatalogueIncarnationCalls calls,
                                           std::function<bool()> backupOrRestoreRunning, QObject* parent)
    : QObject(parent),
      m_barrierPath(std::move(barrierPath)),
      m_registry(registry),
      m_calls(std::move(calls)),
      m_backupOrRestoreRunning(std::move(backupOrRestoreRunning))
{
    m_registry.setBaseline(std::nullopt);
    m_registry.setInvalidating(!m_barrierPath || barrierFileExists());
}

std::optional<std::filesystem::path> ScanCatalogueBinding::defaultBarrierPath()
{
    const std::filesystem::path folder = platform::applicationDataFolder();
    // Joining an empty folder with the file name would give a relative path, and the barrier would
    // then depend on the working directory. No path at all keeps admission closed instead.
    if (folder.empty())
        return std::nullopt;
    return folder / ScanCatalogueInvalidationFile::kFileName;
}

// lstat does not follow links, so even a dangling symbolic link counts as a barrier. The read
// function refuses to open such a link, which leaves the binding unavailable rather than open.
bool ScanCatalogueBinding::barrierFileExists() const
{
    struct stat facts {};
    return m_barrierPath && ::lstat(m_barrierPath->c_str(), &facts) == 0;
}

// The four setters share one pattern: an equal value returns early, so changed() fires only for a
// real change. Directly connected listeners run inside the emit, so callers must order their
// setter calls with that in mind.
void ScanCatalogueBinding::setInvalidating(bool invalidating)
{
    if (m_registry.isInvalidating() == invalidating)
        return;
    m_registry.setInvalidating(invalidating);
    emit changed();
}

void ScanCatalogueBinding::setBaseline(std::optional<ScanCatalogueBindingValue> baseline)
{
    if (m_registry.baseline() == baseline)
        return;
    m_registry.setBaseline(std::move(baseline));
    emit changed();
}

void ScanCatalogueBinding::setBootstrapping(bool bootstrapping)
{
    if (m_bootstrapping == bootstrapping)
        return;
    m_bootstrapping = bootstrapping;
    emit changed();
}

void ScanCatalogueBinding::setLastFailure(std::optional<std::string> failure)
{
    if (m_lastFailure == failure)
        return;
    m_lastFailure = std::move(failure);
    emit changed();
}

// Looks at memory only. Unlike ensureAvailable it tests neither the barrier file nor a running
// bootstrap, so a value here is not yet permission to start work.
std::optional<ScanCatalogueBindingValue> ScanCatalogueBinding::currentBinding() const
{
    if (isInvalidating())
        return std::nullopt;
    return baseline();
}

// Writes to pair only on success; on an error the caller's pair keeps its earlier content. Both
// strings must be non-empty, because a half-filled pair could not tell one catalogue from another.
std::optional<BindingError> ScanCatalogueBinding::authority(const coreapi::CatalogueIncarnationResult& result,
                                                            ScanCatalogueBindingValue& pair)
{
    if (result.error)
        return unavailable(*result.error);
    if (result.incarnation.empty() || result.fileIdentity.empty())
        return unavailable("Catalog owner returned no saved-scan authority.");
    pair = {.incarnation = result.incarnation, .fileIdentity = result.fileIdentity};
    return std::nullopt;
}

std::optional<BindingError> ScanCatalogueBinding::ensureAvailable() const
{
    // The disk is asked on each call, so a barrier file that appears without the in-memory flag
    // being raised still closes admission.
    if (baseline() && !isInvalidating() && !m_bootstrapping && m_barrierPath && !barrierFileExists())
        return std::nullopt;
    return unavailable(m_lastFailure.value_or(kPendingText));
}

// Can be called again after a failure or a finished replacement: it returns early only while
// reservations exist, another bootstrap runs, or a baseline is already open. With the invalidating
// flag raised, an old baseline does not stop it.
QCoro::Task<void> ScanCatalogueBinding::bootstrap()
{
    if (!m_reservationIDs.empty() || m_bootstrapping || (baseline() && !isInvalidating()))
        co_return;
    // The object may be destroyed while the coroutine is suspended. The QPointer lives in the
    // coroutine frame and turns null then, so it must be tested after each co_await before any
    // member is touched.
    QPointer self(this);
    setBootstrapping(true);
    // Dropped before the core is asked, so a failure further down cannot leave an outdated pair in
    // force.
    setBaseline(std::nullopt);

    std::optional<BindingError> failure;
    if (!m_barrierPath) {
        failure = unavailable("Saved scan binding directory is unavailable.");
    } else {
        const coreapi::CatalogueIncarnationResult reading = co_await m_calls.current();
        if (!self)  // destroyed meanwhile
            co_return;
        const std::optional<std::string> recovery =
            reading.fileIdentity.empty() ? std::nullopt : std::optional<std::string>(reading.fileIdentity);
        // Recorded before the reading is judged. If the core reports a file identity but no usable
        // incarnation, beginCatalogueReplacement can still name the file that a reset or full
        // restore is to replace.
        if (m_recoveryFileIdentity != recovery) {
            m_recoveryFileIdentity = recovery;
            emit changed();
        }
        ScanCatalogueBindingValue current;
        failure = authority(reading, current);
        if (!failure) {
            // Read after the core call, with no suspension between this and the publishing below,
            // so the decision rests on the barrier as it is now.
            const ScanCatalogueInvalidationFile::ReadResult barrier = ScanCatalogueInvalidationFile::read(*m_barrierPath);
            if (barrier.failure) {
                failure = fromFileFailure(*barrier.failure);
            } else if (!barrier.barrier) {
                setBaseline(current);
                setInvalidating(false);
                setLastFailure(std::nullopt);
            } else {
                setInvalidating(true);
                failure = co_await settleBarrier(*barrier.barrier, current);
                if (!self)
                    co_return;
            }
        }
    }
    if (failure) {
        // The flag follows the disk again. If the core failed and no barrier exists, it goes down,
        // yet admission stays closed because the baseline is empty; a reset can then begin.
        setInvalidating(!m_barrierPath || barrierFileExists());
        setLastFailure(failure->description());
        std::printf("Saved scan binding unavailable: %s\n", failure->description().c_str());
        // Standard output may be buffered when it is not a terminal, so the line is pushed out at
        // once.
        std::fflush(stdout);
    }
    // Comes last because ensureAvailable refuses while this flag is up: listeners woken by the
    // setters above cannot be admitted before the state is complete.
    setBootstrapping(false);
}

// Finishes a replacement whose barrier was found at bootstrap. It gets a new incarnation from the
// core by one of three routes, and only then removes the barrier and publishes the new pair. On an
// error the baseline stays empty and bootstrap records the reason.
QCoro::Task<std::optional<BindingError>> ScanCatalogueBinding::settleBarrier(Barrier barrier,
                                                                             ScanCatalogueBindingValue current)
{
    QPointer self(this);
    const ScanCatalogueBindingValue prior = barrier.priorBinding;
    const std::string id = upperUuid(barrier.operationID);
    // A reset or full restore must have put a different file in place. With prior file A and
    // current file A the swap has not happened, so the barrier stays; with current file B it goes
    // on. An additive restore keeps its file, so it is exempt.
    if (barrier.reason != "additive restore" && current.fileIdentity == prior.fileIdentity)
        co_return unavailable("Catalog replacement has not settled. Saved scans remain unavailable.");

    ScanCatalogueBindingValue fresh;
    // Only a version 2 barrier names the staged file, which allows a stricter test: the installed
    // file must be exactly that one, not merely different from the prior one.
    if (barrier.schemaVersion == 2 && barrier.stagedFileIdentity) {
        if (current.fileIdentity != *barrier.stagedFileIdentity)
            co_return unavailable(
                "The installed catalog does not match the verified restore snapshot. Saved scans remain unavailable.");
        const auto result =
            co_await m_calls.restore(current.incarnation, *barrier.stagedFileIdentity, barrier.sourceFileIdentity, id);
        if (!self)
            co_return unavailable(kClosed);
        if (auto error = authority(result, fresh))
            co_return error;
        if (fresh.incarnation == prior.incarnation)
            co_return unavailable(kNoNewIncarnation);
    } else if (barrier.reason == "additive restore") {
        // Takes the pair from the barrier, not the current reading, so the core is told which
        // state the restore began from.
        const auto result = co_await m_calls.rotateAdditive(prior.incarnation, prior.fileIdentity, id);
        if (!self)
            co_return unavailable(kClosed);
        if (auto error = authority(result, fresh))
            co_return error;
        if (fresh.fileIdentity != prior.fileIdentity)
            co_return unavailable("The library file changed during the additive restore. Saved scans remain unavailable.");
        if (fresh.incarnation == prior.incarnation)
            co_return unavailable(kNoNewIncarnation);
    } else {
        // Reached by a reset, and by a full restore whose barrier names no staged file.
        const auto result = co_await m_calls.rotate(current.incarnation);
        if (!self)
            co_return unavailable(kClosed);
        if (auto error = authority(result, fresh))
            co_return error;
        if (fresh.incarnation == prior.incarnation)
            co_return unavailable(kNoNewIncarnation);
    }
    // The barrier goes before the new pair is published. If removal fails, the error returns with
    // the binding still closed.
    if (const auto removed = ScanCatalogueInvalidationFile::remove(*m_barrierPath))
        co_return fromFileFailure(*removed);
    setBaseline(fresh);
    setInvalidating(false);
    setLastFailure(std::nullopt);
    co_return std::nullopt;
}

// Both containers are cleared before the test, since an ID may be reserved without having been
// granted a binding yet. An unknown ID changes nothing and emits nothing.
void ScanCatalogueBinding::dropReservation(const QUuid& id)
{
    const bool held = m_reservationIDs.erase(id) > 0;
    const bool granted = m_reservations.erase(id) > 0;
    if (held || granted)
        emit changed();
}

// Checks everything twice, before and after the core call, because a cancellation or a change of
// state can happen while it is suspended. On success the caller owns the reservation and must hand
// it to release.
QCoro::Task<ScanCatalogueBinding::Admission> ScanCatalogueBinding::admitSavedScan(
    std::optional<ScanCatalogueBindingValue> expected, std::function<bool()> isCancelled)
{
    if (isCancelled && isCancelled())
        co_return Admission{.error = BindingError{.cancelled = true}};
    if (auto error = ensureAvailable())
        co_return Admission{.error = error};
    if (m_backupOrRestoreRunning && m_backupOrRestoreRunning())
        co_return Admission{.error = unavailable("Catalog backup or restore owns admission.")};

    QPointer self(this);
    // The ID is reserved before the core call and blocks beginCatalogueReplacement and bootstrap
    // from here on. Without it a replacement could start while the reading is under way. The
    // binding itself is added only once the checks pass.
    const QUuid id = QUuid::createUuid();
    m_reservationIDs.insert(id);
    emit changed();
    const coreapi::CatalogueIncarnationResult reading = co_await m_calls.current();
    if (!self)  // destroyed meanwhile, its reservations with it
        co_return Admission{.error = unavailable(kClosed)};

    ScanCatalogueBindingValue current;
    std::optional<BindingError> error = authority(reading, current);
    if (!error && isCancelled && isCancelled())
        error = BindingError{.cancelled = true};
    if (!error)
        error = ensureAvailable();
    // The core's answer must still match what bootstrap published; a difference means the
    // catalogue was changed outside the hand-off.
    if (!error && baseline() != current)
        error = unavailable("The open catalog changed. Saved scan admission is refused until recovery.");
    if (!error && expected && *expected != current)
        error = unavailable(
            "This saved scan belongs to a different catalog incarnation or file. Start a new scan to use this catalog.");
    // Every refusal after the ID was inserted must pass through here, or the leftover ID would
    // block later replacements.
    if (error) {
        dropReservation(id);
        co_return Admission{.error = error};
    }
    m_reservations[id] = current;
    emit changed();
    co_return Admission{.reservation = Reservation{.id = id, .binding = current}};
}

// Changes no state: a refusal leaves the reservation in place, and the caller still has to release
// it.
QCoro::Task<std::optional<BindingError>> ScanCatalogueBinding::confirmAdmission(Reservation reservation)
{
    if (auto error = ensureAvailable())
        co_return error;
    // Compares the binding as well as the ID, so a reservation with altered content is refused.
    // Run before and after the core call, since release may be called in between.
    auto held = [this, &reservation] {
        const auto found = m_reservations.find(reservation.id);
        return found != m_reservations.end() && found->second == reservation.binding;
    };
    if (!held())
        co_return unavailable("The saved scan no longer holds catalog admission.");
    QPointer self(this);
    const coreapi::CatalogueIncarnationResult reading = co_await m_calls.current();
    if (!self)
        co_return unavailable(kClosed);
    ScanCatalogueBindingValue current;
    if (auto error = authority(reading, current))
        co_return error;
    if (auto error = ensureAvailable())
        co_return error;
    if (!held() || current != reservation.binding)
        co_return unavailable("Catalog binding changed during saved scan work. The batch remains unacknowledged.");
    co_return std::nullopt;
}

void ScanCatalogueBinding::release(const QUuid& id)
{
    dropReservation(id);
}

// Closes admission and leaves a barrier on disk before the caller touches the catalogue. The
// returned barrier carries the operation ID needed later to abandon or settle it. All checks come
// before the flag is raised, so a refusal there changes nothing.
ScanCatalogueBinding::Replacement ScanCatalogueBinding::beginCatalogueReplacement(
    const std::string& operation, std::optional<std::string> stagedFileIdentity,
    std::optional<std::string> sourceFileIdentity)
{
    if (operation != "reset" && operation != "full restore" && operation != "additive restore")
        return {.error = unavailable("Unknown catalog replacement operation.")};
    // After a failed bootstrap there is no baseline, but the file identity may be known from the
    // core's reading. That is enough for a reset or full restore, not for an additive one, which
    // needs the prior incarnation.
    const std::optional<std::string> currentFileIdentity =
        baseline() ? std::optional<std::string>(baseline()->fileIdentity) : m_recoveryFileIdentity;
    if (!m_reservationIDs.empty() || m_bootstrapping || isInvalidating() || !m_barrierPath || barrierFileExists() ||
        !currentFileIdentity)
        return {.error = unavailable(kStillOwned)};
    if (operation == "additive restore" && !baseline())
        return {.error = unavailable(
                    "Additive restore requires valid catalog authority. Full restore or reset can recover this catalog.")};
    // A staged identity belongs to a full restore only and must differ from the current file. If
    // both were A, settleBarrier could not tell a finished swap from one that never took place.
    if (stagedFileIdentity &&
        (operation != "full restore" || stagedFileIdentity->empty() || *stagedFileIdentity == *currentFileIdentity))
        return {.error = unavailable("The staged restore catalog does not have a distinct verified file identity.")};

    // Raised before the write, so there is no moment with a barrier on disk and the registry still
    // open.
    setInvalidating(true);
    // The version is worked out before stagedFileIdentity is moved from, as braced initialisers
    // run in order. The word used when no incarnation is known must be non-empty, or decode would
    // reject the barrier on reading it back.
    Barrier barrier{
        .schemaVersion = stagedFileIdentity ? 2 : 1,
        .operationID = QUuid::createUuid(),
        .reason = operation,
        .priorBinding = baseline().value_or(
            ScanCatalogueBindingValue{.incarnation = "unavailable", .fileIdentity = *currentFileIdentity}),
        .stagedFileIdentity = std::move(stagedFileIdentity),
        .sourceFileIdentity = std::move(sourceFileIdentity),
    };
    if (const auto failure = ScanCatalogueInvalidationFile::write(barrier, *m_barrierPath)) {
        // Asks the disk because a write can fail on either side of its rename. A failure before it
        // normally leaves no barrier and reopens the flag; a failed folder flush after it leaves
        // the barrier installed, and the flag stays up.
        setInvalidating(barrierFileExists());
        return {.error = fromFileFailure(*failure)};
    }
    return {.barrier = std::move(barrier)};
}

// For a replacement that is given up with the catalogue unchanged: the old baseline was kept all
// along and counts again once the flag is down. The operation ID must match, so one helper cannot
// lift the barrier of another.
std::optional<BindingError> ScanCatalogueBinding::abandonCatalogueReplacement(const QUuid& operationID)
{
    if (!m_barrierPath)
        return unavailable(kNoLongerMatches);
    const auto reading = ScanCatalogueInvalidationFile::read(*m_barrierPath);
    if (reading.failure)
        return fromFileFailure(*reading.failure);
    if (!reading.barrier || reading.barrier->operationID != operationID)
        return unavailable(kNoLongerMatches);
    if (const auto failure = ScanCatalogueInvalidationFile::remove(*m_barrierPath))
        return fromFileFailure(*failure);
    setInvalidating(false);
    return std::nullopt;
}

// Settles an additive restore without a new bootstrap. The barrier is read before and after the
// core calls and must be identical. A refusal past the first check leaves the flag up, so
// bootstrap can take up a remaining barrier later.
QCoro::Task<std::optional<BindingError>> ScanCatalogueBinding::settleAdditiveRestoreInvalidation(QUuid operationID)
{
    if (!isInvalidating() || !m_reservationIDs.empty() || !m_barrierPath)
        co_return unavailable(kAdditiveNotOwner);
    const auto first = ScanCatalogueInvalidationFile::read(*m_barrierPath);
    if (first.failure)
        co_return fromFileFailure(*first.failure);
    if (!first.barrier || first.barrier->operationID != operationID || first.barrier->reason != "additive restore")
        co_return unavailable(kAdditiveNotOwner);
    const Barrier barrier = *first.barrier;

    QPointer self(this);
    const coreapi::CatalogueIncarnationResult reading = co_await m_calls.current();
    if (!self)
        co_return unavailable(kClosed);
    ScanCatalogueBindingValue current;
    if (auto error = authority(reading, current))
        co_return error;
    // Both halves of the pair must be unchanged since the barrier was written, because the
    // rotation below is asked for in terms of that prior pair.
    if (current != barrier.priorBinding)
        co_return unavailable("Catalog changed before additive restore invalidation.");
    ScanCatalogueBindingValue fresh;
    const auto rotated = co_await m_calls.rotateAdditive(barrier.priorBinding.incarnation,
                                                         barrier.priorBinding.fileIdentity, upperUuid(operationID));
    if (!self)
        co_return unavailable(kClosed);
    if (auto error = authority(rotated, fresh))
        co_return error;
    const auto second = ScanCatalogueInvalidationFile::read(*m_barrierPath);
    if (second.failure)
        co_return fromFileFailure(*second.failure);
    // The file must stay the same and the incarnation must change. From (i1, f1), the result (i2,
    // f1) passes, while (i1, f1) and (i2, f2) are refused.
    if (!second.barrier || !(*second.barrier == barrier) || fresh.incarnation == current.incarnation ||
        fresh.fileIdentity != current.fileIdentity)
        co_return unavailable("Additive restore catalog invalidation did not settle.");
    if (const auto failure = ScanCatalogueInvalidationFile::remove(*m_barrierPath))
        co_return fromFileFailure(*failure);
    setBaseline(fresh);
    setInvalidating(false);
    co_return std::nullopt;
}

}  // namespace ovelmere
