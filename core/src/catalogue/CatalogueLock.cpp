/*
 * Guards the one open catalogue and its path, each behind a mutex of its own, and recovers after
 * an exception has unwound through a holder. A lock function takes the mutex and returns a guard
 * that holds it and points into the shared cell. If the guard dies during such unwinding, it sets
 * the cell's fault flag. The next lock call sees the flag, cleans up, reports it and clears it
 * before handing out its own guard.
 */
#include "catalogue/CatalogueLock.h"

#include "support/Diagnostics.h"
#include "support/FailureCounters.h"

namespace ovelmere::core {
namespace {

struct CatalogueCell {
    std::mutex lock;
    std::optional<Catalogue> catalogue;
    bool faulted = false;
};

// The path has its own mutex, so reading it does not wait for a holder of the catalogue lock.
struct PathCell {
    std::mutex lock;
    std::optional<std::string> path;
    bool faulted = false;
};

// Both cells live for the process: the connection is never closed by a static destructor
// racing the worker thread.
CatalogueCell& catalogueCell()
{
    static CatalogueCell* cell = new CatalogueCell;
    return *cell;
}

PathCell& pathCell()
{
    static PathCell* cell = new PathCell;
    return *cell;
}

}  // namespace

CatalogueGuard::CatalogueGuard(std::unique_lock<std::mutex> lock, std::optional<Catalogue>* slot, bool* faulted)
    : m_lock(std::move(lock)), m_slot(slot), m_faulted(faulted), m_uncaughtAtLock(std::uncaught_exceptions())
{
}

CatalogueGuard::~CatalogueGuard()
{
    // Comparing with the count at lock time tells a new exception from one already in flight: a
    // guard taken at count 1 marks a fault only at 2 or more. A moved-from guard owns no lock and
    // marks nothing. The flag is written while the mutex is still held, since members are
    // destroyed after this body.
    if (m_lock.owns_lock() && std::uncaught_exceptions() > m_uncaughtAtLock)
        *m_faulted = true;
}

void CatalogueGuard::replace(Catalogue catalogue)
{
    // The old catalogue is destroyed before the new one moves into the same slot, so references
    // into the old one are dead after this call.
    m_slot->reset();
    m_slot->emplace(std::move(catalogue));
}

CatalogueGuard lockCatalogue()
{
    CatalogueCell& cell = catalogueCell();
    std::unique_lock lock(cell.lock);
    if (cell.faulted) {
        std::string detail;
        if (!cell.catalogue) {
            detail = "the catalogue is not open, so there was nothing to roll back";
        } else {
            // Rolling back before the guard is handed out keeps the next holder from working
            // inside a half-finished transaction. An error is only reported, as SQLite also
            // returns one when no transaction is open.
            Status rolledBack = cell.catalogue->connection.execute("ROLLBACK;");
            detail = rolledBack.ok()
                         ? "the transaction it left open was rolled back"
                         : "ROLLBACK returned an error, usually because no transaction was open: " + rolledBack.error();
        }
        writeDiagnostic("lock_catalogue: recovered the catalogue lock after a panic under it (" + detail + ")");
        recordDroppedRows("catalogue_lock.poison_recovered.query_failed", 1);
        cell.faulted = false;
    }
    return CatalogueGuard(std::move(lock), &cell.catalogue, &cell.faulted);
}

CataloguePathGuard::CataloguePathGuard(std::unique_lock<std::mutex> lock, std::optional<std::string>* path,
                                       bool* faulted)
    : m_lock(std::move(lock)), m_path(path), m_faulted(faulted), m_uncaughtAtLock(std::uncaught_exceptions())
{
}

CataloguePathGuard::~CataloguePathGuard()
{
    if (m_lock.owns_lock() && std::uncaught_exceptions() > m_uncaughtAtLock)
        *m_faulted = true;
}

CataloguePathGuard lockCataloguePath()
{
    PathCell& cell = pathCell();
    std::unique_lock lock(cell.lock);
    // A path has no transaction to undo, so recovery reports the fault, clears the flag and keeps
    // the path as it was left.
    if (cell.faulted) {
        writeDiagnostic("lock_catalogue_path: recovered the catalogue-path lock after a panic under it");
        recordDroppedRows("catalogue_path_lock.poison_recovered.query_failed", 1);
        cell.faulted = false;
    }
    return CataloguePathGuard(std::move(lock), &cell.path, &cell.faulted);
}

}  // namespace ovelmere::core
