#pragma once

#include <exception>
#include <mutex>
#include <optional>
#include <string>

#include "sql/Connection.h"

namespace ovelmere::core {

// The open catalogue: its one connection and the path it was opened from.
struct Catalogue {
    Connection connection;
    std::string path{};
};

// Holds the process-wide catalogue lock. While it lives, its holder has the only use of
// the connection. Not re-entrant: a worker handed a Catalogue& never locks again.
// Destroyed while a fault unwinds, it marks the lock faulted, and the next
// lockCatalogue() rolls back whatever transaction the fault left open.
class CatalogueGuard {
public:
    CatalogueGuard(CatalogueGuard&&) noexcept = default;
    CatalogueGuard& operator=(CatalogueGuard&&) = delete;
    ~CatalogueGuard();

    bool isOpen() const { return m_slot->has_value(); }
    Catalogue& catalogue() { return **m_slot; }
    Connection& connection() { return (*m_slot)->connection; }

    // Puts a newly opened catalogue in place, closing the previous one.
    void replace(Catalogue catalogue);
    // Closes the open catalogue, if any; later operations answer as before the first open.
    void close() { m_slot->reset(); }

private:
    friend CatalogueGuard lockCatalogue();
    CatalogueGuard(std::unique_lock<std::mutex> lock, std::optional<Catalogue>* slot, bool* faulted);

    std::unique_lock<std::mutex> m_lock;
    std::optional<Catalogue>* m_slot;
    bool* m_faulted;
    int m_uncaughtAtLock;
};

// Takes the catalogue lock. When a fault left it marked, first recovers: runs "ROLLBACK;"
// on the open connection, writes "lock_catalogue: recovered the catalogue lock after a
// panic under it (<detail>)" and raises "catalogue_lock.poison_recovered.query_failed".
CatalogueGuard lockCatalogue();

// Holds the lock over the path of the opened catalogue file. Take it after the catalogue
// lock when both are needed.
class CataloguePathGuard {
public:
    CataloguePathGuard(CataloguePathGuard&&) noexcept = default;
    CataloguePathGuard& operator=(CataloguePathGuard&&) = delete;
    ~CataloguePathGuard();

    std::optional<std::string>& path() { return *m_path; }

private:
    friend CataloguePathGuard lockCataloguePath();
    CataloguePathGuard(std::unique_lock<std::mutex> lock, std::optional<std::string>* path, bool* faulted);

    std::unique_lock<std::mutex> m_lock;
    std::optional<std::string>* m_path;
    bool* m_faulted;
    int m_uncaughtAtLock;
};

// As lockCatalogue, recovering without a rollback under the counter
// "catalogue_path_lock.poison_recovered.query_failed".
CataloguePathGuard lockCataloguePath();

}  // namespace ovelmere::core
