#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <variant>

#include <QObject>
#include <QUuid>
#include <qcoro/qcorotask.h>

#include "EditingCore/FileIO/AtomicExportFileWriter.h"
#include "app/gallery/common/EditorSavePathIdentity.h"
#include "app/scan/records/FileImportRecords.h"

namespace ovelmere {

// Keeps editor saves and other writers of the catalogue from interleaving: an editor save
// reserves its destination file, and one external catalogue mutation at a time may run while
// no catalogue mutation, backup or restore does. Main thread only.
class EditorSaveDestinationCoordinator : public QObject {
    Q_OBJECT
public:
    struct ExternalCatalogueMutation {
        uint64_t id = 0;
    };
    // A background writer's hand-over from waiting to running: held from the grant until the
    // writer, now marked running, gives it back.
    struct DeferredWriterAdmission {
        QUuid id{};
    };
    static constexpr std::chrono::seconds kDeferredAdmissionLimit{300};
    static constexpr std::chrono::milliseconds kDeferredAdmissionInterval{100};

    // An open editor's hold on the photo it edits: no second editor may claim it.
    struct SourceClaim {
        QUuid id{};
        std::string key{};  // the path with links resolved
        std::optional<std::pair<uint64_t, uint64_t>> objectIdentity{};  // device and inode, when readable
        std::string sourceURL{};
        bool operator==(const SourceClaim&) const = default;
    };
    struct SourceClaimFailure {
        enum class Kind { alreadyClaimed, saveInProgress };
        Kind kind = Kind::alreadyClaimed;
        QUuid holder{};  // alreadyClaimed only
        bool operator==(const SourceClaimFailure&) const = default;
    };
    using SourceClaimResult = std::variant<SourceClaim, SourceClaimFailure>;

    // A save's hold on its destination and the recipe sidecar beside it, with what was there
    // when the name was chosen.
    struct Reservation {
        QUuid id{};
        std::string destination{};
        std::string sidecarURL{};
        bool destinationExistedWhenChosen = false;
        bool sidecarExistedWhenChosen = false;
        std::optional<editing::AtomicExportFileWriter::ExistingFileIdentity> destinationIdentityWhenChosen{};
        std::optional<editing::AtomicExportFileWriter::ExistingFileIdentity> sidecarIdentityWhenChosen{};
        std::string resolvedDestination{};
        std::set<std::string> keys{};
        std::set<std::pair<uint64_t, uint64_t>> objectIdentities{};
    };
    struct ReservationFailure {
        enum class Kind { destinationBusy, destinationUsedByOpenEditor, symbolicLink, catalogueMutationBusy, noLongerActive, cancelled };
        Kind kind = Kind::noLongerActive;
        std::string name{};  // the file name the text starts with, where it names one
        std::string description() const;
    };
    using ReservationResult = std::variant<Reservation, ReservationFailure>;

    // The destination with "ovelmere.json" appended as a further extension.
    static std::string sidecarPath(const std::string& destination);

    explicit EditorSaveDestinationCoordinator(QObject* parent = nullptr);

    // Reads the file's key and identity on the blocking file queue, then decides on the main
    // thread: a source a save holds as its destination is refused with saveInProgress, one
    // another editor claimed with alreadyClaimed and that claim's id.
    QCoro::Task<SourceClaimResult> claimSource(std::string sourcePath);
    // The decision alone, for a key and identity already read.
    SourceClaimResult claimSource(const std::string& sourcePath, const std::string& key,
                                  const std::optional<std::pair<uint64_t, uint64_t>>& objectIdentity);
    void releaseSourceClaim(const SourceClaim& claim);
    bool isSourceClaimed(const std::string& key) const { return m_sourceKeyOwners.contains(key); }

    // Reads the destination's and sidecar's keys and facts on the path-identity queue, then
    // decides on the main thread without suspending: a refusal registers nothing.
    QCoro::Task<ReservationResult> reserve(std::string destination);
    // The decision alone, for a snapshot already read.
    ReservationResult reserve(const std::string& destination, const EditorSavePathIdentity::ReservationSnapshot& snapshot);
    void releaseReservation(const Reservation& reservation);
    // The reservation is still active with exactly its keys.
    bool stillOwnsDestination(const Reservation& reservation) const;
    std::optional<ReservationFailure> beginCatalogueMutation(const Reservation& reservation);
    void endCatalogueMutation(const Reservation& reservation);

    // Whether an editor save holds `path` as its destination or sidecar: the path's canonical key,
    // read on the path-identity queue, is compared on the main thread, so another spelling of
    // the same file (a linked folder, another Unicode form, another case where names fold) counts.
    QCoro::Task<bool> isDestinationReserved(std::string path);
    bool isKeyReserved(const std::string& key) const { return m_reservedPaths.contains(key) || m_reservedKeyOwners.contains(key); }
    // A bare hold on a canonical key, without a reservation.
    void reserveDestination(const std::string& key) { m_reservedPaths.insert(key); }
    void releaseDestination(const std::string& key) { m_reservedPaths.erase(key); }

