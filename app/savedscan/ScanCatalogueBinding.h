#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>

#include <QObject>
#include <QUuid>
#include <qcoro/qcorotask.h>

#include "app/ovelmerecore/OvelmereCoreRecords.h"
#include "app/savedscan/ScanCatalogueInvalidationFile.h"
#include "app/scan/records/CatalogueBindingRegistry.h"
#include "app/scan/records/FileImportRecords.h"

namespace ovelmere {

// The core's four incarnation operations, replaceable in tests. Each is awaited on the main
// thread and never throws.
struct CatalogueIncarnationCalls {
    using Result = coreapi::CatalogueIncarnationResult;
    std::function<QCoro::Task<Result>()> current{};
    std::function<QCoro::Task<Result>(std::string expectedIncarnation)> rotate{};
    std::function<QCoro::Task<Result>(std::string installedIncarnation, std::string stagedFileIdentity,
                                      std::optional<std::string> sourceFileIdentity, std::string operationID)>
        restore{};
    std::function<QCoro::Task<Result>(std::string priorIncarnation, std::string priorFileIdentity,
                                      std::string operationID)>
        rotateAdditive{};

    static CatalogueIncarnationCalls core();
};

// Binds saved-scan work (and every resumable work that commits in batches) to one incarnation
// of the catalogue. The baseline and the invalidating flag live in the CatalogueBindingRegistry
// it is given, which File Import passes read as well: one source of truth. Main thread only,
// no locks; after every suspension what may have changed is tested again.
class ScanCatalogueBinding : public QObject {
    Q_OBJECT
public:
    struct BindingError {
        std::string message{};
        bool cancelled = false;  // the caller's work was cancelled; `message` is then empty
        std::string description() const { return cancelled ? std::string("The operation was cancelled.") : message; }
        bool operator==(const BindingError&) const = default;
    };

    struct Reservation {
        QUuid id{};
        ScanCatalogueBindingValue binding{};
        bool operator==(const Reservation&) const = default;
    };

    struct Admission {
        std::optional<Reservation> reservation{};
        std::optional<BindingError> error{};
    };

    struct Replacement {
        std::optional<ScanCatalogueInvalidationFile::Barrier> barrier{};
        std::optional<BindingError> error{};
    };

    // `barrierPath` absent: no place for the barrier, so admission never opens. The backup
    // service's flags are read through `backupOrRestoreRunning` (none: never running).
    ScanCatalogueBinding(std::optional<std::filesystem::path> barrierPath, CatalogueBindingRegistry& registry,
                         CatalogueIncarnationCalls calls, std::function<bool()> backupOrRestoreRunning = {},
                         QObject* parent = nullptr);

    // The application data folder's barrier file.
    static std::optional<std::filesystem::path> defaultBarrierPath();

    const std::optional<std::filesystem::path>& barrierPath() const { return m_barrierPath; }
    const std::set<QUuid>& reservationIDs() const { return m_reservationIDs; }
    const std::map<QUuid, ScanCatalogueBindingValue>& reservations() const { return m_reservations; }
    const std::optional<ScanCatalogueBindingValue>& baseline() const { return m_registry.baseline(); }
    const std::optional<std::string>& recoveryFileIdentity() const { return m_recoveryFileIdentity; }
    bool isBootstrapping() const { return m_bootstrapping; }
    bool isInvalidating() const { return m_registry.isInvalidating(); }
    const std::optional<std::string>& lastFailure() const { return m_lastFailure; }
    // Absent while invalidating, else the baseline.
    std::optional<ScanCatalogueBindingValue> currentBinding() const;

    // Never fails; a failure is kept in lastFailure and said on standard output.
    QCoro::Task<void> bootstrap();
    std::optional<BindingError> ensureAvailable() const;
    // `expected` absent: saved work of any pair. `isCancelled` is asked before and after the
    // core call.
    QCoro::Task<Admission> admitSavedScan(std::optional<ScanCatalogueBindingValue> expected,
                                          std::function<bool()> isCancelled = {});
    // Before each batch is committed or acknowledged.
    QCoro::Task<std::optional<BindingError>> confirmAdmission(Reservation reservation);
    // Harmless for an id not held.
    void release(const QUuid& id);

    static std::optional<BindingError> authority(const coreapi::CatalogueIncarnationResult& result,
                                                 ScanCatalogueBindingValue& pair);

    // The catalogue replacement hand-off of the backup, restore and reset service.
    Replacement beginCatalogueReplacement(const std::string& operation, std::optional<std::string> stagedFileIdentity,
                                          std::optional<std::string> sourceFileIdentity);
    std::optional<BindingError> abandonCatalogueReplacement(const QUuid& operationID);
    QCoro::Task<std::optional<BindingError>> settleAdditiveRestoreInvalidation(QUuid operationID);

signals:
    // Any observable property changed.
    void changed();

private:
    QCoro::Task<std::optional<BindingError>> settleBarrier(ScanCatalogueInvalidationFile::Barrier barrier,
                                                           ScanCatalogueBindingValue current);
    bool barrierFileExists() const;
    void setInvalidating(bool invalidating);
    void setBaseline(std::optional<ScanCatalogueBindingValue> baseline);
    void setBootstrapping(bool bootstrapping);
    void setLastFailure(std::optional<std::string> failure);
    void dropReservation(const QUuid& id);

    std::optional<std::filesystem::path> m_barrierPath;
    CatalogueBindingRegistry& m_registry;
    CatalogueIncarnationCalls m_calls;
    std::function<bool()> m_backupOrRestoreRunning;
    std::set<QUuid> m_reservationIDs;
    std::map<QUuid, ScanCatalogueBindingValue> m_reservations;
    std::optional<std::string> m_recoveryFileIdentity;
    bool m_bootstrapping = false;
    std::optional<std::string> m_lastFailure;
};

}  // namespace ovelmere