    // Waits, looking every 100 ms for at most `limit`, until no editor save, external mutation or
    // other deferred admission holds the catalogue, no backup or restore runs and the installed
    // writers' busy check answers false (none installed counts as busy), then holds the admission.
    // A File Import asking with its reservation is refused at once when that reservation is no
    // longer the one held. None on the deadline (with a console line), when the coordinator is gone,
    // or, with no line, once `cancelled` answers true: asked before every look, so also as each
    // sleep ends.
    QCoro::Task<std::optional<DeferredWriterAdmission>> acquireDeferredWriterAdmission(
        std::optional<FileImportReservation> reservation = std::nullopt,
        std::chrono::milliseconds limit = kDeferredAdmissionLimit, std::function<bool()> cancelled = {});
    // The same wait with the caller's idleness test in place of the busy check.
    QCoro::Task<std::optional<DeferredWriterAdmission>> acquireDeferredWriterAdmission(
        std::optional<FileImportReservation> reservation, std::function<bool()> writersIdle,
        std::chrono::milliseconds limit = kDeferredAdmissionLimit, std::function<bool()> cancelled = {});
    // Only the holder's own admission is given back; any other changes nothing.
    void releaseDeferredWriterAdmission(const DeferredWriterAdmission& admission);
    bool hasDeferredWriterAdmission() const { return m_deferredWriterOwner.has_value(); }

    // None while another mutation, a deferred writer admission, a backup or a restore is active,
    // or while the writers' busy check is missing or answers busy.
    std::optional<ExternalCatalogueMutation> beginExternalCatalogueMutation();
    void endExternalCatalogueMutation(const ExternalCatalogueMutation& token);
    bool hasCatalogueMutationInProgress() const
    {
        return m_current.has_value() || m_catalogueBusy || !m_catalogueMutationReservations.empty();
    }

    // Set by the owners of the other catalogue writers (backup, restore, writer admission).
    void setCatalogueBusy(bool busy) { m_catalogueBusy = busy; }
    // Whether a backup or a restore is running; an external catalogue mutation waits for it.
    void setBackupOrRestoreRunning(std::function<bool()> running) { m_backupOrRestoreRunning = std::move(running); }
    bool isBackupOrRestoreRunning() const { return m_backupOrRestoreRunning && m_backupOrRestoreRunning(); }
    // The application's test that some catalogue writer is busy: none when the application has
    // no such check yet. Until one answers, every writer counts as busy.
    void setWritersBusyCheck(std::function<std::optional<bool>()> busy) { m_writersBusyCheck = std::move(busy); }
    bool writersBusy() const
    {
        const std::optional<bool> busy = m_writersBusyCheck ? m_writersBusyCheck() : std::nullopt;
        return busy.value_or(true);
    }
    // Only an installed check that answers busy: an editor save is not refused for a missing one.
    bool writersBusyCheckSaysBusy() const { return m_writersBusyCheck && m_writersBusyCheck().value_or(false); }
    // The File Import form: busy when a writer other than that File Import's own reservation is,
    // and the reservation the unfinished-import engine holds now.
    void setFileImportWritersBusyCheck(std::function<bool(const FileImportReservation&)> busy)
    {
        m_fileImportWritersBusyCheck = std::move(busy);
    }
    void setHeldFileImportReservation(std::function<std::optional<FileImportReservation>()> held)
    {
        m_heldFileImportReservation = std::move(held);
    }
    // False while no File Import busy check is installed.
    bool fileImportWritersIdle(const FileImportReservation& reservation) const
    {
        return m_fileImportWritersBusyCheck && !m_fileImportWritersBusyCheck(reservation);
    }

    // One folder-access prompt on screen at a time, across every editor window: resumes with a
    // new lease id once it owns the prompt, waiters served in arrival order. Every lease must be
    // released exactly once. None when `cancelled` answers true (looked at every 100 ms while
    // waiting): the waiter leaves the queue, and a lease handed over meanwhile passes on.
    QCoro::Task<std::optional<QUuid>> acquirePromptLease(std::function<bool()> cancelled = {});
    void releasePromptLease(const QUuid& lease);
    // The save still holds its reservation.
    bool isReservationActive(const Reservation& reservation) const { return m_activeReservations.contains(reservation.id); }

signals:
    void promptLeaseHandedOver(const QUuid& lease);

private:
    bool deferredWriterMustWait(const std::function<bool()>& writersIdle, bool useWritersBusyCheck) const;
    QCoro::Task<std::optional<DeferredWriterAdmission>> waitForDeferredWriterAdmission(
        std::optional<FileImportReservation> reservation, std::function<bool()> writersIdle, bool useWritersBusyCheck,
        std::chrono::milliseconds limit, std::function<bool()> cancelled);

    std::set<std::string> m_reservedPaths{};
    std::map<std::string, QUuid> m_reservedKeyOwners{};
    std::map<std::pair<uint64_t, uint64_t>, QUuid> m_reservedObjectOwners{};
    std::map<QUuid, std::set<std::string>> m_activeReservations{};
    std::set<QUuid> m_catalogueMutationReservations{};
    std::map<std::string, QUuid> m_sourceKeyOwners{};
    std::map<std::pair<uint64_t, uint64_t>, QUuid> m_sourceObjectOwners{};
    std::optional<uint64_t> m_current{};
    std::optional<QUuid> m_deferredWriterOwner{};
    uint64_t m_nextID = 1;
    bool m_catalogueBusy = false;
    std::function<bool()> m_backupOrRestoreRunning{};
    std::function<std::optional<bool>()> m_writersBusyCheck{};
    std::function<bool(const FileImportReservation&)> m_fileImportWritersBusyCheck{};
    std::function<std::optional<FileImportReservation>()> m_heldFileImportReservation{};
    std::optional<QUuid> m_promptOwner{};
    std::deque<QUuid> m_promptWaiters{};
};

}  // namespace ovelmere
